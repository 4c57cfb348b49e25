#include "platformstyle.h"

#include "commands/hints.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

namespace corvalen {

namespace {

// An icon read the first time it is drawn or asked about. The base style reads its icons
// from picture files whose format it finds out, which loads every image plugin; the menu bar
// asks for its extension arrow as it is made, and shows it only once its menus do not fit.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : make_(std::move(make)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    // Sizes here are device pixels: the toolkit asks for the logical size times the scale.
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    void addPixmap(const QPixmap &pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        icon().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString &fileName, const QSize &size, QIcon::Mode mode,
                 QIcon::State state) override
    {
        icon().addFile(fileName, size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("corvalen.deferred"); }
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }

private:
    QIcon &icon()
    {
        if (!icon_)
            icon_ = make_();
        return *icon_;
    }

    std::function<QIcon()> make_;
    std::optional<QIcon> icon_;
};

} // namespace

void PlatformStyle::drawControl(ControlElement element, const QStyleOption *option,
                                QPainter *painter, const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_PushButton || !(option->state & State_HasFocus))
        return;
    const QRect frame = option->rect.adjusted(4, 4, -5, -5);
    if (frame.width() < 2 || frame.height() < 2)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
    painter->drawRect(frame);
    painter->restore();
}

int PlatformStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                             QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_ToolTip_WakeUpDelay:
        return hints().pause;
    case SH_MenuBar_AltKeyNavigation:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QIcon PlatformStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                  const QWidget *widget) const
{
    // An option may ask for a state or palette of its own; those are rare and go as asked.
    if (option)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    const Qt::LayoutDirection direction =
        widget ? widget->layoutDirection() : QGuiApplication::layoutDirection();
    // A deferred icon is not asked whether it is null: that would read it.
    const bool deferred = standardIcon == SP_ToolBarHorizontalExtensionButton;
    const auto [found, made] = icons_.try_emplace({standardIcon, direction});
    QIcon &icon = found->second;
    if (!made && (deferred || !icon.isNull()))
        return icon;
    if (deferred) {
        // The icon may outlive this style; the application's style at the time reads it then.
        icon = QIcon(
            new DeferredIconEngine([self = QPointer<const PlatformStyle>(this), standardIcon] {
                return self ? self->QProxyStyle::standardIcon(standardIcon, nullptr, nullptr)
                            : QApplication::style()->standardIcon(standardIcon);
            }));
    } else {
        icon = QProxyStyle::standardIcon(standardIcon, option, widget);
    }
    return icon;
}

} // namespace corvalen
