#pragma once

#include <QString>

class QObject;

namespace corvalen {

// What a screen reader reads of the platform's own controls: tool buttons by their caption,
// separators as separators, panels and status panels as labels, menu items by their caption
// with the shortcut as their key binding, the main window as a frame and the others as
// dialogs. Installed once, by the first such control created.
void installAccessibility();

// A caption as a name to be read: no mnemonic marker, no blanks around it.
QString accessibleCaption(const QString &caption);

// Tells a screen reader, if one listens, that the name of object (or of its child'th part)
// has changed.
void announceNameChange(QObject *object, int child = -1);

} // namespace corvalen
