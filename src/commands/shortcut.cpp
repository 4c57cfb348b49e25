#include "shortcut.h"

#include <QChar>
#include <QKeySequence>

namespace corvalen {

namespace {

constexpr ShortCut keyMask = 0x1FFF;
constexpr int qtSpecialBase = 0x01000000; // Qt::Key_Escape
constexpr ShortCut lastKeyCode = 4184;    // Qt::Key_Help in the value's numbering

// Pressing a modifier on its own is not a key of its own: it would otherwise become a value
// such as Shift+Shift that no menu could ever show.
bool isModifierKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// A character key as the value stores it: letters upper-case, as long as the upper-case form
// is still a single-byte code (0xFF has none, 0xDF and 0xF7 are not cased).
ShortCut characterKey(int code)
{
    const char32_t upper = QChar::toUpper(static_cast<char32_t>(code));
    return static_cast<ShortCut>(upper <= 0xFF ? upper : code);
}

QString keyName(ShortCut key)
{
    if (key == 32)
        return QStringLiteral("Space");
    if (key >= 97 && key <= 122)
        return QChar(key - 32);
    if ((key >= 33 && key <= 96) || (key >= 123 && key <= 126))
        return QChar(key);

    static const char *const editing[] = {"Esc",    "Tab",   "BackTab", "Backspace",
                                          "Return", "Enter", "Ins",     "Del"};
    static const char *const moving[] = {"Home",  "End",  "Left", "Up",
                                         "Right", "Down", "PgUp", "PgDn"};
    if (key >= keycode::Esc && key <= keycode::Delete)
        return QString::fromLatin1(editing[key - keycode::Esc]);
    if (key >= keycode::Home && key <= keycode::PageDown)
        return QString::fromLatin1(moving[key - keycode::Home]);
    if (key >= keycode::F1 && key <= keycode::F1 + 34)
        return QStringLiteral("F%1").arg(key - keycode::F1 + 1);
    return {};
}

} // namespace

ShortCut shortCutFromKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    ShortCut key = 0;
    if (qtKey > 0 && qtKey <= 0xFF)
        key = characterKey(qtKey);
    else if (qtKey >= qtSpecialBase && qtKey - qtSpecialBase <= lastKeyCode - keycode::Esc &&
             !isModifierKey(qtKey))
        key = static_cast<ShortCut>(keycode::Esc + (qtKey - qtSpecialBase));
    if (key == 0)
        return scNone;

    // Meta, the keypad and the layout group are not part of a value. Shift stays as held,
    // Backtab included: Shift+Tab is Shift+BackTab here, exactly as the key arrives.
    ShortCut value = key;
    if (modifiers & Qt::ShiftModifier)
        value |= scShift;
    if (modifiers & Qt::ControlModifier)
        value |= scCtrl;
    if (modifiers & Qt::AltModifier)
        value |= scAlt;
    return value;
}

QKeyCombination shortCutToKeyCombination(ShortCut value)
{
    const ShortCut key = value & keyMask;
    int qtKey = 0;
    // Qt has character keys only for the printable codes, and names letters upper-case.
    if ((key >= 0x20 && key <= 0x7E) || (key >= 0xA0 && key <= 0xFF))
        qtKey = characterKey(key);
    else if (key >= keycode::Esc && key <= lastKeyCode)
        qtKey = qtSpecialBase + (key - keycode::Esc);
    if (qtKey == 0 || isModifierKey(qtKey))
        return QKeyCombination::fromCombined(0);

    Qt::KeyboardModifiers modifiers;
    if (value & scShift)
        modifiers |= Qt::ShiftModifier;
    if (value & scCtrl)
        modifiers |= Qt::ControlModifier;
    if (value & scAlt)
        modifiers |= Qt::AltModifier;
    return QKeyCombination(modifiers, static_cast<Qt::Key>(qtKey));
}

QString shortCutMenuText(ShortCut value)
{
    const QKeyCombination combination = shortCutToKeyCombination(value);
    if (combination.toCombined() == 0)
        return {};
    return QKeySequence(combination).toString(QKeySequence::NativeText);
}

QString shortCutToText(ShortCut value)
{
    const QString name = keyName(value & keyMask);
    if (name.isEmpty())
        return {};

    QString text;
    if (value & scCtrl)
        text += QLatin1String("Ctrl+");
    if (value & scAlt)
        text += QLatin1String("Alt+");
    if (value & scShift)
        text += QLatin1String("Shift+");
    return text + name;
}

} // namespace corvalen
