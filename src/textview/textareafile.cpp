/*
 * Runs the document's own load and save under a busy cursor.
 */
#include "textareafile.h"

#include "busycursor.h"
#include "document/documentfile.h"
#include "textarea.h"

namespace corvalen {

void loadFromFile(TextArea &area, const QString &path, const CodePage &codePage)
{
    // Named, so that it lives until the load returns or throws.
    const BusyCursor busy;
    loadFromFile(area.document(), path, codePage);
}

void saveToFile(TextArea &area, const QString &path, const CodePage &codePage)
{
    const BusyCursor busy;
    saveToFile(area.document(), path, codePage);
}

} // namespace corvalen
