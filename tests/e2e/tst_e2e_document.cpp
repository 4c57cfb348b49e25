// A document's way through the program as a user goes it: typed, saved through the save
// dialog, emptied, opened again, and the program left with Esc; with the bytes on disk
// checked against the CP1251 code page that a Russian locale selects.
#include "scenario.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace e2e;

namespace {

// Latin and Cyrillic letters, Ё and ё (outside the А-я block), the numero sign, the euro
// sign (0x88 in CP1251) and ß, which CP1251 lacks.
const QString typedText = QStringLiteral("Hello, Мир!\nЁлка ёж №5 €\nß");
// Byte values from the CP1251 table of iconv: А-Я 0xC0-0xDF, а-я 0xE0-0xFF, Ё 0xA8,
// ё 0xB8, № 0xB9, € 0x88; a character outside the page is written as "?".
const QByteArray typedBytes("Hello, \xCC\xE8\xF0!\r\n"
                            "\xA8\xEB\xEA\xE0 \xB8\xE6 \xB9"
                            "5 \x88\r\n"
                            "?");

// Every file and folder under root, hidden ones too, by their paths in it.
QStringList everythingUnder(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class DocumentTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { E2E_SKIP_UNLESS_TOOLS_INSTALLED(); }
    void init();
    void cleanup();

    void typedTextIsSavedInTheCodePage();
    void newEmptiesAndOpenBringsTheFileBack();
    void openedFileIsSavedWithCrLf();
    void missingFileIsReportedAndTheDocumentStays();
    void saveIntoAMissingFolderIsReported();
    void escapeEndsTheProgramAtOnce();
    void homeGetsNothingButTheSavedFile();

private:
    Session s;
};

void DocumentTest::init()
{
    // That test starts the program itself, once it has looked at HOME.
    if (qstrcmp(QTest::currentTestFunction(), "homeGetsNothingButTheSavedFile") == 0)
        QVERIFY2(s.prepare(true), qPrintable(s.error()));
    else
        QVERIFY2(s.start(), qPrintable(s.error()));
}

void DocumentTest::cleanup()
{
    if (QTest::currentTestFailed() && s.desktop)
        s.shot(QStringLiteral("failed"));
    s.stop();
}

void DocumentTest::typedTextIsSavedInTheCodePage()
{
    QVERIFY2(s.type(typedText), qPrintable(s.error()));

    // A name without extension gets ".txt"; the file holds CP1251 with CR LF and no line
    // break added at its end.
    const auto saved = s.saveAs(QStringLiteral("notes"), QStringLiteral("notes.txt"));
    QVERIFY2(saved, qPrintable(s.error()));
    QCOMPARE(describeBytes(saved), describeBytes(typedBytes));

    // The status bar now names the file by its full path; the caption stays as it was.
    QVERIFY2(!s.waitForPathInStatusBar().isNull(), qPrintable(s.error()));
    QCOMPARE(s.app->title(), MainTitle);
    QVERIFY2(s.shot(QStringLiteral("saved")), qPrintable(s.error()));

    // The document has its file now: Save writes there at once, no dialog.
    QVERIFY2(s.type(QStringLiteral(" да")), qPrintable(s.error()));
    const auto again = s.save(QStringLiteral("notes.txt"));
    QVERIFY2(again, qPrintable(s.error()));
    QCOMPARE(describeBytes(again), describeBytes(typedBytes + " \xE4\xE0"));
    QCOMPARE(QDir(s.dir()).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
}

void DocumentTest::newEmptiesAndOpenBringsTheFileBack()
{
    QVERIFY2(s.type(QStringLiteral("Первая строка\nsecond line\n")), qPrintable(s.error()));
    const auto first = s.saveAs(QStringLiteral("first.txt"));
    QVERIFY2(first, qPrintable(s.error()));
    // The final line break survives: the text ends in an empty line.
    QCOMPARE(describeBytes(first),
             describeBytes("\xCF\xE5\xF0\xE2\xE0\xFF \xF1\xF2\xF0\xEE\xEA\xE0\r\n"
                           "second line\r\n"));
    const QImage firstBar = s.waitForPathInStatusBar();
    QVERIFY2(!firstBar.isNull(), qPrintable(s.error()));

    // New: empty text, "untitled.txt" again, so Save asks for a name once more.
    QVERIFY2(s.key(QStringLiteral("ctrl+n")), qPrintable(s.error()));
    QVERIFY2(s.waitForStatusBar(s.untitledBar(), QStringLiteral("\"untitled.txt\" after New")),
             qPrintable(s.error()));
    QVERIFY2(s.shot(QStringLiteral("new")), qPrintable(s.error()));
    const auto empty = s.saveAs(QStringLiteral("empty.txt"));
    QVERIFY2(empty, qPrintable(s.error()));
    QCOMPARE(describeBytes(empty), describeBytes(QByteArray()));

    // Open brings the text and the name back; Save after Open writes to that file without
    // asking, here recreating it after it was deleted.
    QVERIFY2(s.key(QStringLiteral("ctrl+o")), qPrintable(s.error()));
    QVERIFY2(s.answerFileDialog(OpenTitle, QStringLiteral("first.txt")), qPrintable(s.error()));
    QVERIFY2(s.waitForStatusBar(firstBar, QStringLiteral("first.txt's path after Open")),
             qPrintable(s.error()));
    QVERIFY2(s.shot(QStringLiteral("opened")), qPrintable(s.error()));
    const auto reopened = s.save(QStringLiteral("first.txt"));
    QVERIFY2(reopened, qPrintable(s.error()));
    QCOMPARE(describeBytes(reopened), describeBytes(first));
    QCOMPARE(describeBytes(fileBytes(s.path(QStringLiteral("empty.txt")))),
             describeBytes(QByteArray()));
}

void DocumentTest::openedFileIsSavedWithCrLf()
{
    // A file from elsewhere: LF line breaks, one CR LF, CP1251 letters.
    const QByteArray original("\xD1\xF2\xF0\xEE\xEA\xE0 1\nline 2\r\n\xB8\xE6\n");
    QVERIFY(writeFile(s.path(QStringLiteral("lf.txt")), original));

    QVERIFY2(s.key(QStringLiteral("ctrl+o")), qPrintable(s.error()));
    QVERIFY2(s.answerFileDialog(OpenTitle, QStringLiteral("lf.txt")), qPrintable(s.error()));

    // The text area holds the decoded letters: copied, they reach the clipboard as UTF-8.
    QVERIFY2(s.key(QStringLiteral("ctrl+a ctrl+c")), qPrintable(s.error()));
    const QString expected = QStringLiteral("Строка 1\nline 2\nёж\n");
    QVERIFY2(s.desktop->waitFor([&] { return s.desktop->clipboardText() == expected; },
                                QStringLiteral("the opened text on the clipboard")),
             qPrintable(s.desktop->error() + QStringLiteral("; clipboard: ") +
                        s.desktop->clipboardText().value_or(QStringLiteral("(none)"))));
    QVERIFY2(s.shot(QStringLiteral("opened")), qPrintable(s.error()));

    // Saved unchanged: every line break is CR LF now, nothing else differs.
    const auto saved = s.save(QStringLiteral("lf.txt"));
    QVERIFY2(saved, qPrintable(s.error()));
    QCOMPARE(describeBytes(saved),
             describeBytes("\xD1\xF2\xF0\xEE\xEA\xE0 1\r\nline 2\r\n\xB8\xE6\r\n"));
}

void DocumentTest::missingFileIsReportedAndTheDocumentStays()
{
    QVERIFY2(s.type(QStringLiteral("keep")), qPrintable(s.error()));
    QVERIFY2(s.saveAs(QStringLiteral("keep.txt")), qPrintable(s.error()));
    const QImage keptBar = s.waitForPathInStatusBar();
    QVERIFY2(!keptBar.isNull(), qPrintable(s.error()));

    // The open dialog takes a name that does not exist; loading it then fails.
    QVERIFY2(s.key(QStringLiteral("ctrl+o")), qPrintable(s.error()));
    QVERIFY2(s.fillFileDialog(OpenTitle, QStringLiteral("missing.txt")), qPrintable(s.error()));
    const WindowId box = s.waitForErrorBox();
    QVERIFY2(box, qPrintable(s.error()));
    QVERIFY2(s.shot(QStringLiteral("error-box")), qPrintable(s.error()));

    // OK, the default button, takes Return; then the main window works on with the
    // document as it was: its text, its name, its file.
    QVERIFY(s.desktop->key(QStringLiteral("Return")));
    QVERIFY2(s.app->waitUntilGone(box), qPrintable(s.app->error()));
    QVERIFY2(s.backToTheText(QStringLiteral("the error box")), qPrintable(s.error()));
    QVERIFY2(s.waitForStatusBar(keptBar, QStringLiteral("keep.txt's path")), qPrintable(s.error()));
    QVERIFY2(s.type(QStringLiteral(" ещё")), qPrintable(s.error()));
    const auto saved = s.save(QStringLiteral("keep.txt"));
    QVERIFY2(saved, qPrintable(s.error()));
    QCOMPARE(describeBytes(saved), describeBytes("keep \xE5\xF9\xB8"));
    QVERIFY(!QFile::exists(s.path(QStringLiteral("missing.txt"))));
}

void DocumentTest::saveIntoAMissingFolderIsReported()
{
    QVERIFY2(s.type(QStringLiteral("текст")), qPrintable(s.error()));
    const QString target = s.path(QStringLiteral("no-such-folder/lost.txt"));
    QVERIFY2(s.key(QStringLiteral("ctrl+s")), qPrintable(s.error()));
    QVERIFY2(s.fillFileDialog(SaveTitle, target), qPrintable(s.error()));
    const WindowId box = s.waitForErrorBox();
    QVERIFY2(box, qPrintable(s.error()));
    QVERIFY2(s.shot(QStringLiteral("error-box")), qPrintable(s.error()));

    // Nothing was written and the document is still untitled: Save asks for a name again.
    QVERIFY(s.desktop->key(QStringLiteral("Return")));
    QVERIFY2(s.app->waitUntilGone(box), qPrintable(s.app->error()));
    QVERIFY2(s.backToTheText(QStringLiteral("the error box")), qPrintable(s.error()));
    QVERIFY2(s.waitForStatusBar(s.untitledBar(), QStringLiteral("\"untitled.txt\"")),
             qPrintable(s.error()));
    QCOMPARE(QDir(s.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    const auto saved = s.saveAs(QStringLiteral("found.txt"));
    QVERIFY2(saved, qPrintable(s.error()));
    QCOMPARE(describeBytes(saved), describeBytes("\xF2\xE5\xEA\xF1\xF2"));
}

void DocumentTest::escapeEndsTheProgramAtOnce()
{
    QVERIFY2(s.type(QStringLiteral("не сохранено")), qPrintable(s.error()));
    QVERIFY2(s.key(QStringLiteral("Escape")), qPrintable(s.error()));

    // No question about the unsaved text: a box would keep the program running.
    QVERIFY2(s.app->waitForExit(), qPrintable(s.app->error()));
    QVERIFY2(!s.app->crashed(), s.app->standardError().constData());
    QCOMPARE(s.app->exitCode(), 0);
    QCOMPARE(QDir(s.dir()).entryList(QDir::Files), QStringList());
}

// A session that goes through both file dialogs and saves leaves nothing in a fresh HOME but
// the saved file: no settings, history or state of the dialogs for a next run, and, with no
// session bus in the environment, no bus of its own (libdbus would start one and note its
// address under HOME). Caches of the libraries (fonts) are theirs.
void DocumentTest::homeGetsNothingButTheSavedFile()
{
    const QStringList before = everythingUnder(s.home());
    QCOMPARE(before, QStringList{QStringLiteral("documents")});
    QVERIFY2(s.launch(), qPrintable(s.error()));

    QVERIFY2(s.type(QStringLiteral("one")), qPrintable(s.error()));
    QVERIFY2(s.saveAs(QStringLiteral("kept.txt")), qPrintable(s.error()));
    QVERIFY2(s.key(QStringLiteral("ctrl+n")), qPrintable(s.error()));
    QVERIFY2(s.key(QStringLiteral("ctrl+o")), qPrintable(s.error()));
    QVERIFY2(s.answerFileDialog(OpenTitle, QStringLiteral("kept.txt")), qPrintable(s.error()));
    // The caret is at the start of the opened text.
    QVERIFY2(s.key(QStringLiteral("ctrl+End")), qPrintable(s.error()));
    QVERIFY2(s.type(QStringLiteral(" two")), qPrintable(s.error()));
    // Save As on a document that has its file: the dialog once more, the same name.
    QVERIFY2(s.key(QStringLiteral("ctrl+w")), qPrintable(s.error()));
    QVERIFY2(s.answerFileDialog(SaveTitle, QStringLiteral("kept.txt")), qPrintable(s.error()));
    QVERIFY2(s.desktop->waitFor(
                 [&] { return fileBytes(s.path(QStringLiteral("kept.txt"))) == "one two"; },
                 QStringLiteral("kept.txt to hold both words")),
             qPrintable(s.desktop->error()));
    QVERIFY2(s.key(QStringLiteral("Escape")), qPrintable(s.error()));
    QVERIFY2(s.app->waitForExit(), qPrintable(s.app->error()));
    QCOMPARE(s.app->exitCode(), 0);

    QStringList added;
    for (const QString &entry : everythingUnder(s.home()))
        if (!before.contains(entry) && entry != QStringLiteral(".cache") &&
            !entry.startsWith(QStringLiteral(".cache/fontconfig")) &&
            !entry.startsWith(QStringLiteral(".cache/mesa_shader_cache")))
            added << entry;
    QVERIFY2(added == QStringList{QStringLiteral("documents/kept.txt")},
             qPrintable(QStringLiteral("added under HOME: ") + added.join(QStringLiteral(", "))));
}

QTEST_GUILESS_MAIN(DocumentTest)
#include "tst_e2e_document.moc"
