/*
 * Drives the main window as a whole and checks its start state, layout, scaling, pictures and
 * closing. Most tests build a ProgramFixture, read the window through the global Form1, and call
 * processEvents after a resize so that the layout has settled before it is measured. Tests that
 * change the application font do so before the fixture exists and put it back after it is gone,
 * because the bars take their heights from that font. The first two tests depend on their place at
 * the top, as they look at what the process has loaded so far.
 */
#include "fixture.h"
#include "testfont.h"

#include "commands/imagelist.h"
#include "commands/menu.h"
#include "shell/panel.h"
#include "shell/scaling.h"
#include "shell/statusbar.h"
#include "shell/toolbar.h"
#include "textview/controlmarks.h"
#include "textview/textarea.h"
#include "textview/textview.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QImageReader>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace corvalen;

namespace {
// Gives the scaling functions the same measures of a font that the expected sizes are worked out
// from: its height for vertical lengths, its average character width for horizontal ones.
TextMetrics metricsOf(const QFont &font)
{
    const QFontMetrics m(font);
    return {m.height(), m.averageCharWidth()};
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // First, while no font has been added: the control marks' font is added with the
    // application object, before the main window asks for any font. Added later, it would
    // make the toolkit drop every font it had loaded and load the window's fonts again.
    void mainWindowMadeWithoutAddingAFont()
    {
        // Built by hand instead of through ProgramFixture, so that the spy can be attached between
        // making the application and making the form.
        corvalen::Application app(*qApp);
        QSignalSpy added(qGuiApp, &QGuiApplication::fontDatabaseChanged);
        QVERIFY(added.isValid());
        app.createForm(Form1);
        QCOMPARE(added.count(), 0);
        // Shows that the font really was added. Without this, a count of zero would also pass if
        // the marks' font were missing altogether.
        QVERIFY(QFontDatabase::families().contains(markFamily()));
    }

    // First, while no test has loaded one: the window's pictures are read without the image
    // format plugins, which the start would otherwise wait for.
    void shownWithoutImagePlugins()
    {
        ProgramFixture program;
        QVERIFY(Form1->isVisible());
        // On Linux this lists the files mapped into the process, so a plugin loaded as a shared
        // library would show up here with its path.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("/imageformats/"));
    }

    void stateAtStart()
    {
        ProgramFixture program;
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Corvalen 1.0"));
        QVERIFY(Form1->windowState() & Qt::WindowMaximized);
        QVERIFY(!Form1->windowIcon().isNull());
        QCOMPARE(memoView().text(), QString());
        QVERIFY(!memoView().isModified());
        QCOMPARE(QApplication::focusWidget(), Form1->Memo1->widget());
        QCOMPARE(Form1->currentFileName(), QStringLiteral("untitled.txt"));
        QCOMPARE(Form1->StatusBar1->panelCount(), 1);
        QCOMPARE(Form1->StatusBar1->panelText(0), QStringLiteral("untitled.txt"));
        // The one panel spans the whole bar whatever its own width.
        QCOMPARE(Form1->StatusBar1->panelRect(0), Form1->StatusBar1->rect());
        QCOMPARE(Form1->Panel1->caption(), QString());
        QVERIFY(program.errors.isEmpty());
    }

    // Menu bar, toolbar, text area and status bar from top to bottom, at the full width.
    void layout()
    {
        ProgramFixture program;
        const TextMetrics metrics = metricsOf(Form1->font());
        QWidget *memo = Form1->Memo1->widget();
        QMenuBar *bar = Form1->MainMenu1->menuBar();
        QCOMPARE(bar->actions().size(), 3);
        QCOMPARE(bar->actions().at(0)->text(), QStringLiteral("Печать"));
        QCOMPARE(bar->actions().at(1)->text(), QStringLiteral("Правка"));
        QCOMPARE(bar->actions().at(2)->text(), QStringLiteral("Помощь"));

        const int width = Form1->client()->width();
        // The design height of 29 grows with the font: at a font height of 16 it is 29 * 16 / 13 =
        // 35 after truncation. The width is that of the client area, unscaled.
        QCOMPARE(Form1->ToolBar1->geometry(), QRect(0, 0, width, scaleVertical(29, {}, metrics)));
        QCOMPARE(Form1->StatusBar1->height(), scaleVertical(19, {}, metrics));
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height,
        // hence the - 1 here and the + 1 in the comparisons below.
        QCOMPARE(Form1->StatusBar1->geometry().bottom(), Form1->client()->height() - 1);
        QCOMPARE(memo->geometry().top(), Form1->ToolBar1->geometry().bottom() + 1);
        QCOMPARE(memo->geometry().bottom() + 1, Form1->StatusBar1->geometry().top());
        QCOMPARE(memo->width(), width);

        // Leaves the maximized state first, so that the new size applies. The bars must keep their
        // heights while the text area takes up the change.
        Form1->showNormal();
        Form1->resize(900, 600);
        QApplication::processEvents();
        QCOMPARE(Form1->ToolBar1->height(), scaleVertical(29, {}, metrics));
        QCOMPARE(memo->width(), Form1->client()->width());
        QCOMPARE(memo->geometry().bottom() + 1, Form1->StatusBar1->geometry().top());
    }

    void toolbarItems()
    {
        ProgramFixture program;
        const TextMetrics metrics = metricsOf(Form1->font());
        const auto &items = Form1->ToolBar1->items();
        QCOMPARE(items.size(), size_t(11));
        QCOMPARE(items.back(), static_cast<QWidget *>(Form1->Panel1));
        // Left edges from a margin of 4 in steps of 23, the unscaled button width: 4, 27, 50, 73,
        // 96. The fifth item is narrower, so positions after it cannot be listed as fixed numbers.
        const std::vector<int> xs = {4, 27, 50, 73, 96};
        for (size_t i = 0; i < xs.size(); ++i)
            QCOMPARE(items[i]->geometry(), QRect(xs[i], 4, i == 4 ? items[i]->width() : 23, 23));
        // The loop above compared this item's width with itself, to check only its place and
        // height; the width is checked here, being scaled from 8 by the font.
        QCOMPARE(items[4]->width(), scaleHorizontal(8, {}, metrics));
        // These are checked against their left neighbour, since the scaled width of the fifth item
        // shifts them by an amount that depends on the font.
        for (size_t i = 5; i < 10; ++i) {
            QCOMPARE(items[i]->width(), 23);
            QCOMPARE(items[i]->x(), items[i - 1]->geometry().right() + 1);
        }
        // Only the panel's width follows the font; its height stays at the 23 pixels of the
        // buttons.
        QCOMPARE(Form1->Panel1->width(), scaleHorizontal(185, {}, metrics));
        QCOMPARE(Form1->Panel1->height(), 23);
        QCOMPARE(Form1->Panel1->bevelOuter, Bevel::Raised);
        for (ToolButton *button : {Form1->ToolButton1, Form1->ToolButton6, Form1->ToolButton10}) {
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
            QVERIFY(!button->icon().isNull());
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        }
    }

    // Narrower than the items need, the trailing ones go to rows out of sight.
    void narrowWindowHidesTrailingItems()
    {
        ProgramFixture program;
        Form1->showNormal();
        QWidget *panel = Form1->Panel1;
        // right() is the panel's last column, so + 1 gives its outer edge and 2 more pixels have
        // to stay free beside it. With a last column of 300, a client width of 303 fits and 302
        // does not.
        const int needed = panel->geometry().right() + 3;
        // The difference between window and client width is added so that the client area, not the
        // window, gets the width under test: one pixel too few here, exactly enough further down.
        Form1->resize(needed - 1 + (Form1->width() - Form1->client()->width()), 400);
        QApplication::processEvents();
        // The first row starts at 4 and is 23 high, so a wrapped panel lies at 27 or lower.
        QVERIFY(panel->y() >= 4 + 23);
        // Out of sight: nothing of a second row shows inside the toolbar.
        QVERIFY(panel->visibleRegion().isEmpty());
        // The button stays in the first row, so one missing pixel does not push it down with the
        // panel.
        QCOMPARE(Form1->ToolButton10->y(), 4);
        Form1->resize(needed + (Form1->width() - Form1->client()->width()), 400);
        QApplication::processEvents();
        QCOMPARE(panel->y(), 4);
    }

    // A default font whose "0" is 16 pixels high makes the toolbar 35 pixels high; the
    // buttons keep their width.
    void scaledByTheDefaultFont()
    {
        const QFont saved = QApplication::font();
        QFont font = saved;
        int pixelSize = 0;
        // Takes the smallest pixel size whose font height is 16. Pixel size and height differ by
        // font, so the size has to be searched for; 0 means none was found.
        for (int size = 6; size < 40 && !pixelSize; ++size) {
            font.setPixelSize(size);
            if (QFontMetrics(font).height() == 16)
                pixelSize = size;
        }
        // QSKIP leaves the function, which is fine at this point because the application font has
        // not been changed yet.
        if (!pixelSize)
            QSKIP("no pixel size of the default font is 16 pixels high here");
        QApplication::setFont(font);
        {
            // The inner block destroys the program before the saved font is set again, so the
            // window never sees that second change.
            ProgramFixture program;
            QCOMPARE(Form1->ToolBar1->height(), 35);
            QCOMPARE(Form1->ToolButton1->width(), 23);
            // 19 * 16 / 13 is 23 in integer arithmetic, the same truncation that makes the toolbar
            // 35.
            QCOMPARE(Form1->StatusBar1->height(), 19 * 16 / 13);
        }
        QApplication::setFont(saved);
    }

    // The vertical scroll range is the toolbar's height plus the status bar's, both scaled
    // by the font's height / 13, truncated.
    void scrollRangeFollowsTheScaledBars_data()
    {
        // Each bar is truncated on its own before the sum is taken. The 16 pixel row tells the
        // difference: 29 * 16 / 13 = 35 and 19 * 16 / 13 = 23 give 58, whereas scaling 48 in one
        // go would give 59.
        QTest::addColumn<int>("fontHeight");
        QTest::addColumn<int>("range");
        QTest::newRow("reference metrics: 29 + 19") << 13 << 48;
        QTest::newRow("14 px: 31 + 20") << 14 << 51;
        QTest::newRow("16 px: 35 + 23") << 16 << 58;
        QTest::newRow("20 px: 44 + 29") << 20 << 73;
        QTest::newRow("11 px: 24 + 16") << 11 << 40;
    }
    void scrollRangeFollowsTheScaledBars()
    {
        QFETCH(int, fontHeight);
        QFETCH(int, range);
        const QFont saved = QApplication::font();
        // The helper's result is measured again, because the default font may have no size of
        // exactly this height; the row is then skipped.
        const QFont font = defaultFontOfHeight(fontHeight);
        if (QFontMetrics(font).height() != fontHeight)
            QSKIP("no pixel size of the default font has this height here");
        QApplication::setFont(font);
        // Restores the font on every way out, including a failed comparison that returns early.
        // Declared before the program, it runs after the program is destroyed, as locals go in
        // reverse order.
        auto restore = qScopeGuard([&saved] { QApplication::setFont(saved); });

        ProgramFixture program;
        QCOMPARE(Form1->ToolBar1->height() + Form1->StatusBar1->height(), range);
        QCOMPARE(Form1->client()->minimumHeight(), range);

        Form1->showNormal();
        QApplication::processEvents();
        auto *scroll = Form1->findChild<QScrollArea *>();
        QVERIFY(scroll);
        Form1->resize(300, 400);
        QApplication::processEvents();
        // The height the window needs outside the scroll area. Adding it to a wanted height makes
        // the resize hit the scroll area exactly, which the lambda confirms before anything is
        // measured.
        const int menuBar = Form1->height() - scroll->height();
        const auto showClientHeight = [&](int height) {
            Form1->resize(300, menuBar + height);
            QApplication::processEvents();
            QCOMPARE(scroll->height(), height);
        };
        // Lower than the bars need: they keep their heights and the area scrolls.
        showClientHeight(range - 1);
        QVERIFY(scroll->verticalScrollBar()->isVisible());
        // The maximum is the part of the client area that does not fit. It is taken from the
        // viewport's height, which can be less than the scroll area's own. For a range of 48 and a
        // viewport of 47 it is 1.
        QCOMPARE(scroll->verticalScrollBar()->maximum(), range - scroll->viewport()->height());
        // The text area has no height left here, so the bars touch; they are not squeezed to make
        // room for it.
        QCOMPARE(Form1->StatusBar1->geometry().top(), Form1->ToolBar1->geometry().bottom() + 1);
        // Exactly as high: no scroll bar, and the status bar right under the toolbar.
        showClientHeight(range);
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QCOMPARE(Form1->StatusBar1->geometry().top(), Form1->ToolBar1->geometry().bottom() + 1);
        QCOMPARE(Form1->StatusBar1->geometry().bottom(), range - 1);
    }

    void textAreaDefaults()
    {
        ProgramFixture program;
        auto *memo = qobject_cast<TextView *>(Form1->Memo1->widget());
        QVERIFY(memo);
        QCOMPARE(memo->frameShape(), QFrame::StyledPanel);
        QCOMPARE(memo->frameShadow(), QFrame::Sunken);
        QCOMPARE(memo->focusPolicy(), Qt::StrongFocus);
        // A text far longer than the area is high still shows no scroll bar; its lines wrap.
        memoView().setText(QString(2000, u'x').replace(u'x', QStringLiteral("line\n")) +
                           QString(5000, u'y'));
        QApplication::processEvents();
        QVERIFY(memo->findChildren<QScrollBar *>().isEmpty());
        // Moves to the end of the text, which has to scroll into view even though there is no
        // scroll bar to do it with.
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(memo->rectAt(memo->characterCount()).top() < memo->height());
        // The last 5000 characters hold no line break, so their start can only lie above their end
        // if the line was wrapped.
        QVERIFY(memo->rectAt(memo->characterCount() - 5000).top() <
                memo->rectAt(memo->characterCount()).top());
    }

    // Restored, the window is 152 x 1 inside its frame and its client area scrolls.
    void restoredGeometry()
    {
        ProgramFixture program(false);
        // The centring below uses integer division: 152 / 2 is 76 and 1 / 2 is 0. On a desktop of
        // 1920 x 1080 the window is expected at 884, 540.
        const QRect desktop = QGuiApplication::primaryScreen()->geometry();
        // Centred on the desktop when the window is created.
        QCOMPARE(Form1->geometry(),
                 QRect(desktop.width() / 2 - 152 / 2, desktop.height() / 2 - 1 / 2, 152, 1));
        // Going through the maximized state and back must bring the small size back. Only the size
        // is compared afterwards, not the position.
        Form1->showMaximized();
        QApplication::processEvents();
        Form1->showNormal();
        QApplication::processEvents();
        QCOMPARE(Form1->geometry().size(), QSize(152, 1));
        auto *scroll = Form1->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // The minimum counts the two bars alone; the text area may shrink to nothing.
        QCOMPARE(Form1->client()->minimumHeight(),
                 Form1->ToolBar1->height() + Form1->StatusBar1->height());
        // 30 pixels is less than the bars take, 48 already at the reference font height of 13, so
        // the vertical scroll bar has to appear.
        Form1->resize(152, 30);
        QApplication::processEvents();
        QVERIFY(scroll->verticalScrollBar()->isVisible());
    }

    void pictures()
    {
        ProgramFixture program;
        QCOMPARE(Form1->ImageList1->count(), 13);
        for (int i = 0; i < 13; ++i) {
            // QIcon does not enlarge a picture beyond its stored size, so the size check also
            // catches one that is smaller than 16 x 16.
            const QPixmap pixmap = Form1->ImageList1->icon(i).pixmap(16, 16);
            QCOMPARE(pixmap.size(), QSize(16, 16));
            QVERIFY2(pixmap.hasAlpha(), qPrintable(QString::number(i)));
        }
        // An index of -1 gives an empty icon instead of failing.
        QVERIFY(Form1->ImageList1->icon(-1).isNull());
        const QImage key = Form1->windowIcon().pixmap(32, 32).toImage();
        QCOMPARE(key.size(), QSize(32, 32));
    }

    // Every picture of the program, and pictures drawn otherwise, come out as the toolkit's
    // own reader gives them.
    void picturesReadAsTheToolkitReads_data()
    {
        QTest::addColumn<QString>("path");
        // The program's own pictures are found by listing the resource folder, so a newly added
        // one is tested without a change here.
        QDirIterator pictures(QStringLiteral(":/pictures"));
        while (pictures.hasNext()) {
            const QString path = pictures.next();
            if (path.endsWith(QStringLiteral(".xpm")))
                QTest::newRow(qPrintable(path)) << path;
        }
        // Static, because the rows hold only paths: the files must still exist when the test
        // function reads them, after this function has returned.
        static QTemporaryDir folder;
        // Writes one picture to the folder and adds a row for it under the same name. A failed
        // write stops the run, as the comparison would mean nothing without the file.
        const auto picture = [](const char *name, const QByteArray &text) {
            const QString path = folder.filePath(QString::fromLatin1(name));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                qFatal("cannot write %s", qPrintable(path));
            QTest::newRow(name) << path;
        };
        // Two rows of two pixels, ab and ba, closing the array. They match the header \"2 2 2 1\":
        // width, height, number of colours, characters per pixel.
        const QByteArray rows = "\"ab\",\n\"ba\"};\n";
        picture("opaque", "/* XPM */\nstatic const char *p[] = {\n\"2 2 2 1\",\n"
                          "\"a c #102030\",\n\"b c #FfEeDd\",\n" +
                              rows);
        picture("named colour", "/* XPM */\nstatic const char *p[] = {\n\"2 2 2 1\",\n"
                                "\"a c None\",\n\"b c red\",\n" +
                                    rows);
        picture("short colour", "/* XPM */\nstatic const char *p[] = {\n\"2 2 2 1\",\n"
                                "\"a c none\",\n\"b c #f00\",\n" +
                                    rows);
        picture("two characters a pixel",
                "/* XPM */\nstatic const char *p[] = {\n\"2 2 2 2\",\n\"aa c None\",\n"
                "\"bb c #00ff00\",\n\"aabb\",\n\"bbaa\"};\n");
        picture("two keys", "/* XPM */\nstatic const char *p[] = {\n\"2 2 2 1\",\n"
                            "\"a c None m white\",\n\"b c #000000 m black\",\n" +
                                rows);
        // The x in the last row has no colour entry. The expectation is whatever the toolkit's
        // reader makes of it, so this odd case must come out the same too.
        picture("unknown character", "/* XPM */\nstatic const char *p[] = {\n\"2 2 2 1\",\n"
                                     "\"a c None\",\n\"b c #000000\",\n\"ab\",\n\"bx\"};\n");
    }

    void picturesReadAsTheToolkitReads()
    {
        QFETCH(QString, path);
        QImageReader reader(path, "xpm");
        // The expected image takes the way through a pixmap and back, since readPicture's result
        // is also turned into an image; otherwise the formats could differ for that reason alone.
        const QImage expected = QPixmap::fromImage(reader.read()).toImage();
        const QImage read = readPicture(path).toImage();
        // Compared first, so that a difference in format, such as an alpha channel on one side
        // only, is reported as that and not just as unequal images.
        QCOMPARE(read.format(), expected.format());
        QCOMPARE(read, expected);
    }

    void closingEndsTheProgram()
    {
        ProgramFixture program;
        QVERIFY(!Form1->close()); // the close request is taken, the window is not hidden
        // Closing shows up as a flag on the application, which is why the window can still be
        // visible afterwards.
        QVERIFY(program.app->isTerminated());
        QVERIFY(Form1->isVisible());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
