/*
 * Drives the text area as the program and the user do and compares what it reports, draws and
 * saves. Text enters through setText, loadFromFile or simulated keys and leaves through text() or
 * saveToFile; layout is judged from the rectangles the area gives for character positions. Most
 * tests build a control of their own, so nothing carries over between them. The key routing test
 * instead starts the program's fixture and presses keys in the main form's memo, since shortcuts
 * compete for keys only there.
 */
#include "fixture.h"
#include "keyspy.h"

#include "commands/shortcut.h"
#include "document/codepage.h"
#include "textview/textareafile.h"
#include "textview/textview.h"

#include <QFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace corvalen;

namespace {

// The text area's picture of a text.
QImage drawn(const QString &text)
{
    // A new control for each picture, with a fixed size: two pictures can be compared only if
    // width, caret and scroll position are the same. grab() draws the control without showing it.
    TextView area("Memo1");
    area.resize(300, 120);
    area.setText(text);
    return area.grab().toImage();
}

// Byte values 0 to 255 in order. The LF (10) follows a 9 and the CR (13) comes later, so the data
// holds no CR LF pair.
QByteArray allBytes()
{
    QByteArray bytes;
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

} // namespace

class TestTextArea : public QObject {
    Q_OBJECT
private slots:
    // Points Qt's standard folders at test locations for the whole run, before the first test, so
    // that the user's own settings and data stay untouched.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // What the save takes from the control, and what the user sees of the same text.
    void report_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QStringList>("shown");
        // A CR or NUL in a shown line stays in it, drawn as a mark (tst_controlmarks).
        const QString cr(QChar(u'\r')), nul(QChar(u'\0'));
        // The exception to the rule of the other rows: the report is the text plus one LF, but an
        // empty text gives an empty report and not a single LF.
        QTest::newRow("empty text reports nothing") << ""
                                                    << "" << QStringList{""};
        QTest::newRow("one line gets its LF") << "abc"
                                              << "abc\n"
                                              << QStringList{"abc"};
        QTest::newRow("final LF leaves an empty last line") << "abc\n"
                                                            << "abc\n\n"
                                                            << QStringList{"abc", ""};
        QTest::newRow("only a line break") << "\n"
                                           << "\n\n"
                                           << QStringList{"", ""};
        QTest::newRow("blank lines kept") << "\n\na\n\n"
                                          << "\n\na\n\n\n"
                                          << QStringList{"", "", "a", "", ""};
        QTest::newRow("lone CR stays in its line, shown as a mark") << "a\rb"
                                                                    << "a\rb\n"
                                                                    << QStringList{"a" + cr + "b"};
        QTest::newRow("CR at the end of the text") << "ab\r"
                                                   << "ab\r\n"
                                                   << QStringList{"ab" + cr};
        QTest::newRow("CR before a line break stays a CR") << "a\r\nb"
                                                           << "a\r\nb\n"
                                                           << QStringList{"a" + cr, "b"};
        // The lengths 4 and 5 are given explicitly because the text holds NULs; without them the
        // string would end at the first one.
        QTest::newRow("NUL kept, shown as a mark")
            << QString::fromUtf16(u"a\0b\0", 4) << QString::fromUtf16(u"a\0b\0\n", 5)
            << QStringList{"a" + nul + "b" + nul};
        QTest::newRow("no-break space is no blank") << "a\u00A0b"
                                                    << "a\u00A0b\n"
                                                    << QStringList{"a\u00A0b"};
        QTest::newRow("line separator is no line break") << "a\u2028b"
                                                         << "a\u2028b\n"
                                                         << QStringList{"a\u2028b"};
        QTest::newRow("tab and form feed") << "a\tb\fc"
                                           << "a\tb\fc\n"
                                           << QStringList{"a\tb\fc"};
        // 5 characters 30000 times make a text of 150000 characters and, with the empty last one,
        // 30001 lines. The CR in each line keeps this row on the branch that measures positions.
        const QString longText = QStringLiteral("ab\rc\n").repeated(30000);
        QTest::newRow("longer than one piece of the report")
            << longText << longText + u'\n' << longText.split(u'\n');
    }
    void report()
    {
        QFETCH(QString, text);
        QFETCH(QString, report);
        QFETCH(QStringList, shown);
        TextView area("Memo1");
        area.setText(text);
        QCOMPARE(area.text(), report);
        // Drawn exactly as the shown lines would be; with marks, each shown line on a row of
        // its own, from its start to its end.
        const QString joined = shown.join(u'\n');
        if (!joined.contains(u'\r') && !joined.contains(QChar(u'\0'))) {
            QCOMPARE(drawn(text), drawn(joined));
        } else {
            // The same size as in drawn(). It must be set before the first rectangle is taken, as
            // the layout depends on the width.
            area.resize(300, 120);
            const QRect first = area.rectAt(0);
            qsizetype start = 0;
            // At most four lines are measured, which keeps the row with 30001 lines short.
            for (int i = 0; i < std::min<int>(int(shown.size()), 4); ++i) {
                const int top = first.top() + i * first.height();
                QCOMPARE(area.rectAt(start).top(), top);
                QCOMPARE(area.rectAt(start + shown[i].size(), true).top(), top);
                // The extra 1 steps over the line break. In "a\r\nb" the first line is 'a' and the
                // CR, so the second starts at position 2 + 1 = 3.
                start += shown[i].size() + 1;
            }
        }
        // Qt's text documents use U+2029 inside for a line break; in a report it would end up in
        // the saved file in place of an LF.
        QVERIFY(!area.text().contains(QChar::ParagraphSeparator));
        // Text set by the program does not count as an edit; only the user's changes do.
        QVERIFY(!area.isModified());
    }

    // An unedited file goes back to disk as it came, apart from the format's own rules.
    void openAndSave_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("saved");
        // Adds a row whose file must come back byte for byte. The row name shows the bytes
        // percent-encoded, "abc%0D%0A" for instance, because a raw NUL would cut the name short.
        auto same = [](const char *page, const QByteArray &bytes) {
            QTest::addRow("%s: %s", page, bytes.toPercentEncoding().left(40).constData())
                << QString::fromLatin1(page) << bytes << bytes;
        };
        same("CP1252", "");
        same("CP1252", "abc");
        same("CP1252", "abc\r\n");
        same("CP1252", "\r\n");
        same("CP1252", "\r\n\r\na\r\n\r\n");
        same("CP1252", "a\rb\r\n");
        same("CP1252", "\rabc\r");
        // The length counts a, NUL, b, NUL, CR, LF, NUL; a plain literal would stop after the
        // first letter.
        same("CP1252", QByteArray("a\0b\0\r\n\0", 7));
        same("CP1252", "a\xA0 b\xA0"); // no-break spaces
        same("CP1251", "\xcf\xf0\xe8\xe2\xe5\xf2\r\n\xe0\xA0\xe1");
        QTest::newRow("lone LF becomes CR LF")
            << "CP1252" << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
        // The one row that comes back shorter than it was: 5 bytes go in and 4 come out, because a
        // CR directly before a CR LF is not kept.
        QTest::newRow("CR CR LF becomes CR LF")
            << "CP1252" << QByteArray("a\r\r\nb") << QByteArray("a\r\nb");
        // Every byte survives; only its lone LF gains a CR.
        for (const char *page : {"CP1252", "CP1251", "KOI8-R"}) {
            QByteArray saved = allBytes();
            // One LF gains one CR, so 257 bytes are expected from 256.
            saved.replace("\n", "\r\n");
            QTest::addRow("%s: every byte", page)
                << QString::fromLatin1(page) << allBytes() << saved;
        }
    }
    void openAndSave()
    {
        QFETCH(QString, codePage);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, saved);
        const CodePage *page = CodePage::byName(codePage);
        // An unknown name gives a null pointer, and the page is dereferenced below.
        QVERIFY(page);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString in = dir.filePath("in.txt"), out = dir.filePath("out.txt");
        QFile source(in);
        QVERIFY(source.open(QIODevice::WriteOnly));
        QCOMPARE(source.write(file), file.size());
        // Closing writes out what QFile still buffers; without it the load could read a file that
        // is still empty.
        source.close();

        TextView area("Memo1");
        loadFromFile(area, in, *page);
        // Saved under a second name, so that a save that writes nothing cannot pass by leaving the
        // input in place.
        saveToFile(area, out, *page);
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), saved);
    }

    // What the user types is reported as typed.
    void typedText()
    {
        TextView area("Memo1");
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTest::keyClicks(&area, QString::fromUtf16(u"a\u00A0b"));
        QTest::keyClick(&area, Qt::Key_Return);
        QTest::keyClick(&area, Qt::Key_Return);
        QTest::keyClicks(&area, "c d");
        // One LF for each Return and the closing one that the report adds; the no-break space
        // stays U+00A0 and does not become a plain space.
        QCOMPARE(area.text(), QString::fromUtf16(u"a\u00A0b\n\nc d\n"));
        QVERIFY(area.isModified());
        // Erased to nothing, the text is empty again, not one empty line.
        area.selectAll();
        QTest::keyClick(&area, Qt::Key_Backspace);
        // The same state as a text set to "", for which the report is empty too.
        QCOMPARE(area.text(), QString());
        area.setText("x");
        QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
        // Typing makes the area modified again after setText, which had reset it. Without this the
        // check after clear() would prove nothing.
        QTest::keyClicks(&area, "y");
        QVERIFY(area.isModified());
        area.clear();
        QCOMPARE(area.text(), QString());
        QVERIFY(!area.isModified());
    }

    // The selection counts in the document's characters: a line break and a mark are one each.
    void selection()
    {
        TextView area("Memo1");
        area.setText("ab\r\ncd");
        QVERIFY(!area.hasSelection());
        QCOMPARE(area.selectionLength(), 0);
        area.selectAll();
        QVERIFY(area.hasSelection());
        // a, b, CR, line break, c and d: 6 characters, though the area shows two lines.
        QCOMPARE(area.selectionLength(), 6);
        // Takes a start and an end, not a length: from 2 up to but not including 4, so 2
        // characters are selected.
        area.setSelection(2, 4);
        QCOMPARE(area.selectionLength(), 2); // the CR and the line break
        area.deleteSelection();
        QCOMPARE(area.text(), QStringLiteral("abcd\n"));
        QVERIFY(!area.hasSelection());
        area.deleteSelection(); // nothing selected: nothing happens
        QCOMPARE(area.text(), QStringLiteral("abcd\n"));
    }

    // Lines wrap between words at the control's width and follow it when it changes.
    void wordWrap()
    {
        TextView area("Memo1");
        area.resize(200, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QString line;
        // The space after each word lets a search for "word1 " miss "word10 ". The area gets the
        // line trimmed; only the very last space is missing there, so positions found in the
        // untrimmed line hold in the area too.
        for (int i = 0; i < 40; ++i)
            line += QStringLiteral("word%1 ").arg(i);
        area.setText(line.trimmed());
        QApplication::processEvents();

        // The words that begin a visual line, found from where the area draws each word.
        auto lineStarts = [&] {
            // Reads the present layout on each call, so the same lambda serves before and after
            // the resize. A word begins a visual line when its top differs from that of the word
            // before.
            QStringList starts;
            // No word is drawn at -1 here, so the first word counts as the start of a line.
            int lastTop = -1;
            for (int i = 0; i < 40; ++i) {
                const QString word = QStringLiteral("word%1").arg(i);
                const int top = area.rectAt(line.indexOf(word + u' ')).top();
                if (top != lastTop)
                    starts << word;
                lastTop = top;
            }
            return starts;
        };
        const QStringList narrow = lineStarts();
        QVERIFY2(narrow.size() > 2, qPrintable(narrow.join(u'|')));
        // Each visual line ends inside the area.
        for (int i = 0; i < 40; ++i) {
            const QString word = QStringLiteral("word%1").arg(i);
            // The position just after the word's last letter gives its right edge.
            QVERIFY(area.rectAt(line.indexOf(word + u' ') + word.size()).left() <= area.width());
        }
        // Still one line of the document.
        QCOMPARE(area.text(), line.trimmed() + u'\n');

        area.resize(600, 300);
        // Lets the area handle the new size before positions are read again.
        QApplication::processEvents();
        const QStringList wide = lineStarts();
        // Three times the width must need fewer visual lines, which shows that the wrapping was
        // done anew and not kept from the first layout.
        QVERIFY(wide.size() < narrow.size());
        QCOMPARE(wide.first(), QStringLiteral("word0"));
    }

    // A word longer than the line breaks inside it.
    void longWordBreaks()
    {
        TextView area("Memo1");
        area.resize(200, 300);
        area.setText(QString(200, u'x'));
        // 200 letters without a space leave no word boundary to wrap at; the last one must still
        // lie on a lower row than the first.
        QVERIFY(area.rectAt(199).top() > area.rectAt(0).top());
        QCOMPARE(area.text(), QString(200, u'x') + u'\n');
    }

    // No scroll bars, however long or wide the text; the view still follows the caret.
    void noScrollBars()
    {
        TextView area("Memo1");
        area.resize(200, 100);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QString text;
        // Lines repeat their text 1 to 7 times, so short and long ones alternate, and 300 of them
        // are far more than 100 pixels can show. The 500 letters added below have no place to wrap
        // between words.
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("line %1 ").arg(i).repeated(i % 7 + 1) + u'\n';
        area.setText(text + QString(500, u'x'));
        QApplication::processEvents();
        QVERIFY(area.findChildren<QScrollBar *>().isEmpty());

        QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
        QApplication::processEvents();
        QVERIFY(area.firstVisiblePosition() > 0);
        QVERIFY(area.rect().contains(area.caretRect().center()));
        // Asked again after scrolling, since a bar could be created only once the view moves.
        QVERIFY(area.findChildren<QScrollBar *>().isEmpty());
        QTest::keyClick(&area, Qt::Key_Home, Qt::ControlModifier);
        QApplication::processEvents();
        QCOMPARE(area.firstVisiblePosition(), 0);
    }

    // In the window, the keys the text area keeps never reach a shortcut, whatever command
    // carries them; every other key goes to the shortcuts and not to the text area.
    void keysKept_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("kept");
        // Plain ints to match the column type. The modifiers are separate bits, so adding two
        // different ones gives the same as combining them.
        const int none = 0, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier,
                  alt = Qt::AltModifier;
        QTest::newRow("Left") << int(Qt::Key_Left) << none << true;
        QTest::newRow("Ctrl+Shift+Right") << int(Qt::Key_Right) << ctrl + shift << true;
        QTest::newRow("Alt+Up") << int(Qt::Key_Up) << alt << true;
        QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << ctrl << true;
        QTest::newRow("Shift+End") << int(Qt::Key_End) << shift << true;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << none << true;
        QTest::newRow("Ctrl+Alt+Page Up") << int(Qt::Key_PageUp) << ctrl + alt << true;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << true;
        // Alt does not free a key the area keeps for editing, whereas with a letter Alt or Ctrl
        // does, because then no character is typed.
        QTest::newRow("Alt+Backspace") << int(Qt::Key_Backspace) << alt << true;
        QTest::newRow("Insert") << int(Qt::Key_Insert) << none << true;
        QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << shift << true;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << none << true;
        QTest::newRow("Ctrl+Delete") << int(Qt::Key_Delete) << ctrl << true;
        QTest::newRow("a letter") << int(Qt::Key_Q) << none << true;
        QTest::newRow("Shift+letter") << int(Qt::Key_Q) << shift << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << none << true;
        QTest::newRow("a digit") << int(Qt::Key_7) << none << true;
        QTest::newRow("Ctrl+letter") << int(Qt::Key_K) << ctrl << false;
        QTest::newRow("Alt+letter") << int(Qt::Key_K) << alt << false;
        QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << ctrl << false;
        QTest::newRow("F2") << int(Qt::Key_F2) << none << false;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << none << false;
        // Return goes to a shortcut when a command carries it; in typedText, where none does, the
        // same key breaks the line.
        QTest::newRow("Return") << int(Qt::Key_Return) << none << false;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << shift << false;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << none << false;
    }
    void keysKept()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, kept);
        // Comes first because Form1 and its action list are used below, and being declared first
        // it is also destroyed last, after the spy.
        ProgramFixture program;
        const ShortCut value = shortCutFromKey(key, Qt::KeyboardModifiers(modifiers));
        // With no shortcut the command could never run, and the rows with kept set would pass
        // without testing anything.
        QVERIFY(value != scNone);
        int ran = 0;
        auto *probe = Form1->ActionList1->add(new Command("Probe"));
        probe->setShortCut(value);
        probe->onExecute = [&](QObject *) { ++ran; };
        QWidget *memo = Form1->Memo1->widget();
        KeySpy spy;
        // The spy sits on the memo itself and so records the keys that arrive there, whatever the
        // memo then does with them.
        memo->installEventFilter(&spy);
        QTest::keyClick(memo, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(ran, kept ? 0 : 1);
        // Together with the count above, each key must reach exactly one side: the command once
        // and the memo not at all, or the other way round.
        QCOMPARE(spy.keys.contains(key), kept);
        QVERIFY(program.errors.isEmpty());
    }
};

// Widgets need a full QApplication, so the variant without a GUI would not do here.
QTEST_MAIN(TestTextArea)
#include "tst_textarea.moc"
