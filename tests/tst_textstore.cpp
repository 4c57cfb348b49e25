/*
 * Checks a text store by putting the same edits through it and through a plain QString, then
 * comparing the answers. The helpers work out paragraph starts from the plain string, turn a code
 * page into the table used to load bytes, and run edits written as short strings. Tests load a
 * store from UTF-16 or from bytes, edit it, and walk its history with undo and redo. The plain
 * string has to get each edit the store gets, with the same position and length, or the comparison
 * means nothing. Random tests use fixed seeds, so a failure comes back on the next run.
 */
#include "document/codepage.h"
#include "document/textstore.h"

#include <QRandomGenerator>
#include <QTest>

using namespace corvalen;

namespace {

using Kind = TextStore::EditKind;

// The paragraph starts of a plain string: 0 and every position after an LF.
QList<qsizetype> lineStartsOf(const QString &text)
{
    // The leading 0 makes an empty text one paragraph. A final LF adds a start equal to the text's
    // size: "abc\n" gives 0 and 4.
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            starts.append(i + 1);
    }
    return starts;
}

// Compares everything the store answers with what the plain string says.
void compareWith(const TextStore &store, const QString &expected)
{
    // Size and text come first, since the paragraph answers below are worked out from the expected
    // string and would only confuse if the texts differed.
    QCOMPARE(store.size(), expected.size());
    QCOMPARE(store.text(), expected);
    const QList<qsizetype> starts = lineStartsOf(expected);
    QCOMPARE(store.lineCount(), starts.size());
    for (qsizetype line = 0; line < starts.size(); ++line) {
        QCOMPARE(store.lineStart(line), starts[line]);
        // A paragraph ends before its LF, and the last one ends at the end of the text. For
        // "abc\n" the starts are 0 and 4, so paragraph 0 ends at 4 - 1 = 3 and paragraph 1 starts
        // and ends at 4.
        const qsizetype end = line + 1 < starts.size() ? starts[line + 1] - 1 : expected.size();
        QCOMPARE(store.lineEnd(line), end);
        QCOMPARE(store.lineOf(starts[line]), line);
        // The position of the LF still belongs to the paragraph it ends, so lineOf(3) in "abc\n"
        // is 0 while lineOf(4) is 1.
        QCOMPARE(store.lineOf(end), line);
    }
}

// Asks the code page for each of the 256 byte values, giving the decoding table that setBytes
// takes beside the bytes.
std::array<char16_t, 256> tableOf(const CodePage &codePage)
{
    // Left uninitialised here, because the loop writes each of the 256 entries before the table is
    // returned.
    std::array<char16_t, 256> table;
    for (int b = 0; b < 256; ++b)
        table[std::size_t(b)] = codePage.toUnicode(static_cast<unsigned char>(b));
    return table;
}

// Applies one edit written as "kind pos length text", kind one of type, back, fwd, other,
// or "close" to end the undo step.
void runEdit(TextStore &store, const QString &op)
{
    // Splitting at single spaces means the fields before the text must be parted by exactly one
    // space. A second space would make an empty field and shift the numbers.
    const QStringList parts = op.split(u' ');
    if (parts[0] == u"close") {
        store.closeUndoStep();
        return;
    }
    // A word that matches none of the three becomes Other, so a misspelt kind in a test row is not
    // reported but run as an edit that should not merge.
    const Kind kind = parts[0] == u"type"   ? Kind::Typing
                      : parts[0] == u"back" ? Kind::DeleteBackward
                      : parts[0] == u"fwd"  ? Kind::DeleteForward
                                            : Kind::Other;
    // The text is everything from the fourth field on, joined again with the spaces that split
    // took out, so it may hold spaces itself. With three fields, as in "back 3 1", it is empty and
    // the edit is a plain removal.
    const QString text = parts.size() > 3 ? parts.mid(3).join(u' ') : QString();
    store.replace(parts[1].toLongLong(), parts[2].toLongLong(), text, kind);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot with the same name before it. Renaming one of a pair means renaming the other. The columns
// are fetched by name and type, so a QFETCH must match its addColumn.
class TestTextStore : public QObject {
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty text is one empty paragraph") << "";
        QTest::newRow("one line without break") << "abc";
        QTest::newRow("final break gives an empty last paragraph") << "abc\n";
        QTest::newRow("break only") << "\n";
        QTest::newRow("empty paragraphs in a row") << "a\n\n\nb";
        QTest::newRow("lone CR is no break") << "a\rb\nc";
    }
    void lines()
    {
        QFETCH(QString, text);
        TextStore store;
        store.setText(text);
        compareWith(store, text);
    }

    // The file's bytes are the store: what it answers is their decoded text.
    void bytesDecodeThroughTable()
    {
        const CodePage *cp1251 = CodePage::byName(u"CP1251");
        // The pointer is dereferenced below, so a failed lookup has to end the test here.
        QVERIFY(cp1251);
        // 0xCF 0xF0 0xE8 is "При" in CP1251 (iconv's table), 0x98 is undefined there and
        // stays its C1 control.
        const QByteArray bytes("\xcf\xf0\xe8\n\x98\r\0z", 8);
        // The length 8 is passed with the bytes because they hold a NUL, where a length taken from
        // the literal would stop and lose the z.
        TextStore store;
        store.setBytes(bytes, tableOf(*cp1251));
        // fromUtf16 without a length stops at a NUL, so the NUL and the z are appended on their
        // own.
        compareWith(store, QString::fromUtf16(u"При\n\u0098\r") + QChar(u'\0') + u'z');
        // Position 2 lies inside the loaded word, so decoded bytes must answer correctly on both
        // sides of the new text. The added LF turns two paragraphs into three.
        store.insert(2, u"ё\n");
        compareWith(store, QString::fromUtf16(u"Прё\nи\n\u0098\r") + QChar(u'\0') + u'z');
    }

    // Random edits of the store and of a plain string must keep them equal, and undoing and
    // redoing must walk back and forth through the same states. Thousands of edits make
    // thousands of pieces; long removals take many of them at once.
    void randomEditsMatchPlainString_data()
    {
        QTest::addColumn<bool>("fromBytes");
        QTest::addColumn<int>("rounds");
        QTest::addColumn<int>("longestRemoval");
        QTest::addColumn<bool>("clustered");
        // A large text is inserted once in this many rounds, and 0 turns that off.
        QTest::addColumn<int>("largeEvery");
        QTest::newRow("loaded as UTF-16, short edits") << false << 400 << 40 << false << 0;
        QTest::newRow("loaded as bytes, short edits") << true << 400 << 40 << false << 0;
        QTest::newRow("many scattered edits") << true << 6000 << 3 << false << 0;
        QTest::newRow("many edits, long removals") << false << 3000 << 900 << false << 0;
        QTest::newRow("runs of edits at one place, as typing") << true << 4000 << 2 << true << 0;
        // Texts as long as a paste of a large file, which the store keeps whole.
        QTest::newRow("large inserted texts") << true << 400 << 5000 << false << 100;
    }
    void randomEditsMatchPlainString()
    {
        QFETCH(bool, fromBytes);
        QFETCH(int, rounds);
        QFETCH(int, longestRemoval);
        QFETCH(bool, clustered);
        QFETCH(int, largeEvery);
        // The seed comes from the row's own numbers, so rows differ but each repeats exactly. The
        // first row gives 400 * 31 + 40 * 7 + 0 = 12680 and the second, loaded from bytes, 12681.
        QRandomGenerator random(quint32(rounds * 31 + longestRemoval * 7 + fromBytes));
        const CodePage *cp1252 = CodePage::byName(u"CP1252");
        QVERIFY(cp1252);
        // Each 1500 bytes begin with 700 drawn from seven characters, LF and CR among them, and go
        // on with 800 times w. The 6000 bytes thus hold four stretches of short lines, each
        // followed by a very long one.
        QByteArray bytes;
        // Several blocks of the line break index, lines of all lengths.
        for (int i = 0; i < 6000; ++i)
            bytes.append(i % 1500 < 700 ? "ab\n c\r\xe9"[random.bounded(7)] : 'w');
        // Decoded with the same code page as the store's table, so both ways of loading start from
        // the same text.
        QString expected;
        for (char b : bytes)
            expected.append(QChar(cp1252->toUnicode(static_cast<unsigned char>(b))));
        TextStore store;
        if (fromBytes)
            store.setBytes(bytes, tableOf(*cp1252));
        else
            store.setText(expected);

        // Entry 0 is the loaded text and entry i the text after the i-th edit. Undo and redo below
        // rely on this, so each replace must be exactly one undo step, even when it puts back
        // equal text.
        QList<QString> states{expected};
        // The Hebrew letter and the combining accent are not in CP1252, so inserted text cannot be
        // expressed in the table the bytes were loaded with.
        const QString alphabet = QStringLiteral("xy\n\u05d0\u0301 ");
        qsizetype pos = 0;
        for (int round = 0; round < rounds; ++round) {
            // Clustered: mostly right after the last edit, as typing goes on.
            if (!clustered || random.bounded(8) == 0)
                pos = random.bounded(int(expected.size() + 1));
            pos = std::min(pos, expected.size());
            // The upper limit of bounded is exclusive, hence the + 1. With 10 characters left and
            // a longest removal of 40, the length is 0 to 10, so the removal stays inside the
            // text.
            const qsizetype length =
                random.bounded(int(std::min<qsizetype>(expected.size() - pos, longestRemoval) + 1));
            QString text;
            for (int i = random.bounded(6); i > 0; --i)
                text.append(alphabet[random.bounded(int(alphabet.size()))]);
            // Testing largeEvery first avoids a remainder by zero. With 100 and 400 rounds, the
            // large texts come in rounds 50, 150, 250 and 350.
            if (largeEvery > 0 && round % largeEvery == largeEvery / 2) {
                // The alphabet has 6 characters and 7 leaves a remainder of 1, so the index walks
                // through it in order and every sixth character is an LF. That puts more than
                // 11000 breaks in one insertion.
                for (int i = 0; i < 70000; ++i)
                    text.append(alphabet[(i * 7 + round) % alphabet.size()]);
            }
            // An edit that changes nothing is skipped in both texts, which keeps the entries of
            // states in step with the undo steps.
            if (length == 0 && text.isEmpty())
                continue;
            store.replace(pos, length, text);
            expected.replace(pos, length, text);
            // Moves to the end of the inserted text, where a clustered round usually makes its
            // next edit.
            pos += text.size();
            states.append(expected);
            QCOMPARE(store.size(), expected.size());
            // A few answers at random places each round, everything now and then.
            for (int probe = 0; probe < 3; ++probe) {
                // May equal the text's size, one past the last character, where the store must
                // answer with a null QChar.
                const qsizetype at = random.bounded(int(expected.size() + 1));
                QCOMPARE(store.at(at), at < expected.size() ? expected[at] : QChar());
                // The number of LFs before a position is its paragraph number. In "ab\ncd",
                // position 4 has one LF before it, so it is in paragraph 1. The last LF found is
                // at 2, so that paragraph starts at 3; if none is found, -1 + 1 gives 0.
                const qsizetype line = expected.first(at).count(u'\n');
                QCOMPARE(store.lineOf(at), line);
                // (lastIndexOf from -1 would search from the end)
                QCOMPARE(store.lineStart(line),
                         at == 0 ? 0 : expected.lastIndexOf(u'\n', at - 1) + 1);
                const qsizetype length = std::min<qsizetype>(expected.size() - at, 50);
                QCOMPARE(store.text(at, length), expected.mid(at, length));
            }
            // The full comparison walks all paragraphs, so it runs only every 250 rounds, with the
            // probes above covering the rounds between.
            if (round % 250 == 0)
                compareWith(store, expected);
        }
        compareWith(store, expected);
        // The last entry is the current text, so the first undo must lead to the one before it.
        // Comparing the whole text only at each 97th entry keeps thousands of steps affordable.
        for (qsizetype i = states.size() - 2; i >= 0; --i) {
            QVERIFY(store.undo());
            if (i % 97 == 0)
                QCOMPARE(store.text(), states[i]);
        }
        // One undo more than there were edits must report nothing to undo and, as the comparison
        // after it shows, leave the loaded text alone.
        QVERIFY(!store.undo());
        compareWith(store, states.front());
        for (qsizetype i = 1; i < states.size(); ++i) {
            QVERIFY(store.redo());
            if (i % 97 == 0)
                QCOMPARE(store.text(), states[i]);
        }
        compareWith(store, states.back());
    }

    // A copy keeps the text of its range as it was, through later edits, undo and new
    // contents, for text loaded either way and text added since.
    void copiesKeepTheirText_data()
    {
        QTest::addColumn<bool>("fromBytes");
        QTest::newRow("loaded as UTF-16") << false;
        QTest::newRow("loaded as bytes") << true;
    }
    void copiesKeepTheirText()
    {
        QFETCH(bool, fromBytes);
        QRandomGenerator random(fromBytes ? 5 : 6);
        const CodePage *cp1251 = CodePage::byName(u"CP1251");
        QVERIFY(cp1251);
        QByteArray bytes;
        for (int i = 0; i < 3000; ++i)
            bytes.append("ab\n \xcf\xf0"[random.bounded(6)]);
        QString expected;
        for (char b : bytes)
            expected.append(QChar(cp1251->toUnicode(static_cast<unsigned char>(b))));
        TextStore store;
        if (fromBytes)
            store.setBytes(bytes, tableOf(*cp1251));
        else
            store.setText(expected);

        // Each copy is paired with the text it should have, taken from the plain string at the
        // same moment.
        std::vector<std::pair<TextCopy, QString>> copies;
        copies.emplace_back(store.copy(0, 0), QString());
        // A range reaching past both ends is cut to the text, so this copy is the whole loaded
        // text.
        copies.emplace_back(store.copy(-5, 1 << 30), expected);
        for (int round = 0; round < 300; ++round) {
            const qsizetype pos = random.bounded(int(expected.size() + 1));
            const qsizetype length =
                random.bounded(int(std::min<qsizetype>(expected.size() - pos, 30) + 1));
            // Once a text long enough to be kept whole, as a paste of much text is.
            const QString text =
                QString(round == 150 ? 70000 : random.bounded(4), QChar(u"xy\n\u0416"[round % 4]));
            // The character is chosen by round % 4, so the long text of round 150 is 70000 LFs, as
            // 150 % 4 is 2. Other rounds insert up to three equal characters.
            store.replace(pos, length, text);
            expected.replace(pos, length, text);
            // Taken after the edit in the same round, so the copy made in round 150 can include
            // part of the long text.
            if (round % 10 == 0) {
                const qsizetype from = random.bounded(int(expected.size() + 1));
                const qsizetype count = random.bounded(int(expected.size() - from + 1));
                copies.emplace_back(store.copy(from, count), expected.mid(from, count));
                QCOMPARE(copies.back().first.size(), count);
            }
        }
        // The copies are compared only after the whole history is undone and the contents
        // replaced, so they must not depend on the store still holding the text they came from.
        while (store.canUndo())
            store.undo();
        store.setText(QStringLiteral("other"));
        for (const auto &[copy, text] : copies) {
            QCOMPARE(copy.size(), text.size());
            QCOMPARE(copy.text(), text);
        }
    }

    // A copy put back into a store gives the text it was taken with, whether its pieces can
    // be used as they are (the same loaded text) or its text must be made (another one).
    void replaceWithCopy_data()
    {
        QTest::addColumn<bool>("fromBytes");
        QTest::addColumn<QString>("into"); // same, other store, reloaded
        QTest::newRow("same store, loaded as bytes") << true << "same";
        QTest::newRow("same store, loaded as UTF-16") << false << "same";
        QTest::newRow("another store") << true << "other";
        QTest::newRow("the same store with new contents") << true << "reloaded";
    }
    void replaceWithCopy()
    {
        QFETCH(bool, fromBytes);
        QFETCH(QString, into);
        const CodePage *cp1251 = CodePage::byName(u"CP1251");
        QVERIFY(cp1251);
        const QByteArray bytes("\xcf\xf0\xe8 one\ntwo\nthree\n");
        QString loaded;
        for (char b : bytes)
            loaded.append(QChar(cp1251->toUnicode(static_cast<unsigned char>(b))));
        // Loaded here, then edited at 5 and at 1, both inside the loaded first line. The copy
        // therefore begins with loaded text, alternates with inserted text and ends with loaded
        // text.
        TextStore store;
        if (fromBytes)
            store.setBytes(bytes, tableOf(*cp1251));
        else
            store.setText(loaded);
        // Loaded text, typed text and a long inserted text, all in one copy.
        store.insert(5, u"ab\n");
        const QString large(70000, u'\u0416');
        store.insert(1, large);
        QString expected = loaded;
        expected.insert(5, u"ab\n");
        expected.insert(1, large);
        compareWith(store, expected);
        // Leaving out the last three characters makes the copy end inside "three" rather than at
        // the end of the loaded text.
        const TextCopy copy = store.copy(0, store.size() - 3);
        const QString copied = expected.first(expected.size() - 3);
        QVERIFY(copy.contains(u'\n'));
        QVERIFY(copy.contains(u'\u0416'));
        QVERIFY(copy.contains(u'\u0440')); // from the loaded bytes
        QVERIFY(!copy.contains(u'\r'));

        TextStore other;
        // The copy was taken from store before this point, so in the reloaded case it outlives the
        // contents it came from, although the new bytes use an equal table.
        TextStore &target = into == u"other" ? other : store;
        if (into == u"other")
            other.setText(QStringLiteral("xyz"));
        if (into == u"reloaded")
            store.setBytes(QByteArray("xyz"), tableOf(*cp1251));
        if (into != u"same")
            expected = QStringLiteral("xyz");
        // Replaces the middle character: "xyz" becomes x, the copied text, z. In the same-store
        // case the copy goes into the text it was taken from, in place of one character of the
        // long insertion.
        target.replace(1, 1, copy);
        expected.replace(1, 1, copied);
        compareWith(target, expected);
        // Redo has to bring back the inserted copy from the history, without being handed the copy
        // again.
        QVERIFY(target.undo());
        target.redo();
        compareWith(target, expected);
        QCOMPARE(copy.text(), copied);
    }

    // Which edits fall into one undo step: the texts seen undoing step by step.
    void undoGrouping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("edits");
        // The texts expected after each undo, latest first. The list must run down to the loaded
        // text, because the test ends by requiring that nothing is left to undo.
        QTest::addColumn<QStringList>("undone");
        QTest::newRow("typing in a row is one step")
            << "ab" << QStringList{"type 1 0 x", "type 2 0 y", "type 3 0 z"} << QStringList{"ab"};
        QTest::newRow("typing elsewhere starts a step")
            << "ab" << QStringList{"type 1 0 x", "type 0 0 y"} << QStringList{"axb", "ab"};
        QTest::newRow("closing the step splits typing")
            << "ab" << QStringList{"type 1 0 x", "close", "type 2 0 y"} << QStringList{"axb", "ab"};
        // Backspacing moves the position down by one each time, while deleting forward in the next
        // row stays at the same position. Both count as going on in a row.
        QTest::newRow("backspaces in a row are one step")
            << "abcd" << QStringList{"back 3 1", "back 2 1", "back 1 1"} << QStringList{"abcd"};
        QTest::newRow("forward deletes in a row are one step")
            << "abcd" << QStringList{"fwd 1 1", "fwd 1 1"} << QStringList{"abcd"};
        QTest::newRow("typing then backspace are two steps")
            << "ab" << QStringList{"type 2 0 x", "back 2 1"} << QStringList{"abx", "ab"};
        // The second edit starts right where the first ended, which would merge if both were
        // typing.
        QTest::newRow("other edits never merge")
            << "ab" << QStringList{"other 0 0 x", "other 1 0 y"} << QStringList{"xab", "ab"};
        QTest::newRow("typing over a selection then on is one step")
            << "abcd" << QStringList{"type 1 2 x", "type 2 0 y"} << QStringList{"abcd"};
        QTest::newRow("typing over characters in a row is one step")
            << "abcdef" << QStringList{"type 0 1 X", "type 1 1 Y", "type 2 1 Z"}
            << QStringList{"abcdef"};
        // The first edit replaces b and the next ones insert before the LF, so a step may go from
        // replacing characters to plain insertion: "aX", "aXY", "aXYZ", all undone at once.
        QTest::newRow("typing over, then on past the paragraph end, is one step")
            << "ab\ncd" << QStringList{"type 1 1 X", "type 2 0 Y", "type 3 0 Z"}
            << QStringList{"ab\ncd"};
        QTest::newRow("typing over elsewhere starts a step")
            << "abcdef" << QStringList{"type 0 1 X", "type 3 1 Y"}
            << QStringList{"Xbcdef", "abcdef"};
        QTest::newRow("closing the step splits typing over")
            << "abcdef" << QStringList{"type 0 1 X", "close", "type 1 1 Y"}
            << QStringList{"Xbcdef", "abcdef"};
        QTest::newRow("typing over, then backspace are two steps")
            << "abcdef" << QStringList{"type 0 1 X", "type 1 1 Y", "back 1 1"}
            << QStringList{"XYcdef", "abcdef"};
    }
    void undoGrouping()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, edits);
        QFETCH(QStringList, undone);
        TextStore store;
        store.setText(text);
        for (const QString &op : edits)
            runEdit(store, op);
        for (const QString &expected : undone) {
            QVERIFY(store.undo());
            QCOMPARE(store.text(), expected);
        }
        QVERIFY(!store.canUndo());
    }

    void undoReportsChanges()
    {
        TextStore store;
        store.setText(QStringLiteral("one\ntwo"));
        store.remove(2, 3, Kind::Other); // "on" + "wo"
        // The change describes what the undo did to the text, not the edit being undone. Putting
        // back three characters at 2 removes 0 and inserts 3, and lineBreaks is set because the LF
        // is among them.
        const std::optional<TextStore::Change> change = store.undo();
        QVERIFY(change);
        QCOMPARE(change->pos, 2);
        QCOMPARE(change->removed, 0);
        QCOMPARE(change->inserted, 3);
        QVERIFY(change->lineBreaks);
    }

    void modifiedFlag()
    {
        TextStore store;
        store.setText(QStringLiteral("abc"));
        QVERIFY(!store.isModified());
        store.insert(0, u"x", Kind::Typing);
        QVERIFY(store.isModified());
        store.undo();
        QVERIFY2(!store.isModified(), "undoing back to the loaded text");
        store.redo();
        QVERIFY(store.isModified());
        // Marks the state after the edit as the unmodified one. From here the flag must follow the
        // place in the history: undoing leaves that state and redoing returns to it.
        store.setModified(false);
        store.undo();
        QVERIFY2(store.isModified(), "undoing past the state marked unmodified");
        store.redo();
        QVERIFY(!store.isModified());
        // Typing right after the unmodified state must not merge into the step before it.
        store.insert(1, u"y", Kind::Typing);
        store.undo();
        QVERIFY(!store.isModified());
        QCOMPARE(store.text(), QStringLiteral("xabc"));

        // The flag can also be set without an edit. New contents must clear it and drop the
        // history in both directions.
        store.setModified(true);
        QVERIFY(store.isModified());
        store.setText(QStringLiteral("new"));
        QVERIFY(!store.isModified());
        QVERIFY(!store.canUndo());
        QVERIFY(!store.canRedo());
    }

    // Typing and deleting at random, merged into steps as they come: each undo must land on a
    // state the text went through, earlier each time, down to the start, and redo back.
    void mergedStepsUndoToEarlierStates()
    {
        QRandomGenerator random(7);
        TextStore store;
        store.setText(QStringLiteral("abc\ndef ghi\njkl"));
        QString expected = store.text();
        QList<QString> states{expected};
        qsizetype caret = 5;
        // Counts the runs started, including those that find nothing to delete, so it is an upper
        // limit for the number of undo steps.
        int runs = 0;
        for (int round = 0; round < 300; ++round) {
            const int what = random.bounded(4);
            if (what == 0) {
                caret = random.bounded(int(expected.size() + 1));
                // Closing the step keeps the next run from merging with the one before, even if
                // the caret happens to land where it already was.
                store.closeUndoStep();
                continue;
            }
            ++runs;
            // A run of one kind of edit at the caret.
            for (int i = random.bounded(1, 12); i > 0; --i) {
                if (what == 1) {
                    // Inserted, or typed over the next character as in overwrite mode.
                    const QString typed(QChar(u"xy \n"[random.bounded(4)]));
                    // Is 0 or 1, and always 0 at the end of the text, where there is no next
                    // character to type over. The character replaced may be an LF.
                    const qsizetype over = caret < expected.size() ? random.bounded(2) : 0;
                    store.replace(caret, over, typed, Kind::Typing);
                    expected.replace(caret, over, typed);
                    ++caret;
                } else if (what == 2 && caret > 0) {
                    // Uses the caret before it moves; the matching removal in the plain string
                    // then lowers it. Swapping the two would make them remove different
                    // characters.
                    store.remove(caret - 1, 1, Kind::DeleteBackward);
                    expected.remove(--caret, 1);
                } else if (what == 3 && caret < expected.size()) {
                    store.remove(caret, 1, Kind::DeleteForward);
                    expected.remove(caret, 1);
                }
                // Added even when a deletion had nothing to delete. Such repeats do no harm, since
                // the search below looks for a matching text and not for a fixed entry.
                states.append(expected);
            }
        }
        QCOMPARE(store.text(), expected);
        qsizetype at = states.size() - 1;
        int steps = 0;
        while (store.canUndo()) {
            store.undo();
            ++steps;
            // Merging hides how many entries one undo spans, so its text is searched backwards
            // from the entry before the current one. If it occurs at 4 and 7 and the current entry
            // is 9, 7 is taken, leaving the most entries for later undos.
            const qsizetype found = states.lastIndexOf(store.text(), at - 1);
            QVERIFY2(found >= 0 && found < at, "undo went to a state the text never had");
            at = found;
        }
        QCOMPARE(store.text(), states.front());
        // The lower limit catches a store that merges nearly everything into a few steps, the
        // upper one a store that splits runs. Runs of the same kind may merge with each other, so
        // fewer steps than runs is fine.
        QVERIFY(steps > 10);
        QVERIFY2(steps <= runs, "a run of one kind of edit is one step");
        while (store.canRedo())
            store.redo();
        QCOMPARE(store.text(), expected);
    }

    void editAfterUndoDropsRedo()
    {
        TextStore store;
        store.insert(0, u"a");
        store.insert(1, u"b");
        store.undo();
        // Written after undoing "b", so the redo of "b" no longer fits the text and must go. The
        // result "ac" also shows that "a" and "b" were separate steps.
        store.insert(1, u"c");
        QVERIFY(!store.canRedo());
        QCOMPARE(store.text(), QStringLiteral("ac"));
        store.undo();
        store.undo();
        QCOMPARE(store.text(), QString());
    }

    void outOfRangeEditsAreClamped()
    {
        TextStore store;
        store.setText(QStringLiteral("abc"));
        // Only one character follows position 2, so the removal of 100 is cut to 1. The insertion
        // at 50 then goes to the end, at 2.
        store.remove(2, 100);
        QCOMPARE(store.text(), QStringLiteral("ab"));
        store.insert(50, u"z");
        QCOMPARE(store.text(), QStringLiteral("abz"));
        QCOMPARE(store.text(1, 100), QStringLiteral("bz"));
        QCOMPARE(store.at(3), QChar());
    }
};

// Runs the tests without creating an application object. The moc output is included after it
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestTextStore)
#include "tst_textstore.moc"
