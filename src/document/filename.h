#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvalen {

// File names are bytes; Qt turns every byte that is not valid UTF-8 into U+FFFD, so that a
// name with such bytes could be neither listed nor opened. These two convert names without
// losing a byte: valid UTF-8 as Qt reads it, and each other byte 0x80-0xFF as the lone low
// surrogate U+DC80-U+DCFF, which valid UTF-8 never yields.
QString fileNameText(QByteArrayView bytes);
// The bytes of a name: the inverse of fileNameText. A surrogate that does not stand for a
// byte becomes U+FFFD's bytes, as Qt writes it.
QByteArray fileNameBytes(QStringView name);

} // namespace corvalen
