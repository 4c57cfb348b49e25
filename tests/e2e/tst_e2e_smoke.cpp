// The program starts into one maximized, decorated window and ends with exit code 0 as
// soon as the window manager closes that window.
#include "driver.h"

#include <QRegularExpression>
#include <QTest>

using namespace e2e;

namespace {
const QString MainTitle = QStringLiteral("Corvalen 1.0");
}

class SmokeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { E2E_SKIP_UNLESS_TOOLS_INSTALLED(); }
    void init();
    void cleanup();

    void opensOneMaximizedWindow();
    void closingTheWindowEndsTheProgram_data();
    void closingTheWindowEndsTheProgram();

private:
    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<App> m_app;
};

void SmokeTest::init()
{
    m_desktop = std::make_unique<Desktop>();
    QVERIFY2(m_desktop->start(), qPrintable(m_desktop->error()));
    m_app = std::make_unique<App>(*m_desktop);
    QVERIFY2(m_app->start(), qPrintable(m_app->error()));
    QVERIFY2(m_app->waitForWindow(MainTitle), qPrintable(m_app->error()));
}

void SmokeTest::cleanup()
{
    if (QTest::currentTestFailed() && m_desktop && !m_desktop->display().isEmpty()) {
        QString name = QStringLiteral("e2e-smoke-failed-%1").arg(QTest::currentTestFunction());
        if (QTest::currentDataTag())
            name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag());
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), "_");
        m_desktop->screenshot(artifactPath(name + QStringLiteral(".png")));
    }
    m_app.reset();
    m_desktop.reset();
}

void SmokeTest::opensOneMaximizedWindow()
{
    QCOMPARE(m_app->title(), MainTitle);
    QVERIFY2(m_app->waitUntilActive(), qPrintable(m_app->error()));

    QVERIFY2(m_desktop->waitFor([&] { return m_app->isMaximized(); },
                                QStringLiteral("_NET_WM_STATE to say maximized")),
             qPrintable(m_desktop->error() + QStringLiteral("; state: ") +
                        m_desktop->windowState(m_app->window()).join(", ")));

    // Maximized means the window with its title bar covers the whole work area.
    const QRect workArea = m_desktop->workArea();
    QVERIFY2(!workArea.isEmpty(), qPrintable(m_desktop->error()));
    // Wait for the geometry to settle, then compare, so a failure shows both rectangles.
    m_desktop->waitFor([&] { return m_app->frameGeometry() == workArea; },
                       QStringLiteral("the frame to fill the work area"));
    QCOMPARE(m_app->frameGeometry(), workArea);
    const QRect client = m_app->geometry();
    QVERIFY2(workArea.contains(client), qPrintable(QStringLiteral("client %1,%2 %3x%4")
                                                       .arg(client.x())
                                                       .arg(client.y())
                                                       .arg(client.width())
                                                       .arg(client.height())));
    QCOMPARE(client.width(), workArea.width());
    QCOMPARE(client.bottom(), workArea.bottom());

    // The decoration is there, with a close box in its title bar.
    const QRect closeBox = m_desktop->closeButton(m_app->window());
    QVERIFY2(!closeBox.isNull(), qPrintable(m_desktop->error()));
    QVERIFY(closeBox.bottom() < client.top());

    QVERIFY2(m_desktop->screenshot(artifactPath(QStringLiteral("e2e-smoke.png"))),
             qPrintable(m_desktop->error()));
    QCOMPARE(m_desktop->visibleWindowsOf(m_app->pid()), QList<WindowId>{m_app->window()});
}

void SmokeTest::closingTheWindowEndsTheProgram_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("close box clicked") << true;
    QTest::newRow("Alt+F4") << false;
}

void SmokeTest::closingTheWindowEndsTheProgram()
{
    QFETCH(bool, closeBox);
    if (closeBox)
        QVERIFY2(m_app->clickCloseBox(), qPrintable(m_app->error()));
    else
        QVERIFY2(m_app->closeWithAltF4(), qPrintable(m_app->error()));

    // No question, no other step: the program just ends. A dialog would keep it running,
    // and the failure message names the windows still up.
    QVERIFY2(m_app->waitForExit(), qPrintable(m_app->error()));
    QVERIFY2(!m_app->crashed(), m_app->standardError().constData());
    QCOMPARE(m_app->exitCode(), 0);
}

QTEST_GUILESS_MAIN(SmokeTest)
#include "tst_e2e_smoke.moc"
