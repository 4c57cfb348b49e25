/*
 * Generates the benchmark's input files and keeps the table of cases they belong to.
 * generateCorpus starts one Random per call and hands it to the generator for the kind, which
 * appends words or raw bytes until the size is reached and cuts to exactly that size. Every choice
 * is a draw from that one sequence, so adding, dropping or reordering a draw changes all bytes
 * after it, and figures taken before and after no longer compare.
 */
#include "corpus.h"

#include <cstdint>

namespace bench {

namespace {

// splitmix64: tiny, fast, and the same sequence everywhere.
class Random {
public:
    explicit Random(uint64_t start) : state_(start) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must be above zero. The bias of the remainder is negligible for the
    // small n used here.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

private:
    uint64_t state_;
};

// One word of 1 to 12 letters, Latin or Cyrillic (CP1251: А-Я 0xC0-0xDF, а-я 0xE0-0xFF),
// now and then capitalised or followed by a comma or a full stop.
void appendWord(QByteArray &out, Random &random, bool punctuation)
{
    // Repeated entries are weights: of 18, three are 5, so one word in six has five letters, while
    // 12 comes once in 18.
    static const int lengths[] = {1, 2, 2, 3, 3, 4, 4, 5, 5, 5, 6, 6, 7, 7, 8, 9, 10, 12};
    const int length = lengths[random.below(std::size(lengths))];
    const bool cyrillic = random.below(2) == 0;
    const bool capital = random.below(8) == 0;
    for (int i = 0; i < length; ++i) {
        const bool upper = capital && i == 0;
        // The ranges end exactly on the last letter: 0xE0 + 31 is 0xFF, 'a' + 25 is 'z'.
        const int letter = random.below(cyrillic ? 32 : 26);
        const int base = cyrillic ? (upper ? 0xC0 : 0xE0) : (upper ? 'A' : 'a');
        out += static_cast<char>(base + letter);
    }
    if (punctuation) {
        const int mark = random.below(12);
        if (mark == 0)
            out += ',';
        else if (mark == 1)
            out += '.';
    }
}

// Needs at least 2 bytes, since the last two are overwritten with the line break.
QByteArray lines(qsizetype bytes, Random &random)
{
    QByteArray out;
    out.reserve(bytes + 100);
    QByteArray line;
    QByteArray word;
    while (out.size() < bytes) {
        word.clear();
        appendWord(word, random, true);
        // The 1 is the blank before the word. A line of 74 takes a word of 5 (80 in all), but a
        // word of 6 would make 81 and starts the next line.
        if (!line.isEmpty() && line.size() + 1 + word.size() > 80) {
            out += line;
            out += "\r\n";
            line.clear();
        }
        if (!line.isEmpty())
            line += ' ';
        line += word;
    }
    // The loop leaves at least this many bytes, so the cut gives the exact size; the line still
    // being built is dropped.
    out.truncate(bytes);
    // End on a whole line break, not half of one.
    out[bytes - 2] = '\r';
    out[bytes - 1] = '\n';
    return out;
}

QByteArray words(qsizetype bytes, Random &random, bool blanks)
{
    QByteArray out;
    out.reserve(bytes + 100);
    while (out.size() < bytes) {
        appendWord(out, random, blanks);
        if (blanks)
            out += ' ';
    }
    out.truncate(bytes);
    // The cut can fall right after a word's blank; a letter in its place keeps the text from
    // ending in one.
    if (blanks && out.endsWith(' '))
        out[bytes - 1] = 'a';
    return out;
}

QByteArray randomBytes(qsizetype bytes, Random &random)
{
    QByteArray out(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; i += 8) {
        const uint64_t value = random.next();
        // Low byte first by shifting, so the byte order of the machine does not matter. The second
        // bound handles the tail: of 10 bytes, the second value supplies only two.
        for (qsizetype k = 0; k < 8 && i + k < bytes; ++k)
            out[i + k] = static_cast<char>(value >> (8 * k));
    }
    return out;
}

} // namespace

const std::vector<Corpus> &corpora()
{
    // Built on the first call and kept until the program ends, so pointers from corpusByName stay
    // valid. The two trailing flags of the last rows switch the baseline off and mark the case as
    // large.
    static const std::vector<Corpus> all = {
        {QStringLiteral("10MB"), CorpusKind::Lines, 10 * megabyte, 7, 90},
        {QStringLiteral("100MB"), CorpusKind::Lines, 100 * megabyte, 3, 150},
        {QStringLiteral("20MB-line"), CorpusKind::OneLine, 20 * megabyte, 3, 330},
        {QStringLiteral("5MB-noblank"), CorpusKind::NoBlank, 5 * megabyte, 3, 60},
        {QStringLiteral("1MB-random"), CorpusKind::Random, 1 * megabyte, 9, 60},
        {QStringLiteral("1GB"), CorpusKind::Lines, 1000 * megabyte, 3, 300, false, true},
        {QStringLiteral("200MB-line"), CorpusKind::OneLine, 200 * megabyte, 3, 300, false, true},
    };
    return all;
}

const Corpus *corpusByName(const QString &name)
{
    for (const Corpus &corpus : corpora())
        if (corpus.name.compare(name, Qt::CaseInsensitive) == 0)
            return &corpus;
    return nullptr;
}

QString describe(CorpusKind kind)
{
    switch (kind) {
    case CorpusKind::Lines:
        return QStringLiteral("Latin and Cyrillic words, CP1251, 80-column lines, CR LF");
    case CorpusKind::OneLine:
        return QStringLiteral("one line of words, no line break");
    case CorpusKind::NoBlank:
        return QStringLiteral("one line of letters without any blank");
    case CorpusKind::Random:
        return QStringLiteral("random bytes");
    }
    return {};
}

QByteArray generateCorpus(CorpusKind kind, qsizetype bytes)
{
    // The kind's number is part of the starting value, giving each kind its own sequence;
    // reordering CorpusKind would change the generated files.
    Random random(0xC0FFEE00ULL + static_cast<uint64_t>(kind));
    switch (kind) {
    case CorpusKind::Lines:
        return lines(bytes, random);
    case CorpusKind::OneLine:
        return words(bytes, random, true);
    case CorpusKind::NoBlank:
        return words(bytes, random, false);
    case CorpusKind::Random:
        return randomBytes(bytes, random);
    }
    return {};
}

} // namespace bench
