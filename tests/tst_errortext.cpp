/*
 * Checks when errorBoxText ends a message with a period. Each row of periodRule_data gives a code
 * page, a message and the exact text expected back, and periodRule runs once per row. The rows
 * fall on both sides of '.', byte 0x2E: a last byte above it gains a period, one equal or below
 * leaves the message as it is.
 */
#include "document/codepage.h"
#include "document/errortext.h"

#include <QTest>

using namespace corvalen;

// The period rule compares the last character's byte in the code page with '.'.
class TestErrorText : public QObject {
    Q_OBJECT
private slots:
    void periodRule_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        const QString cp1252 = QStringLiteral("CP1252");
        const QString cp1251 = QStringLiteral("CP1251");
        QTest::newRow("path ending in a letter") << cp1252 << "Cannot open file /tmp/missing.txt"
                                                 << "Cannot open file /tmp/missing.txt.";
        QTest::newRow("already a period") << cp1252 << "Stream write error."
                                          << "Stream write error.";
        QTest::newRow("exclamation mark") << cp1252 << "Failed!"
                                          << "Failed!";
        // ')' is 0x29, below 0x2E, so nothing is added, though the text ends in no sentence mark.
        QTest::newRow("closing parenthesis") << cp1252 << "Failed (disk)"
                                             << "Failed (disk)";
        // '?' is 0x3F, above 0x2E, so even a finished question gains a period.
        QTest::newRow("question mark sorts after the period") << cp1252 << "Why?"
                                                              << "Why?.";
        QTest::newRow("digit") << cp1252 << "Error 5"
                               << "Error 5.";
        QTest::newRow("colon") << cp1252 << "Reason:"
                               << "Reason:.";
        QTest::newRow("greater-than") << cp1252 << "a > b>"
                                      << "a > b>.";
        QTest::newRow("comma") << cp1252 << "one,"
                               << "one,";
        // The nearest byte below the period: '-' is 0x2D.
        QTest::newRow("hyphen") << cp1252 << "one-"
                                << "one-";
        QTest::newRow("quotation mark") << cp1252 << "said \"x\""
                                        << "said \"x\"";
        QTest::newRow("trailing blank") << cp1252 << "ends in a blank "
                                        << "ends in a blank ";
        // The last letter is 0xE0 in CP1251. Compared as a signed char it would be -32, below '.',
        // and the period would be lost.
        QTest::newRow("Cyrillic letter, byte above 0x7F") << cp1251 << "Ошибка"
                                                          << "Ошибка.";
        // Not in the code page: saved as '?', which sorts after '.'.
        QTest::newRow("character outside the code page") << cp1252 << "Ошибка"
                                                         << "Ошибка.";
        // The emoji is a surrogate pair in the QString; one period follows the whole pair.
        QTest::newRow("non-BMP character as one character")
            << cp1252 << QString::fromUtf8("emoji \U0001F600")
            << QString::fromUtf8("emoji \U0001F600.");
        // With no last character to compare, the text stays empty.
        QTest::newRow("empty message") << cp1252 << ""
                                       << "";
    }
    void periodRule()
    {
        QFETCH(QString, codePage);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        const CodePage *page = CodePage::byName(codePage);
        // Ends the row here on a null page, before it is dereferenced below.
        QVERIFY(page);
        QCOMPARE(errorBoxText(message, *page), shown);
    }
};

QTEST_GUILESS_MAIN(TestErrorText)
#include "tst_errortext.moc"
