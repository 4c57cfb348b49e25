#pragma once

#include <QString>

namespace corvalen {

class CodePage;
class Document;

// Loads a document file: the document takes the whole text once it is all in, as the
// revision saved. Raises before anything of the text has changed when the file cannot be read
// or converted.
void loadFromFile(Document &document, const QString &path, const CodePage &codePage);
// Saves the document's text as a document file; once the file holds it, that revision is the
// one saved. Raises, the revision saved unchanged, when it cannot be written.
void saveToFile(Document &document, const QString &path, const CodePage &codePage);

} // namespace corvalen
