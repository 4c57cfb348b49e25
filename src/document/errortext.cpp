/*
 * Decides whether a message for the error box gets a closing period.
 */
#include "errortext.h"

#include "codepage.h"

namespace corvalen {

QString errorBoxText(const QString &message, const CodePage &codePage)
{
    if (message.isEmpty())
        return message;
    qsizetype last = message.size() - 1;
    if (last > 0 && message.at(last).isLowSurrogate() && message.at(last - 1).isHighSurrogate())
        --last;
    const QByteArray byte = codePage.encode(QStringView(message).mid(last));
    // Compared unsigned: where char is signed, bytes from 0x80 up would sort before '.'.
    if (!byte.isEmpty() && static_cast<unsigned char>(byte.at(0)) > '.')
        return message + u'.';
    return message;
}

} // namespace corvalen
