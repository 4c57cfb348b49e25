#include "textareafile.h"

#include "base/errors.h"
#include "busycursor.h"
#include "document/textfile.h"
#include "document/textformat.h"
#include "document/textstore.h"
#include "textarea.h"

#include <new>

namespace corvalen {

void loadFromFile(TextArea &area, const QString &path, const CodePage &codePage)
{
    const BusyCursor busy;
    try {
        // The buffer the file is read into becomes the text, converted where it lies: the
        // load costs the file's size about once, at its peak and afterwards.
        TextStore document;
        DocumentLoader loader(codePage);
        QByteArray bytes = readWholeFile(path, [&](char *data, qsizetype size, bool atEnd) {
            return loader.arrived(data, size, atEnd);
        });
        loader.finish(document, std::move(bytes));
        area.takeDocument(std::move(document));
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(QStringLiteral("Not enough memory to open file %1").arg(path));
    }
    area.setModified(false);
}

void saveToFile(const TextArea &area, const QString &path, const CodePage &codePage)
{
    const BusyCursor busy;
    const TextStore &document = area.document();
    try {
        // The bytes go to the file a buffer at a time as they are made.
        writeWholeFile(path, FileBytes{savedSizeAtMost(document), [&](const ByteSink &sink) {
                                           writeDocument(document, codePage, sink);
                                       }});
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(QStringLiteral("Not enough memory to save file %1").arg(path));
    }
}

} // namespace corvalen
