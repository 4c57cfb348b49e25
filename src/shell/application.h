#pragma once

#include "form.h"
#include "locale/datetimeformat.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <functional>
#include <new>
#include <vector>

class QApplication;
class QWidget;

namespace corvalen {

class Form;

// The one application object: creates the windows of the creation list, runs the event loop
// with its idle step, routes keys to the shortcuts, and reports every error that escapes
// program code in the error box.
class Application : public QObject, public FormOwner {
    Q_OBJECT
public:
    explicit Application(QApplication &qt);
    ~Application() override;
    static Application *instance();

    QString title() const { return title_; }
    void setTitle(const QString &title);

    // Creates a window: the variable is set before the window is built, so code running in
    // its construction can already reach it; it is reset when the construction fails.
    template <class T> void createForm(T *&variable);
    Form *mainForm() const override { return mainForm_; }
    const std::vector<Form *> &forms() const { return forms_; }

    // Shows the main window, dispatches events until terminated, destroys the windows.
    int run();
    bool isTerminated() const override { return terminated_; }
    void terminate() override;

    // Where the errors that escape program code end (the error sink while this object lives):
    // the error box.
    void handleException(std::exception_ptr error) noexcept;
    // Replaces the modal error box, for tests that must not block on it.
    std::function<void(const QString &text, QWidget *parent)> errorBoxPresenter;
    QString errorBoxText(const QString &message) const;

    void armIdle();
    void idleStep();
    int idleStepCount() const { return idleSteps_; }
    // Whether an idle step is due: input came since the last one.
    bool idleStepPending() const { return idleTimer_.isActive(); }

    const FormatSettings &formatSettings() const { return formatSettings_; }
    void readFormatSettings();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void adopt(Form *form);
    void showErrorBox(const QString &message);
    void destroyForms();

    QApplication &qt_;
    QString title_;
    Form *mainForm_ = nullptr;
    std::vector<Form *> forms_;
    bool terminated_ = false;
    bool inIdleStep_ = false;
    int idleSteps_ = 0;
    QTimer idleTimer_;
    QPointer<QWidget> hiddenErrorParent_;
    FormatSettings formatSettings_;
};

template <class T> void Application::createForm(T *&variable)
{
    // Storage first, so the variable names the window while it is being built.
    void *storage = ::operator new(sizeof(T));
    variable = static_cast<T *>(storage);
    try {
        new (storage) T();
    } catch (...) {
        variable = nullptr;
        ::operator delete(storage);
        throw;
    }
    adopt(variable);
}

// The program entry's frame: makes the toolkit and the application object, runs `start`
// (title and creation list), then the event loop. An error escaping start-up is reported as
// "Application Error" and gives exit code 1; so does a missing display.
int runProgram(int argc, char **argv, const std::function<void(Application &)> &start);

} // namespace corvalen
