/*
 * Turns captions into names fit for reading aloud and reports name changes to the toolkit's
 * accessibility layer.
 */
#include "accessibletext.h"

#include <QAccessible>

namespace corvalen {

QString accessibleCaption(const QString &caption)
{
    QString name;
    name.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // A '&' at the very end marks no letter and is kept: "A&" stays "A&".
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i; // "&x" reads x, "&&" reads one '&'
        name += caption[i];
    }
    return name.trimmed();
}

void announceNameChange(QObject *object, int child)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(object, QAccessible::NameChanged);
    if (child >= 0)
        event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

} // namespace corvalen
