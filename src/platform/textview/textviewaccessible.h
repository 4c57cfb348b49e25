#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

namespace corvalen {

// The accessibility factory for the text view: assistive technology sees an editable
// multi-line text, reads it and edits it through the view's own operations.
QAccessibleInterface *accessibleTextView(const QString &className, QObject *object);

} // namespace corvalen
