#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>

#include <sys/types.h>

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

// A stretch of an open file: length bytes from offset. The file stays open while the save
// that is handed it goes on.
struct FileStretch {
    int fd = -1;
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// Where the bytes of a save go, in the order they have in the file: bytes made in memory, and
// stretches of open files that go out as they are there (the kernel copies them, sharing the
// blocks where the file system can).
class SaveSink {
public:
    virtual void bytes(QByteArrayView bytes) = 0;
    virtual void stretch(const FileStretch &stretch) = 0;

protected:
    ~SaveSink() = default;
};

// The bytes a save writes: produce hands them to its sink in order, at most maxBytes of them.
struct FileBytes {
    qsizetype maxBytes = 0;
    std::function<void(SaveSink &sink)> produce;
    // Called with the file's device and inode when the save is about to write over the file
    // itself, every byte made, nothing of the file changed yet; it may throw to stop the save.
    std::function<void(dev_t device, ino_t inode)> beforeWritingOver;
};

// Replaces the file at path with the bytes produced. The file is created first
// (EFCreateError "Cannot create file %s" when it cannot be, also when the path goes through a
// link of another user in a sticky folder everyone writes to), then the bytes are produced and
// written as they come (EWriteError "Stream write error" when not all of them could be, or the
// new name could not be synced; EReadError "Stream read error" when a stretch's file no longer
// holds all of it). Written in place, every byte is read before the first one on disk changes,
// stretches of the very file included: EOutOfMemory "Not enough memory to save file %s" when
// maxBytes do not fit in memory. On failure the file on disk is as it was before; a file
// written in place that a device failure left part way has the new text beside it.
void writeWholeFile(const QString &path, const FileBytes &bytes);
// The same with the bytes made all at once.
void writeWholeFile(const QString &path, const std::function<QByteArray()> &produce);

} // namespace corvalen
