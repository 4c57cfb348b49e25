#pragma once

#include "shell/form.h"

#include <QDateTime>
#include <functional>

namespace corvalen {
class ActionList;
class Command;
class EditCommand;
class FileDialog;
class ImageList;
class MainMenu;
class MenuItem;
class Panel;
class StatusBar;
class TextArea;
class Timer;
class ToolBar;
class ToolButton;
} // namespace corvalen

// The main window: the editor itself. TForm1, Form1 and the member names below are the
// stored form's; its handlers, the tests and the accessible names rely on them.
class TForm1 : public corvalen::Form {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    // The text area, our own view of the document: no memo control of the toolkit.
    corvalen::TextArea *Memo1;
    corvalen::StatusBar *StatusBar1;
    corvalen::ActionList *ActionList1;
    corvalen::ImageList *ImageList1;
    corvalen::Command *FileNew, *FileOpen, *FileSave, *FileSaveAs, *FileExit;
    corvalen::Command *HelpAbout;
    corvalen::EditCommand *EditCut1, *EditCopy1, *EditPaste1;
    corvalen::MainMenu *MainMenu1;
    // File1 is the File menu, captioned "Печать" ("Print") though it prints nothing; its
    // first item, About1, is New. The About item is About2, in Help1.
    corvalen::MenuItem *File1, *About1, *Open1, *Save1, *SaveAs1, *Exit1;
    corvalen::MenuItem *Edit1, *Cut1, *Copy1, *Paste1;
    corvalen::MenuItem *Help1, *About2;
    corvalen::ToolBar *ToolBar1;
    corvalen::ToolButton *ToolButton1, *ToolButton2, *ToolButton3, *ToolButton4, *ToolButton5,
        *ToolButton6, *ToolButton7, *ToolButton8;
    corvalen::FileDialog *OpenDialog1, *SaveDialog1;
    // Edit's Delete and Select All items (N4 is File's separator), named as the designer
    // numbered them.
    corvalen::MenuItem *N2, *N3;
    corvalen::ToolButton *ToolButton9, *ToolButton10;
    corvalen::Timer *Timer1;
    // Where the clock takes the local date and time from; tests put their own clock here.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    corvalen::MenuItem *N4;
    corvalen::Panel *Panel1;

    void FileNewExecute(QObject *Sender);
    void FileOpenExecute(QObject *Sender);
    void FileSaveExecute(QObject *Sender);
    void FileSaveAsExecute(QObject *Sender);
    void FileExitExecute(QObject *Sender);
    void HelpAboutExecute(QObject *Sender);
    void FormCreate(QObject *Sender);
    void N2Click(QObject *Sender);
    void N3Click(QObject *Sender);
    void Timer1Timer(QObject *Sender);
    void ToolButton9Click(QObject *Sender);
    void ToolButton10Click(QObject *Sender);

    QString currentFileName() const { return CurrentFileName; }

private:
    void declareCommands();
    void declareMenu();
    void declareToolBar();
    // The document's file name, shown in the status bar.
    void setCurrentFileName(const QString &name);
    // Loads the file and makes it the document's, or raises with the document unchanged.
    void openFile(const QString &path);
    void deleteSelection();
    void selectAll();

    QString CurrentFileName;
};

extern TForm1 *Form1;
