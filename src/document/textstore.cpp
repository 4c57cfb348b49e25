#include "textstore.h"

#include <algorithm>
#include <cstring>

namespace corvalen {

namespace {

template <typename Unit> qsizetype countBreaks(const Unit *from, const Unit *to)
{
    return std::count(from, to, Unit('\n'));
}

// Adds the counts of the blocks that have begun since the index last grew.
template <typename Unit>
void extendIndex(std::vector<qsizetype> &before, const Unit *data, qsizetype size,
                 qsizetype blockUnits)
{
    while (qsizetype(before.size()) * blockUnits <= size) {
        const qsizetype block = qsizetype(before.size()) - 1;
        before.push_back(before.back() +
                         countBreaks(data + block * blockUnits, data + (block + 1) * blockUnits));
    }
}

} // namespace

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

template <typename F> decltype(auto) TextStore::withUnits(Buffer buffer, F &&f) const
{
    if (buffer == Added)
        return f(added_.utf16(), added_.size(), addedIndex_);
    if (loadedAsBytes_)
        return f(loadedBytes_.constData(), loadedBytes_.size(), loadedIndex_);
    return f(loadedText_.utf16(), loadedText_.size(), loadedIndex_);
}

qsizetype TextStore::breaksBefore(Buffer buffer, qsizetype pos) const
{
    return withUnits(buffer, [pos](const auto *data, qsizetype, const BreakIndex &index) {
        const qsizetype block = pos / BreakIndex::blockUnits;
        return index.before[std::size_t(block)] +
               countBreaks(data + block * BreakIndex::blockUnits, data + pos);
    });
}

qsizetype TextStore::breakAt(Buffer buffer, qsizetype wanted) const
{
    return withUnits(buffer, [wanted](const auto *data, qsizetype size, const BreakIndex &index) {
        // The last block with no more breaks before it than wanted holds it.
        const auto it = std::upper_bound(index.before.begin(), index.before.end(), wanted);
        const qsizetype block = qsizetype(it - index.before.begin()) - 1;
        qsizetype seen = index.before[std::size_t(block)];
        for (qsizetype pos = block * BreakIndex::blockUnits; pos < size; ++pos) {
            if (data[pos] == '\n' && seen++ == wanted)
                return pos;
        }
        return size;
    });
}

void TextStore::indexAdded()
{
    extendIndex(addedIndex_.before, added_.utf16(), added_.size(), BreakIndex::blockUnits);
}

TextStore::TextStore()
{
    reset();
}

void TextStore::reset()
{
    added_.clear();
    addedIndex_.clear();
    pieces_.clear();
    history_.clear();
    done_ = 0;
    cleanState_ = 0;
    mergeOpen_ = false;
    lastChange_ = {};
}

void TextStore::setText(const QString &text)
{
    reset();
    loadedBytes_.clear();
    loadedAsBytes_ = false;
    loadedText_ = text;
    loadedIndex_.clear();
    extendIndex(loadedIndex_.before, loadedText_.utf16(), loadedText_.size(),
                BreakIndex::blockUnits);
    if (!text.isEmpty())
        pieces_.push_back({Loaded, 0, text.size(), breaksBefore(Loaded, text.size())});
    reindexFrom(0);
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
    reset();
    loadedText_.clear();
    loadedBytes_ = bytes;
    table_ = table;
    loadedAsBytes_ = true;
    loadedIndex_.clear();
    extendIndex(loadedIndex_.before, loadedBytes_.constData(), loadedBytes_.size(),
                BreakIndex::blockUnits);
    if (!bytes.isEmpty())
        pieces_.push_back({Loaded, 0, bytes.size(), breaksBefore(Loaded, bytes.size())});
    reindexFrom(0);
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

void TextStore::reindexFrom(std::size_t index)
{
    pieceStart_.resize(pieces_.size());
    breaksAfter_.resize(pieces_.size());
    for (std::size_t i = index; i < pieces_.size(); ++i) {
        pieceStart_[i] = i == 0 ? 0 : pieceStart_[i - 1] + pieces_[i - 1].length;
        breaksAfter_[i] = (i == 0 ? 0 : breaksAfter_[i - 1]) + pieces_[i].lineBreaks;
    }
    if (pieces_.empty()) {
        size_ = 0;
        lineBreaks_ = 0;
    } else {
        size_ = pieceStart_.back() + pieces_.back().length;
        lineBreaks_ = breaksAfter_.back();
    }
}

std::size_t TextStore::pieceAt(qsizetype pos) const
{
    if (pos >= size_)
        return pieces_.size();
    const auto it = std::upper_bound(pieceStart_.begin(), pieceStart_.end(), pos);
    return std::size_t(it - pieceStart_.begin()) - 1;
}

qsizetype TextStore::lineStart(qsizetype line) const
{
    if (line <= 0)
        return 0;
    if (line > lineBreaks_)
        return size_;
    const qsizetype breakIndex = line - 1;
    const auto it = std::upper_bound(breaksAfter_.begin(), breaksAfter_.end(), breakIndex);
    const std::size_t p = std::size_t(it - breaksAfter_.begin());
    const Piece &piece = pieces_[p];
    const qsizetype before = p == 0 ? 0 : breaksAfter_[p - 1];
    const qsizetype at =
        breakAt(piece.buffer, breaksBefore(piece.buffer, piece.start) + (breakIndex - before));
    return pieceStart_[p] + (at - piece.start) + 1;
}

qsizetype TextStore::lineEnd(qsizetype line) const
{
    return line + 1 < lineCount() ? lineStart(line + 1) - 1 : size_;
}

qsizetype TextStore::lineOf(qsizetype pos) const
{
    if (pos >= size_)
        return lineBreaks_;
    if (pos <= 0)
        return 0;
    const std::size_t p = pieceAt(pos);
    const Piece &piece = pieces_[p];
    const qsizetype before = p == 0 ? 0 : breaksAfter_[p - 1];
    return before + breaksIn(piece.buffer, piece.start, piece.start + (pos - pieceStart_[p]));
}

void TextStore::copyOut(const Piece &piece, qsizetype from, qsizetype count, char16_t *out) const
{
    const qsizetype start = piece.start + from;
    if (piece.buffer == Added) {
        std::memcpy(out, added_.utf16() + start, std::size_t(count) * sizeof(char16_t));
    } else if (loadedAsBytes_) {
        const auto *in = reinterpret_cast<const unsigned char *>(loadedBytes_.constData()) + start;
        for (qsizetype i = 0; i < count; ++i)
            out[i] = table_[in[i]];
    } else {
        std::memcpy(out, loadedText_.utf16() + start, std::size_t(count) * sizeof(char16_t));
    }
}

QChar TextStore::at(qsizetype pos) const
{
    if (pos < 0 || pos >= size_)
        return QChar();
    const std::size_t p = pieceAt(pos);
    char16_t c;
    copyOut(pieces_[p], pos - pieceStart_[p], 1, &c);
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

void TextStore::read(qsizetype pos, qsizetype length, char16_t *out) const
{
    qsizetype done = 0;
    const std::size_t first = pieceAt(pos);
    for (std::size_t p = first; done < length; ++p) {
        const qsizetype from = p == first ? pos - pieceStart_[p] : 0;
        const qsizetype count = std::min(pieces_[p].length - from, length - done);
        copyOut(pieces_[p], from, count, out + done);
        done += count;
    }
}

std::size_t TextStore::splitAt(qsizetype pos)
{
    const std::size_t p = pieceAt(pos);
    if (p == pieces_.size() || pieceStart_[p] == pos)
        return p;
    const Piece whole = pieces_[p];
    const qsizetype leftLength = pos - pieceStart_[p];
    Piece left{whole.buffer, whole.start, leftLength, 0};
    left.lineBreaks = breaksIn(whole.buffer, left.start, left.start + leftLength);
    Piece right{whole.buffer, whole.start + leftLength, whole.length - leftLength,
                whole.lineBreaks - left.lineBreaks};
    pieces_[p] = left;
    pieces_.insert(pieces_.begin() + std::ptrdiff_t(p) + 1, right);
    pieceStart_.insert(pieceStart_.begin() + std::ptrdiff_t(p) + 1, pos);
    breaksAfter_.insert(breaksAfter_.begin() + std::ptrdiff_t(p) + 1, breaksAfter_[p]);
    breaksAfter_[p] -= right.lineBreaks;
    return p + 1;
}

std::vector<TextStore::Piece> TextStore::exchange(qsizetype pos, qsizetype length,
                                                  const std::vector<Piece> &put)
{
    const std::size_t first = splitAt(pos);
    const std::size_t last = splitAt(pos + length);
    std::vector<Piece> taken(pieces_.begin() + std::ptrdiff_t(first),
                             pieces_.begin() + std::ptrdiff_t(last));
    pieces_.erase(pieces_.begin() + std::ptrdiff_t(first), pieces_.begin() + std::ptrdiff_t(last));
    std::size_t at = first;
    for (const Piece &piece : put) {
        // Typing appends to the added buffer right after the piece before: extend that one,
        // so a long session of typing stays one piece.
        if (at > 0 && pieces_[at - 1].buffer == piece.buffer &&
            pieces_[at - 1].start + pieces_[at - 1].length == piece.start) {
            pieces_[at - 1].length += piece.length;
            pieces_[at - 1].lineBreaks += piece.lineBreaks;
            continue;
        }
        pieces_.insert(pieces_.begin() + std::ptrdiff_t(at), piece);
        ++at;
    }
    reindexFrom(first > 0 ? first - 1 : 0);
    return taken;
}

void TextStore::replace(qsizetype pos, qsizetype length, QStringView text, EditKind kind)
{
    pos = std::clamp<qsizetype>(pos, 0, size_);
    length = std::clamp<qsizetype>(length, 0, size_ - pos);
    lastChange_ = {pos, 0, 0, false};
    if (length == 0 && text.isEmpty())
        return;

    std::vector<Piece> put;
    if (!text.isEmpty()) {
        const qsizetype start = added_.size();
        added_.append(text);
        indexAdded();
        put.push_back({Added, start, text.size(), breaksIn(Added, start, added_.size())});
    }
    std::vector<Piece> taken = exchange(pos, length, put);
    lastChange_ = {pos, length, text.size(),
                   (!put.empty() && put[0].lineBreaks > 0) ||
                       std::any_of(taken.begin(), taken.end(),
                                   [](const Piece &p) { return p.lineBreaks > 0; })};

    if (qsizetype(history_.size()) > done_)
        history_.resize(std::size_t(done_));
    if (cleanState_ > done_)
        cleanState_ = -1;

    bool merged = false;
    if (mergeOpen_ && kind != EditKind::Other && done_ > 0 && cleanState_ != done_) {
        Step &last = history_.back();
        if (last.kind == kind) {
            if (kind == EditKind::Typing && pos == last.pos + lengthOf(last.inserted)) {
                // Typing on where the step's text ends; in overwrite mode it also takes the
                // characters it types over, which come right after those the step took.
                appendPieces(last.removed, taken);
                appendPieces(last.inserted, put);
                merged = true;
            } else if (kind == EditKind::DeleteBackward && text.isEmpty() &&
                       pos + length == last.pos) {
                std::vector<Piece> removed = std::move(taken);
                appendPieces(removed, last.removed);
                last.removed = std::move(removed);
                last.pos = pos;
                merged = true;
            } else if (kind == EditKind::DeleteForward && text.isEmpty() && pos == last.pos) {
                appendPieces(last.removed, taken);
                merged = true;
            }
        }
    }
    if (!merged) {
        history_.push_back(Step{pos, std::move(taken), std::move(put), kind});
        ++done_;
    }
    mergeOpen_ = kind != EditKind::Other;
}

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
    return apply(history_[std::size_t(--done_)], false);
}

std::optional<TextStore::Change> TextStore::redo()
{
    mergeOpen_ = false;
    if (done_ >= qsizetype(history_.size()))
        return std::nullopt;
    return apply(history_[std::size_t(done_++)], true);
}

void TextStore::setModified(bool modified)
{
    cleanState_ = modified ? -1 : done_;
}

} // namespace corvalen
