#include "label.h"

#include <QEvent>

namespace corvalen {

Label::Label(const QString &name, const QString &caption, QWidget *parent) : QLabel(caption, parent)
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    adjustToText();
}

void Label::setAutoSize(bool on)
{
    autoSize_ = on;
    adjustToText();
}

void Label::setCaption(const QString &caption)
{
    setText(caption);
    adjustToText();
}

void Label::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new font (the application's, or the parent's) needs another height as well as width:
    // a label kept at its declared height would cut off the descenders.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        adjustToText();
}

void Label::adjustToText()
{
    if (autoSize_)
        resize(sizeHint());
}

} // namespace corvalen
