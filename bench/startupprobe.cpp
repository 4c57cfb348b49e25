// The program's own entry and creation list, built with the same libraries as the program,
// plus a watcher that reports when the main window first paints and then ends the program.

#include "main.h"
#include "shell/application.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <time.h>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// When each step of the start ended: the toolkit and translations up (the creation list
// entered), the main window made. The About box is made when first asked for.
struct Steps {
    long long entered = 0;
    long long toolkit = 0;
    long long mainWindow = 0;
};

class FirstPaint : public QObject {
public:
    explicit FirstPaint(const Steps &steps) : steps_(steps) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!seen_ && event->type() == QEvent::Paint && widget && Form1 &&
            widget->window() == Form1) {
            seen_ = true;
            // Runs once the paint under way, and the rest of the window's, is done.
            QTimer::singleShot(0, [this] {
                std::printf("RESULT {\"main_ns\":%lld,\"toolkit_ns\":%lld,\"main_window_ns\":%lld,"
                            "\"painted_ns\":%lld}\n",
                            steps_.entered, steps_.toolkit, steps_.mainWindow, monotonicNs());
                std::fflush(stdout);
                corvalen::Application::instance()->terminate();
            });
        }
        return false;
    }

private:
    Steps steps_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    Steps steps;
    steps.entered = monotonicNs();
    return corvalen::runProgram(argc, argv, [&](corvalen::Application &app) {
        steps.toolkit = monotonicNs();
        app.setTitle(QStringLiteral("Corvalen"));
        app.createForm(Form1);
        steps.mainWindow = monotonicNs();
        auto *watcher = new FirstPaint(steps);
        watcher->setParent(qApp);
        qApp->installEventFilter(watcher);
    });
}
