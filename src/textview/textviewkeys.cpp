#include "textview.h"

#include "keptkeys.h"

#include <QKeyEvent>
#include <utility>

namespace corvalen {

namespace {

// Whether a key's text is typed into the text: printable characters, format characters
// (joiners, direction marks), private use and characters beyond the 16-bit range; not with
// Ctrl alone (with Ctrl and Alt it is AltGr on some keyboards). Tab moves the focus.
bool isTypedText(const QString &text, Qt::KeyboardModifiers mods)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

} // namespace

// --- what the text view keeps from the shortcuts -------------------------------------------

bool TextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool ctrl = mods & Qt::ControlModifier;
        const bool alt = mods & Qt::AltModifier;
        const bool kept =
            isTextAreaEditingKey(key->key()) ||
            (keyIn(textAreaCtrlLetters, key->key())
                 ? ctrl && !alt
                 : !ctrl && !alt && !key->text().isEmpty() && key->text().at(0).isPrint());
        if (kept) {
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
    return nullptr;
}

// Ctrl with a letter, and Ctrl+Shift+Z for redo.
bool TextView::handleShortcut(const KeyPress &key)
{
    if (!key.ctrl || (key.mods & Qt::AltModifier))
        return false;
    struct Letter {
        Qt::Key key;
        void (TextView::*action)();
        void (TextView::*withShift)();
    };
    static constexpr Letter letters[] = {
        {Qt::Key_Z, &TextView::undo, &TextView::redo},
        {Qt::Key_Y, &TextView::redo, &TextView::redo},
        {Qt::Key_A, &TextView::selectAll, &TextView::selectAll},
        {Qt::Key_C, &TextView::copyToClipboard, &TextView::copyToClipboard},
        {Qt::Key_X, &TextView::cutToClipboard, &TextView::cutToClipboard},
        {Qt::Key_V, &TextView::pasteFromClipboard, &TextView::pasteFromClipboard},
    };
    for (const Letter &letter : letters) {
        if (letter.key == key.key) {
            (this->*(key.shift ? letter.withShift : letter.action))();
            return true;
        }
    }
    return false;
}

void TextView::keyPressEvent(QKeyEvent *event)
{
    KeyPress key;
    key.key = event->key();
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
    // With Alt (and not Ctrl, which makes AltGr) the moving and deleting keys do nothing.
    if ((key.mods & Qt::AltModifier) && !key.ctrl && isTextAreaEditingKey(key.key)) {
        event->ignore();
        return;
    }
    if (const KeyAction action = keyAction(key.key)) {
        (this->*action)(key);
    } else if (!handleShortcut(key)) {
        const QString text = event->text();
        if (!isTypedText(text, key.mods)) {
            event->ignore();
            return;
        }
        model_.forgetColumn();
        insertTyped(text);
    }
    event->accept();
}

// --- the key actions ---------------------------------------------------------------------

void TextView::keyLeftRight(const KeyPress &key)
{
    model_.forgetColumn();
    const bool rightKey = key.key == Qt::Key_Right;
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
    moveCaret(key.ctrl ? CaretPlace{store_.size()} : model_.lineEnd(), key.move);
}

void TextView::keyPage(const KeyPress &key)
{
    store_.closeUndoStep();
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
        const qsizetype from = previousWordPosition(store_, caret);
        edit(from, caret - from, {}, TextStore::EditKind::Other);
    } else if (caret > 0) {
        // One character back: a combining mark goes on its own, a surrogate pair whole.
        qsizetype from = caret - 1;
        if (from > 0 && store_.at(from).isLowSurrogate() && store_.at(from - 1).isHighSurrogate())
            --from;
        edit(from, caret - from, {}, TextStore::EditKind::DeleteBackward);
    }
}

void TextView::keyDelete(const KeyPress &key)
{
    model_.forgetColumn();
    const qsizetype caret = model_.caret();
    if (key.shift && !key.ctrl) {
        cutToClipboard();
    } else if (hasSelection()) {
        replaceSelection({}, TextStore::EditKind::Other);
    } else if (key.ctrl) {
        const qsizetype to = nextWordPosition(store_, caret);
        edit(caret, to - caret, {}, TextStore::EditKind::Other);
    } else if (caret < store_.size()) {
        const qsizetype to = model_.nextCursorPosition(caret);
        edit(caret, to - caret, {}, TextStore::EditKind::DeleteForward);
    }
}

void TextView::keyInsert(const KeyPress &key)
{
    if (key.mods == Qt::NoModifier) {
        overwrite_ = !overwrite_;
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
    store_.closeUndoStep();
    replaceSelection(QStringLiteral("\n"), TextStore::EditKind::Other);
}

} // namespace corvalen
