/*
 * Holds a text as pieces that point into buffers: the loaded text, one growing added text, and
 * large texts kept whole. An edit rearranges pieces and leaves the characters where they are. The
 * pieces sit in text order in a binary tree with pseudo-random priorities, whose nodes sum the
 * length and line breaks of their subtrees, so positions and lines are found by walking down those
 * sums. Edits pass through replacePieces, which swaps pieces with exchange and records a step;
 * undo and redo swap the same pieces back. The added and large texts only grow until reset, so
 * recorded pieces can still point into them.
 */
#include "textstore.h"

#include <algorithm>
#include <cstring>

namespace corvalen {

// A step that goes on keeps few pieces: text that lies next to each other in its buffer is
// one piece, so a long run of typing or deleting stays cheap to merge into.
void TextStore::appendPieces(std::vector<Piece> &to, const std::vector<Piece> &pieces)
{
    for (const Piece &piece : pieces) {
        if (!to.empty() && to.back().buffer == piece.buffer &&
            to.back().start + to.back().length == piece.start) {
            to.back().length += piece.length;
            to.back().lineBreaks += piece.lineBreaks;
        } else {
            to.push_back(piece);
        }
    }
}

// Gives f the units, size and line index of a buffer held as UTF-16. Loaded has neither, so
// callers must deal with it before they come here; ownFirst is subtracted to get the place in
// own_.
template <typename F> decltype(auto) TextStore::withUnits(Buffer buffer, F &&f) const
{
    if (buffer == Added)
        return f(added_.utf16(), added_.size(), addedIndex_);
    const OwnText &own = own_[buffer - ownFirst];
    return f(own.text.utf16(), own.text.size(), own.index);
}

// Takes the count stored for the block that holds pos and counts only the LFs from the block's
// start to pos. The index must have an entry for that block even when pos is the end of the
// buffer.
qsizetype TextStore::breaksBefore(Buffer buffer, qsizetype pos) const
{
    if (buffer == Loaded)
        return loaded_.breaksBefore(pos);
    return withUnits(buffer, [pos](const ushort *data, qsizetype, const LineBreakIndex &index) {
        const qsizetype block = pos / LineBreakIndex::blockUnits;
        const ushort *from = data + block * LineBreakIndex::blockUnits;
        return index.before[std::size_t(block)] + countLf(from, data + pos - from);
    });
}

// Finds the LF with number wanted, counted from 0 over the whole buffer. With stored counts 0, 3,
// 3, 7 and wanted 3, upper_bound stops at the 7, so the search starts in the third block, and its
// first LF is the one. Gives the buffer's size when there are not that many.
qsizetype TextStore::breakAt(Buffer buffer, qsizetype wanted) const
{
    if (buffer == Loaded)
        return loaded_.breakAt(wanted);
    return withUnits(
        buffer, [wanted](const ushort *data, qsizetype size, const LineBreakIndex &index) {
            // The last block with no more breaks before it than wanted holds it.
            const auto it = std::upper_bound(index.before.begin(), index.before.end(), wanted);
            const qsizetype block = qsizetype(it - index.before.begin()) - 1;
            qsizetype seen = index.before[std::size_t(block)];
            const QStringView text(data, size);
            for (qsizetype at = text.indexOf(u'\n', block * LineBreakIndex::blockUnits); at >= 0;
                 at = text.indexOf(u'\n', at + 1)) {
                if (seen++ == wanted)
                    return at;
            }
            return size;
        });
}

// Must follow each append to added_ before breaksIn is asked about the new text, as the counts
// come from this index.
void TextStore::indexAdded()
{
    addedIndex_.extend(added_.utf16(), added_.size());
}

TextStore::TextStore()
{
    reset();
}

// Empties the text and its history. Node 0 stays as the empty tree: its sums are zero, so a
// missing child can be added up without a test. The revision counter runs on, so a new text does
// not get a number that an earlier one had.
void TextStore::reset()
{
    added_.clear();
    addedIndex_.clear();
    own_.clear();
    nodes_.resize(1);
    freeNodes_.clear();
    root_ = 0;
    size_ = 0;
    lineBreaks_ = 0;
    history_.clear();
    done_ = 0;
    cleanState_ = 0;
    mergeOpen_ = false;
    lastChange_ = {};
    baseRevision_ = nextRevision_++;
}

void TextStore::setText(const QString &text)
{
    reset();
    takeLoaded(LoadedText(text));
}

void TextStore::setBytes(const QByteArray &bytes, const std::array<char16_t, 256> &table)
{
    if (table[u'\n'] != u'\n') {
        // The line index counts LF bytes; a table that moves LF needs the decoded text.
        QString text(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            text[i] = QChar(table[static_cast<unsigned char>(bytes[i])]);
        setText(text);
        return;
    }
    LineBreakIndex index;
    index.extend(bytes.constData(), bytes.size());
    setBytes(bytes, table, std::move(index));
}

void TextStore::setBytes(QByteArray bytes, const std::array<char16_t, 256> &table,
                         LineBreakIndex index)
{
    Q_ASSERT(table[u'\n'] == u'\n');
    reset();
    takeLoaded(LoadedText(std::move(bytes), table, std::move(index)));
}

void TextStore::setFile(std::shared_ptr<FileText> file, const std::array<char16_t, 256> &table)
{
    reset();
    takeLoaded(LoadedText(std::move(file), table));
}

// Expects reset() to have run, since it sets the root without freeing an older tree. An empty text
// gets no piece and keeps root 0, whose sums give size 0 and no line breaks.
void TextStore::takeLoaded(LoadedText loaded)
{
    loaded_ = std::move(loaded);
    loadedInText_ = loaded_.size();
    if (loadedInText_ > 0)
        root_ = newNode({Loaded, 0, loadedInText_, loaded_.breaksBefore(loadedInText_)});
    size_ = nodes_[root_].length;
    lineBreaks_ = nodes_[root_].lineBreaks;
}

// Adds the part of the loaded text that has appeared since loadedInText_ as a piece at the end. It
// is no step of the history, and needs none: positions before the end do not move, so recorded
// steps still apply. If 100 units were in the text and loaded_ now has 140, the piece covers 100
// to 140.
std::optional<TextStore::Change> TextStore::growLoaded()
{
    const qsizetype grown = loaded_.size();
    if (grown <= loadedInText_)
        return std::nullopt;
    const Piece piece{Loaded, loadedInText_, grown - loadedInText_,
                      breaksIn(Loaded, loadedInText_, grown)};
    loadedInText_ = grown;
    const Change change{size_, 0, piece.length, piece.lineBreaks > 0};
    root_ = append(root_, piece);
    size_ = nodes_[root_].length;
    lineBreaks_ = nodes_[root_].lineBreaks;
    return change;
}

// Removes from the text whatever lies past the first kept units of the loaded text. The tree is
// taken apart and rebuilt: with kept 100, a loaded piece from 80 to 130 shrinks to 20 units, one
// starting at 120 goes, and typed pieces between them stay.
bool TextStore::cutLoaded(qsizetype kept)
{
    std::vector<Piece> pieces;
    takeAll(root_, pieces);
    root_ = 0;
    bool cut = false;
    for (Piece piece : pieces) {
        if (piece.buffer == Loaded && piece.start + piece.length > kept) {
            cut = true;
            piece.length = std::max<qsizetype>(kept - piece.start, 0);
            if (piece.length == 0)
                continue;
            // Counted again only after the length is cut, so the range asked for ends within what
            // is kept.
            piece.lineBreaks = breaksIn(Loaded, piece.start, piece.start + piece.length);
        }
        root_ = append(root_, piece);
    }
    size_ = nodes_[root_].length;
    lineBreaks_ = nodes_[root_].lineBreaks;
    loadedInText_ = std::min(loadedInText_, kept);
    if (cut) {
        // The steps may hold text that is gone: the history starts again from this text,
        // which is not the file's.
        history_.clear();
        done_ = 0;
        // No number of done steps equals -1, so undoing cannot make the text count as unmodified
        // again.
        cleanState_ = -1;
        mergeOpen_ = false;
        baseRevision_ = nextRevision_++;
    }
    return cut;
}

qsizetype TextStore::breaksIn(Buffer buffer, qsizetype start, qsizetype end) const
{
    return breaksBefore(buffer, end) - breaksBefore(buffer, start);
}

qsizetype TextStore::lengthOf(const std::vector<Piece> &pieces)
{
    qsizetype length = 0;
    for (const Piece &piece : pieces)
        length += piece.length;
    return length;
}

// --- the tree of pieces -------------------------------------------------------------------

TextStore::NodeId TextStore::newNode(const Piece &piece)
{
    // The same priorities in every run (xorshift), so the shape of the tree can be replayed.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    Node node{piece, 0, 0, random_, piece.length, piece.lineBreaks};
    // Ids freed by takeAll are used again before the vector grows. Growing may move the nodes, so
    // no reference to a node may be held across this call.
    if (!freeNodes_.empty()) {
        const NodeId id = freeNodes_.back();
        freeNodes_.pop_back();
        nodes_[id] = node;
        return id;
    }
    nodes_.push_back(node);
    return NodeId(nodes_.size() - 1);
}

// Sums only the direct children, so after a change deep in the tree it has to be called from the
// bottom up.
void TextStore::update(NodeId id)
{
    Node &node = nodes_[id];
    node.length = nodes_[node.left].length + node.piece.length + nodes_[node.right].length;
    node.lineBreaks =
        nodes_[node.left].lineBreaks + node.piece.lineBreaks + nodes_[node.right].lineBreaks;
}

// Puts all text of left before all of right. The root with the higher priority stays on top and
// the other tree sinks into its inner side, which keeps the order of the text and keeps priorities
// falling from parent to child.
TextStore::NodeId TextStore::join(NodeId left, NodeId right)
{
    if (left == 0)
        return right;
    if (right == 0)
        return left;
    if (nodes_[left].priority > nodes_[right].priority) {
        const NodeId joined = join(nodes_[left].right, right);
        nodes_[left].right = joined;
        update(left);
        return left;
    }
    const NodeId joined = join(left, nodes_[right].left);
    nodes_[right].left = joined;
    update(right);
    return right;
}

// Splits a tree so that left holds the first pos units and right the rest. The result of the
// recursion goes into a local first, because a node made further down may move the vector that the
// child field lives in.
void TextStore::cut(NodeId id, qsizetype pos, NodeId &left, NodeId &right)
{
    if (id == 0) {
        left = right = 0;
        return;
    }
    const qsizetype before = nodes_[nodes_[id].left].length;
    const qsizetype length = nodes_[id].piece.length;
    // At a border between pieces nothing is split: the node goes whole to the side it belongs to,
    // so no empty piece arises.
    if (pos <= before) {
        NodeId inner = 0;
        cut(nodes_[id].left, pos, left, inner);
        nodes_[id].left = inner;
        update(id);
        right = id;
    } else if (pos >= before + length) {
        NodeId inner = 0;
        cut(nodes_[id].right, pos - before - length, inner, right);
        nodes_[id].right = inner;
        update(id);
        left = id;
    } else {
        // The piece itself is cut: its first part stays in the node, the rest starts the
        // right tree.
        const Piece whole = nodes_[id].piece;
        // With 4 units before the node and a piece of 10, a cut at 7 leaves 3 in the node and
        // starts the new one 3 units further into the buffer with the other 7. Its breaks are the
        // whole piece's less those of the first part, so only one part is counted.
        const qsizetype leftLength = pos - before;
        const qsizetype leftBreaks = breaksIn(whole.buffer, whole.start, whole.start + leftLength);
        const NodeId rest = newNode({whole.buffer, whole.start + leftLength,
                                     whole.length - leftLength, whole.lineBreaks - leftBreaks});
        nodes_[id].piece.length = leftLength;
        nodes_[id].piece.lineBreaks = leftBreaks;
        const NodeId after = nodes_[id].right;
        nodes_[id].right = 0;
        update(id);
        left = id;
        right = join(rest, after);
    }
}

// Lists the pieces from left to right and frees each node once its children are done. The tree
// under id must not be used afterwards.
void TextStore::takeAll(NodeId id, std::vector<Piece> &out)
{
    if (id == 0)
        return;
    takeAll(nodes_[id].left, out);
    out.push_back(nodes_[id].piece);
    takeAll(nodes_[id].right, out);
    freeNodes_.push_back(id);
}

TextStore::NodeId TextStore::append(NodeId id, const Piece &piece)
{
    NodeId last = id;
    while (last != 0 && nodes_[last].right != 0)
        last = nodes_[last].right;
    // The piece can grow only when the new one follows it in the same buffer; otherwise a node is
    // joined on at the end.
    if (last == 0 || nodes_[last].piece.buffer != piece.buffer ||
        nodes_[last].piece.start + nodes_[last].piece.length != piece.start)
        return join(id, newNode(piece));
    // Typing appends to the added buffer right after the piece before: that piece grows, so
    // a long session of typing stays one piece.
    for (NodeId at = id;; at = nodes_[at].right) {
        // Each node on the way down the right edge has the last one in its subtree, so their sums
        // grow along with it.
        nodes_[at].length += piece.length;
        nodes_[at].lineBreaks += piece.lineBreaks;
        if (at == last)
            break;
    }
    nodes_[last].piece.length += piece.length;
    nodes_[last].piece.lineBreaks += piece.lineBreaks;
    return id;
}

// Finds the piece that holds the target-th unit or line break, depending on the two fields it is
// given, and adds up length and breaks of all it passes. With pieces of 3 and 4 units, unit 5
// passes the first (target 2, start 3) and lies in the second. A target past the end gives the
// sums of the whole text, with no node set by the walk.
template <qsizetype TextStore::Piece::*Own, qsizetype TextStore::Node::*Subtree>
TextStore::Found TextStore::descend(qsizetype target) const
{
    Found found;
    NodeId id = root_;
    while (id != 0) {
        const Node &node = nodes_[id];
        const Node &left = nodes_[node.left];
        if (target < left.*Subtree) {
            id = node.left;
            continue;
        }
        target -= left.*Subtree;
        found.start += left.length;
        found.breaksBefore += left.lineBreaks;
        if (target < node.piece.*Own) {
            found.node = id;
            return found;
        }
        target -= node.piece.*Own;
        found.start += node.piece.length;
        found.breaksBefore += node.piece.lineBreaks;
        id = node.right;
    }
    return found;
}

TextStore::Found TextStore::pieceAt(qsizetype pos) const
{
    return descend<&Piece::length, &Node::length>(pos);
}

TextStore::Found TextStore::pieceWithBreak(qsizetype index) const
{
    return descend<&Piece::lineBreaks, &Node::lineBreaks>(index);
}

// Calls f(piece, start of the piece) for each piece that overlaps [from, to), in order; base
// is the position of the subtree.
template <typename F>
void TextStore::eachPiece(NodeId id, qsizetype base, qsizetype from, qsizetype to, F &f) const
{
    while (id != 0) {
        const Node &node = nodes_[id];
        const qsizetype start = base + nodes_[node.left].length;
        const qsizetype end = start + node.piece.length;
        // Text left of this piece matters only when the range starts before it.
        if (from < start)
            eachPiece(node.left, base, from, to, f);
        if (from < end && start < to)
            f(node.piece, start);
        if (to <= end)
            return;
        // The right subtree in the loop: a walk along a long text goes no deeper than the tree.
        base = end;
        id = node.right;
    }
}

// --- reading ------------------------------------------------------------------------------

qsizetype TextStore::lineStart(qsizetype line) const
{
    if (line <= 0)
        return 0;
    if (line > lineBreaks_)
        return size_;
    const qsizetype breakIndex = line - 1;
    const Found found = pieceWithBreak(breakIndex);
    const Piece &piece = nodes_[found.node].piece;
    // The piece may start in the middle of its buffer, so the breaks before it there are added to
    // get the number in the buffer. If the piece starts at buffer offset 10 and text position 4,
    // and the LF is at offset 12, the line starts at 4 + 2 + 1 = 7.
    const qsizetype at = breakAt(piece.buffer, breaksBefore(piece.buffer, piece.start) +
                                                   (breakIndex - found.breaksBefore));
    return found.start + (at - piece.start) + 1;
}

qsizetype TextStore::lineEnd(qsizetype line) const
{
    // The LF itself is not part of the line, so the end is one before the next start; the last
    // line has no LF and ends with the text.
    return line + 1 < lineCount() ? lineStart(line + 1) - 1 : size_;
}

qsizetype TextStore::lineOf(qsizetype pos) const
{
    if (pos >= size_)
        return lineBreaks_;
    if (pos <= 0)
        return 0;
    const Found found = pieceAt(pos);
    const Piece &piece = nodes_[found.node].piece;
    return found.breaksBefore +
           breaksIn(piece.buffer, piece.start, piece.start + (pos - found.start));
}

void TextStore::copyOut(const Piece &piece, qsizetype from, qsizetype count, char16_t *out) const
{
    const qsizetype start = piece.start + from;
    if (piece.buffer == Added) {
        std::memcpy(out, added_.utf16() + start, std::size_t(count) * sizeof(char16_t));
    } else if (piece.buffer >= ownFirst) {
        std::memcpy(out, own_[piece.buffer - ownFirst].text.utf16() + start,
                    std::size_t(count) * sizeof(char16_t));
    } else {
        loaded_.read(start, count, out);
    }
}

QChar TextStore::at(qsizetype pos) const
{
    if (pos < 0 || pos >= size_)
        return QChar();
    const Found found = pieceAt(pos);
    char16_t c;
    copyOut(nodes_[found.node].piece, pos - found.start, 1, &c);
    return QChar(c);
}

QString TextStore::text(qsizetype pos, qsizetype length) const
{
    pos = std::clamp<qsizetype>(pos, 0, size_);
    length = std::clamp<qsizetype>(length, 0, size_ - pos);
    if (length == 0)
        return QString();
    QString result(length, Qt::Uninitialized);
    read(pos, length, reinterpret_cast<char16_t *>(result.data()));
    return result;
}

// Does not clamp, unlike text(): the caller keeps the range inside the text, as units of out with
// no text behind them would be left unset.
void TextStore::read(qsizetype pos, qsizetype length, char16_t *out) const
{
    if (length <= 0)
        return;
    const qsizetype end = pos + length;
    auto copy = [&](const Piece &piece, qsizetype start) {
        const qsizetype from = std::max(pos, start);
        const qsizetype to = std::min(end, start + piece.length);
        copyOut(piece, from - start, to - from, out + (from - pos));
    };
    eachPiece(root_, 0, pos, end, copy);
}

// Gives the range in order in the form each piece is kept in: added and large texts as units,
// while loaded text is left to loaded_ to hand out through the callbacks. Nothing is called for an
// empty range.
void TextStore::eachRun(qsizetype pos, qsizetype length,
                        const std::function<void(QByteArrayView)> &bytes,
                        const std::function<void(QStringView)> &units,
                        const std::function<void(std::int64_t, std::int64_t)> &stretch) const
{
    pos = std::clamp<qsizetype>(pos, 0, size_);
    const qsizetype end = pos + std::clamp<qsizetype>(length, 0, size_ - pos);
    auto run = [&](const Piece &piece, qsizetype start) {
        const qsizetype from = piece.start + (std::max(pos, start) - start);
        const qsizetype count = std::min(end, start + piece.length) - std::max(pos, start);
        if (piece.buffer == Loaded) {
            loaded_.eachRun(from, count, bytes, units, stretch);
            return;
        }
        const QString &text = piece.buffer == Added ? added_ : own_[piece.buffer - ownFirst].text;
        units(QStringView(text).sliced(from, count));
    };
    if (pos < end)
        eachPiece(root_, 0, pos, end, run);
}

// Makes a copy that outlives later edits. Loaded parts are noted as offsets (text -1), added text
// is gathered in texts_[0], and large texts are shared whole from texts_[1] on, so copying a long
// range moves few characters.
TextCopy TextStore::copy(qsizetype pos, qsizetype length) const
{
    pos = std::clamp<qsizetype>(pos, 0, size_);
    length = std::clamp<qsizetype>(length, 0, size_ - pos);
    TextCopy copy;
    copy.loaded_ = loaded_;
    copy.size_ = length;
    if (length == 0)
        return copy;
    const qsizetype end = pos + length;
    auto take = [&](const Piece &piece, qsizetype start) {
        const qsizetype from = std::max(pos, start);
        const qsizetype to = std::min(end, start + piece.length);
        const qsizetype at = piece.start + (from - start);
        if (piece.buffer == Loaded) {
            copy.parts_.push_back({-1, at, to - from});
        } else if (piece.buffer == Added) {
            // The start is the size of texts_[0] before the append, where this part is about to
            // begin.
            copy.parts_.push_back({0, copy.texts_[0].size(), to - from});
            copy.texts_[0].append(QStringView(added_).mid(at, to - from));
        } else {
            // Several pieces may come from one large text, which is listed once and then found by
            // its buffer number.
            auto shared =
                std::find_if(copy.sharedTexts_.begin(), copy.sharedTexts_.end(),
                             [&](const auto &known) { return known.first == piece.buffer; });
            if (shared == copy.sharedTexts_.end()) {
                copy.texts_.push_back(own_[piece.buffer - ownFirst].text);
                copy.sharedTexts_.emplace_back(piece.buffer, int(copy.texts_.size() - 1));
                shared = copy.sharedTexts_.end() - 1;
            }
            copy.parts_.push_back({shared->second, at, to - from});
        }
    };
    eachPiece(root_, 0, pos, end, take);
    return copy;
}

QString TextCopy::text() const
{
    if (size_ == 0)
        return QString();
    QString result(size_, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(result.data());
    for (const Part &part : parts_) {
        if (part.text >= 0)
            std::memcpy(out, texts_[std::size_t(part.text)].constData() + part.start,
                        std::size_t(part.length) * sizeof(char16_t));
        else
            loaded_.read(part.start, part.length, out);
        out += part.length;
    }
    return result;
}

// Looks at each part by itself, without building the text. That is enough for a single unit, which
// cannot lie across two parts.
bool TextCopy::contains(char16_t c) const
{
    return std::any_of(parts_.begin(), parts_.end(), [&](const Part &part) {
        if (part.text < 0)
            return loaded_.contains(part.start, part.length, c);
        return QStringView(texts_[std::size_t(part.text)])
            .mid(part.start, part.length)
            .contains(QChar(c));
    });
}

// --- editing ------------------------------------------------------------------------------

std::vector<TextStore::Piece> TextStore::exchange(qsizetype pos, qsizetype length,
                                                  const std::vector<Piece> &put)
{
    // Three trees come out of the two cuts: the middle one is taken apart and returned, and the
    // new pieces go on the end of the first before the last is joined again. The returned pieces
    // are what undo needs to put the text back.
    NodeId before = 0, rest = 0, middle = 0, after = 0;
    cut(root_, pos, before, rest);
    cut(rest, length, middle, after);
    std::vector<Piece> taken;
    takeAll(middle, taken);
    for (const Piece &piece : put)
        before = append(before, piece);
    root_ = join(before, after);
    size_ = nodes_[root_].length;
    lineBreaks_ = nodes_[root_].lineBreaks;
    return taken;
}

void TextStore::replace(qsizetype pos, qsizetype length, QStringView text, EditKind kind)
{
    std::vector<Piece> put;
    if (!text.isEmpty()) {
        const qsizetype start = added_.size();
        added_.append(text);
        indexAdded();
        put.push_back({Added, start, text.size(), breaksIn(Added, start, added_.size())});
    }
    replacePieces(pos, length, std::move(put), kind);
}

// From ownMinimum units on, the string is kept as a buffer of its own, sharing its data with the
// caller's; shorter text is copied to the end of the added text, where typing can grow one piece.
void TextStore::replace(qsizetype pos, qsizetype length, const QString &text, EditKind kind)
{
    if (text.size() < ownMinimum) {
        replace(pos, length, QStringView(text), kind);
        return;
    }
    OwnText own{text, {}};
    own.index.extend(own.text.utf16(), own.text.size());
    own_.push_back(std::move(own));
    const Buffer buffer = ownFirst + Buffer(own_.size() - 1);
    replacePieces(pos, length, {{buffer, 0, text.size(), breaksIn(buffer, 0, text.size())}}, kind);
}

void TextStore::replace(qsizetype pos, qsizetype length, const TextCopy &copy, EditKind kind)
{
    // Loaded parts are only offsets, which mean something in the same loaded text alone. A copy
    // from another one is turned into plain text first.
    const bool sameLoaded = copy.loaded_.isSameAs(loaded_);
    bool anyLoaded = false;
    for (const TextCopy::Part &part : copy.parts_)
        anyLoaded = anyLoaded || part.text < 0;
    if (anyLoaded && !sameLoaded) {
        replace(pos, length, copy.text(), kind);
        return;
    }
    // The copy's own added text joins the added text; its large texts are shared again.
    const qsizetype addedStart = added_.size();
    if (!copy.texts_[0].isEmpty()) {
        added_.append(copy.texts_[0]);
        indexAdded();
    }
    std::vector<Buffer> buffers(copy.texts_.size(), Added);
    for (std::size_t t = 1; t < copy.texts_.size(); ++t) {
        // If the large text is already a buffer here, it is used again, so pasting the same copy
        // many times adds pieces and no more buffers.
        const auto known = std::find_if(own_.begin(), own_.end(), [&](const OwnText &own) {
            return own.text.isSharedWith(copy.texts_[t]);
        });
        if (known != own_.end()) {
            buffers[t] = ownFirst + Buffer(known - own_.begin());
            continue;
        }
        OwnText own{copy.texts_[t], {}};
        own.index.extend(own.text.utf16(), own.text.size());
        own_.push_back(std::move(own));
        buffers[t] = ownFirst + Buffer(own_.size() - 1);
    }
    std::vector<Piece> put;
    for (const TextCopy::Part &part : copy.parts_) {
        const Buffer buffer = part.text < 0 ? Loaded : buffers[std::size_t(part.text)];
        // Offsets in the copy's own text move by what added_ held before: with 100 units there, a
        // part at 5 is now at 105.
        const qsizetype start = part.text == 0 ? addedStart + part.start : part.start;
        appendPieces(put,
                     {{buffer, start, part.length, breaksIn(buffer, start, start + part.length)}});
    }
    replacePieces(pos, length, std::move(put), kind);
}

// Every replace ends here. A call that changes nothing returns before the history is touched, so
// steps that could be redone survive it.
void TextStore::replacePieces(qsizetype pos, qsizetype length, std::vector<Piece> put,
                              EditKind kind)
{
    pos = std::clamp<qsizetype>(pos, 0, size_);
    length = std::clamp<qsizetype>(length, 0, size_ - pos);
    lastChange_ = {pos, 0, 0, false};
    if (length == 0 && put.empty())
        return;
    const qsizetype inserted = lengthOf(put);

    std::vector<Piece> taken = exchange(pos, length, put);
    lastChange_ = {pos, length, inserted,
                   (!put.empty() && put[0].lineBreaks > 0) ||
                       std::any_of(taken.begin(), taken.end(),
                                   [](const Piece &p) { return p.lineBreaks > 0; })};

    // A new edit drops the undone steps. If the unmodified state was among them, it can no longer
    // be reached.
    if (qsizetype(history_.size()) > done_)
        history_.resize(std::size_t(done_));
    if (cleanState_ > done_)
        cleanState_ = -1;

    bool merged = false;
    // A step that ends in the unmodified state is not extended, or undo would jump past that
    // state.
    if (mergeOpen_ && kind != EditKind::Other && done_ > 0 && cleanState_ != done_) {
        Step &last = history_.back();
        if (last.kind == kind) {
            // A step that typed 2 units at position 10 goes on only with typing at 12.
            if (kind == EditKind::Typing && pos == last.pos + lengthOf(last.inserted)) {
                // Typing on where the step's text ends; in overwrite mode it also takes the
                // characters it types over, which come right after those the step took.
                appendPieces(last.removed, taken);
                appendPieces(last.inserted, put);
                merged = true;
            } else if (kind == EditKind::DeleteBackward && put.empty() &&
                       pos + length == last.pos) {
                // Text taken going backwards lies before what the step already took, so it goes in
                // front: after removing "c" at 7, removing "b" at 6 gives "bc" at 6.
                std::vector<Piece> removed = std::move(taken);
                appendPieces(removed, last.removed);
                last.removed = std::move(removed);
                last.pos = pos;
                merged = true;
            } else if (kind == EditKind::DeleteForward && put.empty() && pos == last.pos) {
                // Deleting forwards stays at one position, and the text taken next follows in
                // order.
                appendPieces(last.removed, taken);
                merged = true;
            }
        }
    }
    if (merged) {
        // The step now leads to a different text, so it needs a new revision number.
        history_.back().revision = nextRevision_++;
    } else {
        history_.push_back(Step{pos, std::move(taken), std::move(put), kind, nextRevision_++});
        ++done_;
    }
    mergeOpen_ = kind != EditKind::Other;
}

// Forward puts the inserted pieces where the removed ones are, backward the reverse. The step
// stays unchanged, so it can be applied again the other way; it fits only the text as it stood
// right after or before it.
TextStore::Change TextStore::apply(const Step &step, bool forward)
{
    const std::vector<Piece> &out = forward ? step.removed : step.inserted;
    const std::vector<Piece> &in = forward ? step.inserted : step.removed;
    const auto hasBreaks = [](const std::vector<Piece> &pieces) {
        return std::any_of(pieces.begin(), pieces.end(),
                           [](const Piece &p) { return p.lineBreaks > 0; });
    };
    exchange(step.pos, lengthOf(out), in);
    return {step.pos, lengthOf(out), lengthOf(in), hasBreaks(out) || hasBreaks(in)};
}

std::optional<TextStore::Change> TextStore::undo()
{
    mergeOpen_ = false;
    if (done_ == 0)
        return std::nullopt;
    // done_ counts the steps in effect, so the last one is at done_ - 1. With 2 of 3 done, undo
    // takes back step 1 and leaves 1 done; redo then applies step 1 again.
    return apply(history_[std::size_t(--done_)], false);
}

std::optional<TextStore::Change> TextStore::redo()
{
    // Closes merging even when there is nothing to redo, so the next edit starts a step of its
    // own.
    mergeOpen_ = false;
    if (done_ >= qsizetype(history_.size()))
        return std::nullopt;
    return apply(history_[std::size_t(done_++)], true);
}

// Remembers how many steps are in effect as the unmodified state, so undo and redo can lead back
// to it.
void TextStore::setModified(bool modified)
{
    cleanState_ = modified ? -1 : done_;
}

} // namespace corvalen
