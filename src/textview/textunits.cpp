/*
 * Answers which stretch of text a character, word, sentence, paragraph or line covers at, before
 * or after a position. The three entry points check the position and pass it to one dispatcher,
 * which calls a span function or, for lines, the caller's callback. The neighbouring unit is found
 * from the edge of the unit at the position. Nothing is kept between calls.
 */
#include "textunits.h"

#include "textlayout.h"

#include <QTextBoundaryFinder>

namespace corvalen {

namespace {

constexpr TextSpan outside{-1, -1};

// Only the line case uses caretSide; a kind without a case of its own gets the whole text.
TextSpan unitOf(const TextStore &store, QAccessible::TextBoundaryType type, qsizetype pos,
                bool caretSide, const LineAt &lineAt)
{
    switch (type) {
    case QAccessible::CharBoundary:
        return characterSpanAt(store, pos);
    case QAccessible::WordBoundary:
        return wordSpanAt(store, pos);
    case QAccessible::SentenceBoundary:
        return sentenceSpanAt(store, pos);
    case QAccessible::ParagraphBoundary:
        return paragraphSpanAt(store, pos);
    case QAccessible::LineBoundary:
        return lineAt(pos, caretSide);
    case QAccessible::NoBoundary:
        break;
    }
    return {0, store.size()};
}

// How far around a position a sentence or a grapheme cluster is looked for.
constexpr qsizetype sentenceReach = 4096;
constexpr qsizetype clusterReach = 32;

} // namespace

TextSpan characterSpanAt(const TextStore &store, qsizetype pos)
{
    const qsizetype size = store.size();
    if (pos >= size)
        return {size, size};
    const QString window = store.text(pos, std::min(clusterReach, size - pos));
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, window);
    const qsizetype next = clusters.toNextBoundary();
    // The cluster is measured from pos even if pos lies inside one, and is cut at the window's
    // end. The fallback of one keeps the span from being empty.
    return {pos, pos + (next > 0 ? next : 1)};
}

TextSpan characterSpanBefore(const TextStore &store, qsizetype pos)
{
    pos = std::min(pos, store.size());
    if (pos <= 0)
        return {0, 0};
    const qsizetype from = std::max<qsizetype>(0, pos - clusterReach);
    const QString window = store.text(from, pos - from);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, window);
    clusters.toEnd();
    const qsizetype previous = clusters.toPreviousBoundary();
    // Window offsets become text positions by adding from: at pos 100 the window starts at 68, so
    // a boundary at 31 gives {99, 100}.
    return {from + (previous >= 0 ? previous : window.size() - 1), pos};
}

TextSpan wordSpanAt(const TextStore &store, qsizetype pos)
{
    const qsizetype size = store.size();
    if (size == 0)
        return {0, 0};
    pos = std::clamp<qsizetype>(pos, 0, size - 1);
    qsizetype start = previousWordPosition(store, pos + 1);
    qsizetype end = nextWordPosition(store, start);
    // Steps on until the word reaches past pos; end > start stops the loop when the word search no
    // longer advances.
    while (end <= pos && end > start) {
        start = end;
        end = nextWordPosition(store, start);
    }
    return {std::min(start, pos), std::max(end, pos + 1)};
}

TextSpan paragraphSpanAt(const TextStore &store, qsizetype pos)
{
    const qsizetype line = store.lineOf(std::clamp<qsizetype>(pos, 0, store.size()));
    // The + 1 takes in the line break; the last line has none, so the end is capped at the text's
    // size.
    return {store.lineStart(line), std::min(store.lineEnd(line) + 1, store.size())};
}

TextSpan sentenceSpanAt(const TextStore &store, qsizetype pos)
{
    const TextSpan paragraph = paragraphSpanAt(store, pos);
    const qsizetype from = std::max(paragraph.start, pos - sentenceReach);
    const qsizetype to = std::min(paragraph.end, pos + sentenceReach);
    // An empty last paragraph ends here, before window.size() - 1 could become -1 as the clamp's
    // upper limit.
    if (from >= to)
        return {from, to};
    const QString window = store.text(from, to - from);
    QTextBoundaryFinder sentences(QTextBoundaryFinder::Sentence, window);
    sentences.setPosition(std::clamp<qsizetype>(pos - from, 0, window.size() - 1));
    const qsizetype start = sentences.isAtBoundary()
                                ? sentences.position()
                                : std::max<qsizetype>(0, sentences.toPreviousBoundary());
    // Looking back may have moved the finder, so the end is searched from start again.
    sentences.setPosition(start);
    const qsizetype end = sentences.toNextBoundary();
    return {from + start, end > start ? from + end : to};
}

TextSpan unitAt(const TextStore &store, QAccessible::TextBoundaryType type, qsizetype pos,
                const LineAt &lineAt)
{
    if (pos < 0 || pos > store.size())
        return outside;
    return unitOf(store, type, pos, true, lineAt);
}

TextSpan unitBefore(const TextStore &store, QAccessible::TextBoundaryType type, qsizetype pos,
                    const LineAt &lineAt)
{
    if (pos < 0 || pos > store.size())
        return outside;
    // Stepping back one code unit could land inside a cluster: after a surrogate pair at 0 to 2 it
    // would give {1, 2}, not {0, 2}.
    if (type == QAccessible::CharBoundary)
        return characterSpanBefore(store, pos);
    const TextSpan at = unitOf(store, type, pos, true, lineAt);
    return at.start > 0 ? unitOf(store, type, at.start - 1, false, lineAt) : TextSpan{};
}

TextSpan unitAfter(const TextStore &store, QAccessible::TextBoundaryType type, qsizetype pos,
                   const LineAt &lineAt)
{
    const qsizetype size = store.size();
    if (pos < 0 || pos > size)
        return outside;
    const TextSpan at = unitOf(store, type, pos, true, lineAt);
    // The end is exclusive, so it is already the next unit's first position.
    return at.end < size ? unitOf(store, type, at.end, false, lineAt) : TextSpan{size, size};
}

} // namespace corvalen
