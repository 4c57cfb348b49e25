/*
 * Tests how the program frame reports errors and how it starts and ends. Handler errors, window
 * creation and shutdown are tested in this process, where the errors are gathered in a list.
 * Start-up failures and exit codes need a process of their own, so runChild starts this same
 * executable with a mode argument. main looks for that mode before it makes a QApplication and
 * hands over to runProgram; with no mode it runs the tests. The parent judges a child by its exit
 * status, exit code and standard error alone, so the texts the child prints are part of the
 * contract.
 */
#include "fixture.h"
#include "sanitized.h"

#include "base/errors.h"
#include "commands/menu.h"
#include "shell/toolbar.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

using namespace corvalen;

namespace {

// Runs this test program as a child that starts the program frame in a given way.
struct ChildResult {
    // The defaults describe a failed run, so a result that was never filled in cannot pass for a
    // normal end.
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString errorOutput;
};

// Blocks until the child has ended. The mode becomes argv[1] and the further arguments follow it,
// which is the order main reads them in; env replaces the whole environment of the child.
ChildResult runChild(const QString &mode, const QProcessEnvironment &env,
                     const QStringList &more = {})
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList{mode} + more);
    // The minute must stay longer than the 20 second alarm main sets under tight memory, so that
    // such a child can end itself with BoxLeftUp before it is killed here.
    if (!child.waitForFinished(60000))
        child.kill();
    return {child.exitCode(), child.exitStatus(), QString::fromUtf8(child.readAllStandardError())};
}

// Keeps the rest of this process's environment, so the child finds its libraries and settings, but
// draws in memory and needs no display.
QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// Address space this process maps now, in bytes.
long long addressSpace()
{
    // The first number in statm is the total mapped size in pages, hence the multiplication: 25000
    // pages of 4096 bytes are 102400000 bytes. If the file cannot be read, the result is 0.
    long long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%lld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * ::sysconf(_SC_PAGESIZE);
}

// A child's exit code for a report box that stayed up: nobody is there to close it.
constexpr int BoxLeftUp = 3;

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    // The real box: critical, no title, one OK button that is the default.
    void errorBox()
    {
        ProgramFixture program;
        // With no presenter set, the frame shows its real message box instead of handing the text
        // to the fixture.
        program.app->errorBoxPresenter = nullptr;
        QString text, title;
        int buttons = 0;
        bool okIsDefault = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget *parent = nullptr;
        // Must be queued before the click: the box runs its own event loop inside click(), and
        // this timer fires in that loop. Queued afterwards, it would never be reached, as the box
        // would wait for a user.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            buttons = box->buttons().size();
            okIsDefault = static_cast<QAbstractButton *>(box->defaultButton()) ==
                          box->button(QMessageBox::Ok);
            parent = box->parentWidget();
            // Ends the box's loop and lets the outer click() return. All properties are copied
            // before this, because the box need not outlive it.
            box->button(QMessageBox::Ok)->click();
        });
        Form1->FileNew->onExecute = [](QObject *) {
            throw EFOpenError(QStringLiteral("Cannot open file /tmp/none"));
        };
        Form1->ToolButton2->click();
        // The report adds the full stop; the exception's message has none.
        QCOMPARE(text, QStringLiteral("Cannot open file /tmp/none."));
        QVERIFY(title.isEmpty());
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, 1);
        QVERIFY(okIsDefault);
        QCOMPARE(parent, static_cast<QWidget *>(Form1));
    }

    // An error in a handler is reported and the program goes on; what it did stays done.
    void errorsFromEveryEntry()
    {
        ProgramFixture program;
        int steps = 0;
        // The menu item, the tool button and the shortcut all end in this one handler. It counts
        // before it throws, so the count shows that work done ahead of an error is kept.
        Form1->FileNew->onExecute = [&](QObject *) {
            ++steps;
            throw EWriteError(QStringLiteral("Stream write error"));
        };
        Form1->About1->qAction()->trigger(); // a menu item, run once the menu has closed
        // The menu item's handler runs later, from the event loop, so this waits; the other two
        // entries have run by the time their calls return.
        QTRY_COMPARE(steps, 1);
        Form1->ToolButton2->click();                                             // a tool button
        QTest::keyClick(Form1->Memo1->widget(), Qt::Key_N, Qt::ControlModifier); // a shortcut
        QCOMPARE(steps, 3);
        QCOMPARE(program.errors, QStringList(3, QStringLiteral("Stream write error.")));
        QVERIFY(!program.app->isTerminated());

        // An exception from outside the program's own hierarchy is reported in the same form, full
        // stop included.
        Form1->FileNew->onExecute = [](QObject *) { throw std::runtime_error("plain failure"); };
        Form1->ToolButton2->click();
        QCOMPARE(program.errors.last(), QStringLiteral("plain failure."));
        Form1->FileNew->onExecute = [](QObject *) { throw EAbort(); };
        Form1->ToolButton2->click();
        QCOMPARE(program.errors.size(), 4); // a silent abort shows nothing
    }

    void nothingShownWhileTerminating()
    {
        ProgramFixture program;
        program.app->terminate();
        program.app->terminate(); // ignored the second time
        Form1->FileNew->onExecute = [](QObject *) { throw EFOpenError("late"); };
        Form1->ToolButton2->click();
        QVERIFY(program.errors.isEmpty());
    }

    // The windows exist from start-up, and the About box is destroyed before the main window.
    void creationAndShutdownOrder()
    {
        // Declared outside the block because the destroyed signals write to it while the fixture
        // is being torn down at the block's end.
        QStringList destroyed;
        {
            ProgramFixture program(false);
            QCOMPARE(program.app->mainForm(), static_cast<Form *>(Form1));
            QCOMPARE(program.app->forms().size(), size_t(2));
            QVERIFY(AboutBox && !AboutBox->isVisible());
            QCOMPARE(Form1->windowTitle(), QStringLiteral("Corvalen 1.0"));
            QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Corvalen"));
            QObject::connect(AboutBox, &QObject::destroyed, [&] { destroyed << "AboutBox"; });
            QObject::connect(Form1, &QObject::destroyed, [&] { destroyed << "Form1"; });
        }
        QCOMPARE(destroyed, QStringList({"AboutBox", "Form1"}));
        QVERIFY(!Form1 && !AboutBox);
    }

    void creationHandlerErrorIsReported()
    {
        Application app(*qApp);
        QStringList errors;
        app.errorBoxPresenter = [&](const QString &text, QWidget *) { errors << text; };
        struct Failing : Form {
            Failing() : Form("Failing")
            {
                // Set in the constructor so that it is in place when createForm calls it. The
                // window is complete by then, so the error is only reported and the window stays
                // as main form; an error from the constructor itself reaches createForm's caller,
                // as the next test shows.
                onCreate = [](QObject *) { throw EFOpenError("creation failed"); };
            }
        };
        Failing *window = nullptr;
        app.createForm(window);
        QVERIFY(window);
        QCOMPARE(app.mainForm(), static_cast<Form *>(window));
        QCOMPARE(errors, QStringList({"creation failed."}));
    }

    void failingConstructionResetsTheVariable()
    {
        Application app(*qApp);
        struct Broken : Form {
            Broken() : Form("Broken") { throw EFCreateError("cannot build"); }
        };
        // Starts from a non-null value that is never dereferenced. Starting from null, the check
        // below would pass even if createForm left the variable alone.
        Broken *window = reinterpret_cast<Broken *>(0x1);
        QVERIFY_THROWS_EXCEPTION(EFCreateError, app.createForm(window));
        QVERIFY(window == nullptr);
        QVERIFY(!app.mainForm());
    }

    void startupFailure()
    {
        const ChildResult result = runChild("--startup-failure", offscreenEnvironment());
        QCOMPARE(result.status, QProcess::NormalExit);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errorOutput.contains("Application Error"), qPrintable(result.errorOutput));
        QVERIFY(result.errorOutput.contains("EFCreateError"));
        QVERIFY(result.errorOutput.contains("tst_application"));
        QVERIFY(result.errorOutput.contains("Cannot create file /nowhere/x."));
        // Printed by the timer in main's start-up failure mode, so it proves that a box was really
        // on screen, besides the text report.
        QVERIFY(result.errorOutput.contains("box titled: Application Error"));
    }

    void noDisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::newRow("no display at all") << "";
        QTest::newRow("a display nobody serves") << ":97";
    }
    void noDisplay()
    {
        QFETCH(QString, display);
        // With the platform and Wayland variables gone, DISPLAY alone decides what Qt can connect
        // to; the empty row leaves it unset.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        env.remove("DISPLAY");
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        const ChildResult result = runChild("--plain-start", env);
        // Qt by itself aborts when no platform can be started, which would arrive here as
        // CrashExit.
        QCOMPARE(result.status, QProcess::NormalExit); // no abort, no core dump
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errorOutput.contains("corvalen: cannot"), qPrintable(result.errorOutput));
    }

    // Started with less memory than the toolkit and the windows need: each start either runs
    // (and ends with 0) or ends with the start-up report and exit code 1, never with a signal.
    void startupUnderTightMemory()
    {
        if (sanitized)
            QSKIP("the address sanitizer's allocator aborts instead of failing an allocation");
        QMap<int, int> seen;
        // 41 starts, from 0 to 160 MiB in steps of 4. The shift by 20 turns MiB into bytes: 4
        // becomes 4194304.
        for (int room = 0; room <= 160; room += 4) {
            const ChildResult result = runChild("--tight-memory", offscreenEnvironment(),
                                                {QString::number(qint64(room) << 20)});
            const QString what = QStringLiteral("with %1 MiB to spare: status %2, exit %3: %4")
                                     .arg(room)
                                     .arg(int(result.status))
                                     .arg(result.exitCode)
                                     .arg(result.errorOutput.left(800));
            QVERIFY2(result.status == QProcess::NormalExit, qPrintable(what));
            QVERIFY2(result.exitCode == 0 || result.exitCode == 1 || result.exitCode == BoxLeftUp,
                     qPrintable(what));
            // An early failure can leave only the plain start-up line, a later one the full
            // report; either will do, but a silent failure will not.
            if (result.exitCode != 0)
                QVERIFY2(result.errorOutput.contains("Application Error: Exception EOutOfMemory") ||
                             result.errorOutput.contains("corvalen: cannot start"),
                         qPrintable(what));
            ++seen[result.exitCode];
        }
        qInfo("started %d times, ended with the report %d times (box left up %d times)",
              seen.value(0), seen.value(1), seen.value(BoxLeftUp));
        // The range reaches from too little to enough.
        QVERIFY(seen.value(0) > 0);
        // Without at least one failed start, the range would have missed the shortage it is meant
        // to produce.
        QVERIFY(seen.value(1) + seen.value(BoxLeftUp) > 0);
    }

    void normalEndGivesZero()
    {
        const ChildResult result = runChild("--close-at-once", offscreenEnvironment());
        QCOMPARE(result.status, QProcess::NormalExit);
        QCOMPARE(result.exitCode, 0);
    }
};

int main(int argc, char **argv)
{
    // Each mode passes 1 as the argument count, so the frame sees only the program name and not
    // the mode.
    if (argc > 1 && std::strcmp(argv[1], "--startup-failure") == 0) {
        return runProgram(1, argv, [](Application &) {
            // Closes the report box as a user would, saying what it was.
            QTimer::singleShot(50, [] {
                // Runs inside the report box's event loop, since the throw below comes before the
                // timer is due. If no box is up, nothing is printed and the parent's check fails.
                if (QWidget *box = QApplication::activeModalWidget()) {
                    std::fprintf(stderr, "box titled: %s\n", qPrintable(box->windowTitle()));
                    box->close();
                }
            });
            throw EFCreateError(QStringLiteral("Cannot create file /nowhere/x"));
        });
    }
    if (argc > 1 && std::strcmp(argv[1], "--plain-start") == 0)
        return runProgram(1, argv, [](Application &) {});
    if (argc > 1 && std::strcmp(argv[1], "--close-at-once") == 0) {
        return runProgram(1, argv, [](Application &app) {
            app.createForm(Form1);
            // Fires once the event loop runs, so the window closes after start-up has finished and
            // the program ends the ordinary way.
            QTimer::singleShot(0, [] { Form1->close(); });
        });
    }
    if (argc > 2 && std::strcmp(argv[1], "--tight-memory") == 0) {
        // The limit counts from what is mapped now: the libraries are loaded, the toolkit
        // and the windows are not yet made.
        const rlim_t limit = rlim_t(addressSpace() + std::atoll(argv[2]));
        const rlimit tight{limit, limit};
        // No test accepts 4, so a limit that could not be set shows as a failure instead of as a
        // start with ample memory.
        if (::setrlimit(RLIMIT_AS, &tight) != 0)
            return 4;
        // _exit may be called from a signal handler and runs no cleanup, which could itself need
        // memory.
        std::signal(SIGALRM, [](int) { ::_exit(BoxLeftUp); });
        ::alarm(20);
        return runProgram(1, argv, [](Application &app) {
            app.setTitle(QStringLiteral("Corvalen"));
            app.createForm(Form1);
            app.createForm(AboutBox);
            QTimer::singleShot(0, [] { Form1->close(); });
        });
    }
    QApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
