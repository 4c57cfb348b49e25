// What the window shows after every step of random edits is what a full paint of the same view
// shows. An edit, a caret move or a scroll repaints only what it changed; the window keeps the
// rest of what it showed before, so a row the repaint missed stays stale there. The window's
// image is its backing store (what was painted and flushed), the expectation a grab of the view
// (painted anew from its state). The caret does not blink, so it is in both or in neither.
//
// The random sequence comes from a start value, printed at the start. The suite runs the same
// steps each time, so a failure is repeatable and never depends on the day; CORVALEN_ORACLE_START
// sets another start ("random" takes one from the clock) and CORVALEN_ORACLE_STEPS scales the
// number of steps, for longer runs by hand. A failure names the start, the text and every
// step that led to it.

#include "document/filetext.h"
#include "shownimage.h"
#include "textview/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTest>
#include <QWheelEvent>
#include <functional>

using namespace corvalen;

namespace {

quint32 oracleStart()
{
    const QString value = qEnvironmentVariable("CORVALEN_ORACLE_START");
    if (value == QLatin1String("random"))
        return quint32(QDateTime::currentMSecsSinceEpoch());
    bool ok = false;
    const quint32 start = value.toUInt(&ok);
    return ok ? start : 20261225u;
}

double stepScale()
{
    bool ok = false;
    const double scale = qEnvironmentVariable("CORVALEN_ORACLE_STEPS").toDouble(&ok);
    return ok && scale > 0 ? scale : 1.0;
}

// 8-bit text decoded one byte to one character, as a loaded file keeps it.
std::array<char16_t, 256> latin1()
{
    std::array<char16_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = char16_t(i);
    return table;
}

QString randomWords(QRandomGenerator &random, int size)
{
    QString text;
    while (text.size() < size)
        text += QString(1 + random.bounded(9), QChar(u'a' + random.bounded(26))) + u' ';
    return text;
}

QString numberedWords(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("w%1 ").arg(i, 4, 10, QLatin1Char('0'));
    text.chop(1);
    return text;
}

const QString arabic =
    QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627"
                   "\u0644\u0645 \u0651\u064E\u0643\u064F\u062A\u0650\u0628");
const QString hebrew =
    QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD "
                   "\u05D1\u05B0\u05BC\u05E8\u05B5\u05D0\u05E9\u05B4\u05C1\u05D9\u05EA");

QString mixedRightToLeft(QRandomGenerator &random)
{
    QStringList paragraphs;
    for (int i = 0; i < 40; ++i) {
        QString paragraph;
        const int parts = 1 + random.bounded(i % 5 == 0 ? 40 : 6);
        for (int p = 0; p < parts; ++p) {
            switch (random.bounded(4)) {
            case 0:
                paragraph += arabic;
                break;
            case 1:
                paragraph += hebrew;
                break;
            case 2:
                paragraph += QStringLiteral("Latin words 123");
                break;
            default:
                paragraph += QStringLiteral("(\u0627\u0644\u0639\u0631\u0628\u064A\u0629) 4.5%");
            }
            paragraph += u' ';
        }
        paragraphs << paragraph;
    }
    return paragraphs.join(u'\n');
}

QString withTabs(QRandomGenerator &random)
{
    QStringList lines;
    for (int i = 0; i < 300; ++i) {
        QString line;
        const int cells = random.bounded(12);
        for (int c = 0; c < cells; ++c)
            line += QString(random.bounded(12), u'x') + (random.bounded(3) ? u'\t' : u' ');
        lines << line;
    }
    return lines.join(u'\n');
}

QString withControls(QRandomGenerator &random)
{
    QStringList lines;
    for (int i = 0; i < 300; ++i) {
        QString line;
        const int parts = random.bounded(10);
        for (int p = 0; p < parts; ++p) {
            line += QString(random.bounded(8), u'c');
            line += random.bounded(2) ? QChar(u'\r') : QChar(u'\0');
        }
        lines << line;
    }
    return lines.join(u'\n');
}

TextStore bytesStore(const QByteArray &bytes)
{
    TextStore store;
    store.setBytes(bytes, latin1());
    return store;
}

// One line of 20 MB: words, as a long log line or a minified file has them.
TextStore hugeLine()
{
    QByteArray bytes;
    bytes.reserve(20 << 20);
    for (int i = 0; bytes.size() < (20 << 20); ++i)
        bytes += "w" + QByteArray::number(i % 100000) + ' ';
    return bytesStore(bytes);
}

// 100 MB of numbered lines of varied lengths.
TextStore manyLines()
{
    QByteArray block;
    for (int i = 0; i < 1000; ++i)
        block += "line " + QByteArray::number(i) + ' ' + QByteArray(i % 70, 'y') + '\n';
    QByteArray bytes;
    bytes.reserve(100 << 20);
    while (bytes.size() < (100 << 20))
        bytes += block;
    return bytesStore(bytes);
}

// 12 MB of CR LF lines with lone CRs, read where it lies in its file: the first few lines at
// once, on screen with the end of the text, the rest growing in at the end before the steps.
TextStore fileWhereItLies()
{
    QByteArray block;
    for (int i = 0; i < 2000; ++i)
        block += "file line " + QByteArray::number(i) + (i % 7 ? " " : "\r ") +
                 QByteArray(i % 60, 'z') + "\r\n";
    QByteArray bytes;
    while (bytes.size() < (12 << 20))
        bytes += block;
    // Gone from the folder once open: the descriptor keeps the bytes.
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        qFatal("cannot write the file to read");
    TextStore store;
    store.setFile(FileText::open(file.fileName(), 512, 512), latin1());
    return store;
}

struct Fixture {
    const char *name;
    int steps;
    std::function<TextStore(QRandomGenerator &)> text;
    QString typed; // the characters typing picks from
};

TextStore storeOf(const QString &text)
{
    TextStore store;
    store.setText(text);
    return store;
}

const QString latinLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyz     ABCXYZ.,");

std::vector<Fixture> fixtures()
{
    return {
        {"short text", 140,
         [](QRandomGenerator &) {
             return storeOf(QStringLiteral("Hello world\nSecond line here\n\nA third, longer line "
                                           "that wraps when the view is narrow enough to wrap it"));
         },
         latinLetters},
        {"12,000-character paragraph", 140,
         [](QRandomGenerator &random) { return storeOf(randomWords(random, 12000)); },
         latinLetters},
        {"36 KB line", 140, [](QRandomGenerator &) { return storeOf(numberedWords(6000)); },
         latinLetters},
        {"20 MB line", 40, [](QRandomGenerator &) { return hugeLine(); }, latinLetters},
        {"mixed right-to-left text", 120,
         [](QRandomGenerator &random) { return storeOf(mixedRightToLeft(random)); },
         arabic + hebrew + QStringLiteral("abc 12")},
        {"tabs", 60, [](QRandomGenerator &random) { return storeOf(withTabs(random)); },
         latinLetters + QStringLiteral("\t\t\t")},
        {"control characters", 60,
         [](QRandomGenerator &random) { return storeOf(withControls(random)); }, latinLetters},
        {"100 MB of lines", 40, [](QRandomGenerator &) { return manyLines(); }, latinLetters},
        {"file read where it lies, growing", 80,
         [](QRandomGenerator &) { return fileWhereItLies(); }, latinLetters},
    };
}

// Random steps on a view, each written down as it is taken.
class Walker {
public:
    Walker(TextView &view, QRandomGenerator &random, const QString &typed)
        : view_(view), random_(random), typed_(typed)
    {
    }

    QString step()
    {
        const int kind = random_.bounded(100);
        if (kind < 22)
            return type();
        if (kind < 30)
            return key(Qt::Key_Backspace, {}, "Backspace");
        if (kind < 36)
            return key(Qt::Key_Delete, {}, "Delete");
        if (kind < 41)
            return key(Qt::Key_Return, {}, "Enter");
        if (kind < 44)
            return paste();
        if (kind < 48)
            return key(Qt::Key_Z, Qt::ControlModifier, "Ctrl+Z");
        if (kind < 50)
            return key(Qt::Key_Y, Qt::ControlModifier, "Ctrl+Y");
        if (kind < 53)
            return key(Qt::Key_Backspace, Qt::ControlModifier, "Ctrl+Backspace");
        if (kind < 56)
            return key(Qt::Key_Delete, Qt::ControlModifier, "Ctrl+Delete");
        if (kind < 64)
            return arrow(Qt::ShiftModifier, "Shift+");
        if (kind < 72)
            return arrow({}, "");
        if (kind < 74)
            return random_.bounded(2) ? key(Qt::Key_Home, Qt::ControlModifier, "Ctrl+Home")
                                      : key(Qt::Key_End, Qt::ControlModifier, "Ctrl+End");
        if (kind < 78)
            return random_.bounded(2) ? key(Qt::Key_PageDown, {}, "PageDown")
                                      : key(Qt::Key_PageUp, {}, "PageUp");
        if (kind < 84)
            return click();
        if (kind < 88)
            return drag();
        if (kind < 92)
            return wheel();
        if (kind < 94)
            return key(Qt::Key_Insert, {}, "Insert");
        if (kind < 96)
            return random_.bounded(2) ? key(Qt::Key_Home, {}, "Home") : key(Qt::Key_End, {}, "End");
        if (kind < 98)
            return key(Qt::Key_X, Qt::ControlModifier, "Ctrl+X");
        return key(Qt::Key_C, Qt::ControlModifier, "Ctrl+C");
    }

private:
    QString key(Qt::Key key, Qt::KeyboardModifiers mods, const char *name)
    {
        QTest::keyClick(&view_, key, mods);
        return QString::fromLatin1(name);
    }
    QString type()
    {
        const int count = 1 + random_.bounded(random_.bounded(4) == 0 ? 20 : 3);
        QString text;
        for (int i = 0; i < count; ++i) {
            const QChar c = typed_.at(random_.bounded(int(typed_.size())));
            text += c;
            if (c.unicode() < 128 && c != u'\t')
                QTest::keyClick(&view_, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, &view_, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
        text.replace(u'\t', QStringLiteral("\\t"));
        return QStringLiteral("type \"%1\"").arg(text);
    }
    QString paste()
    {
        QStringList lines;
        const int count = 1 + random_.bounded(4);
        for (int i = 0; i < count; ++i)
            lines << typed_.mid(random_.bounded(int(typed_.size())), random_.bounded(30));
        QApplication::clipboard()->setText(lines.join(u'\n'));
        QTest::keyClick(&view_, Qt::Key_V, Qt::ControlModifier);
        return QStringLiteral("paste %1 lines").arg(count);
    }
    QString arrow(Qt::KeyboardModifiers mods, const QString &prefix)
    {
        static const std::pair<Qt::Key, const char *> keys[] = {
            {Qt::Key_Left, "Left"},        {Qt::Key_Right, "Right"}, {Qt::Key_Up, "Up"},
            {Qt::Key_Down, "Down"},        {Qt::Key_End, "End"},     {Qt::Key_Home, "Home"},
            {Qt::Key_PageDown, "PageDown"}};
        const auto &[key, name] = keys[random_.bounded(int(std::size(keys)))];
        const bool ctrl = key != Qt::Key_PageDown && random_.bounded(4) == 0;
        const int repeat = 1 + random_.bounded(6);
        for (int i = 0; i < repeat; ++i)
            QTest::keyClick(&view_, key, mods | (ctrl ? Qt::ControlModifier : Qt::NoModifier));
        return QStringLiteral("%1%2%3 x%4").arg(prefix, ctrl ? "Ctrl+" : "", name).arg(repeat);
    }
    QPoint randomPoint()
    {
        const QRect area = view_.contentsRect().adjusted(1, 1, -1, -1);
        return QPoint(area.left() + random_.bounded(area.width()),
                      area.top() + random_.bounded(area.height()));
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = {})
    {
        QMouseEvent event(type, at, view_.mapToGlobal(at), button, buttons, mods);
        QApplication::sendEvent(&view_, &event);
    }
    QString click()
    {
        const QPoint at = randomPoint();
        const bool shift = random_.bounded(4) == 0;
        const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
        return QStringLiteral("%1click (%2, %3)")
            .arg(shift ? "Shift+" : "")
            .arg(at.x())
            .arg(at.y());
    }
    QString drag()
    {
        const QPoint from = randomPoint();
        const QPoint to = randomPoint();
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 3; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * i / 3, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        return QStringLiteral("drag (%1, %2) to (%3, %4)")
            .arg(from.x())
            .arg(from.y())
            .arg(to.x())
            .arg(to.y());
    }
    QString wheel()
    {
        const int notches = random_.bounded(7) - 3;
        const QPointF at = view_.rect().center();
        QWheelEvent event(at, view_.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view_, &event);
        return QStringLiteral("wheel %1").arg(notches);
    }

    TextView &view_;
    QRandomGenerator &random_;
    QString typed_;
};

} // namespace

class TestRepaintOracle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QApplication::setCursorFlashTime(0); // the caret stays on
        start_ = oracleStart();
        qInfo("start %u (CORVALEN_ORACLE_START), scale %s", start_,
              qPrintable(qEnvironmentVariable("QT_SCALE_FACTOR", "1")));
    }

    void shownIsPainted_data()
    {
        QTest::addColumn<int>("index");
        const std::vector<Fixture> all = fixtures();
        for (int i = 0; i < int(all.size()); ++i)
            QTest::newRow(all[std::size_t(i)].name) << i;
    }
    void shownIsPainted()
    {
        QFETCH(int, index);
        const Fixture fixture = fixtures()[std::size_t(index)];
        QRandomGenerator random(start_ + quint32(index));
        TextView view(QStringLiteral("Memo1"));
        // A window of the size of a maximized one on a small screen.
        view.resize(720, 520);
        view.takeDocument(fixture.text(random));
        view.show();
        QApplication::setActiveWindow(&view);
        view.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A file still being read grows in now, not at a moment the comparison could fall
        // between a paint and the repaint the growth asks for.
        view.waitForWholeText();
        QCOMPARE(imageDifference(shownImage(view), paintedImage(view)), QString());
        Walker walker(view, random, fixture.typed);
        QStringList steps;
        const int count = std::max(1, int(fixture.steps * stepScale()));
        const auto caret = [&view] {
            const QRect r = view.caretRect();
            return QStringLiteral("caret %1 at (%2, %3) %4x%5")
                .arg(view.caretPosition())
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
        };
        for (int i = 0; i < count; ++i) {
            const QString step = walker.step();
            steps << step + QStringLiteral(" (%1)").arg(caret());
            const QImage shown = shownImage(view);
            const QImage painted = paintedImage(view);
            const QString difference = imageDifference(shown, painted);
            if (!difference.isEmpty()) {
                // CORVALEN_ORACLE_IMAGES names a folder for the two images to look at.
                const QString folder = qEnvironmentVariable("CORVALEN_ORACLE_IMAGES");
                if (!folder.isEmpty()) {
                    shown.save(folder + QStringLiteral("/shown-%1.png").arg(index));
                    painted.save(folder + QStringLiteral("/painted-%1.png").arg(index));
                }
                QFAIL(qPrintable(QStringLiteral("start %1, %2, after step %3 of:\n  %4\n%5")
                                     .arg(start_)
                                     .arg(QString::fromLatin1(fixture.name))
                                     .arg(i + 1)
                                     .arg(steps.join(QStringLiteral("\n  ")), difference)));
            }
        }
    }

    // A typed line repaints up to the frame and leaves the frame whole: at some scales the
    // style draws the frame's inner edge on the contents' outer device pixels.
    void typedLineKeepsTheFrame_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("typed at a line's end") << "End a b c";
        QTest::newRow("Backspace") << "End Backspace Backspace";
        QTest::newRow("a caret moved along a line") << "Right Right Right End Home";
    }
    void typedLineKeepsTheFrame()
    {
        QFETCH(QString, keys);
        TextView view(QStringLiteral("Memo1"));
        view.resize(400, 200);
        view.setText(QStringLiteral("first line\nsecond line\nthird line"));
        view.show();
        QApplication::setActiveWindow(&view);
        view.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::keyClick(&view, Qt::Key_Down);
        QString steps;
        for (const QString &key : keys.split(u' ')) {
            if (key == "End")
                QTest::keyClick(&view, Qt::Key_End);
            else if (key == "Home")
                QTest::keyClick(&view, Qt::Key_Home);
            else if (key == "Right")
                QTest::keyClick(&view, Qt::Key_Right);
            else if (key == "Backspace")
                QTest::keyClick(&view, Qt::Key_Backspace);
            else
                QTest::keyClick(&view, key.at(0).toLatin1());
            steps += key + u' ';
            const QString difference = imageDifference(shownImage(view), paintedImage(view));
            QVERIFY2(difference.isEmpty(), qPrintable(steps + difference));
        }
    }

private:
    quint32 start_ = 0;
};

QTEST_MAIN(TestRepaintOracle)
#include "tst_repaintoracle.moc"
