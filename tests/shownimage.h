#pragma once

// What a window shows and what a full paint gives. On the offscreen platform a window's
// screen image is its backing store, which a repaint changes only where it paints: pixels no
// repaint reached keep what was there before, as on a real screen. A widget grab paints the
// widget anew and so shows what every pixel should be.

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

// The pending repaints done, what the top-level widget's window holds, in device pixels: the
// image of its backing store, which the offscreen platform keeps as a QImage.
inline QImage shownImage(QWidget &window)
{
    QApplication::processEvents();
    QBackingStore *store = window.backingStore();
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return QImage();
    QImage image = static_cast<const QImage *>(device)->convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

// The widget painted anew from its state, in device pixels.
inline QImage paintedImage(QWidget &widget)
{
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

// Empty when the images are equal, else where they first differ: the first and last pixel
// rows that differ and the columns of the first of them.
inline QString imageDifference(const QImage &shown, const QImage &painted)
{
    if (shown.isNull())
        return QStringLiteral("no image of the window");
    if (shown.size() != painted.size())
        return QStringLiteral("sizes differ: shown %1x%2, painted %3x%4")
            .arg(shown.width())
            .arg(shown.height())
            .arg(painted.width())
            .arg(painted.height());
    int firstRow = -1;
    int lastRow = -1;
    int left = 0;
    int right = 0;
    int rows = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(painted.constScanLine(y));
        int l = -1;
        int r = -1;
        for (int x = 0; x < shown.width(); ++x) {
            if ((a[x] & 0xffffff) != (b[x] & 0xffffff)) {
                if (l < 0)
                    l = x;
                r = x;
            }
        }
        if (l < 0)
            continue;
        ++rows;
        if (firstRow < 0) {
            firstRow = y;
            left = l;
            right = r;
        }
        lastRow = y;
    }
    if (firstRow < 0)
        return QString();
    return QStringLiteral("%1 pixel rows differ, from row %2 (columns %3 to %4) to row %5")
        .arg(rows)
        .arg(firstRow)
        .arg(left)
        .arg(right)
        .arg(lastRow);
}
