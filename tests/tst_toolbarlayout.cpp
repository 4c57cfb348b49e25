#include "shell/toolbarlayout.h"

#include <QTest>

using namespace corvalen;

namespace {
// The main window's toolbar: four buttons, the 8-pixel gap, five buttons, the clock panel.
const std::vector<int> mainToolbar = {23, 23, 23, 23, 8, 23, 23, 23, 23, 23, 185};
} // namespace

class TestToolbarLayout : public QObject {
    Q_OBJECT
private slots:
    void oneRow()
    {
        const auto rects = placeToolbarItems(mainToolbar, 1280);
        const std::vector<int> xs = {4, 27, 50, 73, 96, 104, 127, 150, 173, 196, 219};
        QCOMPARE(rects.size(), xs.size());
        for (size_t i = 0; i < xs.size(); ++i) {
            QCOMPARE(rects[i].x(), xs[i]);
            QCOMPARE(rects[i].y(), 4);
            QCOMPARE(rects[i].height(), 23);
            QCOMPARE(rects[i].width(), mainToolbar[i]);
        }
        QCOMPARE(rects.back().right() + 1, 404);
    }

    // Items that would end past width - 2 go to rows below the toolbar's visible height.
    void wrapping_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("firstWrapped"); // index of the first item in the second row
        QTest::newRow("406 fits all") << 406 << -1;
        QTest::newRow("405 drops the clock panel") << 405 << 10;
        QTest::newRow("221 keeps the buttons") << 221 << 10;
        QTest::newRow("220 drops the last button too") << 220 << 9;
        QTest::newRow("100 keeps four buttons") << 100 << 4;
        QTest::newRow("narrower than one button") << 10 << 1;
    }
    void wrapping()
    {
        QFETCH(int, width);
        QFETCH(int, firstWrapped);
        const auto rects = placeToolbarItems(mainToolbar, width);
        for (int i = 0; i < static_cast<int>(rects.size()); ++i) {
            const bool wrapped = firstWrapped >= 0 && i >= firstWrapped;
            QVERIFY2(wrapped == (rects[i].y() > 4), qPrintable(QString::number(i)));
        }
        if (firstWrapped >= 0) {
            // A new row starts at x = 0, not at the indent, one button height lower.
            QCOMPARE(rects[static_cast<size_t>(firstWrapped)].topLeft(), QPoint(0, 27));
        }
    }

    void everyRowTakesItsFirstItem()
    {
        const auto rects = placeToolbarItems({185, 185, 185}, 50);
        QCOMPARE(rects[0].topLeft(), QPoint(4, 4));
        QCOMPARE(rects[1].topLeft(), QPoint(0, 27));
        QCOMPARE(rects[2].topLeft(), QPoint(0, 50));
    }
};

QTEST_GUILESS_MAIN(TestToolbarLayout)
#include "tst_toolbarlayout.moc"
