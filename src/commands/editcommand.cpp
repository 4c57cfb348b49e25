/*
 * Applies cut, copy or paste, as chosen at construction, to a text control that handlesTarget has
 * accepted; the other two methods rely on that conversion to TextArea succeeding.
 */
#include "editcommand.h"

#include "clipboard.h"
#include "textview/textarea.h"

namespace corvalen {

EditCommand::EditCommand(const QString &name, Kind kind, QObject *owner)
    : Command(name, owner), kind_(kind)
{
}

bool EditCommand::handlesTarget(QWidget *control) const
{
    return TextArea::fromWidget(control) != nullptr;
}

void EditCommand::updateTarget(QWidget *control)
{
    TextArea *area = TextArea::fromWidget(control);
    // Paste depends on what the clipboard offers, while Cut and Copy need a non-empty selection.
    if (kind_ == Kind::Paste)
        setEnabled(Clipboard::instance().provides(QStringLiteral("text/plain")));
    else
        setEnabled(area->selectionLength() >= 1);
}

void EditCommand::executeTarget(QWidget *control)
{
    TextArea *area = TextArea::fromWidget(control);
    switch (kind_) {
    case Kind::Cut:
        area->cutToClipboard();
        break;
    case Kind::Copy:
        area->copyToClipboard();
        break;
    case Kind::Paste:
        area->pasteFromClipboard();
        break;
    }
}

} // namespace corvalen
