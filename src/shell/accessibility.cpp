/*
 * Supplies what a screen reader sees of the program's own controls. installAccessibility()
 * registers accessibleControl() with the toolkit, which calls it when it needs an interface for an
 * object; the answer is one of the classes here, or null to leave the object to the toolkit.
 * Widgets get QAccessibleWidget or a subclass of it, while menu items and status panels get leaves
 * that find their parent and window through the widget holding them. Line edits answer text
 * queries from a temporary TextStore, from which the unit functions pick a span.
 */
#include "accessibility.h"

#include "accessibletext.h"
#include "commands/menu.h"
#include "form.h"
#include "messagetext.h"
#include "panel.h"
#include "statusbar.h"
#include "textview/textunits.h"
#include "toolbar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QValidator>
#include <vector>

namespace corvalen {

namespace {

// A leaf of the tree without a widget of its own (a menu's item, a status bar's panel): its
// place in the tree and its window are those of the widget that holds it.
class LeafAccessible : public QAccessibleInterface {
public:
    QWindow *window() const override
    {
        QAccessibleInterface *owner = parent();
        return owner ? owner->window() : nullptr;
    }
    // Looked up at each call, not stored: once the holder is destroyed the QPointer is null, so
    // this answers null and window() does too.
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(holder_.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }

protected:
    explicit LeafAccessible(QWidget *holder) : holder_(holder) {}

    QPointer<QWidget> holder_;
};

// A menu item of ours. The toolkit's own view of a menu item reads the text the menu draws,
// shortcut included, and knows no shortcut, since keys never reach items through the
// toolkit's accelerators.
class MenuItemAccessible : public LeafAccessible, public QAccessibleActionInterface {
public:
    MenuItemAccessible(MenuItem *item, QAction *action, QWidget *menu)
        : LeafAccessible(menu), item_(item), action_(action)
    {
    }

    // A reader may keep this interface after the item, the action or the menu is destroyed. The
    // QPointers then turn null, and text() and state() answer empty instead of following a dead
    // pointer.
    bool isValid() const override { return item_ && action_ && holder_; }
    QObject *object() const override { return action_; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name:
            return accessibleCaption(item_->link().caption());
        case QAccessible::Accelerator:
            return keyBinding();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        auto *menu = qobject_cast<QMenu *>(holder_.data());
        if (!menu || !action_)
            return {};
        // actionGeometry() is relative to the menu, but readers expect screen coordinates. An item
        // at (2, 40) in a menu whose corner is at (300, 200) is reported at (302, 240).
        return menu->actionGeometry(action_).translated(menu->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.focusable = true;
        if (!holder_->isVisible())
            state.invisible = true;
        // The keyboard focus is never on an item itself, so the menu's highlighted item is the one
        // reported as focused.
        if (auto *menu = qobject_cast<QMenu *>(holder_.data());
            menu && menu->activeAction() == action_)
            state.focused = true;
        if (!action_->isEnabled())
            state.disabled = true;
        state.checkable = action_->isCheckable();
        state.checked = action_->isChecked();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the conversion to void*: the action interface is a second base
        // class at its own offset, and a plain "this" would point the caller at the wrong base.
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    // Accepts only the name that actionNames() hands out. Any other name, a destroyed action or a
    // disabled one leaves the call without effect.
    void doAction(const QString &name) override
    {
        if (name == pressAction() && action_ && action_->isEnabled())
            action_->trigger();
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        const QString binding = name == pressAction() && isValid() ? keyBinding() : QString();
        // An item without a shortcut gives an empty list, not a list holding one empty string,
        // which would count as a binding.
        return binding.isEmpty() ? QStringList() : QStringList{binding};
    }

private:
    QString keyBinding() const
    {
        // A combination of 0 stands for no shortcut and becomes an empty string. PortableText
        // keeps the key names the same in every language, such as "Ctrl+S".
        const QKeyCombination keys = shortCutToKeyCombination(item_->link().shortCut());
        return keys.toCombined() ? QKeySequence(keys).toString(QKeySequence::PortableText)
                                 : QString();
    }

    QPointer<MenuItem> item_;
    QPointer<QAction> action_;
};

// A panel that holds controls groups them; one that holds none is read as its caption.
class PanelAccessible : public QAccessibleWidget {
public:
    explicit PanelAccessible(Panel *panel) : QAccessibleWidget(panel, QAccessible::Pane) {}

    QAccessible::Role role() const override
    {
        // Counted at each query, so the role follows the panel as controls are added to it or
        // taken away; the role passed to the constructor does not decide it.
        return childCount() > 0 ? QAccessible::Pane : QAccessible::StaticText;
    }
    QString text(QAccessible::Text kind) const override
    {
        // An accessible name set on the widget wins; the caption only fills in when there is none.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const Panel *>(widget())->caption();
        return QAccessibleWidget::text(kind);
    }
};

// One text panel of a status bar, which has no widget of its own.
class StatusPanelAccessible : public LeafAccessible {
public:
    StatusPanelAccessible(StatusBar *bar, int index) : LeafAccessible(bar), bar_(bar), index_(index)
    {
    }

    // The index is fixed when the leaf is made, while the bar's panel count may change. With two
    // panels left, the leaf for index 2 turns invalid and answers an empty text and rectangle.
    bool isValid() const override { return bar_ && index_ < bar_->panelCount(); }
    QObject *object() const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name && isValid() ? bar_->panelText(index_) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        return bar_->panelRect(index_).translated(bar_->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        if (!bar_ || !bar_->isVisible())
            state.invisible = true;
        return state;
    }

private:
    QPointer<StatusBar> bar_;
    int index_;
};

// Owns the leaves in panels_. They stand for no QObject, so the toolkit cannot make or drop them
// along with one: child() creates and registers them, and the destructor deletes them through
// their ids.
class StatusBarAccessible : public QAccessibleWidget {
public:
    explicit StatusBarAccessible(StatusBar *bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}
    ~StatusBarAccessible() override
    {
        for (QAccessibleInterface *panel : panels_)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(panel));
    }

    int childCount() const override { return bar()->panelCount(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Leaves are made on first request and in order, so panels_[i] is the leaf for index i.
        // With one leaf present, child(3) adds those for 1, 2 and 3. Later calls return the same
        // pointers, which indexOfChild() relies on.
        while (static_cast<int>(panels_.size()) <= index) {
            auto *panel = new StatusPanelAccessible(bar(), static_cast<int>(panels_.size()));
            QAccessible::registerAccessibleInterface(panel);
            panels_.push_back(panel);
        }
        return panels_[static_cast<size_t>(index)];
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compares pointers among the leaves made so far; an interface that child() did not hand
        // out gives -1.
        for (size_t i = 0; i < panels_.size(); ++i)
            if (panels_[i] == child)
                return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point comes in screen coordinates and panelRect() is relative to the bar, so the
        // point is mapped first. A point between panels finds no child.
        const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i)
            if (bar()->panelRect(i).contains(local))
                return child(i);
        return nullptr;
    }

private:
    StatusBar *bar() const { return static_cast<StatusBar *>(widget()); }
    mutable std::vector<QAccessibleInterface *> panels_;
};

// The main window is a frame; every other window of the program is a dialog of it.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(Form *form) : QAccessibleWidget(form, QAccessible::Window) {}

    QAccessible::Role role() const override
    {
        // Read at each query, since the main form may be set after this interface is made. A form
        // without an owner, or whose owner has no main form yet, counts as a plain window.
        const FormOwner *owner = static_cast<Form *>(widget())->owner();
        const Form *main = owner ? owner->mainForm() : nullptr;
        return main && main != widget() ? QAccessible::Dialog : QAccessible::Window;
    }
};

// A line edit, the file dialogs' file name among them. The toolkit's own view of one answers
// an empty attribute run, which makes a reader drop the last character of what it speaks, and
// hangs when asked for the word at the end of the text.
class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit LineEditAccessible(QLineEdit *edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    {
        // Objects connected to these signals are reported as related to the edit when a reader
        // asks for its relations.
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Each interface is a separate base class and needs its own cast. Other types, the action
        // interface among them, are left to QAccessibleWidget.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override
    {
        // The value is what the edit displays, so a password gives its mask characters and not its
        // letters. With NoEcho, or with no text, the base class answers.
        if (kind == QAccessible::Value && !edit()->text().isEmpty() &&
            edit()->echoMode() != QLineEdit::NoEcho)
            return edit()->displayText();
        return QAccessibleWidget::text(kind);
    }
    void setText(QAccessible::Text kind, const QString &text) override
    {
        if (kind != QAccessible::Value)
            return QAccessibleWidget::setText(kind, text);
        // The validator takes its arguments by reference and may alter the text, hence the copy.
        // Only Acceptable passes: an Intermediate text, one that could still be completed, is
        // refused and the old text stays.
        QString accepted = text;
        int pos = 0;
        if (edit()->validator() &&
            edit()->validator()->validate(accepted, pos) != QValidator::Acceptable)
            return;
        edit()->setText(accepted);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (edit()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        // Any mode but Normal counts as a password, the same test by which content() withholds the
        // text.
        state.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }

    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        // There is at most one selection, with index 0. Without one, selectionStart() would give
        // -1, so both ends stay 0. With "ell" selected in "hello", start is 1 and end is 4, one
        // past the last character.
        if (index == 0 && edit()->hasSelectedText()) {
            *start = edit()->selectionStart();
            *end = *start + edit()->selectionLength();
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            edit()->deselect();
    }
    void setSelection(int index, int start, int end) override
    {
        // The interface passes an end, QLineEdit takes a length: 1 to 4 becomes start 1, length 3.
        if (index == 0)
            edit()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    // A hidden text reads as nothing.
    QString text(int start, int end) const override
    {
        // The order is checked because mid() takes a length of -1 as "all the rest": start 3 with
        // end 2 would otherwise return everything from 3 on.
        return start <= end ? content().mid(start, end - start) : QString();
    }
    int characterCount() const override { return int(edit()->text().size()); }
    // Measured from the caret's rectangle, which is all the control tells of its layout.
    QRect characterRect(int offset) const override
    {
        const QString shown = edit()->displayText();
        if (offset < 0 || offset >= shown.size())
            return {};
        const QRect caret = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QFontMetrics metrics(edit()->font());
        // The caret's centre marks the cursor position; adding the width before the offset and
        // taking off the width before the cursor gives the character's left edge. With characters
        // 8 pixels wide, the caret at 30 and the cursor at 3, offset 1 lies at 30 + 8 - 24 = 14.
        const int x = caret.center().x() + metrics.horizontalAdvance(shown.left(offset)) -
                      metrics.horizontalAdvance(shown.left(edit()->cursorPosition()));
        const QRect rect(x, caret.top(), metrics.horizontalAdvance(shown.mid(offset, 1)),
                         caret.height());
        return rect.translated(edit()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int end) override
    {
        // Moving the cursor scrolls the edit to it. The end goes first so that the start, visited
        // last, is visible even when the range is wider than the edit; the cursor stays at the
        // start.
        edit()->setCursorPosition(end);
        edit()->setCursorPosition(start);
    }
    // No attributes: one run, all of the text.
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return QString();
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                         int *end) const override
    {
        // This query and the two below differ only in the unit function they pass to answer().
        return answer(type, offset, unitAt, start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                             int *end) const override
    {
        return answer(type, offset, unitBefore, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                            int *end) const override
    {
        return answer(type, offset, unitAfter, start, end);
    }

    void deleteText(int start, int end) override
    {
        // As in replaceText(), the end is exclusive: deleting 1 to 3 from "hello" leaves "hlo".
        // The whole text is set anew, so QLineEdit clears the selection and the undo history and
        // puts the cursor at the end.
        edit()->setText(edit()->text().remove(start, end - start));
    }
    void insertText(int offset, const QString &text) override
    {
        edit()->setText(edit()->text().insert(offset, text));
    }
    void replaceText(int start, int end, const QString &text) override
    {
        edit()->setText(edit()->text().replace(start, end - start, text));
    }

private:
    QLineEdit *edit() const { return static_cast<QLineEdit *>(widget()); }
    // Text for the range and unit queries. It is empty in every echo mode but Normal, so those
    // queries cannot give away a password.
    QString content() const
    {
        return edit()->echoMode() == QLineEdit::Normal ? edit()->text() : QString();
    }
    using Unit = TextSpan (*)(const TextStore &, QAccessible::TextBoundaryType, qsizetype,
                              const LineAt &);
    // Runs one unit function over a fresh copy of the text, so nothing has to be kept in step with
    // the edit. A negative start in the result means there is no such unit: the text is then
    // empty, and the caller still receives the span's numbers.
    QString answer(QAccessible::TextBoundaryType type, int offset, Unit unit, int *start,
                   int *end) const
    {
        TextStore store;
        store.setText(content());
        // One line, all of it.
        const LineAt line = [size = store.size()](qsizetype, bool) { return TextSpan{0, size}; };
        const TextSpan span = unit(store, type, offset, line);
        *start = int(span.start);
        *end = int(span.end);
        return span.start < 0 ? QString() : store.text(span.start, span.end - span.start);
    }
};

// The toolkit calls this with the object's own class name and then with those of its base classes,
// so a subclass is matched through its base and the casts hold. Null passes the object on; a
// returned interface belongs to the toolkit.
QAccessibleInterface *accessibleControl(const QString &className, QObject *object)
{
    if (!object)
        return nullptr;
    // A spin box's line edit is read as the spin box.
    if (className == QLatin1String("QLineEdit") && object->isWidgetType() &&
        object->objectName() != QLatin1String("qt_spinbox_lineedit"))
        return new LineEditAccessible(static_cast<QLineEdit *>(object));
    if (className == QLatin1String(ToolButton::staticMetaObject.className())) {
        auto *button = static_cast<ToolButton *>(object);
        // A button falls through to the toolkit's own view, which reads its name and hint.
        return button->style() == ToolButton::Style::Separator
                   ? new QAccessibleWidget(button, QAccessible::Separator)
                   : nullptr;
    }
    if (className == QLatin1String(ToolBar::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::ToolBar);
    if (className == QLatin1String(Panel::staticMetaObject.className()))
        return new PanelAccessible(static_cast<Panel *>(object));
    if (className == QLatin1String(StatusBar::staticMetaObject.className()))
        return new StatusBarAccessible(static_cast<StatusBar *>(object));
    // A message box's text, drawn by us: read as the label it stands for.
    if (className == QLatin1String(MessageText::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
    if (className == QLatin1String(Form::staticMetaObject.className()))
        return new FormAccessible(static_cast<Form *>(object));
    if (className == QLatin1String("QAction")) {
        auto *action = static_cast<QAction *>(object);
        MenuItem *item = MenuItem::ofAction(action);
        QWidget *menu = item ? item->ownerWidget() : nullptr;
        // Separators, items without a parent item, items without a widget to hold them and actions
        // that belong to no MenuItem are left to the toolkit.
        if (item && menu && !item->isSeparator() && item->parentItem())
            return new MenuItemAccessible(item, action, menu);
    }
    return nullptr;
}

} // namespace

void installAccessibility()
{
    // The static initializer runs once, so a second call does not register the factory again. The
    // toolkit keeps the interface it has made for an object, so one queried before this call would
    // keep the toolkit's view.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleControl);
        return true;
    }();
    (void)installed;
}

} // namespace corvalen
