#pragma once

#include "commands/command.h"

#include <QPointer>
#include <QWidget>
#include <vector>

class QEventLoop;
class QMenuBar;
class QScrollArea;
class QPushButton;

namespace corvalen {

class MainMenu;
class ImageList;
class Form;

// What a window asks of the program that owns its windows.
class FormOwner {
public:
    virtual ~FormOwner() = default;
    virtual Form *mainForm() const = 0;
    virtual bool isTerminated() const = 0;
    // Ends the program: every event loop returns.
    virtual void terminate() = 0;
};

enum class Align { None, Top, Bottom, Client };
// How a window's modal showing ended: not yet, by OK, by closing the window, or not at all
// because the program is ending.
enum class ModalResult { None = 0, Ok = 1, Cancel = 2, NotShown = -1 };
enum class WindowPosition { Designed, DesktopCenter, ScreenCenter };

// The area inside a window's frame below its menu bar. Aligned controls fill it top, bottom,
// then the rest; the others keep their geometry. It scrolls when made smaller than its range.
class ClientArea : public QWidget {
    Q_OBJECT
public:
    explicit ClientArea(QWidget *parent = nullptr);
    void setAlign(QWidget *control, Align align);
    void realign();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::vector<std::pair<QPointer<QWidget>, Align>> aligned_;
};

// A top-level window of the program.
class Form : public QWidget, public TargetSource {
    Q_OBJECT
public:
    explicit Form(const QString &name);
    ~Form() override;

    QString name() const { return objectName(); }
    ClientArea *client() const { return client_; }

    void setMenu(MainMenu *menu);
    MainMenu *menu() const { return menu_; }
    // The commands this window's shortcuts reach after its menu.
    ActionList *actionList = nullptr;

    // The area inside the frame, and where it goes when the window is created.
    void setDesignedGeometry(const QRect &geometry, WindowPosition position);
    // The scroll range of the client area: scroll bars show while it is smaller.
    void setScrollRange(int horizontal, int vertical);
    bool startMaximized = false;
    QPointer<QWidget> activeControl;
    QPointer<QPushButton> defaultButton;
    QPointer<QPushButton> cancelButton;
    Handler onCreate;

    // Runs once the window's construction is complete.
    void created();
    void setOwner(FormOwner *owner) { owner_ = owner; }
    FormOwner *owner() const { return owner_; }
    QWidget *findTarget(const std::function<bool(QWidget *)> &accepts) const override;

    // The close operation: the main window ends the program, another window hides, a window
    // shown modally ends its showing.
    void closeForm();
    ModalResult showModal();
    ModalResult modalResult() const { return modalResult_; }
    void setModalResult(ModalResult result);
    bool isShownModally() const { return modalLoop_ != nullptr; }

    // Refreshes the commands of the visible linked controls, depth first.
    void updateActions();
    // Offers a shortcut to the menu, then to the commands. True when one took it.
    bool isShortCut(ShortCut key);
    // Tab and Shift+Tab: the next or previous control that takes the focus.
    bool moveFocus(bool next) { return focusNextPrevChild(next); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    ClientArea *client_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    MainMenu *menu_ = nullptr;
    FormOwner *owner_ = nullptr;
    QRect designed_;
    WindowPosition position_ = WindowPosition::Designed;
    ModalResult modalResult_ = ModalResult::None;
    QEventLoop *modalLoop_ = nullptr;
    bool shownOnce_ = false;
};

// Buttons that close their window's modal showing with a result.
void setModalResultOnClick(QPushButton *button, ModalResult result);

} // namespace corvalen
