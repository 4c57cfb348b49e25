#pragma once

#include <QString>
#include <QStringView>

namespace corvalen {

// The locale value in force: the first of LC_ALL, a category's variable and LANG that is set
// and not empty; empty when none is. Null pointers count as unset.
QString firstLocaleValue(const char *lcAll, const char *category, const char *lang);
// firstLocaleValue of the environment as it is now, for a category's variable ("LC_CTYPE",
// "LC_TIME", "LC_MESSAGES").
QString localeOfCategory(const char *categoryVariable);

// A locale name in its parts: language[_TERRITORY][.codeset][@modifier], each as written.
struct LocaleName {
    QString language;
    QString territory;
    QString codeset;
    QString modifier;

    static LocaleName parse(QStringView name);
    // The C locale, which asks for no language at all: the language is empty, "C" or "POSIX".
    bool isC() const;
    // language_TERRITORY, or the language alone.
    QString languageAndTerritory() const;
};

} // namespace corvalen
