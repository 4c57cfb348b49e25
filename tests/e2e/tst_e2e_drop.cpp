// Files and text dragged onto the text area from another program: one local file opens as
// Open opens it, anything else that names files is refused, and dropped text is typed in.
#include "scenario.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrl>

using namespace e2e;

namespace {

const QByteArray droppedBytes("Dropped \xCF\xF0\xE8\r\nsecond line");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class DropTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { E2E_SKIP_UNLESS_TOOLS_INSTALLED(); }
    void init();
    void cleanup();

    void oneFileOpens();
    void otherDragsOfFilesAreRefused_data();
    void otherDragsOfFilesAreRefused();
    void textIsInsertedWhereDropped();

private:
    // Starts the drag source with these arguments, drags from it onto the text area and lets
    // go; returns how the source saw the drag end, empty on failure. The source stays: the
    // editor takes what was dropped from it after the drag has ended.
    QString dragOntoText(const QStringList &arguments);
    // Ends the source, so that its window gives the focus back to the editor's.
    bool closeSource();
    QString failure() const { return m_error.isEmpty() ? s.error() : m_error; }

    Session s;
    std::unique_ptr<QProcess> m_source;
    QString m_error;
};

void DropTest::init()
{
    m_error.clear();
    QVERIFY2(s.start(), qPrintable(s.error()));
}

void DropTest::cleanup()
{
    if (QTest::currentTestFailed() && s.desktop)
        s.shot(QStringLiteral("failed"));
    if (m_source) {
        m_source->kill();
        m_source->waitForFinished();
        m_source.reset();
    }
    s.stop();
}

QString DropTest::dragOntoText(const QStringList &arguments)
{
    m_source = std::make_unique<QProcess>();
    m_source->setProcessEnvironment(s.desktop->environment());
    m_source->start(QStringLiteral(DRAG_SOURCE_EXE), arguments);
    if (!m_source->waitForStarted()) {
        m_error = QStringLiteral("the drag source did not start");
        return {};
    }
    QList<WindowId> windows;
    if (!s.desktop->waitFor(
            [&] {
                windows = s.desktop->visibleWindowsOf(m_source->processId());
                return windows.size() == 1 && s.desktop->activeWindow() == windows.front();
            },
            QStringLiteral("the drag source's window"))) {
        m_error = s.desktop->error();
        return {};
    }
    const QRect source = s.desktop->geometry(windows.front());
    const QRect client = s.app->geometry();
    // Low in the text area, clear of the status bar and of the source's window.
    const QPoint target(client.right() - 80, client.bottom() - 80);
    if (source.isNull() || source.contains(target)) {
        m_error = QStringLiteral("the drag source's window covers the text area's corner");
        return {};
    }
    if (!s.desktop->drag(source.center(), target)) {
        m_error = s.desktop->error();
        return {};
    }
    QString answer;
    if (!s.desktop->waitFor(
            [&] {
                m_source->waitForReadyRead(100);
                answer += QString::fromUtf8(m_source->readAllStandardOutput());
                return answer.endsWith(u'\n');
            },
            QStringLiteral("the drag to end"))) {
        m_error = s.desktop->error();
        return {};
    }
    return answer.trimmed();
}

bool DropTest::closeSource()
{
    m_source->terminate();
    if (m_source->waitForFinished())
        return true;
    m_error = QStringLiteral("the drag source did not end");
    return false;
}

// The file opens without a question about the typed text: its path in the status bar, and
// Save writes it back where it came from, byte for byte, without a dialog. The drag is a
// copy, so the source keeps its file.
void DropTest::oneFileOpens()
{
    const QString file = s.path(QStringLiteral("dropped.txt"));
    QVERIFY(writeFile(file, droppedBytes));
    QVERIFY2(s.type(QStringLiteral("typed")), qPrintable(s.error()));

    QCOMPARE(dragOntoText({QUrl::fromLocalFile(file).toString()}), QStringLiteral("copy"));
    QVERIFY2(!s.waitForPathInStatusBar().isNull(), qPrintable(s.error()));
    QVERIFY2(s.backToTheText(QStringLiteral("the drop")), qPrintable(s.error()));
    QVERIFY2(s.shot(QStringLiteral("opened")), qPrintable(s.error()));
    const auto saved = s.save(QStringLiteral("dropped.txt"));
    QVERIFY2(saved, qPrintable(s.error()));
    QCOMPARE(describeBytes(saved), describeBytes(droppedBytes));
}

void DropTest::otherDragsOfFilesAreRefused_data()
{
    QTest::addColumn<QStringList>("names"); // in the session's folder; "http:" as it is
    QTest::newRow("two files") << QStringList{"one.txt", "two.txt"};
    QTest::newRow("a folder") << QStringList{"folder"};
    QTest::newRow("a web address") << QStringList{"http://example.org/one.txt"};
}

// Nothing happens: the drag is refused, nothing is inserted, the document keeps no file, so
// Save still asks for a name and writes only what was typed.
void DropTest::otherDragsOfFilesAreRefused()
{
    QFETCH(QStringList, names);
    QVERIFY(writeFile(s.path(QStringLiteral("one.txt")), droppedBytes));
    QVERIFY(writeFile(s.path(QStringLiteral("two.txt")), droppedBytes));
    QVERIFY(QDir(s.dir()).mkdir(QStringLiteral("folder")));
    QStringList urls;
    for (const QString &name : names)
        urls << (name.startsWith(u"http:") ? name : QUrl::fromLocalFile(s.path(name)).toString());
    QVERIFY2(s.type(QStringLiteral("typed")), qPrintable(s.error()));

    QCOMPARE(dragOntoText(urls), QStringLiteral("ignore"));
    // A refused drop leaves the source's window active and takes nothing from it.
    QVERIFY2(closeSource(), qPrintable(failure()));
    QVERIFY2(s.backToTheText(QStringLiteral("the refused drop")), qPrintable(s.error()));
    QVERIFY2(s.waitForStatusBar(s.untitledBar(), QStringLiteral("\"untitled.txt\" still")),
             qPrintable(s.error()));
    const auto saved = s.saveAs(QStringLiteral("check.txt"));
    QVERIFY2(saved, qPrintable(s.error()));
    QCOMPARE(describeBytes(saved), describeBytes(QByteArray("typed")));
}

// Text from another program goes where it is let go: after the typed text, on its line.
void DropTest::textIsInsertedWhereDropped()
{
    QVERIFY2(s.type(QStringLiteral("typed")), qPrintable(s.error()));
    const QString answer = dragOntoText({QStringLiteral("--text"), QStringLiteral(" and дроп")});
    QVERIFY2(answer == u"copy" || answer == u"move", qPrintable(answer + u' ' + failure()));
    QVERIFY2(s.backToTheText(QStringLiteral("the drop")), qPrintable(s.error()));
    const auto saved = s.saveAs(QStringLiteral("check.txt"));
    QVERIFY2(saved, qPrintable(s.error()));
    QCOMPARE(describeBytes(saved), describeBytes(QByteArray("typed and \xE4\xF0\xEE\xEF")));
}

QTEST_GUILESS_MAIN(DropTest)
#include "tst_e2e_drop.moc"
