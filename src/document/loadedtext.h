#pragma once

#include "linebreakindex.h"

#include <QByteArray>
#include <QString>
#include <array>

namespace corvalen {

// The text a store was loaded with, which never changes once there: the file's 8-bit bytes
// (line breaks already LF) with the table that decodes them, or UTF-16 text, and the index of
// its line breaks. Every read the store and its copies make of the loaded text goes through
// here, so this is the one place that knows where those characters live: today a buffer in
// memory, shared by copies without being copied.
class LoadedText {
public:
    LoadedText() = default;
    explicit LoadedText(QString text);
    LoadedText(QByteArray bytes, const std::array<char16_t, 256> &table, LineBreakIndex index);

    qsizetype size() const { return asBytes_ ? bytes_.size() : text_.size(); }
    // Kept as the file's bytes: the units are bytes(), their characters table() of them;
    // otherwise the units are units().
    bool isBytes() const { return asBytes_; }
    const char *bytes() const { return bytes_.constData(); }
    const ushort *units() const { return text_.utf16(); }
    const std::array<char16_t, 256> &table() const { return table_; }
    const LineBreakIndex &index() const { return index_; }

    // Copies the count characters from start to out.
    void read(qsizetype start, qsizetype count, char16_t *out) const;
    // Whether the character is among the count from start.
    bool contains(qsizetype start, qsizetype count, char16_t c) const;
    // The same loaded text (a copy of it, not only the same characters).
    bool isSameAs(const LoadedText &other) const;

private:
    QByteArray bytes_;
    QString text_;
    std::array<char16_t, 256> table_{};
    bool asBytes_ = false;
    LineBreakIndex index_;
};

} // namespace corvalen
