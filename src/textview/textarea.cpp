/*
 * Cross-casts a widget to the interface; null for null or other widgets.
 */
#include "textarea.h"

#include <QWidget>

namespace corvalen {

TextArea *TextArea::fromWidget(QWidget *widget)
{
    return dynamic_cast<TextArea *>(widget);
}

} // namespace corvalen
