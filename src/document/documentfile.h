#pragma once

#include <QString>
#include <cstdint>

namespace corvalen {

class CodePage;
class Document;

// How a load reads its file. A file at least whereItLiesFrom bytes long is read where it lies
// (FileText): its first atOnce bytes are indexed before the load returns and the rest on a
// thread, the text growing as they come; a smaller one is read into memory.
struct FileReading {
    std::int64_t whereItLiesFrom = std::int64_t(1) << 20;
    std::int64_t atOnce = std::int64_t(4) << 20;
    std::int64_t blockBytes = 0; // of its index; 0: as the file's size asks
};

// Loads a document file: the document takes the text as the revision saved. Raises before
// anything of the text has changed when the file cannot be opened or its first part read.
void loadFromFile(Document &document, const QString &path, const CodePage &codePage,
                  const FileReading &reading = {});
// Saves the document's text as a document file; once the file holds it, that revision is the
// one saved. Raises, the revision saved unchanged, when it cannot be written.
void saveToFile(Document &document, const QString &path, const CodePage &codePage);

} // namespace corvalen
