// The program's style hands out each standard icon once, so that the pixmaps painted of it are
// found again in the toolkit's cache: with a new icon each time, every file dialog left its
// tool button pictures behind in the cache, some kilobytes for each Open or Save.
#include "shell/platformstyle.h"

#include <QApplication>
#include <QFileDialog>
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

} // namespace

class TestPlatformStyle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setStyle(new PlatformStyle); }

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
