// What the text view puts on screen, read back from its pixels. Every expectation comes from
// the font's own metrics and from a layout of the same text made here, never from the view's
// painting code: with a fixed-pitch font, a line of n characters has ink from the text's left
// edge to within its n-th cell, in a band one line high.

#include "shownimage.h"
#include "testfont.h"
#include "textview/textview.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QInputMethodEvent>
#include <QRandomGenerator>
#include <QTest>
#include <QTextLayout>
#include <QWheelEvent>
#include <limits>

using namespace corvalen;

namespace {

constexpr int textMargin = 4; // between the frame and the text, on every side
const QColor highlight(0, 0, 255);

bool isInk(QRgb pixel)
{
    return qGray(pixel) < 128;
}

bool isHighlight(QRgb pixel)
{
    return qBlue(pixel) > 200 && qRed(pixel) < 60 && qGreen(pixel) < 60;
}

// A view of the test font, columns wide and rows lines high, in plain black on white.
struct RenderView {
    TextView view{QStringLiteral("Memo1")};
    QFontMetricsF metrics{testFont()};
    qreal advance = metrics.horizontalAdvance(u'x');
    qreal lineHeight = metrics.ascent() + metrics.descent();
    QImage image;

    explicit RenderView(int columns = 40, int rows = 20)
    {
        QPalette palette = view.palette();
        palette.setColor(QPalette::Window, Qt::lightGray);
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Highlight, highlight);
        palette.setColor(QPalette::HighlightedText, Qt::white);
        view.setPalette(palette);
        view.setFont(testFont());
        const int chrome = view.frameWidth() * 2 + 2 * textMargin;
        view.resize(int(columns * advance) + chrome + 1, int(rows * lineHeight) + chrome + 1);
        view.show();
        QApplication::setActiveWindow(&view);
        view.setFocus();
        (void)QTest::qWaitForWindowExposed(&view);
    }
    QRectF textArea() const
    {
        return QRectF(view.contentsRect())
            .adjusted(textMargin, textMargin, -textMargin, -textMargin);
    }
    // Lines that fit whole.
    int rowsThatFit() const { return int(textArea().height() / lineHeight); }
    void grab() { image = view.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The pixel rows of band i, less a pixel at each edge for rounding.
    std::pair<int, int> band(int i) const
    {
        const qreal top = textArea().top() + i * lineHeight;
        return {int(std::ceil(top)) + 1, int(std::floor(top + lineHeight)) - 1};
    }
    template <typename Test> int count(int bandIndex, int fromX, int toX, Test test) const
    {
        const auto [top, bottom] = band(bandIndex);
        int n = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = std::max(fromX, 0); x <= std::min(toX, image.width() - 1); ++x)
                n += test(image.pixel(x, y)) ? 1 : 0;
        return n;
    }
    int inkIn(int bandIndex) const
    {
        const QRect area = textArea().toAlignedRect();
        return count(bandIndex, area.left(), area.right(), isInk);
    }
    int highlightIn(int bandIndex) const
    {
        return count(bandIndex, view.contentsRect().left(), view.contentsRect().right(),
                     isHighlight);
    }
    // How many cells of a line's text band i shows: up to its rightmost ink; -1 when blank.
    int inkColumns(int bandIndex, int untilX = std::numeric_limits<int>::max()) const
    {
        const auto [top, bottom] = band(bandIndex);
        const QRect area = textArea().toAlignedRect();
        int right = -1;
        for (int y = top; y <= bottom; ++y)
            for (int x = std::min(area.right(), untilX); x > right; --x)
                if (isInk(image.pixel(x, y)))
                    right = x;
        if (right < 0)
            return -1;
        return int((right - textArea().left()) / advance) + 1;
    }
};

// Line i of the numbered document: i % 29 + 1 letters, so neighbours tell apart by length.
int lengthOfLine(int i)
{
    return i % 29 + 1;
}

QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QString(lengthOfLine(i), u'x');
    return lines.join(u'\n');
}

void wheel(TextView &view, int notches)
{
    const QPointF at = view.rect().center();
    QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
}

// The line of the numbered document that a text position is on.
int lineOfPosition(const TextView &view, qsizetype pos)
{
    return int(view.textAt(0, pos).count(u'\n'));
}

// One paragraph of numbered words, "w0001 w0002 ... w6000": 36,000 characters.
QString numberedWords(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("w%1 ").arg(i, 4, 10, QLatin1Char('0'));
    text.chop(1);
    return text;
}

// One paragraph of words of 1 to 9 letters, about size characters.
QString randomWords(int size, quint32 start)
{
    QRandomGenerator random(start);
    QString text;
    while (text.size() < size)
        text += QString(1 + random.bounded(9), QChar(u'a' + random.bounded(26))) + u' ';
    return text;
}

} // namespace

class TestTextRender : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFontInfo(testFont()).fixedPitch(), "the test font must be fixed-pitch");
        QApplication::setCursorFlashTime(0); // the caret stays on
    }

    // Whatever brought the lines there, every band that fits shows the line the view says is
    // first, and the lines after it, each whole.
    void everyLineThatFitsIsDrawn_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("notches");
        QTest::newRow("the top") << "" << 0;
        QTest::newRow("Page Down") << "PgDn" << 0;
        QTest::newRow("Page Down twice, Page Up") << "PgDn PgDn PgUp" << 0;
        QTest::newRow("Ctrl+End") << "C+End" << 0;
        QTest::newRow("Ctrl+End, Page Up") << "C+End PgUp" << 0;
        QTest::newRow("wheel down") << "" << -5;
        QTest::newRow("Ctrl+End, wheel up") << "C+End" << 4;
    }
    void everyLineThatFitsIsDrawn()
    {
        QFETCH(QString, keys);
        QFETCH(int, notches);
        RenderView r;
        constexpr int lines = 200;
        r.view.setText(numberedLines(lines));
        for (const QString &key : keys.split(u' ', Qt::SkipEmptyParts)) {
            if (key == "PgDn")
                QTest::keyClick(&r.view, Qt::Key_PageDown);
            else if (key == "PgUp")
                QTest::keyClick(&r.view, Qt::Key_PageUp);
            else
                QTest::keyClick(&r.view, Qt::Key_End, Qt::ControlModifier);
        }
        if (notches != 0)
            wheel(r.view, notches);
        r.view.clearFocus(); // no caret beside the text
        r.grab();
        const int first = lineOfPosition(r.view, r.view.firstVisiblePosition());
        const int rows = r.rowsThatFit();
        QVERIFY(rows >= 15);
        for (int b = 0; b < rows && first + b < lines; ++b)
            QVERIFY2(r.inkColumns(b) == lengthOfLine(first + b),
                     qPrintable(QStringLiteral("band %1 shows %2 cells, line %3 has %4")
                                    .arg(b)
                                    .arg(r.inkColumns(b))
                                    .arg(first + b)
                                    .arg(lengthOfLine(first + b))));
        if (keys == "C+End" && notches == 0)
            QCOMPARE(first + rows - 1, lines - 1); // the last line sits at the bottom
    }

    void nothingIsDrawnBelowTheLastLine()
    {
        RenderView r;
        r.view.setText(numberedLines(7));
        r.view.clearFocus(); // no caret
        r.grab();
        for (int b = 0; b < 7; ++b)
            QCOMPARE(r.inkColumns(b), lengthOfLine(b));
        for (int b = 7; b < r.rowsThatFit(); ++b)
            QCOMPARE(r.inkIn(b), 0);
    }

    // The highlight lies in the bands of the selected lines and nowhere else.
    void selectionCoversTheSelectedLines_data()
    {
        QTest::addColumn<int>("firstSelected");
        QTest::addColumn<int>("lastSelected");
        QTest::addColumn<int>("scroll"); // lines scrolled down first
        QTest::newRow("at the top") << 0 << 3 << 0;
        QTest::newRow("in the middle") << 8 << 11 << 0;
        QTest::newRow("at the bottom") << 15 << 18 << 0;
        QTest::newRow("scrolled, at the bottom") << 60 << 78 << 60;
        QTest::newRow("scrolled, starting above the view") << 55 << 66 << 60;
    }
    void selectionCoversTheSelectedLines()
    {
        QFETCH(int, firstSelected);
        QFETCH(int, lastSelected);
        QFETCH(int, scroll);
        RenderView r;
        const QString text = numberedLines(120);
        r.view.setText(text);
        // Scroll by the wheel so that line `scroll` is first, then select without scrolling.
        wheel(r.view, -scroll / QApplication::wheelScrollLines());
        QCOMPARE(lineOfPosition(r.view, r.view.firstVisiblePosition()), scroll);
        const QStringList lines = text.split(u'\n');
        qsizetype start = 0;
        for (int i = 0; i < firstSelected; ++i)
            start += lines[i].size() + 1;
        qsizetype end = start;
        for (int i = firstSelected; i <= lastSelected; ++i)
            end += lines[i].size() + 1;
        --end; // up to the last line's end, not its break
        r.view.setSelection(start, end);
        QCOMPARE(lineOfPosition(r.view, r.view.firstVisiblePosition()), scroll);
        r.view.clearFocus();
        r.grab();
        for (int b = 0; b < r.rowsThatFit(); ++b) {
            const int line = scroll + b;
            const bool selected = line >= firstSelected && line <= lastSelected;
            if (selected) {
                // The highlight runs over the line's cells, from the left edge.
                const int cellTop = r.band(b).first;
                const int x0 = int(r.textArea().left()) + 1;
                const int x1 = int(r.textArea().left() + lengthOfLine(line) * r.advance) - 1;
                QVERIFY2(isHighlight(r.image.pixel(x0, cellTop)) &&
                             isHighlight(r.image.pixel(x1, cellTop)),
                         qPrintable(QStringLiteral("line %1 is selected, band %2 not highlighted")
                                        .arg(line)
                                        .arg(b)));
            } else {
                QVERIFY2(
                    r.highlightIn(b) == 0,
                    qPrintable(QStringLiteral("band %1 (line %2) highlighted").arg(b).arg(line)));
            }
        }
    }

    // The caret is drawn in its rectangle, with the text of its line beside it.
    void caretIsDrawnWhereItsRectangleSays_data()
    {
        QTest::addColumn<int>("line");
        QTest::newRow("top") << 0;
        QTest::newRow("middle") << 9;
        QTest::newRow("bottom") << 19;
        QTest::newRow("after scrolling down") << 70;
    }
    void caretIsDrawnWhereItsRectangleSays()
    {
        QFETCH(int, line);
        RenderView r;
        const QString text = numberedLines(100);
        r.view.setText(text);
        qsizetype pos = 0;
        const QStringList lines = text.split(u'\n');
        for (int i = 0; i < line; ++i)
            pos += lines[i].size() + 1;
        pos += lines[line].size(); // the end of the line
        r.view.setSelection(pos, pos);
        r.grab();
        const QRect caret = r.view.caretRect();
        QVERIFY(r.textArea().contains(caret.center()));
        const int b = int((caret.center().y() - r.textArea().top()) / r.lineHeight);
        QCOMPARE(lineOfPosition(r.view, r.view.firstVisiblePosition()) + b, line);
        // The rectangle is a little wider than the caret: a row counts when it is dark in it.
        int dark = 0;
        for (int y = caret.top(); y <= caret.bottom(); ++y) {
            bool any = false;
            for (int x = caret.left(); x <= caret.right(); ++x)
                any = any || isInk(r.image.pixel(x, y));
            dark += any ? 1 : 0;
        }
        QVERIFY2(dark >= caret.height() * 3 / 4, qPrintable(QString::number(dark)));
        // The line's own text is there too, ending where the caret stands.
        QCOMPARE(r.inkColumns(b, caret.left() - 1), lengthOfLine(line));
    }

    // A CR that is no line break and a NUL are drawn as marks in their cells, also in the
    // last band, and a right-to-left line sits at the right edge.
    void marksAndRightToLeftLinesAreDrawn()
    {
        RenderView r;
        QStringList lines;
        for (int i = 0; i < 17; ++i)
            lines << QStringLiteral("x");
        lines << QStringLiteral("ab\rcd") << QString::fromUtf16(u"ab\u0000cd", 5)
              << QString::fromUtf16(u"\u05e9\u05dc\u05d5\u05dd");
        r.view.setText(lines.join(u'\n'));
        r.view.clearFocus();
        r.grab();
        QCOMPARE(r.rowsThatFit(), 20);
        for (const int b : {17, 18}) {
            const int cell = int(r.textArea().left() + 2 * r.advance);
            QVERIFY2(r.count(b, cell + 1, int(cell + r.advance) - 1, isInk) > 0,
                     qPrintable(QStringLiteral("no mark in band %1").arg(b)));
            QVERIFY(r.inkColumns(b) >= 5);
        }
        const QRect area = r.textArea().toAlignedRect();
        const int middle = area.center().x();
        QVERIFY(r.count(19, middle, area.right(), isInk) > 0);
        QCOMPARE(r.count(19, area.left(), middle, isInk), 0);
    }

    // Text being composed shows at the caret, also in the last band.
    void composedTextIsDrawn()
    {
        RenderView r;
        QStringList lines(19, QStringLiteral("x"));
        lines << QString();
        r.view.setText(lines.join(u'\n'));
        r.view.setSelection(r.view.characterCount(), r.view.characterCount());
        QInputMethodEvent compose(QStringLiteral("xxxx"), {});
        QApplication::sendEvent(&r.view, &compose);
        r.grab();
        QVERIFY(r.inkColumns(19) >= 4);
    }

    // A long paragraph shows each of its lines whole, one per band, as a layout of the whole
    // paragraph wraps it: no band left empty and no two lines on one another where segments
    // meet.
    void longParagraphShowsItsLinesWhole_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("the top") << "";
        QTest::newRow("a page down") << "PgDn";
        QTest::newRow("pages down across a segment's end") << "PgDn PgDn PgDn PgDn PgDn PgDn";
        QTest::newRow("the end") << "C+End";
        QTest::newRow("the end, pages up") << "C+End PgUp PgUp PgUp PgUp PgUp";
        QTest::newRow("paged, everything deleted and undone") << "PgDn PgDn PgDn C+A Del C+Z";
    }
    void longParagraphShowsItsLinesWhole()
    {
        QFETCH(QString, keys);
        RenderView r;
        QRandomGenerator random(5);
        QString text;
        while (text.size() < 12000)
            text += QString(1 + random.bounded(9), u'x') + u' ';
        r.view.setText(text);
        for (const QString &key : keys.split(u' ', Qt::SkipEmptyParts)) {
            static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> named{
                {"PgDn", {Qt::Key_PageDown, Qt::NoModifier}},
                {"PgUp", {Qt::Key_PageUp, Qt::NoModifier}},
                {"C+End", {Qt::Key_End, Qt::ControlModifier}},
                {"C+A", {Qt::Key_A, Qt::ControlModifier}},
                {"Del", {Qt::Key_Delete, Qt::NoModifier}},
                {"C+Z", {Qt::Key_Z, Qt::ControlModifier}}};
            QVERIFY2(named.contains(key), qPrintable(key));
            QTest::keyClick(&r.view, named[key].first, named[key].second);
        }
        QCOMPARE(r.view.textAt(0, r.view.characterCount()), text);
        r.view.clearFocus();
        r.grab();

        QTextLayout whole(text, testFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        whole.setTextOption(option);
        whole.beginLayout();
        for (QTextLine line = whole.createLine(); line.isValid(); line = whole.createLine())
            line.setLineWidth(r.textArea().width());
        whole.endLayout();
        int first = 0;
        while (first + 1 < whole.lineCount() &&
               whole.lineAt(first + 1).textStart() <= r.view.firstVisiblePosition())
            ++first;
        QCOMPARE(whole.lineAt(first).textStart(), r.view.firstVisiblePosition());
        for (int b = 0; b < r.rowsThatFit() && first + b < whole.lineCount(); ++b) {
            const QTextLine line = whole.lineAt(first + b);
            const int cells = int(text.mid(line.textStart(), line.textLength()).trimmed().size());
            QVERIFY2(r.inkColumns(b) == cells,
                     qPrintable(QStringLiteral("band %1 shows %2 cells, line %3 has %4")
                                    .arg(b)
                                    .arg(r.inkColumns(b))
                                    .arg(first + b)
                                    .arg(cells)));
        }
    }
    // An edit in a long paragraph moves the wrap of the rows below it, down to the bottom:
    // after every key the window shows what a full paint of the view shows.
    void editsInALongParagraphRepaintTheRowsBelow_data()
    {
        QTest::addColumn<QString>("text"); // "20 MB" for a line of that size
        QTest::addColumn<int>("row");      // the visible row clicked; -1 the middle of the view
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("backspaces");
        QTest::addColumn<int>("selectTo"); // a row Shift+clicked after typing, -1 none
        QTest::addColumn<int>("wordDeletes");
        const QString numbered = numberedWords(6000);
        const QString words = randomWords(12000, 7);
        QString cyrillic = numbered;
        cyrillic.replace(u'w', QChar(0x0432));
        QTest::newRow("36 KB line, typed in the middle")
            << numbered << -1 << "ABCDEFGH " << 0 << -1 << 0;
        QTest::newRow("36 KB line, Backspace in the middle")
            << numbered << -1 << "" << 12 << -1 << 0;
        QTest::newRow("12,000 characters, typed on the 4th row")
            << words << 3 << "ABCDEFGHIJKLMNOPQR" << 0 << -1 << 0;
        QTest::newRow("12,000 characters, Backspace on the 4th row")
            << words << 3 << "" << 20 << -1 << 0;
        QTest::newRow("12,000 characters, typed on row 30")
            << words << 29 << "ABCDEFGHIJKLMNOPQR" << 0 << -1 << 0;
        QTest::newRow("36 KB Cyrillic line, typed in the middle")
            << cyrillic << -1 << QStringLiteral("\u0410\u0411\u0412\u0413\u0414\u0415\u0416\u0417 ")
            << 0 << -1 << 0;
        QTest::newRow("20 MB line, Ctrl+Delete over a Shift+click selection")
            << "20 MB" << 10 << "" << 0 << 12 << 1;
        QTest::newRow("20 MB line, typed") << "20 MB" << 10 << "ABCDEFGH " << 0 << -1 << 0;
    }
    void editsInALongParagraphRepaintTheRowsBelow()
    {
        QFETCH(QString, text);
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(int, backspaces);
        QFETCH(int, selectTo);
        QFETCH(int, wordDeletes);
        RenderView r(176, 56); // a maximized window of 1280 x 800
        if (text == "20 MB") {
            QByteArray bytes;
            bytes.reserve(20 << 20);
            for (int i = 0; bytes.size() < (20 << 20); ++i)
                bytes += 'w' + QByteArray::number(i % 100000) + ' ';
            std::array<char16_t, 256> latin1{};
            for (int i = 0; i < 256; ++i)
                latin1[std::size_t(i)] = char16_t(i);
            TextStore store;
            store.setBytes(bytes, latin1);
            r.view.takeDocument(std::move(store));
        } else {
            r.view.setText(text);
        }
        const auto rowPoint = [&r](int at) {
            return at < 0 ? r.view.contentsRect().center()
                          : QPoint(r.view.contentsRect().center().x(),
                                   int(r.textArea().top() + (at + 0.5) * r.lineHeight));
        };
        QTest::mouseClick(&r.view, Qt::LeftButton, Qt::NoModifier, rowPoint(row));
        QCOMPARE(imageDifference(shownImage(r.view), paintedImage(r.view)), QString());
        QString steps;
        const auto check = [&](const QString &step) {
            steps += step + u' ';
            const QString difference = imageDifference(shownImage(r.view), paintedImage(r.view));
            QVERIFY2(difference.isEmpty(), qPrintable(steps + u':' + u' ' + difference));
        };
        for (const QChar c : typed) {
            if (c.unicode() < 128)
                QTest::keyClick(&r.view, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, &r.view, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
            check(c);
            if (QTest::currentTestFailed())
                return;
        }
        for (int i = 0; i < backspaces; ++i) {
            QTest::keyClick(&r.view, Qt::Key_Backspace);
            check(QStringLiteral("Bksp"));
            if (QTest::currentTestFailed())
                return;
        }
        if (selectTo >= 0) {
            QTest::mouseClick(&r.view, Qt::LeftButton, Qt::ShiftModifier, rowPoint(selectTo));
            check(QStringLiteral("Shift+click"));
        }
        for (int i = 0; i < wordDeletes; ++i) {
            QTest::keyClick(&r.view, Qt::Key_Delete, Qt::ControlModifier);
            check(QStringLiteral("Ctrl+Delete"));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Marks stacked on Arabic and Hebrew letters reach out of their line's box, and the caret
    // of a line in a fallback font is as tall as that font: editing and clicking in mixed
    // right-to-left text repaints the ink that reaches into the rows it changes, and erases
    // what it left there.
    void rightToLeftInkIsRepaintedWithItsLine_data()
    {
        QTest::addColumn<QString>("text");
        const QString arabic = QStringLiteral("\u0628\u0651\u064E\u0643\u064F\u062A\u0650\u0628 "
                                              "\u0645\u0631\u062D\u0628\u0627\u064B");
        const QString hebrew = QStringLiteral("\u05D1\u05B0\u05BC\u05E8\u05B5\u05D0\u05E9\u05B4"
                                              "\u05C1\u05D9\u05EA \u05E9\u05DC\u05D5\u05DD");
        QStringList lines;
        for (int i = 0; i < 6; ++i)
            lines << arabic + QStringLiteral(" abc ") + hebrew << QStringLiteral("Latin ") + arabic
                  << hebrew + QStringLiteral(" 123 ") + arabic;
        QTest::newRow("Arabic and Hebrew lines") << lines.join(u'\n');
        QTest::newRow("one wrapped paragraph") << lines.join(u' ');
    }
    void rightToLeftInkIsRepaintedWithItsLine()
    {
        QFETCH(QString, text);
        TextView view(QStringLiteral("Memo1"));
        view.resize(420, 300);
        view.setText(text);
        view.show();
        QApplication::setActiveWindow(&view);
        view.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QString steps;
        const auto same = [&] {
            const QString difference = imageDifference(shownImage(view), paintedImage(view));
            return difference.isEmpty() ? QString() : steps + u':' + u' ' + difference;
        };
        const QRect area = view.contentsRect();
        for (int row = 0; row < 12; ++row) {
            const int y = area.top() + 4 + row * view.fontMetrics().height() +
                          view.fontMetrics().height() / 2;
            for (const int x : {area.left() + 20, area.center().x(), area.right() - 20}) {
                QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
                steps += QStringLiteral("click (%1, %2) ").arg(x).arg(y);
                QCOMPARE(same(), QString());
            }
            QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, QStringLiteral("\u0651"),
                                Qt::NoModifier);
            steps += QStringLiteral("shadda ");
            QCOMPARE(same(), QString());
            QTest::keyClick(&view, Qt::Key_Backspace);
            steps += QStringLiteral("Backspace ");
            QCOMPARE(same(), QString());
        }
    }

    // Scrolled into a paragraph, the first row is whole and the margin above it blank: the
    // line before it is not drawn there in part.
    void topRowIsWhole_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("Page Down") << "PgDn";
        QTest::newRow("Page Down twice") << "PgDn PgDn";
        QTest::newRow("Ctrl+End") << "C+End";
        QTest::newRow("Ctrl+End, Page Up") << "C+End PgUp";
    }
    void topRowIsWhole()
    {
        QFETCH(QString, keys);
        RenderView r;
        r.view.setText(randomWords(12000, 3));
        for (const QString &key : keys.split(u' ')) {
            if (key == "PgDn")
                QTest::keyClick(&r.view, Qt::Key_PageDown);
            else if (key == "PgUp")
                QTest::keyClick(&r.view, Qt::Key_PageUp);
            else
                QTest::keyClick(&r.view, Qt::Key_End, Qt::ControlModifier);
        }
        QVERIFY(r.view.firstVisiblePosition() > 0);
        r.view.clearFocus();
        r.grab();
        const QRect area = r.textArea().toAlignedRect();
        int ink = 0;
        for (int y = r.view.contentsRect().top(); y < int(r.textArea().top()); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ink += isInk(r.image.pixel(x, y)) ? 1 : 0;
        QCOMPARE(ink, 0);
        QVERIFY(r.inkIn(0) > 0);
    }
};

QTEST_MAIN(TestTextRender)
#include "tst_textrender.moc"
