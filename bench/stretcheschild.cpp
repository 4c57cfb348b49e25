#include "children.h"
#include "measure.h"

#include "document/textfile.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace bench {

// The save of a file with one edit, to a new file beside it: the unchanged stretches handed
// to the save as stretches of the open file (copied by the kernel), against the same bytes
// handed over from memory in 1 MiB pieces (written through the buffer, as a save of text held
// in memory does). The edit (option edit): "insert" a line in the middle, which moves the rest
// of the file by its length, "replace" a line in the middle by one as long, which moves
// nothing, or "append" a line at the end.
int runStretchesChild(const Options &options)
{
    const QString path = options.value("file");
    const QString out = path + ".saved";
    const int runs = options.value("runs", "3").toInt();
    const QByteArray native = QFile::encodeName(path);
    const std::int64_t size = QFileInfo(path).size();
    const QString edit = options.value("edit", "insert");
    const QByteArray line = "a line typed into the file\r\n";
    // Where the edit is, and how many of the file's bytes it takes the place of.
    const std::int64_t middle = edit == "append" ? size : size / 2;
    const std::int64_t replaced =
        edit == "replace" ? std::min<std::int64_t>(line.size(), size - middle) : 0;
    try {
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("cannot open the file");
        const corvalen::FileBytes stretches{
            qsizetype(size - replaced + line.size()), [&](corvalen::SaveSink &sink) {
                sink.stretch({fd, 0, middle});
                sink.bytes(line);
                sink.stretch({fd, middle + replaced, size - middle - replaced});
            }};
        // The file in memory, touched, as a loaded text would be.
        std::vector<char> held(static_cast<size_t>(size));
        for (std::int64_t at = 0; at < size;) {
            const ssize_t n = ::pread(fd, held.data() + at, size_t(size - at), off_t(at));
            if (n <= 0)
                throw std::runtime_error("short read");
            at += n;
        }
        const corvalen::FileBytes written{
            qsizetype(size - replaced + line.size()), [&](corvalen::SaveSink &sink) {
                const auto piece = [&](std::int64_t from, std::int64_t to) {
                    for (std::int64_t at = from; at < to; at += 1 << 20)
                        sink.bytes(QByteArrayView(
                            held.data() + at, qsizetype(std::min<std::int64_t>(1 << 20, to - at))));
                };
                piece(0, middle);
                sink.bytes(line);
                piece(middle + replaced, size);
            }};
        const QString outPath = out;
        Stats copied, buffered;
        for (int run = 0; run < runs; ++run) {
            copied.samples.push_back(
                timeOnce([&] { corvalen::writeWholeFile(outPath, stretches); }));
            ::unlink(QFile::encodeName(out).constData());
            buffered.samples.push_back(
                timeOnce([&] { corvalen::writeWholeFile(outPath, written); }));
            ::unlink(QFile::encodeName(out).constData());
        }
        ::close(fd);
        emitResult({{"file_bytes", qint64(size)},
                    {"edit", edit},
                    {"save_stretches", copied.toJson()},
                    {"save_from_memory", buffered.toJson()}});
        return 0;
    } catch (const std::exception &e) {
        ::unlink(QFile::encodeName(out).constData());
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 2;
    }
}

} // namespace bench
