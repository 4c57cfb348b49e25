#pragma once

#include <QLabel>

namespace corvalen {

// A line of plain text. With autoSize on it takes the size its text needs with its current
// font, whatever the size it was declared with: its top left stays where it was placed.
class Label : public QLabel {
    Q_OBJECT
public:
    Label(const QString &name, const QString &caption, QWidget *parent = nullptr);

    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on);
    void setCaption(const QString &caption);

protected:
    void changeEvent(QEvent *event) override;

private:
    void adjustToText();
    bool autoSize_ = true;
};

} // namespace corvalen
