#include "textformat.h"

#include "codepage.h"

#include <algorithm>
#include <cstring>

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

QByteArray lfToCrlf(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return QByteArray();
    QByteArray out(2 * n, Qt::Uninitialized);
    const char *const begin = bytes.data();
    const char *in = begin;
    const char *const end = begin + n;
    char *dst = out.data();
    // Runs between LFs are copied whole; an LF gets a CR unless one precedes it already.
    while (in < end) {
        const auto *lf = static_cast<const char *>(std::memchr(in, '\n', std::size_t(end - in)));
        const char *runEnd = lf ? lf : end;
        std::memcpy(dst, in, std::size_t(runEnd - in));
        dst += runEnd - in;
        if (!lf)
            break;
        if (lf == begin || lf[-1] != '\r')
            *dst++ = '\r';
        *dst++ = '\n';
        in = lf + 1;
    }
    shrinkTo(out, dst - out.data());
    return out;
}

QString decodeDocument(QByteArrayView fileBytes, const CodePage &codePage)
{
    const qsizetype n = fileBytes.size();
    if (n == 0)
        return QString();
    QString text(n, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(fileBytes.data());
    auto *dst = reinterpret_cast<char16_t *>(text.data());
    qsizetype j = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = in[i];
        if (c == '\r' && i + 1 < n && in[i + 1] == '\n')
            continue;
        dst[j++] = codePage.toUnicode(c);
    }
    shrinkTo(text, j);
    return text;
}

QByteArray encodeDocument(QStringView report, const CodePage &codePage)
{
    DocumentEncoder encoder(codePage, report.size());
    encoder.add(report);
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
