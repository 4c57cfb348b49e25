// What a screen reader is told of the main window, the About box and the error box: the
// toolkit's accessible interfaces of our controls; and what it reads of the text area.
#include "commands/menu.h"
#include "fixture.h"
#include "shell/accessibletext.h"
#include "shell/messagetext.h"
#include "shell/panel.h"
#include "shell/statusbar.h"
#include "shell/toolbar.h"
#include "testfont.h"
#include "textview/textview.h"

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

using namespace corvalen;

namespace {

QAccessibleInterface *of(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// A text view wrapped at a number of columns of the fixed-pitch test font.
struct WrappedView {
    TextView view{QStringLiteral("Memo1")};
    WrappedView(const QString &text, int columns)
    {
        view.setFont(testFont());
        const QFontMetricsF metrics(testFont());
        const int frame = view.frameWidth() * 2 + 8; // frame and text margins
        view.resize(int(columns * metrics.horizontalAdvance(u'x') + frame + 1),
                    int(6 * metrics.height() + frame + 1));
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
        view.setText(text);
        view.setSelection(0, 0);
    }
    QAccessibleTextInterface *text() { return of(&view)->textInterface(); }
};

enum class Side { At, Before, After };

// What a reader reads: the unit's text with its start and end.
QString unitOf(QAccessibleTextInterface *text, Side side, int offset,
               QAccessible::TextBoundaryType type)
{
    int start = -2;
    int end = -2;
    QString unit;
    switch (side) {
    case Side::At:
        unit = text->textAtOffset(offset, type, &start, &end);
        break;
    case Side::Before:
        unit = text->textBeforeOffset(offset, type, &start, &end);
        break;
    case Side::After:
        unit = text->textAfterOffset(offset, type, &start, &end);
        break;
    }
    return QStringLiteral("%1 %2-%3").arg(unit).arg(start).arg(end);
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
    void textUnits_data();
    void textUnits();
    void wrappedLines();
    void oneAttributeRun();
    void lineEdits();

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

void TestAccessibility::textUnits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<Side>("side");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("unit");

    const QString lines = QStringLiteral("Hello world\nSecond line here");
    const int c = QAccessible::CharBoundary, w = QAccessible::WordBoundary,
              l = QAccessible::LineBoundary, s = QAccessible::SentenceBoundary,
              p = QAccessible::ParagraphBoundary;
    const struct {
        const char *name;
        QString text;
        int type;
        Side side;
        int offset;
        const char *unit;
    } rows[] = {
        // A line is read whole, its line break with it, also at its end and at the text's end.
        {"line at start", lines, l, Side::At, 0, "Hello world\n 0-12"},
        {"line at its line break", lines, l, Side::At, 11, "Hello world\n 0-12"},
        {"last line", lines, l, Side::At, 12, "Second line here 12-28"},
        {"last line at the end", lines, l, Side::At, 28, "Second line here 12-28"},
        {"line before", lines, l, Side::Before, 20, "Hello world\n 0-12"},
        {"no line before the first", lines, l, Side::Before, 3, " 0-0"},
        {"line after", lines, l, Side::After, 4, "Second line here 12-28"},
        {"no line after the last", lines, l, Side::After, 20, " 28-28"},
        {"empty last line", QStringLiteral("one\n"), l, Side::At, 4, " 4-4"},
        // A word runs to the next stop of Ctrl+Right, its blanks with it: where Ctrl+Right
        // lands, the word it passed over ends.
        {"word with its blank", lines, w, Side::At, 0, "Hello  0-6"},
        {"word from its blank", lines, w, Side::At, 5, "Hello  0-6"},
        {"word before a line break", lines, w, Side::At, 8, "world 6-11"},
        {"line break as a word", lines, w, Side::At, 11, "\n 11-12"},
        {"last word at the end", lines, w, Side::At, 28, "here 24-28"},
        {"word before", lines, w, Side::Before, 6, "Hello  0-6"},
        {"word before at the end", lines, w, Side::Before, 28, "line  19-24"},
        {"no word before the first", lines, w, Side::Before, 2, " 0-0"},
        {"word after", lines, w, Side::After, 0, "world 6-11"},
        {"no word after the last", lines, w, Side::After, 25, " 28-28"},
        {"punctuation stops", QStringLiteral("Hello, world"), w, Side::At, 5, ",  5-7"},
        {"blanks at a line's start", QStringLiteral("  Hello"), w, Side::At, 0, "   0-2"},
        // A character is a grapheme cluster; there is none at the end.
        {"character", lines, c, Side::At, 4, "o 4-5"},
        {"line break character", lines, c, Side::At, 11, "\n 11-12"},
        {"no character at the end", lines, c, Side::At, 28, " 28-28"},
        {"character before the end", lines, c, Side::Before, 28, "e 27-28"},
        {"no character before the start", lines, c, Side::Before, 0, " 0-0"},
        {"character after", lines, c, Side::After, 10, "\n 11-12"},
        {"no character after the last", lines, c, Side::After, 27, " 28-28"},
        {"combining mark", QStringLiteral("e\u0301t"), c, Side::At, 0, "e\u0301 0-2"},
        {"combining mark before", QStringLiteral("e\u0301t"), c, Side::Before, 2, "e\u0301 0-2"},
        {"surrogate pair", QStringLiteral("a\U0001F600b"), c, Side::At, 1, "\U0001F600 1-3"},
        // Sentences and paragraphs end after their line break.
        {"sentence", QStringLiteral("One. Two.\nThree"), s, Side::At, 6, "Two.\n 5-10"},
        {"first sentence", QStringLiteral("One. Two.\nThree"), s, Side::At, 0, "One.  0-5"},
        {"sentence after", QStringLiteral("One. Two.\nThree"), s, Side::After, 6, "Three 10-15"},
        {"paragraph", QStringLiteral("One. Two.\nThree"), p, Side::At, 3, "One. Two.\n 0-10"},
        // Outside the text: no unit.
        {"before the text", lines, l, Side::At, -1, " -1--1"},
        {"after the text", lines, w, Side::After, 29, " -1--1"},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.text << row.type << row.side << row.offset
                                << QString::fromUtf8(row.unit);
}

void TestAccessibility::textUnits()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(Side, side);
    QFETCH(int, offset);
    QFETCH(QString, unit);
    WrappedView f(text, 40);
    QCOMPARE(unitOf(f.text(), side, offset, QAccessible::TextBoundaryType(type)), unit);
}

// Lines are the lines on screen; at a wrap the caret's line is the one it is drawn on.
void TestAccessibility::wrappedLines()
{
    WrappedView f(QStringLiteral("aaaa bbbb cccc dddd\nend"), 10);
    QAccessibleTextInterface *text = f.text();
    const auto line = QAccessible::LineBoundary;
    QCOMPARE(unitOf(text, Side::At, 3, line), QStringLiteral("aaaa bbbb  0-10"));
    QCOMPARE(unitOf(text, Side::At, 10, line), QStringLiteral("cccc dddd\n 10-20"));
    QCOMPARE(unitOf(text, Side::After, 3, line), QStringLiteral("cccc dddd\n 10-20"));
    QCOMPARE(unitOf(text, Side::Before, 12, line), QStringLiteral("aaaa bbbb  0-10"));
    // A word longer than the line is broken inside: End puts the caret at the end of the
    // first line, which is the second line's start, and the caret's line is still the first.
    f.view.setText(QStringLiteral("abcdefghijklmno\nend"));
    f.view.setSelection(0, 0);
    QTest::keyClick(&f.view, Qt::Key_End);
    QCOMPARE(text->cursorPosition(), 10);
    QCOMPARE(unitOf(text, Side::At, 10, line), QStringLiteral("abcdefghij 0-10"));
    QCOMPARE(unitOf(text, Side::After, 10, line), QStringLiteral("klmno\n 10-16"));
    QTest::keyClick(&f.view, Qt::Key_Down);
    QCOMPARE(unitOf(text, Side::At, text->cursorPosition(), line), QStringLiteral("klmno\n 10-16"));
}

// Readers cut what they speak into attribute runs: the text has one, all of it, wherever
// they ask.
void TestAccessibility::oneAttributeRun()
{
    WrappedView f(QStringLiteral("Hello world\nSecond"), 40);
    for (int offset : {0, 5, 10, 11, 18}) {
        int start = -1;
        int end = -1;
        QCOMPARE(f.text()->attributes(offset, &start, &end), QString());
        QCOMPARE(start, 0);
        QCOMPARE(end, 18);
    }
}

// The toolkit's line edits, the file dialog's name among them, read whole too.
void TestAccessibility::lineEdits()
{
    QLineEdit edit(QStringLiteral("untitled.txt"));
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QAccessibleTextInterface *text = of(&edit)->textInterface();
    QVERIFY(text);
    int start = -1;
    int end = -1;
    QCOMPARE(text->attributes(4, &start, &end), QString());
    QCOMPARE(std::pair(start, end), std::pair(0, 12));
    QCOMPARE(unitOf(text, Side::At, 3, QAccessible::LineBoundary),
             QStringLiteral("untitled.txt 0-12"));
    QCOMPARE(unitOf(text, Side::At, 12, QAccessible::WordBoundary), QStringLiteral("txt 9-12"));
    QCOMPARE(unitOf(text, Side::Before, 12, QAccessible::CharBoundary), QStringLiteral("t 11-12"));
    QCOMPARE(of(&edit)->text(QAccessible::Value), QStringLiteral("untitled.txt"));
    // Where a character is drawn, and back.
    const QRect rect = text->characterRect(4);
    QVERIFY(rect.isValid());
    QCOMPARE(text->offsetAtPoint(rect.center()), 4);
    text->setSelection(0, 0, 8);
    QCOMPARE(edit.selectedText(), QStringLiteral("untitled"));
    QCOMPARE(text->selectionCount(), 1);
    of(&edit)->editableTextInterface()->replaceText(8, 12, QStringLiteral(".md"));
    QCOMPARE(edit.text(), QStringLiteral("untitled.md"));

    // A password reads as nothing.
    edit.setEchoMode(QLineEdit::Password);
    QCOMPARE(text->text(0, 4), QString());
    QCOMPARE(unitOf(text, Side::At, 3, QAccessible::LineBoundary), QStringLiteral(" -1--1"));
    QVERIFY(of(&edit)->state().passwordEdit);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
