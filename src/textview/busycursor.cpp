/*
 * Pushes a wait cursor onto Qt's override stack and pops it on destruction, so instances can nest.
 */
#include "busycursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace corvalen {

BusyCursor::BusyCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

BusyCursor::~BusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

} // namespace corvalen
