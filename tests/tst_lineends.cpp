#include "document/lineends.h"

#include <QRandomGenerator>
#include <QtTest>

#include <vector>

using namespace corvalen;

namespace {

// The rules byte by byte, as the expectation.
QByteArray folded(const QByteArray &in)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (!(in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n'))
            out.append(in[i]);
    }
    return out;
}

QByteArray expanded(const QByteArray &in, char previous)
{
    QByteArray out;
    for (char c : in) {
        if (c == '\n' && previous != '\r')
            out.append('\r');
        out.append(c);
        previous = c;
    }
    return out;
}

// Line break bytes drawn often, in runs and alone, so that every lane of a step meets them;
// lines of all lengths, from none between breaks to longer than the widest step.
QByteArray randomBytes(QRandomGenerator &random, qsizetype length)
{
    static constexpr char favoured[] = {'\r', '\n', '\r', '\n', 'a', '\0', '\xFF'};
    const int density = random.bounded(4);
    QByteArray out;
    for (qsizetype i = 0; i < length; ++i) {
        const bool special = density == 0   ? random.bounded(3) == 0
                             : density == 1 ? random.bounded(80) == 0
                                            : random.bounded(density * 8) == 0;
        out.append(special ? favoured[random.bounded(int(sizeof favoured))]
                           : char(random.bounded(256)));
    }
    return out;
}

const StepWidth widths[] = {StepWidth::Widest, StepWidth::Sixteen, StepWidth::One};

} // namespace

class TestLineEnds : public QObject {
    Q_OBJECT

private slots:
    void stepsFollowTheRulesAtEveryWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("widest") << int(StepWidth::Widest);
        QTest::newRow("sixteen") << int(StepWidth::Sixteen);
        QTest::newRow("one") << int(StepWidth::One);
    }

    // Random bytes of every length up to a few steps, folded in place, folded into a buffer
    // before them, expanded after any previous byte, and counted, each checked against the
    // rules applied byte by byte.
    void stepsFollowTheRulesAtEveryWidth()
    {
        QFETCH(int, width);
        const auto w = StepWidth(width);
        QRandomGenerator random(4242);
        for (int round = 0; round < 4000; ++round) {
            const qsizetype length = round < 1000 ? round % 300 : random.bounded(700);
            const QByteArray in = randomBytes(random, length);
            const QString what = QStringLiteral("round %1, bytes %2")
                                     .arg(round)
                                     .arg(QString::fromLatin1(in.left(80).toHex(' ')));

            QByteArray inPlace = in;
            inPlace.truncate(foldCrlf(inPlace.data(), inPlace.constData(), inPlace.size(), w));
            QVERIFY2(inPlace == folded(in), qPrintable(what));

            // The output starting a few bytes before the input, as when earlier pairs were
            // already folded.
            const qsizetype lead = random.bounded(5);
            QByteArray shifted = QByteArray(lead, '#') + in;
            const qsizetype got =
                foldCrlf(shifted.data(), shifted.constData() + lead, in.size(), w);
            QVERIFY2(shifted.left(got) == folded(in), qPrintable(what));

            const char previous = "\r\na"[random.bounded(3)];
            std::vector<char> out(std::size_t(2 * in.size() + 64), '#');
            char after = previous;
            const char *end = expandLf(out.data(), in.constData(), in.size(), after, w);
            QVERIFY2(QByteArray(out.data(), end - out.data()) == expanded(in, previous),
                     qPrintable(what));
            QCOMPARE(after, in.isEmpty() ? previous : in.back());

            QCOMPARE(countLf(in.constData(), in.size(), w), qsizetype(in.count('\n')));
            for (const qsizetype blockBytes : {64, 128, 200}) {
                std::vector<qsizetype> counts(std::size_t(in.size() / blockBytes));
                countLfPerBlock(in.constData(), qsizetype(counts.size()), blockBytes, counts.data(),
                                w);
                for (std::size_t b = 0; b < counts.size(); ++b)
                    QCOMPARE(counts[b],
                             qsizetype(in.mid(qsizetype(b) * blockBytes, blockBytes).count('\n')));
            }
            const QString units = QString::fromLatin1(in);
            QCOMPARE(countLf(reinterpret_cast<const char16_t *>(units.utf16()), units.size(), w),
                     qsizetype(units.count(u'\n')));
        }
    }

    // The cases where every lane holds a line break: all of them folded or expanded.
    void everyByteABreak()
    {
        for (const StepWidth w : widths) {
            for (const qsizetype pairs : {8, 32, 33, 64, 100}) {
                QByteArray in;
                for (qsizetype i = 0; i < pairs; ++i)
                    in += "\r\n";
                QByteArray inPlace = in;
                inPlace.truncate(foldCrlf(inPlace.data(), inPlace.constData(), inPlace.size(), w));
                QCOMPARE(inPlace, QByteArray(pairs, '\n'));

                const QByteArray lfs(2 * pairs, '\n');
                std::vector<char> out(std::size_t(4 * pairs + 64));
                char previous = 0;
                const char *end = expandLf(out.data(), lfs.constData(), lfs.size(), previous, w);
                QCOMPARE(QByteArray(out.data(), end - out.data()), expanded(lfs, 0));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLineEnds)
#include "tst_lineends.moc"
