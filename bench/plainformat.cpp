/*
 * Converts whole documents between file bytes and text in memory. The two hand-written loops fill
 * a buffer of worst-case size and then cut it to the length used, while encoding passes the text
 * through DocumentWriter and gathers its pieces.
 */
#include "plainformat.h"

#include "document/codepage.h"
#include "document/textformat.h"

#include <cstring>

namespace bench {

using corvalen::CodePage;
using corvalen::DocumentWriter;

namespace {

// realloc of a shrinking block stays in place, so giving back the unused tail is cheap.
template <typename Buffer> void shrinkTo(Buffer &buffer, qsizetype used)
{
    if (used < buffer.size()) {
        // resize alone keeps the capacity; squeeze gives it back.
        buffer.resize(used);
        buffer.squeeze();
    }
}

} // namespace

QByteArray lfToCrlf(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return QByteArray();
    // At worst every byte is a lone LF and doubles, so the loop needs no bounds checks.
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
        // Testing lf == begin first keeps lf[-1] inside the input. The four bytes of "a\n\r\n"
        // become five, "a\r\n\r\n".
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
        // Only the CR of a pair is skipped, its LF following on the next turn; a lone CR, even as
        // the last byte, is converted like other bytes.
        if (c == '\r' && i + 1 < n && in[i + 1] == '\n')
            continue;
        dst[j++] = codePage.toUnicode(c);
    }
    shrinkTo(text, j);
    return text;
}

QByteArray encodeDocument(QStringView text, const CodePage &codePage)
{
    QByteArray out;
    out.reserve(2 * text.size());
    DocumentWriter writer(codePage, codePage.table(),
                          [&](QByteArrayView bytes) { out.append(bytes); });
    writer.addUnits(text);
    writer.finish();
    return out;
}

} // namespace bench
