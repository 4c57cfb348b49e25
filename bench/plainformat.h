#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace corvalen {
class CodePage;
}

namespace bench {

// Conversions the program does not run, measured beside its own: the document's text as one
// string, as a plain text control would hold it.

// A CR LF pair is copied as it is, every other LF becomes CR LF, every other byte is copied
// unchanged.
QByteArray lfToCrlf(QByteArrayView bytes);
// File bytes to the text with LF line breaks, in one pass.
QString decodeDocument(QByteArrayView fileBytes, const corvalen::CodePage &codePage);
// A text to file bytes, whole.
QByteArray encodeDocument(QStringView text, const corvalen::CodePage &codePage);

} // namespace bench
