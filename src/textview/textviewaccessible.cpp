// The accessibility bridge beside the text view: assistive technology sees an editable
// multi-line text, reads it and edits it through the view's own operations.

#include "textview.h"

#include <QAccessibleWidget>
#include <climits>

namespace corvalen {

namespace {

// What assistive technology sees of the view: an editable multi-line text.
class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView *view) : QAccessibleWidget(view, QAccessible::EditableText)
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
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return QString();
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
};

} // namespace

QAccessibleInterface *TextView::accessibleInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String(TextView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new TextViewAccessible(static_cast<TextView *>(object));
    return nullptr;
}

} // namespace corvalen
