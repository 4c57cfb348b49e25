/*
 * Accepts space, tab and other Unicode spaces, minus the no-break ones and LF.
 */
#include "wraprule.h"

namespace corvalen {

bool isWrapSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' ||
           (c.isSpace() && u != 0x00A0 && u != 0x2007 && u != 0x202F && u != '\n');
}

} // namespace corvalen
