// Drawing the marks of CR and NUL where the marks' font left room for them in a layout.
#include "controlmarks.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <QTextCharFormat>
#include <QTextLine>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace corvalen {

namespace {

// The letters, five pixels high, drawn a unit per pixel.
struct Letter {
    int width;
    std::array<const char *, 5> rows;
};
constexpr Letter letterC{3, {".##", "#..", "#..", "#..", ".##"}};
constexpr Letter letterR{3, {"##.", "#.#", "##.", "#.#", "#.#"}};
constexpr Letter letterN{4, {"#..#", "##.#", "#.##", "#..#", "#..#"}};
constexpr Letter letterU{3, {"#.#", "#.#", "#.#", "#.#", "###"}};
constexpr Letter letterL{3, {"#..", "#..", "#..", "#..", "###"}};

constexpr int boxRows = 9;

enum class Mark { Cr, Nul };

// The box's width in units: frame, space, letters with a unit between them, space, frame. The
// advance leaves at least a unit on either side.
int boxUnits(Mark mark)
{
    return mark == Mark::Cr ? 11 : 16;
}

// The colour text in a selection is drawn in, for the last selection over pos; none when no
// selection is.
std::optional<QColor> selectedColor(const QList<QTextLayout::FormatRange> &selections, int pos)
{
    std::optional<QColor> color;
    for (const QTextLayout::FormatRange &selection : selections) {
        if (pos >= selection.start && pos < selection.start + selection.length &&
            selection.format.hasProperty(QTextFormat::ForegroundBrush))
            color = selection.format.foreground().color();
    }
    return color;
}

bool hasStandIn(QStringView text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c == crStandIn || c == nulStandIn; });
}

// Draws one mark in a cell of a line (its advance wide, the line high), centred on the middle
// of a capital letter standing on the baseline; unit is in the layout's pixels.
void drawMark(QPainter &painter, Mark mark, const QRectF &cell, qreal middle, int layoutUnit,
              const QColor &color)
{
    // Drawn in whole device pixels, so that its edges are sharp: at a whole scale factor a
    // unit is as many pixels; between them each unit's edges are rounded to the pixel.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal unit = layoutUnit * ratio;
    const int columns = boxUnits(mark);
    const QPointF center = painter.worldTransform().map(QPointF(cell.center().x(), middle));
    const qreal left = std::round(center.x() * ratio - columns * unit / 2);
    const qreal top = std::round(center.y() * ratio - boxRows * unit / 2);

    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    painter.setRenderHint(QPainter::Antialiasing, false);
    const auto edge = [unit](qreal origin, int units) {
        return int(origin + std::round(units * unit));
    };
    const auto fill = [&](int x, int y, int w, int h) {
        const QPoint from(edge(left, x), edge(top, y));
        const QPoint to(edge(left, x + w), edge(top, y + h));
        painter.fillRect(QRect(from, QSize(to.x() - from.x(), to.y() - from.y())), color);
    };
    fill(0, 0, columns, 1);
    fill(0, boxRows - 1, columns, 1);
    fill(0, 1, 1, boxRows - 2);
    fill(columns - 1, 1, 1, boxRows - 2);
    int x = 2;
    const auto letters = mark == Mark::Cr
                             ? std::vector<const Letter *>{&letterC, &letterR}
                             : std::vector<const Letter *>{&letterN, &letterU, &letterL};
    for (const Letter *letter : letters) {
        for (int row = 0; row < 5; ++row) {
            for (int column = 0; column < letter->width;) {
                if (letter->rows[row][column] != '#') {
                    ++column;
                    continue;
                }
                int span = 1;
                while (column + span < letter->width && letter->rows[row][column + span] == '#')
                    ++span;
                fill(x + column, 2 + row, span, 1);
                column += span;
            }
        }
        x += letter->width + 1;
    }
    painter.restore();
}

} // namespace

void drawLayout(QPainter &painter, const QTextLayout &layout, QPointF origin,
                const QList<QTextLayout::FormatRange> &selections, const QRectF &clip)
{
    layout.draw(&painter, origin, selections, clip);
    const QString text = layout.text();
    const QString family = markFamily();
    if (family.isEmpty() || !hasStandIn(text))
        return;

    // The marks' font has the glyph of the layout's font size; a mark is drawn only where that
    // font's empty glyph stands, not where the view's font draws the picture itself.
    const qreal capHeight = QFontMetricsF(layout.font()).capHeight();
    const bool composing = !layout.preeditAreaText().isEmpty();
    const QColor textColor = painter.pen().color();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal top = origin.y() + line.y();
        if (!clip.isNull() && (top + line.height() < clip.top() || top > clip.bottom()))
            continue;
        const int lineStart = line.textStart();
        const int lineEnd = lineStart + line.textLength();
        // Positions count the text being composed, which the layout's text leaves out.
        if (!composing && !hasStandIn(QStringView(text).mid(lineStart, line.textLength())))
            continue;
        // Pieces of the line that are all selected or all not, each drawn in its colour.
        std::vector<int> cuts = {lineStart, lineEnd};
        for (const QTextLayout::FormatRange &selection : selections)
            for (const int cut : {selection.start, selection.start + selection.length})
                if (cut > lineStart && cut < lineEnd)
                    cuts.push_back(cut);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            const QColor color = selectedColor(selections, cuts[c]).value_or(textColor);
            for (const QGlyphRun &run : line.glyphRuns(cuts[c], cuts[c + 1] - cuts[c])) {
                const QRawFont font = run.rawFont();
                if (font.familyName() != family)
                    continue;
                const int unit = std::max(1, int(font.pixelSize() / 12 + 1e-6));
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
                for (qsizetype g = 0; g < glyphs.size(); ++g) {
                    if (glyphs[g] != crGlyph && glyphs[g] != nulGlyph)
                        continue;
                    const QPointF at = origin + positions[g];
                    const QRectF cell(at.x(), top, advances[g].x(), line.height());
                    drawMark(painter, glyphs[g] == crGlyph ? Mark::Cr : Mark::Nul, cell,
                             at.y() - capHeight / 2, unit, color);
                }
            }
        }
    }
}

} // namespace corvalen
