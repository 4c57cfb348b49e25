/*
 * Checks how a locale name taken from the environment becomes the date and time settings that
 * dates are formatted with. The tests cover the choice of the variable that names the locale, the
 * settings read for a name, and the translation of Qt's format strings by settingsFromQtFormats.
 * Tables of rows feed most of the test methods, and translated date patterns are also run through
 * formatDateTime and compared with what Qt shows for the same date. The tests share the process
 * environment, so init saves the locale variables before a test or row and cleanup puts them back.
 */
#include "environment.h"
#include "locale/formatsettings.h"

#include <QLocale>
#include <QtTest>

using namespace corvalen;

namespace {

// The pair tells padded elements from plain ones: under m/d/yy the second date reads 3/4/05, under
// mm/dd/yyyy 03/04/0905. With only the first date, m and mm would look the same.
QList<QDate> sampleDates()
{
    // Two-digit day and month; single-digit ones in an early year.
    return {QDate(2024, 12, 21), QDate(905, 3, 4)};
}

} // namespace

class TestFormatSettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void timeLocaleName_data();
    void timeLocaleName();
    void settingsAreReadAgainOnEachCall();

    void locales_data();
    void locales();
    void names_data();
    void names();
    void fallbackLocales_data();
    void fallbackLocales();
    void shortDateAsQtShowsIt_data();
    void shortDateAsQtShowsIt();

    void qtDateFormats_data();
    void qtDateFormats();
    void qtTimeFormats_data();
    void qtTimeFormats();
    void formatsWithoutElementsKeepTheFallbacks();

private:
    SavedEnvironment savedEnvironment;
};

void TestFormatSettings::init()
{
    savedEnvironment.save({"LC_ALL", "LC_TIME", "LANG"});
}

void TestFormatSettings::cleanup()
{
    // Qt Test calls this after a failed row too, so a failure does not leave its variables to the
    // next one.
    savedEnvironment.restore();
}

void TestFormatSettings::timeLocaleName_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcTime");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("expected");

    // A null QByteArray differs from an empty one in Qt, so the rows can tell a variable that is
    // not set from one set to nothing. The expected names treat both alike: the search moves on to
    // the next variable.
    const QByteArray unset;
    const QByteArray empty("");
    QTest::newRow("LC_ALL before the others")
        << QByteArray("de_DE.UTF-8") << QByteArray("fr_FR") << QByteArray("ru_RU") << "de_DE.UTF-8";
    QTest::newRow("LC_TIME when LC_ALL is unset")
        << unset << QByteArray("fr_FR") << QByteArray("ru_RU") << "fr_FR";
    QTest::newRow("empty LC_ALL passed over")
        << empty << QByteArray("fr_FR") << QByteArray("ru_RU") << "fr_FR";
    // Both ways of being passed over in one row: LC_ALL is unset, LC_TIME is set but empty, and
    // the name comes from LANG with its codeset still attached.
    QTest::newRow("LANG last") << unset << empty << QByteArray("ru_RU.UTF-8") << "ru_RU.UTF-8";
    QTest::newRow("LC_ALL alone") << QByteArray("C") << unset << unset << "C";
    QTest::newRow("all empty") << empty << empty << empty << "";
    QTest::newRow("none set") << unset << unset << unset << "";
}

void TestFormatSettings::timeLocaleName()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcTime);
    QFETCH(QByteArray, lang);
    QFETCH(QString, expected);
    setVariable("LC_ALL", lcAll);
    setVariable("LC_TIME", lcTime);
    setVariable("LANG", lang);
    // The namespace is needed: inside this class the plain name finds the test slot, which returns
    // nothing.
    QCOMPARE(corvalen::timeLocaleName(), expected);
}

// Three reads in one process, with the environment changed between them. A name or settings kept
// from the first read would give the German pattern again in the second.
void TestFormatSettings::settingsAreReadAgainOnEachCall()
{
    qputenv("LC_ALL", "de_DE.UTF-8");
    QCOMPARE(readFormatSettings(corvalen::timeLocaleName()).shortDatePattern,
             QStringLiteral("dd.mm.yy"));
    qputenv("LC_ALL", "en_US.UTF-8");
    QCOMPARE(readFormatSettings(corvalen::timeLocaleName()).shortDatePattern,
             QStringLiteral("m/d/yy"));
    // LC_ALL outranks LC_TIME, so it has to go first; otherwise en_US would still be chosen and
    // the position would be 0.
    qunsetenv("LC_ALL");
    qputenv("LC_TIME", "ko_KR.UTF-8");
    QCOMPARE(readFormatSettings(corvalen::timeLocaleName()).designatorPosition, 1);
}

// shortDateAsQtShowsIt holds many of these patterns to Qt's own short format, so a Qt with other
// locale data can call for new values here.
void TestFormatSettings::locales_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QChar>("dateSeparator");
    QTest::addColumn<QChar>("timeSeparator");
    QTest::addColumn<QString>("am");
    QTest::addColumn<QString>("pm");
    QTest::addColumn<int>("hourDigits");
    QTest::addColumn<int>("clockKind");
    QTest::addColumn<int>("designatorPosition");

    // These are values of clockKind. In the same rows hourDigits is 1 for an hour padded to two
    // digits and 0 for a plain one, and designatorPosition is 1 when AM or PM stands before the
    // hour.
    const int h12 = 0;
    const int h24 = 1;
    QTest::newRow("en_US") << "en_US.UTF-8"
                           << "m/d/yy" << QChar('/') << QChar(':') << "AM"
                           << "PM" << 0 << h12 << 0;
    QTest::newRow("de_DE") << "de_DE.UTF-8"
                           << "dd.mm.yy" << QChar('.') << QChar(':') << "AM"
                           << "PM" << 1 << h24 << 0;
    QTest::newRow("ru_RU") << "ru_RU.UTF-8"
                           << "dd.mm.yyyy" << QChar('.') << QChar(':') << "AM"
                           << "PM" << 1 << h24 << 0;
    QTest::newRow("en_GB") << "en_GB"
                           << "dd/mm/yyyy" << QChar('/') << QChar(':') << "am"
                           << "pm" << 1 << h24 << 0;
    QTest::newRow("fr_FR") << "fr_FR.UTF-8"
                           << "dd/mm/yyyy" << QChar('/') << QChar(':') << "AM"
                           << "PM" << 1 << h24 << 0;
    // A 24-hour clock still carries its designators: they come from the locale's texts and do not
    // depend on whether the time format shows them.
    QTest::newRow("ja_JP") << "ja_JP.UTF-8"
                           << "yyyy/mm/dd" << QChar('/') << QChar(':') << "午前"
                           << "午後" << 0 << h24 << 0;
    QTest::newRow("ko_KR: designator before the hour")
        << "ko_KR.UTF-8"
        << "yy. m. d." << QChar('.') << QChar(':') << "오전"
        << "오후" << 0 << h12 << 1;
    QTest::newRow("zh_HK: designator glued before the hour")
        << "zh_HK"
        << "d/m/yyyy" << QChar('/') << QChar(':') << "上午"
        << "下午" << 0 << h12 << 1;
    QTest::newRow("hu_HU: separator '. ' gives '.'")
        << "hu_HU.UTF-8"
        << "yyyy. mm. dd." << QChar('.') << QChar(':') << "de."
        << "du." << 0 << h24 << 0;
    QTest::newRow("fi_FI: time separator '.'") << "fi_FI"
                                               << "d.m.yyyy" << QChar('.') << QChar('.') << "ap."
                                               << "ip." << 0 << h24 << 0;
    // The Cyrillic letter stays bare in the pattern, whereas a Latin letter that is text, such as
    // the D in qtDateFormats_data, is put in quotes.
    QTest::newRow("bg_BG: quoted Cyrillic text")
        << "bg_BG"
        << "d.mm.yy г." << QChar('.') << QChar(':') << "пр.об."
        << "сл.об." << 0 << h24 << 0;
    // The time separator can be a letter: the first character after the hour that is not blank is
    // taken, here the h.
    QTest::newRow("fr_CA: quoted 'h' after the hour")
        << "fr_CA.UTF-8"
        << "yyyy-mm-dd" << QChar('-') << QChar('h') << "a.m."
        << "p.m." << 1 << h24 << 0;
    // The right-to-left marks stay in the pattern so that the date is laid out as Qt does it, but
    // the separator is the slash after the mark.
    QTest::newRow("ar_EG: bidi marks in the date")
        << "ar_EG"
        << "d\u200F/m\u200F/yyyy" << QChar('/') << QChar(':') << "ص"
        << "م" << 0 << h12 << 0;
    QTest::newRow("language alone") << "de"
                                    << "dd.mm.yy" << QChar('.') << QChar(':') << "AM"
                                    << "PM" << 1 << h24 << 0;
}

// QTEST reads a column as the type of the field it is compared with, so a column declared with
// another type stops the test instead of being converted.
void TestFormatSettings::locales()
{
    QFETCH(QString, name);
    const FormatSettings settings = readFormatSettings(name);
    QTEST(settings.shortDatePattern, "pattern");
    QTEST(settings.dateSeparator, "dateSeparator");
    QTEST(settings.timeSeparator, "timeSeparator");
    QTEST(settings.amDesignator, "am");
    QTEST(settings.pmDesignator, "pm");
    QTEST(settings.hourDigits, "hourDigits");
    QTEST(settings.clockKind, "clockKind");
    QTEST(settings.designatorPosition, "designatorPosition");
}

// The rows look at the ends of the lists, where a shift by one shows. Day names start with Sunday,
// so Monday is at index 1 and Saturday last, while Qt numbers its days from Monday as 1 to Sunday
// as 7.
void TestFormatSettings::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortJanuary");
    QTest::addColumn<QString>("longDecember");
    QTest::addColumn<QString>("shortSunday");
    QTest::addColumn<QString>("longSunday");
    QTest::addColumn<QString>("shortMonday");
    QTest::addColumn<QString>("longSaturday");

    // The long month is in the genitive, the form used beside a day number.
    QTest::newRow("ru_RU: Cyrillic") << "ru_RU.UTF-8"
                                     << "янв."
                                     << "декабря"
                                     << "вс"
                                     << "воскресенье"
                                     << "пн"
                                     << "суббота";
    QTest::newRow("de_DE") << "de_DE.UTF-8"
                           << "Jan."
                           << "Dezember"
                           << "So."
                           << "Sonntag"
                           << "Mo."
                           << "Samstag";
    QTest::newRow("ja_JP") << "ja_JP.UTF-8"
                           << "1月"
                           << "12月"
                           << "日"
                           << "日曜日"
                           << "月"
                           << "土曜日";
    // The modifier follows the codeset, so cutting the name off at the dot would lose it and give
    // the Cyrillic names of the next row.
    QTest::newRow("sr_RS@latin: the modifier's script") << "sr_RS.UTF-8@latin"
                                                        << "jan"
                                                        << "decembar"
                                                        << "ned"
                                                        << "nedelja"
                                                        << "pon"
                                                        << "subota";
    QTest::newRow("sr_RS: Cyrillic by default") << "sr_RS.UTF-8"
                                                << "јан"
                                                << "децембар"
                                                << "нед"
                                                << "недеља"
                                                << "пон"
                                                << "субота";
}

void TestFormatSettings::names()
{
    QFETCH(QString, name);
    const FormatSettings settings = readFormatSettings(name);
    // The sizes are checked first because first() and last() need a list that is not empty; a
    // failed comparison leaves the method before they are reached.
    QCOMPARE(settings.shortMonthNames.size(), 12);
    QCOMPARE(settings.longMonthNames.size(), 12);
    QCOMPARE(settings.shortDayNames.size(), 7);
    QCOMPARE(settings.longDayNames.size(), 7);
    QTEST(settings.shortMonthNames.first(), "shortJanuary");
    QTEST(settings.longMonthNames.last(), "longDecember");
    QTEST(settings.shortDayNames.first(), "shortSunday");
    QTEST(settings.longDayNames.first(), "longSunday");
    QTEST(settings.shortDayNames[1], "shortMonday");
    QTEST(settings.longDayNames.last(), "longSaturday");
}

// Names that lead to no usable locale: nothing at all, the C and POSIX locales, a modifier with no
// language before it, and words that match no known language.
void TestFormatSettings::fallbackLocales_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("C") << "C";
    QTest::newRow("POSIX") << "POSIX";
    QTest::newRow("C with a codeset") << "C.UTF-8";
    QTest::newRow("modifier alone") << "@euro";
    QTest::newRow("unknown language") << "xx_YY.UTF-8";
    QTest::newRow("not a locale name") << "english";
}

void TestFormatSettings::fallbackLocales()
{
    QFETCH(QString, name);
    const FormatSettings settings = readFormatSettings(name);
    // These two comparisons pin real values. The equality below alone would also hold if the
    // fallback itself had changed. value(0) gives an empty string for an empty list, so a loss of
    // the names is reported as a mismatch.
    QCOMPARE(settings.shortDatePattern, QStringLiteral("m/d/yy"));
    QCOMPARE(settings.longMonthNames.value(0), QStringLiteral("January"));
    QVERIFY(settings == FormatSettings::fallback());
}

void TestFormatSettings::shortDateAsQtShowsIt_data()
{
    QTest::addColumn<QString>("name");
    // The rows carry no expected text, since Qt's own output is the reference. They mix orders,
    // separators, trailing dots and quoted text.
    for (const char *name : {"en_US", "de_DE", "ru_RU", "en_GB", "fr_FR", "ja_JP", "ko_KR",
                             "zh_CN", "zh_HK", "hu_HU", "bg_BG", "fr_CA", "sv_SE", "he_IL",
                             "hr_HR", "sk_SK", "sr_RS", "ca_ES", "lt_LT", "fi_FI", "en_CA"}) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

// Our pattern must show a date exactly as Qt's short format does (digits aside: ours are ASCII,
// so every locale here uses ASCII digits).
void TestFormatSettings::shortDateAsQtShowsIt()
{
    QFETCH(QString, name);
    const QLocale locale(name);
    QCOMPARE(locale.zeroDigit(), QStringLiteral("0"));
    const FormatSettings settings = readFormatSettings(name);
    for (const QDate &date : sampleDates()) {
        // The time of day only completes the QDateTime; a short date pattern has no element that
        // shows it.
        QCOMPARE(
            formatDateTime(settings.shortDatePattern, QDateTime(date, QTime(15, 30)), settings),
            locale.toString(date, QLocale::ShortFormat));
    }
}

// The separator column follows one rule: it is the first character, blanks and direction marks
// aside, of the text between two elements. A gap of blanks gives a blank, a gap of marks only is
// passed over, and with no gap left the slash stays.
void TestFormatSettings::qtDateFormats_data()
{
    QTest::addColumn<QString>("qtFormat");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QChar>("dateSeparator");

    QTest::newRow("months become m") << "M/d/yy"
                                     << "m/d/yy" << QChar('/');
    QTest::newRow("every month form") << "M MM MMM MMMM"
                                      << "m mm mmm mmmm" << QChar(' ');
    QTest::newRow("every day form") << "d dd ddd dddd"
                                    << "d dd ddd dddd" << QChar(' ');
    QTest::newRow("years") << "yy-yyyy"
                           << "yy-yyyy" << QChar('-');
    // Qt has no element for one y and shows the letter, so the pattern must quote it to keep it
    // from being read as a year.
    QTest::newRow("single y is Qt text") << "d.M.y"
                                         << "d.m.'y'" << QChar('.');
    // Qt reads yy and then a leftover y as text. That text follows the last element and lies
    // between no two, so it does not become the separator.
    QTest::newRow("three y: two-digit year and text") << "yyy"
                                                      << "yy'y'" << QChar('/');
    // Qt takes at most four letters, so six are yyyy and yy. The empty quotes keep the two apart
    // in the pattern, where they would otherwise form one run of six.
    QTest::newRow("six y: two elements") << "yyyyyy"
                                         << "yyyy''yy" << QChar('/');
    QTest::newRow("five M: two elements") << "MMMMM"
                                          << "mmmm''m" << QChar('/');
    QTest::newRow("five d: two elements") << "ddddd"
                                          << "dddd''d" << QChar('/');
    // The separator comes from the gap " de ": the blank is skipped and the d is taken, although
    // it is quoted text.
    QTest::newRow("quoted letters stay text") << "d 'de' MMMM 'de' yyyy"
                                              << "d 'de' mmmm 'de' yyyy" << QChar('d');
    QTest::newRow("letters Qt leaves as text") << "dd.MM.yyyy D"
                                               << "dd.mm.yyyy 'D'" << QChar('.');
    // Qt formats a bare date here, so h and m are not elements for it. An unquoted m would turn
    // into a month in the pattern.
    QTest::newRow("time letters are text in a date") << "d h:m"
                                                     << "d 'h:m'" << QChar('/');
    // Two apostrophes stand for one in Qt's format. In the pattern it goes into double quotes,
    // because single quotes could not enclose it.
    QTest::newRow("apostrophe") << "d''M"
                                << "d\"'\"m" << QChar('\'');
    // The text is split into three quoted pieces: o in single quotes, the apostrophe in double
    // quotes, and clock in single quotes again.
    QTest::newRow("apostrophe in quotes") << "d 'o''clock'"
                                          << "d 'o'\"'\"'clock'" << QChar('/');
    QTest::newRow("double quote") << "d\"M"
                                  << "d'\"'m" << QChar('"');
    // A colon in a date is quoted even when it is the date separator; a slash is left bare in that
    // case, as the first row shows.
    QTest::newRow("colon") << "d:M"
                           << "d':'m" << QChar(':');
    // The first gap makes the hyphen the separator, so the slash after the month differs from it
    // and is quoted to stay a slash.
    QTest::newRow("slash quoted where the separator differs") << "dd-MM/yyyy"
                                                              << "dd-mm'/'yyyy" << QChar('-');
    QTest::newRow("CJK text") << "yyyy'年'M'月'd'日'"
                              << "yyyy年m月d日" << QChar(u'年');
    QTest::newRow("long separator gives its first character") << "yyyy. MM. dd."
                                                              << "yyyy. mm. dd." << QChar('.');
    QTest::newRow("leading blank passed over") << "d - M"
                                               << "d - m" << QChar('-');
    QTest::newRow("blank separator") << "d MMM yyyy"
                                     << "d mmm yyyy" << QChar(' ');
    QTest::newRow("bidi marks passed over") << "d\u200F/M\u200F/yyyy"
                                            << "d\u200F/m\u200F/yyyy" << QChar('/');
    // The first gap holds nothing but a mark, so the dot before the year is taken. The mark itself
    // stays in the pattern.
    QTest::newRow("gap of marks only: the next gap") << "d\u200EM.yy"
                                                     << "d\u200Em.yy" << QChar('.');
    QTest::newRow("elements without text between") << "yyyyMMdd"
                                                   << "yyyymmdd" << QChar('/');
    // The text runs to the end of the format, and the pattern gets the closing quote that the
    // input lacks.
    QTest::newRow("unclosed quote") << "d 'x"
                                    << "d 'x'" << QChar('/');
}

void TestFormatSettings::qtDateFormats()
{
    QFETCH(QString, qtFormat);
    // The time format is the same in all rows, so the differences come from the date format alone.
    const FormatSettings settings = settingsFromQtFormats(qtFormat, u"HH:mm");
    QTEST(settings.shortDatePattern, "pattern");
    QTEST(settings.dateSeparator, "dateSeparator");
    // Qt's C locale has our fallback's English names.
    for (const QDate &date : sampleDates()) {
        // The second check is independent of the expected pattern: the translated pattern must
        // show the date as Qt shows it from the untranslated format. A mistake shared by the
        // translation and the table would surface here.
        QCOMPARE(
            formatDateTime(settings.shortDatePattern, QDateTime(date, QTime(15, 30)), settings),
            QLocale::c().toString(date, qtFormat));
    }
}

// The separator is looked for after the hour and the designator's side is judged against the hour,
// so the rows vary what stands around it. AP, ap, A and a all make the clock 12-hour.
void TestFormatSettings::qtTimeFormats_data()
{
    QTest::addColumn<QString>("qtFormat");
    QTest::addColumn<QChar>("timeSeparator");
    QTest::addColumn<int>("hourDigits");
    QTest::addColumn<int>("clockKind");
    QTest::addColumn<int>("designatorPosition");

    const int h12 = 0;
    const int h24 = 1;
    QTest::newRow("HH:mm") << "HH:mm" << QChar(':') << 1 << h24 << 0;
    QTest::newRow("H:mm") << "H:mm" << QChar(':') << 0 << h24 << 0;
    QTest::newRow("h:mm AP") << "h:mm AP" << QChar(':') << 0 << h12 << 0;
    QTest::newRow("lower-case ap") << "h:mm ap" << QChar(':') << 0 << h12 << 0;
    QTest::newRow("single a") << "h:mm a" << QChar(':') << 0 << h12 << 0;
    QTest::newRow("hh with seconds and A") << "hh:mm:ss A" << QChar(':') << 1 << h12 << 0;
    QTest::newRow("designator before") << "AP h:mm" << QChar(':') << 0 << h12 << 1;
    QTest::newRow("designator glued before") << "APh:mm" << QChar(':') << 0 << h12 << 1;
    QTest::newRow("dot separator") << "H.mm" << QChar('.') << 0 << h24 << 0;
    // The gap is " h ", so the blank is skipped and the h is taken; in the next row the gap is a
    // lone blank, which then counts itself.
    QTest::newRow("quoted text after the hour") << "HH 'h' mm" << QChar('h') << 1 << h24 << 0;
    QTest::newRow("blank only") << "H' 'mm" << QChar(' ') << 0 << h24 << 0;
    // If the quoted letter were taken for the hour, the text after it would be searched for the
    // separator instead of the colon.
    QTest::newRow("quoted h is no hour") << "'h' H:mm" << QChar(':') << 0 << h24 << 0;
    // The small h alone does not mean a 12-hour clock: without a designator Qt counts it from 0 to
    // 23.
    QTest::newRow("unknown letter before the hour") << "Bh:mm" << QChar(':') << 0 << h24 << 0;
    QTest::newRow("time zone") << "HH:mm t" << QChar(':') << 1 << h24 << 0;
    QTest::newRow("no text after the hour") << "HHmm" << QChar(':') << 1 << h24 << 0;
    // The blank lies before the hour, so it is no separator and the colon stays. The designator's
    // position is still found.
    QTest::newRow("hour last") << "AP h" << QChar(':') << 0 << h12 << 1;
    // Without an hour neither the dot nor the AP is used: the separator stays a colon and the
    // clock 12-hour.
    QTest::newRow("no hour: fallbacks") << "mm.ss AP" << QChar(':') << 0 << h12 << 0;
}

void TestFormatSettings::qtTimeFormats()
{
    QFETCH(QString, qtFormat);
    const FormatSettings settings = settingsFromQtFormats(u"dd.MM.yyyy", qtFormat);
    QTEST(settings.timeSeparator, "timeSeparator");
    QTEST(settings.hourDigits, "hourDigits");
    QTEST(settings.clockKind, "clockKind");
    QTEST(settings.designatorPosition, "designatorPosition");
    // The date pattern must come out the same for every row, whatever the time format holds.
    QCOMPARE(settings.shortDatePattern, QStringLiteral("dd.mm.yyyy"));
}

void TestFormatSettings::formatsWithoutElementsKeepTheFallbacks()
{
    QVERIFY(settingsFromQtFormats(u"", u"") == FormatSettings::fallback());
    // The quoted d and h are text, so neither format has an element. The hyphen must not become
    // the date separator, since it stands between no two elements.
    QVERIFY(settingsFromQtFormats(u"'d' - ", u"'h':") == FormatSettings::fallback());
}

// No application object is created, so nothing tested here may depend on one.
QTEST_APPLESS_MAIN(TestFormatSettings)
#include "tst_formatsettings.moc"
