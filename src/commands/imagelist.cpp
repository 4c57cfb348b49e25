#include "imagelist.h"

#include <QApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace corvalen {

namespace {

// Pixel art enlarged for a scaled screen keeps its hard edges: each picture pixel becomes a
// block of its own colour (the toolkit's own icons blend neighbouring pixels instead).
class PixelArtIconEngine : public QIconEngine {
public:
    explicit PixelArtIconEngine(const QPixmap &picture) : picture_(picture) {}

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return picture_.size().scaled(size, Qt::KeepAspectRatio).boundedTo(picture_.size());
    }

    // size is in device pixels here: the toolkit asks for the logical size times the scale.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        if (picture_.isNull() || size.isEmpty())
            return {};
        const QSize device = picture_.size().scaled(size, Qt::KeepAspectRatio);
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

QPixmap readPicture(const QString &path)
{
    QImageReader reader(path, "xpm");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

ImageList::ImageList(const QString &name, const QStringList &resources, QObject *owner)
    : QObject(owner)
{
    setObjectName(name);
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
