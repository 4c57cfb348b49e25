#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvalen {

// The date and time settings the clock formats with.
struct FormatSettings {
    QString shortDatePattern = QStringLiteral("m/d/yy");
    QChar dateSeparator = u'/';
    QChar timeSeparator = u':';
    QString amDesignator = QStringLiteral("am");
    QString pmDesignator = QStringLiteral("pm");
    int hourDigits = 0;          // 0: no leading zero; 1: two digits
    int clockKind = 0;           // 0: 12-hour clock; 1: 24-hour clock
    int designatorPosition = 0;  // 0: after the time; 1: before it
    QStringList shortMonthNames; // 12 names, January first
    QStringList longMonthNames;
    QStringList shortDayNames; // 7 names, Sunday first
    QStringList longDayNames;

    // Every value at its fallback, the English names included.
    static FormatSettings fallback();

    bool operator==(const FormatSettings &) const = default;
};

// "h:mm:ss", with "hh" for two hour digits and the "AMPM" part for the 12-hour clock.
QString longTimePattern(const FormatSettings &settings);

// Applies a date/time pattern. Letters in any case; a run of one letter is one element:
//   d dd         day of the month          ddd dddd (or longer)  short / long day name
//   m mm         month number, or minutes when the last element before it is an hour
//   mmm mmmm (or longer)  short / long month name
//   y yy         last two digits of the year  yyy yyyy (or longer)  the year in four digits
//   h hh         hour (hh or longer: two digits); 1..12 when the pattern has an AM/PM
//                element anywhere, else 0..23
//   n nn, s ss   minutes, seconds (two letters or more: two digits)
//   AMPM         the AM or PM designator; "am/pm" and "a/p" give those letters in the
//                pattern's own case; all three make the hours 1..12
//   /            the date separator; ':' the time separator
//   '...' "..."  literal text (an unclosed quote runs to the end)
// Any other character, letters that are no element included, stands for itself and does not
// count as an element for the minutes rule.
QString formatDateTime(QStringView pattern, const QDateTime &when, const FormatSettings &settings);

// The short date, then, unless the time is 0:00:00 (milliseconds ignored), a blank and the
// long time.
QString clockText(const QDateTime &when, const FormatSettings &settings);

} // namespace corvalen
