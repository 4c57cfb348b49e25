// A document read where it lies in its file against the same file read into memory: every
// question the view, the caret and a save ask has the same answer, at block edges, while the
// file is still being indexed, after edits, and when another program shortens the file.
#include "base/errors.h"
#include "base/hooks.h"
#include "document/codepage.h"
#include "document/document.h"
#include "document/documentfile.h"
#include "document/filetext.h"
#include "document/textformat.h"
#include "document/textstore.h"
#include "formatoracle.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace corvalen;

namespace {

const CodePage &cp1251()
{
    return *CodePage::byName(u"CP1251");
}

constexpr qint64 block = 4096;

// Bytes that put the line-break forms on and around the edges of 4096-byte blocks.
QByteArray atEdges(const QByteArray &around)
{
    QByteArray bytes;
    for (int edge = 1; edge <= 4; ++edge) {
        bytes.append(QByteArray(int(edge * block - bytes.size() - 1), 'a'));
        bytes.append(around);
    }
    return bytes;
}

QByteArray randomBytes(quint32 start, qsizetype size)
{
    QRandomGenerator random(start);
    QByteArray bytes(size, Qt::Uninitialized);
    const char pick[] = {'\r', '\n', 'x', 'y', ' ', '\xe9', '\0'};
    for (char &c : bytes)
        c = pick[random.bounded(int(sizeof pick))];
    return bytes;
}

// The bytes a save writes when the stretches it may copy are copied from the file; how many
// bytes were copied goes to copied.
QByteArray savedWithStretches(const TextStore &store, qint64 &copied)
{
    QByteArray out;
    copied = 0;
    writeDocument(
        store, cp1251(), [&](QByteArrayView bytes) { out += bytes; },
        [&](int fd, std::int64_t offset, std::int64_t length) {
            QByteArray stretch(length, Qt::Uninitialized);
            if (::pread(fd, stretch.data(), std::size_t(length), off_t(offset)) != length)
                qFatal("the stretch is not in the file");
            out += stretch;
            copied += length;
        });
    return out;
}

void check(const TextStore &file, const TextStore &memory, qint64 *copied = nullptr)
{
    QCOMPARE(file.size(), memory.size());
    QCOMPARE(file.lineCount(), memory.lineCount());
    QCOMPARE(file.text(), memory.text());
    for (qsizetype line = 0; line < memory.lineCount(); ++line) {
        QCOMPARE(file.lineStart(line), memory.lineStart(line));
        QCOMPARE(file.lineEnd(line), memory.lineEnd(line));
    }
    for (qsizetype pos = 0; pos <= memory.size();
         pos += std::max<qsizetype>(1, memory.size() / 997))
        QCOMPARE(file.lineOf(pos), memory.lineOf(pos));
    // Searched for as a paste asks a copy, over ranges that start and end everywhere.
    const QString text = memory.text();
    QRandomGenerator random(quint32(text.size()));
    for (int i = 0; i < 60 && !text.isEmpty(); ++i) {
        const qsizetype pos = random.bounded(int(text.size()));
        const qsizetype length =
            1 + random.bounded(int(std::min<qsizetype>(text.size() - pos, 3 * block)));
        for (const char16_t c : {u'\r', u'\n', u'x', u'\0', u'\u0439', u'\u2029'})
            QCOMPARE(file.copy(pos, length).contains(c),
                     QStringView(text).mid(pos, length).contains(QChar(c)));
    }
    const QByteArray saved = saveDocument(memory, cp1251());
    QCOMPARE(saveDocument(file, cp1251()), saved);
    qint64 stretched = 0;
    QCOMPARE(savedWithStretches(file, stretched), saved);
    if (copied)
        *copied = stretched;
}

class ErrorsSeen {
public:
    ErrorsSeen()
    {
        setErrorSink([this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const Exception &e) {
                messages << e.message();
            }
        });
    }
    ~ErrorsSeen() { setErrorSink({}); }
    QStringList messages;
};

} // namespace

class FileTextTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("file.txt"))
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture");
        return path;
    }
    static FileReading whereItLies(qint64 atOnce = qint64(1) << 40) { return {0, atOnce, block}; }

private slots:
    void sameAsInMemory_data()
    {
        // copies: whether a save copies stretches of the file as they are (1), copies none
        // (0), or may (-1).
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("copies");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("one CR") << QByteArray("\r") << 0;
        QTest::newRow("one LF") << QByteArray("\n") << 0;
        QTest::newRow("CR LF lines") << QByteArray("one\r\ntwo\r\n\r\nthree") << 1;
        QTest::newRow("lone LF, lone CR, CR CR LF") << QByteArray("a\nb\rc\r\r\nd\r\n\r") << 0;
        QTest::newRow("CR LF across an edge") << atEdges("\r\n") << -1;
        QTest::newRow("CR CR LF across an edge") << atEdges("\r\r\n") << -1;
        QTest::newRow("lone LF on an edge") << atEdges("x\n") << -1;
        QTest::newRow("lone CR at an edge") << atEdges("\rx") << 1;
        QTest::newRow("CR LF lines over many blocks")
            << QByteArray("a line of some length\r\n").repeated(3000) << 1;
        QTest::newRow("random over many blocks") << randomBytes(7, 10 * block + 123) << -1;
        QTest::newRow("one long line") << QByteArray(5 * block + 17, 'w') << 1;
    }
    void sameAsInMemory()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, copies);
        const QString path = write(bytes);
        Document file;
        loadFromFile(file, path, cp1251(), whereItLies());
        QVERIFY(file.text().loadedFile() || bytes.isEmpty());
        TextStore memory;
        loadDocument(memory, bytes, cp1251());
        qint64 copied = 0;
        check(file.text(), memory, &copied);
        if (copies >= 0)
            QCOMPARE(copied > 0, copies > 0);
        if (copies > 0 && bytes.size() % block == 0)
            QCOMPARE(copied, bytes.size());
        QCOMPARE(file.text().text(), expectedText(bytes, cp1251()));

        // Edits at random places, the same on both.
        QRandomGenerator random(quint32(bytes.size()));
        for (int i = 0; i < 40 && memory.size() > 0; ++i) {
            const qsizetype pos = random.bounded(int(memory.size()));
            const qsizetype length = std::min<qsizetype>(random.bounded(200), memory.size() - pos);
            const QString text = i % 3 ? QStringLiteral("\r\n\n\r") : QString();
            file.replace(pos, length, text);
            memory.replace(pos, length, text);
        }
        check(file.text(), memory);
        while (file.undo())
            memory.undo();
        check(file.text(), memory);
    }

    // The first part is there at once, the rest comes from the thread in parts at the end of
    // the text; edits made meanwhile stay where they were made.
    void growsWhileIndexed()
    {
        const QByteArray bytes = QByteArray("line of text\r\n").repeated(400000) + "end";
        const QString path = write(bytes);
        Document document;
        std::vector<DocumentChange> changes;
        const auto following =
            document.subscribe([&](const DocumentChange &change) { changes.push_back(change); });
        loadFromFile(document, path, cp1251(), {0, 64 * block, block});
        QVERIFY(document.isGrowing());
        QCOMPARE(document.size(), 64 * block - 64 * block / 14);
        // Typed at the start and where the text ends for now.
        document.replace(0, 0, QStringLiteral("first "));
        const qsizetype end = document.size();
        document.replace(end - 5, 5, QStringLiteral("typed"));
        QTRY_VERIFY_WITH_TIMEOUT(!document.isGrowing(), 20000);
        QString expected = expectedText(bytes, cp1251());
        expected.replace(end - 5 - 6, 5, QStringLiteral("typed"));
        expected.prepend(QStringLiteral("first "));
        QCOMPARE(document.text().text(), expected);
        qsizetype grownBy = 0;
        for (const DocumentChange &change : changes) {
            if (!change.grown)
                continue;
            QCOMPARE(change.removed, 0);
            grownBy += change.inserted;
        }
        QCOMPARE(grownBy, expectedText(bytes, cp1251()).size() - (64 * block - 64 * block / 14));
        QVERIFY(document.canUndo());
        QVERIFY(document.isModified());
        while (document.undo()) {
        }
        QCOMPARE(document.text().text(), expectedText(bytes, cp1251()));
        QVERIFY(!document.isModified());
    }

    void waitingForTheWholeText()
    {
        const QByteArray bytes = QByteArray("x\r\n").repeated(1 << 20);
        Document document;
        // A first part that ends inside a block: the thread goes on from a block's start.
        loadFromFile(document, write(bytes), cp1251(), {0, block + 100, block});
        QVERIFY(document.isGrowing());
        document.waitForWholeText();
        QVERIFY(!document.isGrowing());
        QCOMPARE(document.size(), 2 << 20);
        QCOMPARE(document.text().lineCount(), (1 << 20) + 1);
        QCOMPARE(saveDocument(document.text(), cp1251()), bytes);
    }

    // Another program shortens the file: the part still there stays, what was typed stays,
    // and the error box says why the rest went.
    void shortenedByAnotherProgram_data()
    {
        QTest::addColumn<bool>("whileIndexing");
        QTest::newRow("after it was indexed") << false;
        QTest::newRow("while it is indexed") << true;
    }
    void shortenedByAnotherProgram()
    {
        QFETCH(bool, whileIndexing);
        const QByteArray bytes = QByteArray("0123456789\r\n").repeated(200000);
        const QString path = write(bytes);
        ErrorsSeen errors;
        Document document;
        loadFromFile(document, path, cp1251(), {0, whileIndexing ? 4 * block : 1 << 30, block});
        document.replace(0, 0, QStringLiteral("typed "));
        const qint64 kept = 11 * 1000 * 12 + 5;
        QVERIFY(::truncate(QFile::encodeName(path).constData(), kept) == 0);
        if (!whileIndexing) {
            // Reading far from what was read before finds the bytes gone.
            const qsizetype far = document.size() - 100;
            QCOMPARE(document.text().text(far, 3), QString(3, QChar(0)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(errors.messages.size(), 1, 20000);
        QVERIFY2(errors.messages[0].contains(path), qPrintable(errors.messages[0]));
        QTRY_VERIFY(!document.isGrowing() || !whileIndexing);
        QCOMPARE(document.text().text(),
                 QStringLiteral("typed ") + expectedText(bytes.left(kept), cp1251()));
        QVERIFY(document.isModified());
        // Only text that was there and went takes the history with it.
        QCOMPARE(document.canUndo(), whileIndexing);
    }

    // Saved onto the file it is read from, replaced or written in place (the file has another
    // name too): the text, undo and a copy taken before go on reading what the file held.
    void savedOntoItsOwnFile_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("replaced") << false;
        QTest::newRow("in place") << true;
    }
    void savedOntoItsOwnFile()
    {
        QFETCH(bool, inPlace);
        // More than the spans kept in memory, so that reads after the save go to the file.
        QByteArray bytes;
        for (int i = 0; i < 400000; ++i)
            bytes += QByteArray::number(i) + "\r\n";
        const QString path = write(bytes, QStringLiteral("own.txt"));
        const QString other = dir_.filePath(QStringLiteral("other name.txt"));
        QFile::remove(other);
        if (inPlace)
            QVERIFY(::link(QFile::encodeName(path).constData(),
                           QFile::encodeName(other).constData()) == 0);
        Document document;
        loadFromFile(document, path, cp1251(), whereItLies());
        const QString before = document.text().text();
        document.replace(0, 5, QStringLiteral("start"));
        const qsizetype end = document.size();
        document.replace(end - 10, 0, QStringLiteral("near the end"));
        const QString edited = document.text().text();
        const TextCopy copied = document.text().copy(end - 200, 200);
        const QString copiedText = copied.text();
        saveToFile(document, path, cp1251());

        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), saveDocument(document.text(), cp1251()));
        QCOMPARE(document.text().text(), edited);
        QVERIFY(document.isSaved());
        QVERIFY(document.isModified());
        // Reads far from what the save read come from the right bytes too.
        QCOMPARE(document.text().text(end - 12, 16), edited.mid(end - 12, 16));
        QCOMPARE(copied.text(), copiedText);
        while (document.undo()) {
        }
        QCOMPARE(document.text().text(), before);
        QFile::remove(other);
    }

    // Shortened after its end was read and shown: nothing reads the file again until a save,
    // which finds the bytes gone first, says so and saves what is left; shortened once more,
    // the window's return to the text finds it and says so again.
    void shortenedFoundBySaveAndAgain()
    {
        const QByteArray bytes = QByteArray("0123456789\r\n").repeated(100000);
        const QString path = write(bytes);
        ErrorsSeen errors;
        Document document;
        loadFromFile(document, path, cp1251(), whereItLies());
        document.replace(0, 0, QStringLiteral("typed "));
        QCOMPARE(document.text().text(document.size() - 11, 11), QStringLiteral("0123456789\n"));
        const qint64 kept = 12 * 50000;
        QVERIFY(::truncate(QFile::encodeName(path).constData(), kept) == 0);
        const QString other = dir_.filePath(QStringLiteral("saved.txt"));
        saveToFile(document, other, cp1251());
        QCOMPARE(errors.messages.size(), 1);
        QFile saved(other);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() == "typed " + bytes.left(kept));
        QTest::qWait(20);
        QCOMPARE(errors.messages.size(), 1);

        QVERIFY(::truncate(QFile::encodeName(path).constData(), kept / 2) == 0);
        document.checkFile();
        QTRY_COMPARE(errors.messages.size(), 2);
        QCOMPARE(document.text().text(),
                 QStringLiteral("typed ") + expectedText(bytes.left(kept / 2), cp1251()));
    }

    // Appended to, or replaced under its name: the text stays the one opened, nothing is lost
    // and nothing is reported.
    void appendedOrReplaced_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("appended to") << false;
        QTest::newRow("replaced") << true;
    }
    void appendedOrReplaced()
    {
        QFETCH(bool, replaced);
        const QByteArray bytes = QByteArray("opened text\r\n").repeated(100000);
        const QString path = write(bytes);
        ErrorsSeen errors;
        Document document;
        loadFromFile(document, path, cp1251(), {0, 8 * block, block});
        if (replaced) {
            const QString other =
                write(QByteArray("other\n").repeated(1000), QStringLiteral("new.txt"));
            QVERIFY(::rename(QFile::encodeName(other).constData(),
                             QFile::encodeName(path).constData()) == 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write(QByteArray("appended\r\n").repeated(1000));
        }
        document.waitForWholeText();
        QCOMPARE(document.text().text(), expectedText(bytes, cp1251()));
        QTest::qWait(20);
        QCOMPARE(errors.messages, QStringList());
    }

    void stopsWithTheDocument()
    {
        const QString path = write(QByteArray("y\r\n").repeated(1 << 21));
        std::shared_ptr<FileText> kept;
        {
            Document document;
            loadFromFile(document, path, cp1251(), {0, block, block});
            kept = document.text().loadedFile();
            QVERIFY(kept->isIndexing());
        }
        // Nothing is told to the document that went, and the file still reads.
        QTest::qWait(50);
        char16_t c = 0;
        kept->read(0, 1, &c, cp1251().table());
        QCOMPARE(c, u'y');
    }
};

QTEST_GUILESS_MAIN(FileTextTest)
#include "tst_filetext.moc"
