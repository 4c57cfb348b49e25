/*
 * Runs a modal open or save dialog and keeps the chosen file and filter for the next run. The
 * stored name, folder and filter set the dialog up, the visible forms are disabled while it runs,
 * and they get their state and focus back before the result is read. A cancelled run leaves the
 * stored values as they were.
 */
#include "filedialog.h"

#include "dialogrules.h"
#include "form.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QWindow>

namespace corvalen {

FileDialog::FileDialog(const QString &name, Kind kind, QObject *owner) : QObject(owner), kind_(kind)
{
    setObjectName(name);
}

bool FileDialog::execute()
{
    QPointer<QWidget> owner = QApplication::activeWindow();

    // No parent: a disabled parent would disable the dialog with it. The owner still keeps
    // the dialog above it.
    QFileDialog dialog(nullptr, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(kind_ == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setDefaultSuffix(defaultExt);

    QStringList filters;
    for (const FileFilter &entry : parseFilter(filter))
        filters << entry.description;
    dialog.setNameFilters(filters);
    // filterIndex counts from 1: with two filters, 1 and 2 select one, while 0 or 3 leaves the
    // dialog's own choice.
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(filterIndex - 1));

    const QString folder = startFolder(fileName, initialDir, QDir::currentPath(),
                                       [](const QString &f) { return QFileInfo(f).isDir(); });
    dialog.setDirectory(folder);
    if (!fileName.isEmpty())
        dialog.selectFile(QFileInfo(fileName).fileName());

    if (owner) {
        // Asking for the id creates the native window; before that windowHandle() would be null
        // and no owner could be set.
        dialog.winId();
        if (QWindow *window = dialog.windowHandle())
            window->setTransientParent(owner->windowHandle());
    }

    // Disabling a window takes the focus from its control; it gets it back afterwards.
    const QPointer<QWidget> focused = owner ? owner->focusWidget() : nullptr;
    std::vector<QPointer<QWidget>> disabled;
    // Forms that are already disabled are left out, so that the loop after the dialog does not
    // enable them.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (qobject_cast<Form *>(window) && window->isVisible() && window->isEnabled()) {
            window->setEnabled(false);
            disabled.emplace_back(window);
        }

    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();

    // The dialog runs its own event loop, in which a form may be destroyed; its pointer is then
    // null. Enabling comes before the focus, since a disabled widget cannot take it.
    for (const QPointer<QWidget> &window : disabled)
        if (window)
            window->setEnabled(true);
    if (owner)
        owner->activateWindow();
    if (focused)
        focused->setFocus(Qt::ActiveWindowFocusReason);

    if (!accepted)
        return false;
    fileName = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    // A filter that is not in the list gives -1 and leaves filterIndex alone; the first one gives
    // 0, stored as 1.
    const qsizetype selected = filters.indexOf(dialog.selectedNameFilter());
    if (selected >= 0)
        filterIndex = static_cast<int>(selected) + 1;
    return true;
}

} // namespace corvalen
