#include "filedialog.h"

#include "base/errors.h"
#include "document/dialogrules.h"
#include "document/memorybudget.h"
#include "form.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPointer>
#include <QSettings>
#include <QWindow>

namespace corvalen {

namespace {

// Icons and type names from what a name says, never from what a file holds: reading the
// content of /proc/kmsg, a FIFO or a device to guess its type blocks the program.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override { return standard_.icon(type); }
    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isRoot())
            return standard_.icon(Drive);
        if (info.isDir())
            return standard_.icon(Folder);
        return standard_.icon(File);
    }
    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QStringLiteral("Folder");
        return QMimeDatabase()
            .mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension)
            .comment();
    }

private:
    QFileIconProvider standard_;
};

// Qt's file dialog reads quoted text in the name box as a list of names, whatever the file
// mode. Here the box holds one name, quotes and all.
class NameAsTypedDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    QString chosen() const { return chosen_; }

    void accept() override
    {
        chosen_.clear();
        const auto *box = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = box ? box->text() : QString();
        if (!typed.contains(u'"')) {
            QFileDialog::accept();
            if (result() == Accepted && !selectedFiles().isEmpty())
                chosen_ = selectedFiles().constFirst();
            return;
        }
        QString path = QDir::isAbsolutePath(typed) ? typed : directory().absoluteFilePath(typed);
        const QFileInfo info(path);
        if (info.isDir()) {
            setDirectory(path);
            return;
        }
        if (!defaultSuffix().isEmpty() && !info.fileName().contains(u'.'))
            path += u'.' + defaultSuffix();
        chosen_ = path;
        QDialog::accept();
    }

private:
    QString chosen_;
};

// What Qt's file dialog keeps between its uses (history, sidebar, view), for this run only.
QByteArray &rememberedState()
{
    static QByteArray state;
    return state;
}

// The dialog reads and writes its settings in the user's configuration folder; they are sent
// where no file can ever be, so that nothing of a run is kept for the next one.
void keepDialogSettingsAway()
{
    static const bool once = [] {
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, QStringLiteral("/dev/null/no-settings"));
        return true;
    }();
    (void)once;
}

} // namespace

FileDialog::FileDialog(const QString &name, Kind kind, QObject *owner) : QObject(owner), kind_(kind)
{
    setObjectName(name);
}

bool FileDialog::execute()
{
    // The dialog starts a thread and lists a folder; without room for them it would fail
    // part way, inside the toolkit.
    if (memoryBudget() < (std::int64_t(64) << 20))
        throw EOutOfMemory(QStringLiteral("Out of memory"));
    keepDialogSettingsAway();
    QPointer<QWidget> owner = QApplication::activeWindow();

    // No parent: a disabled parent would disable the dialog with it. The owner still keeps
    // the dialog above it.
    NameOnlyIconProvider icons; // outlives the dialog's model
    NameAsTypedDialog dialog(nullptr, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons);
    dialog.setIconProvider(&icons);
    if (!rememberedState().isEmpty())
        dialog.restoreState(rememberedState());
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(kind_ == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setDefaultSuffix(defaultExt);

    const QStringList filters = parseFilter(filter);
    dialog.setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(filterIndex - 1));

    const QString folder = startFolder(fileName, initialDir, QDir::currentPath(),
                                       [](const QString &f) { return QFileInfo(f).isDir(); });
    dialog.setDirectory(folder);
    if (!fileName.isEmpty())
        dialog.selectFile(QFileInfo(fileName).fileName());

    if (owner) {
        dialog.winId();
        if (QWindow *window = dialog.windowHandle())
            window->setTransientParent(owner->windowHandle());
    }

    // Disabling a window takes the focus from its control; it gets it back afterwards.
    const QPointer<QWidget> focused = owner ? owner->focusWidget() : nullptr;
    std::vector<QPointer<QWidget>> disabled;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (qobject_cast<Form *>(window) && window->isVisible() && window->isEnabled()) {
            window->setEnabled(false);
            disabled.emplace_back(window);
        }

    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.chosen().isEmpty();
    rememberedState() = dialog.saveState();

    for (const QPointer<QWidget> &window : disabled)
        if (window)
            window->setEnabled(true);
    if (owner)
        owner->activateWindow();
    if (focused)
        focused->setFocus(Qt::ActiveWindowFocusReason);

    if (!accepted)
        return false;
    fileName = QFileInfo(dialog.chosen()).absoluteFilePath();
    const qsizetype selected = filters.indexOf(dialog.selectedNameFilter());
    if (selected >= 0)
        filterIndex = static_cast<int>(selected) + 1;
    return true;
}

} // namespace corvalen
