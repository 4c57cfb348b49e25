/*
 * Loads one icon for each resource path, in the order given, so a path's position is its icon's
 * index; any other index gives a null icon.
 */
#include "imagelist.h"

#include <QPixmap>

namespace corvalen {

ImageList::ImageList(const QString &name, const QStringList &resources, QObject *owner)
    : QObject(owner)
{
    setObjectName(name);
    icons_.reserve(resources.size());
    for (const QString &path : resources)
        icons_.emplace_back(QPixmap(path));
}

QIcon ImageList::icon(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return icons_[static_cast<size_t>(index)];
}

} // namespace corvalen
