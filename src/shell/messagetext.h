#pragma once

#include <QWidget>

class QMessageBox;
class QTextLayout;

namespace corvalen {

// A message box's text, broken at blanks and word boundaries and, where a word (a long path)
// is wider than a line, anywhere in it: every character stays readable in a box that fits
// the screen.
class MessageText : public QWidget {
    Q_OBJECT
public:
    explicit MessageText(const QString &text, QWidget *parent = nullptr);
    QString text() const { return text_; }

    // Lays text out in lines of width pixels at most, the way the widget draws it.
    static void layOut(QTextLayout &layout, qreal width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};

// Shows the box's text in a MessageText in place of its own label, which breaks lines at
// blanks only and cuts off what does not fit. The box's text() stays the message as it is.
void breakLongWords(QMessageBox &box);

} // namespace corvalen
