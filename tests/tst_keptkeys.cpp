#include "textview/keptkeys.h"

#include <QtTest>

using namespace corvalen;

Q_DECLARE_METATYPE(corvalen::TextAreaAction)

namespace {
constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers Alt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers Meta = Qt::MetaModifier;
constexpr Qt::KeyboardModifiers Keypad = Qt::KeypadModifier;
constexpr Qt::KeyboardModifiers AltGr = Qt::GroupSwitchModifier;

using A = TextAreaAction;

void row(const char *name, int key, Qt::KeyboardModifiers modifiers, const QString &text, bool kept,
         A action)
{
    QTest::newRow(name) << key << modifiers << text << kept << action;
}
} // namespace

class TestKeptKeys : public QObject {
    Q_OBJECT
private slots:
    // Key press → whether no shortcut may take it, and what the text area does with it.
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<A>("action");

        // The moving and deleting keys are kept whatever the modifiers; with Alt alone they
        // do nothing (with Ctrl and Alt, as AltGr, they act).
        const std::pair<const char *, Qt::Key> editing[] = {
            {"Left", Qt::Key_Left},
            {"Right", Qt::Key_Right},
            {"Up", Qt::Key_Up},
            {"Down", Qt::Key_Down},
            {"Home", Qt::Key_Home},
            {"End", Qt::Key_End},
            {"PageUp", Qt::Key_PageUp},
            {"PageDown", Qt::Key_PageDown},
            {"Backspace", Qt::Key_Backspace},
            {"Delete", Qt::Key_Delete},
            {"Insert", Qt::Key_Insert},
        };
        const std::pair<const char *, Qt::KeyboardModifiers> held[] = {
            {"", None},
            {"Ctrl+", Ctrl},
            {"Shift+", Shift},
            {"Ctrl+Shift+", Ctrl | Shift},
            {"Ctrl+Alt+", Ctrl | Alt},
            {"keypad ", Keypad},
        };
        for (const auto &[name, key] : editing) {
            for (const auto &[prefix, modifiers] : held)
                QTest::addRow("%s%s", prefix, name)
                    << int(key) << modifiers << "" << true << A::Edit;
            QTest::addRow("Alt+%s", name) << int(key) << Alt << "" << true << A::None;
            QTest::addRow("Alt+Shift+%s", name)
                << int(key) << (Alt | Shift) << "" << true << A::None;
        }
        row("Backspace with its text", Qt::Key_Backspace, None, "\b", true, A::Edit);
        row("Delete with its text", Qt::Key_Delete, None, "\x7f", true, A::Edit);

        // Dialog keys go to the dialog first; Return and Enter come back as a line break.
        row("Esc", Qt::Key_Escape, None, "\x1b", false, A::None);
        row("Tab", Qt::Key_Tab, None, "\t", false, A::None);
        row("Ctrl+Tab", Qt::Key_Tab, Ctrl, "\t", false, A::None);
        row("Shift+Tab", Qt::Key_Backtab, Shift, "", false, A::None);
        row("Return", Qt::Key_Return, None, "\r", false, A::LineBreak);
        row("Shift+Return", Qt::Key_Return, Shift, "\r", false, A::LineBreak);
        row("Ctrl+Return", Qt::Key_Return, Ctrl, "\r", false, A::LineBreak);
        row("Alt+Return", Qt::Key_Return, Alt, "\r", false, A::LineBreak);
        row("keypad Enter", Qt::Key_Enter, Keypad, "\r", false, A::LineBreak);

        // Undo and redo are the text area's own Ctrl letters, after the shortcuts.
        row("Ctrl+Z", Qt::Key_Z, Ctrl, "\x1a", false, A::Undo);
        row("Ctrl+Shift+Z", Qt::Key_Z, Ctrl | Shift, "\x1a", false, A::Redo);
        row("Ctrl+Y", Qt::Key_Y, Ctrl, "\x19", false, A::Redo);
        row("Ctrl+Shift+Y", Qt::Key_Y, Ctrl | Shift, "\x19", false, A::Redo);
        row("Ctrl+Meta+Z", Qt::Key_Z, Ctrl | Meta, "\x1a", false, A::Undo);
        row("Ctrl+Alt+Z types its text", Qt::Key_Z, Ctrl | Alt, "z", false, A::Type);
        // The menu's letters: the text area leaves them to the items that carry them.
        row("Ctrl+A", Qt::Key_A, Ctrl, "\x01", false, A::None);
        row("Ctrl+C", Qt::Key_C, Ctrl, "\x03", false, A::None);
        row("Ctrl+X", Qt::Key_X, Ctrl, "\x18", false, A::None);
        row("Ctrl+V", Qt::Key_V, Ctrl, "\x16", false, A::None);
        row("Ctrl+Shift+V", Qt::Key_V, Ctrl | Shift, "\x16", false, A::None);
        row("Ctrl+letter with its letter as text", Qt::Key_K, Ctrl, "k", false, A::None);
        row("Ctrl+Shift+letter with its letter", Qt::Key_K, Ctrl | Shift, "K", false, A::None);
        row("Ctrl+space", Qt::Key_Space, Ctrl, " ", false, A::None);
        row("Ctrl+Cyrillic letter", 0x0416, Ctrl, "ж", false, A::None);

        // Printable text is typed and kept.
        row("letter", Qt::Key_A, None, "a", true, A::Type);
        row("Shift+letter", Qt::Key_A, Shift, "A", true, A::Type);
        row("space", Qt::Key_Space, None, " ", true, A::Type);
        row("keypad digit", Qt::Key_5, Keypad, "5", true, A::Type);
        row("Meta+letter", Qt::Key_X, Meta, "x", true, A::Type);
        row("Cyrillic letter", 0x0416, None, "ж", true, A::Type);
        row("Shift+Cyrillic letter", 0x0416, Shift, "Ж", true, A::Type);
        row("combining mark", Qt::Key_unknown, None, "\u0301", true, A::Type);
        row("no-break space", Qt::Key_unknown, None, "\u00a0", true, A::Type);
        // A character key is the text area's even without a text to type.
        row("character code without text", 0xC4, None, "", true, A::None);
        // AltGr arrives as the group switch, or on some keyboards as Ctrl+Alt.
        row("AltGr character", 0x20AC, AltGr, "€", true, A::Type);
        row("AltGr as Ctrl+Alt", 0x20AC, Ctrl | Alt, "€", false, A::Type);
        row("Alt+letter nobody took", Qt::Key_F, Alt, "f", false, A::Type);

        // Beyond the first plane: a surrogate pair is one character.
        row("character beyond the first plane", Qt::Key_unknown, None,
            QString::fromUcs4(U"\U0001F600"), true, A::Type);
        row("private use beyond the first plane", Qt::Key_unknown, None,
            QString::fromUcs4(U"\U000F0000"), false, A::Type);
        row("lone high surrogate, kept but not typed", Qt::Key_unknown, None,
            QString(QChar(0xD83D)), true, A::None);

        // Format characters (joiners, marks) are typed even with Ctrl and Shift held, as some
        // layouts make them; private use is typed.
        row("zero-width non-joiner", Qt::Key_unknown, None, "\u200c", false, A::Type);
        row("Ctrl+Shift zero-width non-joiner", Qt::Key_unknown, Ctrl | Shift, "\u200c", false,
            A::Type);
        row("left-to-right mark", Qt::Key_unknown, None, "\u200e", false, A::Type);
        row("private use", Qt::Key_unknown, None, "\ue000", false, A::Type);

        // Neither kept nor typed.
        row("F1", Qt::Key_F1, None, "", false, A::None);
        row("Shift+F1", Qt::Key_F1, Shift, "", false, A::None);
        row("Pause", Qt::Key_Pause, None, "", false, A::None);
        row("Shift alone", Qt::Key_Shift, Shift, "", false, A::None);
        row("media key", Qt::Key_VolumeUp, None, "", false, A::None);
        row("dead key", Qt::Key_Dead_Acute, None, "", false, A::None);
        row("control text only", Qt::Key_unknown, None, "\x01", false, A::None);
        row("a character key with control text", Qt::Key_A, None, "\x01", true, A::None);
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, kept);
        QFETCH(A, action);
        const TextAreaKey got = textAreaKey(key, modifiers, text);
        QCOMPARE(got.kept, kept);
        QCOMPARE(got.action, action);
        QCOMPARE(textAreaKeepsKey(key, modifiers, text), kept);
    }
};

QTEST_GUILESS_MAIN(TestKeptKeys)
#include "tst_keptkeys.moc"
