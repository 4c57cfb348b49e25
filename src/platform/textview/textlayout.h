#pragma once

#include "textstore.h"

#include <QFont>
#include <QTextLayout>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvalen {

// A paragraph up to this long is laid out whole. A longer one is cut into segments, each
// laid out on its own and starting a visual line: a segment ends at the first word start
// after segmentMin characters, or at segmentMax characters when there is none; so no layout
// ever holds more than segmentMax characters, and a cut depends only on the text before it.
inline constexpr qsizetype segmentMin = 2048;
inline constexpr qsizetype segmentMax = 4096;

// Whether a line may wrap after c (a no-break space keeps its neighbours together).
bool isWrapSpace(QChar c);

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
};

// Wraps the text of a store at a width, computing only what is asked for: the segments and
// layouts around the positions the view looks at. Layouts and the cuts of long paragraphs are
// kept between calls and carried over edits.
class TextLayouter {
public:
    explicit TextLayouter(const TextStore &store);

    void setFont(const QFont &font);
    const QFont &font() const { return font_; }
    void setWidth(qreal width);
    qreal width() const { return width_; }

    Segment segmentAt(qsizetype pos);
    std::optional<Segment> segmentAfter(const Segment &segment);
    std::optional<Segment> segmentBefore(const Segment &segment);
    // The laid-out segment; lines stacked from y 0. Valid until the next edit or call.
    QTextLayout &layout(const Segment &segment);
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

    // The store changed as described; cached cuts and layouts are moved or dropped.
    void textChanged(const TextStore::Change &change);
    void invalidate();

private:
    struct Cuts {
        qsizetype start = 0; // the paragraph
        qsizetype end = 0;
        std::vector<qsizetype> starts; // segment starts, from the paragraph start on
        bool complete = false;
    };
    struct Laid {
        qsizetype end = 0;
        std::unique_ptr<QTextLayout> layout;
        qreal height = 0;
    };

    std::unique_ptr<QTextLayout> build(const Segment &segment, int composeAt,
                                       const QString &composing,
                                       const QList<QTextLayout::FormatRange> &formats);
    static qreal lineStack(QTextLayout &layout);
    qsizetype nextCut(qsizetype from, qsizetype paragraphEnd) const;
    Cuts &cutsOf(qsizetype paragraphStart, qsizetype paragraphEnd);
    void extend(Cuts &cuts, qsizetype upTo);
    VisualLine lineOf(const Segment &segment, int index);

    const TextStore &store_;
    QFont font_;
    qreal width_ = 100;
    std::vector<Cuts> cuts_; // the most recently used first
    std::map<qsizetype, Laid> laid_;
};

// Word movement over the store, as the caret moves with Ctrl and the arrows: to the start of
// the next word, or back to the start of this or the previous one. A line break is a stop of
// its own.
qsizetype nextWordPosition(const TextStore &store, qsizetype pos);
qsizetype previousWordPosition(const TextStore &store, qsizetype pos);
// The word (or run of blanks, or punctuation mark) at pos, for a double click.
std::pair<qsizetype, qsizetype> wordAt(const TextStore &store, qsizetype pos);

} // namespace corvalen
