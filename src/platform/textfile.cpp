#include "textfile.h"

#include "errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace corvalen {

namespace {

[[noreturn]] void cannotOpen(const QString &path)
{
    throw EFOpenError(QStringLiteral("Cannot open file ") + path);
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
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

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

// Whether the existing file can be replaced by a new one in its folder: the folder must
// take a new entry, and a sticky folder lets only the owners of the file or the folder
// rename over it.
bool mayReplace(const QString &target, const struct stat &file)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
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

// Writing over the existing file itself: what is left when the folder takes no temporary
// file. A failure part way leaves the file with what was written.
void writeInPlace(const QString &path, const QString &target,
                  const std::function<QByteArray()> &produce)
{
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        cannotCreate(path);
    const QByteArray bytes = produce();
    if (file.write(bytes) != bytes.size())
        writeFailed();
    if (::fsync(file.handle()) != 0 && errno != EINVAL)
        writeFailed();
    file.close();
    if (file.error() != QFileDevice::NoError)
        writeFailed();
}

// The new file takes the old one's owner where this process may give it away (root, or a
// group of its own); chown drops set-id bits, so the mode is set again after it.
void keepOwner(int fd, const struct stat &old)
{
    if (old.st_uid == ::geteuid() && old.st_gid == ::getegid())
        return;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0)
        return;
    ::fchmod(fd, old.st_mode & 07777);
}

} // namespace

QByteArray readWholeFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Checked before opening: opening a FIFO or a device could block or have effects.
    struct stat info;
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        cannotOpen(path);

    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        cannotOpen(path);
    const Descriptor file(fd);
    // The path may have been swapped for something else between stat and open.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        cannotOpen(path);

    const auto size = info.st_size;
    if (size < 0)
        cannotOpen(path);
    if (static_cast<unsigned long long>(size) >
        static_cast<unsigned long long>(std::numeric_limits<qsizetype>::max() / 2))
        throw EOutOfMemory(QStringLiteral("Not enough memory to open file ") + path);
    QByteArray bytes;
    try {
        bytes = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(QStringLiteral("Not enough memory to open file ") + path);
    }

    // One read may return less than asked; a file that ends before its size is an error.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            cannotOpen(path);
        done += got;
    }
    return bytes;
}

void writeWholeFile(const QString &path, const std::function<QByteArray()> &produce)
{
    const QString target = saveTarget(path);
    const QByteArray native = QFile::encodeName(target);
    if (native.isEmpty())
        cannotCreate(path);

    struct stat old;
    const bool exists = ::stat(native.constData(), &old) == 0;
    if (exists) {
        // A device or FIFO is never replaced by a regular file, nor written to.
        if (!S_ISREG(old.st_mode))
            cannotCreate(path);
        // A new file in the folder would ignore the old one being read-only.
        if (!mayWrite(native))
            cannotCreate(path);
        if (!mayReplace(target, old)) {
            writeInPlace(path, target, produce);
            return;
        }
    }

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        if (exists) {
            writeInPlace(path, target, produce);
            return;
        }
        cannotCreate(path);
    }
    if (exists)
        keepOwner(file.handle(), old);

    const QByteArray bytes = produce();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        writeFailed();
    }
    if (!file.commit())
        writeFailed();
}

} // namespace corvalen
