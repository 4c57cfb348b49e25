#include "testfont.h"
#include "textview/controlmarks.h"
#include "textview/textlayout.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QRandomGenerator>
#include <QTest>

using namespace corvalen;

namespace {

qreal columns(int n)
{
    return n * QFontMetricsF(testFont()).horizontalAdvance(u'x') + 0.5;
}

struct Wrapped {
    Document document;
    const TextStore &store = document.text();
    TextLayouter layouter{document};
    Wrapped(const QString &text, int width, qsizetype seams = seamSpan)
    {
        document.setText(text);
        layouter.setFont(testFont());
        layouter.setWidth(columns(width));
        layouter.setSeamSpan(seams);
    }
    // The visual lines from the top, each as its text without the line break.
    QStringList lines()
    {
        QStringList result;
        std::optional<VisualLine> line = layouter.lineAt(0);
        while (line) {
            result << store.text(line->start, line->end - line->start);
            line = layouter.lineAfter(*line);
        }
        return result;
    }
    // The same walking up from the end.
    QStringList linesBackwards()
    {
        QStringList result;
        std::optional<VisualLine> line = layouter.lineAt(store.size());
        while (line) {
            result.prepend(store.text(line->start, line->end - line->start));
            line = layouter.lineBefore(*line);
        }
        return result;
    }
    std::vector<Segment> segments()
    {
        std::vector<Segment> result;
        std::optional<Segment> segment = layouter.segmentAt(0);
        while (segment) {
            result.push_back(*segment);
            segment = layouter.segmentAfter(*segment);
        }
        return result;
    }
};

// Words of 1 to 11 letters and now and then a tab; the same variant number gives the same text.
QString randomWords(qsizetype length, quint32 variant, const QString &letters = "abcdefghij")
{
    QRandomGenerator random(variant);
    QString text;
    while (text.size() < length) {
        const int n = 1 + random.bounded(11);
        for (int i = 0; i < n; ++i)
            text += letters[random.bounded(int(letters.size()))];
        text += random.bounded(40) == 0 ? u'\t' : u' ';
    }
    return text;
}

// Where each line of a paragraph starts when the paragraph is laid out whole, with the
// options and the shaping the view lays out with.
std::vector<qsizetype> wholeLineStarts(const QString &paragraph, const QFont &font, qreal width)
{
    QTextLayout layout(paragraph, unshapedFont(font));
    shapeWhereNeeded(layout);
    QTextOption option(paragraph.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(80);
    option.setTextDirection(paragraph.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    std::vector<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

QString wordsOfLength(int count, int wordLength)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString(wordLength, QChar(u'a' + i % 26)) + u' ';
    return text;
}

} // namespace

class TestTextLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFontInfo(testFont()).fixedPitch(), "the test font must be fixed-pitch");
    }

    void wrapping_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty text is one empty line") << 10 << "" << QStringList{""};
        QTest::newRow("fits") << 10 << "one two" << QStringList{"one two"};
        QTest::newRow("wraps between words, blank stays at the end")
            << 10 << "hello world again" << QStringList{"hello ", "world ", "again"};
        QTest::newRow("word longer than the line breaks inside it")
            << 5 << "abcdefghijkl" << QStringList{"abcde", "fghij", "kl"};
        QTest::newRow("long word after a short one starts a new line")
            << 5 << "ab cdefghij" << QStringList{"ab ", "cdefg", "hij"};
        QTest::newRow("paragraphs and empty paragraphs") << 10 << "a\n\nb\n"
                                                         << QStringList{"a", "", "b", ""};
        QTest::newRow("blanks beyond the width hang at the line end")
            << 4 << "abcd    efgh" << QStringList{"abcd    ", "efgh"};
        QTest::newRow("no-break space does not wrap")
            << 6 << QString::fromUtf16(u"ab cd\u00a0ef")
            << QStringList{"ab ", QString::fromUtf16(u"cd\u00a0ef")};
        QTest::newRow("CR and NUL stay in the line and wrap as letters do")
            << 6 << QString::fromUtf16(u"a\rb") + QChar(u'\0') + QStringLiteral("cd")
            << QStringList{QString::fromUtf16(u"a\rb"), QChar(u'\0') + QStringLiteral("cd")};
    }
    void wrapping()
    {
        QFETCH(int, width);
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        Wrapped wrapped(text, width);
        QCOMPARE(wrapped.lines(), lines);
        QCOMPARE(wrapped.linesBackwards(), lines);
    }

    // Each mark is laid out as its control picture, which the marks' own font gives its
    // advance, as no font here has the picture.
    void marksAreWhatIsLaidOut()
    {
        Wrapped wrapped(QString::fromUtf16(u"a\rb") + QChar(u'\0'), 20);
        const QTextLayout &layout = wrapped.layouter.layout(wrapped.layouter.segmentAt(0));
        QCOMPARE(layout.text(), QString::fromUtf16(u"a\u240db\u2400"));
        const QTextLine line = layout.lineAt(0);
        const qreal em = testFont().pixelSize();
        QVERIFY(std::abs(line.cursorToX(2) - line.cursorToX(1) - crEm * em) <= 0.5);
        QVERIFY(std::abs(line.cursorToX(4) - line.cursorToX(3) - nulEm * em) <= 0.5);
    }

    void positionsBelongToLines_data()
    {
        QTest::addColumn<qsizetype>("pos");
        QTest::addColumn<bool>("upstream");
        QTest::addColumn<qsizetype>("lineStart");
        // "hello world again" at 10 columns: lines start at 0, 6, 12.
        QTest::newRow("start of text") << qsizetype(0) << false << qsizetype(0);
        QTest::newRow("inside the first line") << qsizetype(3) << false << qsizetype(0);
        QTest::newRow("wrap position starts the next line")
            << qsizetype(6) << false << qsizetype(6);
        QTest::newRow("wrap position upstream ends the line")
            << qsizetype(6) << true << qsizetype(0);
        QTest::newRow("end of text") << qsizetype(17) << false << qsizetype(12);
        QTest::newRow("end of text upstream is the same") << qsizetype(17) << true << qsizetype(12);
    }
    void positionsBelongToLines()
    {
        QFETCH(qsizetype, pos);
        QFETCH(bool, upstream);
        QFETCH(qsizetype, lineStart);
        Wrapped wrapped(QStringLiteral("hello world again"), 10);
        QCOMPARE(wrapped.layouter.lineAt(pos, upstream).start, lineStart);
    }

    // A long paragraph is laid out in segments of at most segmentMax characters; walking its
    // lines down or up gives every character once.
    void longParagraphIsCutIntoSegments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("words") << wordsOfLength(3000, 7);
        QTest::newRow("no blank at all") << QString(20000, u'x');
        QTest::newRow("combining marks where a cut would fall")
            << QString(segmentMax - 1, u'e') + QString::fromUtf16(u"\u0301\u0301\u0301") +
                   QString(9000, u'e');
        QTest::newRow("after a short paragraph") << "short\n" + wordsOfLength(2000, 11);
    }
    void longParagraphIsCutIntoSegments()
    {
        QFETCH(QString, text);
        Wrapped wrapped(text, 40);
        qsizetype expectedStart = 0;
        for (const Segment &segment : wrapped.segments()) {
            QCOMPARE(segment.start, expectedStart);
            QVERIFY(segment.end - segment.start <= segmentMax);
            if (!segment.endsParagraph) {
                const QChar first = text[segment.end];
                QVERIFY2(!first.isMark() && !first.isLowSurrogate(), "cut inside a character");
                expectedStart = segment.end;
            } else {
                expectedStart = segment.end + 1;
            }
            // The layout may run on into the next segment, past the segment's own lines.
            const QTextLayout &layout = wrapped.layouter.layout(segment);
            const int lines = wrapped.layouter.lineCount(segment);
            QVERIFY(lines >= 1 && lines <= layout.lineCount());
            const QTextLine last = layout.lineAt(lines - 1);
            QCOMPARE(last.textStart() + last.textLength(), segment.end - segment.start);
            QCOMPARE(layout.text().left(segment.end - segment.start),
                     text.mid(segment.start, segment.end - segment.start));
        }
        QCOMPARE(expectedStart, text.size() + 1);
        const QStringList lines = wrapped.lines();
        QCOMPARE(lines.join(QString()), QString(text).remove(u'\n'));
        for (const QString &line : lines) {
            // Combining marks take no column of their own.
            const auto marks =
                std::count_if(line.begin(), line.end(), [](QChar c) { return c.isMark(); });
            QVERIFY(line.trimmed().size() - marks <= 40);
        }
        QCOMPARE(wrapped.linesBackwards(), lines);
    }

    // Nobody can see where a segment ends: a long paragraph wraps exactly as it wraps when
    // laid out whole, in a fixed-pitch and in a proportional font, at several widths.
    void longParagraphWrapsAsLaidOutWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("proportional");
        QTest::addColumn<qreal>("width");
        const QString words = randomWords(12000, 7);
        const QString hebrew =
            randomWords(9000, 3, QString::fromUtf16(u"\u05d0\u05d1\u05d2\u05d3\u05e9"));
        for (const qreal width : {61.0, 301.5, 947.0}) {
            const QByteArray w = QByteArray::number(width);
            QTest::newRow("12,000 characters of words, fixed pitch, " + w)
                << words << false << width;
            QTest::newRow("12,000 characters of words, proportional, " + w)
                << words << true << width;
            QTest::newRow("right to left, " + w) << hebrew << true << width;
        }
        QTest::newRow("no blank at all") << QString(15000, u'm') << true << 301.5;
        QTest::newRow("after a short paragraph") << "short\n" + words << true << 301.5;
        // A row holds more characters than the shortest span in a very wide window.
        QTest::newRow("rows of some 1,500 characters") << randomWords(60000, 8) << false << 12000.0;
        QTest::newRow("rows of some 1,500 letters without a blank")
            << QString(60000, u'm') << false << 12000.0;
    }
    void longParagraphWrapsAsLaidOutWhole()
    {
        QFETCH(QString, text);
        QFETCH(bool, proportional);
        QFETCH(qreal, width);
        QFont font = testFont();
        if (proportional)
            font = QFont(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        Document document;
        document.setText(text);
        TextLayouter layouter(document);
        layouter.setFont(font);
        layouter.setWidth(width);
        const qsizetype paragraph = text.lastIndexOf(u'\n') + 1;
        std::vector<qsizetype> expected;
        for (const qsizetype start : wholeLineStarts(text.mid(paragraph), font, width))
            expected.push_back(paragraph + start);
        std::vector<qsizetype> seen;
        for (std::optional<VisualLine> line = layouter.lineAt(paragraph); line;
             line = layouter.lineAfter(*line))
            seen.push_back(line->start);
        QVERIFY(expected.size() > 20);
        QCOMPARE(seen, expected);
        // Coming from the end, after the cuts were forgotten, gives the same lines.
        layouter.invalidate();
        std::vector<qsizetype> upwards;
        for (std::optional<VisualLine> line = layouter.lineAt(text.size());
             line && line->start >= paragraph; line = layouter.lineBefore(*line))
            upwards.insert(upwards.begin(), line->start);
        QCOMPARE(upwards, expected);
    }

    // In a paragraph of many seams, a line ends short only at a seam, and each line fits.
    void seamsAreTheOnlyShortLines()
    {
        const QString text = randomWords(60000, 11);
        const qsizetype seams = 8192;
        Wrapped wrapped(text, 40, seams);
        const QStringList lines = wrapped.lines();
        QCOMPARE(lines.join(QString()), text);
        int shortLines = 0;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            // A word of at most 11 letters and its blank fit into what a line leaves free.
            QVERIFY(lines[i].size() <= 41);
            if (QString(lines[i]).remove(u'\t').trimmed().size() + 12 < 40 &&
                !lines[i].contains(u'\t'))
                ++shortLines;
        }
        QVERIFY2(shortLines <= text.size() / seams, qPrintable(QString::number(shortLines)));
        QCOMPARE(wrapped.linesBackwards(), lines);
    }

    // The cuts carried over edits are the cuts of the edited text computed afresh.
    void cutsFollowEdits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("editsFrom"); // edits fall from here to the end
        QTest::addColumn<qsizetype>("seams");
        QTest::newRow("anywhere in words and in a blankless line")
            << wordsOfLength(2500, 5) + u'\n' + QString(30000, u'y') << 0 << seamSpan;
        // The last segment shrinks under the limit and grows over it again.
        QTest::newRow("at the end of a paragraph just over the limit")
            << wordsOfLength(1025, 5) + QStringLiteral("qq") << 1025 * 6 - 40 << seamSpan;
        QTest::newRow("across seams of a paragraph of words")
            << randomWords(40000, 5) << 0 << qsizetype(segmentMax + 100);
        // Seams inside a word move when text before them comes or goes.
        QTest::newRow("across seams of a line without blanks")
            << randomWords(50000, 6, "iwmlfj").remove(u' ').remove(u'\t') << 0
            << qsizetype(segmentMax + 100);
    }
    void cutsFollowEdits()
    {
        QFETCH(QString, text);
        QFETCH(int, editsFrom);
        QFETCH(qsizetype, seams);
        QRandomGenerator random(99);
        Wrapped edited(text, 30, seams);
        edited.segments(); // computes and keeps the cuts
        QString expected = edited.store.text();
        for (int round = 0; round < 300; ++round) {
            const int from = std::min<int>(editsFrom, int(expected.size()));
            const qsizetype pos = from + random.bounded(int(expected.size() - from + 1));
            const qsizetype length =
                random.bounded(int(std::min<qsizetype>(expected.size() - pos, 9) + 1));
            const QString inserted = QString(" zz  z").mid(random.bounded(4), random.bounded(4));
            edited.document.replace(pos, length, inserted);
            expected.replace(pos, length, inserted);
            // Look at the edited place, as the view does, and now and then at everything.
            edited.layouter.lineAt(pos);
            if (round % 10 == 0) {
                Wrapped fresh(expected, 30, seams);
                QCOMPARE(edited.segments(), fresh.segments());
                QCOMPARE(edited.lines(), fresh.lines());
            }
        }
        Wrapped fresh(expected, 30, seams);
        QCOMPARE(edited.segments(), fresh.segments());
    }

    // Keys typed into a long paragraph, the lines below looked at after each as a screen does:
    // only segments the key wrapped anew are laid out, and the cut after them. Those further
    // on were laid out before, and their text and cuts did not change.
    void typingLaysOutOnlyWhatItRewraps()
    {
        Wrapped edited(randomWords(300000, 11), 170);
        const qsizetype at = 150000;
        const auto screen = [&](qsizetype pos) {
            std::vector<Segment> shown;
            std::optional<VisualLine> line = edited.layouter.lineAt(pos);
            for (int row = 0; line && row < 45; ++row) {
                if (shown.empty() || shown.back() != line->segment)
                    shown.push_back(line->segment);
                line = edited.layouter.lineAfter(*line);
            }
            return shown;
        };
        std::vector<Segment> before = screen(at);
        int allowed = 0;
        const int made = edited.layouter.layoutsMade();
        for (int key = 0; key < 80; ++key) {
            edited.document.replace(at + key, 0, QStringLiteral("x"));
            const std::vector<Segment> after = screen(at);
            for (const Segment &segment : after) {
                const bool seen = std::any_of(before.begin(), before.end(), [&](Segment old) {
                    return old.start + (old.start > at + key ? 1 : 0) == segment.start &&
                           old.end + (old.end > at + key ? 1 : 0) == segment.end;
                });
                // A segment the key touched is laid out again even when its cuts stay.
                if (!seen || (segment.start <= at + key && at + key <= segment.end))
                    ++allowed;
            }
            allowed += 1; // the cut after the last segment shown
            before = after;
        }
        QVERIFY2(edited.layouter.layoutsMade() - made <= allowed,
                 qPrintable(QStringLiteral("%1 layouts made where %2 had new text or cuts")
                                .arg(edited.layouter.layoutsMade() - made)
                                .arg(allowed)));
    }

    // In a line without blanks, seams lie where its text puts them: after a typed character
    // the segments further on are the old ones moved with their text, not cut anew.
    void blanklessSeamsMoveWithTheirText()
    {
        const QString text =
            randomWords(200000, 7, "abcdefghijklmnopqrstuvwxyz").remove(u' ').remove(u'\t');
        const qsizetype seams = 8192;
        Wrapped edited(text, 30, seams);
        const std::vector<Segment> before = edited.segments();
        edited.document.replace(100, 0, QStringLiteral("q"));
        edited.layouter.lineAt(100);
        const std::vector<Segment> after = edited.segments();
        const qsizetype half = text.size() / 2;
        std::vector<qsizetype> moved, now;
        for (const Segment &s : before)
            if (s.start >= half)
                moved.push_back(s.start + 1);
        for (const Segment &s : after)
            if (s.start >= half + 1)
                now.push_back(s.start);
        QVERIFY(moved.size() > 10);
        QCOMPARE(now, moved);
        // And they are the cuts of the edited text.
        Wrapped fresh(edited.store.text(), 30, seams);
        QCOMPARE(after, fresh.segments());
    }

    // A cut is found from the text after the cut before it: an edit in the first word after a
    // cut, which the line before may now take, moves the cut.
    void cutsFollowAnEditNextToThem()
    {
        Wrapped edited(randomWords(60000, 4), 30);
        const std::vector<Segment> before = edited.segments();
        QVERIFY(before.size() > 8);
        QString expected = edited.store.text();
        int moved = 0;
        for (std::size_t i = before.size() - 1; i >= 1; --i) {
            // The segments after this one have moved; this one starts where it did.
            const qsizetype cut = before[i].start;
            qsizetype wordEnd = cut;
            while (wordEnd < expected.size() && !expected[wordEnd].isSpace())
                ++wordEnd;
            if (wordEnd - cut < 2)
                continue;
            edited.document.replace(cut + 1, wordEnd - cut - 1, QString());
            expected.remove(cut + 1, wordEnd - cut - 1);
            edited.layouter.lineAt(cut);
            Wrapped fresh(expected, 30);
            const std::vector<Segment> now = fresh.segments();
            QCOMPARE(edited.segments(), now);
            moved += std::none_of(now.begin(), now.end(),
                                  [&](const Segment &s) { return s.start == cut; });
        }
        QVERIFY(moved > 0);
    }

    // The direction a paragraph takes, read from the store in windows, is the one its text
    // gives as a string.
    void directionFromTheStore_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("length");
        const QString hebrew = QStringLiteral("\u05D0\u05D1");
        const QString phoenician = QString::fromUcs4(U"\U00010900");
        QTest::newRow("Latin") << QStringLiteral("abc") << qsizetype(3);
        QTest::newRow("Hebrew after digits and blanks") << "12  " + hebrew << qsizetype(6);
        QTest::newRow("no strong character") << QStringLiteral("12 .,") << qsizetype(5);
        QTest::newRow("Hebrew in an isolate, then Latin")
            << QStringLiteral("\u2067") + hebrew + QStringLiteral("\u2069ab") << qsizetype(6);
        QTest::newRow("an isolate left open")
            << QStringLiteral("\u2066ab") + hebrew << qsizetype(5);
        QTest::newRow("a character beyond 16 bits") << "1 " + phoenician << qsizetype(4);
        QTest::newRow("a lone half of a pair")
            << QStringLiteral("\xD802 ") + hebrew << qsizetype(4);
        QTest::newRow("Hebrew past the first window")
            << QString(300, u' ') + hebrew << qsizetype(302);
        QTest::newRow("a pair across the first window")
            << QString(127, u'1') + phoenician << qsizetype(129);
        QTest::newRow("Hebrew past the length") << QString(10, u' ') + hebrew << qsizetype(10);
    }
    void directionFromTheStore()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, length);
        TextStore store;
        store.setText(QStringLiteral("x\n") + text);
        QCOMPARE(startsRightToLeft(store, 2, length), text.left(length).isRightToLeft());
    }

    void layoutsFollowEdits()
    {
        Wrapped wrapped(QStringLiteral("first line\nsecond line\nthird"), 20);
        QCOMPARE(wrapped.lines(), (QStringList{"first line", "second line", "third"}));
        wrapped.document.replace(0, 0, u"a new ");
        QCOMPARE(wrapped.lines(), (QStringList{"a new first line", "second line", "third"}));
        wrapped.document.replace(10, 13, u"X"); // takes "t line\nsecond" with its break
        QCOMPARE(wrapped.lines(), (QStringList{"a new firsX line", "third"}));
        wrapped.layouter.setWidth(columns(8));
        QCOMPARE(wrapped.lines(), (QStringList{"a new ", "firsX ", "line", "third"}));
    }

    // Every segment of a long paragraph takes the direction of the paragraph's beginning, also
    // when an edit turns it after the segments were laid out.
    void longParagraphTurnsWithItsBeginning_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("pos");
        QTest::addColumn<qsizetype>("removed");
        QTest::addColumn<QString>("inserted");
        QString latin;
        while (latin.size() < 3 * segmentMax)
            latin += QStringLiteral("abc ");
        const QString hebrew = QStringLiteral("\u05D0\u05D1 ");
        // A letter for a letter: the wrap stays, the direction turns.
        QTest::newRow("the first letter made Hebrew")
            << latin << qsizetype(0) << qsizetype(1) << QStringLiteral("\u05D0");
        QTest::newRow("the Hebrew letter made Latin")
            << u'\u05D0' + latin.mid(1) << qsizetype(0) << qsizetype(1) << QStringLiteral("a");
        QTest::newRow("joined to a Hebrew line")
            << hebrew + u'\n' + latin << qsizetype(3) << qsizetype(1) << QString();
        QTest::newRow("split off a Hebrew start")
            << hebrew + latin << qsizetype(3) << qsizetype(0) << QStringLiteral("\n");
    }
    void longParagraphTurnsWithItsBeginning()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, pos);
        QFETCH(qsizetype, removed);
        QFETCH(QString, inserted);
        Wrapped wrapped(text, 30);
        (void)wrapped.lines(); // every segment laid out
        wrapped.document.replace(pos, removed, inserted);
        const QString now = wrapped.store.text(0, wrapped.store.size());
        for (std::optional<VisualLine> line = wrapped.layouter.lineAt(0); line;
             line = wrapped.layouter.lineAfter(*line)) {
            const qsizetype paragraph =
                line->start == 0 ? 0 : now.lastIndexOf(u'\n', line->start - 1) + 1;
            const bool rightToLeft = now.mid(paragraph, segmentMax).isRightToLeft();
            QCOMPARE(wrapped.layouter.layout(line->segment).textOption().textDirection(),
                     rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        }
    }

    void wordMovement_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("pos");
        QTest::addColumn<qsizetype>("next");
        QTest::addColumn<qsizetype>("previous");
        QTest::newRow("inside a word")
            << "one two three" << qsizetype(5) << qsizetype(8) << qsizetype(4);
        QTest::newRow("at a word start")
            << "one two three" << qsizetype(4) << qsizetype(8) << qsizetype(0);
        QTest::newRow("in blanks") << "one   two" << qsizetype(4) << qsizetype(6) << qsizetype(0);
        QTest::newRow("punctuation is a word of its own")
            << "foo.bar" << qsizetype(0) << qsizetype(3) << qsizetype(0);
        QTest::newRow("after punctuation")
            << "foo..bar" << qsizetype(3) << qsizetype(5) << qsizetype(0);
        QTest::newRow("line break is a stop")
            << "ab  \ncd" << qsizetype(2) << qsizetype(4) << qsizetype(0);
        QTest::newRow("at a line break")
            << "ab\ncd" << qsizetype(2) << qsizetype(3) << qsizetype(0);
        QTest::newRow("after a line break")
            << "ab\ncd" << qsizetype(3) << qsizetype(5) << qsizetype(2);
        QTest::newRow("text ends") << "ab" << qsizetype(2) << qsizetype(2) << qsizetype(0);
        QTest::newRow("Cyrillic words")
            << "один два" << qsizetype(1) << qsizetype(5) << qsizetype(0);
    }
    void wordMovement()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, pos);
        QFETCH(qsizetype, next);
        QFETCH(qsizetype, previous);
        TextStore store;
        store.setText(text);
        QCOMPARE(nextWordPosition(store, pos), next);
        QCOMPARE(previousWordPosition(store, pos), previous);
    }

    void wordUnderPosition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("pos");
        QTest::addColumn<QString>("word");
        QTest::newRow("inside") << "one two three" << qsizetype(5) << "two";
        QTest::newRow("just after a word") << "one two three" << qsizetype(7) << "two";
        QTest::newRow("blank run") << "one   two" << qsizetype(4) << "   ";
        QTest::newRow("punctuation alone") << "a,,b" << qsizetype(2) << ",";
        QTest::newRow("with combining mark") << QString::fromUtf16(u"cafe\u0301 x") << qsizetype(1)
                                             << QString::fromUtf16(u"cafe\u0301");
        QTest::newRow("end of text") << "ab" << qsizetype(2) << "ab";
    }
    void wordUnderPosition()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, pos);
        QFETCH(QString, word);
        TextStore store;
        store.setText(text);
        const auto [start, end] = wordAt(store, pos);
        QCOMPARE(store.text(start, end - start), word);
    }
};

QTEST_MAIN(TestTextLayout)
#include "tst_textlayout.moc"
