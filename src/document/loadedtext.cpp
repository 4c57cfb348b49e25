/*
 * Reads, searches and line break lookups work on a loaded text held in one of three forms: a file,
 * decoded bytes or UTF-16. A constructor picks the form and the const methods then branch on it.
 * The file has to be tested first, because its constructor sets asBytes_ as well while bytes_ and
 * index_ stay empty. For text in memory, the two break lookups go through the block index and scan
 * only from a block's start.
 */
#include "loadedtext.h"

#include "filetext.h"
#include "lineends.h"

#include <QStringView>
#include <algorithm>
#include <cstring>

namespace corvalen {

namespace {

const char *nextBreak(const char *from, const char *to)
{
    const void *found = std::memchr(from, '\n', std::size_t(to - from));
    return found ? static_cast<const char *>(found) : to;
}

const ushort *nextBreak(const ushort *from, const ushort *to)
{
    const qsizetype at = QStringView(from, to - from).indexOf(u'\n');
    return at < 0 ? to : from + at;
}

// Adds the breaks counted before pos's block to those between the block's start and pos. With
// blocks of 100 units, pos 250 takes before[2] and counts over 200 to 249. A pos on a block
// boundary counts nothing but still reads that block's entry.
template <typename Unit>
qsizetype breaksBeforeIn(const Unit *data, const LineBreakIndex &index, qsizetype pos)
{
    const qsizetype block = pos / LineBreakIndex::blockUnits;
    const Unit *from = data + block * LineBreakIndex::blockUnits;
    return index.before[std::size_t(block)] + countLf(from, data + pos - from);
}

template <typename Unit>
qsizetype breakAtIn(const Unit *data, qsizetype size, const LineBreakIndex &index, qsizetype wanted)
{
    // The last block with no more breaks before it than wanted holds it.
    const auto it = std::upper_bound(index.before.begin(), index.before.end(), wanted);
    // With before {0, 3, 3, 7} and wanted 3, upper_bound stops at entry 3, so the scan starts in
    // block 2 with 3 breaks seen. This needs a first entry no greater than wanted, or block would
    // be -1.
    const qsizetype block = qsizetype(it - index.before.begin()) - 1;
    qsizetype seen = index.before[std::size_t(block)];
    const Unit *end = data + size;
    // The scan is bounded by the end of the text, not of the block, so an index past the last
    // break runs out here and gives size.
    for (const Unit *at = nextBreak(data + block * LineBreakIndex::blockUnits, end); at != end;
         at = nextBreak(at + 1, end)) {
        if (seen++ == wanted)
            return qsizetype(at - data);
    }
    return size;
}

} // namespace

LoadedText::LoadedText(QString text) : text_(std::move(text))
{
    // Indexes the member, since the parameter has been moved from.
    index_.extend(text_.utf16(), text_.size());
}

// The index has to describe these same bytes; nothing here checks it against them.
LoadedText::LoadedText(QByteArray bytes, const std::array<char16_t, 256> &table,
                       LineBreakIndex index)
    : bytes_(std::move(bytes)), table_(table), asBytes_(true), index_(std::move(index))
{
}

LoadedText::LoadedText(std::shared_ptr<FileText> file, const std::array<char16_t, 256> &table)
    : table_(table), asBytes_(true), file_(std::move(file))
{
}

qsizetype LoadedText::size() const
{
    if (file_)
        return qsizetype(file_->size());
    return asBytes_ ? bytes_.size() : text_.size();
}

void LoadedText::read(qsizetype start, qsizetype count, char16_t *out) const
{
    if (file_) {
        file_->read(start, count, out, table_);
        return;
    }
    if (!asBytes_) {
        std::memcpy(out, text_.utf16() + start, std::size_t(count) * sizeof(char16_t));
        return;
    }
    // Unsigned, so that bytes from 0x80 up pick table entries 128 to 255 and not negative ones.
    const auto *in = reinterpret_cast<const unsigned char *>(bytes_.constData()) + start;
    for (qsizetype i = 0; i < count; ++i)
        out[i] = table_[in[i]];
}

bool LoadedText::contains(qsizetype start, qsizetype count, char16_t c) const
{
    if (file_)
        return file_->contains(start, count, c, table_);
    if (!asBytes_)
        return QStringView(text_).mid(start, count).contains(QChar(c));
    // The bytes that decode to c, each searched for many bytes a step.
    for (int b = 0; b < 256; ++b) {
        if (table_[std::size_t(b)] == c &&
            std::memchr(bytes_.constData() + start, b, std::size_t(count)))
            return true;
    }
    return false;
}

qsizetype LoadedText::breaksBefore(qsizetype pos) const
{
    if (file_)
        return qsizetype(file_->breaksBefore(pos));
    if (asBytes_)
        return breaksBeforeIn(bytes_.constData(), index_, pos);
    return breaksBeforeIn(text_.utf16(), index_, pos);
}

qsizetype LoadedText::breakAt(qsizetype index) const
{
    if (file_)
        return qsizetype(file_->breakAt(index));
    if (asBytes_)
        return breakAtIn(bytes_.constData(), bytes_.size(), index_, index);
    return breakAtIn(text_.utf16(), text_.size(), index_, index);
}

void LoadedText::eachRun(qsizetype start, qsizetype count,
                         const std::function<void(QByteArrayView)> &bytes,
                         const std::function<void(QStringView)> &units,
                         const std::function<void(std::int64_t, std::int64_t)> &stretch) const
{
    // An empty range calls none of the callbacks. Text in memory arrives as one run in a single
    // call, and stretch is used for a file only.
    if (count <= 0)
        return;
    if (file_)
        file_->eachRun(start, count, bytes, stretch);
    else if (asBytes_)
        bytes(QByteArrayView(bytes_.constData() + start, count));
    else
        units(QStringView(text_.utf16() + start, count));
}

bool LoadedText::isSameAs(const LoadedText &other) const
{
    // If just one side has a file, the pointers differ and the texts do too.
    if (file_ || other.file_)
        return file_ == other.file_ && table_ == other.table_;
    // Compares buffers, not contents: equal characters loaded separately are not the same text.
    // Shared bytes also need equal tables, as another table decodes them to other characters.
    return asBytes_ == other.asBytes_ &&
           (asBytes_ ? bytes_.isSharedWith(other.bytes_) && table_ == other.table_
                     : text_.isSharedWith(other.text_));
}

} // namespace corvalen
