/*
 * Selects text with the mouse, by character, word or paragraph, and scrolls with the wheel. A
 * press or double click sets the drag unit and the origin range; moves then go through
 * autoScrollStep, which extends the selection from that origin until the left button is released.
 * The last mouse position is kept in a member, so a step can be repeated without a new event.
 */
#include "textview.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <tuple>

namespace corvalen {

namespace {

// The paragraph at pos with its line break, as a triple click selects it.
std::pair<qsizetype, qsizetype> paragraphAt(const TextStore &store, qsizetype pos)
{
    const qsizetype line = store.lineOf(pos);
    // In "ab\ncd", position 1 gives 0 to 3, break included; the last paragraph has no break, and
    // the minimum keeps its end at 5.
    return {store.lineStart(line), std::min(store.lineEnd(line) + 1, store.size())};
}

} // namespace

void TextView::mousePressEvent(QMouseEvent *event)
{
    const qsizetype pos = positionAt(event->position());
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        // The caret moves first, so that the selection clipboard is inserted where the click was.
        moveCaret(pos, Move::Keep);
        insertFromClipboardMode(QClipboard::Selection);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    model_.forgetColumn();
    // The toolkit reports a third click as a plain press, so it is recognised by its time and
    // distance from the last double click; -1 means there is none to follow.
    const bool tripleClick = lastDoubleClick_ >= 0 &&
                             QDateTime::currentMSecsSinceEpoch() - lastDoubleClick_ <
                                 QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
                             (event->position() - doubleClickPoint_).manhattanLength() <
                                 QGuiApplication::styleHints()->startDragDistance();
    lastDoubleClick_ = -1;
    dragging_ = true;
    if (tripleClick) {
        dragUnit_ = Unit::Paragraph;
        std::tie(dragOriginStart_, dragOriginEnd_) = paragraphAt(store(), pos);
        model_.setAnchor(dragOriginStart_);
        moveCaret(dragOriginEnd_, Move::Select);
        return;
    }
    dragUnit_ = Unit::Character;
    moveCaret(pos, (event->modifiers() & Qt::ShiftModifier) ? Move::Select : Move::Keep);
}

void TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto [start, end] = wordAt(store(), positionAt(event->position()));
    dragUnit_ = Unit::Word;
    dragOriginStart_ = start;
    dragOriginEnd_ = end;
    dragging_ = true;
    lastDoubleClick_ = QDateTime::currentMSecsSinceEpoch();
    doubleClickPoint_ = event->position();
    model_.setAnchor(start);
    moveCaret(end, Move::Select);
}

void TextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    lastMouse_ = event->position();
    const QRectF area = textRect();
    // A pointer held still outside the text sends no moves, hence the timer.
    if (lastMouse_.y() < area.top() || lastMouse_.y() > area.bottom())
        autoScroll_.start(50, this);
    else
        autoScroll_.stop();
    autoScrollStep();
}

void TextView::autoScrollStep()
{
    qsizetype pos = positionAt(lastMouse_);
    const QRectF area = textRect();
    if (lastMouse_.y() > area.bottom()) {
        // Below the text: the line after the last one shown.
        scrollLines(1);
        // Looked up again after scrolling, since other text now lies there, and at a height inside
        // the area.
        pos = positionAt(QPointF(lastMouse_.x(), area.bottom() - 1));
    } else if (lastMouse_.y() < area.top()) {
        scrollLines(-1);
        pos = positionAt(QPointF(lastMouse_.x(), area.top()));
    }
    switch (dragUnit_) {
    case Unit::Character:
        moveCaret(pos, Move::Select);
        break;
    case Unit::Word:
    case Unit::Paragraph: {
        const auto [start, end] =
            dragUnit_ == Unit::Word ? wordAt(store(), pos) : paragraphAt(store(), pos);
        // The origin stays selected whichever way the drag goes. With the word 10 to 15 as origin,
        // dragging back into a word 3 to 7 puts the anchor at 15 and the caret at 3; dragging on
        // into 20 to 25 puts them at 10 and 25.
        if (pos < dragOriginStart_) {
            model_.setAnchor(dragOriginEnd_);
            moveCaret(start, Move::Select);
        } else {
            model_.setAnchor(dragOriginStart_);
            moveCaret(std::max(end, dragOriginEnd_), Move::Select);
        }
        break;
    }
    }
}

void TextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        autoScroll_.stop();
    }
}

void TextView::wheelEvent(QWheelEvent *event)
{
    wheelRemainder_ += event->angleDelta().y();
    // A wheel notch is 120 units, and finer devices send less, so the rest is carried over: three
    // deltas of 50 add up to 150, which gives one step and leaves 30. Division truncates towards
    // zero, so it works alike in both directions.
    const int steps = wheelRemainder_ / 120;
    wheelRemainder_ -= steps * 120;
    if (steps != 0)
        scrollLines(-steps * QApplication::wheelScrollLines());
    event->accept();
}

} // namespace corvalen
