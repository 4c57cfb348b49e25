#include "testfont.h"

#include "shell/messagetext.h"
#include "textview/textlayout.h"
#include "textview/wraprule.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QtTest>
#include <cmath>

using namespace corvalen;

namespace {

qreal columns(int n)
{
    return n * QFontMetricsF(testFont()).horizontalAdvance(u'x') + 0.5;
}

// Whether the toolkit's line breaking allows a line to end after c, between two letters.
bool toolkitBreaksAfter(QChar c)
{
    const QString text = QStringLiteral("a") + c + QStringLiteral("b");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    finder.setPosition(2);
    return finder.isAtBoundary();
}

} // namespace

class TestWrapRule : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFontInfo(testFont()).fixedPitch(), "the test font must be fixed-pitch");
    }

    // The blanks the text area cuts at by itself are the blanks the toolkit wraps after.
    void blanksAreTheToolkitsBlanks()
    {
        QStringList differ;
        for (char32_t u = 0; u <= 0xFFFF; ++u) {
            const QChar c{char16_t(u)};
            if (c.isSurrogate() || u == '\n' || !(c.isSpace() || u == '\t'))
                continue;
            if (isWrapSpace(c) != toolkitBreaksAfter(c))
                differ << QString::number(u, 16);
        }
        QCOMPARE(differ, QStringList());
    }

    // A no-break space keeps the word before it and the word after it on one line: in the
    // text area, where a long paragraph is cut at its blanks, and in the error box.
    void noBreakSpaceDoesNotWrap_data()
    {
        QTest::addColumn<QChar>("space");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("no-break space") << QChar(0x00A0) << false;
        QTest::newRow("figure space") << QChar(0x2007) << false;
        QTest::newRow("narrow no-break space") << QChar(0x202F) << false;
        QTest::newRow("space") << QChar(u' ') << true;
        QTest::newRow("en space") << QChar(0x2002) << true;
    }
    void noBreakSpaceDoesNotWrap()
    {
        QFETCH(QChar, space);
        QFETCH(bool, wraps);
        QCOMPARE(isWrapSpace(space), wraps);

        // A paragraph too long to lay out whole, with the one blank where its first seam is
        // looked for; the lines are 40 letters, so none starts after it unless it wraps there.
        const qsizetype at = 5000;
        QString paragraph(3 * segmentMax, u'x');
        paragraph[at] = space;
        Document document;
        document.setText(paragraph);
        TextLayouter layouter(document);
        layouter.setFont(testFont());
        layouter.setWidth(columns(40));
        layouter.setSeamSpan(segmentMax);
        QCOMPARE(layouter.lineAt(at + 1).start == at + 1, wraps);
        QCOMPARE(layouter.lineAt(at).end == at + 1, wraps);

        // The error box: "aaa bb?c dd" at 6 columns takes three lines when "bb?c" stays
        // together, and two when the line wraps after "bb".
        MessageText box(QStringLiteral("aaa bb") + space + QStringLiteral("c dd"));
        box.setFont(testFont());
        const qreal line = box.heightForWidth(100000);
        QCOMPARE(qRound(box.heightForWidth(int(std::ceil(columns(6)))) / line), wraps ? 2 : 3);
    }
};

QTEST_MAIN(TestWrapRule)
#include "tst_wraprule.moc"
