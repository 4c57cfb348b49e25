#pragma once

#include <QMimeData>
#include <QPointer>
#include <functional>

namespace corvalen {

// The X11 primary selection: the selected text is produced when another program asks for it,
// so selecting much text costs nothing until then.
class PrimarySelection : public QMimeData {
public:
    // Reads length characters from a position; the owner must outlive the reads or the
    // guard goes null first.
    using Reader = std::function<QString(qsizetype pos, qsizetype length)>;
    PrimarySelection(QObject *owner, Reader reader) : owner_(owner), reader_(std::move(reader)) {}
    void setRange(qsizetype start, qsizetype end)
    {
        start_ = start;
        end_ = end;
    }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mimeType) const override { return mimeType == u"text/plain"; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType) const override;

private:
    QPointer<QObject> owner_;
    Reader reader_;
    qsizetype start_ = 0;
    qsizetype end_ = 0;
};

} // namespace corvalen
