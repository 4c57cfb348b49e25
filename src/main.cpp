/*
 * Builds the main window of a text editor and carries out its commands. The constructor makes the
 * parts in the order they need each other: the pictures, the commands that index them, then the
 * tool bar and the menu that point at the commands. A menu item and a button for the same job
 * share one command, except for delete and select-all, whose click handlers meet in
 * deleteSelection() and selectAll(). CurrentFileName decides where saving goes and changes through
 * setCurrentFileName(), which keeps the status bar in step. A timer refreshes the clock on the
 * tool bar.
 */
#include "main.h"

#include "About.h"
#include "base/hooks.h"
#include "commands/editcommand.h"
#include "commands/imagelist.h"
#include "commands/menu.h"
#include "document/codepage.h"
#include "document/dialogrules.h"
#include "shell/application.h"
#include "shell/filedialog.h"
#include "shell/panel.h"
#include "shell/scaling.h"
#include "shell/statusbar.h"
#include "shell/timer.h"
#include "shell/toolbar.h"
#include "textview/textareafile.h"
#include "textview/textview.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QIcon>

using namespace corvalen;

TForm1 *Form1 = nullptr;

namespace {

// Besides being the name shown at first, this marks a text that has no file yet: FileSaveExecute()
// compares CurrentFileName with it and asks for a name on a match.
const QString untitled = QStringLiteral("untitled.txt");

// The metrics the geometry below was laid out for.
const TextMetrics designMetrics{13, 6};

// The window as stored: what restoring it from maximized gives, 152 by 1 pixels inside the
// frame; the centring replaces its left and top.
constexpr QRect restoredGeometry(0, 707, 152, 1);
// The bars and the tool bar's items as stored, in pixels at the design metrics; another font
// scales them.
constexpr int statusBarHeight = 19;
constexpr int toolBarHeight = 29;
constexpr int separatorWidth = 8;
constexpr int clockWidth = 185;

// Gives height first and average character width second, the order in which designMetrics holds
// its 13 and 6. The scale functions are given both, so the two must be measured alike.
TextMetrics fontMetricsOf(const QFont &font)
{
    const QFontMetrics metrics(font);
    return {metrics.height(), metrics.averageCharWidth()};
}

} // namespace

TForm1::TForm1() : Form(QStringLiteral("Form1"))
{
    setWindowTitle(QStringLiteral("Corvalen 1.0"));
    setWindowIcon(QIcon(readPicture(QStringLiteral(":/pictures/key.xpm"))));
    setBackgroundRole(QPalette::Window);
    setDesignedGeometry(restoredGeometry, WindowPosition::DesktopCenter);
    startMaximized = true;

    const TextMetrics metrics = fontMetricsOf(font());

    auto *memo = new TextView(QStringLiteral("Memo1"), client());
    Memo1 = memo;
    // A file dropped on the text opens as Open opens the file chosen in its dialog.
    memo->onFileDropped = [this](const QString &path) { guard([this, &path] { openFile(path); }); };

    StatusBar1 = new StatusBar(QStringLiteral("StatusBar1"), client());
    StatusBar1->resize(StatusBar1->width(), scaleVertical(statusBarHeight, designMetrics, metrics));
    // This is panel 0, the one setCurrentFileName() writes to, so it has to be added before any
    // call of that method.
    StatusBar1->addPanel(untitled);

    // The order is part of the declarations below, which name pictures by position: 0 new, 1 open,
    // 2 save, 3 exit, 4 cut, 5 copy, 6 paste, 7 delete, 9 select all. Inserting a picture anywhere
    // but at the end shifts these numbers, and each imageIndex must then follow.
    ImageList1 = new ImageList(
        QStringLiteral("ImageList1"),
        {QStringLiteral(":/pictures/new.xpm"), QStringLiteral(":/pictures/open.xpm"),
         QStringLiteral(":/pictures/save.xpm"), QStringLiteral(":/pictures/exit.xpm"),
         QStringLiteral(":/pictures/cut.xpm"), QStringLiteral(":/pictures/copy.xpm"),
         QStringLiteral(":/pictures/paste.xpm"), QStringLiteral(":/pictures/delete.xpm"),
         QStringLiteral(":/pictures/delete-grey.xpm"), QStringLiteral(":/pictures/selectall.xpm"),
         QStringLiteral(":/pictures/selectall-grey.xpm"), QStringLiteral(":/pictures/sheet.xpm"),
         QStringLiteral(":/pictures/printer.xpm")},
        this);
    ActionList1 = new ActionList(QStringLiteral("ActionList1"), this);
    ActionList1->images = ImageList1;
    actionList = ActionList1;
    // Needs ActionList1, which it adds to, and must run before declareToolBar() and declareMenu():
    // both pass on the command pointers set here, and a command not yet made could not be
    // attached.
    declareCommands();

    ToolBar1 = new ToolBar(QStringLiteral("ToolBar1"), client());
    ToolBar1->images = ImageList1;
    ToolBar1->resize(ToolBar1->width(), scaleVertical(toolBarHeight, designMetrics, metrics));
    declareToolBar();
    // Scrolling keeps the range at the two bars' heights: 48 at the declared metrics, and
    // scaled with them for another font.
    setScrollRange(0, ToolBar1->height() + StatusBar1->height());

    OpenDialog1 = new FileDialog(QStringLiteral("OpenDialog1"), FileDialog::Kind::Open, this);
    SaveDialog1 = new FileDialog(QStringLiteral("SaveDialog1"), FileDialog::Kind::Save, this);
    // Both dialogs offer the same filter and default extension; only their titles differ.
    for (FileDialog *dialog : {OpenDialog1, SaveDialog1}) {
        dialog->filter = QStringLiteral("Text Files (*.txt)|All Files (*)");
        dialog->defaultExt = QStringLiteral("txt");
    }
    OpenDialog1->title = QStringLiteral("Open File");
    SaveDialog1->title = QStringLiteral("Save As");

    Timer1 = new Timer(QStringLiteral("Timer1"), 500, this);
    Timer1->onTimer = [this](QObject *sender) { Timer1Timer(sender); };
    // The timer starts after declareToolBar() has made Panel1, which Timer1Timer() writes to
    // without a check.
    Timer1->start();

    declareMenu();

    client()->setAlign(ToolBar1, Align::Top);
    client()->setAlign(StatusBar1, Align::Bottom);
    client()->setAlign(memo, Align::Client);
    activeControl = memo;
    // The starting text and file name are set in FormCreate(), not here; the constructor only puts
    // the parts in place.
    onCreate = [this](QObject *sender) { FormCreate(sender); };
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::declareCommands()
{
    // The steps common to both kinds of command. The command joins the list before its values are
    // set, and the same pointer comes back so that the callers below can finish it and store it in
    // a field.
    const auto declare = [this](Command *command, const QString &category,
                                const DeclaredValues &declared) {
        ActionList1->add(command);
        command->category = category;
        command->setCaption(declared.caption);
        command->setHint(declared.hint);
        command->setImageIndex(declared.imageIndex);
        command->setShortCut(declared.shortCut);
        return command;
    };
    const auto action = [this, &declare](const QString &name, const QString &category,
                                         const DeclaredValues &declared,
                                         void (TForm1::*handler)(QObject *)) {
        Command *command = declare(new Command(name), category, declared);
        // Captures the handler by value, since this function's locals are gone by the time a
        // command runs. The command calls back into this form, so it must not be executed after
        // the form is destroyed.
        command->onExecute = [this, handler](QObject *sender) { (this->*handler)(sender); };
        return command;
    };
    const auto edit = [&declare](const QString &name, EditCommand::Kind kind,
                                 const DeclaredValues &declared) {
        // The cast holds because declare() returns the very pointer it was given, here a new
        // EditCommand. No onExecute is set for these: the kind tells the command what to do.
        return static_cast<EditCommand *>(declare(new EditCommand(name, kind), "Edit", declared));
    };
    const QString file = QStringLiteral("File");
    FileNew = action("FileNew", file, {.caption = "&New", .hint = "Create File", .imageIndex = 0},
                     &TForm1::FileNewExecute);
    FileOpen = action("FileOpen", file, {.caption = "&Open", .hint = "Open File", .imageIndex = 1},
                      &TForm1::FileOpenExecute);
    FileSave = action("FileSave", file, {.caption = "&Save", .hint = "Save File", .imageIndex = 2},
                      &TForm1::FileSaveExecute);
    // With no imageIndex given, this command keeps the default of DeclaredValues, as HelpAbout
    // does. The file commands declare no shortcut either; theirs stand on the menu items.
    FileSaveAs = action("FileSaveAs", file, {.caption = "Save &As...", .hint = "Save File As"},
                        &TForm1::FileSaveAsExecute);
    FileExit =
        action("FileExit", file, {.caption = "E&xit", .hint = "Exit Application", .imageIndex = 3},
               &TForm1::FileExitExecute);
    HelpAbout = action("HelpAbout", "Help", {.caption = "&About..."}, &TForm1::HelpAboutExecute);
    EditCut1 = edit("EditCut1", EditCommand::Kind::Cut,
                    {.caption = "Cu&t", .hint = "Cut", .imageIndex = 4, .shortCut = scCtrl | 'X'});
    EditCopy1 =
        edit("EditCopy1", EditCommand::Kind::Copy,
             {.caption = "&Copy", .hint = "Copy", .imageIndex = 5, .shortCut = scCtrl | 'C'});
    EditPaste1 =
        edit("EditPaste1", EditCommand::Kind::Paste,
             {.caption = "&Paste", .hint = "Paste", .imageIndex = 6, .shortCut = scCtrl | 'V'});
}

void TForm1::declareMenu()
{
    MainMenu1 = new MainMenu(QStringLiteral("MainMenu1"), this);
    MainMenu1->images = ImageList1;
    // A null parent puts the item on the menu bar itself, any other parent makes it an entry of
    // that item. The command is optional: headings go without one, and so do items that get a
    // click handler afterwards.
    auto entry = [this](MenuItem *parent, const QString &name, const DeclaredValues &declared,
                        Command *command = nullptr) {
        auto *menuItem = new MenuItem(name, declared, this);
        if (parent)
            parent->add(menuItem);
        else
            MainMenu1->add(menuItem);
        menuItem->setAction(command);
        return menuItem;
    };

    File1 = entry(
        nullptr, "File1",
        {.caption = "Печать", .hint = "Основные операции с файлом", .shortCut = scCtrl | 'P'});
    // The field names are no guide to the jobs here: About1 carries FileNew, while About2 in the
    // last menu carries HelpAbout. Go by the command passed in.
    About1 = entry(File1, "About1",
                   {.caption = "Новый", .hint = "Создать файл", .shortCut = scCtrl | 'N'}, FileNew);
    Open1 =
        entry(File1, "Open1",
              {.caption = "Открыть", .hint = "Открыть файл", .shortCut = scCtrl | 'O'}, FileOpen);
    Save1 = entry(File1, "Save1",
                  {.caption = "Сохранить ", .hint = "Сохранить файл", .shortCut = scCtrl | 'S'},
                  FileSave);
    SaveAs1 =
        entry(File1, "SaveAs1",
              {.caption = "Сохранить как...", .hint = "Сохранить как...", .shortCut = scCtrl | 'W'},
              FileSaveAs);
    N4 = entry(File1, "N4", {.caption = "-"});
    Exit1 = entry(File1, "Exit1",
                  {.caption = "Выход", .hint = "Выход из приложения", .shortCut = keycode::Esc},
                  FileExit);

    Edit1 = entry(nullptr, "Edit1", {.caption = "Правка", .hint = "Правка документа"});
    Cut1 = entry(Edit1, "Cut1", {.caption = "Вырезать", .hint = "Вырезать"}, EditCut1);
    Copy1 = entry(Edit1, "Copy1", {.caption = "Копировать", .hint = "Копировать"}, EditCopy1);
    Paste1 = entry(Edit1, "Paste1", {.caption = "Вставить", .hint = "Вставить"}, EditPaste1);
    // No command stands behind this item or N3, so picture, shortcut and click handler are all
    // given here. The tool bar's counterparts, ToolButton9 and ToolButton10, repeat the picture
    // numbers and must be changed along with them.
    N2 = entry(
        Edit1, "N2",
        {.caption = "Удалить", .hint = "Удалить", .imageIndex = 7, .shortCut = keycode::Delete});
    N2->setOnClick([this](QObject *sender) { N2Click(sender); });
    N3 = entry(Edit1, "N3",
               {.caption = "Выделить всё",
                .hint = "Выделить всё",
                .imageIndex = 9,
                .shortCut = scCtrl | 'A'});
    N3->setOnClick([this](QObject *sender) { N3Click(sender); });

    Help1 = entry(nullptr, "Help1", {.caption = "Помощь"});
    About2 = entry(Help1, "About2",
                   {.caption = "О...", .hint = "О бо мне и о проекте", .shortCut = keycode::F1},
                   HelpAbout);

    setMenu(MainMenu1);
}

void TForm1::declareToolBar()
{
    // Measured from the form's font as in the constructor, so that the widths here and the bar
    // heights there are scaled from the same metrics.
    const TextMetrics metrics = fontMetricsOf(font());
    // Buttons join the bar in the order of these calls, so moving a call moves the button. As with
    // the menu entries, the command may be left out and a click handler set instead.
    auto button = [this](const QString &name, const DeclaredValues &declared,
                         Command *command = nullptr) {
        auto *toolButton = new ToolButton(name, declared);
        ToolBar1->addItem(toolButton);
        toolButton->setAction(command);
        return toolButton;
    };
    ToolButton1 = button("ToolButton1", {.caption = "Выход", .hint = "Выход"}, FileExit);
    ToolButton2 = button("ToolButton2", {.caption = "Новый", .hint = "Новый"}, FileNew);
    ToolButton3 = button("ToolButton3", {.caption = "Открыть", .hint = "Открыть"}, FileOpen);
    ToolButton4 = button("ToolButton4", {.caption = "Сохранить", .hint = "Сохранить"}, FileSave);
    // Made without the helper above, which has no way to pass a style. The width of 8 is for the
    // design metrics and is scaled before the item joins the bar.
    ToolButton5 = new ToolButton("ToolButton5", {.caption = "ToolButton5", .imageIndex = 4},
                                 ToolButton::Style::Separator);
    ToolButton5->declaredWidth = scaleHorizontal(separatorWidth, designMetrics, metrics);
    ToolBar1->addItem(ToolButton5);
    ToolButton6 = button("ToolButton6", {.caption = " Вырезать", .hint = "Вырезать"}, EditCut1);
    ToolButton7 = button("ToolButton7", {.caption = "Копировать", .hint = "Копировать"}, EditCopy1);
    ToolButton8 = button("ToolButton8", {.caption = "Вставить", .hint = "Вставить"}, EditPaste1);
    ToolButton9 = button("ToolButton9", {.caption = "Удалить", .hint = "Удалить", .imageIndex = 7});
    ToolButton9->setOnClick([this](QObject *sender) { ToolButton9Click(sender); });
    ToolButton10 = button("ToolButton10",
                          {.caption = "Выделить всё", .hint = "Выделить всё", .imageIndex = 9});
    ToolButton10->setOnClick([this](QObject *sender) { ToolButton10Click(sender); });

    // The clock's place, last on the bar. Its width is fixed from clockWidth, 185 at the design
    // metrics, and its text comes from Timer1Timer().
    Panel1 = new Panel(QStringLiteral("Panel1"));
    ToolBar1->addItem(Panel1, scaleHorizontal(clockWidth, designMetrics, metrics));
}

// Every change of the name goes through here, so the field and the status bar can't drift apart.
// It stores and shows the name only; reading or writing the file is up to the caller.
void TForm1::setCurrentFileName(const QString &name)
{
    CurrentFileName = name;
    // Shown as it is: the name is no 8-bit text here.
    StatusBar1->setPanelText(0, CurrentFileName);
}

void TForm1::FormCreate(QObject *)
{
    setCurrentFileName(untitled);
    Memo1->clear();
}

void TForm1::FileNewExecute(QObject *)
{
    Memo1->clear();
    setCurrentFileName(untitled);
}

void TForm1::FileOpenExecute(QObject *)
{
    // Cancelling the dialog leaves the text and the current name as they were.
    if (!OpenDialog1->execute())
        return;
    openFile(OpenDialog1->fileName);
}

// The common path of the Open command and of a file dropped on the text. The name changes only
// after the load has returned: if loading throws, CurrentFileName still names the earlier file,
// and the next save does not go to the one that failed.
void TForm1::openFile(const QString &path)
{
    loadFromFile(*Memo1, path, CodePage::system());
    setCurrentFileName(path);
}

void TForm1::FileSaveExecute(QObject *)
{
    // The comparison is with the whole string, so a file called untitled.txt that was chosen with
    // its folder in the name is saved directly. The null sender is fine, as the handler ignores
    // it.
    if (CurrentFileName == untitled) {
        FileSaveAsExecute(nullptr);
        return;
    }
    saveToFile(*Memo1, CurrentFileName, CodePage::system());
}

void TForm1::FileSaveAsExecute(QObject *)
{
    // The dialog starts from the current name and its folder on each call, replacing whatever an
    // earlier use left in it.
    SaveDialog1->fileName = CurrentFileName;
    SaveDialog1->initialDir = folderPart(CurrentFileName);
    if (!SaveDialog1->execute())
        return;
    // Writes first and takes over the new name afterwards, so a save that throws leaves the
    // document tied to its former name. From then on FileSaveExecute() writes to the new file
    // without asking.
    saveToFile(*Memo1, SaveDialog1->fileName, CodePage::system());
    setCurrentFileName(SaveDialog1->fileName);
}

void TForm1::FileExitExecute(QObject *)
{
    closeForm();
}

void TForm1::HelpAboutExecute(QObject *)
{
    // The box is made the first time it is asked for: nothing shows it before, and its title
    // fonts, which the system may lack, cost a search through the font fallbacks.
    if (!AboutBox)
        if (Application *app = Application::instance())
            app->createForm(AboutBox);
    // Tested again because the box can still be null here: without an Application instance nothing
    // was created, and the command then does nothing.
    if (AboutBox)
        AboutBox->showModal();
}

// Shared by N2Click() and ToolButton9Click(), so the menu and the tool bar behave alike. With
// nothing selected the text is left untouched.
void TForm1::deleteSelection()
{
    if (Memo1->hasSelection())
        Memo1->deleteSelection();
}

void TForm1::selectAll()
{
    Memo1->selectAll();
}

void TForm1::N2Click(QObject *)
{
    deleteSelection();
}

void TForm1::ToolButton9Click(QObject *)
{
    deleteSelection();
}

void TForm1::N3Click(QObject *)
{
    selectAll();
}

void TForm1::ToolButton10Click(QObject *)
{
    selectAll();
}

void TForm1::Timer1Timer(QObject *)
{
    // The settings are asked for on every tick, so the text follows whatever the application holds
    // at that moment. During the first second after midnight the panel shows the date alone, since
    // clockText() leaves out a time of 0:00:00. Without an Application the caption stays as it is.
    if (Application *app = Application::instance())
        Panel1->setCaption(clockText(now(), app->formatSettings()));
}
