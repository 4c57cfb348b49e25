#pragma once

#include "document/textstore.h"

#include <QAccessible>
#include <functional>

namespace corvalen {

// A unit of text, [start, end).
struct TextSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const TextSpan &) const = default;
};

// The units of text a screen reader reads at a position, as AT-SPI defines them; each reads
// only the text around the position. At the end of the text there is no character, and the
// other units are the last ones.
//
// A character is a grapheme cluster.
TextSpan characterSpanAt(const TextStore &store, qsizetype pos);
// The character that ends at pos; empty at the start.
TextSpan characterSpanBefore(const TextStore &store, qsizetype pos);
// A word runs from one stop of the caret's word movement to the next, the blanks after it
// included: where Ctrl+Right lands, the word it passed over ends. A line break is a word.
TextSpan wordSpanAt(const TextStore &store, qsizetype pos);
// A sentence within its paragraph, its line break included.
TextSpan sentenceSpanAt(const TextStore &store, qsizetype pos);
// A paragraph with its line break.
TextSpan paragraphSpanAt(const TextStore &store, qsizetype pos);

// The line of a position, its line break included, as the widget lays it out; caretSide asks
// for the caret's line when pos is the caret's position at a wrap.
using LineAt = std::function<TextSpan(qsizetype pos, bool caretSide)>;

// The unit of a kind at, before and after a position, as a text interface answers: {-1, -1}
// outside the text, an empty span at the text's start or end where there is none.
TextSpan unitAt(const TextStore &store, QAccessible::TextBoundaryType type, qsizetype pos,
                const LineAt &lineAt);
TextSpan unitBefore(const TextStore &store, QAccessible::TextBoundaryType type, qsizetype pos,
                    const LineAt &lineAt);
TextSpan unitAfter(const TextStore &store, QAccessible::TextBoundaryType type, qsizetype pos,
                   const LineAt &lineAt);

} // namespace corvalen
