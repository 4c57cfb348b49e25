/*
 * Swaps CR and NUL for their marks and back, one UTF-16 unit for one, so a text keeps its length
 * and its positions both ways. Pasted text first loses the CR of each CR LF pair and then takes
 * the same path.
 */
#include "controlmarks.h"

namespace corvalen {

namespace {
template <class Map> QString mapUnits(QStringView text, Map map)
{
    QString result(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    for (QChar c : text)
        *out++ = map(c.unicode());
    return result;
}
} // namespace

QString toDisplayText(QStringView text)
{
    return mapUnits(text, [](char16_t c) -> char16_t {
        return c == u'\r' ? crMark : c == u'\0' ? nulMark : c;
    });
}

QString fromDisplayText(QStringView text)
{
    return mapUnits(text, [](char16_t c) -> char16_t {
        return c == crMark ? u'\r' : c == nulMark ? u'\0' : c;
    });
}

QString pastedDisplayText(QStringView clipboardText)
{
    QString joined;
    joined.reserve(clipboardText.size());
    for (qsizetype i = 0; i < clipboardText.size(); ++i) {
        const QChar c = clipboardText[i];
        // "a\r\nb\rc" becomes a, LF, b, CR mark, c; the bounds test lets a CR at the very end
        // stay.
        if (c == u'\r' && i + 1 < clipboardText.size() && clipboardText[i + 1] == u'\n')
            continue;
        joined.append(c);
    }
    return toDisplayText(joined);
}

} // namespace corvalen
