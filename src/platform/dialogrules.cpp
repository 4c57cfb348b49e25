/*
 * Works out the folder a file dialog starts in and splits its filter text into entries, from the
 * arguments alone: the caller supplies the test for an existing folder.
 */
#include "dialogrules.h"

namespace corvalen {

QString folderPart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // The slash stays on, so "/b.txt" gives "/" and not an empty string, which stands for a bare
    // name.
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

QList<FileFilter> parseFilter(const QString &filterText)
{
    QList<FileFilter> filters;
    if (filterText.isEmpty())
        return filters;
    for (const QString &entry : filterText.split(u'|')) {
        const qsizetype open = entry.indexOf(u'(');
        const qsizetype close = entry.indexOf(u')');
        // "Text (*.txt)" gives the pattern "*.txt"; an entry without brackets is its own pattern.
        const QString pattern =
            (open >= 0 && close > open) ? entry.mid(open + 1, close - open - 1) : entry;
        filters.append({entry, pattern});
    }
    return filters;
}

} // namespace corvalen
