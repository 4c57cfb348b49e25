/*
 * Gives access by character position to a text file whose bytes stay on disk. Opening indexes a
 * first part; a thread counts the rest into parts that wait under a lock until the opening thread
 * appends them. A reader finds the block of a position, gets a cached span of bytes around it and
 * walks from the block's start, passing over the CR of each CR LF pair. Whichever thread finds
 * bytes gone lowers one atomic offset, and the news is posted to the opening thread. The indexing
 * thread has to be joined before the descriptor is closed.
 */
#include "filetext.h"

#include "base/errors.h"
#include "filename.h"
#include "lineends.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvalen {

namespace {

// With blocks of at most 64 KB a span is 65536 bytes, so sixteen of them hold about 1 MB. Larger
// blocks make the spans, and so the cache, larger.
constexpr std::int64_t spanMinimum = 64 * 1024;
constexpr std::size_t spanCount = 16;
// The indexing thread reads this much at a time and hands its count over every part.
constexpr std::int64_t indexPiece = 1 << 20;
// With 200 MB left to index, the thread hands over parts of 64, 64, 64 and 8 MB, so the text grows
// four times and not once for each piece read.
constexpr std::int64_t indexPart = 64 << 20;

[[noreturn]] void cannotOpen(const QString &path)
{
    throw EFOpenError(QStringLiteral("Cannot open file ") + path);
}

} // namespace

QString shortened(const QString &path)
{
    return QStringLiteral("Cannot read file %1: another program made it shorter").arg(path);
}

namespace {

// As many bytes as the file has there, up to length; -1 on a read error.
std::int64_t readAt(int fd, std::int64_t offset, std::int64_t length, char *out)
{
    // pread may return fewer bytes than asked, so it is called again until length is reached or
    // the file ends. It leaves the descriptor's own position alone, which lets two threads read
    // through one descriptor.
    std::int64_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, out + got, std::size_t(length - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        // An error after some bytes gives back those bytes, which the caller sees as a short
        // count, just as at the end of the file.
        if (n < 0)
            return got > 0 ? got : -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

} // namespace

// lostAt_ and toldAt_ both start at the file's size: nothing is lost and nothing is left to tell.
// spanBytes_ is worked out from blocks_, so blocks_ must stay declared before it. events_ is made
// here so that it belongs to the opening thread, where the calls posted to it then run.
FileText::FileText(const QString &path, int fd, const struct ::stat &info, std::int64_t blockBytes)
    : path_(path), fd_(fd), device_(info.st_dev), inode_(info.st_ino), fileSize_(info.st_size),
      blocks_(blockBytes > 0 ? blockBytes : FileBlocks::blockBytesFor(info.st_size)),
      spanBytes_(std::max(spanMinimum, blocks_.blockBytes())), lostAt_(info.st_size),
      toldAt_(info.st_size), events_(std::make_unique<QObject>())
{
}

std::shared_ptr<FileText> FileText::open(const QString &path, std::int64_t indexNow,
                                         std::int64_t blockBytes)
{
    const QByteArray native = fileNameBytes(path);
    // Checked before opening: opening a FIFO or a device could block or have effects.
    struct stat info;
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        cannotOpen(path);
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting if the path has come to name a FIFO since the
        // check above.
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        cannotOpen(path);
    // The path may name another file by now, so the type is checked again on the descriptor, and
    // the size, device and inode kept are those of this second look.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        cannotOpen(path);
    }
    // From here on the object owns fd, so a throw below closes it through the destructor.
    std::shared_ptr<FileText> text(new FileText(path, fd, info, blockBytes));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    // The first part, whole blocks, so that the thread goes on at the start of one.
    FileBlocks &blocks = text->blocks_;
    const std::int64_t asked = std::clamp<std::int64_t>(indexNow, 0, text->fileSize_);
    // Rounded up: with blocks of 65536 bytes, 100000 bytes asked for become 2 blocks, or 131072
    // bytes. That may pass the end of the file, where readBlocks stops by itself.
    const std::int64_t wholeBlocks = (asked + blocks.blockBytes() - 1) / blocks.blockBytes();
    if (!text->readBlocks(blocks, wholeBlocks * blocks.blockBytes()))
        throw EReadError(shortened(path));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_NORMAL);
    return text;
}

FileText::~FileText()
{
    // The thread reads through fd_ and uses other members, so it is stopped and joined before
    // anything is closed or destroyed. Calls still queued are dropped along with events_.
    stop_ = true;
    if (indexer_.joinable())
        indexer_.join();
    ::close(fd_);
}

// --- reading ----------------------------------------------------------------------------------

std::int64_t FileText::readBytes(std::int64_t offset, std::int64_t length, char *out) const
{
    // Measured against the size at opening: fewer bytes than this are a loss, while bytes asked
    // for past the old end just become NUL.
    const std::int64_t expected = std::clamp<std::int64_t>(fileSize_ - offset, 0, length);
    std::int64_t got = readAt(fd_, offset, expected, out);
    got = std::max<std::int64_t>(got, 0);
    std::memset(out + got, 0, std::size_t(length - got));
    if (got < expected)
        lose(offset + got);
    return got;
}

void FileText::lose(std::int64_t offset) const
{
    // Lowers lostAt_ to offset unless it is that low already. A failed exchange loads the current
    // value into was, so the loop also ends once another thread has stored a lower offset.
    std::int64_t was = lostAt_.load();
    while (offset < was && !lostAt_.compare_exchange_weak(was, offset)) {
    }
    QObject *events = events_.get();
    // With no application object the call could not be delivered; lostAt_ still holds the loss for
    // checkSize and keptCharacters.
    if (!QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(
        events,
        [this] {
            // Several losses may be queued before the first call runs. That one tells of the
            // lowest offset, and the others find nothing below toldAt_.
            if (!lost_ || lostAt_.load() >= toldAt_)
                return;
            // Marked before the callback runs, so that a further loss found during it counts as
            // new.
            markTold();
            // The document may leave the file while it hears of the loss.
            const std::function<void()> lost = lost_;
            lost();
        },
        Qt::QueuedConnection);
}

// Spans start at multiples of spanBytes_: with 65536, offset 200000 lies in span 3, which starts
// at 196608. The data pointer holds only until its slot is filled with other bytes, so a span is
// for use at once and not for keeping.
FileText::Span FileText::span(std::int64_t offset) const
{
    const std::int64_t index = offset / spanBytes_;
    Slot *slot = nullptr;
    for (Slot &candidate : slots_) {
        if (candidate.index == index) {
            candidate.used = ++clock_;
            return candidate.span;
        }
    }
    if (slots_.size() < spanCount) {
        // Adding a slot may move the others, but a moved vector keeps its buffer, so data pointers
        // already handed out stay valid.
        slot = &slots_.emplace_back();
    } else {
        // With every slot taken, the one used longest ago, which has the lowest clock value, is
        // filled anew.
        slot = &*std::min_element(slots_.begin(), slots_.end(),
                                  [](const Slot &a, const Slot &b) { return a.used < b.used; });
    }
    const std::int64_t start = index * spanBytes_;
    // Cut where the index ends even if the file goes on, which is why takeIndexed has to drop the
    // cached spans.
    const std::int64_t length = std::clamp<std::int64_t>(blocks_.bytes() - start, 0, spanBytes_);
    const bool more = start + length < fileSize_;
    slot->bytes.resize(std::size_t(length + 1));
    // One byte more is read where the file goes on, so that a CR in the span's last place can be
    // told from the first half of a pair.
    readBytes(start, length + (more ? 1 : 0), slot->bytes.data());
    slot->index = index;
    slot->used = ++clock_;
    slot->span = {slot->bytes.data(), start, length,
                  more ? static_cast<unsigned char>(slot->bytes[std::size_t(length)]) : -1};
    return slot->span;
}

// Counts characters from the start of the block, which must lie in the given span. For the bytes
// a, CR, LF, b and position 2, it passes a (1 left), then the CR uncounted, then the LF (0 left),
// and returns offset 3, that of b. Position 1, the line break, gives offset 1, that of the CR.
std::int64_t FileText::offsetOf(qsizetype block, std::int64_t pos, const Span &span) const
{
    std::int64_t at = blocks_.blockStart(block);
    std::int64_t remaining = pos - blocks_.charactersBefore(block);
    const char *end = span.data + span.length;
    while (remaining > 0) {
        const char *from = span.data + (at - span.offset);
        if (from >= end)
            break;
        const std::int64_t looked = std::min<std::int64_t>(end - from, remaining);
        const void *cr = std::memchr(from, '\r', std::size_t(looked));
        if (!cr) {
            at += looked;
            remaining -= looked;
            continue;
        }
        const char *c = static_cast<const char *>(cr);
        at += c - from;
        remaining -= c - from;
        const int after = c + 1 < end ? static_cast<unsigned char>(c[1]) : span.next;
        ++at;
        // Before an LF the CR is not counted, as the LF will stand for the pair; any other CR is a
        // character of its own.
        if (after != '\n')
            --remaining;
    }
    return at;
}

void FileText::read(std::int64_t pos, std::int64_t count, char16_t *out,
                    const std::array<char16_t, 256> &table) const
{
    if (count <= 0)
        return;
    const qsizetype block = blocks_.blockOfCharacter(pos);
    Span s = span(blocks_.blockStart(block));
    std::int64_t at = offsetOf(block, pos, s);
    char16_t *const last = out + count;
    while (out < last) {
        // A long read runs over several spans, and the next one is fetched whenever at reaches the
        // end of the current one.
        if (at >= s.offset + s.length) {
            if (at >= blocks_.bytes())
                break;
            s = span(at);
        }
        const auto *from = reinterpret_cast<const unsigned char *>(s.data + (at - s.offset));
        const auto *end = reinterpret_cast<const unsigned char *>(s.data + s.length);
        const unsigned char *p = from;
        while (p < end && out < last) {
            const unsigned char c = *p++;
            if (c == '\r') {
                // For a CR at the very end of the span the follower is s.next, and the LF is then
                // written from the next span.
                const int after = p < end ? *p : s.next;
                if (after == '\n')
                    continue;
            }
            *out++ = table[c];
        }
        at += p - from;
    }
    // Past what the index holds nothing is read; the store never asks for it.
    std::fill(out, last, u'\0');
}

bool FileText::contains(std::int64_t pos, std::int64_t count, char16_t c,
                        const std::array<char16_t, 256> &table) const
{
    if (count <= 0)
        return false;
    const auto offsetAt = [&](std::int64_t at) {
        if (at >= size())
            return blocks_.bytes();
        const qsizetype block = blocks_.blockOfCharacter(at);
        return offsetOf(block, at, span(blocks_.blockStart(block)));
    };
    // The range is turned into file offsets once, so that the search can run over raw bytes
    // without decoding them.
    const std::int64_t from = offsetAt(pos);
    const std::int64_t to = offsetAt(pos + count);
    // The bytes that decode to c, each searched for many bytes a step; a CR that is half of a
    // line break is no CR of the text.
    for (int b = 0; b < 256; ++b) {
        // More than one byte value may decode to c, so each of them gets its own pass over the
        // range.
        if (table[std::size_t(b)] != c)
            continue;
        for (std::int64_t at = from; at < to;) {
            const Span s = span(at);
            if (s.length == 0)
                break;
            const char *p = s.data + (at - s.offset);
            // The last span is cut at to, so that a match behind the range does not count.
            const char *end = s.data + std::min(s.length, to - s.offset);
            for (const char *found;
                 (found = static_cast<const char *>(std::memchr(p, b, std::size_t(end - p))));
                 p = found + 1) {
                const int after =
                    found + 1 < s.data + s.length ? static_cast<unsigned char>(found[1]) : s.next;
                if (b != '\r' || after != '\n')
                    return true;
            }
            at = end - s.data + s.offset;
        }
    }
    return false;
}

std::int64_t FileText::breaksBefore(std::int64_t pos) const
{
    if (pos >= size())
        return lineBreaks();
    if (pos <= 0)
        return 0;
    const qsizetype block = blocks_.blockOfCharacter(pos);
    const Span s = span(blocks_.blockStart(block));
    const std::int64_t at = offsetOf(block, pos, s);
    const std::int64_t start = blocks_.blockStart(block);
    // When pos is itself a line break made of a pair, at is the offset of its CR, so its LF is not
    // counted as lying before it.
    return blocks_.breaksBefore(block) + countLf(s.data + (start - s.offset), at - start);
}

std::int64_t FileText::breakAt(std::int64_t index) const
{
    if (index < 0 || index >= lineBreaks())
        return size();
    const qsizetype block = blocks_.blockOfBreak(index);
    const Span s = span(blocks_.blockStart(block));
    const std::int64_t start = blocks_.blockStart(block);
    const char *from = s.data + (start - s.offset);
    // The scan takes the whole block from this one span, so a block must not reach beyond its
    // span.
    const char *end = from + blocks_.blockLength(block);
    std::int64_t seen = blocks_.breaksBefore(block);
    std::int64_t dropped = 0;
    for (const char *lf = from;
         (lf = static_cast<const char *>(std::memchr(lf, '\n', std::size_t(end - lf)))); ++lf) {
        if (lf > from && lf[-1] == '\r')
            ++dropped;
        // If the block starts at character 100 with the bytes a, b, CR, LF, c, d, CR, LF, its
        // second LF is at byte 7 with 2 CRs dropped, so that break is at 105.
        if (seen++ == index)
            return blocks_.charactersBefore(block) + (lf - from) - dropped;
    }
    return size(); // the bytes are gone
}

void FileText::eachRun(std::int64_t pos, std::int64_t count,
                       const std::function<void(QByteArrayView)> &bytes,
                       const StretchOut &stretch) const
{
    const std::int64_t end = std::min(pos + count, size());
    // Room is made when the first bytes come: a text of stretches alone needs none.
    std::vector<char> buffer;
    constexpr std::size_t bufferBytes = 1 << 20;
    const auto flush = [&] {
        if (!buffer.empty())
            bytes(QByteArrayView(buffer.data(), qsizetype(buffer.size())));
        buffer.clear();
    };
    std::int64_t at = pos;
    while (at < end) {
        qsizetype block = blocks_.blockOfCharacter(at);
        const auto wholeBlock = [&](qsizetype b) {
            return b < blocks_.blocks() && blocks_.charactersBefore(b + 1) <= end &&
                   blocks_.isVerbatim(b);
        };
        // A stretch starts only at the first character of a block and takes in whole blocks ending
        // at or before end; neighbours are joined into one call.
        if (stretch && at == blocks_.charactersBefore(block) && wholeBlock(block)) {
            const std::int64_t offset = blocks_.blockStart(block);
            std::int64_t length = 0;
            for (; wholeBlock(block); ++block) {
                length += blocks_.blockLength(block);
                at = blocks_.charactersBefore(block + 1);
            }
            // The bytes gathered so far come earlier in the text, so they must go out before the
            // stretch.
            flush();
            stretch(offset, length);
            continue;
        }
        // The characters of this block from at on, as bytes with the CR of each pair dropped.
        const std::int64_t to = std::min(end, blocks_.charactersBefore(block + 1));
        // The size is checked only after a block is done, so room for one block above the limit
        // keeps the buffer from growing.
        if (buffer.capacity() == 0)
            buffer.reserve(bufferBytes + std::size_t(blocks_.blockBytes()));
        const Span s = span(blocks_.blockStart(block));
        const std::int64_t offset = offsetOf(block, at, s);
        const char *p = s.data + (offset - s.offset);
        const char *spanEnd = s.data + s.length;
        std::int64_t wanted = to - at;
        while (wanted > 0 && p < spanEnd) {
            // Runs between CRs go as they are; a CR is dropped when LF follows it.
            const std::int64_t looked = std::min<std::int64_t>(spanEnd - p, wanted);
            const void *cr = std::memchr(p, '\r', std::size_t(looked));
            const std::int64_t run = cr ? static_cast<const char *>(cr) - p : looked;
            buffer.insert(buffer.end(), p, p + run);
            p += run;
            wanted -= run;
            if (!cr || wanted == 0)
                continue;
            ++p;
            // The bytes a, CR, LF, b, CR, c go out as a, LF, b, CR, c: the CR of the pair is left
            // out and the lone one is put back and counted.
            if ((p < spanEnd ? static_cast<unsigned char>(*p) : s.next) != '\n') {
                buffer.push_back('\r');
                --wanted;
            }
        }
        // Taken from the index and not from what was copied, so the loop moves on even if the span
        // ran out early.
        at = to;
        if (buffer.size() >= bufferBytes)
            flush();
    }
    flush();
}

std::int64_t FileText::keptCharacters() const
{
    // A read far on finds the bytes gone where it looked; they may have gone from earlier on.
    std::int64_t lost = lostAt_.load();
    struct stat info;
    if (::fstat(fd_, &info) == 0)
        lost = std::min<std::int64_t>(lost, info.st_size);
    if (lost >= blocks_.bytes())
        return size();
    // The index counts the blocks before this one; only the part of this block that is left has to
    // be read.
    const qsizetype block = qsizetype(lost / blocks_.blockBytes());
    const std::int64_t start = blocks_.blockStart(block);
    std::vector<char> bytes(std::size_t(lost - start));
    // Read from the file and not through span(), whose cached bytes may be older than the loss.
    const std::int64_t got =
        std::max<std::int64_t>(readAt(fd_, start, lost - start, bytes.data()), 0);
    // If a, b, CR, LF, c, d, CR are left, the 7 bytes lose one for the pair and one for the last
    // CR, which gives 5 characters.
    std::int64_t characters = got;
    for (std::int64_t i = 1; i < got; ++i)
        characters -= bytes[std::size_t(i)] == '\n' && bytes[std::size_t(i - 1)] == '\r';
    // A CR left last may have been the start of a line break whose LF went.
    if (got > 0 && bytes[std::size_t(got - 1)] == '\r')
        --characters;
    return blocks_.charactersBefore(block) + characters;
}

// --- indexing the rest --------------------------------------------------------------------------

void FileText::indexRest(std::function<void()> grown)
{
    grown_ = std::move(grown);
    // Nothing is started when the index is complete, when indexing was stopped or when the thread
    // is there already.
    if (blocks_.ended() || stop_ || indexer_.joinable())
        return;
    try {
        // The thread works on a FileBlocks of its own and leaves blocks_ to the opening thread, so
        // readers need no lock.
        indexer_ = std::thread(
            [this, more = blocks_.continuation()]() mutable { indexFrom(std::move(more)); });
    } catch (const std::system_error &) {
        // Without a thread the rest is indexed right here, and grown is told before indexRest
        // returns.
        finishIndexing();
    }
}

bool FileText::readBlocks(FileBlocks &blocks, std::int64_t until) const
{
    const std::int64_t piece = std::max(indexPiece, blocks.blockBytes());
    std::vector<char> buffer;
    // The size at opening is the limit, so bytes appended to the file later do not enter the
    // index.
    while (blocks.bytes() < std::min(until, fileSize_) && !stop_) {
        const std::int64_t at = blocks.bytes();
        // A byte beyond the piece is read as well, because the index is given the byte that
        // follows each piece.
        const std::int64_t wanted = std::min({piece, until - at, fileSize_ - at});
        const std::int64_t expected = std::min(wanted + 1, fileSize_ - at);
        buffer.resize(std::size_t(wanted + 1));
        const std::int64_t got =
            std::max<std::int64_t>(readAt(fd_, at, wanted + 1, buffer.data()), 0);
        if (got < expected) {
            // The file ends earlier now: the text ends where its bytes do.
            const std::int64_t whole = std::min(got, wanted);
            // When just the byte after the piece is missing, got equals wanted, and the piece goes
            // in complete but with -1 for its follower.
            blocks.add(buffer.data(), whole, -1);
            lose(at + whole);
            return false;
        }
        blocks.add(buffer.data(), wanted,
                   at + wanted == fileSize_
                       ? -1
                       : static_cast<unsigned char>(buffer[std::size_t(wanted)]));
    }
    // An empty file never enters the loop, so its end is passed on here.
    if (fileSize_ == 0)
        blocks.add(nullptr, 0, -1);
    // Also reached when stop_ ended the loop early: only missing bytes give false.
    return true;
}

void FileText::indexFrom(FileBlocks more)
{
    // Handed over a part at a time.
    while (!stop_) {
        const bool whole = readBlocks(more, more.bytes() + indexPart);
        {
            const std::lock_guard lock(indexedLock_);
            // A part that came short or was cut off by stop_ is queued too; whether it counts is
            // up to the opening thread.
            indexed_.push_back(more);
        }
        if (QCoreApplication::instance())
            QMetaObject::invokeMethod(
                events_.get(), [this] { takeIndexed(); }, Qt::QueuedConnection);
        if (!whole || more.ended())
            return;
        more = more.continuation();
    }
}

void FileText::takeIndexed()
{
    std::vector<FileBlocks> parts;
    {
        const std::lock_guard lock(indexedLock_);
        // Swapping keeps the lock short, and the appending is done outside it. A queued call that
        // comes after another took everything finds no parts and tells nobody.
        parts.swap(indexed_);
    }
    if (parts.empty())
        return;
    for (const FileBlocks &part : parts)
        blocks_.append(part);
    // The spans read before may stop where the index did.
    for (Slot &slot : slots_)
        slot.index = -1;
    if (grown_)
        grown_();
}

void FileText::finishIndexing()
{
    // Once the thread has ended, every part it counted is in indexed_, and takeIndexed takes them
    // in with one call of grown_.
    if (indexer_.joinable())
        indexer_.join();
    else if (isIndexing())
        indexFrom(blocks_.continuation());
    takeIndexed();
}

void FileText::endIndexingHere()
{
    stop_ = true;
    if (indexer_.joinable())
        indexer_.join();
    takeIndexed();
}

// fd_ is replaced only after the last byte is copied, so a failure leaves the text reading from
// its old file. No lock guards the change, so no other thread may be reading through fd_ at that
// time.
void FileText::keepBytesApart(const QString &savedPath)
{
    const auto cannot = [&] {
        throw EFCreateError(QStringLiteral("Cannot create file ") + savedPath);
    };
    // Beside the file where its folder takes one (blocks may be shared), or else in the
    // temporary folder.
    const QByteArray native = fileNameBytes(path_);
    const qsizetype slash = native.lastIndexOf('/');
    // /a/b.txt gives /a, /b.txt gives / and b.txt gives the current folder.
    const QByteArray folder = slash > 0 ? native.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    int copy = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (copy < 0)
        copy = ::open(QFile::encodeName(QDir::tempPath()).constData(),
                      O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (copy < 0)
        cannot();
    std::int64_t done = 0;
    std::vector<char> buffer;
    while (done < fileSize_) {
        loff_t from = done;
        const ssize_t n =
            ::copy_file_range(fd_, &from, copy, nullptr, std::size_t(fileSize_ - done), 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Where the kernel does not copy between these files, a buffer does.
        buffer.resize(1 << 20);
        const std::int64_t got =
            readAt(fd_, done, std::min<std::int64_t>(fileSize_ - done, 1 << 20), buffer.data());
        // A source that ends early gives 0 here and fails as well, since the index counts on all
        // fileSize_ bytes.
        if (got <= 0 || ::pwrite(copy, buffer.data(), std::size_t(got), off_t(done)) != got) {
            ::close(copy);
            cannot();
        }
        done += got;
    }
    ::close(fd_);
    fd_ = copy;
}

bool FileText::checkSize() const
{
    struct stat info;
    if (::fstat(fd_, &info) == 0 && info.st_size < std::min(lostAt_.load(), fileSize_))
        lose(info.st_size);
    // Stays true from the moment a loss is found until markTold() is called, here or by the posted
    // call.
    return lostAt_.load() < toldAt_;
}

void FileText::forget()
{
    // Calls already queued may still arrive; they find both functions empty and tell nobody.
    grown_ = nullptr;
    lost_ = nullptr;
}

void FileText::stopIndexing()
{
    stop_ = true;
    if (indexer_.joinable())
        indexer_.join();
    // What the thread counted is dropped: the text ends where it did.
    const std::lock_guard lock(indexedLock_);
    // A takeIndexed call still in the queue then finds nothing, so the text cannot grow after this
    // returns.
    indexed_.clear();
}

} // namespace corvalen
