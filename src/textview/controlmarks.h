#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <optional>

class QPainter;

namespace corvalen {

// A CR that is no line break and a NUL stay in the text as they are, and are drawn as marks:
// a box with "CR" or "NUL" in it, drawn here in pixels of its own, so that it shows whatever
// fonts the machine has (none may have the control pictures, and a font draws the characters
// themselves as nothing, while a text layout would break the line at a CR).
//
// In the laid out text each stands for itself as markStandIn: a character every font has,
// without a direction of its own and wrapping as a letter does. Its formats (markFormats)
// widen it to the mark's advance and hide it; drawLayout() then draws the marks in its place.
inline constexpr char16_t markStandIn = u'@';

enum class ControlMark { Cr, Nul };

// The mark's box is drawn in units of whole pixels, from the font's capital height; the
// advance is the box and a unit of space on each side.
struct MarkMetrics {
    qreal capHeight = 0;
    int unit = 1; // in the layout's pixels
    qreal crAdvance = 0;
    qreal nulAdvance = 0;
    qreal advance(ControlMark mark) const
    {
        return mark == ControlMark::Cr ? crAdvance : nulAdvance;
    }
    // The box's width, in units.
    int boxUnits(ControlMark mark) const { return int(advance(mark) / unit) - 2; }
};
MarkMetrics markMetrics(const QFont &font);

// Text as it is laid out: CR and NUL as markStandIn.
QString toDisplayText(QStringView text);

// The formats a layout of text (as the store holds it: a stand-in in the text itself is no
// mark) needs for its marks, one for each run of the same mark. With inserted characters put in at
// insertAt (text being composed), the marks from there on move behind them.
QList<QTextLayout::FormatRange> markFormats(QStringView text, const QFont &font, int insertAt = -1,
                                            int inserted = 0);

// The mark a format of markFormats() stands for; none for any other format.
std::optional<ControlMark> markOf(const QTextCharFormat &format);

// Draws a laid out layout as QTextLayout::draw() does, with its marks: a selected mark shows in
// the selection's colours.
void drawLayout(QPainter &painter, const QTextLayout &layout, QPointF origin,
                const QList<QTextLayout::FormatRange> &selections, const QRectF &clip);

} // namespace corvalen
