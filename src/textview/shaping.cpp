#include "shaping.h"

#include <QTextCharFormat>

namespace corvalen {

namespace {
constexpr qsizetype neutralReach = 64;
}

bool needsShaping(char16_t c)
{
    if (c < 0x0300)
        return false;
    if (c < 0x0370) // combining diacritical marks
        return true;
    if (c < 0x0590) // Greek, Cyrillic (but its combining marks), Armenian
        return c >= 0x0483 && c <= 0x0489;
    if (c < 0x1E00) // Hebrew, Arabic, the Indic and South-East Asian scripts, jamo...
        return true;
    if (c < 0x2000) // Latin and Greek extended
        return false;
    if (c < 0x2070) // punctuation, but for joiners, direction marks and invisible operators
        return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || c >= 0x2060;
    if (c < 0x20D0) // super- and subscripts, currency
        return false;
    if (c < 0x2100) // combining marks for symbols
        return true;
    if (c < 0x2C00) // letterlike, arrows, mathematics, box drawing, control pictures...
        return false;
    return true;
}

QFont unshapedFont(const QFont &font)
{
    QFont plain = font;
    plain.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return plain;
}

QList<QTextLayout::FormatRange> shapedRuns(QStringView text, const QFont &font)
{
    QList<QTextLayout::FormatRange> runs;
    QTextCharFormat shaped;
    shaped.setFontStyleStrategy(
        QFont::StyleStrategy(font.styleStrategy() & ~QFont::PreferNoShaping));
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (!needsShaping(text[i].unicode()))
            continue;
        // A mark or joiner is shaped with the character it sits on.
        const QChar c = text[i];
        const bool attaches = c.isMark() || c.unicode() == 0x200C || c.unicode() == 0x200D;
        const qsizetype start = i > 0 && attaches ? i - 1 : i;
        qsizetype end = i + 1;
        for (;;) {
            while (end < size && needsShaping(text[end].unicode()))
                ++end;
            // Blanks, digits and punctuation between two runs go with them, as in a line of
            // words of one script: a shaper decides forms and places by whole words too.
            qsizetype next = end;
            while (next < size && next - end < neutralReach && !text[next].isLetter() &&
                   !needsShaping(text[next].unicode()))
                ++next;
            if (next == end || next == size || !needsShaping(text[next].unicode()))
                break;
            end = next;
        }
        if (!runs.isEmpty() && runs.back().start + runs.back().length >= start)
            runs.back().length = end - runs.back().start;
        else
            runs.append({int(start), int(end - start), shaped});
        i = end;
    }
    return runs;
}

void shapeWhereNeeded(QTextLayout &layout)
{
    const QList<QTextLayout::FormatRange> runs = shapedRuns(layout.text(), layout.font());
    if (!runs.isEmpty())
        layout.setFormats(runs);
}

} // namespace corvalen
