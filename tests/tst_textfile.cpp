#include "platform/errors.h"
#include "platform/textfile.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvalen;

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

// Runs the operation without privileges: in a child that has become 'nobody' when the tests
// run as root (root may write any file, whatever its mode), else in this process. A null
// result means the child could not drop its privileges.
std::optional<Outcome> runUnprivileged(const std::function<void()> &operation)
{
    if (!isRoot())
        return outcomeOf(operation);
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGid()) != 0 ||
            ::setuid(nobodyUid()) != 0 || ::geteuid() == 0)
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

std::function<QByteArray()> producing(const QByteArray &bytes, int *calls = nullptr)
{
    return [bytes, calls] {
        if (calls)
            ++*calls;
        return bytes;
    };
}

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

} // namespace

class TestTextFile : public QObject {
    Q_OBJECT

private slots:
    void init();

    void readsTheWholeFile_data();
    void readsTheWholeFile();
    void readFailsOnWhatIsNoRegularFile_data();
    void readFailsOnWhatIsNoRegularFile();
    void readFailsWithoutRights();
    void readFailsWhenTheFileIsShorterThanItsSize();
    void readReportsAFileTooLargeForMemory();

    void writesTheBytes_data();
    void writesTheBytes();
    void createFailsWhereNoFileCanBe_data();
    void createFailsWhereNoFileCanBe();
    void rightsDecideCreateOrInPlace_data();
    void rightsDecideCreateOrInPlace();
    void fullDiskKeepsTheOldFile();
    void failingProducerKeepsTheOldFile();
    void permissionsAreKept_data();
    void permissionsAreKept();
    void ownerIsKept();
    void symlinkStaysASymlink_data();
    void symlinkStaysASymlink();

private:
    QString path(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
};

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

// Kernel attribute files report a size of a page but hold a few bytes: a read that ends
// before the size the file claims.
void TestTextFile::readFailsWhenTheFileIsShorterThanItsSize()
{
    for (const char *candidate :
         {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online",
          "/sys/kernel/uevent_seqnum", "/sys/power/state"}) {
        struct stat info;
        if (::stat(candidate, &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        QFile file(QString::fromLatin1(candidate));
        if (!file.open(QIODevice::ReadOnly) || file.readAll().size() >= info.st_size)
            continue;
        const QString target = QString::fromLatin1(candidate);
        const Outcome outcome = outcomeOf([&] { readWholeFile(target); });
        QCOMPARE(outcome.kind, QStringLiteral("EFOpenError"));
        QCOMPARE(outcome.message, QStringLiteral("Cannot open file ") + target);
        return;
    }
    QSKIP("no file here claims a larger size than it holds (no sysfs)");
}

void TestTextFile::readReportsAFileTooLargeForMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer aborts on an allocation this large instead of failing it");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("the address sanitizer aborts on an allocation this large instead of failing it");
#endif
#endif
    QFile overcommit("/proc/sys/vm/overcommit_memory");
    if (overcommit.open(QIODevice::ReadOnly) && overcommit.readAll().trimmed() == "1")
        QSKIP("memory overcommit is unlimited here: the allocation would not fail");
    // A sparse file far larger than any memory; its blocks are never written.
    const QString target = path("huge.txt");
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (!file.resize(qint64(8) << 40))
        QSKIP("the file system holds no sparse file of 8 TiB");
    file.close();
    const Outcome outcome = outcomeOf([&] { readWholeFile(target); });
    QCOMPARE(outcome.kind, QStringLiteral("EOutOfMemory"));
    QCOMPARE(outcome.message, QStringLiteral("Not enough memory to open file ") + target);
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
}

void TestTextFile::createFailsWhereNoFileCanBe()
{
    QFETCH(QString, name);
    QVERIFY(QDir(dir_->path()).mkdir("folder"));
    QVERIFY(QFile::link(path("folder"), path("linkToFolder")));
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0644), 0);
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
    QTest::addColumn<QString>("result"); // "create error", "in place" or "replaced"

    QTest::newRow("read-only file") << 0755 << true << 0444 << true << "create error";
    QTest::newRow("someone else's file without write right")
        << 0777 << false << 0644 << false << "create error";
    QTest::newRow("new file in a read-only folder") << 0555 << true << -1 << true << "create error";
    QTest::newRow("read-only file in a read-only folder")
        << 0555 << true << 0444 << true << "create error";
    QTest::newRow("writable file in a read-only folder")
        << 0555 << true << 0644 << true << "in place";
    QTest::newRow("others' writable file in a read-only folder")
        << 0755 << false << 0666 << false << "in place";
    QTest::newRow("others' writable file in a sticky folder")
        << 01777 << false << 0666 << false << "in place";
    QTest::newRow("own file in others' sticky folder")
        << 01777 << false << 0644 << true << "replaced";
    QTest::newRow("new file in a writable folder") << 0755 << true << -1 << true << "replaced";
}

void TestTextFile::rightsDecideCreateOrInPlace()
{
    QFETCH(int, folderMode);
    QFETCH(bool, folderMine);
    QFETCH(int, fileMode);
    QFETCH(bool, fileMine);
    QFETCH(QString, result);
    if ((!folderMine || !fileMine) && !isRoot())
        QSKIP("needs root to make fixtures owned by another user");

    const QString folder = path("f");
    const QString target = folder + "/doc.txt";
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
    const auto outcome = runUnprivileged([&] { writeWholeFile(target, producing(bytes)); });
    ::chmod(QFile::encodeName(folder).constData(), 0755); // so that the folder can be removed
    if (!outcome)
        QSKIP("cannot run as an unprivileged user (setuid to nobody failed)");

    if (result == "create error") {
        QCOMPARE(outcome->kind, QStringLiteral("EFCreateError"));
        QCOMPARE(outcome->message, QStringLiteral("Cannot create file ") + target);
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
        }
    }
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             fileMode >= 0 || result != "create error" ? QStringList{"doc.txt"} : QStringList{});
}

void TestTextFile::fullDiskKeepsTheOldFile()
{
    if (!isRoot())
        QSKIP("mounting a small file system to fill needs root");
    const QString folder = path("small");
    FullDisk disk(folder);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a 64 KiB tmpfs: ") + disk.error()));

    const QString target = folder + "/doc.txt";
    const QByteArray old = randomBytes(10000);
    writeBytes(target, old);
    const QString fresh = folder + "/new.txt";

    for (const QString &file : {target, fresh}) {
        const Outcome outcome =
            outcomeOf([&] { writeWholeFile(file, producing(randomBytes(200 * 1024))); });
        QCOMPARE(outcome.kind, QStringLiteral("EWriteError"));
        QCOMPARE(outcome.message, QStringLiteral("Stream write error"));
    }
    QCOMPARE(contentOf(target), old);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"doc.txt"});
}

void TestTextFile::failingProducerKeepsTheOldFile()
{
    const QString target = path("doc.txt");
    writeBytes(target, "old");
    const Outcome outcome = outcomeOf(
        [&] { writeWholeFile(target, []() -> QByteArray { throw EOutOfMemory("no memory"); }); });
    QCOMPARE(outcome.kind, QStringLiteral("EOutOfMemory"));
    QCOMPARE(contentOf(target), QByteArray("old"));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"doc.txt"});
}

void TestTextFile::permissionsAreKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0600") << 0600;
    QTest::newRow("0640") << 0640;
    QTest::newRow("0664") << 0664;
    QTest::newRow("0755 executable") << 0755;
    QTest::newRow("0606") << 0606;
}

void TestTextFile::permissionsAreKept()
{
    QFETCH(int, mode);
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
    writeWholeFile(target, producing("new"));
    QCOMPARE(contentOf(target), QByteArray("new"));
    const struct stat after = statOf(target);
    QCOMPARE(after.st_uid, nobodyUid());
    QCOMPARE(after.st_gid, nobodyGid());
    QCOMPARE(int(after.st_mode & 07777), 0640);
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

QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
