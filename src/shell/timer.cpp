/*
 * Passes each timeout to onTimer, looked up at the tick; the constructor sets the interval without
 * starting the timer.
 */
#include "timer.h"

#include "base/hooks.h"

namespace corvalen {

Timer::Timer(const QString &name, int interval, QObject *parent) : QTimer(parent)
{
    setObjectName(name);
    setInterval(interval);
    connect(this, &QTimer::timeout, this, [this] {
        if (onTimer)
            guard([this] { onTimer(this); });
    });
}

} // namespace corvalen
