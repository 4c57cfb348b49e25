// The program under a memory limit, as a user with little memory meets it: a paste too large
// for what is left is refused with its message, and afterwards everything goes on working,
// the file dialogs and saving among it, with the text as it was.
#include "../sanitized.h"
#include "scenario.h"

#include <QStandardPaths>
#include <QTest>

using namespace e2e;

class OutOfMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        E2E_SKIP_UNLESS_TOOLS_INSTALLED();
#if CORVALEN_TEST_SANITIZED
        QSKIP("the address sanitizer's allocator aborts instead of failing an allocation");
#endif
    }
    void cleanup()
    {
        if (QTest::currentTestFailed() && s.desktop)
            s.shot(QStringLiteral("failed"));
        s.stop();
    }

    void everythingWorksAfterAPasteTooLarge_data()
    {
        // Address space for the whole program; it maps about 180 MiB once started.
        QTest::addColumn<int>("limitMiB");
        QTest::newRow("300 MiB") << 300;
        QTest::newRow("350 MiB") << 350;
        QTest::newRow("400 MiB") << 400;
    }
    void everythingWorksAfterAPasteTooLarge()
    {
        QFETCH(int, limitMiB);
        const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
        if (prlimit.isEmpty())
            QSKIP("E2E-SKIP: not installed: prlimit");
        QVERIFY2(s.start(false, {prlimit, QStringLiteral("--as=%1").arg(qint64(limitMiB) << 20)}),
                 qPrintable(s.error()));
        QVERIFY2(s.type(QStringLiteral("kept")), qPrintable(s.error()));
        QVERIFY2(s.desktop->setClipboardText(QString(100 << 20, u'x')),
                 qPrintable(s.desktop->error()));
        QVERIFY2(s.key(QStringLiteral("ctrl+v")), qPrintable(s.error()));
        const WindowId box = s.waitForErrorBox();
        QVERIFY2(box, qPrintable(s.error()));
        QVERIFY2(s.shot(QStringLiteral("refused")), qPrintable(s.error()));
        QVERIFY(s.desktop->key(QStringLiteral("Return")));
        QVERIFY2(s.app->waitUntilGone(box), qPrintable(s.app->error()));
        QVERIFY2(s.backToTheText(QStringLiteral("the error box")), qPrintable(s.error()));

        // Save As: its dialog comes, and the text is saved whole.
        QVERIFY2(s.key(QStringLiteral("ctrl+End")), qPrintable(s.error()));
        QVERIFY2(s.type(QStringLiteral(" after")), qPrintable(s.error()));
        QVERIFY2(s.key(QStringLiteral("ctrl+w")), qPrintable(s.error()));
        QVERIFY2(s.answerFileDialog(SaveTitle, QStringLiteral("after.txt")), qPrintable(s.error()));
        const auto saved = s.waitForFile(QStringLiteral("after.txt"));
        QVERIFY2(saved, qPrintable(s.error()));
        QCOMPARE(describeBytes(saved), describeBytes("kept after"));

        // Open and copy work too, and the program ends as it should.
        QVERIFY2(s.key(QStringLiteral("ctrl+o")), qPrintable(s.error()));
        QVERIFY2(s.answerFileDialog(OpenTitle, QStringLiteral("after.txt")), qPrintable(s.error()));
        QVERIFY2(s.key(QStringLiteral("ctrl+a ctrl+c")), qPrintable(s.error()));
        QVERIFY2(s.desktop->waitFor([&] { return s.desktop->clipboardText() == "kept after"; },
                                    QStringLiteral("the text on the clipboard")),
                 qPrintable(s.desktop->error()));
        QVERIFY2(s.key(QStringLiteral("Escape")), qPrintable(s.error()));
        QVERIFY2(s.app->waitForExit(), qPrintable(s.app->error()));
        QVERIFY2(!s.app->crashed(), s.app->standardError().constData());
        QCOMPARE(s.app->exitCode(), 0);
    }

private:
    Session s;
};

QTEST_GUILESS_MAIN(OutOfMemoryTest)
#include "tst_e2e_outofmemory.moc"
