#include "documentfile.h"

#include "base/errors.h"
#include "document.h"
#include "textfile.h"
#include "textformat.h"
#include "textstore.h"

#include <new>

namespace corvalen {

void loadFromFile(Document &document, const QString &path, const CodePage &codePage)
{
    try {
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
    const TextStore &text = document.text();
    try {
        // The bytes go to the file a buffer at a time as they are made.
        writeWholeFile(path, FileBytes{savedSizeAtMost(text), [&](SaveSink &sink) {
                                           writeDocument(text, codePage, [&](QByteArrayView bytes) {
                                               sink.bytes(bytes);
                                           });
                                       }});
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(QStringLiteral("Not enough memory to save file %1").arg(path));
    }
    document.markSaved();
}

} // namespace corvalen
