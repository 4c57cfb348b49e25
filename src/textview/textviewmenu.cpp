/*
 * Builds the text view's context menu and shows it at the pointer. Each request makes a new menu,
 * whose entries call the view's own editing methods and are enabled by the state at that moment.
 * The menu is not updated while it is open.
 */
#include "textview.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>

namespace corvalen {

namespace {

QString withShortcut(const QString &caption, QKeySequence::StandardKey key)
{
    // A menu shows what follows a tab in its shortcut column, so the keys are displayed without
    // the action owning a shortcut; the key presses themselves are handled in keyPressEvent. A
    // standard key with no binding on the platform leaves the caption bare, without a tab.
    const QKeySequence sequence(key);
    if (sequence.isEmpty())
        return caption;
    return caption + u'\t' + sequence.toString(QKeySequence::NativeText);
}

} // namespace

// The toolkit's own text control's menu, in its own translations.
QMenu *TextView::createContextMenu()
{
    auto *menu = new QMenu(this);
    const auto tr = [](const char *text) {
        return QCoreApplication::translate("QWidgetTextControl", text);
    };
    QAction *action =
        menu->addAction(withShortcut(tr("&Undo"), QKeySequence::Undo), this, &TextView::undo);
    action->setEnabled(document_->canUndo());
    action = menu->addAction(withShortcut(tr("&Redo"), QKeySequence::Redo), this, &TextView::redo);
    action->setEnabled(document_->canRedo());
    menu->addSeparator();
    action = menu->addAction(withShortcut(tr("Cu&t"), QKeySequence::Cut), this,
                             &TextView::cutToClipboard);
    action->setEnabled(hasSelection());
    action = menu->addAction(withShortcut(tr("&Copy"), QKeySequence::Copy), this,
                             &TextView::copyToClipboard);
    action->setEnabled(hasSelection());
    action = menu->addAction(withShortcut(tr("&Paste"), QKeySequence::Paste), this,
                             &TextView::pasteFromClipboard);
    // Asked without fetching the text, which may be large.
    const QMimeData *clipboardData = QGuiApplication::clipboard()->mimeData();
    // The clipboard's data may be null, so the pointer is tested first.
    action->setEnabled(clipboardData && clipboardData->hasText());
    action = menu->addAction(tr("Delete"), this, &TextView::deleteSelection);
    action->setEnabled(hasSelection());
    menu->addSeparator();
    action = menu->addAction(withShortcut(tr("Select All"), QKeySequence::SelectAll), this,
                             &TextView::selectAll);
    action->setEnabled(store().size() > 0);
    return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu();
    // popup() returns while the menu is still open, so it cannot be deleted here; it deletes
    // itself on closing, or goes with the view, its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace corvalen
