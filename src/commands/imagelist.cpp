/*
 * Turns XPM files into icons that keep hard pixel edges and hands them out by index. The ImageList
 * constructor passes each path to readPicture, which tries the small parser here first and falls
 * back to Qt's XPM reader when that gives a null image. Each pixmap then goes into an icon engine
 * owned by its QIcon. Scaling waits until Qt asks the engine for a pixmap or has it paint.
 */
#include "imagelist.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace corvalen {

namespace {

// Pixel art enlarged for a scaled screen keeps its hard edges: each picture pixel becomes a
// block of its own colour (the toolkit's own icons blend neighbouring pixels instead).
class PixelArtIconEngine : public QIconEngine {
public:
    explicit PixelArtIconEngine(const QPixmap &picture) : picture_(picture) {}

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // The bound keeps layouts from enlarging a picture: a 16x16 picture asked for at 32x32
        // reports 16x16, though pixmap() would fill the 32x32.
        return picture_.size().scaled(size, Qt::KeepAspectRatio).boundedTo(picture_.size());
    }

    // size is in device pixels here: the toolkit asks for the logical size times the scale.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        if (picture_.isNull() || size.isEmpty())
            return {};
        const QSize device = picture_.size().scaled(size, Qt::KeepAspectRatio);
        // Fast transformation picks the nearest source pixel without blending, so 16x16 drawn at
        // 32x32 turns each pixel into a 2x2 block.
        QPixmap result = device == picture_.size() ? picture_
                                                   : picture_.scaled(device, Qt::IgnoreAspectRatio,
                                                                     Qt::FastTransformation);
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QApplication::palette();
            result = QApplication::style()->generatedIconPixmap(mode, result, &option);
        }
        return result;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The rectangle is in logical units, so a 16x16 one at scale 2 fetches 32x32 device
        // pixels. Setting the ratio on the result makes it cover 16x16 logical units again instead
        // of twice that.
        const qreal scale = painter->device()->devicePixelRatio();
        QPixmap drawn = pixmap((QSizeF(rect.size()) * scale).toSize(), mode, state);
        drawn.setDevicePixelRatio(scale);
        painter->drawPixmap(rect.topLeft(), drawn);
    }

    QIconEngine *clone() const override { return new PixelArtIconEngine(picture_); }
    QString key() const override { return QStringLiteral("corvalen.pixelart"); }

private:
    QPixmap picture_;
};

} // namespace

namespace {

// The quoted strings of an XPM file, in order; empty when one is not closed.
std::vector<QByteArrayView> quotedStrings(QByteArrayView text)
{
    // The views point into the caller's text, which must outlive them. Backslashes get no special
    // treatment: the next quote ends the string.
    std::vector<QByteArrayView> strings;
    qsizetype at = 0;
    while ((at = text.indexOf('"', at)) >= 0) {
        const qsizetype end = text.indexOf('"', at + 1);
        if (end < 0)
            return {};
        strings.push_back(text.sliced(at + 1, end - at - 1));
        at = end + 1;
    }
    return strings;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The pictures as they are drawn: one character a pixel, each colour "None" or #RRGGBB. Null
// for anything else, which the toolkit's reader then reads.
QImage readSimpleXpm(QByteArrayView text)
{
    const std::vector<QByteArrayView> strings = quotedStrings(text);
    if (strings.empty())
        return {};
    int width = 0;
    int height = 0;
    int colours = 0;
    int perPixel = 0;
    // sscanf needs a terminated string, which a view into the file does not provide.
    const QByteArray header = strings[0].toByteArray();
    // The string count must match exactly: a header of "16 16 2 1" needs 1 + 2 + 16 = 19 strings.
    // This also keeps the colour and row indexes below within range.
    if (std::sscanf(header.constData(), "%d %d %d %d", &width, &height, &colours, &perPixel) != 4 ||
        perPixel != 1 || width <= 0 || height <= 0 || colours <= 0 || colours > 256 ||
        strings.size() != size_t(1 + colours + height))
        return {};
    // An empty entry means an undeclared character, which plain 0 could not express because 0 is
    // the value stored for "None".
    std::array<std::optional<QRgb>, 256> palette{};
    bool transparent = false;
    for (int i = 1; i <= colours; ++i) {
        const QByteArrayView line = strings[size_t(i)];
        // "<character> c <colour>"
        if (line.size() < 4 || line.sliced(1, 3) != QByteArrayView(" c "))
            return {};
        const QByteArrayView colour = line.sliced(4).trimmed();
        QRgb rgb = 0;
        if (colour.compare("None", Qt::CaseInsensitive) == 0) {
            transparent = true;
        } else if (colour.size() == 7 && colour[0] == '#') {
            rgb = 0xff000000u;
            for (qsizetype d = 1; d < 7; ++d) {
                const int digit = hexDigit(colour[d]);
                if (digit < 0)
                    return {};
                // The first digit lands at bit 20 and the sixth at bit 0, so #1A2B3C becomes
                // 0xff1a2b3c with the opaque alpha set above.
                rgb |= QRgb(digit) << (4 * (6 - d));
            }
        } else {
            return {};
        }
        palette[uchar(line[0])] = rgb;
    }
    QImage image(width, height, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const QByteArrayView row = strings[size_t(1 + colours + y)];
        // A longer row is accepted and its surplus characters are ignored.
        if (row.size() < width)
            return {};
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::optional<QRgb> &colour = palette[uchar(row[x])];
            if (!colour)
                return {};
            pixels[x] = *colour;
        }
    }
    return image;
}

} // namespace

QPixmap readPicture(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QImage simple = readSimpleXpm(file.readAll());
        if (!simple.isNull())
            return QPixmap::fromImage(simple);
    }
    // Also reached when the file could not be opened; a failed read here ends as a null pixmap.
    QImageReader reader(path, "xpm");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

ImageList::ImageList(const QString &name, const QStringList &resources, QObject *owner)
    : QObject(owner)
{
    setObjectName(name);
    // An unreadable picture still takes a slot, so the icons after it keep the index of their path
    // in resources.
    icons_.reserve(resources.size());
    for (const QString &path : resources)
        icons_.emplace_back(new PixelArtIconEngine(readPicture(path)));
}

QIcon ImageList::icon(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return icons_[static_cast<size_t>(index)];
}

} // namespace corvalen
