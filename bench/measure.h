#pragma once

// The timing and memory helpers every figure uses.

#include <QJsonObject>
#include <QObject>

#include <chrono>
#include <functional>
#include <vector>

class QWidget;

namespace bench {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start);
// The whole file into buffer with read(), as an editor that loads it must at least do; throws
// std::runtime_error when it cannot.
void readWhole(const QString &path, char *buffer, qsizetype bytes);
// CLOCK_MONOTONIC in nanoseconds: the same clock in every process of the machine.
long long monotonicNs();

// Median and spread of a figure's runs, in milliseconds.
struct Stats {
    std::vector<double> samples;
    int runs() const { return static_cast<int>(samples.size()); }
    double median() const;
    double min() const;
    double max() const;
    QJsonObject toJson() const;
    static Stats fromJson(const QJsonObject &json);
};

// How often a figure is measured: at most maxRuns times, and no new run is started once
// budgetSeconds of wall time (setups included) have gone by, but for the first minimumRuns
// (a median with a spread needs three). There is always one run.
inline constexpr int minimumRuns = 3;
struct Plan {
    int maxRuns = 5;
    double budgetSeconds = 20;
};

// Runs setup (not timed) and then action (timed) for each run, announcing each step on
// standard output ("SETUP figure", "BEGIN figure", "SAMPLE figure ms") so that the process
// that started this one has every finished run, and knows where it was when it must stop a
// run that does not end.
void repeat(const QString &figure, const Plan &plan, const std::function<void()> &setup,
            const std::function<void()> &action);
// "VALUE key number" on standard output.
void reportValue(const QString &key, double value);
// One timed call.
double timeOnce(const std::function<void()> &action);

// Resident memory of this process in bytes, from /proc/self/status: "VmHWM" is the peak since
// the process started, "VmRSS" the current size.
long long statusBytes(const char *field);
// Starts the peak ("VmHWM") again from the current size, so that it tells the peak of what
// follows alone.
void resetPeak();

// Counts the paint events a widget and the widgets inside it receive, and the pixels they
// ask to be painted.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *root);
    int count() const { return count_; }
    long long pixels() const { return pixels_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *root_;
    int count_ = 0;
    long long pixels_ = 0;
};

// Runs the event loop until the counter has seen a paint beyond `before`. A paint that never
// comes holds the run until the benchmark stops this process, which reports it as unfinished.
void waitPainted(const PaintCounter &counter, int before);
// Handles what is pending (layout, paints) so that a run starts from a quiet window.
void settle();

} // namespace bench
