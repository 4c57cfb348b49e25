// How a CR that is no line break and a NUL look on screen, read back from the view's pixels:
// a box with letters in it, the same in every font and at every size (only scaled), never the
// font's box for a missing glyph, in the selection's colours when selected, a fixed advance
// that the caret, clicks and wrapping respect.

#include "textview/textview.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

using namespace corvalen;

namespace {

constexpr int textMargin = 4; // between the frame and the text
const QColor highlight(0, 0, 255);

bool isInk(QRgb pixel)
{
    return qGray(pixel) < 128 && qBlue(pixel) < 128;
}

bool isHighlightedText(QRgb pixel)
{
    return qGray(pixel) > 200;
}

QFont fontOf(const QString &family, int pixelSize, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The bounding box of the pixels inside area that pass test.
template <typename Test> QRect boxOf(const QImage &image, const QRect &area, Test test)
{
    QRect box;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (test(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The pixels that pass test inside area, cut to their bounding box, as a one-bit picture.
template <typename Test> QImage shapeIn(const QImage &image, const QRect &area, Test test)
{
    const QRect box = boxOf(image, area, test);
    if (box.isEmpty())
        return {};
    QImage shape(box.size(), QImage::Format_Mono);
    shape.fill(0);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (test(image.pixel(x, y)))
                shape.setPixel(x - box.left(), y - box.top(), 1);
    return shape;
}

QString picture(const QImage &shape)
{
    QString text;
    for (int y = 0; y < shape.height(); ++y) {
        text += u'\n';
        for (int x = 0; x < shape.width(); ++x)
            text += shape.pixelIndex(x, y) ? u'#' : u'.';
    }
    return text;
}

// A closed frame around the shape, with ink inside it and room between: a box with letters.
// Fails with what it found.
QString boxedLettersFault(const QImage &shape)
{
    if (shape.isNull())
        return QStringLiteral("no ink");
    const int w = shape.width();
    const int h = shape.height();
    if (w < 7 || h < 7)
        return QStringLiteral("too small:") + picture(shape);
    for (int x = 0; x < w; ++x)
        if (!shape.pixelIndex(x, 0) || !shape.pixelIndex(x, h - 1))
            return QStringLiteral("no frame at the top or bottom:") + picture(shape);
    for (int y = 0; y < h; ++y)
        if (!shape.pixelIndex(0, y) || !shape.pixelIndex(w - 1, y))
            return QStringLiteral("no frame at the sides:") + picture(shape);
    int inside = 0;
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x)
            inside += shape.pixelIndex(x, y);
    const int room = (w - 4) * (h - 4);
    if (inside < room / 4 || inside > room * 3 / 4)
        return QStringLiteral("%1 of %2 pixels inside the frame are ink:").arg(inside).arg(room) +
               picture(shape);
    return {};
}

// What the font draws for a character it has no glyph for, in a layout made here.
QImage missingGlyphShape(const QFont &font, QChar c)
{
    QTextLayout layout(QString(c), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QFontMetricsF metrics(font);
    QImage image(int(metrics.height() * 4), int(metrics.height() * 2), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    layout.draw(&painter, QPointF(metrics.height(), metrics.height() / 2));
    painter.end();
    return shapeIn(image, image.rect(), isInk);
}

// A view in the font, black on white, its selection white on blue.
struct MarkView {
    TextView view{QStringLiteral("Memo1")};
    QImage image;

    explicit MarkView(const QFont &font, QSize size = QSize(400, 120))
    {
        QPalette palette = view.palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Highlight, highlight);
        palette.setColor(QPalette::HighlightedText, Qt::white);
        view.setPalette(palette);
        view.setFont(font);
        view.resize(size);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
    }
    void grab() { image = view.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The cell of the character at pos: from its caret position to the next, a line high.
    QRect cellOf(qsizetype pos)
    {
        const QRect before = view.rectAt(pos);
        const qreal from = caretX(before);
        const qreal to = caretX(view.rectAt(pos + 1));
        const int left = int(std::floor(std::min(from, to)));
        const int right = int(std::ceil(std::max(from, to)));
        return QRect(left, before.top(), right - left, before.height());
    }
    // The caret's rectangle is three pixels wide around its position, rounded outwards: its
    // middle is up to a pixel right of the position.
    static qreal caretX(const QRect &caret) { return (caret.left() + caret.right()) / 2.0; }
    // The ink in the cell, less a pixel at each side where a neighbour's glyph may reach.
    QImage markShape(qsizetype pos) { return shapeIn(image, inside(pos), isInk); }
    QRect markBox(qsizetype pos) { return boxOf(image, inside(pos), isInk); }
    QRect inside(qsizetype pos) { return cellOf(pos).adjusted(1, 0, -1, 0); }
    QRect textArea() const
    {
        return view.contentsRect().adjusted(textMargin, textMargin, -textMargin, -textMargin);
    }
};

struct Case {
    const char *name;
    QFont font;
};

// Fonts at sizes where a capital letter is 8 to 12 pixels high: the mark is drawn the same
// in all of them, a pixel to a unit. In the last the capital is twice that.
QList<Case> fonts()
{
    return {{"DejaVu Sans Mono 12", fontOf(QStringLiteral("DejaVu Sans Mono"), 12)},
            {"DejaVu Sans 13", fontOf(QStringLiteral("DejaVu Sans"), 13)},
            {"Sans Serif 14, a name no font has", fontOf(QStringLiteral("Sans Serif"), 14)},
            {"DejaVu Serif 15", fontOf(QStringLiteral("DejaVu Serif"), 15)},
            {"DejaVu Sans Bold 16", fontOf(QStringLiteral("DejaVu Sans"), 16, true)},
            {"DejaVu Sans 30", fontOf(QStringLiteral("DejaVu Sans"), 30)}};
}

QString withMark(const QString &before, QChar mark, const QString &after)
{
    return before + mark + after;
}

} // namespace

class TestControlMarks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QApplication::setCursorFlashTime(0);
        for (const Case &c : fonts())
            QVERIFY2(QFontInfo(c.font).family().startsWith(QStringLiteral("DejaVu")),
                     qPrintable(QStringLiteral("font not installed: ") + c.font.family()));
    }

    // Each mark is a box with letters, not the box the font draws for a glyph it lacks, and
    // the text after it is drawn after it.
    void markIsABoxWithLetters_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QChar>("mark");
        QTest::addColumn<QChar>("controlPicture"); // the one the font has no glyph for
        for (const Case &c : fonts()) {
            QTest::addRow("CR, %s", c.name) << c.font << QChar(u'\r') << QChar(u'\u240D');
            QTest::addRow("NUL, %s", c.name) << c.font << QChar(u'\0') << QChar(u'\u2400');
        }
    }
    void markIsABoxWithLetters()
    {
        QFETCH(QFont, font);
        QFETCH(QChar, mark);
        QFETCH(QChar, controlPicture);
        MarkView v(font);
        v.view.setText(withMark(QStringLiteral("HH"), mark, QStringLiteral("HH")) +
                       QStringLiteral("\nHH"));
        v.view.clearFocus();
        v.grab();
        const QImage shape = v.markShape(2);
        // It stands among the capitals, and the line is no higher for it.
        const QRect capital = v.markBox(1);
        const QRect box = v.markBox(2);
        QVERIFY2(std::abs(box.center().y() - capital.center().y()) <= 1,
                 qPrintable(QStringLiteral("mark %1..%2, capital %3..%4")
                                .arg(box.top())
                                .arg(box.bottom())
                                .arg(capital.top())
                                .arg(capital.bottom())));
        MarkView plain(font);
        plain.view.setText(QStringLiteral("HHxHH\nHH"));
        QCOMPARE(v.view.rectAt(6).top(), plain.view.rectAt(6).top());
        const QString fault = boxedLettersFault(shape);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY2(shape != missingGlyphShape(font, controlPicture),
                 qPrintable(QStringLiteral("the font's missing glyph:") + picture(shape)));
        // The letters on either side are whole and apart from it.
        QVERIFY(!v.markShape(1).isNull());
        QVERIFY(!v.markShape(3).isNull());
        const QRect cell = v.cellOf(2);
        QVERIFY2(shapeIn(v.image, cell, isInk).width() < cell.width(),
                 "the mark fills its cell to the edges");
    }

    // The mark is the same picture in every font: pixel for pixel at sizes of the same class,
    // and scaled by whole pixels at a size twice as large.
    void markLooksTheSameInEveryFont_data()
    {
        QTest::addColumn<QChar>("mark");
        QTest::newRow("CR") << QChar(u'\r');
        QTest::newRow("NUL") << QChar(u'\0');
    }
    void markLooksTheSameInEveryFont()
    {
        QFETCH(QChar, mark);
        QList<QImage> shapes;
        for (const Case &c : fonts()) {
            MarkView v(c.font);
            v.view.setText(withMark(QStringLiteral("xy"), mark, QStringLiteral("z")));
            v.view.clearFocus();
            v.grab();
            shapes << v.markShape(2);
            QVERIFY2(!shapes.back().isNull(), c.name);
        }
        const QImage first = shapes.front();
        for (int i = 1; i < shapes.size() - 1; ++i)
            QVERIFY2(shapes[i] == first, qPrintable(QStringLiteral("%1:%2\nbut %3:%4")
                                                        .arg(fonts()[i].name, picture(shapes[i]),
                                                             fonts()[0].name, picture(first))));
        QCOMPARE(shapes.back().convertToFormat(QImage::Format_RGB32),
                 first.convertToFormat(QImage::Format_RGB32).scaled(first.size() * 2));
    }

    // Selected, a mark shows in the selection's colours: the same box in the highlighted text
    // colour, on the highlight, with nothing of the character it stands in for.
    void selectedMarkShowsInTheSelectionColours_data()
    {
        QTest::addColumn<QChar>("mark");
        QTest::newRow("CR") << QChar(u'\r');
        QTest::newRow("NUL") << QChar(u'\0');
    }
    void selectedMarkShowsInTheSelectionColours()
    {
        QFETCH(QChar, mark);
        MarkView v(fonts()[1].font);
        v.view.setText(withMark(QStringLiteral("ab"), mark, QStringLiteral("cd")));
        v.view.clearFocus();
        v.grab();
        const QImage plain = v.markShape(2);
        v.view.setSelection(1, 4);
        v.grab();
        const QRect cell = v.cellOf(2);
        QCOMPARE(shapeIn(v.image, cell.adjusted(1, 0, -1, 0), isInk), QImage());
        QCOMPARE(shapeIn(v.image, cell.adjusted(1, 0, -1, 0), isHighlightedText), plain);
    }

    // A mark has one advance wherever it stands: the caret steps over it by that much, a click
    // on either half of it puts the caret before or after it, and a line of marks wraps at
    // the width with each row holding as many as fit.
    void markHasAFixedAdvance_data()
    {
        QTest::addColumn<QChar>("mark");
        QTest::newRow("CR") << QChar(u'\r');
        QTest::newRow("NUL") << QChar(u'\0');
    }
    void markHasAFixedAdvance()
    {
        QFETCH(QChar, mark);
        MarkView v(fonts()[1].font);
        v.view.setText(QStringLiteral("i") + mark + mark + QStringLiteral("i\nWW") + mark +
                       QStringLiteral("W"));
        // Caret positions are read to a pixel.
        const auto advanceAt = [&v](qsizetype pos) {
            return std::abs(MarkView::caretX(v.view.rectAt(pos + 1)) -
                            MarkView::caretX(v.view.rectAt(pos)));
        };
        const qreal advance = advanceAt(1);
        QVERIFY(std::abs(advanceAt(2) - advance) <= 1);
        QVERIFY(std::abs(advanceAt(7) - advance) <= 1);

        const QRect cell = v.cellOf(7);
        const int y = cell.center().y();
        QCOMPARE(v.view.positionAt(QPointF(cell.left() + advance * 0.25, y)), qsizetype(7));
        QCOMPARE(v.view.positionAt(QPointF(cell.left() + advance * 0.75, y)), qsizetype(8));

        // Wrapped: rows of as many whole marks as fit, none over the right edge.
        MarkView narrow(fonts()[1].font, QSize(200, 200));
        narrow.view.setText(QString(40, mark));
        const int top = narrow.view.rectAt(0).top();
        int perRow = 1;
        while (perRow < 40 && narrow.view.rectAt(perRow).top() == top)
            ++perRow;
        QVERIFY(perRow >= 2 && perRow < 20);
        const qreal exact = (MarkView::caretX(narrow.view.rectAt(perRow - 1)) -
                             MarkView::caretX(narrow.view.rectAt(0))) /
                            (perRow - 1);
        QVERIFY(std::abs(exact - advance) <= 1);
        const qreal width = narrow.textArea().width();
        QVERIFY2(
            perRow * exact <= width + 0.5 && (perRow + 1) * exact > width,
            qPrintable(QStringLiteral("%1 marks of %2 in %3").arg(perRow).arg(exact).arg(width)));
        QCOMPARE(narrow.view.rectAt(2 * perRow).top(), narrow.view.rectAt(perRow).bottom() + 1);
        narrow.view.clearFocus();
        narrow.grab();
        const QRect right(narrow.textArea().right() + 1, narrow.textArea().top(), textMargin,
                          narrow.textArea().height());
        QCOMPARE(shapeIn(narrow.image, right, isInk), QImage());
        for (int row = 0; row * perRow < 40; ++row) {
            const QImage shape = narrow.markShape(row * perRow);
            QVERIFY2(boxedLettersFault(shape).isEmpty(), qPrintable(boxedLettersFault(shape)));
        }
    }

    // In a right-to-left line the mark reads as it does elsewhere: its letters not mirrored.
    void markInRightToLeftText()
    {
        MarkView ltr(fonts()[1].font);
        ltr.view.setText(QString::fromUtf16(u"ab\0cd", 5));
        ltr.view.clearFocus();
        ltr.grab();
        MarkView rtl(fonts()[1].font);
        rtl.view.setText(QString::fromUtf16(u"\u05e9\u05dc\0\u05d5\u05dd", 5));
        rtl.view.clearFocus();
        rtl.grab();
        QVERIFY(rtl.cellOf(2).left() > rtl.textArea().center().x());
        QCOMPARE(rtl.markShape(2), ltr.markShape(2));
    }
};

QTEST_MAIN(TestControlMarks)
#include "tst_controlmarks.moc"
