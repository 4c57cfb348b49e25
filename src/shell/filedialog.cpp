#include "filedialog.h"

#include "base/errors.h"
#include "document/dialogrules.h"
#include "document/filename.h"
#include "document/memorybudget.h"
#include "form.h"

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QWindow>

#include <algorithm>
#include <dirent.h>
#include <map>
#include <memory>
#include <sys/stat.h>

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

// Qt's file model answers the decoration of the names' header with a new blank image each
// time the header is painted (it keeps the header's text in line with the names after their
// icons). The style caches what it draws of an icon under its pixmap's own key, so each new
// image stays in the process's pixmap cache: a few entries for every dialog shown, never used
// again. One blank, kept for the program's run, is one entry.
QVariant keptHeaderBlank(const QVariant &decoration)
{
    if (decoration.typeId() != QMetaType::QImage)
        return decoration;
    const QImage image = decoration.value<QImage>();
    static QPixmap *kept = nullptr;
    if (!kept) {
        kept = new QPixmap;
        qAddPostRoutine([] {
            delete kept;
            kept = nullptr;
        });
    }
    if (kept->size() != image.size())
        *kept = QPixmap::fromImage(image);
    return *kept;
}

// The names Qt's file model leaves out: it decodes every name as UTF-8 and drops one whose
// bytes are not, since the decoded name leads to no file. Listed here after the model's own
// rows of each folder, under names that keep their bytes (fileNameText). Only files: a folder
// is entered through Qt's model, which cannot go into one of them.
class AllNamesModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    void setSourceModel(QAbstractItemModel *source) override
    {
        QIdentityProxyModel::setSourceModel(source);
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
                [this] { folders_.clear(); });
    }

    // Whether index is one of the names added here; its full path in path.
    bool isAdded(const QModelIndex &index, QString *path = nullptr) const
    {
        const Folder *folder = addedTo(index);
        if (folder && path)
            *path = folder->path + u'/' + entry(index).name;
        return folder != nullptr;
    }

    // The model's name filters or hidden files changed: the added names follow.
    void refilter()
    {
        for (auto &[path, folder] : folders_) {
            std::vector<Entry> now = listed(path);
            const QModelIndex parent = mapFromSource(folder->source);
            const int own = QIdentityProxyModel::rowCount(parent);
            if (!folder->entries.empty()) {
                beginRemoveRows(parent, own, own + int(folder->entries.size()) - 1);
                folder->entries.clear();
                endRemoveRows();
            }
            if (!now.empty()) {
                beginInsertRows(parent, own, own + int(now.size()) - 1);
                folder->entries = std::move(now);
                endInsertRows();
            }
        }
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        if (addedTo(parent))
            return 0;
        const Folder *folder = folderAt(parent);
        return QIdentityProxyModel::rowCount(parent) + (folder ? int(folder->entries.size()) : 0);
    }
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        if (addedTo(parent) || row < 0 || column < 0 || column >= columnCount(parent))
            return {};
        const int own = QIdentityProxyModel::rowCount(parent);
        if (row < own)
            return QIdentityProxyModel::index(row, column, parent);
        const Folder *folder = folderAt(parent);
        if (!folder || row - own >= int(folder->entries.size()))
            return {};
        return createIndex(row, column, const_cast<Folder *>(folder));
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        if (const Folder *folder = addedTo(child))
            return mapFromSource(folder->source);
        return QIdentityProxyModel::parent(child);
    }
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override
    {
        return this->index(row, column, parent(index));
    }
    QModelIndex mapToSource(const QModelIndex &proxy) const override
    {
        return addedTo(proxy) ? QModelIndex() : QIdentityProxyModel::mapToSource(proxy);
    }
    bool hasChildren(const QModelIndex &parent = {}) const override
    {
        return !addedTo(parent) && QIdentityProxyModel::hasChildren(parent);
    }
    bool canFetchMore(const QModelIndex &parent) const override
    {
        return !addedTo(parent) && QIdentityProxyModel::canFetchMore(parent);
    }
    void fetchMore(const QModelIndex &parent) override
    {
        if (!addedTo(parent))
            QIdentityProxyModel::fetchMore(parent);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (addedTo(index))
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        return QIdentityProxyModel::flags(index);
    }
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override
    {
        const QVariant value = QIdentityProxyModel::headerData(section, orientation, role);
        return role == Qt::DecorationRole ? keptHeaderBlank(value) : value;
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        const Folder *folder = addedTo(index);
        if (!folder)
            return QIdentityProxyModel::data(index, role);
        const Entry &item = entry(index);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            switch (index.column()) {
            case 0:
                return item.name;
            case 1:
                return QLocale().formattedDataSize(item.size);
            case 2:
                return QMimeDatabase()
                    .mimeTypeForFile(item.name, QMimeDatabase::MatchExtension)
                    .comment();
            case 3:
                return QLocale().toString(item.modified, QLocale::ShortFormat);
            }
            return {};
        case Qt::DecorationRole:
            if (index.column() == 0)
                if (auto *model = qobject_cast<QFileSystemModel *>(sourceModel());
                    model && model->iconProvider())
                    return model->iconProvider()->icon(QAbstractFileIconProvider::File);
            return {};
        case Qt::TextAlignmentRole:
            return index.column() == 1 ? QVariant(Qt::AlignTrailing | Qt::AlignVCenter)
                                       : QVariant();
        case QFileSystemModel::FilePathRole:
            return folder->path + u'/' + item.name;
        case QFileSystemModel::FileNameRole:
            return item.name;
        }
        return {};
    }

private:
    struct Entry {
        QString name;
        qint64 size = 0;
        QDateTime modified;
    };
    struct Folder {
        QString path;
        QPersistentModelIndex source;
        std::vector<Entry> entries;
    };

    const Folder *addedTo(const QModelIndex &index) const
    {
        if (!index.isValid() || index.model() != this)
            return nullptr;
        for (const auto &[path, folder] : folders_)
            if (folder.get() == index.internalPointer())
                return folder.get();
        return nullptr;
    }
    const Entry &entry(const QModelIndex &index) const
    {
        const Folder *folder = addedTo(index);
        return folder->entries.at(std::size_t(
            index.row() - QIdentityProxyModel::rowCount(mapFromSource(folder->source))));
    }

    // The folder the model's row parent is, with the names added to it: listed the first
    // time it is asked for.
    const Folder *folderAt(const QModelIndex &parent) const
    {
        auto *model = qobject_cast<QFileSystemModel *>(sourceModel());
        const QModelIndex source = mapToSource(parent);
        if (!model || !source.isValid() || !model->isDir(source))
            return nullptr;
        const QString path = model->filePath(source);
        auto &folder = folders_[path];
        if (!folder) {
            folder = std::make_unique<Folder>();
            folder->path = path;
            folder->source = source;
            folder->entries = listed(path);
        }
        return folder.get();
    }

    // The files of the folder whose names Qt cannot read, as the model's filters show them.
    std::vector<Entry> listed(const QString &path) const
    {
        std::vector<Entry> entries;
        auto *model = qobject_cast<QFileSystemModel *>(sourceModel());
        DIR *dir = ::opendir(fileNameBytes(path).constData());
        if (!model || !dir)
            return entries;
        const bool hidden = model->filter() & QDir::Hidden;

        QList<QRegularExpression> patterns;
        if (!model->nameFilterDisables())
            for (const QString &filter : model->nameFilters())
                patterns << QRegularExpression(
                    QRegularExpression::wildcardToRegularExpression(
                        filter, QRegularExpression::UnanchoredWildcardConversion),
                    QRegularExpression::CaseInsensitiveOption);
        while (const dirent *item = ::readdir(dir)) {
            const QByteArray bytes(item->d_name);
            if (QFile::encodeName(QFile::decodeName(bytes)) == bytes)
                continue; // Qt lists it
            struct stat info;
            if (::fstatat(::dirfd(dir), item->d_name, &info, 0) != 0 || S_ISDIR(info.st_mode))
                continue;
            Entry added{fileNameText(bytes), qint64(info.st_size),
                        QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec)};
            if (!hidden && bytes.startsWith('.'))
                continue;
            // Matched as Qt's decoding reads the name: a lone surrogate matches nothing.
            const QString readable = QFile::decodeName(bytes);
            if (!patterns.isEmpty() &&
                std::none_of(patterns.begin(), patterns.end(), [&](const QRegularExpression &p) {
                    return p.match(readable).hasMatch();
                }))
                continue;
            entries.push_back(std::move(added));
        }
        ::closedir(dir);
        std::sort(entries.begin(), entries.end(),
                  [](const Entry &a, const Entry &b) { return a.name < b.name; });
        return entries;
    }

    mutable std::map<QString, std::unique_ptr<Folder>> folders_;
};

// Qt's dialog takes a name only from its own model's rows: a chosen name that was added is
// put into the name box, and a double click or Return on it confirms it.
class AddedNamesChooser : public QObject {
public:
    AddedNamesChooser(QFileDialog &dialog, AllNamesModel &model)
        : QObject(&dialog), dialog_(dialog), model_(model)
    {
        for (const char *name : {"listView", "treeView"})
            if (auto *view = dialog.findChild<QAbstractItemView *>(QLatin1String(name))) {
                view->installEventFilter(this);
                view->viewport()->installEventFilter(this);
                views_.push_back({view, view->viewport()});
                connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                        [this, view] { selected(view); });
            }
        connect(&dialog, &QFileDialog::filterSelected, this, [this] { model_.refilter(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only these two events; a view going away still sends others on its way out.
        const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
        const bool enter = event->type() == QEvent::KeyPress &&
                           (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return ||
                            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter);
        if (!doubleClick && !enter)
            return false;
        for (const auto &[view, viewport] : views_) {
            QModelIndex index;
            if (doubleClick && watched == viewport)
                index = view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            else if (enter && watched == view)
                index = view->currentIndex();
            if (index.isValid() && model_.isAdded(index)) {
                putInNameBox(index);
                QMetaObject::invokeMethod(&dialog_, "accept", Qt::QueuedConnection);
                return true;
            }
        }
        return false;
    }

private:
    void selected(QAbstractItemView *view)
    {
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        if (rows.size() == 1 && model_.isAdded(rows.constFirst()))
            putInNameBox(rows.constFirst());
    }
    void putInNameBox(const QModelIndex &index)
    {
        auto *box = dialog_.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (box)
            box->setText(index.siblingAtColumn(0).data().toString());
    }

    QFileDialog &dialog_;
    AllNamesModel &model_;
    std::vector<std::pair<QAbstractItemView *, QObject *>> views_; // and its viewport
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
    auto *allNames = new AllNamesModel(&dialog);
    dialog.setProxyModel(allNames);
    new AddedNamesChooser(dialog, *allNames);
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
