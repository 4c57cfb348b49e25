#pragma once

#include "command.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace corvalen {

class ImageList;
class MainMenu;

// A menu title or a drop-down item. Its shortcut is only written beside the caption: keys
// reach items through the window's shortcut search, never through the toolkit's accelerators.
class MenuItem : public QObject {
    Q_OBJECT
public:
    MenuItem(const QString &name, const DeclaredValues &declared, QObject *owner);
    QString name() const { return objectName(); }

    void setAction(Command *command);
    Command *action() const { return link_.command(); }
    void setOnClick(Handler handler) { link_.onClick = std::move(handler); }
    const CommandLink &link() const { return link_; }

    void add(MenuItem *item);
    const std::vector<MenuItem *> &items() const { return items_; }
    MenuItem *parentItem() const { return parent_; }
    bool isSeparator() const;

    // Runs what choosing the item runs (nothing for a title or a disabled item).
    void click();
    // Updates the commands of this item's drop-down items and refreshes them.
    void updateItems();

    QAction *qAction() const { return qAction_; }
    QMenu *qMenu() const { return qMenu_; }
    // The menu or menu bar that shows the item.
    QWidget *ownerWidget() const { return owner_; }
    // The item that built this toolkit action, if any.
    static MenuItem *ofAction(const QAction *action);

private:
    friend class MainMenu;
    void build(QWidget *menuParent, ImageList *images);
    void refresh();

    CommandLink link_;
    MenuItem *parent_ = nullptr;
    std::vector<MenuItem *> items_;
    QAction *qAction_ = nullptr;
    QMenu *qMenu_ = nullptr;
    QPointer<QWidget> owner_;
    ImageList *images_ = nullptr;
};

// A window's menu bar with its titles.
class MainMenu : public QObject {
    Q_OBJECT
public:
    MainMenu(const QString &name, QObject *owner);
    ImageList *images = nullptr;
    void add(MenuItem *title);
    const std::vector<MenuItem *> &items() const { return items_; }

    // Builds the toolkit's menu bar once the declaration is complete.
    QMenuBar *build(QWidget *window);
    QMenuBar *menuBar() const { return bar_; }

    // Finds the item, at any depth, with this shortcut: the commands of each menu on the way
    // are updated, each enabled item on the way is clicked, then the item itself if it is
    // enabled. True when an item has the shortcut, whether or not anything ran.
    bool isShortCut(ShortCut key);

private:
    std::vector<MenuItem *> items_;
    QMenuBar *bar_ = nullptr;
};

} // namespace corvalen
