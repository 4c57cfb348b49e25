#include "textfile.h"

#include "base/errors.h"
#include "filename.h"
#include "memorybudget.h"
#include "savetarget.h"

#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

[[noreturn]] void readFailed()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

[[noreturn]] void tooLargeToSave(const QString &path)
{
    throw EOutOfMemory(QStringLiteral("Not enough memory to save file %1").arg(path));
}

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

// Reads length bytes of the file from offset; false when it ends before them or cannot be read.
bool readAll(int fd, char *data, std::int64_t length, std::int64_t offset)
{
    std::int64_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, data + done, size_t(std::min<std::int64_t>(length - done, 1 << 30)),
                    off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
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
        if (size == 0)
            return std::vector<QByteArray>{};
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

// Why a step of a save failed: because of rights or what the file system allows, which the
// write in place may get round, or for any other reason (no space, a failing device), which
// is an error.
bool refused(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENOTSUP ||
           error == EOPNOTSUPP;
}

QByteArray procPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// The saver's rights to write the file itself, not to a link.
bool mayWrite(const SaveTarget &target)
{
    return ::faccessat(target.folder.get(), target.name.constData(), W_OK,
                       AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the existing file can be replaced by a new one in its folder: the folder must
// take a new entry, and a sticky folder lets only the owners of the file or the folder
// rename over it.
bool mayReplace(const SaveTarget &target)
{
    if (::faccessat(target.folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    struct stat dir;
    if (::fstat(target.folder.get(), &dir) != 0)
        return false;
    const uid_t me = ::geteuid();
    if ((dir.st_mode & S_ISVTX) && me != 0 && target.file->st_uid != me && dir.st_uid != me)
        return false;
    return true;
}

enum class Taken {
    yes,
    refused, // the new file may not have it: written in place instead
    failed,  // an error
};

Taken failure()
{
    return refused(errno) ? Taken::refused : Taken::failed;
}

// Gives the new file what the old one had: owner and group, extended attributes and ACLs,
// and exactly its mode. Unless all of it could be given, the new file must not replace the
// old one.
Taken takeOver(int fd, const QByteArray &oldFile, const struct stat &old)
{
    struct stat fresh;
    if (::fstat(fd, &fresh) != 0)
        return Taken::failed;
    if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return failure();

    const auto oldNames = attributeNames(
        [&](char *list, size_t size) { return ::listxattr(oldFile.constData(), list, size); });
    if (!oldNames)
        return failure();
    const auto freshNames =
        attributeNames([&](char *list, size_t size) { return ::flistxattr(fd, list, size); });
    if (!freshNames)
        return failure();
    // What the folder's default ACL gave the new file goes unless the old file had it too.
    for (const QByteArray &name : *freshNames)
        if (std::find(oldNames->begin(), oldNames->end(), name) == oldNames->end() &&
            ::fremovexattr(fd, name.constData()) != 0)
            return failure();
    for (const QByteArray &name : *oldNames) {
        const auto value = attributeValue(oldFile, name);
        if (!value)
            return failure();
        if (::fsetxattr(fd, name.constData(), value->constData(), size_t(value->size()), 0) != 0)
            return failure();
    }

    // Set last: chown drops set-id bits, and with an ACL the group bits are its mask.
    const mode_t mode = old.st_mode & 07777;
    if (::fchmod(fd, mode) != 0)
        return failure();
    if (::fstat(fd, &fresh) != 0)
        return Taken::failed;
    // A set-group-id bit the saver may not set is dropped without an error.
    return (fresh.st_mode & 07777) == mode && fresh.st_uid == old.st_uid &&
                   fresh.st_gid == old.st_gid
               ? Taken::yes
               : Taken::refused;
}

// A name no file in the folder has: base followed by six letters.
template <typename Use> bool withFreeName(const QByteArray &base, const Use &use)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = base;
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        if (use(name))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// A new file in the target's folder, for the bytes before they replace it: a file without a
// name (O_TMPFILE) where the file system has them, so that a save that is killed leaves
// nothing behind, else a hidden one beside the target, removed again unless it took the
// target's name. Created with the rights a new file gets here (umask, the folder's default
// ACL), or private when it is to take over an existing file's.
class NewFile {
public:
    NewFile(const SaveTarget &target, bool replacing)
        : folder_(target.folder.get()), base_('.' + target.name + '.')
    {
        const mode_t mode = replacing ? 0600 : 0666;
        int fd;
        do {
            fd = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            fd_.reset(fd);
            return;
        }
        // Only a file system or kernel without unnamed files chooses the named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error_ = errno;
            return;
        }
        withFreeName(base_, [&](const QByteArray &name) {
            const int fd = ::openat(folder_, name.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0)
                return false;
            fd_.reset(fd);
            name_ = name;
            return true;
        });
        if (fd_.get() < 0)
            error_ = errno;
    }
    ~NewFile()
    {
        fd_.reset();
        if (!name_.isEmpty())
            ::unlinkat(folder_, name_.constData(), 0);
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    bool isOpen() const { return fd_.get() >= 0; }
    // Why it could not be created.
    int error() const { return error_; }
    int fd() const { return fd_.get(); }

    // Gives the file the target's name, replacing what has it: one rename, so that the name
    // holds the old file or the new one at every moment.
    bool takeName(const QByteArray &target, bool replacing)
    {
        if (name_.isEmpty()) {
            // An unnamed file can only be linked to a name no file has: straight to the
            // target when it is new, else to a hidden name that is renamed at once, so
            // that a kill between the two is all that can leave it behind.
            const auto link = [&](const QByteArray &name) {
                if (::linkat(AT_FDCWD, procPath(fd_.get()).constData(), folder_, name.constData(),
                             AT_SYMLINK_FOLLOW) == 0)
                    return true;
                // Without /proc; needs the right to open files by handle.
                return errno == ENOENT &&
                       ::linkat(fd_.get(), "", folder_, name.constData(), AT_EMPTY_PATH) == 0;
            };
            if (!replacing)
                return link(target);
            if (!withFreeName(base_, [&](const QByteArray &name) {
                    if (!link(name))
                        return false;
                    name_ = name;
                    return true;
                }))
                return false;
        }
        if (::renameat(folder_, name_.constData(), folder_, target.constData()) != 0)
            return false;
        name_.clear();
        return true;
    }

    bool close() { return fd_.close(); }

private:
    int folder_;
    QByteArray base_;
    Descriptor fd_;
    QByteArray name_; // while the file has a name of its own
    int error_ = 0;
};

// Closes descriptors on a thread of its own, one for the whole process, started by the first
// save that needs it: starting a thread costs about half a millisecond, as much as a tenth of
// the save of a few megabytes. Never destroyed: descriptors handed to it before the process
// exits are closed by the exit.
class Closer {
public:
    static Closer &instance()
    {
        static Closer *const closer = new Closer;
        return *closer;
    }

    // Whether the descriptor is the closer's now; false when no thread can be had.
    bool take(int fd)
    {
        const std::lock_guard lock(mutex_);
        if (!started_) {
            try {
                std::thread([this] { run(); }).detach();
            } catch (const std::system_error &) {
                return false;
            }
            started_ = true;
        }
        waiting_.push_back(fd);
        arrived_.notify_one();
        return true;
    }

private:
    Closer() = default;

    [[noreturn]] void run()
    {
        for (;;) {
            std::unique_lock lock(mutex_);
            arrived_.wait(lock, [this] { return !waiting_.empty(); });
            const int fd = waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            ::close(fd);
        }
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<int> waiting_;
    bool started_ = false;
};

// Closes the descriptor on the closing thread, or here when no thread can be had.
void closeLater(Descriptor &descriptor)
{
    const int fd = descriptor.get();
    if (fd < 0 || !Closer::instance().take(fd))
        return; // the descriptor closes it
    descriptor.release();
}

// Makes the names in the folder survive a power cut. A folder the saver may not read cannot
// be synced, and is not an error; a sync that fails is.
bool syncFolder(int folder)
{
    int fd;
    do {
        fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == EACCES;
    Descriptor dir(fd);
    return ::fsync(dir.get()) == 0 || errno == EINVAL;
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

bool syncFile(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL;
}

// The complete new text beside a file written in place, on disk before the first byte of the
// file changes, so that a save killed part way leaves the text under a name that says what it
// is. Removed once the file holds the text, and also when the file was not touched.
class TextBeside {
public:
    static QByteArray suffix() { return QByteArrayLiteral(".corvalen-save"); }

    TextBeside(const SaveTarget &target) : folder_(target.folder.get())
    {
        // A name left by an earlier save is not taken: it may hold the only copy of a text.
        for (int n = 1; n <= 100 && fd_.get() < 0; ++n) {
            QByteArray name = target.name + suffix();
            if (n > 1)
                name += '-' + QByteArray::number(n);
            int fd;
            do {
                fd = ::openat(folder_, name.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            } while (fd < 0 && errno == EINTR);
            if (fd >= 0) {
                fd_.reset(fd);
                name_ = name;
            } else if (errno != EEXIST) {
                break;
            }
        }
        error_ = fd_.get() < 0 ? errno : 0;
    }
    ~TextBeside()
    {
        if (!name_.isEmpty() && !kept_)
            ::unlinkat(folder_, name_.constData(), 0);
    }
    TextBeside(const TextBeside &) = delete;
    TextBeside &operator=(const TextBeside &) = delete;

    bool isOpen() const { return fd_.get() >= 0; }
    int error() const { return error_; }

    // The text and its name on the disk.
    bool write(const QByteArray &bytes)
    {
        return writeAll(fd_.get(), bytes, 0) && syncFile(fd_.get()) && fd_.close() &&
               syncFolder(folder_);
    }
    // The file may be neither the old text nor the new: the new one stays beside it.
    void keep() { kept_ = true; }
    // The file holds the text.
    void remove()
    {
        if (!name_.isEmpty())
            ::unlinkat(folder_, name_.constData(), 0);
        name_.clear();
    }

private:
    int folder_;
    Descriptor fd_;
    QByteArray name_;
    int error_ = 0;
    bool kept_ = false;
};

// Every byte of a save in memory, stretches read as they come: what a write in place needs
// before the first byte of the file changes, since a stretch may be of that very file.
class StagedBytes final : public SaveSink {
public:
    explicit StagedBytes(qsizetype expected) { bytes_.reserve(expected); }

    void bytes(QByteArrayView bytes) override { bytes_.append(bytes); }
    void stretch(const FileStretch &stretch) override
    {
        if (stretch.length <= 0)
            return;
        const qsizetype at = bytes_.size();
        bytes_.resize(at + qsizetype(stretch.length));
        if (!readAll(stretch.fd, bytes_.data() + at, stretch.length, stretch.offset))
            readFailed();
    }

    const QByteArray &all() const { return bytes_; }

private:
    QByteArray bytes_;
};

// Writing over the existing file itself: for a file that is also known under other names,
// one whose owner a new file could not take, or when the folder takes no new file. The bytes
// are produced, their room reserved and, where the folder takes a file, a copy of them synced
// beside the file before its first byte changes.
void writeInPlace(const QString &path, const SaveTarget &target, const FileBytes &produced)
{
    Descriptor file(openExamined(target.folder.get(), target.name, *target.file,
                                 O_WRONLY | O_NOCTTY | O_NONBLOCK));
    struct stat info;
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        cannotCreate(path);
    // All of it is held at once; the rest of the program keeps some room.
    const std::int64_t budget = memoryBudget();
    if (produced.maxBytes > budget - budget / 8)
        tooLargeToSave(path);
    std::optional<StagedBytes> staged;
    try {
        staged.emplace(produced.maxBytes);
        produced.produce(*staged);
    } catch (const std::bad_alloc &) {
        tooLargeToSave(path);
    }
    const QByteArray &bytes = staged->all();
    if (produced.beforeWritingOver)
        produced.beforeWritingOver(info.st_dev, info.st_ino);
    if (!reserve(file.get(), off_t(bytes.size())))
        writeFailed();
    TextBeside beside(target);
    // A folder that takes no new file has no room for the copy either.
    if (!beside.isOpen() && !refused(beside.error()))
        writeFailed();
    if (beside.isOpen() && !beside.write(bytes))
        writeFailed();

    // From here on the file may hold neither text until it is done.
    beside.keep();
    if (!writeAll(file.get(), bytes, 0))
        writeFailed();
    if (off_t(bytes.size()) < info.st_size && ::ftruncate(file.get(), off_t(bytes.size())) != 0)
        writeFailed();
    if (!syncFile(file.get()) || !file.close())
        writeFailed();
    beside.remove();
}

// The disk writes a save out while the rest is made: each window's writeback is started as
// soon as it is written, and the one some windows back is waited for, so that the pages not yet
// on the disk stay few and the final sync has little left to wait for.
constexpr off_t writeBehind = off_t(2) << 20;
constexpr int windowsInFlight = 8;
constexpr std::int64_t copyPiece = 1 << 20;
// The most one copy by the kernel is asked for where it writes the bytes: a window, so that the
// writeback follows it closely. Where the file system shares the blocks instead, a call costs
// next to nothing (10 GB in 160 calls take 3 ms), and calls are larger.
constexpr std::int64_t copyCallSharing = std::int64_t(64) << 20;
// Bytes after a stretch that may be the file's own bytes up to the next one: held to be
// compared with it.
constexpr qsizetype heldAtMost = 64 * 1024;

// Why the kernel would not copy between two files, where reading and writing can.
bool copyRefused(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == ENOTSUP;
}

// Whether copies into the file may share blocks rather than write bytes: a file system that
// can clone, or one over the network that copies on its server.
bool mayShareBlocks(int fd)
{
    struct statfs info;
    if (::fstatfs(fd, &info) != 0)
        return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
    case 0x4d44:     // vfat
    case 0x2011BAB0: // exfat
    case 0x5346544e: // ntfs
        return false;
    default:
        return true;
    }
}

// The bytes of a save into the new file as they come: stretches copied by the kernel (the
// blocks shared where the file system can), else read and written through a buffer. Each
// copy call costs the kernel about as much as a large part of its bytes, so stretches are
// joined before they are copied: one that goes on where the one before ends, or after bytes
// made that are the very bytes lying between the two in the file (a text copied but for the
// blocks its line breaks cross). The write-behind and the final sync cover copied bytes as
// they do written ones.
class StreamedBytes final : public SaveSink {
public:
    explicit StreamedBytes(int fd) : fd_(fd)
    {
        struct stat info;
        if (::fstat(fd, &info) == 0 && info.st_blksize > 0)
            block_ = info.st_blksize;
        sharing_ = mayShareBlocks(fd);
        copyCall_ = sharing_ ? copyCallSharing : std::int64_t(writeBehind);
    }

    void bytes(QByteArrayView bytes) override
    {
        if (pending_.length > 0 && held_.size() + bytes.size() <= heldAtMost) {
            held_.append(bytes);
            return;
        }
        release();
        write(bytes);
    }

    void stretch(const FileStretch &stretch) override
    {
        if (stretch.length <= 0)
            return;
        if (pending_.length > 0 && pending_.fd == stretch.fd &&
            pending_.offset + pending_.length + held_.size() == stretch.offset &&
            heldAreTheFiles()) {
            pending_.length += held_.size() + stretch.length;
            held_.clear();
        } else {
            release();
            pending_ = stretch;
        }
        // Whole calls go now; the rest waits for what follows it.
        if (pending_.length >= copyCall_) {
            const std::int64_t now = pending_.length - pending_.length % copyCall_;
            copy({pending_.fd, pending_.offset, now});
            pending_.offset += now;
            pending_.length -= now;
        }
    }

    // After the last bytes.
    void finish() { release(); }

private:
    // Whether the bytes held are those of the file after the stretch waiting to be copied.
    bool heldAreTheFiles()
    {
        if (held_.isEmpty())
            return true;
        if (compared_.size() < held_.size())
            compared_.resize(held_.size());
        return readAll(pending_.fd, compared_.data(), held_.size(),
                       pending_.offset + pending_.length) &&
               std::memcmp(compared_.constData(), held_.constData(), size_t(held_.size())) == 0;
    }

    // Copies the stretch waiting and writes the bytes held after it.
    void release()
    {
        if (pending_.length > 0)
            copy(pending_);
        pending_ = {};
        if (held_.isEmpty())
            return;
        write(held_);
        held_.clear();
    }

    void write(QByteArrayView bytes)
    {
        // A window at a time, so that the writeback follows.
        for (qsizetype done = 0; done < bytes.size();) {
            const qsizetype piece = std::min<qsizetype>(bytes.size() - done, writeBehind);
            if (!writeAll(fd_, bytes.sliced(done, piece), written_))
                writeFailed();
            advance(piece);
            done += piece;
        }
    }

    void copy(const FileStretch &stretch)
    {
        // What the pipe does not take goes by the kernel's copy, which reports why it stopped.
        std::int64_t done = sharing_ ? 0 : splice(stretch);
        while (done < stretch.length) {
            loff_t from = stretch.offset + done;
            loff_t to = written_;
            std::int64_t piece = std::min(stretch.length - done, copyCall_);
            // Blocks are shared only from a block boundary in both files: where the stretch
            // lies as the blocks of the new file do, the bytes up to the next boundary go
            // first, on their own.
            if (from % block_ != 0 && from % block_ == to % block_)
                piece = std::min(piece, block_ - from % block_);
            const ssize_t n = ::copy_file_range(stretch.fd, &from, fd_, &to, size_t(piece), 0);
            if (n < 0 && errno == EINTR)
                continue;
            // Nothing copied: the file has ended, or the kernel copies no more of it.
            if (n == 0 || (n < 0 && copyRefused(errno)))
                break;
            if (n < 0)
                writeFailed();
            done += n;
            advance(n);
        }
        if (done < stretch.length)
            copyThroughBuffer(stretch.fd, stretch.offset + done, stretch.length - done);
    }

    // Where the file system writes the bytes, the kernel's copy between two files splices
    // the source's pages into a pipe of its own and from there into the new file, 64 KiB at a
    // time; through a pipe of 1 MiB the same copy costs about a fifth less. Returns how many
    // bytes went: fewer than the stretch when the pipe cannot be had, the source splices no
    // more (it ended, or its file system splices nothing) or the new file takes nothing from a
    // pipe, and then the pipe is not tried again.
    std::int64_t splice(const FileStretch &stretch)
    {
        // Between file systems the kernel's copy refuses, and so does this.
        if (!splices_ || !onThisFileSystem(stretch.fd) || !openPipe())
            return 0;
        std::int64_t done = 0;
        while (done < stretch.length) {
            loff_t from = stretch.offset + done;
            const ssize_t in = ::splice(stretch.fd, &from, pipe_[1].get(), nullptr,
                                        size_t(std::min(stretch.length - done, pipeBytes_)), 0);
            if (in < 0 && errno == EINTR)
                continue;
            if (in < 0)
                splices_ = false;
            if (in <= 0)
                break;
            for (ssize_t left = in; left > 0;) {
                loff_t to = written_;
                const ssize_t out = ::splice(pipe_[0].get(), nullptr, fd_, &to, size_t(left), 0);
                if (out < 0 && errno == EINTR)
                    continue;
                if (out < 0 && copyRefused(errno)) {
                    // The bytes in the pipe are copied again without it.
                    splices_ = false;
                    return done;
                }
                if (out <= 0)
                    writeFailed();
                left -= out;
                done += out;
                advance(out);
            }
        }
        return done;
    }

    bool onThisFileSystem(int source)
    {
        if (source != checkedSource_) {
            struct stat from, to;
            sameFileSystem_ =
                ::fstat(source, &from) == 0 && ::fstat(fd_, &to) == 0 && from.st_dev == to.st_dev;
            checkedSource_ = source;
        }
        return sameFileSystem_;
    }

    bool openPipe()
    {
        if (pipe_[0].get() >= 0)
            return true;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            splices_ = false;
            return false;
        }
        pipe_[0].reset(ends[0]);
        pipe_[1].reset(ends[1]);
        // A smaller pipe where the system allows no larger one.
        ::fcntl(ends[1], F_SETPIPE_SZ, int(copyPiece));
        const int size = ::fcntl(ends[1], F_GETPIPE_SZ);
        pipeBytes_ = size > 0 ? size : 64 * 1024;
        return true;
    }

    void copyThroughBuffer(int source, std::int64_t offset, std::int64_t length)
    {
        if (buffer_.isEmpty())
            buffer_ = QByteArray(qsizetype(copyPiece), Qt::Uninitialized);
        for (std::int64_t done = 0; done < length;) {
            const std::int64_t piece = std::min(copyPiece, length - done);
            if (!readAll(source, buffer_.data(), piece, offset + done))
                readFailed();
            write(QByteArrayView(buffer_.constData(), qsizetype(piece)));
            done += piece;
        }
    }

    void advance(std::int64_t size)
    {
        written_ += off_t(size);
        if (written_ - started_ < writeBehind)
            return;
        ::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
        started_ = written_;
        // The windows started long enough ago are most likely on the disk already; waiting
        // for them keeps what is in flight bounded without stopping the copy.
        const off_t behind = started_ - windowsInFlight * writeBehind;
        if (behind > waited_) {
            ::sync_file_range(fd_, waited_, behind - waited_, SYNC_FILE_RANGE_WAIT_BEFORE);
            waited_ = behind;
        }
    }

    int fd_;
    std::int64_t block_ = 4096;
    bool sharing_ = true;
    std::int64_t copyCall_ = copyCallSharing;
    bool splices_ = true;
    Descriptor pipe_[2]; // read end, write end
    std::int64_t pipeBytes_ = 0;
    int checkedSource_ = -1;
    bool sameFileSystem_ = false;
    off_t written_ = 0;
    off_t started_ = 0;   // writeback started before it
    off_t waited_ = 0;    // on the disk before it
    FileStretch pending_; // not copied yet: what follows may go with it
    QByteArray held_;
    QByteArray compared_;
    QByteArray buffer_;
};

constexpr qsizetype readPiece = 1 << 20;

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
    const QByteArray native = fileNameBytes(path);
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
    auto found = findSaveTarget(fileNameBytes(path));
    if (!found)
        cannotCreate(path);
    const SaveTarget &target = *found;
    const bool exists = target.file.has_value();

    if (exists) {
        // A device or FIFO is never replaced by a regular file, nor written to.
        if (!S_ISREG(target.file->st_mode))
            cannotCreate(path);
        // A new file in the folder would ignore the old one being read-only.
        if (!mayWrite(target))
            cannotCreate(path);
        // A new file would split the names of a hard-linked file.
        if (target.file->st_nlink > 1 || !mayReplace(target)) {
            writeInPlace(path, target, bytes);
            return;
        }
    }

    std::optional<NewFile> file(std::in_place, target, exists);
    if (!file->isOpen()) {
        if (exists && refused(file->error())) {
            file.reset();
            writeInPlace(path, target, bytes);
            return;
        }
        cannotCreate(path);
    }
    // The replaced file, held across the rename: its attributes are read from it, and it is
    // freed, its blocks and cached pages, when its name and its last descriptor are gone;
    // closing it afterwards on the closing thread keeps that work, which grows with the
    // file, out of the save.
    Descriptor replaced;
    if (exists) {
        replaced.reset(openExamined(target.folder.get(), target.name, *target.file, O_PATH));
        if (replaced.get() < 0)
            cannotCreate(path);
        switch (takeOver(file->fd(), procPath(replaced.get()), *target.file)) {
        case Taken::yes:
            break;
        case Taken::refused:
            file.reset();
            writeInPlace(path, target, bytes);
            return;
        case Taken::failed:
            cannotCreate(path);
        }
    }

    StreamedBytes streamed(file->fd());
    bytes.produce(streamed);
    streamed.finish();
    if (::fsync(file->fd()) != 0)
        writeFailed();
    if (!file->takeName(target.name, exists))
        cannotCreate(path);
    const bool closed = file->close();
    // The new name is not saved until the folder is.
    if (!syncFolder(target.folder.get()) || !closed)
        writeFailed();
    closeLater(replaced);
}

void writeWholeFile(const QString &path, const std::function<QByteArray()> &produce)
{
    writeWholeFile(path, FileBytes{0, [&](SaveSink &sink) { sink.bytes(produce()); }});
}

} // namespace corvalen
