#pragma once

#include <QObject>
#include <QString>

namespace corvalen {

// An open or save dialog that remembers its chosen name and filter between uses. It checks
// nothing about the name: no existence check, no overwrite question.
class FileDialog : public QObject {
    Q_OBJECT
public:
    enum class Kind { Open, Save };
    FileDialog(const QString &name, Kind kind, QObject *owner);

    Kind kind() const { return kind_; }
    QString title;
    QString filter; // "Description (pattern)|..."
    QString defaultExt;
    QString initialDir;
    QString fileName;
    int filterIndex = 1; // counted from 1

    // Modal over the program's windows, which are disabled meanwhile. True when a name was
    // confirmed: fileName is then its full path and filterIndex the filter selected.
    bool execute();

private:
    Kind kind_;
};

} // namespace corvalen
