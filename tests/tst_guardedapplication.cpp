#include "shell/guardedapplication.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <new>

using namespace corvalen;

namespace {

// Fails its allocation on the first events it handles, as a handler does when memory runs
// out, then works again.
class Hungry : public QWidget {
public:
    int failuresLeft = 0;
    int handled = 0;

protected:
    void timerEvent(QTimerEvent *) override { handle(); }
    void paintEvent(QPaintEvent *) override
    {
        handle();
        QPainter(this).fillRect(rect(), Qt::green);
    }

private:
    void handle()
    {
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::bad_alloc();
        }
        ++handled;
    }
};

} // namespace

class TestGuardedApplication : public QObject {
    Q_OBJECT

private slots:
    // A failed allocation in any handler is reported and the events after it are handled.
    void outOfMemoryInAHandlerIsReported_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("timer") << "timer";
        QTest::newRow("paint") << "paint";
    }
    void outOfMemoryInAHandlerIsReported()
    {
        QFETCH(QString, event);
        auto *app = static_cast<GuardedApplication *>(QCoreApplication::instance());
        int reports = 0;
        app->onOutOfMemory = [&] { ++reports; };
        Hungry widget;
        widget.resize(40, 30);
        widget.failuresLeft = 1;
        if (event == "timer") {
            const int id = widget.startTimer(1);
            QTRY_VERIFY(widget.handled > 0);
            widget.killTimer(id);
        } else {
            const QImage first = widget.grab().toImage();
            Q_UNUSED(first);
            const QImage second = widget.grab().toImage();
            QCOMPARE(second.pixelColor(20, 15), QColor(Qt::green));
            QCOMPARE(widget.handled, 1);
        }
        QCOMPARE(reports, 1);
        app->onOutOfMemory = nullptr;
    }

    // A report that fails in its turn ends nothing either.
    void failingReportIsSwallowed()
    {
        auto *app = static_cast<GuardedApplication *>(QCoreApplication::instance());
        app->onOutOfMemory = [] { throw std::bad_alloc(); };
        Hungry widget;
        widget.failuresLeft = 2;
        const int id = widget.startTimer(1);
        QTRY_VERIFY(widget.handled > 0);
        widget.killTimer(id);
        app->onOutOfMemory = nullptr;
    }
};

int main(int argc, char **argv)
{
    GuardedApplication app(argc, argv);
    TestGuardedApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_guardedapplication.moc"
