#pragma once

#include <QChar>
#include <QTextOption>

namespace corvalen {

// Where a line of text may wrap, in the text area and in the error box alike: after a blank
// and at the other breaks the toolkit's line breaking allows, and anywhere inside a word wider
// than the line. A no-break space (U+00A0, the figure space U+2007, the narrow U+202F) is no
// blank: it keeps its neighbours on one line.
inline constexpr QTextOption::WrapMode lineWrapMode = QTextOption::WrapAtWordBoundaryOrAnywhere;

// Whether c is a blank a line may wrap after, as the toolkit's line breaking reads it; where
// the text area cuts a long paragraph cheaply, and where its caret stops at a line's end. A
// line break (LF) ends the paragraph instead.
bool isWrapSpace(QChar c);

} // namespace corvalen
