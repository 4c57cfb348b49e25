// Drives the real program on a private X server: key presses through XTEST, the real X
// clipboard, and what the window manager sees of the windows.
//
// Every call returns its result directly; a call that fails returns false (or an empty
// value) and leaves a message in error(), meant for QVERIFY2.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace e2e {

using WindowId = quint32;

// Generous, so a slow or loaded machine only makes a test slower, never makes it fail.
inline constexpr int DefaultTimeoutMs = 20000;

// Programs the harness runs, missing from PATH. A test skips only for these.
QStringList missingTools();

// Skips the current test, in a way CTest reports as skipped, when a program is missing.
#define E2E_SKIP_UNLESS_TOOLS_INSTALLED()                                                          \
    do {                                                                                           \
        const QStringList missing_ = e2e::missingTools();                                          \
        if (!missing_.isEmpty())                                                                   \
            QSKIP(qPrintable("E2E-SKIP: not installed: " + missing_.join(", ")));                  \
    } while (false)

// Where a test leaves files for people to look at (screenshots): the build directory.
QString artifactPath(const QString &fileName);

// The output of one short-lived command.
struct RunResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString command;

    bool ok() const { return finished && exitCode == 0; }
    QString describe() const;
};

// An X server with a window manager, private to one test; everything it started is gone
// when it is destroyed.
class Desktop {
public:
    explicit Desktop(QSize screen = QSize(1280, 800));
    ~Desktop();
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    // Starts Xvfb on a free display, loads a US + Russian keyboard layout, starts openbox
    // unless told to leave the server bare (as a kiosk or a remote session may be).
    enum class WindowManager { Openbox, None };
    bool start(WindowManager windowManager = WindowManager::Openbox);
    QString error() const { return m_error; }

    QString display() const { return m_display; }
    QString tempPath() const { return m_temp.path(); }
    // The environment X clients get: DISPLAY and private XDG directories.
    QProcessEnvironment environment() const;

    // Runs an X client tool to completion on this display.
    RunResult run(const QString &program, const QStringList &args, const QByteArray &input = {},
                  int timeoutMs = DefaultTimeoutMs) const;

    // Polls until done() holds; on timeout sets error() to "timed out waiting for <what>".
    bool waitFor(const std::function<bool()> &done, const QString &what,
                 int timeoutMs = DefaultTimeoutMs);

    QSize screenSize();
    QRect workArea();

    // Window queries, through xprop, xwininfo and xdotool.
    WindowId activeWindow();
    WindowId focusedWindow();
    QList<WindowId> visibleWindowsOf(qint64 pid);
    qint64 windowPid(WindowId window);
    QString windowTitle(WindowId window);
    QStringList windowState(WindowId window); // _NET_WM_STATE atom names
    bool isMaximized(WindowId window);
    QRect geometry(WindowId window); // client area in root coordinates
    QMargins frameExtents(WindowId window);
    QRect frameGeometry(WindowId window); // client area plus decoration
    WindowId frameOf(WindowId window);
    // The close box of the window manager's title bar, in root coordinates.
    QRect closeButton(WindowId window);
    // Titles of the visible windows of a process, for failure messages.
    QString describeWindowsOf(qint64 pid);

    // Input through XTEST, to whatever has the keyboard focus or lies under the pointer.
    // key() takes xdotool key names, several separated by spaces: "ctrl+a BackSpace".
    bool key(const QString &combo);
    bool type(const QString &text);
    bool click(QPoint rootPosition, int button = 1, int count = 1);
    bool movePointer(QPoint rootPosition);
    // Presses the left button at from, moves the pointer in steps to to and lets go there.
    bool drag(QPoint from, QPoint to);

    // The CLIPBOARD selection, or the PRIMARY one (what is selected, pasted with the middle
    // button). A setter keeps an xclip process owning it until someone else takes it over
    // or the desktop ends.
    enum class Selection { Clipboard, Primary };
    bool setClipboard(const QByteArray &data, const QString &mimeType,
                      Selection selection = Selection::Clipboard);
    bool setClipboardText(const QString &text, Selection selection = Selection::Clipboard);
    bool setClipboardImage(const QImage &image); // offered only as image/png
    QStringList clipboardTargets(Selection selection = Selection::Clipboard);
    std::optional<QByteArray> clipboard(const QString &mimeType = QStringLiteral("text/plain"),
                                        Selection selection = Selection::Clipboard);
    std::optional<QString> clipboardText(Selection selection = Selection::Clipboard);

    bool screenshot(const QString &path);
    QImage grab();
    // The part of the screen inside area, in root coordinates.
    QImage grab(const QRect &area);

private:
    bool fail(const QString &message);
    bool startServer();
    bool startWindowManager();
    void writeWindowManagerConfig();

    QSize m_screen;
    QTemporaryDir m_temp;
    QString m_display;
    QString m_error;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    std::vector<std::unique_ptr<QProcess>> m_clipboardOwners;
};

// The program under test, started on a Desktop; destroy it before the Desktop.
class App {
public:
    explicit App(Desktop &desktop, QString executable = {});
    ~App();
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    // CORVALEN_EXE if set, else the program built with the tests.
    static QString defaultExecutable();

    void setArguments(const QStringList &arguments) { m_arguments = arguments; }
    void setEnvironmentValue(const QString &name, const QString &value);
    void unsetEnvironmentValue(const QString &name);
    void setWorkingDirectory(const QString &dir) { m_workingDirectory = dir; }
    QString workingDirectory() const { return m_workingDirectory; }

    bool start();
    qint64 pid() const;
    QString error() const { return m_error; }

    // Waits for a visible top-level window of this process with exactly this title and
    // makes it window().
    bool waitForWindow(const QString &title, int timeoutMs = DefaultTimeoutMs);
    WindowId window() const { return m_window; }
    // Waits until a window of this process is the active one (a dialog counts).
    bool waitUntilActive(int timeoutMs = DefaultTimeoutMs);
    // Waits until this very window is the active one: keys pressed then reach it.
    bool waitUntilWindowActive(WindowId window, int timeoutMs = DefaultTimeoutMs);
    // Waits for a visible window of this process besides window(), with this title when one
    // is given, and returns it; 0 when none came.
    WindowId waitForOtherWindow(const std::optional<QString> &title = std::nullopt,
                                int timeoutMs = DefaultTimeoutMs);
    // Waits until this window is no longer on screen.
    bool waitUntilGone(WindowId window, int timeoutMs = DefaultTimeoutMs);
    // The visible windows of this process besides window().
    QList<WindowId> otherWindows();

    QString title();
    bool isMaximized();
    QRect geometry();
    QRect frameGeometry();

    // Keys go to the focused window once this process owns the active window.
    bool key(const QString &combo);
    bool type(const QString &text);
    bool click(QPoint windowPosition, int button = 1, int count = 1);

    // Closes window() the way a user does: the title bar's close box, or Alt+F4.
    bool clickCloseBox();
    bool closeWithAltF4();

    bool waitForExit(int timeoutMs = DefaultTimeoutMs);
    bool isRunning();
    bool crashed() const;
    int exitCode() const;
    QByteArray standardOutput() const;
    QByteArray standardError() const;

private:
    bool fail(const QString &message);
    bool passDesktopError();

    Desktop &m_desktop;
    QString m_executable;
    QStringList m_arguments;
    QList<std::pair<QString, std::optional<QString>>> m_overrides;
    QString m_workingDirectory;
    QString m_outputDir;
    std::unique_ptr<QProcess> m_process;
    WindowId m_window = 0;
    QString m_error;
};

} // namespace e2e
