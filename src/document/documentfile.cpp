#include "documentfile.h"

#include "base/errors.h"
#include "codepage.h"
#include "document.h"
#include "filename.h"
#include "filetext.h"
#include "textfile.h"
#include "textformat.h"
#include "textstore.h"

#include <malloc.h>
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
        // the text is read from that go out as they are, the kernel copies. Written in place
        // over that very file, its bytes are kept apart first: the text, its history and its
        // copies go on reading what they read.
        const std::shared_ptr<FileText> file = text.loadedFile();
        FileBytes bytes{savedSizeAtMost(text), [&](SaveSink &sink) {
                            writeDocument(
                                text, codePage, [&](QByteArrayView bytes) { sink.bytes(bytes); },
                                [&](int fd, std::int64_t offset, std::int64_t length) {
                                    sink.stretch({fd, offset, length});
                                });
                        }};
        bytes.beforeWritingOver = [&](dev_t device, ino_t inode) {
            if (file && file->device() == device && file->inode() == inode)
                file->keepBytesApart(path);
        };
        writeWholeFile(path, bytes);
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(QStringLiteral("Not enough memory to save file %1").arg(path));
    }
    // The save's buffers (1 MiB each) are freed by now. Once glibc has seen a block that large
    // freed, it serves the next ones from its heap and keeps their pages when they are freed
    // again; they go back to the system here, so a save leaves the process as large as before.
    ::malloc_trim(0);
    document.markSaved();
}

} // namespace corvalen
