#include "About.h"

#include "commands/imagelist.h"
#include "shell/label.h"
#include "shell/panel.h"

#include <QFont>
#include <QIcon>
#include <QPushButton>
#include <algorithm>
#include <iterator>

using namespace corvalen;

TAboutbox *AboutBox = nullptr;

namespace {

// Qt's weights for the points of the 0..99 scale that have a named weight (50 normal, 75
// bold). Qt's own conversion snaps any other value to the nearest of them, which would make 40
// plain normal; in between, the weight is interpolated instead.
constexpr int weightScale[][2] = {{0, 100},  {12, 200}, {25, 300}, {50, 400}, {57, 500},
                                  {63, 600}, {75, 700}, {81, 800}, {87, 900}, {99, 900}};

int weightFromLegacy(int legacy)
{
    legacy = std::clamp(legacy, 0, 99);
    for (size_t i = 1; i < std::size(weightScale); ++i) {
        const int *low = weightScale[i - 1];
        const int *high = weightScale[i];
        if (legacy <= high[0])
            return low[1] + (legacy - low[0]) * (high[1] - low[1]) / (high[0] - low[0]);
    }
    return weightScale[std::size(weightScale) - 1][1];
}

// A title font: the named family where the system has it, a sans serif otherwise.
QFont titleFont(int pixelHeight)
{
    QFont font(QStringLiteral("Microsoft Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Weight(weightFromLegacy(40)));
    font.setStyle(QFont::StyleNormal);
    return font;
}

// A detail line: its size follows its text in the window's font; only its place is declared.
Label *label(QWidget *parent, const QString &name, const QRect &geometry, const QString &caption)
{
    auto *result = new Label(name, caption, parent);
    result->move(geometry.topLeft());
    return result;
}

// A title: centred in the box it is declared with, in its own font.
Label *titleLabel(QWidget *parent, const QString &name, const QRect &geometry,
                  const QString &caption, int pixelHeight)
{
    auto *result = new Label(name, caption, parent);
    result->setAutoSize(false);
    result->setAlignment(Qt::AlignCenter);
    result->setFont(titleFont(pixelHeight));
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    result->setPalette(palette);
    result->setGeometry(geometry);
    return result;
}

// The titles' fonts as stored, by their height in pixels.
constexpr int productNameHeight = 19;
constexpr int versionHeight = 13;

} // namespace

// The places and sizes below are the stored form's, in pixels.
TAboutbox::TAboutbox() : Form(QStringLiteral("AboutBox"))
{
    setWindowTitle(QStringLiteral("Corvalen 1.0"));
    setWindowIcon(QIcon(readPicture(QStringLiteral(":/pictures/key.xpm"))));
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setDesignedGeometry(QRect(484, 416, 320, 200), WindowPosition::ScreenCenter);
    setScrollRange(313, 197);

    AboutPanel = new Panel(QStringLiteral("AboutPanel"), client());
    AboutPanel->setGeometry(8, 8, 305, 161);
    AboutPanel->bevelOuter = Bevel::Lowered;
    AboutPanel->bevelInner = Bevel::Raised;

    ProductName = titleLabel(AboutPanel, QStringLiteral("ProductName"), QRect(2, 2, 301, 23),
                             QStringLiteral("Corvalen"), productNameHeight);
    Version = titleLabel(AboutPanel, QStringLiteral("Version"), QRect(96, 32, 113, 13),
                         QStringLiteral("Версия 1.0"), versionHeight);

    OKButton = new QPushButton(QStringLiteral("OK"), client());
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(119, 172, 75, 25);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(false);
    OKButton->setFocusPolicy(Qt::StrongFocus);
    setModalResultOnClick(OKButton, ModalResult::Ok);
    defaultButton = OKButton;

    Label1 =
        label(AboutPanel, QStringLiteral("Label1"), QRect(8, 72, 30, 13), QStringLiteral("Автор"));
    Label2 = label(AboutPanel, QStringLiteral("Label2"), QRect(8, 88, 49, 13),
                   QStringLiteral("Издатель"));
    Label3 =
        label(AboutPanel, QStringLiteral("Label3"), QRect(8, 104, 27, 13), QStringLiteral("Сайт "));
    Label4 = label(AboutPanel, QStringLiteral("Label4"), QRect(8, 120, 28, 13),
                   QStringLiteral("E-mail"));
    Label5 = label(AboutPanel, QStringLiteral("Label5"), QRect(120, 72, 101, 13),
                   QStringLiteral("The Corvalen team"));
    Label6 = label(AboutPanel, QStringLiteral("Label6"), QRect(120, 88, 103, 13),
                   QStringLiteral("The Corvalen project"));
    Label7 = label(AboutPanel, QStringLiteral("Label7"), QRect(120, 104, 138, 13),
                   QStringLiteral("corvalen.example.org"));
    Label8 = label(AboutPanel, QStringLiteral("Label8"), QRect(120, 120, 86, 13),
                   QStringLiteral("team@corvalen.example.org"));

    activeControl = OKButton;
}

TAboutbox::~TAboutbox()
{
    if (AboutBox == this)
        AboutBox = nullptr;
}
