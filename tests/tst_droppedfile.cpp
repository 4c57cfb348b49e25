// Which file a drag asks the text area to open: one local file that is no folder, under the
// bytes of its name.
#include "document/filename.h"
#include "textview/droppedfile.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <fcntl.h>
#include <unistd.h>

using namespace corvalen;

// The rows of fileToOpen_data() check which path is chosen, or that none is, while
// nameOpensTheFile() creates a file on disk and checks that the chosen name reaches it.
class TestDroppedFile : public QObject {
    Q_OBJECT
private slots:
    // The folder has to exist on disk: a missing path is still accepted, as the "missing file" row
    // shows, so without mkdir() the "folder" row would test nothing about folders.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("folder")));
    }

    void fileToOpen_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QByteArray>("expected"); // the name's bytes below the folder; "-" none

        QTest::newRow("one file") << QStringList{"file://%1/notes.txt"} << QByteArray("notes.txt");
        QTest::newRow("localhost")
            << QStringList{"file://localhost%1/notes.txt"} << QByteArray("notes.txt");
        QTest::newRow("missing file, for Open to report")
            << QStringList{"file://%1/missing.txt"} << QByteArray("missing.txt");
        QTest::newRow("blank escaped")
            << QStringList{"file://%1/two%20words.txt"} << QByteArray("two words.txt");
        QTest::newRow("UTF-8 name")
            << QStringList{"file://%1/%D0%B4%D0%B0.txt"} << QByteArray("\xD0\xB4\xD0\xB0.txt");
        QTest::newRow("bytes that are not UTF-8")
            << QStringList{"file://%1/bad%E9%FF.txt"} << QByteArray("bad\xE9\xFF.txt");
        QTest::newRow("folder") << QStringList{"file://%1/folder"} << QByteArray("-");
        QTest::newRow("other host")
            << QStringList{"file://elsewhere%1/notes.txt"} << QByteArray("-");
        QTest::newRow("web address")
            << QStringList{"https://example.org/notes.txt"} << QByteArray("-");
        QTest::newRow("two files")
            << QStringList{"file://%1/notes.txt", "file://%1/other.txt"} << QByteArray("-");
    }

    void fileToOpen()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QByteArray, expected);
        QList<QUrl> urls;
        // arg() replaces only the lowest-numbered marker, so %1 becomes the folder's path while
        // the %20 in "two%20words.txt" stays as an escape for QUrl to decode.
        for (const QString &address : addresses)
            urls << QUrl(address.arg(dir_.path()), QUrl::StrictMode);
        QMimeData mime;
        mime.setUrls(urls);
        const std::optional<QString> path = droppedFileToOpen(mime);
        if (expected == "-") {
            QVERIFY2(!path, qPrintable(path.value_or(QString())));
            return;
        }
        QVERIFY(path);
        // Names are compared as bytes because "bad\xE9\xFF.txt" is not valid UTF-8 and decoding it
        // would lose what the row checks.
        QCOMPARE(fileNameBytes(*path), QFile::encodeName(dir_.path()) + '/' + expected);
    }

    // The name found is the file itself: its bytes open it.
    void nameOpensTheFile()
    {
        const QByteArray name = QFile::encodeName(dir_.path()) + "/bad\xE9\xFF.txt";
        // The POSIX call takes the raw bytes as they are, where QFile would first encode a
        // QString. The file stays empty, as only its existence matters.
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        QMimeData mime;
        mime.setUrls({QUrl(QStringLiteral("file://%1/bad%E9%FF.txt").arg(dir_.path()))});
        const std::optional<QString> path = droppedFileToOpen(mime);
        QVERIFY(path);
        // access() returns 0 only if these exact bytes name something that exists, so a replaced
        // or dropped byte fails here.
        QCOMPARE(::access(fileNameBytes(*path).constData(), F_OK), 0);
    }

    // Qt cannot remove what it cannot name.
    void cleanupTestCase()
    {
        ::unlink((QFile::encodeName(dir_.path()) + "/bad\xE9\xFF.txt").constData());
    }

private:
    // The folder is removed when this member is destroyed, which is after cleanupTestCase() has
    // run.
    QTemporaryDir dir_;
};

// QMimeData and QUrl need no window system, so a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestDroppedFile)
#include "tst_droppedfile.moc"
