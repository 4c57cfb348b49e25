#include "keptkeys.h"

#include <QChar>
#include <QList>

namespace corvalen {

namespace {

// The keys the text area acts on whatever the modifiers: it moves the caret, deletes and
// switches overwrite mode with them, so no shortcut may take them from it.
bool isEditingKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
        return true;
    default:
        return false;
    }
}

// These end as dialog keys or shortcuts; Return and Enter come back to the text area only
// when nothing else takes them.
bool isDialogKey(int key)
{
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}

bool producesPrintable(const QString &text)
{
    // Whole code points, so that a character outside the first plane counts.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isPrint(c))
            return true;
    }
    return false;
}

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

TextAreaKey textAreaKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text)
{
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;

    // With Alt (and not Ctrl, which makes AltGr) the moving and deleting keys do nothing,
    // yet stay the text area's.
    if (isEditingKey(qtKey))
        return {true, alt && !ctrl ? TextAreaAction::None : TextAreaAction::Edit};
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter)
        return {false, TextAreaAction::LineBreak};
    if (ctrl && !alt && (qtKey == Qt::Key_Z || qtKey == Qt::Key_Y)) {
        const bool redo = qtKey == Qt::Key_Y || (mods & Qt::ShiftModifier);
        return {false, redo ? TextAreaAction::Redo : TextAreaAction::Undo};
    }

    // A character key without Ctrl and Alt is the text area's even when it carries no text.
    // AltGr arrives as the group switch, not as Alt, so the characters it types stay here.
    const bool kept = !isDialogKey(qtKey) && !ctrl && !alt &&
                      ((qtKey >= 0 && qtKey < 256) || producesPrintable(text));
    return {kept, isTypedText(text, mods) ? TextAreaAction::Type : TextAreaAction::None};
}

} // namespace corvalen
