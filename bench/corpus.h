#pragma once

// The files the benchmark opens, generated from a fixed starting value so that every run and every
// machine measures the same bytes.

#include <QByteArray>
#include <QString>
#include <vector>

namespace bench {

enum class CorpusKind {
    Lines,   // Latin and Cyrillic words in CP1251, lines of at most 80 columns, CR LF
    OneLine, // the same words, one line, no line break
    NoBlank, // letters only: no blank, no line break
    Random,  // uniformly random bytes
};

struct Corpus {
    QString name;
    CorpusKind kind;
    qsizetype bytes;
    // At most this many runs of each figure: fewer for the slow cases.
    int maxRuns;
    // The measurements in one control stop after this long, the run under way unfinished.
    double limitSeconds;
    // Whether the plain QPlainTextEdit is measured too: not where it could only fill the
    // machine's memory until stopped.
    bool baseline = true;
    // Only in a full run, never in a short one.
    bool large = false;
};

inline constexpr qsizetype megabyte = 1000 * 1000;

const std::vector<Corpus> &corpora();
const Corpus *corpusByName(const QString &name);
QString describe(CorpusKind kind);

QByteArray generateCorpus(CorpusKind kind, qsizetype bytes);

} // namespace bench
