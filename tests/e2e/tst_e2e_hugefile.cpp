// A file that is one 20 MB line, as a dump or minified data is: opened through the open
// dialog, typed into at both ends with real key presses, and saved back byte for byte.
#include "scenario.h"

#include <QFile>
#include <QTest>

using namespace e2e;

namespace {

// Words in CP1251 ("текст" is 0xF2 0xE5 0xEA 0xF1 0xF2 in iconv's table), blanks between,
// no line break anywhere.
QByteArray oneLongLine(qsizetype size)
{
    const QByteArray words[] = {"lorem", "\xF2\xE5\xEA\xF1\xF2", "ipsum", "dolor", "1234"};
    QByteArray line;
    line.reserve(size + 16);
    for (std::size_t i = 0; line.size() < size; ++i) {
        line += words[i % std::size(words)];
        line += ' ';
    }
    line.truncate(size);
    return line;
}

} // namespace

class HugeFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { E2E_SKIP_UNLESS_TOOLS_INSTALLED(); }
    void cleanup()
    {
        if (QTest::currentTestFailed() && s.desktop)
            s.shot(QStringLiteral("failed"));
        s.stop();
    }

    void typeAtBothEndsOfOneLongLine()
    {
        QVERIFY2(s.start(), qPrintable(s.error()));
        const QByteArray original = oneLongLine(20 * 1024 * 1024);
        {
            QFile file(s.path(QStringLiteral("dump.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(original), original.size());
        }
        QVERIFY2(s.key(QStringLiteral("ctrl+o")), qPrintable(s.error()));
        QVERIFY2(s.answerFileDialog(OpenTitle, QStringLiteral("dump.txt")), qPrintable(s.error()));

        QVERIFY2(s.key(QStringLiteral("ctrl+End")), qPrintable(s.error()));
        QVERIFY2(s.type(QStringLiteral(" конец")), qPrintable(s.error()));
        QVERIFY2(s.key(QStringLiteral("ctrl+Home")), qPrintable(s.error()));
        QVERIFY2(s.type(QStringLiteral("start ")), qPrintable(s.error()));
        QVERIFY2(s.shot(QStringLiteral("typed")), qPrintable(s.error()));

        const auto saved = s.save(QStringLiteral("dump.txt"));
        QVERIFY2(saved, qPrintable(s.error()));
        // " конец" in CP1251: 0xEA 0xEE 0xED 0xE5 0xF6.
        const QByteArray expected = "start " + original + " \xEA\xEE\xED\xE5\xF6";
        QCOMPARE(saved->size(), expected.size());
        QVERIFY2(*saved == expected, "the saved bytes differ from the typed ones");
    }

private:
    Session s;
};

QTEST_GUILESS_MAIN(HugeFileTest)
#include "tst_e2e_hugefile.moc"
