// Open and save of arbitrary bytes through every code page: never crashes, and an unedited
// open and save changes nothing but the line breaks the format itself rewrites.

#include "formatoracle.h"
#include "platform/codepage.h"
#include "platform/textformat.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace corvalen;

namespace {

constexpr const char16_t *pageNames[] = {
    u"CP874",       u"CP1250",      u"CP1251",      u"CP1252",      u"CP1253",      u"CP1254",
    u"CP1255",      u"CP1256",      u"CP1257",      u"CP1258",      u"ISO-8859-1",  u"ISO-8859-2",
    u"ISO-8859-3",  u"ISO-8859-4",  u"ISO-8859-5",  u"ISO-8859-6",  u"ISO-8859-7",  u"ISO-8859-8",
    u"ISO-8859-9",  u"ISO-8859-10", u"ISO-8859-11", u"ISO-8859-13", u"ISO-8859-14", u"ISO-8859-15",
    u"ISO-8859-16", u"KOI8-R",      u"KOI8-U",      u"KOI8-RU",     u"KOI8-T",      u"TIS-620",
    u"PT154",       u"RK1048",      u"GEORGIAN-PS", u"ARMSCII-8",   u"CP866",       u"CP1125"};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const CodePage *page = CodePage::byName(pageNames[data[0] % std::size(pageNames)]);
    check(page != nullptr);
    const QByteArrayView file(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // Open and save unchanged: the text area reports each line followed by LF.
    const QString text = decodeDocument(file, *page);
    check(text == page->decode(crlfToLf(file)));
    const QString report = text.isEmpty() ? QString() : text + u'\n';
    check(encodeDocument(report, *page) == expectedAfterOpenAndSave(file));

    // The same bytes read as a UTF-16 report, with whatever surrogates and unencodable
    // characters they make: saving is the steps one after the other.
    QString copy(file.size() / 2, Qt::Uninitialized);
    memcpy(copy.data(), file.data(), size_t(copy.size()) * 2);
    QStringView units = copy;
    const QByteArray saved = encodeDocument(units, *page);
    if (units.endsWith(u'\n'))
        units.chop(1);
    check(saved == lfToCrlf(page->encode(units)));

    // Saved in pieces cut where the bytes say: the same file.
    const QStringView whole = copy;
    DocumentEncoder encoder(*page, whole.size());
    qsizetype at = 0;
    for (qsizetype i = 0; at < whole.size(); ++i) {
        const qsizetype length =
            std::min<qsizetype>(whole.size() - at, 1 + data[1 + i % (size - 1)] % 7);
        encoder.add(whole.sliced(at, length));
        at += length;
    }
    check(encoder.finish() == saved);
    return 0;
}
