/*
 * Checks that the busy cursor is set for the whole application while a file or clipboard operation
 * works, and is gone afterwards. WatchedView and WatchedMime note the cursor in one shared list
 * whenever the work calls into them, and a clipboard signal adds to it for copy and cut. The test
 * empties the list, runs one operation, then requires a wait cursor in every entry.
 */
#include "document/codepage.h"
#include "textview/textareafile.h"
#include "textview/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

using namespace corvalen;

namespace {

// The cursor shape over the program's windows at a moment: the override, if any.
std::optional<Qt::CursorShape> overrideShape()
{
    // Qt returns null when no override is set. That becomes nullopt, which equals no shape, so a
    // missing busy cursor fails the comparison.
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? std::optional(cursor->shape()) : std::nullopt;
}

// A text view that notes the cursor while the file's bytes go in or out: when its document
// is asked for and when the document's text changes.
class WatchedView : public TextView {
public:
    WatchedView() : TextView(QStringLiteral("Memo1"))
    {
        // The qualified call avoids the override below, which would add an entry. changes_ is
        // declared after seen and so is destroyed before the list its callback writes to.
        changes_ = TextView::document().subscribe(
            [this](const DocumentChange &) { seen.push_back(overrideShape()); });
    }
    std::vector<std::optional<Qt::CursorShape>> seen;
    Document &document() override
    {
        // Saving changes no text, so this request for the document is what makes it visible to the
        // test.
        seen.push_back(overrideShape());
        return TextView::document();
    }

private:
    Document::Subscription changes_;
};

// Clipboard contents that note the cursor when they are read.
class WatchedMime : public QMimeData {
public:
    explicit WatchedMime(WatchedView &view) : view_(view) {}
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &type) const override { return type == u"text/plain"; }

protected:
    QVariant retrieveData(const QString &type, QMetaType) const override
    {
        if (type != u"text/plain")
            return QVariant();
        // The text is produced only on request, so the entry falls at the moment of reading.
        view_.seen.push_back(overrideShape());
        return QStringLiteral("pasted");
    }

private:
    WatchedView &view_;
};

} // namespace

class TestBusyCursor : public QObject {
    Q_OBJECT
private slots:
    // Each long operation shows the busy cursor while it works, and only then.
    void shownWhileWorking_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("open") << "open";
        QTest::newRow("save") << "save";
        QTest::newRow("copy") << "copy";
        QTest::newRow("cut") << "cut";
        QTest::newRow("paste") << "paste";
    }
    void shownWhileWorking()
    {
        QFETCH(QString, operation);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("one\r\ntwo\r\n");
        }
        const CodePage &codePage = *CodePage::byName(u"CP1252");
        WatchedView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setText(QStringLiteral("some text"));
        // Selects "some": cutting leaves " text" and pasting gives "pasted text", each followed by
        // the line end that text() adds.
        view.setSelection(0, 4);
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->clear();
        const QMetaObject::Connection watchClipboard =
            connect(clipboard, &QClipboard::dataChanged, this, [&] {
                if (!clipboard->text().isEmpty())
                    view.seen.push_back(overrideShape());
            });
        // Drops the entries made by setText above, when no busy cursor was due.
        view.seen.clear();
        QVERIFY(!overrideShape());

        if (operation == u"open") {
            loadFromFile(view, path, codePage);
            QCOMPARE(view.text(), QStringLiteral("one\ntwo\n\n"));
        } else if (operation == u"save") {
            saveToFile(view, path, codePage);
        } else if (operation == u"copy") {
            view.copyToClipboard();
        } else if (operation == u"cut") {
            view.cutToClipboard();
            QCOMPARE(view.text(), QStringLiteral(" text\n"));
        } else {
            // The watcher reads the clipboard's text, which would make WatchedMime add an entry
            // outside the paste.
            disconnect(watchClipboard);
            clipboard->setMimeData(new WatchedMime(view));
            view.seen.clear();
            view.pasteFromClipboard();
            QCOMPARE(view.text(), QStringLiteral("pasted text\n"));
        }
        disconnect(watchClipboard);

        // With an empty list the loop below would pass without checking anything.
        QVERIFY2(!view.seen.empty(), "the work was watched");
        for (const std::optional<Qt::CursorShape> &shape : view.seen)
            QCOMPARE(shape, std::optional(Qt::WaitCursor));
        QVERIFY2(!overrideShape(), "the cursor is back once the work is done");
        // The override lies over the view's own cursor, which must still be the text beam.
        QCOMPARE(view.cursor().shape(), Qt::IBeamCursor);
    }
};

QTEST_MAIN(TestBusyCursor)
#include "tst_busycursor.moc"
