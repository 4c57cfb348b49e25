/*
 * Checks the path and filter rules of the file dialogs on plain strings. Qt Test calls each slot
 * ending in _data first, then the slot of the same name once per row. No row needs a real folder,
 * since a callback answers whether one exists.
 */
#include "document/dialogrules.h"

#include <QTest>

using namespace corvalen;

class TestDialogRules : public QObject {
    Q_OBJECT
private slots:
    void folderPart_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("placeholder has none") << "untitled.txt"
                                              << "";
        // The folder keeps its final slash, so that "/a.txt" gives "/" and not "", the answer for
        // a name with no folder.
        QTest::newRow("full path") << "/home/u/notes/a.txt"
                                   << "/home/u/notes/";
        QTest::newRow("root") << "/a.txt"
                              << "/";
        QTest::newRow("backslash and colon are name characters") << "/tmp/a\\b:c.txt"
                                                                 << "/tmp/";
        QTest::newRow("empty") << ""
                               << "";
    }
    void folderPart()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(corvalen::folderPart(path), folder);
    }

    void startFolder_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("initialDir");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QString>("start");
        QTest::newRow("folder of the name that exists") << "/d/a.txt"
                                                        << "/i" << true << "/d/";
        // The callback's false would hold for "/i" too, so the initial folder is taken even when
        // it is not known to exist.
        QTest::newRow("folder gone: initial folder") << "/d/a.txt"
                                                     << "/i" << false << "/i";
        // The callback says true here, yet an empty folder part must not count as a folder found.
        QTest::newRow("no folder, no initial folder: working folder") << "untitled.txt"
                                                                      << "" << true << "/cwd";
        QTest::newRow("no name at all") << ""
                                        << "" << true << "/cwd";
    }
    void startFolder()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, initialDir);
        QFETCH(bool, folderExists);
        QFETCH(QString, start);
        QCOMPARE(corvalen::startFolder(fileName, initialDir, "/cwd",
                                       [&](const QString &) { return folderExists; }),
                 start);
    }

    void filters()
    {
        QCOMPARE(parseFilter("Text Files (*.txt)|All Files (*)"),
                 (QStringList{"Text Files (*.txt)", "All Files (*)"}));
        // An empty string gives no filters, where a plain QString::split would give one empty
        // entry.
        QCOMPARE(parseFilter(""), QStringList());
        QCOMPARE(parseFilter("*.log"), QStringList{"*.log"});
    }
};

QTEST_GUILESS_MAIN(TestDialogRules)
#include "tst_dialogrules.moc"
