// Editing through the real X clipboard: text another program offers is pasted with Ctrl+V,
// Ctrl+A with Ctrl+C and Ctrl+X hand the text to other programs, Delete removes without
// touching the clipboard. What the text area holds is read back from the saved file.
#include "scenario.h"

#include <QTest>

using namespace e2e;

namespace {

const QString docName = QStringLiteral("edit.txt");

// Where the Cut, Copy and Paste buttons start in the toolbar.
constexpr int cutButton = 104;
constexpr int copyButton = 127;
constexpr int pasteButton = 150;

} // namespace

class EditingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { E2E_SKIP_UNLESS_TOOLS_INSTALLED(); }
    void init();
    void cleanup();

    void pasteInsertsTheClipboardText();
    void copyAndCutHandTheTextToOtherPrograms();
    void withoutSelectionCopyAndCutLeaveTheClipboard();
    void deleteRemovesWithoutTheClipboard_data();
    void deleteRemovesWithoutTheClipboard();
    void buttonsFollowTheSelectionAndTheClipboard();
    void primarySelectionBothWays();

private:
    // Gives the document its file, so that every later Ctrl+S writes it without a dialog.
    void nameDocument();
    QString savedText();
    bool waitForClipboard(const QString &expected);

    Session s;
};

void EditingTest::init()
{
    QVERIFY2(s.start(), qPrintable(s.error()));
}

void EditingTest::cleanup()
{
    if (QTest::currentTestFailed() && s.desktop)
        s.shot(QStringLiteral("failed"));
    s.stop();
}

void EditingTest::nameDocument()
{
    QVERIFY2(s.saveAs(docName), qPrintable(s.error()));
}

// The document as saved, decoded from CP1251 (only the letters the scenarios use).
QString EditingTest::savedText()
{
    const std::optional<QByteArray> bytes = s.save(docName);
    if (!bytes)
        return QStringLiteral("(not saved: %1)").arg(s.error());
    QString text;
    for (const char c : *bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0xC0)
            text += QChar(0x410 + (u - 0xC0)); // А-я
        else if (u == 0xA8)
            text += QChar(0x401); // Ё
        else if (u == 0xB8)
            text += QChar(0x451); // ё
        else if (u < 0x80)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0'));
    }
    return text;
}

bool EditingTest::waitForClipboard(const QString &expected)
{
    return s.desktop->waitFor([&] { return s.desktop->clipboardText() == expected; },
                              QStringLiteral("the clipboard to hold \"%1\"").arg(expected));
}

void EditingTest::pasteInsertsTheClipboardText()
{
    nameDocument();
    QVERIFY2(s.desktop->setClipboardText(QStringLiteral("Вставка ёж\npaste")),
             qPrintable(s.desktop->error()));

    QVERIFY2(s.type(QStringLiteral("<")), qPrintable(s.error()));
    QVERIFY2(s.key(QStringLiteral("ctrl+v")), qPrintable(s.error()));
    QVERIFY2(s.type(QStringLiteral(">")), qPrintable(s.error()));
    QVERIFY2(s.shot(QStringLiteral("pasted")), qPrintable(s.error()));
    QCOMPARE(savedText(), QStringLiteral("<Вставка ёж\r\npaste>"));

    // With everything selected, Paste replaces it.
    QVERIFY2(s.key(QStringLiteral("ctrl+a ctrl+v")), qPrintable(s.error()));
    QCOMPARE(savedText(), QStringLiteral("Вставка ёж\r\npaste"));

    // A picture is no text: Ctrl+V does nothing.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY2(s.desktop->setClipboardImage(picture), qPrintable(s.desktop->error()));
    QVERIFY2(s.key(QStringLiteral("ctrl+v")), qPrintable(s.error()));
    QCOMPARE(savedText(), QStringLiteral("Вставка ёж\r\npaste"));
}

void EditingTest::copyAndCutHandTheTextToOtherPrograms()
{
    nameDocument();
    const QString typed = QStringLiteral("Копия copy\nвторая строка");
    QVERIFY2(s.type(typed), qPrintable(s.error()));

    // Ctrl+A selects over all lines; Ctrl+C leaves the text as it is.
    QVERIFY2(s.key(QStringLiteral("ctrl+a ctrl+c")), qPrintable(s.error()));
    QVERIFY2(waitForClipboard(typed), qPrintable(s.desktop->error()));
    QVERIFY2(s.shot(QStringLiteral("copied")), qPrintable(s.error()));
    QCOMPARE(savedText(), QStringLiteral("Копия copy\r\nвторая строка"));

    // Ctrl+X takes part of it: the first line, selected with Shift+Down from the start.
    QVERIFY2(s.key(QStringLiteral("ctrl+Home shift+Down ctrl+x")), qPrintable(s.error()));
    QVERIFY2(waitForClipboard(QStringLiteral("Копия copy\n")), qPrintable(s.desktop->error()));
    QCOMPARE(savedText(), QStringLiteral("вторая строка"));

    // And it comes back with Ctrl+V, at the end.
    QVERIFY2(s.key(QStringLiteral("ctrl+End ctrl+v")), qPrintable(s.error()));
    QCOMPARE(savedText(), QStringLiteral("вторая строкаКопия copy\r\n"));
}

void EditingTest::withoutSelectionCopyAndCutLeaveTheClipboard()
{
    nameDocument();
    QVERIFY2(s.desktop->setClipboardText(QStringLiteral("чужой")), qPrintable(s.desktop->error()));
    QVERIFY2(s.type(QStringLiteral("текст")), qPrintable(s.error()));

    // Nothing selected: the keys are used up, nothing reaches the clipboard or the text.
    // The save after them shows they have been handled.
    QVERIFY2(s.key(QStringLiteral("ctrl+c ctrl+x")), qPrintable(s.error()));
    QCOMPARE(savedText(), QStringLiteral("текст"));
    QCOMPARE(s.desktop->clipboardText(), QStringLiteral("чужой"));
}

void EditingTest::primarySelectionBothWays()
{
    using Selection = Desktop::Selection;
    nameDocument();
    QVERIFY2(s.desktop->setClipboardText(QStringLiteral("чужой")), qPrintable(s.desktop->error()));
    QVERIFY2(s.type(QStringLiteral("Выбор select")), qPrintable(s.error()));

    // What is selected is offered as the primary selection; the clipboard stays as it was.
    QVERIFY2(s.key(QStringLiteral("shift+Home")), qPrintable(s.error()));
    QVERIFY2(s.desktop->waitFor(
                 [&] {
                     return s.desktop->clipboardText(Selection::Primary) ==
                            QStringLiteral("Выбор select");
                 },
                 QStringLiteral("the selection as the primary selection")),
             qPrintable(s.desktop->error()));
    QCOMPARE(s.desktop->clipboardText(), QStringLiteral("чужой"));

    // The middle button pastes another program's primary selection where it is pressed: below
    // the one line, that is at its end.
    QVERIFY2(s.desktop->setClipboardText(QStringLiteral("средняя"), Selection::Primary),
             qPrintable(s.desktop->error()));
    const QRect client = s.app->geometry();
    QVERIFY2(s.desktop->click(client.center(), 2), qPrintable(s.desktop->error()));
    QCOMPARE(savedText(), QStringLiteral("Выбор selectсредняя"));
    QCOMPARE(s.desktop->clipboardText(), QStringLiteral("чужой"));
}

void EditingTest::deleteRemovesWithoutTheClipboard_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("left");

    QTest::newRow("all selected") << QStringLiteral("ctrl+a Delete") << QString();
    QTest::newRow("selection in a line")
        << QStringLiteral("ctrl+Home shift+Right shift+Right Delete")
        << QStringLiteral("ин\r\nдва");
    QTest::newRow("no selection: the character after the caret")
        << QStringLiteral("ctrl+Home Delete") << QStringLiteral("дин\r\nдва");
    QTest::newRow("no selection at the end: nothing")
        << QStringLiteral("ctrl+End Delete") << QStringLiteral("один\r\nдва");
    QTest::newRow("line break") << QStringLiteral("ctrl+Home End Delete")
                                << QStringLiteral("одиндва");
}

void EditingTest::deleteRemovesWithoutTheClipboard()
{
    QFETCH(QString, keys);
    QFETCH(QString, left);

    nameDocument();
    QVERIFY2(s.desktop->setClipboardText(QStringLiteral("keep me")),
             qPrintable(s.desktop->error()));
    QVERIFY2(s.type(QStringLiteral("один\nдва")), qPrintable(s.error()));
    QVERIFY2(s.key(keys), qPrintable(s.error()));
    QCOMPARE(savedText(), left);
    QCOMPARE(s.desktop->clipboardText(), QStringLiteral("keep me"));
}

void EditingTest::buttonsFollowTheSelectionAndTheClipboard()
{
    const auto expect = [this](int button, bool inColour, const char *what) {
        return s.waitForButton(button, inColour, QString::fromLatin1(what));
    };
    // A fresh desktop has an empty clipboard, and an empty text nothing to cut or copy.
    QVERIFY2(expect(cutButton, false, "Cut greyed at start"), qPrintable(s.error()));
    QVERIFY2(expect(copyButton, false, "Copy greyed at start"), qPrintable(s.error()));
    QVERIFY2(expect(pasteButton, false, "Paste greyed at start"), qPrintable(s.error()));

    QVERIFY2(s.type(QStringLiteral("выделить")), qPrintable(s.error()));
    QVERIFY2(s.key(QStringLiteral("shift+Left")), qPrintable(s.error()));
    QVERIFY2(expect(cutButton, true, "Cut enabled by a selection"), qPrintable(s.error()));
    QVERIFY2(expect(copyButton, true, "Copy enabled by a selection"), qPrintable(s.error()));
    QVERIFY2(s.shot(QStringLiteral("selection")), qPrintable(s.error()));
    QVERIFY2(s.key(QStringLiteral("Right")), qPrintable(s.error()));
    QVERIFY2(expect(cutButton, false, "Cut greyed again"), qPrintable(s.error()));
    QVERIFY2(expect(copyButton, false, "Copy greyed again"), qPrintable(s.error()));

    // Another program's text enables Paste with no key pressed here; a picture does not.
    QVERIFY2(s.desktop->setClipboardText(QStringLiteral("x")), qPrintable(s.desktop->error()));
    QVERIFY2(expect(pasteButton, true, "Paste enabled by text"), qPrintable(s.error()));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY2(s.desktop->setClipboardImage(picture), qPrintable(s.desktop->error()));
    QVERIFY2(expect(pasteButton, false, "Paste greyed by a picture"), qPrintable(s.error()));
    QVERIFY2(s.shot(QStringLiteral("picture")), qPrintable(s.error()));
}

QTEST_GUILESS_MAIN(EditingTest)
#include "tst_e2e_editing.moc"
