#include "textview.h"

#include "controlmarks.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <memory>

namespace corvalen {

// Lays out and draws the segments from the first visible line down to the bottom, with the
// selection, the caret and text being composed; only those the repainted rectangle meets.
void TextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    // The frame's corners may leave pixels to the parent, which an opaque widget must paint.
    if (!contentsRect().contains(dirty))
        painter.fillRect(dirty, palette().brush(QPalette::Window));
    painter.fillRect(contentsRect().intersected(dirty), palette().brush(QPalette::Base));
    // Also for a repaint inside the frame: the style draws the frame's inner edge on the
    // contents' outer device pixels at some scales (at 2, a column of them).
    drawFrame(&painter);

    const QRectF area = textRect();
    // The top margin stays blank: the toolkit draws the last line above the rectangle it is
    // given as well, whose bottom would show there as a row cut in half.
    painter.setClipRect(contentsRect().adjusted(0, int(margin), 0, 0).intersected(dirty));
    painter.setPen(palette().color(QPalette::Text));

    const VisualLine first = layouter_.lineAt(model_.top());
    const VisualLine caretLine = layouter_.lineAt(model_.caret(), model_.upstream());
    Segment segment = first.segment;
    qreal y = area.top() - layouter_.textLine(first).y();
    // The clip is in the painter's coordinates, as QTextLayout culls its lines against it.
    // A line is drawn when its ink may reach the repainted rows, though its box may not.
    const qreal reach = maxInkReach();
    // The lines above the first are not drawn, those starting in the bottom margin are.
    const qreal top = std::max(area.top(), dirty.top() - reach);
    const qreal bottom = std::min(area.bottom() + margin, dirty.bottom() + 1 + reach);
    const QRectF clip(area.left() - margin, top, area.width() + 2 * margin, bottom - top);
    while (y < bottom) {
        const bool hasCaret = segment == caretLine.segment;
        std::unique_ptr<QTextLayout> composing;
        if (hasCaret && !preedit_.isEmpty())
            composing = composingLayout(segment);
        qreal height = 0;
        if (composing) {
            const QTextLine last = composing->lineAt(composing->lineCount() - 1);
            height = last.y() + last.height();
        } else {
            height = layouter_.height(segment);
        }
        if (y + height > clip.top()) {
            QTextLayout &layout = composing ? *composing : layouter_.layout(segment);
            const QPointF origin(area.left(), y);
            drawLayout(painter, layout, origin,
                       composing ? QList<QTextLayout::FormatRange>() : selectionRanges(segment),
                       clip);
            if (hasCaret && caretShown_ && hasFocus())
                drawCaret(painter, layout, origin, caretLine, bool(composing));
        }
        y += height;
        const std::optional<Segment> next = layouter_.segmentAfter(segment);
        if (!next)
            break;
        segment = *next;
    }
}

// The segment's layout with the text being composed put in at the caret, underlined.
std::unique_ptr<QTextLayout> TextView::composingLayout(const Segment &segment)
{
    const int local = int(model_.caret() - segment.start);
    QTextLayout::FormatRange underline;
    underline.start = local;
    underline.length = int(preedit_.size());
    underline.format.setFontUnderline(true);
    return layouter_.composingLayout(segment, local, preedit_, {underline});
}

// The selected part of a segment, highlighted; a selected line break highlights nothing.
QList<QTextLayout::FormatRange> TextView::selectionRanges(const Segment &segment) const
{
    const qsizetype selStart = model_.selectionStart();
    const qsizetype selEnd = model_.selectionEnd();
    if (selStart >= segment.end + (segment.endsParagraph ? 1 : 0) || selEnd <= segment.start)
        return {};
    QTextLayout::FormatRange range;
    range.start = int(std::max(selStart, segment.start) - segment.start);
    range.length = int(std::min(selEnd, segment.end) - segment.start) - range.start;
    range.format.setBackground(palette().brush(QPalette::Highlight));
    range.format.setForeground(palette().brush(QPalette::HighlightedText));
    if (range.length <= 0)
        return {};
    return {range};
}

// The caret fills its line's height, as caretRect() says: the toolkit's own caret takes the
// height of the font of the text at it, which may reach out of the line and so out of what a
// caret's repaint covers.
void TextView::drawCaret(QPainter &painter, QTextLayout &layout, QPointF origin,
                         const VisualLine &caretLine, bool composing)
{
    const int local = int(model_.caret() - caretLine.segment.start);
    if (composing) {
        // Composing repaints the whole view.
        layout.drawCursor(&painter, origin, local + preeditCursor_, 1);
        return;
    }
    // An upstream caret is drawn at the end of its line, not at the next start.
    const QTextLine line = layout.lineAt(caretLine.index);
    const qreal width = overwrite_ && !model_.upstream() ? 2 : 1;
    painter.fillRect(
        QRectF(origin.x() + line.cursorToX(local), origin.y() + line.y(), width, line.height()),
        palette().brush(QPalette::Text));
}

} // namespace corvalen
