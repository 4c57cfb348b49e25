/*
 * Checks which declared values stay an item's own once it is linked to a command. Each test fills
 * a DeclaredValues, passes it to ownValues with the item's kind and name, and inspects the
 * optionals that come back: a set one is kept by the item, an empty one is left to the command.
 * The caption rule depends on kind and name, so it runs from a table; the other tests call
 * ownValues directly.
 */
#include "commands/linkrule.h"

#include <QTest>

using namespace corvalen;

// Test table columns store their values by meta type, so the enum has to be declared as one before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(LinkedKind)

// What an item keeps of its own when linked; the rest comes from the command.
class TestLinkRule : public QObject {
    Q_OBJECT
private slots:
    void caption_data()
    {
        QTest::addColumn<LinkedKind>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("declared");
        QTest::addColumn<bool>("kept");
        QTest::newRow("menu item, own caption") << LinkedKind::MenuItem << "Open1"
                                                << "Открыть" << true;
        QTest::newRow("menu item, empty caption") << LinkedKind::MenuItem << "Open1"
                                                  << "" << false;
        // The two kinds part here: a menu item keeps a caption equal to its name, while a tool
        // button whose caption matches its name gives it up.
        QTest::newRow("menu item, caption equal to its name") << LinkedKind::MenuItem << "Open1"
                                                              << "Open1" << true;
        QTest::newRow("tool button, own caption") << LinkedKind::ToolButton << "ToolButton1"
                                                  << "Выход" << true;
        QTest::newRow("tool button, caption equal to its name")
            << LinkedKind::ToolButton << "ToolButton1"
            << "ToolButton1" << false;
        QTest::newRow("tool button, empty caption") << LinkedKind::ToolButton << "ToolButton1"
                                                    << "" << false;
        QTest::newRow("tool button, leading blank is its own")
            << LinkedKind::ToolButton << "ToolButton6"
            << " Вырезать" << true;
    }
    void caption()
    {
        QFETCH(LinkedKind, kind);
        QFETCH(QString, name);
        QFETCH(QString, declared);
        QFETCH(bool, kept);
        DeclaredValues values;
        values.caption = declared;
        const OwnValues own = ownValues(kind, name, values);
        QCOMPARE(own.caption.has_value(), kept);
        // The optional is read only where a caption is expected, since dereferencing an empty one
        // is undefined.
        if (kept)
            QCOMPARE(*own.caption, declared);
    }

    void defaultsFollowTheCommand()
    {
        const OwnValues own = ownValues(LinkedKind::MenuItem, "Cut1", DeclaredValues{});
        QVERIFY(!own.caption && !own.hint && !own.imageIndex && !own.shortCut);
        QVERIFY(!own.enabled && !own.visible && !own.checked);
    }

    void ownValuesAreKept()
    {
        DeclaredValues declared;
        declared.hint = "Удалить";
        declared.imageIndex = 7;
        declared.shortCut = keycode::Delete;
        // False is a value to keep, not an absence: the result has to hold false, where an
        // undeclared value gives an empty optional.
        declared.enabled = false;
        declared.visible = false;
        declared.checked = true;
        const OwnValues own = ownValues(LinkedKind::MenuItem, "N2", declared);
        QCOMPARE(own.hint, std::optional<QString>("Удалить"));
        QCOMPARE(own.imageIndex, std::optional<int>(7));
        QCOMPARE(own.shortCut, std::optional<ShortCut>(keycode::Delete));
        QCOMPARE(own.enabled, std::optional<bool>(false));
        QCOMPARE(own.visible, std::optional<bool>(false));
        QCOMPARE(own.checked, std::optional<bool>(true));
    }

    void toolButtonNeverKeepsAShortcut()
    {
        DeclaredValues declared;
        declared.shortCut = scCtrl | 'X';
        QVERIFY(!ownValues(LinkedKind::ToolButton, "ToolButton6", declared).shortCut);
    }
};

QTEST_GUILESS_MAIN(TestLinkRule)
#include "tst_linkrule.moc"
