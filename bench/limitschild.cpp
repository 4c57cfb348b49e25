#include "children.h"
#include "measure.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace bench {

namespace {

// How a limit writer hands the bytes to the kernel.
enum class Writer {
    OneWrite,       // one write() of the whole buffer
    Chunks,         // write()s of 1 MiB
    ChunksStreamed, // the same, each chunk's writeback started at once, the one before waited for
    ChunksLagging,  // the same, the chunk four before waited for
    KernelCopy      // copy_file_range() of the file in calls of 1 MiB, streamed as ChunksLagging
};

constexpr qsizetype lagChunks = 4;

constexpr qsizetype chunkBytes = 1 << 20;

// The bytes to a new file, then fsync(): the durability a save needs of its file. The kernel
// copy reads them from source instead of the buffer.
void writeAndSync(const QString &path, const char *buffer, qsizetype bytes, Writer writer,
                  int source = -1)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create the file");
    const qsizetype step = writer == Writer::OneWrite ? bytes : chunkBytes;
    qsizetype done = 0;
    bool ok = true;
    while (ok && done < bytes) {
        const qsizetype start = done;
        const qsizetype end = std::min(bytes, start + step);
        while (ok && done < end) {
            ssize_t n;
            if (writer == Writer::KernelCopy) {
                loff_t from = done;
                n = ::copy_file_range(source, &from, fd, nullptr, static_cast<size_t>(end - done),
                                      0);
            } else {
                n = ::write(fd, buffer + done, static_cast<size_t>(end - done));
            }
            ok = n > 0;
            done += ok ? n : 0;
        }
        if (ok && writer == Writer::ChunksStreamed) {
            // The usual streaming pattern: writeback of this chunk starts now, and the chunk
            // before is waited for, so dirty pages never pile up ahead of the disk.
            ok = ::sync_file_range(fd, start, end - start, SYNC_FILE_RANGE_WRITE) == 0;
            if (ok && start > 0)
                ok = ::sync_file_range(fd, start - chunkBytes, chunkBytes,
                                       SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                           SYNC_FILE_RANGE_WAIT_AFTER) == 0;
        }
        if (ok && (writer == Writer::ChunksLagging || writer == Writer::KernelCopy)) {
            // A deeper pipeline: the chunk whose writeback started four chunks ago is most
            // likely done, and waiting for it keeps the pages in flight few without a stall.
            ok = ::sync_file_range(fd, start, end - start, SYNC_FILE_RANGE_WRITE) == 0;
            if (ok && start >= lagChunks * chunkBytes)
                ok = ::sync_file_range(fd, start - lagChunks * chunkBytes, chunkBytes,
                                       SYNC_FILE_RANGE_WAIT_BEFORE) == 0;
        }
    }
    const bool synced = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (done != bytes || !synced)
        throw std::runtime_error("cannot write the file");
}

} // namespace

// What the machine can do with the file's bytes, the floor under open and save: read() into a
// buffer touched before (the bare copy out of the page cache), malloc + read() (that plus
// first touching fresh memory), writing the same bytes to a new file in the same folder and
// fsync() (in one write(), in 1 MiB write()s, and in 1 MiB write()s with sync_file_range
// streaming them to the disk, waiting for the chunk before or the one four before), the kernel
// copying them from the file to a new one (copy_file_range(), streamed the same way: what a
// save of a file read where it lies does), and memcpy between two touched buffers.
int runLimitsChild(const Options &options)
{
    const QString path = options.value("file");
    const qsizetype bytes = QFileInfo(path).size();
    const int runs = options.value("runs", "3").toInt();
    const QString out = path + ".limit";
    try {
        std::vector<char> touched(static_cast<size_t>(bytes), 1);
        std::vector<char> other(static_cast<size_t>(bytes), 2);
        const int source = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (source < 0)
            throw std::runtime_error("cannot open the file");
        Stats readTouched, mallocRead, writeSync, chunksSync, streamedSync, laggingSync, kernelCopy,
            copy;
        // Interleaved, so that all see the same state of the machine.
        for (int run = 0; run < runs; ++run) {
            readTouched.samples.push_back(
                timeOnce([&] { readWhole(path, touched.data(), bytes); }));
            char *fresh = nullptr;
            mallocRead.samples.push_back(timeOnce([&] {
                fresh = static_cast<char *>(std::malloc(static_cast<size_t>(bytes)));
                if (!fresh)
                    throw std::runtime_error("out of memory");
                readWhole(path, fresh, bytes);
            }));
            std::free(fresh);
            for (const auto &[writer, stats] : {std::pair{Writer::OneWrite, &writeSync},
                                                {Writer::Chunks, &chunksSync},
                                                {Writer::ChunksStreamed, &streamedSync},
                                                {Writer::ChunksLagging, &laggingSync},
                                                {Writer::KernelCopy, &kernelCopy}}) {
                stats->samples.push_back(
                    timeOnce([&] { writeAndSync(out, touched.data(), bytes, writer, source); }));
                ::unlink(QFile::encodeName(out).constData());
            }
            copy.samples.push_back(timeOnce(
                [&] { std::memcpy(other.data(), touched.data(), static_cast<size_t>(bytes)); }));
        }
        ::close(source);
        emitResult({{"file_bytes", bytes},
                    {"read_touched", readTouched.toJson()},
                    {"malloc_read", mallocRead.toJson()},
                    {"write_fsync", writeSync.toJson()},
                    {"chunks_fsync", chunksSync.toJson()},
                    {"chunks_sync_file_range_fsync", streamedSync.toJson()},
                    {"chunks_lagging_fsync", laggingSync.toJson()},
                    {"copy_file_range_fsync", kernelCopy.toJson()},
                    {"memcpy", copy.toJson()}});
        return 0;
    } catch (const std::exception &e) {
        ::unlink(QFile::encodeName(out).constData());
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 2;
    }
}

} // namespace bench
