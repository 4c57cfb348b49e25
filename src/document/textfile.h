#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

namespace corvalen {

// What a read does with the bytes as they arrive: the buffer holds size bytes, those after
// what the step returned last time being new; it may rewrite them in place, and returns how
// many of the buffer's bytes to keep. The next read goes on after them. atEnd: the file has
// ended.
using ArrivalStep = std::function<qsizetype(char *data, qsizetype size, bool atEnd)>;

// Reads the whole of a regular file. Throws EFOpenError "Cannot open file %s" when it cannot
// be opened, is not a regular file, or reads short; EOutOfMemory when it does not fit. With a
// step, the bytes it keeps are returned, and the file needs room about once in memory.
QByteArray readWholeFile(const QString &path, const ArrivalStep &step = {});

// The bytes a save writes: produce hands them to its sink in order, at most maxBytes of them.
struct FileBytes {
    qsizetype maxBytes = 0;
    std::function<void(const std::function<void(QByteArrayView)> &sink)> produce;
};

// Replaces the file at path with the bytes produced. The file is created first
// (EFCreateError "Cannot create file %s" when it cannot be, also when the path goes through a
// link of another user in a sticky folder everyone writes to), then the bytes are produced and
// written as they come (EWriteError "Stream write error" when not all of them could be, or the
// new name could not be synced). On failure the file on disk is as it was before; a file
// written in place that a device failure left part way has the new text beside it.
void writeWholeFile(const QString &path, const FileBytes &bytes);
// The same with the bytes made all at once.
void writeWholeFile(const QString &path, const std::function<QByteArray()> &produce);

} // namespace corvalen
