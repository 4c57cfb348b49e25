#pragma once

#include <QString>
#include <Qt>

namespace corvalen {

// What the text area does with a key press that reaches it.
enum class TextAreaAction {
    None,      // nothing: the key travels on to the parents
    Edit,      // moves the caret, deletes or switches overwrite mode
    LineBreak, // Return and Enter
    Undo,      // Ctrl+Z
    Redo,      // Ctrl+Y, Ctrl+Shift+Z
    Type,      // types the key's text
};

struct TextAreaKey {
    // No shortcut and no dialog key may take it: the key routing hands it straight to the
    // text area, and the text area keeps it from the toolkit's shortcuts too. A key not kept
    // (with Ctrl or Alt, Return, Tab, Esc, the F keys) goes to the shortcuts and dialog keys
    // first and reaches the text area only when none of them takes it.
    bool kept = false;
    TextAreaAction action = TextAreaAction::None;
    bool operator==(const TextAreaKey &) const = default;
};

// The one answer to what the text area makes of a key press: the key routing, the text
// view's shortcut override and its key handler all ask it. The clipboard and Select all keys
// (Ctrl+X, C, V, A) are not here: the main menu's items carry them.
TextAreaKey textAreaKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text);

inline bool textAreaKeepsKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text)
{
    return textAreaKey(qtKey, modifiers, text).kept;
}

} // namespace corvalen
