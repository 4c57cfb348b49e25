#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace corvalen {

class Document;

// The multi-line text control as the window's handlers use it. The handlers know only this,
// so the control behind it can be replaced.
class TextArea {
public:
    virtual ~TextArea() = default;
    virtual QWidget *widget() = 0;

    // Empties the text; the modified flag is cleared.
    virtual void clear() = 0;
    // The text being edited, which loads fill and saves write; the area follows its changes.
    virtual Document &document() = 0;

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
