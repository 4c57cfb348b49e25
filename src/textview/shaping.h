#pragma once

#include <QFont>
#include <QStringView>
#include <QTextLayout>

namespace corvalen {

// Letters of the simple scripts (Latin, Greek, Cyrillic, Armenian, and the symbols around
// them) are laid out without shaping: a layout then costs a fraction of a shaped one, and all
// shaping adds there is kerning and ligatures, which a plain-text view does without. Where a
// script needs it (combining marks, joining, reordering, joiners, surrogate pairs), the run,
// with the character a mark or joiner sits on, is shaped as before. Whether a character
// is shaped depends only on it and its neighbours, so any two layouts of the same text wrap it
// alike, however far each reaches.
bool needsShaping(char16_t c);

// The font the simple runs are laid out in.
QFont unshapedFont(const QFont &font);

// The runs of a text laid out in the unshaped font that need the shaping back, as formats.
QList<QTextLayout::FormatRange> shapedRuns(QStringView text, const QFont &font);
// The same set on a layout that has no formats of its own.
void shapeWhereNeeded(QTextLayout &layout);

} // namespace corvalen
