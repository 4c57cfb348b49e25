#include "children.h"
#include "measure.h"

#include "About.h"
#include "main.h"
#include "shell/application.h"
#include "shell/panel.h"
#include "textview/textarea.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

namespace bench {

namespace {

double cpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Counts every paint in the main window by the widget that receives it.
class PaintTally : public QObject {
public:
    QHash<QString, int> byWidget;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->window() == Form1) {
                // Named for the window's own component it belongs to: a scroll area's viewport
                // carries only the toolkit's name.
                QWidget *named = widget;
                while ((named->objectName().isEmpty() ||
                        named->objectName().startsWith(QStringLiteral("qt_"))) &&
                       named->parentWidget())
                    named = named->parentWidget();
                QString name = named->objectName();
                if (named != widget)
                    name += QStringLiteral(" (") + widget->metaObject()->className() +
                            QStringLiteral(" inside)");
                ++byWidget[name];
            }
        }
        return false;
    }
};

// What is counted, taken at the start and at the end of the quiet time.
struct Snapshot {
    int clockPaints = 0;
    int idleSteps = 0;
    double cpuMs = 0;
    Clock::time_point time;

    static Snapshot take(const corvalen::Application &app)
    {
        return {Form1->Panel1->paintCount(), app.idleStepCount(), cpuMilliseconds(), Clock::now()};
    }
};

} // namespace

int runIdleChild(int argc, char **argv, const Options &options)
{
    using namespace corvalen;
    const double seconds = options.value("seconds", "60").toDouble();
    QApplication qt(argc, argv);
    Application app(qt);
    app.setTitle(QStringLiteral("Corvalen"));
    app.createForm(Form1);
    app.createForm(AboutBox);
    Form1->showMaximized();
    QApplication::setActiveWindow(Form1);
    (void)QTest::qWaitForWindowExposed(Form1);
    // One event loop throughout, so that nothing of the measurement itself passes through
    // it while counting; start-up work and the first ticks are over before the count starts.
    PaintTally tally;
    Snapshot before, after;
    QEventLoop loop;
    // Timers of its own: the toolkit's one-shot helpers come and go as objects, and their
    // going would reach the application as an event.
    QTimer first, last;
    first.setSingleShot(true);
    first.setTimerType(Qt::PreciseTimer);
    last.setTimerType(Qt::PreciseTimer);
    last.setSingleShot(true);
    QObject::connect(&first, &QTimer::timeout, [&] {
        qt.installEventFilter(&tally);
        before = Snapshot::take(app);
    });
    QObject::connect(&last, &QTimer::timeout, [&] {
        after = Snapshot::take(app);
        qt.removeEventFilter(&tally);
        loop.quit();
    });
    first.start(1500);
    last.start(1500 + static_cast<int>(seconds * 1000));
    loop.exec();
    const double wallMs =
        std::chrono::duration<double, std::milli>(after.time - before.time).count();

    QJsonObject paints;
    for (auto it = tally.byWidget.cbegin(); it != tally.byWidget.cend(); ++it)
        paints.insert(it.key(), it.value());
    emitResult({{"seconds", wallMs / 1000},
                {"cpu_ms", after.cpuMs - before.cpuMs},
                {"clock_paints", after.clockPaints - before.clockPaints},
                {"idle_steps", after.idleSteps - before.idleSteps},
                {"paints_by_widget", paints}});
    return 0;
}

} // namespace bench
