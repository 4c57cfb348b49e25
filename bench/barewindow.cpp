// A bare Qt main window, the floor under the program's start-up: the same toolkit started,
// one empty maximized window shown, and the time of its first paint reported as the start-up
// probe reports the program's; then it ends.

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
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
    FirstPaint(long long enteredNs, long long toolkitNs, QWidget *window)
        : enteredNs_(enteredNs), toolkitNs_(toolkitNs), window_(window)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!seen_ && event->type() == QEvent::Paint && widget && widget->window() == window_) {
            seen_ = true;
            QTimer::singleShot(0, [this] {
                std::printf("RESULT {\"main_ns\":%lld,\"toolkit_ns\":%lld,\"painted_ns\":%lld}\n",
                            enteredNs_, toolkitNs_, monotonicNs());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    long long enteredNs_;
    long long toolkitNs_;
    QWidget *window_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    const long long entered = monotonicNs();
    QApplication app(argc, argv);
    const long long toolkit = monotonicNs();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Qt"));
    FirstPaint watcher(entered, toolkit, &window);
    app.installEventFilter(&watcher);
    window.showMaximized();
    return app.exec();
}
