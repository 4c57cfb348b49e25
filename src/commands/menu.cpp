/*
 * Builds Qt menus from a declared tree of items and runs items by click or by shortcut. Items are
 * declared and added first; MainMenu::build then walks the tree and creates one QAction for each
 * item. After that, a change signalled by a linked command reaches refresh, which copies the
 * link's values to the action. Shortcuts bypass Qt: isShortCut searches the same tree and clicks
 * the items itself.
 */
#include "menu.h"

#include "base/hooks.h"
#include "imagelist.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace corvalen {

namespace {
const char *const itemProperty = "corvalenMenuItem";
}

MenuItem::MenuItem(const QString &name, const DeclaredValues &declared, QObject *owner)
    : QObject(owner)
{
    setObjectName(name);
    link_.declare(LinkedKind::MenuItem, name, declared);
}

void MenuItem::setAction(Command *command)
{
    // Drops every connection from the old command, so its later changes no longer refresh this
    // item.
    if (link_.command())
        disconnect(link_.command(), nullptr, this, nullptr);
    link_.link(command);
    if (command)
        connect(command, &Command::changed, this, &MenuItem::refresh);
    refresh();
}

void MenuItem::add(MenuItem *item)
{
    // Must happen before build, which uses the parent and the children to choose between a menu
    // and a plain action.
    item->parent_ = this;
    items_.push_back(item);
}

bool MenuItem::isSeparator() const
{
    return link_.caption() == QLatin1String("-");
}

void MenuItem::click()
{
    link_.click(this);
}

void MenuItem::updateItems()
{
    for (MenuItem *item : items_)
        if (Command *command = item->action())
            command->update();
}

MenuItem *MenuItem::ofAction(const QAction *action)
{
    // An action not built here has no such property, which converts to a null pointer and so gives
    // null.
    return action ? qobject_cast<MenuItem *>(action->property(itemProperty).value<QObject *>())
                  : nullptr;
}

void MenuItem::build(QWidget *menuParent, ImageList *images)
{
    images_ = images;
    owner_ = menuParent;
    if (!items_.empty() || !parent_) {
        qMenu_ = new QMenu(menuParent);
        qAction_ = qMenu_->menuAction();
        connect(qMenu_, &QMenu::aboutToShow, this, [this] { guard([this] { updateItems(); }); });
        for (MenuItem *item : items_) {
            item->build(qMenu_, images);
            qMenu_->addAction(item->qAction_);
        }
    } else {
        qAction_ = new QAction(menuParent);
        // Chosen in an open menu, the item runs once the menu has closed.
        connect(qAction_, &QAction::triggered, this, [this] {
            // With this item as the receiver, Qt discards the queued call if the item is destroyed
            // first.
            QMetaObject::invokeMethod(
                this, [this] { guard([this] { click(); }); }, Qt::QueuedConnection);
        });
    }
    qAction_->setProperty(itemProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    // The window may destroy its items before its menus.
    connect(this, &QObject::destroyed, qAction_,
            [action = qAction_] { action->setProperty(itemProperty, QVariant()); });
    refresh();
}

void MenuItem::refresh()
{
    // Links may be set before build, which calls refresh again once the action exists.
    if (!qAction_)
        return;
    if (isSeparator()) {
        qAction_->setSeparator(true);
        return;
    }
    QString text = link_.caption();
    text.replace(u'&', QLatin1String("&&")); // never a mnemonic
    // Qt menus show the text after a tab in the shortcut column. Titles have no parent and get
    // neither shortcut text nor icon.
    if (parent_ && link_.shortCut() != scNone)
        text += u'\t' + shortCutMenuText(link_.shortCut());
    qAction_->setText(text);
    qAction_->setIcon(parent_ && images_ ? images_->icon(link_.imageIndex()) : QIcon());
    qAction_->setIconVisibleInMenu(true);
    qAction_->setEnabled(link_.isEnabled());
    qAction_->setVisible(link_.isVisible());
    // Checkable follows checked, so an unchecked item shows no empty box.
    qAction_->setCheckable(link_.isChecked());
    qAction_->setChecked(link_.isChecked());
}

MainMenu::MainMenu(const QString &name, QObject *owner) : QObject(owner)
{
    setObjectName(name);
}

void MainMenu::add(MenuItem *title)
{
    // The parent stays null, which is how build knows a title and gives it a menu even without
    // items.
    items_.push_back(title);
}

QMenuBar *MainMenu::build(QWidget *window)
{
    bar_ = new QMenuBar(window);
    bar_->setNativeMenuBar(false);
    for (MenuItem *title : items_) {
        title->build(bar_, images);
        bar_->addMenu(title->qMenu());
    }
    return bar_;
}

namespace {
// Depth-first search in declaration order. On success path runs from the title to the match; on
// failure it is left as it came in.
bool findPath(const std::vector<MenuItem *> &items, ShortCut key, std::vector<MenuItem *> &path)
{
    for (MenuItem *item : items) {
        path.push_back(item);
        if (!item->isSeparator() && item->link().shortCut() == key)
            return true;
        if (findPath(item->items(), key, path))
            return true;
        path.pop_back();
    }
    return false;
}
} // namespace

bool MainMenu::isShortCut(ShortCut key)
{
    std::vector<MenuItem *> path;
    // Without the scNone test, the first item lacking a shortcut would match.
    if (key == scNone || !findPath(items_, key, path))
        return false;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        MenuItem *onTheWay = path[i];
        // Each level is updated before the next is tested. For a path of title, submenu and item,
        // the loop handles the first two and the item is clicked last.
        onTheWay->updateItems();
        if (!onTheWay->link().isEnabled())
            return true; // taken, and nothing runs
        onTheWay->click();
    }
    MenuItem *found = path.back();
    if (found->link().isEnabled())
        found->click();
    return true;
}

} // namespace corvalen
