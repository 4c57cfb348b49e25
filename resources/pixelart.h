#pragma once

#include <QByteArray>
#include <QImage>

namespace corvalen {

// A square picture drawn pixel by pixel, brought to size by size pixels without a colour of
// its own and with transparency kept all or nothing, so it stays crisp at every size.
// Enlarging takes for each pixel the picture's pixel under its centre: a whole multiple of
// the picture's size repeats every pixel as a block. Reducing gives each pixel the colour
// that covers most of its area, opaque when at least half of the area is; on a tie the
// darker colour wins, so thin outlines survive.
QImage scalePixelArt(const QImage &picture, int size);

// The same picture as a scalable drawing: every opaque pixel a unit square of its colour (the
// runs of a row in one colour joined), on a view box of the picture's size, with crisp edges.
// Transparency is all or nothing, as above. Empty for a picture that is not square.
QByteArray pixelArtSvg(const QImage &picture);

} // namespace corvalen
