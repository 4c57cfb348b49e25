#include "toolbar.h"

#include "accessibletext.h"
#include "base/hooks.h"
#include "commands/hints.h"
#include "commands/imagelist.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace corvalen {

namespace {

// A separator's width where its form does not say, in pixels.
constexpr int defaultSeparatorWidth = 8;

} // namespace

ToolButton::ToolButton(const QString &name, const DeclaredValues &declared, Style style)
    : style_(style)
{
    setObjectName(name);
    link_.declare(LinkedKind::ToolButton, name, declared);
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(16, 16));
    if (style_ == Style::Separator) {
        declaredWidth = defaultSeparatorWidth;
        setEnabled(false);
    }
    connect(this, &QToolButton::clicked, this, [this] { guard([this] { link_.click(this); }); });
    refresh();
}

void ToolButton::setAction(Command *command)
{
    if (link_.command())
        disconnect(link_.command(), nullptr, this, nullptr);
    link_.link(command);
    if (command)
        connect(command, &Command::changed, this, &ToolButton::refresh);
    refresh();
}

void ToolButton::setImages(ImageList *images)
{
    images_ = images;
    refresh();
}

QString ToolButton::tooltip() const
{
    const Command *command = link_.command();
    return tooltipText(link_.hint(), command ? command->shortCut() : scNone);
}

void ToolButton::refresh()
{
    if (style_ == Style::Separator)
        return;
    // The caption is never drawn, but a screen reader reads it, and the hint as description.
    setAccessibleName(accessibleCaption(link_.caption()));
    setAccessibleDescription(link_.hint());
    setIcon(images_ ? images_->icon(link_.imageIndex()) : QIcon());
    setEnabled(link_.isEnabled());
    if (parentWidget()) // an unparented widget would show as a window of its own
        setVisible(link_.isVisible());
    setChecked(link_.isChecked());
}

bool ToolButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = style_ == Style::Separator ? QString() : tooltip();
        if (text.isEmpty() || !hints().show) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // The toolkit puts the tip 16 px below and 2 px right of the point: aim 20 px below.
        QToolTip::showText(help->globalPos() + QPoint(-2, 4), text, this, rect(),
                           hints().hidePause);
        return true;
    }
    return QToolButton::event(event);
}

void ToolButton::paintEvent(QPaintEvent *event)
{
    if (style_ == Style::Separator)
        return; // a separator on a raised toolbar is an empty gap
    QToolButton::paintEvent(event);
}

ToolBar::ToolBar(const QString &name, QWidget *parent) : QWidget(parent), row_(new QWidget(this))
{
    setObjectName(name);
}

void ToolBar::addItem(QWidget *item, int width)
{
    item->setParent(row_);
    items_.push_back(item);
    widths_.push_back(width);
    if (auto *button = qobject_cast<ToolButton *>(item))
        button->setImages(images);
    else
        item->show();
    relayout();
}

void ToolBar::relayout()
{
    std::vector<int> widths;
    widths.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        auto *button = qobject_cast<ToolButton *>(items_[i]);
        if (button)
            widths.push_back(button->style() == ToolButton::Style::Separator ? button->declaredWidth
                                                                             : buttonWidth);
        else
            widths.push_back(widths_[i]);
    }
    ToolbarMetrics metrics;
    metrics.indent = indent;
    metrics.buttonHeight = buttonHeight;
    // Rows after the first lie below the toolbar's fixed height, out of sight.
    row_->setGeometry(0, 0, width(), metrics.top + metrics.buttonHeight);
    const std::vector<QRect> rects = placeToolbarItems(widths, width(), metrics);
    for (size_t i = 0; i < items_.size(); ++i)
        items_[i]->setGeometry(rects[i]);
}

void ToolBar::resizeEvent(QResizeEvent *)
{
    relayout();
}

void ToolBar::paintEvent(QPaintEvent *)
{
    // An etched line along the top edge: a dark line over a light one.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
}

} // namespace corvalen
