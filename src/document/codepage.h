#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>

namespace corvalen {

// An 8-bit character set: every byte decodes to exactly one UTF-16 unit, so any file survives
// a decode and an encode unchanged.
struct LocaleName;

class CodePage {
public:
    // The code page of this process, chosen once from the character-type locale.
    static const CodePage &system();
    // A built-in code page by its name ("CP1251", "KOI8-R", "ISO-8859-5", case-insensitive,
    // common aliases accepted); nullptr when there is none.
    static const CodePage *byName(QStringView name);
    // The name of the code page for a character-type locale: a single-byte character set
    // named there is taken as it is, otherwise the Windows code page of the locale's language.
    static QString nameForLocale(const LocaleName &locale);

    QString name() const { return name_; }
    QString decode(QByteArrayView bytes) const;
    // A character this code page cannot represent becomes '?'.
    QByteArray encode(QStringView text) const;
    char16_t toUnicode(unsigned char byte) const { return table_[byte]; }
    // What each byte decodes to.
    const std::array<char16_t, 256> &table() const { return table_; }
    // The byte for one UTF-16 unit; '?' for a unit this code page has no byte for (a surrogate
    // among them: a pair is one character, so a caller encoding it writes one '?' for both).
    char fromUnicode(char16_t unit) const { return static_cast<char>(reverse_[unit]); }

    CodePage(QString name, const std::array<char16_t, 256> &table);

private:
    QString name_;
    std::array<char16_t, 256> table_;
    std::array<unsigned char, 65536> reverse_;
};

} // namespace corvalen
