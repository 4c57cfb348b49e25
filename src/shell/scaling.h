#pragma once

#include <QRect>

namespace corvalen {

// The font metrics a window declaration was laid out for, and those of the font it gets.
struct TextMetrics {
    int height = 13;      // line height of the digit "0"
    int averageWidth = 6; // average character width
    friend bool operator==(const TextMetrics &, const TextMetrics &) = default;
};

// Declared geometry rescaled to another font: vertically by height, horizontally by average
// width, each result truncated. The reference metrics leave it as it is.
QRect scaleDeclared(const QRect &declared, const TextMetrics &reference, const TextMetrics &actual);
int scaleVertical(int value, const TextMetrics &reference, const TextMetrics &actual);
int scaleHorizontal(int value, const TextMetrics &reference, const TextMetrics &actual);

} // namespace corvalen
