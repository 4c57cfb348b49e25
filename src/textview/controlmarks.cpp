#include "controlmarks.h"

#include <QFontMetricsF>
#include <QTextCharFormat>
#include <algorithm>

namespace corvalen {

namespace {

// Says which mark a format stands for.
constexpr int markProperty = QTextFormat::UserProperty + 0x4d4b;

std::optional<ControlMark> markAt(QChar c)
{
    switch (c.unicode()) {
    case u'\r':
        return ControlMark::Cr;
    case u'\0':
        return ControlMark::Nul;
    default:
        return std::nullopt;
    }
}

// The box is this many units wide (frame, space, letters with a unit between them, space,
// frame) and nine high (the letters are five).
constexpr int crBoxUnits = 11;
constexpr int nulBoxUnits = 16;

} // namespace

QString toDisplayText(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        *out++ = u == u'\r' || u == u'\0' ? markStandIn : u;
    }
    return result;
}

MarkMetrics markMetrics(const QFont &font)
{
    const QFontMetricsF metrics(font);
    MarkMetrics mark;
    mark.capHeight = metrics.capHeight();
    // A box about as high as a capital letter.
    mark.unit = std::max(1, int(mark.capHeight / 8.5));
    mark.crAdvance = (crBoxUnits + 2) * mark.unit;
    mark.nulAdvance = (nulBoxUnits + 2) * mark.unit;
    return mark;
}

QList<QTextLayout::FormatRange> markFormats(QStringView text, const QFont &font, int insertAt,
                                            int inserted)
{
    QList<QTextLayout::FormatRange> formats;
    std::optional<MarkMetrics> metrics;
    qreal standIn = 0;
    const auto format = [&](ControlMark mark) {
        if (!metrics) {
            metrics = markMetrics(font);
            standIn = QFontMetricsF(font).horizontalAdvance(QChar(markStandIn));
        }
        QTextCharFormat f;
        f.setProperty(markProperty, int(mark));
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(metrics->advance(mark) - standIn);
        f.setForeground(Qt::transparent);
        return f;
    };
    const auto shifted = [&](qsizetype pos) {
        return int(insertAt >= 0 && pos >= insertAt ? pos + inserted : pos);
    };
    for (qsizetype i = 0; i < text.size();) {
        const std::optional<ControlMark> mark = markAt(text[i]);
        if (!mark) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        // A run of one mark is one format, cut where the inserted text goes in.
        while (end < text.size() && markAt(text[end]) == mark && end != insertAt)
            ++end;
        formats.append({shifted(i), int(end - i), format(*mark)});
        i = end;
    }
    return formats;
}

std::optional<ControlMark> markOf(const QTextCharFormat &format)
{
    if (!format.hasProperty(markProperty))
        return std::nullopt;
    return ControlMark(format.intProperty(markProperty));
}

} // namespace corvalen
