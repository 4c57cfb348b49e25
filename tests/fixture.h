#pragma once

// The real program's windows for widget tests: the application object, the main window and
// the About box, with the error box recorded instead of shown. The program itself makes the
// About box when first asked for; most tests want it at hand from the start.

#include "About.h"
#include "main.h"
#include "shell/application.h"
#include "textview/textarea.h"
#include "textview/textview.h"

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <memory>

// The main window's text area as the view it is, for what only tests ask of it.
inline corvalen::TextView &memoView()
{
    return *static_cast<corvalen::TextView *>(Form1->Memo1->widget());
}

class ProgramFixture {
public:
    explicit ProgramFixture(bool show = true, bool withAboutBox = true)
    {
        app = std::make_unique<corvalen::Application>(*qApp);
        app->errorBoxPresenter = [this](const QString &text, QWidget *) { errors << text; };
        app->setTitle(QStringLiteral("Corvalen"));
        app->createForm(Form1);
        if (withAboutBox)
            app->createForm(AboutBox);
        if (show) {
            Form1->showMaximized();
            QApplication::setActiveWindow(Form1);
            (void)QTest::qWaitForWindowExposed(Form1);
            QApplication::processEvents();
        }
    }
    ~ProgramFixture() { app.reset(); }

    // Waits until the program is idle: what was posted to it has been handled, and the idle
    // step that this input asked for has run.
    [[nodiscard]] bool waitUntilIdle() const
    {
        QCoreApplication::sendPostedEvents();
        return QTest::qWaitFor([this] { return !app->idleStepPending(); });
    }

    std::unique_ptr<corvalen::Application> app;
    QStringList errors;
};
