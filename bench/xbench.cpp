#include "xbench.h"

#include "driver.h"
#include "measure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <functional>
#include <optional>

#include <signal.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr int sampleMs = 10;
// A sample in which the program and the server together used more than this is busy; the
// caret's blink and a clock tick stay below it.
constexpr long long busyNsPerSample = 2'000'000;
// Idle: this long without a busy sample.
constexpr int quietMs = 500;
// Rough sizes of a maximized window's text, to find the middle of a file with Page Down.
constexpr long long rowsPerPage = 45;
constexpr long long charactersPerRow = 170;
// Runs of each typing figure, plan.keys between them.
constexpr int typingRuns = 3;

QByteArray readProc(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The run time of every thread the process has now, in nanoseconds, from schedstat: exact,
// where /proc/PID/stat counts in ticks of 10 ms.
long long threadsCpuNs(qint64 pid)
{
    long long sum = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sum += readProc(tasks + "/" + task + "/schedstat").split(' ').value(0).toLongLong();
    return sum;
}

// utime + stime of /proc/PID/stat, finished threads included, in nanoseconds.
long long statCpuNs(qint64 pid)
{
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const long long ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * (1'000'000'000LL / sysconf(_SC_CLK_TCK));
}

long long statusBytes(qint64 pid, const char *field)
{
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : readProc(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// The X server this process started: a child named Xvfb.
qint64 serverPid()
{
    const qint64 self = getpid();
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = readProc("/proc/" + entry + "/stat");
        const qsizetype close = stat.lastIndexOf(')');
        const QByteArray name = stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1);
        const qint64 parent = stat.mid(close + 2).split(' ').value(1).toLongLong();
        if (parent == self && name == "Xvfb")
            return pid;
    }
    return 0;
}

struct Cpu {
    long long program = 0;
    long long server = 0;
    long long programStat = 0;
    long long sum() const { return program + server; }
};

Cpu cpuOf(qint64 pid, qint64 server)
{
    return {threadsCpuNs(pid), threadsCpuNs(server), statCpuNs(pid)};
}

// Samples the CPU of the program and the server until neither has been busy for quietMs;
// returns the time of the last busy sample (from, when none was), or nothing when the limit
// came first.
std::optional<long long> waitIdle(qint64 pid, qint64 server, long long from, double limitSeconds)
{
    long long lastBusy = from;
    long long previous = cpuOf(pid, server).sum();
    for (;;) {
        QThread::msleep(sampleMs);
        const long long now = monotonicNs();
        const long long cpu = cpuOf(pid, server).sum();
        if (cpu - previous > busyNsPerSample)
            lastBusy = now;
        previous = cpu;
        if (now - lastBusy > quietMs * 1'000'000LL)
            return lastBusy;
        if (now - from > limitSeconds * 1e9)
            return std::nullopt;
        if (::kill(static_cast<pid_t>(pid), 0) != 0)
            return std::nullopt;
    }
}

double ms(long long ns)
{
    return static_cast<double>(ns) / 1e6;
}

// Every window the window manager maps is maximized, as the user of a desktop editor has it.
const char maximizeAll[] = R"(  <applications>
    <application class="*"><maximized>yes</maximized></application>
  </applications>
)";

class Run {
public:
    Run(e2e::Desktop &desktop, const XProgram &program, const XPlan &plan)
        : desktop_(desktop), program_(program), plan_(plan), server_(serverPid())
    {
    }

    // Starts the program with these arguments and waits for its window; the start time goes
    // to started.
    bool launch(const QStringList &arguments, long long &started)
    {
        app_ = std::make_unique<e2e::App>(desktop_, program_.executable);
        app_->setArguments(program_.arguments + arguments);
        // CP1251 for Corvalen's code page; the same locale for all.
        app_->setEnvironmentValue("LANG", "ru_RU.UTF-8");
        app_->unsetEnvironmentValue("LC_CTYPE");
        // No accessibility bus to wait for.
        app_->setEnvironmentValue("NO_AT_BRIDGE", "1");
        started = monotonicNs();
        if (!app_->start())
            return fail(app_->error());
        const bool shown = desktop_.waitFor(
            [&] {
                const auto windows = desktop_.visibleWindowsOf(app_->pid());
                if (windows.isEmpty())
                    return false;
                window_ = windows.front();
                shown_ = monotonicNs();
                return true;
            },
            program_.name + " to show a window", static_cast<int>(plan_.limitSeconds * 1000));
        return shown || fail(desktop_.error());
    }

    bool fail(const QString &message)
    {
        error_ = message;
        return false;
    }

    // Until idle from `from`; the figure in milliseconds, or a note that it did not settle.
    // notBefore: when the work is known to have gone on at least until then (a window
    // shown).
    std::optional<double> untilIdle(long long from, long long notBefore = 0)
    {
        const auto end = waitIdle(app_->pid(), server_, from, plan_.limitSeconds);
        if (!end) {
            fail(QStringLiteral("not idle after %1 s").arg(plan_.limitSeconds));
            return std::nullopt;
        }
        return ms(std::max(*end, notBefore) - from);
    }

    void stop()
    {
        app_.reset();
        window_ = 0;
        QThread::msleep(300);
    }

    QJsonObject windowFacts()
    {
        const QRect area = desktop_.geometry(window_);
        QJsonArray titles;
        for (const e2e::WindowId window : desktop_.visibleWindowsOf(app_->pid()))
            titles.append(desktop_.windowTitle(window));
        return {{"maximized", desktop_.isMaximized(window_)},
                {"width", area.width()},
                {"height", area.height()},
                {"windows", titles}};
    }

    // Idle CPU per second of the program and of the server, over a few seconds.
    std::pair<double, double> idleRates()
    {
        const Cpu before = cpuOf(app_->pid(), server_);
        const long long start = monotonicNs();
        QThread::msleep(2000);
        const Cpu after = cpuOf(app_->pid(), server_);
        const double seconds = static_cast<double>(monotonicNs() - start) / 1e9;
        return {ms(after.program - before.program) / seconds,
                ms(after.server - before.server) / seconds};
    }

    // plan.keys characters typed at a place (as place() puts the caret there) in three runs,
    // the CPU a key costs over what idling would: the median run, with the runs beside it.
    QJsonObject typing(const QString &where, std::pair<double, double> idle)
    {
        if (!place(where))
            return {{"error", error_}};
        Stats program, stat, server;
        double sendingMs = 0, busyAfterMs = 0;
        const int runs = std::min(typingRuns, std::max(1, plan_.keys));
        for (int run = 0; run < runs; ++run) {
            const int keys = plan_.keys / runs + (run < plan_.keys % runs ? 1 : 0);
            if (!untilIdle(monotonicNs()))
                return {{"error", error_}};
            const Cpu before = cpuOf(app_->pid(), server_);
            const long long start = monotonicNs();
            const e2e::RunResult sent = press("x", keys);
            if (!sent.ok())
                return {{"error", sent.describe()}};
            const long long typed = monotonicNs();
            const auto idleAgain = untilIdle(typed);
            if (!idleAgain)
                return {{"error", error_}};
            const Cpu after = cpuOf(app_->pid(), server_);
            const double span = static_cast<double>(monotonicNs() - start) / 1e9;
            program.samples.push_back((ms(after.program - before.program) - idle.first * span) /
                                      keys);
            stat.samples.push_back(
                (ms(after.programStat - before.programStat) - idle.first * span) / keys);
            server.samples.push_back((ms(after.server - before.server) - idle.second * span) /
                                     keys);
            sendingMs += ms(typed - start);
            busyAfterMs = std::max(busyAfterMs, *idleAgain);
            // The typed characters are taken back, untimed: the next run, and a later figure
            // at this place, measure the file, not a word of the keys before it.
            if (const QString error = erase(keys); !error.isEmpty())
                return {{"error", error}};
        }
        return {{"keys", plan_.keys},
                {"runs", runs},
                {"key_delay_ms", plan_.keyDelayMs},
                {"program_cpu_per_key_ms", program.median()},
                {"program_cpu_per_key", program.toJson()},
                {"program_stat_cpu_per_key_ms", stat.median()},
                {"server_cpu_per_key_ms", server.median()},
                {"server_cpu_per_key", server.toJson()},
                {"sending_ms", sendingMs},
                {"busy_after_last_key_ms", busyAfterMs}};
    }

    // A key count times, plan.keyDelayMs apart.
    e2e::RunResult press(const QString &key, int count)
    {
        QStringList arguments{"key", "--delay", QString::number(plan_.keyDelayMs)};
        for (int i = 0; i < count; ++i)
            arguments << key;
        return desktop_.run("xdotool", arguments, {},
                            count * plan_.keyDelayMs * 4 + e2e::DefaultTimeoutMs);
    }

    // count Backspaces, then until idle; what went wrong, or nothing.
    QString erase(int count)
    {
        const e2e::RunResult sent = press("BackSpace", count);
        if (!sent.ok())
            return sent.describe();
        if (!untilIdle(monotonicNs()))
            return error_;
        return {};
    }

    // Puts the caret at the start, at the end, or about the middle: Page Down from the
    // start for half the screen rows the file takes. Neither Corvalen nor the plain control
    // shows a scroll bar to click, and none of the programs has the same key for a line.
    bool place(const QString &where)
    {
        if (!app_->waitUntilWindowActive(window_))
            return fail(app_->error());
        if (where != QLatin1String("middle"))
            return desktop_.key(where) || fail(desktop_.error());
        if (!desktop_.key("ctrl+Home") || !untilIdle(monotonicNs()))
            return fail(desktop_.error());
        const long long pages = std::max(1LL, middleRows_ / rowsPerPage);
        const e2e::RunResult paged = desktop_.run(
            "xdotool", {"key", "--delay", "1", "--repeat", QString::number(pages), "Next"}, {},
            static_cast<int>(pages * 20 + e2e::DefaultTimeoutMs));
        return paged.ok() || fail(paged.describe());
    }

    // Half the screen rows of the file: a row for each line, and a long line wrapped at
    // about the characters a maximized window's row holds.
    static long long halfRows(const QString &file)
    {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return 0;
        long long rows = 0, column = 0;
        QByteArray chunk;
        while (!(chunk = in.read(1 << 20)).isEmpty())
            for (const char c : chunk) {
                if (c == '\n') {
                    rows += 1 + column / charactersPerRow;
                    column = 0;
                } else {
                    ++column;
                }
            }
        return (rows + 1 + column / charactersPerRow) / 2;
    }

    // Key to screen at a place: the tool's samples, median and p99.
    QJsonObject keyToScreen(const QString &where)
    {
        if (!place(where) || !untilIdle(monotonicNs()))
            return {{"error", error_}};
        if (!shotStem_.isEmpty() && where == QLatin1String("middle"))
            desktop_.screenshot(shotStem_ + "-middle.png");
        const e2e::RunResult measured =
            desktop_.run(plan_.keyToScreenTool,
                         {QStringLiteral("--window=%1").arg(window_),
                          QStringLiteral("--keys=%1").arg(plan_.screenKeys)},
                         {}, plan_.screenKeys * 12000 + e2e::DefaultTimeoutMs);
        // The tool fails when no key drew anything, and still says how many it sent.
        QJsonObject result = QJsonDocument::fromJson(measured.out).object();
        if (result.contains("keys"))
            return result;
        if (!measured.ok())
            return {{"error", measured.describe().left(200)}};
        return {{"error", "no result from " + plan_.keyToScreenTool}};
    }

    // Corvalen: Ctrl+O, the file's path in the dialog's name box, then Return, timed from the
    // Return to idle.
    std::optional<double> openThroughDialog(const QString &file)
    {
        if (!app_->waitUntilWindowActive(window_) || !desktop_.key("ctrl+o"))
            return failed(desktop_.error() + app_->error());
        const e2e::WindowId dialog = app_->waitForOtherWindow(QStringLiteral("Open File"));
        if (!dialog || !app_->waitUntilWindowActive(dialog) || !desktop_.key("ctrl+a") ||
            !desktop_.type(QFileInfo(file).absoluteFilePath()))
            return failed(desktop_.error() + app_->error());
        if (!untilIdle(monotonicNs()))
            return std::nullopt;
        const long long start = monotonicNs();
        if (!desktop_.key("Return"))
            return failed(desktop_.error());
        const auto opened = untilIdle(start);
        if (opened && !app_->waitUntilGone(dialog))
            return failed(app_->error());
        return opened;
    }

    std::optional<double> failed(const QString &message)
    {
        fail(message);
        return std::nullopt;
    }

    QJsonObject measure(const QString &file)
    {
        QJsonObject result{{"program", program_.name}};
        middleRows_ = halfRows(file);
        shotStem_ = QDir::cleanPath(QFileInfo(file).absolutePath() + "/../x-" + program_.name +
                                    "-" + QFileInfo(file).completeBaseName());
        auto record = [&](const char *key, std::optional<double> value) {
            if (value)
                result.insert(key, *value);
            else
                result.insert(QString(key) + "_error", error_);
            return value.has_value();
        };
        // The program on its own: started empty, until idle.
        long long started = 0;
        if (!launch({}, started)) {
            result.insert("error", error_);
            return result;
        }
        record("start_empty_ms", untilIdle(started, shown_));
        result.insert("peak_empty_bytes", double(statusBytes(app_->pid(), "VmHWM")));
        bool loaded = false;
        if (program_.opensThroughDialog) {
            loaded = record("open_ms", openThroughDialog(file));
        } else {
            stop();
            if (!launch({QFileInfo(file).absoluteFilePath()}, started)) {
                result.insert("error", error_);
                return result;
            }
            loaded = record("start_with_file_ms", untilIdle(started, shown_));
        }
        result.insert("peak_after_open_bytes", double(statusBytes(app_->pid(), "VmHWM")));
        result.insert("window", windowFacts());
        if (loaded) {
            const auto idle = idleRates();
            result.insert("idle_program_cpu_ms_per_s", idle.first);
            result.insert("idle_server_cpu_ms_per_s", idle.second);
            // A program that did not get idle in one figure is still busy with it: the
            // figures after it would only wait out the limit in turn.
            bool busy = false;
            const auto figure = [&](const char *key, const std::function<QJsonObject()> &measure) {
                if (busy) {
                    result.insert(key,
                                  QJsonObject{{"error", "skipped: not idle in a figure before"}});
                    return;
                }
                const QJsonObject got = measure();
                busy = got.value("error").toString().startsWith(QLatin1String("not idle"));
                result.insert(key, got);
            };
            if (plan_.cpuPerKey) {
                figure("type_end", [&] { return typing("ctrl+End", idle); });
                figure("type_start", [&] { return typing("ctrl+Home", idle); });
                figure("type_middle", [&] { return typing("middle", idle); });
            }
            if (plan_.screenKeys > 0 && !plan_.keyToScreenTool.isEmpty())
                for (const auto &[key, where] : {std::pair{"screen_start", "ctrl+Home"},
                                                 {"screen_middle", "middle"},
                                                 {"screen_end", "ctrl+End"}})
                    figure(key,
                           [&, where = where] { return keyToScreen(QString::fromLatin1(where)); });
            result.insert("peak_after_typing_bytes", double(statusBytes(app_->pid(), "VmHWM")));
        }
        if (desktop_.screenshot(shotStem_ + ".png"))
            result.insert("screenshot", shotStem_ + ".png");
        stop();
        return result;
    }

private:
    e2e::Desktop &desktop_;
    XProgram program_;
    XPlan plan_;
    qint64 server_;
    std::unique_ptr<e2e::App> app_;
    e2e::WindowId window_ = 0;
    long long shown_ = 0;
    QString shotStem_; // where screenshots go, without ".png"
    long long middleRows_ = 0;
    QString error_;
};

} // namespace

std::vector<XProgram> peerPrograms()
{
    auto path = [](const char *name) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        return found.isEmpty() ? QString::fromLatin1(name) : found;
    };
    // Standalone: no other instance to hand the file to, and no session bus needed. The
    // file's code page is given where a program takes one: unasked, Mousepad stops in a
    // dialog to choose it and gedit guesses ISO-8859-15; FeatherPad finds CP1251 itself.
    return {
        {"FeatherPad", path("featherpad"), {"--standalone"}, false},
        {"Mousepad", path("mousepad"), {"--encoding=WINDOWS-1251"}, false},
        {"gedit", path("gedit"), {"--standalone", "--encoding=WINDOWS-1251"}, false},
    };
}

XProgram corvalenProgram(const QString &executable)
{
    return {"Corvalen", executable, {}, true};
}

XProgram plainProgram(const QString &executable)
{
    return {"QPlainTextEdit", executable, {}, false};
}

XBench::XBench() = default;
XBench::~XBench() = default;

bool XBench::start()
{
    const QStringList missing = e2e::missingTools();
    if (!missing.isEmpty()) {
        error_ = "not installed: " + missing.join(", ");
        return false;
    }
    desktop_ = std::make_unique<e2e::Desktop>(QSize(1280, 800));
    if (!desktop_->start()) {
        error_ = desktop_->error();
        return false;
    }
    // The window manager reads its settings again with the rule that maximizes every window.
    const QString rc = desktop_->tempPath() + "/config/openbox/rc.xml";
    QFile file(rc);
    QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    text.replace("</openbox_config>", QByteArray(maximizeAll) + "</openbox_config>");
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        error_ = "cannot write " + rc;
        return false;
    }
    file.close();
    const e2e::RunResult reconfigured = desktop_->run("openbox", {"--reconfigure"});
    if (!reconfigured.ok()) {
        error_ = reconfigured.describe();
        return false;
    }
    return true;
}

QString XBench::screen() const
{
    return desktop_ ? QStringLiteral("Xvfb %1, 1280x800x24, openbox, every window maximized")
                          .arg(desktop_->display())
                    : QString();
}

QProcessEnvironment XBench::environment() const
{
    QProcessEnvironment environment = desktop_->environment();
    environment.insert("LANG", "ru_RU.UTF-8");
    environment.remove("LC_CTYPE");
    environment.insert("NO_AT_BRIDGE", "1");
    return environment;
}

QJsonObject XBench::measure(const XProgram &program, const QString &file, const XPlan &plan)
{
    if (QStandardPaths::findExecutable(program.executable).isEmpty() &&
        !QFileInfo(program.executable).isExecutable())
        return {{"program", program.name}, {"error", "not installed: " + program.executable}};
    Run run(*desktop_, program, plan);
    return run.measure(file);
}

} // namespace bench
