#include "copiedtext.h"

#include "document/textstore.h"

#include <QMimeData>

namespace corvalen {

namespace {

class CopiedText : public QMimeData {
public:
    explicit CopiedText(const TextCopy &copy) : copy_(copy) {}
    const TextCopy &copy() const { return copy_; }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mimeType) const override { return mimeType == u"text/plain"; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType) const override
    {
        if (mimeType != u"text/plain")
            return QVariant();
        return copy_.text();
    }

private:
    TextCopy copy_;
};

} // namespace

QMimeData *copiedText(const TextCopy &copy)
{
    return new CopiedText(copy);
}

const TextCopy *copiedTextIn(const QMimeData *data)
{
    const auto *copied = dynamic_cast<const CopiedText *>(data);
    return copied ? &copied->copy() : nullptr;
}

} // namespace corvalen
