#pragma once

#include "textarea.h"

#include <QPlainTextEdit>

namespace corvalen {

// The text area on the toolkit's plain text control: wraps at its width between words, shows
// no scroll bars, and Tab moves the focus instead of inserting.
class PlainTextArea : public QPlainTextEdit, public TextArea {
    Q_OBJECT
public:
    explicit PlainTextArea(const QString &name, QWidget *parent = nullptr);

    QWidget *widget() override { return this; }
    void clear() override;
    QString text() const override;
    void setText(const QString &text) override;
    bool hasSelection() const override;
    qsizetype selectionLength() const override;
    void deleteSelection() override;
    void selectAll() override;
    void cutToClipboard() override;
    void copyToClipboard() override;
    void pasteFromClipboard() override;
    bool isModified() const override;
    void setModified(bool modified) override;

protected:
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};

} // namespace corvalen
