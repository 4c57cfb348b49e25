// The accessibility bridge beside the text view: assistive technology sees an editable
// multi-line text, reads it and edits it through the view's own operations.
//
// A screen reader asks for the unit of text at, before or after a position, as AT-SPI
// defines them (textunits; the toolkit's own answers read the whole text for each question,
// hang at the end of the text and give words without their blanks); a line is a visual line.

#include "textunits.h"
#include "textview.h"

#include <QAccessibleWidget>
#include <climits>

namespace corvalen {

namespace {

// The visual line of a position, its line break included; with caretSide, the caret's own
// position at a wrap is on the line the caret is drawn on.
using LineSpan = TextSpan (*)(TextView *view, qsizetype pos, bool caretSide);

// What assistive technology sees of the view: an editable multi-line text.
class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    TextViewAccessible(TextView *view, LineSpan lineAt)
        : QAccessibleWidget(view, QAccessible::EditableText), lineAt_(lineAt)
    {
    }
    TextView *view() const { return static_cast<TextView *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return view()->textAt(0, view()->characterCount());
        return QAccessibleWidget::text(kind);
    }

    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (index == 0 && view()->hasSelection()) {
            *start = int(std::min(view()->caretPosition(), view()->selectionAnchor()));
            *end = int(std::max(view()->caretPosition(), view()->selectionAnchor()));
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { view()->setSelection(start, end); }
    void removeSelection(int) override
    {
        view()->setSelection(view()->caretPosition(), view()->caretPosition());
    }
    void setSelection(int, int start, int end) override { view()->setSelection(start, end); }
    int cursorPosition() const override { return int(view()->caretPosition()); }
    void setCursorPosition(int position) override { view()->setSelection(position, position); }
    QString text(int start, int end) const override { return view()->textAt(start, end - start); }
    int characterCount() const override
    {
        return int(std::min<qsizetype>(view()->characterCount(), INT_MAX));
    }
    QRect characterRect(int offset) const override
    {
        const QRect here = view()->rectAt(offset);
        const QRect next = view()->rectAt(offset + 1);
        QRect rect(here.center().x(), here.top(), 1, here.height());
        if (next.top() == here.top() && next.center().x() > here.center().x())
            rect.setRight(next.center().x() - 1);
        return rect.translated(view()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return int(view()->positionAt(view()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int end) override { view()->setSelection(start, end); }
    // The text has no attributes: one run, all of it (an empty run loses the last character
    // of what a reader speaks, which it cuts into runs).
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return QString();
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                         int *end) const override
    {
        return answer(unitAt(view()->document().text(), type, offset, lines()), start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                             int *end) const override
    {
        return answer(unitBefore(view()->document().text(), type, offset, lines()), start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                            int *end) const override
    {
        return answer(unitAfter(view()->document().text(), type, offset, lines()), start, end);
    }

    void deleteText(int start, int end) override { view()->replaceRange(start, end - start, {}); }
    void insertText(int offset, const QString &text) override
    {
        view()->replaceRange(offset, 0, text);
    }
    void replaceText(int start, int end, const QString &text) override
    {
        view()->replaceRange(start, end - start, text);
    }

private:
    LineAt lines() const
    {
        return [this](qsizetype pos, bool caretSide) { return lineAt_(view(), pos, caretSide); };
    }
    QString answer(TextSpan span, int *start, int *end) const
    {
        *start = int(span.start);
        *end = int(span.end);
        return span.start < 0 ? QString() : text(*start, *end);
    }

    LineSpan lineAt_;
};

} // namespace

QAccessibleInterface *TextView::accessibleInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String(TextView::staticMetaObject.className()) && object &&
        object->isWidgetType()) {
        const LineSpan lineAt = [](TextView *view, qsizetype pos, bool caretSide) -> TextSpan {
            const bool upstream =
                caretSide && pos == view->model_.caret() && view->model_.upstream();
            const VisualLine line = view->layouter_.lineAt(pos, upstream);
            const std::optional<VisualLine> next = view->layouter_.lineAfter(line);
            return {line.start, next ? next->start : view->characterCount()};
        };
        return new TextViewAccessible(static_cast<TextView *>(object), lineAt);
    }
    return nullptr;
}

} // namespace corvalen
