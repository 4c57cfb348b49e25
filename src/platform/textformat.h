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

// encodeDocument for a report that arrives in pieces, so that a large text is never copied
// whole: the same bytes however the report is cut.
class DocumentEncoder {
public:
    // reportLength: the whole report's length, so the bytes go into one buffer without growth.
    DocumentEncoder(const CodePage &codePage, qsizetype reportLength);
    void add(QStringView piece);
    QByteArray finish();

private:
    void encode(QStringView units);

    const CodePage &codePage_;
    QByteArray out_;
    qsizetype used_ = 0;
    char previous_ = 0;
    bool afterHighSurrogate_ = false;
    // The report's last unit is held back: a final LF is no line break of the file.
    char16_t last_ = 0;
    bool haveLast_ = false;
};

} // namespace corvalen
