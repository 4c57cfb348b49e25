#include "textformat.h"

#include "codepage.h"
#include "textstore.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace corvalen {

// Each conversion is one pass into one buffer of the largest size it can need, shrunk at the
// end: no growth while copying, no intermediate copy of the document.

namespace {

// realloc of a shrinking block stays in place, so giving back the unused tail is cheap.
template <typename Buffer> void shrinkTo(Buffer &buffer, qsizetype used)
{
    if (used < buffer.size()) {
        buffer.resize(used);
        buffer.squeeze();
    }
}

} // namespace

QByteArray crlfToLf(QByteArrayView fileBytes)
{
    const qsizetype n = fileBytes.size();
    if (n == 0)
        return QByteArray();
    QByteArray out(n, Qt::Uninitialized);
    const char *in = fileBytes.data();
    const char *const end = in + n;
    char *dst = out.data();
    // Runs between CRs are copied whole; only a CR right before an LF is dropped.
    while (in < end) {
        const auto *cr = static_cast<const char *>(std::memchr(in, '\r', std::size_t(end - in)));
        const char *runEnd = cr ? cr : end;
        std::memcpy(dst, in, std::size_t(runEnd - in));
        dst += runEnd - in;
        if (!cr)
            break;
        if (cr + 1 == end || cr[1] != '\n')
            *dst++ = '\r';
        in = cr + 1;
    }
    shrinkTo(out, dst - out.data());
    return out;
}

void loadDocument(TextStore &store, QByteArrayView fileBytes, const CodePage &codePage)
{
    store.setBytes(crlfToLf(fileBytes), codePage.table());
}

QByteArray saveDocument(const TextStore &store, const CodePage &codePage)
{
    const qsizetype size = store.size();
    if (size == 0)
        return QByteArray();
    DocumentEncoder encoder(codePage, size + 1);
    constexpr qsizetype pieceUnits = 64 * 1024;
    std::vector<char16_t> piece(std::size_t(std::min(size, pieceUnits)));
    for (qsizetype pos = 0; pos < size; pos += pieceUnits) {
        const qsizetype length = std::min(pieceUnits, size - pos);
        store.read(pos, length, piece.data());
        encoder.add(QStringView(piece.data(), length));
    }
    // The report's last line break, which the encoder leaves out.
    encoder.add(u"\n");
    return encoder.finish();
}

DocumentEncoder::DocumentEncoder(const CodePage &codePage, qsizetype reportLength)
    : codePage_(codePage)
{
    // The worst case is a text of line breaks only, each becoming two bytes.
    out_.resize(2 * reportLength);
}

void DocumentEncoder::add(QStringView piece)
{
    if (piece.isEmpty())
        return;
    if (haveLast_)
        encode(QStringView(&last_, 1));
    encode(piece.first(piece.size() - 1));
    last_ = piece.back().unicode();
    haveLast_ = true;
}

QByteArray DocumentEncoder::finish()
{
    if (haveLast_ && last_ != u'\n')
        encode(QStringView(&last_, 1));
    haveLast_ = false;
    shrinkTo(out_, used_);
    return std::move(out_);
}

void DocumentEncoder::encode(QStringView units)
{
    if (used_ + 2 * units.size() > out_.size())
        out_.resize(std::max(2 * out_.size(), used_ + 2 * units.size()));
    // Locals, not members: the byte stores could alias the members and keep them in memory.
    char *dst = out_.data() + used_;
    char previous = previous_;
    bool afterHigh = afterHighSurrogate_;
    const CodePage &codePage = codePage_;
    for (const QChar unit : units) {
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
            *dst++ = '\r';
        *dst++ = c;
        previous = c;
    }
    previous_ = previous;
    afterHighSurrogate_ = afterHigh;
    used_ = dst - out_.data();
}

} // namespace corvalen
