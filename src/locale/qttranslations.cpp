/*
 * Picks and installs the Qt translation that suits the user's message languages. The environment
 * gives an ordered list of languages, the list gives file name patterns, and the patterns limit
 * what is read from Qt's translations folder. The choice among the names found is made by
 * functions that touch neither disk nor environment. The patterns and the choice must agree: a
 * file that no pattern matches can't be chosen.
 */
#include "qttranslations.h"

#include "localename.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace corvalen {

namespace {

const QLatin1StringView prefix("qtbase_");
const QLatin1StringView suffix(".qm");

// "pt" with "BR" gives "qtbase_pt_BR.qm"; "de" with an empty territory gives "qtbase_de.qm".
QString fileFor(const QString &language, const QString &territory)
{
    return territory.isEmpty() ? prefix + language + suffix
                               : prefix + language + u'_' + territory + suffix;
}

// Traditional Chinese is written in Taiwan, Hong Kong and Macau; Qt ships it as zh_TW.
bool writesTraditionalChinese(const QString &territory)
{
    return territory == u"TW" || territory == u"HK" || territory == u"MO";
}

} // namespace

QString messageLocaleName()
{
    return localeOfCategory("LC_MESSAGES");
}

QStringList messageLanguages()
{
    const QString locale = messageLocaleName();
    // The C locale asks for no translation, whatever LANGUAGE says.
    if (LocaleName::parse(locale).isC())
        return locale.isEmpty() ? QStringList() : QStringList{locale};
    // Empty entries are dropped, so "de::fr" gives "de" and "fr", and a LANGUAGE of colons alone
    // falls back to the message locale.
    const QStringList languages =
        QString::fromLocal8Bit(qgetenv("LANGUAGE")).split(u':', Qt::SkipEmptyParts);
    return languages.isEmpty() ? QStringList{locale} : languages;
}

QString firstQtTranslationFile(const QStringList &languages, const QStringList &available)
{
    // The order of the languages decides, not that of the files: a later language is tried only
    // when the earlier ones have no file at all, another territory's variant included.
    for (const QString &language : languages) {
        if (QString file = qtTranslationFile(language, available); !file.isEmpty())
            return file;
    }
    return {};
}

QString qtTranslationFile(QStringView localeName, const QStringList &available)
{
    const LocaleName parts = LocaleName::parse(localeName);
    const QString language = parts.language.toLower();
    const QString territory = parts.territory.toUpper();
    // Compared after lower-casing, as an entry of LANGUAGE may be "C" or "POSIX" even when the
    // message locale is not.
    if (language.isEmpty() || language == u"c" || language == u"posix")
        return {};

    // Chinese returns from this block in every case, so the search for another territory below
    // can't hand a reader the other script. A bare "zh" takes the CN file.
    if (language == u"zh") {
        const QString variant =
            writesTraditionalChinese(territory) ? QStringLiteral("TW") : QStringLiteral("CN");
        const QString file = fileFor(language, variant);
        return available.contains(file) ? file : QString();
    }
    for (const QString &file : {fileFor(language, territory), fileFor(language, QString())}) {
        if (available.contains(file))
            return file;
    }
    // Another territory's variant reads better than no translation at all (pt_PT, pt_BR).
    const QString sameLanguage = prefix + language + u'_';
    // The smallest name wins, so the result does not hang on the order of the listing: for "pt_AO"
    // with pt_PT and pt_BR at hand, pt_BR is taken.
    QString found;
    for (const QString &file : available) {
        if (file.startsWith(sameLanguage) && file.endsWith(suffix) &&
            (found.isEmpty() || file < found))
            found = file;
    }
    return found;
}

QStringList qtTranslationPatterns(const QStringList &languages)
{
    QStringList patterns;
    for (const QString &localeName : languages) {
        const QString language = LocaleName::parse(localeName).language.toLower();
        if (language.isEmpty() || language == u"c" || language == u"posix")
            continue;
        // The underscore before the wildcard keeps out languages that merely begin with the same
        // letters. "pt_BR:pt" yields the same two patterns twice, and the second pair is dropped.
        for (const QString &pattern :
             {prefix + language + suffix, prefix + language + QStringLiteral("_*") + suffix})
            if (!patterns.contains(pattern))
                patterns << pattern;
    }
    return patterns;
}

bool installQtTranslation(QTranslator &translator)
{
    // The folder holds the files of every module and language: only those the languages may
    // name are looked at, and none for the C locale, as the start waits for it.
    const QStringList languages = messageLanguages();
    const QStringList patterns = qtTranslationPatterns(languages);
    // This must come before the listing: an empty filter list would not narrow what QDir returns.
    if (patterns.isEmpty())
        return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QStringList available = QDir(folder).entryList(patterns, QDir::Files | QDir::Readable);
    const QString file = firstQtTranslationFile(languages, available);
    if (file.isEmpty() || !translator.load(file, folder))
        return false;
    // The application keeps only a pointer to the translator, so the caller must keep it alive for
    // as long as the translation is wanted.
    return QCoreApplication::installTranslator(&translator);
}

} // namespace corvalen
