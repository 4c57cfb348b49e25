/*
 * Path and filter-text rules for a file dialog as plain string functions; whether a folder exists
 * is asked through a callback.
 */
#include "dialogrules.h"

namespace corvalen {

QString folderPart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // The slash stays in the result, so "/a" gives "/" and not an empty string.
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString startFolder(const QString &fileName, const QString &initialDir, const QString &workingDir,
                    const std::function<bool(const QString &)> &folderExists)
{
    const QString folder = folderPart(fileName);
    if (!folder.isEmpty() && folderExists(folder))
        return folder;
    if (!initialDir.isEmpty())
        return initialDir;
    return workingDir;
}

QStringList parseFilter(const QString &filterText)
{
    return filterText.isEmpty() ? QStringList() : filterText.split(u'|');
}

} // namespace corvalen
