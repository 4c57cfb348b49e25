#include "base/errors.h"
#include "document/codepage.h"
#include "document/filename.h"
#include "document/savetarget.h"
#include "document/textfile.h"
#include "document/textformat.h"
#include "sanitized.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdarg>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace corvalen;

// What each fsync of a save was given, and what the saved name held at that moment; the call
// itself goes on to the kernel.
struct SyncSeen {
    QString what;      // the synced file or folder
    QByteArray target; // the saved file's content then
};
static std::vector<SyncSeen> *syncsSeen = nullptr;
static QByteArray syncWatched;

// Faults and swaps the tests put into the save's calls; none while nothing is armed.
struct Faults {
    int temporary = 0;          // errno for creating a file without a name (O_TMPFILE)
    int namedTemporary = 0;     // errno for creating a new named file in the folder
    int attribute = 0;          // errno for giving the new file an attribute
    int folderSync = 0;         // errno for syncing a folder
    QByteArray swapName;        // the name whose opening for writing is preceded by the swap
    std::function<void()> swap; // run once, just before that opening
    int copyError = 0;          // errno for every copy between files (copy_file_range, splice)
    qint64 copyLimit = -1;      // the most one copy between files copies (0: none); -1: no limit
    int pipeOutError = 0;       // errno for every splice out of a pipe
};
static Faults faults;

static int openFaulted(int folder, const char *path, int flags, mode_t mode)
{
    const char *slash = std::strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    if ((flags & O_TMPFILE) == O_TMPFILE && faults.temporary) {
        errno = faults.temporary;
        return -1;
    }
    if ((flags & O_CREAT) && faults.namedTemporary && name[0] == '.') {
        errno = faults.namedTemporary;
        return -1;
    }
    if (faults.swap && (flags & O_ACCMODE) == O_WRONLY && !(flags & O_CREAT) &&
        faults.swapName == name) {
        const auto swap = std::move(faults.swap);
        faults.swap = nullptr;
        swap();
    }
    return int(::syscall(SYS_openat, folder, path, flags, mode));
}

static mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int))
                                                                 : 0;
}

// The names the C library gives these calls, whatever the header makes of them.
extern "C" int openInterposed(const char *path, int flags, ...) __asm__("open");
extern "C" int open64Interposed(const char *path, int flags, ...) __asm__("open64");
extern "C" int openatInterposed(int folder, const char *path, int flags, ...) __asm__("openat");
extern "C" int openat64Interposed(int folder, const char *path, int flags, ...) __asm__("openat64");

extern "C" int openInterposed(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openFaulted(AT_FDCWD, path, flags, mode);
}

extern "C" int open64Interposed(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openFaulted(AT_FDCWD, path, flags, mode);
}

extern "C" int openatInterposed(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openFaulted(folder, path, flags, mode);
}

extern "C" int openat64Interposed(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openFaulted(folder, path, flags, mode);
}

extern "C" int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    if (faults.attribute) {
        errno = faults.attribute;
        return -1;
    }
    return int(::syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

extern "C" int fsync(int fd)
{
    struct stat info;
    if (faults.folderSync && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = faults.folderSync;
        return -1;
    }
    if (syncsSeen) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char name[4096];
        const ssize_t n = ::readlink(link, name, sizeof name - 1);
        QByteArray content;
        if (FILE *file = std::fopen(syncWatched.constData(), "re")) {
            char buffer[256];
            for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                content.append(buffer, qsizetype(got));
            std::fclose(file);
        }
        syncsSeen->push_back({QString::fromLocal8Bit(name, n > 0 ? n : 0), content});
    }
    return int(::syscall(SYS_fsync, fd));
}

// The bytes the kernel copied between files for this process, and the errors it gave.
struct KernelCopies {
    qint64 bytes = 0;
    std::vector<int> errors;
};
static KernelCopies kernelCopies;

extern "C" ssize_t copy_file_range(int in, __off64_t *inAt, int out, __off64_t *outAt,
                                   size_t length, unsigned flags)
{
    if (faults.copyError) {
        errno = faults.copyError;
        kernelCopies.errors.push_back(errno);
        return -1;
    }
    if (faults.copyLimit >= 0)
        length = std::min(length, size_t(faults.copyLimit));
    if (length == 0)
        return 0;
    const auto n = ssize_t(::syscall(SYS_copy_file_range, in, inAt, out, outAt, length, flags));
    if (n > 0)
        kernelCopies.bytes += n;
    else if (n < 0)
        kernelCopies.errors.push_back(errno);
    return n;
}

// A copy may also go through a pipe: the bytes spliced from a pipe into a regular file count
// as copied, and the faults hit the splice out of a file as they hit the copy.
extern "C" ssize_t splice(int in, __off64_t *inAt, int out, __off64_t *outAt, size_t length,
                          unsigned flags)
{
    struct stat into;
    const bool fromFile = inAt != nullptr;
    if (fromFile && faults.copyError) {
        errno = faults.copyError;
        kernelCopies.errors.push_back(errno);
        return -1;
    }
    if (!fromFile && faults.pipeOutError) {
        errno = faults.pipeOutError;
        kernelCopies.errors.push_back(errno);
        return -1;
    }
    if (fromFile && faults.copyLimit >= 0)
        length = std::min(length, size_t(faults.copyLimit));
    if (length == 0)
        return 0;
    const auto n = ssize_t(::syscall(SYS_splice, in, inAt, out, outAt, length, flags));
    if (n > 0 && !fromFile && ::fstat(out, &into) == 0 && S_ISREG(into.st_mode))
        kernelCopies.bytes += n;
    else if (n < 0)
        kernelCopies.errors.push_back(errno);
    return n;
}

namespace {

// What an operation ended with: "ok", or the kind of the exception and its message.
struct Outcome {
    QString kind;
    QString message;
};

Outcome outcomeOf(const std::function<void()> &operation)
{
    try {
        operation();
        return {QStringLiteral("ok"), QString()};
    } catch (const Exception &e) {
        return {QString::fromLatin1(e.kind()), e.message()};
    }
}

bool isRoot()
{
    return ::geteuid() == 0;
}

// Runs the operation in a child process that prepare() has set up first (dropped its rights,
// limited its memory) and returns what it ended with. A null result means the child could not
// be set up.
std::optional<Outcome> runInChild(const std::function<bool()> &prepare,
                                  const std::function<void()> &operation)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        if (!prepare())
            ::_exit(2);
        const Outcome outcome = outcomeOf(operation);
        const QByteArray report = (outcome.kind + u'\n' + outcome.message).toUtf8();
        qsizetype done = 0;
        while (done < report.size()) {
            const ssize_t n = ::write(channel[1], report.constData() + done, report.size() - done);
            if (n <= 0)
                ::_exit(3);
            done += n;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        report.append(buffer, n);
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(report);
    const qsizetype newline = text.indexOf(u'\n');
    return Outcome{text.left(newline), text.mid(newline + 1)};
}

// Runs the operation without privileges: in a child that has become 'nobody' when the tests
// run as root (root may write any file, whatever its mode), else in this process. A null
// result means the child could not drop its privileges.
std::optional<Outcome> runUnprivileged(const std::function<void()> &operation)
{
    if (!isRoot())
        return outcomeOf(operation);
    return runInChild(
        [] {
            return ::setgroups(0, nullptr) == 0 && ::setgid(nobodyGid()) == 0 &&
                   ::setuid(nobodyUid()) == 0 && ::geteuid() != 0;
        },
        operation);
}

// Address space this process maps now, in bytes.
qint64 addressSpace()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// Runs the operation in a child that may map only room bytes more than it has mapped.
std::optional<Outcome> runWithMemory(qint64 room, const std::function<void()> &operation)
{
    return runInChild(
        [room] {
            const rlimit limit{rlim_t(addressSpace() + room), rlim_t(addressSpace() + room)};
            return ::setrlimit(RLIMIT_AS, &limit) == 0;
        },
        operation);
}

// Runs a command of the test system (setfacl, getfattr); its standard output, or nullopt when
// it is missing or fails.
std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// Gives a fixture to the user runUnprivileged runs as.
void giveToRunner(const QString &path)
{
    if (isRoot())
        QVERIFY(::lchown(QFile::encodeName(path).constData(), nobodyUid(), nobodyGid()) == 0);
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

struct stat statOf(const QString &path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(99);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// The bytes handed to the save a few at a time.
FileBytes inPieces(const QByteArray &bytes)
{
    return {bytes.size(), [bytes](SaveSink &sink) {
                for (qsizetype at = 0; at < bytes.size(); at += 1000)
                    sink.bytes(QByteArrayView(bytes).sliced(
                        at, std::min<qsizetype>(1000, bytes.size() - at)));
            }};
}

std::function<QByteArray()> producing(const QByteArray &bytes, int *calls = nullptr)
{
    return [bytes, calls] {
        if (calls)
            ++*calls;
        return bytes;
    };
}

// A save made of new bytes and stretches of a file, written as tokens: "b12" for 12 new bytes,
// "s100+20" for the 20 bytes of the file from offset 100, "f100+20" for those bytes made anew,
// "x100+20" for them with their last byte changed.
struct Plan {
    QStringList tokens;
    QByteArray file; // what "f" and "x" take their bytes from

    // The bytes the file should hold after the save, the stretches taken from source.
    QByteArray expected(const QByteArray &source) const
    {
        QByteArray all;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (!tokens[i].startsWith(u's')) {
                all += newBytes(i);
            } else {
                const auto [offset, length] = stretchOf(i);
                all += source.mid(offset, length);
            }
        }
        return all;
    }

    qint64 stretchBytes() const
    {
        qint64 total = 0;
        for (qsizetype i = 0; i < tokens.size(); ++i)
            if (tokens[i].startsWith(u's'))
                total += stretchOf(i).second;
        return total;
    }

    // The save of the plan, with stretches of fd; produced, when given, is set once the bytes
    // are asked for.
    FileBytes bytes(int fd, bool *produced = nullptr) const
    {
        qint64 size = stretchBytes();
        for (qsizetype i = 0; i < tokens.size(); ++i)
            if (!tokens[i].startsWith(u's'))
                size += newBytes(i).size();
        return {qsizetype(size), [this, fd, produced](SaveSink &sink) {
                    if (produced)
                        *produced = true;
                    for (qsizetype i = 0; i < tokens.size(); ++i) {
                        if (!tokens[i].startsWith(u's')) {
                            sink.bytes(newBytes(i));
                        } else {
                            const auto [offset, length] = stretchOf(i);
                            sink.stretch({fd, offset, length});
                        }
                    }
                }};
    }

private:
    // Each "b" token's new bytes differ from the others' and from the file's.
    QByteArray newBytes(qsizetype i) const
    {
        if (tokens[i].startsWith(u'b'))
            return QByteArray(tokens[i].mid(1).toLongLong(), char('A' + i % 26));
        const auto [offset, length] = stretchOf(i);
        QByteArray bytes = file.mid(offset, length);
        if (tokens[i].startsWith(u'x'))
            bytes.back() = char(~bytes.back());
        return bytes;
    }
    std::pair<qint64, qint64> stretchOf(qsizetype i) const
    {
        const QStringList parts = tokens[i].mid(1).split(u'+');
        return {parts[0].toLongLong(), parts[1].toLongLong()};
    }
};

// A small file system that fills up, mounted for one test and unmounted after it.
class FullDisk {
public:
    explicit FullDisk(const QString &where) : where_(where)
    {
        QDir().mkpath(where);
        mounted_ = ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0,
                           "size=64k,mode=0755") == 0;
        error_ = QString::fromLocal8Bit(strerror(errno));
    }
    ~FullDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(where_).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;
    bool mounted() const { return mounted_; }
    QString error() const { return error_; }

private:
    QString where_;
    bool mounted_ = false;
    QString error_;
};

// A file system whose files can share blocks (XFS), in an image file mounted for one test and
// unmounted after it.
class SharingDisk {
public:
    explicit SharingDisk(const QString &image, const QString &where) : where_(where)
    {
        QDir().mkpath(where);
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(320) << 20)) {
            error_ = "cannot make the image";
            return;
        }
        file.close();
        if (!runTool("mkfs.xfs", {"-q", "-m", "reflink=1", image})) {
            error_ = "no mkfs.xfs with reflink";
            return;
        }
        mounted_ = runTool("mount", {"-o", "loop", image, where}).has_value();
        if (!mounted_)
            error_ = "cannot mount it through a loop device";
    }
    ~SharingDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(where_).constData(), MNT_DETACH);
    }
    SharingDisk(const SharingDisk &) = delete;
    SharingDisk &operator=(const SharingDisk &) = delete;
    bool mounted() const { return mounted_; }
    QString error() const { return error_; }

private:
    QString where_;
    bool mounted_ = false;
    QString error_;
};

// How many bytes of the file lie in blocks it shares with another file; -1 when the file
// system cannot tell.
qint64 sharedBytes(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    constexpr int most = 512;
    std::vector<char> buffer(sizeof(fiemap) + most * sizeof(fiemap_extent));
    auto *map = reinterpret_cast<fiemap *>(buffer.data());
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = most;
    const int result = ::ioctl(fd, FS_IOC_FIEMAP, map);
    ::close(fd);
    if (result != 0)
        return -1;
    qint64 shared = 0;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED)
            shared += qint64(map->fm_extents[i].fe_length);
    return shared;
}

} // namespace

class TestTextFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readsTheWholeFile_data();
    void readsTheWholeFile();
    void readFailsOnWhatIsNoRegularFile_data();
    void readFailsOnWhatIsNoRegularFile();
    void readFailsWithoutRights();
    void readsToTheEndWhateverTheStatedSize();
    void readRefusesWhatMemoryCannotHold_data();
    void readRefusesWhatMemoryCannotHold();

    void writesTheBytes_data();
    void writesTheBytes();
    void createFailsWhereNoFileCanBe_data();
    void createFailsWhereNoFileCanBe();
    void rightsDecideCreateOrInPlace_data();
    void rightsDecideCreateOrInPlace();
    void hardLinksStayOneFile_data();
    void hardLinksStayOneFile();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void failingProducerKeepsTheOldFile_data();
    void failingProducerKeepsTheOldFile();
    void permissionsAreKept_data();
    void permissionsAreKept();
    void ownerIsKept();
    void aclsAndAttributesAreKept_data();
    void aclsAndAttributesAreKept();
    void killedSaveLeavesOldOrNew_data();
    void killedSaveLeavesOldOrNew();
    void symlinkStaysASymlink_data();
    void symlinkStaysASymlink();
    void savedBytesAndNameReachTheDisk_data();
    void savedBytesAndNameReachTheDisk();
    void linkRule_data();
    void linkRule();
    void othersLinksInStickyFoldersAreNotFollowed_data();
    void othersLinksInStickyFoldersAreNotFollowed();
    void fileSwappedWhileSavingIsNotWritten_data();
    void fileSwappedWhileSavingIsNotWritten();
    void onlyRefusalsChooseInPlace_data();
    void onlyRefusalsChooseInPlace();
    void fileNamesAreBytes_data();
    void fileNamesAreBytes();
    void stretchesGiveTheirBytes_data();
    void stretchesGiveTheirBytes();
    void newFileRefusingThePipe_data();
    void newFileRefusingThePipe();
    void stretchGoneShortKeepsTheOldFile_data();
    void stretchGoneShortKeepsTheOldFile();
    void inPlaceSaveNeedsRoomForAllItsBytes_data();
    void inPlaceSaveNeedsRoomForAllItsBytes();
    void stretchesShareBlocks_data();
    void stretchesShareBlocks();

private:
    QString path(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestTextFile::cleanup()
{
    faults = {};
    kernelCopies = {};
}

void TestTextFile::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The unprivileged child must reach the fixtures.
    QVERIFY(QFile::setPermissions(
        dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                          QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
}

void TestTextFile::readsTheWholeFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line") << QByteArray("abc\r\n");
    QTest::newRow("NUL and high bytes") << QByteArray("\0\xFF\x80\0", 4);
    QTest::newRow("3 MB") << randomBytes(3 * 1024 * 1024 + 7);
}

void TestTextFile::readsTheWholeFile()
{
    QFETCH(QByteArray, content);
    writeBytes(path("f.txt"), content);
    QCOMPARE(readWholeFile(path("f.txt")), content);

    // With a step that rewrites the bytes in place as they arrive (here: CR LF pairs
    // folded, some cut between two reads), what the step kept is the result.
    for (qsizetype at = (1 << 20) - 1; at + 2 <= content.size(); at += 1 << 20)
        content.replace(at, 2, "\r\n");
    writeBytes(path("f.txt"), content);
    DocumentLoader loader(*CodePage::byName(u"CP1251"));
    const QByteArray folded =
        readWholeFile(path("f.txt"), [&](char *data, qsizetype size, bool end) {
            return loader.arrived(data, size, end);
        });
    QCOMPARE(folded, crlfToLf(content));
}

void TestTextFile::readFailsOnWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("name"); // in the test's folder, unless absolute
    QTest::newRow("missing file") << "missing.txt";
    QTest::newRow("missing folder") << "nofolder/file.txt";
    QTest::newRow("directory") << "folder";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("socket") << "socket";
    QTest::newRow("dangling symlink") << "dangling";
    QTest::newRow("symlink to a directory") << "linkToFolder";
    QTest::newRow("symlink to a FIFO") << "linkToFifo";
    QTest::newRow("/dev/null") << "/dev/null";
    QTest::newRow("/dev/zero") << "/dev/zero";
    QTest::newRow("empty path") << "";
    QTest::newRow("loop of links") << "loop";
    QTest::newRow("name ending in a slash") << "slash/";
    QTest::newRow("link to the root") << "linkToRoot";
}

void TestTextFile::readFailsOnWhatIsNoRegularFile()
{
    QFETCH(QString, name);
    QVERIFY(QDir(dir_->path()).mkdir("folder"));
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(sock >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(path("socket"));
    QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
    memcpy(address.sun_path, socketPath.constData(), socketPath.size());
    QCOMPARE(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QVERIFY(QFile::link(path("nothing"), path("dangling")));
    QVERIFY(QFile::link(path("folder"), path("linkToFolder")));
    QVERIFY(QFile::link(path("fifo"), path("linkToFifo")));

    // A FIFO without a writer would block an open for reading; the test hangs if it does.
    const QString target = name.isEmpty() || name.startsWith(u'/') ? name : path(name);
    const Outcome outcome = outcomeOf([&] { readWholeFile(target); });
    ::close(sock);
    QCOMPARE(outcome.kind, QStringLiteral("EFOpenError"));
    QCOMPARE(outcome.message, QStringLiteral("Cannot open file ") + target);
}

void TestTextFile::readFailsWithoutRights()
{
    writeBytes(path("secret.txt"), "x");
    QVERIFY(QFile::setPermissions(path("secret.txt"), QFile::WriteOwner));
    const QString target = path("secret.txt");
    const auto outcome = runUnprivileged([&] { readWholeFile(target); });
    if (!outcome)
        QSKIP("cannot run as an unprivileged user (setuid to nobody failed)");
    QCOMPARE(outcome->kind, QStringLiteral("EFOpenError"));
    QCOMPARE(outcome->message, QStringLiteral("Cannot open file ") + target);
}

// Kernel files state a size of 0 (/proc) or of a page (/sys) whatever they hold: the read
// goes on to the end of the file, not to its size.
void TestTextFile::readsToTheEndWhateverTheStatedSize()
{
    const QString status = QStringLiteral("/proc/self/status");
    if (statOf(status).st_size != 0)
        QSKIP("no /proc here");
    const QByteArray proc = readWholeFile(status);
    QVERIFY2(proc.startsWith("Name:") && proc.contains("\nPid:") && proc.endsWith('\n'),
             proc.left(200).constData());

    for (const char *candidate : {"/sys/kernel/mm/transparent_hugepage/enabled",
                                  "/sys/devices/system/cpu/online", "/sys/power/state"}) {
        struct stat info;
        if (::stat(candidate, &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        QFile file(QString::fromLatin1(candidate));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray held = file.readAll();
        if (held.isEmpty() || held.size() >= info.st_size)
            continue;
        QCOMPARE(readWholeFile(file.fileName()), held);
        return;
    }
    QSKIP("no file here states a larger size than it holds (no sysfs)");
}

void TestTextFile::readRefusesWhatMemoryCannotHold_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("room"); // memory the reading process may still map; 0: no limit
    QTest::addColumn<bool>("fits");
    QTest::newRow("8 TiB, far beyond any memory") << (qint64(8) << 40) << qint64(0) << false;
    QTest::newRow("1 GiB with 256 MiB to spare")
        << (qint64(1) << 30) << (qint64(256) << 20) << false;
    QTest::newRow("300 MiB with 256 MiB to spare")
        << (qint64(300) << 20) << (qint64(256) << 20) << false;
    QTest::newRow("8 MiB with 256 MiB to spare")
        << (qint64(8) << 20) << (qint64(256) << 20) << true;
}

// A file too large is refused before its bytes are allocated: the process neither grows nor
// dies of it.
void TestTextFile::readRefusesWhatMemoryCannotHold()
{
    QFETCH(qint64, fileSize);
    QFETCH(qint64, room);
    QFETCH(bool, fits);
    const QString target = path("huge.txt");
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Sparse: its blocks are never written.
    if (!file.resize(fileSize))
        QSKIP("the file system holds no sparse file this large");
    file.close();

    const auto read = [&] {
        const qint64 before = addressSpace();
        try {
            const QByteArray bytes = readWholeFile(target);
            if (bytes.size() != fileSize)
                throw Exception(QStringLiteral("read %1 bytes").arg(bytes.size()));
        } catch (const EOutOfMemory &) {
            if (addressSpace() - before > (qint64(16) << 20))
                throw Exception(QStringLiteral("allocated before refusing"));
            throw;
        }
    };
    const auto outcome = room == 0 ? std::optional(outcomeOf(read)) : runWithMemory(room, read);
    QVERIFY2(outcome, "cannot limit the memory of a child process");
    if (fits) {
        QCOMPARE(outcome->kind, QStringLiteral("ok"));
    } else {
        QCOMPARE(outcome->message, QStringLiteral("Not enough memory to open file ") + target);
        QCOMPARE(outcome->kind, QStringLiteral("EOutOfMemory"));
    }
}

void TestTextFile::writesTheBytes_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("new file") << false << QByteArray("a\r\nb");
    QTest::newRow("new empty file") << false << QByteArray();
    QTest::newRow("longer over shorter") << true << QByteArray("a much longer content\r\n");
    QTest::newRow("shorter over longer") << true << QByteArray("ab");
    QTest::newRow("zero bytes empty the file") << true << QByteArray();
    QTest::newRow("2 MB") << true << randomBytes(2 * 1024 * 1024 + 3);
}

void TestTextFile::writesTheBytes()
{
    QFETCH(bool, existing);
    QFETCH(QByteArray, bytes);
    const QString target = path("doc.txt");
    if (existing)
        writeBytes(target, "the old content, longer than some");
    int calls = 0;
    writeWholeFile(target, producing(bytes, &calls));
    QCOMPARE(calls, 1);
    QCOMPARE(contentOf(target), bytes);
    // The same bytes handed over in pieces as they are made.
    writeWholeFile(target, inPieces(bytes.repeated(2)));
    QCOMPARE(contentOf(target), bytes.repeated(2));
    // Nothing of the save is left behind in the folder.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"doc.txt"});
}

void TestTextFile::createFailsWhereNoFileCanBe_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing folder") << "nofolder/doc.txt";
    QTest::newRow("directory of that name") << "folder";
    QTest::newRow("symlink to a directory") << "linkToFolder";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("device") << "device";
    QTest::newRow("empty path") << "";
    QTest::newRow("loop of links") << "loop";
    QTest::newRow("name ending in a slash") << "slash/";
    QTest::newRow("link to the root") << "linkToRoot";
}

void TestTextFile::createFailsWhereNoFileCanBe()
{
    QFETCH(QString, name);
    QVERIFY(QDir(dir_->path()).mkdir("folder"));
    QVERIFY(QFile::link(path("folder"), path("linkToFolder")));
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0644), 0);
    QCOMPARE(::symlink("loop", QFile::encodeName(path("loop")).constData()), 0);
    QCOMPARE(::symlink("/", QFile::encodeName(path("linkToRoot")).constData()), 0);
    if (name == "device" &&
        ::mknod(QFile::encodeName(path("device")).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        QSKIP("cannot create a device node here (needs root)");

    const QString target = name.isEmpty() ? name : path(name);
    const struct stat before = statOf(target);
    int calls = 0;
    // Writing to a FIFO without a reader would block; the test hangs if it does.
    const Outcome outcome = outcomeOf([&] { writeWholeFile(target, producing("x", &calls)); });
    QCOMPARE(outcome.kind, QStringLiteral("EFCreateError"));
    QCOMPARE(outcome.message, QStringLiteral("Cannot create file ") + target);
    QCOMPARE(calls, 0);
    if (!name.isEmpty()) {
        const struct stat after = statOf(target);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
    }
    QVERIFY(QFileInfo(path("folder")).isDir());
    QVERIFY(!QFileInfo::exists(path("nofolder")));
}

void TestTextFile::rightsDecideCreateOrInPlace_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("folderMine"); // owned by the user the save runs as
    QTest::addColumn<int>("fileMode");    // -1: no file yet
    QTest::addColumn<bool>("fileMine");
    QTest::addColumn<bool>("throughLink"); // saved through a symbolic link to the file
    QTest::addColumn<QString>("result");   // "create error", "in place" or "replaced"

    QTest::newRow("read-only file") << 0755 << true << 0444 << true << false << "create error";
    QTest::newRow("someone else's file without write right")
        << 0777 << false << 0644 << false << false << "create error";
    QTest::newRow("new file in a read-only folder")
        << 0555 << true << -1 << true << false << "create error";
    QTest::newRow("read-only file in a read-only folder")
        << 0555 << true << 0444 << true << false << "create error";
    QTest::newRow("writable file in a read-only folder")
        << 0555 << true << 0644 << true << false << "in place";
    QTest::newRow("others' writable file in a read-only folder")
        << 0755 << false << 0666 << false << false << "in place";
    QTest::newRow("others' writable file in a sticky folder")
        << 01777 << false << 0666 << false << false << "in place";
    // A new file would be the saver's own: the owner could not be given back.
    QTest::newRow("others' writable file in a writable folder")
        << 0777 << false << 0666 << false << false << "in place";
    QTest::newRow("others' writable file in a writable folder, through a link")
        << 0777 << false << 0666 << false << true << "in place";
    QTest::newRow("own file in others' sticky folder")
        << 01777 << false << 0644 << true << false << "replaced";
    QTest::newRow("own file through a link") << 0755 << true << 0644 << true << true << "replaced";
    QTest::newRow("new file in a writable folder")
        << 0755 << true << -1 << true << false << "replaced";
}

void TestTextFile::rightsDecideCreateOrInPlace()
{
    QFETCH(int, folderMode);
    QFETCH(bool, folderMine);
    QFETCH(int, fileMode);
    QFETCH(bool, fileMine);
    QFETCH(bool, throughLink);
    QFETCH(QString, result);
    if ((!folderMine || !fileMine) && !isRoot())
        QSKIP("needs root to make fixtures owned by another user");

    const QString folder = path("f");
    const QString target = folder + "/doc.txt";
    const QString saved = throughLink ? path("link.txt") : target;
    if (throughLink)
        QVERIFY(QFile::link(target, saved));
    const QByteArray old = "old content";
    QVERIFY(QDir().mkdir(folder));
    if (fileMode >= 0) {
        writeBytes(target, old);
        if (fileMine)
            giveToRunner(target);
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(fileMode)), 0);
    }
    if (folderMine)
        giveToRunner(folder);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    const struct stat before = statOf(target);

    const QByteArray bytes = "new\r\ncontent";
    const auto outcome = runUnprivileged([&] { writeWholeFile(saved, producing(bytes)); });
    ::chmod(QFile::encodeName(folder).constData(), 0755); // so that the folder can be removed
    if (!outcome)
        QSKIP("cannot run as an unprivileged user (setuid to nobody failed)");

    if (result == "create error") {
        QCOMPARE(outcome->kind, QStringLiteral("EFCreateError"));
        QCOMPARE(outcome->message, QStringLiteral("Cannot create file ") + saved);
        if (fileMode >= 0)
            QCOMPARE(contentOf(target), old);
        else
            QVERIFY(!QFileInfo::exists(target));
    } else {
        QCOMPARE(outcome->kind, QStringLiteral("ok"));
        QCOMPARE(contentOf(target), bytes);
        const struct stat after = statOf(target);
        if (result == "in place") {
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_uid, before.st_uid);
            QCOMPARE(after.st_gid, before.st_gid);
            QCOMPARE(after.st_mode, before.st_mode);
        }
    }
    if (throughLink)
        QVERIFY(QFileInfo(saved).isSymLink());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             fileMode >= 0 || result != "create error" ? QStringList{"doc.txt"} : QStringList{});
}

void TestTextFile::hardLinksStayOneFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("longer") << QByteArray("a longer content than before\r\n");
    QTest::newRow("shorter") << QByteArray("ab");
    QTest::newRow("empty") << QByteArray();
}

void TestTextFile::hardLinksStayOneFile()
{
    QFETCH(QByteArray, bytes);
    const QString target = path("f.txt");
    writeBytes(target, "the old content");
    QVERIFY(::link(QFile::encodeName(target).constData(),
                   QFile::encodeName(path("g.txt")).constData()) == 0);
    const struct stat before = statOf(target);
    writeWholeFile(target, inPieces(bytes));
    QCOMPARE(contentOf(target), bytes);
    QCOMPARE(contentOf(path("g.txt")), bytes);
    QCOMPARE(statOf(target).st_ino, before.st_ino);
    QCOMPARE(statOf(path("g.txt")).st_ino, before.st_ino);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"f.txt", "g.txt"}));
}

void TestTextFile::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("saved");     // in the small file system
    QTest::addColumn<bool>("unprivileged"); // saved as the unprivileged user
    QTest::newRow("existing file, replaced") << "doc.txt" << false;
    QTest::newRow("existing file, in place (hard link)") << "links/linked.txt" << false;
    QTest::newRow("existing file, in place (read-only folder)") << "ro/own.txt" << true;
    QTest::newRow("new file") << "new.txt" << false;
}

void TestTextFile::fullDiskKeepsTheOldFile()
{
    QFETCH(QString, saved);
    QFETCH(bool, unprivileged);
    if (!isRoot())
        QSKIP("mounting a small file system to fill needs root");
    const QString folder = path("small");
    FullDisk disk(folder);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a 64 KiB tmpfs: ") + disk.error()));

    const QString target = folder + "/doc.txt";
    const QByteArray old = randomBytes(10000);
    writeBytes(target, old);
    QVERIFY(QDir(folder).mkdir("links"));
    QVERIFY(::link(QFile::encodeName(target).constData(),
                   QFile::encodeName(folder + "/links/linked.txt").constData()) == 0);
    // A file of the unprivileged user's own in a folder that takes no new file.
    QVERIFY(QDir(folder).mkdir("ro"));
    const QString own = folder + "/ro/own.txt";
    const QByteArray ownOld = randomBytes(9000);
    writeBytes(own, ownOld);
    giveToRunner(own);
    giveToRunner(folder + "/ro");
    QCOMPARE(::chmod(QFile::encodeName(folder + "/ro").constData(), 0555), 0);

    const QString file = folder + '/' + saved;
    const auto save = [&] { writeWholeFile(file, producing(randomBytes(200 * 1024))); };
    const auto outcome = unprivileged ? runUnprivileged(save) : outcomeOf(save);
    QVERIFY2(outcome, "cannot run as an unprivileged user");
    QCOMPARE(outcome->kind, QStringLiteral("EWriteError"));
    QCOMPARE(outcome->message, QStringLiteral("Stream write error"));
    QCOMPARE(contentOf(target), old);
    QCOMPARE(statOf(target).st_nlink, nlink_t(2));
    QCOMPARE(contentOf(own), ownOld);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"doc.txt", "links", "ro"}));
}

void TestTextFile::failingProducerKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("replaced") << "replaced";
    QTest::newRow("in place (hard link)") << "hard link";
    QTest::newRow("in place (read-only folder)") << "read-only folder";
    QTest::newRow("in place (hard link), under a memory limit") << "memory limit";
}

// The bytes cannot be made (no memory for them): the file is as it was.
void TestTextFile::failingProducerKeepsTheOldFile()
{
    QFETCH(QString, how);
    const QString folder = path("f");
    QVERIFY(QDir().mkdir(folder));
    const QString target = folder + "/doc.txt";
    writeBytes(target, "old");
    QStringList names{"doc.txt"};
    if (how == "hard link" || how == "memory limit") {
        QVERIFY(::link(QFile::encodeName(target).constData(),
                       QFile::encodeName(folder + "/g.txt").constData()) == 0);
        names << "g.txt";
    }
    const auto save = [&] {
        writeWholeFile(target, []() -> QByteArray { throw EOutOfMemory("no memory"); });
    };
    std::optional<Outcome> outcome;
    if (how == "memory limit") {
        if (sanitized)
            QSKIP("the address sanitizer's allocator aborts instead of failing an allocation");
        // The bytes really are allocated, a GiB in 64 MiB.
        outcome = runWithMemory(qint64(64) << 20, [&] {
            writeWholeFile(target, []() -> QByteArray {
                try {
                    return QByteArray(qsizetype(1) << 30, 'n');
                } catch (const std::bad_alloc &) {
                    throw EOutOfMemory("no memory");
                }
            });
        });
    } else if (how == "read-only folder") {
        giveToRunner(target);
        giveToRunner(folder);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        outcome = runUnprivileged(save);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    } else {
        outcome = outcomeOf(save);
    }
    QVERIFY2(outcome, "cannot run as an unprivileged user");
    QCOMPARE(outcome->kind, QStringLiteral("EOutOfMemory"));
    QCOMPARE(contentOf(target), QByteArray("old"));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), names);
}

void TestTextFile::permissionsAreKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("asRoot"); // only root may write the file
    QTest::newRow("0600") << 0600 << false;
    QTest::newRow("0640") << 0640 << false;
    QTest::newRow("0664") << 0664 << false;
    QTest::newRow("0755 executable") << 0755 << false;
    QTest::newRow("0606") << 0606 << false;
    QTest::newRow("02750 set-group-id") << 02750 << false;
    QTest::newRow("0444 read-only, saved by root") << 0444 << true;
    QTest::newRow("0400 read-only, saved by root") << 0400 << true;
    QTest::newRow("0000, saved by root") << 0000 << true;
}

void TestTextFile::permissionsAreKept()
{
    QFETCH(int, mode);
    QFETCH(bool, asRoot);
    if (asRoot && !isRoot())
        QSKIP("only root may write a read-only file");
    const QString target = path("doc.txt");
    writeBytes(target, "old");
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
    writeWholeFile(target, producing("new"));
    QCOMPARE(contentOf(target), QByteArray("new"));
    QCOMPARE(int(statOf(target).st_mode & 07777), mode);
}

void TestTextFile::ownerIsKept()
{
    if (!isRoot())
        QSKIP("giving a file to another user needs root");
    const QString target = path("doc.txt");
    writeBytes(target, "old");
    giveToRunner(target);
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const ino_t before = statOf(target).st_ino;
    writeWholeFile(target, producing("new"));
    QCOMPARE(contentOf(target), QByteArray("new"));
    const struct stat after = statOf(target);
    QVERIFY(after.st_ino != before); // replaced: the new file took the owner
    QCOMPARE(after.st_uid, nobodyUid());
    QCOMPARE(after.st_gid, nobodyGid());
    QCOMPARE(int(after.st_mode & 07777), 0640);
}

void TestTextFile::aclsAndAttributesAreKept_data()
{
    QTest::addColumn<bool>("fileAcl");       // the file has an ACL entry and an attribute
    QTest::addColumn<bool>("folderDefault"); // the folder gives new files an ACL
    QTest::addColumn<bool>("hardLinked");    // saved in place
    QTest::newRow("ACL and attribute, replaced") << true << false << false;
    QTest::newRow("ACL and attribute, in place") << true << false << true;
    QTest::newRow("ACL and attribute in a folder with a default ACL") << true << true << false;
    QTest::newRow("no ACL in a folder with a default ACL") << false << true << false;
}

void TestTextFile::aclsAndAttributesAreKept()
{
    QFETCH(bool, fileAcl);
    QFETCH(bool, folderDefault);
    QFETCH(bool, hardLinked);
    const QString folder = path("acl");
    QVERIFY(QDir().mkdir(folder));
    const QString target = folder + "/doc.txt";
    writeBytes(target, "old");
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    if (folderDefault && !runTool("setfacl", {"-d", "-m", "u:4321:r", folder}))
        QSKIP("setfacl is missing or the file system takes no ACL");
    if (!runTool("setfacl", {"-b", target}))
        QSKIP("setfacl is missing or the file system takes no ACL");
    if (fileAcl) {
        QVERIFY(runTool("setfacl", {"-m", "u:1234:rw", target}));
        if (!runTool("setfattr", {"-n", "user.note", "-v", "k", target}))
            QSKIP("setfattr is missing or the file system takes no user attribute");
    }
    if (hardLinked)
        QVERIFY(::link(QFile::encodeName(target).constData(),
                       QFile::encodeName(path("g.txt")).constData()) == 0);
    const auto acl = [&] { return runTool("getfacl", {"-c", "-p", target}).value_or("<none>"); };
    const auto attributes = [&] {
        return runTool("getfattr", {"-d", "-m", "-", "--absolute-names", target})
            .value_or("<none>");
    };
    const QByteArray aclBefore = acl();
    const QByteArray attributesBefore = attributes();
    const struct stat before = statOf(target);
    QCOMPARE(aclBefore.contains("user:1234:rw-"), fileAcl);

    writeWholeFile(target, producing("new"));
    QCOMPARE(contentOf(target), QByteArray("new"));
    const struct stat after = statOf(target);
    QCOMPARE(after.st_ino == before.st_ino, hardLinked);
    QCOMPARE(acl(), aclBefore);
    QCOMPARE(attributes(), attributesBefore);
    QCOMPARE(after.st_mode, before.st_mode);
}

void TestTextFile::killedSaveLeavesOldOrNew_data()
{
    QTest::addColumn<bool>("hardLinked"); // saved in place
    QTest::addColumn<qsizetype>("newSize");
    QTest::newRow("replaced, longer") << false << qsizetype(6 << 20);
    QTest::newRow("replaced, shorter") << false << qsizetype(2 << 20);
    QTest::newRow("in place, longer") << true << qsizetype(6 << 20);
    QTest::newRow("in place, shorter") << true << qsizetype(2 << 20);
}

// A save killed at any moment leaves the old content or the new one under the name. Written in
// place the file cannot change whole or not at all; there it may also be torn, but then the
// complete new text is beside it under a name that says so. Nothing else is left in the folder:
// at most, killed between linking the new file and renaming it, a complete copy of the new text.
void TestTextFile::killedSaveLeavesOldOrNew()
{
    QFETCH(bool, hardLinked);
    QFETCH(qsizetype, newSize);
    const QString target = path("doc.txt");
    const QString beside = target + ".corvalen-save";
    const QByteArray old = randomBytes(4 << 20).replace('\0', 'o');
    QByteArray fresh = randomBytes(newSize).replace('\0', 'n');
    std::reverse(fresh.begin(), fresh.end());
    writeBytes(target, old);
    QStringList names{"doc.txt"};
    if (hardLinked) {
        QVERIFY(::link(QFile::encodeName(target).constData(),
                       QFile::encodeName(path("g.txt")).constData()) == 0);
        names << "g.txt";
    }

    // Starts a save in a child and kills it after delay; -1: lets it finish. The time the save
    // took, as the child tells when it starts and ends it.
    const auto saveKilledAfter = [&](qint64 delayMicroseconds) {
        int marks[2];
        if (::pipe(marks) != 0)
            return qint64(-1);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(marks[0]);
            const char mark = 1;
            if (::write(marks[1], &mark, 1) != 1)
                ::_exit(2);
            try {
                writeWholeFile(target, producing(fresh));
            } catch (...) {
                ::_exit(1);
            }
            if (::write(marks[1], &mark, 1) != 1)
                ::_exit(2);
            ::_exit(0);
        }
        ::close(marks[1]);
        QElapsedTimer clock;
        char mark;
        const bool started = ::read(marks[0], &mark, 1) == 1;
        clock.start();
        qint64 took = -1;
        if (started && delayMicroseconds >= 0) {
            ::usleep(useconds_t(delayMicroseconds));
            ::kill(child, SIGKILL);
        } else if (started && ::read(marks[0], &mark, 1) == 1) {
            took = clock.nsecsElapsed() / 1000;
        }
        ::close(marks[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return took;
    };

    const qint64 whole = saveKilledAfter(-1);
    QVERIFY(whole > 0);
    QCOMPARE(contentOf(target), fresh);

    QMap<QString, int> seen;
    const int points = 40;
    for (int i = 0; i < points; ++i) {
        writeBytes(target, old); // the same file, so that its links stay
        saveKilledAfter(whole * i / (points - 4));
        const QByteArray now = contentOf(target);
        const bool textBeside = QFileInfo::exists(beside);
        QString what;
        if (now == old)
            what = "old";
        else if (now == fresh)
            what = "new";
        else if (textBeside && contentOf(beside) == fresh)
            what = "new beside";
        else
            what = "torn";
        ++seen[what];
        // What else is in the folder, and taken away for the next kill.
        int copies = 0;
        for (const QString &left :
             QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (names.contains(left))
                continue;
            if (path(left) == beside) {
                // The text beside: complete, unless the file was not touched yet.
                if (contentOf(beside) != fresh && now != old)
                    ++seen["torn"];
            } else if (contentOf(path(left)) == fresh) {
                ++copies;
            } else {
                ++seen["left behind"];
            }
            QFile::remove(path(left));
        }
        seen["copy left"] += copies;
        QCOMPARE(statOf(target).st_nlink, nlink_t(hardLinked ? 2 : 1));
    }
    qInfo("one save: %lld us; after %d kills: %d old, %d new, %d new beside, %d torn, "
          "%d temporary files left, %d complete copies left",
          whole, points, seen.value("old"), seen.value("new"), seen.value("new beside"),
          seen.value("torn"), seen.value("left behind"), seen.value("copy left"));
    QCOMPARE(seen.value("torn"), 0);
    // Only a file system without unnamed files makes the save fall back to a named one.
    const int unnamed =
        ::open(QFile::encodeName(dir_->path()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        ::close(unnamed);
        QCOMPARE(seen.value("left behind"), 0);
    }
}

void TestTextFile::symlinkStaysASymlink_data()
{
    QTest::addColumn<QString>("link"); // the name saved to
    QTest::addColumn<QString>("real"); // the file that must receive the bytes
    QTest::addColumn<bool>("realExists");

    QTest::newRow("absolute link") << "abs"
                                   << "data/real.txt" << true;
    QTest::newRow("relative link") << "rel"
                                   << "data/real.txt" << true;
    QTest::newRow("chain of links") << "chain"
                                    << "data/real.txt" << true;
    QTest::newRow("dangling link") << "dangling"
                                   << "data/later.txt" << false;
}

void TestTextFile::symlinkStaysASymlink()
{
    QFETCH(QString, link);
    QFETCH(QString, real);
    QFETCH(bool, realExists);
    QVERIFY(QDir(dir_->path()).mkdir("data"));
    writeBytes(path("data/real.txt"), "old");
    QCOMPARE(::symlink(QFile::encodeName(path("data/real.txt")).constData(),
                       QFile::encodeName(path("abs")).constData()),
             0);
    QCOMPARE(::symlink("data/real.txt", QFile::encodeName(path("rel")).constData()), 0);
    QCOMPARE(::symlink("rel", QFile::encodeName(path("chain")).constData()), 0);
    QCOMPARE(::symlink("data/later.txt", QFile::encodeName(path("dangling")).constData()), 0);
    QCOMPARE(QFileInfo::exists(path(real)), realExists);
    const QString targetBefore = QFile::symLinkTarget(path(link));

    writeWholeFile(path(link), producing("new"));
    QVERIFY(QFileInfo(path(link)).isSymLink());
    QCOMPARE(QFile::symLinkTarget(path(link)), targetBefore);
    QVERIFY(!QFileInfo(path(real)).isSymLink());
    QCOMPARE(contentOf(path(real)), QByteArray("new"));
    QCOMPARE(contentOf(path(link)), QByteArray("new"));
    QCOMPARE(
        QDir(path("data")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
        realExists ? 1 : 2);
}

void TestTextFile::savedBytesAndNameReachTheDisk_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("replaced") << "replaced";
    QTest::newRow("new file") << "new file";
    QTest::newRow("in place (hard link)") << "in place";
}

// A save is on the disk when it returns: the new bytes are synced before they take the name,
// and the folder after the rename, so that a power cut cannot bring back the old content under
// the name. In place, the copy of the new text beside the file and its name are synced before
// the file changes, then the file itself.
void TestTextFile::savedBytesAndNameReachTheDisk()
{
    QFETCH(QString, how);
    const QString target = path("doc.txt");
    if (how != "new file")
        writeBytes(target, "old");
    if (how == "in place")
        QVERIFY(::link(QFile::encodeName(target).constData(),
                       QFile::encodeName(path("g.txt")).constData()) == 0);

    std::vector<SyncSeen> seen;
    syncWatched = QFile::encodeName(target);
    syncsSeen = &seen;
    writeWholeFile(target, producing("new"));
    syncsSeen = nullptr;
    QCOMPARE(contentOf(target), QByteArray("new"));

    QStringList calls;
    for (const SyncSeen &sync : seen) {
        QString what = sync.what;
        if (what == dir_->path())
            what = "folder";
        else if (what == target)
            what = "file";
        else if (what == target + ".corvalen-save")
            what = "beside";
        else if (QFileInfo(what).path() == dir_->path() &&
                 (what.endsWith(" (deleted)") ||
                  QFileInfo(what).fileName().startsWith(".doc.txt.")))
            what = "temporary";
        calls << what + u'=' + QString::fromLatin1(sync.target.isNull() ? "none" : sync.target);
    }
    const QString before = how == "new file" ? "none" : "old";
    const QStringList expected = how == "in place"
                                     ? QStringList{"beside=old", "folder=old", "file=new"}
                                     : QStringList{"temporary=" + before, "folder=new"};
    QCOMPARE(calls, expected);
}

void TestTextFile::linkRule_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<uid_t>("folderOwner");
    QTest::addColumn<uid_t>("linkOwner");
    QTest::addColumn<bool>("followed");
    // The saver is 1000 in every row.
    QTest::newRow("sticky, everyone writes: another's link")
        << 01777 << uid_t(0) << uid_t(65534) << false;
    QTest::newRow("sticky, everyone writes: own link") << 01777 << uid_t(0) << uid_t(1000) << true;
    QTest::newRow("sticky, everyone writes: the folder owner's link")
        << 01777 << uid_t(65534) << uid_t(65534) << true;
    QTest::newRow("sticky, everyone writes: root's link in another's folder")
        << 01777 << uid_t(65534) << uid_t(0) << false;
    QTest::newRow("sticky, group writes: another's link")
        << 01775 << uid_t(0) << uid_t(65534) << true;
    QTest::newRow("not sticky, everyone writes: another's link")
        << 0777 << uid_t(0) << uid_t(65534) << true;
    QTest::newRow("plain folder: another's link") << 0755 << uid_t(0) << uid_t(65534) << true;
}

void TestTextFile::linkRule()
{
    QFETCH(int, folderMode);
    QFETCH(uid_t, folderOwner);
    QFETCH(uid_t, linkOwner);
    QFETCH(bool, followed);
    struct stat folder {};
    folder.st_mode = S_IFDIR | mode_t(folderMode);
    folder.st_uid = folderOwner;
    QCOMPARE(mayFollowLink(linkOwner, folder, 1000), followed);
}

void TestTextFile::othersLinksInStickyFoldersAreNotFollowed_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("folderOthers"); // the folder belongs to the link's owner
    QTest::addColumn<bool>("linkOthers");   // the link belongs to nobody, not the saver
    QTest::addColumn<QString>("saved");     // the name saved to, in the folder
    QTest::addColumn<bool>("followed");

    QTest::newRow("another's link in a sticky folder")
        << 01777 << false << true << "notes.txt" << false;
    QTest::newRow("another's link to a folder on the way, sticky folder")
        << 01777 << false << true << "folderlink/real.txt" << false;
    QTest::newRow("own link in a sticky folder") << 01777 << false << false << "notes.txt" << true;
    QTest::newRow("the folder owner's link in a sticky folder")
        << 01777 << true << true << "notes.txt" << true;
    QTest::newRow("another's link in a folder everyone writes, not sticky")
        << 0777 << false << true << "notes.txt" << true;
}

// Root saves to a name in a folder like /tmp where another user made it a link to a file of
// root's: the link is not followed, whatever the system's own setting, and nothing is written.
void TestTextFile::othersLinksInStickyFoldersAreNotFollowed()
{
    QFETCH(int, folderMode);
    QFETCH(bool, folderOthers);
    QFETCH(bool, linkOthers);
    QFETCH(QString, saved);
    QFETCH(bool, followed);
    if (!isRoot())
        QSKIP("needs root to make a link of another user's");
    QVERIFY(QDir(dir_->path()).mkdir("private"));
    const QString real = path("private/real.txt");
    writeBytes(real, "root's own");
    QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0600), 0);

    char pattern[] = "/tmp/tst_textfile-sticky.XXXXXX";
    QVERIFY(::mkdtemp(pattern));
    const QString folder = QString::fromLocal8Bit(pattern);
    const auto removeFolder = qScopeGuard([&] { QDir(folder).removeRecursively(); });
    QCOMPARE(::chmod(pattern, mode_t(folderMode)), 0);
    if (folderOthers)
        QCOMPARE(::chown(pattern, nobodyUid(), nobodyGid()), 0);
    const QByteArray link = QFile::encodeName(folder + "/notes.txt");
    const QByteArray folderLink = QFile::encodeName(folder + "/folderlink");
    QCOMPARE(::symlink(QFile::encodeName(real).constData(), link.constData()), 0);
    QCOMPARE(::symlink(QFile::encodeName(path("private")).constData(), folderLink.constData()), 0);
    if (linkOthers) {
        QCOMPARE(::lchown(link.constData(), nobodyUid(), nobodyGid()), 0);
        QCOMPARE(::lchown(folderLink.constData(), nobodyUid(), nobodyGid()), 0);
    }

    const QString name = folder + '/' + saved;
    const Outcome outcome = outcomeOf([&] { writeWholeFile(name, producing("a note")); });
    if (followed) {
        QCOMPARE(outcome.kind, QStringLiteral("ok"));
        QCOMPARE(contentOf(real), QByteArray("a note"));
    } else {
        QCOMPARE(outcome.kind, QStringLiteral("EFCreateError"));
        QCOMPARE(outcome.message, QStringLiteral("Cannot create file ") + name);
        QCOMPARE(contentOf(real), QByteArray("root's own"));
    }
    QCOMPARE(int(statOf(real).st_mode & 07777), 0600);
    QVERIFY(QFileInfo(folder + "/notes.txt").isSymLink());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"folderlink", "notes.txt"}));
    QCOMPARE(
        QDir(path("private")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{"real.txt"});
}

void TestTextFile::fileSwappedWhileSavingIsNotWritten_data()
{
    QTest::addColumn<bool>("symlink"); // else another file's hard link
    QTest::newRow("a link to another file swapped in") << true;
    QTest::newRow("another file's second name swapped in") << false;
}

// Between the save examining the file (a hard-linked one, so written in place) and opening it,
// its name is made to lead to another file: the other file is never written.
void TestTextFile::fileSwappedWhileSavingIsNotWritten()
{
    QFETCH(bool, symlink);
    const QString target = path("doc.txt");
    writeBytes(target, "old");
    QVERIFY(::link(QFile::encodeName(target).constData(),
                   QFile::encodeName(path("g.txt")).constData()) == 0);
    const QString secret = path("secret.txt");
    writeBytes(secret, "secret");
    QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0600), 0);

    faults.swapName = "doc.txt";
    faults.swap = [&] {
        const QByteArray swapped = QFile::encodeName(path("swapped"));
        const bool made =
            symlink ? ::symlink(QFile::encodeName(secret).constData(), swapped.constData()) == 0
                    : ::link(QFile::encodeName(secret).constData(), swapped.constData()) == 0;
        if (!made || ::rename(swapped.constData(), QFile::encodeName(target).constData()) != 0)
            qFatal("cannot swap the file");
    };
    const Outcome outcome = outcomeOf([&] { writeWholeFile(target, producing("written")); });
    QVERIFY2(!faults.swap, "the save never opened the file for writing");
    QCOMPARE(outcome.kind, QStringLiteral("EFCreateError"));
    QCOMPARE(contentOf(secret), QByteArray("secret"));
    QCOMPARE(contentOf(path("g.txt")), QByteArray("old"));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"doc.txt", "g.txt", "secret.txt"}));
}

void TestTextFile::onlyRefusalsChooseInPlace_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("result"); // "create error", "write error", "in place", "replaced"

    QTest::newRow("unnamed file: no space") << "temporary" << ENOSPC << "create error";
    QTest::newRow("unnamed file: I/O error") << "temporary" << EIO << "create error";
    QTest::newRow("unnamed file: not supported, named one made")
        << "temporary" << EOPNOTSUPP << "replaced";
    QTest::newRow("unnamed file: folder refuses") << "temporary" << EACCES << "in place";
    QTest::newRow("unnamed file: read-only file system") << "temporary" << EROFS << "in place";
    QTest::newRow("named file: I/O error") << "named" << EIO << "create error";
    QTest::newRow("named file: no space") << "named" << ENOSPC << "create error";
    QTest::newRow("attribute: I/O error") << "attribute" << EIO << "create error";
    QTest::newRow("attribute: no space") << "attribute" << ENOSPC << "create error";
    QTest::newRow("attribute: not allowed") << "attribute" << EPERM << "in place";
    QTest::newRow("folder sync: I/O error") << "folder sync" << EIO << "write error";
}

// A failure is a reason to write in place only when it is a refusal of rights; any other is an
// error, and the file is as it was, or, when only the folder's sync failed, it says so.
void TestTextFile::onlyRefusalsChooseInPlace()
{
    QFETCH(QString, fault);
    QFETCH(int, error);
    QFETCH(QString, result);
    const QString target = path("doc.txt");
    writeBytes(target, "old");
    QCOMPARE(::setxattr(QFile::encodeName(target).constData(), "user.note", "k", 1, 0), 0);
    const ino_t before = statOf(target).st_ino;

    if (fault == "temporary")
        faults.temporary = error;
    if (fault == "named") {
        faults.temporary = EOPNOTSUPP;
        faults.namedTemporary = error;
    }
    if (fault == "attribute")
        faults.attribute = error;
    if (fault == "folder sync")
        faults.folderSync = error;
    const Outcome outcome = outcomeOf([&] { writeWholeFile(target, producing("new")); });
    faults = {};

    if (result == "create error") {
        QCOMPARE(outcome.kind, QStringLiteral("EFCreateError"));
        QCOMPARE(outcome.message, QStringLiteral("Cannot create file ") + target);
    } else if (result == "write error") {
        QCOMPARE(outcome.kind, QStringLiteral("EWriteError"));
        QCOMPARE(outcome.message, QStringLiteral("Stream write error"));
    } else {
        QCOMPARE(outcome.kind, QStringLiteral("ok"));
    }
    const bool changed = result != "create error";
    QCOMPARE(contentOf(target), QByteArray(changed ? "new" : "old"));
    QCOMPARE(statOf(target).st_ino == before, !changed || result == "in place");
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"doc.txt"});
}

void TestTextFile::fileNamesAreBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8"); // Qt reads it the same

    QTest::newRow("ASCII") << QByteArray("notes.txt") << true;
    QTest::newRow("UTF-8 Cyrillic") << QByteArray("\xd0\x9f\xd1\x80\xd0\xb8.txt") << true;
    QTest::newRow("UTF-8 outside the BMP") << QByteArray("\xf0\x9f\x98\x80.txt") << true;
    QTest::newRow("bytes not UTF-8") << QByteArray("bad\xe9\xff.txt") << false;
    QTest::newRow("CP1251 name") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2.txt") << false;
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf"
                                                  "b")
                                    << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("cut sequence at the end") << QByteArray("ab\xe2\x82") << false;
    QTest::newRow("continuation bytes alone") << QByteArray("\x80\xbf") << false;
    QByteArray every;
    for (int byte = 1; byte < 256; ++byte)
        every += char(byte);
    QTest::newRow("every byte but NUL") << every << false;
}

// Names keep their bytes through their text: the file is created, found, read and replaced
// under exactly those bytes.
void TestTextFile::fileNamesAreBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    const QString text = fileNameText(bytes);
    QCOMPARE(fileNameBytes(text), bytes);
    if (utf8)
        QCOMPARE(text, QString::fromUtf8(bytes));
    else
        QVERIFY(QFile::encodeName(QFile::decodeName(bytes)) != bytes); // Qt loses it
    if (bytes.contains('/'))
        return;

    const QByteArray folder = QFile::encodeName(dir_->path());
    const QString name = QFile::decodeName(folder) + u'/' + text;
    writeWholeFile(name, producing("first"));
    const QByteArray file = folder + '/' + bytes;
    const auto removeFile = qScopeGuard([&] { ::unlink(file.constData()); });
    struct stat info;
    QCOMPARE(::lstat(file.constData(), &info), 0);
    QCOMPARE(readWholeFile(name), QByteArray("first"));
    writeWholeFile(name, producing("second"));
    QCOMPARE(readWholeFile(name), QByteArray("second"));
    // The only file in the folder, under that name.
    QStringList names;
    DIR *dir = ::opendir(folder.constData());
    QVERIFY(dir);
    while (const dirent *entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QString::fromLatin1(QByteArray(entry->d_name).toHex());
    ::closedir(dir);
    QCOMPARE(names, QStringList{QString::fromLatin1(bytes.toHex())});
}

QTEST_GUILESS_MAIN(TestTextFile)
constexpr qint64 mebibyte = 1 << 20;

void TestTextFile::stretchesGiveTheirBytes_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("source"); // "folder" (beside the target), "shm", or "target"
    QTest::addColumn<bool>("inPlace");   // the target has a second name
    QTest::addColumn<int>("copyError");
    QTest::addColumn<qint64>("copyLimit");
    QTest::addColumn<bool>("copied");   // every stretch's bytes copied by the kernel, else none
    QTest::addColumn<qint64>("joined"); // bytes made that the kernel copies from the file

    const auto row = [](const char *name, const char *plan, const char *source = "folder",
                        bool inPlace = false, int copyError = 0, qint64 copyLimit = -1,
                        qint64 joined = 0) {
        const bool copied =
            !inPlace && copyError == 0 && copyLimit != 0 && QByteArray(source) != "shm";
        QTest::newRow(name) << QString::fromLatin1(plan) << QString::fromLatin1(source) << inPlace
                            << copyError << copyLimit << copied << joined;
    };
    const auto joinedRow = [&](const char *name, const char *plan, qint64 joined) {
        row(name, plan, "folder", false, 0, -1, joined);
    };
    // The source holds 3 MiB and 17 bytes.
    row("new bytes only", "b10 b5");
    row("stretch at the start", "s0+1000 b7");
    row("stretch in the middle", "b3 s500+2000 b4");
    row("stretch at the end", "b9 s100+50");
    row("adjacent stretches", "s0+10 s10+20 s30+3 b1 s5000+3");
    row("stretch backwards in the file", "s3000+100 s0+100");
    row("empty stretch", "b2 s40+0 b2");
    row("nothing but an empty stretch", "s0+0");
    row("stretch across 1 MiB boundaries", "b1 s1048570+2097160 b1");
    row("the whole file", "s0+3145745");
    row("short stretches on 1 MiB boundaries", "s1048575+2 b1048575 s2097151+1 s3145727+18");
    row("source on another file system", "b3 s1048570+1048600 b3 s0+5", "shm");
    row("kernel copies a little at a time", "b1 s1000+2100000 b1", "folder", false, 0, 4097);
    row("kernel copies nothing", "b1 s1000+2100000 b1", "folder", false, 0, 0);
    row("kernel without the copy", "b1 s1000+2100000 b1", "folder", false, ENOSYS);
    row("file system without the copy", "b1 s1000+2100000", "folder", false, EOPNOTSUPP);
    row("kernel refuses these files", "s1000+2100000 b1", "folder", false, EINVAL);
    row("kernel refuses across file systems", "s7+2100000", "folder", false, EXDEV);
    row("replaced by stretches of itself", "b5 s0+3145745 s0+5", "target");
    row("in place, stretch of another file", "b3 s0+2000000", "folder", true);
    // Written as it comes, the later stretches would read bytes already overwritten.
    row("in place, stretch of itself moved on", "b5 s0+3145745", "target", true);
    row("in place, halves of itself swapped", "s1572872+1572873 b1 s0+1572872", "target", true);
    row("in place, stretch of a file on another file system", "b5 s0+2100000", "shm", true);
    // Bytes made that are the file's own between two stretches go with them.
    joinedRow("the file's bytes between two stretches", "s0+4096 f4096+8192 s12288+4096", 8192);
    joinedRow("the file's bytes in pieces", "s0+5 f5+3 f8+2 s10+100000 f100010+1 s100011+9", 6);
    joinedRow("joined across 2 MiB", "s0+2097000 f2097000+8192 s2105192+1040553", 8192);
    joinedRow("one byte of them changed", "s0+4096 x4096+8192 s12288+4096", 0);
    joinedRow("the file's bytes, the next stretch elsewhere", "s0+4096 f4096+100 s8000+10", 0);
    joinedRow("the file's bytes, no stretch after them", "s0+4096 f4096+10", 0);
    joinedRow("the file's bytes, no stretch before them", "f0+4096 s4096+10", 0);
    joinedRow("more of the file's bytes than are held", "s0+10 f10+40000 f40010+40000 s80010+5", 0);
    row("the file's bytes between stretches, copied a little at a time",
        "s0+4096 f4096+8192 s12288+4096", "folder", false, 0, 4097, 8192);
    row("the file's bytes between stretches, the kernel without the copy",
        "s0+4096 f4096+8192 s12288+4096", "folder", false, ENOSYS);
}

// The saved file holds the new bytes and the stretches in order, the stretches copied by the
// kernel within a file system, read and written where it cannot copy them.
void TestTextFile::stretchesGiveTheirBytes()
{
    QFETCH(QString, plan);
    QFETCH(QString, source);
    QFETCH(bool, inPlace);
    QFETCH(int, copyError);
    QFETCH(qint64, copyLimit);
    QFETCH(bool, copied);
    QFETCH(qint64, joined);

    QString folder = dir_->path();
    std::optional<QTemporaryDir> shm;
    if (source == "shm") {
        shm.emplace("/dev/shm/corvalen-XXXXXX");
        if (!shm->isValid())
            QSKIP("no /dev/shm here");
        if (statOf(shm->path()).st_dev == statOf(folder).st_dev)
            QSKIP("/dev/shm is on the file system of the test's folder");
        if (inPlace)
            folder = shm->path();
    }
    const QString target = folder + "/doc.txt";
    const QByteArray sourceBytes = randomBytes(3 * mebibyte + 17);
    const QString sourcePath = source == "target" ? target
                               : shm && !inPlace  ? shm->filePath("source.txt")
                                                  : folder + "/source.txt";
    // In place on another file system: the target is there, the source beside the test.
    const QString stretchPath = source == "shm" && inPlace ? path("source.txt") : sourcePath;
    writeBytes(stretchPath, sourceBytes);
    if (source != "target")
        writeBytes(target, "the old content");
    if (inPlace)
        QVERIFY(::link(QFile::encodeName(target).constData(),
                       QFile::encodeName(folder + "/g.txt").constData()) == 0);
    const struct stat before = statOf(target);

    const int fd = ::open(QFile::encodeName(stretchPath).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const Plan saved{plan.split(u' '), sourceBytes};
    faults.copyError = copyError;
    faults.copyLimit = copyLimit;
    const Outcome outcome = outcomeOf([&] { writeWholeFile(target, saved.bytes(fd)); });
    faults = {};
    ::close(fd);
    QCOMPARE(outcome.kind + outcome.message, QStringLiteral("ok"));

    const QByteArray expected = saved.expected(sourceBytes);
    const QByteArray content = contentOf(target);
    QCOMPARE(content.size(), expected.size());
    QVERIFY2(content == expected, "the saved bytes differ");
    QCOMPARE(statOf(target).st_ino == before.st_ino, inPlace);
    if (inPlace)
        QVERIFY(contentOf(folder + "/g.txt") == expected);
    if (source == "shm" && !inPlace && kernelCopies.bytes > 0)
        QSKIP("this kernel copies between these file systems");
    QCOMPARE(kernelCopies.bytes, copied ? saved.stretchBytes() + joined : 0);
    if (source == "shm" && !inPlace)
        QVERIFY(!kernelCopies.errors.empty());

    QStringList names{"doc.txt"};
    if (inPlace)
        names << "g.txt";
    if (stretchPath.startsWith(folder + '/') && source != "target")
        names << "source.txt";
    names.sort();
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), names);
}

void TestTextFile::newFileRefusingThePipe_data()
{
    QTest::addColumn<QString>("plan");
    // The source holds 3 MiB and 17 bytes.
    QTest::newRow("one stretch") << "b3 s1000+3000000 b2";
    QTest::newRow("two stretches") << "s0+1500000 b1 s1500000+1645745";
    QTest::newRow("stretch shorter than the pipe") << "b1 s7+1000 b1";
}

// Where the new file takes nothing from a pipe, the kernel copies the stretches without one:
// the saved file holds every byte once, in order.
void TestTextFile::newFileRefusingThePipe()
{
    QFETCH(QString, plan);
    const QString target = path("doc.txt");
    const QString source = path("source.txt");
    const QByteArray sourceBytes = randomBytes(3 * mebibyte + 17);
    writeBytes(source, sourceBytes);
    writeBytes(target, "the old content");
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const Plan saved{plan.split(u' '), sourceBytes};
    kernelCopies = {};
    faults.pipeOutError = EINVAL;
    const Outcome outcome = outcomeOf([&] { writeWholeFile(target, saved.bytes(fd)); });
    faults = {};
    ::close(fd);
    QCOMPARE(outcome.kind + outcome.message, QStringLiteral("ok"));
    const QByteArray expected = saved.expected(sourceBytes);
    const QByteArray content = contentOf(target);
    QCOMPARE(content.size(), expected.size());
    QVERIFY2(content == expected, "the saved bytes differ");
    if (kernelCopies.errors.empty())
        QSKIP("saves copy without a pipe on this file system");
    // Once refused, the pipe is not tried again.
    QCOMPARE(kernelCopies.errors.size(), size_t(1));
    QCOMPARE(kernelCopies.bytes, saved.stretchBytes());
}

void TestTextFile::stretchGoneShortKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<qint64>("truncatedTo"); // the source's size when the save reads it
    QTest::addColumn<qint64>("copyLimit");
    QTest::addColumn<bool>("otherFileSystem"); // the source in /dev/shm

    QTest::newRow("replaced, source emptied") << "replaced" << qint64(0) << qint64(-1) << false;
    QTest::newRow("replaced, source ends within the stretch")
        << "replaced" << 2 * mebibyte + 5 << qint64(-1) << false;
    QTest::newRow("replaced, source ends within, copied a little at a time")
        << "replaced" << 2 * mebibyte + 5 << qint64(4097) << false;
    QTest::newRow("replaced, source on another file system ends within")
        << "replaced" << 2 * mebibyte + 5 << qint64(-1) << true;
    QTest::newRow("replaced through a named new file, source ends within")
        << "named" << mebibyte << qint64(-1) << false;
    QTest::newRow("in place (hard link), source emptied")
        << "in place" << qint64(0) << qint64(-1) << false;
    QTest::newRow("in place (hard link), source ends within")
        << "in place" << 2 * mebibyte + 5 << qint64(-1) << false;
}

// The file a stretch is of was cut short by another program before the save read it: the
// save fails, and the target and its folder are as they were.
void TestTextFile::stretchGoneShortKeepsTheOldFile()
{
    QFETCH(QString, how);
    QFETCH(qint64, truncatedTo);
    QFETCH(qint64, copyLimit);
    QFETCH(bool, otherFileSystem);

    std::optional<QTemporaryDir> shm;
    if (otherFileSystem) {
        shm.emplace("/dev/shm/corvalen-XXXXXX");
        if (!shm->isValid())
            QSKIP("no /dev/shm here");
    }
    const QString target = path("doc.txt");
    const QByteArray old = randomBytes(5000);
    writeBytes(target, old);
    QStringList names{"doc.txt", "source.txt"};
    if (how == "in place") {
        QVERIFY(::link(QFile::encodeName(target).constData(),
                       QFile::encodeName(path("g.txt")).constData()) == 0);
        names << "g.txt";
        names.sort();
    }
    const QString source = shm ? shm->filePath("source.txt") : path("source.txt");
    if (shm)
        names.removeOne("source.txt");
    writeBytes(source, QByteArray(3 * mebibyte, 'q'));
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(::ftruncate(fd, off_t(truncatedTo)), 0);

    if (how == "named")
        faults.temporary = EOPNOTSUPP;
    faults.copyLimit = copyLimit;
    const Plan saved{{"b10", "s1000+3000000", "b10"}};
    const Outcome outcome = outcomeOf([&] { writeWholeFile(target, saved.bytes(fd)); });
    faults = {};
    ::close(fd);
    QCOMPARE(outcome.kind, QStringLiteral("EReadError"));
    QCOMPARE(outcome.message, QStringLiteral("Stream read error"));
    QVERIFY(contentOf(target) == old);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             names);
}

void TestTextFile::inPlaceSaveNeedsRoomForAllItsBytes_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("room"); // memory the saving process may still map
    QTest::addColumn<bool>("fits");
    QTest::newRow("1 GiB with 256 MiB to spare") << (qint64(1) << 30) << 256 * mebibyte << false;
    QTest::newRow("300 MiB with 256 MiB to spare") << 300 * mebibyte << 256 * mebibyte << false;
    // The bytes would fit, but leave the rest of the program next to nothing.
    QTest::newRow("240 MiB with 256 MiB to spare") << 240 * mebibyte << 256 * mebibyte << false;
    QTest::newRow("8 MiB with 256 MiB to spare") << 8 * mebibyte << 256 * mebibyte << true;
}

// A save in place holds all its bytes before the file changes: one that cannot is refused
// before a byte is read or written.
void TestTextFile::inPlaceSaveNeedsRoomForAllItsBytes()
{
    QFETCH(qint64, size);
    QFETCH(qint64, room);
    QFETCH(bool, fits);
    const QString target = path("doc.txt");
    const QByteArray old = "the old content";
    writeBytes(target, old);
    QVERIFY(::link(QFile::encodeName(target).constData(),
                   QFile::encodeName(path("g.txt")).constData()) == 0);
    const QString source = path("source.txt");
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sparse: its blocks are never written.
        QVERIFY(file.resize(size));
    }
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);

    const Plan saved{{QStringLiteral("s0+%1").arg(size)}};
    const auto outcome = runWithMemory(room, [&] {
        const qint64 before = addressSpace();
        bool produced = false;
        try {
            writeWholeFile(target, saved.bytes(fd, &produced));
        } catch (const EOutOfMemory &) {
            if (produced)
                throw Exception(QStringLiteral("read the bytes before refusing"));
            if (addressSpace() - before > 16 * mebibyte)
                throw Exception(QStringLiteral("allocated before refusing"));
            throw;
        }
    });
    ::close(fd);
    QVERIFY2(outcome, "cannot limit the memory of a child process");
    if (fits) {
        QCOMPARE(outcome->kind + outcome->message, QStringLiteral("ok"));
        QVERIFY(contentOf(target) == QByteArray(size, '\0'));
    } else {
        QCOMPARE(outcome->message, QStringLiteral("Not enough memory to save file ") + target);
        QCOMPARE(outcome->kind, QStringLiteral("EOutOfMemory"));
        QCOMPARE(contentOf(target), old);
    }
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"doc.txt", "g.txt", "source.txt"}));
}

void TestTextFile::stretchesShareBlocks_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<qint64>("shared"); // at least these bytes of the saved file share blocks
    // The file holds 8 MiB; blocks are 4 KiB.
    QTest::newRow("a line replaced by one as long")
        << "s0+3000001 b28 s3000029+5388579" << 8 * mebibyte - 3 * 4096;
    QTest::newRow("a line appended") << "s0+8388608 b30" << 8 * mebibyte;
    QTest::newRow("a line taken out, 4 KiB long")
        << "s0+1048581 s1052677+7335931" << 8 * mebibyte - 3 * 4096;
    // The rest moves by 28 bytes: its blocks cannot be shared.
    QTest::newRow("a line inserted") << "s0+3000001 b28 s3000001+5388607" << qint64(732 * 4096);
}

// On a file system whose files share blocks, what a save copies from the old file shares its
// blocks instead of being written again, wherever it lies on the new file's blocks as it did.
void TestTextFile::stretchesShareBlocks()
{
    QFETCH(QString, plan);
    QFETCH(qint64, shared);
    if (!isRoot())
        QSKIP("mounting a file system in an image needs root");
    SharingDisk disk(path("xfs.img"), path("xfs"));
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    const QString source = path("xfs/old.txt");
    const QString target = path("xfs/doc.txt");
    const QByteArray sourceBytes = randomBytes(8 * mebibyte);
    writeBytes(source, sourceBytes);
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const Plan saved{plan.split(u' ')};
    const Outcome outcome = outcomeOf([&] { writeWholeFile(target, saved.bytes(fd)); });
    ::close(fd);
    QCOMPARE(outcome.kind + outcome.message, QStringLiteral("ok"));
    QVERIFY(contentOf(target) == saved.expected(sourceBytes));
    const qint64 sharing = sharedBytes(target);
    if (sharing < 0)
        QSKIP("the file system does not tell which blocks are shared");
    QVERIFY2(sharing >= shared, qPrintable(QStringLiteral("%1 bytes shared").arg(sharing)));
}

#include "tst_textfile.moc"
