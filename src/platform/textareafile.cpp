#include "textareafile.h"

#include "errors.h"
#include "textarea.h"
#include "textfile.h"
#include "textformat.h"

#include <new>

namespace corvalen {

void loadFromFile(TextArea &area, const QString &path, const CodePage &codePage)
{
    QByteArray bytes;
    try {
        // The area keeps the file's own bytes, so the load costs the file's size about twice
        // at its peak and once afterwards.
        bytes = crlfToLf(readWholeFile(path));
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(QStringLiteral("Not enough memory to open file %1").arg(path));
    }
    area.setDocumentBytes(bytes, codePage);
    area.setModified(false);
}

void saveToFile(const TextArea &area, const QString &path, const CodePage &codePage)
{
    writeWholeFile(path, [&] {
        try {
            // Encoded as the text area hands out its text, piece by piece: the file's bytes
            // are the only copy of a large text made.
            DocumentEncoder encoder(codePage, area.reportLength());
            area.readReport([&](QStringView piece) { encoder.add(piece); });
            return encoder.finish();
        } catch (const std::bad_alloc &) {
            throw EOutOfMemory(QStringLiteral("Not enough memory to save file %1").arg(path));
        }
    });
}

} // namespace corvalen
