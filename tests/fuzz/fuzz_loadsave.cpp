// A document file through the real load and save: the bytes are written to a file, loaded
// into the text store, edited, and saved over the file again (replaced, or written in place
// when the file has a second name, directly or through a link). The saved file is what the
// format makes of the edited text, and an unedited save changes nothing but the line breaks
// the format rewrites. Saved through another user's link in a sticky folder (when run as
// root, who can make one), the save is refused and the file is as it was.

#include "base/errors.h"
#include "document/codepage.h"
#include "document/filetext.h"
#include "document/textfile.h"
#include "document/textformat.h"
#include "document/textstore.h"
#include "formatoracle.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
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

    const bool throughLink = data[1] & 16;
    const bool othersLink = throughLink && (data[1] & 32) && ::geteuid() == 0;

    const QString path = folder() + QStringLiteral("/doc.txt");
    const QString second = folder() + QStringLiteral("/second.txt");
    QFile::remove(second);
    writeFile(path, file);
    if (inPlace)
        check(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()) ==
              0);
    // The name saved to: the file, or a link to it in a sticky folder everyone writes to.
    QString saveAs = path;
    if (throughLink) {
        const QByteArray sticky = QFile::encodeName(folder() + QStringLiteral("/sticky"));
        ::mkdir(sticky.constData(), 0700);
        check(::chmod(sticky.constData(), 01777) == 0);
        saveAs = folder() + QStringLiteral("/sticky/link.txt");
        const QByteArray link = QFile::encodeName(saveAs);
        ::unlink(link.constData());
        check(::symlink("../doc.txt", link.constData()) == 0);
        check(::lchown(link.constData(), othersLink ? 65534 : ::geteuid(), 0) == 0);
    }

    check(readWholeFile(path) == file);
    TextStore store;
    QString model = expectedText(file, *page);
    QByteArray onDisk = file.toByteArray();
    const bool whereItLies =
        (data[0] & 0x40) && page->table()['\n'] == u'\n' && page->table()['\r'] == u'\r';
    if (whereItLies) {
        // Read where it lies, in small blocks so that their edges fall everywhere, the first
        // part at once and the rest as the indexing thread would.
        const std::int64_t blockBytes = std::int64_t(1) << (next() % 13);
        const std::int64_t atOnce = std::int64_t(next() << 8 | next());
        store.setFile(FileText::open(path, atOnce, blockBytes), page->table());
        check(store.text() == model.left(store.size()));
        store.loadedFile()->finishIndexing();
        store.growLoaded();
        check(store.text() == model);
        check(store.lineCount() == model.count(u'\n') + 1);
        for (qsizetype line = 0; line < store.lineCount(); line += 1 + line / 8)
            check(store.text(store.lineStart(line), store.lineEnd(line) - store.lineStart(line))
                      .indexOf(u'\n') < 0);
        if (data[0] & 0x80) {
            // Another program shortens the file: what is gone reads as NUL, and the text cut
            // where the file now ends is the text of what is left.
            const qsizetype cut = qsizetype((next() << 8 | next()) % unsigned(file.size() + 1));
            check(::truncate(QFile::encodeName(path).constData(), off_t(cut)) == 0);
            onDisk.truncate(cut);
            const QString read = store.text();
            check(read.size() == model.size());
            store.cutLoaded(qsizetype(store.loadedFile()->keptCharacters()));
            const QString kept = expectedText(file.first(cut), *page);
            // A CR left last may have lost the LF it paired with: it may go too.
            check(store.text() == (cut == file.size() ? model : kept) ||
                  store.text() == kept.chopped(kept.endsWith(u'\r')));
            model = store.text();
        }
    } else {
        // Loaded into memory as the text area loads a small file: converted as it is read.
        DocumentLoader loader(*page);
        loader.finish(store, readWholeFile(path, [&](char *data, qsizetype size, bool atEnd) {
                          return loader.arrived(data, size, atEnd);
                      }));
    }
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

    // Saved as the text area saves its store.
    // A file read where it lies hands over its stretches that go out as they are.
    const FileBytes bytes{savedSizeAtMost(store), [&](SaveSink &sink) {
                              writeDocument(
                                  store, *page, [&](QByteArrayView bytes) { sink.bytes(bytes); },
                                  [&](int fd, std::int64_t offset, std::int64_t length) {
                                      sink.stretch({fd, offset, length});
                                  });
                          }};
    if (othersLink) {
        bool refused = false;
        try {
            writeWholeFile(saveAs, bytes);
        } catch (const EFCreateError &) {
            refused = true;
        }
        check(refused);
        check(readWholeFile(path) == onDisk);
        return 0;
    }
    writeWholeFile(saveAs, bytes);
    if (throughLink) {
        struct stat link;
        check(::lstat(QFile::encodeName(saveAs).constData(), &link) == 0 && S_ISLNK(link.st_mode));
    }
    const QByteArray saved = readWholeFile(path);
    check(saved == expandedLineBreaks(page->encode(model)));
    if (edits == 0 && onDisk == file)
        check(saved == expectedAfterOpenAndSave(file));
    if (inPlace)
        check(readWholeFile(second) == saved);
    return 0;
}
