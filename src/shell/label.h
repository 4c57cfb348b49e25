#pragma once

#include <QLabel>

namespace corvalen {

// A line of plain text that takes the size its text needs with its current font, whatever
// size it was declared with: its top left stays where it was placed. Without autoSize it keeps
// the size it is given, as a title centred in its box does.
class Label : public QLabel {
    Q_OBJECT
public:
    Label(const QString &name, const QString &caption, QWidget *parent = nullptr);

    void setAutoSize(bool autoSize);

protected:
    void changeEvent(QEvent *event) override;

private:
    bool autoSize_ = true;
};

} // namespace corvalen
