/*
 * Measures and paints a message with one shared line-breaking routine, and swaps the resulting
 * widget into a message box. sizeHint, heightForWidth and paintEvent each build a fresh
 * QTextLayout from the text and the current font and pass it through layOut, so the height the
 * grid reserves matches the lines later drawn. Nothing is cached between the calls.
 */
#include "messagetext.h"

#include "textview/wraprule.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <cmath>

namespace corvalen {

namespace {

// What a text layout takes as line breaks.
QString withLineSeparators(QString text)
{
    return text.replace(u'\n', QChar::LineSeparator);
}

// The widest line the box gives its text: the width a message box wraps at, half the screen
// and at most 500 pixels.
int widestLine(const QWidget *widget)
{
    const QScreen *screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().width() : 1024;
    return std::max(1, std::min(available / 2, 500));
}

int layoutHeight(const QTextLayout &layout)
{
    // Lines are stacked from y = 0, so the bottom of the last one is the whole height; rounding up
    // keeps a fractional last pixel row.
    if (layout.lineCount() == 0)
        return 0;
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return int(std::ceil(last.y() + last.height()));
}

} // namespace

MessageText::MessageText(const QString &text, QWidget *parent) : QWidget(parent), text_(text)
{
    setObjectName(QStringLiteral("MessageText"));
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MessageText::layOut(QTextLayout &layout, qreal width)
{
    QTextOption option;
    option.setWrapMode(lineWrapMode);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // Each line needs its width before the next createLine, because that width settles where the
    // next line starts. An invalid line means the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

QSize MessageText::sizeHint() const
{
    QTextLayout unbroken(withLineSeparators(text_), font());
    // At this width only the line separators end a line, so the widest natural width is what the
    // message needs unwrapped. A message needing 320 pixels gets 320; one needing 900 is cut to
    // widestLine and wraps.
    layOut(unbroken, 1e9);
    qreal natural = 0;
    for (int i = 0; i < unbroken.lineCount(); ++i)
        natural = std::max(natural, unbroken.lineAt(i).naturalTextWidth());
    const int width = std::min(int(std::ceil(natural)), widestLine(this));
    return {width, heightForWidth(width)};
}

int MessageText::heightForWidth(int width) const
{
    QTextLayout layout(withLineSeparators(text_), font());
    layOut(layout, std::max(width, 1));
    return layoutHeight(layout);
}

void MessageText::paintEvent(QPaintEvent *)
{
    QTextLayout layout(withLineSeparators(text_), font());
    layOut(layout, std::max(width(), 1));
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Centred beside the icon, as the box's own label is.
    layout.draw(&painter, QPointF(0, std::max(0, (height() - layoutHeight(layout)) / 2)));
}

void breakLongWords(QMessageBox &box)
{
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    const int index = label && grid ? grid->indexOf(label) : -1;
    if (index < 0)
        return; // not the box this was made for: leave it as it is
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    // The text is copied here once, so the box's text has to be set before this call.
    auto *text = new MessageText(box.text(), &box);
    text->setFont(label->font());
    text->setPalette(label->palette());
    // Hidden, not deleted: the label still belongs to the box, and the new widget takes over its
    // grid cell and span.
    label->hide();
    grid->addWidget(text, row, column, rowSpan, columnSpan);
}

} // namespace corvalen
