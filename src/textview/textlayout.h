#pragma once

#include "controlmarks.h"
#include "document/document.h"
#include "document/textstore.h"
#include "shaping.h"

#include <QFont>
#include <QTextLayout>
#include <QTextOption>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvalen {

// A paragraph up to a span long is laid out whole. A longer one is laid out in segments of
// less than a span: a segment ends where the last line of a layout of the next span of
// characters begins, so its lines are the lines the whole paragraph would have and a cut
// cannot be seen. That layout is also the segment's own, its last line left out, so a cut
// costs no layout beyond the one shown. The span is a few rows' worth of characters at the
// width, from spanMin to segmentMax: a key lays out the segment it falls in again, and in a
// line without blanks every segment after it on screen. To jump into a huge paragraph
// without laying out everything before, the paragraph is first split cheaply at word starts
// every seamSpan characters or so (the seams), and the exact cuts run from the seam before.
// Only at a seam may a line end short, once in that many characters.
inline constexpr qsizetype segmentMin = 2048;
inline constexpr qsizetype segmentMax = 4096;
inline constexpr qsizetype spanMin = 1024;
inline constexpr qsizetype seamSpan = qsizetype(1) << 17;

// Whether the first strong character of the length characters from pos, outside isolates, is
// right-to-left, as QString::isRightToLeft() tells for their text.
bool startsRightToLeft(const TextStore &store, qsizetype pos, qsizetype length);

// Whether the glyphs of text keep inside the box of their line: Latin, Greek and Cyrillic
// letters do. Marks stack above and below it, and other scripts (and the symbols drawn for
// control characters) often come from fallback fonts with taller glyphs, which may reach into
// the lines around.
bool inkStaysInLine(QStringView text);

// A piece of one paragraph that is laid out as a unit.
struct Segment {
    qsizetype start = 0;
    qsizetype end = 0;
    bool endsParagraph = true;
    bool operator==(const Segment &) const = default;
};

// One visual line: a line of a segment's layout.
struct VisualLine {
    Segment segment;
    int index = 0;
    qsizetype start = 0; // text positions
    qsizetype end = 0;
    // The paragraph's last line, which ends at its line break (or the text's end).
    bool lastOfParagraph() const { return end == segment.end && segment.endsParagraph; }
};

// Wraps the text of a document at a width, computing only what is asked for: the segments and
// layouts around the positions the view looks at. Layouts and the cuts of long paragraphs are
// kept between calls and carried over the document's changes, which it follows on its own.
class TextLayouter {
public:
    explicit TextLayouter(const Document &document);
    TextLayouter(const TextLayouter &) = delete;
    TextLayouter &operator=(const TextLayouter &) = delete;

    void setFont(const QFont &font);
    const QFont &font() const { return font_; }
    void setWidth(qreal width);
    qreal width() const { return width_; }

    Segment segmentAt(qsizetype pos);
    std::optional<Segment> segmentAfter(const Segment &segment);
    std::optional<Segment> segmentBefore(const Segment &segment);
    // The laid-out segment; lines stacked from y 0. Valid until the next edit or call. Its
    // text may run on past the segment's end, into lines that belong to the next segment:
    // only the first lineCount() lines are the segment's, the others lie far below.
    QTextLayout &layout(const Segment &segment);
    int lineCount(const Segment &segment);
    qreal height(const Segment &segment);
    // The segment with text being composed at a position, laid out the same way; not kept.
    std::unique_ptr<QTextLayout> composingLayout(const Segment &segment, int at,
                                                 const QString &composing,
                                                 const QList<QTextLayout::FormatRange> &formats);

    // The visual line holding pos. At a wrap inside a paragraph the position belongs to the
    // line it starts, or with upstream to the line it ends.
    VisualLine lineAt(qsizetype pos, bool upstream = false);
    std::optional<VisualLine> lineAfter(const VisualLine &line);
    std::optional<VisualLine> lineBefore(const VisualLine &line);
    QTextLine textLine(const VisualLine &line) { return layout(line.segment).lineAt(line.index); }
    // Whether the ink of every line of the segment's layout stays in its line, asked once a
    // layout: every edit asks for each line on screen, before and after.
    bool inkStaysInLines(const Segment &segment);

    // Drops every layout and cut, as a new text or another font does.
    void invalidate();

    // The distance between seams; tests shorten it.
    void setSeamSpan(qsizetype span);
    // How many layouts were made so far.
    int layoutsMade() const { return layoutsMade_; }

private:
    // Cut positions from a start on; each is computed from the one before it.
    struct Chain {
        std::vector<qsizetype> starts; // starts.front() is the chain's start
        qsizetype end = 0;
        bool complete = false; // every cut up to end is known
    };
    // The seams of a long paragraph, and the exact cuts between each seam and the next.
    struct Cuts {
        qsizetype start = 0; // the paragraph
        qsizetype end = 0;
        Chain seams;
        std::map<qsizetype, Chain> exact; // by the seam they start at
    };
    struct Laid {
        qsizetype end = 0;
        std::unique_ptr<QTextLayout> layout;
        qreal height = 0;
        int lines = 0; // the segment's own lines, the first of the layout's
        // The segment is a whole paragraph: its bounds answer segmentAt() without the store.
        bool wholeParagraph = false;
        std::optional<bool> inkStays; // inkStaysInLine() of the layout's text, once asked
    };
    using NextCut = std::function<qsizetype(qsizetype from, qsizetype end)>;

    // The text changed as described; cached cuts and layouts are moved or dropped.
    void textChanged(const TextStore::Change &change);

    std::unique_ptr<QTextLayout> build(const Segment &segment, int composeAt,
                                       const QString &composing,
                                       const QList<QTextLayout::FormatRange> &formats);
    std::unique_ptr<QTextLayout> layOut(qsizetype from, qsizetype length) const;
    // The index of the layout's first line that starts at or after local, or its line count.
    static int firstLineFrom(const QTextLayout &layout, qsizetype local);
    Laid &keep(qsizetype start, qsizetype end, std::unique_ptr<QTextLayout> layout, int lines,
               bool whole);
    QTextOption option(qsizetype paragraphStart) const;
    void updateSpan();
    bool startsParagraph(qsizetype pos) const;
    qsizetype paragraphStartOf(qsizetype pos) const;
    Laid &laid(const Segment &segment);
    std::map<qsizetype, Laid>::iterator eraseLaid(std::map<qsizetype, Laid>::iterator it);
    static qreal lineStack(QTextLayout &layout, int lines);
    qsizetype wordStartCut(qsizetype from, qsizetype end, qsizetype min, qsizetype max) const;
    qsizetype nextSeam(qsizetype from, qsizetype end) const;
    qsizetype nextExactCut(qsizetype from, qsizetype end);
    static void extend(Chain &chain, qsizetype upTo, const NextCut &next);
    static void followEdit(Chain &chain, const TextStore::Change &change, qsizetype window,
                           qsizetype maxSpan, const NextCut &next);
    void followEdit(Cuts &cuts, const TextStore::Change &change);
    Cuts &cutsOf(qsizetype paragraphStart, qsizetype paragraphEnd);
    VisualLine lineOf(const Segment &segment, int index);

    const TextStore &store_;
    QFont font_;
    // What layouts are made in: unshaped, with the marks' font after it.
    QFont plainFont_ = markedFont(unshapedFont(font_));
    qreal width_ = 100;
    qsizetype seamSpan_ = seamSpan;
    qsizetype span_ = spanMin; // the characters a cut is found in, as font and width give
    std::vector<Cuts> cuts_;   // the most recently used first
    std::map<qsizetype, Laid> laid_;
    // The layout last asked for: the walks over the lines ask for the same one many times.
    std::map<qsizetype, Laid>::iterator lastLaid_ = laid_.end();
    qsizetype laidCharacters_ = 0;
    mutable int layoutsMade_ = 0;
    Document::Subscription following_;
};

// Word movement over the store, as the caret moves with Ctrl and the arrows: to the start of
// the next word, or back to the start of this or the previous one. A line break is a stop of
// its own.
qsizetype nextWordPosition(const TextStore &store, qsizetype pos);
qsizetype previousWordPosition(const TextStore &store, qsizetype pos);
// The word (or run of blanks, or punctuation mark) at pos, for a double click.
std::pair<qsizetype, qsizetype> wordAt(const TextStore &store, qsizetype pos);

} // namespace corvalen
