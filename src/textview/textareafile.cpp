#include "textareafile.h"

#include "base/errors.h"
#include "busycursor.h"
#include "document/textfile.h"
#include "textarea.h"

#include <new>

namespace corvalen {

void loadFromFile(TextArea &area, const QString &path, const CodePage &codePage)
{
    const BusyCursor busy;
    try {
        // The area keeps the file's own bytes, so the load costs the file's size about twice
        // at its peak and once afterwards.
        area.loadDocument(readWholeFile(path), codePage);
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(QStringLiteral("Not enough memory to open file %1").arg(path));
    }
    area.setModified(false);
}

void saveToFile(const TextArea &area, const QString &path, const CodePage &codePage)
{
    const BusyCursor busy;
    writeWholeFile(path, [&] {
        try {
            // The file's bytes are the only copy of a large text made.
            return area.saveDocument(codePage);
        } catch (const std::bad_alloc &) {
            throw EOutOfMemory(QStringLiteral("Not enough memory to save file %1").arg(path));
        }
    });
}

} // namespace corvalen
