/*
 * Drives a TextView with synthesized keys, mouse, wheel, drops, clipboard, input-method and
 * accessibility calls, then compares its text, caret, selection, scroll position and pixels with
 * expected values. Apart from viewsOfOneDocument(), the tests build a fresh ViewFixture, fill it,
 * often through set(), send keys through press() and read the view back. Table-driven tests get
 * their rows from the slot of the same name ending in _data, whose column names and types must
 * match the QFETCH lines. The system clipboard is shared by the whole run, so the tests that paste
 * put their own content on it first.
 */
#include "base/errors.h"
#include "document/codepage.h"
#include "document/textformat.h"
#include "shownimage.h"
#include "testfont.h"
#include "textview/textareafile.h"
#include "textview/textview.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace corvalen;

namespace {

// A view whose text is wrapped at the given number of columns of the test font, lines lines
// high.
struct ViewFixture {
    // Lives exactly as long as the fixture, so undo history, overwrite mode and selection start
    // afresh with each test or table row.
    TextView view{QStringLiteral("Memo1")};
    // The default of 20 columns is what the positions in the wrapping rows are worked out for;
    // changing it would shift the expected line starts in keys_data() and the repaint tests.
    explicit ViewFixture(int columns = 20, int lines = 8)
    {
        view.setFont(testFont());
        const QFontMetricsF metrics(testFont());
        // The frame is counted once for each side, so the width left for text is the wanted number
        // of columns.
        const int frame = view.frameWidth() * 2 + 8; // frame and text margins
        // The added 1 makes up for the cast, which cuts the fraction off. Twenty columns of 7.03
        // pixels need 140.6: cut to 140 the last column would not fit and lines would wrap early,
        // while 141 holds it.
        view.resize(int(columns * metrics.horizontalAdvance(u'x') + frame + 1),
                    int(lines * metrics.height() + frame + 1));
        view.show();
        // The window is activated before the focus is set, because a widget has the keyboard focus
        // only while its window is active. The wait then runs the event loop until the window is
        // exposed, so later steps work on a window that is on screen.
        QApplication::setActiveWindow(&view);
        view.setFocus();
        (void)QTest::qWaitForWindowExposed(&view);
    }
    // Keys written as words: Left, S+End, C+Bksp, CS+Z, A+Left; a word in quotes is typed.
    void press(const QString &script)
    {
        // Static, so the table is built on the first call only. It holds bare key names; modifiers
        // are cut off before the lookup, so CS+Z is looked up as Z with Control and Shift added.
        static const QHash<QString, Qt::Key> keys{
            {"Left", Qt::Key_Left},   {"Right", Qt::Key_Right},   {"Up", Qt::Key_Up},
            {"Down", Qt::Key_Down},   {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
            {"PgUp", Qt::Key_PageUp}, {"PgDn", Qt::Key_PageDown}, {"Bksp", Qt::Key_Backspace},
            {"Del", Qt::Key_Delete},  {"Ins", Qt::Key_Insert},    {"Ret", Qt::Key_Return},
            {"Tab", Qt::Key_Tab},     {"Z", Qt::Key_Z},           {"Y", Qt::Key_Y},
            {"A", Qt::Key_A},         {"C", Qt::Key_C},           {"X", Qt::Key_X},
            {"V", Qt::Key_V}};
        // Splitting at blanks comes before quotes are looked at, so a quoted word can't contain a
        // blank: 'a b' would fall apart into two words, and the second would fail the key lookup.
        for (const QString &word : script.split(u' ', Qt::SkipEmptyParts)) {
            // Both quotes are cut off and each character is sent as a key click of its own, so
            // 'XY' is two key presses, as the undo rows need.
            if (word.startsWith(u'\'')) {
                // A character the test's key table lacks comes as a key with its text alone.
                for (QChar c : word.mid(1, word.size() - 2)) {
                    // The loop goes by UTF-16 units, so a character beyond 16 bits would arrive as
                    // two halves; typedKeyText() sends such a character whole instead.
                    if (c.unicode() < 128)
                        QTest::keyClick(&view, c.toLatin1());
                    else
                        QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, QString(c),
                                            Qt::NoModifier);
                }
                continue;
            }
            Qt::KeyboardModifiers mods;
            QString name = word;
            const qsizetype plus = word.indexOf(u'+');
            // indexOf gives -1 when there is no plus sign, and the word is then the key name as it
            // stands, without modifiers.
            if (plus > 0) {
                const QString prefix = word.left(plus);
                // The prefix letters are tested one by one, so they combine freely and in any
                // order: CS sets Control and Shift, AS sets Alt and Shift.
                if (prefix.contains(u'C'))
                    mods |= Qt::ControlModifier;
                if (prefix.contains(u'S'))
                    mods |= Qt::ShiftModifier;
                if (prefix.contains(u'A'))
                    mods |= Qt::AltModifier;
                name = word.mid(plus + 1);
            }
            // A failed check returns from press() but not from the test that called it: the
            // failure is recorded, the rest of the script is dropped and the caller goes on.
            QVERIFY2(keys.contains(name), qPrintable(word));
            QTest::keyClick(&view, keys[name], mods);
        }
    }
    // Loads the text, then places the selection. A negative anchor means no selection, so the
    // anchor falls on the caret. setSelection() takes the anchor first, the reverse of the order
    // here: set("abcdef", 4, 1) selects "bcd" with the caret behind it.
    void set(const QString &text, qsizetype caret, qsizetype anchor = -1)
    {
        view.setText(text);
        view.setSelection(anchor < 0 ? caret : anchor, caret);
    }
    // Where a position is drawn: the middle of its caret.
    QPoint pointOf(qsizetype pos)
    {
        // The point is read from the caret itself, so the caret is moved to pos and put back
        // afterwards. Both ends of the selection are saved, because mouse() calls this in the
        // middle of a drag and the anchor must survive.
        const qsizetype caret = view.caretPosition();
        const qsizetype anchor = view.selectionAnchor();
        view.setSelection(pos, pos);
        const QPoint point = view.caretRect().center();
        view.setSelection(anchor, caret);
        return point;
    }
};

} // namespace

// QTest runs each private slot as a test, calling the one ending in _data first to get the rows
// and then the test once per row. A failed QCOMPARE or QVERIFY leaves the slot at once, so later
// checks in it are not reached.
class TestTextView : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. Qt takes a flash time of 0 as no blinking; a caret that blinked
    // between two grabs would make equal views differ, and its repaints would upset the tests that
    // count or collect paints.
    void initTestCase() { QApplication::setCursorFlashTime(0); }

    // key, text and caret before → text, caret and selection after; at 20 columns.
    void keys_data()
    {
        // Positions are counted in UTF-16 units and a line break takes one of them. In each pair
        // the caret comes before the anchor, and equal values mean no selection.
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<qsizetype>("anchor");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("after");
        QTest::addColumn<qsizetype>("caretAfter");
        QTest::addColumn<qsizetype>("anchorAfter");
        // At 20 columns the first line is "aaaa bbbb cccc dddd " with the blank at 19, and "eeee"
        // starts the second line at 20. The text is 29 units long, which is where Ctrl+End lands.
        const QString wrapped = QStringLiteral("aaaa bbbb cccc dddd eeee ffff"); // 2 lines
        // The lines start at 0, 7 and 10. From column 4 of the first, Down stops at 9, the end of
        // "xy", and a second Down reaches 10 + 4 = 14, since the wanted column is remembered.
        const QString three = QStringLiteral("abcdef\nxy\nabcdef");
        // The parameters turn plain integer literals into qsizetype. Streamed directly into the
        // row they would be int, which QTest rejects for a qsizetype column.
        const auto row = [](const char *name, const QString &text, qsizetype caret,
                            qsizetype anchor, const QString &keys, const QString &after,
                            qsizetype caretAfter, qsizetype anchorAfter) {
            QTest::newRow(name) << text << caret << anchor << keys << after << caretAfter
                                << anchorAfter;
        };
        row("typing inserts at the caret", "abcd", 2, 2, "'XY'", "abXYcd", 4, 4);
        row("typing replaces the selection", "abcd", 3, 1, "'X'", "aXd", 2, 2);
        row("Return splits the paragraph", "abcd", 2, 2, "Ret", "ab\ncd", 3, 3);
        row("Backspace joins paragraphs", "ab\ncd", 3, 3, "Bksp", "abcd", 2, 2);
        row("Backspace deletes only the selection", "abcdef", 4, 1, "Bksp", "aef", 1, 1);
        row("Backspace at the start does nothing", "ab", 0, 0, "Bksp", "ab", 0, 0);
        // The emoji takes units 1 and 2, so the caret goes from 3 back to 1. Stopping at 2 would
        // leave half a surrogate pair in the text.
        row("Backspace takes a surrogate pair whole", QString::fromUtf16(u"a\U0001F600b"), 3, 3,
            "Bksp", "ab", 1, 1);
        // Backspace and Delete differ on purpose in these two rows: backwards only the accent at 1
        // goes and the "e" stays, forwards the letter goes together with its accent.
        row("Backspace takes a combining mark alone", QString::fromUtf16(u"e\u0301x"), 2, 2, "Bksp",
            "ex", 1, 1);
        row("Delete takes the whole cluster", QString::fromUtf16(u"e\u0301x"), 0, 0, "Del", "x", 0,
            0);
        row("Delete joins with the next paragraph", "ab\ncd", 2, 2, "Del", "abcd", 2, 2);
        row("Delete at the end does nothing", "ab", 2, 2, "Del", "ab", 2, 2);
        // From 8, the start of "three", the word start before it is 4, so "two " goes with its
        // blank. Ctrl+Delete from 4 removes the same four units in the other direction.
        row("Ctrl+Backspace deletes the word before", "one two three", 8, 8, "C+Bksp", "one three",
            4, 4);
        row("Ctrl+Delete deletes to the next word", "one two three", 4, 4, "C+Del", "one three", 4,
            4);
        // The letter and its combining accent count as one step, so the caret passes from 0 to 2
        // and can't stop between them.
        row("Right steps over a cluster", QString::fromUtf16(u"e\u0301x"), 0, 0, "Right",
            QString::fromUtf16(u"e\u0301x"), 2, 2);
        row("Right crosses a line break", "ab\ncd", 2, 2, "Right", "ab\ncd", 3, 3);
        // The arrow follows the direction on screen. In Hebrew text the following letter stands to
        // the left, so Left raises the position from 0 to 1.
        row("Left moves forward in right-to-left text",
            QString::fromUtf16(u"\u05e9\u05dc\u05d5\u05dd"), 0, 0, "Left",
            QString::fromUtf16(u"\u05e9\u05dc\u05d5\u05dd"), 1, 1);
        row("Ctrl+Right to word starts", "one two three", 0, 0, "C+Right C+Right", "one two three",
            8, 8);
        row("Ctrl+Left to word starts", "one two three", 13, 13, "C+Left C+Left", "one two three",
            4, 4);
        // With a selection, a plain arrow goes to the selection's edge instead of moving the caret
        // by one: here to 1, not from 4 to 3. In the next row Right goes to 4, not from 1 to 2.
        row("Left collapses the selection to its start", "abcdef", 4, 1, "Left", "abcdef", 1, 1);
        row("Right collapses the selection to its end", "abcdef", 1, 4, "Right", "abcdef", 4, 4);
        row("Shift+Right extends", "abc", 0, 0, "S+Right S+Right", "abc", 2, 0);
        row("Shift+Left shrinks again", "abc", 0, 0, "S+Right S+Right S+Left", "abc", 1, 0);
        // The selection runs to the start of the next word, so the blank at 3 is part of it.
        row("Ctrl+Shift+Right selects a word", "one two", 0, 0, "CS+Right", "one two", 4, 0);
        row("Home goes to the visual line start", wrapped, 22, 22, "Home", wrapped, 20, 20);
        // Position 20 already belongs to the second line, so the end of the first is 19, in front
        // of the blank. The next row makes sure that a second End does not slip on to the line
        // below.
        row("End stops before the wrap blank", wrapped, 2, 2, "End", wrapped, 19, 19);
        row("End twice stays", wrapped, 2, 2, "End End", wrapped, 19, 19);
        row("End on the last line", wrapped, 21, 21, "End", wrapped, 29, 29);
        row("Shift+Home selects to the line start", wrapped, 23, 23, "S+Home", wrapped, 20, 23);
        row("Ctrl+End", wrapped, 5, 5, "C+End", wrapped, 29, 29);
        row("Ctrl+Home", wrapped, 25, 25, "C+Home", wrapped, 0, 0);
        row("Ctrl+Shift+End selects to the end", wrapped, 5, 5, "CS+End", wrapped, 29, 5);
        row("Down to a shorter line stops at its end", three, 4, 4, "Down", three, 9, 9);
        row("Down keeps the column past a short line", three, 4, 4, "Down Down", three, 14, 14);
        row("Up keeps the column", three, 14, 14, "Up Up", three, 4, 4);
        // Down goes by lines on screen, not by paragraphs: column 2 of the first line becomes 20 +
        // 2 = 22 in the same paragraph.
        row("Down moves within a wrapped paragraph", wrapped, 2, 2, "Down", wrapped, 22, 22);
        row("Up on the first line stays", three, 2, 2, "Up", three, 2, 2);
        row("Down on the last line stays", three, 12, 12, "Down", three, 12, 12);
        // With no line above, the caret stays at 2 instead of jumping to the start of the text, so
        // the two selected units remain selected.
        row("Shift+Up on the first line keeps the selection", three, 2, 4, "S+Up", three, 2, 4);
        row("Shift+Down selects a line", three, 1, 1, "S+Down", three, 8, 1);
        row("Insert toggles overwrite", "abcd", 1, 1, "Ins 'XY'", "aXYd", 3, 3);
        // X replaces "b", then only the line break is ahead. Y and Z are inserted before it, so
        // overwriting can't join two paragraphs.
        row("overwrite inserts at a paragraph end", "ab\ncd", 1, 1, "Ins 'XYZ'", "aXYZ\ncd", 4, 4);
        row("Insert twice inserts again", "abcd", 1, 1, "Ins Ins 'X'", "aXbcd", 2, 2);
        row("Tab inserts nothing", "ab", 1, 1, "Tab", "ab", 1, 1);
        row("typing is undone in one step", "ab", 1, 1, "'xyz' C+Z", "ab", 1, 1);
        row("Ctrl+Y redoes", "ab", 1, 1, "'xyz' C+Z C+Y", "axyzb", 4, 4);
        row("Ctrl+Shift+Z redoes", "ab", 1, 1, "'xyz' C+Z CS+Z", "axyzb", 4, 4);
        // Left and Right bring the caret back to the same place, and still the typing is split in
        // two: undo takes away only the "y" and leaves "axb".
        row("moving the caret ends a typing step", "ab", 1, 1, "'x' Left Right 'y' C+Z", "axb", 2,
            2);
        // Undoing an overwrite puts the caret behind the restored characters, not where the typing
        // began: at 3 behind "abc" here, and in the next row at 2 behind the one "b" that was
        // replaced.
        row("overwriting is undone in one step", "abcdef", 0, 0, "Ins 'XYZ' C+Z", "abcdef", 3, 3);
        row("overwriting past a paragraph end is one step", "ab\ncd", 1, 1, "Ins 'XYZ' C+Z",
            "ab\ncd", 2, 2);
        // X replaces "a", Right passes over "b" and Y replaces "c". Undo restores only the "c" and
        // leaves the caret behind it, at 3.
        row("moving the caret ends an overwriting step", "abcdef", 0, 0, "Ins 'X' Right 'Y' C+Z",
            "Xbcdef", 3, 3);
        row("overwriting redone in one step", "abcdef", 0, 0, "Ins 'XYZ' C+Z C+Y", "XYZdef", 3, 3);
        row("Backspaces are undone in one step", "abcd", 4, 4, "Bksp Bksp Bksp C+Z", "abcd", 4, 4);
        // Three steps are made here, "x", the break and "y", so one undo leaves "ax" and "b" on
        // two lines with the caret at the start of the second.
        row("Return is a step of its own", "ab", 1, 1, "'x' Ret 'y' C+Z", "ax\nb", 3, 3);
        // The text comes back but not its selection: the caret and the anchor both stand behind
        // the restored "bcd", at 4.
        row("undo of a deleted selection restores it", "abcdef", 4, 1, "Del C+Z", "abcdef", 4, 4);
        // Select all and the clipboard keys belong to the window's menu items.
        row("Ctrl+A is left to the window", "ab\ncd", 1, 1, "C+A", "ab\ncd", 1, 1);
        row("Alt+arrow does nothing", "abc", 1, 1, "A+Left A+Right A+Home", "abc", 1, 1);
        row("Alt+Backspace undoes", "ab", 1, 1, "'x' A+Bksp", "ab", 1, 1);
        row("Alt+Shift+Backspace redoes", "ab", 1, 1, "'x' A+Bksp AS+Bksp", "axb", 2, 2);
    }
    // Runs one row: text and selection are set, the whole script is sent, and only the final state
    // is compared, so a wrong step in between shows only if it changes the result.
    void keys()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, caret);
        QFETCH(qsizetype, anchor);
        QFETCH(QString, keys);
        QFETCH(QString, after);
        QFETCH(qsizetype, caretAfter);
        QFETCH(qsizetype, anchorAfter);
        ViewFixture f;
        f.set(text, caret, anchor);
        f.press(keys);
        // The table leaves out the line break that text() adds at the end of any text that isn't
        // empty. An empty text gets none, hence the special case.
        QCOMPARE(f.view.text(), after.isEmpty() ? QString() : after + u'\n');
        QCOMPARE(f.view.caretPosition(), caretAfter);
        QCOMPARE(f.view.selectionAnchor(), anchorAfter);
    }

    // What text() reports, as the save takes it.
    void report_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("report");
        // The empty text is the one row without an added line break, so it can be told from a text
        // made of a single break, which is reported as two.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("one line gets its LF") << "a"
                                              << "a\n";
        // A break is added even when the text already ends in one. That keeps "a" and "a" with a
        // final break apart in what the save receives.
        QTest::newRow("final line break survives") << "a\n"
                                                   << "a\n\n";
        QTest::newRow("a break alone") << "\n"
                                       << "\n\n";
        // The NUL is appended as a QChar because fromUtf16() without a length stops at the first
        // NUL, so inside the literal it would cut the string short.
        QTest::newRow("CR and NUL come back as they were")
            << QString::fromUtf16(u"a\rb") + QChar(u'\0')
            << QString::fromUtf16(u"a\rb") + QChar(u'\0') + u'\n';
        QTest::newRow("no-break space stays")
            << QString::fromUtf16(u"a\u00a0b") << QString::fromUtf16(u"a\u00a0b\n");
    }
    void report()
    {
        QFETCH(QString, text);
        QFETCH(QString, report);
        ViewFixture f;
        f.view.setText(text);
        QCOMPARE(f.view.text(), report);
    }

    // Checks that text loaded as bytes is reported and edited like text given as a string. The
    // table is made up for the test: bytes below 128 stand for themselves and the others map
    // upwards from U+0400, so byte 0x80 must be reported as U+0400.
    void bytesAreTheText()
    {
        ViewFixture f;
        std::array<char16_t, 256> table;
        for (int b = 0; b < 256; ++b)
            table[std::size_t(b)] = b < 128 ? char16_t(b) : char16_t(0x400 + b - 128);
        TextStore document;
        loadDocument(document, QByteArray("ab\n\x80\r"), CodePage(QStringLiteral("test"), table));
        // The store is moved into the view and is not used here again.
        f.view.takeDocument(std::move(document));
        QCOMPARE(f.view.text(), QString::fromUtf16(u"ab\n\u0400\r\n"));
        // The lone CR is an ordinary character, not a paragraph break, so the "z" typed at the end
        // stands directly behind it.
        f.press("C+End 'z'");
        QCOMPARE(f.view.text(), QString::fromUtf16(u"ab\n\u0400\rz\n"));
    }

    // A file loaded as bytes and saved again comes back as it was, apart from the format's
    // own rules.
    void openAndSaveBytes_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("saved");
        // Holds each byte value once, in rising order. The counter is an int, since a char could
        // not reach the end value of 256.
        QByteArray every;
        for (int b = 0; b < 256; ++b)
            every.append(char(b));
        QByteArray everySaved = every;
        // Only LF changes on saving, so the expected file is 257 bytes long. The CR in this
        // sequence is followed by 0x0E, not by LF, and must stay as it is.
        everySaved.replace("\n", "\r\n");
        QTest::newRow("empty") << "CP1252" << QByteArray() << QByteArray();
        QTest::newRow("final line break")
            << "CP1252" << QByteArray("abc\r\n") << QByteArray("abc\r\n");
        // The length of 6 is given because the data contains a NUL; without it the QByteArray
        // would end there.
        QTest::newRow("lone CR and NUL")
            << "CP1252" << QByteArray("a\rb\0\r\n", 6) << QByteArray("a\rb\0\r\n", 6);
        QTest::newRow("lone LF becomes CR LF")
            << "CP1252" << QByteArray("a\nb") << QByteArray("a\r\nb");
        // Loading and saving must give back each of the 256 bytes, so the code page may not map
        // two of them to the same character, not even for values the character set leaves
        // unassigned.
        QTest::newRow("CP1251 every byte") << "CP1251" << every << everySaved;
        QTest::newRow("KOI8-R every byte") << "KOI8-R" << every << everySaved;
    }
    void openAndSaveBytes()
    {
        QFETCH(QString, codePage);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, saved);
        // The lookup yields a pointer that is checked before it is dereferenced below, so an
        // unknown name fails the row instead of crashing the run.
        const CodePage *page = CodePage::byName(codePage);
        QVERIFY(page);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile source(dir.filePath("in.txt"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(file);
        // Closing writes the buffered bytes out, so that loadFromFile() finds the complete file
        // when it opens the same path.
        source.close();
        ViewFixture f;
        loadFromFile(f.view, source.fileName(), *page);
        // Loading counts as a clean start, not as an edit; the check must come before the save,
        // which may itself have a say in the flag.
        QVERIFY(!f.view.isModified());
        saveToFile(f.view, dir.filePath("out.txt"), *page);
        QFile result(dir.filePath("out.txt"));
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), saved);
    }

    // A file that can't be opened must cost the user nothing: the exception has to leave the typed
    // text and the modified flag as they were. The "x" is typed first so that there is an edit to
    // lose.
    void loadFailureKeepsTheText()
    {
        ViewFixture f;
        f.view.setText(QStringLiteral("kept"));
        f.press("'x'");
        QVERIFY_THROWS_EXCEPTION(EFOpenError,
                                 loadFromFile(f.view, QStringLiteral("/nonexistent/file.txt"),
                                              *CodePage::byName(u"CP1252")));
        QCOMPARE(f.view.text(), QStringLiteral("xkept\n"));
        QVERIFY(f.view.isModified());
    }

    // Forty columns keep each paragraph on one line. Position 8 lies inside "second", so the
    // double click selects that word, and a further click at the same point shortly after counts
    // as the third and takes the paragraph with its line break.
    void tripleClickSelectsTheParagraph()
    {
        ViewFixture f(40, 8);
        f.view.setText(QStringLiteral("first\nsecond line\nthird"));
        const QPoint point = f.pointOf(8);
        QTest::mouseDClick(&f.view, Qt::LeftButton, {}, point);
        QCOMPARE(f.view.selectedText(), QStringLiteral("second"));
        QTest::mouseClick(&f.view, Qt::LeftButton, {}, point);
        QCOMPARE(f.view.selectedText(), QStringLiteral("second line\n"));
    }

    // Two views of one document: what is typed in one the other shows, drawn as a full paint
    // draws it, its own caret moved along with the text; an edit made on the document itself
    // shows in both.
    void viewsOfOneDocument()
    {
        // The document is held by a shared pointer that both views get, so an edit in either goes
        // to the same text and each view has to keep its own caret right.
        const auto document = std::make_shared<Document>();
        document->setText(QStringLiteral("first\nsecond"));
        TextView typed(QStringLiteral("typed"), document);
        TextView other(QStringLiteral("other"), document);
        for (TextView *view : {&typed, &other}) {
            view->setFont(testFont());
            view->resize(200, 120);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
        }
        QApplication::setActiveWindow(&typed);
        typed.setFocus();
        // The carets are put on both sides of the coming edit: 2 lies before it and must stay, 12
        // is the end of the text and moves to 14 with the two typed characters.
        other.setSelection(2, 2);
        typed.setSelection(12, 12);
        QTest::keyClicks(&typed, QStringLiteral("!x"));
        QCOMPARE(other.text(), QStringLiteral("first\nsecond!x\n"));
        QCOMPARE(other.caretPosition(), 2);
        QCOMPARE(typed.caretPosition(), 14);
        // imageDifference() describes the first thing it finds different, so an empty string means
        // equal pictures. Here it compares what the window shows with a complete paint of the same
        // view.
        QCOMPARE(imageDifference(shownImage(other), paintedImage(other)), QString());

        // Now the edit comes before the other view's caret, which must be pushed from 2 to 3 and
        // be drawn there. The undo below has to take it back to 2.
        typed.setSelection(0, 0);
        QTest::keyClick(&typed, 'A');
        QCOMPARE(other.caretPosition(), 3);
        QCOMPARE(imageDifference(shownImage(other), paintedImage(other)), QString());

        typed.undo();
        QCOMPARE(typed.caretPosition(), 0);
        QCOMPARE(other.caretPosition(), 2);
        // The arguments are a position and a length: the six units of "second" from 6 on are
        // replaced, while "!x" behind them stays. The typed view's caret at 0 lies before the
        // change and doesn't move.
        document->replace(6, 6, QStringLiteral("2nd\nthird"));
        QCOMPARE(typed.text(), QStringLiteral("first\n2nd\nthird!x\n"));
        QCOMPARE(typed.caretPosition(), 0);
        for (TextView *view : {&typed, &other})
            QCOMPARE(imageDifference(shownImage(*view), paintedImage(*view)), QString());
    }

    void modifiedFlagAndHistory()
    {
        ViewFixture f;
        f.view.setText(QStringLiteral("abc"));
        QVERIFY(!f.view.isModified());
        f.press("'x'");
        QVERIFY(f.view.isModified());
        // The flag follows the state of the text and not just the fact of an edit, so undoing back
        // to the loaded text clears it.
        f.press("C+Z");
        QVERIFY2(!f.view.isModified(), "undone back to the loaded text");
        // Leaves an edit in the history, so that the undo after clear() would bring something back
        // if the history had been kept. The "q" below does the same for setText().
        f.press("'y'");
        f.view.clear();
        QVERIFY(!f.view.isModified());
        QCOMPARE(f.view.text(), QString());
        f.press("C+Z");
        QCOMPARE(f.view.text(), QString()); // clearing empties the history
        f.press("'q'");
        f.view.setText(QStringLiteral("loaded"));
        f.press("C+Z");
        QCOMPARE(f.view.text(), QStringLiteral("loaded\n")); // and so does loading
        // The flag can also be raised from outside, without an edit.
        f.view.setModified(true);
        QVERIFY(f.view.isModified());
        // Unlike clear(), deleting the whole selection is an edit; the result is still reported as
        // empty, with no line break added, and no selection remains.
        f.view.selectAll();
        f.view.deleteSelection();
        QCOMPARE(f.view.text(), QString());
        QVERIFY(!f.view.hasSelection());
    }

    void clipboard()
    {
        ViewFixture f;
        QClipboard *clipboard = QApplication::clipboard();
        // Units 1 to 4 are selected: CR, "b", LF and "c". The copy must hand them out unchanged,
        // since line breaks are converted on pasting, not on copying.
        f.set(QString::fromUtf16(u"a\rb\ncd"), 5, 1);
        QCOMPARE(f.view.selectionLength(), 4);
        f.view.copyToClipboard();
        QCOMPARE(clipboard->text(), QString::fromUtf16(u"\rb\nc"));
        f.view.cutToClipboard();
        QCOMPARE(f.view.text(), QStringLiteral("ad\n"));
        // After the cut the caret is at 1. Of the six pasted units CR LF becomes one, so five go
        // in and the caret ends at 6, with the lone CR kept.
        clipboard->setText(QString::fromUtf16(u"x\r\ny\rz"));
        f.view.pasteFromClipboard();
        QCOMPARE(f.view.text(), QString::fromUtf16(u"ax\ny\rzd\n"));
        QCOMPARE(f.view.caretPosition(), 6);

        f.set(QStringLiteral("one two"), 3, 0);
        // The older key set is tried here: Ctrl+Insert copies, Shift+Delete cuts and Shift+Insert
        // pastes. The last undo shows that a paste is one step, since the cut before it stays
        // done.
        f.press("C+Ins");
        QCOMPARE(clipboard->text(), QStringLiteral("one"));
        f.press("S+Del");
        QCOMPARE(f.view.text(), QStringLiteral(" two\n"));
        f.press("C+End S+Ins");
        QCOMPARE(f.view.text(), QStringLiteral(" twoone\n"));
        f.press("C+Z");
        QCOMPARE(f.view.text(), QStringLiteral(" two\n"));
    }

    // What a paste puts in: CR LF and the paragraph separator become LF, any other CR stays.
    void pasteConvertsLineBreaks_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("nothing to convert") << QStringLiteral("ab\ncd") << QStringLiteral("ab\ncd");
        QTest::newRow("CR LF") << QStringLiteral("\r\na\r\nb") << QStringLiteral("\na\nb");
        QTest::newRow("lone CR, CR at the end")
            << QStringLiteral("a\rb\r") << QStringLiteral("a\rb\r");
        // Only the second CR belongs to the pair. The result contains CR LF again and must not be
        // converted a second time, so the conversion has to be a single pass.
        QTest::newRow("CR CR LF") << QStringLiteral("a\r\r\nb") << QStringLiteral("a\r\nb");
        // A CR before a paragraph separator is a lone one and stays, although it stands before an
        // LF once the separator is converted.
        QTest::newRow("paragraph separators")
            << QString::fromUtf16(u"\u2029a\r\u2029b\u2029") << QString::fromUtf16(u"\na\r\nb\n");
    }
    void pasteConvertsLineBreaks()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, inserted);
        ViewFixture f;
        // The caret is put between two brackets so that a character lost or added at either end of
        // the pasted text would show.
        f.set(QStringLiteral("<>"), 1, 1);
        QApplication::clipboard()->setText(pasted);
        f.view.pasteFromClipboard();
        QCOMPARE(f.view.text(), u'<' + inserted + QStringLiteral(">\n"));
        // The caret moves by the length after conversion. Counting the clipboard's own units would
        // put it one too far for each CR LF.
        QCOMPARE(f.view.caretPosition(), 1 + inserted.size());
    }

    // Only what changed is repainted: after each step the window's pixels, made of partial
    // repaints, are those of the view drawn whole.
    void partialRepaintsShowTheWholeState_data()
    {
        // Each entry of steps is a script for press(), and the pictures are compared after each
        // one. The same view is used for the whole row, so a later step builds on what the earlier
        // ones left on screen.
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<QStringList>("steps");
        const QString lines = QStringLiteral("one\ntwo three\nfour\nfive six seven\neight");
        QTest::newRow("typing in a line") << lines << qsizetype(7) << QStringList{"'ab'", "'c'"};
        // Ten characters bring "four" to 14 columns, still one line. The next 22 make 36, more
        // than the 20 that fit, so a line is added and those below must move down.
        QTest::newRow("typing that wraps the paragraph")
            << lines << qsizetype(16)
            << QStringList{"'xxxxxxxxxx'", "'yyyyyyyyyyyyyyyyyyyyyy'", "Bksp", "C+Z"};
        // Joins happen on both sides: at the start of the line Backspace pulls it up to the line
        // above, and at its end Delete brings up the line below.
        QTest::newRow("backspace and delete, joining lines")
            << lines << qsizetype(8) << QStringList{"Bksp", "Del", "Home Bksp", "End Del"};
        QTest::newRow("return and undo")
            << lines << qsizetype(5) << QStringList{"Ret", "'z'", "C+Z", "C+Z", "CS+Z"};
        QTest::newRow("caret moves and selection")
            << lines << qsizetype(0)
            << QStringList{"Right", "Down", "S+Right S+Right", "Left", "End", "C+End"};
        // Overwrite mode lasts from one step to the next, so the second Ins turns it off and "r"
        // is inserted.
        QTest::newRow("overwrite") << lines << qsizetype(4) << QStringList{"Ins 'QQ'", "Ins 'r'"};
        // Forty breaks make 41 lines, far more than the eight that fit, and the caret starts on
        // the last one.
        QTest::newRow("typing at the bottom scrolls")
            << QString(40, u'\n') << qsizetype(40) << QStringList{"'abc'", "Ret 'd'"};
        // 20 columns: "aaaaaaaaa bbbbbbb " and then "cccc dddd eeee ..." on the next lines.
        const QString wrapped =
            QStringLiteral("aaaaaaaaa bbbbbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk");
        // The second line starts at 18, so 30 lies inside "eeee", with wrapped lines both above
        // and below the one being edited.
        QTest::newRow("typing in one line of a wrapped paragraph")
            << wrapped << qsizetype(30) << QStringList{"'x'", "'yz'", "Bksp", "Del"};
        // With two letters deleted, the shortened "cc" fits on the first line at 18 + 2 = 20
        // columns and moves up from the line where the caret stood. Typing them again sends the
        // word back down.
        QTest::newRow("a word that moves up to the line before")
            << wrapped << qsizetype(22) << QStringList{"Bksp Bksp", "'cc'"};
        // Three letters fill the first line to exactly 20 columns. The fourth makes 21, so the
        // whole word moves down, and Backspace brings it up again.
        QTest::newRow("a word that moves down to the line after")
            << wrapped << qsizetype(17) << QStringList{"'qqq'", "'q'", "Bksp"};
        // With no blank to break at, a character more or less in the second line shifts the start
        // of the lines after it, so the repaint has to reach beyond the line typed in.
        QTest::newRow("typing in a line without blanks moves the lines after it")
            << QString(70, u'w') << qsizetype(25) << QStringList{"'x'", "Bksp", "Del"};
        // A paragraph takes its direction from its first strongly directed character; digits don't
        // count, so it is left-to-right because of "a". The Hebrew letter typed at the front turns
        // all its lines, and Backspace turns them back.
        QTest::newRow("the paragraph's direction turns")
            << QStringLiteral("12 aaaa bbbb cccc dddd eeee ffff gggg") << qsizetype(0)
            << QStringList{QStringLiteral("'\u05D0'"), "Bksp"};
    }
    void partialRepaintsShowTheWholeState()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, caret);
        QFETCH(QStringList, steps);
        ViewFixture f;
        f.set(text, caret);
        // Lets the first complete paint take place before the steps, so that what changes
        // afterwards comes from the repaints under test.
        QApplication::processEvents();
        for (const QString &step : steps) {
            f.press(step);
            QApplication::processEvents();
            // The first picture is read from the window on screen, where old pixels remain if a
            // repaint missed them. The second is painted completely anew, so a difference means
            // that a step repainted too little.
            const QImage shown = f.view.screen()->grabWindow(f.view.winId()).toImage();
            const QImage whole = f.view.grab().toImage();
            // Both are brought to one format first, because QImage also counts images of different
            // formats as different.
            QCOMPARE(shown.convertToFormat(QImage::Format_RGB32),
                     whole.convertToFormat(QImage::Format_RGB32));
        }
    }

    // Restoring and maximizing the window, round after round, shows the same lines each time
    // the size is back, and the caret stays on screen at every size, without a key pressed.
    void resizingKeepsTheViewAndTheCaret_data()
    {
        QTest::addColumn<QString>("keys");
        // Given in twentieths of the big window, which is 20 lines high.
        QTest::addColumn<int>("height"); // the smaller window's lines
        QTest::newRow("two pages down") << "PgDn PgDn" << 12;
        QTest::newRow("the caret on the last row")
            << "PgDn PgDn Down Down Down Down Down Down Down "
               "Down Down Down Down Down Down Down Down Down"
            << 12;
        QTest::newRow("the end") << "C+End" << 12;
        // A window of three lines leaves little room around the caret, so shrinking has to keep it
        // in view from the top row as well.
        QTest::newRow("the caret on the first row, a small window") << "PgDn PgDn" << 3;
    }
    void resizingKeepsTheViewAndTheCaret()
    {
        QFETCH(QString, keys);
        QFETCH(int, height);
        ViewFixture f(60, 20);
        // The fixed seed gives the same sequence of numbers in each run, so a failure can be
        // repeated.
        QRandomGenerator random(7);
        QString text;
        // Words of one to nine letters make lines of uneven length, so a narrower window breaks
        // the text at quite different places and the old first line can't simply be kept.
        while (text.size() < 12000)
            text += QString(1 + random.bounded(9), QChar(u'a' + random.bounded(26))) + u' ';
        f.set(text, 0);
        f.press(keys);
        const QSize big = f.view.size();
        // The multiplication comes before the division, as these are integers: 12 / 20 alone would
        // be 0.
        const QSize small(big.width() * 2 / 3, big.height() * height / 20);
        // Taken before the first resize and compared in each round, so a view that drifts by a
        // line per round is caught even if a single round would look right.
        const qsizetype top = f.view.firstVisiblePosition();
        // Checks only top and bottom, since a wrapped text moves out of sight by rows.
        const auto caretShown = [&f] {
            const QRect caret = f.view.caretRect();
            return caret.top() >= f.view.contentsRect().top() &&
                   caret.bottom() <= f.view.contentsRect().bottom();
        };
        QVERIFY(caretShown());
        for (int round = 1; round <= 4; ++round) {
            // The caret is checked right after each resize, with no events run in between, so the
            // view has to adjust its scroll position within the resize itself.
            f.view.resize(small);
            QVERIFY2(caretShown(), qPrintable(QStringLiteral("round %1, small").arg(round)));
            f.view.resize(big);
            QVERIFY2(caretShown(), qPrintable(QStringLiteral("round %1, big").arg(round)));
            QCOMPARE(f.view.firstVisiblePosition(), top);
        }
    }

    // A typed character inside a wrapped paragraph repaints its own line, not the others.
    void typedKeyRepaintsItsLine()
    {
        ViewFixture f;
        // 20 columns: "aaaaaaaaa bbbbbbb ", "cccc ddd eee ffff " with room for two more, "gggg".
        f.set(QStringLiteral("aaaaaaaaa bbbbbbb cccc ddd eee ffff gggg"), 20);
        // Uses up the paints left from setting the text, which would otherwise be counted as the
        // typed key's.
        QApplication::processEvents();
        // Adds up the regions of the paint events seen. Returning false lets each event go on to
        // the view, which still has to paint.
        struct Painted : QObject {
            QRegion region;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    region += static_cast<QPaintEvent *>(event)->region();
                return false;
            }
        } painted;
        f.view.installEventFilter(&painted);
        const QRect caretBefore = f.view.caretRect();
        f.press("'x'");
        QApplication::processEvents();
        const QRect caretAfter = f.view.caretRect();
        // The bounds below are measured against the caret's line before typing, which makes sense
        // only if the caret is still on that line.
        QCOMPARE(caretAfter.top(), caretBefore.top());
        const QRect bounds = painted.region.boundingRect();
        // One pixel above and below is allowed for.
        QVERIFY2(bounds.top() >= caretBefore.top() - 1 &&
                     bounds.bottom() <= caretBefore.bottom() + 1,
                 qPrintable(QStringLiteral("repainted rows %1 to %2, the line is %3 to %4")
                                .arg(bounds.top())
                                .arg(bounds.bottom())
                                .arg(caretBefore.top())
                                .arg(caretBefore.bottom())));
        QVERIFY(!painted.region.isEmpty());
    }

    // A copy made in the view and pasted back gives the same text as one from elsewhere.
    void pasteOwnCopy_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("plain lines") << QStringLiteral("ab\ncd") << QStringLiteral("ab\ncd");
        QTest::newRow("CR LF pair becomes LF")
            << QStringLiteral("a\r\nb") << QStringLiteral("a\nb");
        QTest::newRow("lone CR stays") << QStringLiteral("a\rb") << QStringLiteral("a\rb");
    }
    void pasteOwnCopy()
    {
        QFETCH(QString, text);
        QFETCH(QString, pasted);
        ViewFixture f;
        // Anchor 0 and caret at the end select the whole text.
        f.set(text, text.size(), 0);
        f.view.copyToClipboard();
        // The clipboard holds the text as it was, CR LF included, so the conversion seen below is
        // the work of the paste.
        QCOMPARE(QApplication::clipboard()->text(), text);
        // In the CR LF row the caret now stands between "a" and the CR. What is pasted gets a
        // plain LF, while the pair already in the text, now behind the paste, stays untouched.
        f.view.setSelection(1, 1);
        f.view.pasteFromClipboard();
        QCOMPARE(f.view.text(), text.first(1) + pasted + text.mid(1) + u'\n');
        QCOMPARE(f.view.caretPosition(), 1 + pasted.size());
        f.press("C+Z");
        QCOMPARE(f.view.text(), text + u'\n');
    }

    // The lines are numbered 0 to 199, so the text at the first visible position tells exactly how
    // far the view has scrolled.
    void viewFollowsCaret()
    {
        ViewFixture f(20, 8);
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("line %1").arg(i);
        f.view.setText(lines.join(u'\n'));
        QCOMPARE(f.view.firstVisiblePosition(), 0);
        f.press("C+End");
        QVERIFY(f.view.firstVisiblePosition() > 0);
        QVERIFY(f.view.contentsRect().contains(f.view.caretRect()));
        // The last line sits at the bottom: eight lines are on screen.
        QCOMPARE(f.view.firstVisiblePosition(), f.view.text().indexOf(QStringLiteral("line 192")));
        f.press("C+Home");
        QCOMPARE(f.view.firstVisiblePosition(), 0);
        // Going down past the bottom scrolls one line at a time.
        f.press("Down Down Down Down Down Down Down Down");
        QCOMPARE(f.view.firstVisiblePosition(), f.view.text().indexOf(QStringLiteral("line 1\n")));
        QVERIFY(f.view.contentsRect().contains(f.view.caretRect()));
        f.press("PgDn");
        QCOMPARE(f.view.caretPosition(), f.view.text().indexOf(QStringLiteral("line 16")));
        QVERIFY(f.view.contentsRect().contains(f.view.caretRect()));
        f.press("PgUp");
        QCOMPARE(f.view.caretPosition(), f.view.text().indexOf(QStringLiteral("line 8")));
    }

    void wheelScrolls()
    {
        ViewFixture f(20, 8);
        QStringList lines;
        for (int i = 0; i < 50; ++i)
            lines << QStringLiteral("line %1").arg(i);
        f.view.setText(lines.join(u'\n'));
        const QPoint at = f.view.rect().center();
        // An angle of -120 is one notch of a common wheel, turned towards the user. The pixel
        // delta is left empty, so the view has to go by the angle.
        QWheelEvent down(at, f.view.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&f.view, &down);
        // The number of lines per notch is asked from the application, because it depends on the
        // platform's settings.
        QCOMPARE(f.view.firstVisiblePosition(), f.view.text().indexOf(QStringLiteral("line %1").arg(
                                                    QApplication::wheelScrollLines())));
        QCOMPARE(f.view.caretPosition(), 0); // the caret stays where it was
        // Two notches up after one down ask for more than there is, so the view must stop at the
        // first line.
        QWheelEvent up(at, f.view.mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&f.view, &up);
        QCOMPARE(f.view.firstVisiblePosition(), 0);
    }

    // In this text "three" begins at 8, the break is at 13 and the second line starts at 14.
    // pointOf() restores the selection it found, so it can be called between the mouse events.
    void mouse()
    {
        ViewFixture f(20, 8);
        f.view.setText(QStringLiteral("one two three\nfour five"));
        const QPoint seven = f.pointOf(7);
        QTest::mouseClick(&f.view, Qt::LeftButton, {}, seven);
        QCOMPARE(f.view.caretPosition(), 7);
        QVERIFY(!f.view.hasSelection());
        // With Shift the anchor stays at 7, where the plain click put it, and only the caret goes
        // to 16.
        QTest::mouseClick(&f.view, Qt::LeftButton, Qt::ShiftModifier, f.pointOf(16));
        QCOMPARE(f.view.selectionAnchor(), 7);
        QCOMPARE(f.view.caretPosition(), 16);
        // Two pixels to the right of the caret position, so the click falls on a letter and not on
        // the edge between two.
        QTest::mouseDClick(&f.view, Qt::LeftButton, {}, f.pointOf(9) + QPoint(2, 0));
        QCOMPARE(f.view.selectedText(), QStringLiteral("three"));
        // Dragging from one place to another selects between them.
        QTest::mousePress(&f.view, Qt::LeftButton, {}, f.pointOf(1));
        QTest::mouseMove(&f.view, f.pointOf(19));
        // Names the left button as held during the move, which is what tells a drag from a mouse
        // that merely passes by. From 1 to 19 the selection takes in the line break.
        QMouseEvent move(QEvent::MouseMove, f.pointOf(19), f.view.mapToGlobal(f.pointOf(19)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.view, &move);
        QTest::mouseRelease(&f.view, Qt::LeftButton, {}, f.pointOf(19));
        QCOMPARE(f.view.selectedText(), QStringLiteral("ne two three\nfour "));
        // Below the last line is still the last line.
        QTest::mouseClick(&f.view, Qt::LeftButton, {}, QPoint(2, f.view.height() - 5));
        QCOMPARE(f.view.caretPosition(), 14);
    }

    // Text dropped from another program goes where it is dropped, CR LF as line breaks, as
    // one undo step; a drop without text is refused.
    void dropFromAnotherProgram()
    {
        ViewFixture f(20, 8);
        QVERIFY(f.view.acceptDrops());
        f.view.setText(QStringLiteral("one two three"));
        QMimeData text;
        text.setText(QStringLiteral("new\r\nline "));
        const QPoint four = f.pointOf(4);
        // The event keeps a pointer to the mime data, which therefore has to outlive both the
        // enter and the drop.
        QDragEnterEvent enter(four, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.view, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(four, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.view, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(f.view.text(), QStringLiteral("one new\nline two three\n"));
        // CR LF becomes one unit, so nine are inserted at 4 and the caret ends behind them, at 13.
        QCOMPARE(f.view.caretPosition(), 13);
        QVERIFY(f.view.isModified());
        f.view.undo();
        QCOMPARE(f.view.text(), QStringLiteral("one two three\n"));

        QMimeData picture;
        picture.setImageData(QImage(4, 4, QImage::Format_RGB32));
        QDragEnterEvent refused(four, Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
        // Starts out as not accepted, so an acceptance could come only from the view.
        refused.setAccepted(false);
        QApplication::sendEvent(&f.view, &refused);
        QVERIFY(!refused.isAccepted());
    }

    // A drag that names files is a request to open one, never text to insert: the one local
    // file that is no folder is handed on once the drop is over, copied, never moved; any
    // other list of addresses is refused. File managers offer the address as text too.
    void dropOfFiles_data()
    {
        QTest::addColumn<QStringList>("urls"); // %1 is a folder with a file a.txt and a folder
        QTest::addColumn<bool>("withText");
        QTest::addColumn<Qt::DropActions>("actions");
        QTest::addColumn<QString>("opened"); // relative to that folder, empty when refused

        // The usual offer of a file manager; the one row that differs leaves out copying.
        const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
        // The folder's absolute path brings its own leading slash, so no third one is written
        // after "file:".
        QTest::newRow("one file") << QStringList{"file://%1/a.txt"} << false << copyOrMove
                                  << "a.txt";
        QTest::newRow("one file, its address as text too")
            << QStringList{"file://%1/a.txt"} << true << copyOrMove << "a.txt";
        QTest::newRow("localhost")
            << QStringList{"file://localhost%1/a.txt"} << true << copyOrMove << "a.txt";
        // The view does not look whether the file exists; a path that is no folder is handed on,
        // and the failure shows when it is opened.
        QTest::newRow("a file that is not there: Open reports it")
            << QStringList{"file://%1/gone.txt"} << false << copyOrMove << "gone.txt";
        // Refused although it is a single local file: the view takes files by copying only, and
        // this source doesn't offer that.
        QTest::newRow("offered for moving only")
            << QStringList{"file://%1/a.txt"} << true << Qt::DropActions(Qt::MoveAction) << "";
        // The same file twice still counts as two addresses.
        QTest::newRow("two files")
            << QStringList{"file://%1/a.txt", "file://%1/a.txt"} << true << copyOrMove << "";
        QTest::newRow("a folder") << QStringList{"file://%1/folder"} << true << copyOrMove << "";
        QTest::newRow("a web address")
            << QStringList{"https://example.org/a.txt"} << true << copyOrMove << "";
        QTest::newRow("a file of another host")
            << QStringList{"file://elsewhere%1/a.txt"} << true << copyOrMove << "";
    }
    void dropOfFiles()
    {
        QFETCH(QStringList, urls);
        QFETCH(bool, withText);
        QFETCH(Qt::DropActions, actions);
        QFETCH(QString, opened);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QFile file(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        ViewFixture f(20, 8);
        f.view.setText(QStringLiteral("one two three"));
        QStringList handed;
        // Set before the drag enters, since a view without this callback refuses files, as
        // dropOfAFileWithoutAnOpener() checks.
        f.view.onFileDropped = [&](const QString &path) { handed << path; };
        QMimeData mime;
        QList<QUrl> list;
        // The web address has no place for the folder, and QString::arg() warns when there is
        // nothing to replace, so it is taken as it stands.
        for (const QString &url : urls)
            list << QUrl(url.contains(u'%') ? url.arg(dir.path()) : url);
        mime.setUrls(list);
        // The address as text is the bait: a view that looked at the text first would insert it,
        // which the comparison of the text at the end would show.
        if (withText)
            mime.setText(list.front().toString());

        const QPoint four = f.pointOf(4);
        QDragEnterEvent enter(four, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(&f.view, &enter);
        // An empty name in the opened column stands for refusal, both when the drag enters and
        // when it is dropped.
        QCOMPARE(enter.isAccepted(), !opened.isEmpty());
        QDropEvent drop(four, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(&f.view, &drop);
        QCOMPARE(drop.isAccepted(), !opened.isEmpty());
        // The source may have offered moving too. Reporting a copy back keeps it from removing its
        // file afterwards.
        if (drop.isAccepted())
            QCOMPARE(drop.dropAction(), Qt::CopyAction);
        // Not while the drop is still being delivered: a load or an error box waits for it.
        QVERIFY(handed.isEmpty());
        // Runs what the drop has left for the event loop, after which the path must have arrived
        // exactly once.
        QApplication::processEvents();

        QCOMPARE(handed, opened.isEmpty() ? QStringList() : QStringList{dir.filePath(opened)});
        QCOMPARE(f.view.text(), QStringLiteral("one two three\n"));
        QVERIFY(!f.view.isModified());
    }

    // Without anyone to open it, a file is refused like anything else that is no text.
    void dropOfAFileWithoutAnOpener()
    {
        // The file is never created, which doesn't matter here: with no opener set the address is
        // refused whatever it names.
        QTemporaryDir dir;
        ViewFixture f(20, 8);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.txt")))});
        mime.setText(mime.urls().front().toString());
        QDragEnterEvent enter(f.pointOf(0), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(&f.view, &enter);
        QVERIFY(!enter.isAccepted());
        // The drop is sent although the enter was refused, to make sure that the address offered
        // as text does not end up in the view even then.
        QDropEvent drop(f.pointOf(0), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.view, &drop);
        QCOMPARE(f.view.text(), QString());
    }

    // Loading a large text must lead to a single paint, however many changes it consists of
    // inside.
    void oneRepaintAfterLoad()
    {
        ViewFixture f;
        // Uses up the paints of the freshly shown window before the counting starts.
        QApplication::processEvents();
        struct Counter : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                // The comparison adds 1 for a paint event and 0 for any other.
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        f.view.installEventFilter(&counter);
        QString big;
        for (int i = 0; i < 20000; ++i)
            big += QStringLiteral("a line of text %1\n").arg(i);
        f.view.setText(big);
        QApplication::processEvents();
        // The second round catches a repaint that was requested only while the first was running.
        QApplication::processEvents();
        QCOMPARE(counter.paints, 1);
    }

    // A paragraph far longer than any layout: moving, typing and undoing in it.
    void endlessLine()
    {
        ViewFixture f(40, 8);
        QString line;
        // The remainder keeps each word at six units with its blank, so the paragraph is exactly
        // 300000 units long.
        for (int i = 0; i < 50000; ++i)
            line += QStringLiteral("word%1 ").arg(i % 10);
        f.view.setText(line);
        f.press("C+End");
        QCOMPARE(f.view.caretPosition(), line.size());
        QVERIFY(f.view.contentsRect().contains(f.view.caretRect()));
        f.press("'XY' Home");
        const qsizetype lineStart = f.view.caretPosition();
        // Home has to find the start of the last line on screen, less than 40 columns before the
        // end, and not the start of the whole paragraph at 0.
        QVERIFY(lineStart > line.size() - 40 && lineStart <= line.size());
        // Two lines up and two down lead back to the last line, whose end lies behind the typed
        // "XY", at 300002.
        f.press("Up Up Down Down End");
        QCOMPARE(f.view.caretPosition(), line.size() + 2);
        // Goes to the middle of a word deep inside the paragraph. Undo there takes back only the
        // "!", since the caret was moved after "XY" was typed.
        f.view.setSelection(200000, 200000);
        f.press("'!' C+Right C+Z");
        QCOMPARE(f.view.text(), line + QStringLiteral("XY\n"));
        QVERIFY(f.view.contentsRect().contains(f.view.caretRect()));
    }

    void contextMenu()
    {
        ViewFixture f;
        // Selects the "b" alone, so that Cut and Copy have something to work on and Select All has
        // something to change.
        f.set(QStringLiteral("abc"), 2, 1);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                f.view.mapToGlobal(QPoint(5, 5)));
        // The event returns while the menu is still open, so the menu must not run an event loop
        // of its own; it is then found as a child of the view.
        QApplication::sendEvent(&f.view, &event);
        QMenu *menu = f.view.findChild<QMenu *>();
        QVERIFY(menu);
        QStringList captions;
        QList<bool> enabled;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            // A menu text carries its shortcut behind a tab, which is cut off here.
            captions << action->text().section(u'\t', 0, 0);
            enabled << action->isEnabled();
        }
        QCOMPARE(captions, (QStringList{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete",
                                        "Select All"}));
        // The history of a freshly filled view is empty, so Undo and Redo are disabled, while the
        // selection enables Cut and Copy.
        QCOMPARE(enabled.mid(0, 4), (QList<bool>{false, false, true, true}));
        menu->actions().constLast()->trigger();
        QCOMPARE(f.view.selectionLength(), 3);
        menu->close();
    }

    void inputMethod()
    {
        ViewFixture f;
        f.set(QStringLiteral("ab"), 1);
        // The text still being composed is no part of the document, so text() must not report it
        // until it is committed.
        QInputMethodEvent preedit(QStringLiteral("ni"), {});
        QApplication::sendEvent(&f.view, &preedit);
        QCOMPARE(f.view.text(), QStringLiteral("ab\n"));
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf16(u"\u4f60"));
        QApplication::sendEvent(&f.view, &commit);
        QCOMPARE(f.view.text(), QString::fromUtf16(u"a\u4f60b\n"));
        // The input method places its window by this rectangle, so it has to agree with the caret
        // as drawn.
        QCOMPARE(f.view.inputMethodQuery(Qt::ImCursorRectangle).toRect(), f.view.caretRect());
        QCOMPARE(f.view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
        // The surrounding text comes without the line break that text() adds.
        QCOMPARE(f.view.inputMethodQuery(Qt::ImSurroundingText).toString(),
                 QString::fromUtf16(u"a\u4f60b"));
    }

    void accessibility()
    {
        ViewFixture f;
        f.set(QStringLiteral("one\ntwo"), 1);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&f.view);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().multiLine);
        QAccessibleTextInterface *text = accessible->textInterface();
        QVERIFY(text);
        // Three letters, the break and three letters: the break added by text() is not counted, so
        // the offsets agree with the view's positions.
        QCOMPARE(text->characterCount(), 7);
        // The end offset is not included, here as in the selection and in replaceText() below.
        QCOMPARE(text->text(2, 5), QStringLiteral("e\nt"));
        QCOMPARE(text->cursorPosition(), 1);
        text->setSelection(0, 4, 7);
        QCOMPARE(f.view.selectedText(), QStringLiteral("two"));
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(start, 4);
        QCOMPARE(end, 7);
        QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
        QVERIFY(editable);
        editable->replaceText(0, 3, QStringLiteral("1"));
        QCOMPARE(f.view.text(), QStringLiteral("1\ntwo\n"));
        // After the replacement offset 2 is the "t" of "two". Its rectangle and the point are both
        // in screen coordinates, so the middle of the one must lead back to the same offset.
        const QRect rect = text->characterRect(2);
        QCOMPARE(text->offsetAtPoint(rect.center()), 2);
    }

    // Selecting everything must not scroll to the end, although only four of the nine lines fit.
    // Nine digits and eight breaks make the 17 selected units.
    void selectAllKeepsTheView()
    {
        ViewFixture f(20, 4);
        f.view.setText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
        f.view.selectAll();
        QCOMPARE(f.view.firstVisiblePosition(), 0);
        QCOMPARE(f.view.selectionLength(), 17);
    }

    // Which key texts are typed: the modifiers that leave a text alone, and the characters.
    void typedKeyText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("after");
        // Kept as int because the column is int; the flags share no bits, so adding them is the
        // same as combining them.
        const int none = 0, ctrl = Qt::ControlModifier, alt = Qt::AltModifier,
                  shift = Qt::ShiftModifier;
        QTest::newRow("letter") << "k" << none << "k";
        QTest::newRow("Shift+letter") << "K" << shift << "K";
        QTest::newRow("Alt+letter nobody took") << "k" << alt << "k";
        // On many keyboards AltGr arrives as Control and Alt together, so that pair must not block
        // the text as Control alone does.
        QTest::newRow("Ctrl+Alt is AltGr")
            << QString::fromUtf16(u"€") << ctrl + alt << QString::fromUtf16(u"€");
        QTest::newRow("Ctrl+letter is not typed") << "k" << ctrl << "";
        QTest::newRow("Ctrl+Shift+letter is not typed") << "K" << ctrl + shift << "";
        // The same modifiers that block "K" in the row above let this character through, so the
        // modifiers alone don't decide.
        QTest::newRow("zero-width non-joiner")
            << QString::fromUtf16(u"‌") << ctrl + shift << QString::fromUtf16(u"‌");
        // One key event brings both halves of the surrogate pair, and they must go in together.
        QTest::newRow("character beyond 16 bits")
            << QString::fromUtf16(u"😀") << none << QString::fromUtf16(u"😀");
        QTest::newRow("control character") << QString(QChar(0x07)) << none << "";
        QTest::newRow("tab") << "\t" << none << "";
    }
    void typedKeyText()
    {
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(QString, after);
        ViewFixture f;
        // The key code is unknown, so the view can go only by the text and the modifiers.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::KeyboardModifiers(modifiers), text);
        QApplication::sendEvent(&f.view, &press);
        QCOMPARE(f.view.text(), after.isEmpty() ? QString() : after + u'\n');
    }

    void fromWidget()
    {
        ViewFixture f;
        // The cast turns the view's address into that of its TextArea part, which is what
        // fromWidget() has to find when it is given just the widget.
        QCOMPARE(TextArea::fromWidget(&f.view), static_cast<TextArea *>(&f.view));
    }
};

// Supplies main(), which creates the application object and runs the slots. The include after it
// is needed because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestTextView)
#include "tst_textview.moc"
