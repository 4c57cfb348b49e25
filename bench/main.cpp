// Benchmarks of the editor: opening, saving and editing generated files in the real main
// window beside a plain QPlainTextEdit, the file format's conversions beside memcpy, the CPU
// used while idle, and the time to the first paint at start-up. Prints tables and writes the
// figures as JSON. Measurements that need a window of their own run in a child process: the
// benchmark starts itself again with --child=NAME.

#include "children.h"
#include "corpus.h"
#include "measure.h"
#include "table.h"
#include "xbench.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <map>
#include <sys/statvfs.h>

using namespace bench;

namespace {

// Printed by --help to stdout with exit code 0, and to stderr with exit code 2 after an unknown
// option or corpus name. The defaults are only text here: the values in force are the fallbacks in
// runParent(), so a changed default has to be changed in both places.
const char usage[] = R"(usage: corvalen_bench [options]
  --corpus=LIST      corpora to open, comma-separated, or none (default: all of
                     10MB,100MB,20MB-line,5MB-noblank,1MB-random,1GB,200MB-line)
  --quick            a short run: 10MB and 1MB-random, at most 3 runs a figure,
                     idle 5 s, 3 start-ups, conversions 3 runs, X server on 10MB
  --x=LIST           of the corpora opened, those also measured on a real X server
                     (Xvfb + openbox, the real program, keys through xdotool), beside a
                     plain QPlainTextEdit in a maximized window of its own, or none
                     (default: 10MB,100MB,20MB-line,5MB-noblank; --quick: 10MB)
  --peers            on the X server also FeatherPad, Mousepad and gedit
  --keys=N           keys typed in each X server typing figure (default 200, --quick 100)
  --screen-keys=N    keys timed from the XTEST press to the X server's damage report of
                     the frame drawn for it, at the start, middle and end of each file on
                     the X server (default 200, --quick 50), 0 skips it
  --no-x-cpu         on the X server, skip the CPU per typed key
  --x-only           of the corpora, only the X server figures (no offscreen ones)
  --x-limit=SECONDS  on the X server, a start or open not idle after this long is
                     reported as such (default 300, --quick 120)
  --edits=N          scattered inserts through the text store (default 100000), 0 skips
                     the scattered edits
  --view-edits=N     scattered inserts through a shown text view (default 1000)
  --no-limits        skip read(), malloc + read(), write + fsync, copy_file_range + fsync
                     and memcpy of each file
  --runs=N           at most N runs of each figure (default: per corpus)
  --key-runs=N       at most N runs of each offscreen typed character figure, which is
                     short and noisy (default 101, --quick 21)
  --budget=SECONDS   no new run of a figure after this much time (default 20)
  --limit=SECONDS    stop the measurements of one file in one control after this
                     long, reporting the run in progress as unfinished (default: per
                     corpus, 60 to 150 s)
  --no-baseline      skip the plain QPlainTextEdit offscreen (not on the X server)
  --convert-mb=N     size for the conversions, 0 skips them (default 100)
  --cycles=N         open/save cycles of 10 MB of lines in one window, memory after each
                     (default 300, --quick 60), 0 skips them
  --idle=SECONDS     idle measurement, 0 skips it (default 60)
  --startups=N       start-up runs, 0 skips them (default 10)
  --no-open          skip the open figures of large files: 10 MB, 1 GB (until painted,
                     until indexed whole, beside read() and mmap of its bytes, own memory)
                     and the first screen of 4 GB (skipped by --quick unless --open)
  --huge             the open figures also give the first screen of 40 GB, when the disk
                     has room for it
  --dir=PATH         folder for the generated files (default: the system's temporary folder)
  --json=PATH        also write the figures as JSON
)";

// Turns "--name=value" into name and value, and a bare "--name" into the value "1". A flag can
// therefore be tested with contains(), and a numeric option given bare reads as 1: "--idle" alone
// asks for one second. The program's own name is dropped first.
Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (const QString &argument : arguments.mid(1)) {
        if (!argument.startsWith(QStringLiteral("--")))
            continue; // the toolkit's own, such as -platform
        // The first equals sign splits, so a value may hold more of them: in "--dir=/a=b" it
        // stands at 5, the name is the 3 characters from 2, "dir", and the value is "/a=b".
        const qsizetype equals = argument.indexOf(u'=');
        if (equals < 0)
            options.insert(argument.mid(2), QStringLiteral("1"));
        else
            options.insert(argument.mid(2, equals - 2), argument.mid(equals + 1));
    }
    return options;
}

// Goes to stderr, which keeps it out of the tables that print() writes to stdout; a run redirected
// to a file still shows where it is.
void progress(const QString &text)
{
    std::fprintf(stderr, "[%s] %s\n", qPrintable(QTime::currentTime().toString("HH:mm:ss")),
                 qPrintable(text));
    std::fflush(stderr);
}

// Written as UTF-8 whatever the locale, since the tables use signs such as × and µ. The flush
// makes each table appear when its measurement ends, even when stdout is a pipe and would
// otherwise be buffered until the end of a long run.
void print(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Every child gets the offscreen platform with one 1280 × 800 screen and no window frame.
QProcessEnvironment childEnvironment(const QString &folder, const QString &screenConfig)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + screenConfig);
    // A runtime folder the user already has is kept. Otherwise one is made beside the generated
    // files, open to its owner alone as the XDG rules demand of it, and it goes away with them.
    if (!environment.contains("XDG_RUNTIME_DIR")) {
        QDir(folder).mkdir("runtime");
        QFile::setPermissions(folder + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert("XDG_RUNTIME_DIR", folder + "/runtime");
    }
    return environment;
}

// The path returned is named in the environment of each offscreen child, so the file has to stay
// in place until the last of them has started. Failing to write it ends the benchmark at once,
// because figures from a screen of another size could not be compared.
QString writeScreenConfig(const QString &folder)
{
    const QString path = folder + "/screen.json";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // The 96 dpi and the scale of 1 fix the size of text and pixels, so the same file wraps and
    // paints alike on every machine. The file is closed on return, before a child can read it.
    file.write(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": false,
  "screens": [{"name": "bench", "x": 0, "y": 0, "width": 1280, "height": 800,
               "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    return path;
}

// What a child process reported: its figures' runs, its values, its final result, and where
// it was when it had to be stopped.
struct Outcome {
    // The object of the RESULT line; it stays empty when none came.
    QJsonObject result;
    QJsonObject values;
    // The runs by figure name, in milliseconds, one for each SAMPLE line. They are kept even when
    // the child is stopped later, so a table can show the runs that did end.
    std::map<QString, Stats> figures;
    QString stoppedIn; // the figure that was running when the child was stopped
    // Tells whether the stopped step had been announced with SETUP, the preparation, or with
    // BEGIN, the timed part. Only in the second case is the time that passed a lower bound for the
    // figure.
    bool stoppedInSetup = false;
    double stoppedAfterMs = 0; // how long that step had run by then
    // Set by the RESULT line and by nothing else; the exit code does not count.
    bool finished = false;

    // Both conditions are needed: a child can send its result and still hang on its way out until
    // it is killed, and then finished is true and stoppedIn is set as well.
    bool ok() const { return finished && stoppedIn.isEmpty(); }
    // A value that was not reported reads as 0 here, so code that must tell the two apart asks
    // values.contains() first, as memoryOf() does.
    double value(const char *key) const { return values.value(key).toDouble(); }

    QJsonObject toJson() const
    {
        QJsonObject figuresJson;
        for (const auto &[name, stats] : figures)
            figuresJson.insert(name, stats.toJson());
        QJsonObject json{{"finished", finished},
                         {"values", values},
                         {"figures", figuresJson},
                         {"result", result}};
        // The "stopped" object is there only for a child that ran into its limit; its absence
        // together with finished = false means the child could not start or ended by itself
        // without a result.
        if (!stoppedIn.isEmpty())
            json.insert("stopped", QJsonObject{{"figure", stoppedIn},
                                               {"in_setup", stoppedInSetup},
                                               {"after_ms", stoppedAfterMs}});
        return json;
    }
};

// Starts children that share one environment and gathers what they report. It keeps nothing
// between runs, so one object serves the whole benchmark; a second one carries the X server's
// environment for the start-up figures.
struct Child {
    QProcessEnvironment environment;

    // Runs a child measurement, reading its reports as they come, and stops it once it has
    // run for limitSeconds.
    Outcome run(const QString &program, const QStringList &arguments, double limitSeconds,
                long long *startedNs = nullptr) const
    {
        Outcome outcome;
        QProcess process;
        process.setProcessEnvironment(environment);
        // The child's messages go straight to our own stderr. Its stdout is left to the report
        // lines that take() parses.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Read before start(), so that creating the process and loading the program count as
        // start-up time. The caller subtracts it from the stamps the child reports, which works
        // only while both sides read the same monotonic clock.
        if (startedNs)
            *startedNs = monotonicNs();
        const Clock::time_point started = Clock::now();
        process.start(program, arguments);
        // A program that cannot start gives an Outcome with nothing in it: ok() is false and every
        // cell made from it is a dash, but the benchmark goes on.
        if (!process.waitForStarted(-1)) {
            progress("  cannot start " + program);
            return outcome;
        }
        // Bytes received and not yet parsed. A read can end in the middle of a line, and the rest
        // of that line has to wait here for the next read.
        QByteArray pending;
        // The step announced last, cleared when its sample arrives. If the limit strikes while it
        // is empty, the child is reported as stopped between figures.
        QString current;
        bool inSetup = false;
        // Starts out as the start of the process, so a child stopped before its first report is
        // charged with all the time it ran.
        Clock::time_point currentStart = started;
        // Reads the child's reports, one to a line: SETUP or BEGIN with a figure's name, SAMPLE
        // with a name and milliseconds, VALUE with a key and a number, RESULT with a JSON object.
        // Lines that begin with another word are passed over, so other output on stdout does no
        // harm.
        auto take = [&] {
            pending += process.readAllStandardOutput();
            qsizetype end;
            // Takes whole lines only. With "BEGIN open\nSAM" pending, the first line is handled
            // and "SAM" stays until the rest of it comes.
            while ((end = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
                const QString word = line.section(u' ', 0, 0);
                // Everything after the first space, further spaces included, so the JSON of a
                // RESULT stays in one piece. SAMPLE and VALUE split this once more, so names of
                // figures and values must not contain a space.
                const QString rest = line.section(u' ', 1);
                if (word == "SETUP" || word == "BEGIN") {
                    current = rest;
                    inSetup = word == "SETUP";
                    // Taken when the line is read, not when it was sent; with the polling below,
                    // the time given for a stopped step can be some 50 ms short.
                    currentStart = Clock::now();
                } else if (word == "SAMPLE") {
                    outcome.figures[rest.section(u' ', 0, 0)].samples.push_back(
                        rest.section(u' ', 1).toDouble());
                    current.clear();
                } else if (word == "VALUE") {
                    outcome.values.insert(rest.section(u' ', 0, 0),
                                          rest.section(u' ', 1).toDouble());
                } else if (word == "RESULT") {
                    // A RESULT that does not parse gives an empty object and still marks the child
                    // as finished.
                    outcome.result = QJsonDocument::fromJson(rest.toUtf8()).object();
                    outcome.finished = true;
                }
            }
        };
        // Waits in steps of 50 ms so that the limit is checked in between. QProcess empties the
        // pipe while it waits, so a child with much to report is not held up by a full one.
        while (!process.waitForFinished(50)) {
            take();
            // waitForFinished() also returns false for a process that has already ended; without
            // this test the loop would go on until the limit and call a finished child stopped.
            if (process.state() == QProcess::NotRunning)
                break;
            // The limit covers the child's whole life, its setup and all its figures together, and
            // not each figure.
            if (millisecondsSince(started) > limitSeconds * 1000) {
                process.kill();
                // Waits until the killed process is really gone, so that it takes no CPU from the
                // next measurement and no longer holds its files.
                process.waitForFinished(-1);
                outcome.stoppedIn =
                    current.isEmpty() ? QStringLiteral("(between figures)") : current;
                outcome.stoppedInSetup = inSetup;
                outcome.stoppedAfterMs = millisecondsSince(currentStart);
                progress(QStringLiteral("  stopped after %1 s, in %2%3")
                             .arg(limitSeconds)
                             .arg(outcome.stoppedIn, inSetup ? " (setting up)" : ""));
                break;
            }
        }
        // Picks up the lines that came between the last poll and the end of the process. A RESULT
        // sent just before the exit arrives here, so the check below has to come after it.
        take();
        // The case of a crash or an early exit; a stop at the limit has been reported above.
        if (!outcome.finished && outcome.stoppedIn.isEmpty())
            progress(QStringLiteral("  %1 %2 ended without a result (exit code %3)")
                         .arg(program, arguments.join(u' '))
                         .arg(process.exitCode()));
        return outcome;
    }
};

QString cell(const Stats &s)
{
    return formatSpread(s.median(), s.min(), s.max(), s.runs());
}

// Children send their statistics as Stats::toJson() makes them; this reads them back, so both
// kinds of figure are formatted by the same code.
QString cell(const QJsonObject &stats)
{
    return cell(Stats::fromJson(stats));
}

// The figure's runs, and a run that did not end when the child was stopped.
QString figureCell(const Outcome &outcome, const QString &figure)
{
    const auto it = outcome.figures.find(figure);
    const bool has = it != outcome.figures.end() && it->second.runs() > 0;
    QString text = has ? cell(it->second) : QString();
    // With three samples and a stop in the fourth run, the cell shows the spread of the three and
    // then "; a run > …, stopped". When no run ended, the note stands alone. A stop between
    // figures matches no figure's name and shows in no cell.
    if (outcome.stoppedIn == figure) {
        const QString bound = formatMs(outcome.stoppedAfterMs);
        const QString note = outcome.stoppedInSetup
                                 ? QStringLiteral("stopped while setting up (%1)").arg(bound)
                                 : QStringLiteral("> %1, stopped").arg(bound);
        text = has ? text + "; a run " + note : note;
    }
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// Our median divided by the other's, so above 1 means the editor took longer: 30 ms against 60 ms
// gives 0.5. There is no ratio when either side was stopped in this figure, since its median would
// come only from the runs quick enough to end.
QString ratioCell(const Outcome &ours, const Outcome &theirs, const QString &figure)
{
    const auto a = ours.figures.find(figure);
    const auto b = theirs.figures.find(figure);
    if (a == ours.figures.end() || b == theirs.figures.end() || a->second.runs() == 0 ||
        b->second.runs() == 0 || b->second.median() <= 0 || ours.stoppedIn == figure ||
        theirs.stoppedIn == figure)
        return QStringLiteral("-");
    return formatRatio(a->second.median() / b->second.median());
}

// Gives -1 for a value that was not reported, which its callers show as a dash. With growth set,
// the resident memory from before the file was opened is taken off, so what remains is the cost of
// the file and not of the program.
double memoryOf(const Outcome &outcome, const char *key, bool growth)
{
    if (!outcome.values.contains(key))
        return -1;
    return outcome.value(key) - (growth ? outcome.value("rss_before_bytes") : 0);
}

// The ratio is to the size of the file: 30 MB of memory for a file of 10 MB is 3 times the file. A
// negative growth is shown as a dash too.
QString memoryCell(const Outcome &outcome, const char *key, bool growth, double fileBytes)
{
    const double bytes = memoryOf(outcome, key, growth);
    if (bytes < 0)
        return QStringLiteral("-");
    return QStringLiteral("%1 (%2 file)")
        .arg(formatMegabytes(bytes), formatRatio(bytes / fileBytes));
}

// Demands more than 0 of the divisor alone; a growth of 0 on our side is a valid ratio of 0.
QString memoryRatio(const Outcome &ours, const Outcome &theirs, const char *key, bool growth)
{
    const double a = memoryOf(ours, key, growth);
    const double b = memoryOf(theirs, key, growth);
    return a >= 0 && b > 0 ? formatRatio(a / b) : QStringLiteral("-");
}

// Sets the two controls side by side for one corpus. When the plain one was not measured, its
// Outcome is empty and its column and the ratios come out as dashes, so the table keeps the same
// rows in every run.
QString corpusTable(const Corpus &corpus, const Outcome &ours, const Outcome &theirs)
{
    Table table({QStringLiteral("%1: %2").arg(corpus.name, describe(corpus.kind)),
                 QStringLiteral("Corvalen main window"), QStringLiteral("plain QPlainTextEdit"),
                 QStringLiteral("ratio")});
    // The first of each pair must be the name the editor and baseline children send with SAMPLE. A
    // name that does not match raises no error; its row just shows dashes.
    const std::pair<const char *, const char *> timed[] = {
        {"open", "open, until painted"},
        {"save", "save"},
        {"type_end", "typed character at the end, until painted"},
        {"type_middle", "typed character in the middle, until painted"},
        {"ctrl_end", "Ctrl+End from the start, until painted"},
        {"select_all_delete", "Ctrl+A then Delete, each until painted"},
        {"copy_all", "Ctrl+C of the whole text, until handled"},
        {"paste_all", "Ctrl+V of the whole text at its end, until painted"},
        {"paste_text", "the same from plain text on the clipboard"},
    };
    for (const auto &[key, label] : timed)
        table.add(
            {label, figureCell(ours, key), figureCell(theirs, key), ratioCell(ours, theirs, key)});
    // Reported as a fraction of the control's area: 0.125 becomes "12.5 %".
    auto share = [](const Outcome &outcome) {
        return outcome.values.contains("type_painted_share")
                   ? QString::number(outcome.value("type_painted_share") * 100, 'f', 1) + " %"
                   : QStringLiteral("-");
    };
    table.add({QStringLiteral("share of the text control one typed key repaints"), share(ours),
               share(theirs), QStringLiteral("-")});
    // Each key is listed twice: once as the whole peak, and once with true for the growth over the
    // empty window.
    const std::tuple<const char *, const char *, bool> memory[] = {
        {"peak_after_open_bytes", "peak resident memory after open", false},
        {"peak_after_open_bytes", "  of it, growth over the empty window", true},
        {"peak_after_save_bytes", "peak resident memory after save", false},
        {"peak_after_save_bytes", "  of it, growth over the empty window", true},
        {"peak_copy_bytes", "peak resident memory in Ctrl+C of the whole text", false},
        {"peak_copy_bytes", "  of it, growth over the empty window", true},
        {"peak_paste_bytes", "peak resident memory in Ctrl+V of it at the end", false},
        {"peak_paste_bytes", "  of it, growth over the empty window", true},
        {"peak_paste_text_bytes", "peak resident memory in Ctrl+V of plain text", false},
        {"peak_paste_text_bytes", "  of it, growth over the empty window", true},
    };
    const double file = static_cast<double>(corpus.bytes);
    for (const auto &[key, label, growth] : memory)
        table.add({label, memoryCell(ours, key, growth, file),
                   memoryCell(theirs, key, growth, file), memoryRatio(ours, theirs, key, growth)});
    return table.text();
}

// Compares each conversion with two copies of its input: memcpy into a new buffer, which also pays
// for first touching the memory, and memcpy into a buffer used before, which is the copying alone.
QString conversionTable(const QJsonObject &result)
{
    const double file = result.value("file_bytes").toDouble();
    Table table({QStringLiteral("conversion of a %1 file").arg(formatMegabytes(file)),
                 QStringLiteral("input"), QStringLiteral("time"), QStringLiteral("file MB/s"),
                 QStringLiteral("memcpy of the input, new buffer"), QStringLiteral("× memcpy"),
                 QStringLiteral("memcpy, buffer reused"), QStringLiteral("× reused")});
    for (const QJsonValue &value : result.value("rows").toArray()) {
        const QJsonObject row = value.toObject();
        const Stats conversion = Stats::fromJson(row.value("conversion").toObject());
        const Stats reference = Stats::fromJson(row.value("memcpy").toObject());
        const Stats warm = Stats::fromJson(row.value("memcpy_warm").toObject());
        // The rate is reckoned from the size of the file, not of the row's input, so that
        // conversions with inputs of different widths compare directly. The median is in
        // milliseconds: 100,000,000 bytes in 50 ms are 100 / 0.05 = 2000 MB/s.
        table.add({row.value("name").toString(),
                   formatMegabytes(row.value("input_bytes").toDouble()),
                   cell(row.value("conversion").toObject()),
                   QString::number(file / 1e6 / (conversion.median() / 1000), 'f', 0),
                   cell(reference), formatRatio(conversion.median() / reference.median()),
                   cell(warm), formatRatio(conversion.median() / warm.median())});
    }
    return table.text();
}

QString idleTable(const QJsonObject &result)
{
    // The time the child measured between its two snapshots, which can differ a little from the
    // seconds asked for; all rates below divide by it.
    const double seconds = result.value("seconds").toDouble();
    const double cpu = result.value("cpu_ms").toDouble();
    Table table({QStringLiteral("idle main window for %1 s").arg(seconds, 0, 'f', 1),
                 QStringLiteral("value")});
    // 30 ms of CPU time in 60 s are 100 * 30 / 60000 = 0.05 % of one core. Three decimals are
    // shown because an idle program's share is that small.
    table.add({"CPU time (user + system)", QStringLiteral("%1 (%2% of one core)")
                                               .arg(formatMs(cpu))
                                               .arg(100 * cpu / (seconds * 1000), 0, 'f', 3)});
    const int clock = result.value("clock_paints").toInt();
    table.add({"clock panel repaints",
               QStringLiteral("%1 (%2 a second)").arg(clock).arg(clock / seconds, 0, 'f', 2)});
    table.add({"idle steps run", QString::number(result.value("idle_steps").toInt())});
    // One row for each widget that was painted, under the names the idle child's event filter made
    // up. A quiet window adds few rows, and a new one points at whatever repaints without need.
    const QJsonObject paints = result.value("paints_by_widget").toObject();
    for (auto it = paints.begin(); it != paints.end(); ++it)
        table.add(
            {"paint events of " + it.key(), QStringLiteral("%1 (%2 a second)")
                                                .arg(it.value().toInt())
                                                .arg(it.value().toInt() / seconds, 0, 'f', 2)});
    return table.text();
}

// One row for each way of opening and saving: memory after cycles, and its growth.
QString cyclesTable(const std::vector<std::pair<QString, QJsonObject>> &results)
{
    // Nothing to show when each way failed; the headings below need a first result.
    if (results.empty())
        return {};
    // The headings are taken from the first result alone. That holds because runParent() gives all
    // ways the same --cycles and --from.
    const QJsonObject &first = results.front().second;
    // The number of cycles left out as warm-up, so the growth is counted from the one after: with
    // 50 the headings say cycle 51.
    const int from = first.value("from").toInt();
    Table table(
        {QStringLiteral("%1 open/save cycles of 10MB in one window")
             .arg(first.value("cycles").toInt()),
         "resident: before / after the first / the last",
         QStringLiteral("growth a cycle from cycle %1: resident / heap").arg(from + 1),
         QStringLiteral("growth from cycle %1 to the last: resident / heap").arg(from + 1)});
    auto kb = [](double bytes) { return QString::number(bytes / 1024, 'f', 1) + " kB"; };
    for (const auto &[label, result] : results) {
        const QJsonArray rss = result.value("rss_bytes").toArray();
        if (rss.isEmpty())
            continue;
        table.add({label,
                   QStringLiteral("%1 / %2 / %3")
                       .arg(formatMegabytes(result.value("rss_before_bytes").toDouble()),
                            formatMegabytes(rss.first().toDouble()),
                            formatMegabytes(rss.last().toDouble())),
                   kb(result.value("rss_growth_per_cycle_bytes").toDouble()) + " / " +
                       kb(result.value("heap_growth_per_cycle_bytes").toDouble()),
                   kb(result.value("rss_growth_from_bytes").toDouble()) + " / " +
                       kb(result.value("heap_growth_from_bytes").toDouble())});
    }
    return table.text() + "(growth a cycle: least squares; heap: what malloc has handed out, "
                          "from mallinfo2)\n";
}

// The floor the disk and memory set, and then the editor's own open and save as multiples of it.
// The limits come from a child of their own, and only the rows with ÷ need the editor's figures.
QString limitsTable(const Corpus &corpus, const QJsonObject &limits, const Outcome &ours)
{
    Table table({QStringLiteral("%1: the machine's limits").arg(corpus.name), "time", "file MB/s"});
    const double file = static_cast<double>(corpus.bytes);
    const std::pair<const char *, const char *> rows[] = {
        {"read_touched", "read() into a buffer touched before"},
        {"malloc_read", "malloc + read()"},
        {"write_fsync", "one write() + fsync() of the same bytes"},
        {"chunks_fsync", "1 MiB write()s + fsync()"},
        {"chunks_sync_file_range_fsync", "1 MiB write()s + sync_file_range + fsync()"},
        {"chunks_lagging_fsync", "the same, waiting for the chunk four back"},
        {"copy_file_range_fsync", "copy_file_range() of the file, streamed so"},
        {"memcpy", "memcpy between touched buffers"},
    };
    for (const auto &[key, label] : rows) {
        const Stats stats = Stats::fromJson(limits.value(key).toObject());
        table.add(
            {label, cell(stats), QString::number(file / 1e6 / (stats.median() / 1000), 'f', 0)});
    }
    // Adds a row only when the editor has at least one run and the limit a median above 0, so a
    // skipped or stopped measurement leaves its row out instead of dividing by nothing. A save of
    // 120 ms over a limit of 100 ms gives 1.2.
    auto against = [&](const char *figure, const char *limit, const QString &label) {
        const auto it = ours.figures.find(figure);
        const double floor = Stats::fromJson(limits.value(limit).toObject()).median();
        if (it != ours.figures.end() && it->second.runs() > 0 && floor > 0)
            table.add({label, formatRatio(it->second.median() / floor), ""});
    };
    against("open", "read_touched", "Corvalen open (offscreen) ÷ read() touched");
    against("open", "malloc_read", "Corvalen open (offscreen) ÷ malloc + read()");
    against("save", "write_fsync", "Corvalen save ÷ one write() + fsync()");
    against("save", "chunks_fsync", "Corvalen save ÷ 1 MiB write()s + fsync()");
    against("save", "chunks_sync_file_range_fsync",
            "Corvalen save ÷ 1 MiB write()s + sync_file_range + fsync()");
    against("save", "chunks_lagging_fsync", "Corvalen save ÷ those waiting four back");
    against("save", "copy_file_range_fsync", "Corvalen save ÷ copy_file_range() streamed so");
    // The best writer: the fastest median of the three.
    {
        const auto it = ours.figures.find("save");
        // 0 stands for none found yet, and limits without a median are passed over: 90, 80 and 85
        // ms give 80. The writer that waits four chunks back and the kernel's copy do not take
        // part here; they have rows of their own above.
        double best = 0;
        for (const char *key : {"write_fsync", "chunks_fsync", "chunks_sync_file_range_fsync"}) {
            const double median = Stats::fromJson(limits.value(key).toObject()).median();
            if (median > 0 && (best == 0 || median < best))
                best = median;
        }
        if (it != ours.figures.end() && it->second.runs() > 0 && best > 0)
            table.add({"Corvalen save ÷ the best writer of the three",
                       formatRatio(it->second.median() / best), ""});
    }
    if (ours.values.contains("peak_after_open_bytes"))
        table.add({"Corvalen peak memory after open, growth ÷ file",
                   formatRatio(memoryOf(ours, "peak_after_open_bytes", true) / file), ""});
    return table.text();
}

QString editsTable(const QJsonObject &result)
{
    Table table({"scattered one-character inserts, 10 MB of lines", "edits", "first 100",
                 "last 100", "mean", "total"});
    // Whole microseconds from 100 up and one decimal below: 12.34 becomes "12.3 µs" and 250.4
    // becomes "250 µs".
    auto us = [](double value) {
        return QString::number(value, 'f', value >= 100 ? 0 : 1) + " µs";
    };
    // The keys are those under which runEditsChild() stores its two results.
    const std::pair<const char *, const char *> rows[] = {
        {"store", "text store alone"},
        {"view", "shown text view, caret there, events handled"},
    };
    for (const auto &[key, label] : rows) {
        const QJsonObject row = result.value(key).toObject();
        table.add({label, QString::number(row.value("edits").toInteger()),
                   us(row.value("first_100_us").toDouble()),
                   us(row.value("last_100_us").toDouble()), us(row.value("mean_us").toDouble()),
                   formatMs(row.value("total_ms").toDouble())});
    }
    // Only the store's tenths are printed; the view's are in the JSON. growth() makes none for
    // fewer than ten edits, and then nothing follows the colon. Numbers that rise from tenth to
    // tenth mean that an edit costs more the more were made before it.
    QStringList tenths;
    for (const QJsonValue &value :
         result.value("store").toObject().value("tenths_mean_us").toArray())
        tenths << QString::number(value.toDouble(), 'f', 1);
    return table.text() +
           "text store, mean µs per edit in each tenth of the run: " + tenths.join(", ") + "\n";
}

// One column for each program and one row for each figure. A row is a function from a program's
// JSON to its cell, so each cell decides by itself what to show when a figure is absent or failed.
QString xTable(const Corpus &corpus, const QJsonArray &programs)
{
    QStringList headers{QStringLiteral("%1 on the X server").arg(corpus.name)};
    for (const QJsonValue &program : programs)
        headers << program.toObject().value("program").toString();
    Table table(headers);
    const double file = static_cast<double>(corpus.bytes);
    // A program that failed as a whole gets "failed" in all its cells without f being called; the
    // reason is printed once, below the table.
    auto row = [&](const QString &label, const std::function<QString(const QJsonObject &)> &f) {
        QStringList cells{label};
        for (const QJsonValue &program : programs) {
            const QJsonObject o = program.toObject();
            cells << (o.contains("error") ? QStringLiteral("failed") : f(o));
        }
        table.add(cells);
    };
    // Falls back in two steps: to the message stored under the key with "_error" added, such as a
    // start that was not idle within the limit, and then to a dash for what was not measured.
    auto time = [](const QJsonObject &o, const char *key) {
        if (o.contains(key))
            return formatMs(o.value(key).toDouble());
        const QString error = o.value(QString(key) + "_error").toString();
        return error.isEmpty() ? QStringLiteral("-") : error;
    };
    auto memory = [&](const QJsonObject &o, const char *key) {
        const double bytes = o.value(key).toDouble();
        return bytes > 0 ? QStringLiteral("%1 (%2 file)")
                               .arg(formatMegabytes(bytes), formatRatio(bytes / file))
                         : QStringLiteral("-");
    };
    auto perKey = [](const QJsonObject &o, const char *place, const char *key) {
        // place names one typing run, such as "type_end". Its error message is cut to 40
        // characters, so that one long text does not widen the whole column.
        const QJsonObject typing = o.value(place).toObject();
        if (typing.contains("error"))
            return typing.value("error").toString().left(40);
        if (!typing.contains(key))
            return QStringLiteral("-");
        // The runs, where the figure has them: "_ms" is the median's name.
        const QString runs = QString::fromLatin1(key).chopped(3);
        // "program_cpu_per_key_ms" without its last three characters is "program_cpu_per_key".
        // When an object of that name is there, its median and spread are shown; otherwise the
        // plain number is.
        if (typing.value(runs).isObject())
            return cell(typing.value(runs).toObject());
        return QString::number(typing.value(key).toDouble(), 'f', 2) + " ms";
    };
    row("start empty, until idle", [&](const QJsonObject &o) { return time(o, "start_empty_ms"); });
    // A program with an open_ms figure, or an error for it, was timed from its Open dialog. For
    // the others the start with the file as argument stands in, which is what the note under the
    // table explains.
    row("open, until idle (*)", [&](const QJsonObject &o) {
        return o.contains("open_ms") || o.contains("open_ms_error") ? time(o, "open_ms")
                                                                    : time(o, "start_with_file_ms");
    });
    row("peak memory (VmHWM) empty", [&](const QJsonObject &o) {
        return formatMegabytes(o.value("peak_empty_bytes").toDouble());
    });
    row("peak memory after open",
        [&](const QJsonObject &o) { return memory(o, "peak_after_open_bytes"); });
    row("peak memory after typing",
        [&](const QJsonObject &o) { return memory(o, "peak_after_typing_bytes"); });
    for (const auto &[place, label] : {std::pair{"type_end", "at the end"},
                                       {"type_start", "at the start"},
                                       {"type_middle", "in the middle"}}) {
        row(QStringLiteral("CPU per typed key %1, program").arg(label),
            [&](const QJsonObject &o) { return perKey(o, place, "program_cpu_per_key_ms"); });
        row(QStringLiteral("  X server, for the same key"),
            [&](const QJsonObject &o) { return perKey(o, place, "server_cpu_per_key_ms"); });
        row(QStringLiteral("  busy after the last key"), [&](const QJsonObject &o) {
            const QJsonObject typing = o.value(place).toObject();
            return typing.contains("busy_after_last_key_ms")
                       ? formatMs(typing.value("busy_after_last_key_ms").toDouble())
                       : QStringLiteral("-");
        });
    }
    for (const auto &[place, label] : {std::pair{"screen_start", "at the start"},
                                       {"screen_middle", "in the middle"},
                                       {"screen_end", "at the end"}}) {
        row(QStringLiteral("key to screen %1, median / p99").arg(label), [&](const QJsonObject &o) {
            const QJsonObject screen = o.value(place).toObject();
            if (screen.contains("error"))
                return screen.value("error").toString().left(40);
            if (!screen.contains("median_ms"))
                return QStringLiteral("-");
            // Has to come before the median is used: corvalen_key_to_screen reports a median of 0
            // when no key drew anything, which would read as a perfect figure. It gives up after
            // three such keys in a row, so "keys" can be 3 when 200 were asked for.
            if (screen.value("missed").toInt() == screen.value("keys").toInt())
                return QStringLiteral("nothing drawn for %1 keys")
                    .arg(screen.value("keys").toInt());
            QString text = formatMs(screen.value("median_ms").toDouble()) + " / " +
                           formatMs(screen.value("p99_ms").toDouble());
            // Keys that drew nothing are no samples and so do not show in the median or the p99;
            // the count beside them says how many were left out.
            if (screen.value("missed").toInt() > 0)
                text += QStringLiteral(" (%1 drew nothing)").arg(screen.value("missed").toInt());
            return text;
        });
    }
    // Milliseconds of CPU time in each second, so 10 ms/s is 1 % of one core.
    row("idle CPU, program / X server", [&](const QJsonObject &o) {
        return QStringLiteral("%1 / %2 ms/s")
            .arg(o.value("idle_program_cpu_ms_per_s").toDouble(), 0, 'f', 2)
            .arg(o.value("idle_server_cpu_ms_per_s").toDouble(), 0, 'f', 2);
    });
    // Painting costs depend on the size of the window, so a program that did not come up maximized
    // is marked: its column does not compare with the rest.
    row("window (client area)", [&](const QJsonObject &o) {
        const QJsonObject w = o.value("window").toObject();
        return QStringLiteral("%1×%2%3")
            .arg(w.value("width").toInt())
            .arg(w.value("height").toInt())
            .arg(w.value("maximized").toBool() ? ", maximized" : ", NOT maximized");
    });
    QString text = table.text();
    for (const QJsonValue &program : programs)
        if (program.toObject().contains("error"))
            text += program.toObject().value("program").toString() + ": " +
                    program.toObject().value("error").toString() + "\n";
    return text + "(*) Corvalen: from Return in its Open dialog; the others: from starting the "
                  "process with the file as argument, their start-up included.\n";
}

// A file of at least bytes: one 64 MiB part of CR LF lines written again and again, fast
// enough for tens of gigabytes.
bool writeRepeated(const QString &path, qint64 bytes)
{
    QByteArray part = generateCorpus(CorpusKind::Lines, qsizetype(64) << 20);
    // Cut after the last line feed, so that each copy begins at the start of a line and no line
    // runs across the seam. The part has to hold at least one line feed, or nothing would be left
    // of it and the loop below would not advance.
    part.truncate(part.lastIndexOf('\n') + 1);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Writes whole parts only, so the file can be longer than asked by less than one part;
    // openFigures() reads the real size afterwards.
    for (qint64 written = 0; written < bytes; written += part.size())
        if (file.write(part) != part.size())
            return false;
    // Bytes still in QFile's buffer go to the kernel here, so a disk that fills up at the very end
    // is noticed as well.
    return file.flush();
}

// Counts the blocks an ordinary user may take, without those kept for root. A failed query gives
// 0, which openFigures() takes as no room, so the huge files are then left out.
qint64 freeBytes(const QString &folder)
{
    struct statvfs fs {};
    return ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0
               ? qint64(fs.f_bavail) * qint64(fs.f_frsize)
               : 0;
}

// Opening large files: generates them, measures in a child, prints the table.
QJsonObject openFigures(const Child &child, const QString &self, const QString &folder, bool huge,
                        int runs)
{
    // Both names must stay in the list of corpora, as the pointers are used without a test.
    const Corpus &small = *corpusByName(QStringLiteral("10MB"));
    const Corpus &big = *corpusByName(QStringLiteral("1GB"));
    const QString smallPath = folder + "/open-10MB.txt";
    const QString bigPath = folder + "/open-1GB.txt";
    // A large file to be made. bytes is first the size wanted and then the size written; path is
    // emptied when the file could not be made, and the table tells by that which files are there.
    struct Huge {
        QString name;
        qint64 bytes;
        QString path;
    };
    std::vector<Huge> huges{{"4GB", 4000 * megabyte, folder + "/open-4GB.txt"}};
    if (huge)
        huges.push_back({"40GB", 40000 * megabyte, folder + "/open-40GB.txt"});
    QJsonObject json;
    QStringList hugePaths, notMade;
    progress("open figures: generating 10MB, 1GB and the huge files");
    // Once one file fails, the && keeps the next from being generated, and the child is not
    // started. Each file is closed at the end of its turn, so the child finds it whole.
    bool ok = true;
    for (const auto &[corpus, path] : {std::pair{&small, smallPath}, {&big, bigPath}}) {
        QFile file(path);
        ok = ok && file.open(QIODevice::WriteOnly) &&
             file.write(generateCorpus(corpus->kind, corpus->bytes)) == corpus->bytes;
    }
    // The free space is asked for again for each file, so the room for 40GB is checked with the
    // 4GB file already on the disk; it then takes 45000 megabytes free. The check comes before
    // writing, and a file that still fails halfway is removed to give its space back.
    for (Huge &one : huges) {
        // Room for the file and 5 GB to spare.
        if (freeBytes(folder) < one.bytes + 5000 * megabyte ||
            !writeRepeated(one.path, one.bytes)) {
            QFile::remove(one.path);
            notMade << one.name;
            one.path.clear();
        } else {
            // The place in this list is also the number in the child's figure names: the first
            // path gives "first_screen_0". It is a place among the files made, so when 4GB had no
            // room, 40GB gets number 0.
            hugePaths << one.path;
            one.bytes = QFileInfo(one.path).size();
        }
    }
    Outcome outcome;
    if (ok) {
        progress("open figures: Corvalen main window");
        outcome = child.run(self,
                            {"--child=open", "--small=" + smallPath, "--big=" + bigPath,
                             "--huge=" + hugePaths.join(u','), "--runs=" + QString::number(runs)},
                            600);
    }
    // Removed before the result is looked at, so that a failed child does not leave gigabytes
    // behind while the corpora are generated.
    for (const QString &path : QStringList{smallPath, bigPath} + hugePaths)
        QFile::remove(path);
    // The samples and values that did arrive still go into the JSON; only the table is left out.
    if (!outcome.finished) {
        progress("open figures: no result");
        return outcome.toJson();
    }

    Table table({"opening large files (offscreen main window)", "time", "÷ read() touched",
                 "÷ mmap touched"});
    // A figure that was not reported becomes an empty Stats, which ratio() below recognizes by its
    // having no runs.
    auto stats = [&](const QString &figure) {
        const auto it = outcome.figures.find(figure);
        return it == outcome.figures.end() ? Stats{} : it->second;
    };
    const Stats read = stats("read_touched"), mapped = stats("mmap_touched");
    auto ratio = [](const Stats &a, const Stats &b) {
        return a.runs() && b.runs() && b.median() > 0 ? formatRatio(a.median() / b.median())
                                                      : QStringLiteral("-");
    };
    table.add({"10MB: open, until painted (goal 10 ms)", cell(stats("open_small")), "", ""});
    table.add({"1GB: read() into a buffer touched before", cell(read), "", ""});
    table.add({"1GB: mmap, every page touched", cell(mapped), "", ""});
    table.add({"1GB: mmap, its line feeds counted (every byte read)", cell(stats("mmap_counted")),
               "", ""});
    for (const auto &[figure, label] :
         {std::pair{"open_big_painted", "1GB: open, until painted"},
          {"open_big_indexed", "1GB: open, until indexed whole (not growing)"}})
        table.add(
            {label, cell(stats(figure)), ratio(stats(figure), read), ratio(stats(figure), mapped)});
    // Two rows for each file: the first with its pages dropped from the cache, so that the disk
    // has to deliver them, the second with the start of the file already in memory. indexOf()
    // gives the number the child used for the file; for one that was not made the cell says so
    // instead.
    for (const Huge &one : huges)
        for (const auto &[figure, label] :
             {std::pair{"first_screen_cold_%1", "%1 (%2): open, first screen painted, file out "
                                                "of the page cache"},
              {"first_screen_%1", "%1 (%2): the same, its start in the page cache"}})
            table.add(
                {QString::fromUtf8(label).arg(one.name, formatMegabytes(double(one.bytes))),
                 one.path.isEmpty()
                     ? QStringLiteral("not made: no room on the disk")
                     : cell(stats(QString::fromUtf8(figure).arg(hugePaths.indexOf(one.path)))),
                 "", ""});
    if (!huge)
        table.add({"40GB: open, first screen painted", "only with --huge", "", ""});
    // The memory that is the program's own, without pages of the mapped file, which the kernel can
    // drop at will. The growths below are counted from here; the last one, after the text is
    // cleared, shows what is not given back.
    const double before = outcome.value("own_before_bytes");
    auto own = [&](const char *key) {
        const double bytes = outcome.value(key);
        return QStringLiteral("%1 (growth %2)")
            .arg(formatMegabytes(bytes), formatMegabytes(bytes - before));
    };
    table.add(
        {"own memory (RSS less file pages) before opening 1GB", formatMegabytes(before), "", ""});
    table.add({"  after opening it, first screen painted", own("own_after_paint_bytes"), "", ""});
    table.add({"  after it is indexed whole", own("own_after_index_bytes"), "", ""});
    table.add({"  after the text is cleared again", own("own_after_clear_bytes"), "", ""});
    table.add({"resident memory with file pages, before / after indexed",
               formatMegabytes(outcome.value("rss_before_bytes")) + " / " +
                   formatMegabytes(outcome.value("rss_after_index_bytes")),
               "", ""});
    print(table.text() + "(10MB and 1GB in the page cache: just written, and read before)\n\n");
    return outcome.toJson();
}

QString machine()
{
    QString cpu;
    // Each logical CPU repeats its model name, so the first is enough; where the file or that line
    // does not exist, the name stays empty. The file is read whole because files in /proc report a
    // size of 0, which misleads a loop that tests for the end.
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly))
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("model name")) {
                cpu = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
    return QStringLiteral("%1, %2 threads; %3; Qt %4; build %5")
        .arg(cpu)
        .arg(QThread::idealThreadCount())
        .arg(QSysInfo::prettyProductName(), QString::fromLatin1(qVersion()),
             QStringLiteral(CORVALEN_BUILD_TYPE));
}

// Takes the measurements one after another, so that none disturbs the next: conversions, start-up,
// large files, each corpus, scattered edits, cycles and idling. A child that fails costs only its
// own section. An unknown corpus, no work folder or a corpus that cannot be written ends the run
// with 2, before the JSON is written.
int runParent(const Options &given)
{
    const Clock::time_point begun = Clock::now();
    Options options = given;
    const bool quick = options.contains("quick");
    // An option given outright wins over the default that --quick brings: "--quick --idle=30"
    // idles for 30 s and not for 5. Text that is no number reads as 0, which for several options
    // means to skip.
    auto number = [&](const char *key, double fallback) {
        return options.contains(key) ? options.value(key).toDouble() : fallback;
    };
    const double budget = number("budget", quick ? 5 : 20);
    // 0 means that nothing was asked for, and then each section uses its own number of runs.
    // limitOverride works the same way for the time limits.
    const int runsOverride = static_cast<int>(number("runs", quick ? 3 : 0));
    const int keyRuns = static_cast<int>(number("key-runs", quick ? 21 : 101));
    const double idleSeconds = number("idle", quick ? 5 : 60);
    const int startups = static_cast<int>(number("startups", quick ? 3 : 10));
    const int convertMb = static_cast<int>(number("convert-mb", 100));
    const bool baseline = !options.contains("no-baseline");
    const double limitOverride = number("limit", quick ? 30 : 0);
    const bool limits = !options.contains("no-limits");
    const int edits = static_cast<int>(number("edits", 100000));
    const int viewEdits = static_cast<int>(number("view-edits", 1000));
    const int cycles = static_cast<int>(number("cycles", quick ? 60 : 300));
    XPlan xPlan;
    xPlan.keys = static_cast<int>(number("keys", quick ? 100 : 200));
    xPlan.limitSeconds = number("x-limit", quick ? 120 : 300);
    xPlan.cpuPerKey = !options.contains("no-x-cpu");
    xPlan.screenKeys = static_cast<int>(number("screen-keys", quick ? 50 : 200));
    xPlan.keyToScreenTool = QCoreApplication::applicationDirPath() + "/corvalen_key_to_screen";
    // The path is emptied when no such program lies beside the benchmark, so that none is started
    // that is not there.
    if (!QFileInfo(xPlan.keyToScreenTool).isExecutable())
        xPlan.keyToScreenTool.clear();
    const bool xOnly = options.contains("x-only");
    // --no-open wins over --open, and --x-only over both. "--quick" alone leaves these figures out
    // and "--quick --open" brings them back, because they need several gigabytes of disk and
    // minutes of writing.
    const bool openLarge =
        !options.contains("no-open") && (!quick || options.contains("open")) && !xOnly;
    const bool huge = options.contains("huge");
    QStringList xCorpora =
        options
            .value("x", quick ? QStringLiteral("10MB")
                              : QStringLiteral("10MB,100MB,20MB-line,5MB-noblank"))
            .split(u',', Qt::SkipEmptyParts);
    // With "--x=none" or an empty "--x=" the list is empty, and the X server is not started at
    // all.
    xCorpora.removeAll(QStringLiteral("none"));
    // The plain control needs nothing installed, so it is always measured beside the editor.
    std::vector<XProgram> xPrograms{
        corvalenProgram(QStringLiteral(CORVALEN_BUILT_EXE)),
        plainProgram(QCoreApplication::applicationDirPath() + "/corvalen_plain_window")};
    if (options.contains("peers"))
        for (const XProgram &peer : peerPrograms())
            xPrograms.push_back(peer);
    // Made by ensureX() at the first use and then shared, so the server runs on until this
    // function returns.
    std::unique_ptr<XBench> x;
    // Remembers a failed start, so that later sections do not try it, and wait for it, again.
    bool xFailed = false;

    std::vector<Corpus> chosen;
    const QString corpusList =
        options.value("corpus", quick ? QStringLiteral("10MB,1MB-random") : QString());
    // Reached without --corpus or with an empty one; a quick run names its two corpora itself and
    // comes here only with "--corpus=". The word none matches neither branch and leaves the list
    // empty, so the loop over the corpora does nothing.
    if (corpusList.isEmpty()) {
        chosen = corpora();
        if (quick)
            std::erase_if(chosen, [](const Corpus &corpus) { return corpus.large; });
    } else if (corpusList != QStringLiteral("none")) {
        for (const QString &name : corpusList.split(u',', Qt::SkipEmptyParts)) {
            // Spaces around a name are allowed, as in "10MB, 1GB". The names are checked before
            // anything is measured, so a slip does not cost half a run.
            const Corpus *corpus = corpusByName(name.trimmed());
            if (!corpus) {
                std::fprintf(stderr, "unknown corpus %s\n%s", qPrintable(name), usage);
                return 2;
            }
            chosen.push_back(*corpus);
        }
    }

    // The folder and all in it are deleted when this object goes, on the early returns too. It
    // holds the screen's configuration and the generated files, so it has to outlive the children.
    QTemporaryDir work(options.contains("dir") ? options.value("dir") + "/corvalen-bench-XXXXXX"
                                               : QDir::tempPath() + "/corvalen-bench-XXXXXX");
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the generated files\n");
        return 2;
    }
    const Child child{childEnvironment(work.path(), writeScreenConfig(work.path()))};
    // The running program itself, started again with --child for each measurement, so parent and
    // child come from the same build.
    const QString self = QCoreApplication::applicationFilePath();
    const QString probe = QCoreApplication::applicationDirPath() + "/corvalen_startup_probe";

    QJsonObject json{{"machine", machine()},
                     {"date", QDateTime::currentDateTime().toString(Qt::ISODate)},
                     {"screen", "offscreen 1280x800, no window frame"},
                     {"budget_seconds", budget}};
    print(QStringLiteral("Corvalen benchmarks, %1\n%2\n\n")
              .arg(json.value("date").toString(), machine()));

    if (convertMb > 0) {
        progress(QStringLiteral("conversions on %1 MB").arg(convertMb));
        const int runs = runsOverride > 0 ? runsOverride : 5;
        const Outcome outcome =
            child.run(self,
                      {"--child=convert", "--megabytes=" + QString::number(convertMb),
                       "--runs=" + QString::number(runs)},
                      300);
        // Only a child that finished within its limit is shown and stored; otherwise the section
        // is missing from the JSON and stderr says why.
        if (outcome.ok()) {
            json.insert("conversions", outcome.result);
            print(conversionTable(outcome.result) + "\n");
        }
    }

    // The X server, started once for all that is measured on it.
    auto ensureX = [&] {
        if (!x && !xFailed) {
            x = std::make_unique<XBench>();
            if (!x->start()) {
                progress("  no X server: " + x->error());
                json.insert("x_error", x->error());
                // From here on ensureX() returns false at once. The JSON then holds x_error where
                // x_screen would have been.
                xFailed = true;
            } else {
                json.insert("x_screen", x->screen());
            }
        }
        return !xFailed;
    };

    if (startups > 0) {
        // The program beside a bare Qt main window, in turns, offscreen and on the X server.
        const QString bare = QCoreApplication::applicationDirPath() + "/corvalen_bare_window";
        // One place where both programs are started. Each has a Child of its own, since the
        // programs on the X server need its environment and not the offscreen one.
        struct Platform {
            const char *key;
            const char *label;
            Child child;
        };
        std::vector<Platform> platforms{{"offscreen", "offscreen", child}};
        if (!xCorpora.isEmpty() && ensureX())
            platforms.push_back({"x", "on the X server", Child{x->environment()}});
        QJsonObject startupJson;
        Table table({"start-up, from starting the process", "Corvalen", "bare Qt main window"});
        for (const Platform &platform : platforms) {
            progress(QStringLiteral("start-up %1, %2 runs each").arg(platform.label).arg(startups));
            // The stages both programs report in their RESULT, each as a monotonic time under the
            // name with "_ns" added. A stage one of them lacks is passed over and shows as a dash.
            const char *steps[] = {"main", "toolkit", "main_window", "painted"};
            std::map<QString, Stats> ours, theirs;
            // The two programs take turns within each run, so a machine that warms up or gets busy
            // meanwhile affects both alike.
            for (int run = 0; run < startups; ++run)
                for (const auto &[program, stats] : {std::pair{probe, &ours}, {bare, &theirs}}) {
                    long long started = 0;
                    const Outcome outcome = platform.child.run(program, {}, 30, &started);
                    // A start that failed or hung adds no sample; the runs shown in the table then
                    // are fewer than those asked for.
                    if (!outcome.ok())
                        continue;
                    for (const char *step : steps) {
                        const QString key = QString::fromLatin1(step) + "_ns";
                        // Nanoseconds since the start of the process was asked for, in
                        // milliseconds: a start at 5,000,000,000 and a paint at 5,120,000,000 give
                        // 120 ms.
                        if (outcome.result.contains(key))
                            (*stats)[step].samples.push_back(
                                (outcome.result.value(key).toDouble() - started) / 1e6);
                    }
                }
            QJsonObject ourJson, theirJson;
            for (const auto &[key, stats] : ours)
                ourJson.insert(key, stats.toJson());
            for (const auto &[key, stats] : theirs)
                theirJson.insert(key, stats.toJson());
            startupJson.insert(platform.key,
                               QJsonObject{{"corvalen", ourJson}, {"bare_window", theirJson}});
            auto at = [](const std::map<QString, Stats> &figures, const char *key) {
                const auto it = figures.find(key);
                return it == figures.end() ? QStringLiteral("-") : cell(it->second);
            };
            const std::pair<const char *, const char *> rows[] = {
                {"main", "to main()"},
                {"toolkit", "toolkit (and translations) up"},
                {"main_window", "main window made"},
                {"painted", "to the main window's first paint"},
            };
            table.add({QString::fromLatin1(platform.label), "", ""});
            for (const auto &[key, label] : rows)
                table.add({QStringLiteral("  ") + label, at(ours, key), at(theirs, key)});
            // A difference and not a ratio: the bare window carries the cost of the process and
            // the toolkit, so what remains is what the editor itself adds before its first paint.
            const auto a = ours.find("painted");
            const auto b = theirs.find("painted");
            if (a != ours.end() && b != theirs.end() && a->second.runs() && b->second.runs())
                table.add({"  first paint, Corvalen − bare window",
                           formatMs(a->second.median() - b->second.median()), ""});
        }
        json.insert("startup", startupJson);
        print(table.text() + "\n");
    }

    if (openLarge) {
        const int runs = runsOverride > 0 ? runsOverride : 5;
        json.insert("open_figures", openFigures(child, self, work.path(), huge, runs));
    }

    QJsonArray corpusResults;
    for (const Corpus &corpus : chosen) {
        const QString path = work.filePath(corpus.name + ".txt");
        const QString out = work.filePath(corpus.name + ".saved.txt");
        progress(QStringLiteral("%1: generating").arg(corpus.name));
        {
            // The braces close the file before a child opens it; until then its last bytes could
            // still be in our buffer.
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(generateCorpus(corpus.kind, corpus.bytes)) != corpus.bytes) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 2;
            }
        }
        // --runs, or the 3 of --quick, stands before the corpus's own number, and the time limit
        // in the next line follows the same rule.
        const int runs = runsOverride > 0 ? runsOverride : corpus.maxRuns;
        const double limit = limitOverride > 0 ? limitOverride : corpus.limitSeconds;
        // The editor and the plain control get the very same arguments, without which their ratio
        // would mean nothing.
        const QStringList common{
            "--file=" + path, "--out=" + out, "--runs=" + QString::number(runs),
            "--key-runs=" + QString::number(keyRuns), "--budget=" + QString::number(budget)};
        // Stays empty when the limits are skipped or their child fails, and then no limits table
        // is printed.
        QJsonObject limitsResult;
        if (limits && !xOnly) {
            progress(QStringLiteral("%1: the machine's limits").arg(corpus.name));
            // Takes 5 runs, or 3 in a quick one; --runs does not reach this child.
            const Outcome outcome = child.run(
                self,
                {"--child=limits", "--file=" + path, "--runs=" + QString::number(quick ? 3 : 5)},
                300);
            if (outcome.ok())
                limitsResult = outcome.result;
        }
        if (!xOnly)
            progress(QStringLiteral("%1: Corvalen main window").arg(corpus.name));
        // Both start out empty, so with --x-only or without the baseline the code below still has
        // something to store in the JSON.
        Outcome ours, theirs;
        if (!xOnly)
            ours = child.run(self, QStringList{"--child=editor"} + common, limit);
        if (baseline && corpus.baseline && !xOnly) {
            // The plain control gets the size of the text area, for the same wrap.
            const int width =
                ours.values.contains("text_area_width") ? ours.value("text_area_width") : 1280;
            const int height =
                ours.values.contains("text_area_height") ? ours.value("text_area_height") : 730;
            progress(QStringLiteral("%1: plain QPlainTextEdit").arg(corpus.name));
            theirs = child.run(self,
                               QStringList{"--child=baseline", "--width=" + QString::number(width),
                                           "--height=" + QString::number(height)} +
                                   common,
                               limit);
        }
        QJsonArray onX;
        // The case of a name does not matter, so "10mb" finds "10MB". ensureX() is asked last, so
        // the server starts only for a corpus that wants it.
        if (xCorpora.contains(corpus.name, Qt::CaseInsensitive) && ensureX()) {
            for (const XProgram &program : xPrograms) {
                if (xFailed)
                    break;
                progress(QStringLiteral("%1: %2 on the X server").arg(corpus.name, program.name));
                onX.append(x->measure(program, path, xPlan));
            }
        }
        // Removed before the next corpus is generated, so the disk needs room for one corpus and
        // its saved copy at a time.
        QFile::remove(path);
        QFile::remove(out);
        corpusResults.append(QJsonObject{{"name", corpus.name},
                                         {"limits", limitsResult},
                                         {"x", onX},
                                         {"description", describe(corpus.kind)},
                                         {"bytes", corpus.bytes},
                                         {"max_runs", runs},
                                         {"limit_seconds", limit},
                                         {"corvalen", ours.toJson()},
                                         {"baseline", theirs.toJson()}});
        if (!xOnly)
            print(corpusTable(corpus, ours, theirs));
        if (!limitsResult.isEmpty())
            print("\n" + limitsTable(corpus, limitsResult, ours));
        if (!onX.isEmpty())
            print("\n" + xTable(corpus, onX));
        // The editor's value, a stroke, and the plain control's, with a dash for one not reported.
        // The conversion to a whole number matters: QString::number() writes the double 10485760
        // as "1.04858e+07".
        auto both = [&](const char *key) {
            auto one = [&](const Outcome &o) {
                return o.values.contains(key) ? QString::number(qint64(o.value(key)))
                                              : QStringLiteral("-");
            };
            return one(ours) + QStringLiteral(" / ") + one(theirs);
        };
        if (!xOnly)
            print(
                QStringLiteral("window %1×%2, text area %3×%4. Corvalen / plain: characters after "
                               "open %5; bytes saved %6; Ctrl+A, Delete runs that left text %7\n\n")
                    .arg(ours.value("window_width"))
                    .arg(ours.value("window_height"))
                    .arg(ours.value("text_area_width"))
                    .arg(ours.value("text_area_height"))
                    .arg(both("characters_after_open"), both("saved_bytes"),
                         both("select_all_delete_left_text")));
    }
    json.insert("corpora", corpusResults);

    if (edits > 0) {
        progress(QStringLiteral("scattered edits: %1 in the store, %2 in the view")
                     .arg(edits)
                     .arg(viewEdits));
        const Outcome outcome = child.run(self,
                                          {"--child=edits", "--edits=" + QString::number(edits),
                                           "--view-edits=" + QString::number(viewEdits)},
                                          600);
        if (outcome.ok()) {
            json.insert("scattered_edits", outcome.result);
            print(editsTable(outcome.result) + "\n");
        }
    }

    if (cycles > 0) {
        const Corpus &corpus = *corpusByName(QStringLiteral("10MB"));
        const QString path = work.filePath(QStringLiteral("cycles.txt"));
        const QString out = work.filePath(QStringLiteral("cycles.saved.txt"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly) &&
            file.write(generateCorpus(corpus.kind, corpus.bytes)) == corpus.bytes) {
            // Closed by hand because file lives on through the children below, which would
            // otherwise read a text whose end may still be in its buffer.
            file.close();
            // The cycles not counted into the growth, in which caches and pools still fill up: 50
            // of 300, 30 of 60, and 1 of 3. At most half are spent so, which leaves some to
            // measure the growth on.
            const int from = std::min(50, cycles / 2);
            const QStringList common{"--child=cycles", "--file=" + path, "--out=" + out,
                                     "--cycles=" + QString::number(cycles),
                                     "--from=" + QString::number(from)};
            // The load and save steps alone, and the way a user goes: the Open dialog, shown
            // long enough to paint, then Save onto the same file.
            const std::tuple<const char *, const char *, QStringList> ways[] = {
                {"steps", "load and save steps (to another file)", {}},
                {"dialog",
                 "Open dialog (shown 100 ms), then Save onto the file",
                 {"--dialogs", "--shown-ms=100"}},
            };
            std::vector<std::pair<QString, QJsonObject>> results;
            QJsonObject cyclesJson;
            // Each way runs in a child of its own, so memory kept by the first cannot show as
            // growth in the second.
            for (const auto &[key, label, extra] : ways) {
                progress(QStringLiteral("%1 open/save cycles of %2: %3")
                             .arg(cycles)
                             .arg(corpus.name, label));
                // Two seconds a cycle and two minutes on top: 720 s for 300 cycles and 240 s for
                // 60.
                const Outcome outcome = child.run(self, common + extra, cycles * 2.0 + 120);
                if (outcome.ok()) {
                    cyclesJson.insert(key, outcome.result);
                    results.emplace_back(label, outcome.result);
                }
            }
            json.insert("cycles", cyclesJson);
            print(cyclesTable(results) + "\n");
        }
        QFile::remove(path);
        QFile::remove(out);
    }

    if (idleSeconds > 0) {
        progress(QStringLiteral("idle for %1 s").arg(idleSeconds));
        // The extra 60 s are for starting and ending the program; the child also lets 1.5 s pass
        // before it begins to count.
        const Outcome outcome = child.run(
            self, {"--child=idle", "--seconds=" + QString::number(idleSeconds)}, idleSeconds + 60);
        if (outcome.ok()) {
            json.insert("idle", outcome.result);
            print(idleTable(outcome.result) + "\n");
        }
    }

    const double total = millisecondsSince(begun) / 1000;
    json.insert("total_seconds", total);
    print(QStringLiteral("whole run: %1 s\n").arg(total, 0, 'f', 0));
    if (options.contains("json")) {
        // Written once, after all sections, so a run that is broken off leaves no JSON. When the
        // file cannot be written only a message tells of it: the exit code stays 0, as the tables
        // have been printed.
        QFile file(options.value("json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(json).toJson());
        else
            std::fprintf(stderr, "cannot write %s\n", qPrintable(options.value("json")));
    }
    return 0;
}

} // namespace

// Runs either one child measurement or the whole benchmark. The children come first, before any
// application object exists here: those with a window make a QApplication of their own, and a
// process may have only one.
int main(int argc, char **argv)
{
    // Gathered by hand, since Qt gives out its list of arguments only once there is an application
    // object.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Options options = parseOptions(arguments);
    const QString child = options.value("child");
    if (child == "editor" || child == "baseline")
        return runEditorChild(argc, argv, options, child == "baseline");
    if (child == "convert")
        return runConvertChild(options);
    if (child == "idle")
        return runIdleChild(argc, argv, options);
    if (child == "limits")
        return runLimitsChild(options);
    // Not among the sections of runParent(); it is reached by giving --child=stretches.
    if (child == "stretches")
        return runStretchesChild(options);
    if (child == "edits")
        return runEditsChild(argc, argv, options);
    if (child == "cycles")
        return runCyclesChild(argc, argv, options);
    if (child == "open")
        return runOpenChild(argc, argv, options);
    if (options.contains("help")) {
        std::fputs(usage, stdout);
        return 0;
    }
    // "child" is left out on purpose of this list's use: a misspelled --child falls through to
    // here and is refused, instead of starting a whole benchmark inside a child. "help" has been
    // dealt with above.
    const QStringList known{
        "corpus",  "quick",    "runs",       "budget",    "limit",    "no-baseline", "convert-mb",
        "idle",    "startups", "dir",        "json",      "x",        "peers",       "keys",
        "x-limit", "edits",    "view-edits", "no-limits", "key-runs", "screen-keys", "no-x-cpu",
        "x-only",  "cycles",   "open",       "no-open",   "huge"};
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        if (!known.contains(it.key())) {
            std::fprintf(stderr, "unknown option --%s\n%s", qPrintable(it.key()), usage);
            return 2;
        }
    // Needed for applicationDirPath() and applicationFilePath(), by which the helper programs and
    // the benchmark itself are found, and for QProcess. It has no window, so the parent runs
    // without a display.
    QCoreApplication app(argc, argv);
    return runParent(options);
}
