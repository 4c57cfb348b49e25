/*
 * Each request reads the range as last set, or gives nothing once the owner is destroyed.
 */
#include "primaryselection.h"

namespace corvalen {

QVariant PrimarySelection::retrieveData(const QString &mimeType, QMetaType) const
{
    if (mimeType != u"text/plain" || !owner_)
        return QVariant();
    return reader_(start_, end_ - start_);
}

} // namespace corvalen
