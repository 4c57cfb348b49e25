/*
 * Runs commands and gives linked controls their values. CommandLink::click and
 * ActionList::isShortCut both lead to Command::execute, which calls update before it tests
 * enabled_ and then runs the handler or a target control's operation. Targets are searched through
 * the parent of the command's list, and setters emit changed when a value really differs.
 */
#include "command.h"

#include <QWidget>

namespace corvalen {

Command::Command(const QString &name, QObject *owner) : QObject(owner)
{
    setObjectName(name);
}

template <class T> void Command::assign(T &field, const T &value)
{
    // Setting the value already held emits nothing, so repeated updates stay silent.
    if (field == value)
        return;
    field = value;
    emit changed();
}

void Command::setCaption(const QString &value)
{
    assign(caption_, value);
}
void Command::setHint(const QString &value)
{
    assign(hint_, value);
}
void Command::setImageIndex(int value)
{
    assign(imageIndex_, value);
}
void Command::setShortCut(ShortCut value)
{
    assign(shortCut_, value);
}
void Command::setEnabled(bool value)
{
    assign(enabled_, value);
}
void Command::setVisible(bool value)
{
    assign(visible_, value);
}
void Command::setChecked(bool value)
{
    assign(checked_, value);
}

bool Command::handlesTarget(QWidget *) const
{
    return false;
}
void Command::updateTarget(QWidget *) {}
void Command::executeTarget(QWidget *) {}

QWidget *Command::findTarget() const
{
    const QObject *list = parent();
    // The chain runs from command to list to window. The cast gives null when the list has no
    // parent or its parent is no TargetSource, and the command then has no target.
    const auto *source = list ? dynamic_cast<const TargetSource *>(list->parent()) : nullptr;
    return source ? source->findTarget([this](QWidget *w) { return handlesTarget(w); }) : nullptr;
}

void Command::update()
{
    // A target that accepts the command settles its state through updateTarget, even when a
    // handler is set.
    if (QWidget *target = findTarget()) {
        updateTarget(target);
        return;
    }
    if (enabled_)
        setEnabled(static_cast<bool>(onExecute));
}

bool Command::execute(QObject *sender)
{
    update();
    if (!enabled_)
        return false;
    // The order is the reverse of update: a command with both a handler and a target takes its
    // state from the target but runs the handler.
    if (onExecute) {
        onExecute(sender ? sender : this);
        return true;
    }
    if (QWidget *target = findTarget()) {
        executeTarget(target);
        return true;
    }
    // Reached, for example, when update found a target that the second search no longer finds.
    setEnabled(false);
    return false;
}

ActionList::ActionList(const QString &name, QObject *owner) : QObject(owner)
{
    setObjectName(name);
}

bool ActionList::isShortCut(ShortCut key)
{
    // The first match ends the search even if it is disabled; a later command with the same
    // shortcut is not tried.
    for (Command *command : commands_)
        if (command->shortCut() == key)
            return command->execute();
    return false;
}

void CommandLink::declare(LinkedKind kind, const QString &name, const DeclaredValues &declared)
{
    kind_ = kind;
    name_ = name;
    declared_ = declared;
}

void CommandLink::link(Command *command)
{
    command_ = command;
    // The own values are worked out here from what declare stored, so declare has to come first; a
    // later declare does not refresh them.
    own_ = command ? ownValues(kind_, name_, declared_) : OwnValues{};
}

template <class T, class Get>
T CommandLink::effective(const std::optional<T> &own, const T &declared, Get fromCommand) const
{
    if (!command_)
        return declared;
    // The command is read on each call, so its changes show at once wherever the link has no own
    // value.
    return own ? *own : fromCommand(*command_);
}

QString CommandLink::caption() const
{
    return effective(own_.caption, declared_.caption, [](const Command &c) { return c.caption(); });
}
QString CommandLink::hint() const
{
    return effective(own_.hint, declared_.hint, [](const Command &c) { return c.hint(); });
}
int CommandLink::imageIndex() const
{
    return effective(own_.imageIndex, declared_.imageIndex,
                     [](const Command &c) { return c.imageIndex(); });
}
ShortCut CommandLink::shortCut() const
{
    return effective(own_.shortCut, declared_.shortCut,
                     [](const Command &c) { return c.shortCut(); });
}
bool CommandLink::isEnabled() const
{
    return effective(own_.enabled, declared_.enabled,
                     [](const Command &c) { return c.isEnabled(); });
}
bool CommandLink::isVisible() const
{
    return effective(own_.visible, declared_.visible,
                     [](const Command &c) { return c.isVisible(); });
}
bool CommandLink::isChecked() const
{
    return effective(own_.checked, declared_.checked,
                     [](const Command &c) { return c.isChecked(); });
}

void CommandLink::click(QObject *sender)
{
    // This tests the link's view, in which an own value can override the command; Command::execute
    // still checks the command's own state.
    if (!isEnabled())
        return;
    if (onClick)
        onClick(sender);
    else if (command_)
        command_->execute(sender);
}

QString tooltipText(const QString &hint, ShortCut commandShortCut)
{
    const qsizetype bar = hint.indexOf(u'|');
    QString text = bar < 0 ? hint : hint.left(bar);
    // The hint Open|Opens a file yields Open and the shortcut in brackets, while a hint starting
    // with the bar yields an empty text without one.
    if (commandShortCut != scNone && !text.isEmpty())
        text = QStringLiteral("%1 (%2)").arg(text, shortCutToText(commandShortCut));
    return text;
}

} // namespace corvalen
