#include "documentfile.h"

#include "base/errors.h"
#include "codepage.h"
#include "document.h"
#include "filename.h"
#include "filetext.h"
#include "textfile.h"
#include "textformat.h"
#include "textstore.h"

#include <limits>
#include <new>

#include <sys/stat.h>

namespace corvalen {

namespace {

bool readsWhereItLies(const QString &path, const CodePage &codePage, const FileReading &reading)
{
    // The file's text counts CR and LF bytes as those characters.
    const auto &table = codePage.table();
    if (table['\n'] != u'\n' || table['\r'] != u'\r')
        return false;
    struct stat info;
    const QByteArray native = fileNameBytes(path);
    return !native.isEmpty() && ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size >= reading.whereItLiesFrom;
}

bool sameText(const TextStore &a, const TextStore &b)
{
    if (a.size() != b.size())
        return false;
    constexpr qsizetype piece = 1 << 20;
    for (qsizetype at = 0; at < a.size(); at += piece) {
        if (a.text(at, piece) != b.text(at, piece))
            return false;
    }
    return true;
}

} // namespace

void loadFromFile(Document &document, const QString &path, const CodePage &codePage,
                  const FileReading &reading)
{
    try {
        if (readsWhereItLies(path, codePage, reading)) {
            TextStore loaded;
            loaded.setFile(FileText::open(path, reading.atOnce, reading.blockBytes),
                           codePage.table());
            document.take(std::move(loaded));
            return;
        }
        // The buffer the file is read into becomes the text, converted where it lies: the
        // load costs the file's size about once, at its peak and afterwards.
        TextStore loaded;
        DocumentLoader loader(codePage);
        QByteArray bytes = readWholeFile(path, [&](char *data, qsizetype size, bool atEnd) {
            return loader.arrived(data, size, atEnd);
        });
        loader.finish(loaded, std::move(bytes));
        document.take(std::move(loaded));
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(QStringLiteral("Not enough memory to open file %1").arg(path));
    }
}

void saveToFile(Document &document, const QString &path, const CodePage &codePage)
{
    // Never a part of the file's text for the whole.
    document.waitForWholeText();
    const TextStore &text = document.text();
    try {
        // The bytes go to the file a buffer at a time as they are made; stretches of the file
        // the text is read from that go out as they are, the kernel copies.
        writeWholeFile(path,
                       FileBytes{savedSizeAtMost(text), [&](SaveSink &sink) {
                                     writeDocument(
                                         text, codePage,
                                         [&](QByteArrayView bytes) { sink.bytes(bytes); },
                                         [&](int fd, std::int64_t offset, std::int64_t length) {
                                             sink.stretch({fd, offset, length});
                                         });
                                 }});
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(QStringLiteral("Not enough memory to save file %1").arg(path));
    }
    document.markSaved();
    // Written in place over the file the text is read from: the bytes it read are the new
    // text now, so the text is read again from them.
    const std::shared_ptr<FileText> file = text.loadedFile();
    struct stat info;
    if (file && ::stat(fileNameBytes(path).constData(), &info) == 0 &&
        info.st_dev == file->device() && info.st_ino == file->inode()) {
        TextStore again;
        again.setFile(FileText::open(path, std::numeric_limits<std::int64_t>::max()),
                      codePage.table());
        // A CR before a line break reads back as part of it, a character the code page lacks
        // as '?': then it is a new text.
        if (sameText(again, document.text()))
            document.takeSameText(std::move(again));
        else
            document.take(std::move(again));
    }
}

} // namespace corvalen
