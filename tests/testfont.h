#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

// A fixed-pitch test font, so that a width of n columns holds n characters.
inline QFont testFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    font.setStyleHint(QFont::Monospace);
    return font;
}

// The default font at the pixel size whose line is `height` high; the default font itself
// when no size gives it (a caller checks the height and skips).
inline QFont defaultFontOfHeight(int height)
{
    QFont font = QGuiApplication::font();
    for (int size = 4; size < 60; ++size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() == height)
            return font;
    }
    return QGuiApplication::font();
}
