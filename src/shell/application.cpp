#include "application.h"

#include "accessibility.h"
#include "base/errors.h"
#include "base/hooks.h"
#include "commands/hints.h"
#include "document/codepage.h"
#include "document/errortext.h"
#include "document/memorybudget.h"
#include "fontconfiguration.h"
#include "form.h"
#include "guardedapplication.h"
#include "keydispatch.h"
#include "locale/formatsettings.h"
#include "locale/qttranslations.h"
#include "messagetext.h"
#include "platformstyle.h"
#include "textview/controlmarks.h"
#include "windowmanager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QThreadPool>
#include <QToolTip>
#include <QTranslator>
#include <QWidget>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <malloc.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace corvalen {

namespace {

Application *theApplication = nullptr;

bool armsIdleStep(QEvent::Type type)
{
    switch (type) {
    case QEvent::Timer:
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
        return false;
    default:
        return true;
    }
}

} // namespace

Application::Application(QApplication &qt) : qt_(qt)
{
    theApplication = this;
    // Registered before any font is asked for: a font added later makes the toolkit drop
    // every font it has loaded, and load the window's font again.
    markFamily();
    installAccessibility();
    qt.installEventFilter(this);
    qt.setQuitOnLastWindowClosed(false);
    // The text area practically never starts a drag of its own.
    QApplication::setStartDragTime(99999);
    QApplication::setStartDragDistance(99999);
    qt.setStyle(new PlatformStyle);

    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, hints().color);
    tips.setColor(QPalette::Window, hints().color);
    tips.setColor(QPalette::ToolTipText, Qt::black);
    tips.setColor(QPalette::WindowText, Qt::black);
    QToolTip::setPalette(tips);

    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(0);
    connect(&idleTimer_, &QTimer::timeout, this, [this] { idleStep(); });

    readFormatSettings();
    setErrorSink([this](std::exception_ptr error) { handleException(error); });
    setIdleRequest([this] { armIdle(); });
}

Application::~Application()
{
    setIdleRequest({});
    setErrorSink({});
    destroyForms();
    delete hiddenErrorParent_;
    if (theApplication == this)
        theApplication = nullptr;
}

Application *Application::instance()
{
    return theApplication;
}

void Application::setTitle(const QString &title)
{
    title_ = title;
    QCoreApplication::setApplicationName(title);
    if (mainForm_)
        mainForm_->setWindowTitle(title);
}

void Application::adopt(Form *form)
{
    forms_.push_back(form);
    form->setOwner(this);
    if (!mainForm_) {
        mainForm_ = form;
        form->winId(); // the main window gets its native window at once
    }
    form->created();
}

int Application::run()
{
    if (!mainForm_)
        return 0;
    if (mainForm_->startMaximized)
        showMaximizedAnywhere(*mainForm_);
    else
        mainForm_->show();
    if (!terminated_)
        qt_.exec();
    destroyForms();
    return 0;
}

void Application::terminate()
{
    if (terminated_)
        return;
    terminated_ = true;
    // Ends every event loop, the modal ones included. quit() would first ask each window
    // to close, and the main window's close is what brought us here.
    QCoreApplication::exit(0);
}

void Application::destroyForms()
{
    idleTimer_.stop();
    QToolTip::hideText();
    while (!forms_.empty()) {
        Form *form = forms_.back();
        forms_.pop_back();
        delete form;
    }
    mainForm_ = nullptr;
}

void Application::handleException(std::exception_ptr error) noexcept
{
    try {
        try {
            std::rethrow_exception(error);
        } catch (const EAbort &) {
            return;
        } catch (const Exception &e) {
            showErrorBox(e.message());
        } catch (const std::bad_alloc &) {
            showErrorBox(QStringLiteral("Out of memory"));
        } catch (const std::exception &e) {
            showErrorBox(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            showErrorBox(QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // Reporting failed too: nothing more can be said to the user.
    }
}

namespace {

// Answers the error box as the key that answers it is released, not pressed: a screen reader
// that catches up on events and gets that key while it has no active window takes the one
// active then, and if the box has closed, that is the main window, whose activation it then
// drops as a repeat. Released, the key reaches it before the box closes. Only a key pressed
// in the box counts: the release of the one that brought the box up does not answer it.
class AnswerOnRelease : public QObject {
public:
    explicit AnswerOnRelease(QMessageBox &box) : QObject(&box), box_(box) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        const auto *key = static_cast<const QKeyEvent *>(event);
        const bool answers = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                             key->key() == Qt::Key_Escape;
        if (!answers || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        if (key->isAutoRepeat())
            return true;
        if (event->type() == QEvent::KeyPress) {
            pressed_ = key->key();
        } else if (pressed_ == key->key()) {
            pressed_ = 0;
            box_.button(QMessageBox::Ok)->click();
        }
        return true;
    }

private:
    QMessageBox &box_;
    int pressed_ = 0;
};

} // namespace

QString Application::errorBoxText(const QString &message) const
{
    return corvalen::errorBoxText(message, CodePage::system());
}

void Application::showErrorBox(const QString &message)
{
    if (terminated_)
        return;
    const QString text = errorBoxText(message);
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (QWidget *grabber = QWidget::keyboardGrabber())
        grabber->releaseKeyboard();
    QWidget *parent = QApplication::activeWindow();
    if (!parent || !parent->internalWinId()) {
        if (!hiddenErrorParent_)
            hiddenErrorParent_ = new QWidget;
        parent = hiddenErrorParent_;
    }
    if (errorBoxPresenter) {
        errorBoxPresenter(text, parent);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString(), text, QMessageBox::Ok, parent);
    box.setDefaultButton(QMessageBox::Ok);
    breakLongWords(box);
    // The box itself takes the focus, not its button: a screen reader then reads the message
    // as the focus arrives, even where the box's activation reached it only after it had
    // found the box active by itself (a key released while it caught up), which makes it
    // drop that activation and read no more than a focused button. Return and Esc press
    // the one button as they are released; Tab moves to it.
    box.setFocusPolicy(Qt::StrongFocus);
    box.setFocus(Qt::OtherFocusReason);
    auto *answer = new AnswerOnRelease(box);
    box.installEventFilter(answer);
    box.button(QMessageBox::Ok)->installEventFilter(answer);
    box.exec();
}

void Application::armIdle()
{
    if (!inIdleStep_ && !idleTimer_.isActive())
        idleTimer_.start();
}

void Application::idleStep()
{
    inIdleStep_ = true;
    ++idleSteps_;
    guard([this] {
        // Copied: a command may create or destroy windows.
        const std::vector<Form *> forms = forms_;
        for (Form *form : forms)
            if (form->isVisible() && form->isEnabled())
                form->updateActions();
    });
    inIdleStep_ = false;
}

void Application::readFormatSettings()
{
    formatSettings_ = corvalen::readFormatSettings(timeLocaleName());
}

bool Application::eventFilter(QObject *watched, QEvent *event)
{
    bool handled = false;
    try {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (auto *widget = qobject_cast<QWidget *>(watched))
                handled = dispatchKey(mainForm_, widget, static_cast<QKeyEvent *>(event));
            break;
        case QEvent::Shortcut:
            // Every key of our windows goes through the dispatch once; the toolkit's
            // accelerators must not act a second time.
            if (auto *widget = qobject_cast<QWidget *>(watched))
                handled = qobject_cast<Form *>(widget->window()) != nullptr;
            break;
        case QEvent::LocaleChange:
            if (watched == &qt_)
                readFormatSettings();
            break;
        default:
            break;
        }
    } catch (...) {
        handleException(std::current_exception());
        // A key whose command failed was still used: passed on, it would reach the text or
        // run the command again from the parent widgets.
        handled = event->type() == QEvent::KeyPress;
    }
    // A key used up by a shortcut counts as input too: the command it ran may have changed
    // what the other commands show.
    if (armsIdleStep(event->type()))
        armIdle();
    return handled;
}

namespace {

bool haveDisplay(int argc, char **argv)
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0)
            platform = argv[i + 1];
    if (platform.isEmpty())
        return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (platform.startsWith("xcb"))
        return qEnvironmentVariableIsSet("DISPLAY");
    if (platform.startsWith("wayland"))
        return qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    return true;
}

// With no session bus to connect to, libdbus would start one for the program (dbus-launch,
// where installed): a daemon left running and its address written under HOME. A bus the
// login provides, named in the environment or the user bus in the runtime folder that
// libdbus finds itself, is used, so a screen reader still reaches the program; without one
// the session bus is off ("disabled:" is an address libdbus fails on without starting one).
void keepLibdbusFromStartingABus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat bus {};
    if (!runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &bus) == 0 &&
        S_ISSOCK(bus.st_mode) && bus.st_uid == ::getuid())
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

QtMessageHandler previousHandler = nullptr;
const char *programPath = "";

// While the toolkit starts, a fatal message (no display to connect to) ends the program with
// a clear word and exit code 1 instead of an abort.
void startupMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "corvalen: cannot start: %s\n", qPrintable(msg));
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (previousHandler)
        previousHandler(type, context, msg);
}

QString kindOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return QString::fromLatin1(own->kind());
    int status = 0;
    char *name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString kind = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
    std::free(name);
    return kind;
}

void reportStartupError(const QString &kind, const QString &message, bool canShowBox)
{
    const QString module = (QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                         : QString::fromLocal8Bit(programPath))
                               .section(u'/', -1);
    QString text = QStringLiteral("Exception %1 in module %2.\n%3").arg(kind, module, message);
    if (!text.endsWith(u'.'))
        text += u'.';
    std::fprintf(stderr, "Application Error: %s\n", qPrintable(text));
    std::fflush(stderr);
    if (canShowBox) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), text,
                        QMessageBox::Ok);
        breakLongWords(box);
        box.exec();
    }
}

// The report of a failed start-up, which may itself run out of memory: the box is left out
// then, and the words on the error stream are fixed ones.
void reportStartupFailure(const QString &kind, const QString &message, bool canShowBox)
{
    try {
        reportStartupError(kind, message, canShowBox);
    } catch (...) {
        std::fputs("Application Error: Exception EOutOfMemory.\nOut of memory.\n", stderr);
        std::fflush(stderr);
    }
}

} // namespace

int runProgram(int argc, char **argv, const std::function<void(Application &)> &start)
{
    if (!haveDisplay(argc, argv)) {
        std::fprintf(stderr, "corvalen: cannot open a display: neither DISPLAY nor "
                             "WAYLAND_DISPLAY is set\n");
        return 1;
    }
    if (argc > 0)
        programPath = argv[0];
    keepLibdbusFromStartingABus();
    // Below this the toolkit, the fonts and the windows cannot all be made; some libraries
    // crash instead of failing when memory runs out part way.
    constexpr std::int64_t startupNeed = std::int64_t(96) << 20;
    if (memoryBudget() < startupNeed) {
        reportStartupFailure(QStringLiteral("EOutOfMemory"), QStringLiteral("Out of memory"),
                             false);
        return 1;
    }
    // Every thread that allocates would otherwise reserve a heap of its own, 64 MiB of
    // address space each, which a tight limit cannot give.
    ::mallopt(M_ARENA_MAX, 1);
    loadFontConfiguration();
    previousHandler = qInstallMessageHandler(startupMessageHandler);
    std::optional<GuardedApplication> guarded;
    try {
        guarded.emplace(argc, argv);
    } catch (const std::bad_alloc &) {
        // The toolkit could not get the memory to start: no window can say so.
        qInstallMessageHandler(previousHandler);
        reportStartupFailure(QStringLiteral("EOutOfMemory"), QStringLiteral("Out of memory"),
                             false);
        return 1;
    }
    GuardedApplication &qt = *guarded;
    qInstallMessageHandler(previousHandler);
    // The toolkit paints large areas with helper threads of a shared pool and waits for them;
    // one that cannot be started when memory is short would stop the program for good. One
    // helper, made at the first large paint and kept, is never to be started later.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(-1);

    std::optional<QTranslator> qtTexts;
    std::optional<Application> app;
    try {
        // Qt's own texts (file dialog buttons, the text area's context menu) in the user's
        // language; ours are fixed. A right-to-left language must not mirror the fixed layout.
        installQtTranslation(qtTexts.emplace());
        qt.setLayoutDirection(Qt::LeftToRight);
        app.emplace(qt);
        qt.onOutOfMemory = [&app] {
            app->handleException(std::make_exception_ptr(std::bad_alloc()));
        };
        start(*app);
    } catch (const std::bad_alloc &) {
        qt.onOutOfMemory = nullptr;
        reportStartupFailure(QStringLiteral("EOutOfMemory"), QStringLiteral("Out of memory"), true);
        return 1;
    } catch (const std::exception &e) {
        qt.onOutOfMemory = nullptr;
        const QString message = dynamic_cast<const Exception *>(&e)
                                    ? static_cast<const Exception &>(e).message()
                                    : QString::fromLocal8Bit(e.what());
        reportStartupFailure(kindOf(e), message, true);
        return 1;
    } catch (...) {
        qt.onOutOfMemory = nullptr;
        reportStartupFailure(QStringLiteral("unknown"), QStringLiteral("Unknown error"), true);
        return 1;
    }
    return app->run();
}

} // namespace corvalen
