#pragma once

#include "linkrule.h"
#include "shortcut.h"

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace corvalen {

// Every handler takes the object that started it.
using Handler = std::function<void(QObject *sender)>;

// Where a command finds the control it acts on: its list asks the window that owns it.
class TargetSource {
public:
    virtual ~TargetSource() = default;
    // The first focused control, in the active window and then in this one, that accepts.
    virtual QWidget *findTarget(const std::function<bool(QWidget *)> &accepts) const = 0;
};

// A control linked to a command, brought up to date by its window before input.
class LinkedControl {
public:
    virtual ~LinkedControl() = default;
    virtual void updateAction() = 0;
};

// A named command with the values it offers to the menu items and tool buttons linked to it.
class Command : public QObject {
    Q_OBJECT
public:
    explicit Command(const QString &name, QObject *owner = nullptr);

    QString name() const { return objectName(); }
    QString category;
    Handler onExecute;

    QString caption() const { return caption_; }
    QString hint() const { return hint_; }
    int imageIndex() const { return imageIndex_; }
    ShortCut shortCut() const { return shortCut_; }
    bool isEnabled() const { return enabled_; }
    bool isVisible() const { return visible_; }
    bool isChecked() const { return checked_; }
    void setCaption(const QString &value);
    void setHint(const QString &value);
    void setImageIndex(int value);
    void setShortCut(ShortCut value);
    void setEnabled(bool value);
    void setVisible(bool value);
    void setChecked(bool value);

    // Brings the enabled state up to date: from the target control where one accepts the
    // command, else enabled exactly when there is a handler to run.
    void update();
    // Updates, then runs the handler or the target's operation. False when nothing ran.
    bool execute(QObject *sender = nullptr);

    // For commands that act on a control of their own choosing.
    virtual bool handlesTarget(QWidget *control) const;
    virtual void updateTarget(QWidget *control);
    virtual void executeTarget(QWidget *control);

signals:
    void changed();

private:
    QWidget *findTarget() const;
    template <class T> void assign(T &field, const T &value);

    QString caption_;
    QString hint_;
    int imageIndex_ = -1;
    ShortCut shortCut_ = scNone;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;
};

class ImageList;

// The commands of a window, searched in order for a shortcut after its menu. The window that
// owns the list is the commands' target source when it is one.
class ActionList : public QObject {
    Q_OBJECT
public:
    ActionList(const QString &name, QObject *owner);
    ImageList *images = nullptr;
    template <class C> C *add(C *command)
    {
        command->setParent(this);
        commands_.push_back(command);
        return command;
    }
    const std::vector<Command *> &commands() const { return commands_; }
    // Executes the first command with this shortcut; false when none has it or it did not run.
    bool isShortCut(ShortCut key);

private:
    std::vector<Command *> commands_;
};

// A menu item's or tool button's link to its command, and its values as the user sees them.
class CommandLink {
public:
    void declare(LinkedKind kind, const QString &name, const DeclaredValues &declared);
    void link(Command *command);
    Command *command() const { return command_; }

    QString caption() const;
    QString hint() const;
    int imageIndex() const;
    ShortCut shortCut() const;
    bool isEnabled() const;
    bool isVisible() const;
    bool isChecked() const;

    Handler onClick;
    // A disabled item does nothing; an own handler runs alone; else the command executes.
    void click(QObject *sender);

private:
    template <class T, class Get>
    T effective(const std::optional<T> &own, const T &declared, Get fromCommand) const;

    LinkedKind kind_ = LinkedKind::MenuItem;
    QString name_;
    DeclaredValues declared_;
    OwnValues own_;
    Command *command_ = nullptr;
};

// The tooltip a control shows: the hint up to its first '|', with the command's shortcut.
QString tooltipText(const QString &hint, ShortCut commandShortCut);

} // namespace corvalen
