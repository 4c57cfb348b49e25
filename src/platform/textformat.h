#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace corvalen {

class CodePage;

// The document file format: 8-bit bytes with CR LF line breaks.

// Loading: every CR LF pair becomes one LF, scanning from the start; a CR not followed by LF
// and a lone LF stay.
QByteArray crlfToLf(QByteArrayView fileBytes);
// Saving: a CR LF pair is copied as it is, every other LF becomes CR LF, every other byte is
// copied unchanged.
QByteArray lfToCrlf(QByteArrayView bytes);

// File bytes to the text handed to the text area (line breaks as LF).
QString decodeDocument(QByteArrayView fileBytes, const CodePage &codePage);
// The text area's report (each line followed by LF) to file bytes: one trailing LF removed,
// encoded, line breaks expanded.
QByteArray encodeDocument(QStringView report, const CodePage &codePage);

} // namespace corvalen
