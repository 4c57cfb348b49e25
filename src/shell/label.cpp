#include "label.h"

#include <QEvent>

namespace corvalen {

Label::Label(const QString &name, const QString &caption, QWidget *parent) : QLabel(caption, parent)
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    resize(sizeHint());
}

void Label::setAutoSize(bool autoSize)
{
    autoSize_ = autoSize;
    if (autoSize_)
        resize(sizeHint());
}

void Label::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // Another font needs another height as well as width: a label kept at its declared
    // height would cut off the descenders.
    if (autoSize_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        resize(sizeHint());
}

} // namespace corvalen
