/*
 * Converts between UTF-16 text and single-byte code pages, and picks the page that suits the
 * system locale. byName normalizes a name, finds its table entry and has pageAt build the page
 * once, so later lookups share the object. nameForLocale prefers the locale's codeset and
 * otherwise derives a Windows page from language and script. Decoding indexes a table by byte,
 * encoding a reverse table by UTF-16 unit.
 */
#include "codepage.h"

#include "codepage_tables.h"
#include "locale/localename.h"

#include <QChar>
#include <mutex>
#include <vector>

namespace corvalen {

namespace {

// Upper case without the separators names are written with: "koi8_r", "KOI8-R" and "koi8r"
// all become "KOI8R".
QByteArray normalizedName(QStringView name)
{
    QByteArray key;
    key.reserve(name.size());
    for (QChar c : name) {
        if (c == u'-' || c == u'_' || c == u'.' || c == u':' || c == u' ')
            continue;
        // A non-ASCII character makes the whole name empty, which byName reports as not found.
        if (c.unicode() > 0x7F)
            return {};
        key.append(static_cast<char>(c.toUpper().unicode()));
    }
    return key;
}

bool matchesEntry(const codepage_tables::Entry &entry, const QByteArray &key)
{
    if (normalizedName(QString::fromLatin1(entry.name)) == key)
        return true;
    // Aliases are compared as they stand, so the table must hold them already normalized: upper
    // case, without separators.
    for (auto alias : QLatin1StringView(entry.aliases).tokenize(u' ')) {
        if (alias == QLatin1StringView(key))
            return true;
    }
    return false;
}

// Pages are built on first use (each holds a 64 KiB reverse table) and live as long as the
// process, so references handed out stay valid during static destruction too.
const CodePage *pageAt(std::size_t index)
{
    static std::mutex mutex;
    static auto *const pages =
        new std::vector<const CodePage *>(codepage_tables::entries().size(), nullptr);
    std::lock_guard lock(mutex);
    // A reference to the slot, so the assignment below fills the cache. The lock covers the
    // construction too, and two threads cannot build the same page twice.
    const CodePage *&page = (*pages)[index];
    if (!page) {
        const auto &entry = codepage_tables::entries()[index];
        page = new CodePage(QString::fromLatin1(entry.name), *entry.table);
    }
    return page;
}

enum class Script { Default, Latin, Cyrillic };

// The Windows code page used as ANSI code page for a language (ISO 639 code, lower case).
const char *windowsCodePageFor(const QString &language, Script script)
{
    static constexpr const char *cyrillic[] = {"ru", "uk",  "be", "bg", "sr", "mk", "kk",
                                               "ky", "tt",  "mn", "ba", "tg", "cv", "os",
                                               "ce", "sah", "ab", "av", "kv", "mhr"};
    static constexpr const char *centralEuropean[] = {"pl", "cs", "sk", "hu", "sl",
                                                      "hr", "bs", "ro", "sq", "tk"};
    static constexpr const char *turkish[] = {"tr", "az", "uz"};
    static constexpr const char *hebrew[] = {"he", "iw", "yi", "ji"};
    static constexpr const char *arabic[] = {"ar", "fa", "ur", "ug"};
    static constexpr const char *baltic[] = {"lt", "lv", "et", "ltg", "sgs"};
    auto in = [language](const auto &list) {
        for (const char *code : list) {
            if (language == QLatin1StringView(code))
                return true;
        }
        return false;
    };

    // An explicit Cyrillic script overrides the language: "uz" gives CP1251 with it and CP1254
    // without.
    if (script == Script::Cyrillic)
        return "CP1251";
    // Latin script matters only for these languages: "sr" gives CP1251 by default but CP1250 when
    // marked Latin.
    if (in(cyrillic))
        return script == Script::Latin ? "CP1250" : "CP1251";
    if (in(centralEuropean))
        return "CP1250";
    if (language == u"el")
        return "CP1253";
    if (in(turkish))
        return "CP1254";
    if (in(hebrew))
        return "CP1255";
    if (in(arabic))
        return "CP1256";
    if (in(baltic))
        return "CP1257";
    if (language == u"vi")
        return "CP1258";
    if (language == u"th")
        return "CP874";
    // Also the answer for an empty or unlisted language.
    return "CP1252";
}

} // namespace

CodePage::CodePage(QString name, const std::array<char16_t, 256> &table)
    : name_(std::move(name)), table_(table)
{
    // Characters the page lacks keep this value and are encoded as a question mark.
    reverse_.fill('?');
    // From the top down, so that were two bytes to share a character the lower would win.
    for (int byte = 255; byte >= 0; --byte)
        reverse_[table_[byte]] = static_cast<unsigned char>(byte);
}

const CodePage &CodePage::system()
{
    // Worked out once, on first use; later locale changes have no effect. The fallback relies on
    // the tables having a CP1252 entry.
    static const CodePage &page = []() -> const CodePage & {
        const CodePage *found =
            byName(nameForLocale(LocaleName::parse(localeOfCategory("LC_CTYPE"))));
        return found ? *found : *byName(u"CP1252");
    }();
    return page;
}

const CodePage *CodePage::byName(QStringView name)
{
    const QByteArray key = normalizedName(name);
    // Covers empty names, names made only of separators and names with non-ASCII characters.
    if (key.isEmpty())
        return nullptr;
    const auto entries = codepage_tables::entries();
    // The first matching entry wins, so the order of the table decides if two entries share a name
    // or alias.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (matchesEntry(entries[i], key))
            return pageAt(i);
    }
    return nullptr;
}

QString CodePage::nameForLocale(const LocaleName &locale)
{
    // Returns the table's own spelling rather than the locale's. A codeset without an entry is
    // ignored and the language decides.
    if (!locale.codeset.isEmpty()) {
        if (const CodePage *page = byName(locale.codeset))
            return page->name();
    }
    const QString mod = locale.modifier.toLower();
    Script script = Script::Default;
    if (mod.contains(u"cyrillic"))
        script = Script::Cyrillic;
    else if (mod.contains(u"latin"))
        script = Script::Latin;
    return QString::fromLatin1(windowsCodePageFor(locale.language.toLower(), script));
}

QString CodePage::decode(QByteArrayView bytes) const
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return QString();
    QString text(n, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    // Bytes are read as unsigned because a byte such as 0xE9 could otherwise become a negative
    // index.
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype i = 0; i < n; ++i)
        out[i] = table_[in[i]];
    return text;
}

QByteArray CodePage::encode(QStringView text) const
{
    const qsizetype n = text.size();
    if (n == 0)
        return QByteArray();
    // Each unit yields at most one byte, so n is enough room and the result is only ever
    // shortened.
    QByteArray bytes(n, Qt::Uninitialized);
    char *out = bytes.data();
    const char16_t *in = text.utf16();
    qsizetype j = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = in[i];
        out[j++] = static_cast<char>(reverse_[unit]);
        // A surrogate pair is one character and yields one byte, looked up by its first half. "A"
        // followed by a pair is 3 units but 2 bytes, hence the resize below. An unpaired surrogate
        // takes a byte of its own.
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(in[i + 1]))
            ++i;
    }
    if (j < n)
        bytes.resize(j);
    return bytes;
}

} // namespace corvalen
