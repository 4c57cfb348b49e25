#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace corvalen {

// The folder part of a path: everything up to and including the last '/', or empty.
QString folderPart(const QString &path);

// Where a file dialog starts: the folder of the pre-filled name when it has one that exists,
// else the initial folder, else the working directory.
QString startFolder(const QString &fileName, const QString &initialDir, const QString &workingDir,
                    const std::function<bool(const QString &)> &folderExists);

// A filter text "Text Files (*.txt)|All Files (*)" as the dialog's list of entries; the
// dialog reads each entry's pattern from its parentheses.
QStringList parseFilter(const QString &filterText);

} // namespace corvalen
