// The program on an X server with no window manager (a kiosk, a remote session): nothing
// maximizes its window, so it covers the screen itself, with its toolbar, text area and status
// bar in their places, and takes typed text.
#include "driver.h"

#include <QRegularExpression>
#include <QTest>
#include <algorithm>

using namespace e2e;

namespace {

const QString MainTitle = QStringLiteral("Corvalen 1.0");

bool isWhite(QRgb p)
{
    return qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250;
}

bool isDark(QRgb p)
{
    return qGray(p) < 96;
}

bool isColoured(QRgb p)
{
    const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
    const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
    return hi - lo > 80;
}

template <typename Test> int count(const QImage &image, const QRect &area, Test test)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class NoWindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { E2E_SKIP_UNLESS_TOOLS_INSTALLED(); }
    void cleanup();

    void windowCoversTheScreen_data();
    void windowCoversTheScreen();

private:
    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<App> m_app;
};

void NoWindowManagerTest::cleanup()
{
    if (QTest::currentTestFailed() && m_desktop && !m_desktop->display().isEmpty()) {
        QString name = QStringLiteral("e2e-nowm-failed-%1").arg(QTest::currentDataTag());
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), "_");
        m_desktop->screenshot(artifactPath(name + QStringLiteral(".png")));
    }
    m_app.reset();
    m_desktop.reset();
}

void NoWindowManagerTest::windowCoversTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1280x800") << QSize(1280, 800);
    QTest::newRow("1024x768") << QSize(1024, 768);
}

void NoWindowManagerTest::windowCoversTheScreen()
{
    QFETCH(QSize, screen);
    m_desktop = std::make_unique<Desktop>(screen);
    QVERIFY2(m_desktop->start(Desktop::WindowManager::None), qPrintable(m_desktop->error()));
    m_app = std::make_unique<App>(*m_desktop);
    QVERIFY2(m_app->start(), qPrintable(m_app->error()));
    QVERIFY2(m_app->waitForWindow(MainTitle), qPrintable(m_app->error()));

    // With no panel on the screen, its available area is the whole screen.
    const QRect root(QPoint(0, 0), m_desktop->screenSize());
    QCOMPARE(root.size(), screen);
    m_desktop->waitFor([&] { return m_app->geometry() == root; },
                       QStringLiteral("the window to cover the screen"));
    const QRect client = m_app->geometry();
    QVERIFY2(client == root,
             qPrintable(
                 QStringLiteral("window %1 on a screen %2").arg(describe(client), describe(root))));
    QCOMPARE(m_desktop->visibleWindowsOf(m_app->pid()), QList<WindowId>{m_app->window()});

    // The status bar is painted last of the three: its name of the document says all is up.
    const QRect statusBar(0, root.bottom() - 15, root.width() / 2, 16);
    QImage shot;
    m_desktop->waitFor(
        [&] {
            shot = m_desktop->grab();
            return !shot.isNull() && count(shot, statusBar, isDark) > 20;
        },
        QStringLiteral("the status bar's text"));
    QVERIFY2(!shot.isNull(), qPrintable(m_desktop->error()));
    shot = shot.convertToFormat(QImage::Format_RGB32);
    QVERIFY2(
        shot.save(artifactPath(
            QStringLiteral("e2e-nowm-%1.png").arg(QString::fromUtf8(QTest::currentDataTag())))),
        "cannot save the screenshot");

    // The toolbar's pictures are the only colour at the top, under the menu bar.
    const QRect top(0, 0, root.width(), 50);
    QVERIFY2(
        count(shot, top, isColoured) > 50,
        qPrintable(
            QStringLiteral("%1 coloured pixels at the top").arg(count(shot, top, isColoured))));
    // The text area fills the rest, white from side to side but for its frame, down to the
    // status bar.
    for (const int y : {60, root.height() / 2, root.bottom() - 30}) {
        const QRect row(8, y, root.width() - 16, 1);
        QVERIFY2(count(shot, row, isWhite) == row.width(),
                 qPrintable(QStringLiteral("row %1: %2 of %3 pixels white")
                                .arg(y)
                                .arg(count(shot, row, isWhite))
                                .arg(row.width())));
    }
    QVERIFY2(count(shot, statusBar, isDark) > 20, qPrintable(m_desktop->error()));
    // "untitled.txt" is short: the right of the bar is empty.
    QCOMPARE(count(shot, statusBar.translated(statusBar.width(), 0), isDark), 0);

    // Keys reach the text area without anyone to give the focus.
    const QRect firstLine(0, 55, 200, 25);
    const int before = count(shot, firstLine, isDark); // a caret at most
    QVERIFY2(before < 30, qPrintable(QStringLiteral("%1 dark pixels").arg(before)));
    QVERIFY2(m_desktop->type(QStringLiteral("kiosk")), qPrintable(m_desktop->error()));
    QVERIFY2(m_desktop->waitFor(
                 [&] {
                     const QImage now = m_desktop->grab();
                     return !now.isNull() && count(now, firstLine, isDark) > before + 40;
                 },
                 QStringLiteral("the typed text to show")),
             qPrintable(m_desktop->error()));
}

QTEST_GUILESS_MAIN(NoWindowManagerTest)
#include "tst_e2e_nowm.moc"
