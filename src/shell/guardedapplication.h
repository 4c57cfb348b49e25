#pragma once

#include <QApplication>
#include <functional>

namespace corvalen {

// The toolkit's application object, with a last guard around every event: an allocation
// that fails in any handler (the toolkit's own painting and dialogs among them) is reported
// through onOutOfMemory instead of unwinding through the event loop, which would end the
// program and every unsaved text with it.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override;

    std::function<void()> onOutOfMemory;
};

} // namespace corvalen
