/*
 * Exercises the real About box, from its declared layout, fonts and drawn pixels to the ways it is
 * opened and ended and the life of the main window behind it. Around each test, init builds a new
 * ProgramFixture and cleanup destroys it and puts the application font back. Opening the box
 * blocks until its modal loop ends, so a test first hands its checks to whenShown, which queues
 * them, and then opens the box; the checks run inside that loop and end it. A failed check in such
 * a body returns only from the body, so the test reads ranWhileShown and the modal result
 * afterwards.
 */
#include "commands/menu.h"
#include "fixture.h"
#include "shell/panel.h"
#include "shell/toolbar.h"
#include "testfont.h"
#include "textview/textarea.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <QtTest>
#include <functional>

using namespace corvalen;

namespace {

// The result a showing gets when the test had to end it itself.
constexpr auto forcedEnd = ModalResult(99);

// Asked for again on each call instead of being kept, because tests that rebuild the fixture
// replace Form1 and with it this widget.
QWidget *memo()
{
    return Form1->Memo1->widget();
}

// Top left corner that centres a 320 by 200 area on the whole primary screen, panels and docks
// included. On an 800 by 600 screen it is (240, 200).
QPoint centredOnDesktop()
{
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    return {desktop.width() / 2 - 160, desktop.height() / 2 - 100};
}

// Direct children only, in the order QObject keeps them, so comparing the result with a list
// checks the order as well as the set. Children that are not widgets, such as layouts, are passed
// over.
QList<QWidget *> childWidgets(const QWidget *parent)
{
    QList<QWidget *> widgets;
    for (QObject *child : parent->children())
        if (auto *widget = qobject_cast<QWidget *>(child))
            widgets << widget;
    return widgets;
}

// Reads the caption through whichever of three classes the widget is. The placeholder for any
// other kind makes a failed comparison say what went wrong.
QString captionOf(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QPushButton *>(widget))
        return button->text();
    if (auto *panel = qobject_cast<const Panel *>(widget))
        return panel->caption();
    return QStringLiteral("<no caption>");
}

// A click that comes from the window system, so that modality can block it.
void windowSystemClick(QWidget *widget)
{
    // The click is given to the QWindow, so its point has to be in window coordinates. The handle
    // exists only once the window has been created natively, so the widget's window must have been
    // shown before.
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(window, widget->rect().center()));
}

// The ways to end a showing that endings() acts out. The first four go through the OK button and
// the last through the window itself.
enum class Ending { OkClick, Return, KeypadEnter, Space, CloseRequest };

} // namespace

// Makes the enum usable as a data column. The macro specialises a template of Qt and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Ending)

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs these two around every data row, not just around every function, so no row sees
    // the windows of another.
    void init();
    void cleanup();

    // A slot whose name ends in _data fills the table for the slot without that ending, which then
    // runs once per row.
    void declaration();
    void madeWhenFirstAskedFor();
    void components_data();
    void components();
    void titleFonts_data();
    void titleFonts();
    void detailsArePlainText();
    void detailsFitTheirFont_data();
    void detailsFitTheirFont();
    void look();
    void scrollBars_data();
    void scrollBars();

    void openedFromTheMainWindow_data();
    void openedFromTheMainWindow();
    void endings_data();
    void endings();
    void escapeEndsTheProgram();
    void aboutAgainWhileShown();
    void refusedWhileTerminating();
    void focusStaysOnOk();
    void dialogOfTheMainWindow_data();
    void dialogOfTheMainWindow();
    void focusOnOkIsVisible_data();
    void focusOnOkIsVisible();
    void keepsPositionAndSizeBetweenShowings();
    void mainWindowLivesBehindIt();

private:
    // Call it right before opening the box. One call serves one showing, so a test that opens the
    // box twice calls it twice.
    void whenShown(std::function<void()> body);
    // Owns the application object and its windows. Form1 and AboutBox are globals that point into
    // it, so they are good only as long as it lives.
    std::unique_ptr<ProgramFixture> program;
    // The application font belongs to QApplication, which outlives the fixture, so a test's change
    // to it would leak into the next one.
    QFont savedFont;
    // Set from inside the modal loop. A test that shows the box a second time clears it in
    // between, or the first run would vouch for the second.
    bool ranWhileShown = false;
};

void TestAbout::init()
{
    // Taken before the program is made, so that a font set while making it would be undone as
    // well.
    savedFont = QApplication::font();
    program = std::make_unique<ProgramFixture>();
    ranWhileShown = false;
    // Focus arrives with the activation of the window, which may take some turns of the event
    // loop. Tests that send keys to the memo or expect focus to return there start from this
    // state.
    QTRY_COMPARE(QApplication::focusWidget(), memo());
}

void TestAbout::cleanup()
{
    // Has to be read before the reset, which destroys the object that knows the answer.
    const bool terminated = program->app->isTerminated();
    program.reset();
    QApplication::setFont(savedFont);
    if (terminated) {
        // Exit ends every event loop and keeps ending new ones until the toolkit's main loop
        // has run once; the next test needs modal loops again.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        // Blocks only until the exit queued above is handled. Queued after this call, that exit
        // would never be reached.
        QCoreApplication::exec();
    }
}

// Runs `body` from inside the box's modal loop. Should the body leave the box up (a check
// failed, or the way of ending under test did nothing), the showing is ended with forcedEnd so
// that the test goes on instead of waiting in the loop.
void TestAbout::whenShown(std::function<void()> body)
{
    // Kept as a plain pointer for the lambda, and also the timer's context: should the application
    // be destroyed before the timer fires, the call is dropped with it.
    Application *app = program->app.get();
    // A zero timer fires at the next turn of an event loop. When the caller goes straight on to
    // open the box, that is the box's modal loop; handling events in between would run the body
    // too early, which the check below reports.
    QTimer::singleShot(0, app, [this, app, body] {
        ranWhileShown = AboutBox->isShownModally();
        QVERIFY2(ranWhileShown, "the About box is not shown modally");
        body();
        // A body that clicked OK has set a result, though the box may count as modal until this
        // callback returns to the loop; testing for None keeps that result from being overwritten.
        // A terminated program needs no forced end, as its loops are ending already.
        if (AboutBox->isShownModally() && AboutBox->modalResult() == ModalResult::None &&
            !app->isTerminated())
            AboutBox->setModalResult(forcedEnd);
    });
}

// The box as it is created, before any showing: built in full by the fixture but hidden.
void TestAbout::declaration()
{
    QVERIFY(AboutBox);
    QVERIFY(!AboutBox->isVisible());
    QCOMPARE(AboutBox->windowTitle(), QStringLiteral("Corvalen 1.0"));
    QVERIFY(!AboutBox->windowIcon().isNull());
    // QIcon offers no comparison, so both icons are rendered at the same size and their pixels
    // compared.
    QCOMPARE(AboutBox->windowIcon().pixmap(32, 32).toImage(),
             Form1->windowIcon().pixmap(32, 32).toImage());
    // The inner area, centred at creation.
    QCOMPARE(AboutBox->geometry(), QRect(centredOnDesktop(), QSize(320, 200)));

    // Exact lists: an extra, missing or reordered child fails here, on the client area and then on
    // the panel.
    QCOMPARE(childWidgets(AboutBox->client()),
             (QList<QWidget *>{AboutBox->AboutPanel, AboutBox->OKButton}));
    QCOMPARE(
        childWidgets(AboutBox->AboutPanel),
        (QList<QWidget *>{AboutBox->ProductName, AboutBox->Version, AboutBox->Label1,
                          AboutBox->Label2, AboutBox->Label3, AboutBox->Label4, AboutBox->Label5,
                          AboutBox->Label6, AboutBox->Label7, AboutBox->Label8}));

    // TabFocus is one bit of the stronger focus policies too, so masking finds every widget that
    // Tab can reach. OK has to be the only one, which is what lets focusStaysOnOk press Tab and
    // stay in place.
    QList<QWidget *> focusable;
    for (QWidget *widget : AboutBox->findChildren<QWidget *>())
        if (widget->focusPolicy() & Qt::TabFocus)
            focusable << widget;
    QCOMPARE(focusable, QList<QWidget *>{AboutBox->OKButton});
    QVERIFY(AboutBox->OKButton->isDefault());
}

void TestAbout::madeWhenFirstAskedFor()
{
    // As the program starts: the main window alone.
    program.reset();
    // The old program was reset first on purpose. Assigning alone would build the new one while
    // the old still lived, with both sets of windows behind the same globals.
    program = std::make_unique<ProgramFixture>(true, false);
    QTRY_COMPARE(QApplication::focusWidget(), memo());
    QVERIFY(!AboutBox);

    // Remembers the box seen during the first showing, so that later checks can tell the same
    // object from a newly made one.
    TAboutbox *made = nullptr;
    whenShown([&made] {
        made = AboutBox;
        QCOMPARE(AboutBox->windowTitle(), QStringLiteral("Corvalen 1.0"));
        QTRY_COMPARE(QApplication::focusWidget(), AboutBox->OKButton);
        AboutBox->OKButton->click();
    });
    // Returns only after the body has clicked OK, because handling the key makes the box and runs
    // its modal loop.
    QTest::keyClick(memo(), Qt::Key_F1);
    QVERIFY(ranWhileShown);
    QVERIFY(made && AboutBox == made);
    QVERIFY(!AboutBox->isVisible());
    QCOMPARE(AboutBox->modalResult(), ModalResult::Ok);
    // Owned by the application after the main window, so destroyed before it.
    QCOMPARE(program->app->forms(), (std::vector<Form *>{Form1, made}));
    QVERIFY(program->errors.isEmpty());

    // Asked again, the same box shows.
    ranWhileShown = false;
    // Opened from the menu this time, to show that both routes lead to the one box.
    whenShown([made] {
        QCOMPARE(AboutBox, made);
        AboutBox->OKButton->click();
    });
    Form1->About2->click();
    QVERIFY(ranWhileShown);
    // Still the main window and one box: asking again has added no form.
    QCOMPARE(program->app->forms().size(), size_t(2));
}

void TestAbout::components_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    // In the coordinates of the parent. Rows with autoSize have only their position compared,
    // since their size depends on the fonts at hand.
    QTest::addColumn<QRect>("geometry");
    // Labels with a width that follows their text: the declared width is that of the
    // declared font.
    QTest::addColumn<bool>("autoSize");
    // "*" for the maker's details, which are any text.
    QTest::addColumn<QString>("caption");

    // Not an object name: components() turns this word into a call of client(), while other
    // parents are looked up by name.
    const QString client = QStringLiteral("client");
    const QString panel = QStringLiteral("AboutPanel");
    QTest::newRow("panel without caption")
        << panel << client << QRect(8, 8, 305, 161) << false << "";
    QTest::newRow("OK button") << "OKButton" << client << QRect(119, 172, 75, 25) << false << "OK";
    QTest::newRow("product name across the panel's inner width")
        << "ProductName" << panel << QRect(2, 2, 301, 23) << false << "Corvalen";
    QTest::newRow("version") << "Version" << panel << QRect(96, 32, 113, 13) << false
                             << "Версия 1.0";
    QTest::newRow("author") << "Label1" << panel << QRect(8, 72, 30, 13) << true << "Автор";
    QTest::newRow("publisher") << "Label2" << panel << QRect(8, 88, 49, 13) << true << "Издатель";
    QTest::newRow("site, with its trailing blank")
        << "Label3" << panel << QRect(8, 104, 27, 13) << true << "Сайт ";
    QTest::newRow("e-mail") << "Label4" << panel << QRect(8, 120, 28, 13) << true << "E-mail";
    QTest::newRow("author's name") << "Label5" << panel << QRect(120, 72, 101, 13) << true << "*";
    QTest::newRow("publisher's name")
        << "Label6" << panel << QRect(120, 88, 103, 13) << true << "*";
    QTest::newRow("web address") << "Label7" << panel << QRect(120, 104, 138, 13) << true << "*";
    QTest::newRow("e-mail address") << "Label8" << panel << QRect(120, 120, 86, 13) << true << "*";
}

void TestAbout::components()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(bool, autoSize);
    QFETCH(QString, caption);

    // The search goes down through all levels, so labels inside the panel are found from the box.
    // The parent is therefore checked separately.
    auto *widget = AboutBox->findChild<QWidget *>(name);
    QVERIFY(widget);
    QWidget *expectedParent = parent == QLatin1String("client")
                                  ? AboutBox->client()
                                  : AboutBox->findChild<QWidget *>(parent);
    QCOMPARE(widget->parentWidget(), expectedParent);
    QCOMPARE(widget->pos(), geometry.topLeft());
    if (autoSize) {
        QVERIFY(widget->width() > 0);
        // The label has exactly the size its text needs in whatever font is in use, so the check
        // holds where the declared widths do not.
        QCOMPARE(widget->size(), widget->sizeHint());
        auto *label = qobject_cast<QLabel *>(widget);
        QVERIFY(label);
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
        // The detail lines follow the font of the box, unlike the two title labels, which have
        // their own.
        QCOMPARE(label->font(), AboutBox->font());
    } else {
        QCOMPARE(widget->size(), geometry.size());
    }
    if (caption == QLatin1String("*"))
        QVERIFY(!captionOf(widget).trimmed().isEmpty());
    else
        QCOMPARE(captionOf(widget), caption);
}

void TestAbout::titleFonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pixelSize");

    QTest::newRow("product name") << "ProductName" << 19;
    QTest::newRow("version") << "Version" << 13;
}

void TestAbout::titleFonts()
{
    QFETCH(QString, name);
    QFETCH(int, pixelSize);

    auto *label = AboutBox->findChild<QLabel *>(name);
    QVERIFY(label);
    // QFont reports the family it was asked for, not the one the system puts in its place, so the
    // family check also holds where that font is not installed.
    const QFont font = label->font();
    QCOMPARE(font.family(), QStringLiteral("Microsoft Sans Serif"));
    QCOMPARE(font.pixelSize(), pixelSize);
    // Weight 40 of the 0..99 scale lies between light (25, Qt's 300) and normal (50, Qt's
    // 400): 300 + 15 * 100 / 25. Qt's own conversion of legacy weights would snap it to 400.
    QCOMPARE(font.weight(), 360);
    QVERIFY(!font.bold());
    QVERIFY(!font.italic());
    QVERIFY(!font.underline());
    QVERIFY(!font.strikeOut());
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
}

// By default a QLabel guesses from the text whether it is rich text and lets links be used with
// the mouse. These labels must have given up both, so that details with angle brackets or
// addresses show exactly as written.
void TestAbout::detailsArePlainText()
{
    for (QLabel *label : {AboutBox->Label5, AboutBox->Label6, AboutBox->Label7, AboutBox->Label8}) {
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->openExternalLinks());
        QVERIFY(!(label->textInteractionFlags() &
                  (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard)));
    }
}

namespace {

// The lowest row of a picture that holds ink, -1 when it is blank.
int lowestInkRow(const QImage &image)
{
    // Goes from the bottom up, so the first hit is the answer. Only alpha is looked at, not
    // colour, and pixels with alpha 96 or less, such as faint smoothed edges, do not count.
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 96)
                return y;
    return -1;
}

// AtCreation sets the application's font before the program is built, so the labels are sized with
// it from the start. Later changes the font of an existing box, whose labels must then resize.
enum class FontTime { AtCreation, Later };

} // namespace

Q_DECLARE_METATYPE(FontTime)
Q_DECLARE_METATYPE(corvalen::ModalResult)

void TestAbout::detailsFitTheirFont_data()
{
    QTest::addColumn<int>("fontHeight"); // of the window's font; 0 keeps the default
    QTest::addColumn<FontTime>("when");

    QTest::newRow("default font") << 0 << FontTime::AtCreation;
    QTest::newRow("a font 20 pixels high") << 20 << FontTime::AtCreation;
    QTest::newRow("a font 11 pixels high") << 11 << FontTime::AtCreation;
    QTest::newRow("a font 24 pixels high set on the shown box") << 24 << FontTime::Later;
}

// Each detail line takes the size its text needs in the current font: no letter loses the
// part below the baseline, whatever the declared height of 13.
void TestAbout::detailsFitTheirFont()
{
    QFETCH(int, fontHeight);
    QFETCH(FontTime, when);

    if (fontHeight) {
        const QFont font = defaultFontOfHeight(fontHeight);
        if (QFontMetrics(font).height() != fontHeight)
            QSKIP("no pixel size of the default font has this height here");
        if (when == FontTime::AtCreation) {
            // The old windows go before the font changes, so that the new ones meet it only as the
            // font they are created with. cleanup puts the old font back.
            program.reset();
            QApplication::setFont(font);
            program = std::make_unique<ProgramFixture>();
        } else {
            AboutBox->setFont(font);
        }
        // Makes sure that the font really reached a detail label. Otherwise the size checks below
        // would quietly measure the old font.
        QCOMPARE(QFontMetrics(AboutBox->Label2->font()).height(), fontHeight);
    }

    const std::pair<QLabel *, QPoint> details[] = {
        {AboutBox->Label1, {8, 72}},    {AboutBox->Label2, {8, 88}},
        {AboutBox->Label3, {8, 104}},   {AboutBox->Label4, {8, 120}},
        {AboutBox->Label5, {120, 72}},  {AboutBox->Label6, {120, 88}},
        {AboutBox->Label7, {120, 104}}, {AboutBox->Label8, {120, 120}}};
    // Counts the labels whose descender check really ran, so that the test cannot pass with none
    // of them tested.
    int withDescenders = 0;
    for (const auto &[label, declaredPos] : details) {
        const QString name = label->objectName();
        const QFontMetrics metrics(label->font());
        // Only the size follows the font; the declared position stays.
        QCOMPARE(label->pos(), declaredPos);
        // One line of the font, taller or lower than the declared 13: its ascent and descent,
        // and at most the pixel that rounding up the font's fractional height adds.
        QVERIFY2(label->height() >= metrics.ascent() + metrics.descent(), qPrintable(name));
        QVERIFY2(label->height() <= metrics.lineSpacing() + 1, qPrintable(name));
        QVERIFY2(label->width() >= metrics.horizontalAdvance(label->text()), qPrintable(name));

        // Drawn alone, the text's lowest ink is where the font puts it under the baseline
        // (top-aligned, so the baseline is the ascent down).
        const QRect ink = metrics.tightBoundingRect(label->text());
        const QImage picture = label->grab().toImage();
        QCOMPARE(picture.size(), label->size() * picture.devicePixelRatio());
        const int lowest = lowestInkRow(picture);
        // A blank picture gives -1, which must not be taken for a row number below.
        QVERIFY2(lowest >= 0, qPrintable(name));
        // The rectangle is relative to the baseline with y growing downwards, so a positive bottom
        // means ink below the line. With an ascent of 11 and a bottom of 2, the ink must reach at
        // least row 12, which allows one pixel for rounding.
        if (ink.bottom() > 0) {
            ++withDescenders;
            QVERIFY2(lowest >= metrics.ascent() + ink.bottom() - 1,
                     qPrintable(QStringLiteral("%1: ink down to row %2, the font's to %3")
                                    .arg(name)
                                    .arg(lowest)
                                    .arg(metrics.ascent() + ink.bottom())));
        }
    }
    // "Автор", "Издатель" and the maker's project, site and address reach below the line.
    QVERIFY(withDescenders >= 5);
}

// Checks the drawn pixels at chosen points rather than a whole stored picture, so the result does
// not depend on fonts.
void TestAbout::look()
{
    whenShown([] {
        QVERIFY(QTest::qWaitForWindowExposed(AboutBox));
        const QImage window = AboutBox->grab().toImage();
        // Outside the panel: the window's colour is the button face.
        // Compared as the 8-bit values drawn: palette colours derived by darkening carry
        // finer components than a pixel holds.
        const QRgb buttonFace = QApplication::palette().color(QPalette::Button).rgb();
        // Both points lie outside the panel: at the declared width of 320 they are at x 2 and x
        // 317, while the panel covers 8 to 312.
        QCOMPARE(window.pixel(2, 2), buttonFace);
        QCOMPARE(window.pixel(AboutBox->width() - 3, 2), buttonFace);

        // A lowered bevel outside, a raised one inside.
        Panel *panel = AboutBox->AboutPanel;
        const QRgb light = panel->palette().color(QPalette::Light).rgb();
        const QRgb dark = panel->palette().color(QPalette::Dark).rgb();
        // With equal colours the bevel checks below would pass for any bevel, raised or lowered.
        QVERIFY(light != dark);
        const QPoint origin = panel->mapTo(AboutBox, QPoint(0, 0));
        // The last pixel inside the panel, not the first one past it. A panel of 305 by 161 at (8,
        // 8) ends at (312, 168).
        const QPoint last = origin + QPoint(panel->width() - 1, panel->height() - 1);
        // Lowered means dark at the top left and light at the bottom right. One pixel further in,
        // the colours swap, which makes the inner bevel a raised one.
        QCOMPARE(window.pixel(origin), dark);
        QCOMPARE(window.pixel(origin + QPoint(1, 1)), light);
        QCOMPARE(window.pixel(last), light);
        QCOMPARE(window.pixel(last - QPoint(1, 1)), dark);
        // Inside the bevels, the panel has the window's colour too.
        QCOMPARE(window.pixel(origin + QPoint(4, panel->height() - 4)), buttonFace);
        AboutBox->OKButton->click();
    });
    // Runs the body queued above. Ok also shows that the body got as far as its click, since after
    // a failed check the result would be forcedEnd.
    QCOMPARE(AboutBox->showModal(), ModalResult::Ok);
    QVERIFY(ranWhileShown);
}

// The contents reach as far as the components do: the panel ends at 8 + 305 = 313 across and the
// OK button at 172 + 25 = 197 down. Bars are due just when the window is smaller than that.
void TestAbout::scrollBars_data()
{
    QTest::addColumn<QSize>("size"); // invalid: maximised
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("vertical");

    QTest::newRow("declared size") << QSize(320, 200) << false << false;
    QTest::newRow("exactly the range") << QSize(313, 197) << false << false;
    // Only one side is too small and the other has room to spare, so the thickness of the bar that
    // appears does not call up the second bar.
    QTest::newRow("one pixel narrower") << QSize(312, 300) << true << false;
    QTest::newRow("one pixel lower") << QSize(400, 196) << false << true;
    QTest::newRow("smaller both ways") << QSize(200, 100) << true << true;
    QTest::newRow("maximised") << QSize() << false << false;
}

void TestAbout::scrollBars()
{
    QFETCH(QSize, size);
    QFETCH(bool, horizontal);
    QFETCH(bool, vertical);

    whenShown([&] {
        auto *scroll = AboutBox->findChild<QScrollArea *>();
        QVERIFY(scroll);
        if (size.isValid()) {
            AboutBox->resize(size);
            QTRY_COMPARE(AboutBox->size(), size);
        } else {
            AboutBox->showMaximized();
            QTRY_VERIFY(AboutBox->isMaximized());
            // The maximised state can be reported before the new size arrives. Waiting for the
            // size keeps the bar checks from looking at the old one.
            QTRY_VERIFY(AboutBox->width() > 320 && AboutBox->height() > 200);
        }
        // The bars are laid out again after the resize, so their state is waited for.
        QTRY_COMPARE(scroll->horizontalScrollBar()->isVisible(), horizontal);
        QTRY_COMPARE(scroll->verticalScrollBar()->isVisible(), vertical);
        // Unscrolled, the contents stay at the top left whatever the size.
        QCOMPARE(AboutBox->AboutPanel->mapTo(AboutBox, QPoint(0, 0)), QPoint(8, 8));
        QCOMPARE(AboutBox->OKButton->mapTo(AboutBox, QPoint(0, 0)), QPoint(119, 172));
        if (horizontal) {
            // A bar scrolls exactly the part that does not fit: with a viewport 185 pixels wide,
            // the maximum is 313 - 185 = 128.
            QCOMPARE(scroll->horizontalScrollBar()->maximum(), 313 - scroll->viewport()->width());
        }
        if (vertical) {
            QCOMPARE(scroll->verticalScrollBar()->maximum(), 197 - scroll->viewport()->height());
        }
        AboutBox->OKButton->click();
    });
    QCOMPARE(AboutBox->showModal(), ModalResult::Ok);
    QVERIFY(ranWhileShown);
}

void TestAbout::openedFromTheMainWindow_data()
{
    QTest::addColumn<bool>("byKey");

    QTest::newRow("F1 in the text area") << true;
    QTest::newRow("Help menu's item") << false;
}

void TestAbout::openedFromTheMainWindow()
{
    QFETCH(bool, byKey);

    // Gives the New button something to clear, so that a click getting through to the main window
    // would show.
    memoView().setText(QStringLiteral("kept\n"));
    const QString kept = memoView().text();
    QVERIFY(!kept.isEmpty());
    whenShown([&kept] {
        QVERIFY(AboutBox->isVisible());
        QCOMPARE(QGuiApplication::modalWindow(), AboutBox->windowHandle());
        QCOMPARE(AboutBox->geometry(), QRect(centredOnDesktop(), QSize(320, 200)));
        QTRY_COMPARE(QApplication::activeWindow(), AboutBox);
        QTRY_COMPARE(QApplication::focusWidget(), AboutBox->OKButton);

        // The main window takes no clicks: its New button leaves the text alone.
        windowSystemClick(Form1->ToolButton2);
        // Delivers what the click may have left queued. Without it the text could look untouched
        // merely because nothing had been handled yet.
        QCoreApplication::processEvents();
        QCOMPARE(memoView().text(), kept);

        AboutBox->OKButton->click();
    });
    if (byKey)
        QTest::keyClick(memo(), Qt::Key_F1);
    else
        Form1->About2->click();
    QVERIFY(ranWhileShown);
    QVERIFY(!AboutBox->isVisible());
    QVERIFY(program->errors.isEmpty());

    // The same click reaches the main window once the box is gone.
    windowSystemClick(Form1->ToolButton2);
    // Shows that the click does clear the text, so it was the modal box, not a dead button, that
    // kept the text before.
    QTRY_COMPARE(memoView().text(), QString());
}

void TestAbout::endings_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<ModalResult>("result");

    QTest::newRow("OK clicked") << Ending::OkClick << ModalResult::Ok;
    QTest::newRow("Return on OK") << Ending::Return << ModalResult::Ok;
    QTest::newRow("keypad Enter on OK") << Ending::KeypadEnter << ModalResult::Ok;
    QTest::newRow("Space on OK") << Ending::Space << ModalResult::Ok;
    QTest::newRow("window manager's close request") << Ending::CloseRequest << ModalResult::Cancel;
}

// An ending that does nothing does not hang the test: whenShown then sets forcedEnd, and the
// comparison of results fails.
void TestAbout::endings()
{
    QFETCH(Ending, ending);
    QFETCH(ModalResult, result);

    whenShown([ending] {
        QPushButton *ok = AboutBox->OKButton;
        // The keys below are meant for the focused button, and focus may come a little after the
        // box appears.
        QTRY_COMPARE(QApplication::focusWidget(), ok);
        switch (ending) {
        case Ending::OkClick:
            QTest::mouseClick(ok, Qt::LeftButton);
            break;
        case Ending::Return:
            QTest::keyClick(ok, Qt::Key_Return);
            break;
        case Ending::KeypadEnter:
            QTest::keyClick(ok, Qt::Key_Enter, Qt::KeypadModifier);
            break;
        case Ending::Space:
            QTest::keyClick(ok, Qt::Key_Space);
            break;
        case Ending::CloseRequest:
            AboutBox->close();
            break;
        }
    });
    QCOMPARE(AboutBox->showModal(), result);
    QVERIFY(ranWhileShown);
    // The result can still be read after the loop has ended, and agrees with what showModal
    // returned.
    QCOMPARE(AboutBox->modalResult(), result);
    QVERIFY(!AboutBox->isVisible());
    QVERIFY(!AboutBox->isShownModally());
    QCOMPARE(QGuiApplication::modalWindow(), nullptr);
    QVERIFY(!program->app->isTerminated());
    // Activation and focus go back through events of the window system, so both are waited for
    // rather than read at once.
    QTRY_COMPARE(QApplication::activeWindow(), Form1);
    QTRY_COMPARE(QApplication::focusWidget(), memo());
    QVERIFY(program->errors.isEmpty());
}

void TestAbout::escapeEndsTheProgram()
{
    whenShown([] {
        QTRY_COMPARE(QApplication::focusWidget(), AboutBox->OKButton);
        QTest::keyClick(AboutBox->OKButton, Qt::Key_Escape);
    });
    // The returned value is left aside, because Escape here ends the whole program and the test
    // looks for that instead. cleanup then makes event loops usable again for the next test.
    AboutBox->showModal();
    QVERIFY(ranWhileShown);
    QVERIFY(program->app->isTerminated());
    // Ending the program does not hide the main window first.
    QVERIFY(Form1->isVisible());
    QVERIFY(program->errors.isEmpty());
}

void TestAbout::aboutAgainWhileShown()
{
    int aboutRuns = 0;
    // A copy of the real handler, so that the wrapper set next can count the calls and still do
    // the command's work.
    const Handler about = Form1->HelpAbout->onExecute;
    Form1->HelpAbout->onExecute = [&](QObject *sender) {
        ++aboutRuns;
        about(sender);
    };

    whenShown([&] {
        QTRY_COMPARE(QApplication::focusWidget(), AboutBox->OKButton);
        const QRect geometry = AboutBox->geometry();

        // A second showing inside the first returns at once with None and starts no loop of its
        // own.
        QCOMPARE(AboutBox->showModal(), ModalResult::None);
        QTest::keyClick(AboutBox->OKButton, Qt::Key_F1);
        // F1 does reach the command from inside the box, and the direct call above did not go
        // through it, so the count is exactly one. The checks that follow show that this run
        // changed nothing on the screen.
        QCOMPARE(aboutRuns, 1);

        QVERIFY(AboutBox->isShownModally());
        QVERIFY(AboutBox->isVisible());
        QCOMPARE(AboutBox->geometry(), geometry);
        QCOMPARE(QApplication::focusWidget(), AboutBox->OKButton);
        AboutBox->OKButton->click();
    });
    QCOMPARE(AboutBox->showModal(), ModalResult::Ok);
    QVERIFY(ranWhileShown);
    QVERIFY(program->errors.isEmpty());
}

// No body is queued, because showModal has to refuse at once, without starting a loop that the
// ended program could not serve.
void TestAbout::refusedWhileTerminating()
{
    program->app->terminate();
    QCOMPARE(AboutBox->showModal(), ModalResult::NotShown);
    QVERIFY(!AboutBox->isVisible());
}

void TestAbout::focusStaysOnOk()
{
    whenShown([] {
        QPushButton *ok = AboutBox->OKButton;
        QTRY_COMPARE(QApplication::focusWidget(), ok);
        // Besides Tab, the arrow keys can move focus between buttons in Qt, so they are tried too.
        // Backtab comes with Shift, as a keyboard sends it.
        const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
            {Qt::Key_Tab, Qt::NoModifier},  {Qt::Key_Backtab, Qt::ShiftModifier},
            {Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Right, Qt::NoModifier},
            {Qt::Key_Up, Qt::NoModifier},   {Qt::Key_Down, Qt::NoModifier}};
        for (const auto &[key, modifiers] : keys) {
            QTest::keyClick(ok, key, modifiers);
            QCoreApplication::processEvents();
            QCOMPARE(QApplication::focusWidget(), ok);
            QVERIFY(AboutBox->isShownModally());
            // Moving keys must not count as an ending either: the box is still waiting for its
            // result.
            QCOMPARE(AboutBox->modalResult(), ModalResult::None);
        }
        ok->click();
    });
    QCOMPARE(AboutBox->showModal(), ModalResult::Ok);
    QVERIFY(ranWhileShown);
}

void TestAbout::dialogOfTheMainWindow_data()
{
    QTest::addColumn<bool>("mainWindowActive");

    QTest::newRow("from the active main window") << true;
    QTest::newRow("while no window is active") << false;
}

// A transient of the main window, which a Wayland compositor floats over it as its dialog.
void TestAbout::dialogOfTheMainWindow()
{
    QFETCH(bool, mainWindowActive);
    if (!mainWindowActive) {
        // Without an active window the box cannot find its owner by asking which window is active,
        // yet it must still belong to the main one.
        QApplication::setActiveWindow(nullptr);
        QCOMPARE(QApplication::activeWindow(), nullptr);
    }
    whenShown([] {
        // The native window has to exist before its transient parent can be asked for.
        QVERIFY(AboutBox->windowHandle());
        QCOMPARE(AboutBox->windowHandle()->transientParent(), Form1->windowHandle());
        AboutBox->OKButton->click();
    });
    Form1->About2->click();
    QVERIFY(ranWhileShown);
}

void TestAbout::focusOnOkIsVisible_data()
{
    QTest::addColumn<bool>("byKey");

    QTest::newRow("opened with F1") << true;
    QTest::newRow("opened from the Help menu") << false;
}

// A user on the keyboard sees which control takes Return and Space: the focused OK is drawn
// with a mark along its edges that the same button without the focus lacks.
void TestAbout::focusOnOkIsVisible()
{
    QFETCH(bool, byKey);
    whenShown([] {
        QPushButton *ok = AboutBox->OKButton;
        QTRY_COMPARE(QApplication::focusWidget(), ok);
        // The same button is drawn twice, with and without the focus, so whatever differs is the
        // focus mark. Focus is put back before the box is used further.
        const QImage focused = ok->grab().toImage();
        ok->clearFocus();
        QVERIFY(!ok->hasFocus());
        const QImage plain = ok->grab().toImage();
        ok->setFocus(Qt::OtherFocusReason);
        QCOMPARE(focused.size(), plain.size());

        // Where the two differ: a frame, dotted or not, along all four sides within a third
        // of the height from the edge, and nothing in the middle, where the caption is.
        const int w = focused.width(), h = focused.height(), band = h / 3;
        int left = 0, right = 0, top = 0, bottom = 0, inside = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (focused.pixel(x, y) == plain.pixel(x, y))
                    continue;
                // Each comparison adds 0 or 1, and a pixel in a corner counts for both of its
                // sides.
                left += x < band;
                right += x >= w - band;
                top += y < band;
                bottom += y >= h - band;
                inside += x >= band && x < w - band && y >= band && y < h - band;
            }
        // For a button of 75 by 25 pixels, band is 8, and the mark needs at least 6 differing
        // pixels at the left and right and 18 at the top and bottom. A quarter of each length is
        // low enough for a dotted line to pass.
        QVERIFY2(left >= h / 4 && right >= h / 4 && top >= w / 4 && bottom >= w / 4 && inside == 0,
                 qPrintable(QStringLiteral("focus mark: left %1, right %2, top %3, bottom %4 "
                                           "pixels, %5 inside (button %6 x %7)")
                                .arg(left)
                                .arg(right)
                                .arg(top)
                                .arg(bottom)
                                .arg(inside)
                                .arg(w)
                                .arg(h)));
        ok->click();
    });
    if (byKey)
        QTest::keyClick(memo(), Qt::Key_F1);
    else
        Form1->About2->click();
    QVERIFY(ranWhileShown);
}

void TestAbout::keepsPositionAndSizeBetweenShowings()
{
    // Differs from the centred 320 by 200 in size and is set by hand, so falling back to the
    // initial placement would be noticed.
    const QRect moved(37, 41, 350, 230);
    whenShown([&] {
        AboutBox->setGeometry(moved);
        QTRY_COMPARE(AboutBox->geometry(), moved);
        // Closed rather than confirmed, so that the first showing leaves Cancel behind for the
        // second one to clear.
        AboutBox->close();
    });
    QCOMPARE(AboutBox->showModal(), ModalResult::Cancel);
    QVERIFY(ranWhileShown);

    ranWhileShown = false;
    whenShown([&] {
        // The previous showing's result does not carry over.
        QCOMPARE(AboutBox->modalResult(), ModalResult::None);
        QCOMPARE(AboutBox->geometry(), moved);
        AboutBox->OKButton->click();
    });
    QCOMPARE(AboutBox->showModal(), ModalResult::Ok);
    QVERIFY(ranWhileShown);
}

// The modal loop must keep serving the rest of the program: the clock goes on changing and being
// painted, and input still leads to idle steps.
void TestAbout::mainWindowLivesBehindIt()
{
    whenShown([this] {
        Panel *clock = Form1->Panel1;
        const QString caption = clock->caption();
        // Read before the wait for a new caption, so that a paint made during that wait counts
        // too.
        const int paints = clock->paintCount();
        QTRY_VERIFY_WITH_TIMEOUT(clock->caption() != caption, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(clock->paintCount() > paints, 10000);

        // An idle step still due from earlier input would raise the count by itself. Waiting it
        // out first ties the rise to the key sent below.
        QVERIFY(program->waitUntilIdle());
        const int idleSteps = program->app->idleStepCount();
        // Shift alone is input like any other key but does not end the box, which is checked
        // afterwards.
        QTest::keyClick(AboutBox->OKButton, Qt::Key_Shift);
        QTRY_VERIFY(program->app->idleStepCount() > idleSteps);
        QVERIFY(AboutBox->isShownModally());
        AboutBox->OKButton->click();
    });
    QCOMPARE(AboutBox->showModal(), ModalResult::Ok);
    QVERIFY(ranWhileShown);
}

// One QApplication serves all the tests, while the fixture is rebuilt around it. That is why
// cleanup has to put back the font and the state of the event loops.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
