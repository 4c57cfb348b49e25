/*
 * Turns key presses into caret moves and edits of the text. A key passes through keyPressEvent,
 * which tries the desktop's undo and redo bindings, then asks textAreaKey whether the key is the
 * view's at all, and only then looks for a handler in the key table. What has no handler is an
 * undo, a redo or typed text. The handlers share one KeyPress, and most forget the remembered
 * column first; the vertical moves leave it alone, so that a run of them can keep to it.
 */
#include "textview.h"

#include "keptkeys.h"

#include <QKeyEvent>
#include <utility>

namespace corvalen {

// --- what the text view keeps from the shortcuts -------------------------------------------

bool TextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The program puts no key in the toolkit's shortcut map; this keeps the text area's
        // keys from any shortcut that would come to be there.
        auto *key = static_cast<QKeyEvent *>(event);
        if (textAreaKeepsKey(key->key(), key->modifiers(), key->text())) {
            // Accepting the override makes the toolkit deliver the key as an ordinary press, which
            // then reaches keyPressEvent.
            event->accept();
            return true;
        }
    }
    return QFrame::event(event);
}

// --- the key table -----------------------------------------------------------------------

TextView::KeyAction TextView::keyAction(int key)
{
    static constexpr std::pair<Qt::Key, KeyAction> table[] = {
        {Qt::Key_Left, &TextView::keyLeftRight},      {Qt::Key_Right, &TextView::keyLeftRight},
        {Qt::Key_Up, &TextView::keyUpDown},           {Qt::Key_Down, &TextView::keyUpDown},
        {Qt::Key_Home, &TextView::keyHome},           {Qt::Key_End, &TextView::keyEnd},
        {Qt::Key_PageUp, &TextView::keyPage},         {Qt::Key_PageDown, &TextView::keyPage},
        {Qt::Key_Backspace, &TextView::keyBackspace}, {Qt::Key_Delete, &TextView::keyDelete},
        {Qt::Key_Insert, &TextView::keyInsert},       {Qt::Key_Return, &TextView::keyReturn},
        {Qt::Key_Enter, &TextView::keyReturn},
    };
    for (const auto &[k, action] : table) {
        if (k == key)
            return action;
    }
    // A null answer is no refusal: keyPressEvent goes on to undo, redo or typing.
    return nullptr;
}

void TextView::keyPressEvent(QKeyEvent *event)
{
    KeyPress key;
    key.key = event->key();
    // Without the keypad bit, keypad keys compare like the main ones; keyInsert tests for no
    // modifiers at all.
    key.mods = event->modifiers() & ~Qt::KeypadModifier;
    key.ctrl = key.mods & Qt::ControlModifier;
    key.shift = key.mods & Qt::ShiftModifier;
    key.move = key.shift ? Move::Select : Move::Keep;

    // The desktop's own bindings: Alt+Backspace undoes, Alt+Shift+Backspace redoes.
    if (event->matches(QKeySequence::Undo)) {
        undo();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        redo();
        return;
    }
    const TextAreaAction use = textAreaKey(key.key, key.mods, event->text()).action;
    if (use == TextAreaAction::None) {
        // An ignored key goes on to the parent widget.
        event->ignore();
        return;
    }
    if (const KeyAction action = keyAction(key.key)) {
        (this->*action)(key);
    } else if (use == TextAreaAction::Undo) {
        undo();
    } else if (use == TextAreaAction::Redo) {
        redo();
    } else {
        model_.forgetColumn();
        insertTyped(event->text());
    }
    event->accept();
}

// --- the key actions ---------------------------------------------------------------------

void TextView::keyLeftRight(const KeyPress &key)
{
    model_.forgetColumn();
    const bool rightKey = key.key == Qt::Key_Right;
    // Sides are visual, positions logical: where right is not forward, the Right key gives forward
    // == false and the caret goes to selectionStart().
    if (hasSelection() && !key.shift) {
        // An arrow first collapses the selection to its side.
        const bool forward = rightKey == model_.rightIsForward();
        moveCaret(forward ? model_.selectionEnd() : model_.selectionStart(), key.move);
        return;
    }
    moveCaret(model_.horizontalTarget(rightKey, key.ctrl), key.move);
}

void TextView::keyUpDown(const KeyPress &key)
{
    const int lines = key.key == Qt::Key_Up ? -1 : 1;
    if (key.ctrl)
        scrollLines(lines);
    else
        moveVertically(lines, key.move);
}

void TextView::keyHome(const KeyPress &key)
{
    model_.forgetColumn();
    moveCaret(key.ctrl ? CaretPlace{0} : model_.lineStart(), key.move);
}

void TextView::keyEnd(const KeyPress &key)
{
    model_.forgetColumn();
    // The wait must come before store().size() is read below, or the caret would go to the end of
    // what was there earlier.
    if (key.ctrl)
        waitForWholeText();
    moveCaret(key.ctrl ? CaretPlace{store().size()} : model_.lineEnd(), key.move);
}

void TextView::keyPage(const KeyPress &key)
{
    // The model moves the caret itself here, not moveCaret(), so closing the undo step, repainting
    // and both notifications are done by hand.
    document_->closeUndoStep();
    model().pageUpDown(key.key == Qt::Key_PageDown, key.move == Move::Select);
    updateAll();
    caretChanged();
    selectionChanged();
}

void TextView::keyBackspace(const KeyPress &key)
{
    model_.forgetColumn();
    const qsizetype caret = model_.caret();
    if (hasSelection()) {
        replaceSelection({}, TextStore::EditKind::Other);
    } else if (key.ctrl) {
        const qsizetype from = previousWordPosition(store(), caret);
        edit(from, caret - from, {}, TextStore::EditKind::Other);
    } else if (caret > 0) {
        // One character back: a combining mark goes on its own, a surrogate pair whole.
        qsizetype from = caret - 1;
        // With a pair at 3 and 4 and the caret at 5, from goes from 4 to 3 and two units are
        // removed. The test from > 0 keeps at(from - 1) inside the text.
        if (from > 0 && store().at(from).isLowSurrogate() && store().at(from - 1).isHighSurrogate())
            --from;
        edit(from, caret - from, {}, TextStore::EditKind::DeleteBackward);
    }
}

void TextView::keyDelete(const KeyPress &key)
{
    model_.forgetColumn();
    const qsizetype caret = model_.caret();
    // Tested before the selection, so that Shift+Delete cuts instead of just deleting; with Ctrl
    // held as well, it deletes like Ctrl+Delete.
    if (key.shift && !key.ctrl) {
        cutToClipboard();
    } else if (hasSelection()) {
        replaceSelection({}, TextStore::EditKind::Other);
    } else if (key.ctrl) {
        const qsizetype to = nextWordPosition(store(), caret);
        edit(caret, to - caret, {}, TextStore::EditKind::Other);
    } else if (caret < store().size()) {
        const qsizetype to = model_.nextCursorPosition(caret);
        edit(caret, to - caret, {}, TextStore::EditKind::DeleteForward);
    }
}

void TextView::keyInsert(const KeyPress &key)
{
    if (key.mods == Qt::NoModifier) {
        overwrite_ = !overwrite_;
        // The caret is drawn wider in overwrite mode, so the change has to be repainted.
        updateAll();
    } else if (key.shift && !key.ctrl) {
        pasteFromClipboard();
    } else if (key.ctrl && !key.shift) {
        copyToClipboard();
    }
}

void TextView::keyReturn(const KeyPress &)
{
    model_.forgetColumn();
    // Closed first, so that the line break does not join the undo step of the typing before it.
    document_->closeUndoStep();
    replaceSelection(QStringLiteral("\n"), TextStore::EditKind::Other);
}

} // namespace corvalen
