/*
 * Checks how a locale name is split into its parts and how the first usable of three candidates is
 * picked. The table feeds each name to LocaleName::parse, and the test then compares the four
 * parts, whether the name means the C locale, and the language joined with its territory. Absent
 * parts are expected as empty strings, and letter case stays as given.
 */
#include "locale/localename.h"

#include <QTest>

using namespace corvalen;

class TestLocaleName : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void firstValue();
};

void TestLocaleName::parse_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("parts"); // language, territory, codeset, modifier
    QTest::addColumn<bool>("isC");
    QTest::addColumn<QString>("languageAndTerritory");

    QTest::newRow("all parts") << "sr_RS.UTF-8@latin" << QStringList{"sr", "RS", "UTF-8", "latin"}
                               << false << "sr_RS";
    QTest::newRow("language alone") << "de" << QStringList{"de", "", "", ""} << false << "de";
    QTest::newRow("modifier without codeset")
        << "be_BY@latin" << QStringList{"be", "BY", "", "latin"} << false << "be_BY";
    // A dot after the modifier's at sign belongs to the modifier.
    QTest::newRow("dot in the modifier")
        << "uk_UA@x.y" << QStringList{"uk", "UA", "", "x.y"} << false << "uk_UA";
    QTest::newRow("case kept") << "PT_br.utf8" << QStringList{"PT", "br", "utf8", ""} << false
                               << "PT_br";
    QTest::newRow("C") << "C" << QStringList{"C", "", "", ""} << true << "C";
    QTest::newRow("C with a codeset")
        << "C.UTF-8" << QStringList{"C", "", "UTF-8", ""} << true << "C";
    QTest::newRow("POSIX") << "POSIX" << QStringList{"POSIX", "", "", ""} << true << "POSIX";
    // An empty name counts as the C locale although its language part is empty too.
    QTest::newRow("empty") << "" << QStringList{"", "", "", ""} << true << "";
    QTest::newRow("lower-case c is a language")
        << "c" << QStringList{"c", "", "", ""} << false << "c";
}

void TestLocaleName::parse()
{
    QFETCH(QString, name);
    QFETCH(QStringList, parts);
    QFETCH(bool, isC);
    QFETCH(QString, languageAndTerritory);
    const LocaleName parsed = LocaleName::parse(name);
    // The extra parentheses keep the commas inside the braces from splitting the list into several
    // macro arguments. The order has to match that of the parts column.
    QCOMPARE((QStringList{parsed.language, parsed.territory, parsed.codeset, parsed.modifier}),
             parts);
    QCOMPARE(parsed.isC(), isC);
    QCOMPARE(parsed.languageAndTerritory(), languageAndTerritory);
}

void TestLocaleName::firstValue()
{
    // Earlier arguments win. Null and empty ones are passed over alike, so the third is reached
    // only when the first two are unusable.
    QCOMPARE(firstLocaleValue("de_DE", "fr_FR", "ru_RU"), "de_DE");
    QCOMPARE(firstLocaleValue(nullptr, "fr_FR", "ru_RU"), "fr_FR");
    QCOMPARE(firstLocaleValue("", "", "ru_RU"), "ru_RU");
    QCOMPARE(firstLocaleValue("", nullptr, ""), "");
}

QTEST_GUILESS_MAIN(TestLocaleName)
#include "tst_localename.moc"
