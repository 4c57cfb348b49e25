#include "guardedapplication.h"

#include <new>

namespace corvalen {

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc &) {
        if (onOutOfMemory) {
            try {
                onOutOfMemory();
            } catch (...) {
                // Reporting needs memory too; the program goes on without the word.
            }
        }
        return true;
    }
}

} // namespace corvalen
