#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <QTextLayout>

class QPainter;

namespace corvalen {

// A CR that is no line break and a NUL stay in the text as they are, and are drawn as marks:
// a box with "CR" or "NUL" in it, drawn here in pixels of its own, so that it shows whatever
// fonts the machine has (none may have the control pictures, a font draws the characters
// themselves as nothing, and a text layout would break the line at a CR).
//
// In the laid out text each is its control picture, which wraps as a letter does and has no
// direction of its own. A font of our own that has only these two, as empty glyphs, comes
// after the view's font (markedFont): so every layout gives a mark the same advance, in any
// font that lacks the picture, and drawLayout() draws the mark where that font's glyph is.
inline constexpr char16_t crStandIn = u'\u240D';  // SYMBOL FOR CARRIAGE RETURN
inline constexpr char16_t nulStandIn = u'\u2400'; // SYMBOL FOR NULL
// The marks' advances, in ems of the font, and their glyphs in the marks' font.
inline constexpr qreal crEm = 1.1;
inline constexpr qreal nulEm = 1.5;
inline constexpr quint32 crGlyph = 1;
inline constexpr quint32 nulGlyph = 2;

// Text as it is laid out: CR and NUL as their stand-ins.
QString toDisplayText(QStringView text);

// The font with the marks' font after its families; the font itself before a toolkit runs.
QFont markedFont(const QFont &font);
// The marks' font's family; empty before a toolkit runs.
QString markFamily();

// Draws a laid out layout as QTextLayout::draw() does, with its marks: a selected mark shows in
// the selection's colours.
void drawLayout(QPainter &painter, const QTextLayout &layout, QPointF origin,
                const QList<QTextLayout::FormatRange> &selections, const QRectF &clip);

} // namespace corvalen
