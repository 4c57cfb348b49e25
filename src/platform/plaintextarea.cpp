/*
 * Keeps the document in a plain text control, with CR and NUL held as marks. Text set or pasted is
 * turned into marks on its way in, and text read or copied is turned back on its way out, so
 * callers and the clipboard see the real characters. Clearing or setting the text also resets the
 * modified flag.
 */
#include "plaintextarea.h"

#include "controlmarks.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace corvalen {

TextArea *TextArea::fromWidget(QWidget *widget)
{
    // A cast across to a class that is no QObject, which qobject_cast cannot do; a null or
    // unrelated widget gives null.
    return dynamic_cast<TextArea *>(widget);
}

PlainTextArea::PlainTextArea(const QString &name, QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(name);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
}

void PlainTextArea::clear()
{
    QPlainTextEdit::clear();
    document()->setModified(false);
}

QString PlainTextArea::text() const
{
    const QTextDocument *doc = document();
    if (doc->isEmpty())
        return {};
    // Block by block: the document's own plain text turns no-break spaces into blanks.
    QString report;
    report.reserve(doc->characterCount());
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        report += block.text();
        // The last block gets its LF too: "a\nb" is read as "a\nb\n".
        report += u'\n';
    }
    return fromDisplayText(report);
}

void PlainTextArea::setText(const QString &text)
{
    setPlainText(toDisplayText(text));
    document()->setModified(false);
}

bool PlainTextArea::hasSelection() const
{
    return textCursor().hasSelection();
}

qsizetype PlainTextArea::selectionLength() const
{
    const QTextCursor cursor = textCursor();
    // Counted in UTF-16 units, a line break as one; without a selection both ends are equal and
    // this gives 0.
    return cursor.selectionEnd() - cursor.selectionStart();
}

void PlainTextArea::deleteSelection()
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return;
    cursor.removeSelectedText();
    // textCursor() returns a copy, so the edited cursor is handed back to the control.
    setTextCursor(cursor);
}

void PlainTextArea::selectAll()
{
    QPlainTextEdit::selectAll();
}

void PlainTextArea::cutToClipboard()
{
    // The control fills the clipboard through createMimeDataFromSelection, here and in copy(), so
    // no marks get out.
    cut();
}

void PlainTextArea::copyToClipboard()
{
    copy();
}

void PlainTextArea::pasteFromClipboard()
{
    // Ends up in insertFromMimeData, where the line breaks and marks are handled.
    paste();
}

bool PlainTextArea::isModified() const
{
    return document()->isModified();
}

void PlainTextArea::setModified(bool modified)
{
    document()->setModified(modified);
}

QMimeData *PlainTextArea::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    // Paragraph separators of the selection become LF; the marks go back to what they stand for.
    QString selected = textCursor().selection().toRawText();
    selected.replace(QChar::ParagraphSeparator, u'\n');
    data->setText(fromDisplayText(selected));
    return data;
}

bool PlainTextArea::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void PlainTextArea::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText())
        return;
    // Replaces the selection, if there is one.
    insertPlainText(pastedDisplayText(source->text()));
    ensureCursorVisible();
}

} // namespace corvalen
