#pragma once

#include <QWidget>

namespace corvalen {

enum class Bevel { None, Lowered, Raised };

// Draws a one-pixel 3D edge: light on the top and left and dark on the bottom and right for a
// raised one, the other way round for a lowered one. Returns the rectangle inside it.
QRect drawBevel(class QPainter &painter, const QRect &rect, Bevel bevel, const QPalette &palette);

// A plain panel with bevels and a centred caption, in its parent's colour and font.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(const QString &name, QWidget *parent = nullptr);
    QString caption() const { return caption_; }
    // Repaints only when the caption differs from the one shown.
    void setCaption(const QString &caption);
    Bevel bevelOuter = Bevel::Raised;
    Bevel bevelInner = Bevel::None;
    int paintCount() const { return paints_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString caption_;
    int paints_ = 0;
};

} // namespace corvalen
