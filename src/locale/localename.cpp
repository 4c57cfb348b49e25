/*
 * Finds the locale value in force in the environment and cuts locale names into their parts; the
 * format settings and the message languages both start from these two steps.
 */
#include "localename.h"

#include <QByteArray>

namespace corvalen {

QString firstLocaleValue(const char *lcAll, const char *category, const char *lang)
{
    for (const char *value : {lcAll, category, lang}) {
        if (value && *value)
            return QString::fromLocal8Bit(value);
    }
    return {};
}

QString localeOfCategory(const char *categoryVariable)
{
    // The temporary byte arrays live until the end of this whole expression, so the pointers hold
    // during the call. An unset variable arrives as an empty string and is passed over.
    return firstLocaleValue(qgetenv("LC_ALL").constData(), qgetenv(categoryVariable).constData(),
                            qgetenv("LANG").constData());
}

LocaleName LocaleName::parse(QStringView name)
{
    LocaleName parts;
    // The name is cut from its end: "sr_RS.UTF-8@latin" gives up "latin", then "UTF-8", then "RS",
    // and leaves "sr". A '.' or '_' inside the modifier is therefore not taken for a separator.
    if (const qsizetype at = name.indexOf(u'@'); at >= 0) {
        parts.modifier = name.sliced(at + 1).toString();
        name = name.first(at);
    }
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0) {
        parts.codeset = name.sliced(dot + 1).toString();
        name = name.first(dot);
    }
    if (const qsizetype bar = name.indexOf(u'_'); bar >= 0) {
        parts.territory = name.sliced(bar + 1).toString();
        name = name.first(bar);
    }
    parts.language = name.toString();
    return parts;
}

bool LocaleName::isC() const
{
    return language.isEmpty() || language == u"C" || language == u"POSIX";
}

QString LocaleName::languageAndTerritory() const
{
    return territory.isEmpty() ? language : language + u'_' + territory;
}

} // namespace corvalen
