// The program's style hands out each standard icon once, so that the pixmaps painted of it are
// found again in the toolkit's cache: with a new icon each time, every file dialog left its
// tool button pictures behind in the cache, some kilobytes for each Open or Save.
#include "shell/platformstyle.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QToolButton>

using namespace corvalen;

namespace {

// The icons of a file dialog's tool buttons (back, forward, up, new folder, the views), by
// button name.
QMap<QString, qint64> toolButtonIcons()
{
    QFileDialog dialog(nullptr, QStringLiteral("Open"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QMap<QString, qint64> icons;
    for (const QToolButton *button : dialog.findChildren<QToolButton *>()) {
        if (!button->icon().isNull())
            icons.insert(button->objectName(), button->icon().cacheKey());
    }
    return icons;
}

// Whether an image format plugin has been loaded into this process.
bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains("/imageformats/");
}

QImage painted(const QIcon &icon, int size, qreal scale, QIcon::Mode mode)
{
    QImage image(QSize(size, size) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(0, 0, size, size), Qt::AlignCenter, mode);
    return image;
}

} // namespace

class TestPlatformStyle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setStyle(new PlatformStyle); }

    // First: once one picture file is read by its format found out, the plugins stay loaded.
    void menuBarLoadsNoImagePlugin()
    {
        QVERIFY(!imagePluginLoaded());
        QMenuBar bar;
        bar.addMenu(QStringLiteral("File"));
        bar.resize(400, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // A second bar gets the same arrow, still unread.
        const QMenuBar second;
        QVERIFY(!imagePluginLoaded());
    }

    // The menu bar's extension arrow, read when first used, draws as the base style's.
    void extensionArrowAsTheBaseStyles_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QIcon::Mode>("mode");
        for (const int size : {16, 24, 32})
            for (const qreal scale : {1.0, 2.0})
                for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active})
                    QTest::addRow("%d px, scale %g, mode %d", size, scale, int(mode))
                        << size << scale << mode;
    }

    void extensionArrowAsTheBaseStyles()
    {
        QFETCH(int, size);
        QFETCH(qreal, scale);
        QFETCH(QIcon::Mode, mode);
        QProxyStyle base;
        const QIcon expected = base.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        QVERIFY(!expected.isNull());
        const QIcon icon =
            QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(mode), expected.availableSizes(mode));
        QCOMPARE(icon.actualSize(QSize(size, size), mode),
                 expected.actualSize(QSize(size, size), mode));
        QCOMPARE(icon.pixmap(QSize(size, size), scale, mode).toImage(),
                 expected.pixmap(QSize(size, size), scale, mode).toImage());
        QCOMPARE(painted(icon, size, scale, mode), painted(expected, size, scale, mode));
    }

    void fileDialogsShareTheirIcons()
    {
        const QMap<QString, qint64> first = toolButtonIcons();
        QVERIFY2(first.size() >= 4, qPrintable(QStringList(first.keys()).join(u' ')));
        QCOMPARE(toolButtonIcons(), first);
    }

    void iconsByPictureAndDirection()
    {
        QStyle *style = QApplication::style();
        const QIcon back = style->standardIcon(QStyle::SP_ArrowBack);
        QCOMPARE(style->standardIcon(QStyle::SP_ArrowBack).cacheKey(), back.cacheKey());
        QVERIFY(style->standardIcon(QStyle::SP_ArrowForward).cacheKey() != back.cacheKey());
        QWidget rightToLeft;
        rightToLeft.setLayoutDirection(Qt::RightToLeft);
        QVERIFY(style->standardIcon(QStyle::SP_ArrowBack, nullptr, &rightToLeft).cacheKey() !=
                back.cacheKey());
    }
};

QTEST_MAIN(TestPlatformStyle)
#include "tst_platformstyle.moc"
