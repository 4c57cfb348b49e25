// A memory control group a test makes as root, limits and removes again: below the test's own
// group in a version 1 memory hierarchy, or beside it in version 2 (where processes may live
// only in leaves). Tests move processes into it through its cgroup.procs.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <memory>
#include <sys/vfs.h>
#include <unistd.h>

namespace corvalen::testing {

class MemoryGroup {
public:
    // Makes the group (named for what and this process) with this limit, or returns null and
    // says why not in whyNot: not root, no memory hierarchy, no rights to make or limit one.
    static std::unique_ptr<MemoryGroup> make(const QString &what, qint64 limit, QString &whyNot)
    {
        if (::geteuid() != 0) {
            whyNot = QStringLiteral("needs root to make a control group");
            return nullptr;
        }
        QFile membership(QStringLiteral("/proc/self/cgroup"));
        if (!membership.open(QIODevice::ReadOnly)) {
            whyNot = QStringLiteral("no /proc/self/cgroup");
            return nullptr;
        }
        const QList<QByteArray> lines = membership.readAll().split('\n');
        std::unique_ptr<MemoryGroup> group(new MemoryGroup);
        QString parent;
        struct statfs fs {};
        if (::statfs("/sys/fs/cgroup", &fs) == 0 && fs.f_type == 0x63677270 /* cgroup2 */) {
            for (const QByteArray &line : lines)
                if (line.startsWith("0::"))
                    parent = QStringLiteral("/sys/fs/cgroup") + QString::fromLocal8Bit(line.mid(3));
            if (!parent.isEmpty() && parent != QStringLiteral("/sys/fs/cgroup/"))
                parent = QFileInfo(parent).path();
            group->version2_ = true;
        } else {
            for (const QByteArray &line : lines) {
                const QList<QByteArray> parts = line.split(':');
                if (parts.size() == 3 && parts[1].split(',').contains("memory"))
                    parent =
                        QStringLiteral("/sys/fs/cgroup/memory") + QString::fromLocal8Bit(parts[2]);
            }
        }
        if (parent.isEmpty() || !QFileInfo::exists(parent)) {
            whyNot = QStringLiteral("no memory control group to make one under");
            return nullptr;
        }
        group->path_ = QDir::cleanPath(
            parent +
            QStringLiteral("/corvalen-%1-%2").arg(what).arg(QCoreApplication::applicationPid()));
        if (!QDir().mkdir(group->path_)) {
            whyNot = QStringLiteral("cannot make a control group under ") + parent;
            return nullptr;
        }
        group->made_ = true;
        const QString limitFile =
            group->file(group->version2_ ? "memory.max" : "memory.limit_in_bytes");
        QFile limitOut(limitFile);
        const QByteArray value = QByteArray::number(limit);
        if (!QFileInfo::exists(limitFile) ||
            !limitOut.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
            limitOut.write(value) != value.size()) {
            whyNot = QStringLiteral("cannot limit the control group made (no memory controller "
                                    "in it?)");
            return nullptr;
        }
        return group;
    }

    ~MemoryGroup()
    {
        // A process killed just now may take a moment to leave the group.
        for (int tries = 0; made_ && tries < 50; ++tries) {
            if (::rmdir(path_.toLocal8Bit().constData()) == 0)
                break;
            QThread::msleep(100);
        }
    }
    MemoryGroup(const MemoryGroup &) = delete;
    MemoryGroup &operator=(const MemoryGroup &) = delete;

    bool version2() const { return version2_; }
    QString path() const { return path_; }
    QString file(const char *name) const
    {
        return path_ + QLatin1Char('/') + QString::fromLatin1(name);
    }
    QString procsFile() const { return file("cgroup.procs"); }

    // A command that runs its arguments inside the group, for Session::start's wrapper.
    QStringList wrapper() const
    {
        return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral("echo $$ > '%1' && exec \"$@\"").arg(procsFile()),
                QStringLiteral("sh")};
    }

    // A value of one of the group's key-value files (memory.stat, memory.events,
    // memory.oom_control); -1 when it is not there.
    qint64 value(const char *fileName, const QByteArray &key) const
    {
        QFile in(file(fileName));
        if (!in.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : in.readAll().split('\n'))
            if (line.startsWith(key + ' '))
                return line.mid(key.size() + 1).trimmed().toLongLong();
        return -1;
    }

    // How often the kernel killed a process of the group for want of memory.
    qint64 oomKills() const
    {
        return version2_ ? value("memory.events", "oom_kill")
                         : value("memory.oom_control", "oom_kill");
    }

private:
    MemoryGroup() = default;

    QString path_;
    bool version2_ = false;
    bool made_ = false;
};

} // namespace corvalen::testing
