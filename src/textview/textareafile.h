#pragma once

#include <QString>

namespace corvalen {

class CodePage;
class TextArea;

// Loads a document file into the text area. Raises before anything of the text has changed
// when the file cannot be read or converted.
void loadFromFile(TextArea &area, const QString &path, const CodePage &codePage);
// Saves the text area's text as a document file.
void saveToFile(const TextArea &area, const QString &path, const CodePage &codePage);

} // namespace corvalen
