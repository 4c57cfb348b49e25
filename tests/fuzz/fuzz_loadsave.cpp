// A document file through the real load and save: the bytes are written to a file, loaded
// into the text store, edited, and saved over the file again (replaced, or written in place
// when the file has a second name). The saved file is what the format makes of the edited
// text, and an unedited save changes nothing but the line breaks the format rewrites.

#include "formatoracle.h"
#include "platform/codepage.h"
#include "platform/textfile.h"
#include "platform/textformat.h"
#include "platform/textview/textstore.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace corvalen;

namespace {

constexpr const char16_t *pageNames[] = {u"CP1251",     u"CP1252", u"CP1253", u"KOI8-R",
                                         u"ISO-8859-5", u"CP866",  u"CP874",  u"CP1258"};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A folder of its own for the files, in memory where the system has such a folder.
const QString &folder()
{
    static const QString path = [] {
        char pattern[] = "/dev/shm/fuzz_loadsave.XXXXXX";
        char fallback[] = "/tmp/fuzz_loadsave.XXXXXX";
        const char *made = ::mkdtemp(pattern);
        if (!made)
            made = ::mkdtemp(fallback);
        check(made != nullptr);
        return QFile::decodeName(made);
    }();
    return path;
}

void writeFile(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(file.write(bytes.data(), bytes.size()) == bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const CodePage *page = CodePage::byName(pageNames[data[0] % std::size(pageNames)]);
    check(page != nullptr);
    const int edits = data[1] % 8;
    const bool inPlace = data[1] & 8;
    const QByteArrayView file(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    // Edit parameters come from the bytes, read round and round.
    qsizetype cursor = 0;
    const auto next = [&]() -> unsigned {
        return size > 2 ? data[2 + (cursor++ % qsizetype(size - 2))] : 0;
    };

    const QString path = folder() + QStringLiteral("/doc.txt");
    const QString second = folder() + QStringLiteral("/second.txt");
    QFile::remove(second);
    writeFile(path, file);
    if (inPlace)
        check(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()) ==
              0);

    const QByteArray loaded = readWholeFile(path);
    check(loaded == file);
    std::array<char16_t, 256> table;
    for (int b = 0; b < 256; ++b)
        table[std::size_t(b)] = page->toUnicode(static_cast<unsigned char>(b));
    TextStore store;
    store.setBytes(crlfToLf(loaded), table);
    QString model = decodeDocument(file, *page);
    check(store.text() == model);

    for (int i = 0; i < edits; ++i) {
        const qsizetype pos = qsizetype((next() << 8 | next()) % unsigned(model.size() + 1));
        const qsizetype length = qsizetype(next() % unsigned(model.size() - pos + 1));
        QString text;
        for (unsigned n = next() % 9; n > 0; --n) {
            const unsigned byte = next();
            text += byte % 5 == 0 ? QChar(u'\n') : QChar(page->toUnicode(byte));
        }
        store.replace(pos, length, text);
        model.replace(pos, length, text);
        if (next() % 4 == 0) {
            store.undo();
            store.redo();
        }
    }
    check(store.text() == model);

    // The text as the text area reports it to the save: each line followed by LF, in pieces.
    writeWholeFile(path, [&] {
        const qsizetype length = store.size() == 0 ? 0 : store.size() + 1;
        DocumentEncoder encoder(*page, length);
        std::vector<char16_t> piece(4096);
        for (qsizetype at = 0; at < store.size(); at += qsizetype(piece.size())) {
            const qsizetype n = std::min(qsizetype(piece.size()), store.size() - at);
            store.read(at, n, piece.data());
            encoder.add(QStringView(piece.data(), n));
        }
        if (store.size() > 0)
            encoder.add(u"\n");
        return encoder.finish();
    });
    const QByteArray saved = readWholeFile(path);
    check(saved == encodeDocument(model.isEmpty() ? QString() : model + u'\n', *page));
    if (edits == 0)
        check(saved == expectedAfterOpenAndSave(file));
    if (inPlace)
        check(readWholeFile(second) == saved);
    return 0;
}
