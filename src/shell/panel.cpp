/*
 * Draws bevelled edges and a captioned panel built on them. setCaption stores the text, schedules
 * a repaint and announces the new name; paintEvent then fills the background, nests the two bevels
 * and centres the caption in what is left.
 */
#include "panel.h"

#include "accessibletext.h"

#include <QPainter>

namespace corvalen {

QRect drawBevel(QPainter &painter, const QRect &rect, Bevel bevel, const QPalette &palette)
{
    if (bevel == Bevel::None)
        return rect;
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Dark);
    const QColor topLeft = bevel == Bevel::Raised ? light : dark;
    const QColor bottomRight = bevel == Bevel::Raised ? dark : light;
    painter.setPen(topLeft);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(bottomRight);
    // Drawn second, these lines own the two corners they share with the top and left edges.
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
    return rect.adjusted(1, 1, -1, -1);
}

Panel::Panel(const QString &name, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);
    // Every pixel is painted here, so a new caption (the clock's tick) repaints the panel
    // alone, not the toolbar and the window behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Panel::setCaption(const QString &caption)
{
    // An unchanged caption causes neither a repaint nor an announcement.
    if (caption == caption_)
        return;
    caption_ = caption;
    update();
    announceNameChange(this);
}

void Panel::paintEvent(QPaintEvent *)
{
    ++paints_;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    // Each bevel shrinks the area for the next: a 100 by 20 panel with only the outer one leaves
    // 98 by 18 for the caption.
    QRect inner = drawBevel(painter, rect(), bevelOuter, palette());
    inner = drawBevel(painter, inner, bevelInner, palette());
    if (!caption_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(inner, Qt::AlignCenter, caption_);
    }
}

} // namespace corvalen
