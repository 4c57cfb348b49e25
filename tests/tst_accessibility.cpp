// What a screen reader is told of the main window, the About box and the error box: the
// toolkit's accessible interfaces of our controls.
#include "commands/menu.h"
#include "fixture.h"
#include "shell/accessibletext.h"
#include "shell/messagetext.h"
#include "shell/panel.h"
#include "shell/statusbar.h"
#include "shell/toolbar.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

using namespace corvalen;

namespace {

QAccessibleInterface *of(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void captions_data();
    void captions();
    void windowsAndToolbar();
    void menuItems();
    void statusBarAndClock();
    void errorBoxText();

private:
    std::unique_ptr<ProgramFixture> program;
};

void TestAccessibility::init()
{
    program = std::make_unique<ProgramFixture>();
}

void TestAccessibility::cleanup()
{
    program.reset();
}

void TestAccessibility::captions_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");

    QTest::newRow("mnemonic") << QStringLiteral("&Открыть") << QStringLiteral("Открыть");
    QTest::newRow("mnemonic inside") << QStringLiteral("Вы&ход") << QStringLiteral("Выход");
    QTest::newRow("doubled ampersand is one") << QStringLiteral("A&&B") << QStringLiteral("A&B");
    QTest::newRow("ampersand at the end stays") << QStringLiteral("A&") << QStringLiteral("A&");
    QTest::newRow("blanks around") << QStringLiteral(" Сайт ") << QStringLiteral("Сайт");
    QTest::newRow("empty") << QString() << QString();
}

void TestAccessibility::captions()
{
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QCOMPARE(accessibleCaption(caption), name);
}

void TestAccessibility::windowsAndToolbar()
{
    QCOMPARE(of(Form1)->role(), QAccessible::Window);
    QCOMPARE(of(Form1)->text(QAccessible::Name), QStringLiteral("Corvalen 1.0"));
    QCOMPARE(of(AboutBox)->role(), QAccessible::Dialog);
    QCOMPARE(of(Form1->ToolBar1)->role(), QAccessible::ToolBar);

    // Every button by its caption and hint; the separator and the clock panel are no buttons.
    const struct {
        QWidget *control;
        QAccessible::Role role;
        QString name;
    } expected[] = {
        {Form1->ToolButton1, QAccessible::Button, QStringLiteral("Выход")},
        {Form1->ToolButton2, QAccessible::Button, QStringLiteral("Новый")},
        {Form1->ToolButton4, QAccessible::Button, QStringLiteral("Сохранить")},
        {Form1->ToolButton5, QAccessible::Separator, QString()},
        {Form1->ToolButton9, QAccessible::Button, QStringLiteral("Удалить")},
        {Form1->ToolButton10, QAccessible::Button, QStringLiteral("Выделить всё")},
        {Form1->Panel1, QAccessible::StaticText, QString()},
    };
    for (const auto &e : expected) {
        QAccessibleInterface *control = of(e.control);
        QVERIFY2(control, qPrintable(e.control->objectName()));
        QCOMPARE(control->role(), e.role);
        QCOMPARE(control->text(QAccessible::Name), e.name);
        if (e.role == QAccessible::Button)
            QCOMPARE(control->text(QAccessible::Description), e.name);
    }

    // A button pressed by a screen reader runs its command: New empties the text.
    memoView().setText(QStringLiteral("text"));
    QAccessibleInterface *newButton = of(Form1->ToolButton2);
    QVERIFY(newButton->actionInterface());
    newButton->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(memoView().text(), QString());
}

void TestAccessibility::menuItems()
{
    const struct {
        MenuItem *item;
        QString name;
        QString keys;
    } expected[] = {
        {Form1->About1, QStringLiteral("Новый"), QStringLiteral("Ctrl+N")},
        {Form1->SaveAs1, QStringLiteral("Сохранить как..."), QStringLiteral("Ctrl+W")},
        {Form1->Exit1, QStringLiteral("Выход"), QStringLiteral("Esc")},
        {Form1->About2, QStringLiteral("О..."), QStringLiteral("F1")},
    };
    for (const auto &e : expected) {
        QAccessibleInterface *item = of(e.item->qAction());
        QVERIFY2(item, qPrintable(e.item->objectName()));
        QCOMPARE(item->role(), QAccessible::MenuItem);
        QCOMPARE(item->text(QAccessible::Name), e.name);
        QCOMPARE(item->text(QAccessible::Accelerator), e.keys);
        QAccessibleActionInterface *actions = item->actionInterface();
        QVERIFY(actions);
        QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                 QStringList{e.keys});
        QCOMPARE(item->parent()->object(), static_cast<QObject *>(e.item->parentItem()->qMenu()));
    }

    // Pressed through the reader, an item runs its command.
    memoView().setText(QStringLiteral("text"));
    of(Form1->About1->qAction())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(memoView().text(), QString());
}

// That they announce a change is seen through the accessibility bus, in the end-to-end test.
void TestAccessibility::statusBarAndClock()
{
    QAccessibleInterface *bar = of(Form1->StatusBar1);
    QCOMPARE(bar->role(), QAccessible::StatusBar);
    QCOMPARE(bar->childCount(), 1);
    QAccessibleInterface *panel = bar->child(0);
    QCOMPARE(panel->role(), QAccessible::StaticText);
    QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("untitled.txt"));
    QCOMPARE(panel->parent(), bar);
    QCOMPARE(bar->indexOfChild(panel), 0);
    QCOMPARE(bar->child(1), nullptr);
    QCOMPARE(bar->childAt(panel->rect().center().x(), panel->rect().center().y()), panel);
    Form1->StatusBar1->setPanelText(0, QStringLiteral("/home/user/letter.txt"));
    QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("/home/user/letter.txt"));

    // The clock writes its panel at a tick; the panel reads it.
    QTRY_VERIFY(!Form1->Panel1->caption().isEmpty());
    QCOMPARE(of(Form1->Panel1)->text(QAccessible::Name), Form1->Panel1->caption());
}

void TestAccessibility::errorBoxText()
{
    const QString text = QStringLiteral("Cannot open file /a/long/path/missing.txt.");
    QMessageBox box(QMessageBox::Critical, QString(), text, QMessageBox::Ok);
    breakLongWords(box);
    auto *message = box.findChild<MessageText *>();
    QVERIFY(message);
    QAccessibleInterface *label = of(message);
    QCOMPARE(label->role(), QAccessible::StaticText);
    QCOMPARE(label->text(QAccessible::Name), text);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
