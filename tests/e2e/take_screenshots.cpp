// Takes the README's pictures with the end-to-end driver, so that they show the program as it
// is: the main window with some text, and the About box over it.
// Usage: take_screenshots OUTPUT_DIR
#include "scenario.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace e2e;

namespace {

int failed(const QString &what)
{
    std::fprintf(stderr, "take_screenshots: %s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qt(argc, argv);
    if (argc != 2)
        return failed(QStringLiteral("usage: take_screenshots OUTPUT_DIR"));
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path()))
        return failed(QStringLiteral("cannot create ") + out.path());
    const QStringList missing = missingTools();
    if (!missing.isEmpty())
        return failed(QStringLiteral("not installed: ") + missing.join(QStringLiteral(", ")));

    Session s;
    if (!s.start())
        return failed(s.error());
    const QString text = QStringLiteral(
        "Corvalen keeps your text as it is: open a file, edit it, save it, and it comes back "
        "byte for byte.\nТекст на русском сохраняется в кодовой странице 1251, строки "
        "разделяются CR LF.\n");
    if (!s.type(text))
        return failed(s.error());
    // Let the clock show a whole second after the typing.
    const QImage clock = s.clock();
    s.desktop->waitFor([&] { return s.clock() != clock; }, QStringLiteral("the clock to tick"));
    if (!s.desktop->screenshot(out.filePath(QStringLiteral("screenshot.png"))))
        return failed(s.desktop->error());

    if (!s.key(QStringLiteral("F1")))
        return failed(s.error());
    const WindowId box = s.app->waitForOtherWindow(MainTitle);
    if (!box || !s.app->waitUntilWindowActive(box))
        return failed(s.app->error());
    if (!s.desktop->screenshot(out.filePath(QStringLiteral("about.png"))))
        return failed(s.desktop->error());
    s.desktop->key(QStringLiteral("Return"));
    s.app->waitUntilGone(box);
    s.stop();
    std::printf("%s\n%s\n", qPrintable(out.filePath(QStringLiteral("screenshot.png"))),
                qPrintable(out.filePath(QStringLiteral("about.png"))));
    return 0;
}
