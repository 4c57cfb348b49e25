#pragma once

#include <QString>
#include <QStringView>

namespace corvalen {

// A CR that is no line break and a NUL are kept in the text area as visible marks, because
// the text control would otherwise turn a CR into a line break and draw a NUL as nothing.
inline constexpr char16_t crMark = u'\u240D';  // SYMBOL FOR CARRIAGE RETURN
inline constexpr char16_t nulMark = u'\u2400'; // SYMBOL FOR NULL

// Text for the control: CR and NUL as their marks.
QString toDisplayText(QStringView text);
// The control's text as the document holds it: marks back to CR and NUL.
QString fromDisplayText(QStringView text);
// Clipboard text as pasted: CR LF pairs are line breaks, any other CR stays a CR.
QString pastedDisplayText(QStringView clipboardText);

} // namespace corvalen
