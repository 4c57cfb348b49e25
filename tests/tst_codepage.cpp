/*
 * Checks CodePage against a second source, the C library's iconv. expectedTable() works out from
 * iconv the 256 characters a page must have, and the data-driven tests hold toUnicode, decode and
 * encode to that table or to iconv's own answers for each page in allCodePages(). Further tests
 * settle what encode writes for text a page cannot hold, which spellings byName accepts and which
 * page a locale leads to. QtTest runs the slots in declaration order, and the one that sets the
 * environment has to come first because the system page is chosen only once per process.
 */
#include "document/codepage.h"
#include "locale/localename.h"

#include <QtTest>

#include <cerrno>
#include <iconv.h>
#include <optional>
#include <set>

using namespace corvalen;

namespace {

// The built-in code pages and the names the C library's iconv knows them by.
const QList<std::pair<const char *, const char *>> &allCodePages()
{
    // The first name goes to CodePage::byName and must equal the page's own name(), so an alias
    // will not do here. The second goes to iconv_open. The two are equal in each row, yet they are
    // used separately, so a page that iconv spells differently needs only its second name changed.
    static const QList<std::pair<const char *, const char *>> pages = {
        {"CP874", "CP874"},
        {"CP1250", "CP1250"},
        {"CP1251", "CP1251"},
        {"CP1252", "CP1252"},
        {"CP1253", "CP1253"},
        {"CP1254", "CP1254"},
        {"CP1255", "CP1255"},
        {"CP1256", "CP1256"},
        {"CP1257", "CP1257"},
        {"CP1258", "CP1258"},
        {"ISO-8859-1", "ISO-8859-1"},
        {"ISO-8859-2", "ISO-8859-2"},
        {"ISO-8859-3", "ISO-8859-3"},
        {"ISO-8859-4", "ISO-8859-4"},
        {"ISO-8859-5", "ISO-8859-5"},
        {"ISO-8859-6", "ISO-8859-6"},
        {"ISO-8859-7", "ISO-8859-7"},
        {"ISO-8859-8", "ISO-8859-8"},
        {"ISO-8859-9", "ISO-8859-9"},
        {"ISO-8859-10", "ISO-8859-10"},
        {"ISO-8859-11", "ISO-8859-11"},
        {"ISO-8859-13", "ISO-8859-13"},
        {"ISO-8859-14", "ISO-8859-14"},
        {"ISO-8859-15", "ISO-8859-15"},
        {"ISO-8859-16", "ISO-8859-16"},
        {"KOI8-R", "KOI8-R"},
        {"KOI8-U", "KOI8-U"},
        {"KOI8-RU", "KOI8-RU"},
        {"KOI8-T", "KOI8-T"},
        {"TIS-620", "TIS-620"},
        {"PT154", "PT154"},
        {"RK1048", "RK1048"},
        {"GEORGIAN-PS", "GEORGIAN-PS"},
        {"ARMSCII-8", "ARMSCII-8"},
        {"CP866", "CP866"},
        {"CP1125", "CP1125"},
    };
    return pages;
}

// Owns one conversion descriptor from construction to destruction. Callers check ok() once and may
// then call convert() as often as they like, since each call starts by resetting the descriptor.
class Iconv {
public:
    // iconv_open takes the target first and the source second, and the constructor keeps that
    // order. A failed open is not reported here: cd_ then holds the value -1, which ok() tests
    // for.
    Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Iconv()
    {
        // After a failed open there is no descriptor to give back.
        if (ok())
            iconv_close(cd_);
    }
    // A copy would hold the same descriptor, and both destructors would close it.
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // One conversion from the initial state, flushed; nullopt when iconv rejects the input.
    std::optional<QByteArray> convert(const QByteArray &input)
    {
        // With no input and no output, iconv only returns to its initial state. Without this, a
        // conversion that failed halfway could affect the next one on the same descriptor.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // iconv wants a pointer to non-const input and moves it forward, so it works on a local
        // array; data() detaches that from the caller's.
        QByteArray in = input;
        // Ample for the callers here, which convert one character at a time: one byte gives 4
        // bytes of UTF-32. If the buffer did run out, iconv would return -1 and the result would
        // be nullopt, just like rejected input.
        char out[64];
        char *inPtr = in.data();
        char *outPtr = out;
        size_t inLeft = size_t(in.size());
        size_t outLeft = sizeof out;
        // Only -1 counts as failure. A positive result is the number of characters converted in a
        // way that cannot be reversed, and it passes here, so callers that care must check the way
        // back themselves.
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1))
            return std::nullopt;
        // Some converters, such as the one for CP1258, hold a letter back until they know whether
        // a combining mark follows. Null input makes them hand it over. Without this step such a
        // byte would give an empty result, and expectedTable() would treat it as undefined.
        if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == size_t(-1))
            return std::nullopt;
        // iconv has moved outPtr just past the last byte written, so the difference is the length.
        return QByteArray(out, outPtr - out);
    }

private:
    iconv_t cd_;
};

// Position i holds the value i, so character number b of the decoded text is the character of byte
// b. The array may start uninitialized because the loop fills all 256 places.
QByteArray allBytes()
{
    QByteArray bytes(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    return bytes;
}

// The table the code page must have, worked out from iconv alone: a byte keeps the single BMP
// character iconv gives it unless a lower byte already has that character; every other byte
// (rejected, or a second byte for a character) gets U+00NN, or the private-use U+F7NN when
// U+00NN is some byte's own character.
std::array<char16_t, 256> expectedTable(const char *iconvName)
{
    // Naming the byte order keeps iconv from writing a byte-order mark first, so one character is
    // exactly 4 bytes.
    Iconv toUtf32("UTF-32LE", iconvName);
    // qFatal ends the whole test program, not just the current row, because without iconv's answer
    // there is no table to compare with.
    if (!toUtf32.ok())
        qFatal("iconv cannot convert from %s", iconvName);
    std::array<std::optional<char16_t>, 256> own;
    std::set<char32_t> taken;
    for (int byte = 0; byte < 256; ++byte) {
        const auto out = toUtf32.convert(QByteArray(1, char(byte)));
        // A rejected byte gives nullopt, and a byte that stands for no character or for several
        // gives a size other than 4. Both stay without a character of their own and get theirs in
        // the second loop.
        if (!out || out->size() != 4)
            continue;
        char32_t c;
        memcpy(&c, out->constData(), 4);
        // Bytes are visited in rising order, so when two share a character the lower one keeps it.
        // Surrogates and anything above U+FFFF are refused because an entry is a single UTF-16
        // unit.
        if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF) || taken.count(c))
            continue;
        own[byte] = char16_t(c);
        taken.insert(c);
    }
    std::array<char16_t, 256> table;
    // This needs a second pass because whether U+00NN is free can depend on a higher byte, so
    // taken must be complete first. In CP1251 byte 0x98 has no character and U+0098 is free, so it
    // gets U+0098. In ISO-8859-8 byte 0xD7 has none either, but U+00D7 belongs to byte 0xAA, so it
    // gets 0xF700 + 0xD7 = U+F7D7.
    for (int byte = 0; byte < 256; ++byte)
        table[byte] = own[byte] ? *own[byte] : taken.count(char32_t(byte)) ? 0xF700 + byte : byte;
    return table;
}

} // namespace

// QtTest calls these slots from top to bottom, and before each test the slot of the same name
// ending in _data fills its rows. Keep systemFollowsTheEnvironment() first: a test placed above it
// that asked for the system page would fix the choice too early.
class TestCodePage : public QObject {
    Q_OBJECT

private slots:
    void systemFollowsTheEnvironment();
    void tableMatchesIconv_data();
    void tableMatchesIconv();
    void everyByteSurvivesDecodeAndEncode_data();
    void everyByteSurvivesDecodeAndEncode();
    void encodeAgreesWithIconv_data();
    void encodeAgreesWithIconv();
    void unencodableBecomesQuestionMark_data();
    void unencodableBecomesQuestionMark();
    void byName_data();
    void byName();
    void nameForLocale_data();
    void nameForLocale();
};

// Runs first, before anything has asked for the system code page.
void TestCodePage::systemFollowsTheEnvironment()
{
    // An empty LC_ALL has to be passed over. LANG names a Greek locale, which alone would lead to
    // CP1253, so getting KOI8-U shows that LC_CTYPE was the one used.
    qputenv("LC_ALL", "");
    qputenv("LC_CTYPE", "uk_UA.KOI8-U");
    qputenv("LANG", "el_GR.UTF-8");
    QCOMPARE(CodePage::system().name(), QStringLiteral("KOI8-U"));
    // Chosen once: a later change of the environment does not switch it.
    qputenv("LC_CTYPE", "ru_RU.CP866");
    // Had the environment been read again, the answer would now be CP866.
    QCOMPARE(CodePage::system().name(), QStringLiteral("KOI8-U"));
    // Compares addresses: the system page is the same object that byName hands out, not an equal
    // copy.
    QCOMPARE(&CodePage::system(), CodePage::byName(u"KOI8-U"));
}

// One row per built-in page. Two other _data slots call this one, so a page added to
// allCodePages() is picked up by all three tests.
void TestCodePage::tableMatchesIconv_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("iconvName");
    for (const auto &[name, iconvName] : allCodePages())
        QTest::newRow(name) << QString::fromLatin1(name) << QByteArray(iconvName);
}

void TestCodePage::tableMatchesIconv()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, iconvName);
    const CodePage *page = CodePage::byName(name);
    QVERIFY(page);
    QCOMPARE(page->name(), name);

    const auto expected = expectedTable(iconvName.constData());
    const QString decoded = page->decode(allBytes());
    // One UTF-16 unit for each byte. The loop below indexes the text by byte value and relies on
    // this.
    QCOMPARE(decoded.size(), 256);
    for (int byte = 0; byte < 256; ++byte) {
        const auto message = QStringLiteral("byte 0x%1: U+%2, expected U+%3")
                                 .arg(byte, 2, 16, QLatin1Char('0'))
                                 .arg(int(page->toUnicode(byte)), 4, 16, QLatin1Char('0'))
                                 .arg(int(expected[byte]), 4, 16, QLatin1Char('0'));
        // Each byte is checked by two routes, the single lookup and the decoded text. The lookup
        // comes first because its message names the byte and both characters.
        QVERIFY2(page->toUnicode(byte) == expected[byte], qPrintable(message));
        QCOMPARE(decoded[byte].unicode(), expected[byte]);
    }
}

void TestCodePage::everyByteSurvivesDecodeAndEncode_data()
{
    tableMatchesIconv_data();
}

void TestCodePage::everyByteSurvivesDecodeAndEncode()
{
    QFETCH(QString, name);
    const CodePage *page = CodePage::byName(name);
    QVERIFY(page);
    const QByteArray bytes = allBytes();
    const QString text = page->decode(bytes);
    QCOMPARE(page->encode(text), bytes);
    // No two bytes share a character, or one of them would come back as the other.
    QCOMPARE(std::set<char16_t>(text.utf16(), text.utf16() + text.size()).size(), size_t(256));
}

void TestCodePage::encodeAgreesWithIconv_data()
{
    tableMatchesIconv_data();
}

// Over the whole BMP: a character iconv writes as one byte that decodes back to it is written
// as that byte; any other byte we write must decode back to the character, and '?' is
// written only for characters no byte has.
void TestCodePage::encodeAgreesWithIconv()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, iconvName);
    const CodePage *page = CodePage::byName(name);
    QVERIFY(page);
    // The explicit byte order makes iconv take the two bytes as a plain unit, with no byte-order
    // mark expected.
    Iconv fromUtf16(iconvName.constData(), "UTF-16LE");
    QVERIFY(fromUtf16.ok());
    // Collects every character the page can produce, so that a '?' can be checked against it
    // below.
    QSet<char16_t> inTable;
    for (int byte = 0; byte < 256; ++byte)
        inTable.insert(page->toUnicode(byte));
    // The counter is wider than 16 bits on purpose: a char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        // Surrogates are not characters by themselves; the rows of unencodableBecomesQuestionMark
        // cover them.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const char16_t unit = char16_t(c);
        const QByteArray ours = page->encode(QStringView(&unit, 1));
        // Checked before ours[0] is read further down.
        QCOMPARE(ours.size(), 1);
        // Low byte first, to match UTF-16LE: U+0436 becomes 0x36 0x04.
        const QByteArray le{char(c & 0xFF), char(c >> 8)};
        const auto theirs = fromUtf16.convert(le);
        const auto message = QStringLiteral("U+%1").arg(int(c), 4, 16, QLatin1Char('0'));
        // iconv's byte binds us only if our table turns it back into the same character. That
        // leaves out one-way conversions, where iconv writes a byte that really belongs to another
        // character.
        if (theirs && theirs->size() == 1 && page->toUnicode(uchar(theirs->at(0))) == unit)
            QVERIFY2(ours == *theirs, qPrintable(message));
        // A '?' can be the replacement or the question mark itself. For any other character it is
        // right only when no byte has that character, while U+003F is in the table and has to be
        // let through.
        if (ours != "?")
            QVERIFY2(page->toUnicode(uchar(ours[0])) == unit, qPrintable(message));
        else if (c != u'?')
            QVERIFY2(!inTable.contains(unit), qPrintable(message));
    }
}

void TestCodePage::unencodableBecomesQuestionMark_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // Expected bytes from iconv's tables for these code pages.
    QTest::newRow("Cyrillic in CP1251") << "CP1251" << u"Aж€"_qs << QByteArray("A\xE6\x88");
    QTest::newRow("Cyrillic in CP1252") << "CP1252" << u"Жж"_qs << QByteArray("??");
    QTest::newRow("CJK in KOI8-R") << "KOI8-R" << u"x中y"_qs << QByteArray("x?y");
    // The pair takes two UTF-16 units but gives one '?', so the output is 3 bytes for 4 units.
    QTest::newRow("surrogate pair is one character")
        << "CP1252" << u"a\U0001F600b"_qs << QByteArray("a?b");
    QTest::newRow("two pairs in a row")
        << "CP1251" << u"\U0001F600\U00010348"_qs << QByteArray("??");
    // The unpaired half is replaced alone; the letter after it must not be swallowed as if it were
    // the second half.
    QTest::newRow("lone high surrogate")
        << "CP1252" << QString(QChar(0xD83D)) + u'a' << QByteArray("?a");
    // Nothing follows the high surrogate, so the encoder must not look past the end of the text.
    QTest::newRow("high surrogate at the end")
        << "CP1252" << u"a"_qs + QChar(0xD83D) << QByteArray("a?");
    QTest::newRow("lone low surrogate")
        << "CP1252" << QString(QChar(0xDE00)) + u'a' << QByteArray("?a");
    // Three units, two marks: the first high surrogate stands alone, and the second forms a pair
    // with the low one.
    QTest::newRow("two high surrogates then a low")
        << "CP1252" << QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00) << QByteArray("??");
    QTest::newRow("question mark itself") << "CP1251" << u"?"_qs << QByteArray("?");
    QTest::newRow("undefined byte's control comes back")
        << "CP1251" << QString(QChar(0x98)) << QByteArray("\x98");
    QTest::newRow("private-use stand-in comes back")
        << "ISO-8859-8" << QString(QChar(0xF7D7)) << QByteArray("\xD7");
    // In CP1252 byte 0xD7 has a character of its own, so no byte there decodes to U+F7D7 and it is
    // unencodable.
    QTest::newRow("private-use stand-in of another page")
        << "CP1252" << QString(QChar(0xF7D7)) << QByteArray("?");
    // The length is given because the constructor would otherwise stop at the NUL and make an
    // empty array.
    QTest::newRow("NUL") << "CP1252" << QString(QChar(0)) << QByteArray("\0", 1);
    QTest::newRow("empty") << "CP1252" << QString() << QByteArray();
}

void TestCodePage::unencodableBecomesQuestionMark()
{
    QFETCH(QString, page);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const CodePage *codePage = CodePage::byName(page);
    QVERIFY(codePage);
    QCOMPARE(codePage->encode(text), bytes);
}

// Letter case and separators do not matter in a query, and several aliases lead to the same page.
// The rows with an empty name are those for which byName must return null.
void TestCodePage::byName_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("name"); // empty: no such code page

    QTest::newRow("canonical") << "CP1251"
                               << "CP1251";
    QTest::newRow("lower case") << "koi8-r"
                                << "KOI8-R";
    QTest::newRow("without separator") << "koi8r"
                                       << "KOI8-R";
    QTest::newRow("underscore") << "ISO_8859-5"
                                << "ISO-8859-5";
    QTest::newRow("glibc spelling") << "iso88595"
                                    << "ISO-8859-5";
    QTest::newRow("two-digit part") << "ISO8859-15"
                                    << "ISO-8859-15";
    QTest::newRow("windows-") << "windows-1251"
                              << "CP1251";
    QTest::newRow("latin1") << "latin1"
                            << "ISO-8859-1";
    QTest::newRow("tis620") << "tis620"
                            << "TIS-620";
    QTest::newRow("IBM866") << "IBM866"
                            << "CP866";
    QTest::newRow("PTCP154") << "PTCP154"
                             << "PT154";
    QTest::newRow("ARMSCII8") << "armscii8"
                              << "ARMSCII-8";
    QTest::newRow("Georgian") << "Georgian-PS"
                              << "GEORGIAN-PS";
    QTest::newRow("KOI8-T") << "KOI8-T"
                            << "KOI8-T";
    QTest::newRow("UTF-8") << "UTF-8"
                           << "";
    QTest::newRow("multi-byte") << "EUC-JP"
                                << "";
    // Begins with the whole of a known name, so matching by prefix would wrongly find CP1251.
    QTest::newRow("longer number") << "CP12510"
                                   << "";
    QTest::newRow("prefix only") << "ISO-8859"
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    // Nothing is left once the separators are ignored, and that must not match a page.
    QTest::newRow("separators only") << "-_"
                                     << "";
    // The first letter is Cyrillic and only looks like a Latin C.
    QTest::newRow("non-ASCII") << u"СP1251"_qs << "";
}

void TestCodePage::byName()
{
    QFETCH(QString, query);
    QFETCH(QString, name);
    const CodePage *page = CodePage::byName(query);
    // An empty name expects no page. The test has to stop here because the checks below use the
    // pointer.
    if (name.isEmpty()) {
        QVERIFY(!page);
        return;
    }
    QVERIFY(page);
    QCOMPARE(page->name(), name);
    // One object per code page, whichever name it was asked for by.
    QCOMPARE(CodePage::byName(name), page);
}

// A null array means the variable is not set, while QByteArray("") means it is set but empty. Both
// are skipped when the deciding variable is sought, and the rows keep them apart so that each case
// is tried.
void TestCodePage::nameForLocale_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcCtype");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("name");
    const QByteArray unset; // null: the variable does not exist

    // A single-byte character set named by the locale is taken as it is.
    QTest::newRow("KOI8-R") << unset << unset << QByteArray("ru_RU.KOI8-R") << "KOI8-R";
    QTest::newRow("lower-case alias") << unset << unset << QByteArray("ru_RU.koi8r") << "KOI8-R";
    QTest::newRow("KOI8-U") << unset << unset << QByteArray("uk_UA.KOI8-U") << "KOI8-U";
    QTest::newRow("iso88595") << unset << unset << QByteArray("ru_RU.iso88595") << "ISO-8859-5";
    QTest::newRow("CP1251") << unset << unset << QByteArray("bg_BG.CP1251") << "CP1251";
    QTest::newRow("windows-1251") << unset << unset << QByteArray("be_BY.windows-1251") << "CP1251";
    QTest::newRow("tis620") << unset << unset << QByteArray("th_TH.tis620") << "TIS-620";
    QTest::newRow("ARMSCII-8") << unset << unset << QByteArray("hy_AM.ARMSCII-8") << "ARMSCII-8";
    QTest::newRow("GEORGIAN-PS") << unset << unset << QByteArray("ka_GE.GEORGIAN-PS")
                                 << "GEORGIAN-PS";
    QTest::newRow("PT154") << unset << unset << QByteArray("kk_KZ.PT154") << "PT154";
    QTest::newRow("RK1048") << unset << unset << QByteArray("kk_KZ.RK1048") << "RK1048";
    QTest::newRow("KOI8-T") << unset << unset << QByteArray("tg_TJ.KOI8-T") << "KOI8-T";
    QTest::newRow("CP1255 for Yiddish") << unset << unset << QByteArray("yi_US.CP1255") << "CP1255";
    // German alone would lead to CP1252; the character set in the name takes precedence.
    QTest::newRow("set beats language")
        << unset << unset << QByteArray("de_DE.ISO-8859-5") << "ISO-8859-5";
    QTest::newRow("codeset with modifier")
        << unset << unset << QByteArray("de_DE.ISO-8859-15@euro") << "ISO-8859-15";
    // This is the name glibc reports for plain ASCII. No page has it, so the language decides.
    QTest::newRow("ASCII is no set of ours")
        << unset << unset << QByteArray("en_US.ANSI_X3.4-1968") << "CP1252";

    // Otherwise the Windows code page of the language.
    QTest::newRow("Russian UTF-8") << unset << unset << QByteArray("ru_RU.UTF-8") << "CP1251";
    QTest::newRow("Ukrainian") << unset << unset << QByteArray("uk_UA.UTF-8") << "CP1251";
    QTest::newRow("Kazakh") << unset << unset << QByteArray("kk_KZ.UTF-8") << "CP1251";
    // The language code must be matched whole, not cut to two letters.
    QTest::newRow("three-letter code") << unset << unset << QByteArray("sah_RU.UTF-8") << "CP1251";
    QTest::newRow("Serbian") << unset << unset << QByteArray("sr_RS.UTF-8") << "CP1251";
    // The modifier picks the script: without @latin the same locale leads to CP1251. Uzbek works
    // the other way round, with CP1254 unless @cyrillic is given.
    QTest::newRow("Serbian Latin") << unset << unset << QByteArray("sr_RS.UTF-8@latin") << "CP1250";
    QTest::newRow("Serbian Latin, no codeset")
        << unset << unset << QByteArray("sr_RS@latin") << "CP1250";
    QTest::newRow("Uzbek") << unset << unset << QByteArray("uz_UZ.UTF-8") << "CP1254";
    QTest::newRow("Uzbek Cyrillic")
        << unset << unset << QByteArray("uz_UZ.UTF-8@cyrillic") << "CP1251";
    QTest::newRow("Polish") << unset << unset << QByteArray("pl_PL.UTF-8") << "CP1250";
    QTest::newRow("Czech") << unset << unset << QByteArray("cs_CZ.UTF-8") << "CP1250";
    QTest::newRow("Hungarian") << unset << unset << QByteArray("hu_HU.UTF-8") << "CP1250";
    QTest::newRow("Romanian") << unset << unset << QByteArray("ro_RO.UTF-8") << "CP1250";
    QTest::newRow("Albanian") << unset << unset << QByteArray("sq_AL.UTF-8") << "CP1250";
    QTest::newRow("Greek") << unset << unset << QByteArray("el_GR.UTF-8") << "CP1253";
    QTest::newRow("Turkish") << unset << unset << QByteArray("tr_TR.UTF-8") << "CP1254";
    QTest::newRow("Azerbaijani") << unset << unset << QByteArray("az_AZ.UTF-8") << "CP1254";
    QTest::newRow("Hebrew") << unset << unset << QByteArray("he_IL.UTF-8") << "CP1255";
    QTest::newRow("Arabic") << unset << unset << QByteArray("ar_EG.UTF-8") << "CP1256";
    QTest::newRow("Persian") << unset << unset << QByteArray("fa_IR.UTF-8") << "CP1256";
    QTest::newRow("Urdu") << unset << unset << QByteArray("ur_PK.UTF-8") << "CP1256";
    QTest::newRow("Lithuanian") << unset << unset << QByteArray("lt_LT.UTF-8") << "CP1257";
    QTest::newRow("Latvian") << unset << unset << QByteArray("lv_LV.UTF-8") << "CP1257";
    QTest::newRow("Estonian") << unset << unset << QByteArray("et_EE.UTF-8") << "CP1257";
    QTest::newRow("Vietnamese") << unset << unset << QByteArray("vi_VN.UTF-8") << "CP1258";
    QTest::newRow("Thai") << unset << unset << QByteArray("th_TH.UTF-8") << "CP874";
    QTest::newRow("French") << unset << unset << QByteArray("fr_FR.UTF-8") << "CP1252";
    QTest::newRow("euro modifier, no codeset")
        << unset << unset << QByteArray("de_DE@euro") << "CP1252";
    QTest::newRow("language only") << unset << unset << QByteArray("ru") << "CP1251";
    // The set is named but is not one of the single-byte pages, and Japanese has none either, so
    // the result is the default CP1252.
    QTest::newRow("multi-byte set") << unset << unset << QByteArray("ja_JP.EUC-JP") << "CP1252";
    QTest::newRow("Chinese GB18030") << unset << unset << QByteArray("zh_CN.GB18030") << "CP1252";
    QTest::newRow("C") << unset << unset << QByteArray("C") << "CP1252";
    QTest::newRow("C.UTF-8") << unset << unset << QByteArray("C.UTF-8") << "CP1252";
    QTest::newRow("POSIX") << unset << unset << QByteArray("POSIX") << "CP1252";
    QTest::newRow("nothing set") << unset << unset << unset << "CP1252";
    QTest::newRow("all empty") << QByteArray("") << QByteArray("") << QByteArray("") << "CP1252";

    // The first non-empty of LC_ALL, LC_CTYPE, LANG decides.
    QTest::newRow("LC_ALL wins") << QByteArray("el_GR.UTF-8") << QByteArray("ru_RU.KOI8-R")
                                 << QByteArray("pl_PL.UTF-8") << "CP1253";
    QTest::newRow("LC_CTYPE over LANG")
        << unset << QByteArray("ru_RU.KOI8-R") << QByteArray("pl_PL.UTF-8") << "KOI8-R";
    QTest::newRow("empty LC_ALL is skipped")
        << QByteArray("") << QByteArray("pl_PL.UTF-8") << QByteArray("ru_RU.UTF-8") << "CP1250";
    QTest::newRow("empty LC_CTYPE is skipped")
        << QByteArray("") << QByteArray("") << QByteArray("vi_VN.UTF-8") << "CP1258";
    // C is a value like any other, so the search ends at LC_ALL. Had LANG been reached, Russian
    // would have given CP1251.
    QTest::newRow("C in LC_ALL hides LANG")
        << QByteArray("C") << unset << QByteArray("ru_RU.UTF-8") << "CP1252";
}

void TestCodePage::nameForLocale()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcCtype);
    QFETCH(QByteArray, lang);
    QFETCH(QString, name);
    // constData() of a null array points to an empty string, not to null, so an unset variable
    // must be turned into nullptr here. The argument is a reference because the pointer returned
    // has to stay valid after the lambda ends.
    auto arg = [](const QByteArray &value) { return value.isNull() ? nullptr : value.constData(); };
    const QString found = CodePage::nameForLocale(
        LocaleName::parse(firstLocaleValue(arg(lcAll), arg(lcCtype), arg(lang))));
    QCOMPARE(found, name);
    // Whatever name comes out, including the default, must be one that byName can find.
    QVERIFY(CodePage::byName(found));
}

// Only a core application is created, so these tests need no display.
QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
