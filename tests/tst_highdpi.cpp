// The main window on a screen scaled by QT_SCALE_FACTOR (2 and 1.5, set by CTest before the
// toolkit starts): the toolbar keeps its proportions in device pixels, the pictures are
// enlarged without blending their pixels, and text is drawn at the screen's resolution
// rather than enlarged from a small drawing.
#include "fixture.h"

#include "commands/imagelist.h"
#include "shell/panel.h"
#include "shell/toolbar.h"

#include <cmath>

using namespace corvalen;

namespace {

double scaleFactor()
{
    return qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
}

QImage grabDevice(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The device pixels a logical length covers at this scale, as the toolkit rounds them.
int device(int logical, double scale)
{
    return static_cast<int>(std::lround(logical * scale));
}

// Fraction of the 2 x 2 cells (aligned to even device pixels) in the rectangle whose four
// pixels are not all one colour. A drawing made at half the resolution and enlarged has none.
double finelyDrawn(const QImage &image, const QRect &area)
{
    int cells = 0;
    int mixed = 0;
    for (int y = area.top() & ~1; y + 1 <= area.bottom(); y += 2)
        for (int x = area.left() & ~1; x + 1 <= area.right(); x += 2) {
            const QRgb a = image.pixel(x, y);
            const bool uniform = image.pixel(x + 1, y) == a && image.pixel(x, y + 1) == a &&
                                 image.pixel(x + 1, y + 1) == a;
            const bool blank = uniform && a == image.pixel(area.topLeft());
            if (blank)
                continue; // background
            ++cells;
            mixed += uniform ? 0 : 1;
        }
    return cells ? double(mixed) / cells : 0.0;
}

// The offscreen screen is 800 logical pixels wide, 400 at scale 2: too narrow for the toolbar's
// one row, so the window gets the width a large screen would give it.
void widen()
{
    Form1->showNormal();
    Form1->resize(1000, 500);
    QApplication::processEvents();
}

} // namespace

class TestHighDpi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(scaleFactor() > 1.0, "run with QT_SCALE_FACTOR above 1");
        QCOMPARE(qApp->devicePixelRatio(), scaleFactor());
    }

    // Logical geometry as declared; in device pixels each item is its size times the scale.
    void toolbarKeepsItsProportions()
    {
        ProgramFixture program;
        widen();
        const double scale = scaleFactor();
        const QList<int> lefts{4, 27, 50, 73, 96, 104, 127, 150, 173, 196};
        const auto &items = Form1->ToolBar1->items();
        QCOMPARE(items.size(), size_t(11));
        for (int i = 0; i < lefts.size(); ++i) {
            const int width = i == 4 ? 8 : 23;
            QCOMPARE(items[size_t(i)]->geometry(), QRect(lefts[i], 4, width, 23));
            const QImage face = grabDevice(items[size_t(i)]);
            QCOMPARE(face.size(), QSize(device(width, scale), device(23, scale)));
        }
        QWidget *clock = Form1->Panel1;
        QCOMPARE(clock->geometry(), QRect(219, 4, 185, 23));
        const QImage panel = grabDevice(clock);
        QCOMPARE(panel.size(), QSize(device(185, scale), device(23, scale)));
        // 185 : 23 stays the panel's shape within a device pixel.
        QVERIFY(std::abs(panel.width() * 23.0 / panel.height() - 185.0) <= 185.0 / panel.height());
    }

    // Every picture on the buttons: each device pixel of the drawn picture has the colour of
    // one of the picture pixels it covers, never a blend of them; at a whole scale that makes
    // each picture pixel a square block of its own colour.
    void picturesStayCrisp_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("picture");
        QTest::newRow("exit") << 0 << 3;
        QTest::newRow("new") << 1 << 0;
        QTest::newRow("open") << 2 << 1;
        QTest::newRow("save") << 3 << 2;
        QTest::newRow("delete") << 8 << 7;
        QTest::newRow("select all") << 9 << 9;
    }
    void picturesStayCrisp()
    {
        QFETCH(int, button);
        QFETCH(int, picture);
        ProgramFixture program;
        const double scale = scaleFactor();
        auto *toolButton = qobject_cast<ToolButton *>(Form1->ToolBar1->items()[size_t(button)]);
        QVERIFY(toolButton && toolButton->isEnabled());
        const QImage face = grabDevice(toolButton);
        const QImage source = Form1->ImageList1->icon(picture)
                                  .pixmap(QSize(16, 16), 1.0)
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(source.size(), QSize(16, 16));

        const int size = device(16, scale);
        // Device pixels, among those wholly over opaque picture pixels, whose colour is none
        // of the picture pixels they cover, with the picture's top left corner at (ox, oy).
        const auto blends = [&](int ox, int oy, int *checked) {
            int wrong = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const int sx0 = int(std::floor(x / scale));
                    const int sx1 = std::min(15, int(std::ceil((x + 1) / scale) - 1));
                    const int sy0 = int(std::floor(y / scale));
                    const int sy1 = std::min(15, int(std::ceil((y + 1) / scale) - 1));
                    bool opaque = true;
                    bool matches = false;
                    const QRgb drawn = face.pixel(ox + x, oy + y);
                    for (int sy = sy0; sy <= sy1; ++sy)
                        for (int sx = sx0; sx <= sx1; ++sx) {
                            const QRgb want = source.pixel(sx, sy);
                            opaque = opaque && qAlpha(want) == 255;
                            matches = matches || drawn == (want | 0xff000000);
                        }
                    if (!opaque)
                        continue;
                    ++*checked;
                    wrong += matches ? 0 : 1;
                }
            return wrong;
        };
        // The picture is centred on the button; find exactly where it starts.
        const int centre = (face.width() - size) / 2;
        int fewest = size * size;
        int checked = 0;
        for (int oy = centre - 2; oy <= centre + 2; ++oy)
            for (int ox = centre - 2; ox <= centre + 2; ++ox) {
                int count = 0;
                const int wrong = blends(ox, oy, &count);
                if (wrong < fewest) {
                    fewest = wrong;
                    checked = count;
                }
            }
        // Each opaque picture pixel has at least one device pixel wholly over it.
        int opaquePixels = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaquePixels += qAlpha(source.pixel(x, y)) == 255 ? 1 : 0;
        QVERIFY2(opaquePixels > 0 && checked >= opaquePixels,
                 qPrintable(QStringLiteral("%1 device pixels checked for %2 picture pixels")
                                .arg(checked)
                                .arg(opaquePixels)));
        QVERIFY2(fewest == 0, qPrintable(QStringLiteral("%1 of %2 device pixels of picture %3 "
                                                        "are blends of its pixels")
                                             .arg(fewest)
                                             .arg(checked)
                                             .arg(picture)));
    }

    // Text drawn at the screen's resolution has edges finer than a logical pixel: in both
    // the text area and the clock panel, many 2 x 2 device cells with ink are not uniform.
    void textIsDrawnAtTheScreensResolution()
    {
        ProgramFixture program;
        widen();
        memoView().setText(QStringLiteral("Съешь же ещё этих мягких французских булок"));
        Form1->Panel1->setCaption(QStringLiteral("23.12.2026 17:47:52"));
        QApplication::processEvents();

        QWidget *memo = Form1->Memo1->widget();
        const QImage text = grabDevice(memo);
        const QRect firstLine(device(4, scaleFactor()), device(2, scaleFactor()), text.width() / 2,
                              device(14, scaleFactor()));
        const double memoMixed = finelyDrawn(text, firstLine);
        QVERIFY2(memoMixed > 0.3, qPrintable(QString::number(memoMixed)));

        const QImage clock = grabDevice(Form1->Panel1);
        const double clockMixed = finelyDrawn(clock, clock.rect().adjusted(4, 4, -4, -4));
        QVERIFY2(clockMixed > 0.3, qPrintable(QString::number(clockMixed)));
    }
};

QTEST_MAIN(TestHighDpi)
#include "tst_highdpi.moc"
