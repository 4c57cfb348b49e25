#include "loadedtext.h"

#include <QStringView>
#include <cstring>

namespace corvalen {

LoadedText::LoadedText(QString text) : text_(std::move(text))
{
    index_.extend(text_.utf16(), text_.size());
}

LoadedText::LoadedText(QByteArray bytes, const std::array<char16_t, 256> &table,
                       LineBreakIndex index)
    : bytes_(std::move(bytes)), table_(table), asBytes_(true), index_(std::move(index))
{
}

void LoadedText::read(qsizetype start, qsizetype count, char16_t *out) const
{
    if (!asBytes_) {
        std::memcpy(out, text_.utf16() + start, std::size_t(count) * sizeof(char16_t));
        return;
    }
    const auto *in = reinterpret_cast<const unsigned char *>(bytes_.constData()) + start;
    for (qsizetype i = 0; i < count; ++i)
        out[i] = table_[in[i]];
}

bool LoadedText::contains(qsizetype start, qsizetype count, char16_t c) const
{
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

bool LoadedText::isSameAs(const LoadedText &other) const
{
    return asBytes_ == other.asBytes_ &&
           (asBytes_ ? bytes_.isSharedWith(other.bytes_) && table_ == other.table_
                     : text_.isSharedWith(other.text_));
}

} // namespace corvalen
