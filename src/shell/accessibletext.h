#pragma once

#include <QString>

class QObject;

namespace corvalen {

// A caption as a name to be read: no mnemonic marker, no blanks around it.
QString accessibleCaption(const QString &caption);

// Tells a screen reader, if one listens, that the name of object (or of its child'th part)
// has changed.
void announceNameChange(QObject *object, int child = -1);

} // namespace corvalen
