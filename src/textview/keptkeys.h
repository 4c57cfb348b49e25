#pragma once

#include <Qt>
#include <array>

namespace corvalen {

// The keys the text area acts on by itself, with or without Ctrl and Shift: it moves the caret,
// deletes and switches overwrite mode with them, so no shortcut may take them from it. The one
// list the key routing, the text view's shortcut override and its Alt rule read.
inline constexpr std::array<Qt::Key, 11> textAreaEditingKeys = {
    Qt::Key_Left,      Qt::Key_Right,  Qt::Key_Up,     Qt::Key_Down,
    Qt::Key_Home,      Qt::Key_End,    Qt::Key_PageUp, Qt::Key_PageDown,
    Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Insert,
};

// The letters the text area handles with Ctrl: undo, redo, select all and the clipboard.
inline constexpr std::array<Qt::Key, 6> textAreaCtrlLetters = {
    Qt::Key_Z, Qt::Key_Y, Qt::Key_A, Qt::Key_C, Qt::Key_X, Qt::Key_V,
};

template <std::size_t N> constexpr bool keyIn(const std::array<Qt::Key, N> &keys, int key)
{
    for (const Qt::Key k : keys) {
        if (k == key)
            return true;
    }
    return false;
}

constexpr bool isTextAreaEditingKey(int key)
{
    return keyIn(textAreaEditingKeys, key);
}

} // namespace corvalen
