#pragma once

#include <QtGlobal>
#include <cstdint>
#include <vector>

namespace corvalen {

// A file's bytes as document text, counted a block at a time: a CR followed by LF is dropped
// (the pair is one line break), every other byte is one character. Per block it keeps the
// characters and line breaks before it and whether a save may copy it as it is, so the index
// of a file costs a few bytes per block, whatever its lines.
class FileBlocks {
public:
    // blockBytes: a power of two.
    explicit FileBlocks(std::int64_t blockBytes = 4096);
    // The block size for a file of this size: the blocks stay about a million at most.
    static std::int64_t blockBytesFor(std::int64_t fileSize);

    std::int64_t blockBytes() const { return blockBytes_; }
    // Blocks indexed; all are whole but the last once the end was seen.
    qsizetype blocks() const { return qsizetype(verbatim_.size()); }
    std::int64_t bytes() const { return bytes_; }
    bool ended() const { return ended_; }
    std::int64_t characters() const { return characters_.back(); }
    std::int64_t lineBreaks() const { return breaks_.back(); }
    std::int64_t charactersBefore(qsizetype block) const { return characters_[std::size_t(block)]; }
    std::int64_t breaksBefore(qsizetype block) const { return breaks_[std::size_t(block)]; }
    std::int64_t blockStart(qsizetype block) const { return std::int64_t(block) * blockBytes_; }
    std::int64_t blockLength(qsizetype block) const
    {
        return std::min(blockBytes_, bytes_ - blockStart(block));
    }
    // Written by a save as its bytes, unchanged, in the same code page: it neither starts with
    // LF nor ends with CR, and every LF in it follows one CR (no lone LF and no CR CR LF, which
    // the format writes otherwise).
    bool isVerbatim(qsizetype block) const { return verbatim_[std::size_t(block)] != 0; }

    // The block that holds character pos (the last one when pos is the end), and the one that
    // holds line break index.
    qsizetype blockOfCharacter(std::int64_t pos) const;
    qsizetype blockOfBreak(std::int64_t index) const;

    // Indexes the bytes that follow those indexed: whole blocks, or, with next < 0 (the file
    // ends after them), any number. next is the byte after them.
    void add(const char *data, std::int64_t size, int next);
    // Takes the blocks another index of the same file counted from where this one stopped.
    void append(const FileBlocks &more);
    // Where this index stops, so that another can go on from there.
    FileBlocks continuation() const;

private:
    std::int64_t blockBytes_;
    std::vector<std::int64_t> characters_{0};
    std::vector<std::int64_t> breaks_{0};
    std::vector<std::uint8_t> verbatim_;
    std::int64_t bytes_ = 0;
    qsizetype first_ = 0; // blocks before this index's own, for a continuation
    char last_ = 0;       // the byte before the next block
    bool ended_ = false;
};

} // namespace corvalen
