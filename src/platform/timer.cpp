/*
 * Passes each timeout to onTimer through the application's guard(); while no callback is set or no
 * Application exists, the timeout does nothing.
 */
#include "timer.h"

#include "application.h"

namespace corvalen {

Timer::Timer(const QString &name, int interval, QObject *parent) : QTimer(parent)
{
    setObjectName(name);
    setInterval(interval);
    connect(this, &QTimer::timeout, this, [this] {
        if (!onTimer)
            return;
        if (Application *app = Application::instance())
            app->guard([this] { onTimer(this); });
    });
}

} // namespace corvalen
