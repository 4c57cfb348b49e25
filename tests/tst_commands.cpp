/*
 * Checks what the main window's menu items and tool buttons show once they are linked to commands,
 * and when those commands run. Tests that need the window build a ProgramFixture first and then
 * reach everything through Form1. The table-driven ones list the caption, hint, picture and
 * shortcut that result when an item's own values are laid over its command's. The others change or
 * run commands and watch the linked items, or send input and count the idle steps that bring the
 * edit commands up to date.
 */
#include "fixture.h"

#include "commands/editcommand.h"
#include "commands/menu.h"
#include "shell/panel.h"
#include "shell/timer.h"
#include "shell/toolbar.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

using namespace corvalen;

// What every linked item and button of the main window shows after linking.
class TestCommands : public QObject {
    Q_OBJECT
private slots:
    // The values are those after linking, whether they come from the item or from its command. An
    // image index of -1 means no picture, a shortcut of 0 means none, and an empty command means
    // the item is linked to none.
    void menuItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<int>("imageIndex");
        QTest::addColumn<int>("shortCut");
        QTest::addColumn<QString>("command");
        // The item's name says nothing about its task: About1 is linked to FileNew. FileNew itself
        // has no shortcut (see commandFields), so 16462 is the item's own.
        QTest::newRow("About1") << "About1"
                                << "Новый"
                                << "Создать файл" << 0 << 16462 << "FileNew";
        QTest::newRow("Open1") << "Open1"
                               << "Открыть"
                               << "Открыть файл" << 1 << 16463 << "FileOpen";
        // The blank at the end is part of the expected caption, so nothing on the way may trim it.
        QTest::newRow("Save1 keeps its trailing blank")
            << "Save1"
            << "Сохранить "
            << "Сохранить файл" << 2 << 16467 << "FileSave";
        QTest::newRow("SaveAs1 has no picture")
            << "SaveAs1"
            << "Сохранить как..."
            << "Сохранить как..." << -1 << 16471 << "FileSaveAs";
        QTest::newRow("N4 separator") << "N4"
                                      << "-"
                                      << "" << -1 << 0 << "";
        QTest::newRow("Exit1") << "Exit1"
                               << "Выход"
                               << "Выход из приложения" << 3 << 4096 << "FileExit";
        // 16472 is also the shortcut of EditCut1 in commandFields; tooltipText_data shows it
        // written as Ctrl+X.
        QTest::newRow("Cut1 takes the command's shortcut")
            << "Cut1"
            << "Вырезать"
            << "Вырезать" << 4 << 16472 << "EditCut1";
        QTest::newRow("Copy1") << "Copy1"
                               << "Копировать"
                               << "Копировать" << 5 << 16451 << "EditCopy1";
        QTest::newRow("Paste1") << "Paste1"
                                << "Вставить"
                                << "Вставить" << 6 << 16470 << "EditPaste1";
        QTest::newRow("N2") << "N2"
                            << "Удалить"
                            << "Удалить" << 7 << 4103 << "";
        QTest::newRow("N3") << "N3"
                            << "Выделить всё"
                            << "Выделить всё" << 9 << 16449 << "";
        // The command's caption is "&About..." and it has neither hint nor shortcut, so all the
        // text and the 4144 here belong to the item.
        QTest::newRow("About2 keeps its own caption")
            << "About2"
            << "О..."
            << "О бо мне и о проекте" << -1 << 4144 << "HelpAbout";
        // A title can carry a shortcut too, but menuItems() expects it not to be shown.
        QTest::newRow("File1 title") << "File1"
                                     << "Печать"
                                     << "Основные операции с файлом" << -1 << 16464 << "";
        QTest::newRow("Edit1 title") << "Edit1"
                                     << "Правка"
                                     << "Правка документа" << -1 << 0 << "";
        QTest::newRow("Help1 title") << "Help1"
                                     << "Помощь"
                                     << "" << -1 << 0 << "";
    }
    void menuItems()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(int, imageIndex);
        QFETCH(int, shortCut);
        QFETCH(QString, command);
        // Built anew for each row, so no row sees changes made by another.
        ProgramFixture program(false);
        // Finds the item by object name and type; the result is null if either does not fit.
        auto *item = Form1->findChild<MenuItem *>(name);
        QVERIFY(item);
        QCOMPARE(item->link().caption(), caption);
        QCOMPARE(item->link().hint(), hint);
        QCOMPARE(item->link().imageIndex(), imageIndex);
        QCOMPARE(int(item->link().shortCut()), shortCut);
        // An item without a command gives an empty string, which matches the empty column.
        QCOMPARE(item->action() ? item->action()->name() : QString(), command);
        QAction *action = item->qAction();
        QVERIFY(action);
        // The remaining checks concern text and pictures, which do not apply to a separator.
        if (caption == "-") {
            QVERIFY(action->isSeparator());
            return;
        }
        // The menu shows the caption, and the shortcut in the toolkit's own notation.
        const bool title = item->parentItem() == nullptr;
        // The tab makes Qt draw the shortcut in a column of its own. Titles show the caption
        // alone: File1 has shortcut 16464, yet its text is just the caption.
        const QString shown = title || !shortCut
                                  ? caption
                                  : caption + u'\t' +
                                        QKeySequence(shortCutToKeyCombination(ShortCut(shortCut)))
                                            .toString(QKeySequence::NativeText);
        QCOMPARE(action->text(), shown);
        // A title never shows a picture, whatever its index; other items have one exactly when the
        // index is 0 or more.
        QCOMPARE(action->icon().isNull(), title || imageIndex < 0);
        // Shortcuts are only written: the toolkit never acts on them itself.
        QVERIFY(action->shortcut().isEmpty());
    }

    // Whole lists are compared, so an item that is added, lost or moved makes the test fail.
    void menuOrder()
    {
        ProgramFixture program(false);
        auto names = [](MenuItem *title) {
            QStringList result;
            for (MenuItem *item : title->items())
                result << item->name();
            return result;
        };
        QCOMPARE(names(Form1->File1),
                 QStringList({"About1", "Open1", "Save1", "SaveAs1", "N4", "Exit1"}));
        QCOMPARE(names(Form1->Edit1), QStringList({"Cut1", "Copy1", "Paste1", "N2", "N3"}));
        QCOMPARE(names(Form1->Help1), QStringList({"About2"}));
    }

    void toolButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("imageIndex");
        QTest::addColumn<QString>("tooltip");
        // The menu item Exit1 has Esc as its own shortcut, but the button takes its shortcut from
        // the command FileExit, which has none. The tip is therefore the bare hint.
        QTest::newRow("ToolButton1: FileExit has no shortcut") << "ToolButton1"
                                                               << "Выход" << 3 << "Выход";
        QTest::newRow("ToolButton2") << "ToolButton2"
                                     << "Новый" << 0 << "Новый";
        QTest::newRow("ToolButton3") << "ToolButton3"
                                     << "Открыть" << 1 << "Открыть";
        QTest::newRow("ToolButton4") << "ToolButton4"
                                     << "Сохранить" << 2 << "Сохранить";
        // The tip is made from the hint, not the caption, so the caption's leading blank does not
        // show up in it.
        QTest::newRow("ToolButton6: leading blank, shortcut in the tip")
            << "ToolButton6"
            << " Вырезать" << 4 << "Вырезать (Ctrl+X)";
        QTest::newRow("ToolButton7") << "ToolButton7"
                                     << "Копировать" << 5 << "Копировать (Ctrl+C)";
        QTest::newRow("ToolButton8") << "ToolButton8"
                                     << "Вставить" << 6 << "Вставить (Ctrl+V)";
        QTest::newRow("ToolButton9: no command, no shortcut") << "ToolButton9"
                                                              << "Удалить" << 7 << "Удалить";
        QTest::newRow("ToolButton10") << "ToolButton10"
                                      << "Выделить всё" << 9 << "Выделить всё";
    }
    void toolButtons()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, imageIndex);
        QFETCH(QString, tooltip);
        ProgramFixture program(false);
        auto *button = Form1->findChild<ToolButton *>(name);
        QVERIFY(button);
        QCOMPARE(button->caption(), caption);
        QCOMPARE(button->link().imageIndex(), imageIndex);
        QCOMPARE(button->tooltip(), tooltip);
        // tooltip() is the program's text and toolTip() is the Qt property. If the property were
        // filled, Qt would show a tip of its own as well.
        QVERIFY(button->toolTip().isEmpty()); // no tip of the toolkit's own
    }

    void tooltipText_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<int>("shortCut");
        QTest::addColumn<QString>("text");
        QTest::newRow("hint alone") << "Выход" << 0 << "Выход";
        QTest::newRow("with shortcut") << "Вырезать" << 16472 << "Вырезать (Ctrl+X)";
        QTest::newRow("only up to the bar") << "Short|Long text" << 0 << "Short";
        // The part before the bar is "Short", and 4096 adds " (Esc)" to it.
        QTest::newRow("bar and shortcut") << "Short|Long" << 4096 << "Short (Esc)";
        QTest::newRow("empty hint gets no shortcut") << "" << 16472 << "";
        // Nothing stands before the bar, so the result is empty; a shortcut alone is never shown
        // as a tip.
        QTest::newRow("empty before the bar") << "|Long" << 16472 << "";
    }
    void tooltipText()
    {
        QFETCH(QString, hint);
        QFETCH(int, shortCut);
        QFETCH(QString, text);
        // The name is qualified because this slot has the same name and would hide the function
        // under test.
        QCOMPARE(corvalen::tooltipText(hint, ShortCut(shortCut)), text);
    }

    // The link follows the command's later changes where the item has no value of its own.
    void linkFollowsCommandChanges()
    {
        ProgramFixture program(false);
        // Declared before the item and the button, so it is destroyed after them and they never
        // outlive the command they are linked to.
        Command command("Test");
        command.setCaption("Command caption");
        command.setImageIndex(2);
        // Only the caption is set. The picture is left open and so has to come from the command.
        DeclaredValues own;
        own.caption = "Own caption";
        MenuItem item("Item", own, Form1);
        Form1->File1->add(&item);
        item.setAction(&command);
        ToolButton button("TestButton", DeclaredValues{});
        button.setAction(&command);

        QCOMPARE(item.link().caption(), QStringLiteral("Own caption"));
        QCOMPARE(item.link().imageIndex(), 2);
        QCOMPARE(button.caption(), QStringLiteral("Command caption"));
        // The new picture reaches the item, which has none of its own, while the new caption
        // reaches only the button. The enabled state passes to both.
        command.setImageIndex(5);
        command.setCaption("Changed");
        command.setEnabled(false);
        QCOMPARE(item.link().imageIndex(), 5);
        QCOMPARE(item.link().caption(), QStringLiteral("Own caption"));
        QCOMPARE(button.caption(), QStringLiteral("Changed"));
        QVERIFY(!item.link().isEnabled());
        QVERIFY(!button.isEnabled());
        command.setEnabled(true);
        QVERIFY(button.isEnabled());
    }

    // An own handler runs alone; without one the command executes, updated first.
    void runningACommand()
    {
        ProgramFixture program(false);
        QStringList ran;
        Command command("Test");
        command.onExecute = [&](QObject *) { ran << "execute"; };
        ToolButton linked("Linked", DeclaredValues{});
        linked.setAction(&command);
        ToolButton own("Own", DeclaredValues{});
        own.setAction(&command);
        // This button is still linked to the command, but its own handler takes the command's
        // place. If both ran, the list below would have a third entry.
        own.setOnClick([&](QObject *) { ran << "own"; });

        linked.click();
        own.click();
        QCOMPARE(ran, QStringList({"execute", "own"}));

        // Disabled, it stays so: an update only ever disables a command nothing can run.
        command.setEnabled(false);
        QVERIFY(!linked.isEnabled());
        linked.click(); // a disabled button does nothing
        // execute() reports whether anything ran. A disabled command refuses even when called
        // directly, not just through a button.
        QVERIFY(!command.execute());
        QCOMPARE(ran.size(), 2);

        // Without a handler and without a target, the update disables it and nothing runs.
        Command orphan("Orphan");
        // The new command has no handler and finds no target, so execute() returns false and
        // leaves it disabled.
        QVERIFY(!orphan.execute());
        QVERIFY(!orphan.isEnabled());
    }

    void menuChoiceRunsAfterTheMenuCloses()
    {
        ProgramFixture program;
        int ran = 0;
        // Replaces the program's own handler, so the choice only counts and nothing else happens.
        Form1->HelpAbout->onExecute = [&](QObject *) { ++ran; };
        Form1->About2->qAction()->trigger();
        QCOMPARE(ran, 0); // posted, not run inside the menu's own handling
        // Runs the event loop until the posted call has arrived.
        QTRY_COMPARE(ran, 1);
    }

    void disabledMenuItemDoesNothing()
    {
        ProgramFixture program;
        int ran = 0;
        Form1->FileNew->onExecute = [&](QObject *) { ++ran; };
        Form1->FileNew->setEnabled(false);
        // The item follows its command at once, with no idle step in between.
        QVERIFY(!Form1->About1->qAction()->isEnabled());
        Form1->About1->click();
        QCOMPARE(ran, 0);
    }

    void menuUpdatesItsCommandsBeforeOpening()
    {
        ProgramFixture program;
        memoView().setText("abc\n");
        // The selection is what makes cutting possible, so an update has to enable the command
        // again.
        Form1->Memo1->selectAll();
        Form1->EditCut1->setEnabled(false); // stale state, as if no idle step had run
        // Sending the signal by hand runs the update without really opening a menu, which would
        // wait for the user. The slots have run by the time emit returns, so the checks can follow
        // directly.
        emit Form1->Edit1->qMenu()->aboutToShow();
        QVERIFY(Form1->EditCut1->isEnabled());
        QVERIFY(Form1->Cut1->qAction()->isEnabled());
    }

    // Input starts an idle step once the queue is empty; timer ticks alone do not.
    void idleStep()
    {
        ProgramFixture program;
        // Start-up causes idle steps of its own. They must be over before the count is taken, or
        // the comparison below would fail.
        QVERIFY(program.waitUntilIdle());
        const int before = program.app->idleStepCount();
        // The clock ticks and its panel repaints with the next second.
        QSignalSpy ticks(Form1->Timer1, &QTimer::timeout);
        const int paints = Form1->Panel1->paintCount();
        // Waits for at least two ticks and a repaint, so both kinds of timer work have happened
        // before the count is checked.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2 && Form1->Panel1->paintCount() > paints, 20000);
        QVERIFY(!program.app->idleStepPending());
        QCOMPARE(program.app->idleStepCount(), before);

        QTest::keyClick(Form1->Memo1->widget(), Qt::Key_A);
        QTRY_VERIFY(program.app->idleStepCount() > before);
        const int afterKey = program.app->idleStepCount();
        // One burst of input, one idle step.
        QTest::keyClicks(Form1->Memo1->widget(), "bcdef");
        QVERIFY(program.waitUntilIdle());
        QCOMPARE(program.app->idleStepCount() - afterKey, 1);
        // The first key typed the a and the burst added the rest; the text ends with a line break
        // nobody typed.
        QCOMPARE(memoView().text(), QStringLiteral("abcdef\n"));
    }

    void idleStepRefreshesTheEditCommands()
    {
        ProgramFixture program;
        QVERIFY(program.waitUntilIdle());
        // Nothing is selected in the new window, so there is nothing to copy.
        QVERIFY(!Form1->EditCopy1->isEnabled());
        QVERIFY(!Form1->ToolButton7->isEnabled());
        QTest::keyClicks(Form1->Memo1->widget(), "xy");
        // Shift+Left selects the y just typed, and the next idle step should notice.
        QTest::keyClick(Form1->Memo1->widget(), Qt::Key_Left, Qt::ShiftModifier);
        // Only this check has to wait. Once the command is enabled, the button and the menu item
        // have followed it already.
        QTRY_VERIFY(Form1->EditCopy1->isEnabled());
        QVERIFY(Form1->ToolButton7->isEnabled());
        QVERIFY(Form1->Copy1->qAction()->isEnabled());
        // The plain commands stay enabled for good.
        for (Command *command : {Form1->FileNew, Form1->FileOpen, Form1->FileSave,
                                 Form1->FileSaveAs, Form1->FileExit, Form1->HelpAbout})
            QVERIFY(command->isEnabled());
    }

    void commandFields()
    {
        ProgramFixture program(false);
        struct Expected {
            Command *command;
            const char *category;
            const char *caption;
            const char *hint;
            int image;
            int shortCut;
        };
        // The rows stand in the order of the action list, since they are compared by position
        // below. The captions are the commands' own English ones; the Russian ones in
        // menuItems_data come from the items.
        const Expected expected[] = {
            {Form1->FileNew, "File", "&New", "Create File", 0, 0},
            {Form1->FileOpen, "File", "&Open", "Open File", 1, 0},
            {Form1->FileSave, "File", "&Save", "Save File", 2, 0},
            {Form1->FileSaveAs, "File", "Save &As...", "Save File As", -1, 0},
            {Form1->FileExit, "File", "E&xit", "Exit Application", 3, 0},
            {Form1->HelpAbout, "Help", "&About...", "", -1, 0},
            {Form1->EditCut1, "Edit", "Cu&t", "Cut", 4, 16472},
            {Form1->EditCopy1, "Edit", "&Copy", "Copy", 5, 16451},
            {Form1->EditPaste1, "Edit", "&Paste", "Paste", 6, 16470},
        };
        // Must come before the loop, which indexes the list by row.
        QCOMPARE(Form1->ActionList1->commands().size(), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            const Expected &e = expected[i];
            QCOMPARE(Form1->ActionList1->commands()[i], e.command);
            QCOMPARE(e.command->category, QString(e.category));
            QCOMPARE(e.command->caption(), QString(e.caption));
            QCOMPARE(e.command->hint(), QString(e.hint));
            QCOMPARE(e.command->imageIndex(), e.image);
            QCOMPARE(int(e.command->shortCut()), e.shortCut);
            // In this table the commands without a shortcut are exactly those with a handler.
            // FileNew has 0 and a handler; EditCut1 has 16472 and none, as it acts on a target
            // instead. Giving a file command a shortcut would mean changing this check.
            QCOMPARE(bool(e.command->onExecute), e.shortCut == 0);
        }
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
