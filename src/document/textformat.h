#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace corvalen {

class CodePage;
class TextStore;

// The document file format, both ways over the text store: 8-bit bytes in a code page, with
// CR LF line breaks.

// Loading: the store takes the file's bytes with every CR LF pair made one LF (a CR not
// followed by LF and a lone LF stay), decoded through the code page's table; the history is
// emptied and the text is unmodified.
void loadDocument(TextStore &store, QByteArrayView fileBytes, const CodePage &codePage);
// Saving: the store's text encoded; a CR LF pair is written as it is, every other LF as
// CR LF. Encoded piece by piece, so the file's bytes are the only copy of a large text made.
QByteArray saveDocument(const TextStore &store, const CodePage &codePage);

// The steps of the two, each one pass into one buffer.

// Every CR LF pair becomes one LF, scanning from the start.
QByteArray crlfToLf(QByteArrayView fileBytes);

// A report of the text (each line followed by LF) to file bytes, as it arrives in pieces: one
// trailing LF removed, encoded, line breaks expanded; the same bytes however it is cut.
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
