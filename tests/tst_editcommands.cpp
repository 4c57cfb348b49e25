/*
 * Checks when Cut, Copy and Paste are enabled, which text area they act on, and what the editing
 * commands do to the text and the clipboard. Each test first builds a ProgramFixture, then puts
 * content on the system clipboard with offer(), fills the main text area and sets a selection. It
 * lets the program refresh through an idle step, a menu opening, a shortcut or a direct call, and
 * compares commands, menu items and buttons. The clipboard is shared by all tests in the process,
 * so a test that depends on its content has to set it first.
 */
#include "fixture.h"

#include "commands/clipboard.h"
#include "commands/editcommand.h"
#include "commands/menu.h"
#include "shell/form.h"
#include "shell/toolbar.h"
#include "textview/textview.h"

#include <QAction>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

using namespace corvalen;

namespace {

// The data tables carry these values as int, and stateRules() casts them back before calling
// offer().
enum class Offer { Nothing, Text, Picture, TextAndPicture, HtmlOnly };

// What another program might have put on the clipboard.
void offer(Offer what, const QString &text = QStringLiteral("clip"))
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // An empty clipboard is a case of its own, distinct from one that holds data without plain
    // text.
    if (what == Offer::Nothing) {
        clipboard->clear();
        return;
    }
    // Text and picture go into one QMimeData object because each setMimeData() call replaces the
    // whole content; two calls would leave only the second format.
    auto *data = new QMimeData;
    if (what == Offer::Text || what == Offer::TextAndPicture)
        data->setText(text);
    if (what == Offer::Picture || what == Offer::TextAndPicture) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        data->setImageData(image);
    }
    if (what == Offer::HtmlOnly)
        data->setHtml(QStringLiteral("<b>clip</b>"));
    // The clipboard takes ownership of the object, so it must not be deleted or put on the stack
    // here.
    clipboard->setMimeData(data);
}

// Gives an empty string both for a cleared clipboard and for one with only a picture, so an empty
// result alone does not tell the two apart.
QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// Memo1 wraps the widget that does the editing; the cast gives null if that widget is not a
// TextView.
TextView *memoEdit()
{
    return qobject_cast<TextView *>(Form1->Memo1->widget());
}

// Selects from `anchor` to `position` in the main window's text area.
void select(int anchor, int position)
{
    memoEdit()->setSelection(anchor, position);
}

// The tests fill this by position, so the order cut, copy, paste matters: {true, true, false}
// means that something is selected and the clipboard offers no text.
struct States {
    bool cut, copy, paste;
};

// Every command's menu item and tool button shows the command's state.
void verifyMirrored()
{
    // Pairs each command with the menu item and the tool button that must show its state. A new
    // command with both needs a row here to be covered by verifyStates().
    const std::pair<Command *, std::pair<MenuItem *, ToolButton *>> links[] = {
        {Form1->EditCut1, {Form1->Cut1, Form1->ToolButton6}},
        {Form1->EditCopy1, {Form1->Copy1, Form1->ToolButton7}},
        {Form1->EditPaste1, {Form1->Paste1, Form1->ToolButton8}},
    };
    for (const auto &[command, linked] : links) {
        QCOMPARE(linked.first->qAction()->isEnabled(), command->isEnabled());
        QCOMPARE(linked.second->isEnabled(), command->isEnabled());
    }
}

// Checks the commands against the expected values first, then the items and buttons against the
// commands. A failed check marks the test as failed but returns only from this helper.
void verifyStates(States expected)
{
    QCOMPARE(Form1->EditCut1->isEnabled(), expected.cut);
    QCOMPARE(Form1->EditCopy1->isEnabled(), expected.copy);
    QCOMPARE(Form1->EditPaste1->isEnabled(), expected.paste);
    verifyMirrored();
}

// A second window of the program with a text area of its own.
class EditorWindow : public Form {
public:
    // The button gives the window something to focus that is not a text area, which the "other
    // button" case of target() relies on. It sits at y = 100 while the area is aligned to the top.
    EditorWindow() : Form(QStringLiteral("Other"))
    {
        area = new TextView(QStringLiteral("OtherMemo"), client());
        button = new QPushButton(QStringLiteral("OK"), client());
        button->move(0, 100);
        client()->setAlign(area, Align::Top);
        resize(300, 200);
    }
    TextView *area;
    QPushButton *button;
};

// Asks the window system for activation and also sets Qt's own active window, then handles events
// until the window counts as active. The focus set afterwards then belongs to an active window.
void activate(QWidget *window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

} // namespace

// Form1, AboutBox and memoView() are used only after the test function has made its
// ProgramFixture, so keep that declaration first in new tests.
class TestEditCommands : public QObject {
    Q_OBJECT
private slots:
    // Test mode points QStandardPaths at separate locations, so that running the tests leaves the
    // user's own settings and data alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Cut and Copy follow the selection, Paste the clipboard alone; the other Edit items and
    // buttons stay enabled whatever happens.
    void stateRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("clipboard");
        QTest::addColumn<bool>("cutCopy");
        QTest::addColumn<bool>("paste");
        // The column type is int, so the enumerators are converted once here to keep the rows
        // short.
        const int nothing = int(Offer::Nothing), text = int(Offer::Text),
                  picture = int(Offer::Picture), both = int(Offer::TextAndPicture),
                  html = int(Offer::HtmlOnly);
        QTest::newRow("empty text, empty clipboard") << "" << 0 << 0 << nothing << false << false;
        QTest::newRow("no selection, text on the clipboard")
            << "abc" << 1 << 1 << text << false << true;
        QTest::newRow("one character selected") << "abc" << 1 << 2 << nothing << true << false;
        // The anchor lies behind the position, 3 to 0, and the three characters still count as a
        // selection.
        QTest::newRow("selected backwards") << "abc" << 3 << 0 << text << true << true;
        QTest::newRow("only a line break selected") << "a\nb" << 1 << 2 << text << true << true;
        // A lone CR is a character of the text and not a line break, yet selecting it is enough
        // for Cut and Copy.
        QTest::newRow("only a CR selected") << "a\rb" << 1 << 2 << nothing << true << false;
        QTest::newRow("picture alone is no text") << "abc" << 0 << 3 << picture << true << false;
        QTest::newRow("picture with text") << "abc" << 0 << 0 << both << false << true;
        // Paste needs plain text: HTML alone does not enable it, even though text could be derived
        // from it.
        QTest::newRow("formatted text without plain text")
            << "abc" << 0 << 0 << html << false << false;
    }
    void stateRules()
    {
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(int, clipboard);
        QFETCH(bool, cutCopy);
        QFETCH(bool, paste);
        ProgramFixture program;
        offer(Offer(clipboard));
        memoView().setText(text);
        select(anchor, position);
        // Start from the opposite of what is expected, so the step has to change each one.
        Form1->EditCut1->setEnabled(!cutCopy);
        Form1->EditCopy1->setEnabled(!cutCopy);
        Form1->EditPaste1->setEnabled(!paste);
        // The step is called directly, so the result does not depend on when the event loop would
        // have become idle.
        program.app->idleStep();
        verifyStates({cutCopy, cutCopy, paste});
        // Here N2 is the item that deletes and N3 the one that selects all, as the rows of
        // results_data() show; ToolButton9 and ToolButton10 are their buttons.
        for (MenuItem *item : {Form1->Edit1, Form1->N2, Form1->N3})
            QVERIFY2(item->qAction()->isEnabled(), qPrintable(item->name()));
        QVERIFY(Form1->ToolButton9->isEnabled());
        QVERIFY(Form1->ToolButton10->isEnabled());
        QVERIFY(program.errors.isEmpty());
    }

    // The states follow the user's selection and another program's clipboard at the next
    // idle step, without any command being run.
    void statesFollowInputAndClipboard()
    {
        ProgramFixture program;
        offer(Offer::Nothing);
        // Lets the start-up work finish, so that the later changes can be put down to the input
        // and not to a step still pending.
        QVERIFY(program.waitUntilIdle());
        verifyStates({false, false, false});
        QWidget *memo = Form1->Memo1->widget();
        QTest::keyClicks(memo, "ab");
        // After typing "ab" the caret is at 2, so Shift+Left selects "b" from 2 to 1.
        QTest::keyClick(memo, Qt::Key_Left, Qt::ShiftModifier);
        QTRY_VERIFY(Form1->EditCut1->isEnabled());
        verifyStates({true, true, false});
        // Right without Shift drops the selection and leaves the caret at 2, where the copy
        // further down starts from.
        QTest::keyClick(memo, Qt::Key_Right);
        QTRY_VERIFY(!Form1->EditCut1->isEnabled());
        verifyStates({false, false, false});

        // The clipboard's announcement alone starts the step.
        const int steps = program.app->idleStepCount();
        offer(Offer::Text);
        QTRY_VERIFY(Form1->EditPaste1->isEnabled());
        // The count was taken before the offer, and no key was pressed since, so the higher number
        // shows that the clipboard change led to a step.
        QVERIFY(program.app->idleStepCount() > steps);
        verifyStates({false, false, true});
        // Replacing the text by a picture has to take Paste away again; a state that could only
        // switch on would pass the check before this one.
        offer(Offer::Picture);
        QTRY_VERIFY(!Form1->EditPaste1->isEnabled());
        verifyMirrored();

        // What the program copies itself makes Paste available too.
        QTest::keyClick(memo, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        // The selection is again the "b" between 1 and 2, copied by the text area's key and not
        // put there by offer().
        QCOMPARE(clipboardText(), QStringLiteral("b"));
        QTRY_VERIFY(Form1->EditPaste1->isEnabled());
        verifyStates({true, true, true});
    }

    // The clipboard is asked again only for another format or after it has changed.
    void clipboardAnswerIsRemembered()
    {
        ProgramFixture program;
        offer(Offer::Text);
        Clipboard &clipboard = Clipboard::instance();
        QVERIFY(clipboard.provides("text/plain"));
        // The first question has been answered by now, so this count is the base: repeating the
        // question leaves it as it is, and each later +1 stands for one more query to the system.
        const int asked = clipboard.systemQueries();
        QVERIFY(clipboard.provides("text/plain"));
        QCOMPARE(clipboard.systemQueries(), asked);
        QVERIFY(!clipboard.provides("image/png"));
        QCOMPARE(clipboard.systemQueries(), asked + 1);
        // Only the last format's answer is kept. Asking for image/png replaced it, so returning to
        // text/plain costs a query although the clipboard is unchanged.
        QVERIFY(clipboard.provides("text/plain"));
        QCOMPARE(clipboard.systemQueries(), asked + 2);
        offer(Offer::Picture);
        QVERIFY(!clipboard.provides("text/plain"));
        // The format is the same as in the question before, so only the clipboard's change can
        // explain this third query.
        QCOMPARE(clipboard.systemQueries(), asked + 3);
        offer(Offer::Nothing);
        QVERIFY(!clipboard.provides("text/plain"));
        // The remembered answer is now "no"; it has to be dropped like a "yes" when text arrives.
        offer(Offer::Text);
        QVERIFY(clipboard.provides("text/plain"));
    }

    // The menu refreshes its items as it opens, before any idle step could.
    void refreshedWhenTheMenuOpens()
    {
        ProgramFixture program;
        offer(Offer::Nothing);
        QVERIFY(program.waitUntilIdle());
        verifyStates({false, false, false});
        memoView().setText("abc");
        select(0, 2);
        // Set directly after the selection and without handling events, so that all three commands
        // are out of date when the menu opens.
        QGuiApplication::clipboard()->setText("x");
        verifyStates({false, false, false}); // no event has been handled since
        QMenu *menu = Form1->Edit1->qMenu();
        // popup() returns without waiting for a choice, unlike exec(), so the states checked next
        // come from the opening itself.
        menu->popup(QPoint(10, 10));
        verifyStates({true, true, true});
        menu->close();
        QVERIFY(program.errors.isEmpty());
    }

    // The shortcut search refreshes the command it finds: a stale state decides nothing.
    void refreshedByTheShortcutSearch()
    {
        ProgramFixture program;
        offer(Offer::Text, "old");
        memoView().setText("abcd");
        select(1, 3);
        Form1->EditCut1->setEnabled(false); // stale
        QTest::keyClick(Form1->Memo1->widget(), Qt::Key_X, Qt::ControlModifier);
        // text() ends the last line with a line break: "abcd" without the "bc" between 1 and 3
        // reads "ad\n".
        QCOMPARE(memoView().text(), QStringLiteral("ad\n"));
        QCOMPARE(clipboardText(), QStringLiteral("bc"));

        // Stale the other way: nothing selected, yet enabled.
        Form1->EditCopy1->setEnabled(true);
        QTest::keyClick(Form1->Memo1->widget(), Qt::Key_C, Qt::ControlModifier);
        // The cut left no selection, so the search has to find Copy disabled and correct both the
        // command and its menu item.
        QVERIFY(!Form1->EditCopy1->isEnabled());
        QVERIFY(!Form1->Copy1->qAction()->isEnabled());
        // A copy that ran without a selection could have replaced "bc" by an empty text.
        QCOMPARE(clipboardText(), QStringLiteral("bc"));
        QVERIFY(program.errors.isEmpty());
    }

    // A command enabled when it was offered, but disabled by the time it runs, does nothing.
    void disabledByExecutionTime_data()
    {
        // "how" is the object name of a menu item or a tool button, and "command" that of the
        // command behind it; the test looks both up with findChild().
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("command");
        QTest::newRow("Cut1 chosen in the open menu") << "Cut1"
                                                      << "EditCut1";
        QTest::newRow("ToolButton6 clicked") << "ToolButton6"
                                             << "EditCut1";
        QTest::newRow("Copy1 chosen in the open menu") << "Copy1"
                                                       << "EditCopy1";
        QTest::newRow("ToolButton7 clicked") << "ToolButton7"
                                             << "EditCopy1";
        QTest::newRow("Paste1 chosen in the open menu") << "Paste1"
                                                        << "EditPaste1";
        QTest::newRow("ToolButton8 clicked") << "ToolButton8"
                                             << "EditPaste1";
    }
    void disabledByExecutionTime()
    {
        QFETCH(QString, how);
        QFETCH(QString, command);
        ProgramFixture program;
        offer(Offer::Text, "old");
        memoView().setText("abcd");
        select(1, 3);
        // Everything has to be enabled first, otherwise the item or button would refuse the action
        // at once and the later check would never be reached.
        program.app->idleStep();
        verifyStates({true, true, true});

        // The type is part of the search, so the name of a tool button gives null here and leads
        // to the other branch.
        if (auto *item = Form1->findChild<MenuItem *>(how)) {
            item->qAction()->trigger(); // runs once the menu has closed
            // The action is triggered but its command has not run yet. Removing the selection and
            // the clipboard's text now takes away the ground for Cut, Copy and Paste before the
            // wait lets it run.
            select(2, 2);
            offer(Offer::Nothing);
            QVERIFY(program.waitUntilIdle());
        } else {
            auto *button = Form1->findChild<ToolButton *>(how);
            QVERIFY(button && button->isEnabled());
            // The change comes after the last refresh, and no event runs before the click.
            select(2, 2);
            QGuiApplication::clipboard()->clear();
            // click() works synchronously, so the button still looks enabled when pressed and only
            // the command's own refresh can stop it.
            button->click();
        }
        // Text, caret and clipboard are all compared because each command would leave its mark in
        // a different one: Cut in text and clipboard, Copy in the clipboard, Paste in the text.
        QCOMPARE(memoView().text(), QStringLiteral("abcd\n"));
        QCOMPARE(memoEdit()->caretPosition(), 2);
        QCOMPARE(clipboardText(), QString());
        QVERIFY(!Form1->findChild<Command *>(command)->isEnabled());
        verifyMirrored();
        QVERIFY(program.errors.isEmpty());
    }

    // Where the commands look for the text they act on.
    void target_data()
    {
        // target() reads these words by prefix and ending: "other" opens the second window, and
        // "no selection" at the end leaves its area with only a caret.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("copied"); // what Copy puts on the clipboard
        QTest::addColumn<bool>("paste");
        QTest::newRow("the main window's text area") << "main"
                                                     << "main" << true;
        QTest::newRow("the active window's text area comes first") << "other area"
                                                                   << "other" << true;
        // The main window has "main" selected here, but Copy must not fall back to it; Paste stays
        // enabled since it needs no selection.
        QTest::newRow("the active window's area decides even with nothing selected")
            << "other area, no selection"
            << "" << true;
        // The active window's focus is on a button, so the search goes on to the main window and
        // the area that kept its focus there.
        QTest::newRow("focused area of the inactive main window") << "other button"
                                                                  << "main" << true;
        QTest::newRow("inactive main window behind the About box") << "about"
                                                                   << "main" << true;
        // Focus on a button inside the main window itself leaves no text area to act on, so Paste
        // is disabled even though the clipboard has text.
        QTest::newRow("a button focused in the main window") << "main button"
                                                             << "" << false;
        QTest::newRow("main window hidden") << "hidden"
                                            << "" << false;
    }
    void target()
    {
        QFETCH(QString, setup);
        QFETCH(QString, copied);
        QFETCH(bool, paste);
        ProgramFixture program;
        offer(Offer::Text, "old");
        memoView().setText("main text");
        select(0, 4);
        EditorWindow other;
        other.area->setText("other text");
        // Either 0 to 5, which selects "other", or 5 to 5, which selects nothing.
        other.area->setSelection(setup.endsWith("no selection") ? 5 : 0, 5);
        // A parent deletes its children, so a button on the stack must go before its parent does.
        // Locals are destroyed in reverse order, so declaring it after the fixture ensures that.
        QPushButton mainButton("Stray", Form1->client());

        if (setup.startsWith("other")) {
            activate(&other);
            if (setup == "other button")
                other.button->setFocus();
            else
                other.area->setFocus();
            QCOMPARE(Form1->focusWidget(), Form1->Memo1->widget()); // kept while inactive
        } else if (setup == "about") {
            activate(AboutBox);
        } else if (setup == "main button") {
            mainButton.show();
            mainButton.setFocus();
            QCOMPARE(Form1->focusWidget(), &mainButton);
        } else if (setup == "hidden") {
            Form1->hide();
        }
        // Refreshed by direct calls, so the answer reflects the focus and windows exactly as
        // arranged above.
        Form1->EditCopy1->update();
        Form1->EditPaste1->update();
        QCOMPARE(Form1->EditCopy1->isEnabled(), !copied.isEmpty());
        QCOMPARE(Form1->EditPaste1->isEnabled(), paste);

        Form1->EditCopy1->setEnabled(true); // even when offered, nothing without a target
        Form1->EditCopy1->execute();
        // Without anything to copy the clipboard must still hold the "old" offered at the start.
        const QString expected = copied == "main" ? "main" : copied == "other" ? "other" : "old";
        QCOMPARE(clipboardText(), expected);
        // execute() has to refresh the state as well: the setEnabled(true) above must not outlast
        // it when there is nothing to copy.
        QCOMPARE(Form1->EditCopy1->isEnabled(), !copied.isEmpty());
        QCOMPARE(memoView().text(), QStringLiteral("main text\n"));
        QCOMPARE(other.area->text(), QStringLiteral("other text\n"));
        QVERIFY(program.errors.isEmpty());
    }

    // What each editing command does, run from its menu item, its button and its key.
    void results_data()
    {
        // results() tries the name as a menu item, then as a tool button, and takes anything else
        // as a key sequence.
        QTest::addColumn<QString>("trigger"); // item, button or key name
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("clipboard"); // text offered beforehand; empty: a picture
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("clipboardAfter");
        QTest::addColumn<int>("selectedAfter");

        for (const char *how : {"Cut1", "ToolButton6", "Ctrl+X"})
            QTest::addRow("cut by %s", how) << how << "abcdef" << 1 << 3 << "old"
                                            << "adef\n"
                                            << "bc" << 0;
        // Selected backwards from 3 to 1: the copy is still "bc" in text order, and both
        // characters stay selected.
        for (const char *how : {"Copy1", "ToolButton7", "Ctrl+C"})
            QTest::addRow("copy by %s", how) << how << "abcdef" << 3 << 1 << "old"
                                             << "abcdef\n"
                                             << "bc" << 2;
        for (const char *how : {"Paste1", "ToolButton8", "Ctrl+V"}) {
            QTest::addRow("paste at the caret by %s", how) << how << "abcdef" << 2 << 2 << "XY"
                                                           << "abXYcdef\n"
                                                           << "XY" << 0;
            // "XY" takes the place of "bc", giving "aXYdef"; the pasted text is not left selected.
            QTest::addRow("paste over the selection by %s", how)
                << how << "abcdef" << 1 << 3 << "XY"
                << "aXYdef\n"
                << "XY" << 0;
        }
        for (const char *how : {"N2", "ToolButton9"}) {
            QTest::addRow("delete by %s leaves the clipboard", how)
                << how << "abcdef" << 1 << 3 << "old"
                << "adef\n"
                << "old" << 0;
            // The item and the button remove nothing without a selection, unlike the Delete key in
            // the row further down.
            QTest::addRow("delete by %s without a selection", how)
                << how << "abcdef" << 2 << 2 << "old"
                << "abcdef\n"
                << "old" << 0;
        }
        QTest::newRow("Delete key removes the selection") << "Delete"
                                                          << "abcdef" << 1 << 3 << "old"
                                                          << "adef\n"
                                                          << "old" << 0;
        // With the caret at 1 the key removes the "b" after it. The delete command must not
        // swallow the key when nothing is selected.
        QTest::newRow("Delete key without selection is the text area's own")
            << "Delete"
            << "abcdef" << 1 << 1 << "old"
            << "acdef\n"
            << "old" << 0;
        // The 9 selected characters are 2 + 1 + 2 + 1 + 1 + 2, the three line breaks included; the
        // final break that text() adds is not counted.
        for (const char *how : {"N3", "ToolButton10", "Ctrl+A"})
            QTest::addRow("select all by %s, over all lines", how)
                << how << "ab\ncd\n\nef" << 4 << 4 << "old"
                << "ab\ncd\n\nef\n"
                << "old" << 9;
        // For an empty text no final line break is added, so the result is "" and not "\n".
        QTest::newRow("select all of an empty text") << "Ctrl+A"
                                                     << "" << 0 << 0 << "old"
                                                     << ""
                                                     << "old" << 0;
        QTest::newRow("Ctrl+X without selection") << "Ctrl+X"
                                                  << "abc" << 1 << 1 << "old"
                                                  << "abc\n"
                                                  << "old" << 0;
        QTest::newRow("Ctrl+C without selection") << "Ctrl+C"
                                                  << "abc" << 1 << 1 << "old"
                                                  << "abc\n"
                                                  << "old" << 0;
        // An empty clipboard column makes results() offer a picture. The key must then leave the
        // selected "b" in place instead of replacing it by nothing.
        QTest::newRow("Ctrl+V with only a picture") << "Ctrl+V"
                                                    << "abc" << 1 << 2 << ""
                                                    << "abc\n"
                                                    << "" << 1;

        // The clipboard carries the document's characters, not the marks that show them.
        QTest::newRow("copied CR and NUL are the real characters")
            << "Copy1" << QString::fromUtf16(u"a\rb\0c", 5) << 0 << 5 << "old"
            << QString::fromUtf16(u"a\rb\0c\n", 6) << QString::fromUtf16(u"a\rb\0c", 5) << 5;
        // Positions 1 to 5 cover b, CR, LF and c: in text set by the program the CR before a break
        // is a character of its own and reaches the clipboard.
        QTest::newRow("cut CR before a line break") << "Ctrl+X"
                                                    << "ab\r\ncd" << 1 << 5 << "old"
                                                    << "ad\n"
                                                    << "b\r\nc" << 0;
        // Qt uses U+2029 between paragraphs of selected text, which must not reach the clipboard.
        // The six characters are b, LF, c, d, LF and e.
        QTest::newRow("copied lines end in LF") << "Ctrl+C"
                                                << "ab\ncd\nef" << 1 << 7 << "old"
                                                << "ab\ncd\nef\n"
                                                << "b\ncd\ne" << 6;
        // QTextDocument's plain text turns U+00A0 into an ordinary blank, so this row fails if the
        // copy takes that route.
        QTest::newRow("copied no-break space stays one")
            << "Ctrl+C" << QString::fromUtf16(u"a\u00A0b") << 0 << 3 << "old"
            << QString::fromUtf16(u"a\u00A0b\n") << QString::fromUtf16(u"a\u00A0b") << 3;
        // The explicit lengths are needed since fromUtf16() would otherwise stop at the NUL: five
        // characters go in between a and b, and with the final break the result has eight.
        QTest::newRow("pasted lone CR and NUL kept")
            << "Ctrl+V"
            << "ab" << 1 << 1 << QString::fromUtf16(u"x\ry\0z", 5)
            << QString::fromUtf16(u"ax\ry\0zb\n", 8) << QString::fromUtf16(u"x\ry\0z", 5) << 0;
        // Pasting drops the CR before LF, in contrast to the cut row above where it was already in
        // the text. The clipboard itself keeps its CR.
        QTest::newRow("pasted CR LF is a line break") << "Paste1"
                                                      << "ab" << 1 << 1 << "x\r\ny\nz"
                                                      << "ax\ny\nzb\n"
                                                      << "x\r\ny\nz" << 0;
        QTest::newRow("pasted no-break space and line separator kept")
            << "ToolButton8"
            << "ab" << 2 << 2 << QString::fromUtf16(u"\u00A0\u2028")
            << QString::fromUtf16(u"ab\u00A0\u2028\n") << QString::fromUtf16(u"\u00A0\u2028") << 0;
    }
    void results()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(QString, clipboard);
        QFETCH(QString, result);
        QFETCH(QString, clipboardAfter);
        QFETCH(int, selectedAfter);
        ProgramFixture program;
        // The text argument is ignored for a picture, so the empty string serves only to choose
        // the kind of offer.
        offer(clipboard.isEmpty() ? Offer::Picture : Offer::Text, clipboard);
        memoView().setText(text);
        select(anchor, position);
        // The buttons have to show their current state before the click, because Qt delivers no
        // mouse click to a disabled widget.
        QVERIFY(program.waitUntilIdle());
        QWidget *memo = Form1->Memo1->widget();
        QCOMPARE(QApplication::focusWidget(), memo);

        if (auto *item = Form1->findChild<MenuItem *>(trigger)) {
            item->qAction()->trigger();
            // The item's command runs only later, from the event loop, so the results cannot be
            // compared before this wait.
            QVERIFY(program.waitUntilIdle());
        } else if (auto *button = Form1->findChild<ToolButton *>(trigger)) {
            // A simulated mouse click, unlike click(), would also move the focus if the button
            // accepted it; the focus check at the end depends on that.
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            const QKeySequence key(trigger);
            // Only key[0] is sent below, so a sequence of several combinations would be tested in
            // part.
            QCOMPARE(key.count(), 1);
            QTest::keyClick(memo, key[0].key(), key[0].keyboardModifiers());
        }
        QCOMPARE(memoView().text(), result);
        QCOMPARE(clipboardText(), clipboardAfter);
        // QCOMPARE needs both sides to have the same type, hence the conversion from the int
        // column.
        QCOMPARE(Form1->Memo1->selectionLength(), qsizetype(selectedAfter));
        QCOMPARE(QApplication::focusWidget(), memo);
        QVERIFY(program.errors.isEmpty());
    }

    // With the About box up, the Edit keys reach the main window's text area through its items.
    void keysFromTheAboutBox()
    {
        ProgramFixture program;
        offer(Offer::Text, "old");
        memoView().setText("abcdef");
        select(1, 3);
        QStringList seen;
        // showModal() does not return until the box closes, so the keys are queued beforehand and
        // sent from within its event loop. The captured locals are still alive then.
        QTimer::singleShot(0, [&] {
            QWidget *ok = AboutBox->OKButton;
            // Each note joins text and clipboard with a bar, so one string shows both effects of a
            // key: "adef\n|bc" means that Delete changed the text and left the clipboard alone.
            auto note = [&] { seen << memoView().text() + u'|' + clipboardText(); };
            QTest::keyClick(ok, Qt::Key_C, Qt::ControlModifier);
            note();
            QTest::keyClick(ok, Qt::Key_Delete);
            note();
            QTest::keyClick(ok, Qt::Key_A, Qt::ControlModifier);
            // Select all followed by cut empties the text, so the note begins with the bar:
            // "|adef".
            QTest::keyClick(ok, Qt::Key_X, Qt::ControlModifier);
            note();
            QTest::keyClick(ok, Qt::Key_V, Qt::ControlModifier);
            // The second paste shows that the caret stands after the first one and nothing is
            // selected, since "adef" is added and not replaced.
            QTest::keyClick(ok, Qt::Key_V, Qt::ControlModifier);
            note();
            // Return on the focused button closes the box; without it showModal() would go on
            // waiting.
            QTest::keyClick(ok, Qt::Key_Return);
        });
        AboutBox->showModal();
        QCOMPARE(seen, QStringList({"abcdef\n|bc", "adef\n|bc", "|adef", "adefadef\n|adef"}));
        // The keys worked on the main window's text area, yet its remembered focus must be
        // unchanged.
        QCOMPARE(Form1->focusWidget(), Form1->Memo1->widget());
        QVERIFY(program.errors.isEmpty());
    }
};

// Widgets and the clipboard need a full QApplication, so the guiless variant would not do here.
QTEST_MAIN(TestEditCommands)
#include "tst_editcommands.moc"
