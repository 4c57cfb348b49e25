/*
 * Checks the date and time formatter by comparing its text with literal expected strings, mostly
 * from tables. A slot ending in _data fills a table, and its namesake runs once per row, fetches
 * the columns, builds its own FormatSettings and compares the result. The name tests loop over
 * months and weekdays or rename the list entries instead. No settings are shared between tests, so
 * the order of slots and rows does not matter. The tables also fix the rules for ambiguous
 * patterns, such as when m means minutes and when an hour is shown on the 12-hour clock.
 */
#include "locale/datetimeformat.h"

#include <QLocale>
#include <QtTest>

using namespace corvalen;

namespace {

// Month and day count from 1. Leaving out the time gives midnight, which the last clockText row
// relies on.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms));
}

// Separators and designators that differ from the characters a pattern writes, so that an
// element and a literal cannot be mistaken for each other.
FormatSettings distinctSettings()
{
    FormatSettings settings = FormatSettings::fallback();
    settings.dateSeparator = u'-';
    settings.timeSeparator = u'.';
    // The dots tell the AMPM element, which writes these designators, from am/pm, which writes the
    // pattern's own letters: at hour 15 "h ampm" gives "3 p.m." but "h am/pm" gives "3 pm".
    settings.amDesignator = QStringLiteral("a.m.");
    settings.pmDesignator = QStringLiteral("p.m.");
    return settings;
}

} // namespace

class TestDateTimeFormat : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds a table by name, as the test's name plus _data, so the two must be renamed
    // together.
    void elements_data();
    void elements();
    void hourAndAmPm_data();
    void hourAndAmPm();
    void fallbackNamesAreEnglish();
    void namesComeFromTheSettings();
    void longTimePattern_data();
    void longTimePattern();
    void clockText_data();
    void clockText();
    void invalidDateGivesNoNames();
};

void TestDateTimeFormat::elements_data()
{
    // Each row streams its values in the order of these columns, and QFETCH looks them up by name
    // and type, so a change here must be matched in elements().
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");

    // Day 4, month 3, hour 9, minute 5 and second 7 are all different single digits, so a mixed-up
    // element or a missing leading zero shows in the text.
    const QDateTime monday = at(2024, 3, 4, 9, 5, 7);
    const QDateTime december = at(2024, 12, 21, 21, 45, 59);

    QTest::newRow("day with and without padding") << "d dd" << monday << "4 04";
    QTest::newRow("two-digit day not padded further") << "d dd" << december << "21 21";
    QTest::newRow("day names") << "ddd dddd" << monday << "Mon Monday";
    QTest::newRow("day run longer than four is the long name") << "ddddd" << monday << "Monday";
    QTest::newRow("month number and names") << "m mm mmm mmmm" << monday << "3 03 Mar March";
    QTest::newRow("month run longer than four is the long name")
        << "mmmmmm" << december << "December";
    QTest::newRow("letters in any case, mixed within a run")
        << "Dd/mM/YyyY" << monday << "04-03-2024";
    QTest::newRow("two-digit and four-digit year") << "yy yyyy" << at(2005, 1, 2) << "05 2005";
    QTest::newRow("single y is the two-digit year") << "y" << at(2005, 1, 2) << "05";
    QTest::newRow("three y is the four-digit year") << "yyy" << at(2005, 1, 2) << "2005";
    QTest::newRow("five y is the four-digit year") << "yyyyy" << at(2005, 1, 2) << "2005";
    // Both forms come from year 987: padded to four digits it is 0987, and its last two digits are
    // 87.
    QTest::newRow("early year padded to four digits") << "yyyy yy" << at(987, 6, 1) << "0987 87";
    QTest::newRow("minutes and seconds") << "n nn s ss" << monday << "5 05 7 07";
    QTest::newRow("date and time separators from the settings")
        << "d/m/yy h:nn:ss" << monday << "4-3-24 9.05.07";

    // m after an hour element is the minutes, anywhere else the month.
    QTest::newRow("h:m is minutes") << "h:m" << monday << "9.5";
    QTest::newRow("m/d is the month") << "m/d" << monday << "3-4";
    QTest::newRow("hh:mm is minutes") << "hh:mm" << monday << "09.05";
    QTest::newRow("mm.yyyy is the month") << "mm.yyyy" << monday << "03.2024";
    // Text between the two does not break the link to the hour, so mm gives minute 05 and not
    // month 03.
    QTest::newRow("quoted text between hour and minutes") << "h 'x' mm" << monday << "9 x 05";
    QTest::newRow("undefined letter between hour and minutes") << "h x mm" << monday << "9 x 05";
    // The hour link lasts only until the next element: n has already written minute 5, so m falls
    // back to month 3.
    QTest::newRow("minute element in between makes it the month") << "h:n m" << monday << "9.5 3";
    QTest::newRow("day element in between makes it the month") << "hh d mm" << monday << "09 4 03";
    QTest::newRow("mmm after an hour is still the month name") << "h mmm" << monday << "9 Mar";
    // The same letters give two values in one pattern: the first mm follows the hour and gives 05,
    // the second follows the seconds and gives 03.
    QTest::newRow("hour, minutes, then the month after the seconds")
        << "hh:mm:ss mm" << monday << "09.05.07 03";

    QTest::newRow("single-quoted elements are text") << "'d/m:y h'" << monday << "d/m:y h";
    QTest::newRow("double-quoted elements are text") << "\"AMPM dd\"" << monday << "AMPM dd";
    QTest::newRow("each quote kind inside the other")
        << "\"it's\" 'say \"hi\"'" << monday << "it's say \"hi\"";
    // Read as one run, mm would give "03"; as two single elements, each m gives "3", hence "33".
    QTest::newRow("empty quotes split a run") << "m''m" << monday << "33";
    // The d in "rest d" stays a letter because the open quote still covers it; as an element it
    // would give 4.
    QTest::newRow("unclosed quote runs to the end") << "d 'rest d" << monday << "4 rest d";
    QTest::newRow("other characters stand for themselves")
        << "d,m;yy! [q] €" << monday << "4,3;24! [q] €";
    QTest::newRow("empty pattern") << "" << monday << "";
}

void TestDateTimeFormat::elements()
{
    QFETCH(QString, pattern);
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    QCOMPARE(formatDateTime(pattern, when, distinctSettings()), expected);
}

void TestDateTimeFormat::hourAndAmPm_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("hour");
    QTest::addColumn<QString>("expected");

    QTest::newRow("24-hour midnight") << "h hh" << 0 << "0 00";
    QTest::newRow("24-hour morning") << "h hh" << 9 << "9 09";
    QTest::newRow("24-hour evening") << "h hh" << 21 << "21 21";
    QTest::newRow("long hour run is two digits") << "hhh" << 7 << "07";

    // On the 12-hour clock hours 0 and 12 both show as 12, and 13 to 23 show less 12; the
    // designator changes at noon.
    QTest::newRow("hour after midnight is 12 am") << "h AMPM" << 0 << "12 a.m.";
    QTest::newRow("last morning hour") << "h AMPM" << 11 << "11 a.m.";
    QTest::newRow("noon is 12 pm") << "h AMPM" << 12 << "12 p.m.";
    QTest::newRow("hour after noon") << "hh AMPM" << 13 << "01 p.m.";
    QTest::newRow("last hour of the day") << "hh AMPM" << 23 << "11 p.m.";
    // The hour depends on a designator anywhere in the pattern, before or after it, so 15 becomes
    // 3 here too.
    QTest::newRow("designator before the hour still makes it 12-hour")
        << "AMPM h" << 15 << "p.m. 3";
    QTest::newRow("designator in lower case") << "h ampm" << 15 << "3 p.m.";
    QTest::newRow("am/pm shows its own letters") << "h am/pm" << 15 << "3 pm";
    QTest::newRow("AM/PM keeps the pattern's case") << "h AM/PM" << 3 << "3 AM";
    // The slash divides the element into a morning and an afternoon half; hour 15 takes the
    // second, "pM", letter for letter.
    QTest::newRow("mixed case am/pm") << "h Am/pM" << 15 << "3 pM";
    QTest::newRow("a/p") << "h a/p" << 0 << "12 a";
    QTest::newRow("A/P") << "h A/P" << 12 << "12 P";
    QTest::newRow("quoted AMPM leaves the 24-hour clock") << "h 'AMPM'" << 15 << "15 AMPM";
    QTest::newRow("lone a is text") << "h a" << 15 << "15 a";
    // The first a is plain text and the element starts at the second, giving "a" followed by
    // "p.m.".
    QTest::newRow("a run ends where an AM/PM element starts") << "h aampm" << 15 << "3 ap.m.";
    // AMPM counts as an element between the hour and m, so m is the month, 3, and not the minute,
    // 30.
    QTest::newRow("minutes after AM/PM are months") << "h AMPM m" << 15 << "3 p.m. 3";
}

void TestDateTimeFormat::hourAndAmPm()
{
    QFETCH(QString, pattern);
    QFETCH(int, hour);
    QFETCH(QString, expected);
    // The date and minute stay fixed while the hour varies. March and minute 30 differ, so a row
    // can tell month from minutes.
    QCOMPARE(formatDateTime(pattern, at(2024, 3, 4, hour, 30), distinctSettings()), expected);
}

void TestDateTimeFormat::fallbackNamesAreEnglish()
{
    const FormatSettings settings = FormatSettings::fallback();
    const QLocale english = QLocale::c();
    for (int month = 1; month <= 12; ++month) {
        const QDateTime when = at(2023, month, 1);
        // The bar keeps the two runs apart; without it the seven m's would be a single run and
        // give the long name alone. The C locale has English names whatever the system's language.
        QCOMPARE(formatDateTime(u"mmm|mmmm", when, settings),
                 english.monthName(month, QLocale::ShortFormat) + u'|' + english.monthName(month));
    }
    // 1 to 7 October 2023 run from Sunday to Saturday.
    for (int day = 1; day <= 7; ++day) {
        const QDateTime when = at(2023, 10, day);
        // Qt numbers the days from Monday as 1 to Sunday as 7, so the first pass has weekday 7.
        // QLocale::dayName takes the same numbers.
        const int weekday = when.date().dayOfWeek();
        QCOMPARE(formatDateTime(u"ddd|dddd", when, settings),
                 english.dayName(weekday, QLocale::ShortFormat) + u'|' + english.dayName(weekday));
    }
}

void TestDateTimeFormat::namesComeFromTheSettings()
{
    FormatSettings settings = FormatSettings::fallback();
    for (int i = 0; i < 12; ++i) {
        // Month names are numbered from 1 to match the month, so index 2 holds "sm3"; the day
        // names below keep their index from 0. The names contain letters that are also pattern
        // elements, so the expected text also shows that an inserted name is not formatted again.
        settings.shortMonthNames[i] = QStringLiteral("sm%1").arg(i + 1);
        settings.longMonthNames[i] = QStringLiteral("lm%1").arg(i + 1);
    }
    for (int i = 0; i < 7; ++i) {
        settings.shortDayNames[i] = QStringLiteral("sd%1").arg(i);
        settings.longDayNames[i] = QStringLiteral("ld%1").arg(i);
    }
    // The lists start with Sunday: 3 March 2024 is a Sunday, 7 December a Saturday.
    QCOMPARE(formatDateTime(u"ddd dddd mmm mmmm", at(2024, 3, 3), settings),
             QStringLiteral("sd0 ld0 sm3 lm3"));
    // Saturday and December reach the last entry of each list, index 6 and index 11.
    QCOMPARE(formatDateTime(u"ddd dddd mmm mmmm", at(2024, 12, 7), settings),
             QStringLiteral("sd6 ld6 sm12 lm12"));
}

void TestDateTimeFormat::longTimePattern_data()
{
    QTest::addColumn<int>("hourDigits");
    QTest::addColumn<int>("clockKind");
    QTest::addColumn<int>("designatorPosition");
    QTest::addColumn<QString>("expected");

    QTest::newRow("12-hour, designator after") << 0 << 0 << 0 << "h:mm:ss AMPM";
    QTest::newRow("12-hour, designator before") << 0 << 0 << 1 << "AMPM h:mm:ss";
    QTest::newRow("12-hour, two hour digits") << 1 << 0 << 0 << "hh:mm:ss AMPM";
    QTest::newRow("24-hour") << 0 << 1 << 0 << "h:mm:ss";
    // With clockKind 1 no designator is written, so position 1 changes nothing and only the
    // doubled hour digit shows.
    QTest::newRow("24-hour ignores the designator position") << 1 << 1 << 1 << "hh:mm:ss";
}

void TestDateTimeFormat::longTimePattern()
{
    QFETCH(int, hourDigits);
    QFETCH(int, clockKind);
    QFETCH(int, designatorPosition);
    QFETCH(QString, expected);
    // Unlike the other tests this starts from a default-constructed object, and sets the three
    // fields the table varies before the call.
    FormatSettings settings;
    settings.hourDigits = hourDigits;
    settings.clockKind = clockKind;
    settings.designatorPosition = designatorPosition;
    // The namespace is needed: inside this class the bare name finds the test slot of the same
    // name, which takes no arguments.
    QCOMPARE(corvalen::longTimePattern(settings), expected);
}

void TestDateTimeFormat::clockText_data()
{
    QTest::addColumn<QString>("datePattern");
    QTest::addColumn<int>("hourDigits");
    QTest::addColumn<int>("clockKind");
    QTest::addColumn<int>("designatorPosition");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");

    // Upper-case MM is still the month, since patterns ignore case, and the dots are plain text.
    const QString dotted = QStringLiteral("dd.MM.yyyy");
    const int h12 = 0;
    const int h24 = 1;

    QTest::newRow("24-hour morning")
        << dotted << 0 << h24 << 0 << at(2024, 12, 21, 9, 5, 7) << "21.12.2024 9:05:07";
    // The time is left out for the whole first second of the day, so 500 ms past midnight still
    // counts as midnight.
    QTest::newRow("first second of the day shows the date alone")
        << dotted << 0 << h24 << 0 << at(2024, 12, 22, 0, 0, 0, 500) << "22.12.2024";
    QTest::newRow("last millisecond of the first second")
        << dotted << 0 << h24 << 0 << at(2024, 12, 22, 0, 0, 0, 999) << "22.12.2024";
    QTest::newRow("one second past midnight")
        << dotted << 0 << h24 << 0 << at(2024, 12, 22, 0, 0, 1) << "22.12.2024 0:00:01";
    // Here the seconds are zero and only the minute is set. With the rows before and after, it
    // shows that a non-zero second, minute or hour is each enough to bring the time back.
    QTest::newRow("one minute past midnight")
        << dotted << 0 << h24 << 0 << at(2024, 12, 22, 0, 1, 0) << "22.12.2024 0:01:00";
    QTest::newRow("one o'clock") << dotted << 0 << h24 << 0 << at(2024, 12, 22, 1, 0, 0)
                                 << "22.12.2024 1:00:00";
    QTest::newRow("24-hour evening, two hour digits")
        << dotted << 1 << h24 << 0 << at(2024, 12, 21, 21, 5, 7) << "21.12.2024 21:05:07";
    QTest::newRow("24-hour morning, two hour digits")
        << dotted << 1 << h24 << 0 << at(2024, 12, 21, 9, 5, 7) << "21.12.2024 09:05:07";
    // Half past midnight is hour 0, shown as 12 with "am". The time appears because the minute is
    // not zero.
    QTest::newRow("12-hour, hour after midnight")
        << dotted << 0 << h12 << 0 << at(2024, 12, 22, 0, 30, 0) << "22.12.2024 12:30:00 am";
    QTest::newRow("12-hour, noon")
        << dotted << 0 << h12 << 0 << at(2024, 12, 22, 12, 0, 0) << "22.12.2024 12:00:00 pm";
    QTest::newRow("12-hour, evening")
        << dotted << 0 << h12 << 0 << at(2024, 12, 22, 23, 59, 59) << "22.12.2024 11:59:59 pm";
    QTest::newRow("12-hour, designator before")
        << dotted << 0 << h12 << 1 << at(2024, 12, 22, 13, 5, 7) << "22.12.2024 pm 1:05:07";
    QTest::newRow("12-hour, two hour digits")
        << dotted << 1 << h12 << 0 << at(2024, 12, 22, 13, 5, 7) << "22.12.2024 01:05:07 pm";
    // The midnight rule holds on the 12-hour clock too; otherwise this would end in "12:00:00 am".
    QTest::newRow("12-hour, midnight shows the date alone")
        << dotted << 0 << h12 << 0 << at(2024, 12, 22) << "22.12.2024";
}

void TestDateTimeFormat::clockText()
{
    QFETCH(QString, datePattern);
    QFETCH(int, hourDigits);
    QFETCH(int, clockKind);
    QFETCH(int, designatorPosition);
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    // The colons and the "am" and "pm" in the expected texts come from these fallback settings, so
    // changing them changes the rows above.
    FormatSettings settings = FormatSettings::fallback();
    settings.shortDatePattern = datePattern;
    settings.hourDigits = hourDigits;
    settings.clockKind = clockKind;
    settings.designatorPosition = designatorPosition;
    QCOMPARE(corvalen::clockText(when, settings), expected);
}

void TestDateTimeFormat::invalidDateGivesNoNames()
{
    // A default QDateTime is invalid, and its date reports 0 for both month and weekday, which
    // matches no name. The brackets are plain text that makes each empty result visible.
    QCOMPARE(formatDateTime(u"[ddd][mmmm]", QDateTime(), FormatSettings::fallback()),
             QStringLiteral("[][]"));
}

// This main creates no application object, so a test added here cannot count on one or on its
// event loop.
QTEST_APPLESS_MAIN(TestDateTimeFormat)
#include "tst_datetimeformat.moc"
