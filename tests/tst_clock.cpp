#include "base/errors.h"
#include "document/codepage.h"
#include "environment.h"
#include "fixture.h"
#include "shell/panel.h"
#include "shell/statusbar.h"
#include "shell/timer.h"
#include "shell/toolbar.h"

#include <QTimer>
#include <QtTest>

using namespace corvalen;

namespace {

const char *const localeVariables[] = {"LC_ALL", "LC_TIME", "LANG"};

// The one variable that names the locale; the others are unset.
void useLocale(const QByteArray &variable, const QByteArray &name)
{
    for (const char *other : localeVariables)
        qunsetenv(other);
    qputenv(variable.constData(), name);
}

// What a desktop integration delivers when the regional settings change.
void announceLocaleChange()
{
    QEvent event(QEvent::LocaleChange);
    QCoreApplication::sendEvent(qApp, &event);
}

// One tick of Timer1, through the same connection the event loop's ticks take.
void tick()
{
    QVERIFY(QMetaObject::invokeMethod(Form1->Timer1, "timeout"));
}

QDateTime at(int hour, int minute, int second, int msec = 0)
{
    return QDateTime(QDate(2024, 12, 21), QTime(hour, minute, second, msec));
}

// The window's clock reads this time.
class StoppedClock {
public:
    explicit StoppedClock(const QDateTime &time) : time(time)
    {
        Form1->now = [this] {
            ++reads;
            return this->time;
        };
    }
    QDateTime time;
    int reads = 0;
};

// The widgets that get a paint event while it lives.
class PaintWatch : public QObject {
public:
    PaintWatch() { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    QSet<const QObject *> painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted.insert(watched);
        return false;
    }
};

// Waits until the main window has painted every repaint asked of it so far: a repaint of the
// status bar asked now comes in the same pass as those.
bool waitForPaints()
{
    PaintWatch watch;
    Form1->StatusBar1->update();
    return QTest::qWaitFor([&] { return watch.painted.contains(Form1->StatusBar1); });
}

QRgb colour(const QWidget *widget, QPalette::ColorRole role)
{
    return widget->palette().color(role).rgb();
}

// A raised bevel one pixel wide just inside the edge, and the background right inside it.
void verifyRaisedBevel(const QImage &image, QRgb light, QRgb dark, QRgb background)
{
    const int w = image.width();
    const int h = image.height();
    QCOMPARE(image.pixel(w / 2, 0), light);
    QCOMPARE(image.pixel(0, h / 2), light);
    QCOMPARE(image.pixel(0, 0), light);
    QCOMPARE(image.pixel(w / 2, h - 1), dark);
    QCOMPARE(image.pixel(w - 1, h / 2), dark);
    QCOMPARE(image.pixel(w - 1, h - 1), dark);
    // No inner bevel.
    QCOMPARE(image.pixel(1, 1), background);
    QCOMPARE(image.pixel(w - 2, h - 2), background);
}

// The smallest rectangle holding every pixel inside the bevel that is not the background.
QRect inkInside(const QImage &image, QRgb background)
{
    QRect ink;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            if (image.pixel(x, y) != background)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

} // namespace

class TestClock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void timerRunsFromCreation();
    void emptyUntilTheFirstTick();
    void tickShowsTheClockText_data();
    void tickShowsTheClockText();
    void repaintsOnlyWhenTheTextChanges();
    void errorInATick();
    void localeChange_data();
    void localeChange();
    void look();

private:
    SavedEnvironment savedEnvironment;
};

void TestClock::initTestCase()
{
    // The code page is chosen once, at its first use: a Western one, which holds neither
    // Cyrillic nor Korean, so that a clock text passed through it would lose them.
    qputenv("LC_ALL", "en_US.UTF-8");
    QCOMPARE(CodePage::system().name(), QStringLiteral("CP1252"));
}

void TestClock::init()
{
    savedEnvironment.save({"LC_ALL", "LC_TIME", "LANG"});
    useLocale("LC_ALL", "de_DE.UTF-8");
}

void TestClock::cleanup()
{
    savedEnvironment.restore();
}

void TestClock::timerRunsFromCreation()
{
    ProgramFixture program(false);
    QTimer *timer = Form1->Timer1;
    QCOMPARE(timer->parent(), Form1);
    QCOMPARE(timer->interval(), 500);
    QVERIFY(!timer->isSingleShot());
    // Running before any event loop, with the window not yet shown.
    QVERIFY(timer->isActive());

    // The event loop delivers its ticks, again and again.
    StoppedClock clock(at(9, 5, 7));
    QTRY_COMPARE(Form1->Panel1->caption(), QStringLiteral("21.12.24 09:05:07"));
    clock.time = at(9, 5, 8);
    QTRY_COMPARE(Form1->Panel1->caption(), QStringLiteral("21.12.24 09:05:08"));
    QVERIFY(timer->isActive());
    QVERIFY(program.errors.isEmpty());
}

void TestClock::emptyUntilTheFirstTick()
{
    // No event loop has run yet, so no tick has come.
    ProgramFixture program(false);
    Panel *panel = Form1->Panel1;
    QCOMPARE(panel->caption(), QString());

    const QImage image = panel->grab().toImage();
    QCOMPARE(image.size(), QSize(panel->width(), 23));
    const QRgb background = colour(panel, QPalette::Window);
    verifyRaisedBevel(image, colour(panel, QPalette::Light), colour(panel, QPalette::Dark),
                      background);
    QCOMPARE(inkInside(image, background), QRect());
}

void TestClock::tickShowsTheClockText_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");

    QTest::newRow("en_US: 12-hour, designator after")
        << QByteArray("en_US.UTF-8") << at(21, 5, 7) << "12/21/24 9:05:07 PM";
    QTest::newRow("de_DE: two hour digits")
        << QByteArray("de_DE.UTF-8") << at(9, 5, 7) << "21.12.24 09:05:07";
    QTest::newRow("ru_RU: four-digit year")
        << QByteArray("ru_RU.UTF-8") << at(9, 5, 7) << "21.12.2024 09:05:07";
    // Qt's locale data has no short date with month names; the Cyrillic reaches the clock
    // through the text of the short date and the designators instead.
    QTest::newRow("bg_BG: Cyrillic text in the short date")
        << QByteArray("bg_BG.UTF-8") << at(9, 5, 7) << "21.12.24 г. 9:05:07";
    QTest::newRow("ko_KR: Korean designator before the time")
        << QByteArray("ko_KR.UTF-8") << at(9, 5, 7) << "24. 12. 21. 오전 9:05:07";
}

void TestClock::tickShowsTheClockText()
{
    QFETCH(QByteArray, locale);
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);

    useLocale("LC_ALL", locale);
    ProgramFixture program;
    StoppedClock clock(time);
    tick();
    QCOMPARE(clock.reads, 1);
    QCOMPARE(Form1->Panel1->caption(), expected);
    QVERIFY(program.errors.isEmpty());
}

void TestClock::repaintsOnlyWhenTheTextChanges()
{
    ProgramFixture program;
    Panel *panel = Form1->Panel1;
    StoppedClock clock(at(9, 5, 7));
    int paints = panel->paintCount();
    tick();
    QTRY_VERIFY(panel->paintCount() > paints);
    QVERIFY(waitForPaints());

    // Half a second on, the text is the same: no repaint.
    paints = panel->paintCount();
    clock.time = at(9, 5, 7, 500);
    tick();
    QVERIFY(waitForPaints());
    QVERIFY(clock.reads >= 2);
    QCOMPARE(panel->caption(), QStringLiteral("21.12.24 09:05:07"));
    QCOMPARE(panel->paintCount(), paints);

    // The next second repaints the panel alone: not the toolbar it sits on, nor the window.
    PaintWatch watch;
    clock.time = at(9, 5, 8);
    tick();
    QCOMPARE(panel->caption(), QStringLiteral("21.12.24 09:05:08"));
    QTRY_VERIFY(panel->paintCount() > paints);
    QVERIFY(watch.painted.contains(panel));
    for (QWidget *behind = panel->parentWidget(); behind; behind = behind->parentWidget())
        QVERIFY2(!watch.painted.contains(behind), behind->metaObject()->className());
}

void TestClock::errorInATick()
{
    ProgramFixture program;
    Form1->now = []() -> QDateTime { throw Exception(QStringLiteral("Clock failed")); };

    // The event loop's ticks, each one reported in the error box.
    QTRY_VERIFY(program.errors.size() >= 2);
    QCOMPARE(program.errors.first(), QStringLiteral("Clock failed."));
    QCOMPARE(Form1->Panel1->caption(), QString());
    QVERIFY(Form1->Timer1->isActive());

    StoppedClock clock(at(9, 5, 7));
    QTRY_COMPARE(Form1->Panel1->caption(), QStringLiteral("21.12.24 09:05:07"));
}

void TestClock::localeChange_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("after");

    QTest::newRow("LC_ALL: en_US to de_DE")
        << QByteArray("LC_ALL") << QByteArray("en_US.UTF-8") << "12/21/24 9:05:07 AM"
        << QByteArray("de_DE.UTF-8") << "21.12.24 09:05:07";
    QTest::newRow("LC_TIME: de_DE to ru_RU")
        << QByteArray("LC_TIME") << QByteArray("de_DE.UTF-8") << "21.12.24 09:05:07"
        << QByteArray("ru_RU.UTF-8") << "21.12.2024 09:05:07";
    QTest::newRow("LANG: ru_RU to en_US")
        << QByteArray("LANG") << QByteArray("ru_RU.UTF-8") << "21.12.2024 09:05:07"
        << QByteArray("en_US.UTF-8") << "12/21/24 9:05:07 AM";
}

void TestClock::localeChange()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, from);
    QFETCH(QString, before);
    QFETCH(QByteArray, to);
    QFETCH(QString, after);

    useLocale(variable, from);
    ProgramFixture program;
    StoppedClock clock(at(9, 5, 7));
    tick();
    QCOMPARE(Form1->Panel1->caption(), before);

    // Read at start: a changed environment alone changes nothing.
    useLocale(variable, to);
    tick();
    QCOMPARE(Form1->Panel1->caption(), before);

    // Announced, it shows from the next tick on.
    announceLocaleChange();
    QCOMPARE(Form1->Panel1->caption(), before);
    tick();
    QCOMPARE(Form1->Panel1->caption(), after);
    QVERIFY(program.errors.isEmpty());
}

void TestClock::look()
{
    ProgramFixture program;
    Panel *panel = Form1->Panel1;
    ToolBar *toolBar = Form1->ToolBar1;
    StoppedClock clock(at(9, 5, 7));
    const int paints = panel->paintCount();
    tick();
    QTRY_VERIFY(panel->paintCount() > paints);

    // The toolbar's colour: its own background, right of its last item.
    const QImage bar = toolBar->grab().toImage();
    QVERIFY(panel->geometry().right() + 10 < toolBar->width());
    const QRgb background = bar.pixel(toolBar->width() - 3, toolBar->height() / 2);
    QCOMPARE(colour(panel, QPalette::Window), background);

    const QImage image = panel->grab().toImage();
    verifyRaisedBevel(image, colour(panel, QPalette::Light), colour(panel, QPalette::Dark),
                      background);

    // The caption in the toolbar's font, centred both ways inside the bevel.
    QCOMPARE(panel->font(), toolBar->font());
    const QRect ink = inkInside(image, background);
    QVERIFY(!ink.isEmpty());
    const int left = ink.left() - 1;
    const int right = image.width() - 2 - ink.right();
    QVERIFY2(qAbs(left - right) <= 1,
             qPrintable(QStringLiteral("left %1, right %2").arg(left).arg(right)));
    // The line, not the ink, is centred: digits leave the descent below them and the space
    // between ascent and digit height above.
    const QFontMetrics metrics(panel->font());
    const int top = ink.top() - 1 - (metrics.ascent() - metrics.capHeight());
    const int bottom = image.height() - 2 - ink.bottom() - metrics.descent();
    QVERIFY2(qAbs(top - bottom) <= 1,
             qPrintable(QStringLiteral("top %1, bottom %2").arg(top).arg(bottom)));
}

QTEST_MAIN(TestClock)
#include "tst_clock.moc"
