/*
 * Checks the number a shortcut is stored as against the key press Qt reports, the tooltip text,
 * and the key combination and text a menu shows. Tables feed the conversions in both directions
 * one row at a time, and a last loop ties them together over all 16-bit values. The low 13 bits of
 * a value hold the key; Shift, Ctrl and Alt add 8192, 16384 and 32768. The tests share no state,
 * so their order does not matter.
 */
#include "commands/shortcut.h"

#include <QKeySequence>
#include <QtTest>

using namespace corvalen;

namespace {
// Typed as the flag set, not as the single enumerator: QFETCH and the data columns demand the
// exact type, so streaming a bare Qt::ShiftModifier into a Qt::KeyboardModifiers column would stop
// the test.
constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers Alt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers Meta = Qt::MetaModifier;
constexpr Qt::KeyboardModifiers Keypad = Qt::KeypadModifier;
constexpr Qt::KeyboardModifiers AltGr = Qt::GroupSwitchModifier;
} // namespace

class TestShortCut : public QObject {
    Q_OBJECT

private slots:
    // QtTest pairs a test with its table by name alone, here fromKeyPress with fromKeyPress_data.
    // Renaming one of the two leaves the test without rows, and its QFETCH calls fail.
    void fromKeyPress_data();
    void fromKeyPress();
    void text_data();
    void text();
    void menuText_data();
    void menuText();
    void everyValueSurvivesTheQtRoundTrip();
};

void TestShortCut::fromKeyPress_data()
{
    // The key is an int and not a Qt::Key because some rows pass codes that have no enumerator,
    // such as 0, -1 or a lower-case letter. Enumerators therefore need the int() cast in each row.
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("value");

    // The key codes against Qt's own enumeration.
    QTest::newRow("Esc") << int(Qt::Key_Escape) << None << 4096;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << None << 4097;
    QTest::newRow("Backtab") << int(Qt::Key_Backtab) << None << 4098;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << None << 4099;
    QTest::newRow("Return") << int(Qt::Key_Return) << None << 4100;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << None << 4101;
    QTest::newRow("Insert") << int(Qt::Key_Insert) << None << 4102;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << None << 4103;
    // A special key is stored as 4096 plus its distance from Qt::Key_Escape. Home lies 16 codes
    // after Escape, which gives 4112; F1 lies 48 after it, which gives 4144.
    QTest::newRow("Home") << int(Qt::Key_Home) << None << 4112;
    QTest::newRow("End") << int(Qt::Key_End) << None << 4113;
    QTest::newRow("Left") << int(Qt::Key_Left) << None << 4114;
    QTest::newRow("Up") << int(Qt::Key_Up) << None << 4115;
    QTest::newRow("Right") << int(Qt::Key_Right) << None << 4116;
    QTest::newRow("Down") << int(Qt::Key_Down) << None << 4117;
    QTest::newRow("PageUp") << int(Qt::Key_PageUp) << None << 4118;
    QTest::newRow("PageDown") << int(Qt::Key_PageDown) << None << 4119;
    QTest::newRow("F1") << int(Qt::Key_F1) << None << 4144;
    QTest::newRow("F12") << int(Qt::Key_F12) << None << 4155;
    QTest::newRow("F35") << int(Qt::Key_F35) << None << 4178;
    QTest::newRow("unnamed key inside the range") << int(Qt::Key_Pause) << None << 4104;
    QTest::newRow("last key of the range") << int(Qt::Key_Help) << None << 4184;
    // Help is 88 codes after Escape and gives 4096 + 88 = 4184. The next code would give 4185 by
    // the same sum, but the range ends there and the result is 0, meaning no shortcut.
    QTest::newRow("first key past the range") << int(Qt::Key_Direction_L) << None << 0;
    QTest::newRow("media key") << int(Qt::Key_VolumeUp) << None << 0;
    QTest::newRow("unknown key") << int(Qt::Key_unknown) << None << 0;

    // Modifier keys on their own.
    QTest::newRow("Shift alone") << int(Qt::Key_Shift) << Shift << 0;
    QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << Ctrl << 0;
    QTest::newRow("Alt alone") << int(Qt::Key_Alt) << Alt << 0;
    QTest::newRow("Meta alone") << int(Qt::Key_Meta) << Meta << 0;
    // By distance alone this key would become 4179, inside the range. Keys that only modify are
    // taken out before that, so holding one down does not make a shortcut.
    QTest::newRow("Super alone") << int(Qt::Key_Super_L) << Meta << 0;
    QTest::newRow("AltGr alone") << int(Qt::Key_AltGr) << AltGr << 0;
    // The result is a plain 0, not 16384: modifier bits are dropped when there is no key to go
    // with them.
    QTest::newRow("no key with Ctrl") << 0 << Ctrl << 0;
    QTest::newRow("negative code") << -1 << None << 0;

    // Character keys.
    QTest::newRow("space") << int(Qt::Key_Space) << None << 32;
    QTest::newRow("digit") << int(Qt::Key_1) << None << 49;
    QTest::newRow("letter") << int(Qt::Key_X) << None << 88;
    QTest::newRow("lower-case letter code") << int('x') << None << 88;
    QTest::newRow("lower-case a") << int('a') << None << 65;
    // The letter is raised to upper case before the modifier is added: 122 becomes 90, and 90 +
    // 16384 = 16474.
    QTest::newRow("lower-case z with Ctrl") << int('z') << Ctrl << 16474;
    QTest::newRow("Latin-1 lower-case letter") << 0xE4 << None << 0xC4;
    // Its upper case is U+0178, which does not fit in one byte, so the code stays as it is instead
    // of being cut to a wrong character.
    QTest::newRow("y diaeresis has no single-byte upper case") << 0xFF << None << 0xFF;
    QTest::newRow("division sign is not a letter") << 0xF7 << None << 0xF7;
    // 0x0416 is 1046 and would fit in the 13 key bits, yet character keys end at 255, so the
    // answer is 0 with or without a modifier.
    QTest::newRow("Cyrillic letter") << 0x0416 << None << 0;
    QTest::newRow("Cyrillic letter with Ctrl") << 0x0416 << Ctrl << 0;
    QTest::newRow("AltGr euro sign") << 0x20AC << AltGr << 0;

    // Keypad.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Keypad << 4101;
    QTest::newRow("keypad digit") << int(Qt::Key_5) << Keypad << 53;
    // The keypad flag leaves no trace in the value: 4114 + 16384 = 20498, the same as Ctrl with
    // the ordinary arrow.
    QTest::newRow("keypad arrow, Num Lock off") << int(Qt::Key_Left) << (Keypad | Ctrl) << 20498;

    // Modifiers.
    QTest::newRow("Ctrl+X") << int(Qt::Key_X) << Ctrl << 16472;
    QTest::newRow("Ctrl+N") << int(Qt::Key_N) << Ctrl << 16462;
    // 8192 + 32768 + 4112 = 45072; the order in which the modifiers are combined has no influence.
    QTest::newRow("Shift+Alt+Home") << int(Qt::Key_Home) << (Shift | Alt) << 45072;
    QTest::newRow("Ctrl+Alt+Shift+F1") << int(Qt::Key_F1) << (Ctrl | Alt | Shift) << 61488;
    QTest::newRow("Meta is ignored") << int(Qt::Key_X) << Meta << 88;
    QTest::newRow("Ctrl+Meta is Ctrl") << int(Qt::Key_X) << (Ctrl | Meta) << 16472;
    // Qt reports Shift+Tab as a key of its own and still sets Shift. Both are kept, 4098 + 8192 =
    // 12290, so the value differs from Shift with Tab, which would be 12289.
    QTest::newRow("Shift+Tab arrives as Backtab with Shift")
        << int(Qt::Key_Backtab) << Shift << 12290;
}

void TestShortCut::fromKeyPress()
{
    QFETCH(int, qtKey);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, value);
    QCOMPARE(int(shortCutFromKey(qtKey, modifiers)), value);
}

void TestShortCut::text_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    // The values of the window.
    QTest::newRow("Ctrl+X") << 16472 << "Ctrl+X";
    QTest::newRow("Esc") << 4096 << "Esc";
    QTest::newRow("Del") << 4103 << "Del";
    QTest::newRow("F1") << 4144 << "F1";
    QTest::newRow("Ctrl+N") << 16462 << "Ctrl+N";
    QTest::newRow("Ctrl+P") << 16464 << "Ctrl+P";
    QTest::newRow("Ctrl+A") << 16449 << "Ctrl+A";
    QTest::newRow("Ctrl+V") << 16470 << "Ctrl+V";
    QTest::newRow("Ctrl+C") << 16451 << "Ctrl+C";

    // Character keys.
    QTest::newRow("space") << 32 << "Space";
    QTest::newRow("first character") << 33 << "!";
    // The key is itself a plus sign (43), so the text ends in two: the separator and the key.
    QTest::newRow("plus") << (16384 + 43) << "Ctrl++";
    QTest::newRow("digit") << 48 << "0";
    QTest::newRow("upper-case letter") << 65 << "A";
    QTest::newRow("backquote") << 96 << "`";
    // Codes 97 to 122 are named by their capital, so 97 and 65 read the same although they are
    // different values.
    QTest::newRow("lower-case a") << 97 << "A";
    QTest::newRow("lower-case z") << 122 << "Z";
    QTest::newRow("brace") << 123 << "{";
    QTest::newRow("tilde") << 126 << "~";

    // Every named key code.
    QTest::newRow("Tab") << 4097 << "Tab";
    QTest::newRow("BackTab") << 4098 << "BackTab";
    QTest::newRow("Backspace") << 4099 << "Backspace";
    QTest::newRow("Return") << 4100 << "Return";
    QTest::newRow("Enter") << 4101 << "Enter";
    QTest::newRow("Ins") << 4102 << "Ins";
    QTest::newRow("Home") << 4112 << "Home";
    QTest::newRow("End") << 4113 << "End";
    QTest::newRow("Left") << 4114 << "Left";
    QTest::newRow("Up") << 4115 << "Up";
    QTest::newRow("Right") << 4116 << "Right";
    QTest::newRow("Down") << 4117 << "Down";
    QTest::newRow("PgUp") << 4118 << "PgUp";
    QTest::newRow("PgDn") << 4119 << "PgDn";
    QTest::newRow("F10") << 4153 << "F10";
    QTest::newRow("F35") << 4178 << "F35";

    // Modifier order.
    QTest::newRow("all three modifiers") << (57344 + 65) << "Ctrl+Alt+Shift+A";
    // The text order is fixed as Ctrl, Alt, Shift and does not follow the size of the bits: Shift
    // has the lowest bit but is written last.
    QTest::newRow("Alt before Shift") << (8192 + 32768 + 4112) << "Alt+Shift+Home";
    QTest::newRow("Ctrl before Shift") << (8192 + 16384 + 4144) << "Ctrl+Shift+F1";
    QTest::newRow("Shift+BackTab") << 12290 << "Shift+BackTab";

    // Keys without a name: the whole text is empty.
    QTest::newRow("none") << 0 << "";
    // All or nothing: without a name for the key the modifiers are not written either, so no text
    // ends in a dangling plus sign.
    QTest::newRow("modifiers without a key") << 57344 << "";
    QTest::newRow("control character") << 31 << "";
    QTest::newRow("DEL character") << 127 << "";
    // A tooltip names characters only up to 126, while a menu does show this same value (see
    // menuText_data).
    QTest::newRow("Latin-1 character") << 0xC4 << "";
    QTest::newRow("last character code") << 255 << "";
    QTest::newRow("after Del") << 4104 << "";
    QTest::newRow("before Home") << 4111 << "";
    QTest::newRow("after PgDn") << 4120 << "";
    QTest::newRow("before F1") << 4143 << "";
    QTest::newRow("after F35") << 4179 << "";
    // 8191 is 0x1FFF, the highest key that fits below the Shift bit.
    QTest::newRow("last key code") << 8191 << "";
    QTest::newRow("unnamed key with all modifiers") << (57344 + 4104) << "";
}

void TestShortCut::text()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(shortCutToText(ShortCut(value)), text);
}

void TestShortCut::menuText_data()
{
    QTest::addColumn<int>("value");
    // Built from Qt's enumeration; 0 when the menu shows nothing.
    QTest::addColumn<int>("combination");

    // toCombined() packs key and modifiers into one int, which gives the table a plain column type
    // and makes 0 available for "nothing".
    QTest::newRow("Ctrl+X") << 16472 << (Qt::CTRL | Qt::Key_X).toCombined();
    QTest::newRow("Ctrl+A") << 16449 << (Qt::CTRL | Qt::Key_A).toCombined();
    QTest::newRow("Esc") << 4096 << QKeyCombination(Qt::Key_Escape).toCombined();
    QTest::newRow("Delete") << 4103 << QKeyCombination(Qt::Key_Delete).toCombined();
    QTest::newRow("F1") << 4144 << QKeyCombination(Qt::Key_F1).toCombined();
    QTest::newRow("F35") << 4178 << QKeyCombination(Qt::Key_F35).toCombined();
    QTest::newRow("space") << 32 << QKeyCombination(Qt::Key_Space).toCombined();
    QTest::newRow("all three modifiers")
        << (57344 + 4112) << (Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Home).toCombined();
    QTest::newRow("Shift+BackTab") << 12290 << (Qt::SHIFT | Qt::Key_Backtab).toCombined();
    QTest::newRow("lower-case letter") << (16384 + 97) << (Qt::CTRL | Qt::Key_A).toCombined();
    QTest::newRow("Latin-1 letter") << 0xC4 << QKeyCombination(Qt::Key_Adiaeresis).toCombined();

    QTest::newRow("none") << 0 << 0;
    QTest::newRow("Ctrl without a key") << 16384 << 0;
    QTest::newRow("control character") << 31 << 0;
    QTest::newRow("DEL character") << 127 << 0;
    // 4128 is the code Shift itself would have by its distance from Escape. It lies inside the
    // range and is refused all the same, as it is for key presses.
    QTest::newRow("Shift key code") << (16384 + 4128) << 0;
    QTest::newRow("past the key codes") << 4185 << 0;
    QTest::newRow("last key code") << 8191 << 0;
}

void TestShortCut::menuText()
{
    QFETCH(int, value);
    QFETCH(int, combination);

    QCOMPARE(shortCutToKeyCombination(ShortCut(value)).toCombined(), combination);
    const QString expected = combination == 0
                                 ? QString()
                                 : QKeySequence(QKeyCombination::fromCombined(combination))
                                       .toString(QKeySequence::NativeText);
    // Checked apart from the text: if Qt had no name for a combination, both sides of the next
    // comparison would be empty and it would pass unnoticed.
    QCOMPARE(shortCutMenuText(ShortCut(value)).isEmpty(), combination == 0);
    QCOMPARE(shortCutMenuText(ShortCut(value)), expected);
}

// Whatever a menu hands to Qt comes back as the same value when Qt reports that key, and
// every value a tooltip can name, a menu can show.
void TestShortCut::everyValueSurvivesTheQtRoundTrip()
{
    // Covers all 65536 values, that is 8192 keys with each of the 8 modifier sets. The value is
    // passed along as the failure message, since a loop has no row name to show.
    for (int v = 0; v <= 0xFFFF; ++v) {
        const ShortCut value = ShortCut(v);
        const QKeyCombination combination = shortCutToKeyCombination(value);
        const QByteArray where = QByteArray::number(v);
        if (combination.toCombined() == 0) {
            QVERIFY2(shortCutToText(value).isEmpty(), where);
            continue;
        }
        // Feeds the menu's combination back as if it were a key press. Values without a
        // combination have left the loop above, as there is nothing to feed back.
        const ShortCut back = shortCutFromKey(combination.key(), combination.keyboardModifiers());
        // A lower-case letter comes back upper-case when its upper case is a single byte.
        const QChar key(v & 0x1FFF);
        // Ctrl with 'a' is 16384 + 97 and comes back as 16384 + 65. For 0xFF the upper case is
        // above 0xFF, so the value itself must return.
        const char16_t upper = key.toUpper().unicode();
        if (key.isLower() && upper <= 0xFF)
            QVERIFY2(back == (value & 0xE000) + upper, where);
        else
            QVERIFY2(back == value, where);
    }
}

// None of the conversions needs a window, so a core application is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(TestShortCut)
#include "tst_shortcut.moc"
