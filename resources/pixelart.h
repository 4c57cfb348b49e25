#pragma once

#include <QImage>

namespace corvalen {

// A square picture drawn pixel by pixel, brought to size by size pixels without a colour of
// its own and with transparency kept all or nothing, so it stays crisp at every size.
// Enlarging takes for each pixel the picture's pixel under its centre: a whole multiple of
// the picture's size repeats every pixel as a block. Reducing gives each pixel the colour
// that covers most of its area, opaque when at least half of the area is; on a tie the
// darker colour wins, so thin outlines survive.
QImage scalePixelArt(const QImage &picture, int size);

} // namespace corvalen
