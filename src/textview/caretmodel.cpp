#include "caretmodel.h"

#include "wraprule.h"

#include <QTextLine>
#include <algorithm>

namespace corvalen {

CaretModel::CaretModel(const Document &document, TextLayouter &layouter)
    : store_(document.text()), layouter_(layouter),
      following_(document.subscribe([this](const DocumentChange &change) {
          if (change.newText)
              reset();
          else if (!change.grown) // what stood at the old end stays there
              applied(change);
      }))
{
}

namespace {

qsizetype followed(qsizetype pos, const TextStore::Change &change)
{
    if (pos < change.pos)
        return pos;
    return std::max(pos + change.inserted - change.removed, change.pos + change.inserted);
}

} // namespace

void CaretModel::reset()
{
    caret_ = anchor_ = top_ = scrolledTo_ = 0;
    upstream_ = false;
    preferredX_ = -1;
}

void CaretModel::place(CaretPlace where, bool select)
{
    caret_ = std::clamp<qsizetype>(where.pos, 0, store_.size());
    if (!select)
        anchor_ = caret_;
    upstream_ = where.upstream;
}

void CaretModel::setSelection(qsizetype anchor, qsizetype caret)
{
    anchor_ = std::clamp<qsizetype>(anchor, 0, store_.size());
    caret_ = std::clamp<qsizetype>(caret, 0, store_.size());
    upstream_ = false;
    preferredX_ = -1;
}

qsizetype CaretModel::nextCursorPosition(qsizetype pos)
{
    const Segment segment = layouter_.segmentAt(pos);
    const int local = int(pos - segment.start);
    QTextLayout &layout = layouter_.layout(segment);
    return local < layout.text().size() ? segment.start + layout.nextCursorPosition(local)
                                        : std::min(pos + 1, store_.size());
}

qsizetype CaretModel::previousCursorPosition(qsizetype pos)
{
    const Segment segment = layouter_.segmentAt(pos);
    if (pos > segment.start)
        return segment.start +
               layouter_.layout(segment).previousCursorPosition(int(pos - segment.start));
    return std::max<qsizetype>(pos - 1, 0);
}

bool CaretModel::rightIsForward()
{
    const Segment segment = layouter_.segmentAt(caret_);
    return layouter_.layout(segment).textOption().textDirection() != Qt::RightToLeft;
}

qsizetype CaretModel::horizontalTarget(bool rightKey, bool byWord)
{
    const bool forward = rightKey == rightIsForward();
    if (byWord)
        return forward ? nextWordPosition(store_, caret_) : previousWordPosition(store_, caret_);
    return forward ? nextCursorPosition(caret_) : previousCursorPosition(caret_);
}

CaretPlace CaretModel::lineEnd()
{
    const VisualLine line = layouter_.lineAt(caret_, upstream_);
    CaretPlace end{line.end, false};
    if (!line.lastOfParagraph()) {
        // A wrapped line ends before its trailing blank, or at its end when a word was cut.
        if (end.pos > line.start && isWrapSpace(store_.at(end.pos - 1)))
            --end.pos;
        else
            end.upstream = true;
    }
    return end;
}

void CaretModel::moveVertically(int lines, bool select)
{
    VisualLine line = layouter_.lineAt(caret_, upstream_);
    if (preferredX_ < 0)
        preferredX_ = layouter_.textLine(line).cursorToX(int(caret_ - line.segment.start));
    const bool down = lines > 0;
    int moved = 0;
    for (int i = std::abs(lines); i > 0; --i) {
        const std::optional<VisualLine> other =
            down ? layouter_.lineAfter(line) : layouter_.lineBefore(line);
        if (!other)
            break;
        line = *other;
        ++moved;
    }
    // On the first or last line the caret stays where it is.
    CaretPlace target{caret_, upstream_};
    if (moved > 0) {
        target = {line.segment.start + layouter_.textLine(line).xToCursor(preferredX_), false};
        if (target.pos >= line.end && !line.lastOfParagraph())
            target = {line.end, true};
    }
    place(target, select);
}

// A page is the number of lines that fit on screen from the first visible one.
int CaretModel::linesOnPage()
{
    VisualLine line = layouter_.lineAt(top_);
    qreal y = layouter_.textLine(line).height();
    int page = 1;
    while (true) {
        const std::optional<VisualLine> next = layouter_.lineAfter(line);
        if (!next)
            break;
        y += layouter_.textLine(*next).height();
        if (y > height_)
            break;
        line = *next;
        ++page;
    }
    return page;
}

void CaretModel::pageUpDown(bool down, bool select)
{
    const int page = linesOnPage();
    scrollLines(down ? page : -page);
    moveVertically(down ? page : -page, select);
}

void CaretModel::scrollLines(int lines)
{
    VisualLine line = layouter_.lineAt(top_);
    for (; lines > 0; --lines) {
        const std::optional<VisualLine> next = layouter_.lineAfter(line);
        if (!next)
            break;
        line = *next;
    }
    for (; lines < 0; ++lines) {
        const std::optional<VisualLine> previous = layouter_.lineBefore(line);
        if (!previous)
            break;
        line = *previous;
    }
    setTop(line.start);
    clampTop();
}

void CaretModel::applied(const TextStore::Change &change)
{
    if (change.pos + change.removed <= top_)
        top_ += change.inserted - change.removed;
    else if (change.pos < top_)
        top_ = change.pos;
    top_ = layouter_.lineAt(std::clamp<qsizetype>(top_, 0, store_.size())).start;
    caret_ = std::clamp<qsizetype>(followed(caret_, change), 0, store_.size());
    anchor_ = std::clamp<qsizetype>(followed(anchor_, change), 0, store_.size());
    upstream_ = false;
    preferredX_ = -1;
    scrolledTo_ = top_;
}

void CaretModel::relayout(bool keepCaret)
{
    // Neither keeping the screen full nor the caret moves where the view was put: the next
    // relayout, at the size before, shows the same lines again.
    const qsizetype scrolledTo = scrolledTo_;
    setTop(layouter_.lineAt(scrolledTo).start);
    clampTop();
    if (keepCaret)
        ensureCaretVisible();
    scrolledTo_ = scrolledTo;
}

void CaretModel::ensureCaretVisible()
{
    const VisualLine caretLine = layouter_.lineAt(caret_, upstream_);
    if (caretLine.start < top_) {
        setTop(caretLine.start);
        return;
    }
    if (caretLine.start == top_)
        return;
    // Is it on screen now? Add up the segments down to the caret's, no further than the screen.
    const VisualLine first = layouter_.lineAt(top_);
    Segment segment = first.segment;
    qreal y = -layouter_.textLine(first).y(); // the segment's top
    while (segment != caretLine.segment && y <= height_) {
        y += layouter_.height(segment);
        const std::optional<Segment> next = layouter_.segmentAfter(segment);
        if (!next)
            break;
        segment = *next;
    }
    if (segment == caretLine.segment) {
        const QTextLine line = layouter_.textLine(caretLine);
        if (y + line.y() + line.height() <= height_)
            return;
    }
    // Put the caret's line at the bottom.
    setTop(firstLineAbove(caretLine, layouter_.textLine(caretLine).height()).start);
}

void CaretModel::clampTop()
{
    // The height from the first visible line to the end of the text, as far as the screen.
    const VisualLine first = layouter_.lineAt(top_);
    Segment segment = first.segment;
    qreal y = layouter_.height(segment) - layouter_.textLine(first).y();
    while (y < height_) {
        const std::optional<Segment> next = layouter_.segmentAfter(segment);
        if (!next)
            break;
        segment = *next;
        y += layouter_.height(segment);
    }
    if (y >= height_)
        return;
    // The text ends on screen: show more of what is above it.
    setTop(firstLineAbove(first, y).start);
}

// The highest line from which the lines down to line fit on screen, when line and those
// below it already take used of it.
VisualLine CaretModel::firstLineAbove(VisualLine line, qreal used)
{
    while (const std::optional<VisualLine> previous = layouter_.lineBefore(line)) {
        const qreal h = layouter_.textLine(*previous).height();
        if (used + h > height_)
            break;
        used += h;
        line = *previous;
    }
    return line;
}

QRectF CaretModel::rectAt(qsizetype pos, bool upstream, const QRectF &area)
{
    pos = std::clamp<qsizetype>(pos, 0, store_.size());
    VisualLine line = layouter_.lineAt(top_);
    const VisualLine target = layouter_.lineAt(pos, upstream);
    qreal y = area.top();
    if (target.start < top_) {
        y -= layouter_.textLine(target).height();
    } else {
        // Whole segments that end above the bottom and do not hold the target are added up;
        // then line by line, stopping at the bottom.
        Segment segment = line.segment;
        qreal segmentTop = y - layouter_.textLine(line).y();
        while (segment != target.segment &&
               segmentTop + layouter_.height(segment) < area.bottom()) {
            const std::optional<Segment> next = layouter_.segmentAfter(segment);
            if (!next)
                break;
            segmentTop += layouter_.height(segment);
            segment = *next;
        }
        if (segment != line.segment) {
            line = layouter_.lineAt(segment.start);
            y = segmentTop;
        }
        while (line.start < target.start && y < area.bottom()) {
            y += layouter_.textLine(line).height();
            const std::optional<VisualLine> next = layouter_.lineAfter(line);
            if (!next)
                break;
            line = *next;
        }
    }
    const QTextLine textLine = layouter_.textLine(target);
    const qreal x = area.left() + textLine.cursorToX(int(pos - target.segment.start));
    return QRectF(x - 1, y, 3, textLine.height());
}

qsizetype CaretModel::positionAt(QPointF point, const QRectF &area)
{
    VisualLine line = layouter_.lineAt(top_);
    qreal y = area.top();
    if (point.y() < y) {
        // Above the text: the line above the first one, if any.
        if (const std::optional<VisualLine> previous = layouter_.lineBefore(line))
            line = *previous;
    } else {
        while (true) {
            const qreal h = layouter_.textLine(line).height();
            if (point.y() < y + h)
                break;
            const std::optional<VisualLine> next = layouter_.lineAfter(line);
            if (!next)
                break;
            y += h;
            line = *next;
        }
    }
    qsizetype pos =
        line.segment.start + layouter_.textLine(line).xToCursor(point.x() - area.left());
    if (pos >= line.end && !line.lastOfParagraph())
        pos = std::max(line.start, line.end - 1);
    return std::clamp<qsizetype>(pos, 0, store_.size());
}

} // namespace corvalen
