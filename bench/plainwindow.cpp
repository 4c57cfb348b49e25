// A plain QPlainTextEdit filling a maximized main window, for the X server figures: started
// with a file as its argument it shows that file, loaded as the offscreen benchmark loads it
// into the same control; started without one it shows an empty control.

#include "plainedit.h"

#include "base/errors.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QPlainTextEdit>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    auto *edit = new QPlainTextEdit;
    bench::setUpPlainEdit(*edit);
    window.setCentralWidget(edit);
    window.setWindowTitle(QStringLiteral("QPlainTextEdit"));
    const QStringList arguments = QApplication::arguments();
    window.showMaximized();
    edit->setFocus();
    if (arguments.size() > 1) {
        // Loaded once the window is shown, as the editor loads a file into its shown window.
        try {
            bench::loadPlainEdit(*edit, arguments.at(1));
        } catch (const corvalen::Exception &e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.message()));
            return 2;
        }
        window.setWindowTitle(QFileInfo(arguments.at(1)).fileName() +
                              QStringLiteral(" - QPlainTextEdit"));
    }
    return app.exec();
}
