#pragma once

#include "linebreakindex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvalen {

class CodePage;
class TextStore;

// The document file format, both ways over the text store: 8-bit bytes in a code page, with
// CR LF line breaks.

// Where a save's bytes go, in order, a buffer at a time.
using ByteSink = std::function<void(QByteArrayView)>;
// Where a save's stretches of the loaded file go that it writes as they are: the file's
// descriptor, the stretch's offset and length.
using StretchSink = std::function<void(int fd, std::int64_t offset, std::int64_t length)>;

// Loading: the store takes the file's bytes with every CR LF pair made one LF (a CR not
// followed by LF and a lone LF stay), decoded through the code page's table; the history is
// emptied and the text is unmodified.
void loadDocument(TextStore &store, QByteArrayView fileBytes, const CodePage &codePage);
// Saving: the store's text encoded; a CR LF pair is written as it is, every other LF as
// CR LF. Text still as it was loaded goes out as its bytes, without being decoded.
// With stretches, the whole blocks of a file the text is read from that come out as they are in
// the file (the same code page, CR LF line breaks) go there instead, between the bytes.
void writeDocument(const TextStore &store, const CodePage &codePage, const ByteSink &sink,
                   const StretchSink &stretches = {});
QByteArray saveDocument(const TextStore &store, const CodePage &codePage);
// The most bytes the saved document can have.
qsizetype savedSizeAtMost(const TextStore &store);

// Every CR LF pair becomes one LF, scanning from the start.
QByteArray crlfToLf(QByteArrayView fileBytes);

// A load as the file's bytes arrive, in the buffer they are read into: CR LF pairs are folded
// and line breaks indexed a piece at a time, while the piece is still in the processor's
// cache, and the buffer becomes the store's loaded text. No second copy of the file is made.
class DocumentLoader {
public:
    explicit DocumentLoader(const CodePage &codePage) : codePage_(codePage) {}
    // The buffer holds size bytes: what arrived() returned last time, then new ones. Returns
    // how many it holds now: the folded text, then a CR held back until the byte after it is
    // known. atEnd: no more bytes come.
    qsizetype arrived(char *data, qsizetype size, bool atEnd);
    // The store takes the buffer, cut to what arrived() returned last with atEnd.
    void finish(TextStore &store, QByteArray bytes);

private:
    const CodePage &codePage_;
    LineBreakIndex index_;
    qsizetype folded_ = 0;
};

// A save as the file's bytes are made: runs of the loaded 8-bit text and of other text, in
// order, encoded and line breaks expanded into a buffer of a fixed size, which goes to the
// sink each time it fills.
class DocumentWriter {
public:
    // loadedTable: what the loaded bytes decode to.
    DocumentWriter(const CodePage &codePage, const std::array<char16_t, 256> &loadedTable,
                   ByteSink sink);
    void addBytes(QByteArrayView loaded);
    void addUnits(QStringView units);
    // A stretch of the loaded file that goes out as it is: it does not start with LF nor end
    // with CR, so what comes before and after it is written as without it.
    void addStretch(const StretchSink &stretches, int fd, std::int64_t offset, std::int64_t length);
    // Whether the loaded bytes go out as they are (the code page they were loaded in).
    bool keepsLoadedBytes() const { return sameBytes_; }
    // Hands the rest to the sink.
    void finish();

    static constexpr qsizetype bufferBytes = 1 << 20;

private:
    // Room for at least bytes more.
    char *room(qsizetype bytes);

    const CodePage &codePage_;
    ByteSink sink_;
    // Made when the first bytes come, and not cleared: a save of stretches alone needs none,
    // and of the rest only the pages written are ever touched.
    std::unique_ptr<char[]> buffer_;
    qsizetype used_ = 0;
    // The byte each loaded byte becomes in the target code page; nothing changes when the
    // code page is the one the text was loaded in.
    std::array<char, 256> recode_{};
    bool sameBytes_ = true;
    char previous_ = 0;
    bool afterHighSurrogate_ = false;
};

} // namespace corvalen
