#pragma once

#include <QLabel>

namespace corvalen {

// A line of plain text that takes the size its text needs with its current font, whatever
// size it was declared with: its top left stays where it was placed.
class Label : public QLabel {
    Q_OBJECT
public:
    Label(const QString &name, const QString &caption, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;
};

} // namespace corvalen
