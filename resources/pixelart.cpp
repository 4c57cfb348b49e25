/*
 * Turns a square picture into a resized image or into SVG text. Both entry points return an empty
 * result for a null or non-square picture, so the helpers can use its width for both directions.
 * Source pixels pass through withoutAlphaNoise before they are compared or written, so 0 means
 * transparent and any other value is fully opaque.
 */
#include "pixelart.h"

#include <QHash>
#include <QList>
#include <algorithm>

namespace corvalen {

namespace {

QRgb withoutAlphaNoise(QRgb pixel)
{
    // Alpha 127 gives 0, alpha 128 full opacity. Opaque black is 0xff000000, distinct from the
    // transparent 0.
    return qAlpha(pixel) < 128 ? 0 : (pixel | 0xff000000u);
}

QImage enlarged(const QImage &picture, int size)
{
    const int from = picture.width();
    QImage result(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        // The centre of pixel y, (y + 1/2) * from / size, rounded down.
        const int sourceY = (2 * y + 1) * from / (2 * size);
        for (int x = 0; x < size; ++x) {
            // Enlarging 2 pixels to 5 reads columns 0, 0, 1, 1, 1. The index stays below from
            // because 2 * x + 1 is less than 2 * size.
            const int sourceX = (2 * x + 1) * from / (2 * size);
            result.setPixel(x, y, withoutAlphaNoise(picture.pixel(sourceX, sourceY)));
        }
    }
    return result;
}

QImage reduced(const QImage &picture, int size)
{
    const int from = picture.width();
    // Lengths in units where a picture pixel is size long and a result pixel is from long,
    // so every overlap is a whole number and ties are exact.
    auto overlap = [from, size](int sourcePixel, int resultPixel) {
        // With from 3 and size 2, source pixel 1 spans 2 to 4 and result pixel 0 spans 0 to 3:
        // they share 1 unit.
        const int begin = std::max(sourcePixel * size, resultPixel * from);
        const int end = std::min((sourcePixel + 1) * size, (resultPixel + 1) * from);
        return std::max(0, end - begin);
    };
    QImage result(size, size, QImage::Format_ARGB32);
    QHash<QRgb, qint64> areas;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            areas.clear();
            qint64 opaque = 0;
            const qint64 whole = qint64(from) * from;
            // Visits just the source rows that reach into result row y: from 3 to 2, row 1 takes
            // source rows 1 and 2.
            for (int sy = y * from / size; sy * size < (y + 1) * from; ++sy) {
                for (int sx = x * from / size; sx * size < (x + 1) * from; ++sx) {
                    const qint64 area = qint64(overlap(sx, x)) * overlap(sy, y);
                    const QRgb pixel = withoutAlphaNoise(picture.pixel(sx, sy));
                    if (area > 0 && pixel != 0) {
                        opaque += area;
                        areas[pixel] += area;
                    }
                }
            }
            QRgb chosen = 0;
            qint64 chosenArea = 0;
            for (auto it = areas.cbegin(); it != areas.cend(); ++it) {
                // QHash has no fixed iteration order, so ties need a complete ordering, by grey
                // and then by colour value, for a repeatable image. The first entry beats the
                // initial 0 because stored areas are positive.
                const bool wins = it.value() > chosenArea ||
                                  (it.value() == chosenArea &&
                                   (qGray(it.key()) < qGray(chosen) ||
                                    (qGray(it.key()) == qGray(chosen) && it.key() < chosen)));
                if (wins) {
                    chosen = it.key();
                    chosenArea = it.value();
                }
            }
            // Of 9 units, 5 opaque ones keep the pixel and 4 do not. All opaque colours count
            // together, so the chosen one may cover less than half.
            result.setPixel(x, y, 2 * opaque >= whole ? chosen : 0);
        }
    }
    return result;
}

} // namespace

QImage scalePixelArt(const QImage &picture, int size)
{
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    if (source.isNull() || source.width() != source.height() || size <= 0)
        return {};
    return size >= source.width() ? enlarged(source, size) : reduced(source, size);
}

QByteArray pixelArtSvg(const QImage &picture)
{
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    if (source.isNull() || source.width() != source.height())
        return {};
    const QByteArray size = QByteArray::number(source.width());
    // One path a colour, in the order the colours first appear, so the file is the same on
    // every build.
    QList<QRgb> colours;
    QHash<QRgb, QByteArray> paths;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width();) {
            const QRgb pixel = withoutAlphaNoise(source.pixel(x, y));
            int end = x + 1;
            while (end < source.width() && withoutAlphaNoise(source.pixel(end, y)) == pixel)
                ++end;
            if (pixel != 0) {
                if (!paths.contains(pixel))
                    colours.append(pixel);
                // A run of 3 from column 2 in row 5 adds M2 5h3v1h-3z.
                paths[pixel] += 'M' + QByteArray::number(x) + ' ' + QByteArray::number(y) + 'h' +
                                QByteArray::number(end - x) + "v1h-" + QByteArray::number(end - x) +
                                'z';
            }
            x = end;
        }
    }
    QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                     size + "\" height=\"" + size + "\" viewBox=\"0 0 " + size + ' ' + size +
                     "\" shape-rendering=\"crispEdges\">\n";
    for (QRgb colour : colours) {
        // Drops the alpha byte and pads to six digits: 0xff00000a becomes 00000a.
        svg += "<path fill=\"#" +
               QByteArray::number(colour & 0xffffffu, 16).rightJustified(6, '0') + "\" d=\"" +
               paths[colour] + "\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace corvalen
