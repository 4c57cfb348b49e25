#pragma once

#include <QString>
#include <QStringView>

namespace corvalen {

// A CR that is no line break and a NUL stay in the text as they are, and are drawn as visible
// marks: a font draws either as nothing, and a text layout would break the line at a CR.
inline constexpr char16_t crMark = u'\u240D';  // SYMBOL FOR CARRIAGE RETURN
inline constexpr char16_t nulMark = u'\u2400'; // SYMBOL FOR NULL

// Text as it is laid out: CR and NUL as their marks.
QString toDisplayText(QStringView text);

} // namespace corvalen
