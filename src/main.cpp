#include "main.h"

#include "About.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/dialogrules.h"
#include "platform/editcommand.h"
#include "platform/filedialog.h"
#include "platform/imagelist.h"
#include "platform/menu.h"
#include "platform/panel.h"
#include "platform/scaling.h"
#include "platform/statusbar.h"
#include "platform/textareafile.h"
#include "platform/textview/textview.h"
#include "platform/toolbar.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QIcon>
#include <QTimer>

using namespace corvalen;

TForm1 *Form1 = nullptr;

namespace {

const QString untitled = QStringLiteral("untitled.txt");

// The metrics the geometry below was laid out for.
const TextMetrics designMetrics{13, 6};

TextMetrics fontMetricsOf(const QFont &font)
{
    const QFontMetrics metrics(font);
    return {metrics.height(), metrics.averageCharWidth()};
}

DeclaredValues item(const QString &caption, const QString &hint = {}, ShortCut shortCut = scNone,
                    int imageIndex = -1)
{
    DeclaredValues declared;
    declared.caption = caption;
    declared.hint = hint;
    declared.shortCut = shortCut;
    declared.imageIndex = imageIndex;
    return declared;
}

} // namespace

TForm1::TForm1() : Form(QStringLiteral("Form1"))
{
    setWindowTitle(QStringLiteral("Corvalen 1.0"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/key.xpm")));
    setBackgroundRole(QPalette::Window);
    setDesignedGeometry(QRect(0, 707, 152, 1), WindowPosition::DesktopCenter);
    startMaximized = true;

    const TextMetrics metrics = fontMetricsOf(font());

    auto *memo = new TextView(QStringLiteral("Memo1"), client());
    Memo1 = memo;
    // A file dropped on the text opens as Open opens the file chosen in its dialog.
    memo->onFileDropped = [this](const QString &path) {
        if (Application *app = Application::instance())
            app->guard([this, &path] { openFile(path); });
    };

    StatusBar1 = new StatusBar(QStringLiteral("StatusBar1"), client());
    StatusBar1->resize(StatusBar1->width(), scaleVertical(19, designMetrics, metrics));
    StatusBar1->addPanel(untitled);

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
    declareCommands();

    ToolBar1 = new ToolBar(QStringLiteral("ToolBar1"), client());
    ToolBar1->images = ImageList1;
    ToolBar1->resize(ToolBar1->width(), scaleVertical(29, designMetrics, metrics));
    declareToolBar();
    // Scrolling keeps the range at the two bars' heights: 48 at the declared metrics, and
    // scaled with them for another font.
    setScrollRange(0, ToolBar1->height() + StatusBar1->height());

    OpenDialog1 = new FileDialog(QStringLiteral("OpenDialog1"), FileDialog::Kind::Open, this);
    SaveDialog1 = new FileDialog(QStringLiteral("SaveDialog1"), FileDialog::Kind::Save, this);
    for (FileDialog *dialog : {OpenDialog1, SaveDialog1}) {
        dialog->filter = QStringLiteral("Text Files (*.txt)|All Files (*)");
        dialog->defaultExt = QStringLiteral("txt");
    }
    OpenDialog1->title = QStringLiteral("Open File");
    SaveDialog1->title = QStringLiteral("Save As");

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] {
        if (Application *app = Application::instance())
            app->guard([this] { Timer1Timer(Timer1); });
    });
    Timer1->start();

    declareMenu();

    client()->setAlign(ToolBar1, Align::Top);
    client()->setAlign(StatusBar1, Align::Bottom);
    client()->setAlign(memo, Align::Client);
    activeControl = memo;
    onCreate = [this](QObject *sender) { FormCreate(sender); };
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::declareCommands()
{
    auto action = [this](const QString &name, const QString &category, const QString &caption,
                         const QString &hint, int imageIndex, void (TForm1::*handler)(QObject *)) {
        auto *command = ActionList1->add(new Command(name));
        command->category = category;
        command->setCaption(caption);
        command->setHint(hint);
        command->setImageIndex(imageIndex);
        command->onExecute = [this, handler](QObject *sender) { (this->*handler)(sender); };
        return command;
    };
    auto edit = [this](const QString &name, EditCommand::Kind kind, const QString &caption,
                       const QString &hint, int imageIndex, ShortCut shortCut) {
        auto *command = ActionList1->add(new EditCommand(name, kind));
        command->category = QStringLiteral("Edit");
        command->setCaption(caption);
        command->setHint(hint);
        command->setImageIndex(imageIndex);
        command->setShortCut(shortCut);
        return command;
    };
    const QString file = QStringLiteral("File");
    FileNew = action("FileNew", file, "&New", "Create File", 0, &TForm1::FileNewExecute);
    FileOpen = action("FileOpen", file, "&Open", "Open File", 1, &TForm1::FileOpenExecute);
    FileSave = action("FileSave", file, "&Save", "Save File", 2, &TForm1::FileSaveExecute);
    FileSaveAs =
        action("FileSaveAs", file, "Save &As...", "Save File As", -1, &TForm1::FileSaveAsExecute);
    FileExit = action("FileExit", file, "E&xit", "Exit Application", 3, &TForm1::FileExitExecute);
    HelpAbout = action("HelpAbout", "Help", "&About...", "", -1, &TForm1::HelpAboutExecute);
    EditCut1 = edit("EditCut1", EditCommand::Kind::Cut, "Cu&t", "Cut", 4, scCtrl | 'X');
    EditCopy1 = edit("EditCopy1", EditCommand::Kind::Copy, "&Copy", "Copy", 5, scCtrl | 'C');
    EditPaste1 = edit("EditPaste1", EditCommand::Kind::Paste, "&Paste", "Paste", 6, scCtrl | 'V');
}

void TForm1::declareMenu()
{
    MainMenu1 = new MainMenu(QStringLiteral("MainMenu1"), this);
    MainMenu1->images = ImageList1;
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

    File1 = entry(nullptr, "File1", item("Печать", "Основные операции с файлом", scCtrl | 'P'));
    About1 = entry(File1, "About1", item("Новый", "Создать файл", scCtrl | 'N'), FileNew);
    Open1 = entry(File1, "Open1", item("Открыть", "Открыть файл", scCtrl | 'O'), FileOpen);
    Save1 = entry(File1, "Save1", item("Сохранить ", "Сохранить файл", scCtrl | 'S'), FileSave);
    SaveAs1 = entry(File1, "SaveAs1", item("Сохранить как...", "Сохранить как...", scCtrl | 'W'),
                    FileSaveAs);
    N4 = entry(File1, "N4", item("-"));
    Exit1 = entry(File1, "Exit1", item("Выход", "Выход из приложения", keycode::Esc), FileExit);

    Edit1 = entry(nullptr, "Edit1", item("Правка", "Правка документа"));
    Cut1 = entry(Edit1, "Cut1", item("Вырезать", "Вырезать"), EditCut1);
    Copy1 = entry(Edit1, "Copy1", item("Копировать", "Копировать"), EditCopy1);
    Paste1 = entry(Edit1, "Paste1", item("Вставить", "Вставить"), EditPaste1);
    N2 = entry(Edit1, "N2", item("Удалить", "Удалить", keycode::Delete, 7));
    N2->setOnClick([this](QObject *sender) { N2Click(sender); });
    N3 = entry(Edit1, "N3", item("Выделить всё", "Выделить всё", scCtrl | 'A', 9));
    N3->setOnClick([this](QObject *sender) { N3Click(sender); });

    Help1 = entry(nullptr, "Help1", item("Помощь"));
    About2 = entry(Help1, "About2", item("О...", "О бо мне и о проекте", keycode::F1), HelpAbout);

    setMenu(MainMenu1);
}

void TForm1::declareToolBar()
{
    const TextMetrics metrics = fontMetricsOf(font());
    auto button = [this](const QString &name, const DeclaredValues &declared,
                         Command *command = nullptr) {
        auto *toolButton = new ToolButton(name, declared);
        ToolBar1->addItem(toolButton);
        toolButton->setAction(command);
        return toolButton;
    };
    auto both = [](const QString &text) { return item(text, text); };

    ToolButton1 = button("ToolButton1", both("Выход"), FileExit);
    ToolButton2 = button("ToolButton2", both("Новый"), FileNew);
    ToolButton3 = button("ToolButton3", both("Открыть"), FileOpen);
    ToolButton4 = button("ToolButton4", both("Сохранить"), FileSave);
    DeclaredValues separator = item("ToolButton5");
    separator.imageIndex = 4;
    ToolButton5 = new ToolButton("ToolButton5", separator, ToolButton::Style::Separator);
    ToolButton5->declaredWidth = scaleHorizontal(8, designMetrics, metrics);
    ToolBar1->addItem(ToolButton5);
    ToolButton6 = button("ToolButton6", item(" Вырезать", "Вырезать"), EditCut1);
    ToolButton7 = button("ToolButton7", both("Копировать"), EditCopy1);
    ToolButton8 = button("ToolButton8", both("Вставить"), EditPaste1);
    DeclaredValues remove = both("Удалить");
    remove.imageIndex = 7;
    ToolButton9 = button("ToolButton9", remove);
    ToolButton9->setOnClick([this](QObject *sender) { ToolButton9Click(sender); });
    DeclaredValues all = both("Выделить всё");
    all.imageIndex = 9;
    ToolButton10 = button("ToolButton10", all);
    ToolButton10->setOnClick([this](QObject *sender) { ToolButton10Click(sender); });

    Panel1 = new Panel(QStringLiteral("Panel1"));
    ToolBar1->addItem(Panel1, scaleHorizontal(185, designMetrics, metrics));
}

void TForm1::showCurrentFileName()
{
    // Shown as it is: the name is no 8-bit text here.
    StatusBar1->setPanelText(0, CurrentFileName);
}

void TForm1::FormCreate(QObject *)
{
    CurrentFileName = untitled;
    showCurrentFileName();
    Memo1->clear();
}

void TForm1::FileNewExecute(QObject *)
{
    Memo1->clear();
    CurrentFileName = untitled;
    showCurrentFileName();
}

void TForm1::FileOpenExecute(QObject *)
{
    if (!OpenDialog1->execute())
        return;
    openFile(OpenDialog1->fileName);
}

void TForm1::openFile(const QString &path)
{
    loadFromFile(*Memo1, path, CodePage::system());
    CurrentFileName = path;
    showCurrentFileName();
}

void TForm1::FileSaveExecute(QObject *)
{
    if (CurrentFileName == untitled) {
        FileSaveAsExecute(nullptr);
        return;
    }
    saveToFile(*Memo1, CurrentFileName, CodePage::system());
}

void TForm1::FileSaveAsExecute(QObject *)
{
    SaveDialog1->fileName = CurrentFileName;
    SaveDialog1->initialDir = folderPart(CurrentFileName);
    if (!SaveDialog1->execute())
        return;
    saveToFile(*Memo1, SaveDialog1->fileName, CodePage::system());
    CurrentFileName = SaveDialog1->fileName;
    showCurrentFileName();
}

void TForm1::FileExitExecute(QObject *)
{
    closeForm();
}

void TForm1::HelpAboutExecute(QObject *)
{
    if (AboutBox)
        AboutBox->showModal();
}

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
    if (Application *app = Application::instance())
        Panel1->setCaption(clockText(now(), app->formatSettings()));
}
