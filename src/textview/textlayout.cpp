#include "textlayout.h"

#include "controlmarks.h"
#include "shaping.h"
#include "wraprule.h"

#include <QFontMetricsF>
#include <QTextOption>
#include <algorithm>
#include <cstdint>

namespace corvalen {

namespace {

constexpr std::size_t keptCuts = 4;
// Layouts kept between calls: a few screens of them, in number and in characters, as a laid
// out character costs far more than a stored one.
constexpr std::size_t keptLayouts = 256;
constexpr qsizetype keptLayoutCharacters = 1 << 17;
// After an edit, cuts are recomputed until they meet the old ones again; beyond this many the
// rest is left to be computed when it is looked at. In a line without blanks they never meet:
// every cut after a typed character moves, and only those on screen are worth a layout.
constexpr int cutsRecomputed = 4;

// Reads the store through a window of text, so that scanning costs a copy per window and
// not a search per character.
class Chars {
public:
    explicit Chars(const TextStore &store) : store_(store) {}
    QChar at(qsizetype pos)
    {
        if (pos < start_ || pos >= start_ + window_.size()) {
            start_ = std::max<qsizetype>(0, pos - 2048);
            window_ = store_.text(start_, 4096);
        }
        return window_[pos - start_];
    }
    qsizetype size() const { return store_.size(); }

private:
    const TextStore &store_;
    qsizetype start_ = 0;
    QString window_;
};

bool isWordSeparator(QChar c)
{
    switch (c.unicode()) {
    case '.':
    case ',':
    case '?':
    case '!':
    case '@':
    case '#':
    case '$':
    case ':':
    case ';':
    case '-':
    case '<':
    case '>':
    case '[':
    case ']':
    case '(':
    case ')':
    case '{':
    case '}':
    case '=':
    case '/':
    case '+':
    case '%':
    case '&':
    case '^':
    case '*':
    case '\'':
    case '"':
    case '`':
    case '~':
    case '|':
    case '\\':
        return true;
    default:
        return false;
    }
}

bool isBlank(QChar c)
{
    return c != u'\n' && c.isSpace();
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

} // namespace

// Read in small windows, as the character that decides is usually the first letter.
bool startsRightToLeft(const TextStore &store, qsizetype pos, qsizetype length)
{
    const qsizetype end = std::min(pos + length, store.size());
    constexpr qsizetype window = 128;
    int isolates = 0;
    while (pos < end) {
        QString chunk = store.text(pos, std::min(window, end - pos));
        // A pair split by the window's end is read whole with the next window.
        if (chunk.size() > 1 && chunk.back().isHighSurrogate() && pos + chunk.size() < end)
            chunk.chop(1);
        pos += chunk.size();
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            // A character beyond 16 bits counts as one, a lone half of a pair as no letter.
            char32_t c = chunk[i].unicode();
            if (QChar::isSurrogate(c)) {
                if (QChar::isHighSurrogate(c) && i + 1 < chunk.size() &&
                    chunk[i + 1].isLowSurrogate()) {
                    c = QChar::surrogateToUcs4(chunk[i], chunk[i + 1]);
                    ++i;
                } else {
                    c = QChar::ReplacementCharacter;
                }
            }
            switch (QChar::direction(c)) {
            case QChar::DirRLI:
            case QChar::DirLRI:
            case QChar::DirFSI:
                ++isolates;
                break;
            case QChar::DirPDI:
                if (isolates > 0)
                    --isolates;
                break;
            case QChar::DirL:
                if (isolates == 0)
                    return false;
                break;
            case QChar::DirR:
            case QChar::DirAL:
                if (isolates == 0)
                    return true;
                break;
            default:
                break;
            }
        }
    }
    return false;
}

TextLayouter::TextLayouter(const Document &document)
    : store_(document.text()), following_(document.subscribe([this](const DocumentChange &change) {
          if (change.newText)
              invalidate();
          else
              textChanged(change);
      }))
{
}

void TextLayouter::setFont(const QFont &font)
{
    if (font == font_)
        return;
    font_ = font;
    plainFont_ = markedFont(unshapedFont(font));
    updateSpan();
    invalidate(); // the exact cuts follow the lines
}

void TextLayouter::setWidth(qreal width)
{
    width = std::max<qreal>(width, 1);
    if (width == width_)
        return;
    width_ = width;
    updateSpan();
    invalidate();
}

void TextLayouter::updateSpan()
{
    // Four rows of average letters: the layout that finds a cut then holds some lines, and
    // one whose single line holds it all is rare, as its cut falls at a word start instead.
    const qreal letter = std::max<qreal>(QFontMetricsF(font_).averageCharWidth(), 1);
    span_ = std::clamp<qsizetype>(qsizetype(4 * width_ / letter), spanMin, segmentMax);
}

void TextLayouter::setSeamSpan(qsizetype span)
{
    seamSpan_ = std::max(span, segmentMax);
    invalidate();
}

void TextLayouter::invalidate()
{
    laid_.clear();
    lastLaid_ = laid_.end();
    laidCharacters_ = 0;
    cuts_.clear();
}

qsizetype TextLayouter::wordStartCut(qsizetype from, qsizetype end, qsizetype min,
                                     qsizetype max) const
{
    if (end - from <= max)
        return end;
    // Candidates from + min .. from + max, each with the character before it; read in small
    // windows, as a blank is usually near.
    const qsizetype first = from + min;
    const qsizetype last = from + max;
    constexpr qsizetype window = 256;
    QChar before = store_.at(first - 1);
    // Without a blank, the cut goes where the few characters before it hash to a mark: a
    // place of the text, not of the distance from the cut before, so that after an edit the
    // cuts behind it fall where they fell, moved with their text, and need no new search.
    std::uint64_t recent = 0; // the last four characters, 16 bits each
    for (qsizetype k = std::max<qsizetype>(first - 4, 0); k < first - 1; ++k)
        recent = recent << 16 | store_.at(k).unicode();
    recent = recent << 16 | before.unicode();
    qsizetype marked = -1;
    for (qsizetype at = first; at <= last; at += window) {
        const QString chunk = store_.text(at, std::min(window, last + 1 - at));
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            const QChar c = chunk[i];
            if (isWrapSpace(before) && !isWrapSpace(c))
                return at + i;
            if (marked < 0 && (recent * 0x9E3779B97F4A7C15u) >> 56 == 0 && !c.isLowSurrogate() &&
                !c.isMark())
                marked = at + i;
            before = c;
            recent = recent << 16 | c.unicode();
        }
    }
    if (marked >= 0)
        return marked;
    // No blank and no mark: cut inside the word, but not inside a character or before a
    // combining mark.
    qsizetype cut = last;
    while (cut > first && (store_.at(cut).isLowSurrogate() || store_.at(cut).isMark()))
        --cut;
    return cut;
}

qsizetype TextLayouter::nextSeam(qsizetype from, qsizetype end) const
{
    return wordStartCut(from, end, seamSpan_, seamSpan_ + segmentMin);
}

qsizetype TextLayouter::nextExactCut(qsizetype from, qsizetype end)
{
    if (end - from <= span_)
        return end;
    // The layout this cut was found in before, moved here with its text, finds it again: after
    // a key the cuts further on are looked for again, and their text did not change.
    if (const auto it = laid_.find(from); it != laid_.end() && !it->second.wholeParagraph) {
        const QTextLayout &kept = *it->second.layout;
        const int last = kept.lineCount() - 1;
        const qsizetype lastStart = last > 0 ? kept.lineAt(last).textStart() : 0;
        if (lastStart > 0 && it->second.end == from + lastStart && kept.text().size() == span_ &&
            kept.text() == toDisplayText(store_.text(from, span_))) {
            lastLaid_ = it;
            return from + lastStart;
        }
    }
    // Every line of this layout but the last is a line of the whole paragraph: greedy wrapping
    // decides a line by the text from its start on, and the last may be cut short here. Those
    // lines are the segment's, so the layout is kept for it.
    std::unique_ptr<QTextLayout> layout = layOut(from, span_);
    const int last = layout->lineCount() - 1;
    const qsizetype lastStart = last > 0 ? layout->lineAt(last).textStart() : 0;
    if (lastStart > 0) {
        keep(from, from + lastStart, std::move(layout), last, false);
        return from + lastStart;
    }
    // So wide that one line holds the whole layout: any word start will do.
    return wordStartCut(from, end, span_ / 2, span_);
}

void TextLayouter::extend(Chain &chain, qsizetype upTo, const NextCut &next)
{
    while (!chain.complete && chain.starts.back() <= upTo) {
        const qsizetype cut = next(chain.starts.back(), chain.end);
        if (cut >= chain.end)
            chain.complete = true;
        else
            chain.starts.push_back(cut);
    }
}

TextLayouter::Cuts &TextLayouter::cutsOf(qsizetype paragraphStart, qsizetype paragraphEnd)
{
    auto it = std::find_if(cuts_.begin(), cuts_.end(), [&](const Cuts &c) {
        return c.start == paragraphStart && c.end == paragraphEnd;
    });
    if (it == cuts_.end()) {
        if (cuts_.size() >= keptCuts)
            cuts_.pop_back();
        Cuts cuts{paragraphStart, paragraphEnd, Chain{{paragraphStart}, paragraphEnd, false}, {}};
        cuts_.insert(cuts_.begin(), std::move(cuts));
    } else if (it != cuts_.begin()) {
        std::rotate(cuts_.begin(), it, it + 1);
    }
    return cuts_.front();
}

Segment TextLayouter::segmentAt(qsizetype pos)
{
    pos = std::clamp<qsizetype>(pos, 0, store_.size());
    // A paragraph laid out whole knows its bounds.
    if (auto it = laid_.upper_bound(pos); it != laid_.begin()) {
        --it;
        if (it->second.wholeParagraph && pos <= it->second.end)
            return {it->first, it->second.end, true};
    }
    const qsizetype line = store_.lineOf(pos);
    const qsizetype start = store_.lineStart(line);
    const qsizetype end = store_.lineEnd(line);
    if (end - start <= span_)
        return {start, end, true};
    Cuts &cuts = cutsOf(start, end);
    extend(cuts.seams, pos, [this](qsizetype from, qsizetype to) { return nextSeam(from, to); });
    const auto seam = std::upper_bound(cuts.seams.starts.begin(), cuts.seams.starts.end(), pos);
    const qsizetype seamStart = *(seam - 1);
    const qsizetype seamEnd = seam == cuts.seams.starts.end() ? end : *seam;
    Chain &exact = cuts.exact[seamStart];
    if (exact.starts.empty() || exact.end != seamEnd)
        exact = Chain{{seamStart}, seamEnd, false};
    extend(exact, pos, [this](qsizetype from, qsizetype to) { return nextExactCut(from, to); });
    const auto it = std::upper_bound(exact.starts.begin(), exact.starts.end(), pos);
    const qsizetype segStart = *(it - 1);
    const qsizetype segEnd = it == exact.starts.end() ? seamEnd : *it;
    return {segStart, segEnd, segEnd == end};
}

std::optional<Segment> TextLayouter::segmentAfter(const Segment &segment)
{
    if (!segment.endsParagraph)
        return segmentAt(segment.end);
    if (segment.end >= store_.size())
        return std::nullopt;
    return segmentAt(segment.end + 1);
}

std::optional<Segment> TextLayouter::segmentBefore(const Segment &segment)
{
    if (segment.start == 0)
        return std::nullopt;
    // The position before a paragraph's start is the end of the one before it; before any
    // other cut it is inside the segment before.
    return segmentAt(segment.start - 1);
}

std::unique_ptr<QTextLayout> TextLayouter::layOut(qsizetype from, qsizetype length) const
{
    ++layoutsMade_;
    auto layout =
        std::make_unique<QTextLayout>(toDisplayText(store_.text(from, length)), plainFont_);
    shapeWhereNeeded(*layout);
    layout->setTextOption(option(paragraphStartOf(from)));
    layout->setCacheEnabled(true);
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine())
        line.setLineWidth(width_);
    layout->endLayout();
    return layout;
}

int TextLayouter::firstLineFrom(const QTextLayout &layout, qsizetype local)
{
    for (int i = 0; i < layout.lineCount(); ++i) {
        if (layout.lineAt(i).textStart() >= local)
            return i;
    }
    return layout.lineCount();
}

std::unique_ptr<QTextLayout> TextLayouter::build(const Segment &segment, int composeAt,
                                                 const QString &composing,
                                                 const QList<QTextLayout::FormatRange> &formats)
{
    ++layoutsMade_;
    const QString text = toDisplayText(store_.text(segment.start, segment.end - segment.start));
    auto layout = std::make_unique<QTextLayout>(text, plainFont_);
    layout->setTextOption(option(paragraphStartOf(segment.start)));
    layout->setCacheEnabled(true);
    if (composeAt >= 0) {
        // The formats count the text being composed, as the laid-out text has it.
        layout->setPreeditArea(composeAt, composing);
        const QString shown = text.left(composeAt) + composing + text.mid(composeAt);
        layout->setFormats(shapedRuns(shown, plainFont_) + formats);
    } else {
        shapeWhereNeeded(*layout);
    }
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine())
        line.setLineWidth(width_);
    layout->endLayout();
    return layout;
}

bool TextLayouter::startsParagraph(qsizetype pos) const
{
    return pos == 0 || store_.at(pos - 1) == u'\n';
}

qsizetype TextLayouter::paragraphStartOf(qsizetype pos) const
{
    // Most segments start their paragraph: one character read instead of a line search.
    return startsParagraph(pos) ? pos : store_.lineStart(store_.lineOf(pos));
}

QTextOption TextLayouter::option(qsizetype paragraphStart) const
{
    // A right-to-left paragraph starts at the right edge, as "left" means its start; every
    // segment of a long paragraph takes the direction of the paragraph's beginning.
    const bool rightToLeft = startsRightToLeft(store_, paragraphStart, segmentMax);
    QTextOption option(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    option.setWrapMode(lineWrapMode);
    option.setTabStopDistance(80);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    return option;
}

qreal TextLayouter::lineStack(QTextLayout &layout, int lines)
{
    qreal y = 0;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.lineAt(i);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    // The next segment's lines, out of every clip; the fixed point of the layout's positions
    // reaches some 33 million.
    for (int i = lines; i < layout.lineCount(); ++i)
        layout.lineAt(i).setPosition(QPointF(0, 1e7));
    return y;
}

std::unique_ptr<QTextLayout>
TextLayouter::composingLayout(const Segment &segment, int at, const QString &composing,
                              const QList<QTextLayout::FormatRange> &formats)
{
    auto layout = build(segment, at, composing, formats);
    lineStack(*layout, layout->lineCount());
    return layout;
}

TextLayouter::Laid &TextLayouter::laid(const Segment &segment)
{
    const auto matches = [&](std::map<qsizetype, Laid>::iterator it) {
        return it != laid_.end() && it->first == segment.start && it->second.end == segment.end;
    };
    if (matches(lastLaid_))
        return lastLaid_->second;
    // The walks down the screen ask for the segments in turn.
    if (lastLaid_ != laid_.end() && matches(std::next(lastLaid_))) {
        ++lastLaid_;
        return lastLaid_->second;
    }
    auto it = laid_.find(segment.start);
    if (it != laid_.end() && it->second.end == segment.end) {
        lastLaid_ = it;
        return it->second;
    }
    // A cut inside the paragraph is the last line's start in the layout of a span of
    // characters from the segment's start; that layout again draws the segment as its cut
    // found it. A segment that ends at a seam has a layout of its own.
    const qsizetype length = segment.end - segment.start;
    if (!segment.endsParagraph && length < span_) {
        std::unique_ptr<QTextLayout> layout = layOut(segment.start, span_);
        const int lines = firstLineFrom(*layout, length);
        if (lines < layout->lineCount() && layout->lineAt(lines).textStart() == length)
            return keep(segment.start, segment.end, std::move(layout), lines, false);
    }
    std::unique_ptr<QTextLayout> layout = build(segment, -1, QString(), {});
    const int lines = layout->lineCount();
    return keep(segment.start, segment.end, std::move(layout), lines,
                segment.endsParagraph && startsParagraph(segment.start));
}

TextLayouter::Laid &TextLayouter::keep(qsizetype start, qsizetype end,
                                       std::unique_ptr<QTextLayout> layout, int lines, bool whole)
{
    if (auto it = laid_.find(start); it != laid_.end())
        eraseLaid(it);
    if (laid_.size() >= keptLayouts || laidCharacters_ + (end - start) > keptLayoutCharacters) {
        laid_.clear();
        laidCharacters_ = 0;
    }
    const qreal y = lineStack(*layout, lines);
    lastLaid_ = laid_.emplace(start, Laid{end, std::move(layout), y, lines, whole}).first;
    laidCharacters_ += end - start;
    return lastLaid_->second;
}

std::map<qsizetype, TextLayouter::Laid>::iterator
TextLayouter::eraseLaid(std::map<qsizetype, Laid>::iterator it)
{
    laidCharacters_ -= it->second.end - it->first;
    return laid_.erase(it);
}

bool inkStaysInLine(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x20 || u == u'\t') && u < 0x0530 && (u < 0x0300 || u >= 0x0370) &&
               (u < 0x0483 || u > 0x0489);
    });
}

bool TextLayouter::inkStaysInLines(const Segment &segment)
{
    Laid &laid = this->laid(segment);
    if (!laid.inkStays)
        laid.inkStays = inkStaysInLine(laid.layout->text());
    return *laid.inkStays;
}

QTextLayout &TextLayouter::layout(const Segment &segment)
{
    return *laid(segment).layout;
}

qreal TextLayouter::height(const Segment &segment)
{
    return laid(segment).height;
}

int TextLayouter::lineCount(const Segment &segment)
{
    return laid(segment).lines;
}

VisualLine TextLayouter::lineOf(const Segment &segment, int index)
{
    const QTextLine line = layout(segment).lineAt(index);
    VisualLine visual{segment, index, segment.start + line.textStart(),
                      segment.start + line.textStart() + line.textLength()};
    if (index == lineCount(segment) - 1)
        visual.end = segment.end;
    return visual;
}

VisualLine TextLayouter::lineAt(qsizetype pos, bool upstream)
{
    pos = std::clamp<qsizetype>(pos, 0, store_.size());
    Segment segment = segmentAt(pos);
    if (upstream && pos == segment.start && pos > 0 && store_.at(pos - 1) != u'\n')
        segment = segmentAt(pos - 1);
    QTextLayout &laid = layout(segment);
    const int lines = lineCount(segment);
    const int local = int(pos - segment.start);
    int index = lines - 1;
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = laid.lineAt(i);
        if (local < line.textStart() + line.textLength()) {
            index = i;
            break;
        }
    }
    if (upstream && index > 0 && local == laid.lineAt(index).textStart())
        --index;
    return lineOf(segment, std::max(index, 0));
}

std::optional<VisualLine> TextLayouter::lineAfter(const VisualLine &line)
{
    if (line.index + 1 < lineCount(line.segment))
        return lineOf(line.segment, line.index + 1);
    const std::optional<Segment> next = segmentAfter(line.segment);
    if (!next)
        return std::nullopt;
    return lineOf(*next, 0);
}

std::optional<VisualLine> TextLayouter::lineBefore(const VisualLine &line)
{
    if (line.index > 0)
        return lineOf(line.segment, line.index - 1);
    const std::optional<Segment> previous = segmentBefore(line.segment);
    if (!previous)
        return std::nullopt;
    return lineOf(*previous, lineCount(*previous) - 1);
}

void TextLayouter::textChanged(const TextStore::Change &change)
{
    const qsizetype pos = change.pos;
    const qsizetype delta = change.inserted - change.removed;
    const qsizetype oldEditEnd = pos + change.removed;

    // Layouts before the edit stay; those after it keep their text at moved positions. No
    // layout is longer than segmentMax, so only those starting that near can reach the edit.
    lastLaid_ = laid_.end();
    const auto after = laid_.upper_bound(oldEditEnd);
    for (auto it = laid_.lower_bound(pos - segmentMax); it != after;) {
        if (it->second.end >= pos)
            it = eraseLaid(it);
        else
            ++it;
    }
    if (delta != 0) {
        std::vector<std::map<qsizetype, Laid>::node_type> moved;
        for (auto it = laid_.upper_bound(oldEditEnd); it != laid_.end();)
            moved.push_back(laid_.extract(it++));
        for (auto &node : moved) {
            node.key() += delta;
            node.mapped().end += delta;
            laid_.insert(laid_.end(), std::move(node));
        }
    }
    // The segments of a long paragraph after the edit take their direction from its beginning,
    // which the edit may have changed, or made another paragraph's.
    const qsizetype editEnd = pos + change.inserted;
    const qsizetype paragraphStart = paragraphStartOf(editEnd);
    if (change.lineBreaks || pos < paragraphStart + segmentMax) {
        const qsizetype paragraphEnd = store_.lineEnd(store_.lineOf(editEnd));
        const Qt::LayoutDirection direction = option(paragraphStart).textDirection();
        for (auto it = laid_.upper_bound(editEnd); it != laid_.end() && it->first < paragraphEnd;) {
            if (it->second.layout->textOption().textDirection() != direction)
                it = eraseLaid(it);
            else
                ++it;
        }
    }

    std::vector<Cuts> kept;
    for (Cuts &cuts : cuts_) {
        if (pos > cuts.end) {
            kept.push_back(std::move(cuts));
        } else if (oldEditEnd < cuts.start) {
            Cuts shifted{cuts.start + delta, cuts.end + delta, std::move(cuts.seams), {}};
            shifted.seams.end += delta;
            for (qsizetype &s : shifted.seams.starts)
                s += delta;
            for (auto &[seam, chain] : cuts.exact) {
                chain.end += delta;
                for (qsizetype &s : chain.starts)
                    s += delta;
                shifted.exact.emplace(seam + delta, std::move(chain));
            }
            kept.push_back(std::move(shifted));
        } else if (!change.lineBreaks) {
            followEdit(cuts, change);
            kept.push_back(std::move(cuts));
        } // else the paragraph itself was split or joined
    }
    cuts_ = std::move(kept);
}

void TextLayouter::followEdit(Chain &chain, const TextStore::Change &change, qsizetype window,
                              qsizetype maxSpan, const NextCut &next)
{
    const qsizetype pos = change.pos;
    const qsizetype delta = change.inserted - change.removed;
    const qsizetype oldEditEnd = pos + change.removed;
    Chain fixed{{}, chain.end + delta, false};
    std::vector<qsizetype> later;
    for (qsizetype s : chain.starts) {
        if (s == chain.starts.front() || s < pos)
            fixed.starts.push_back(s);
        else if (s > oldEditEnd)
            later.push_back(s + delta);
    }
    // A cut is computed from the text from the cut before it up to window characters on; a
    // cut whose text the edit touched is computed again.
    while (fixed.starts.size() > 1 && fixed.starts[fixed.starts.size() - 2] + window >= pos)
        fixed.starts.pop_back();
    // A cut before the edit stays unless the end came so near the cut before it that the rest
    // is one piece now.
    while (fixed.starts.size() > 1 && fixed.end - fixed.starts[fixed.starts.size() - 2] <= maxSpan)
        fixed.starts.pop_back();
    // Recompute from the last cut kept until a cut meets an old one again; past the edit, the
    // cuts depend on the same text as before.
    // Past what was known of an unfinished chain, the rest is left to be computed when looked at.
    const qsizetype known = chain.complete  ? fixed.end
                            : later.empty() ? fixed.starts.back()
                                            : later.back();
    std::size_t nextOld = 0;
    for (int step = 0; step < cutsRecomputed; ++step) {
        const qsizetype cut = next(fixed.starts.back(), fixed.end);
        if (cut >= fixed.end) {
            fixed.complete = true;
            break;
        }
        if (cut > known) {
            fixed.starts.push_back(cut);
            break;
        }
        while (nextOld < later.size() && later[nextOld] < cut)
            ++nextOld;
        if (nextOld < later.size() && later[nextOld] == cut) {
            fixed.starts.insert(fixed.starts.end(), later.begin() + std::ptrdiff_t(nextOld),
                                later.end());
            fixed.complete = chain.complete;
            break;
        }
        fixed.starts.push_back(cut);
    }
    chain = std::move(fixed);
}

void TextLayouter::followEdit(Cuts &cuts, const TextStore::Change &change)
{
    const qsizetype pos = change.pos;
    const qsizetype delta = change.inserted - change.removed;
    const qsizetype oldEditEnd = pos + change.removed;
    cuts.end += delta;
    // A seam inside a word depends on the whole window it was looked for in.
    followEdit(cuts.seams, change, seamSpan_ + segmentMin, seamSpan_ + segmentMin,
               [this](qsizetype from, qsizetype to) { return nextSeam(from, to); });

    // Where a seam's interval now ends, if its seams are known.
    const auto intervalEnd = [&cuts](qsizetype seam) -> std::optional<qsizetype> {
        const std::vector<qsizetype> &starts = cuts.seams.starts;
        const auto it = std::lower_bound(starts.begin(), starts.end(), seam);
        if (it == starts.end() || *it != seam)
            return std::nullopt;
        if (it + 1 != starts.end())
            return *(it + 1);
        return cuts.seams.complete ? std::optional(cuts.end) : std::nullopt;
    };
    // Exact cuts stay where their interval is untouched, move with it when it lies after the
    // edit, and follow the edit inside it; an interval whose seams moved is dropped.
    std::map<qsizetype, Chain> exact;
    for (auto &[seam, chain] : cuts.exact) {
        if (chain.end < pos) {
            if (intervalEnd(seam) == chain.end)
                exact.emplace(seam, std::move(chain));
        } else if (seam > oldEditEnd) {
            if (intervalEnd(seam + delta) == chain.end + delta) {
                chain.end += delta;
                for (qsizetype &s : chain.starts)
                    s += delta;
                exact.emplace(seam + delta, std::move(chain));
            }
        } else if (oldEditEnd <= chain.end) {
            const std::optional<qsizetype> end = intervalEnd(seam);
            if (end == chain.end + delta) {
                followEdit(chain, change, span_, span_,
                           [this](qsizetype from, qsizetype to) { return nextExactCut(from, to); });
                exact.emplace(seam, std::move(chain));
            } else if (end && *end >= pos + change.inserted) {
                // The interval's end moved, as the seams of a line without blanks do: the cuts
                // before the edit stay, the rest is computed when it is looked at.
                const qsizetype first = chain.starts.front();
                std::erase_if(chain.starts,
                              [&](qsizetype cut) { return cut != first && cut >= pos; });
                chain.end = *end - delta;
                chain.complete = false;
                followEdit(chain, change, span_, span_,
                           [this](qsizetype from, qsizetype to) { return nextExactCut(from, to); });
                exact.emplace(seam, std::move(chain));
            }
        }
    }
    cuts.exact = std::move(exact);
}

qsizetype nextWordPosition(const TextStore &store, qsizetype pos)
{
    Chars chars(store);
    const qsizetype size = store.size();
    if (pos >= size)
        return size;
    if (chars.at(pos) == u'\n')
        return pos + 1;
    if (isWordSeparator(chars.at(pos))) {
        while (pos < size && isWordSeparator(chars.at(pos)))
            ++pos;
    } else {
        while (pos < size && !chars.at(pos).isSpace() && !isWordSeparator(chars.at(pos)))
            ++pos;
    }
    while (pos < size && isBlank(chars.at(pos)))
        ++pos;
    return pos;
}

qsizetype previousWordPosition(const TextStore &store, qsizetype pos)
{
    Chars chars(store);
    if (pos <= 0)
        return 0;
    if (chars.at(pos - 1) == u'\n')
        return pos - 1;
    while (pos > 0 && isBlank(chars.at(pos - 1)))
        --pos;
    if (pos == 0 || chars.at(pos - 1) == u'\n')
        return pos;
    if (isWordSeparator(chars.at(pos - 1))) {
        while (pos > 0 && isWordSeparator(chars.at(pos - 1)))
            --pos;
    } else {
        while (pos > 0 && !chars.at(pos - 1).isSpace() && !isWordSeparator(chars.at(pos - 1)))
            --pos;
    }
    return pos;
}

std::pair<qsizetype, qsizetype> wordAt(const TextStore &store, qsizetype pos)
{
    Chars chars(store);
    const qsizetype size = store.size();
    if (size == 0)
        return {0, 0};
    pos = std::clamp<qsizetype>(pos, 0, size);
    // At the end of a word (or of the text) the word before counts.
    if (pos == size || chars.at(pos) == u'\n' ||
        (pos > 0 && !isWordChar(chars.at(pos)) && isWordChar(chars.at(pos - 1))))
        --pos;
    if (pos < 0 || chars.at(pos) == u'\n')
        return {pos + 1, pos + 1};
    const QChar c = chars.at(pos);
    const auto same = [&](QChar other) {
        if (isWordChar(c))
            return isWordChar(other);
        if (isBlank(c))
            return isBlank(other);
        return false;
    };
    qsizetype start = pos;
    qsizetype end = pos + 1;
    while (start > 0 && same(chars.at(start - 1)))
        --start;
    while (end < size && same(chars.at(end)))
        ++end;
    return {start, end};
}

} // namespace corvalen
