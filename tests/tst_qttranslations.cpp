/*
 * Checks how the language of Qt's own texts follows from the environment and which qtbase
 * catalogue is loaded for it. The tests go through the steps in turn: the locale name from the
 * variables, the ordered list of languages, the file chosen for them, and at last real
 * translations looked up through the application. The choice of file is tested on fixed lists of
 * names, so only the last test needs catalogues installed. The tests change variables of the
 * process, so these are saved before each row and restored after it.
 */
#include "environment.h"
#include "locale/qttranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtTest>

using namespace corvalen;

namespace {

// The qtbase files Debian 12 ships in qt6-translations-l10n.
const QStringList debianFiles = {
    "qtbase_ar.qm", "qtbase_bg.qm", "qtbase_ca.qm",    "qtbase_cs.qm",    "qtbase_da.qm",
    "qtbase_de.qm", "qtbase_en.qm", "qtbase_es.qm",    "qtbase_fa.qm",    "qtbase_fi.qm",
    "qtbase_fr.qm", "qtbase_gd.qm", "qtbase_he.qm",    "qtbase_hr.qm",    "qtbase_hu.qm",
    "qtbase_it.qm", "qtbase_ja.qm", "qtbase_ko.qm",    "qtbase_lv.qm",    "qtbase_nl.qm",
    "qtbase_nn.qm", "qtbase_pl.qm", "qtbase_pt_BR.qm", "qtbase_ru.qm",    "qtbase_sk.qm",
    "qtbase_tr.qm", "qtbase_uk.qm", "qtbase_zh_CN.qm", "qtbase_zh_TW.qm",
};

} // namespace

class TestQtTranslations : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void messageLocaleName_data();
    void messageLocaleName();
    void messageLanguages_data();
    void messageLanguages();
    void firstFileOfTheLanguages_data();
    void firstFileOfTheLanguages();
    void fileForLocale_data();
    void fileForLocale();
    void patternsKeepTheChoice_data();
    void patternsKeepTheChoice();
    void territoryVariants_data();
    void territoryVariants();
    void installedTranslationReachesQtTexts_data();
    void installedTranslationReachesQtTexts();

private:
    // Filled by init and put back by cleanup. QtTest calls both around every data row, even a
    // failed one, so no row sees the variables of another.
    SavedEnvironment savedEnvironment;
};

void TestQtTranslations::init()
{
    // The variables that name the message locale, and two that must not.
    savedEnvironment.save({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "LC_TIME", "LC_CTYPE"});
}

void TestQtTranslations::cleanup()
{
    savedEnvironment.restore();
}

void TestQtTranslations::messageLocaleName_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcMessages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("expected");

    // A null array stands for a variable that is not set, and QByteArray("") for one set to
    // nothing. The two compare equal, and only isNull() tells them apart.
    const QByteArray unset;
    const QByteArray empty("");
    // The name comes back as it was set, codeset included. Cutting it down is left to the choice
    // of the file.
    QTest::newRow("LC_ALL before the others")
        << QByteArray("de_DE.UTF-8") << QByteArray("fr_FR") << QByteArray("ru_RU") << "de_DE.UTF-8";
    QTest::newRow("LC_MESSAGES when LC_ALL is unset")
        << unset << QByteArray("fr_FR") << QByteArray("ru_RU") << "fr_FR";
    QTest::newRow("empty LC_ALL passed over")
        << empty << QByteArray("fr_FR") << QByteArray("ru_RU") << "fr_FR";
    // An empty LC_MESSAGES is passed over in the same way as an empty LC_ALL.
    QTest::newRow("LANG last") << unset << empty << QByteArray("ru_RU.UTF-8") << "ru_RU.UTF-8";
    QTest::newRow("none set") << unset << unset << unset << "";
}

void TestQtTranslations::messageLocaleName()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcMessages);
    QFETCH(QByteArray, lang);
    QFETCH(QString, expected);
    setVariable("LC_ALL", lcAll);
    setVariable("LC_MESSAGES", lcMessages);
    setVariable("LANG", lang);
    // The time and character-type locales have no say in the language of messages.
    qputenv("LC_TIME", "ja_JP.UTF-8");
    qputenv("LC_CTYPE", "ko_KR.UTF-8");
    // The namespace has to be written out, as the test function of the same name hides the one
    // under test here.
    QCOMPARE(corvalen::messageLocaleName(), expected);
}

void TestQtTranslations::messageLanguages_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QStringList>("expected");

    const QByteArray unset;
    QTest::newRow("LANGUAGE before LANG")
        << QByteArray("fr") << unset << QByteArray("de_DE.UTF-8") << QStringList{"fr"};
    QTest::newRow("LANGUAGE before LC_ALL")
        << QByteArray("fr") << QByteArray("de_DE.UTF-8") << unset << QStringList{"fr"};
    // LANGUAGE is split at its colons. The gap between the two after nb_NO must not become an
    // empty language, and the order is kept because it is the user's preference.
    QTest::newRow("a list, in its order, empty entries passed over")
        << QByteArray("nb_NO::de:fr") << unset << QByteArray("ru_RU.UTF-8")
        << QStringList{"nb_NO", "de", "fr"};
    QTest::newRow("empty LANGUAGE: the locale")
        << QByteArray("") << unset << QByteArray("ru_RU.UTF-8") << QStringList{"ru_RU.UTF-8"};
    QTest::newRow("unset LANGUAGE: the locale")
        << unset << unset << QByteArray("ru_RU.UTF-8") << QStringList{"ru_RU.UTF-8"};
    // LC_ALL decides that the locale is C, which switches LANGUAGE off, and the German LANG has no
    // say either.
    QTest::newRow("C locale ignores LANGUAGE")
        << QByteArray("fr") << QByteArray("C") << QByteArray("de_DE.UTF-8") << QStringList{"C"};
    QTest::newRow("C.UTF-8 ignores LANGUAGE")
        << QByteArray("fr") << unset << QByteArray("C.UTF-8") << QStringList{"C.UTF-8"};
    QTest::newRow("POSIX ignores LANGUAGE")
        << QByteArray("fr") << unset << QByteArray("POSIX") << QStringList{"POSIX"};
    // With no variable naming a locale the list is empty, so LANGUAGE is ignored here too. There
    // is no "C" entry, unlike when C is set by name.
    QTest::newRow("no locale at all is C") << QByteArray("fr") << unset << unset << QStringList{};
}

void TestQtTranslations::messageLanguages()
{
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lang);
    QFETCH(QStringList, expected);
    setVariable("LANGUAGE", language);
    setVariable("LC_ALL", lcAll);
    // Kept unset in every row, so that a value from the environment the tests are run in cannot
    // come before LANG.
    setVariable("LC_MESSAGES", QByteArray());
    setVariable("LANG", lang);
    QCOMPARE(corvalen::messageLanguages(), expected);
}

void TestQtTranslations::firstFileOfTheLanguages_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("expected");

    // The order of the languages decides, not that of the files, where German stands before
    // French.
    QTest::newRow("the first") << QStringList{"fr", "de"} << "qtbase_fr.qm";
    // nb_NO has no file, and the Nynorsk one is no substitute, so the search moves on to de_AT and
    // takes the plain German file.
    QTest::newRow("one Qt does not speak passed over")
        << QStringList{"nb_NO", "de_AT"} << "qtbase_de.qm";
    // A C locale asks for Qt's untranslated texts, so no file is the right answer and not a
    // failure.
    QTest::newRow("C asks for none") << QStringList{"C"} << "";
    QTest::newRow("none speaks any") << QStringList{"nb", "eo"} << "";
    QTest::newRow("no languages") << QStringList{} << "";
}

void TestQtTranslations::firstFileOfTheLanguages()
{
    QFETCH(QStringList, languages);
    QFETCH(QString, expected);
    QCOMPARE(firstQtTranslationFile(languages, debianFiles), expected);
}

// patternsKeepTheChoice_data calls this as well, so each row added here is also tested against the
// file name patterns.
void TestQtTranslations::fileForLocale_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("language and territory") << "de_DE"
                                            << "qtbase_de.qm";
    QTest::newRow("language alone") << "de"
                                    << "qtbase_de.qm";
    QTest::newRow("codeset dropped") << "ru_RU.UTF-8"
                                     << "qtbase_ru.qm";
    QTest::newRow("8-bit codeset dropped") << "ru_RU.KOI8-R"
                                           << "qtbase_ru.qm";
    QTest::newRow("modifier dropped") << "ca_ES@valencia"
                                      << "qtbase_ca.qm";
    // Both suffixes go, leaving uk_UA, for which the plain uk file is taken.
    QTest::newRow("codeset and modifier dropped") << "uk_UA.UTF-8@euro"
                                                  << "qtbase_uk.qm";
    QTest::newRow("territory file preferred") << "pt_BR.UTF-8"
                                              << "qtbase_pt_BR.qm";
    // The territory is compared without regard to case, but the result is the file's name as
    // listed, as it has to be opened later on a file system that may tell the cases apart.
    QTest::newRow("territory written in lower case") << "pt_br.utf8"
                                                     << "qtbase_pt_BR.qm";
    // The list has neither qtbase_pt_PT.qm nor qtbase_pt.qm, so another territory of the same
    // language is better than English.
    QTest::newRow("other territory of the language") << "pt_PT.UTF-8"
                                                     << "qtbase_pt_BR.qm";
    QTest::newRow("language without its territory file") << "pt"
                                                         << "qtbase_pt_BR.qm";
    QTest::newRow("simplified Chinese") << "zh_CN.UTF-8"
                                        << "qtbase_zh_CN.qm";
    // For Chinese the script matters more than the language code. Singapore gets the simplified
    // file of zh_CN, while Hong Kong and Macau further down get the traditional one of zh_TW.
    QTest::newRow("Singapore writes simplified") << "zh_SG.UTF-8"
                                                 << "qtbase_zh_CN.qm";
    QTest::newRow("Chinese without territory") << "zh"
                                               << "qtbase_zh_CN.qm";
    QTest::newRow("traditional Chinese") << "zh_TW.UTF-8"
                                         << "qtbase_zh_TW.qm";
    QTest::newRow("Hong Kong writes traditional") << "zh_HK.UTF-8"
                                                  << "qtbase_zh_TW.qm";
    QTest::newRow("Macau writes traditional") << "zh_MO"
                                              << "qtbase_zh_TW.qm";
    QTest::newRow("English has its file") << "en_US.UTF-8"
                                          << "qtbase_en.qm";
    QTest::newRow("right-to-left language") << "he_IL.UTF-8"
                                            << "qtbase_he.qm";
    // No file at all, though qtbase_nn.qm is listed: the language codes differ, and one written
    // form of Norwegian does not stand in for the other.
    QTest::newRow("Bokmal is not Nynorsk") << "nb_NO.UTF-8"
                                           << "";
    QTest::newRow("language Qt does not speak") << "sr_RS@latin"
                                                << "";
    QTest::newRow("three-letter language") << "ast_ES.UTF-8"
                                           << "";
    QTest::newRow("C") << "C"
                       << "";
    QTest::newRow("C with a codeset") << "C.UTF-8"
                                      << "";
    QTest::newRow("POSIX") << "POSIX"
                           << "";
    QTest::newRow("empty") << ""
                           << "";
    // Nothing is left once the codeset is cut off, and an empty language must not match the first
    // qtbase file.
    QTest::newRow("only a codeset") << ".UTF-8"
                                    << "";
}

void TestQtTranslations::fileForLocale()
{
    QFETCH(QString, localeName);
    QFETCH(QString, expected);
    QCOMPARE(qtTranslationFile(localeName, debianFiles), expected);
}

// Listing only the files the patterns match chooses the file the whole folder gives, as
// the other modules' files and the other languages' are no choice.
void TestQtTranslations::patternsKeepTheChoice_data()
{
    // Reuses the columns and rows of the single names. A list with colons can be added only here,
    // as qtTranslationFile takes one name.
    fileForLocale_data();
    QTest::newRow("a list of languages") << "nb_NO:pt_PT:de"
                                         << "qtbase_pt_BR.qm";
    QTest::newRow("upper-case language") << "DE_de"
                                         << "qtbase_de.qm";
}

void TestQtTranslations::patternsKeepTheChoice()
{
    QFETCH(QString, localeName);
    QFETCH(QString, expected);
    // A name without a colon gives a list of one, so the rows for single names work unchanged. The
    // empty name gives one empty entry.
    const QStringList languages = localeName.split(u':');
    QStringList folder = debianFiles;
    // Near misses for the patterns: another catalogue, a longer suffix, another module and a
    // language that only begins with pt. None of them may become the choice.
    folder << "qt_de.qm"
           << "qtbase_pt.qm.old"
           << "qtdeclarative_pt_BR.qm"
           << "qtbase_ptx.qm";
    const QStringList patterns = qtTranslationPatterns(languages);
    // Does what a folder listing with name filters would do, without touching the disk.
    QStringList listed;
    for (const QString &file : folder) {
        if (QDir::match(patterns, file))
            listed << file;
    }
    // Fails if the patterns leave out the file that is wanted. The next check shows that the near
    // misses do no harm when the whole folder is listed.
    QCOMPARE(firstQtTranslationFile(languages, listed), expected);
    QCOMPARE(firstQtTranslationFile(languages, folder), expected);
}

void TestQtTranslations::territoryVariants_data()
{
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("expected");

    // The Canadian file stands first on purpose: fr_FR must still get the plain French one, so the
    // position in the list does not decide.
    const QStringList french = {"qtbase_fr_CA.qm", "qtbase_fr.qm", "qtbase_fr_BE.qm"};
    QTest::newRow("own territory first") << french << "fr_CA.UTF-8"
                                         << "qtbase_fr_CA.qm";
    QTest::newRow("plain language before another territory") << french << "fr_FR.UTF-8"
                                                             << "qtbase_fr.qm";
    // With neither es_ES nor plain es, the alphabetically first territory is taken. AR wins
    // although MX is listed before it, so the choice does not depend on the order of a folder
    // listing.
    QTest::newRow("first of the other territories, whatever the order")
        << QStringList{"qtbase_es_MX.qm", "qtbase_es_AR.qm"} << "es_ES"
        << "qtbase_es_AR.qm";
    // "as" is a prefix of "ast", so the language must be compared as a whole up to the underscore
    // or the dot.
    QTest::newRow("a longer language is not a territory") << QStringList{"qtbase_ast.qm"} << "as_IN"
                                                          << "";
    // Only names that begin with qtbase_ and end in .qm count. The last one has the right
    // beginning but is a source file.
    QTest::newRow("other catalogues ignored")
        << QStringList{"qt_de.qm", "qtmultimedia_de.qm", "qtbase_de.ts"} << "de_DE"
        << "";
    // The fallback to another territory stops at the script: a reader of traditional Chinese gets
    // no file rather than the simplified one.
    QTest::newRow("traditional Chinese missing") << QStringList{"qtbase_zh_CN.qm"} << "zh_TW"
                                                 << "";
    QTest::newRow("nothing available") << QStringList{} << "de_DE"
                                       << "";
}

void TestQtTranslations::territoryVariants()
{
    QFETCH(QStringList, available);
    QFETCH(QString, localeName);
    QFETCH(QString, expected);
    QCOMPARE(qtTranslationFile(localeName, available), expected);
}

void TestQtTranslations::installedTranslationReachesQtTexts_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("copy");

    // The file dialog's button and the text area's context menu entry, as Qt translates them.
    const QByteArray unset;
    QTest::newRow("German") << unset << QByteArray("de_DE.UTF-8") << "Abbrechen"
                            << "&Kopieren";
    QTest::newRow("Russian") << unset << QByteArray("ru_RU.UTF-8") << "Отмена"
                             << "&Копировать";
    QTest::newRow("French by LANGUAGE in a German locale")
        << QByteArray("fr") << QByteArray("de_DE.UTF-8") << "Annuler"
        << "Cop&ier";
    // LANGUAGE asks for French, but the C locale overrules it. The expected texts are the source
    // strings themselves, which translate() returns when it finds no translation.
    QTest::newRow("C keeps Qt's English") << QByteArray("fr") << QByteArray("C.UTF-8") << "Cancel"
                                          << "&Copy";
}

void TestQtTranslations::installedTranslationReachesQtTexts()
{
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, lang);
    QFETCH(QString, cancel);
    QFETCH(QString, copy);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Checked first, so that a machine without the catalogues fails with a message naming the
    // package rather than with a wrong text below.
    QVERIFY2(QFile::exists(QDir(folder).filePath("qtbase_de.qm")),
             qPrintable(folder + " has no qtbase_de.qm: install qt6-translations-l10n "
                                 "(scripts/deps.sh build)"));

    setVariable("LANGUAGE", language);
    setVariable("LC_ALL", QByteArray());
    setVariable("LC_MESSAGES", QByteArray());
    setVariable("LANG", lang);
    QTranslator translator;
    const bool installed = installQtTranslation(translator);
    // The result tells whether a catalogue was put in place, which is expected of every row but
    // the C one.
    QCOMPARE(installed, lang != "C.UTF-8");
    // The first argument is the context under which Qt files the text. It has to match the
    // catalogue exactly, ampersand of the source text included, or the English comes back.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), copy);
    // Takes the catalogue out again so that it cannot answer for the next row. In the C row
    // nothing was installed, and the call merely returns false.
    QCoreApplication::removeTranslator(&translator);
}

// A core application is enough: translators are installed in it, and the texts are looked up by
// context without any widget.
QTEST_GUILESS_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
