#pragma once

#include <QString>

namespace corvalen {

class CodePage;

// The text of the error box: a period is appended when the message's last character, as a
// byte of the code page, sorts after '.', so "...file x" gets one and "...failed!" does not.
QString errorBoxText(const QString &message, const CodePage &codePage);

} // namespace corvalen
