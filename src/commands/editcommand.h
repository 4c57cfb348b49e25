#pragma once

#include "command.h"

namespace corvalen {

// The standard edit commands: they act on the focused text control through the clipboard.
class EditCommand : public Command {
    Q_OBJECT
public:
    enum class Kind { Cut, Copy, Paste };
    EditCommand(const QString &name, Kind kind, QObject *owner = nullptr);
    Kind kind() const { return kind_; }

    bool handlesTarget(QWidget *control) const override;
    void updateTarget(QWidget *control) override;
    void executeTarget(QWidget *control) override;

private:
    Kind kind_;
};

} // namespace corvalen
