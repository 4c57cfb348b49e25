#include "base/errors.h"
#include "base/hooks.h"

#include <QTest>
#include <stdexcept>

using namespace corvalen;

class TestHooks : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        setErrorSink({});
        setIdleRequest({});
    }

    // The guarded code always runs; what escapes it goes to the sink, once, and no further.
    void guardReportsToTheSink()
    {
        QStringList reported;
        setErrorSink([&](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                reported << QString::fromUtf8(e.what());
            }
        });
        bool ran = false;
        guard([&] { ran = true; });
        QVERIFY(ran);
        QVERIFY(reported.isEmpty());
        guard([] { throw EFOpenError(QStringLiteral("Cannot open file x")); });
        guard([] { throw std::runtime_error("plain"); });
        QCOMPARE(reported, (QStringList{"Cannot open file x", "plain"}));
    }

    // Without a sink the code still runs and nothing escapes; a failing sink ends there too.
    void noSinkAndFailingSink()
    {
        bool ran = false;
        guard([&] {
            ran = true;
            throw EAbort();
        });
        QVERIFY(ran);
        guard([] { throw 42; });
        setErrorSink([](std::exception_ptr) { throw std::runtime_error("sink failed"); });
        guard([] { throw std::runtime_error("first"); });
    }

    void idleRequestReachesItsHook()
    {
        requestIdleStep(); // unset: nothing happens
        int asked = 0;
        setIdleRequest([&] { ++asked; });
        requestIdleStep();
        requestIdleStep();
        QCOMPARE(asked, 2);
    }
};

QTEST_GUILESS_MAIN(TestHooks)
#include "tst_hooks.moc"
