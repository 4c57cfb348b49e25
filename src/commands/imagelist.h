#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QStringList>
#include <vector>

namespace corvalen {

// One of the program's XPM pictures. Those drawn with one character a pixel in plain colours
// are read here, the rest by the toolkit's own reader named the format: a file read by its
// format found out asks every image plugin first, which loads them all.
QPixmap readPicture(const QString &path);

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
