#pragma once

#include "fileblocks.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

class QObject;
struct stat;

namespace corvalen {

// What the error box says of a file whose bytes went while it was read.
QString shortened(const QString &path);

// A document file read where it lies: its bytes stay in the file (and the system's page
// cache), and only an index of its blocks and a few recently read pieces are in memory, so a
// file opens in the time of its first screen however large it is. Positions are characters of
// the document text: a CR LF pair is one LF.
//
// The index is built as the file is read, the first part at once and the rest on a thread of
// its own, in pieces the text grows by. Bytes that another program took away since (the file
// was truncated) read as NUL, and the loss is told once, later, on the thread that opened it.
// Everything but the indexing thread runs on the thread that opened the file.
class FileText {
public:
    // Opens a regular file and indexes its first indexNow bytes (all of a smaller file), in
    // blocks of blockBytes (0: as the file's size asks). Throws EFOpenError "Cannot open file
    // %s" when it cannot be opened or read, EReadError when it shrinks while the first part is
    // read.
    static std::shared_ptr<FileText> open(const QString &path, std::int64_t indexNow,
                                          std::int64_t blockBytes = 0);
    ~FileText();
    FileText(const FileText &) = delete;
    FileText &operator=(const FileText &) = delete;

    const QString &path() const { return path_; }
    int descriptor() const { return fd_; }
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }

    // Of the part indexed so far.
    std::int64_t size() const { return blocks_.characters(); }
    std::int64_t lineBreaks() const { return blocks_.lineBreaks(); }
    bool isIndexing() const { return !blocks_.ended() && !stop_; }
    // Indexes the rest on a thread of its own; grown is told after each part of it is in
    // (and at the end), on this thread, from its event loop.
    void indexRest(std::function<void()> grown);
    // Waits until the whole file is indexed, and takes it in; grown is told.
    void finishIndexing();
    // Indexes no more (the text ends where the index does: the file has nothing more that counts,
    // or nobody waits for it).
    void stopIndexing();
    // Tells nobody of growth or loss any more: the document went on to another text.
    void forget();
    // Indexes no more, taking in what was counted already (grown is told); the text ends there.
    void endIndexingHere();

    // Copies the count characters from pos to out, decoded through table.
    void read(std::int64_t pos, std::int64_t count, char16_t *out,
              const std::array<char16_t, 256> &table) const;
    bool contains(std::int64_t pos, std::int64_t count, char16_t c,
                  const std::array<char16_t, 256> &table) const;
    // Line breaks before pos; the position of the break with this index (from 0), or size().
    std::int64_t breaksBefore(std::int64_t pos) const;
    std::int64_t breakAt(std::int64_t index) const;
    // The characters of [pos, pos + count) in order as their bytes: as stretches of the file
    // (offset, length) for the whole blocks a save may copy as they are, when stretch is given,
    // and as bytes otherwise.
    using StretchOut = std::function<void(std::int64_t offset, std::int64_t length)>;
    void eachRun(std::int64_t pos, std::int64_t count,
                 const std::function<void(QByteArrayView)> &bytes,
                 const StretchOut &stretch = {}) const;

    // Before the file is written over in place: its bytes are copied to an unnamed file, which
    // is read from then on, so that the text, its history and its copies keep what they read.
    // Throws EFCreateError "Cannot create file %s" (the path given) when it cannot be done.
    void keepBytesApart(const QString &savedPath);

    // How many characters from the start are still there once bytes were found gone.
    std::int64_t keptCharacters() const;
    // Told from the event loop when bytes are found gone, again only when more went since.
    void onLost(std::function<void()> lost) { lost_ = std::move(lost); }
    // Whether the file is shorter now than the bytes read so far knew; a loss found here is
    // told as any other. Returns whether a loss is still to be told.
    bool checkSize() const;
    // The loss as it stands is told (by whoever asked checkSize()).
    void markTold() const { toldAt_ = lostAt_.load(); }

private:
    FileText(const QString &path, int fd, const struct ::stat &info, std::int64_t blockBytes);
    // The file's bytes around an offset, read once into a few recent spans.
    struct Span {
        const char *data = nullptr;
        std::int64_t offset = 0;
        std::int64_t length = 0;
        int next = -1; // the byte after the span, -1 at the end of the file
    };
    Span span(std::int64_t offset) const;
    // Reads length bytes at offset into out, NUL where the file ended early; returns how many
    // the file still had.
    std::int64_t readBytes(std::int64_t offset, std::int64_t length, char *out) const;
    void lose(std::int64_t offset) const;
    // The offset in the file of character pos, in its block (or of the CR of its pair).
    std::int64_t offsetOf(qsizetype block, std::int64_t pos, const Span &span) const;
    // Indexes whole blocks of bytes into blocks until the offset until (or the file's end);
    // false when the file came short, the bytes it had indexed.
    bool readBlocks(FileBlocks &blocks, std::int64_t until) const;
    void indexFrom(FileBlocks more);
    void takeIndexed();

    QString path_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::int64_t fileSize_ = 0;
    FileBlocks blocks_;

    struct Slot {
        std::int64_t index = -1;
        std::vector<char> bytes;
        Span span;
        std::uint64_t used = 0;
    };
    std::int64_t spanBytes_ = 0;
    mutable std::vector<Slot> slots_;
    mutable std::uint64_t clock_ = 0;

    mutable std::atomic<std::int64_t> lostAt_;
    mutable std::int64_t toldAt_ = 0; // the loss told last: bytes from here on gone
    std::function<void()> lost_;
    std::function<void()> grown_;
    std::unique_ptr<QObject> events_; // the opening thread's end of what the others post
    std::mutex indexedLock_;
    std::vector<FileBlocks> indexed_; // parts the thread counted, not yet taken in
    std::atomic<bool> stop_{false};
    std::thread indexer_;
};

} // namespace corvalen
