#pragma once

#include <QFont>

// A fixed-pitch test font, so that a width of n columns holds n characters.
inline QFont testFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    font.setStyleHint(QFont::Monospace);
    return font;
}
