/*
 * Rescales lengths by the ratio of two fonts' metrics; the reference metrics must not be zero, as
 * they are the divisors.
 */
#include "scaling.h"

namespace corvalen {

int scaleVertical(int value, const TextMetrics &reference, const TextMetrics &actual)
{
    // Multiplying first, in 64 bits, keeps precision and avoids overflow: 10 from height 13 to 16
    // is 160 / 13, giving 12.
    return static_cast<int>(static_cast<long long>(value) * actual.height / reference.height);
}

int scaleHorizontal(int value, const TextMetrics &reference, const TextMetrics &actual)
{
    return static_cast<int>(static_cast<long long>(value) * actual.averageWidth /
                            reference.averageWidth);
}

QRect scaleDeclared(const QRect &declared, const TextMetrics &reference, const TextMetrics &actual)
{
    return {scaleHorizontal(declared.left(), reference, actual),
            scaleVertical(declared.top(), reference, actual),
            scaleHorizontal(declared.width(), reference, actual),
            scaleVertical(declared.height(), reference, actual)};
}

} // namespace corvalen
