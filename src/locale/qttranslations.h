#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class QTranslator;

namespace corvalen {

// The locale name for messages: the first non-empty of LC_ALL, LC_MESSAGES, LANG, read from
// the environment on every call.
QString messageLocaleName();

// The languages of messages in order of preference, as gettext programs take them: the
// colon-separated list in LANGUAGE when it is set and the message locale is neither C nor
// POSIX (with or without a codeset), else the message locale alone; empty for none.
QStringList messageLanguages();

// Which of Qt's own translation files ("qtbase_de.qm", "qtbase_pt_BR.qm") speaks the language
// of a locale name (language[_territory][.codeset][@modifier]), chosen from the file names
// available; empty when none does or the locale is empty, "C" or "POSIX". The language with
// its territory comes first, then the language alone, then the language with any other
// territory: Chinese keeps to its script (Hong Kong and Macau read the Taiwan file).
QString qtTranslationFile(QStringView localeName, const QStringList &available);

// The file of the first language in languages that one of the available files speaks.
QString firstQtTranslationFile(const QStringList &languages, const QStringList &available);

// The names of Qt's translation files (wildcards) that may speak one of the languages: every
// file firstQtTranslationFile() could choose for them matches one; none for C and POSIX.
QStringList qtTranslationPatterns(const QStringList &languages);
// Loads Qt's translation for messageLanguages() from Qt's translations folder into
// translator and installs it in the running application; false when there is none to load.
bool installQtTranslation(QTranslator &translator);

} // namespace corvalen
