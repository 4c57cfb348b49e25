// What the real program shows of a document longer than the screen: a file of 80 numbered
// lines and a long wrapped paragraph, opened through the dialog, scrolled and selected with
// real keys, read back from screenshots. Every line that fits has ink in its band, down to the
// bottom of the text area.
#include "scenario.h"

#include <QFile>
#include <QTest>
#include <algorithm>

using namespace e2e;

namespace {

// Rows of ink in the text area, as runs of pixel rows: one run per line of text.
struct Bands {
    int areaTop = 0;
    int areaBottom = 0;
    std::vector<std::pair<int, int>> runs; // first and last row, in the area's rows
    std::vector<int> highlighted;          // how many highlight pixels each run holds
    int period() const
    {
        std::vector<int> steps;
        for (std::size_t i = 1; i < runs.size(); ++i)
            steps.push_back(runs[i].first - runs[i - 1].first);
        if (steps.empty())
            return 0;
        std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2),
                         steps.end());
        return steps[steps.size() / 2];
    }
    QString describe() const
    {
        QStringList parts;
        for (const auto &[first, last] : runs)
            parts << QStringLiteral("%1-%2").arg(first).arg(last);
        return QStringLiteral("area %1..%2, ink rows %3")
            .arg(areaTop)
            .arg(areaBottom)
            .arg(parts.join(u' '));
    }
};

bool isWhite(QRgb p)
{
    return qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250;
}

bool isColoured(QRgb p)
{
    const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
    const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
    return hi - lo > 80;
}

// The text area is the tallest run of white rows at the window's right, where short lines
// leave it empty; its text the rows with dark or highlighted pixels.
Bands readBands(const QImage &window, const Bands *area = nullptr)
{
    Bands bands;
    if (area) {
        bands.areaTop = area->areaTop;
        bands.areaBottom = area->areaBottom;
    }
    const int probe = window.width() - 40;
    int runStart = -1;
    for (int y = 0; !area && y <= window.height(); ++y) {
        const bool white = y < window.height() && isWhite(window.pixel(probe, y));
        if (white && runStart < 0)
            runStart = y;
        if (!white && runStart >= 0) {
            if (y - runStart > bands.areaBottom - bands.areaTop) {
                bands.areaTop = runStart;
                bands.areaBottom = y - 1;
            }
            runStart = -1;
        }
    }
    int inkStart = -1;
    int highlight = 0;
    for (int y = bands.areaTop; y <= bands.areaBottom + 1; ++y) {
        int ink = 0;
        int coloured = 0;
        if (y <= bands.areaBottom) {
            for (int x = 8; x < probe - 8; ++x) {
                const QRgb p = window.pixel(x, y);
                ink += qGray(p) < 128 ? 1 : 0;
                coloured += isColoured(p) ? 1 : 0;
            }
        }
        const bool text = ink > 0 || coloured > 20;
        if (text && inkStart < 0) {
            inkStart = y;
            highlight = 0;
        }
        if (text)
            highlight += coloured;
        if (!text && inkStart >= 0) {
            bands.runs.emplace_back(inkStart - bands.areaTop, y - 1 - bands.areaTop);
            bands.highlighted.push_back(highlight);
            inkStart = -1;
        }
    }
    return bands;
}

// Every line that fits is drawn: no band without ink between the top of the area and a line
// above its bottom. A selection's highlight fills its lines' bands, so they make one run.
QString checkFilled(const Bands &bands)
{
    const int period = bands.period();
    const int height = bands.areaBottom - bands.areaTop + 1;
    if (period < 8)
        return QStringLiteral("no lines of text: ") + bands.describe();
    if (bands.runs.front().first > period)
        return QStringLiteral("the top band is empty: ") + bands.describe();
    int lines = 0;
    for (std::size_t i = 0; i < bands.runs.size(); ++i) {
        const int length = bands.runs[i].second - bands.runs[i].first + 1;
        lines += std::max(1, (length + period / 2) / period);
        if (i > 0 && bands.runs[i].first - bands.runs[i - 1].second > period)
            return QStringLiteral("a band is empty after run %1: ").arg(i) + bands.describe();
    }
    if (height - bands.runs.back().second > 2 * period)
        return QStringLiteral("the bottom of the area is empty: ") + bands.describe();
    if (lines < height / period - 1)
        return QStringLiteral("%1 lines drawn where %2 fit: ").arg(lines).arg(height / period) +
               bands.describe();
    return {};
}

} // namespace

class RenderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { E2E_SKIP_UNLESS_TOOLS_INSTALLED(); }
    void cleanup()
    {
        if (QTest::currentTestFailed() && s.desktop)
            s.shot(QStringLiteral("failed"));
        s.stop();
    }

    void longDocumentIsDrawnDownToTheLastLine()
    {
        QVERIFY2(s.start(), qPrintable(s.error()));
        QByteArray file;
        for (int i = 1; i <= 80; ++i)
            file += "Line " + QByteArray::number(i) + "\r\n";
        // A paragraph that wraps to a few screens at the window's width.
        for (int i = 0; i < 1500; ++i)
            file += i % 7 == 0 ? "wrapped " : "words ";
        file += "\r\n";
        {
            QFile out(s.path(QStringLiteral("lines80.txt")));
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(file), file.size());
        }
        QVERIFY2(s.key(QStringLiteral("ctrl+o")), qPrintable(s.error()));
        QVERIFY2(s.answerFileDialog(OpenTitle, QStringLiteral("lines80.txt")),
                 qPrintable(s.error()));
        QVERIFY(!s.waitForPathInStatusBar().isNull());

        Bands top;
        const auto look = [this, &top](const QString &moment) {
            s.shot(moment);
            // Key presses are handled in order, so the view has settled once it shows the same
            // picture twice.
            QImage previous;
            QImage now = s.desktop->grab(s.app->geometry());
            s.desktop->waitFor(
                [&] {
                    previous = now;
                    QTest::qWait(100);
                    now = s.desktop->grab(s.app->geometry());
                    return now == previous;
                },
                QStringLiteral("the window to settle"));
            return readBands(now, top.runs.empty() ? nullptr : &top);
        };

        top = look(QStringLiteral("top"));
        const QString topFault = checkFilled(top);
        QVERIFY2(topFault.isEmpty(), qPrintable(topFault));
        // 80 short lines: the screen is full of them, one run each.
        QVERIFY2(top.runs.size() >= 40, qPrintable(top.describe()));

        QVERIFY2(s.key(QStringLiteral("Next Next")), qPrintable(s.error()));
        const Bands middle = look(QStringLiteral("paged"));
        const QString middleFault = checkFilled(middle);
        QVERIFY2(middleFault.isEmpty(), qPrintable(middleFault));

        QVERIFY2(s.key(QStringLiteral("ctrl+End")), qPrintable(s.error()));
        const Bands end = look(QStringLiteral("end"));
        const QString endFault = checkFilled(end);
        QVERIFY2(endFault.isEmpty(), qPrintable(endFault));

        // Shift+Up ten times from the end of the text: the highlight lies in the bottom
        // bands, on the paragraph's last lines, and nowhere above them.
        QVERIFY2(s.key(QStringLiteral("Up shift+Up shift+Up shift+Up shift+Up shift+Up shift+Up "
                                      "shift+Up shift+Up shift+Up shift+Up")),
                 qPrintable(s.error()));
        const Bands selected = look(QStringLiteral("selected"));
        const QString selectedFault = checkFilled(selected);
        QVERIFY2(selectedFault.isEmpty(), qPrintable(selectedFault));
        // Ten lines up from the empty line after the paragraph: the highlight is one run ten
        // lines high, right above the caret's line at the bottom, and nowhere else.
        std::vector<std::size_t> lit;
        for (std::size_t i = 0; i < selected.runs.size(); ++i)
            if (selected.highlighted[i] > 50)
                lit.push_back(i);
        QVERIFY2(lit.size() == 1, qPrintable(selected.describe()));
        const auto [first, last] = selected.runs[lit.front()];
        const int period = top.period();
        // The ink of the line above may touch the highlight and join its run.
        const int height = last - first + 1;
        QVERIFY2(height >= 10 * period - period / 2 && height <= 11 * period,
                 qPrintable(selected.describe()));
        QVERIFY2(lit.front() + 2 >= selected.runs.size(), qPrintable(selected.describe()));
    }

    // An edit in the middle of a long paragraph rewraps every row below it: the window shows
    // afterwards what it shows when scrolling away and back has repainted the whole area.
    // (Unmapping and mapping the window would show its old image again without painting.)
    void editInALongParagraphShowsTheRowsBelowRewrapped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("backspaces");
        QTest::newRow("typed") << "ABCDEFGH " << 0;
        QTest::newRow("Backspace") << "" << 12;
    }
    void editInALongParagraphShowsTheRowsBelowRewrapped()
    {
        QFETCH(QString, typed);
        QFETCH(int, backspaces);
        QVERIFY2(s.start(), qPrintable(s.error()));
        QByteArray file;
        for (int i = 1; i <= 6000; ++i)
            file += 'w' + QByteArray::number(i).rightJustified(4, '0') + (i < 6000 ? " " : "");
        {
            QFile out(s.path(QStringLiteral("numbered.txt")));
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(file), file.size());
        }
        QVERIFY2(s.key(QStringLiteral("ctrl+o")), qPrintable(s.error()));
        QVERIFY2(s.answerFileDialog(OpenTitle, QStringLiteral("numbered.txt")),
                 qPrintable(s.error()));
        QVERIFY(!s.waitForPathInStatusBar().isNull());

        const QRect window = s.app->geometry();
        const QPoint middle = window.center();
        QVERIFY2(s.desktop->click(middle), qPrintable(s.desktop->error()));
        if (!typed.isEmpty())
            QVERIFY2(s.type(typed), qPrintable(s.error()));
        if (backspaces > 0)
            QVERIFY2(s.key(QStringList(backspaces, QStringLiteral("BackSpace")).join(u' ')),
                     qPrintable(s.error()));
        // Settled: the same picture twice in a row (the caret blinks, so it may take a few).
        const auto settled = [this, &window] {
            QImage previous;
            QImage now = s.desktop->grab(window);
            s.desktop->waitFor(
                [&] {
                    previous = now;
                    QTest::qWait(150);
                    now = s.desktop->grab(window);
                    return now == previous;
                },
                QStringLiteral("the window to settle"));
            return now;
        };
        // The text area alone: the clock beside the tool bar changes by itself.
        const Bands area = readBands(settled());
        QVERIFY2(area.areaBottom - area.areaTop > 300, qPrintable(area.describe()));
        const QRect text(window.left(), window.top() + area.areaTop, window.width(),
                         area.areaBottom - area.areaTop + 1);
        const auto grabText = [this, &text] { return s.desktop->grab(text); };
        const QImage edited = grabText();
        s.shot(QStringLiteral("edited"));
        // Away by the wheel and back: the view is where it was, painted anew.
        QVERIFY2(s.desktop->click(middle, 5, 5), qPrintable(s.desktop->error()));
        (void)settled();
        QVERIFY2(s.desktop->click(middle, 4, 5), qPrintable(s.desktop->error()));
        (void)settled();
        // The caret blinks: the repainted window equals the edited one when the caret is in
        // the same phase, which a few pictures within two blinks catch.
        QImage repainted;
        int differing = 0;
        for (int i = 0; i < 30; ++i) {
            repainted = grabText();
            if (repainted == edited)
                break;
            QTest::qWait(100);
        }
        if (repainted != edited) {
            s.shot(QStringLiteral("repainted"));
            int first = -1;
            for (int y = 0; y < std::min(edited.height(), repainted.height()); ++y) {
                for (int x = 0; x < std::min(edited.width(), repainted.width()); ++x) {
                    if (edited.pixel(x, y) != repainted.pixel(x, y)) {
                        ++differing;
                        if (first < 0)
                            first = y;
                    }
                }
            }
            QFAIL(qPrintable(QStringLiteral("%1 pixels differ after a repaint, from row %2")
                                 .arg(differing)
                                 .arg(first)));
        }
    }

private:
    Session s;
};

QTEST_GUILESS_MAIN(RenderTest)
#include "tst_e2e_render.moc"
