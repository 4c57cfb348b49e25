#include "copiedtext.h"

#include "document/textstore.h"

#include <QMimeData>

#include <new>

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
        // Asked for from the window system's event handling, where nothing would catch it: a
        // text too large to make now is not offered.
        try {
            return copy_.text();
        } catch (const std::bad_alloc &) {
            return QVariant();
        }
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
