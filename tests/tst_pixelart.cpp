/*
 * Checks the scaling of small square pictures and their conversion to SVG, pixel by pixel.
 * Hand-made pictures of a few pixels pin down the choice of colour when enlarging and reducing,
 * while the real key icon shows that the rules hold at every size listed. The icon is loaded once
 * before the tests, and a failure there stops the run. The SVG is checked by a small reader that
 * turns the written paths back into an image and compares it with the drawing.
 */
#include "../resources/pixelart.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace corvalen;

namespace {

// qRgb sets alpha to 255, so these are opaque, while none is 0 in alpha too. qRgb(0, 0, 0) would
// be opaque black instead.
const QRgb red = qRgb(0xff, 0, 0);
const QRgb darkRed = qRgb(0x80, 0, 0);
const QRgb grey = qRgb(0x80, 0x80, 0x80);
const QRgb none = 0;

// Gives a null image if the variable is unset or the file cannot be read, which initTestCase
// reports. The fixed format lets the tests compare plain ARGB values.
QImage keyIcon()
{
    const QString path =
        qEnvironmentVariable("CORVALEN_SOURCE_DIR") + QStringLiteral("/resources/pictures/key.xpm");
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// Takes the pixels row by row: with size 3, index 5 goes to x 2, y 1. The list must hold size *
// size entries, because a new QImage has undefined contents and nothing clears it here.
QImage picture(int size, const QList<QRgb> &pixels)
{
    QImage image(size, size, QImage::Format_ARGB32);
    for (int i = 0; i < pixels.size(); ++i)
        image.setPixel(i % size, i / size, pixels[i]);
    return image;
}

// Uniting with a null rectangle gives the other one, so the first visible pixel starts the bounds.
// A wholly transparent image gives a null rectangle.
QRect opaqueBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The pixels a drawing written by pixelArtSvg covers, read back from its paths: each subpath
// is a run "Mx yhNv1h-Nz". Anything else in a path fails the test.
QImage pixelsOfSvg(const QByteArray &svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage is not cleared, and the test for pixels drawn twice relies on alpha 0 meaning
    // "not yet drawn".
    image.fill(0);
    const QRegularExpression path(QStringLiteral("<path fill=\"#([0-9a-f]{6})\" d=\"([^\"]*)\"/>"));
    // "M2 0h3v1h-3z" goes three to the right, one down and three back, so it covers x 2 to 4 of
    // row 0. The anchor keeps unknown text between runs from being skipped.
    const QRegularExpression run(QStringLiteral("^M(\\d+) (\\d+)h(\\d+)v1h-(\\d+)z"));
    for (const auto &match : path.globalMatch(QString::fromUtf8(svg))) {
        const QRgb colour = 0xff000000u | match.captured(1).toUInt(nullptr, 16);
        QString d = match.captured(2);
        while (!d.isEmpty()) {
            const auto step = run.match(d);
            // A run must go back as far as it went forward, or it is not a rectangle. The null
            // image returned is the failure the caller checks for.
            if (!step.hasMatch() || step.captured(3) != step.captured(4))
                return {};
            const int x = step.captured(1).toInt(), y = step.captured(2).toInt();
            for (int i = 0; i < step.captured(3).toInt(); ++i) {
                if (qAlpha(image.pixel(x + i, y)) != 0) // drawn twice
                    return {};
                image.setPixel(x + i, y, colour);
            }
            // Removing the run just read brings the next one to the anchor and lets the loop end.
            d.remove(0, step.capturedLength());
        }
    }
    return image;
}

} // namespace

class TestPixelArt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void wholeMultiplesRepeatEveryPixel_data();
    void wholeMultiplesRepeatEveryPixel();
    void enlargingTakesThePixelUnderTheCentre();
    void reducingTakesTheColourOfMostArea_data();
    void reducingTakesTheColourOfMostArea();
    void everyThemeSizeStaysCrisp_data();
    void everyThemeSizeStaysCrisp();
    void unusablePicturesGiveNothing();
    void scalableDrawingHasThePicturesPixels_data();
    void scalableDrawingHasThePicturesPixels();

private:
    // Set in initTestCase, which QtTest runs before the data functions, so that rows can hold it
    // as well.
    QImage key;
};

void TestPixelArt::initTestCase()
{
    key = keyIcon();
    QVERIFY2(!key.isNull(), "resources/pictures/key.xpm not found (CORVALEN_SOURCE_DIR)");
    // The factors in wholeMultiplesRepeatEveryPixel come from this width. With another size its
    // integer division could leave a remainder.
    QCOMPARE(key.size(), QSize(32, 32));
}

void TestPixelArt::wholeMultiplesRepeatEveryPixel_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("as drawn") << 32;
    QTest::newRow("twice") << 64;
    QTest::newRow("four times") << 128;
    QTest::newRow("eight times") << 256;
}

void TestPixelArt::wholeMultiplesRepeatEveryPixel()
{
    QFETCH(int, size);
    const QImage icon = scalePixelArt(key, size);
    QCOMPARE(icon.size(), QSize(size, size));
    // Exact for the sizes listed. At 64 the factor is 2, and pixel 5,3 must equal the drawn pixel
    // 2,1.
    const int factor = size / key.width();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (icon.pixel(x, y) != key.pixel(x / factor, y / factor))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is not the drawn one").arg(x).arg(y)));
}

void TestPixelArt::enlargingTakesThePixelUnderTheCentre()
{
    // 3 to 4 pixels: the centres fall on 0.375, 1.125, 1.875 and 2.625 picture pixels, so the
    // middle row and column are doubled and the outer ones kept single.
    const QRgb a = qRgb(1, 0, 0), b = qRgb(2, 0, 0), c = qRgb(3, 0, 0);
    const QRgb d = qRgb(4, 0, 0), e = qRgb(5, 0, 0), f = qRgb(6, 0, 0);
    const QRgb g = qRgb(7, 0, 0), h = qRgb(8, 0, 0), i = qRgb(9, 0, 0);
    const QImage icon = scalePixelArt(picture(3, {a, b, c, d, e, f, g, h, i}), 4);
    // Both axes read the picture's indices 0, 1, 1, 2, so the centre pixel e appears four times
    // and each corner once.
    const QList<QRgb> expected = {a, b, b, c, d, e, e, f, d, e, e, f, g, h, h, i};
    QList<QRgb> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pixels.append(icon.pixel(x, y));
    QCOMPARE(pixels, expected);
}

// Two decisions are tested: opaque or transparent by area first, then which colour. In {none, red,
// grey, none} transparency has more pixels than either colour, yet the two opaque ones make up
// half, so the result is opaque and the tie falls to red.
void TestPixelArt::reducingTakesTheColourOfMostArea_data()
{
    QTest::addColumn<QList<QRgb>>("block");
    QTest::addColumn<QRgb>("expected");

    // One 2 by 2 block, row by row, reduced to one pixel.
    QTest::newRow("one colour") << QList<QRgb>{red, red, red, red} << red;
    QTest::newRow("three of four") << QList<QRgb>{grey, red, red, red} << red;
    QTest::newRow("half transparent stays opaque") << QList<QRgb>{red, none, red, none} << red;
    QTest::newRow("mostly transparent") << QList<QRgb>{none, none, none, darkRed} << none;
    // Two pixels each. By qGray dark red is 44 and red 87, so the darker wins although red comes
    // first in the block.
    QTest::newRow("tie goes to the darker") << QList<QRgb>{red, darkRed, darkRed, red} << darkRed;
    // Pure red (grey level 87 by qGray) is darker than the mid grey (128).
    QTest::newRow("tie beside transparency goes to the darker")
        << QList<QRgb>{none, red, grey, none} << red;
    QTest::newRow("most opaque area wins over transparency")
        << QList<QRgb>{none, grey, grey, none} << grey;
}

void TestPixelArt::reducingTakesTheColourOfMostArea()
{
    QFETCH(QList<QRgb>, block);
    QFETCH(QRgb, expected);
    const QImage pixel = scalePixelArt(picture(2, block), 1);
    QCOMPARE(pixel.size(), QSize(1, 1));
    QCOMPARE(pixel.pixel(0, 0), expected);
}

void TestPixelArt::everyThemeSizeStaysCrisp_data()
{
    QTest::addColumn<int>("size");
    // 22, 24 and 48 are neither multiples nor whole fractions of 32, so there the source pixels
    // cannot map evenly.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::newRow(qPrintable(QStringLiteral("%1 pixels").arg(size))) << size;
}

void TestPixelArt::everyThemeSizeStaysCrisp()
{
    QFETCH(int, size);
    const QImage icon = scalePixelArt(key, size);
    QCOMPARE(icon.size(), QSize(size, size));

    // No colour of its own and no partial transparency: nothing is blurred.
    QSet<QRgb> palette;
    for (int y = 0; y < key.height(); ++y)
        for (int x = 0; x < key.width(); ++x)
            palette.insert(key.pixel(x, y));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = icon.pixel(x, y);
            QVERIFY2(qAlpha(pixel) == 0 || qAlpha(pixel) == 255,
                     qPrintable(QStringLiteral("partly transparent at %1,%2").arg(x).arg(y)));
            if (qAlpha(pixel) == 255)
                QVERIFY2(palette.contains(pixel),
                         qPrintable(QStringLiteral("new colour at %1,%2").arg(x).arg(y)));
        }
    }

    // The key keeps its place and its extent, to within a pixel.
    const QRect drawn = opaqueBounds(key);
    const QRect scaled = opaqueBounds(icon);
    const double factor = double(size) / key.width();
    QVERIFY(std::abs(scaled.left() - drawn.left() * factor) <= 1.0);
    QVERIFY(std::abs(scaled.top() - drawn.top() * factor) <= 1.0);
    // QRect::right() is the last pixel inside, so 1 is added to compare outer edges. An edge at 30
    // scaled to 22 pixels belongs at 20.625, and both 20 and 21 pass.
    QVERIFY(std::abs((scaled.right() + 1) - (drawn.right() + 1) * factor) <= 1.0);
    QVERIFY(std::abs((scaled.bottom() + 1) - (drawn.bottom() + 1) * factor) <= 1.0);
}

void TestPixelArt::unusablePicturesGiveNothing()
{
    QVERIFY(scalePixelArt(QImage(), 16).isNull());
    // Only square pictures can be scaled, whatever their contents, which are left unset here.
    QVERIFY(scalePixelArt(QImage(32, 16, QImage::Format_ARGB32), 16).isNull());
    QVERIFY(scalePixelArt(key, 0).isNull());
}

void TestPixelArt::scalableDrawingHasThePicturesPixels_data()
{
    QTest::addColumn<QImage>("drawn");
    QTest::newRow("the key") << key;
    // Runs that end at the right edge, a colour that comes back after another, transparency
    // between, and a pixel that is only partly transparent.
    const QRgb faint = qRgba(0x10, 0x20, 0x30, 0x40);
    // The two differ only in alpha, 64 and 192, so they fall on either side of the threshold of
    // 128.
    const QRgb strong = qRgba(0x10, 0x20, 0x30, 0xc0);
    QTest::newRow("runs and edges")
        << picture(3, {red, red, red, grey, none, grey, faint, strong, darkRed});
}

void TestPixelArt::scalableDrawingHasThePicturesPixels()
{
    QFETCH(QImage, drawn);
    const QByteArray svg = pixelArtSvg(drawn);
    const QByteArray size = QByteArray::number(drawn.width());
    QVERIFY(svg.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
    QVERIFY(svg.contains("viewBox=\"0 0 " + size + ' ' + size + '"'));
    QVERIFY(svg.endsWith("</svg>\n"));
    const QImage pixels = pixelsOfSvg(svg, drawn.width());
    QVERIFY2(!pixels.isNull(), svg.constData());
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            // SVG paths are written without opacity, so partial alpha is rounded: 0x40102030 is
            // left out, and 0xc0102030 becomes 0xff102030.
            const QRgb expected = qAlpha(pixel) < 128 ? 0 : (pixel | 0xff000000u);
            if (pixels.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, drawn %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(pixels.pixel(x, y), 8, 16)
                                     .arg(expected, 8, 16)));
        }
    }
    // A picture that is not square gives no drawing at all.
    QVERIFY(pixelArtSvg(QImage(4, 2, QImage::Format_ARGB32)).isEmpty());
}

QTEST_GUILESS_MAIN(TestPixelArt)
#include "tst_pixelart.moc"
