// The accessibility bridge beside the text view: assistive technology sees an editable
// multi-line text, reads it and edits it through the view's own operations.
//
// A screen reader asks for the unit of text at, before or after a position, as AT-SPI
// defines them (the toolkit's own answers read the whole text for each question, hang at the
// end of the text and give words without their blanks): a character is a grapheme cluster; a
// word runs from one caret stop of Ctrl+Right to the next, blanks after it included; a line
// is a visual line, its line break included; a sentence and a paragraph end after theirs.
// Each answer reads only the text around the position.

#include "textview.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>
#include <climits>

namespace corvalen {

namespace {

// A unit of text, [start, end).
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
};

// The visual line of a position, its line break included; at a wrap, upstream is the line
// that the position ends.
using LineSpan = Span (*)(TextView *view, qsizetype pos, bool upstream);

// How far around a position a sentence or a grapheme cluster is looked for.
constexpr qsizetype sentenceReach = 4096;
constexpr qsizetype clusterReach = 32;

Span characterAt(const TextView &view, qsizetype pos)
{
    const qsizetype size = view.characterCount();
    if (pos >= size)
        return {size, size};
    const QString window = view.textAt(pos, clusterReach);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, window);
    const qsizetype next = clusters.toNextBoundary();
    return {pos, pos + (next > 0 ? next : 1)};
}

// The character that ends at pos.
Span characterBefore(const TextView &view, qsizetype pos)
{
    const qsizetype from = std::max<qsizetype>(0, pos - clusterReach);
    const QString window = view.textAt(from, pos - from);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, window);
    clusters.toEnd();
    const qsizetype previous = clusters.toPreviousBoundary();
    return {from + (previous >= 0 ? previous : window.size() - 1), pos};
}

Span wordAt(const TextView &view, qsizetype pos)
{
    const TextStore &store = view.document();
    const qsizetype size = store.size();
    if (size == 0)
        return {0, 0};
    // At the end of the text, the last word.
    pos = std::min(pos, size - 1);
    qsizetype start = previousWordPosition(store, pos + 1);
    qsizetype end = nextWordPosition(store, start);
    while (end <= pos && end > start) {
        start = end;
        end = nextWordPosition(store, start);
    }
    return {std::min(start, pos), std::max(end, pos + 1)};
}

Span paragraphAt(const TextView &view, qsizetype pos)
{
    const TextStore &store = view.document();
    const qsizetype line = store.lineOf(pos);
    return {store.lineStart(line), std::min(store.lineEnd(line) + 1, store.size())};
}

Span sentenceAt(const TextView &view, qsizetype pos)
{
    const Span paragraph = paragraphAt(view, pos);
    const qsizetype from = std::max(paragraph.start, pos - sentenceReach);
    const qsizetype to = std::min(paragraph.end, pos + sentenceReach);
    if (from >= to)
        return {from, to};
    const QString window = view.textAt(from, to - from);
    QTextBoundaryFinder sentences(QTextBoundaryFinder::Sentence, window);
    sentences.setPosition(std::min(pos - from, window.size() - 1));
    const qsizetype start = sentences.isAtBoundary()
                                ? sentences.position()
                                : std::max<qsizetype>(0, sentences.toPreviousBoundary());
    sentences.setPosition(start);
    const qsizetype end = sentences.toNextBoundary();
    return {from + start, end > start ? from + end : to};
}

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
        if (offset < 0 || offset > characterCount())
            return failed(start, end);
        return answer(unitAt(type, offset, true), start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                             int *end) const override
    {
        if (offset < 0 || offset > characterCount())
            return failed(start, end);
        if (type == QAccessible::CharBoundary)
            return answer(offset > 0 ? characterBefore(*view(), offset) : Span{}, start, end);
        const Span at = unitAt(type, offset, true);
        return answer(at.start > 0 ? unitAt(type, at.start - 1, false) : Span{}, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                            int *end) const override
    {
        if (offset < 0 || offset > characterCount())
            return failed(start, end);
        const qsizetype size = characterCount();
        const Span at = unitAt(type, offset, true);
        return answer(at.end < size ? unitAt(type, at.end, false) : Span{size, size}, start, end);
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
    // The unit at pos; at the caret's own position a line is the caret's line.
    Span unitAt(QAccessible::TextBoundaryType type, qsizetype pos, bool caretSide) const
    {
        switch (type) {
        case QAccessible::CharBoundary:
            return characterAt(*view(), pos);
        case QAccessible::WordBoundary:
            return wordAt(*view(), pos);
        case QAccessible::SentenceBoundary:
            return sentenceAt(*view(), pos);
        case QAccessible::ParagraphBoundary:
            return paragraphAt(*view(), pos);
        case QAccessible::LineBoundary:
            return lineAt_(view(), pos, caretSide);
        case QAccessible::NoBoundary:
            break;
        }
        return {0, characterCount()};
    }
    QString answer(Span span, int *start, int *end) const
    {
        *start = int(span.start);
        *end = int(span.end);
        return text(*start, *end);
    }
    static QString failed(int *start, int *end)
    {
        *start = *end = -1;
        return QString();
    }

    LineSpan lineAt_;
};

} // namespace

QAccessibleInterface *TextView::accessibleInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String(TextView::staticMetaObject.className()) && object &&
        object->isWidgetType()) {
        const LineSpan lineAt = [](TextView *view, qsizetype pos, bool caretSide) -> Span {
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
