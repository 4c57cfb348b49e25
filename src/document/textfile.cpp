#include "textfile.h"

#include "base/errors.h"
#include "memorybudget.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvalen {

namespace {

[[noreturn]] void cannotOpen(const QString &path)
{
    throw EFOpenError(QStringLiteral("Cannot open file ") + path);
}

[[noreturn]] void tooLarge(const QString &path)
{
    throw EOutOfMemory(QStringLiteral("Not enough memory to open file ") + path);
}

[[noreturn]] void cannotCreate(const QString &path)
{
    throw EFCreateError(QStringLiteral("Cannot create file ") + path);
}

[[noreturn]] void writeFailed()
{
    throw EWriteError(QStringLiteral("Stream write error"));
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Gives up the descriptor without closing it.
    void release() { fd_ = -1; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes and reports whether the close went well: a close can be the first to tell of a
    // write that failed.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

int openRetrying(const char *path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, QByteArrayView bytes, off_t at)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), at + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The file a save writes to: a symbolic link is followed to its target, which need not exist
// yet, so that the link itself stays a link.
QString saveTarget(const QString &path)
{
    QString target = path;
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return target;
        target = info.symLinkTarget();
    }
    cannotCreate(path); // a loop of links
}

bool mayWrite(const QByteArray &nativePath)
{
    return ::faccessat(AT_FDCWD, nativePath.constData(), W_OK, AT_EACCESS) == 0;
}

QByteArray folderOf(const QString &target)
{
    return QFile::encodeName(QFileInfo(target).absolutePath());
}

// Whether the existing file can be replaced by a new one in its folder: the folder must
// take a new entry, and a sticky folder lets only the owners of the file or the folder
// rename over it.
bool mayReplace(const QString &target, const struct stat &file)
{
    const QByteArray folder = folderOf(target);
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    struct stat dir;
    if (::stat(folder.constData(), &dir) != 0)
        return false;
    const uid_t me = ::geteuid();
    if ((dir.st_mode & S_ISVTX) && me != 0 && file.st_uid != me && dir.st_uid != me)
        return false;
    return true;
}

// The names of a file's extended attributes (ACLs among them); nullopt when they cannot be
// listed.
std::optional<std::vector<QByteArray>>
attributeNames(const std::function<ssize_t(char *, size_t)> &list)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? std::optional(std::vector<QByteArray>{}) : std::nullopt;
        QByteArray names(size, Qt::Uninitialized);
        const ssize_t got = list(names.data(), size_t(names.size()));
        if (got < 0 && errno == ERANGE)
            continue; // grew meanwhile
        if (got < 0)
            return std::nullopt;
        std::vector<QByteArray> result;
        for (const QByteArray &name : names.left(got).split('\0'))
            if (!name.isEmpty())
                result.push_back(name);
        return result;
    }
    return std::nullopt;
}

std::optional<QByteArray> attributeValue(const QByteArray &file, const QByteArray &name)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(file.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t got =
            ::getxattr(file.constData(), name.constData(), value.data(), size_t(value.size()));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return std::nullopt;
        value.truncate(got);
        return value;
    }
    return std::nullopt;
}

// Gives the new file what the old one had: owner and group, extended attributes and ACLs,
// and exactly its mode. False when any of it cannot be given; the new file must then not
// replace the old one.
bool takeOver(int fd, const QByteArray &oldFile, const struct stat &old)
{
    struct stat fresh;
    if (::fstat(fd, &fresh) != 0)
        return false;
    if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;

    const auto oldNames = attributeNames(
        [&](char *list, size_t size) { return ::listxattr(oldFile.constData(), list, size); });
    const auto freshNames =
        attributeNames([&](char *list, size_t size) { return ::flistxattr(fd, list, size); });
    if (!oldNames || !freshNames)
        return false;
    // What the folder's default ACL gave the new file goes unless the old file had it too.
    for (const QByteArray &name : *freshNames)
        if (std::find(oldNames->begin(), oldNames->end(), name) == oldNames->end() &&
            ::fremovexattr(fd, name.constData()) != 0)
            return false;
    for (const QByteArray &name : *oldNames) {
        const auto value = attributeValue(oldFile, name);
        if (!value ||
            ::fsetxattr(fd, name.constData(), value->constData(), size_t(value->size()), 0) != 0)
            return false;
    }

    // Set last: chown drops set-id bits, and with an ACL the group bits are its mask.
    const mode_t mode = old.st_mode & 07777;
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &fresh) != 0)
        return false;
    return (fresh.st_mode & 07777) == mode && fresh.st_uid == old.st_uid &&
           fresh.st_gid == old.st_gid;
}

// A new file beside the target, for the bytes before they replace it. Created with the rights
// a new file gets here (umask, the folder's default ACL), or private when it is to take over
// an existing file's. Removed again unless it was renamed.
class TemporaryFile {
public:
    TemporaryFile(const QString &target, bool replacing)
    {
        const QByteArray base =
            folderOf(target) + '/' + '.' + QFile::encodeName(QFileInfo(target).fileName()) + '.';
        static const char letters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray name = base;
            for (int i = 0; i < 6; ++i)
                name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
            const int fd = openRetrying(name.constData(), O_WRONLY | O_CREAT | O_EXCL,
                                        replacing ? 0600 : 0666);
            if (fd >= 0) {
                fd_.reset(fd);
                name_ = name;
                return;
            }
            if (errno != EEXIST)
                return;
        }
    }
    ~TemporaryFile()
    {
        fd_.reset();
        if (!name_.isEmpty())
            ::unlink(name_.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return fd_.get() >= 0; }
    int fd() const { return fd_.get(); }
    bool close() { return fd_.close(); }
    bool renameTo(const QByteArray &target)
    {
        if (::rename(name_.constData(), target.constData()) != 0)
            return false;
        name_.clear();
        return true;
    }

private:
    Descriptor fd_;
    QByteArray name_;
};

// Closes the descriptor on a thread of its own, or here when no thread can be had.
void closeLater(Descriptor &descriptor)
{
    const int fd = descriptor.get();
    if (fd < 0)
        return;
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error &) {
        return; // the descriptor closes it
    }
    descriptor.release();
}

// Makes a rename in the folder survive a power cut.
void syncFolder(const QByteArray &folder)
{
    const Descriptor dir(openRetrying(folder.constData(), O_RDONLY | O_DIRECTORY));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

// Room for size bytes in the file, so that overwriting it cannot run out of space part way.
bool reserve(int fd, off_t size)
{
    if (size == 0)
        return true;
    // Keeping the size, the file reads as before until the first byte is written.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    return ::posix_fallocate(fd, 0, size) == 0;
}

// Writing over the existing file itself: for a file that is also known under other names,
// one whose owner a new file could not take, or when the folder takes no new file. The bytes
// are produced and their room reserved before the first byte changes; a failure after that
// (only a failing device) leaves the file partly overwritten.
void writeInPlace(const QString &path, const QByteArray &target,
                  const std::function<QByteArray()> &produce)
{
    Descriptor file(openRetrying(target.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK));
    struct stat info;
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        cannotCreate(path);
    const QByteArray bytes = produce();
    if (!reserve(file.get(), off_t(bytes.size())))
        writeFailed();
    if (!writeAll(file.get(), bytes, 0))
        writeFailed();
    if (off_t(bytes.size()) < info.st_size && ::ftruncate(file.get(), off_t(bytes.size())) != 0)
        writeFailed();
    if (::fsync(file.get()) != 0 && errno != EINVAL)
        writeFailed();
    if (!file.close())
        writeFailed();
}

constexpr qsizetype readPiece = 1 << 20;
constexpr off_t writeBehind = off_t(2) << 20;

// Maps the pages of a large buffer ahead of the reads that fill it, on a thread of its own:
// the kernel's first mapping of fresh memory costs about as much as the read itself, and this
// way the two go on side by side instead of the read stopping at every page to map it.
// (Large pages would map faster, but asking for them can stall a load for seconds while the
// kernel gathers free memory into them.)
class PagesAhead {
public:
    PagesAhead(char *data, qsizetype size)
    {
        constexpr qsizetype worthIt = 4 << 20;
        if (size < worthIt)
            return;
        try {
            thread_ = std::thread([this, data, size] { map(data, size); });
        } catch (const std::system_error &) {
            // No thread: the reads map the pages themselves.
        }
    }
    ~PagesAhead() { stop(); }
    PagesAhead(const PagesAhead &) = delete;
    PagesAhead &operator=(const PagesAhead &) = delete;

    // Before the buffer moves or goes.
    void stop()
    {
        stopped_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void map(char *data, qsizetype size)
    {
        constexpr std::uintptr_t step = std::uintptr_t(8) << 20;
        const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        auto at = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
        const auto end =
            (reinterpret_cast<std::uintptr_t>(data) + std::uintptr_t(size)) & ~(page - 1);
        while (at < end && !stopped_) {
            const std::uintptr_t length = std::min(step, end - at);
            // Older kernels refuse; the reads then map the pages as before.
            if (::madvise(reinterpret_cast<void *>(at), length, MADV_POPULATE_WRITE) != 0)
                return;
            at += length;
        }
    }

    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

} // namespace

QByteArray readWholeFile(const QString &path, const ArrivalStep &step)
{
    const QByteArray native = QFile::encodeName(path);
    // Checked before opening: opening a FIFO or a device could block or have effects.
    struct stat info;
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        cannotOpen(path);

    const Descriptor file(openRetrying(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        cannotOpen(path);
    // The path may have been swapped for something else between stat and open.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        cannotOpen(path);

    // Without a step the caller holds the file's bytes about twice at its peak (read and
    // converted); a step works in the buffer itself, which leaves room for little more.
    const std::int64_t budget = memoryBudget();
    const std::int64_t room = step ? budget - budget / 8 : budget / 2;
    const auto fits = [&](std::int64_t size) {
        return size <= room && size <= std::numeric_limits<qsizetype>::max() / 2;
    };
    if (!fits(info.st_size))
        tooLarge(path);

    QByteArray bytes;
    try {
        // One byte more than the stated size, so that the end is seen without a second
        // buffer. Kernel files state a size of 0 or of a page, whatever they hold: reading
        // goes on to the end, whatever the size said.
        bytes = QByteArray(qsizetype(info.st_size) + 1, Qt::Uninitialized);
        PagesAhead pagesAhead(bytes.data(), bytes.size());
        qsizetype kept = 0;
        for (;;) {
            if (kept == bytes.size()) {
                pagesAhead.stop();
                const qsizetype grown = std::max<qsizetype>(bytes.size() * 2, 64 * 1024);
                if (!fits(grown))
                    tooLarge(path);
                bytes.resize(grown);
            }
            // A piece at a time, so that each piece is still in the cache for the step.
            const ssize_t got = ::read(file.get(), bytes.data() + kept,
                                       size_t(std::min(bytes.size() - kept, readPiece)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                cannotOpen(path);
            if (got == 0) {
                if (step)
                    kept = step(bytes.data(), kept, true);
                break;
            }
            kept = step ? step(bytes.data(), kept + got, false) : kept + got;
        }
        bytes.truncate(kept);
        bytes.squeeze();
    } catch (const std::bad_alloc &) {
        tooLarge(path);
    }
    return bytes;
}

void writeWholeFile(const QString &path, const FileBytes &bytes)
{
    const QString target = saveTarget(path);
    const QByteArray native = QFile::encodeName(target);
    if (native.isEmpty())
        cannotCreate(path);

    // Writing in place needs every byte made before the first one on disk changes.
    const auto whole = [&] {
        QByteArray all;
        all.reserve(bytes.maxBytes);
        bytes.produce([&](QByteArrayView piece) { all.append(piece); });
        return all;
    };
    struct stat old;
    const bool exists = ::stat(native.constData(), &old) == 0;
    if (exists) {
        // A device or FIFO is never replaced by a regular file, nor written to.
        if (!S_ISREG(old.st_mode))
            cannotCreate(path);
        // A new file in the folder would ignore the old one being read-only.
        if (!mayWrite(native))
            cannotCreate(path);
        // A new file would split the names of a hard-linked file.
        if (old.st_nlink > 1 || !mayReplace(target, old)) {
            writeInPlace(path, native, whole);
            return;
        }
    }

    TemporaryFile file(target, exists);
    if (!file.isOpen() || (exists && !takeOver(file.fd(), native, old))) {
        if (exists) {
            writeInPlace(path, native, whole);
            return;
        }
        cannotCreate(path);
    }

    // The bytes go to the new file as they are made; the disk starts writing them out while
    // the rest are made, so the final sync has less left to wait for.
    off_t written = 0;
    off_t flushed = 0;
    bytes.produce([&](QByteArrayView piece) {
        if (!writeAll(file.fd(), piece, written))
            writeFailed();
        written += off_t(piece.size());
        if (written - flushed >= writeBehind) {
            ::sync_file_range(file.fd(), flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
            flushed = written;
        }
    });
    if (::fsync(file.fd()) != 0 || !file.close())
        writeFailed();
    // The replaced file is freed, its blocks and cached pages, when its name and its last
    // descriptor are gone: holding one across the rename and closing it afterwards on a thread
    // of its own keeps that work, which grows with the file, out of the save.
    Descriptor replaced(exists ? openRetrying(native.constData(), O_PATH | O_NOFOLLOW) : -1);
    if (!file.renameTo(native))
        cannotCreate(path);
    syncFolder(folderOf(target));
    closeLater(replaced);
}

void writeWholeFile(const QString &path, const std::function<QByteArray()> &produce)
{
    writeWholeFile(path, FileBytes{0, [&](const std::function<void(QByteArrayView)> &sink) {
                                       sink(produce());
                                   }});
}

} // namespace corvalen
