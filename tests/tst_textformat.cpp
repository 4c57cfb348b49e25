/*
 * Checks how a document's bytes become text on loading and bytes again on saving, line breaks and
 * code pages included. Small helpers in an unnamed namespace push a file or a text through a fresh
 * TextStore, or straight through a DocumentWriter, and the test slots compare what comes out.
 * Fixed rows pin down single cases. Random and exhaustive inputs are then held against the
 * functions of formatoracle.h, or against decode and encode steps done one at a time. The random
 * generators have constant seeds, so a failing input comes back on the next run.
 */
#include "document/codepage.h"
#include "document/textformat.h"
#include "document/textstore.h"
#include "formatoracle.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cstring>

using namespace corvalen;

namespace {

// Takes the length explicitly because a QByteArray built from a plain char pointer ends at the
// first NUL, which would cut the rows that have one inside.
QByteArray bytes(const char *text, qsizetype size)
{
    return QByteArray(text, size);
}

const CodePage &cp1251()
{
    return *CodePage::byName(u"CP1251");
}

// A file loaded into the store, and the store's text.
QString loaded(QByteArrayView file, const CodePage &codePage)
{
    TextStore store;
    loadDocument(store, file, codePage);
    return store.text();
}

// A text saved from the store.
QByteArray saved(const QString &text, const CodePage &codePage)
{
    TextStore store;
    store.setText(text);
    return saveDocument(store, codePage);
}

// A file loaded and saved again unchanged.
QByteArray reloaded(QByteArrayView file, const CodePage &codePage)
{
    TextStore store;
    loadDocument(store, file, codePage);
    return saveDocument(store, codePage);
}

// Text handed to the writer in the pieces given, as a store's runs would come.
QByteArray writtenInPieces(const std::vector<QStringView> &pieces, const CodePage &codePage)
{
    QByteArray out;
    DocumentWriter writer(codePage, codePage.table(),
                          [&](QByteArrayView bytes) { out.append(bytes); });
    for (QStringView piece : pieces)
        writer.addUnits(piece);
    // finish() has to run before out is returned, since the writer buffers its output and the sink
    // may not have received all of it yet.
    writer.finish();
    return out;
}

QByteArray randomBytes(QRandomGenerator &random, int maxLength)
{
    // Line break bytes and NUL are drawn often, so that runs of them occur.
    static constexpr char favoured[] = {'\r', '\n', '\0', 'a'};
    QByteArray out;
    // bounded() excludes its upper limit, so the + 1 lets maxLength itself occur; length 0 occurs
    // as well and gives an empty file.
    const int length = random.bounded(maxLength + 1);
    for (int i = 0; i < length; ++i) {
        // Half the draws pick from the four favoured bytes and half from all 256 values, so each
        // favoured byte turns up about once in eight (1/8 + 1/512). CR LF pairs are therefore
        // common even in files of a dozen bytes.
        out.append(random.bounded(2) ? favoured[random.bounded(4)] : char(random.bounded(256)));
    }
    return out;
}

} // namespace

// QtTest runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its rows. Several slots share their name with a function in corvalen and hide it
// inside the class, so member functions must call those functions with the corvalen:: prefix.
class TestTextFormat : public QObject {
    Q_OBJECT

private slots:
    void crlfToLf_data();
    void crlfToLf();
    void saveExpandsLineBreaks_data();
    void saveExpandsLineBreaks();
    void loadDocument_data();
    void loadDocument();
    void saveDocument_data();
    void saveDocument();
    void openAndSaveKeepsTheBytes_data();
    void openAndSaveKeepsTheBytes();
    void everyByteInEveryPosition_data();
    void everyByteInEveryPosition();
    void documentConversionsAreTheStepsComposed();
    void loadedAsItArrives();
    void savedFromLoadedAndInsertedRuns();
};

void TestTextFormat::crlfToLf_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("loaded");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << QByteArray("a\nb");
    QTest::newRow("lone LF stays") << QByteArray("a\nb") << QByteArray("a\nb");
    QTest::newRow("lone CR stays") << QByteArray("a\rb") << QByteArray("a\rb");
    // Only the CR directly before an LF is dropped, in a single pass: the CR LF left in the result
    // is not reduced again.
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\r\nb");
    QTest::newRow("LF CR is no pair") << QByteArray("a\n\rb") << QByteArray("a\n\rb");
    QTest::newRow("trailing CR") << QByteArray("a\r") << QByteArray("a\r");
    QTest::newRow("CR LF at the very end") << QByteArray("a\r\n") << QByteArray("a\n");
    QTest::newRow("only CR LF") << QByteArray("\r\n") << QByteArray("\n");
    QTest::newRow("pairs in a row") << QByteArray("\r\n\r\n\r\n") << QByteArray("\n\n\n");
    QTest::newRow("CR run then LF") << QByteArray("\r\r\r\n") << QByteArray("\r\r\n");
    // The sizes count the NULs inside the literal: six bytes go in, and five remain once the CR is
    // gone.
    QTest::newRow("NUL is a byte") << bytes("a\0\r\n\0b", 6) << bytes("a\0\n\0b", 5);
    QTest::newRow("CR NUL LF") << bytes("\r\0\n", 3) << bytes("\r\0\n", 3);
}

void TestTextFormat::crlfToLf()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, loaded);
    QCOMPARE(corvalen::crlfToLf(file), loaded);
}

void TestTextFormat::saveExpandsLineBreaks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("lone LF") << QByteArray("a\nb") << QByteArray("a\r\nb");
    // An LF that already follows a CR gets no second one, otherwise this row would come out as CR
    // CR LF.
    QTest::newRow("CR LF copied as a pair") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
    QTest::newRow("lone CR stays one CR") << QByteArray("a\rb") << QByteArray("a\rb");
    QTest::newRow("LF CR") << QByteArray("\n\r") << QByteArray("\r\n\r");
    QTest::newRow("LF LF") << QByteArray("\n\n") << QByteArray("\r\n\r\n");
    QTest::newRow("LF at the start") << QByteArray("\na") << QByteArray("\r\na");
    QTest::newRow("trailing CR") << QByteArray("a\r") << QByteArray("a\r");
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n") << QByteArray("\r\r\n");
    QTest::newRow("NUL between") << bytes("\0\n\0", 3) << bytes("\0\r\n\0", 4);
}

void TestTextFormat::saveExpandsLineBreaks()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, file);
    QCOMPARE(saved(QString::fromLatin1(text), cp1251()), file);
}

void TestTextFormat::loadDocument_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");

    // Cyrillic bytes from iconv's CP1251 table.
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("Cyrillic with CR LF")
        << QByteArray("\xCF\xF0\xE8\r\n\xE2\xE5\xF2") << u"При\nвет"_qs;
    QTest::newRow("lone LF") << QByteArray("a\nb") << u"a\nb"_qs;
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << u"a\r\n"_qs;
    QTest::newRow("trailing CR") << QByteArray("a\r") << u"a\r"_qs;
    QTest::newRow("NUL does not end the text")
        << bytes("a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
    // 0x98 has no character in CP1251 and loads as the code unit of the same number, so the byte
    // is still distinguishable in the text.
    QTest::newRow("undefined byte") << QByteArray("\x98") << QString(QChar(0x98));
    // The literal is split because a hex escape takes in every hex digit that follows, and the b
    // would become part of it.
    QTest::newRow("no-break space") << QByteArray("a\xA0"
                                                  "b")
                                    << u"a\u00A0b"_qs;
}

void TestTextFormat::loadDocument()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    TextStore store;
    // The store starts with other text and an edit on top, so the checks below show that loading
    // replaces the content and leaves neither a modified mark nor an undo step behind.
    store.setText(QStringLiteral("before"));
    store.insert(0, u"x");
    corvalen::loadDocument(store, file, cp1251());
    QCOMPARE(store.text(), text);
    QVERIFY(!store.isModified());
    QVERIFY(!store.canUndo());
}

void TestTextFormat::saveDocument_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("a LF b") << u"a\nb"_qs << QByteArray("a\r\nb");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("trailing LF") << u"a\n"_qs << QByteArray("a\r\n");
    QTest::newRow("CR LF in the text") << u"a\r\nb"_qs << QByteArray("a\r\nb");
    QTest::newRow("lone CR") << u"a\rb"_qs << QByteArray("a\rb");
    QTest::newRow("CR CR LF") << u"\r\r\nx"_qs << QByteArray("\r\r\nx");
    QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << bytes("a\0b", 3);
    QTest::newRow("Cyrillic") << u"При\nвет"_qs << QByteArray("\xCF\xF0\xE8\r\n\xE2\xE5\xF2");
    QTest::newRow("unencodable") << u"中\n文"_qs << QByteArray("?\r\n?");
    // Both halves of a valid pair give one question mark together, while the lone high surrogate
    // in the next row gives one by itself and must not swallow the LF after it.
    QTest::newRow("surrogate pair") << u"\U0001F600"_qs << QByteArray("?");
    QTest::newRow("high surrogate before LF")
        << QString(QChar(0xD83D)) + u"\nx"_qs << QByteArray("?\r\nx");
}

void TestTextFormat::saveDocument()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, file);
    QCOMPARE(saved(text, cp1251()), file);

    // The same text in pieces, cut anywhere (inside a CR LF, between the halves of a
    // surrogate pair), and one unit at a time.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        // Cuts at 0 and at the full size hand over an empty piece as well. With "a\r\nb", cut 2
        // ends the first piece on the CR, so the writer has to remember it to avoid adding another
        // before the LF. Cut 1 in the surrogate pair must still give one question mark, not two.
        const QByteArray written = writtenInPieces(
            {QStringView(text).first(cut), QStringView(text).sliced(cut)}, cp1251());
        QVERIFY2(written == file, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    std::vector<QStringView> units;
    // The loop variable must stay a reference: each view points at the unit inside text, and a
    // copy would be gone by the time the pieces are written.
    for (const QChar &unit : text)
        units.push_back(QStringView(&unit, 1));
    QCOMPARE(writtenInPieces(units, cp1251()), file);
}

void TestTextFormat::openAndSaveKeepsTheBytes_data()
{
    QTest::addColumn<QString>("page");
    for (const char *page : {"CP1251", "CP1252", "ISO-8859-8", "KOI8-T", "ARMSCII-8", "CP874"})
        QTest::newRow(page) << QString::fromLatin1(page);
}

// Random files, the same on every run, each opened and saved unchanged through one code page.
void TestTextFormat::openAndSaveKeepsTheBytes()
{
    QFETCH(QString, page);
    const CodePage *codePage = CodePage::byName(page);
    QVERIFY(codePage);
    QRandomGenerator random(20240601);
    for (int round = 0; round < 5000; ++round) {
        // The first 4000 files have at most 12 bytes, which keeps a failure short enough to read
        // in the hex message; the other 1000 go up to 300.
        const QByteArray file = randomBytes(random, round < 4000 ? 12 : 300);
        // The comparison is not with file itself, because some inputs do change: a lone LF comes
        // back as CR LF, and CR CR LF loads as CR LF, which is then saved as that one pair.
        QVERIFY2(reloaded(file, *codePage) == expectedAfterOpenAndSave(file),
                 qPrintable(QStringLiteral("file %1").arg(QString::fromLatin1(file.toHex(' ')))));
    }
}

void TestTextFormat::everyByteInEveryPosition_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::newRow("plain") << QByteArray("ab");
    QTest::newRow("around CR LF") << QByteArray("a\r\nb");
    QTest::newRow("around CR CR LF") << QByteArray("\r\r\n");
    QTest::newRow("around lone CR and LF") << QByteArray("\rx\n");
}

void TestTextFormat::everyByteInEveryPosition()
{
    QFETCH(QByteArray, base);
    for (const char *page : {"CP1251", "CP1252", "ISO-8859-8", "ARMSCII-8", "TIS-620"}) {
        const CodePage &codePage = *CodePage::byName(QString::fromLatin1(page));
        // The position runs up to and including the size, so the byte is also appended. For
        // "a\r\nb" that makes 5 positions times 256 values, 1280 files per code page, among them a
        // CR put before the pair and every value put between its two bytes.
        for (qsizetype at = 0; at <= base.size(); ++at) {
            for (int value = 0; value < 256; ++value) {
                QByteArray file = base;
                file.insert(at, char(value));
                QVERIFY2(reloaded(file, codePage) == expectedAfterOpenAndSave(file),
                         qPrintable(QStringLiteral("%1: byte 0x%2 at %3")
                                        .arg(QString::fromLatin1(page))
                                        .arg(value, 2, 16, QLatin1Char('0'))
                                        .arg(at)));
            }
        }
    }
}

// Loading and saving must equal their steps done one after the other, on random bytes and on
// random text with surrogates, line breaks and unencodable characters.
void TestTextFormat::documentConversionsAreTheStepsComposed()
{
    const CodePage &page = cp1251();
    QRandomGenerator random(7);
    // The two surrogate halves are drawn independently, so valid pairs, reversed pairs and lone
    // halves all occur. 中 is the character CP1251 cannot encode.
    static constexpr char16_t units[] = {u'\n', u'\r', u'\0', u'a', u'Ж', u'中', 0xD83D, 0xDE00};
    for (int round = 0; round < 5000; ++round) {
        const QByteArray file = randomBytes(random, 40);
        // The order matters: pairs are reduced on the bytes before decoding, and below, line
        // breaks are expanded on the bytes after encoding.
        QCOMPARE(loaded(file, page), page.decode(corvalen::crlfToLf(file)));

        QString report;
        const int length = random.bounded(41);
        for (int i = 0; i < length; ++i)
            report.append(QChar(units[random.bounded(int(std::size(units)))]));
        const QByteArray expected = expandedLineBreaks(page.encode(report));
        QCOMPARE(saved(report, page), expected);
        QCOMPARE(writtenInPieces({report}, page), expected);
    }
}

// A file arriving in pieces of any size, CR LF pairs cut between two of them among others,
// loads as the whole file does, its lines included.
void TestTextFormat::loadedAsItArrives()
{
    QRandomGenerator random(99);
    for (int round = 0; round < 400; ++round) {
        const QByteArray file = randomBytes(random, round < 200 ? 40 : 3000);
        // One buffer of the file's size is enough as long as arrived() returns no more than the
        // length it was given, because each new piece is copied directly behind the bytes kept so
        // far.
        QByteArray buffer(file.size(), Qt::Uninitialized);
        DocumentLoader loader(cp1251());
        qsizetype kept = 0;
        for (qsizetype at = 0; at < file.size();) {
            // A piece has 1 to 300 bytes, capped at what is left, so it is never empty and the
            // loop ends. An empty file skips the loop and reaches only the closing call.
            const qsizetype piece = std::min<qsizetype>(1 + random.bounded(300), file.size() - at);
            std::memcpy(buffer.data() + kept, file.constData() + at, std::size_t(piece));
            at += piece;
            kept = loader.arrived(buffer.data(), kept + piece, false);
        }
        // This call brings no new bytes but says that none will follow. Until then a CR at the end
        // of the buffer could still turn out to be half of a pair. The returned length cuts off
        // the unused tail before the buffer goes to finish().
        buffer.truncate(loader.arrived(buffer.data(), kept, true));
        TextStore store;
        loader.finish(store, buffer);

        const QString text = expectedText(file, cp1251());
        QCOMPARE(store.text(), text);
        QCOMPARE(store.lineCount(), text.count(u'\n') + 1);
        for (qsizetype i = 0, line = 1; i < text.size(); ++i) {
            if (text[i] == u'\n')
                QCOMPARE(store.lineStart(line++), i + 1);
        }
    }
}

// A loaded text edited, CRs and LFs typed at the ends of loaded runs among other text, saves
// as its characters encoded would: in the code page it was loaded in, and in another; small,
// and larger than the writer's buffer.
void TestTextFormat::savedFromLoadedAndInsertedRuns()
{
    static constexpr char16_t units[] = {u'\n', u'\r', u'a', u'Ж', u'ё', u'中', 0xD83D, 0xDE00};
    QRandomGenerator random(5);
    const CodePage &koi8 = *CodePage::byName(u"KOI8-R");
    for (int round = 0; round < 300; ++round) {
        const bool large = round % 100 == 0;
        QByteArray file = randomBytes(random, 2000);
        // The + 1 in the divisor guards against an empty file, which stays empty. Any other file
        // grows past one and a half times the buffer: a single byte is repeated 1 + 3 *
        // bufferBytes / 2 times.
        if (large)
            file = file.repeated(1 + int(3 * DocumentWriter::bufferBytes / (file.size() + 1)));
        TextStore store;
        corvalen::loadDocument(store, file, cp1251());
        for (int edit = 0; edit < 20; ++edit) {
            // The position may equal the size, which appends.
            const qsizetype at = random.bounded(int(store.size() + 1));
            QString typed;
            for (int i = random.bounded(4); i > 0; --i)
                typed.append(QChar(units[random.bounded(int(std::size(units)))]));
            // About one edit in three removes up to 39 units, limited to those after the position.
            // Edits cut through line breaks and surrogate pairs freely, and one that types and
            // removes nothing is possible too.
            const qsizetype removed = std::min<qsizetype>(
                random.bounded(3) == 0 ? random.bounded(40) : 0, store.size() - at);
            store.replace(at, removed, typed);
        }
        // Both saves use the same store, so the first must leave its text unchanged. In the
        // second, the bytes loaded as CP1251 are wrong for Cyrillic letters in KOI8-R and have to
        // be encoded anew.
        for (const CodePage *page : {&cp1251(), &koi8}) {
            QVERIFY2(corvalen::saveDocument(store, *page) ==
                         expandedLineBreaks(page->encode(store.text())),
                     qPrintable(QStringLiteral("round %1, %2").arg(round).arg(page->name())));
        }
    }
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc output
// is included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestTextFormat)
#include "tst_textformat.moc"
