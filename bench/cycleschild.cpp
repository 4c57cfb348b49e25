#include "children.h"
#include "measure.h"

#include "About.h"
#include "base/errors.h"
#include "document/codepage.h"
#include "main.h"
#include "shell/application.h"
#include "textview/textarea.h"
#include "textview/textareafile.h"

#include <QApplication>
#include <QFileDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <malloc.h>
#include <vector>

namespace bench {

namespace {

// The heap in use: what malloc has handed out, small blocks and mapped ones.
double heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Growth per cycle from `from` on: the least-squares slope of the values against the cycle.
double slope(const QJsonArray &values, int from)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = from; i < values.size(); ++i) {
        const double y = values.at(i).toDouble();
        n += 1;
        sx += i;
        sy += y;
        sxx += double(i) * i;
        sxy += i * y;
    }
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : 0;
}

// Answers the next file dialog with this path and Return; typed key by key (the dialog's
// completer then looks up each prefix) or put in whole.
// Answers after the dialog has been shown for shownMs, so that it has painted, as a user
// sees it before typing.
int shownMs = 0;

void answerDialog(const QString &path, bool typed)
{
    QTimer::singleShot(shownMs, [path, typed] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *box =
            dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!box) {
            // Not shown yet: the dialog lists its folder first.
            answerDialog(path, typed);
            return;
        }
        if (typed) {
            box->selectAll();
            QTest::keyClicks(box, path);
        } else {
            box->setText(path);
        }
        QTest::keyClick(box, Qt::Key_Return);
    });
}

int cycle(const QString &path, const QString &out, int cycles, int from, bool dialogs, bool typed)
{
    using namespace corvalen;
    const CodePage &cp1251 = *CodePage::byName(u"CP1251");
    PaintCounter paints(Form1->Memo1->widget());
    // Room for every figure from the start, so that keeping them adds nothing to the heap
    // they measure.
    std::vector<double> rssValues, anonValues, heapValues;
    for (auto *values : {&rssValues, &anonValues, &heapValues})
        values->reserve(std::size_t(cycles));
    const double rssBefore = statusBytes("VmRSS");
    const double heapBefore = heapBytes();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const int before = paints.count();
        if (dialogs) {
            // The File menu's Open, its dialog answered; then Save onto the same file.
            answerDialog(path, typed);
            Form1->FileOpenExecute(nullptr);
            if (Form1->currentFileName() != path)
                throw std::runtime_error("the Open dialog did not open the file");
            waitPainted(paints, before);
            Form1->FileSaveExecute(nullptr);
        } else {
            loadFromFile(*Form1->Memo1, path, cp1251);
            waitPainted(paints, before);
            saveToFile(*Form1->Memo1, out, cp1251);
        }
        // What a save hands to another thread (closing the replaced file) is done by the
        // next cycle; the events it posts are handled here.
        settle();
        rssValues.push_back(static_cast<double>(statusBytes("VmRSS")));
        anonValues.push_back(static_cast<double>(statusBytes("RssAnon")));
        heapValues.push_back(heapBytes());
    }
    auto array = [](const std::vector<double> &values) {
        QJsonArray out;
        for (double value : values)
            out.append(value);
        return out;
    };
    const QJsonArray rss = array(rssValues), anon = array(anonValues), heap = array(heapValues);
    const int last = static_cast<int>(rss.size()) - 1;
    const int start = std::min(from, last);
    emitResult({{"cycles", cycles},
                {"dialogs", dialogs},
                {"typed", typed},
                {"from", start},
                {"rss_before_bytes", rssBefore},
                {"heap_before_bytes", heapBefore},
                {"rss_bytes", rss},
                {"anon_bytes", anon},
                {"heap_bytes", heap},
                {"rss_growth_per_cycle_bytes", slope(rss, start)},
                {"anon_growth_per_cycle_bytes", slope(anon, start)},
                {"heap_growth_per_cycle_bytes", slope(heap, start)},
                {"rss_growth_from_bytes", rss.at(last).toDouble() - rss.at(start).toDouble()},
                {"anon_growth_from_bytes", anon.at(last).toDouble() - anon.at(start).toDouble()},
                {"heap_growth_from_bytes", heap.at(last).toDouble() - heap.at(start).toDouble()}});
    return 0;
}

} // namespace

// --child=cycles: the real main window opens a file and saves it, again and again, through
// the File menu's load and save steps (with --dialogs: through its Open command and dialog,
// then Save onto the same file); resident memory (all of it and its anonymous part) and the
// heap after each cycle.
int runCyclesChild(int argc, char **argv, const Options &options)
{
    // The offscreen platform says for every dialog that it cannot pass on size hints.
    static QtMessageHandler toolkit = nullptr;
    toolkit = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (!message.contains(QLatin1String("propagateSizeHints")))
                toolkit(type, context, message);
        });
    const QString path = options.value("file");
    const QString out = options.value("out");
    const int cycles = options.value("cycles", "300").toInt();
    const int from = options.value("from", "50").toInt();
    const bool dialogs = options.contains("dialogs") || options.contains("typed");
    const bool typed = options.contains("typed");
    shownMs = options.value("shown-ms", "0").toInt();
    int status = 2;
    // The program's own entry, with its allocator settings and translations, so that the
    // memory is the program's.
    const int exited = corvalen::runProgram(argc, argv, [&](corvalen::Application &app) {
        using namespace corvalen;
        app.errorBoxPresenter = [](const QString &text, QWidget *) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(text));
        };
        app.setTitle(QStringLiteral("Corvalen"));
        app.createForm(Form1);
        app.createForm(AboutBox);
        QTimer::singleShot(0, [&] {
            try {
                QApplication::setActiveWindow(Form1);
                (void)QTest::qWaitForWindowExposed(Form1);
                settle();
                status = cycle(path, out, cycles, from, dialogs, typed);
            } catch (const Exception &e) {
                std::fprintf(stderr, "bench: %s\n", qPrintable(e.message()));
            } catch (const std::exception &e) {
                std::fprintf(stderr, "bench: %s\n", e.what());
            }
            Application::instance()->terminate();
        });
    });
    return exited != 0 ? exited : status;
}

} // namespace bench
