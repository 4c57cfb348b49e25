#include "fixture.h"
#include "testfont.h"

#include "base/errors.h"
#include "shell/messagetext.h"
#include "shell/toolbar.h"

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>

using namespace corvalen;

namespace {

// A path of about `length` characters, in folders of a few letters each: no blank anywhere.
QString longPath(int length)
{
    QString path;
    for (int folder = 0; path.size() < length; ++folder)
        path += QStringLiteral("/folder%1").arg(folder, 3, 10, QLatin1Char('0'));
    return path + QStringLiteral("/letter.txt");
}

QString letters(char16_t letter, int count)
{
    return QString(count, QChar(letter));
}

// The columns of a band of rows that hold ink, a pixel clearly darker than the background:
// the leftmost and rightmost, or -1, -1 for none.
std::pair<int, int> inkColumns(const QImage &image, int top, int bottom, QRgb background)
{
    int left = -1, right = -1;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) + 64 < qGray(background)) {
                left = left < 0 ? x : std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

} // namespace

class TestErrorBox : public QObject {
    Q_OBJECT
private slots:
    // The box's text in a fixed-pitch font with a known advance, on the offscreen screen,
    // 800 pixels wide: a line is at most 400 pixels, 55 characters, whatever the machine's
    // fonts and settings.
    void initTestCase()
    {
        QFont font = testFont();
        font.setHintingPreference(QFont::PreferNoHinting);
        QApplication::setFont(font);
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(int(400 / QFontMetricsF(font).horizontalAdvance(u'n')), 55);
    }

    // A message naming a path far wider than the screen wraps inside a box that fits the
    // screen, breaking at blanks and after slashes and, in a name longer than a line,
    // anywhere: every line is drawn whole. The message itself stays exact.
    void longPathIsWrapped_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("path of 400 characters in short folders")
            << QStringLiteral("Cannot open file %1").arg(longPath(400))
            << QStringList{QStringLiteral("Cannot open file /folder000/folder001/folder002/"),
                           QStringLiteral("folder003/folder004/folder005/folder006/folder007/"),
                           QStringLiteral("folder008/folder009/folder010/folder011/folder012/"),
                           QStringLiteral("folder013/folder014/folder015/folder016/folder017/"),
                           QStringLiteral("folder018/folder019/folder020/folder021/folder022/"),
                           QStringLiteral("folder023/folder024/folder025/folder026/folder027/"),
                           QStringLiteral("folder028/folder029/folder030/folder031/folder032/"),
                           QStringLiteral("folder033/folder034/folder035/folder036/folder037/"),
                           QStringLiteral("folder038/folder039/letter.txt.")};
        // The longest name a file system allows, at the end of a path of 400 characters: it
        // starts a line of its own and is cut every 55 characters.
        QTest::newRow("file name of 255 characters")
            << QStringLiteral("Cannot open file %1/%2")
                   .arg(longPath(140), letters(u'n', 251) + QStringLiteral(".txt"))
            << QStringList{QStringLiteral("Cannot open file /folder000/folder001/folder002/"),
                           QStringLiteral("folder003/folder004/folder005/folder006/folder007/"),
                           QStringLiteral("folder008/folder009/folder010/folder011/folder012/"),
                           QStringLiteral("folder013/letter.txt/"),
                           letters(u'n', 55),
                           letters(u'n', 55),
                           letters(u'n', 55),
                           letters(u'n', 55),
                           letters(u'n', 31) + QStringLiteral(".txt.")};
        QTest::newRow("folder name of 255 characters")
            << QStringLiteral("Cannot create file /home/%1/notes.txt").arg(letters(u'd', 255))
            << QStringList{QStringLiteral("Cannot create file /home/"),
                           letters(u'd', 55),
                           letters(u'd', 55),
                           letters(u'd', 55),
                           letters(u'd', 55),
                           letters(u'd', 35) + QStringLiteral("/notes.txt.")};
        QTest::newRow("short message stays one line")
            << QStringLiteral("Stream write error")
            << QStringList{QStringLiteral("Stream write error.")};
    }
    void longPathIsWrapped()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, lines);
        ProgramFixture program;
        program.app->errorBoxPresenter = nullptr;
        const QString shown = message + u'.';

        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            auto close = qScopeGuard([box] { box->button(QMessageBox::Ok)->click(); });
            seen = true;
            QVERIFY(QTest::qWaitForWindowExposed(box));
            // What the box says, for copying and for tests, is the message as it is.
            QCOMPARE(box->text(), shown);
            auto *text = box->findChild<MessageText *>();
            QVERIFY(text);
            QVERIFY(text->isVisible());
            QCOMPARE(text->text(), shown);
            QCOMPARE(text->accessibleName(), shown);
            auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label && !label->isVisible());

            // The box and its text lie on the screen; the text is as wide as the message,
            // 400 pixels at most.
            const QRect screen = box->screen()->availableGeometry();
            QCOMPARE(screen.width(), 800);
            QVERIFY2(screen.contains(box->frameGeometry()),
                     qPrintable(QStringLiteral("box at %1 %2 wide on a screen %3 wide")
                                    .arg(box->frameGeometry().x())
                                    .arg(box->frameGeometry().width())
                                    .arg(screen.width())));
            QVERIFY(box->rect().contains(QRect(text->mapTo(box, QPoint()), text->size())));
            const QFontMetricsF metrics(text->font());
            const qreal advance = metrics.horizontalAdvance(u'n');
            QCOMPARE(text->width(), std::min(400, int(std::ceil(shown.size() * advance))));

            // It is laid out in these lines, and high enough for all of them.
            QTextLayout layout(shown, text->font());
            MessageText::layOut(layout, text->width());
            QStringList laidOut;
            for (int i = 0; i < layout.lineCount(); ++i)
                laidOut << shown.mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
            QCOMPARE(laidOut, lines);
            const qreal height = lines.size() * metrics.height();
            QVERIFY2(text->height() >= int(height),
                     qPrintable(QStringLiteral("%1 lines, %2 pixels, in %3")
                                    .arg(lines.size())
                                    .arg(height)
                                    .arg(text->height())));

            // Drawn, each line's ink spans its characters: nothing is cut off at the right
            // or left out below. The text is centred beside the icon.
            const QImage picture = text->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRgb background = text->palette().color(QPalette::Window).rgb();
            const int top = (text->height() - int(std::ceil(height))) / 2;
            for (int i = 0; i < lines.size(); ++i) {
                const int bandTop = top + int(i * metrics.height());
                const auto [left, right] =
                    inkColumns(picture, bandTop, bandTop + int(metrics.height()), background);
                const int natural = int(lines[i].size() * advance);
                QVERIFY2(left >= 0 && left <= 2 && right >= natural - int(advance) - 3 &&
                             right <= natural + 2,
                         qPrintable(QStringLiteral("line %1 of %2: ink from %3 to %4, the line "
                                                   "%5 wide")
                                        .arg(i + 1)
                                        .arg(lines.size())
                                        .arg(left)
                                        .arg(right)
                                        .arg(natural)));
            }
            const auto below =
                inkColumns(picture, top + int(std::ceil(height)) + 1, picture.height(), background);
            QCOMPARE(below.first, -1);
        });
        Form1->FileNew->onExecute = [&message](QObject *) { throw EFOpenError(message); };
        Form1->ToolButton2->click();
        QVERIFY(seen);
    }

    // The box itself has the focus, so a screen reader reads its message with the focus
    // even when it caught the box's activation late. The keys that answer the box press OK,
    // its one button, which Tab reaches, as they are released.
    void boxHasTheFocusAndKeysPressOk_data()
    {
        QTest::addColumn<bool>("tab");
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << false << int(Qt::Key_Return);
        QTest::newRow("Enter") << false << int(Qt::Key_Enter);
        QTest::newRow("Esc") << false << int(Qt::Key_Escape);
        QTest::newRow("Tab, Space") << true << int(Qt::Key_Space);
    }
    void boxHasTheFocusAndKeysPressOk()
    {
        QFETCH(bool, tab);
        QFETCH(int, key);
        ProgramFixture program;
        program.app->errorBoxPresenter = nullptr;

        QPointer<QMessageBox> shown;
        bool pressed = false;
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(shown);
            // Closed by OK if a check fails, so the test goes on.
            auto close = qScopeGuard([&] {
                if (shown)
                    shown->button(QMessageBox::Ok)->click();
            });
            QAbstractButton *ok = shown->button(QMessageBox::Ok);
            QVERIFY(QTest::qWaitForWindowActive(shown));
            QTRY_COMPARE(QApplication::focusWidget(), shown.data());
            QVERIFY(QAccessible::queryAccessibleInterface(shown)->state().focused);
            QVERIFY(!QAccessible::queryAccessibleInterface(ok)->state().focused);
            if (tab) {
                QTest::keyClick(shown, Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), ok);
            }
            QObject::connect(ok, &QAbstractButton::clicked, [&] { pressed = true; });
            // The release of a key pressed before the box came, the one that brought it up,
            // leaves it be; a key pressed in it answers it as it is released.
            QTest::keyRelease(QApplication::focusWidget(), Qt::Key(key));
            QVERIFY(!pressed);
            QTest::keyPress(QApplication::focusWidget(), Qt::Key(key));
            QVERIFY(!pressed);
            QVERIFY(shown->isVisible());
            QTest::keyRelease(QApplication::focusWidget(), Qt::Key(key));
            QVERIFY(pressed);
            close.dismiss();
        });
        Form1->FileNew->onExecute = [](QObject *) { throw EFOpenError(QStringLiteral("x")); };
        Form1->ToolButton2->click();
        QVERIFY(shown.isNull() || !shown->isVisible());
        QVERIFY(pressed);
    }
};

QTEST_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
