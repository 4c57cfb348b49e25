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
    int hourDigits = 0;         // 0: no leading zero; 1: two digits
    int clockKind = 0;          // 0: 12-hour clock; 1: 24-hour clock
    int designatorPosition = 0; // 0: after the time; 1: before it
    QStringList shortMonthNames; // 12 names, January first
    QStringList longMonthNames;
    QStringList shortDayNames; // 7 names, Sunday first
    QStringList longDayNames;

    // Every value at its fallback, the English names included.
    static FormatSettings fallback();
};

// "h:mm:ss", with "hh" for two hour digits and the "AMPM" part for the 12-hour clock.
QString longTimePattern(const FormatSettings &settings);

// Applies a date/time pattern (d, dd, ddd, dddd, m, mm, mmm, mmmm, yy, yyyy, h, hh, n, nn, s,
// ss, AMPM, "/", ":", quoted text; letters in any case).
QString formatDateTime(QStringView pattern, const QDateTime &when, const FormatSettings &settings);

// The short date, then, unless the time is exactly 0:00:00, a blank and the long time.
QString clockText(const QDateTime &when, const FormatSettings &settings);

} // namespace corvalen
