// What the memory control groups of a process leave it, read from fixture trees of version 1,
// version 2 and hybrid hierarchies; and, as root, from a real group the test makes.
#include "document/memorybudget.h"

#include "controlgroup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvalen;

namespace {

// The 64-bit type matters: products such as 9000 * MiB exceed a 32-bit int, and the sizes go into
// columns declared as qint64.
constexpr qint64 MiB = qint64(1) << 20;
// Expected when no group sets a limit. The rows compare for equality, so "no limit" has to come
// out as exactly this value and not merely as something very large.
constexpr qint64 none = std::numeric_limits<qint64>::max();

// Gives a size as the kernel's files hold it, in decimal bytes with a line end: mib(64) is
// "67108864\n".
QByteArray mib(qint64 n)
{
    return QByteArray::number(n * MiB) + '\n';
}

// In a mountinfo line the fourth field is the folder of the hierarchy that is mounted, the fifth
// the mount point, and the file system type follows the lone dash. Optional fields such as
// shared:4 stand before the dash, so its position differs between lines.
const QByteArray unifiedMount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 "
                                "rw,nsdelegate,memory_recursiveprot\n";
// Here the memory controller sits in a version 1 hierarchy while cgroup2 is mounted beside it
// under unified. The tmpfs and cpu lines are mounts that must not be taken for either.
const QByteArray hybridMounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const QByteArray v1Mounts = "36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
                            "37 36 0:33 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
                            "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
// Each line is hierarchy number, controllers and path. The process is in /app for memory but in
// the root for cpu, so taking the path from the wrong line would lose the limit.
const QByteArray v1Member = "4:memory:/app\n1:cpu:/\n";
using Files = QList<QPair<QString, QByteArray>>;

// Version 1's way of saying "no limit": 2^63 less one page of 4096 bytes. It is not equal to none,
// so it has to be recognised as unlimited, or the use would be subtracted from it.
const QByteArray v1Huge = "9223372036854771712\n";

} // namespace

// The fixture rows need no privileges, since the tree lies in a temporary folder. The real group
// needs the rights to make one, and its test skips itself where that fails.
class TestMemoryBudget : public QObject {
    Q_OBJECT

private slots:
    void controlGroups_data();
    void controlGroups();
    void realGroup();
};

// Each row: the process's /proc/self/cgroup and mountinfo, the files of the tree as
// "path=content" (a path ending in '/' is made a folder, so reading it fails), and the bytes
// left.
void TestMemoryBudget::controlGroups_data()
{
    // Every row below must stream its values in this order and with exactly these types, as QtTest
    // checks the type of each value against its column.
    QTest::addColumn<QByteArray>("membership");
    QTest::addColumn<QByteArray>("mountinfo");
    QTest::addColumn<Files>("files");
    QTest::addColumn<qint64>("left");
    const QString v2 = "/sys/fs/cgroup/";
    const QString v1 = "/sys/fs/cgroup/memory/";

    QTest::newRow("v2 without limit")
        << QByteArray("0::/app\n") << unifiedMount
        << Files{{v2 + "app/memory.max", "max\n"}, {v2 + "app/memory.current", mib(100)}} << none;
    QTest::newRow("v2 limit") << QByteArray("0::/app\n") << unifiedMount
                              << Files{{v2 + "app/memory.max", mib(512)},
                                       {v2 + "app/memory.current", mib(100)}}
                              << 412 * MiB;
    // The group itself leaves 512 - 100 = 412 MiB, but its parent only 300 - 250 = 50. The least
    // along the path counts.
    QTest::newRow("v2 parent leaves less than own")
        << QByteArray("0::/user.slice/app.scope\n") << unifiedMount
        << Files{{v2 + "user.slice/memory.max", mib(300)},
                 {v2 + "user.slice/memory.current", mib(250)},
                 {v2 + "user.slice/app.scope/memory.max", mib(512)},
                 {v2 + "user.slice/app.scope/memory.current", mib(100)}}
        << 50 * MiB;
    // A group at "max" must not end the walk upwards: b and c set no limit, and the answer comes
    // from a, 200 - 20 = 180 MiB.
    QTest::newRow("v2 grandparent limit, parent none") << QByteArray("0::/a/b/c\n") << unifiedMount
                                                       << Files{{v2 + "a/memory.max", mib(200)},
                                                                {v2 + "a/memory.current", mib(20)},
                                                                {v2 + "a/b/memory.max", "max\n"},
                                                                {v2 + "a/b/c/memory.max", "max\n"}}
                                                       << 180 * MiB;
    // Inactive file pages can be reclaimed, so they do not count as used: 512 - (400 - 200) = 312
    // MiB. The 50 MiB of active_file stay counted, and subtracting the whole "file" figure of 250
    // MiB would give 362 instead.
    QTest::newRow("v2 inactive page cache is free, active is not")
        << QByteArray("0::/app\n") << unifiedMount
        << Files{{v2 + "app/memory.max", mib(512)},
                 {v2 + "app/memory.current", mib(400)},
                 {v2 + "app/memory.stat", "anon 1000\nfile 262144000\nactive_file " +
                                              QByteArray::number(50 * MiB) + "\ninactive_file " +
                                              QByteArray::number(200 * MiB) + "\n"}}
        << 312 * MiB;
    // Each level is worked out with its own memory.stat: the parent leaves 300 - (290 - 90) = 100
    // MiB, the group 1024 - 10 = 1014. Without the parent's cache the answer would be 10.
    QTest::newRow("v2 parent's page cache counts at the parent")
        << QByteArray("0::/p/app\n") << unifiedMount
        << Files{{v2 + "p/memory.max", mib(300)},
                 {v2 + "p/memory.current", mib(290)},
                 {v2 + "p/memory.stat", "inactive_file " + QByteArray::number(90 * MiB) + "\n"},
                 {v2 + "p/app/memory.max", mib(1024)},
                 {v2 + "p/app/memory.current", mib(10)}}
        << 100 * MiB;
    // 100 - 101 is negative and has to be clamped to 0. The cast is needed because a plain 0 would
    // be an int in a qint64 column.
    QTest::newRow("v2 use over the limit leaves nothing")
        << QByteArray("0::/app\n") << unifiedMount
        << Files{{v2 + "app/memory.max", mib(100)}, {v2 + "app/memory.current", mib(101)}}
        << qint64(0);
    // The counters need not agree with each other. 10 - 20 is clamped to no use at all, so the
    // answer is the limit of 100 MiB and never more than it.
    QTest::newRow("v2 more cache than use")
        << QByteArray("0::/app\n") << unifiedMount
        << Files{{v2 + "app/memory.max", mib(100)},
                 {v2 + "app/memory.current", mib(10)},
                 {v2 + "app/memory.stat", "inactive_file " + QByteArray::number(20 * MiB) + "\n"}}
        << 100 * MiB;
    // The root group of version 2 has no memory.max, and finding only its memory.stat must not be
    // read as a limit.
    QTest::newRow("v2 in the root group")
        << QByteArray("0::/\n") << unifiedMount << Files{{v2 + "memory.stat", "anon 1\n"}} << none;
    QTest::newRow("v2 without mountinfo: the usual mount point")
        << QByteArray("0::/app\n") << QByteArray()
        << Files{{v2 + "app/memory.max", mib(64)}, {v2 + "app/memory.current", mib(4)}} << 60 * MiB;
    // The mounted folder is the process's own group, so /machine/box has to be taken off the
    // membership path before it is appended to the mount point. The files then lie directly there:
    // 256 - 56 = 200 MiB.
    QTest::newRow("v2 container view: mount root is the group")
        << QByteArray("0::/machine/box\n")
        << QByteArray("30 23 0:26 /machine/box /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n")
        << Files{{v2 + "memory.max", mib(256)}, {v2 + "memory.current", mib(56)}} << 200 * MiB;

    // The total_ figure, which includes the groups below, is the one to use: 1024 - (300 - 100) =
    // 824 MiB. The plain inactive_file of 5 bytes is a decoy, and the root's use of 9000 MiB must
    // not matter as the root has no real limit.
    QTest::newRow("v1 limit, inactive cache of the group and below free")
        << v1Member << v1Mounts
        << Files{{v1 + "app/memory.limit_in_bytes", mib(1024)},
                 {v1 + "app/memory.usage_in_bytes", mib(300)},
                 {v1 + "app/memory.stat",
                  "cache 1\ninactive_file 5\ntotal_inactive_file " + QByteArray::number(100 * MiB) +
                      "\ntotal_active_file " + QByteArray::number(100 * MiB) +
                      "\nhierarchical_memory_limit " + QByteArray::number(1024 * MiB) + "\n"},
                 {v1 + "memory.limit_in_bytes", v1Huge},
                 {v1 + "memory.usage_in_bytes", mib(9000)}}
        << 824 * MiB;
    // Both large values, the page-aligned one and the largest qint64, have to mean "no limit", in
    // the limit file as well as in memory.stat.
    QTest::newRow("v1 unlimited") << v1Member << v1Mounts
                                  << Files{{v1 + "app/memory.limit_in_bytes", v1Huge},
                                           {v1 + "app/memory.usage_in_bytes", mib(300)},
                                           {v1 + "app/memory.stat",
                                            "hierarchical_memory_limit " + v1Huge},
                                           {v1 + "memory.limit_in_bytes", "9223372036854775807\n"}}
                                  << none;
    // There is no memory.stat here to name an ancestor's limit, so it is found only by walking up
    // the folders: 200 - 150 = 50 MiB at p.
    QTest::newRow("v1 parent folder limit") << QByteArray("4:memory:/p/app\n") << v1Mounts
                                            << Files{{v1 + "p/memory.limit_in_bytes", mib(200)},
                                                     {v1 + "p/memory.usage_in_bytes", mib(150)},
                                                     {v1 + "p/app/memory.limit_in_bytes", v1Huge},
                                                     {v1 + "p/app/memory.usage_in_bytes", mib(20)}}
                                            << 50 * MiB;
    // The ancestor's files cannot be reached from this mount, and the group's own limit is
    // unlimited. Only hierarchical_memory_limit tells of the 256 MiB, and the group's use is taken
    // off it: 256 - 56 = 200.
    QTest::newRow("v1 hierarchical limit of an ancestor not mounted")
        << QByteArray("4:memory:/docker/abc\n")
        << QByteArray("40 36 0:36 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n")
        << Files{{v1 + "memory.limit_in_bytes", v1Huge},
                 {v1 + "memory.usage_in_bytes", mib(56)},
                 {v1 + "memory.stat",
                  "hierarchical_memory_limit " + QByteArray::number(256 * MiB) + "\n"}}
        << 200 * MiB;
    // The memory controller must be found inside a comma-separated list, whose order differs
    // between the two files. Mountinfo writes a space as the octal escape \040, which has to be
    // undone to reach the folder "cpu mem".
    QTest::newRow("v1 memory co-mounted with others, escaped mount point")
        << QByteArray("5:cpu,memory,cpuacct:/app\n0::/\n")
        << QByteArray("36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
                      "40 36 0:36 / /sys/fs/cgroup/cpu\\040mem rw - cgroup cgroup "
                      "rw,cpu,cpuacct,memory\n")
        << Files{{"/sys/fs/cgroup/cpu mem/app/memory.limit_in_bytes", mib(128)},
                 {"/sys/fs/cgroup/cpu mem/app/memory.usage_in_bytes", mib(28)}}
        << 100 * MiB;
    // A limit file exists at the matching path, but no membership line names the memory
    // controller, so it must not be read.
    QTest::newRow("v1 named hierarchy is not the memory one")
        << QByteArray("9:name=systemd:/app\n") << v1Mounts
        << Files{{v1 + "app/memory.limit_in_bytes", mib(128)}} << none;

    // Both hierarchies are asked and the smaller remainder wins: version 1 leaves 200 - 100 = 100
    // MiB, version 2 leaves 400.
    QTest::newRow("hybrid: v1 leaves less")
        << QByteArray("4:memory:/app\n0::/app\n") << hybridMounts
        << Files{{"/sys/fs/cgroup/unified/app/memory.max", mib(500)},
                 {"/sys/fs/cgroup/unified/app/memory.current", mib(100)},
                 {v1 + "app/memory.limit_in_bytes", mib(200)},
                 {v1 + "app/memory.usage_in_bytes", mib(100)}}
        << 100 * MiB;
    // The reverse case, 150 - 100 = 50 MiB against 100, with the membership lines swapped too so
    // that their order cannot decide.
    QTest::newRow("hybrid: v2 leaves less")
        << QByteArray("0::/app\n4:memory:/app\n") << hybridMounts
        << Files{{"/sys/fs/cgroup/unified/app/memory.max", mib(150)},
                 {"/sys/fs/cgroup/unified/app/memory.current", mib(100)},
                 {v1 + "app/memory.limit_in_bytes", mib(200)},
                 {v1 + "app/memory.usage_in_bytes", mib(100)}}
        << 50 * MiB;

    QTest::newRow("nothing to read") << QByteArray() << QByteArray() << Files{} << none;
    QTest::newRow("groups named, files missing")
        << QByteArray("4:memory:/app\n0::/app\n") << hybridMounts << Files{} << none;
    // The trailing slash makes each limit file a folder. A failed read has to count as no limit
    // rather than as a limit of 0, which would leave the process nothing.
    QTest::newRow("limit unreadable")
        << QByteArray("0::/app\n4:memory:/app\n") << hybridMounts
        << Files{{"/sys/fs/cgroup/unified/app/memory.max/", {}},
                 {"/sys/fs/cgroup/unified/app/memory.current", mib(1)},
                 {v1 + "app/memory.limit_in_bytes/", {}},
                 {v1 + "app/memory.usage_in_bytes", mib(1)}}
        << none;
    QTest::newRow("use unreadable: the whole limit")
        << QByteArray("0::/app\n") << unifiedMount
        << Files{{v2 + "app/memory.max", mib(64)}, {v2 + "app/memory.current/", {}}} << 64 * MiB;
    // Four ways to fail as a number: trailing letters, a value beyond 64 bits, a negative one and
    // an empty line. Accepting the leading 12 of "12abc" would give a limit of 12 bytes.
    QTest::newRow("garbage limits are none")
        << QByteArray("0::/app\n4:memory:/app\n") << hybridMounts
        << Files{{"/sys/fs/cgroup/unified/app/memory.max", "12abc\n"},
                 {"/sys/fs/cgroup/unified/memory.max", "99999999999999999999999\n"},
                 {v1 + "app/memory.limit_in_bytes", "-100\n"},
                 {v1 + "memory.limit_in_bytes", "\n"}}
        << none;
    // Taken literally, a use of -5 would leave 5 bytes more than the limit. It counts as 0, so
    // exactly 64 MiB remain.
    QTest::newRow("garbage use and cache count as none used, none free")
        << QByteArray("0::/app\n") << unifiedMount
        << Files{{v2 + "app/memory.max", mib(64)},
                 {v2 + "app/memory.current", "-5\n"},
                 {v2 + "app/memory.stat", "inactive_file lots\ninactive_filex 9\n"}}
        << 64 * MiB;
    // The 1 MiB limit at the usual mount point is the trap: it would show in the answer if one of
    // these malformed lines were accepted as a group there.
    QTest::newRow("garbage membership and mountinfo")
        << QByteArray("0::app\n::\n4:memory\nmemory:/x\n\n") << QByteArray("- - -\n40 - cgroup\n")
        << Files{{v2 + "memory.max", mib(1)}} << none;
}

void TestMemoryBudget::controlGroups()
{
    QFETCH(QByteArray, membership);
    QFETCH(QByteArray, mountinfo);
    QFETCH(Files, files);
    QFETCH(qint64, left);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The paths start with '/', so plain concatenation places them under the temporary folder. The
    // same folder is handed over below as the root, which keeps the real /sys out of the result.
    for (const auto &[path, content] : files) {
        const QString full = root.path() + path;
        QVERIFY(QDir().mkpath(path.endsWith('/') ? full : QFileInfo(full).path()));
        if (path.endsWith('/'))
            continue;
        // The file is closed, and so flushed, at the end of each round, before the tree is read.
        QFile file(full);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const ControlGroupFiles where{membership.toStdString(), mountinfo.toStdString(),
                                  root.path().toStdString()};
    QCOMPARE(qint64(memoryLeftInControlGroups(where)), left);
}

// A child process moved into a group of its own with a limit of a few hundred MB: its budget is
// what the group leaves once it has touched some memory of its own.
void TestMemoryBudget::realGroup()
{
    // With these sizes the child should report between 204 and 236 MiB: 300 - 64, less up to 32
    // MiB for the process's own charges.
    constexpr qint64 limit = 300 * MiB, touched = 64 * MiB;
    QString whyNot;
    const auto group = testing::MemoryGroup::make(QStringLiteral("budget"), limit, whyNot);
    if (!group)
        QSKIP(qPrintable(whyNot));

    QFile meminfo("/proc/meminfo");
    if (meminfo.open(QIODevice::ReadOnly)) {
        // The value follows the 13 characters of "MemAvailable:" and is in kB, hence the factor
        // 1024. Below 600 MiB the machine's own memory could decide the budget instead of the
        // group.
        for (const QByteArray &line : meminfo.readAll().split('\n'))
            if (line.startsWith("MemAvailable:") &&
                line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024 < 2 * limit)
                QSKIP("too little memory available for the group's limit to be the least");
    }

    int pipeEnds[2];
    QVERIFY(::pipe(pipeEnds) == 0);
    // Converted before the fork, so the child only has to open a path that is ready.
    const QByteArray procs = group->procsFile().toLocal8Bit();
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child reports through the pipe alone and ends with _exit. A test macro would return into
    // the runner a second time, and a normal exit would run the parent's destructors and exit
    // handlers in the child.
    if (child == 0) {
        ::close(pipeEnds[0]);
        // Stays -1 if the child cannot join the group or gets no memory, which the parent turns
        // into a skip.
        qint64 answer = -1;
        const int fd = ::open(procs.constData(), O_WRONLY | O_CLOEXEC);
        // Writing "0" to the group's process list moves the writing process itself. This must come
        // before the allocation, as pages are charged to the group a process is in when it first
        // touches them.
        if (fd >= 0 && ::write(fd, "0", 1) == 1) {
            char *memory = static_cast<char *>(::malloc(touched));
            if (memory) {
                // malloc alone only reserves addresses, and writing to the pages is what gets them
                // charged. The block is not freed, so it still counts when the budget is read.
                std::memset(memory, 1, touched);
                answer = memoryBudget();
            }
        }
        [[maybe_unused]] const auto n = ::write(pipeEnds[1], &answer, sizeof answer);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    // The parent has closed its own writing end by now. If the child dies without answering, read
    // therefore returns 0 instead of blocking, and the size check below fails.
    qint64 answer = -1;
    const auto got = ::read(pipeEnds[0], &answer, sizeof answer);
    ::close(pipeEnds[0]);
    // The child is reaped before the checks, because each of them can return from this function.
    int status = 0;
    ::waitpid(child, &status, 0);
    QCOMPARE(got, qint64(sizeof answer));
    if (answer < 0)
        QSKIP("cannot move a process into the control group made");
    // The group is charged with what the child touched, and a little of its own besides.
    QVERIFY2(answer <= limit - touched && answer >= limit - touched - 32 * MiB,
             qPrintable(QString::number(answer)));
}

QTEST_GUILESS_MAIN(TestMemoryBudget)
#include "tst_memorybudget.moc"
