/*
 * Converts file bytes into the store's loaded text and the store's text back into file bytes,
 * piece by piece. On loading, a DocumentLoader folds and indexes the buffer in place as it fills,
 * then finish() gives buffer and index to the store. On saving, writeDocument walks the store's
 * runs and feeds them to a DocumentWriter, which recodes, expands line breaks and hands a fixed
 * buffer to the sink. The writer carries the last byte and a pending high surrogate from run to
 * run, so runs must come in text order and finish() must come last.
 */
#include "textformat.h"

#include "codepage.h"
#include "filetext.h"
#include "lineends.h"
#include "textstore.h"

#include <algorithm>

namespace corvalen {

QByteArray crlfToLf(QByteArrayView fileBytes)
{
    QByteArray out(fileBytes.data(), fileBytes.size());
    out.truncate(foldCrlf(out.data(), out.constData(), out.size()));
    return out;
}

qsizetype DocumentLoader::arrived(char *data, qsizetype size, bool atEnd)
{
    // A CR held back last time lies past folded_, so it counts as fresh again. "a\r" leaves
    // folded_ at 1 and returns 2; when "\nb" follows, the fresh bytes are "\r\nb" and fold to
    // "\nb".
    qsizetype fresh = size - folded_;
    const bool hold = !atEnd && fresh > 0 && data[size - 1] == '\r';
    fresh -= hold;
    folded_ += foldCrlf(data + folded_, data + folded_, fresh);
    // Folding may have moved the text down, so the CR is put back right behind it, where the next
    // bytes will follow.
    if (hold)
        data[folded_] = '\r';
    index_.extend(data, folded_);
    return folded_ + hold;
}

void DocumentLoader::finish(TextStore &store, QByteArray bytes)
{
    // The index was built by counting LF bytes, which holds only if the table decodes LF to
    // itself. Otherwise the store gets the plain bytes and makes its own index.
    if (codePage_.table()[u'\n'] == u'\n')
        store.setBytes(std::move(bytes), codePage_.table(), std::move(index_));
    else
        store.setBytes(bytes, codePage_.table());
    index_.clear();
    folded_ = 0;
}

void loadDocument(TextStore &store, QByteArrayView fileBytes, const CodePage &codePage)
{
    QByteArray bytes(fileBytes.data(), fileBytes.size());
    DocumentLoader loader(codePage);
    bytes.truncate(loader.arrived(bytes.data(), bytes.size(), true));
    loader.finish(store, std::move(bytes));
}

qsizetype savedSizeAtMost(const TextStore &store)
{
    // One byte at most for each unit, plus a CR for each line break: "a\nb\n" has 4 units and 3
    // lines, so at most 6 bytes.
    return store.size() + store.lineCount() - 1;
}

void writeDocument(const TextStore &store, const CodePage &codePage, const ByteSink &sink,
                   const StretchSink &stretches)
{
    DocumentWriter writer(codePage, store.loadedTable(), sink);
    const std::shared_ptr<FileText> &file = store.loadedFile();
    std::function<void(std::int64_t, std::int64_t)> stretch;
    // Without all three conditions the callback stays empty and loaded text comes as bytes, which
    // the writer can recode.
    if (stretches && file && writer.keepsLoadedBytes())
        stretch = [&](std::int64_t offset, std::int64_t length) {
            writer.addStretch(stretches, file->descriptor(), offset, length);
        };
    store.eachRun(
        0, store.size(), [&](QByteArrayView bytes) { writer.addBytes(bytes); },
        [&](QStringView units) { writer.addUnits(units); }, stretch);
    writer.finish();
}

QByteArray saveDocument(const TextStore &store, const CodePage &codePage)
{
    QByteArray out;
    out.reserve(savedSizeAtMost(store));
    writeDocument(store, codePage, [&](QByteArrayView bytes) { out.append(bytes); });
    return out;
}

DocumentWriter::DocumentWriter(const CodePage &codePage,
                               const std::array<char16_t, 256> &loadedTable, ByteSink sink)
    : codePage_(codePage), sink_(std::move(sink))
{
    for (int b = 0; b < 256; ++b) {
        recode_[std::size_t(b)] = codePage.fromUnicode(loadedTable[std::size_t(b)]);
        sameBytes_ = sameBytes_ && recode_[std::size_t(b)] == char(b);
    }
}

char *DocumentWriter::room(qsizetype bytes)
{
    if (!buffer_)
        buffer_.reset(new char[std::size_t(bufferBytes)]);
    // Callers ask for at most bufferBytes, so after a flush the request fits.
    if (used_ + bytes > bufferBytes) {
        sink_(QByteArrayView(buffer_.get(), used_));
        used_ = 0;
    }
    return buffer_.get() + used_;
}

void DocumentWriter::addBytes(QByteArrayView loaded)
{
    // Slices of half the buffer: with every LF expanded a slice still fits.
    constexpr qsizetype slice = bufferBytes / 2;
    for (qsizetype at = 0; at < loaded.size(); at += slice) {
        const qsizetype count = std::min(slice, loaded.size() - at);
        char *out = room(2 * count);
        const char *in = loaded.data() + at;
        char *end;
        if (sameBytes_) {
            end = expandLf(out, in, count, previous_);
        } else {
            end = out;
            char previous = previous_;
            for (qsizetype i = 0; i < count; ++i) {
                const char c = recode_[static_cast<unsigned char>(in[i])];
                if (c == '\n' && previous != '\r')
                    *end++ = '\r';
                *end++ = c;
                previous = c;
            }
            previous_ = previous;
        }
        used_ = end - buffer_.get();
    }
    // Loaded text between two halves of a surrogate pair parts them; an empty run does not.
    if (!loaded.isEmpty())
        afterHighSurrogate_ = false;
}

void DocumentWriter::addUnits(QStringView units)
{
    constexpr qsizetype slice = bufferBytes / 2;
    for (qsizetype at = 0; at < units.size(); at += slice) {
        const qsizetype count = std::min(slice, units.size() - at);
        // Locals, not members: the byte stores could alias the members and keep them in memory.
        char *out = room(2 * count);
        char previous = previous_;
        bool afterHigh = afterHighSurrogate_;
        const CodePage &codePage = codePage_;
        for (const QChar unit : units.sliced(at, count)) {
            const char16_t u = unit.unicode();
            // A surrogate pair is one character: one '?' for both halves.
            if (afterHigh && QChar::isLowSurrogate(u)) {
                afterHigh = false;
                continue;
            }
            afterHigh = QChar::isHighSurrogate(u);
            const char c = codePage.fromUnicode(u);
            // The line break rule works on the encoded bytes, as if encoding came first.
            if (c == '\n' && previous != '\r')
                *out++ = '\r';
            *out++ = c;
            previous = c;
        }
        previous_ = previous;
        afterHighSurrogate_ = afterHigh;
        used_ = out - buffer_.get();
    }
}

void DocumentWriter::addStretch(const StretchSink &stretches, int fd, std::int64_t offset,
                                std::int64_t length)
{
    if (length <= 0)
        return;
    // Buffered bytes precede the stretch in the file, so they must reach their sink first.
    finish();
    stretches(fd, offset, length);
    // It ends with a byte that is not CR.
    previous_ = 0;
    afterHighSurrogate_ = false;
}

void DocumentWriter::finish()
{
    if (used_ > 0)
        sink_(QByteArrayView(buffer_.get(), used_));
    used_ = 0;
}

} // namespace corvalen
