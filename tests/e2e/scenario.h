// One user's session with the program on a private desktop, and the steps the scenarios
// share: answering a file dialog, saving and reading back what was saved, looking at the
// status bar.
#pragma once

#include "driver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

namespace e2e {

inline const QString MainTitle = QStringLiteral("Corvalen 1.0");
inline const QString SaveTitle = QStringLiteral("Save As");
inline const QString OpenTitle = QStringLiteral("Open File");

inline std::optional<QByteArray> fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Bytes as C escapes, for failure messages.
inline QString describeBytes(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return QStringLiteral("(no file)");
    QString text = QStringLiteral("\"");
    for (const char c : *bytes) {
        const auto u = static_cast<unsigned char>(c);
        text += u >= 0x20 && u < 0x7f ? QString(QLatin1Char(c))
                                      : QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return text + QStringLiteral("\" (%1 bytes)").arg(bytes->size());
}

class Session {
public:
    // The program runs in a Russian UTF-8 locale, so its 8-bit code page is CP1251, in a
    // folder of its own where the file dialogs start. With ownHome, HOME is a fresh folder
    // of the desktop's (its home() then) that also holds that folder, and the configuration,
    // cache and data folders are where they are by default, in it.
    // With a wrapper, the program runs under that command (its program and arguments), such
    // as prlimit with a memory limit.
    bool start(bool ownHome = false, const QStringList &wrapper = {})
    {
        return prepare(ownHome, wrapper) && launch();
    }

    // start() in two steps: the desktop and the folders, then the program, so a test can
    // look at the folders as the program finds them.
    bool prepare(bool ownHome = false, const QStringList &wrapper = {})
    {
        desktop = std::make_unique<Desktop>();
        if (!desktop->start())
            return fail(desktop->error());
        if (wrapper.isEmpty()) {
            app = std::make_unique<App>(*desktop);
        } else {
            app = std::make_unique<App>(*desktop, wrapper.constFirst());
            app->setArguments(wrapper.mid(1) << App::defaultExecutable());
        }
        m_home = ownHome ? QDir(desktop->tempPath()).filePath(QStringLiteral("home")) : QString();
        m_dir = QDir(ownHome ? m_home : desktop->tempPath()).filePath(QStringLiteral("documents"));
        QDir().mkpath(m_dir);
        if (ownHome) {
            app->setEnvironmentValue(QStringLiteral("HOME"), m_home);
            for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
                app->unsetEnvironmentValue(QString::fromLatin1(name));
        }
        app->setWorkingDirectory(m_dir);
        app->setEnvironmentValue(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
        app->unsetEnvironmentValue(QStringLiteral("LC_CTYPE"));
        return true;
    }

    bool launch()
    {
        if (!app->start() || !app->waitForWindow(MainTitle) ||
            !app->waitUntilWindowActive(app->window()))
            return fail(app->error());
        // The status bar as a fresh document shows it, once it has been painted.
        if (!desktop->waitFor(
                [this] {
                    m_untitledBar = statusBar();
                    return textExtent(m_untitledBar) > 0;
                },
                QStringLiteral("the status bar to show \"untitled.txt\"")))
            return fail(desktop->error());
        return true;
    }

    void stop()
    {
        app.reset();
        desktop.reset();
    }

    QString error() const { return m_error; }
    QString dir() const { return m_dir; }
    QString home() const { return m_home; }
    QString path(const QString &name) const { return QDir(m_dir).filePath(name); }

    // Saves the whole screen under the artifacts directory, named for the test.
    bool shot(const QString &moment)
    {
        QString name = QStringLiteral("e2e-%1-%2").arg(QTest::currentTestFunction(), moment);
        if (QTest::currentDataTag())
            name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag());
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        return desktop->screenshot(artifactPath(name + QStringLiteral(".png"))) ||
               fail(desktop->error());
    }

    // Keys for the text area: they are sent only once the main window is active again.
    bool key(const QString &combo)
    {
        return (app->waitUntilWindowActive(app->window()) && app->key(combo)) || fail(app->error());
    }
    bool type(const QString &text)
    {
        return (app->waitUntilWindowActive(app->window()) && app->type(text)) || fail(app->error());
    }

    // Waits for the file dialog with this title, replaces the name in its name box with
    // name and confirms with Return; done when the dialog has gone.
    bool fillFileDialog(const QString &title, const QString &name)
    {
        const WindowId dialog = app->waitForOtherWindow(title);
        if (!dialog || !app->waitUntilWindowActive(dialog))
            return fail(app->error());
        // The name box has the focus; Ctrl+A selects what is pre-filled in it.
        if (!desktop->key(QStringLiteral("ctrl+a")) || !desktop->type(name) ||
            !desktop->key(QStringLiteral("Return")))
            return fail(desktop->error());
        return app->waitUntilGone(dialog) || fail(app->error());
    }

    // The same, and then the main window is active again with no other window up.
    bool answerFileDialog(const QString &title, const QString &name)
    {
        if (!fillFileDialog(title, name))
            return false;
        return backToTheText(QStringLiteral("the ") + title + QStringLiteral(" dialog"));
    }

    // After a dialog or box has gone: the main window is active again, alone. A popup of the
    // dialog (its name box's completion list) can leave the screen a moment after the dialog.
    bool backToTheText(const QString &after)
    {
        if (app->waitUntilWindowActive(app->window()) &&
            desktop->waitFor([this] { return app->otherWindows().isEmpty(); },
                             QStringLiteral("no window besides the main one"), 5000))
            return true;
        return fail(QStringLiteral("after %1 the main window is not back alone: %2 (%3)")
                        .arg(after, desktop->describeWindowsOf(app->pid()), app->error()));
    }

    // The error box: a window besides the main one, neither file dialog, with the focus.
    WindowId waitForErrorBox()
    {
        const WindowId box = app->waitForOtherWindow();
        if (!box || !app->waitUntilWindowActive(box)) {
            fail(app->error());
            return 0;
        }
        const QString title = desktop->windowTitle(box);
        if (title == OpenTitle || title == SaveTitle) {
            fail(QStringLiteral("a file dialog came instead of the error box"));
            return 0;
        }
        return box;
    }

    // Ctrl+S on an untitled document: the save dialog, answered with name; returns what
    // then lies on disk under expectedName.
    std::optional<QByteArray> saveAs(const QString &name, const QString &expectedName)
    {
        QFile::remove(path(expectedName));
        if (!key(QStringLiteral("ctrl+s")) || !answerFileDialog(SaveTitle, name))
            return std::nullopt;
        return waitForFile(expectedName);
    }
    std::optional<QByteArray> saveAs(const QString &name) { return saveAs(name, name); }

    // Ctrl+S on a document that has a file: written there without a dialog. The old file
    // is removed first, so its reappearance says the save is done.
    std::optional<QByteArray> save(const QString &name)
    {
        if (!QFile::remove(path(name))) {
            fail(QStringLiteral("no file %1 to save over").arg(path(name)));
            return std::nullopt;
        }
        if (!key(QStringLiteral("ctrl+s")))
            return std::nullopt;
        const std::optional<QByteArray> bytes = waitForFile(name);
        if (bytes && !app->otherWindows().isEmpty()) {
            fail(QStringLiteral("Save left a window up: ") +
                 desktop->describeWindowsOf(app->pid()));
            return std::nullopt;
        }
        return bytes;
    }

    // The file is replaced as a whole, so once it exists it is complete.
    std::optional<QByteArray> waitForFile(const QString &name)
    {
        const QString file = path(name);
        if (!desktop->waitFor([&] { return QFileInfo::exists(file); }, file + " to be written")) {
            fail(desktop->error() + QStringLiteral("; the folder holds: ") +
                 QDir(m_dir).entryList(QDir::Files).join(QStringLiteral(", ")) +
                 QStringLiteral("; ") + desktop->describeWindowsOf(app->pid()));
            return std::nullopt;
        }
        return fileBytes(file);
    }

    // The status bar: the bottom rows of the main window's client area.
    QImage statusBar()
    {
        const QRect client = app->geometry();
        if (client.isNull())
            return {};
        return desktop->grab(
            QRect(client.left(), client.bottom() - StatusRows + 1, client.width(), StatusRows));
    }

    // How far right the status bar's text reaches, in pixels; 0 without text.
    int textExtent() { return textExtent(statusBar()); }
    static int textExtent(const QImage &bar)
    {
        int extent = 0;
        // The panel's bevel along the right edge is no text.
        for (int x = 0; x < bar.width() - 8; ++x)
            for (int y = 0; y < bar.height(); ++y)
                if (qGray(bar.pixel(x, y)) < 96)
                    extent = x;
        return extent;
    }

    // The status bar of an untitled document, as it was at start.
    QImage untitledBar() const { return m_untitledBar; }

    // Waits until the status bar shows a file's path: the folders here make any path at
    // least twice as long as "untitled.txt". Returns the bar then.
    QImage waitForPathInStatusBar()
    {
        const int untitled = textExtent(m_untitledBar);
        QImage bar;
        const auto shown = [&] {
            bar = statusBar();
            return textExtent(bar) > 2 * untitled;
        };
        if (!desktop->waitFor(shown, QStringLiteral("a path in the status bar"))) {
            fail(desktop->error() + QStringLiteral(": its text is %1 pixels long, "
                                                   "\"untitled.txt\" %2")
                                        .arg(textExtent(bar))
                                        .arg(untitled));
            return {};
        }
        return bar;
    }

    // Waits until the status bar looks exactly like bar, as it repaints when it likes.
    bool waitForStatusBar(const QImage &bar, const QString &what)
    {
        return desktop->waitFor([&] { return statusBar() == bar; }, what) || fail(desktop->error());
    }

    // A column of the window through menu bar and toolbar, from this far into the toolbar:
    // it stops short of the text area.
    QImage toolbarColumn(int left, int width)
    {
        const QRect client = app->geometry();
        if (client.isNull()) {
            fail(app->error());
            return {};
        }
        const QImage column = desktop->grab(QRect(client.left() + left, client.top(), width, 50));
        if (column.isNull())
            fail(desktop->error());
        return column;
    }

    // Whether the tool button whose left edge lies this far into the toolbar shows its
    // picture in colour, as an enabled button does; a disabled one shows it in grey. Nothing
    // else in its column has colour.
    std::optional<bool> buttonInColour(int left)
    {
        const QImage column = toolbarColumn(left + 3, 17);
        if (column.isNull())
            return std::nullopt;
        int coloured = 0;
        for (int y = 0; y < column.height(); ++y)
            for (int x = 0; x < column.width(); ++x) {
                const QColor c = column.pixelColor(x, y);
                const int spread = std::max({c.red(), c.green(), c.blue()}) -
                                   std::min({c.red(), c.green(), c.blue()});
                coloured += spread > 80 ? 1 : 0;
            }
        return coloured >= 4;
    }

    // The clock panel, right of the buttons.
    QImage clock() { return toolbarColumn(ClockLeft + 2, ClockWidth - 4); }

    bool waitForButton(int left, bool inColour, const QString &what)
    {
        return desktop->waitFor([&] { return buttonInColour(left) == inColour; }, what) ||
               fail(desktop->error());
    }

    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<App> app;

private:
    static constexpr int StatusRows = 16;
    static constexpr int ClockLeft = 219;
    static constexpr int ClockWidth = 185;

    bool fail(const QString &message)
    {
        m_error = message;
        return false;
    }

    QString m_dir;
    QString m_home;
    QString m_error;
    QImage m_untitledBar;
};

} // namespace e2e
