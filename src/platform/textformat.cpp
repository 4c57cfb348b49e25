#include "textformat.h"

#include "codepage.h"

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
    if (report.endsWith(u'\n'))
        report.chop(1);
    const qsizetype n = report.size();
    if (n == 0)
        return QByteArray();
    // The worst case is a text of line breaks only, each becoming two bytes.
    QByteArray out(2 * n, Qt::Uninitialized);
    const char16_t *in = report.utf16();
    char *dst = out.data();
    qsizetype j = 0;
    char previous = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = in[i];
        const char c = codePage.fromUnicode(unit);
        // The line break rule works on the encoded bytes, as if encoding came first.
        if (c == '\n' && previous != '\r')
            dst[j++] = '\r';
        dst[j++] = c;
        previous = c;
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(in[i + 1]))
            ++i; // one '?' for the pair
    }
    shrinkTo(out, j);
    return out;
}

} // namespace corvalen
