/*
 * Times the conversions between a file's bytes (CP1251, CR LF) and the text held in memory (LF),
 * on one generated text. The inputs are prepared once and untimed: the file's bytes, the same with
 * LF ends, the decoded text and a filled store. Each row then goes through compare, which sets the
 * conversion beside its two memcpy references. The rows are gathered and emitted as a single
 * result at the end, so a run cut short reports none of them.
 */
#include "children.h"
#include "corpus.h"
#include "measure.h"

#include "document/codepage.h"
#include "document/textformat.h"
#include "document/textstore.h"
#include "plainformat.h"

#include <QJsonArray>

#include <cstring>

namespace bench {

namespace {

// A conversion and its references: memcpy of the conversion's input into a new buffer of the
// same size, which pays for first touching fresh memory as the conversion does, and into a
// buffer touched before, which is the bare memory speed.
QJsonObject compare(const QString &name, const void *input, qsizetype inputBytes, int runs,
                    const std::function<qsizetype()> &convert)
{
    Stats conversion, fresh, warm;
    qsizetype outputBytes = 0;
    // Filling with zeros writes to every page, so even the first warm copy pays for no fresh
    // memory.
    QByteArray reused(inputBytes, '\0');
    // Interleaved, so that all see the same state of the machine.
    for (int run = 0; run < runs; ++run) {
        // The conversion hands back only a size: its result is freed inside the timed call, just
        // as the fresh copy below is.
        conversion.samples.push_back(timeOnce([&] { outputBytes = convert(); }));
        fresh.samples.push_back(timeOnce([&] {
            QByteArray copy(inputBytes, Qt::Uninitialized);
            std::memcpy(copy.data(), input, static_cast<size_t>(inputBytes));
        }));
        warm.samples.push_back(
            timeOnce([&] { std::memcpy(reused.data(), input, static_cast<size_t>(inputBytes)); }));
    }
    return {{"name", name},
            {"input_bytes", inputBytes},
            {"output_bytes", outputBytes},
            {"conversion", conversion.toJson()},
            {"memcpy", fresh.toJson()},
            {"memcpy_warm", warm.toJson()}};
}

} // namespace

int runConvertChild(const Options &options)
{
    const qsizetype bytes = options.value("megabytes", "100").toLongLong() * megabyte;
    const int runs = options.value("runs", "5").toInt();
    const corvalen::CodePage &codePage = *corvalen::CodePage::byName(u"CP1251");

    const QByteArray file = generateCorpus(CorpusKind::Lines, bytes);
    const QByteArray lf = corvalen::crlfToLf(file);
    // Ends in LF, as the text area's report does.
    const QString text = bench::decodeDocument(file, codePage);
    corvalen::TextStore store;
    corvalen::loadDocument(store, file, codePage);

    QJsonArray rows;
    rows.append(compare("crlfToLf (open)", file.constData(), file.size(), runs,
                        [&] { return corvalen::crlfToLf(file).size(); }));
    // A QChar takes two bytes, so the length is doubled to give output bytes: 100 million CP1251
    // bytes become 200 million.
    rows.append(compare("CodePage::decode (open)", file.constData(), file.size(), runs,
                        [&] { return codePage.decode(file).size() * qsizetype(2); }));
    rows.append(compare("decodeDocument (open: both)", file.constData(), file.size(), runs,
                        [&] { return bench::decodeDocument(file, codePage).size() * 2; }));
    rows.append(
        compare("loadDocument (open into the store)", file.constData(), file.size(), runs, [&] {
            // A new store for every run, so that each load starts from an empty one; its
            // destruction is timed too.
            corvalen::TextStore loaded;
            corvalen::loadDocument(loaded, file, codePage);
            return loaded.size();
        }));
    rows.append(compare("lfToCrlf (save)", lf.constData(), lf.size(), runs,
                        [&] { return bench::lfToCrlf(lf).size(); }));
    rows.append(compare("CodePage::encode (save)", text.constData(), text.size() * 2, runs,
                        [&] { return codePage.encode(text).size(); }));
    rows.append(compare("encodeDocument (save: both)", text.constData(), text.size() * 2, runs,
                        [&] { return bench::encodeDocument(text, codePage).size(); }));
    // The store was filled before any timing, so this row holds the save alone; its memcpy
    // references copy the flat text instead.
    rows.append(compare("saveDocument (save from the store)", text.constData(), text.size() * 2,
                        runs, [&] { return corvalen::saveDocument(store, codePage).size(); }));

    emitResult({{"file_bytes", bytes}, {"runs", runs}, {"rows", rows}});
    return 0;
}

} // namespace bench
