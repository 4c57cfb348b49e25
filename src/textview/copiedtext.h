#pragma once

class QMimeData;

namespace corvalen {

class TextCopy;

// Clipboard contents of a copy of text whose plain text is made only when someone asks for
// it, so that copying a large text costs nothing until it is pasted.
QMimeData *copiedText(const TextCopy &copy);
// The copy such contents hold; null for any others.
const TextCopy *copiedTextIn(const QMimeData *data);

} // namespace corvalen
