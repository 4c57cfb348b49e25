// Drawing the marks of CR and NUL over their stand-ins in a layout.
#include "controlmarks.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextLine>
#include <algorithm>
#include <array>
#include <cmath>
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

struct Run {
    int start;
    int end;
    ControlMark mark;
};

std::vector<Run> marksOf(const QTextLayout &layout)
{
    std::vector<Run> runs;
    for (const QTextLayout::FormatRange &range : layout.formats()) {
        if (const std::optional<ControlMark> mark = markOf(range.format))
            runs.push_back({range.start, range.start + range.length, *mark});
    }
    std::sort(runs.begin(), runs.end(),
              [](const Run &a, const Run &b) { return a.start < b.start; });
    return runs;
}

// The selections with the stand-ins under them hidden, as the layout's own formats hide
// them elsewhere: a selection's colour would show them.
QList<QTextLayout::FormatRange> hidingMarks(const QList<QTextLayout::FormatRange> &selections,
                                            const std::vector<Run> &marks)
{
    QList<QTextLayout::FormatRange> result;
    for (const QTextLayout::FormatRange &selection : selections) {
        QTextLayout::FormatRange hidden = selection;
        hidden.format.setForeground(Qt::transparent);
        int at = selection.start;
        const int end = selection.start + selection.length;
        for (const Run &run : marks) {
            const int from = std::max(run.start, at);
            const int to = std::min(run.end, end);
            if (from >= to)
                continue;
            if (from > at)
                result.append({at, from - at, selection.format});
            result.append({from, to - from, hidden.format});
            at = to;
        }
        if (at < end)
            result.append({at, end - at, selection.format});
    }
    return result;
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

// Draws one mark in the cell of a line (its advance wide, the line high) with this baseline.
void drawMark(QPainter &painter, ControlMark mark, const QRectF &cell, qreal baseline,
              const MarkMetrics &metrics, const QColor &color)
{
    // Drawn in whole device pixels, so that its edges are sharp: at a whole scale factor a
    // unit is as many pixels; between them each unit's edges are rounded to the pixel.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal unit = metrics.unit * ratio;
    const QTransform world = painter.worldTransform();
    const QPointF center = world.map(QPointF(cell.center().x(), baseline - metrics.capHeight / 2));
    const qreal left = std::round(center.x() * ratio - metrics.boxUnits(mark) * unit / 2);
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
    const int columns = metrics.boxUnits(mark);
    fill(0, 0, columns, 1);
    fill(0, boxRows - 1, columns, 1);
    fill(0, 1, 1, boxRows - 2);
    fill(columns - 1, 1, 1, boxRows - 2);
    int x = 2;
    const auto letters = mark == ControlMark::Cr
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
    const std::vector<Run> marks = marksOf(layout);
    if (marks.empty()) {
        layout.draw(&painter, origin, selections, clip);
        return;
    }
    layout.draw(&painter, origin, hidingMarks(selections, marks), clip);

    const MarkMetrics metrics = markMetrics(layout.font());
    const QColor text = painter.pen().color();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const QRectF band(origin.x() + line.x(), origin.y() + line.y(), line.width(),
                          line.height());
        if (!clip.isNull() && (band.bottom() < clip.top() || band.top() > clip.bottom()))
            continue;
        const int lineStart = line.textStart();
        const int lineEnd = lineStart + line.textLength();
        for (const Run &run : marks) {
            // Pieces of the run that are all selected or all not, each drawn in its colour.
            int at = std::max(run.start, lineStart);
            const int end = std::min(run.end, lineEnd);
            while (at < end) {
                const std::optional<QColor> selected = selectedColor(selections, at);
                int to = at + 1;
                while (to < end && selectedColor(selections, to) == selected)
                    ++to;
                for (const QGlyphRun &glyphs : line.glyphRuns(at, to - at)) {
                    for (const QPointF &position : glyphs.positions()) {
                        const QRectF cell(origin.x() + position.x(), band.top(),
                                          metrics.advance(run.mark), band.height());
                        drawMark(painter, run.mark, cell, origin.y() + position.y(), metrics,
                                 selected.value_or(text));
                    }
                }
                at = to;
            }
        }
    }
}

} // namespace corvalen
