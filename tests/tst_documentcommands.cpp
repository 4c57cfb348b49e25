#include "fixture.h"
#include "sanitized.h"
#include "unprivileged.h"

#include "base/hooks.h"
#include "commands/command.h"
#include "commands/menu.h"
#include "document/codepage.h"
#include "document/filename.h"
#include "shell/filedialog.h"
#include "shell/statusbar.h"
#include "shell/toolbar.h"
#include "textview/textarea.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace corvalen;

namespace {

const QString untitled = QStringLiteral("untitled.txt");
const QString caption = QStringLiteral("Corvalen 1.0");
const QString textFilter = QStringLiteral("Text Files (*.txt)");
const QString allFilter = QStringLiteral("All Files (*)");

enum class Cmd { New, Open, Save, SaveAs };

// What the test saw of a file dialog as it came up.
struct DialogView {
    QString title;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QStringList nameFilters;
    QString selectedNameFilter;
    QString directory;
    QString prefilledName;
    bool widgetBased = false;
    bool singleSelection = false;
    bool mainWindowEnabled = true;
    QStringList history; // the folders the dialog offers to go back to
};

using DialogAction = std::function<void(QFileDialog &)>;

// Types text as key presses, one character at a time, into the focused control.
void typeText(QWidget *widget, const QString &text)
{
    widget->setFocus();
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

QLineEdit *nameBox(QFileDialog &dialog)
{
    return dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

// The dialog's Open or Save button, as the user clicks it.
QPushButton *acceptButton(QFileDialog &dialog)
{
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (!buttons)
        return nullptr;
    return buttons->button(dialog.acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                          : QDialogButtonBox::Save);
}

void confirm(QFileDialog &dialog)
{
    if (QPushButton *button = acceptButton(dialog); button && button->isEnabled())
        button->click();
}

// Picks a filter from the dialog's list with the arrow keys, as a user would.
void chooseFilter(QFileDialog &dialog, const QString &filter)
{
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    if (!combo)
        return;
    for (int i = 0; i < combo->count() && combo->currentText() != filter; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    for (int i = 0; i < combo->count() && combo->currentText() != filter; ++i)
        QTest::keyClick(combo, Qt::Key_Up);
}

// Replaces the name in the name box by typing, then confirms. An empty filter keeps the
// selected one.
DialogAction enter(const QString &name, const QString &filter = QString())
{
    return [name, filter](QFileDialog &dialog) {
        if (!filter.isEmpty())
            chooseFilter(dialog, filter);
        QLineEdit *box = nameBox(dialog);
        if (!box)
            return;
        QApplication::setActiveWindow(&dialog);
        box->clear();
        typeText(box, name);
        if (box->text() == name)
            confirm(dialog);
    };
}

DialogAction acceptPrefilled()
{
    return [](QFileDialog &dialog) { confirm(dialog); };
}

DialogAction pressEscape()
{
    return [](QFileDialog &dialog) {
        QApplication::setActiveWindow(&dialog);
        QLineEdit *box = nameBox(dialog);
        QTest::keyClick(box ? static_cast<QWidget *>(box) : &dialog, Qt::Key_Escape);
    };
}

// Answers the file dialogs that come up while it lives: each is looked at, then handed to
// the action. One the action leaves open is cancelled, and any other modal window is closed,
// so that a test never blocks on a window it did not expect.
class DialogDriver : public QObject {
public:
    explicit DialogDriver(DialogAction action) : action_(std::move(action))
    {
        connect(&poll_, &QTimer::timeout, this, &DialogDriver::poll);
        poll_.start(10);
    }

    QList<DialogView> seen; // one per file dialog, in order
    QStringList unexpected; // other modal windows
    bool accepted = false;  // how the last file dialog closed

    const DialogView &only() const { return seen.constFirst(); }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == current_)
            return;
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            unexpected << QString::fromLatin1(modal->metaObject()->className()) + u' ' +
                              modal->windowTitle();
            if (auto *other = qobject_cast<QDialog *>(modal))
                other->reject();
            else
                modal->close();
            return;
        }
        current_ = dialog;
        seen << observe(*dialog);
        // Run from a timer of its own, so this poll still answers what the action opens.
        QTimer::singleShot(0, dialog, [this, dialog] {
            accepted = false;
            action_(*dialog);
            if (dialog->isVisible())
                dialog->reject();
            else
                accepted = dialog->result() == QDialog::Accepted;
        });
    }

    static DialogView observe(QFileDialog &dialog)
    {
        DialogView view;
        view.title = dialog.windowTitle();
        view.acceptMode = dialog.acceptMode();
        view.nameFilters = dialog.nameFilters();
        view.selectedNameFilter = dialog.selectedNameFilter();
        view.directory = dialog.directory().absolutePath();
        view.widgetBased =
            dialog.testOption(QFileDialog::DontUseNativeDialog) && nameBox(dialog) != nullptr;
        if (QLineEdit *box = nameBox(dialog))
            view.prefilledName = box->text();
        if (auto *list = dialog.findChild<QAbstractItemView *>(QStringLiteral("listView")))
            view.singleSelection = list->selectionMode() == QAbstractItemView::SingleSelection;
        view.mainWindowEnabled = Form1 && Form1->isEnabled();
        view.history = dialog.history();
        return view;
    }

    DialogAction action_;
    QTimer poll_;
    QPointer<QWidget> current_;
};

// A byte literal with its NULs, without the terminating one.
template <qsizetype N> QByteArray raw(const char (&bytes)[N])
{
    return QByteArray(bytes, N - 1);
}

// Root may write any file whatever its mode: while this lives, a test run as root acts as
// 'nobody', so that file rights mean what they mean to a user.
class Unprivileged {
public:
    Unprivileged()
    {
        if (::geteuid() != 0) {
            ok_ = true;
            return;
        }
        if (::setegid(nobodyGid()) != 0)
            return;
        if (::seteuid(nobodyUid()) != 0) {
            (void)::setegid(0);
            return;
        }
        dropped_ = ok_ = true;
    }
    ~Unprivileged()
    {
        if (dropped_) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool dropped_ = false;
};

// Gives a fixture to the user the test acts as while Unprivileged.
bool giveToRunner(const QString &path)
{
    return ::geteuid() != 0 ||
           ::lchown(QFile::encodeName(path).constData(), nobodyUid(), nobodyGid()) == 0;
}

// A FIFO with a writer waiting at its other end: whoever opens it for reading gets its bytes.
// Nothing is timed: the writer waits in open() until a reader comes, and is released at the
// end by a reader of the test's own.
class FifoWithWriter {
public:
    FifoWithWriter(const QString &path, const QByteArray &bytes) : path_(QFile::encodeName(path))
    {
        made_ = ::mkfifo(path_.constData(), 0600) == 0;
        if (made_)
            writer_ = std::thread([this, bytes] {
                const int fd = ::open(path_.constData(), O_WRONLY | O_CLOEXEC);
                if (fd < 0)
                    return;
                if (!released_) {
                    opened_ = true;
                    (void)::write(fd, bytes.constData(), size_t(bytes.size()));
                }
                ::close(fd);
            });
    }
    ~FifoWithWriter()
    {
        if (!writer_.joinable())
            return;
        released_ = true;
        const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer_.join();
        if (fd >= 0)
            ::close(fd);
    }
    FifoWithWriter(const FifoWithWriter &) = delete;
    FifoWithWriter &operator=(const FifoWithWriter &) = delete;

    bool made() const { return made_; }
    // Whether anyone opened the FIFO for reading before the end.
    bool opened() const { return opened_; }

private:
    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> released_{false};
    std::atomic<bool> opened_{false};
    std::thread writer_;
};

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The document as the user sees it.
struct Snapshot {
    QString text;
    bool modified = false;
    QString fileName;
    QString panel;
    QString caption;
};

Snapshot snapshot()
{
    return {memoView().text(), memoView().isModified(), Form1->currentFileName(),
            Form1->StatusBar1->panelText(0), Form1->windowTitle()};
}

// What the dialogs carry over to their next use.
struct DialogMemory {
    QString openName;
    int openFilter;
    int saveFilter;
    bool operator==(const DialogMemory &) const = default;
};

DialogMemory dialogMemory()
{
    return {Form1->OpenDialog1->fileName, Form1->OpenDialog1->filterIndex,
            Form1->SaveDialog1->filterIndex};
}

} // namespace

Q_DECLARE_METATYPE(Cmd)

class TestDocumentCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<ProgramFixture> program_;
    QString oldCurrent_;

    QString path(const QString &relative) const { return tmp_->filePath(relative); }

    void trigger(Cmd cmd)
    {
        MenuItem *item = nullptr;
        switch (cmd) {
        case Cmd::New:
            item = Form1->About1;
            break;
        case Cmd::Open:
            item = Form1->Open1;
            break;
        case Cmd::Save:
            item = Form1->Save1;
            break;
        case Cmd::SaveAs:
            item = Form1->SaveAs1;
            break;
        }
        // As the menu runs a chosen item: an error goes to the error box.
        guard([item] { item->click(); });
    }

    // Runs the command with the dialog answered by the action; the views of the dialogs seen.
    QList<DialogView> run(Cmd cmd, const DialogAction &action, bool *accepted = nullptr)
    {
        DialogDriver driver(action);
        trigger(cmd);
        if (accepted)
            *accepted = driver.accepted;
        if (!driver.unexpected.isEmpty())
            qWarning() << "unexpected modal windows:" << driver.unexpected;
        return driver.unexpected.isEmpty() ? driver.seen : QList<DialogView>{};
    }

    // Opens a file through the open dialog, typed as a name relative to the dialog's folder.
    bool open(const QString &typed, const QString &filter = QString())
    {
        bool accepted = false;
        const QList<DialogView> seen = run(Cmd::Open, enter(typed, filter), &accepted);
        return seen.size() == 1 && accepted;
    }

    void compareSnapshots(const Snapshot &actual, const Snapshot &expected)
    {
        QCOMPARE(actual.text, expected.text);
        QCOMPARE(actual.modified, expected.modified);
        QCOMPARE(actual.fileName, expected.fileName);
        QCOMPARE(actual.panel, expected.panel);
        QCOMPARE(actual.caption, expected.caption);
    }

    void expectDocument(const QString &text, const QString &fileName)
    {
        QCOMPARE(memoView().text(), text);
        QCOMPARE(Form1->currentFileName(), fileName);
        QCOMPARE(Form1->StatusBar1->panelText(0), fileName);
        QCOMPARE(Form1->windowTitle(), caption);
    }

    // The window is usable again once its dialog has gone.
    void expectWindowBack()
    {
        QVERIFY(Form1->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget *>(Form1),
                                  20000);
    }

    void typeIntoDocument(const QString &text)
    {
        QWidget *memo = Form1->Memo1->widget();
        QApplication::setActiveWindow(Form1);
        Form1->Memo1->selectAll();
        typeText(memo, text);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The code page is chosen once, at its first use: a Cyrillic locale makes it CP1251
        // whatever the environment the tests were started in.
        qunsetenv("LC_ALL");
        qputenv("LC_CTYPE", "ru_RU.UTF-8");
        QCOMPARE(CodePage::system().name(), QStringLiteral("CP1251"));
        // A FIFO's writer must not be killed by a reader that went away.
        std::signal(SIGPIPE, SIG_IGN);
    }

    void init()
    {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        QVERIFY(QDir(tmp_->path()).mkpath(QStringLiteral("sub")));
        oldCurrent_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp_->path()));
        program_ = std::make_unique<ProgramFixture>();
    }

    void cleanup()
    {
        program_.reset();
        QDir::setCurrent(oldCurrent_);
        tmp_.reset();
    }

    // The first use of each dialog: nothing chosen yet, so it starts in the working directory
    // with the first filter, over a disabled main window.
    void dialogAtStart_data()
    {
        QTest::addColumn<Cmd>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("prefilled");

        QTest::newRow("save of the untitled document")
            << Cmd::Save << "Save As" << true << untitled;
        QTest::newRow("save as") << Cmd::SaveAs << "Save As" << true << untitled;
        QTest::newRow("open") << Cmd::Open << "Open File" << false << "";
    }
    void dialogAtStart()
    {
        QFETCH(Cmd, command);
        QFETCH(QString, title);
        QFETCH(bool, saving);
        QFETCH(QString, prefilled);
        // The pre-filled name exists, so a cancel that wrote anyway would show.
        QVERIFY(writeBytes(path(untitled), "keep"));
        typeIntoDocument(QStringLiteral("typed"));
        const Snapshot before = snapshot();

        const QList<DialogView> seen = run(command, pressEscape());

        QCOMPARE(seen.size(), 1);
        const DialogView &view = seen.constFirst();
        QCOMPARE(view.title, title);
        QCOMPARE(view.acceptMode, saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(view.nameFilters, QStringList({textFilter, allFilter}));
        QCOMPARE(view.selectedNameFilter, textFilter);
        QCOMPARE(view.directory, tmp_->path());
        QCOMPARE(view.prefilledName, prefilled);
        QVERIFY(view.widgetBased);
        QVERIFY(view.singleSelection);
        QVERIFY(!view.mainWindowEnabled);
        expectWindowBack();
        compareSnapshots(snapshot(), before);
        QCOMPARE(readBytes(path(untitled)), QByteArray("keep"));
        QCOMPARE(program_->errors, QStringList());
        QVERIFY(!program_->app->isTerminated());
    }

    // The name typed in the save dialog, with the default suffix the dialog itself adds.
    void saveAsTypedName_data()
    {
        QTest::addColumn<Cmd>("command");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("existing"); // null: no such file yet
        QTest::addColumn<QString>("saved");       // relative to the working directory
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("no extension gets .txt")
            << Cmd::Save << "report"
            << "abc" << QByteArray() << "report.txt" << QByteArray("abc");
        QTest::newRow("txt extension kept")
            << Cmd::SaveAs << "report.txt"
            << "abc" << QByteArray() << "report.txt" << QByteArray("abc");
        QTest::newRow("other extension kept")
            << Cmd::SaveAs << "notes.md"
            << "abc" << QByteArray() << "notes.md" << QByteArray("abc");
        QTest::newRow("two dots kept")
            << Cmd::Save << "notes.v2.md"
            << "abc" << QByteArray() << "notes.v2.md" << QByteArray("abc");
        QTest::newRow("into a subfolder")
            << Cmd::Save << "sub/inner"
            << "abc" << QByteArray() << "sub/inner.txt" << QByteArray("abc");
        QTest::newRow("existing file overwritten without a question")
            << Cmd::SaveAs << "old"
            << "new" << QByteArray("old content, longer") << "old.txt" << QByteArray("new");
        QTest::newRow("pre-filled name kept")
            << Cmd::Save << untitled << "abc" << QByteArray() << untitled << QByteArray("abc");
        QTest::newRow("empty document saves no bytes")
            << Cmd::SaveAs << "empty"
            << "" << QByteArray("something") << "empty.txt" << QByteArray("");
        QTest::newRow("name outside the code page")
            << Cmd::Save << "日本語"
            << "abc" << QByteArray() << "日本語.txt" << QByteArray("abc");
        // CP1251 after iconv's table.
        QTest::newRow("text in the code page")
            << Cmd::SaveAs << "ru"
            << "Ёжик в тумане" << QByteArray() << "ru.txt"
            << QByteArray("\xa8\xe6\xe8\xea \xe2 \xf2\xf3\xec\xe0\xed\xe5");
        QTest::newRow("character outside the code page lost")
            << Cmd::SaveAs << "lost"
            << "a日b€" << QByteArray() << "lost.txt" << QByteArray("a?b\x88");
    }
    void saveAsTypedName()
    {
        QFETCH(Cmd, command);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(QByteArray, existing);
        QFETCH(QString, saved);
        QFETCH(QByteArray, bytes);
        if (!existing.isNull())
            QVERIFY(writeBytes(path(saved), existing));
        typeIntoDocument(text);
        const QString report = memoView().text();

        bool accepted = false;
        const QList<DialogView> seen = run(command, enter(typed), &accepted);

        QCOMPARE(seen.size(), 1);
        QVERIFY(accepted);
        QCOMPARE(program_->errors, QStringList());
        QCOMPARE(readBytes(path(saved)), bytes);
        expectDocument(report, path(saved));
        // The typed name alone: no second file beside it.
        if (saved != typed)
            QVERIFY(!QFileInfo::exists(path(typed)));
        expectWindowBack();
    }

    // Once the document has a real file, Save writes to it at once, with no dialog.
    void saveWritesWithoutDialog_data()
    {
        QTest::addColumn<Cmd>("origin");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file"); // relative to the working directory
        QTest::addColumn<bool>("deleteFirst");

        QTest::newRow("opened file") << Cmd::Open << "sub/notes.txt"
                                     << "sub/notes.txt" << false;
        QTest::newRow("opened untitled.txt from a folder") << Cmd::Open << "sub/untitled.txt"
                                                           << "sub/untitled.txt" << false;
        QTest::newRow("opened untitled.txt from the working directory")
            << Cmd::Open << untitled << untitled << false;
        QTest::newRow("opened file deleted meanwhile is made again") << Cmd::Open << "sub/notes.txt"
                                                                     << "sub/notes.txt" << true;
        QTest::newRow("saved through the dialog") << Cmd::SaveAs << "report"
                                                  << "report.txt" << false;
        QTest::newRow("pre-filled untitled.txt saved through the dialog")
            << Cmd::Save << untitled << untitled << false;
        QTest::newRow("name outside the code page") << Cmd::SaveAs << "отчёт 日本"
                                                    << "отчёт 日本.txt" << false;
    }
    void saveWritesWithoutDialog()
    {
        QFETCH(Cmd, origin);
        QFETCH(QString, typed);
        QFETCH(QString, file);
        QFETCH(bool, deleteFirst);
        const QString full = path(file);
        if (origin == Cmd::Open) {
            QVERIFY(writeBytes(full, "old"));
            QVERIFY(open(typed));
        } else {
            QCOMPARE(run(origin, enter(typed)).size(), 1);
        }
        QCOMPARE(program_->errors, QStringList());
        QCOMPARE(Form1->currentFileName(), full);
        if (deleteFirst)
            QVERIFY(QFile::remove(full));

        typeIntoDocument(QStringLiteral("new text"));
        const Snapshot before = snapshot();
        DialogDriver driver(pressEscape());
        Form1->ToolButton4->click();

        QVERIFY(driver.seen.isEmpty());
        QVERIFY(driver.unexpected.isEmpty());
        QCOMPARE(program_->errors, QStringList());
        QCOMPARE(readBytes(full), QByteArray("new text"));
        compareSnapshots(snapshot(), before);
        QCOMPARE(Form1->StatusBar1->panelText(0), full);
    }

    // Save As on a document with a file starts beside that file, with its name pre-filled;
    // the filter is the save dialog's own, from its last confirmed use.
    void saveAsStartsAtTheFile_data()
    {
        QTest::addColumn<Cmd>("origin");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("saveFilter");
        QTest::addColumn<bool>("folderGone");
        QTest::addColumn<QString>("start"); // relative to the working directory

        QTest::newRow("loaded with the other filter")
            << Cmd::Open << "sub/doc.md" << allFilter << "sub/doc.md" << textFilter << false
            << "sub";
        QTest::newRow("saved as with the other filter")
            << Cmd::SaveAs << "sub/doc.md" << allFilter << "sub/doc.md" << allFilter << false
            << "sub";
        QTest::newRow("saved as untitled.txt in a folder")
            << Cmd::SaveAs << "sub/untitled.txt" << textFilter << "sub/untitled.txt" << textFilter
            << false << "sub";
        QTest::newRow("folder of the file gone meanwhile")
            << Cmd::Open << "sub/doc.md" << allFilter << "sub/doc.md" << textFilter << true << ".";
    }
    void saveAsStartsAtTheFile()
    {
        QFETCH(Cmd, origin);
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QString, file);
        QFETCH(QString, saveFilter);
        QFETCH(bool, folderGone);
        QFETCH(QString, start);
        if (origin == Cmd::Open)
            QVERIFY(writeBytes(path(file), "content"));
        QCOMPARE(run(origin, enter(typed, filter)).size(), 1);
        QCOMPARE(Form1->currentFileName(), path(file));
        if (folderGone)
            QVERIFY(QDir(path(QFileInfo(file).path())).removeRecursively());
        const QByteArray onDisk = readBytes(path(file));
        typeIntoDocument(QStringLiteral("edited"));
        const Snapshot before = snapshot();

        const QList<DialogView> seen = run(Cmd::SaveAs, pressEscape());

        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.constFirst().title, QStringLiteral("Save As"));
        QCOMPARE(seen.constFirst().directory, QDir::cleanPath(path(start)));
        QCOMPARE(seen.constFirst().prefilledName, QFileInfo(file).fileName());
        QCOMPARE(seen.constFirst().selectedNameFilter, saveFilter);
        compareSnapshots(snapshot(), before);
        QCOMPARE(readBytes(path(file)), onDisk);
        QCOMPARE(program_->errors, QStringList());
    }

    // The open dialog remembers the name and filter of its last confirmed use, whatever the
    // load made of it and whatever the other commands did meanwhile.
    void openRemembersLastChoice_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<Cmd>("between");

        QTest::newRow("loaded") << true << Cmd::Open;
        QTest::newRow("load failed") << false << Cmd::Open;
        QTest::newRow("new in between") << true << Cmd::New;
        QTest::newRow("save as in between") << true << Cmd::SaveAs;
    }
    void openRemembersLastChoice()
    {
        QFETCH(bool, exists);
        QFETCH(Cmd, between);
        const QString chosen = path(QStringLiteral("sub/data.csv"));
        if (exists)
            QVERIFY(writeBytes(chosen, "data"));
        QVERIFY(open(QStringLiteral("sub/data.csv"), allFilter));
        QCOMPARE(program_->errors.size(), exists ? 0 : 1);
        if (between == Cmd::New)
            trigger(Cmd::New);
        else if (between == Cmd::SaveAs)
            QCOMPARE(run(Cmd::SaveAs, enter(QStringLiteral("elsewhere"), textFilter)).size(), 1);

        const QList<DialogView> seen = run(Cmd::Open, pressEscape());

        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.constFirst().title, QStringLiteral("Open File"));
        QCOMPARE(seen.constFirst().directory, path(QStringLiteral("sub")));
        QCOMPARE(seen.constFirst().prefilledName, QStringLiteral("data.csv"));
        QCOMPARE(seen.constFirst().selectedNameFilter, allFilter);
    }

    // After New the save dialog is back in the working directory with "untitled.txt", but
    // keeps the filter of its last confirmed save.
    void saveAfterNew()
    {
        QVERIFY(writeBytes(path(QStringLiteral("sub/doc.txt")), "doc"));
        QVERIFY(open(QStringLiteral("sub/doc.txt")));
        QCOMPARE(run(Cmd::SaveAs, enter(QStringLiteral("copy.txt"), allFilter)).size(), 1);
        QCOMPARE(Form1->currentFileName(), path(QStringLiteral("sub/copy.txt")));

        trigger(Cmd::New);
        const QList<DialogView> seen = run(Cmd::Save, pressEscape());

        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.constFirst().directory, tmp_->path());
        QCOMPARE(seen.constFirst().prefilledName, untitled);
        QCOMPARE(seen.constFirst().selectedNameFilter, allFilter);
        QCOMPARE(program_->errors, QStringList());
    }

    void newClearsTheDocument()
    {
        QVERIFY(writeBytes(path(QStringLiteral("sub/doc.txt")), "line one\r\nline two"));
        QVERIFY(open(QStringLiteral("sub/doc.txt"), allFilter));
        typeIntoDocument(QStringLiteral("unsaved"));
        QVERIFY(memoView().isModified());
        const DialogMemory memory = dialogMemory();

        DialogDriver driver(pressEscape());
        Form1->ToolButton2->click();

        QVERIFY(driver.seen.isEmpty());
        QVERIFY(driver.unexpected.isEmpty());
        expectDocument(QString(), untitled);
        QVERIFY(!memoView().isModified());
        QVERIFY(dialogMemory() == memory);
        QCOMPARE(readBytes(path(QStringLiteral("sub/doc.txt"))),
                 QByteArray("line one\r\nline two"));
        QCOMPARE(program_->errors, QStringList());
    }

    // A cancelled dialog leaves everything as it was, also after the user typed a name and
    // picked the other filter in it.
    void cancelChangesNothing_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<Cmd>("command");
        QTest::addColumn<bool>("cancelButton"); // else the Esc key

        QTest::newRow("open over a loaded document") << true << Cmd::Open << true;
        QTest::newRow("open over a loaded document, Esc") << true << Cmd::Open << false;
        QTest::newRow("save as of a loaded document") << true << Cmd::SaveAs << true;
        QTest::newRow("save of the untitled document") << false << Cmd::Save << true;
        QTest::newRow("save as of the untitled document, Esc") << false << Cmd::SaveAs << false;
    }
    void cancelChangesNothing()
    {
        QFETCH(bool, loaded);
        QFETCH(Cmd, command);
        QFETCH(bool, cancelButton);
        const QString doc = path(QStringLiteral("sub/doc.txt"));
        const QString other = path(QStringLiteral("other.txt"));
        QVERIFY(writeBytes(doc, "on disk"));
        QVERIFY(writeBytes(other, "other"));
        QVERIFY(writeBytes(path(untitled), "untitled"));
        if (loaded)
            QVERIFY(open(QStringLiteral("sub/doc.txt")));
        typeIntoDocument(QStringLiteral("edited"));
        const Snapshot before = snapshot();
        const DialogMemory memory = dialogMemory();

        const QList<DialogView> seen = run(command, [cancelButton](QFileDialog &dialog) {
            chooseFilter(dialog, allFilter);
            if (QLineEdit *box = nameBox(dialog)) {
                QApplication::setActiveWindow(&dialog);
                box->clear();
                typeText(box, QStringLiteral("other.txt"));
            }
            if (!cancelButton) {
                pressEscape()(dialog);
                return;
            }
            const auto boxes = dialog.findChildren<QDialogButtonBox *>();
            if (!boxes.isEmpty())
                if (QPushButton *cancel = boxes.constFirst()->button(QDialogButtonBox::Cancel))
                    cancel->click();
        });

        QCOMPARE(seen.size(), 1);
        compareSnapshots(snapshot(), before);
        QVERIFY(dialogMemory() == memory);
        QCOMPARE(readBytes(doc), QByteArray("on disk"));
        QCOMPARE(readBytes(other), QByteArray("other"));
        QCOMPARE(readBytes(path(untitled)), QByteArray("untitled"));
        QCOMPARE(program_->errors, QStringList());
        expectWindowBack();
    }

    // A name typed in the open dialog, with the default suffix the dialog adds; the modified
    // text it replaces goes without a question.
    void openTypedName_data()
    {
        QTest::addColumn<QString>("typed"); // empty: the file's full path
        QTest::addColumn<QString>("file");  // relative to the working directory

        QTest::newRow("no extension gets .txt") << "notes"
                                                << "notes.txt";
        QTest::newRow("other extension kept") << "data.csv"
                                              << "data.csv";
        QTest::newRow("into a subfolder") << "sub/inner"
                                          << "sub/inner.txt";
        QTest::newRow("full path typed") << ""
                                         << "sub/full.txt";
        QTest::newRow("name outside the code page") << "日本語"
                                                    << "日本語.txt";
    }
    void openTypedName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, file);
        const QString full = path(file);
        QVERIFY(writeBytes(full, "first\r\nsecond"));
        // A file of the typed name itself, which the suffix must pass over.
        if (!typed.isEmpty() && typed != file)
            QVERIFY(writeBytes(path(typed), "without suffix"));
        typeIntoDocument(QStringLiteral("unsaved"));
        QVERIFY(memoView().isModified());

        QVERIFY(open(typed.isEmpty() ? full : typed));

        QCOMPARE(program_->errors, QStringList());
        expectDocument(QStringLiteral("first\nsecond\n"), full);
        QVERIFY(!memoView().isModified());
        QCOMPARE(Form1->OpenDialog1->fileName, full);
        expectWindowBack();
    }

    // A name the open dialog accepts but the load cannot read: the error box, the document
    // as it was, and the name kept for the dialog's next use.
    void openFailure_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file"); // relative to the working directory, or absolute
        QTest::addColumn<QString>("kind");

        QTest::newRow("missing file") << "absent"
                                      << "absent.txt"
                                      << "missing";
        QTest::newRow("file in a missing folder") << "nowhere/absent.txt"
                                                  << "nowhere/absent.txt"
                                                  << "missing";
        QTest::newRow("FIFO with a writer waiting") << "pipe.txt"
                                                    << "pipe.txt"
                                                    << "fifo";
        QTest::newRow("link to an endless device") << "zero.dev"
                                                   << "zero.dev"
                                                   << "device";
        QTest::newRow("directory by the time it is read") << "later"
                                                          << "later.txt"
                                                          << "directory";
    }
    void openFailure()
    {
        QFETCH(QString, typed);
        QFETCH(QString, file);
        QFETCH(QString, kind);
        const QString full = path(file);
        QVERIFY(writeBytes(path(QStringLiteral("doc.txt")), "doc\r\n"));
        QVERIFY(open(QStringLiteral("doc.txt")));
        typeIntoDocument(QStringLiteral("edited"));
        const Snapshot before = snapshot();
        std::unique_ptr<FifoWithWriter> fifo;
        if (kind == u"device")
            QCOMPARE(::symlink("/dev/zero", QFile::encodeName(full).constData()), 0);
        if (kind == u"fifo") {
            fifo = std::make_unique<FifoWithWriter>(full, "from the pipe");
            QVERIFY(fifo->made());
        }

        bool accepted = false;
        const QList<DialogView> seen = run(
            Cmd::Open,
            [&](QFileDialog &dialog) {
                // The chosen name turns into a folder between the dialog and the load.
                if (kind == u"directory")
                    connect(&dialog, &QFileDialog::fileSelected, &dialog,
                            [](const QString &chosen) { QDir().mkpath(chosen); });
                enter(typed)(dialog);
            },
            &accepted);

        QCOMPARE(seen.size(), 1);
        QVERIFY(accepted);
        if (kind == u"directory")
            QVERIFY(QFileInfo(full).isDir());
        QCOMPARE(program_->errors, QStringList(QStringLiteral("Cannot open file ") + full + u'.'));
        compareSnapshots(snapshot(), before);
        QCOMPARE(Form1->OpenDialog1->fileName, full);
        QVERIFY(!program_->app->isTerminated());
        if (fifo)
            QVERIFY2(!fifo->opened(), "the FIFO was opened for reading");
        expectWindowBack();
    }

    // A local file dropped on the text opens as Open opens the file chosen in its dialog:
    // the same load and errors, the same name in the status bar, no question about the edited
    // text; no dialog comes and the open dialog remembers only its own last choice.
    void dropOpensLikeOpen_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // what the text area then holds

        QTest::newRow("a file") << "sub/dropped.txt" << true << QByteArray("\xCF\xF0\xE8\r\nsecond")
                                << QStringLiteral("При\nsecond\n");
        QTest::newRow("an empty file") << "empty.txt" << true << QByteArray() << QString();
        QTest::newRow("a file that is not there") << "gone.txt" << false << QByteArray() << "";
    }
    void dropOpensLikeOpen()
    {
        QFETCH(QString, file);
        QFETCH(bool, exists);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const QString full = path(file);
        if (exists)
            QVERIFY(writeBytes(full, bytes));
        QVERIFY(writeBytes(path(QStringLiteral("doc.txt")), "doc\r\n"));
        QVERIFY(open(QStringLiteral("doc.txt")));
        typeIntoDocument(QStringLiteral("edited"));
        const Snapshot before = snapshot();
        const DialogMemory memory = dialogMemory();

        DialogDriver driver(pressEscape());
        QWidget *memo = Form1->Memo1->widget();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(full)});
        mime.setText(mime.urls().front().toString());
        const QPoint point = memo->rect().center();
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(memo, &enter);
        QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(memo, &drop);
        QVERIFY(drop.isAccepted());

        if (exists) {
            QTRY_COMPARE(Form1->currentFileName(), full);
            expectDocument(text, full);
            QVERIFY(!memoView().isModified());
            QCOMPARE(program_->errors, QStringList());
        } else {
            QTRY_COMPARE(program_->errors,
                         QStringList(QStringLiteral("Cannot open file ") + full + u'.'));
            compareSnapshots(snapshot(), before);
        }
        QVERIFY(driver.seen.isEmpty());
        QVERIFY(driver.unexpected.isEmpty());
        QVERIFY(dialogMemory() == memory);
        QVERIFY(!program_->app->isTerminated());
    }

    // A file that cannot be made or replaced: the error box, the document as it was, and on
    // disk nothing changed and nothing left behind.
    void saveFailure_data()
    {
        QTest::addColumn<Cmd>("command");
        QTest::addColumn<QString>("typed"); // in the save dialog; empty: the pre-filled name
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("setup");

        QTest::newRow("save as into a missing folder") << Cmd::SaveAs << "nowhere/a"
                                                       << "nowhere/a.txt"
                                                       << "";
        QTest::newRow("save after the file's folder went away") << Cmd::Save << ""
                                                                << "gone/doc.txt"
                                                                << "folder gone";
        QTest::newRow("save of a read-only file") << Cmd::Save << ""
                                                  << "ro.txt"
                                                  << "read-only";
        QTest::newRow("save as over a read-only file") << Cmd::SaveAs << ""
                                                       << "ro.txt"
                                                       << "read-only";
    }
    void saveFailure()
    {
        QFETCH(Cmd, command);
        QFETCH(QString, typed);
        QFETCH(QString, file);
        QFETCH(QString, setup);
        const QString full = path(file);
        const QString folder = QFileInfo(full).absolutePath();
        if (!setup.isEmpty()) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(writeBytes(full, "on disk\r\n"));
            QVERIFY(open(file));
        }
        if (setup == u"folder gone")
            QVERIFY(QDir(folder).removeRecursively());
        std::unique_ptr<Unprivileged> user;
        if (setup == u"read-only") {
            QVERIFY(QFile::setPermissions(tmp_->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ReadOther |
                                                            QFile::ExeOther));
            QVERIFY(giveToRunner(tmp_->path()));
            QVERIFY(giveToRunner(full));
            user = std::make_unique<Unprivileged>();
            QVERIFY(user->ok());
            // While writable the same user saves it: only the file's mode differs below.
            typeIntoDocument(QStringLiteral("saved while writable"));
            Form1->ToolButton4->click();
            QCOMPARE(program_->errors, QStringList());
            QCOMPARE(readBytes(full), QByteArray("saved while writable"));
            QVERIFY(QFile::setPermissions(full, QFile::ReadOwner | QFile::ReadOther));
        }
        const QByteArray onDisk = readBytes(full);
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden);
        typeIntoDocument(QStringLiteral("edited"));
        const Snapshot before = snapshot();

        const QList<DialogView> seen =
            run(command, typed.isEmpty() ? acceptPrefilled() : enter(typed));
        user.reset();

        QCOMPARE(seen.size(), command == Cmd::SaveAs ? 1 : 0);
        QCOMPARE(program_->errors,
                 QStringList(QStringLiteral("Cannot create file ") + full + u'.'));
        compareSnapshots(snapshot(), before);
        QCOMPARE(readBytes(full), onDisk);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden), entries);
        if (setup == u"read-only")
            QCOMPARE(QFileInfo(full).permissions() & (QFile::WriteOwner | QFile::WriteOther),
                     QFile::Permissions());
        QVERIFY(!program_->app->isTerminated());
        expectWindowBack();
    }

    // A link stays a link: its target file takes the text, and the document keeps the name
    // the user chose.
    void saveThroughSymlink_data()
    {
        QTest::addColumn<Cmd>("command");
        QTest::addColumn<bool>("targetExists");

        QTest::newRow("save of a file opened through a link") << Cmd::Save << true;
        QTest::newRow("save as onto a link") << Cmd::SaveAs << true;
        QTest::newRow("save as onto a link to a file not made yet") << Cmd::SaveAs << false;
    }
    void saveThroughSymlink()
    {
        QFETCH(Cmd, command);
        QFETCH(bool, targetExists);
        const QString link = path(QStringLiteral("link.txt"));
        const QString target = path(QStringLiteral("sub/real.txt"));
        QCOMPARE(::symlink("sub/real.txt", QFile::encodeName(link).constData()), 0);
        if (targetExists)
            QVERIFY(writeBytes(target, "old"));
        if (command == Cmd::Save)
            QVERIFY(open(QStringLiteral("link.txt")));
        typeIntoDocument(QStringLiteral("new text"));

        const QList<DialogView> seen = run(command, enter(QStringLiteral("link.txt")));

        QCOMPARE(seen.size(), command == Cmd::SaveAs ? 1 : 0);
        QCOMPARE(program_->errors, QStringList());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFile::symLinkTarget(link), target);
        QCOMPARE(readBytes(target), QByteArray("new text"));
        expectDocument(QStringLiteral("new text\n"), link);
    }

    // Open, then Save unedited: the bytes as the file format makes them.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text"); // as the text area reports it; null: not checked
        QTest::addColumn<QByteArray>("saved");

        QTest::newRow("LF lines become CR LF") << QByteArray("one\ntwo\n") << "one\ntwo\n\n"
                                               << QByteArray("one\r\ntwo\r\n");
        QTest::newRow("CR LF lines open without CR")
            << QByteArray("one\r\ntwo\r\n") << "one\ntwo\n\n"
            << QByteArray("one\r\ntwo\r\n");
        QTest::newRow("no final line break added") << QByteArray("one\r\ntwo") << "one\ntwo\n"
                                                   << QByteArray("one\r\ntwo");
        QTest::newRow("lone CR kept") << QByteArray("a\rb\r\nc\r") << "a\rb\nc\r\n"
                                      << QByteArray("a\rb\r\nc\r");
        QTest::newRow("CR CR LF becomes CR LF") << QByteArray("a\r\r\nb") << "a\r\nb\n"
                                                << QByteArray("a\r\nb");
        QTest::newRow("NUL kept") << raw("a\0b\r\n\0") << QString::fromUtf16(u"a\0b\n\0\n", 6)
                                  << raw("a\0b\r\n\0");
        QTest::newRow("mixed breaks")
            << raw("lf\ncrlf\r\ncr\rnul\0end") << QString() << raw("lf\r\ncrlf\r\ncr\rnul\0end");
        // CP1251 after iconv's table: "Привет, мир" and the letter yo.
        QTest::newRow("CP1251 text")
            << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0\r\n\xb8")
            << QStringLiteral("Привет, мир\nё\n")
            << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0\r\n\xb8");
        QTest::newRow("empty lines") << QByteArray("\n\n\n") << "\n\n\n\n"
                                     << QByteArray("\r\n\r\n\r\n");
        QTest::newRow("empty file") << QByteArray("") << "" << QByteArray("");
        QByteArray everyByte;
        for (int b = 0; b < 256; ++b)
            if (b != '\n' && b != '\r')
                everyByte += char(b);
        QTest::newRow("every other byte value") << everyByte << QString() << everyByte;
    }
    void roundTrip()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        QFETCH(QByteArray, saved);
        const QString full = path(QStringLiteral("sub/round.txt"));
        QVERIFY(writeBytes(full, file));

        DialogDriver opening(enter(QStringLiteral("sub/round")));
        Form1->ToolButton3->click();
        QCOMPARE(opening.seen.size(), 1);
        QCOMPARE(program_->errors, QStringList());
        QCOMPARE(Form1->currentFileName(), full);
        QVERIFY(!memoView().isModified());
        if (!text.isNull())
            QCOMPARE(memoView().text(), text);

        QVERIFY(QFile::remove(full));
        Form1->ToolButton4->click();
        QCOMPARE(program_->errors, QStringList());
        QCOMPARE(readBytes(full), saved);
        QCOMPARE(Form1->windowTitle(), caption);
    }

    // A name typed into the name box is the name, whatever it holds: Qt's dialog takes quoted
    // text for a list of names and would write over, or read, another file.
    void namesAreTakenWhole_data()
    {
        QTest::addColumn<Cmd>("command");
        QTest::addColumn<QString>("typed"); // its full path is typed
        QTest::addColumn<QString>("file");  // the file written or read

        QTest::newRow("save as: quotes in the name") << Cmd::SaveAs << "q/my \"draft\" v2.txt"
                                                     << "q/my \"draft\" v2.txt";
        QTest::newRow("save: quoted words, no extension") << Cmd::Save << "q/\"draft\" \"b\""
                                                          << "q/\"draft\" \"b\".txt";
        QTest::newRow("save as: one quote") << Cmd::SaveAs << "q/say \"hi.txt"
                                            << "q/say \"hi.txt";
        QTest::newRow("open: quotes and an apostrophe") << Cmd::Open << "names/it's \"q\".txt"
                                                        << "names/it's \"q\".txt";
        QTest::newRow("open: quoted name of a file in the working folder")
            << Cmd::Open << "names/\"draft.txt\""
            << "names/\"draft.txt\"";
    }
    void namesAreTakenWhole()
    {
        QFETCH(Cmd, command);
        QFETCH(QString, typed);
        QFETCH(QString, file);
        QVERIFY(writeBytes(path("draft.txt"), "IMPORTANT"));
        QVERIFY(QDir(tmp_->path()).mkpath("q"));
        QVERIFY(QDir(tmp_->path()).mkpath("names"));
        QVERIFY(QDir(tmp_->path()).mkpath("q/draft"));
        const bool opening = command == Cmd::Open;
        if (opening)
            QVERIFY(writeBytes(path(file), "from the file"));
        typeIntoDocument(QStringLiteral("new text"));
        const QString report = memoView().text();

        bool accepted = false;
        const QList<DialogView> seen = run(command, enter(path(typed)), &accepted);

        QCOMPARE(seen.size(), 1);
        QVERIFY(accepted);
        QCOMPARE(program_->errors, QStringList());
        QCOMPARE(readBytes(path("draft.txt")), QByteArray("IMPORTANT"));
        if (opening) {
            expectDocument(QStringLiteral("from the file\n"), path(file));
        } else {
            QCOMPARE(readBytes(path(file)), QByteArray("new text"));
            expectDocument(report, path(file));
        }
        QCOMPARE(QDir(path("q")).entryList(QDir::Files | QDir::Hidden),
                 opening ? QStringList() : QStringList{QFileInfo(file).fileName()});
        QCOMPARE(QDir(path("q/draft")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        expectWindowBack();
    }

    // Browsing shows types from names: no file's content is read to guess one, so a file that
    // blocks its reader (/proc/kmsg as root, a FIFO) never stops the program.
    void browsingReadsNoFile_data()
    {
        QTest::addColumn<QString>("folder"); // typed into the name box; relative: in the test's
        QTest::newRow("/proc") << "/proc/";
        QTest::newRow("/sys") << "/sys/";
        QTest::newRow("/dev") << "/dev/";
        QTest::newRow("folder with FIFOs") << "fifos/";
    }
    void browsingReadsNoFile()
    {
        QFETCH(QString, folder);
        QVERIFY(QDir(tmp_->path()).mkpath("fifos"));
        FifoWithWriter text(path("fifos/pipe.txt"), "text");
        FifoWithWriter other(path("fifos/pipe"), "text");
        QVERIFY(text.made() && other.made());
        const QString typed = folder.startsWith(u'/') ? folder : path(folder);
        typeIntoDocument(QStringLiteral("kept"));
        const Snapshot before = snapshot();

        int ticks = 0;
        const QList<DialogView> seen = run(Cmd::Open, [&](QFileDialog &dialog) {
            QLineEdit *box = nameBox(dialog);
            if (!box)
                return;
            auto *model = dialog.findChild<QFileSystemModel *>();
            QVERIFY(model);
            // The model reads a folder's entries, their types and icons on a thread of its
            // own and says when it has them all.
            QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
            QApplication::setActiveWindow(&dialog);
            box->clear();
            typeText(box, typed);                 // the completer lists the folder as it is typed
            QTest::keyClick(box, Qt::Key_Return); // goes into the folder
            QTimer clock;
            QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
            clock.start(20);
            // Until the folder is listed, with every type, and shown; the program kept
            // running meanwhile.
            const QString shown = QDir(typed).absolutePath();
            QTRY_VERIFY_WITH_TIMEOUT(dialog.directory().absolutePath() == shown, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(loaded.cbegin(), loaded.cend(),
                                                 [&](const QList<QVariant> &signal) {
                                                     return QDir(signal.at(0).toString()) ==
                                                            QDir(shown);
                                                 }),
                                     20000);
            for (auto *view : dialog.findChildren<QAbstractItemView *>())
                if (view->isVisible())
                    view->viewport()->repaint();
            QTRY_VERIFY_WITH_TIMEOUT(ticks > 0, 20000);
            QTest::keyClick(box, Qt::Key_Escape);
        });

        QCOMPARE(seen.size(), 1);
        QVERIFY(ticks > 0);
        QVERIFY(!text.opened());
        QVERIFY(!other.opened());
        compareSnapshots(snapshot(), before);
        QCOMPARE(program_->errors, QStringList());
        expectWindowBack();
    }

    // The blank the names' header draws before its text is one pixmap for every paint of every
    // dialog. The style caches an icon's pixmap under the pixmap's own key, so a new one each
    // time (Qt's model makes a new image) is one more entry in the pixmap cache every time.
    void namesHeaderDrawsOneKeptPixmap()
    {
        QSet<qint64> keys;
        int asked = 0;
        auto ask = [&](QFileDialog &dialog) {
            QAbstractItemModel *model = dialog.proxyModel();
            QVERIFY(model);
            for (int i = 0; i < 2; ++i) {
                // As the header takes it.
                const QPixmap blank = qvariant_cast<QPixmap>(
                    model->headerData(0, Qt::Horizontal, Qt::DecorationRole));
                QVERIFY(!blank.isNull());
                keys << blank.cacheKey();
                ++asked;
            }
            pressEscape()(dialog);
        };
        QApplication::setActiveWindow(Form1);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(run(Cmd::Open, ask).size(), 1);
            expectWindowBack();
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(asked, 4);
        QCOMPARE(keys.size(), 1);
        QCOMPARE(program_->errors, QStringList());
    }

    // A dialog that has not the memory to start says so and shows nothing; the document is
    // as it was, and once memory is back the dialog works.
    void dialogWithoutMemoryFailsWithItsMessage_data()
    {
        QTest::addColumn<Cmd>("command");
        QTest::newRow("open") << Cmd::Open;
        QTest::newRow("save as") << Cmd::SaveAs;
    }
    void dialogWithoutMemoryFailsWithItsMessage()
    {
        QFETCH(Cmd, command);
        if (sanitized)
            QSKIP("the address sanitizer's allocator aborts instead of failing an allocation");
        typeIntoDocument(QStringLiteral("kept"));
        const Snapshot before = snapshot();
        long long pages = 0;
        {
            QFile statm(QStringLiteral("/proc/self/statm"));
            QVERIFY(statm.open(QIODevice::ReadOnly));
            pages = statm.readAll().split(' ').value(0).toLongLong();
        }
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_AS, &saved), 0);
        // The soft limit only, so that it can be raised again.
        const rlimit tight{rlim_t(pages * ::sysconf(_SC_PAGESIZE) + (16 << 20)), saved.rlim_max};
        QCOMPARE(::setrlimit(RLIMIT_AS, &tight), 0);
        const QList<DialogView> seen = run(command, pressEscape());
        QCOMPARE(::setrlimit(RLIMIT_AS, &saved), 0);

        QCOMPARE(seen.size(), 0);
        QCOMPARE(program_->errors, QStringList{QStringLiteral("Out of memory.")});
        compareSnapshots(snapshot(), before);
        expectWindowBack();

        program_->errors.clear();
        QCOMPARE(run(command, pressEscape()).size(), 1);
        QCOMPARE(program_->errors, QStringList());
    }

    // The dialogs keep their history for the run only: Qt's settings file is neither written
    // nor read.
    void dialogsKeepNoSettings()
    {
        const QString settings =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/QtProject.conf");
        QFile::remove(settings);
        QVERIFY(writeBytes(path("sub/a.txt"), "a"));
        QVERIFY(open(QStringLiteral("sub/a.txt")));
        const QList<DialogView> seen = run(Cmd::SaveAs, enter(path("b.txt")));
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen.constFirst().history.contains(path("sub")),
                 qPrintable(seen.constFirst().history.join(u'|')));
        QCOMPARE(readBytes(path("b.txt")), QByteArray("a"));
        QVERIFY(!QFileInfo::exists(settings));

        // A settings file left by another program's dialog is not read.
        QVERIFY(QDir().mkpath(QFileInfo(settings).path()));
        QVERIFY(writeBytes(settings, "[FileDialog]\nhistory=file:///planted\n"
                                     "lastVisited=file:///planted\n"));
        const QList<DialogView> next = run(Cmd::Open, pressEscape());
        QFile::remove(settings);
        QCOMPARE(next.size(), 1);
        QVERIFY(!next.constFirst().history.contains(QStringLiteral("/planted")));
        QVERIFY(next.constFirst().directory != QStringLiteral("/planted"));
    }

    // Exit ends the event loop at once: no question, no save, whatever the document holds.
    void exitEndsTheProgram_data()
    {
        QTest::addColumn<QString>("route");

        QTest::newRow("command") << "command";
        QTest::newRow("menu item clicked") << "click";
        QTest::newRow("menu item chosen") << "menu";
        QTest::newRow("toolbar button") << "button";
        QTest::newRow("Esc key") << "esc";
    }
    void exitEndsTheProgram()
    {
        QFETCH(QString, route);
        DialogDriver driver(pressEscape());
        ProgramFixture &program = *program_;
        QTimer::singleShot(0, program.app.get(), [&] {
            typeIntoDocument(QStringLiteral("unsaved"));
            if (route == u"command")
                Form1->FileExit->execute();
            else if (route == u"click")
                Form1->Exit1->click();
            else if (route == u"menu")
                Form1->Exit1->qAction()->trigger();
            else if (route == u"button")
                Form1->ToolButton1->click();
            else
                QTest::keyClick(Form1->Memo1->widget(), Qt::Key_Escape);
        });
        // Only if the program did not end: the event loop would otherwise never return.
        QTimer::singleShot(60000, program.app.get(), [] { QCoreApplication::exit(1); });

        program.app->run();

        QVERIFY(program.app->isTerminated());
        QVERIFY(driver.seen.isEmpty());
        QVERIFY(driver.unexpected.isEmpty());
        QVERIFY(program.errors.isEmpty());
        QCOMPARE(QDir(tmp_->path()).entryList(QDir::Files), QStringList());
    }

    // A file whose name is not UTF-8 (bytes Qt cannot decode, or a CP1251 name) is listed in
    // the dialogs; chosen there it opens, and saves, under its own bytes.
    void namesThatAreNotUtf8_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Cmd>("command");
        QTest::addColumn<bool>("doubleClick"); // else selected, then confirmed

        const QByteArray bad("bad\xe9\xff.txt");
        const QByteArray cp1251("\xcf\xf0\xe8\xe2\xe5\xf2.txt"); // "Привет.txt" in CP1251
        QTest::newRow("open, bytes not UTF-8") << bad << Cmd::Open << false;
        QTest::newRow("open, bytes not UTF-8, double click") << bad << Cmd::Open << true;
        QTest::newRow("open, CP1251 name") << cp1251 << Cmd::Open << false;
        QTest::newRow("save as, bytes not UTF-8") << bad << Cmd::SaveAs << false;
        QTest::newRow("save as, CP1251 name, double click") << cp1251 << Cmd::SaveAs << true;
    }
    void namesThatAreNotUtf8()
    {
        QFETCH(QByteArray, name);
        QFETCH(Cmd, command);
        QFETCH(bool, doubleClick);
        // In the run under another locale: the C library's, as the toolkit set it at start.
        if (qEnvironmentVariableIsSet("CORVALEN_EXPECT_LOCALE"))
            QCOMPARE(QByteArray(std::setlocale(LC_CTYPE, nullptr)),
                     qgetenv("CORVALEN_EXPECT_LOCALE"));
        const QByteArray file = QFile::encodeName(tmp_->path()) + '/' + name;
        // The temporary folder cannot remove what Qt cannot list.
        const auto removeFile = qScopeGuard([&] { ::unlink(file.constData()); });
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "on\r\ndisk", 8), ssize_t(8));
        ::close(fd);
        QVERIFY(writeBytes(path("plain.txt"), "plain"));
        if (command == Cmd::SaveAs)
            typeIntoDocument(QStringLiteral("typed"));

        const QString shown = fileNameText(name);
        QString listed;
        bool accepted = false;
        const QList<DialogView> seen = run(
            command,
            [&](QFileDialog &dialog) {
                auto *view = dialog.findChild<QAbstractItemView *>(QStringLiteral("listView"));
                if (!view)
                    return;
                QApplication::setActiveWindow(&dialog);
                const auto find = [&] {
                    const QModelIndex root = view->rootIndex();
                    for (int row = 0; row < view->model()->rowCount(root); ++row) {
                        const QModelIndex index = view->model()->index(row, 0, root);
                        if (index.data().toString() == shown)
                            return index;
                    }
                    return QModelIndex();
                };
                QTRY_VERIFY_WITH_TIMEOUT(find().isValid(), 10000);
                const QModelIndex index = find();
                listed = index.data().toString();
                view->scrollTo(index);
                const QPoint at = view->visualRect(index).center();
                if (doubleClick) {
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
                    QTRY_VERIFY(!dialog.isVisible());
                } else {
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                    if (QLineEdit *box = nameBox(dialog))
                        QTRY_COMPARE(box->text(), shown);
                    confirm(dialog);
                }
            },
            &accepted);

        QCOMPARE(seen.size(), 1);
        QCOMPARE(listed, shown);
        QVERIFY(accepted);
        QCOMPARE(program_->errors, QStringList());
        const QString full = tmp_->path() + u'/' + shown;
        QCOMPARE(fileNameBytes(Form1->currentFileName()), file);
        if (command == Cmd::Open) {
            expectDocument(QStringLiteral("on\ndisk\n"), full);
        } else {
            QFile saved;
            const int in = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(in >= 0);
            QVERIFY(saved.open(in, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
            QCOMPARE(saved.readAll(), QByteArray("typed"));
        }
        // Nothing was written under another name.
        QCOMPARE(readBytes(path("plain.txt")), QByteArray("plain"));
        QCOMPARE(QDir(tmp_->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"plain.txt"}); // the other name Qt itself cannot list
        expectWindowBack();
    }

    // The same under a CP1251 locale, in a run of this program of its own, since the toolkit
    // reads the locale when it starts.
    void namesThatAreNotUtf8UnderCp1251()
    {
        if (qEnvironmentVariableIsSet("CORVALEN_EXPECT_LOCALE"))
            QSKIP("already the run under the locale");
        QTemporaryDir locales;
        QVERIFY(locales.isValid());
        QProcess define;
        define.start(QStringLiteral("localedef"),
                     {"-i", "ru_RU", "-f", "CP1251", locales.filePath("ru_RU.CP1251")});
        if (!define.waitForFinished(60000) || define.exitCode() != 0)
            QSKIP("localedef cannot make the ru_RU.CP1251 locale here");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LOCPATH", locales.path());
        environment.insert("LC_ALL", "ru_RU.CP1251");
        environment.insert("CORVALEN_EXPECT_LOCALE", "ru_RU.CP1251");
        QProcess charmap;
        charmap.setProcessEnvironment(environment);
        charmap.start(QStringLiteral("locale"), {"charmap"});
        QVERIFY(charmap.waitForFinished(10000));
        QCOMPARE(charmap.readAllStandardOutput().trimmed(), QByteArray("CP1251"));

        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {"-platform", "offscreen", "namesThatAreNotUtf8"});
        QVERIFY(run.waitForFinished(120000));
        const QByteArray log = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, log.constData());
        QVERIFY2(log.contains("Totals: 7 passed, 0 failed"), log.constData());
    }
};

QTEST_MAIN(TestDocumentCommands)
#include "tst_documentcommands.moc"
