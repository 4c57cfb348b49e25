#pragma once

#include "datetimeformat.h"

namespace corvalen {

// The locale name for date and time: the first non-empty of LC_ALL, LC_TIME, LANG.
QString timeLocaleName();

// The settings of a named locale ("de_DE.UTF-8", "ru_RU"), each value taken from Qt's locale
// data; a locale that is empty, "C", "POSIX" or unknown gives the fallbacks.
FormatSettings readFormatSettings(const QString &localeName);

} // namespace corvalen
