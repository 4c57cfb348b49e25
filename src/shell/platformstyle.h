#pragma once

#include <QIcon>
#include <QProxyStyle>
#include <map>
#include <utility>

namespace corvalen {

// Carries the hint timing to the toolkit, keeps the menu bar away from the Alt key, marks the
// focused push button and hands out each standard icon once.
class PlatformStyle : public QProxyStyle {
public:
    // The base style draws a default button as it draws a focused one, and marks the focus
    // only once it has moved by key: a keyboard user could not tell which button Return and
    // Space press. A focused button shows a dotted frame inside its edge, always.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override;
    // The base style makes a new icon each time it is asked, and every file dialog and button
    // box asks again; the pixmaps painted of each new icon stay in the toolkit's pixmap cache
    // under keys no later dialog uses, so each Open or Save left some kilobytes behind. One
    // icon per picture and direction makes the cache keys repeat.
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                       const QWidget *widget) const override;

private:
    mutable std::map<std::pair<StandardPixmap, Qt::LayoutDirection>, QIcon> icons_;
};

} // namespace corvalen
