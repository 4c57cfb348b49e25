// The caret and selection model over a store and its layout, without a widget.
#include "testfont.h"
#include "textview/caretmodel.h"

#include <QFontMetricsF>
#include <QTest>

using namespace corvalen;

namespace {

qreal columns(int n)
{
    return n * QFontMetricsF(testFont()).horizontalAdvance(u'x') + 0.5;
}

// A text wrapped at a number of columns in a view the given number of lines high.
struct Model {
    Document document;
    const TextStore &store = document.text();
    TextLayouter layouter{document};
    CaretModel caret{document, layouter};
    qreal lineHeight = 0;
    Model(const QString &text, int width = 20, int lines = 10)
    {
        document.setText(text);
        layouter.setFont(testFont());
        layouter.setWidth(columns(width));
        lineHeight = layouter.textLine(layouter.lineAt(0)).height();
        caret.setViewHeight(lines * lineHeight + lineHeight / 2);
    }
    // The index of the visual line that starts at the first visible position.
    int topLine()
    {
        int index = 0;
        for (VisualLine line = layouter.lineAt(0); line.start < caret.top(); ++index)
            line = *layouter.lineAfter(line);
        return index;
    }
};

// Lines "0", "1", ... one paragraph each.
QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QString::number(i % 10);
    return lines.join(u'\n');
}

} // namespace

class TestCaretModel : public QObject {
    Q_OBJECT
private slots:
    void stepsOverClusters();
    void leftAndRightFollowTheParagraphDirection();
    void lineEndOfAWrappedLine();
    void verticalMovementKeepsItsColumn();
    void pageDownScrollsAndSelects();
    void caretKeptOnScreen();
    void editsAboveTheTopMoveIt();
    void positionAndRectAgree();
    void wrappedParagraphsOnScreen();
};

void TestCaretModel::stepsOverClusters()
{
    // e + combining acute, a surrogate pair, a line break.
    Model m(QStringLiteral("ae\u0301b\U0001F600c\nd"));
    const QList<qsizetype> forward = {1, 3, 4, 6, 7, 8, 9};
    qsizetype pos = 0;
    for (const qsizetype expected : forward) {
        pos = m.caret.nextCursorPosition(pos);
        QCOMPARE(pos, expected);
    }
    QCOMPARE(m.caret.nextCursorPosition(9), 9);
    for (auto it = forward.rbegin() + 1; it != forward.rend(); ++it) {
        pos = m.caret.previousCursorPosition(pos);
        QCOMPARE(pos, *it);
    }
    QCOMPARE(m.caret.previousCursorPosition(1), 0);
    QCOMPARE(m.caret.previousCursorPosition(0), 0);
}

void TestCaretModel::leftAndRightFollowTheParagraphDirection()
{
    Model m(QStringLiteral("abc def\n\u05d0\u05d1\u05d2 \u05d3\u05d4"));
    m.caret.place({1}, false);
    QVERIFY(m.caret.rightIsForward());
    QCOMPARE(m.caret.horizontalTarget(true, false), 2);
    QCOMPARE(m.caret.horizontalTarget(false, false), 0);
    QCOMPARE(m.caret.horizontalTarget(true, true), 4);
    // In the right-to-left paragraph, Left goes forward.
    m.caret.place({9}, false);
    QVERIFY(!m.caret.rightIsForward());
    QCOMPARE(m.caret.horizontalTarget(false, false), 10);
    QCOMPARE(m.caret.horizontalTarget(true, false), 8);
    QCOMPARE(m.caret.horizontalTarget(false, true), 12);
}

void TestCaretModel::lineEndOfAWrappedLine()
{
    // Wrapped at 10 columns: "aaaa bbbb " | "cccccccccc" | "dd" (the long word is cut).
    Model m(QStringLiteral("aaaa bbbb ccccccccccdd"), 10);
    m.caret.place({2}, false);
    CaretPlace end = m.caret.lineEnd();
    QCOMPARE(end.pos, 9); // before the trailing blank
    QVERIFY(!end.upstream);
    m.caret.place({12}, false);
    QCOMPARE(m.caret.lineStart().pos, 10);
    end = m.caret.lineEnd();
    QCOMPARE(end.pos, 20); // where the cut word goes on: at the end of this line
    QVERIFY(end.upstream);
    m.caret.place({21}, false);
    end = m.caret.lineEnd();
    QCOMPARE(end.pos, 22);
    QVERIFY(!end.upstream);
}

void TestCaretModel::verticalMovementKeepsItsColumn()
{
    Model m(QStringLiteral("abcdefgh\nab\nabcdefgh"));
    m.caret.place({6}, false);
    m.caret.moveVertically(1, false);
    QCOMPARE(m.caret.caret(), 11); // the short line's end
    m.caret.moveVertically(1, true);
    QCOMPARE(m.caret.caret(), 18); // back in column 6
    QCOMPARE(m.caret.anchor(), 11);
    m.caret.moveVertically(1, false);
    QCOMPARE(m.caret.caret(), 18); // the last line: the caret stays
    m.caret.moveVertically(-2, false);
    QCOMPARE(m.caret.caret(), 6);
    // Any other movement forgets the column.
    m.caret.place({1}, false);
    m.caret.forgetColumn();
    m.caret.moveVertically(2, false);
    QCOMPARE(m.caret.caret(), 13);
}

void TestCaretModel::pageDownScrollsAndSelects()
{
    Model m(numberedLines(50));
    m.caret.pageUpDown(true, false);
    QCOMPARE(m.topLine(), 10);
    QCOMPARE(m.caret.caret(), 20); // line 10
    m.caret.pageUpDown(true, true);
    QCOMPARE(m.topLine(), 20);
    QCOMPARE(m.caret.caret(), 40);
    QCOMPARE(m.caret.anchor(), 20);
    m.caret.pageUpDown(false, false);
    QCOMPARE(m.topLine(), 10);
    QCOMPARE(m.caret.caret(), 20);
    QVERIFY(!m.caret.hasSelection());
}

void TestCaretModel::caretKeptOnScreen()
{
    Model m(numberedLines(50));
    // Below the screen: its line becomes the bottom one.
    m.caret.place({2 * 30}, false);
    m.caret.ensureCaretVisible();
    QCOMPARE(m.topLine(), 21);
    // On screen: nothing moves.
    m.caret.place({2 * 25}, false);
    m.caret.ensureCaretVisible();
    QCOMPARE(m.topLine(), 21);
    // Above: its line becomes the top one.
    m.caret.place({2 * 5}, false);
    m.caret.ensureCaretVisible();
    QCOMPARE(m.topLine(), 5);
    // Scrolled past the end, the screen stays full.
    m.caret.scrollLines(100);
    QCOMPARE(m.topLine(), 40);
    m.caret.setViewHeight(60 * m.lineHeight);
    m.caret.clampTop();
    QCOMPARE(m.topLine(), 0);
}

void TestCaretModel::editsAboveTheTopMoveIt()
{
    Model m(numberedLines(50));
    m.caret.scrollLines(20);
    QCOMPARE(m.caret.top(), 40);
    m.document.replace(0, 0, u"x\ny\n", TextStore::EditKind::Other);
    QCOMPARE(m.caret.top(), 44);
    QCOMPARE(m.topLine(), 22);
    // An edit that takes the first line's start with it puts the top where the edit was.
    m.document.replace(41, 6, QString(), TextStore::EditKind::Other);
    QCOMPARE(m.caret.top(), 40);
}

void TestCaretModel::positionAndRectAgree()
{
    Model m(numberedLines(50));
    m.caret.scrollLines(3);
    const QRectF area(4, 4, columns(20), 10 * m.lineHeight);
    const qreal cell = QFontMetricsF(testFont()).horizontalAdvance(u'x');
    struct Case {
        qsizetype pos;
        int row; // from the top of the view; -1 is above it
    };
    for (const Case c : {Case{6, 0}, Case{7, 0}, Case{2 * 8, 5}, Case{2 * 2, -1}}) {
        const QRectF rect = m.caret.rectAt(c.pos, false, area);
        QCOMPARE(rect.top(), area.top() + c.row * m.lineHeight);
        QVERIFY(qAbs(rect.center().x() - (area.left() + (c.pos % 2) * cell)) < 1);
        if (c.row >= 0)
            QCOMPARE(m.caret.positionAt(rect.center(), area), c.pos);
    }
    // Past the end of a line: its end; below the text: the last line.
    QCOMPARE(m.caret.positionAt(QPointF(area.right(), area.top() + 1), area), 7);
    m.caret.scrollLines(100);
    QCOMPARE(m.caret.positionAt(QPointF(area.left(), area.bottom() + 50), area), 98);
}

QTEST_MAIN(TestCaretModel)
// Paragraphs of several wrapped lines each, the view's top inside one of them: where each
// position is drawn, and where the caret brings the view, agree with counting lines.
void TestCaretModel::wrappedParagraphsOnScreen()
{
    // 20 columns hold four words of four letters: paragraph i takes i % 6 + 1 lines.
    QStringList paragraphs;
    for (int i = 0; i < 30; ++i) {
        QStringList words;
        for (int w = 0; w < 4 * (i % 6 + 1); ++w)
            words << QString(4, QChar(u'a' + w % 26));
        paragraphs << words.join(u' ');
    }
    Model m(paragraphs.join(u'\n'));
    const QRectF area(4, 4, columns(20), 10 * m.lineHeight + m.lineHeight / 2);
    // The visual line of a position counted from the first visible one; -1 above it.
    auto rowOf = [&](qsizetype pos) {
        const VisualLine target = m.layouter.lineAt(pos);
        if (target.start < m.caret.top())
            return -1;
        int row = 0;
        for (VisualLine line = m.layouter.lineAt(m.caret.top()); line.start < target.start; ++row)
            line = *m.layouter.lineAfter(line);
        return row;
    };
    m.caret.scrollLines(9); // three lines into the fourth paragraph, of four lines
    QVERIFY(m.layouter.lineAt(m.caret.top()).segment.start < m.caret.top());
    const qsizetype size = m.store.size();
    for (qsizetype pos = 0; pos <= size; pos += 7) {
        const int row = rowOf(pos);
        const QRectF rect = m.caret.rectAt(pos, false, area);
        // The eleventh line is on screen in part.
        if (row < 0)
            QVERIFY(rect.bottom() <= area.top());
        else if (row <= 10)
            QCOMPARE(rect.top(), area.top() + row * m.lineHeight);
        else
            QVERIFY2(rect.top() >= area.bottom(), qPrintable(QString::number(pos)));
    }
    // Wherever the caret goes, down and then up, its line ends up on screen, at the bottom
    // when it was below.
    QList<qsizetype> places;
    for (qsizetype pos = 0; pos <= size; pos += 11)
        places << pos;
    for (qsizetype pos = size; pos >= 0; pos -= 11)
        places << pos;
    for (const qsizetype pos : places) {
        const int before = rowOf(pos);
        m.caret.place({pos}, false);
        m.caret.ensureCaretVisible();
        const int row = rowOf(pos);
        QVERIFY(row >= 0 && row < 10);
        if (before >= 10)
            QCOMPARE(row, 9);
        else if (before >= 0)
            QCOMPARE(row, before);
        else
            QCOMPARE(row, 0);
    }
    // Scrolled past the end, the last line is at the bottom.
    m.caret.scrollLines(1000);
    QCOMPARE(rowOf(size), 9);
}

#include "tst_caretmodel.moc"
