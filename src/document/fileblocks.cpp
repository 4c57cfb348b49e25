#include "fileblocks.h"

#include <algorithm>
#include <cstring>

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

void FileBlocks::add(const char *data, std::int64_t size, int next)
{
    for (std::int64_t at = 0; at < size; at += blockBytes_) {
        const char *block = data + at;
        const std::int64_t length = std::min(blockBytes_, size - at);
        const int after = at + length < size ? static_cast<unsigned char>(block[length]) : next;
        std::int64_t breaks = 0;
        std::int64_t dropped = 0;
        bool verbatim = block[0] != '\n';
        // Each LF: a pair when the byte before is CR in this block (a CR at the end of the
        // block before was counted there).
        for (const char *lf = block; (lf = static_cast<const char *>(
                                          std::memchr(lf, '\n', std::size_t(block + length - lf))));
             ++lf) {
            ++breaks;
            if (lf == block)
                continue;
            if (lf[-1] != '\r') {
                verbatim = false;
                continue;
            }
            ++dropped;
            const char beforeCr = lf - 1 == block ? last_ : lf[-2];
            if (beforeCr == '\r')
                verbatim = false;
        }
        // A block that ends with CR is never copied: what follows it is written as after a CR.
        if (block[length - 1] == '\r') {
            dropped += after == '\n';
            verbatim = false;
        }
        characters_.push_back(characters_.back() + length - dropped);
        breaks_.push_back(breaks_.back() + breaks);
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
