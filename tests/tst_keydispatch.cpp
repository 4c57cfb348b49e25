#include "fixture.h"
#include "keyspy.h"

#include "commands/editcommand.h"
#include "commands/menu.h"

#include <QClipboard>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <array>
#include <stdexcept>

using namespace corvalen;

namespace {

// Puts recorders in place of the handlers, so a test sees what a key ran.
QStringList *recordHandlers()
{
    static QStringList ran;
    ran.clear();
    auto record = [](const QString &name) { return [name](QObject *) { ran << name; }; };
    for (Command *command : {Form1->FileNew, Form1->FileOpen, Form1->FileSave, Form1->FileSaveAs,
                             Form1->FileExit, Form1->HelpAbout})
        command->onExecute = record(command->name());
    Form1->N2->setOnClick(record("N2"));
    Form1->N3->setOnClick(record("N3"));
    return &ran;
}

// The key presses of the main window that the toolkit's own shortcut map would take before
// the key routing sees them, for every key and every mix of Shift, Ctrl, Alt and Meta.
QStringList toolkitShortcuts()
{
    QList<int> keys;
    for (int key = 0x20; key <= 0xFF; ++key)
        keys << key;
    for (int key = Qt::Key_Escape; key <= Qt::Key_Help; ++key)
        keys << key;
    QStringList taken;
    QObject noOverride; // accepts no shortcut override, so the map itself answers
    for (const int key : keys) {
        for (int bits = 0; bits < 16; ++bits) {
            Qt::KeyboardModifiers modifiers;
            for (int i = 0; i < 4; ++i)
                if (bits & (1 << i))
                    modifiers |= std::array{Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier,
                                            Qt::MetaModifier}[std::size_t(i)];
            if (qt_sendShortcutOverrideEvent(&noOverride, 0, key, modifiers))
                taken << QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString();
        }
    }
    return taken;
}

} // namespace

class TestKeyDispatch : public QObject {
    Q_OBJECT
private slots:
    void mainWindow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("disable"); // a command disabled beforehand
        QTest::addColumn<QString>("ran");
        QTest::addColumn<bool>("textAreaSees");
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        QTest::newRow("Ctrl+N runs New") << int(Qt::Key_N) << ctrl << ""
                                         << "FileNew" << false;
        QTest::newRow("Ctrl+O runs Open") << int(Qt::Key_O) << ctrl << ""
                                          << "FileOpen" << false;
        QTest::newRow("Ctrl+S runs Save") << int(Qt::Key_S) << ctrl << ""
                                          << "FileSave" << false;
        QTest::newRow("Ctrl+W runs Save As") << int(Qt::Key_W) << ctrl << ""
                                             << "FileSaveAs" << false;
        QTest::newRow("Esc runs Exit") << int(Qt::Key_Escape) << 0 << ""
                                       << "FileExit" << false;
        QTest::newRow("F1 runs About") << int(Qt::Key_F1) << 0 << ""
                                       << "HelpAbout" << false;
        QTest::newRow("Ctrl+A is Select all") << int(Qt::Key_A) << ctrl << ""
                                              << "N3" << false;
        QTest::newRow("Ctrl+P is used up, nothing runs") << int(Qt::Key_P) << ctrl << ""
                                                         << "" << false;
        QTest::newRow("a disabled item swallows its shortcut")
            << int(Qt::Key_N) << ctrl << "FileNew"
            << "" << false;
        QTest::newRow("Ctrl+X without selection does nothing") << int(Qt::Key_X) << ctrl << ""
                                                               << "" << false;
        QTest::newRow("Delete is the text area's own") << int(Qt::Key_Delete) << 0 << ""
                                                       << "" << true;
        QTest::newRow("Shift+Delete is kept") << int(Qt::Key_Delete) << shift << ""
                                              << "" << true;
        QTest::newRow("Ctrl+End is kept") << int(Qt::Key_End) << ctrl << ""
                                          << "" << true;
        QTest::newRow("Return reaches the text area") << int(Qt::Key_Return) << 0 << ""
                                                      << "" << true;
        QTest::newRow("a letter is typed") << int(Qt::Key_Q) << 0 << ""
                                           << "" << true;
        QTest::newRow("Ctrl+Z goes on to the text area") << int(Qt::Key_Z) << ctrl << ""
                                                         << "" << true;
        QTest::newRow("Tab is a dialog key") << int(Qt::Key_Tab) << 0 << ""
                                             << "" << false;
    }
    void mainWindow()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, disable);
        QFETCH(QString, ran);
        QFETCH(bool, textAreaSees);
        ProgramFixture program;
        QStringList *handlers = recordHandlers();
        if (!disable.isEmpty())
            Form1->findChild<Command *>(disable)->setEnabled(false);
        QWidget *memo = Form1->Memo1->widget();
        KeySpy spy;
        memo->installEventFilter(&spy);
        QTest::keyClick(memo, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(handlers->join(u','), ran);
        QCOMPARE(spy.keys.contains(key), textAreaSees);
        QCOMPARE(QApplication::focusWidget(), memo);
        QVERIFY(program.errors.isEmpty());
    }

    void returnAndTabInTheText()
    {
        ProgramFixture program;
        QWidget *memo = Form1->Memo1->widget();
        QTest::keyClicks(memo, "ab");
        QTest::keyClick(memo, Qt::Key_Tab);
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClick(memo, Qt::Key_C);
        QCOMPARE(memoView().text(), QStringLiteral("ab\nc\n"));
        QCOMPARE(QApplication::focusWidget(), memo);
    }

    // The editing keys as a user presses them, through the program's own key routing: the
    // menu's items take Ctrl+C, Ctrl+A and Ctrl+V and work on the text area; the text area
    // keeps Delete from the Delete item, which would remove nothing without a selection.
    void editingKeysThroughTheRouting()
    {
        ProgramFixture program;
        QGuiApplication::clipboard()->setText(QStringLiteral("old"));
        TextView &view = memoView();
        view.setText(QStringLiteral("abc def"));
        view.setSelection(4, 7);
        QWidget *memo = Form1->Memo1->widget();
        KeySpy spy;
        memo->installEventFilter(&spy);
        QStringList seen;
        auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
            QTest::keyClick(memo, key, modifiers);
            seen << QStringLiteral("%1|%2|%3")
                        .arg(view.text(), QGuiApplication::clipboard()->text())
                        .arg(view.selectionLength());
        };
        press(Qt::Key_C, Qt::ControlModifier);
        press(Qt::Key_A, Qt::ControlModifier);
        press(Qt::Key_V, Qt::ControlModifier);
        view.setSelection(1, 1);
        press(Qt::Key_Delete, Qt::NoModifier);
        QCOMPARE(seen,
                 QStringList({"abc def\n|def|3", "abc def\n|def|7", "def\n|def|0", "df\n|def|0"}));
        spy.keys.removeAll(Qt::Key_Control); // the test presses the modifier as a key too
        QCOMPARE(spy.keys, QList<int>{Qt::Key_Delete});
        QCOMPARE(QApplication::focusWidget(), memo);
        QVERIFY(program.errors.isEmpty());
    }

    // Every key of the main window reaches the key routing: the program puts nothing in the
    // toolkit's shortcut map. Were a shortcut there, the text area would still keep its keys.
    void noToolkitShortcuts()
    {
        ProgramFixture program;
        QCOMPARE(toolkitShortcuts(), QStringList());

        auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Delete), Form1);
        QCOMPARE(toolkitShortcuts(), QStringList({"Del"}));
        int activated = 0;
        connect(shortcut, &QShortcut::activated, [&] { ++activated; });
        memoView().setText(QStringLiteral("abc"));
        memoView().setSelection(1, 1);
        QTest::keyClick(Form1->Memo1->widget(), Qt::Key_Delete);
        QCOMPARE(memoView().text(), QStringLiteral("ac\n"));
        QCOMPARE(activated, 0);
        delete shortcut;
    }

    // From the About box, keys it does not use reach the main window's shortcuts.
    void keysFromTheAboutBox()
    {
        ProgramFixture program;
        QStringList *handlers = recordHandlers();
        Form1->HelpAbout->onExecute = [](QObject *) { AboutBox->showModal(); };
        ModalResult result = ModalResult(-5);
        QTimer::singleShot(0, [&] {
            QVERIFY(AboutBox->isVisible());
            QPushButton *ok = AboutBox->OKButton;
            QTest::keyClick(ok, Qt::Key_N, Qt::ControlModifier);
            // F1 again: the box is already up and stays as it is.
            QTest::keyClick(ok, Qt::Key_F1);
            QVERIFY(AboutBox->isVisible());
            QTest::keyClick(ok, Qt::Key_Return);
        });
        QTest::keyClick(Form1->Memo1->widget(), Qt::Key_F1);
        result = AboutBox->modalResult();
        QCOMPARE(result, ModalResult::Ok);
        QCOMPARE(handlers->join(u','), QStringLiteral("FileNew"));
        QVERIFY(!AboutBox->isVisible());
    }

    // A command's shortcut is found in the command list after the menu.
    void commandListShortcut()
    {
        ProgramFixture program;
        int ran = 0;
        auto *command = Form1->ActionList1->add(new Command("Extra"));
        command->setShortCut(scCtrl | 'K');
        command->onExecute = [&](QObject *) { ++ran; };
        QTest::keyClick(Form1->Memo1->widget(), Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(ran, 1);
    }

    // A command that fails still used its key: it runs once, and the key travels no further
    // (neither up to the window, where the failure may have left no focused control, nor
    // into the text).
    void failingCommandRunsOnce_data()
    {
        QTest::addColumn<bool>("focusLost");
        QTest::newRow("focus kept") << false;
        QTest::newRow("focus lost during the command") << true;
    }
    void failingCommandRunsOnce()
    {
        QFETCH(bool, focusLost);
        ProgramFixture program;
        int ran = 0;
        Form1->FileOpen->onExecute = [&](QObject *) {
            ++ran;
            if (focusLost) // as when a dialog disabled the window meanwhile
                Form1->Memo1->widget()->clearFocus();
            throw std::runtime_error("Cannot open file x");
        };
        QWidget *memo = Form1->Memo1->widget();
        KeySpy spy;
        memo->installEventFilter(&spy);
        QTest::keyClick(memo, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(ran, 1);
        QCOMPARE(program.errors, QStringList(QStringLiteral("Cannot open file x.")));
        QVERIFY(!spy.keys.contains(Qt::Key_O));
        QCOMPARE(memoView().text(), QString());
    }
};

QTEST_MAIN(TestKeyDispatch)
#include "tst_keydispatch.moc"
