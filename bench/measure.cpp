/*
 * Times and measures actions inside one benchmark process and prints each result as a line of text
 * on standard output for the process that started it. repeat drives the runs: an optional setup,
 * then the action through timeOnce, with a line printed around each step. Stats condenses
 * collected samples and carries them through JSON. The /proc helpers read and restart memory
 * figures, while PaintCounter watches the application's events so that waitPainted can tell when a
 * window has drawn.
 */
#include "measure.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QPaintEvent>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <time.h>
#include <unistd.h>

namespace bench {

void readWhole(const QString &path, char *buffer, qsizetype bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open the file");
    // read() may return fewer bytes than asked, so the loop goes on from where the last call
    // stopped. End of file or an error ends it early and shows up as a short count, checked once
    // the descriptor is closed.
    qsizetype done = 0;
    while (done < bytes) {
        const ssize_t n = ::read(fd, buffer + done, static_cast<size_t>(bytes - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    if (done != bytes)
        throw std::runtime_error("short read");
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double Stats::median() const
{
    if (samples.empty())
        return 0;
    // Sorts a copy, so samples keeps its run order for toJson. With 1, 2, 4, 9 the middle pair
    // gives (2 + 4) / 2 = 3.
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

double Stats::min() const
{
    return samples.empty() ? 0 : *std::min_element(samples.begin(), samples.end());
}

double Stats::max() const
{
    return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

QJsonObject Stats::toJson() const
{
    QJsonArray all;
    for (double ms : samples)
        all.append(ms);
    return {{"runs", runs()},
            {"median_ms", median()},
            {"min_ms", min()},
            {"max_ms", max()},
            {"samples_ms", all}};
}

Stats Stats::fromJson(const QJsonObject &json)
{
    // Only the samples are read back, since the other figures are derived from them; a missing
    // array gives zero runs.
    Stats stats;
    for (const QJsonValue &ms : json.value("samples_ms").toArray())
        stats.samples.push_back(ms.toDouble());
    return stats;
}

namespace {

void announce(const QString &line)
{
    // Flushed at once, because output to a pipe is otherwise held in a buffer and would be lost if
    // this process were killed.
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

void repeat(const QString &figure, const Plan &plan, const std::function<void()> &setup,
            const std::function<void()> &action)
{
    const Clock::time_point start = Clock::now();
    int runs = 0;
    // With maxRuns 5, a 20 s budget and 12 s per run, 24 s have gone after two runs, yet the third
    // still starts; then it stops. A maxRuns below minimumRuns wins.
    do {
        if (setup) {
            announce(QStringLiteral("SETUP ") + figure);
            setup();
        }
        announce(QStringLiteral("BEGIN ") + figure);
        const double ms = timeOnce(action);
        announce(QStringLiteral("SAMPLE %1 %2").arg(figure).arg(ms, 0, 'g', 10));
        ++runs;
    } while (runs < plan.maxRuns &&
             (runs < minimumRuns || millisecondsSince(start) < plan.budgetSeconds * 1000));
}

void reportValue(const QString &key, double value)
{
    announce(QStringLiteral("VALUE %1 %2").arg(key).arg(value, 0, 'g', 15));
}

double timeOnce(const std::function<void()> &action)
{
    const Clock::time_point start = Clock::now();
    action();
    return millisecondsSince(start);
}

long long statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon keeps a field from matching a longer name that begins with it. 123456 kB becomes
    // 126418944 bytes; -1 means the field or file could not be read.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix)) // "VmHWM:    123456 kB"
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

PaintCounter::PaintCounter(QWidget *root) : QObject(root), root_(root)
{
    // Filtering on the application catches paints of child widgets too, including ones created
    // later.
    qApp->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // isAncestorOf is false for the widget itself, hence the separate test for root_.
        if (widget && (widget == root_ || root_->isAncestorOf(widget))) {
            ++count_;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                pixels_ += static_cast<long long>(rect.width()) * rect.height();
        }
    }
    // False lets the event go on to its widget, which still has to paint.
    return false;
}

void waitPainted(const PaintCounter &counter, int before)
{
    // The paint is delivered while the posted update is handled; when processEvents returns
    // after it, the window has been drawn into its backing store.
    while (counter.count() == before)
        QApplication::processEvents(QEventLoop::AllEvents);
}

void settle()
{
    // Handling events can post new ones, which the later passes pick up.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace bench
