// The About box as the user meets it: F1 brings it up over the text, it keeps the keyboard
// while it is up, its keys close it and give the text back its keys, and Esc in it ends the
// program as Esc in the main window does.
#include "scenario.h"

#include <QTest>

using namespace e2e;

class AboutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { E2E_SKIP_UNLESS_TOOLS_INSTALLED(); }
    void init();
    void cleanup();

    void f1ShowsTheBoxModally();
    void closingTheBoxGivesTheTextItsKeys_data();
    void closingTheBoxGivesTheTextItsKeys();
    void escapeInTheBoxEndsTheProgram();
    void editKeysInTheBoxActOnTheText();

private:
    WindowId showAbout();
    // The middle of ToolButton2 (New), below the menu bar, in the main window.
    static constexpr QPoint NewButton{27 + 11, 34};

    Session s;
};

void AboutTest::init()
{
    QVERIFY2(s.start(), qPrintable(s.error()));
}

void AboutTest::cleanup()
{
    if (QTest::currentTestFailed() && s.desktop)
        s.shot(QStringLiteral("failed"));
    s.stop();
}

// F1 from the text; the box is a second window with the main window's caption.
WindowId AboutTest::showAbout()
{
    if (!s.key(QStringLiteral("F1")))
        return 0;
    const WindowId box = s.app->waitForOtherWindow(MainTitle);
    if (!box || !s.app->waitUntilWindowActive(box))
        return 0;
    return box;
}

void AboutTest::f1ShowsTheBoxModally()
{
    QVERIFY2(s.type(QStringLiteral("abc")), qPrintable(s.error()));
    const WindowId box = showAbout();
    QVERIFY2(box, qPrintable(s.error() + s.app->error()));
    QVERIFY2(s.shot(QStringLiteral("shown")), qPrintable(s.error()));

    // 320 by 200 inside the frame, centred on the screen.
    const QRect client = s.desktop->geometry(box);
    QCOMPARE(client.size(), QSize(320, 200));
    const QSize screen = s.desktop->screenSize();
    QCOMPARE(client.topLeft(), QPoint(screen.width() / 2 - 160, screen.height() / 2 - 100));

    // The main window behind it goes on: its clock ticks.
    const QImage clock = s.clock();
    QVERIFY2(!clock.isNull(), qPrintable(s.error()));
    QVERIFY2(s.desktop->waitFor([&] { return s.clock() != clock; },
                                QStringLiteral("the clock to tick behind the box")),
             qPrintable(s.desktop->error()));

    // Letters and F1 again: the box keeps the keyboard and stays the one box; the text
    // behind it takes nothing.
    QVERIFY(s.desktop->key(QStringLiteral("x y z F1")));
    QVERIFY(s.app->waitUntilWindowActive(box));
    QCOMPARE(s.app->otherWindows(), QList<WindowId>{box});
    // A click on the main window's New button does nothing while the box is up.
    QVERIFY2(s.app->click(NewButton), qPrintable(s.app->error()));
    QVERIFY(s.app->waitUntilWindowActive(box));
    QCOMPARE(s.app->otherWindows(), QList<WindowId>{box});

    QVERIFY(s.desktop->key(QStringLiteral("Return")));
    QVERIFY2(s.app->waitUntilGone(box), qPrintable(s.app->error()));
    const auto saved = s.saveAs(QStringLiteral("about.txt"));
    QVERIFY2(saved, qPrintable(s.error()));
    QCOMPARE(describeBytes(saved), describeBytes("abc"));

    // The same click with the box gone is New: the point is the button.
    QVERIFY2(s.app->click(NewButton), qPrintable(s.app->error()));
    const auto emptied = s.saveAs(QStringLiteral("after-new.txt"));
    QVERIFY2(emptied, qPrintable(s.error()));
    QCOMPARE(describeBytes(emptied), describeBytes(""));
}

void AboutTest::closingTheBoxGivesTheTextItsKeys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::newRow("Return") << QStringLiteral("Return");
    QTest::newRow("keypad Enter") << QStringLiteral("KP_Enter");
    QTest::newRow("Space on OK") << QStringLiteral("space");
    QTest::newRow("close box") << QString();
}

void AboutTest::closingTheBoxGivesTheTextItsKeys()
{
    QFETCH(QString, keys);

    const WindowId box = showAbout();
    QVERIFY2(box, qPrintable(s.error() + s.app->error()));
    if (keys.isEmpty()) {
        const QRect closeBox = s.desktop->closeButton(box);
        QVERIFY2(!closeBox.isNull(), qPrintable(s.desktop->error()));
        QVERIFY(s.desktop->click(closeBox.center()));
    } else {
        QVERIFY(s.desktop->key(keys));
    }
    QVERIFY2(s.app->waitUntilGone(box), qPrintable(s.app->error()));
    QVERIFY2(s.backToTheText(QStringLiteral("the About box")), qPrintable(s.error()));
    QVERIFY(s.app->isRunning());

    // The keys reach the text again, and the box leaves nothing in it.
    QVERIFY2(s.type(QStringLiteral("после")), qPrintable(s.error()));
    const auto saved = s.saveAs(QStringLiteral("after.txt"));
    QVERIFY2(saved, qPrintable(s.error()));
    QCOMPARE(describeBytes(saved), describeBytes("\xEF\xEE\xF1\xEB\xE5"));
}

void AboutTest::escapeInTheBoxEndsTheProgram()
{
    QVERIFY2(s.type(QStringLiteral("unsaved")), qPrintable(s.error()));
    QVERIFY2(showAbout(), qPrintable(s.error() + s.app->error()));
    QVERIFY(s.desktop->key(QStringLiteral("Escape")));
    QVERIFY2(s.app->waitForExit(), qPrintable(s.app->error()));
    QVERIFY2(!s.app->crashed(), s.app->standardError().constData());
    QCOMPARE(s.app->exitCode(), 0);
}

void AboutTest::editKeysInTheBoxActOnTheText()
{
    QVERIFY2(s.type(QStringLiteral("два слова")), qPrintable(s.error()));
    const WindowId box = showAbout();
    QVERIFY2(box, qPrintable(s.error() + s.app->error()));

    // The box has no text of its own: Ctrl+A and Ctrl+C reach the main window's text.
    QVERIFY(s.desktop->key(QStringLiteral("ctrl+a ctrl+c")));
    QVERIFY2(s.desktop->waitFor(
                 [&] { return s.desktop->clipboardText() == QStringLiteral("два слова"); },
                 QStringLiteral("the text on the clipboard")),
             qPrintable(s.desktop->error()));
    // Delete, kept by the text area when it has the focus, works here as the Edit menu's
    // Delete on the selection; the box stays up.
    QVERIFY(s.desktop->key(QStringLiteral("Delete")));
    QVERIFY2(s.shot(QStringLiteral("deleted")), qPrintable(s.error()));
    QCOMPARE(s.app->otherWindows(), QList<WindowId>{box});

    QVERIFY(s.desktop->key(QStringLiteral("Return")));
    QVERIFY2(s.app->waitUntilGone(box), qPrintable(s.app->error()));
    const auto saved = s.saveAs(QStringLiteral("emptied.txt"));
    QVERIFY2(saved, qPrintable(s.error()));
    QCOMPARE(describeBytes(saved), describeBytes(QByteArray()));
}

QTEST_GUILESS_MAIN(AboutTest)
#include "tst_e2e_about.moc"
