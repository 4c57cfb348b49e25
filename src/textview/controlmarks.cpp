/*
 * Swaps CR and NUL for their control pictures one for one, so positions in the laid-out text equal
 * the store's.
 */
#include "controlmarks.h"

namespace corvalen {

QString toDisplayText(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        *out++ = u == u'\r' ? crStandIn : u == u'\0' ? nulStandIn : u;
    }
    return result;
}

} // namespace corvalen
