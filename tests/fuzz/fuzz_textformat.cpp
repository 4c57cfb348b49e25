// The document format's real path on arbitrary bytes through every code page: loaded into the
// text store, saved unchanged, edited and saved again. Never crashes; an unedited save changes
// nothing but the line breaks the format itself rewrites, and an edited one is what the format
// makes of the edited text.

#include "document/codepage.h"
#include "document/textformat.h"
#include "document/textstore.h"
#include "formatoracle.h"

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

    // Open and save unchanged.
    TextStore store;
    loadDocument(store, file, *page);
    check(store.text() == expectedText(file, *page));
    check(saveDocument(store, *page) == expectedAfterOpenAndSave(file));

    // Edited with the same bytes read as UTF-16 text, with whatever surrogates, line breaks
    // and unencodable characters they make, put in where the bytes say.
    QString typed(file.size() / 2, Qt::Uninitialized);
    memcpy(typed.data(), file.data(), size_t(typed.size()) * 2);
    const qsizetype at = size > 1 ? qsizetype(data[1]) % (store.size() + 1) : 0;
    const qsizetype length = size > 2 ? qsizetype(data[2]) % (store.size() - at + 1) : 0;
    QString model = store.text();
    store.replace(at, length, typed);
    model.replace(at, length, typed);
    check(store.text() == model);
    const QByteArray saved = saveDocument(store, *page);
    check(saved == expandedLineBreaks(page->encode(model)));

    // The text saved in pieces cut where the bytes say: the same file.
    QByteArray inPieces;
    DocumentWriter writer(*page, page->table(),
                          [&](QByteArrayView bytes) { inPieces.append(bytes); });
    const QStringView whole = model;
    qsizetype done = 0;
    for (qsizetype i = 0; done < whole.size(); ++i) {
        const qsizetype piece =
            std::min<qsizetype>(whole.size() - done, 1 + data[1 + i % (size - 1)] % 7);
        writer.addUnits(whole.sliced(done, piece));
        done += piece;
    }
    writer.finish();
    check(inPieces == saved);

    // The file arriving in pieces cut where the bytes say loads as the whole file does.
    QByteArray buffer(file.size(), Qt::Uninitialized);
    DocumentLoader loader(*page);
    qsizetype kept = 0;
    done = 0;
    for (qsizetype i = 0; done < file.size(); ++i) {
        const qsizetype piece =
            std::min<qsizetype>(file.size() - done, 1 + data[1 + i % (size - 1)] % 97);
        std::memcpy(buffer.data() + kept, file.data() + done, std::size_t(piece));
        done += piece;
        kept = loader.arrived(buffer.data(), kept + piece, false);
    }
    buffer.truncate(loader.arrived(buffer.data(), kept, true));
    TextStore arrived;
    loader.finish(arrived, buffer);
    check(arrived.text() == expectedText(file, *page));
    check(arrived.lineCount() == arrived.text().count(u'\n') + 1);
    return 0;
}
