/*
 * Turns a date and time into text by a pattern in which letter runs stand for elements such as day
 * or hour, and quoted or other text is copied. The pattern is first cut into tokens, then
 * formatDateTime walks them in order and takes separators, names and AM/PM designators from the
 * settings passed in. Two things depend on other tokens: an AM/PM element anywhere switches the
 * hours to twelve, and an "m" run is minutes or month by what came before it. clockText builds on
 * this by joining the short date with a time pattern derived from the settings.
 */
#include "datetimeformat.h"

#include <QList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace corvalen {

namespace {

// One element of a pattern. A run of letters keeps its original spelling besides the lower-case
// letter, so a run that names no element can go out in its own case.
struct Token {
    enum Kind { Text, DateSeparator, TimeSeparator, Letters, AmPm };
    Kind kind = Text;
    QChar letter; // Letters: the run's letter in lower case
    qsizetype count = 0;
    QString text; // Text: the literal; Letters: the run as written; AmPm: the form as written
};

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

QChar lowerAscii(QChar c)
{
    return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + (u'a' - u'A')) : c;
}

// Ignores case, so "AM/PM" and "am/pm" match alike; `at` must not be past the end of the pattern.
bool startsWithAt(QStringView pattern, qsizetype at, QLatin1StringView word)
{
    return pattern.sliced(at).startsWith(word, Qt::CaseInsensitive);
}

// The length of an AM/PM element starting at `at`, 0 when there is none.
qsizetype amPmLength(QStringView pattern, qsizetype at)
{
    for (auto form :
         {QLatin1StringView("ampm"), QLatin1StringView("am/pm"), QLatin1StringView("a/p")}) {
        if (startsWithAt(pattern, at, form)) {
            return form.size();
        }
    }
    return 0;
}

// Cuts the pattern into tokens from left to right. "d/mm" gives a run of one d, a date separator
// and a run of two m.
QList<Token> tokenize(QStringView pattern)
{
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        if (c == u'\'' || c == u'"') {
            qsizetype close = pattern.indexOf(c, i + 1);
            // A quote that is never closed takes the rest of the pattern as literal text; i then
            // lands past the end and the loop stops.
            if (close < 0) {
                close = pattern.size();
            }
            tokens.append({Token::Text, {}, 0, pattern.sliced(i + 1, close - i - 1).toString()});
            i = close + 1;
        } else if (c == u'/') {
            tokens.append({Token::DateSeparator, {}, 0, {}});
            ++i;
        } else if (c == u':') {
            tokens.append({Token::TimeSeparator, {}, 0, {}});
            // Tested before plain letters, and the form is consumed whole, so the slash in "am/pm"
            // does not become a date separator.
            ++i;
        } else if (const qsizetype n = lowerAscii(c) == u'a' ? amPmLength(pattern, i) : 0) {
            tokens.append({Token::AmPm, {}, 0, pattern.sliced(i, n).toString()});
            i += n;
        } else if (isAsciiLetter(c)) {
            const QChar letter = lowerAscii(c);
            qsizetype end = i + 1;
            // A run of a's stops where an AM/PM form begins: "aampm" gives the run "a" and then
            // the form "ampm".
            while (end < pattern.size() && lowerAscii(pattern[end]) == letter &&
                   !(letter == u'a' && amPmLength(pattern, end) > 0)) {
                ++end;
            }
            tokens.append({Token::Letters, letter, end - i, pattern.sliced(i, end - i).toString()});
            i = end;
        } else {
            tokens.append({Token::Text, {}, 0, QString(c)});
            ++i;
        }
    }
    return tokens;
}

bool isElementLetter(QChar letter)
{
    return QStringView(u"dmyhns").contains(letter);
}

QString padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Runs of two or more letters all pad to two digits: 7 is "7" for "h" and "07" for "hh" or "hhh".
QString number(int value, qsizetype count)
{
    return count >= 2 ? padded(value, 2) : QString::number(value);
}

QString fourDigitYear(int year)
{
    // The sign is put in front after padding, so it does not take up one of the four digits: -44
    // becomes "-0044".
    const QString digits = padded(qAbs(year), 4);
    return year < 0 ? u'-' + digits : digits;
}

// "am/pm" and "a/p" show their own letters: the first or the second half as written.
QString amPmText(const QString &form, bool pm, const FormatSettings &settings)
{
    // Only "ampm" has four characters; the other two forms contain a slash, so the search below
    // finds one.
    if (form.size() == 4) {
        return pm ? settings.pmDesignator : settings.amDesignator;
    }
    const qsizetype slash = form.indexOf(u'/');
    return pm ? form.sliced(slash + 1) : form.first(slash);
}

} // namespace

// Fills in just the English names; the other settings keep the values a new FormatSettings has.
// Day names must start with Sunday, as elementText indexes them that way.
FormatSettings FormatSettings::fallback()
{
    FormatSettings settings;
    settings.shortMonthNames = {u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s,
                                u"Jul"_s, u"Aug"_s, u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s};
    settings.longMonthNames = {u"January"_s,   u"February"_s, u"March"_s,    u"April"_s,
                               u"May"_s,       u"June"_s,     u"July"_s,     u"August"_s,
                               u"September"_s, u"October"_s,  u"November"_s, u"December"_s};
    settings.shortDayNames = {u"Sun"_s, u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s};
    settings.longDayNames = {u"Sunday"_s,   u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s,
                             u"Thursday"_s, u"Friday"_s, u"Saturday"_s};
    return settings;
}

// The colons here are pattern characters, which formatDateTime replaces by the time separator of
// the settings.
QString longTimePattern(const FormatSettings &settings)
{
    QString pattern = settings.hourDigits == 0 ? u"h:mm:ss"_s : u"hh:mm:ss"_s;
    if (settings.clockKind == 0) {
        if (settings.designatorPosition != 0) {
            pattern.prepend(u"AMPM "_s);
        } else {
            pattern.append(u" AMPM"_s);
        }
    }
    return pattern;
}

namespace {

// What a date or time element shows: minutes for "m" right after an hour, the month else.
QString elementText(const Token &t, const QDateTime &when, const FormatSettings &settings,
                    bool twelveHour, bool afterHour)
{
    const QDate date = when.date();
    const QTime time = when.time();
    switch (t.letter.unicode()) {
    case u'd': {
        if (t.count <= 2) {
            return number(date.day(), t.count);
        }
        // QDate counts Monday as 1 and Sunday as 7; the name lists start with Sunday.
        const int weekday = date.isValid() ? date.dayOfWeek() % 7 : -1;
        return (t.count == 3 ? settings.shortDayNames : settings.longDayNames).value(weekday);
    }
    case u'm':
        if (t.count <= 2) {
            return number(afterHour ? time.minute() : date.month(), t.count);
        }
        return (t.count == 3 ? settings.shortMonthNames : settings.longMonthNames)
            .value(date.month() - 1);
    case u'y':
        // One or two letters show the last two digits, so 1905 is "05"; three or more show the
        // full year.
        return t.count <= 2 ? padded(qAbs(date.year()) % 100, 2) : fourDigitYear(date.year());
    case u'h': {
        int hour = time.hour();
        if (twelveHour) {
            // Hours 0 and 12 both show as 12, and 15 shows as 3.
            hour = hour % 12 == 0 ? 12 : hour % 12;
        }
        return number(hour, t.count);
    }
    case u'n':
        return number(time.minute(), t.count);
    case u's':
        return number(time.second(), t.count);
    }
    return {};
}

} // namespace

QString formatDateTime(QStringView pattern, const QDateTime &when, const FormatSettings &settings)
{
    const QList<Token> tokens = tokenize(pattern);
    // Found before any output because the AM/PM element may follow the hours: with "h:mm ampm",
    // 15:05 must already start with 3.
    const bool twelveHour = std::any_of(tokens.cbegin(), tokens.cend(),
                                        [](const Token &t) { return t.kind == Token::AmPm; });
    QString out;
    // Literals and separators leave this as it is, so the "mm" in "h:mm" is still minutes. Any
    // other element or an AM/PM form clears it, so a second "m" run is the month again.
    bool afterHour = false;
    for (const Token &t : tokens) {
        switch (t.kind) {
        case Token::Text:
            out += t.text;
            continue;
        case Token::DateSeparator:
            out += settings.dateSeparator;
            continue;
        case Token::TimeSeparator:
            out += settings.timeSeparator;
            continue;
        case Token::AmPm:
            out += amPmText(t.text, when.time().hour() >= 12, settings);
            afterHour = false;
            continue;
        case Token::Letters:
            break;
        }
        if (!isElementLetter(t.letter)) {
            out += t.text;
            continue;
        }
        out += elementText(t, when, settings, twelveHour, afterHour);
        afterHour = t.letter == u'h';
    }
    return out;
}

QString clockText(const QDateTime &when, const FormatSettings &settings)
{
    QString text = formatDateTime(settings.shortDatePattern, when, settings);
    const QTime time = when.time();
    // At exactly midnight only the date is shown; milliseconds are not looked at.
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0) {
        text += u' ';
        text += formatDateTime(longTimePattern(settings), when, settings);
    }
    return text;
}

} // namespace corvalen
