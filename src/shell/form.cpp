/*
 * Top-level windows whose scrolled client area docks controls to its edges, with their closing,
 * modal running, focus and shortcut handling. created() applies the geometry stored by
 * setDesignedGeometry() and then runs onCreate, so the geometry has to be set first. showModal()
 * spins a nested event loop that setModalResult() ends, and closeForm() takes the same way out for
 * a modal window. The owner, when set, tells which window is the main one and whether the program
 * has terminated.
 */
#include "form.h"

#include "base/hooks.h"
#include "commands/menu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

namespace corvalen {

ClientArea::ClientArea(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

void ClientArea::setAlign(QWidget *control, Align align)
{
    aligned_.emplace_back(control, align);
    realign();
}

// Controls of one alignment keep their setAlign() order: the first top one is highest, the first
// bottom one lowest. In a 400 by 300 area, a top control 30 high and a bottom one 20 high leave
// the client control y 30 and height 250.
void ClientArea::realign()
{
    QRect free = rect();
    // Top first, then bottom, then the client control takes what is left.
    for (auto &[control, align] : aligned_) {
        if (!control || align != Align::Top)
            continue;
        control->setGeometry(free.left(), free.top(), free.width(), control->height());
        free.setTop(free.top() + control->height());
    }
    for (auto &[control, align] : aligned_) {
        if (!control || align != Align::Bottom)
            continue;
        control->setGeometry(free.left(), free.bottom() + 1 - control->height(), free.width(),
                             control->height());
        free.setBottom(free.bottom() - control->height());
    }
    for (auto &[control, align] : aligned_) {
        // Docked controls taller than the area make the free height negative; the client control
        // then gets height 0.
        if (control && align == Align::Client)
            control->setGeometry(free.left(), free.top(), free.width(), std::max(0, free.height()));
    }
}

void ClientArea::resizeEvent(QResizeEvent *)
{
    realign();
}

Form::Form(const QString &name) : QWidget(nullptr, Qt::Window)
{
    setObjectName(name);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Otherwise the layout would impose its minimum size on the window.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setMinimumSize(0, 0);
    client_ = new ClientArea;
    scroll_->setWidget(client_);
    layout->addWidget(scroll_);
}

Form::~Form() = default;

void Form::setMenu(MainMenu *menu)
{
    menu_ = menu;
    QMenuBar *bar = menu->build(this);
    static_cast<QVBoxLayout *>(layout())->setMenuBar(bar);
}

void Form::setDesignedGeometry(const QRect &geometry, WindowPosition position)
{
    designed_ = geometry;
    position_ = position;
    resize(geometry.size());
}

void Form::setScrollRange(int horizontal, int vertical)
{
    client_->setMinimumSize(horizontal, vertical);
}

void Form::created()
{
    QRect geometry = designed_;
    if (position_ != WindowPosition::Designed) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
        // An 800 by 600 window on a 1920 by 1080 screen goes to 560, 240.
        geometry.moveTo(desktop.width() / 2 - geometry.width() / 2,
                        desktop.height() / 2 - geometry.height() / 2);
    }
    setGeometry(geometry);
    guard([this] {
        if (onCreate)
            onCreate(this);
    });
}

void Form::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        if (activeControl)
            activeControl->setFocus(Qt::OtherFocusReason);
    }
}

void Form::closeEvent(QCloseEvent *event)
{
    // The window manager's close request runs the close operation, and nothing else hides us.
    event->ignore();
    guard([this] { closeForm(); });
}

// A modal window just gets the Cancel result; showModal() hides it once its loop returns. Closing
// the main window terminates the program, while another window is hidden but not destroyed, so it
// can be shown again.
void Form::closeForm()
{
    if (isShownModally()) {
        setModalResult(ModalResult::Cancel);
        return;
    }
    if (owner_ && owner_->mainForm() == this)
        owner_->terminate();
    else
        hide();
}

void Form::setModalResult(ModalResult result)
{
    // Stored even when no loop runs: a result set while showModal() is still showing the window
    // keeps its loop from starting.
    modalResult_ = result;
    if (modalLoop_ && result != ModalResult::None)
        modalLoop_->quit();
}

ModalResult Form::showModal()
{
    modalResult_ = ModalResult::None;
    if (isVisible())
        return ModalResult::None;
    if (owner_ && owner_->isTerminated())
        return ModalResult::NotShown;

    // Read before show() changes the active window, and guarded because the window may be
    // destroyed while the dialog runs.
    QPointer<QWidget> previous = QApplication::activeWindow();
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    setWindowModality(Qt::ApplicationModal);
    // A dialog of the window it came from, or of the main window when no window of ours is
    // active: a Wayland compositor floats it over that window instead of tiling it beside it.
    QWidget *owner = previous ? previous->window() : (owner_ ? owner_->mainForm() : nullptr);
    if (owner && owner != this) {
        // Creates the native window, without which windowHandle() is null.
        winId();
        if (QWindow *handle = windowHandle())
            handle->setTransientParent(owner->windowHandle());
    }
    show();
    raise();
    activateWindow();
    if (activeControl)
        activeControl->setFocus(Qt::ActiveWindowFocusReason);

    QEventLoop loop;
    modalLoop_ = &loop;
    // quit() makes exec() return 0 and the condition is tested again, so a result put back to None
    // meanwhile keeps the dialog open.
    while (modalResult_ == ModalResult::None && !(owner_ && owner_->isTerminated()))
        if (loop.exec() != 0)
            break; // the toolkit is quitting
    modalLoop_ = nullptr;

    hide();
    setWindowModality(Qt::NonModal);
    if (previous) {
        previous->activateWindow();
        if (QWidget *focus = previous->focusWidget())
            focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    return modalResult_;
}

namespace {
// Hidden controls are skipped with all they contain, so a hidden form updates nothing. A linked
// control's own children are still visited.
void updateLinked(QWidget *widget)
{
    for (QObject *child : widget->children()) {
        auto *control = qobject_cast<QWidget *>(child);
        if (!control || control->isWindow() || !control->isVisible())
            continue;
        if (auto *linked = dynamic_cast<LinkedControl *>(control))
            linked->updateAction();
        updateLinked(control);
    }
}
} // namespace

QWidget *Form::findTarget(const std::function<bool(QWidget *)> &accepts) const
{
    auto offer = [&](const Form *form) -> QWidget * {
        if (!form || !form->isVisible())
            return nullptr;
        // Only the window's focused control can accept, so it is the only one to ask.
        QWidget *focused = form->focusWidget();
        return focused && accepts(focused) ? focused : nullptr;
    };
    auto *active = qobject_cast<Form *>(QApplication::activeWindow());
    if (QWidget *target = offer(active))
        return target;
    // An active form that is this one has been asked already. When the active window is no Form,
    // the cast gave null and this form is the first asked.
    return active == this ? nullptr : offer(this);
}

void Form::updateActions()
{
    updateLinked(this);
}

bool Form::isShortCut(ShortCut key)
{
    // The menu comes first; a key it takes never reaches the action list.
    if (menu_ && menu_->isShortCut(key))
        return true;
    return actionList && actionList->isShortCut(key);
}

// The window is looked up at the click, so a button can be connected before it is placed in its
// form.
void setModalResultOnClick(QPushButton *button, ModalResult result)
{
    QObject::connect(button, &QPushButton::clicked, button, [button, result] {
        if (auto *form = qobject_cast<Form *>(button->window()))
            form->setModalResult(result);
    });
}

} // namespace corvalen
