#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QObject>

// Records the key presses that reach a control it filters.
class KeySpy : public QObject {
public:
    QList<int> keys;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent *>(event)->key();
        return false;
    }
};
