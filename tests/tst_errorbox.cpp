#include "fixture.h"

#include "base/errors.h"
#include "shell/messagetext.h"
#include "shell/toolbar.h"

#include <QLabel>
#include <QMessageBox>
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
    // A message naming a path far wider than the screen wraps inside a box that fits the
    // screen, breaking at blanks and slashes and, in a name longer than a line, anywhere:
    // every line is drawn whole. The message itself stays exact.
    void longPathIsWrapped_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("path of 400 characters in short folders")
            << QStringLiteral("Cannot open file %1").arg(longPath(400));
        // The longest name a file system allows, at the end of a path of 400 characters.
        QTest::newRow("file name of 255 characters")
            << QStringLiteral("Cannot open file %1/%2")
                   .arg(longPath(140), QString(251, u'n') + QStringLiteral(".txt"));
        QTest::newRow("folder name of 255 characters")
            << QStringLiteral("Cannot create file /home/%1/notes.txt").arg(QString(255, u'd'));
        QTest::newRow("short message stays one line") << QStringLiteral("Stream write error");
    }
    void longPathIsWrapped()
    {
        QFETCH(QString, message);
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

            // The box and its text lie on the screen.
            const QRect screen = box->screen()->availableGeometry();
            QVERIFY2(screen.contains(box->frameGeometry()),
                     qPrintable(QStringLiteral("box at %1 %2 wide on a screen %3 wide")
                                    .arg(box->frameGeometry().x())
                                    .arg(box->frameGeometry().width())
                                    .arg(screen.width())));
            QVERIFY(box->rect().contains(QRect(text->mapTo(box, QPoint()), text->size())));

            // The lines the text needs at the width it got, broken at word boundaries where
            // there are any and anywhere in a word longer than a line.
            QTextLayout layout(shown, text->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            qreal y = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(text->width());
                line.setPosition({0, y});
                y += line.height();
            }
            layout.endLayout();
            if (QFontMetrics(text->font()).horizontalAdvance(shown) > screen.width())
                QVERIFY(layout.lineCount() > 2);
            QVERIFY2(text->height() >= int(y),
                     qPrintable(QStringLiteral("%1 lines, %2 pixels, in %3")
                                    .arg(layout.lineCount())
                                    .arg(y)
                                    .arg(text->height())));

            // Drawn, each line's ink spans the line's width: nothing is cut off at the right
            // or left out below. The text is centred beside the icon.
            const QImage picture = text->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRgb background = text->palette().color(QPalette::Window).rgb();
            const int top = (text->height() - int(std::ceil(y))) / 2;
            const int blank = QFontMetrics(text->font()).horizontalAdvance(u' ');
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                const int bandTop = top + int(line.y());
                const auto [left, right] =
                    inkColumns(picture, bandTop, bandTop + int(line.height()), background);
                const int natural = int(line.naturalTextWidth());
                QVERIFY2(left >= 0 && left <= 2 && right >= natural - blank - 3 &&
                             right <= natural + 2,
                         qPrintable(QStringLiteral("line %1 of %2: ink from %3 to %4, the line "
                                                   "%5 wide")
                                        .arg(i + 1)
                                        .arg(layout.lineCount())
                                        .arg(left)
                                        .arg(right)
                                        .arg(natural)));
            }
            const auto below =
                inkColumns(picture, top + int(std::ceil(y)) + 1, picture.height(), background);
            QCOMPARE(below.first, -1);
        });
        Form1->FileNew->onExecute = [&message](QObject *) { throw EFOpenError(message); };
        Form1->ToolButton2->click();
        QVERIFY(seen);
    }
};

QTEST_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
