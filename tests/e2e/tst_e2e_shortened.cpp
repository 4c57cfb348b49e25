// A file that another program shortens while it is open, as a log rotated by truncation is:
// the save finds its end gone and the error box says so; the text keeps what is left of the
// file and everything typed, and that is what is saved.
#include "scenario.h"

#include <QFile>
#include <QTest>

using namespace e2e;

class ShortenedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { E2E_SKIP_UNLESS_TOOLS_INSTALLED(); }
    void cleanup()
    {
        if (QTest::currentTestFailed() && s.desktop)
            s.shot(QStringLiteral("failed"));
        s.stop();
    }

    void lostEndIsReportedAndTheRestKept()
    {
        QVERIFY2(s.start(), qPrintable(s.error()));
        // 8 MiB of numbered lines of 32 bytes, read where it lies, more than is read at once.
        QByteArray bytes;
        for (int i = 0; bytes.size() < (8 << 20); ++i)
            bytes += QByteArray::number(i).rightJustified(20, '0') + " line text\r\n";
        {
            QFile file(s.path(QStringLiteral("log.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        QVERIFY2(s.key(QStringLiteral("ctrl+o")), qPrintable(s.error()));
        QVERIFY2(s.answerFileDialog(OpenTitle, QStringLiteral("log.txt")), qPrintable(s.error()));
        QVERIFY2(s.type(QStringLiteral("typed ")), qPrintable(s.error()));
        // The rest is indexed in a few milliseconds; its end was never read.
        QTest::qWait(500);

        // Shortened while the window has the focus: the end shown before is what the program
        // read. Ctrl+End and typing there go on; the save finds the bytes gone and says so.
        const qint64 kept = 32 * 100000;
        QVERIFY(QFile::resize(s.path(QStringLiteral("log.txt")), kept));
        QVERIFY2(s.key(QStringLiteral("ctrl+End")), qPrintable(s.error()));
        QVERIFY2(s.type(QStringLiteral("end")), qPrintable(s.error()));
        QVERIFY2(s.key(QStringLiteral("ctrl+w")), qPrintable(s.error()));
        QVERIFY2(s.fillFileDialog(SaveTitle, QStringLiteral("kept.txt")), qPrintable(s.error()));
        const WindowId box = s.waitForErrorBox();
        QVERIFY2(box, qPrintable(s.error()));
        QVERIFY2(s.shot(QStringLiteral("reported")), qPrintable(s.error()));
        QVERIFY(s.desktop->key(QStringLiteral("Return")));
        QVERIFY2(s.app->waitUntilGone(box), qPrintable(s.app->error()));
        const auto saved = s.waitForFile(QStringLiteral("kept.txt"));
        QVERIFY2(saved, qPrintable(s.error()));
        const QByteArray expected = "typed " + bytes.left(kept) + "end";
        QCOMPARE(saved->size(), expected.size());
        QVERIFY2(*saved == expected, "the saved text is not what was typed and what is left");
        QVERIFY(s.app->otherWindows().isEmpty());
    }

private:
    Session s;
};

QTEST_GUILESS_MAIN(ShortenedTest)
#include "tst_e2e_shortened.moc"
