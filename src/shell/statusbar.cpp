/*
 * Keeps a list of text panels and paints them side by side. Positions are not stored: panelRect
 * works them out from the widths and the bar's current size, for painting and for partial updates
 * alike.
 */
#include "statusbar.h"

#include "accessibletext.h"
#include "panel.h"

#include <QPainter>

namespace corvalen {

StatusBar::StatusBar(const QString &name, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);
    setAutoFillBackground(true);
}

void StatusBar::addPanel(const QString &text, int width)
{
    panels_.push_back({text, width});
    // The panel that was last falls back to its own width, so the whole bar is repainted.
    update();
}

void StatusBar::setPanelText(int index, const QString &text)
{
    // An index out of range, negative ones included, makes at() throw.
    PanelItem &panel = panels_.at(static_cast<size_t>(index));
    if (panel.text == text)
        return;
    panel.text = text;
    update(panelRect(index));
    announceNameChange(this, index);
}

QRect StatusBar::panelRect(int index) const
{
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += panels_[static_cast<size_t>(i)].width;
    const bool last = index == panelCount() - 1;
    // With widths 50, 80 and 50 in a bar 300 wide, the third panel starts at 130 and gets 170. It
    // gets 0 when the others already fill the bar.
    const int width =
        last ? std::max(0, this->width() - x) : panels_[static_cast<size_t>(index)].width;
    return {x, 0, width, height()};
}

void StatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int i = 0; i < panelCount(); ++i) {
        const QRect outer = panelRect(i);
        const QRect inner = drawBevel(painter, outer, Bevel::Lowered, palette());
        painter.save();
        painter.setClipRect(inner);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(inner.adjusted(2, 0, -2, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         panels_[static_cast<size_t>(i)].text);
        painter.restore();
    }
}

} // namespace corvalen
