#pragma once

#include <QKeyCombination>
#include <QString>
#include <Qt>
#include <cstdint>

namespace corvalen {

// A 16-bit shortcut value: the key in bits 0-12 (a character code 0-255, letters upper-case,
// or a key code 4096-4184: Esc 4096 ... F35 4178), Shift 8192, Ctrl 16384, Alt 32768; 0 is none.
using ShortCut = std::uint16_t;
inline constexpr ShortCut scShift = 0x2000;
inline constexpr ShortCut scCtrl = 0x4000;
inline constexpr ShortCut scAlt = 0x8000;
inline constexpr ShortCut scNone = 0;

// Key codes of the value encoding.
namespace keycode {
inline constexpr ShortCut Esc = 4096, Tab = 4097, Backtab = 4098, Backspace = 4099, Return = 4100,
                          Enter = 4101, Insert = 4102, Delete = 4103, Home = 4112, End = 4113,
                          Left = 4114, Up = 4115, Right = 4116, Down = 4117, PageUp = 4118,
                          PageDown = 4119, F1 = 4144;
}

// The value of a key press (Qt key and held modifiers); 0 for a key outside both ranges and
// for a modifier key pressed on its own. Meta and the keypad are dropped; Shift stays as held,
// so Shift+Tab, which Qt reports as Backtab with Shift, is Shift+BackTab.
ShortCut shortCutFromKey(int qtKey, Qt::KeyboardModifiers modifiers);
// A value as a Qt key combination, for the menus' display; an empty combination (0) when Qt
// has no key for it.
QKeyCombination shortCutToKeyCombination(ShortCut value);
// How a menu writes the value beside a caption (the toolkit's own notation).
QString shortCutMenuText(ShortCut value);
// How a tooltip writes the value: "Ctrl+", "Alt+", "Shift+", then the key's name; empty when
// the key has no name.
QString shortCutToText(ShortCut value);

} // namespace corvalen
