/*
 * Decides whether the window uses up a key press before its focused control gets it. dispatchKey
 * first drops deliveries that are not its concern, then asks controlKeepsKey, then tries the
 * shortcuts, and falls back to dialogKey. The order matters: a key the control keeps reaches no
 * shortcut, and Tab, Escape and Return act as dialog keys only when no shortcut took them.
 */
#include "keydispatch.h"

#include "commands/shortcut.h"
#include "form.h"
#include "textview/keptkeys.h"
#include "textview/textarea.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace corvalen {

namespace {

bool controlKeepsKey(QWidget *control, const QKeyEvent &event)
{
    if (!control)
        return false;
    if (TextArea::fromWidget(control))
        return textAreaKeepsKey(event.key(), event.modifiers(), event.text());
    // Return on a focused button stays with that button, so it does not click the form's
    // defaultButton.
    if (qobject_cast<QPushButton *>(control))
        return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    return false;
}

bool dialogKey(Form &form, const QKeyEvent &event)
{
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (ctrl)
            return false;
        // Shift+Tab can come as Backtab or as Tab with Shift; both move backwards. The key counts
        // as used even if the focus stays where it was.
        form.moveFocus(event.key() == Qt::Key_Tab && !(event.modifiers() & Qt::ShiftModifier));
        return true;
    case Qt::Key_Escape:
        if (form.cancelButton && form.cancelButton->isEnabled() && form.cancelButton->isVisible()) {
            form.cancelButton->click();
            return true;
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (form.defaultButton && form.defaultButton->isEnabled() &&
            form.defaultButton->isVisible()) {
            form.defaultButton->click();
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace

bool dispatchKey(Form *mainForm, QWidget *receiver, QKeyEvent *event)
{
    // A popup menu navigates with its own keys.
    if (QApplication::activePopupWidget())
        return false;
    auto *form = qobject_cast<Form *>(receiver->window());
    if (!form)
        return false; // the toolkit's own dialogs keep their keys
    // Only the first delivery counts: an unused key travels on to the parents.
    QWidget *focus = form->focusWidget();
    if (focus ? receiver != focus : receiver != form)
        return false;

    if (controlKeepsKey(focus, *event))
        return false;

    const ShortCut key = shortCutFromKey(event->key(), event->modifiers());
    if (key != scNone) {
        if (form->isShortCut(key))
            return true;
        // A main window that is the form itself has just been asked, so it is not offered the key
        // twice.
        if (mainForm && mainForm != form && mainForm->isEnabled() && mainForm->isShortCut(key))
            return true;
    }
    return dialogKey(*form, *event);
}

} // namespace corvalen
