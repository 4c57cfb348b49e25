#pragma once

#include <QIcon>
#include <QObject>
#include <QStringList>
#include <vector>

namespace corvalen {

// Pictures shared by commands, menus and tool buttons, by index.
class ImageList : public QObject {
    Q_OBJECT
public:
    ImageList(const QString &name, const QStringList &resources, QObject *owner);
    int count() const { return static_cast<int>(icons_.size()); }
    // An empty icon for -1 or an index out of range.
    QIcon icon(int index) const;

private:
    std::vector<QIcon> icons_;
};

} // namespace corvalen
