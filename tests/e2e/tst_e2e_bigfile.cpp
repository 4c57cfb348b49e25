// A file four times the memory a control group leaves the program: opened through the Open
// dialog, typed into at its end and saved, the saved file compared byte for byte as it streams
// past; and the program's own memory (what the page cache cannot take back) after opening it
// and indexing it whole. A program that copied the file into its memory could not open it.
#include "../controlgroup.h"
#include "../sanitized.h"
#include "scenario.h"

#include <QFile>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace e2e;

namespace {

constexpr qint64 MiB = qint64(1) << 20;
constexpr qint64 LineBytes = 64;
constexpr qint64 PartBytes = 64 * MiB;
constexpr int Parts = 16;
constexpr qint64 FileBytes = Parts * PartBytes;

// The program holds a few tens of MiB resident once started, under the address sanitizer too;
// a copy of the file could not fit.
constexpr qint64 GroupLimit = 256 * MiB;
static_assert(FileBytes >= 4 * GroupLimit, "the file must be several times the limit");

// One 64 MiB part of the file: CR LF lines of 64 bytes, each numbered through the whole file,
// with CP1251 words ("текст").
void fillPart(QByteArray &part, int index)
{
    static const QByteArray words = " lorem \xF2\xE5\xEA\xF1\xF2 ipsum dolor sit amet, consectetur "
                                    "adipiscing elit sed";
    if (part.size() != PartBytes) {
        part.resize(PartBytes);
        for (qint64 at = 0; at < PartBytes; at += LineBytes) {
            char *line = part.data() + at;
            std::memcpy(line + 10, words.constData(), LineBytes - 12);
            line[LineBytes - 2] = '\r';
            line[LineBytes - 1] = '\n';
        }
    }
    qint64 number = index * (PartBytes / LineBytes);
    for (qint64 at = 0; at < PartBytes; at += LineBytes, ++number) {
        qint64 n = number;
        for (int digit = 9; digit >= 0; --digit, n /= 10)
            part[at + digit] = char('0' + n % 10);
    }
}

// Writes the file and drops it from the page cache, so that the program's reads come from the
// disk and are charged to its group.
bool writeBigFile(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    QByteArray part;
    bool ok = true;
    for (int index = 0; ok && index < Parts; ++index) {
        fillPart(part, index);
        ok = ::write(fd, part.constData(), part.size()) == part.size();
    }
    ok = ok && ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

// Compares the file with the big file followed by tail, reading it in parts; empty when they
// are the same, else where they first differ.
QString compareWithBigFile(const QString &path, const QByteArray &tail)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + path;
    if (file.size() != FileBytes + tail.size())
        return QStringLiteral("%1 bytes instead of %2")
            .arg(file.size())
            .arg(FileBytes + tail.size());
    QByteArray expected, got(PartBytes, Qt::Uninitialized);
    for (int index = 0; index < Parts; ++index) {
        fillPart(expected, index);
        if (file.read(got.data(), PartBytes) != PartBytes)
            return QStringLiteral("short read in part %1").arg(index);
        if (got != expected) {
            qint64 at = 0;
            while (got[at] == expected[at])
                ++at;
            const qint64 line = at - at % LineBytes;
            return QStringLiteral("first difference at byte %1: the line there is %2, not %3")
                .arg(index * PartBytes + at)
                .arg(describeBytes(got.mid(line, LineBytes)),
                     describeBytes(expected.mid(line, LineBytes)));
        }
    }
    const QByteArray rest = file.readAll();
    return rest == tail ? QString()
                        : QStringLiteral("the end is %1, not %2")
                              .arg(describeBytes(rest), describeBytes(tail));
}

// A field of /proc/PID/status or /proc/PID/io ("RssAnon:", "rchar:"), its number; -1 if absent.
qint64 procValue(qint64 pid, const char *file, const QByteArray &field)
{
    QFile in(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : in.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The process's own resident memory: anonymous and shared memory, file pages left out.
qint64 ownMemory(qint64 pid)
{
    const qint64 anon = procValue(pid, "status", "RssAnon:");
    const qint64 shmem = procValue(pid, "status", "RssShmem:");
    return anon < 0 || shmem < 0 ? -1 : (anon + shmem) * 1024;
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

#define START_IN_GROUP()                                                                           \
    do {                                                                                           \
        QString skip_, error_;                                                                     \
        if (!startInGroup(skip_, error_)) {                                                        \
            if (!skip_.isEmpty())                                                                  \
                QSKIP(qPrintable(skip_));                                                          \
            QFAIL(qPrintable(error_));                                                             \
        }                                                                                          \
    } while (false)

class BigFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { E2E_SKIP_UNLESS_TOOLS_INSTALLED(); }
    void cleanup()
    {
        if (QTest::currentTestFailed() && s.desktop)
            s.shot(QStringLiteral("failed"));
        s.stop();
        group.reset();
    }

    // Opened and indexed whole, the file leaves the program's own memory about as it was.
    void ownMemoryStaysSmall()
    {
        if (sanitized)
            QSKIP("the address sanitizer keeps freed memory in quarantine: the program's own "
                  "memory is the sanitizer's figure there");
        START_IN_GROUP();
        const qint64 pid = s.app->pid();
        const qint64 before = ownMemory(pid);
        const qint64 readBefore = procValue(pid, "io", "rchar:");
        QVERIFY2(before > 0 && readBefore >= 0, "cannot read the program's /proc files");

        QVERIFY2(s.key(QStringLiteral("ctrl+o")), qPrintable(s.error()));
        QVERIFY2(s.answerFileDialog(OpenTitle, QStringLiteral("big.txt")), qPrintable(s.error()));
        qint64 peak = ownMemory(pid);
        const qint64 afterOpen = peak;
        // Ctrl+End waits for the index of the whole file, read once through.
        QVERIFY2(s.key(QStringLiteral("ctrl+End")), qPrintable(s.error()));
        const auto readWhole = [&] {
            peak = std::max(peak, ownMemory(pid));
            return procValue(pid, "io", "rchar:") - readBefore >= FileBytes;
        };
        QVERIFY2(
            s.desktop->waitFor(readWhole, QStringLiteral("the program to read the file"), 120000),
            qPrintable(s.desktop->error()));
        // The last part read is being counted; then the program is idle.
        QVERIFY2(waitUntilIdle(pid, [&] { peak = std::max(peak, ownMemory(pid)); }),
                 "the program stays busy after reading the file");
        const qint64 after = ownMemory(pid);
        peak = std::max(peak, after);
        qInfo("own memory: %lld MiB before the open, %lld after it, %lld once indexed, %lld at "
              "most",
              before / MiB, afterOpen / MiB, after / MiB, peak / MiB);
        QVERIFY2(peak - before <= 64 * MiB,
                 qPrintable(QStringLiteral("own memory %1 MiB before the open, %2 after it, %3 "
                                           "after the index, %4 at most")
                                .arg(before / MiB)
                                .arg(afterOpen / MiB)
                                .arg(after / MiB)
                                .arg(peak / MiB)));
        QCOMPARE(group->oomKills() > 0, false);
    }

    // A line typed at the end of the file is saved after all its bytes, as they were.
    void lineTypedAtTheEndIsSaved()
    {
        START_IN_GROUP();
        const QString path = s.path(QStringLiteral("big.txt"));
        const ino_t original = inodeOf(path);
        QVERIFY2(s.key(QStringLiteral("ctrl+o")), qPrintable(s.error()));
        QVERIFY2(s.answerFileDialog(OpenTitle, QStringLiteral("big.txt")), qPrintable(s.error()));
        QVERIFY2(s.key(QStringLiteral("ctrl+End")), qPrintable(s.error()));
        QVERIFY2(s.type(QStringLiteral("the last line, конец")), qPrintable(s.error()));
        QVERIFY2(s.key(QStringLiteral("ctrl+s")), qPrintable(s.error()));
        // The safe save renames a complete new file over the old one.
        QVERIFY2(s.desktop->waitFor([&] { return inodeOf(path) != original && inodeOf(path); },
                                    QStringLiteral("the file to be saved"), 120000),
                 qPrintable(s.desktop->error() + QStringLiteral("; ") +
                            s.desktop->describeWindowsOf(s.app->pid())));
        QVERIFY2(s.app->otherWindows().isEmpty(),
                 qPrintable(QStringLiteral("the save left a window up: ") +
                            s.desktop->describeWindowsOf(s.app->pid())));
        // "конец" in CP1251.
        const QString difference =
            compareWithBigFile(path, QByteArray("the last line, \xEA\xEE\xED\xE5\xF6"));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        QVERIFY2(s.key(QStringLiteral("Escape")), qPrintable(s.error()));
        QVERIFY2(s.app->waitForExit(), qPrintable(s.app->error()));
        QCOMPARE(group->oomKills() > 0, false);
        QVERIFY2(!s.app->crashed(), s.app->standardError().constData());
        QCOMPARE(s.app->exitCode(), 0);
    }

private:
    // A fresh group, the file in the session's folder, the program started inside the group.
    // Says in skip why not where the group cannot be made or the disk has no room for the file
    // and its save.
    bool startInGroup(QString &skip, QString &error)
    {
        group = corvalen::testing::MemoryGroup::make(QStringLiteral("bigfile"), GroupLimit, skip);
        if (!group)
            return false;
        if (!s.prepare(false, group->wrapper())) {
            error = s.error();
            return false;
        }
        struct statvfs fs {};
        if (::statvfs(QFile::encodeName(s.dir()).constData(), &fs) != 0 ||
            qint64(fs.f_bavail) * qint64(fs.f_frsize) < 2 * FileBytes + 512 * MiB) {
            skip = QStringLiteral("no room on the disk for the file and its save");
            return false;
        }
        if (!writeBigFile(s.path(QStringLiteral("big.txt")))) {
            error = QStringLiteral("cannot write the big file");
            return false;
        }
        if (!s.launch()) {
            error = s.error();
            return false;
        }
        QFile membership(QStringLiteral("/proc/%1/cgroup").arg(s.app->pid()));
        const QString inside = QStringLiteral(":%1\n").arg(group->path().section(
            QLatin1Char('/'), group->version2() ? 4 : 5, -1, QString::SectionIncludeLeadingSep));
        if (!membership.open(QIODevice::ReadOnly) ||
            !QString::fromLocal8Bit(membership.readAll()).contains(inside)) {
            error = QStringLiteral("the program is not in the group ") + group->path();
            return false;
        }
        return true;
    }

    // Waits until the program has used no CPU time for half a second, calling sample between.
    bool waitUntilIdle(qint64 pid, const std::function<void()> &sample)
    {
        const auto cpuTicks = [pid] {
            QFile in(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!in.open(QIODevice::ReadOnly))
                return qint64(-1);
            const QByteArray stat = in.readAll();
            // Fields after the command's closing parenthesis; utime and stime are the 12th
            // and 13th of them.
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
        };
        qint64 last = cpuTicks();
        int quiet = 0;
        for (int step = 0; step < 600 && quiet < 5; ++step) {
            QThread::msleep(100);
            sample();
            const qint64 now = cpuTicks();
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
        return quiet >= 5;
    }

    Session s;
    std::unique_ptr<corvalen::testing::MemoryGroup> group;
};

QTEST_GUILESS_MAIN(BigFileTest)
#include "tst_e2e_bigfile.moc"
