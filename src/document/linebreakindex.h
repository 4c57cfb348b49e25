#pragma once

#include "lineends.h"

#include <vector>

namespace corvalen {

// The line breaks of a text that only grows, counted per block: nothing per line, and a count
// or a search scans at most about one block.
struct LineBreakIndex {
    static constexpr qsizetype blockUnits = 256;
    std::vector<qsizetype> before{0}; // breaks before each block that has begun

    void clear() { before.assign(1, 0); }
    // Counts the blocks completed since the last call; the text is now size units long.
    template <typename Unit> void extend(const Unit *data, qsizetype size)
    {
        while (qsizetype(before.size()) * blockUnits <= size) {
            const qsizetype block = qsizetype(before.size()) - 1;
            before.push_back(before.back() + countLf(data + block * blockUnits, blockUnits));
        }
    }
    // Bytes come often and many at once (a load): their blocks are counted in one pass.
    void extend(const char *data, qsizetype size)
    {
        const qsizetype first = qsizetype(before.size()) - 1;
        const qsizetype blocks = size / blockUnits - first;
        if (blocks <= 0)
            return;
        before.resize(before.size() + std::size_t(blocks));
        qsizetype *counts = before.data() + first + 1;
        countLfPerBlock(data + first * blockUnits, blocks, blockUnits, counts);
        for (qsizetype b = 0; b < blocks; ++b)
            counts[b] += counts[b - 1];
    }
};

} // namespace corvalen
