// Renders the drawn program icon as the files of the desktop's icon theme: a PNG file for
// each size in pixels, the scalable drawing (SVG) for the size "scalable".
//   corvalen_iconrender PICTURE SIZE OUTPUT [SIZE OUTPUT]...
#include "pixelart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s PICTURE SIZE OUTPUT [SIZE OUTPUT]...\n", argv[0]);
        return 2;
    }
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    for (int i = 2; i + 1 < argc; i += 2) {
        const QString output = QString::fromLocal8Bit(argv[i + 1]);
        QDir().mkpath(QFileInfo(output).absolutePath());
        if (QByteArray(argv[i]) == "scalable") {
            const QByteArray svg = corvalen::pixelArtSvg(picture);
            QFile file(output);
            if (svg.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(svg) != svg.size() || !file.flush()) {
                std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[i + 1]);
                return 1;
            }
            continue;
        }
        bool isNumber = false;
        const int size = QByteArray(argv[i]).toInt(&isNumber);
        const QImage icon = isNumber ? corvalen::scalePixelArt(picture, size) : QImage();
        if (icon.isNull()) {
            std::fprintf(stderr, "%s: cannot render %s at size %s\n", argv[0], argv[1], argv[i]);
            return 1;
        }
        if (!icon.save(output, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
