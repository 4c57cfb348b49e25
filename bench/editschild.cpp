#include "children.h"
#include "corpus.h"
#include "measure.h"

#include "document/codepage.h"
#include "document/textformat.h"
#include "document/textstore.h"
#include "textview/textview.h"

#include <QApplication>
#include <QJsonArray>

#include <array>
#include <cstdint>

namespace bench {

namespace {

// Positions spread over the whole text, the same in every run.
class Positions {
public:
    qsizetype next(qsizetype size)
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<qsizetype>((state_ >> 17) % static_cast<uint64_t>(size + 1));
    }

private:
    uint64_t state_ = 0x5CA77E12ULL;
};

double meanUs(const std::vector<double> &ns, size_t from, size_t count)
{
    double sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += ns[i];
    return count ? sum / static_cast<double>(count) / 1000 : 0;
}

// Each edit timed alone; the mean of the first and the last hundred and of each tenth of the
// run show how the cost grows with the number of edits made.
QJsonObject growth(const std::vector<double> &ns)
{
    const size_t n = ns.size();
    const size_t edge = std::min<size_t>(100, n);
    QJsonArray tenths;
    for (size_t part = 0; part < 10 && n >= 10; ++part)
        tenths.append(meanUs(ns, part * n / 10, n / 10));
    double total = 0;
    for (double one : ns)
        total += one;
    return {{"edits", static_cast<qint64>(n)},
            {"first_100_us", meanUs(ns, 0, edge)},
            {"last_100_us", meanUs(ns, n - edge, edge)},
            {"mean_us", n ? total / static_cast<double>(n) / 1000 : 0},
            {"total_ms", total / 1e6},
            {"tenths_mean_us", tenths}};
}

} // namespace

// Scattered one-character inserts into the 10 MB file of lines: through the text store alone
// (many of them), and through a shown text view, each edit with the caret moved there and the
// events it posts handled (fewer).
int runEditsChild(int argc, char **argv, const Options &options)
{
    QApplication qt(argc, argv);
    const qsizetype storeEdits = options.value("edits", "100000").toLongLong();
    const qsizetype viewEdits = options.value("view-edits", "1000").toLongLong();
    const corvalen::CodePage &codePage = *corvalen::CodePage::byName(u"CP1251");
    std::array<char16_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        table[byte] = codePage.toUnicode(static_cast<unsigned char>(byte));
    const QByteArray file = generateCorpus(CorpusKind::Lines, 10 * megabyte);
    const QByteArray bytes = corvalen::crlfToLf(file);
    const QString x = QStringLiteral("x");

    QJsonObject result{{"file_bytes", 10 * megabyte}};
    {
        corvalen::TextStore store;
        store.setBytes(bytes, table);
        Positions positions;
        std::vector<double> ns;
        ns.reserve(static_cast<size_t>(storeEdits));
        for (qsizetype i = 0; i < storeEdits; ++i) {
            const qsizetype pos = positions.next(store.size());
            const long long start = monotonicNs();
            store.insert(pos, x);
            ns.push_back(static_cast<double>(monotonicNs() - start));
        }
        result.insert("store", growth(ns));
    }
    {
        corvalen::TextView view(QStringLiteral("Memo1"));
        view.resize(1264, 690);
        view.show();
        view.setFocus();
        settle();
        corvalen::TextStore document;
        corvalen::loadDocument(document, file, codePage);
        view.takeDocument(std::move(document));
        settle();
        Positions positions;
        std::vector<double> ns;
        ns.reserve(static_cast<size_t>(viewEdits));
        for (qsizetype i = 0; i < viewEdits; ++i) {
            const qsizetype pos = positions.next(view.characterCount());
            const long long start = monotonicNs();
            view.setSelection(pos, pos);
            view.replaceRange(pos, 0, x);
            settle();
            ns.push_back(static_cast<double>(monotonicNs() - start));
        }
        result.insert("view", growth(ns));
    }
    emitResult(result);
    return 0;
}

} // namespace bench
