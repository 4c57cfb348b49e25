#pragma once

#include "linebreakindex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvalen {

class FileText;

// The text a store was loaded with, which never changes once there: the file itself, read
// where it lies (FileText); or in memory, the file's 8-bit bytes (line breaks already LF) with
// the table that decodes them, or UTF-16 text, with the index of its line breaks. Every read
// the store and its copies make of the loaded text goes through here, so this is the one place
// that knows where those characters live. Copies share it without copying it.
class LoadedText {
public:
    LoadedText() = default;
    explicit LoadedText(QString text);
    LoadedText(QByteArray bytes, const std::array<char16_t, 256> &table, LineBreakIndex index);
    LoadedText(std::shared_ptr<FileText> file, const std::array<char16_t, 256> &table);

    // A file's text grows while it is indexed.
    qsizetype size() const;
    const std::array<char16_t, 256> &table() const { return table_; }
    // The file read where it lies, if the text is one.
    const std::shared_ptr<FileText> &file() const { return file_; }

    // Copies the count characters from start to out.
    void read(qsizetype start, qsizetype count, char16_t *out) const;
    // Whether the character is among the count from start.
    bool contains(qsizetype start, qsizetype count, char16_t c) const;
    qsizetype breaksBefore(qsizetype pos) const;
    // Position of the break with this index (from 0), or size() when there is none.
    qsizetype breakAt(qsizetype index) const;
    // The characters of [start, start + count) in order: 8-bit bytes (characters table() of
    // them) to bytes, UTF-16 to units, and, where stretch is given, whole stretches of the
    // file that a save may copy as they are to stretch (file offset, length).
    void eachRun(qsizetype start, qsizetype count, const std::function<void(QByteArrayView)> &bytes,
                 const std::function<void(QStringView)> &units,
                 const std::function<void(std::int64_t, std::int64_t)> &stretch = {}) const;
    // The same loaded text (a copy of it, not only the same characters).
    bool isSameAs(const LoadedText &other) const;

private:
    QByteArray bytes_;
    QString text_;
    std::array<char16_t, 256> table_{};
    bool asBytes_ = false;
    LineBreakIndex index_;
    std::shared_ptr<FileText> file_;
};

} // namespace corvalen
