#include "children.h"
#include "measure.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace bench {

namespace {

// The whole file into buffer with read(), as an editor that loads it must at least do.
void readAll(const QString &path, char *buffer, qsizetype bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open the file");
    qsizetype done = 0;
    while (done < bytes) {
        const ssize_t n = ::read(fd, buffer + done, static_cast<size_t>(bytes - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    if (done != bytes)
        throw std::runtime_error("short read");
}

void writeAndSync(const QString &path, const char *buffer, qsizetype bytes)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create the file");
    qsizetype done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(fd, buffer + done, static_cast<size_t>(bytes - done));
        if (n <= 0)
            break;
        done += n;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (done != bytes || !synced)
        throw std::runtime_error("cannot write the file");
}

} // namespace

// What the machine can do with the file's bytes, the floor under open and save: read() into a
// buffer touched before (the bare copy out of the page cache), malloc + read() (that plus
// first touching fresh memory), write() + fsync() of the same bytes to a new file in the same
// folder, and memcpy between two touched buffers.
int runLimitsChild(const Options &options)
{
    const QString path = options.value("file");
    const qsizetype bytes = QFileInfo(path).size();
    const int runs = options.value("runs", "3").toInt();
    const QString out = path + ".limit";
    try {
        std::vector<char> touched(static_cast<size_t>(bytes), 1);
        std::vector<char> other(static_cast<size_t>(bytes), 2);
        Stats readTouched, mallocRead, writeSync, copy;
        // Interleaved, so that all see the same state of the machine.
        for (int run = 0; run < runs; ++run) {
            readTouched.samples.push_back(timeOnce([&] { readAll(path, touched.data(), bytes); }));
            char *fresh = nullptr;
            mallocRead.samples.push_back(timeOnce([&] {
                fresh = static_cast<char *>(std::malloc(static_cast<size_t>(bytes)));
                if (!fresh)
                    throw std::runtime_error("out of memory");
                readAll(path, fresh, bytes);
            }));
            std::free(fresh);
            writeSync.samples.push_back(
                timeOnce([&] { writeAndSync(out, touched.data(), bytes); }));
            ::unlink(QFile::encodeName(out).constData());
            copy.samples.push_back(timeOnce(
                [&] { std::memcpy(other.data(), touched.data(), static_cast<size_t>(bytes)); }));
        }
        emitResult({{"file_bytes", bytes},
                    {"read_touched", readTouched.toJson()},
                    {"malloc_read", mallocRead.toJson()},
                    {"write_fsync", writeSync.toJson()},
                    {"memcpy", copy.toJson()}});
        return 0;
    } catch (const std::exception &e) {
        ::unlink(QFile::encodeName(out).constData());
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 2;
    }
}

} // namespace bench
