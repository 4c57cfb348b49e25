#pragma once

#include <QTimer>
#include <functional>

namespace corvalen {

// A repeating timer as a window declares it: named, and each tick runs onTimer, guarded like
// every other handler, so a failing tick is reported and the next tick still comes.
class Timer : public QTimer {
    Q_OBJECT
public:
    Timer(const QString &name, int interval, QObject *parent);

    std::function<void(QObject *sender)> onTimer;
};

} // namespace corvalen
