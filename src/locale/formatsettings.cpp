#include "formatsettings.h"

#include "localename.h"

#include <QList>
#include <QLocale>

#include <optional>

namespace corvalen {

namespace {

// One piece of a Qt date or time format: an element (a run of a format letter) or literal
// text, quotes resolved.
struct QtPiece {
    bool element = false;
    QChar letter;
    qsizetype count = 0;
    QString text;
};

// How many letters of the run at `at` Qt reads as one element; 0 when Qt takes the letter as
// text. Runs longer than an element split into several, as Qt reads them.
qsizetype qtElementLength(QStringView format, qsizetype at, bool date)
{
    const QChar c = format[at];
    qsizetype run = 1;
    while (at + run < format.size() && format[at + run] == c) {
        ++run;
    }
    if (date) {
        switch (c.unicode()) {
        case u'd':
        case u'M':
            return qMin<qsizetype>(run, 4);
        case u'y':
            return run >= 4 ? 4 : run >= 2 ? 2 : 0;
        }
        return 0;
    }
    switch (c.unicode()) {
    case u'h':
    case u'H':
    case u'm':
    case u's':
        return qMin<qsizetype>(run, 2);
    case u'a':
    case u'A':
        return at + 1 < format.size() && (format[at + 1] == u'p' || format[at + 1] == u'P') ? 2 : 1;
    case u'z':
        return run >= 3 ? 3 : 1;
    case u't':
        return 1;
    }
    return 0;
}

// Qt's quoting: '' is an apostrophe, in quotes and out of them; an unclosed quote runs to
// the end.
QList<QtPiece> splitQtFormat(QStringView format, bool date)
{
    QList<QtPiece> pieces;
    auto addText = [&pieces](QStringView text) {
        if (pieces.isEmpty() || pieces.last().element) {
            pieces.emplace_back();
        }
        pieces.last().text += text;
    };
    qsizetype i = 0;
    while (i < format.size()) {
        if (format[i] == u'\'') {
            if (i + 1 < format.size() && format[i + 1] == u'\'') {
                addText(u"'");
                i += 2;
                continue;
            }
            QString quoted;
            for (++i; i < format.size(); ++i) {
                if (format[i] == u'\'') {
                    if (i + 1 < format.size() && format[i + 1] == u'\'') {
                        quoted += u'\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                quoted += format[i];
            }
            addText(quoted);
        } else if (const qsizetype n = qtElementLength(format, i, date)) {
            pieces.append({true, format[i], n, format.sliced(i, n).toString()});
            i += n;
        } else {
            addText(format.sliced(i, 1));
            ++i;
        }
    }
    return pieces;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Literal text in our pattern language. Every ASCII letter is quoted, not only the element
// letters, because ours are case-insensitive and a stray letter next to an element would
// lengthen it. '/' stays the date separator element only where that gives the same character.
void appendText(QString &pattern, QStringView text, QChar dateSeparator)
{
    bool quoted = false;
    auto close = [&] {
        if (quoted) {
            pattern += u'\'';
            quoted = false;
        }
    };
    for (const QChar c : text) {
        if (c == u'/' && dateSeparator == u'/') {
            close();
            pattern += c;
        } else if (c == u'\'') {
            close();
            pattern += u"\"'\"";
        } else if (isAsciiLetter(c) || c == u'"' || c == u'/' || c == u':') {
            if (!quoted) {
                pattern += u'\'';
                quoted = true;
            }
            pattern += c;
        } else {
            close();
            pattern += c;
        }
    }
    close();
}

// A separator's character: format marks skipped, blanks only when there is nothing else.
std::optional<QChar> separatorCharacter(QStringView text)
{
    std::optional<QChar> blank;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Format) {
            continue;
        }
        if (c.isSpace()) {
            if (!blank) {
                blank = c;
            }
            continue;
        }
        return c;
    }
    return blank;
}

void applyDateFormat(FormatSettings &settings, QStringView qtDateFormat)
{
    const QList<QtPiece> pieces = splitQtFormat(qtDateFormat, true);
    bool anyElement = false;
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
        if (!pieces[i].element && pieces[i - 1].element && pieces[i + 1].element) {
            if (const auto c = separatorCharacter(pieces[i].text)) {
                settings.dateSeparator = *c;
                break;
            }
        }
    }
    QString pattern;
    QChar previousLetter;
    for (const QtPiece &piece : pieces) {
        if (!piece.element) {
            appendText(pattern, piece.text, settings.dateSeparator);
            previousLetter = QChar();
            continue;
        }
        anyElement = true;
        const QChar letter = piece.letter == u'M' ? QChar(u'm') : piece.letter;
        // Qt splits "MMMMM" into two elements; ours would read one run.
        if (letter == previousLetter) {
            pattern += u"''";
        }
        pattern += QString(piece.count, letter);
        previousLetter = letter;
    }
    if (anyElement) {
        settings.shortDatePattern = pattern;
    }
}

void applyTimeFormat(FormatSettings &settings, QStringView qtTimeFormat)
{
    const QList<QtPiece> pieces = splitQtFormat(qtTimeFormat, false);
    qsizetype hour = -1;
    qsizetype designator = -1;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].element) {
            continue;
        }
        const QChar letter = pieces[i].letter;
        if (hour < 0 && (letter == u'h' || letter == u'H')) {
            hour = i;
        } else if (designator < 0 && (letter == u'a' || letter == u'A')) {
            designator = i;
        }
    }
    if (hour < 0) {
        return;
    }
    settings.hourDigits = pieces[hour].count >= 2 ? 1 : 0;
    if (hour + 1 < pieces.size() && !pieces[hour + 1].element) {
        if (const auto c = separatorCharacter(pieces[hour + 1].text)) {
            settings.timeSeparator = *c;
        }
    }
    settings.clockKind = designator >= 0 ? 0 : 1;
    settings.designatorPosition = designator >= 0 && designator < hour ? 1 : 0;
}

// glibc's script modifiers, where Qt knows the language in more than one script.
QLocale::Script scriptOfModifier(QStringView modifier)
{
    if (modifier == u"latin") {
        return QLocale::LatinScript;
    }
    if (modifier == u"cyrillic") {
        return QLocale::CyrillicScript;
    }
    if (modifier == u"devanagari") {
        return QLocale::DevanagariScript;
    }
    return QLocale::AnyScript;
}

void replaceIfNonEmpty(QString &value, const QString &read)
{
    if (!read.isEmpty()) {
        value = read;
    }
}

} // namespace

QString timeLocaleName()
{
    return localeOfCategory("LC_TIME");
}

FormatSettings readFormatSettings(const QString &localeName)
{
    const LocaleName parts = LocaleName::parse(localeName);
    if (parts.isC()) {
        return FormatSettings::fallback();
    }
    // A fresh QLocale each time: QLocale::system() is read once and never refreshed.
    QLocale locale(parts.languageAndTerritory());
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
        return FormatSettings::fallback();
    }
    if (const QLocale::Script script = scriptOfModifier(parts.modifier);
        script != QLocale::AnyScript) {
        locale = QLocale(locale.language(), script, locale.territory());
    }

    FormatSettings settings = settingsFromQtFormats(locale.dateFormat(QLocale::ShortFormat),
                                                    locale.timeFormat(QLocale::ShortFormat));
    replaceIfNonEmpty(settings.amDesignator, locale.amText());
    replaceIfNonEmpty(settings.pmDesignator, locale.pmText());
    for (int month = 1; month <= 12; ++month) {
        replaceIfNonEmpty(settings.shortMonthNames[month - 1],
                          locale.monthName(month, QLocale::ShortFormat));
        replaceIfNonEmpty(settings.longMonthNames[month - 1],
                          locale.monthName(month, QLocale::LongFormat));
    }
    // Qt counts Monday as 1 and Sunday as 7; our lists start with Sunday.
    for (int day = 0; day < 7; ++day) {
        const int qtDay = day == 0 ? 7 : day;
        replaceIfNonEmpty(settings.shortDayNames[day], locale.dayName(qtDay, QLocale::ShortFormat));
        replaceIfNonEmpty(settings.longDayNames[day], locale.dayName(qtDay, QLocale::LongFormat));
    }
    return settings;
}

FormatSettings settingsFromQtFormats(QStringView qtDateFormat, QStringView qtTimeFormat)
{
    FormatSettings settings = FormatSettings::fallback();
    applyDateFormat(settings, qtDateFormat);
    applyTimeFormat(settings, qtTimeFormat);
    return settings;
}

} // namespace corvalen
