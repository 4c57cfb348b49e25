#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>

class QWidget;

namespace corvalen {

class CodePage;

// The multi-line text control as the window's handlers use it. The handlers know only this,
// so the control behind it can be replaced.
class TextArea {
public:
    virtual ~TextArea() = default;
    virtual QWidget *widget() = 0;

    // Empties the text; the modified flag is cleared.
    virtual void clear() = 0;
    // The whole text as lines, each followed by LF (empty for an empty text), handed to
    // reader in pieces, in order, so a large text is never copied whole; reportLength is its
    // length.
    virtual qsizetype reportLength() const = 0;
    virtual void readReport(const std::function<void(QStringView)> &reader) const = 0;
    // The whole new content from a document file's 8-bit bytes, split into lines at each LF
    // (line breaks already LF), and the code page that decodes them; shown once it is all in.
    virtual void setDocumentBytes(const QByteArray &bytes, const CodePage &codePage) = 0;

    virtual bool hasSelection() const = 0;
    virtual qsizetype selectionLength() const = 0;
    virtual void deleteSelection() = 0;
    virtual void selectAll() = 0;
    virtual void cutToClipboard() = 0;
    virtual void copyToClipboard() = 0;
    virtual void pasteFromClipboard() = 0;

    virtual void setModified(bool modified) = 0;

    // The text area a widget is, if it is one.
    static TextArea *fromWidget(QWidget *widget);
};

} // namespace corvalen
