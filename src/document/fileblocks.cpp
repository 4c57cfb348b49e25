#include "fileblocks.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvalen {

FileBlocks::FileBlocks(std::int64_t blockBytes) : blockBytes_(blockBytes) {}

std::int64_t FileBlocks::blockBytesFor(std::int64_t fileSize)
{
    std::int64_t block = 4096;
    while (fileSize / block > (std::int64_t(1) << 20))
        block *= 2;
    return block;
}

qsizetype FileBlocks::blockOfCharacter(std::int64_t pos) const
{
    // The last block that starts at or before pos; a block always holds characters.
    if (blocks() == 0)
        return 0;
    const auto it = std::upper_bound(characters_.begin() + 1, characters_.end() - 1, pos);
    return std::max<qsizetype>(qsizetype(it - characters_.begin()) - 1, 0);
}

qsizetype FileBlocks::blockOfBreak(std::int64_t index) const
{
    if (blocks() == 0)
        return 0;
    const auto it = std::upper_bound(breaks_.begin() + 1, breaks_.end() - 1, index);
    return std::max<qsizetype>(qsizetype(it - breaks_.begin()) - 1, 0);
}

namespace {

// What a block's line breaks are: its LF bytes, the CR LF pairs whose LF is in it after its
// own CR, and whether an LF follows something else than exactly one CR (a lone LF, or CR CR
// LF). before: the byte before the block.
struct Breaks {
    std::int64_t lf = 0;
    std::int64_t pairs = 0;
    bool irregular = false;
};

// One byte: at is the LF's position, in the block or the byte before it.
inline void countOne(const char *block, std::int64_t at, char before, Breaks &breaks)
{
    if (block[at] != '\n')
        return;
    ++breaks.lf;
    if (at == 0)
        return; // its CR, if any, was counted with the block before
    if (block[at - 1] != '\r') {
        breaks.irregular = true;
        return;
    }
    ++breaks.pairs;
    if ((at >= 2 ? block[at - 2] : before) == '\r')
        breaks.irregular = true;
}

// The bits set in a 16-bit mask, without the processor's instruction (not in the baseline).
inline int bitsIn(unsigned mask)
{
    mask = mask - ((mask >> 1) & 0x5555u);
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask + (mask >> 4)) & 0x0F0Fu;
    return int((mask + (mask >> 8)) & 0x1Fu);
}

Breaks countBreaks(const char *block, std::int64_t length, char before)
{
    Breaks breaks;
    std::int64_t i = 0;
    for (; i < std::min<std::int64_t>(length, 2); ++i)
        countOne(block, i, before, breaks);
#if defined(__SSE2__)
    // Sixteen bytes a step, each compared with the two bytes before it.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    int irregular = 0;
    for (; i + 16 <= length; i += 16) {
        const auto load = [&](std::int64_t from) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + from));
        };
        const __m128i isLf = _mm_cmpeq_epi8(load(i), lf);
        const int lfs = _mm_movemask_epi8(isLf);
        if (lfs == 0)
            continue;
        const __m128i crBefore = _mm_cmpeq_epi8(load(i - 1), cr);
        const __m128i crTwoBefore = _mm_cmpeq_epi8(load(i - 2), cr);
        const int pairs = _mm_movemask_epi8(_mm_and_si128(isLf, crBefore));
        breaks.lf += bitsIn(unsigned(lfs));
        breaks.pairs += bitsIn(unsigned(pairs));
        irregular |= lfs & ~pairs;
        irregular |= _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(isLf, crBefore), crTwoBefore));
    }
    breaks.irregular = breaks.irregular || irregular != 0;
#endif
    for (; i < length; ++i)
        countOne(block, i, before, breaks);
    return breaks;
}

} // namespace

void FileBlocks::add(const char *data, std::int64_t size, int next)
{
    for (std::int64_t at = 0; at < size; at += blockBytes_) {
        const char *block = data + at;
        const std::int64_t length = std::min(blockBytes_, size - at);
        const int after = at + length < size ? static_cast<unsigned char>(block[length]) : next;
        const Breaks breaks = countBreaks(block, length, last_);
        // A CR LF pair is one character, its CR dropped in the block the CR is in.
        std::int64_t dropped = breaks.pairs;
        bool verbatim = block[0] != '\n' && !breaks.irregular;
        // A block that ends with CR is never copied: what follows it is written as after a CR.
        if (block[length - 1] == '\r') {
            dropped += after == '\n';
            verbatim = false;
        }
        characters_.push_back(characters_.back() + length - dropped);
        breaks_.push_back(breaks_.back() + breaks.lf);
        verbatim_.push_back(verbatim);
        last_ = block[length - 1];
    }
    bytes_ += size;
    ended_ = next < 0;
}

FileBlocks FileBlocks::continuation() const
{
    FileBlocks more(blockBytes_);
    more.characters_.assign(1, characters());
    more.breaks_.assign(1, lineBreaks());
    more.bytes_ = bytes_;
    more.first_ = first_ + blocks();
    more.last_ = last_;
    return more;
}

void FileBlocks::append(const FileBlocks &more)
{
    Q_ASSERT(more.first_ == first_ + blocks() && more.characters_.front() == characters());
    characters_.insert(characters_.end(), more.characters_.begin() + 1, more.characters_.end());
    breaks_.insert(breaks_.end(), more.breaks_.begin() + 1, more.breaks_.end());
    verbatim_.insert(verbatim_.end(), more.verbatim_.begin(), more.verbatim_.end());
    bytes_ = more.bytes_;
    last_ = more.last_;
    ended_ = more.ended_;
}

} // namespace corvalen
