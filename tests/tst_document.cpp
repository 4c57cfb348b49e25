// The document: its edits told to subscribers, and the revision last loaded or saved.
#include "base/errors.h"
#include "document/codepage.h"
#include "document/document.h"
#include "document/documentfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvalen;

namespace {

using Kind = TextStore::EditKind;

QString describe(const DocumentChange &change)
{
    return QStringLiteral("%1%2 -%3 +%4%5")
        .arg(change.newText ? "new " : "")
        .arg(change.pos)
        .arg(change.removed)
        .arg(change.inserted)
        .arg(change.lineBreaks ? " breaks" : "");
}

// Runs one step on the document: "type POS TEXT", "replace POS LENGTH TEXT", "undo", "redo",
// "set TEXT", "mark", "unmark". "_" in a text stands for a line break.
void run(Document &document, const QString &step)
{
    const QStringList words = step.split(u' ');
    const auto text = [&](int i) {
        return i < words.size() ? QString(words[i]).replace(u'_', u'\n') : QString();
    };
    if (words[0] == u"type")
        document.replace(words[1].toLongLong(), 0, text(2), Kind::Typing);
    else if (words[0] == u"replace")
        document.replace(words[1].toLongLong(), words[2].toLongLong(), text(3));
    else if (words[0] == u"undo")
        document.undo();
    else if (words[0] == u"redo")
        document.redo();
    else if (words[0] == u"set")
        document.setText(text(1));
    else if (words[0] == u"mark")
        document.markSaved();
    else if (words[0] == u"unmark")
        document.setModified(true);
    else
        QFAIL(qPrintable("unknown step " + step));
}

} // namespace

class TestDocument : public QObject {
    Q_OBJECT
private slots:
    // Each change is told once, right after it is made, with where it was and what went and
    // came; a step that changes nothing is not told.
    void changesAreTold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<QString>("result");
        QTest::newRow("typing") << "abc" << QStringList{"type 1 x", "type 2 y"}
                                << QStringList{"1 -0 +1", "2 -0 +1"} << "axybc";
        QTest::newRow("a replace over a line break")
            << "ab_cd" << QStringList{"replace 1 3 XY"} << QStringList{"1 -3 +2 breaks"} << "aXYd";
        QTest::newRow("a line break typed")
            << "ab" << QStringList{"type 1 _"} << QStringList{"1 -0 +1 breaks"} << "a\nb";
        QTest::newRow("undo and redo of a merged run of typing")
            << "abc" << QStringList{"type 3 x", "type 4 y", "undo", "redo"}
            << QStringList{"3 -0 +1", "4 -0 +1", "3 -2 +0", "3 -0 +2"} << "abcxy";
        QTest::newRow("undo of a replace puts back what it took")
            << "one_two" << QStringList{"replace 2 3 Z", "undo"}
            << QStringList{"2 -3 +1 breaks", "2 -1 +3 breaks"} << "one\ntwo";
        QTest::newRow("nothing to do tells nothing")
            << "abc" << QStringList{"replace 1 0", "undo", "redo", "replace 9 2"} << QStringList{}
            << "abc";
        QTest::newRow("a new text tells all of it")
            << "abc" << QStringList{"type 0 x", "set hello_there", "undo"}
            << QStringList{"0 -0 +1", "new 0 -4 +11 breaks"} << "hello\nthere";
    }
    void changesAreTold()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, told);
        QFETCH(QString, result);
        Document document;
        document.setText(QString(text).replace(u'_', u'\n'));
        QStringList seen;
        QString textWhenTold;
        const Document::Subscription subscription =
            document.subscribe([&](const DocumentChange &change) {
                seen << describe(change);
                textWhenTold = document.text().text();
            });
        for (const QString &step : steps)
            run(document, step);
        QCOMPARE(seen, told);
        QCOMPARE(document.text().text(), result);
        if (!told.isEmpty())
            QCOMPARE(textWhenTold, result); // told after the store has changed
    }

    // Subscribers hear in the order they subscribed; one that has gone hears nothing more,
    // also when it goes while a change is being told.
    void subscribersInOrderUntilTheyGo()
    {
        Document document;
        QStringList seen;
        Document::Subscription first =
            document.subscribe([&](const DocumentChange &) { seen << "first"; });
        Document::Subscription third;
        Document::Subscription second = document.subscribe([&](const DocumentChange &) {
            seen << "second";
            third.reset(); // the one after it, in the middle of the telling
        });
        third = document.subscribe([&](const DocumentChange &) { seen << "third"; });
        document.replace(0, 0, u"a");
        QCOMPARE(seen, (QStringList{"first", "second"}));

        seen.clear();
        first.reset();
        document.replace(0, 0, u"b");
        QCOMPARE(seen, QStringList{"second"});

        seen.clear();
        {
            const Document::Subscription moved = std::move(second);
            document.undo();
            QCOMPARE(seen, QStringList{"second"});
        }
        seen.clear();
        document.redo();
        document.setText(QStringLiteral("new"));
        QCOMPARE(seen, QStringList{});
    }

    // Saved: the text is the revision last loaded or saved. The modified flag is the text
    // area's own: set by edits, cleared by a new text, left as it is by a save.
    void savedRevision_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<bool>>("saved");
        QTest::addColumn<QList<bool>>("modified");
        QTest::newRow("an edit and its undo")
            << QStringList{"type 0 x", "undo", "redo"} << QList<bool>{false, true, false}
            << QList<bool>{true, false, true};
        QTest::newRow("saved, then undone and redone back to it")
            << QStringList{"type 0 x", "mark", "undo", "redo"}
            << QList<bool>{false, true, false, true} << QList<bool>{true, true, false, true};
        QTest::newRow("saved after an undo, then redone and undone back to it")
            << QStringList{"type 0 x", "undo", "mark", "redo", "undo"}
            << QList<bool>{false, true, true, false, true}
            << QList<bool>{true, false, false, true, false};
        // Typing on after a save merges into its step: the text saved is gone from the history.
        QTest::newRow("typing on after a save")
            << QStringList{"type 0 x", "mark", "type 1 y", "undo", "redo"}
            << QList<bool>{false, true, false, false, false}
            << QList<bool>{true, true, true, false, true};
        QTest::newRow("the saved revision undone and replaced by another edit")
            << QStringList{"type 0 x", "mark", "undo", "type 0 z", "undo", "redo"}
            << QList<bool>{false, true, false, false, false, false}
            << QList<bool>{true, true, false, true, false, true};
        QTest::newRow("a new text is the saved revision")
            << QStringList{"type 0 x", "set other", "type 0 y", "undo"}
            << QList<bool>{false, true, false, true} << QList<bool>{true, false, true, false};
        QTest::newRow("marked modified")
            << QStringList{"unmark", "type 0 x", "undo"} << QList<bool>{true, false, true}
            << QList<bool>{true, true, true};
    }
    void savedRevision()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<bool>, saved);
        QFETCH(QList<bool>, modified);
        Document document;
        document.setText(QStringLiteral("abc"));
        QVERIFY(document.isSaved());
        QVERIFY(!document.isModified());
        QList<bool> seenSaved;
        QList<bool> seenModified;
        for (const QString &step : steps) {
            run(document, step);
            seenSaved << document.isSaved();
            seenModified << document.isModified();
        }
        QCOMPARE(seenSaved, saved);
        QCOMPARE(seenModified, modified);
    }

    // A file loaded is a new text, saved; a save that has written the file records the
    // revision it wrote, one that failed does not.
    void loadAndSave()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("one\r\ntwo");
        }
        const CodePage &codePage = *CodePage::byName(u"CP1252");
        Document document;
        document.setText(QStringLiteral("before"));
        document.replace(0, 0, u"x");
        QStringList seen;
        const Document::Subscription subscription =
            document.subscribe([&](const DocumentChange &change) { seen << describe(change); });

        QVERIFY_THROWS_EXCEPTION(
            EFOpenError, loadFromFile(document, dir.filePath(QStringLiteral("none")), codePage));
        QCOMPARE(seen, QStringList{});
        QCOMPARE(document.text().text(), QStringLiteral("xbefore"));
        QVERIFY(!document.isSaved());
        QVERIFY(document.isModified());
        QVERIFY(document.canUndo());

        loadFromFile(document, path, codePage);
        QCOMPARE(seen, QStringList{"new 0 -7 +7 breaks"});
        QCOMPARE(document.text().text(), QStringLiteral("one\ntwo"));
        QVERIFY(document.isSaved());
        QVERIFY(!document.isModified());
        QVERIFY(!document.canUndo());

        document.replace(7, 0, u"!");
        QVERIFY(!document.isSaved());
        QVERIFY_THROWS_EXCEPTION(
            Exception,
            saveToFile(document, dir.filePath(QStringLiteral("no/such/folder")), codePage));
        QVERIFY2(!document.isSaved(), "a failed save saved nothing");
        saveToFile(document, path, codePage);
        QVERIFY2(document.isSaved(), "the save wrote this revision");
        QVERIFY2(document.isModified(), "a save leaves the modified flag");
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("one\r\ntwo!"));
        document.undo();
        QVERIFY(!document.isSaved());
        document.redo();
        QVERIFY(document.isSaved());
    }
};

QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"
