#include "children.h"
#include "measure.h"

#include "About.h"
#include "base/errors.h"
#include "document/codepage.h"
#include "document/document.h"
#include "main.h"
#include "shell/application.h"
#include "textview/textarea.h"
#include "textview/textareafile.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// What the page cache cannot take back: anonymous and shared resident memory.
long long ownBytes()
{
    const long long anon = statusBytes("RssAnon");
    const long long shmem = statusBytes("RssShmem");
    return anon < 0 || shmem < 0 ? -1 : anon + shmem;
}

// Line feeds counted 16 bytes at a time, at the speed of memory: byte counters that are summed
// before they can overflow.
qsizetype countLineFeeds(const char *bytes, qsizetype size)
{
    qsizetype count = 0, at = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (size - at >= 16) {
        __m128i counters = _mm_setzero_si128();
        for (int step = 0; step < 255 && size - at >= 16; ++step, at += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, lf));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += _mm_cvtsi128_si64(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    return count + std::count(bytes + at, bytes + size, '\n');
}

// The file mapped and every page of it touched once, or with every byte read (its line feeds
// counted, the least an index of line breaks does); the sum keeps the reads.
unsigned mapAndTouch(const QString &path, qsizetype bytes, bool everyByte = false)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open the file");
    void *mapped = ::mmap(nullptr, static_cast<size_t>(bytes), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        throw std::runtime_error("cannot map the file");
    const auto *bytesIn = static_cast<const volatile unsigned char *>(mapped);
    const qsizetype page = ::sysconf(_SC_PAGESIZE);
    unsigned sum = 0;
    if (everyByte)
        sum = unsigned(countLineFeeds(static_cast<const char *>(mapped), bytes));
    else
        for (qsizetype at = 0; at < bytes; at += page)
            sum += bytesIn[at];
    ::munmap(mapped, static_cast<size_t>(bytes));
    return sum;
}

// Written to the disk first: the page cache drops only clean pages.
void dropFromCache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fdatasync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
        throw std::runtime_error("cannot drop the file from the page cache");
    ::close(fd);
}

void sample(const QString &figure, double ms)
{
    std::printf("SAMPLE %s %.10g\n", qPrintable(figure), ms);
    std::fflush(stdout);
}

class Opener {
public:
    explicit Opener(QWidget *area) : paints_(area) {}

    // Opens the file through the load step of the File menu; the time until the text area has
    // painted, and, when indexed is given, until the document has stopped growing.
    double open(const QString &path, double *indexed = nullptr)
    {
        const int before = paints_.count();
        const Clock::time_point start = Clock::now();
        corvalen::loadFromFile(*Form1->Memo1, path, *corvalen::CodePage::byName(u"CP1251"));
        waitPainted(paints_, before);
        const double painted = millisecondsSince(start);
        if (indexed) {
            waitWhole();
            *indexed = millisecondsSince(start);
        }
        return painted;
    }

    // The growth comes as queued events from the indexing thread; the timer only makes sure
    // the loop looks again.
    static void waitWhole()
    {
        const corvalen::Document &document = Form1->Memo1->document();
        QTimer poke;
        poke.start(5);
        while (document.isGrowing())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    static void clear()
    {
        Form1->Memo1->clear();
        settle();
    }

private:
    PaintCounter paints_;
};

} // namespace

// Opening large files: 10 MB until painted; 1 GB until painted and until indexed whole, beside
// a read() of its bytes into a buffer touched before and a mapping of it with every page
// touched or every byte read, in turns; the process's own memory around the first open of
// 1 GB; the first screen of each huge file, out of the page cache and in it. Options: small,
// big, huge (comma-separated), runs.
int runOpenChild(int argc, char **argv, const Options &options)
{
    QApplication qt(argc, argv);
    using namespace corvalen;
    const QString small = options.value("small");
    const QString big = options.value("big");
    const QStringList huge = options.value("huge").split(u',', Qt::SkipEmptyParts);
    const int runs = std::max(3, options.value("runs", "5").toInt());
    try {
        Application app(qt);
        QStringList errors;
        app.errorBoxPresenter = [&](const QString &text, QWidget *) { errors << text; };
        app.setTitle(QStringLiteral("Corvalen"));
        app.createForm(Form1);
        app.createForm(AboutBox);
        Form1->showMaximized();
        QApplication::setActiveWindow(Form1);
        (void)QTest::qWaitForWindowExposed(Form1);
        settle();
        Opener opener(Form1->Memo1->widget());

        if (!small.isEmpty()) {
            for (int run = 0; run < 2 * runs + 1; ++run) {
                sample("open_small", opener.open(small));
                Opener::clear();
            }
        }
        if (!big.isEmpty()) {
            const qsizetype bytes = QFileInfo(big).size();
            // The first open: the memory it leaves.
            Opener::clear();
            reportValue("own_before_bytes", ownBytes());
            reportValue("rss_before_bytes", statusBytes("VmRSS"));
            double indexed = 0;
            sample("open_big_painted", opener.open(big, &indexed));
            sample("open_big_indexed", indexed);
            reportValue("own_after_index_bytes", ownBytes());
            reportValue("rss_after_index_bytes", statusBytes("VmRSS"));
            Opener::clear();
            reportValue("own_after_clear_bytes", ownBytes());
            // Painted alone, the memory right then, before the rest is indexed.
            sample("open_big_painted", opener.open(big));
            reportValue("own_after_paint_bytes", ownBytes());
            Opener::waitWhole();
            Opener::clear();

            std::vector<char> touched(static_cast<size_t>(bytes), 1);
            unsigned sink = 0;
            for (int run = 0; run < runs; ++run) {
                sample("read_touched", timeOnce([&] { readWhole(big, touched.data(), bytes); }));
                sample("mmap_touched", timeOnce([&] { sink += mapAndTouch(big, bytes); }));
                sample("mmap_counted", timeOnce([&] { sink += mapAndTouch(big, bytes, true); }));
                sample("open_big_painted", opener.open(big, &indexed));
                sample("open_big_indexed", indexed);
                Opener::clear();
            }
            reportValue("sink", sink % 2);
        }
        // Each run twice: the file just dropped from the page cache, then again with what
        // that read left there.
        for (int index = 0; index < huge.size(); ++index) {
            for (int run = 0; run < runs; ++run) {
                dropFromCache(huge[index]);
                sample(QStringLiteral("first_screen_cold_%1").arg(index), opener.open(huge[index]));
                Opener::clear();
                sample(QStringLiteral("first_screen_%1").arg(index), opener.open(huge[index]));
                Opener::clear();
            }
        }
        emitResult({{"errors", QJsonArray::fromStringList(errors)}});
        return 0;
    } catch (const corvalen::Exception &e) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(e.message()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
    }
    return 2;
}

} // namespace bench
