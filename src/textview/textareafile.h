#pragma once

#include <QString>

namespace corvalen {

class CodePage;
class TextArea;

// Loads and saves the text area's document (document/documentfile.h) with the busy cursor
// shown while the bytes go in or out; the area follows its document.
void loadFromFile(TextArea &area, const QString &path, const CodePage &codePage);
void saveToFile(TextArea &area, const QString &path, const CodePage &codePage);

} // namespace corvalen
