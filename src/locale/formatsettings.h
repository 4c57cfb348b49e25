#pragma once

#include "datetimeformat.h"

namespace corvalen {

// The locale name for date and time: the first non-empty of LC_ALL, LC_TIME, LANG, read from
// the environment on every call.
QString timeLocaleName();

// The settings of a named locale ("de_DE.UTF-8", "ru_RU"), each value taken from Qt's locale
// data; a locale that is empty, "C", "POSIX" or unknown gives the fallbacks.
FormatSettings readFormatSettings(const QString &localeName);

// The values that come from Qt's short date and short time formats, the others at their
// fallbacks:
// - the short date pattern: Qt's d, M, yy and yyyy elements as ours, every other character
//   kept as text that renders as itself;
// - the date separator: the first character of the text between two date elements;
// - the time separator: the first character of the text after the hour element;
// - hour digits, clock kind and designator position from the hour and AM/PM elements.
// A separator's leading blanks are passed over when something else follows them, and
// invisible format marks (bidi marks) always. A value that cannot be found keeps its
// fallback.
FormatSettings settingsFromQtFormats(QStringView qtDateFormat, QStringView qtTimeFormat);

} // namespace corvalen
