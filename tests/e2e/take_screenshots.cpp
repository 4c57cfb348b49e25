// Takes the README's pictures with the end-to-end driver, so that they show the program as it
// is: the main window with some text, a long document at its end, a long wrapped paragraph
// after an edit in its middle, and the About box over it.
// Usage: take_screenshots OUTPUT_DIR
#include "scenario.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdio>

using namespace e2e;

namespace {

int failed(const QString &what)
{
    std::fprintf(stderr, "take_screenshots: %s\n", qPrintable(what));
    return 1;
}

// Latin and Cyrillic in CP1251: А..я are 0xC0..0xFF in order, ё 0xB8 and Ё 0xA8 (iconv's
// table); the rest here is ASCII.
QByteArray toCp1251(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x0410 && u <= 0x044F)
            bytes += char(0xC0 + (u - 0x0410));
        else if (u == 0x0451)
            bytes += char(0xB8);
        else if (u == 0x0401)
            bytes += char(0xA8);
        else if (u == u'\n')
            bytes += "\r\n";
        else
            bytes += char(u);
    }
    return bytes;
}

// A few screens of a real-looking document, English and Russian paragraphs in turn.
QString document()
{
    const QStringList english{
        QStringLiteral(
            "Corvalen opens a file of any size at once: a hundred megabytes, or one line "
            "of twenty, is on screen before the dialog has closed."),
        QStringLiteral("Every byte survives: a file opened and saved unchanged comes back byte for "
                       "byte, CR LF line breaks, stray CR and NUL characters included."),
        QStringLiteral("Cut, Copy and Paste go through the system clipboard, so text moves freely "
                       "between Corvalen and every other program on the desktop."),
    };
    const QStringList russian{
        QStringLiteral("Текст хранится в кодовой странице 1251, строки разделяются парой CR LF, "
                       "как в файлах, к которым привыкли пользователи."),
        QStringLiteral("Длинные строки переносятся по словам на ширине окна, и ни одна строка не "
                       "теряется при прокрутке вниз или вверх."),
        QStringLiteral("Часы на панели инструментов показывают дату и время в формате, который "
                       "выбран в региональных настройках."),
    };
    QString text;
    for (int i = 0; i < 120; ++i) {
        if (i > 0)
            text += u'\n';
        text += QStringLiteral("%1. ").arg(i + 1) + (i % 2 ? russian : english)[(i / 2) % 3];
        if (i % 4 == 3)
            text += QStringLiteral(" ") + english[(i + 1) % 3] + QStringLiteral(" ") +
                    russian[(i + 2) % 3];
    }
    return text;
}

// One paragraph of many screens: the sentences above, run together without a line break.
QString paragraph()
{
    QString text = document();
    text.replace(u'\n', u' ');
    return text + u' ' + text;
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

    // A document longer than the screen, opened, at its end, with the last lines selected
    // and the caret on the bottom line of the view.
    {
        QFile file(s.path(QStringLiteral("document.txt")));
        if (!file.open(QIODevice::WriteOnly) || file.write(toCp1251(document())) < 0)
            return failed(QStringLiteral("cannot write ") + file.fileName());
    }
    if (!s.key(QStringLiteral("ctrl+o")) ||
        !s.answerFileDialog(OpenTitle, QStringLiteral("document.txt")) ||
        !s.key(QStringLiteral("ctrl+End Up Up Up Up Up Up End")) ||
        !s.key(QStringLiteral("shift+Down shift+Down shift+Down shift+Down shift+Down "
                              "shift+Down")))
        return failed(s.error());
    QTest::qWait(300);
    if (!s.desktop->screenshot(out.filePath(QStringLiteral("document.png"))))
        return failed(s.desktop->error());

    // One long wrapped paragraph, in its middle, after words typed into it: every row below
    // the edit shows the new wrap.
    {
        QFile file(s.path(QStringLiteral("paragraph.txt")));
        if (!file.open(QIODevice::WriteOnly) || file.write(toCp1251(paragraph())) < 0)
            return failed(QStringLiteral("cannot write ") + file.fileName());
    }
    if (!s.key(QStringLiteral("ctrl+o")) ||
        !s.answerFileDialog(OpenTitle, QStringLiteral("paragraph.txt")) ||
        !s.key(QStringLiteral("Next Next Next Down Down Down Down Down End")) ||
        !s.type(QStringLiteral(" Typed here, and the rows below wrap anew.")))
        return failed(s.error());
    QTest::qWait(300);
    if (!s.desktop->screenshot(out.filePath(QStringLiteral("paragraph.png"))))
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
    for (const char *name : {"screenshot.png", "document.png", "paragraph.png", "about.png"})
        std::printf("%s\n", qPrintable(out.filePath(QString::fromLatin1(name))));
    return 0;
}
