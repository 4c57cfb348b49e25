/*
 * Runs a program on a private X server and works it from outside with command-line tools for keys,
 * pointer, windows and clipboard. Desktop owns the server, window manager, temporary directory and
 * clipboard processes; App owns the tested process and reaches its windows through the Desktop it
 * was given, which must outlive it. Desktop::start() comes first, then App::start(), then
 * waitForWindow(), which sets the window that later App calls act on. Waiting means polling until
 * a condition holds, the process ends or time runs out. Steps that act return false on failure and
 * leave the reason in m_error.
 */
#include "driver.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace e2e {

namespace {

// Pause between two looks in poll(), and the longest single wait for output while the server
// starts.
constexpr int PollIntervalMs = 50;
// Time a process group gets to end after SIGTERM before SIGKILL follows, and again the limit for
// collecting the leader afterwards.
constexpr int StopGraceMs = 5000;
// xdotool binds a character missing from the keymap to a spare key just before pressing it;
// a client that reads the new keymap too late sees the previous character. Slow typing
// gives it time.
constexpr int RemappedKeyDelayMs = 150;

// Each child leads its own process group, so stopping it takes its children along, and
// ends with the test even when the test itself is killed (a CTest timeout).
void ownSession(QProcess &process)
{
    // Must be set before start(), as it runs in the child between fork and exec. setsid() makes
    // the group id equal to the child's pid, which is what lets stopGroup() signal the whole group
    // by negating processId().
    process.setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
}

// QProcess learns of an exit only when it handles events, and no event loop runs while a test
// waits. waitForFinished(0) handles them without blocking. It returns false for a process that has
// already ended, so the state is looked at first.
bool hasFinished(QProcess &process)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(0);
}

// Ends the process and the children in its group, politely first, and returns once the leader is
// collected or the waits run out. A process that is already finished is left as it is. The group
// id exists only because ownSession() was applied before the start.
void stopGroup(QProcess &process)
{
    if (hasFinished(process))
        return;
    // Taken now because processId() becomes 0 once the leader has ended, while the group may still
    // have members to signal. The checks for group > 0 matter: kill() with 0 would hit the test's
    // own process group.
    const pid_t group = static_cast<pid_t>(process.processId());
    if (group > 0)
        ::kill(-group, SIGTERM);
    if (!process.waitForFinished(StopGraceMs) && group > 0)
        ::kill(-group, SIGKILL);
    if (group > 0)
        ::kill(-group, SIGKILL); // whatever the leader left behind
    // Collects the leader after SIGKILL so that QProcess is not destroyed while it still counts as
    // running; returns at once if the leader ended earlier.
    process.waitForFinished(StopGraceMs);
}

// Returns true as soon as done() holds, false when hopeless() holds or the time is up. The
// deadline is not checked inside done(), so a slow check can overrun timeoutMs. An empty hopeless
// means that only time ends the wait.
bool poll(const std::function<bool()> &done, const std::function<bool()> &hopeless, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Asked before the deadline, so a timeout of 0 still gets one look, and a condition that
        // came true during the last sleep counts as success.
        if (done())
            return true;
        if ((hopeless && hopeless()) || deadline.hasExpired())
            return false;
        QThread::msleep(PollIntervalMs);
    }
}

// A file that cannot be opened gives the same empty result as an empty file; callers use this for
// logs and captured output, where both mean there is nothing to show.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString readFile(const QString &path)
{
    return QString::fromUtf8(readBytes(path));
}

// The form xprop and xwininfo take after -id, for example 31457283 becomes 0x1e00003.
QString hexId(WindowId window)
{
    return QStringLiteral("0x%1").arg(window, 0, 16);
}

// Reads both notations the tools use: xprop and xwininfo print hexadecimal with 0x, xdotool prints
// decimal. Text that is no number, an empty line included, gives 0, which callers treat as no
// window.
WindowId parseId(const QString &text)
{
    bool ok = false;
    const WindowId id =
        text.startsWith(QLatin1String("0x")) ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok, 10);
    return ok ? id : 0;
}

// xprop writes a string property C-style: quotes, backslash escapes, octal bytes.
QString unquoteXprop(const QString &value)
{
    // Works on bytes, not characters, because an octal escape stands for one byte of a UTF-8
    // sequence. Decoding waits until the bytes are joined again at the end.
    const QByteArray in = value.trimmed().toUtf8();
    if (in.size() < 2 || in.front() != '"' || in.back() != '"')
        return value.trimmed();
    QByteArray out;
    // Starts after the opening quote and stops before the closing one.
    for (qsizetype i = 1; i + 1 < in.size(); ++i) {
        char c = in[i];
        // A backslash directly before the closing quote has nothing to escape and is kept as it
        // is.
        if (c != '\\' || i + 2 >= in.size()) {
            out += c;
            continue;
        }
        c = in[++i];
        if (c >= '0' && c <= '7') {
            int code = 0;
            int digits = 0;
            // Takes up to three octal digits and stays off the closing quote. For \303 the code
            // goes 3, 24, 195, which is the byte 0xC3; a following \251 gives 0xA9, and the two
            // together decode to one é.
            while (digits < 3 && i + 1 < in.size() && in[i] >= '0' && in[i] <= '7') {
                code = code * 8 + (in[i] - '0');
                ++i;
                ++digits;
            }
            // The loop above stopped one past the last digit; stepping back lets the for loop's
            // own ++i land on the next unread byte.
            --i;
            out += static_cast<char>(code);
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 't') {
            out += '\t';
        } else {
            // Covers \" and \\, where the escaped character stands for itself; an unknown escape
            // just loses its backslash.
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

// Letters of the US and Russian layouts loaded on the server: typed without remapping.
bool onKeyboard(char32_t c)
{
    // Printable ASCII, tab, the Cyrillic range from А to я, then Ё and ё, which lie outside that
    // range, and the № sign. The set has to match the layouts Desktop::start() loads, since type()
    // picks its typing speed by it.
    return (c >= 0x20 && c < 0x7f) || c == '\t' || (c >= 0x410 && c <= 0x44f) || c == 0x401 ||
           c == 0x451 || c == 0x2116;
}

// Settings other code here leans on: the A-F4 binding is what App::closeWithAltF4() triggers, the
// C at the end of titleLayout puts the close box right-most for closeButton(), a single desktop
// gives _NET_WORKAREA one set of four numbers, and focusNew makes a new window active without a
// click. A press in the client area also focuses and raises the window.
const char *const WindowManagerConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus>
    <focusNew>yes</focusNew>
    <followMouse>no</followMouse>
    <focusLast>yes</focusLast>
    <raiseOnFocus>no</raiseOnFocus>
  </focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <theme>
    <name>Clearlooks</name>
    <titleLayout>NLIMC</titleLayout>
    <keepBorder>yes</keepBorder>
    <animateIconify>no</animateIconify>
  </theme>
  <desktops><number>1</number><popupTime>0</popupTime></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <dragThreshold>8</dragThreshold>
    <doubleClickTime>400</doubleClickTime>
    <context name="Frame">
      <mousebind button="A-Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="A-Left" action="Drag"><action name="Move"/></mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
      <mousebind button="Left" action="DoubleClick"><action name="ToggleMaximize"/></mousebind>
    </context>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Middle" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Iconify">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Click"><action name="Iconify"/></mousebind>
    </context>
    <context name="Maximize">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Click"><action name="ToggleMaximize"/></mousebind>
    </context>
    <context name="Close">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Click"><action name="Close"/></mousebind>
    </context>
  </mouse>
  <menu><file>menu.xml</file></menu>
</openbox_config>
)";

// An empty root menu for the menu.xml that the configuration above names, so openbox reads this
// one instead of the host's.
const char *const WindowManagerMenu = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_menu xmlns="http://openbox.org/3.4/menu">
  <menu id="root-menu" label="Desktop"></menu>
</openbox_menu>
)";

} // namespace

// Looks up the programs started by this driver in PATH and returns those not found, so a test can
// name them before it starts a desktop. An empty list means all are there.
QStringList missingTools()
{
    static const QStringList tools = {"Xvfb",  "openbox",  "xdotool", "xclip",
                                      "xprop", "xwininfo", "import",  "setxkbmap"};
    QStringList missing;
    for (const QString &tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    }
    return missing;
}

// CORVALEN_E2E_ARTIFACTS chooses the directory, or the current one when it is unset or empty. The
// directory is not created here, and an absolute fileName is returned unchanged.
QString artifactPath(const QString &fileName)
{
    QString dir = qEnvironmentVariable("CORVALEN_E2E_ARTIFACTS");
    if (dir.isEmpty())
        dir = QDir::currentPath();
    return QDir(dir).filePath(fileName);
}

// One line for error messages. A program that crashed, timed out or never started reads "did not
// finish", since run() sets finished only after a normal exit; its exit code would mean nothing
// there.
QString RunResult::describe() const
{
    QString text = command;
    text += finished ? QStringLiteral(" exited with %1").arg(exitCode)
                     : QStringLiteral(" did not finish");
    const QString errText = QString::fromUtf8(err).trimmed();
    if (!errText.isEmpty())
        text += QStringLiteral(": ") + errText;
    return text;
}

// --- Desktop ---------------------------------------------------------------------------

Desktop::Desktop(QSize screen) : m_screen(screen) {}

// Stops the clients before the server they are connected to, so they get SIGTERM instead of losing
// their display first. The pointers may be null when start() failed early or no window manager was
// wanted.
Desktop::~Desktop()
{
    for (auto &owner : m_clipboardOwners)
        stopGroup(*owner);
    if (m_windowManager)
        stopGroup(*m_windowManager);
    if (m_server)
        stopGroup(*m_server);
}

// Returns false so that callers can write "return fail(...)" or "ok || fail(...)". Each call
// replaces the message before it, so m_error is worth reading only right after a step has reported
// failure.
bool Desktop::fail(const QString &message)
{
    m_error = message;
    return false;
}

// The order is fixed: environment() points into the temporary directory, each tool needs the
// display number startServer() finds, and the window manager comes last because it is itself a
// client. The first failure ends the start, and the destructor stops what already runs.
bool Desktop::start(WindowManager windowManager)
{
    if (!m_temp.isValid())
        return fail(QStringLiteral("cannot create a temporary directory"));
    // These four become the XDG directories in environment(), so programs on this desktop neither
    // read nor change the user's own settings.
    for (const char *dir : {"config", "cache", "data", "runtime"})
        QDir(m_temp.path()).mkdir(QLatin1String(dir));
    // XDG_RUNTIME_DIR has to belong to its owner alone (mode 0700); Qt complains about a directory
    // with wider rights.
    QFile::setPermissions(m_temp.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!startServer())
        return false;
    // A layout with Cyrillic letters on it, so typing them needs no remapping.
    const RunResult layout = run(QStringLiteral("setxkbmap"), {"-layout", "us,ru"});
    if (!layout.ok())
        return fail(QStringLiteral("cannot load the keyboard layout: ") + layout.describe());
    // Without a window manager there are no frames and no _NET_ACTIVE_WINDOW, so closeButton() and
    // the waits for an active window cannot succeed on such a desktop.
    return windowManager == WindowManager::None || startWindowManager();
}

// Starts Xvfb, reads the display number it chose from its standard output, then waits until a
// client really gets an answer. Sets m_display, which environment() hands to each later program.
bool Desktop::startServer()
{
    m_server = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The server makes a display of its own, so it inherits none from the host.
    env.remove(QStringLiteral("DISPLAY"));
    m_server->setProcessEnvironment(env);
    const QString log = m_temp.filePath(QStringLiteral("xvfb.log"));
    // Standard output stays a pipe because the display number arrives there; error text goes to a
    // file that can be quoted in a failure message.
    m_server->setStandardErrorFile(log);
    ownSession(*m_server);
    // -displayfd lets the server pick a free display and tell us once it accepts clients;
    // -noreset keeps keymap and selections when the last client disconnects.
    m_server->start(QStringLiteral("Xvfb"),
                    {"-displayfd", "1", "-screen", "0",
                     QStringLiteral("%1x%2x24").arg(m_screen.width()).arg(m_screen.height()),
                     "-nolisten", "tcp", "-noreset"});
    if (!m_server->waitForStarted(DefaultTimeoutMs))
        return fail(QStringLiteral("cannot start Xvfb: ") + m_server->errorString());

    QByteArray out;
    const QDeadlineTimer deadline(DefaultTimeoutMs);
    // The number may arrive in pieces, so reading goes on to the line break that ends it; stopping
    // after the first piece could take 1 for 12.
    while (!out.contains('\n')) {
        // A server that has died will not report any more, so this fails at once with its log
        // instead of sitting out the deadline.
        if (hasFinished(*m_server) || deadline.hasExpired())
            return fail(QStringLiteral("Xvfb did not report a display: ") + readFile(log));
        m_server->waitForReadyRead(PollIntervalMs);
        out += m_server->readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("Xvfb reported no display number: ") + QString::fromUtf8(out));
    // For the output "99\n" this gives ":99".
    m_display = QStringLiteral(":%1").arg(number);

    // Asks for the root window until a client succeeds. Each try has its own limit of 5 s, so one
    // hanging try does not use up the whole wait.
    const bool answers =
        waitFor([this] { return run(QStringLiteral("xwininfo"), {"-root"}, {}, 5000).ok(); },
                QStringLiteral("Xvfb on ") + m_display + QStringLiteral(" to answer"));
    // waitFor() has already put its message in m_error; the server's log is added to it.
    return answers || fail(m_error + QStringLiteral(": ") + readFile(log));
}

// Writes both files below the directory that environment() gives as XDG_CONFIG_HOME, where openbox
// looks up a menu file named without a path. Has to run before openbox starts.
void Desktop::writeWindowManagerConfig()
{
    const QString dir = m_temp.filePath(QStringLiteral("config/openbox"));
    QDir().mkpath(dir);
    QFile rc(dir + QStringLiteral("/rc.xml"));
    if (rc.open(QIODevice::WriteOnly))
        rc.write(WindowManagerConfig);
    QFile menu(dir + QStringLiteral("/menu.xml"));
    if (menu.open(QIODevice::WriteOnly))
        menu.write(WindowManagerMenu);
}

// Needs a server that answers. Returns true only when openbox has announced itself on the display,
// since a window opened before that might be left without a frame or focus.
bool Desktop::startWindowManager()
{
    writeWindowManagerConfig();
    m_windowManager = std::make_unique<QProcess>();
    m_windowManager->setProcessEnvironment(environment());
    const QString log = m_temp.filePath(QStringLiteral("openbox.log"));
    m_windowManager->setStandardOutputFile(log);
    // Both streams share one log. Append keeps the opening for standard error from emptying the
    // file again.
    m_windowManager->setStandardErrorFile(log, QIODevice::Append);
    ownSession(*m_windowManager);
    m_windowManager->start(QStringLiteral("openbox"),
                           {"--config-file", m_temp.filePath("config/openbox/rc.xml")});
    if (!m_windowManager->waitForStarted(DefaultTimeoutMs))
        return fail(QStringLiteral("cannot start openbox: ") + m_windowManager->errorString());

    // A window manager puts the id of a small window of its own in this root property and its name
    // in that window's title. Checking the name as well as the id proves that it is openbox that
    // has taken over, and that the window exists.
    const auto managing = [this] {
        const RunResult check =
            run(QStringLiteral("xprop"), {"-root", "-notype", "_NET_SUPPORTING_WM_CHECK"});
        static const QRegularExpression idPattern(QStringLiteral("0x[0-9a-fA-F]+"));
        const auto match = idPattern.match(QString::fromUtf8(check.out));
        return check.ok() && match.hasMatch() &&
               windowTitle(parseId(match.captured())) == QLatin1String("Openbox");
    };
    // Ends the wait early when openbox exits, for example over a bad configuration.
    const auto died = [this] { return hasFinished(*m_windowManager); };
    if (!poll(managing, died, DefaultTimeoutMs))
        return fail(QStringLiteral("openbox did not take over the display: ") + readFile(log));
    return true;
}

// The host's environment with the display and directories of this desktop put in and host session
// settings taken out. The window manager, the tools and the tested program start from it. Call it
// after startServer(), because before that DISPLAY would be empty.
QProcessEnvironment Desktop::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    // Makes Qt programs use X11, as the tools here can neither see nor drive a Wayland window.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_temp.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_temp.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_temp.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_temp.filePath(QStringLiteral("runtime")));
    // Nothing of the host session may leak in: no other display, desktop theme, bus or
    // scaling, and no LC_ALL that would override a test's LANG.
    for (const char *name :
         {"WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP",
          "XDG_SESSION_TYPE", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
          "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
          "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "LC_ALL"})
        env.remove(QLatin1String(name));
    return env;
}

// Runs one tool to its end and collects its output; blocks the caller meanwhile. Starting and
// finishing each get timeoutMs, so the call can take about twice that, plus the time stopGroup()
// needs. It does not touch m_error: the caller decides whether a failure matters.
RunResult Desktop::run(const QString &program, const QStringList &args, const QByteArray &input,
                       int timeoutMs) const
{
    RunResult result;
    result.command = program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
    QProcess process;
    QProcessEnvironment env = environment();
    // The tools decode and print text by the locale; make that UTF-8 whatever the host has.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    ownSession(process);
    process.start(program, args);
    // A missing program ends here, with finished left unset and the reason in err, so describe()
    // can show it like any other error output.
    if (!process.waitForStarted(timeoutMs)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    if (!input.isEmpty())
        process.write(input);
    // Sends end of file once the input is written. It is done without input too, so a tool that
    // reads standard input does not wait for more.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        // Stopped before its error output is read, so that text written while it ended is
        // included. Standard output of a run cut short is dropped.
        stopGroup(process);
        result.err = process.readAllStandardError();
        return result;
    }
    // A crash also counts as not finished, which keeps a meaningless exit code from passing for a
    // result.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// For conditions with no process to watch, so a hopeless wait lasts the full time. The message
// gives seconds: 1500 ms reads "1.5 s".
bool Desktop::waitFor(const std::function<bool()> &done, const QString &what, int timeoutMs)
{
    if (poll(done, {}, timeoutMs))
        return true;
    return fail(
        QStringLiteral("timed out after %1 s waiting for %2").arg(timeoutMs / 1000.0).arg(what));
}

// Window 0 makes geometry() ask for the root window. On failure the size is 0 by 0 and the reason
// is in m_error.
QSize Desktop::screenSize()
{
    const QRect root = geometry(0);
    return root.size();
}

// The screen minus panels and margins, as the window manager publishes it. An empty rectangle
// means failure, with the reason in m_error.
QRect Desktop::workArea()
{
    const RunResult r = run(QStringLiteral("xprop"), {"-root", "-notype", "_NET_WORKAREA"});
    const QString text = QString::fromUtf8(r.out);
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    // xprop prints a property that is not set without an equals sign, so its absence is caught
    // here even when the exit code is fine.
    if (!r.ok() || eq < 0) {
        fail(QStringLiteral("no work area: ") + r.describe() + text);
        return {};
    }
    const QStringList parts = text.mid(eq + 1).split(QLatin1Char(','));
    // The property holds x, y, width and height for each desktop in turn; the first four belong to
    // the first desktop, and more are allowed.
    if (parts.size() < 4) {
        fail(QStringLiteral("malformed work area: ") + text);
        return {};
    }
    return QRect(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt(),
                 parts[3].trimmed().toInt());
}

// Gives 0 when no window is active, when the property is missing or when xprop fails. It sets no
// error, because the waits call it again and again while 0 is still a normal answer.
WindowId Desktop::activeWindow()
{
    const RunResult r = run(QStringLiteral("xprop"), {"-root", "-notype", "_NET_ACTIVE_WINDOW"});
    static const QRegularExpression idPattern(QStringLiteral("0x[0-9a-fA-F]+"));
    // A window property is printed as "window id # 0x..." with no equals sign, so the id is found
    // by pattern.
    const auto match = idPattern.match(QString::fromUtf8(r.out));
    return r.ok() && match.hasMatch() ? parseId(match.captured()) : 0;
}

// Asks for the server's input focus, not the window manager's idea of the active window, so it
// works without a window manager as well. Gives 0 on failure.
WindowId Desktop::focusedWindow()
{
    const RunResult r = run(QStringLiteral("xdotool"), {"getwindowfocus"});
    return r.ok() ? parseId(QString::fromUtf8(r.out).trimmed()) : 0;
}

// Depends on the program setting _NET_WM_PID on its windows, since that is what the search
// compares. No window and a failed search both give an empty list.
QList<WindowId> Desktop::visibleWindowsOf(qint64 pid)
{
    // Exit code 1 only means none was found.
    const RunResult r = run(QStringLiteral("xdotool"), {"search", "--all", "--onlyvisible", "--pid",
                                                        QString::number(pid), "--name", ""});
    QList<WindowId> windows;
    for (const QString &line : QString::fromUtf8(r.out).split(QLatin1Char('\n'))) {
        // parseId() turns the empty piece after the last line break into 0, which drops it.
        if (const WindowId id = parseId(line.trimmed()))
            windows << id;
    }
    return windows;
}

// Gives -1 when the window is gone or carries no _NET_WM_PID; no running process has that pid, so
// a comparison with one fails as it should.
qint64 Desktop::windowPid(WindowId window)
{
    const RunResult r =
        run(QStringLiteral("xprop"), {"-id", hexId(window), "-notype", "_NET_WM_PID"});
    const QString text = QString::fromUtf8(r.out);
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    return r.ok() && eq >= 0 ? text.mid(eq + 1).trimmed().toLongLong() : -1;
}

// Prefers the UTF-8 title and falls back to the older WM_NAME when the first is not set. An empty
// title ends the search too, so an empty result may mean an empty title, no title or no window.
QString Desktop::windowTitle(WindowId window)
{
    for (const char *property : {"_NET_WM_NAME", "WM_NAME"}) {
        const RunResult r =
            run(QStringLiteral("xprop"), {"-id", hexId(window), "-notype", property});
        const QString text = QString::fromUtf8(r.out);
        // The first equals sign ends the property name. Later ones belong to the title, so "a = b"
        // comes back whole.
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (r.ok() && eq >= 0)
            return unquoteXprop(text.mid(eq + 1));
    }
    return {};
}

// The state atoms by name, such as _NET_WM_STATE_MAXIMIZED_VERT. A window without the property
// gives an empty list, as does a failed query, and neither sets an error.
QStringList Desktop::windowState(WindowId window)
{
    const RunResult r =
        run(QStringLiteral("xprop"), {"-id", hexId(window), "-notype", "_NET_WM_STATE"});
    const QString text = QString::fromUtf8(r.out);
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    QStringList atoms;
    if (r.ok() && eq >= 0) {
        for (const QString &atom : text.mid(eq + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            atoms << atom.trimmed();
    }
    return atoms;
}

// Both atoms are needed: a window can be maximized in one direction alone, which does not count
// here.
bool Desktop::isMaximized(WindowId window)
{
    const QStringList state = windowState(window);
    return state.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_VERT")) &&
           state.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

// Position and size of the client area in root coordinates, without the window manager's frame.
// Window 0 stands for the root window. Returns an empty rectangle and sets the error when the
// window no longer exists.
QRect Desktop::geometry(WindowId window)
{
    const QStringList args = window ? QStringList{"-id", hexId(window)} : QStringList{"-root"};
    const RunResult r = run(QStringLiteral("xwininfo"), args);
    if (!r.ok()) {
        fail(QStringLiteral("no geometry for ") + hexId(window) + QStringLiteral(": ") +
             r.describe());
        return {};
    }
    const QString text = QString::fromUtf8(r.out);
    // Finds a number by its label in the output. The sign is allowed because a window may reach
    // past the left or top edge; a label not found gives 0.
    const auto field = [&text](const char *label) {
        const QRegularExpression pattern(QLatin1String(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return pattern.match(text).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

// The width of the frame on each side. No property, as without a window manager, gives zero
// margins, so frameGeometry() then equals the client area.
QMargins Desktop::frameExtents(WindowId window)
{
    const RunResult r =
        run(QStringLiteral("xprop"), {"-id", hexId(window), "-notype", "_NET_FRAME_EXTENTS"});
    const QString text = QString::fromUtf8(r.out);
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const QStringList parts = eq >= 0 ? text.mid(eq + 1).split(QLatin1Char(',')) : QStringList{};
    if (!r.ok() || parts.size() != 4)
        return {};
    // The property lists left, right, top, bottom.
    return QMargins(parts[0].trimmed().toInt(), parts[2].trimmed().toInt(),
                    parts[1].trimmed().toInt(), parts[3].trimmed().toInt());
}

// With a client area of 400x300 at (100,120) and extents of 1 left, 1 right, 20 top and 5 bottom,
// the result is 402x325 at (99,100). The null check keeps margins from being added around a window
// that was not found.
QRect Desktop::frameGeometry(WindowId window)
{
    const QRect client = geometry(window);
    return client.isNull() ? QRect() : client.marginsAdded(frameExtents(window));
}

// Climbs from parent to parent until the next one up is the root window; that last window is the
// outermost one. A window that lies directly on the root is returned itself. Returns 0 with an
// error when a query fails on the way.
WindowId Desktop::frameOf(WindowId window)
{
    static const QRegularExpression rootPattern(QStringLiteral("Root window id: (0x[0-9a-f]+)"));
    static const QRegularExpression parentPattern(
        QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
    // The bound keeps the climb finite even if the tree changes between two queries; windows are
    // not nested nearly that deep by openbox.
    for (int depth = 0; depth < 16 && window; ++depth) {
        const RunResult r = run(QStringLiteral("xwininfo"), {"-children", "-id", hexId(window)});
        const QString text = QString::fromUtf8(r.out);
        const WindowId root = parseId(rootPattern.match(text).captured(1));
        const WindowId parent = parseId(parentPattern.match(text).captured(1));
        if (!r.ok() || !parent)
            break;
        if (parent == root)
            return window;
        window = parent;
    }
    fail(QStringLiteral("no window manager frame around ") + hexId(window));
    return 0;
}

// Finds the close box by its shape and place, because the decoration windows have no names to go
// by. The rectangle is in root coordinates, ready for click(); an empty one means not found, with
// the tree's output in the error.
QRect Desktop::closeButton(WindowId window)
{
    const QRect client = geometry(window);
    const WindowId frame = frameOf(window);
    if (client.isNull() || !frame)
        return {};
    const QRect frameRect = geometry(frame);

    // Each part of openbox's decoration is a window of its own. The title bar lays its
    // buttons out as icon, label, iconify, maximize, close: the close box is the right-most
    // visible square above the client.
    const RunResult tree = run(QStringLiteral("xwininfo"), {"-tree", "-id", hexId(frame)});
    // Each line of the tree ends with size, position within the parent and position on the screen.
    // The captures are id, width, height and the two screen coordinates; the position within the
    // parent is matched but left out.
    static const QRegularExpression line(
        QStringLiteral("^\\s*(0x[0-9a-f]+)\\s.*\\s(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+"
                       "\\+(-?\\d+)\\+(-?\\d+)\\s*$"),
        QRegularExpression::MultilineOption);
    struct Candidate {
        WindowId id;
        QRect rect;
    };
    std::vector<Candidate> squares;
    for (auto it = line.globalMatch(QString::fromUtf8(tree.out)); it.hasNext();) {
        const auto m = it.next();
        const QRect rect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                         m.captured(3).toInt());
        const WindowId id = parseId(m.captured(1));
        // Keeps squares of 6 to 64 pixels that lie inside the frame's top, end above the client
        // area and are centred in the right half. The last test drops the window icon at the left:
        // in a frame from x 99 to 500 the centre is 299, so an icon at 103 goes and a box at 480
        // stays.
        if (id != window && rect.width() == rect.height() && rect.width() >= 6 &&
            rect.width() <= 64 && rect.top() >= frameRect.top() && rect.bottom() < client.top() &&
            rect.center().x() > frameRect.center().x())
            squares.push_back({id, rect});
    }
    // Right-most first, so the close box comes before maximize and iconify.
    std::sort(squares.begin(), squares.end(),
              [](const Candidate &a, const Candidate &b) { return a.rect.x() > b.rect.x(); });
    // The tree also lists unmapped windows without saying so, hence one more query for each
    // candidate until the first that is viewable.
    for (const Candidate &c : squares) {
        const RunResult info = run(QStringLiteral("xwininfo"), {"-id", hexId(c.id)});
        if (info.out.contains("Map State: IsViewable"))
            return c.rect;
    }
    fail(QStringLiteral("no close box in the title bar of ") + hexId(window) +
         QStringLiteral(":\n") + QString::fromUtf8(tree.out));
    return {};
}

// Text for failure messages, showing what was on screen in place of the expected window. It runs a
// tool for each window, so it is called after a wait has failed, not during it.
QString Desktop::describeWindowsOf(qint64 pid)
{
    QStringList titles;
    for (const WindowId window : visibleWindowsOf(pid))
        titles << QStringLiteral("%1 \"%2\"").arg(hexId(window), windowTitle(window));
    return titles.isEmpty() ? QStringLiteral("no visible window")
                            : QStringLiteral("visible windows: ") + titles.join(", ");
}

// Presses one or more combinations in turn, separated by spaces: "ctrl+a Delete" is two presses.
// They go to whatever window has the focus; App::key() makes sure first that it is the program's
// own.
bool Desktop::key(const QString &combo)
{
    QStringList args = {"key", "--clearmodifiers"};
    args += combo.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const RunResult r = run(QStringLiteral("xdotool"), args);
    return r.ok() || fail(QStringLiteral("key press failed: ") + r.describe());
}

// Splits the text into runs and sends each with one xdotool call. "Hi é\nok" becomes four runs:
// "Hi " fast, "é" slowly, Return, then "ok" fast. After a failure the runs before it stay typed.
bool Desktop::type(const QString &text)
{
    // Runs of keys typed alike: on the layout, remapped (slowly), or a line break, which
    // xdotool would send as Linefeed, a key text controls ignore.
    const auto kind = [](char32_t c) { return c == '\n' ? 2 : onKeyboard(c) ? 0 : 1; };
    // Whole code points, so a character outside the 16-bit range is not cut into its two
    // surrogates.
    const QList<uint> codes = text.toUcs4();
    qsizetype start = 0;
    while (start < codes.size()) {
        const int runKind = kind(codes[start]);
        qsizetype end = start;
        // The first character has the run's own kind, so end moves by at least one and the outer
        // loop always advances.
        while (end < codes.size() && kind(codes[end]) == runKind)
            ++end;
        RunResult r;
        if (runKind == 2) {
            QStringList args = {"key", "--clearmodifiers"};
            // One Return for each line break, so an empty line in the text is kept.
            for (qsizetype i = start; i < end; ++i)
                args << QStringLiteral("Return");
            r = run(QStringLiteral("xdotool"), args);
        } else {
            const QList<uint> chunk = codes.mid(start, end - start);
            // The delay counts for the whole run, which is why characters that need remapping are
            // kept apart from those that do not.
            const QString delay = QString::number(runKind == 0 ? 12 : RemappedKeyDelayMs);
            r = run(QStringLiteral("xdotool"),
                    {"type", "--clearmodifiers", "--delay", delay, "--",
                     QString::fromUcs4(reinterpret_cast<const char32_t *>(chunk.data()),
                                       chunk.size())});
        }
        if (!r.ok())
            return fail(QStringLiteral("typing failed: ") + r.describe());
        start = end;
    }
    return true;
}

// Takes root coordinates, as geometry() and closeButton() give them, and presses nothing.
bool Desktop::movePointer(QPoint rootPosition)
{
    const RunResult r =
        run(QStringLiteral("xdotool"),
            {"mousemove", QString::number(rootPosition.x()), QString::number(rootPosition.y())});
    return r.ok() || fail(QStringLiteral("pointer move failed: ") + r.describe());
}

// Press, move and release are one xdotool call, so nothing else comes between them. Its pauses add
// up to 0.3 + 8 * 0.1 + 0.3 = 1.4 s, which has to stay below the default timeout of run().
bool Desktop::drag(QPoint from, QPoint to)
{
    // Drag and drop is a conversation between the two programs on every move: the pauses let
    // the source start its drag and hear the target's answers before the button is let go.
    QStringList args{"mousemove",
                     QString::number(from.x()),
                     QString::number(from.y()),
                     "mousedown",
                     "1",
                     "sleep",
                     "0.3"};
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        // Multiplies before dividing, so rounding does not add up and the last step lands exactly
        // on the target. From (0,0) to (80,40) the steps are (10,5), (20,10) and so on to (80,40).
        const QPoint at = from + (to - from) * i / steps;
        args << "mousemove" << QString::number(at.x()) << QString::number(at.y()) << "sleep"
             << "0.1";
    }
    args << "sleep"
         << "0.3"
         << "mouseup"
         << "1";
    const RunResult r = run(QStringLiteral("xdotool"), args);
    return r.ok() || fail(QStringLiteral("drag failed: ") + r.describe());
}

// Takes root coordinates and X button numbers, where 1 is the left one; a count of 2 makes a
// double click. Returning true means the events were sent, not that the program has dealt with
// them.
bool Desktop::click(QPoint rootPosition, int button, int count)
{
    // One xdotool call: the server handles the motion before the button, no wait needed.
    const RunResult r =
        run(QStringLiteral("xdotool"),
            {"mousemove", QString::number(rootPosition.x()), QString::number(rootPosition.y()),
             "click", "--repeat", QString::number(count), QString::number(button)});
    return r.ok() || fail(QStringLiteral("click failed: ") + r.describe());
}

namespace {
// The names xclip expects after -selection.
QString selectionName(Desktop::Selection selection)
{
    return selection == Desktop::Selection::Primary ? QStringLiteral("primary")
                                                    : QStringLiteral("clipboard");
}
} // namespace

// In X the owner of a selection hands out the data on request, so an xclip process has to stay
// alive for as long as the content is wanted. It is kept in m_clipboardOwners until the desktop is
// destroyed. Returns true once the content can be read back.
bool Desktop::setClipboard(const QByteArray &data, const QString &mimeType, Selection selection)
{
    // Numbered by the owners kept so far, so each of them has a data file of its own.
    const QString path =
        m_temp.filePath(QStringLiteral("clipboard-%1.data").arg(m_clipboardOwners.size()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return fail(QStringLiteral("cannot write ") + path);
    // Closing writes out what is still buffered; xclip opens the file by name and would otherwise
    // read too little.
    file.close();

    auto owner = std::make_unique<QProcess>();
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    owner->setProcessEnvironment(env);
    // Nobody reads this process's standard output, so it is thrown away.
    owner->setStandardOutputFile(QProcess::nullDevice());
    const QString log = m_temp.filePath(QStringLiteral("xclip.log"));
    owner->setStandardErrorFile(log, QIODevice::Append);
    ownSession(*owner);
    // -quiet keeps xclip in the foreground, so it stays ours to stop.
    owner->start(QStringLiteral("xclip"),
                 {"-quiet", "-selection", selectionName(selection), "-t", mimeType, "-i", path});
    if (!owner->waitForStarted(DefaultTimeoutMs))
        return fail(QStringLiteral("cannot start xclip: ") + owner->errorString());
    // Taken before the move. Moving the unique_ptr into the vector leaves the process itself where
    // it is, so this pointer stays valid for the checks below.
    QProcess *started = owner.get();
    m_clipboardOwners.push_back(std::move(owner));

    // Compares the content as well as the type, since an earlier owner may still be answering with
    // other data. Failed looks go through clipboard(), which sets m_error, so an old message can
    // remain there after success.
    const auto owned = [&] {
        const std::optional<QByteArray> now = clipboard(mimeType, selection);
        return now && *now == data && clipboardTargets(selection).contains(mimeType);
    };
    const auto died = [started] { return hasFinished(*started); };
    if (!poll(owned, died, DefaultTimeoutMs))
        return fail(QStringLiteral("xclip did not take the clipboard: ") + readFile(log));
    return true;
}

// Offers the text as UTF-8 under text/plain alone, the type clipboardText() reads back.
bool Desktop::setClipboardText(const QString &text, Selection selection)
{
    return setClipboard(text.toUtf8(), QStringLiteral("text/plain"), selection);
}

// PNG keeps the pixels exactly, so a picture pasted by the program can be compared with the one
// given here.
bool Desktop::setClipboardImage(const QImage &image)
{
    QByteArray png;
    {
        // The inner block ends the buffer's life before its byte array is passed on.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return fail(QStringLiteral("cannot encode the picture as PNG"));
    }
    return setClipboard(png, QStringLiteral("image/png"));
}

// The types the current owner says it can deliver, one on each line of xclip's answer. An empty
// list also stands for a selection without an owner.
QStringList Desktop::clipboardTargets(Selection selection)
{
    const RunResult r = run(QStringLiteral("xclip"),
                            {"-o", "-selection", selectionName(selection), "-t", "TARGETS"});
    return r.ok() ? QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                  : QStringList{};
}

// Separates no such content, which is nullopt with a reason in m_error, from content that is
// offered but empty, which is an empty array.
std::optional<QByteArray> Desktop::clipboard(const QString &mimeType, Selection selection)
{
    // xclip as owner answers any request with its data, so trust only what TARGETS lists,
    // as a Qt program does.
    if (mimeType != QLatin1String("TARGETS")) {
        // Asked in a separate call, so the owner may change before the data is fetched; the exit
        // code is therefore checked again below. TARGETS itself skips this step, being the list.
        const QStringList targets = clipboardTargets(selection);
        if (!targets.contains(mimeType)) {
            fail(QStringLiteral("clipboard offers no %1 (offers: %2)")
                     .arg(mimeType, targets.join(QStringLiteral(", "))));
            return std::nullopt;
        }
    }
    const RunResult r = run(QStringLiteral("xclip"),
                            {"-o", "-selection", selectionName(selection), "-t", mimeType});
    if (!r.ok()) {
        fail(QStringLiteral("clipboard holds no ") + mimeType + QStringLiteral(": ") +
             r.describe());
        return std::nullopt;
    }
    return r.out;
}

// Passes nullopt on, so an empty clipboard text can be told from none; the reason is already in
// m_error.
std::optional<QString> Desktop::clipboardText(Selection selection)
{
    const std::optional<QByteArray> data = clipboard(QStringLiteral("text/plain"), selection);
    if (!data)
        return std::nullopt;
    return QString::fromUtf8(*data);
}

// Takes the whole screen, and the file ending of the path decides the picture format. The path
// comes from the caller, for example from artifactPath() to keep it after the test.
bool Desktop::screenshot(const QString &path)
{
    const RunResult r = run(QStringLiteral("import"), {"-window", "root", path});
    return r.ok() || fail(QStringLiteral("screenshot failed: ") + r.describe());
}

QImage Desktop::grab()
{
    const QString path = m_temp.filePath(QStringLiteral("grab.png"));
    // Removes the previous picture, so an old one cannot be read in place of a new one that was
    // not written.
    QFile::remove(path);
    if (!screenshot(path))
        return {};
    QImage image(path);
    if (image.isNull())
        fail(QStringLiteral("cannot read the screenshot ") + path);
    return image;
}

// The area is in root coordinates, so a result of geometry() fits as it is. A failed grab is
// passed on as a null image, with the error already set.
QImage Desktop::grab(const QRect &area)
{
    const QImage screen = grab();
    return screen.isNull() ? screen : screen.copy(area);
}

// --- App -------------------------------------------------------------------------------

App::App(Desktop &desktop, QString executable)
    : m_desktop(desktop),
      m_executable(executable.isEmpty() ? defaultExecutable() : std::move(executable))
{
}

// Stops the program together with any children in its group, so a test that fails halfway leaves
// none of them on the desktop.
App::~App()
{
    if (m_process)
        stopGroup(*m_process);
}

// CORVALEN_EXE comes first, so a test run can be pointed at another program without building
// again; the path built in is next. With neither the result is empty and start() reports it.
QString App::defaultExecutable()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVALEN_EXE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
#ifdef CORVALEN_BUILT_EXE
    return QStringLiteral(CORVALEN_BUILT_EXE);
#else
    return {};
#endif
}

// Keeps the message in App's own m_error, which is separate from the desktop's.
bool App::fail(const QString &message)
{
    m_error = message;
    return false;
}

// Copies the desktop's message so that a test has one place to look. Call it directly after the
// failed desktop call, as a further one may replace the message.
bool App::passDesktopError()
{
    return fail(m_desktop.error());
}

// Only noted here and applied in start(), so it has no effect on a program already running.
// Removing the old entry first means that the last call for a name wins, whether it set or unset
// it.
void App::setEnvironmentValue(const QString &name, const QString &value)
{
    m_overrides.removeIf([&name](const auto &o) { return o.first == name; });
    m_overrides.append({name, value});
}

void App::unsetEnvironmentValue(const QString &name)
{
    // The nullopt marks the variable for removal, which differs from setting it to an empty value.
    m_overrides.removeIf([&name](const auto &o) { return o.first == name; });
    m_overrides.append({name, std::nullopt});
}

// Launches the program once in the desktop's environment and returns when the process exists. Its
// window may still be far off, so waitForWindow() comes next.
bool App::start()
{
    // The process object stays after the program has ended, for its exit code and output, so a
    // second run needs a new App.
    if (m_process)
        return fail(QStringLiteral("already started"));
    const QFileInfo exe(m_executable);
    if (m_executable.isEmpty() || !exe.isFile() || !exe.isExecutable())
        return fail(
            QStringLiteral("no program to run at \"%1\" (set CORVALEN_EXE)").arg(m_executable));
    if (m_desktop.display().isEmpty())
        return fail(QStringLiteral("the desktop is not started"));

    QProcessEnvironment env = m_desktop.environment();
    // Applied on top of the desktop's environment, so a test can change or remove what the desktop
    // has set.
    for (const auto &[name, value] : m_overrides) {
        if (value)
            env.insert(name, *value);
        else
            env.remove(name);
    }
    // Counts across all App objects in the test process, so programs that share a desktop do not
    // overwrite each other's output: app-1, app-2 and so on.
    static int serial = 0;
    m_outputDir = QDir(m_desktop.tempPath()).filePath(QStringLiteral("app-%1").arg(++serial));
    QDir().mkpath(m_outputDir);
    // With no directory chosen the program runs in its own output directory, away from the
    // directory the test was started in.
    if (m_workingDirectory.isEmpty())
        m_workingDirectory = m_outputDir;
    QDir().mkpath(m_workingDirectory);

    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(m_workingDirectory);
    // Files, not pipes: nobody reads a pipe while a test waits, and a full one would stall
    // the program.
    m_process->setStandardOutputFile(QDir(m_outputDir).filePath(QStringLiteral("stdout")));
    m_process->setStandardErrorFile(QDir(m_outputDir).filePath(QStringLiteral("stderr")));
    ownSession(*m_process);
    // The absolute path matters because the child changes its working directory first, where a
    // relative path would point elsewhere.
    m_process->start(exe.absoluteFilePath(), m_arguments);
    if (!m_process->waitForStarted(DefaultTimeoutMs))
        return fail(
            QStringLiteral("cannot start %1: %2").arg(m_executable, m_process->errorString()));
    return true;
}

// Gives 0 before the start and again once the end has been noticed, so the waits that need the pid
// for their messages take it beforehand.
qint64 App::pid() const
{
    return m_process ? m_process->processId() : 0;
}

// Not const, because hasFinished() lets QProcess take note of an exit.
bool App::isRunning()
{
    return m_process && !hasFinished(*m_process);
}

// Reads the state as last noticed and does not look for a new exit; call isRunning() or
// waitForExit() first.
bool App::crashed() const
{
    return m_process && m_process->state() == QProcess::NotRunning &&
           m_process->exitStatus() == QProcess::CrashExit;
}

// Gives -1 when the program was never started. The value counts only after a normal exit, so ask
// crashed() as well.
int App::exitCode() const
{
    return m_process ? m_process->exitCode() : -1;
}

// Read from the file anew on each call, so it can be used while the program runs and then shows
// what has been written so far.
QByteArray App::standardOutput() const
{
    return readBytes(QDir(m_outputDir).filePath(QStringLiteral("stdout")));
}

QByteArray App::standardError() const
{
    return readBytes(QDir(m_outputDir).filePath(QStringLiteral("stderr")));
}

// Waits for a visible window whose title matches exactly and remembers it in m_window, which
// title(), geometry(), click() and others then use. Calling it again with another title changes
// that window.
bool App::waitForWindow(const QString &title, int timeoutMs)
{
    if (!m_process)
        return fail(QStringLiteral("not started"));
    // Kept because pid() turns to 0 when the program ends, and the message below still needs it.
    const qint64 id = pid();
    const auto found = [&] {
        for (const WindowId window : m_desktop.visibleWindowsOf(id)) {
            if (m_desktop.windowTitle(window) == title) {
                m_window = window;
                return true;
            }
        }
        return false;
    };
    if (poll(
            found, [this] { return !isRunning(); }, timeoutMs))
        return true;
    // An ended program gets a message with its exit and error output, which says more than a
    // missing window. isRunning() has just brought the state up to date, so crashed() and
    // exitCode() can be relied on.
    if (!isRunning())
        return fail(QStringLiteral("the program ended (%1 %2) before a window \"%3\" "
                                   "appeared; stderr: %4")
                        .arg(crashed() ? QStringLiteral("crash") : QStringLiteral("exit code"))
                        .arg(exitCode())
                        .arg(title, QString::fromUtf8(standardError())));
    return fail(QStringLiteral("no window \"%1\" after %2 s; %3")
                    .arg(title)
                    .arg(timeoutMs / 1000.0)
                    .arg(m_desktop.describeWindowsOf(id)));
}

// Any window of the program will do, a dialog as well as the main one: it compares the owner of
// the active window, not its id. Gives up early when the program ends.
bool App::waitUntilActive(int timeoutMs)
{
    const qint64 id = pid();
    const auto active = [&] {
        const WindowId window = m_desktop.activeWindow();
        return window && m_desktop.windowPid(window) == id;
    };
    if (poll(
            active, [this] { return !isRunning(); }, timeoutMs))
        return true;
    return fail(
        QStringLiteral("no window of the program became active (active: 0x%1 \"%2\"); "
                       "%3")
            .arg(m_desktop.activeWindow(), 0, 16)
            .arg(m_desktop.windowTitle(m_desktop.activeWindow()), m_desktop.describeWindowsOf(id)));
}

// Stricter than waitUntilActive(): this very window must be active, which matters when the program
// has several open.
bool App::waitUntilWindowActive(WindowId window, int timeoutMs)
{
    const auto active = [&] { return m_desktop.activeWindow() == window; };
    if (poll(
            active, [this] { return !isRunning(); }, timeoutMs))
        return true;
    // Asked once, so the id and the title in the message belong to the same window even if the
    // focus moves on.
    const WindowId now = m_desktop.activeWindow();
    return fail(QStringLiteral("%1 \"%2\" did not become active (active: %3 \"%4\"); %5")
                    .arg(hexId(window), m_desktop.windowTitle(window), hexId(now),
                         m_desktop.windowTitle(now), m_desktop.describeWindowsOf(pid())));
}

// Dialogs, menus and whatever else the program shows besides m_window, so waitForWindow() has to
// have found that one first.
QList<WindowId> App::otherWindows()
{
    QList<WindowId> windows = m_desktop.visibleWindowsOf(pid());
    windows.removeAll(m_window);
    return windows;
}

// Without a title any further window is accepted. Returns its id, or 0 with an error, and leaves
// m_window as it is, so click() and geometry() keep working on the main window.
WindowId App::waitForOtherWindow(const std::optional<QString> &title, int timeoutMs)
{
    WindowId found = 0;
    const auto appeared = [&] {
        for (const WindowId window : otherWindows()) {
            if (!title || m_desktop.windowTitle(window) == *title) {
                found = window;
                return true;
            }
        }
        return false;
    };
    if (poll(
            appeared, [this] { return !isRunning(); }, timeoutMs))
        return found;
    const QString wanted = title ? QStringLiteral(" \"%1\"").arg(*title) : QString();
    fail(QStringLiteral("no window%1 besides the main one (program %2); %3")
             .arg(wanted, isRunning() ? QStringLiteral("running") : QStringLiteral("ended"),
                  m_desktop.describeWindowsOf(pid())));
    return 0;
}

// Hidden counts as gone, because only visible windows are listed. The end of the program is no
// reason to give up here, since its windows disappear with it.
bool App::waitUntilGone(WindowId window, int timeoutMs)
{
    const auto gone = [&] { return !m_desktop.visibleWindowsOf(pid()).contains(window); };
    if (poll(gone, {}, timeoutMs))
        return true;
    return fail(
        QStringLiteral("%1 \"%2\" is still on screen; %3")
            .arg(hexId(window), m_desktop.windowTitle(window), m_desktop.describeWindowsOf(pid())));
}

// Asks the server each time, so it shows a title the program has changed since; empty when the
// window is gone.
QString App::title()
{
    return m_desktop.windowTitle(m_window);
}

bool App::isMaximized()
{
    return m_desktop.isMaximized(m_window);
}

// The client area in root coordinates, without the frame; frameGeometry() includes it. An error
// stays with the desktop here, so callers that report it use passDesktopError().
QRect App::geometry()
{
    return m_desktop.geometry(m_window);
}

QRect App::frameGeometry()
{
    return m_desktop.frameGeometry(m_window);
}

// Key presses go to the focused window, so sending them before the program is active could lose
// them or hand them to another window.
bool App::key(const QString &combo)
{
    if (!waitUntilActive())
        return false;
    return m_desktop.key(combo) || passDesktopError();
}

// Waits once, before the first character. If the focus moves while a long text is typed, the rest
// goes to the new window.
bool App::type(const QString &text)
{
    if (!waitUntilActive())
        return false;
    return m_desktop.type(text) || passDesktopError();
}

// The position counts from the top left of the client area: (10,5) in a window at (100,120) clicks
// at (110,125). The place is asked for on each call, as the window may have moved. There is no
// wait for activation, since a click does not follow the focus.
bool App::click(QPoint windowPosition, int button, int count)
{
    const QRect client = geometry();
    if (client.isNull())
        return passDesktopError();
    return m_desktop.click(client.topLeft() + windowPosition, button, count) || passDesktopError();
}

// Closes the way a user does with the mouse, so the program gets the window manager's request and
// may still ask about unsaved work. True means clicked; follow with waitForExit() or
// waitUntilGone().
bool App::clickCloseBox()
{
    if (!m_window)
        return fail(QStringLiteral("no window to close"));
    const QRect box = m_desktop.closeButton(m_window);
    if (box.isNull())
        return passDesktopError();
    return m_desktop.click(box.center()) || passDesktopError();
}

// Acts on the active window, which may be a dialog instead of m_window. The key reaches openbox
// through the A-F4 binding in its configuration, not the program.
bool App::closeWithAltF4()
{
    // The window manager closes the window that has the focus.
    if (!waitUntilActive())
        return false;
    return m_desktop.key(QStringLiteral("alt+F4")) || passDesktopError();
}

// True means the program has ended, by a crash as well; crashed() and exitCode() tell how.
bool App::waitForExit(int timeoutMs)
{
    if (!m_process)
        return fail(QStringLiteral("not started"));
    // waitForFinished() returns false for a process that has already ended, so without the first
    // test an early exit would be reported as still running.
    if (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs))
        return true;
    return fail(QStringLiteral("the program still runs after %1 s; %2")
                    .arg(timeoutMs / 1000.0)
                    .arg(m_desktop.describeWindowsOf(pid())));
}

} // namespace e2e
