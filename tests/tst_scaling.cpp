/*
 * Checks that scaleDeclared turns a declared rectangle into the expected one for a given text
 * height and average character width, one data row per case.
 */
#include "shell/scaling.h"

#include <QTest>

using namespace corvalen;

class TestScaling : public QObject {
    Q_OBJECT
private slots:
    void declaredGeometry_data()
    {
        QTest::addColumn<QRect>("declared");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("averageWidth");
        QTest::addColumn<QRect>("scaled");
        QTest::newRow("reference metrics change nothing")
            << QRect(0, 0, 185, 29) << 13 << 6 << QRect(0, 0, 185, 29);
        QTest::newRow("taller font: 29 * 16 / 13 truncated to 35")
            << QRect(0, 0, 185, 29) << 16 << 6 << QRect(0, 0, 185, 35);
        // Left and width follow the average width, multiplied before dividing: 8 * 7 / 6 gives 9
        // and 185 * 7 / 6 gives 215, where dividing first would give 210.
        QTest::newRow("wider font scales horizontally only")
            << QRect(8, 29, 185, 19) << 13 << 7 << QRect(9, 29, 215, 19);
        // Top scales as well as height: 707 * 11 / 13 gives 598.
        QTest::newRow("smaller font shrinks")
            << QRect(0, 707, 152, 19) << 11 << 5 << QRect(0, 598, 126, 16);
    }
    void declaredGeometry()
    {
        QFETCH(QRect, declared);
        QFETCH(int, height);
        QFETCH(int, averageWidth);
        QFETCH(QRect, scaled);
        // The default TextMetrics is the reference, so the rows hold only while it means height 13
        // and average width 6.
        QCOMPARE(scaleDeclared(declared, TextMetrics{}, TextMetrics{height, averageWidth}), scaled);
    }
};

QTEST_GUILESS_MAIN(TestScaling)
#include "tst_scaling.moc"
