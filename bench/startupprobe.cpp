// The program's own entry and creation list, built with the same libraries as the program,
// plus a watcher that reports when the main window first paints and then ends the program.

#include "About.h"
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

class FirstPaint : public QObject {
public:
    explicit FirstPaint(long long enteredNs) : enteredNs_(enteredNs) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!seen_ && event->type() == QEvent::Paint && widget && Form1 &&
            widget->window() == Form1) {
            seen_ = true;
            // Runs once the paint under way, and the rest of the window's, is done.
            QTimer::singleShot(0, [this] {
                std::printf("RESULT {\"main_ns\":%lld,\"painted_ns\":%lld}\n", enteredNs_,
                            monotonicNs());
                std::fflush(stdout);
                corvalen::Application::instance()->terminate();
            });
        }
        return false;
    }

private:
    long long enteredNs_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    const long long entered = monotonicNs();
    return corvalen::runProgram(argc, argv, [&](corvalen::Application &app) {
        app.setTitle(QStringLiteral("Corvalen"));
        app.createForm(Form1);
        app.createForm(AboutBox);
        auto *watcher = new FirstPaint(entered);
        watcher->setParent(qApp);
        qApp->installEventFilter(watcher);
    });
}
