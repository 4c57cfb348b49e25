#pragma once

#include "document/document.h"
#include "document/textstore.h"
#include "textlayout.h"

#include <QPointF>
#include <QRectF>
#include <vector>

namespace corvalen {

// A caret position: at a wrap inside a paragraph, upstream puts it at the end of the line it
// ends rather than at the start of the next.
struct CaretPlace {
    qsizetype pos = 0;
    bool upstream = false;
};

// The caret, the selection (anchor to caret) and the first visible line over a document and
// its layout: where each movement takes the caret, which line is at the top, where a position
// is drawn and which position a point hits. Plain code over the layouter, no widget: the view
// applies what it computes and tells the rest of the world. It follows the document's changes
// on its own, after the layouter (which it needs, so is made before it and subscribes first).
class CaretModel {
public:
    CaretModel(const Document &document, TextLayouter &layouter);
    CaretModel(const CaretModel &) = delete;
    CaretModel &operator=(const CaretModel &) = delete;

    qsizetype caret() const { return caret_; }
    qsizetype anchor() const { return anchor_; }
    bool upstream() const { return upstream_; }
    qsizetype top() const { return top_; }
    bool hasSelection() const { return caret_ != anchor_; }
    qsizetype selectionStart() const { return std::min(caret_, anchor_); }
    qsizetype selectionEnd() const { return std::max(caret_, anchor_); }
    qsizetype selectionLength() const { return selectionEnd() - selectionStart(); }

    // The height the text has on screen; at least 1.
    void setViewHeight(qreal height) { height_ = std::max<qreal>(height, 1); }
    qreal viewHeight() const { return height_; }

    // Back to the start of a new text.
    void reset();
    // Puts the caret at place; the anchor follows unless the selection is extended.
    void place(CaretPlace where, bool select);
    void setSelection(qsizetype anchor, qsizetype caret);
    void setAnchor(qsizetype anchor) { anchor_ = anchor; }
    // Vertical movement keeps its column until the caret moves any other way.
    void forgetColumn() { preferredX_ = -1; }

    // The next and previous positions a caret may stand at (a grapheme cluster is one step).
    qsizetype nextCursorPosition(qsizetype pos);
    qsizetype previousCursorPosition(qsizetype pos);
    // Where the Left or Right key goes: visually, so in a right-to-left paragraph Left is
    // forward; by words with Ctrl.
    qsizetype horizontalTarget(bool rightKey, bool byWord);
    // Whether the Right key moves forward in the caret's paragraph.
    bool rightIsForward();
    CaretPlace lineStart() { return {layouter_.lineAt(caret_, upstream_).start, false}; }
    CaretPlace lineEnd();
    // Moves lines visual lines down (up when negative) in the remembered column.
    void moveVertically(int lines, bool select);
    // Scrolls a screen's worth of lines and moves the caret as many.
    void pageUpDown(bool down, bool select);
    void scrollLines(int lines);

    // The view's size or font changed: the first line is the line that now holds the position
    // the view was last put at (by a scroll, an edit or the caret), and the screen stays full;
    // with keepCaret the caret is brought into view.
    void relayout(bool keepCaret);
    void ensureCaretVisible();
    // Keeps the screen full at the end of the text: the last line no higher than the bottom.
    void clampTop();

    // Where a position is drawn in a text area whose first visible line starts at area's top
    // (above or below the area when it is not on screen), and the position nearest a point.
    QRectF rectAt(qsizetype pos, bool upstream, const QRectF &area);
    qsizetype positionAt(QPointF point, const QRectF &area);

private:
    // The text changed as described: the first visible line moves with it, and the caret and
    // the anchor, a position after what went moving by what came and one inside it going
    // after what came.
    void applied(const TextStore::Change &change);
    VisualLine firstLineAbove(VisualLine line, qreal used);
    int linesOnPage();
    void setTop(qsizetype top) { top_ = scrolledTo_ = top; }

    const TextStore &store_;
    TextLayouter &layouter_;
    qsizetype caret_ = 0;
    qsizetype anchor_ = 0;
    bool upstream_ = false;
    qreal preferredX_ = -1;
    qsizetype top_ = 0;
    // Where the view was last put; top_ is the line holding it.
    qsizetype scrolledTo_ = 0;
    qreal height_ = 1;
    Document::Subscription following_;
};

} // namespace corvalen
