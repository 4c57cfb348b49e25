#include "children.h"
#include "measure.h"
#include "plainedit.h"
#include "plainformat.h"

#include "About.h"
#include "base/errors.h"
#include "document/codepage.h"
#include "document/textfile.h"
#include "document/textformat.h"
#include "main.h"
#include "shell/application.h"
#include "textview/textarea.h"
#include "textview/textareafile.h"
#include "textview/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTest>

#include <cstdio>
#include <functional>

namespace bench {

namespace {

// What a case measures: a text control in a shown window, and how files get into it and out.
struct Subject {
    QWidget *area = nullptr;
    std::function<void(const QString &)> open;
    std::function<void(const QString &)> save;
    std::function<void()> clear;
    // The text's length, and putting the caret at a position in view; set up untimed.
    std::function<qsizetype()> length;
    std::function<void(qsizetype)> placeCaret;
    // Until the whole file is in: a large file's text grows after the open while it is read.
    std::function<void()> wholeText = [] {};
};

// The caret of either kind of text control the main window may have.
void addCaretControls(Subject &subject)
{
    if (auto *edit = qobject_cast<QPlainTextEdit *>(subject.area)) {
        subject.length = [edit] { return qsizetype(edit->document()->characterCount() - 1); };
        subject.placeCaret = [edit](qsizetype position) {
            QTextCursor cursor = edit->textCursor();
            cursor.setPosition(static_cast<int>(position));
            edit->setTextCursor(cursor);
            edit->ensureCursorVisible();
        };
    } else if (auto *view = qobject_cast<corvalen::TextView *>(subject.area)) {
        subject.length = [view] { return view->characterCount(); };
        subject.placeCaret = [view](qsizetype position) { view->setSelection(position, position); };
        subject.wholeText = [view] { view->waitForWholeText(); };
    } else {
        qFatal("bench: the text area is of a kind this benchmark does not know");
    }
}

const corvalen::CodePage &cp1251()
{
    return *corvalen::CodePage::byName(u"CP1251");
}

class Measurement {
public:
    Measurement(Subject subject, Plan plan, Plan keyPlan)
        : s_(std::move(subject)), plan_(plan), keyPlan_(keyPlan), paints_(s_.area)
    {
    }

    // The action, then the event loop until the text control has painted.
    void untilPainted(const std::function<void()> &action)
    {
        const int before = paints_.count();
        action();
        waitPainted(paints_, before);
    }

    // A key press and release delivered as the window system's would be, through the
    // application's key routing.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        s_.area->setFocus();
        untilPainted([&] { QTest::keyClick(s_.area, static_cast<Qt::Key>(key), modifiers); });
    }

    void typeCharacter()
    {
        s_.area->setFocus();
        untilPainted([&] { QTest::keyClick(s_.area, 'x'); });
    }

    // Puts the caret at a position and lets the scrolling to it be painted.
    void placeCursor(qsizetype position)
    {
        s_.placeCaret(position);
        settle();
    }

    qsizetype endPosition() const { return s_.length(); }

    // Every figure of one file; the figures and values go to standard output as they come.
    QJsonObject run(const QString &path, const QString &out)
    {
        settle();
        reportValue("rss_before_bytes", statusBytes("VmRSS"));

        // The first open and save also give the memory peaks, before anything else has run.
        const Plan once{1, 0};
        const Plan rest{plan_.maxRuns - 1, plan_.budgetSeconds};
        auto clear = [&] {
            s_.clear();
            settle();
        };
        auto open = [&] { untilPainted([&] { s_.open(path); }); };
        auto save = [&] { s_.save(out); };
        repeat("open", once, nullptr, open);
        reportValue("peak_after_open_bytes", statusBytes("VmHWM"));
        s_.wholeText();
        settle();
        const qsizetype originalLength = endPosition();
        reportValue("characters_after_open", originalLength);
        repeat("save", once, nullptr, save);
        reportValue("peak_after_save_bytes", statusBytes("VmHWM"));
        reportValue("saved_bytes", QFileInfo(out).size());
        if (rest.maxRuns > 0) {
            repeat("open", rest, clear, open);
            s_.wholeText();
            settle();
            repeat("save", rest, nullptr, save);
        }

        // Every typed character goes into the same text: the one the run before typed is
        // taken out again, untimed, so that many runs do not grow one line into a long one.
        qsizetype typedAt = -1;
        auto typingSetup = [&](const std::function<qsizetype()> &where) {
            if (typedAt >= 0) {
                placeCursor(typedAt + 1);
                key(Qt::Key_Backspace);
            }
            typedAt = where();
            placeCursor(typedAt);
        };
        auto atEnd = [&] { return endPosition(); };
        auto inMiddle = [&] { return endPosition() / 2; };
        repeat(
            "type_end", keyPlan_, [&] { typingSetup(atEnd); }, [&] { typeCharacter(); });
        // How much of the text control one typed key repaints, its caret's blink aside.
        {
            typingSetup(atEnd);
            const long long before = paints_.pixels();
            typeCharacter();
            const double area = double(s_.area->width()) * s_.area->height();
            reportValue("type_painted_share", double(paints_.pixels() - before) / area);
        }
        repeat(
            "type_middle", keyPlan_, [&] { typingSetup(inMiddle); }, [&] { typeCharacter(); });
        typingSetup(atEnd);
        repeat(
            "ctrl_end", plan_, [&] { placeCursor(0); },
            [&] { key(Qt::Key_End, Qt::ControlModifier); });
        int notEmptied = 0;
        repeat(
            "select_all_delete", plan_,
            [&] {
                if (endPosition() == 0) {
                    s_.clear();
                    s_.open(path);
                    s_.wholeText();
                    settle();
                }
                placeCursor(0);
            },
            [&] {
                key(Qt::Key_A, Qt::ControlModifier);
                key(Qt::Key_Delete);
                if (endPosition() != 0)
                    ++notEmptied;
            });

        reportValue("select_all_delete_left_text", notEmptied);

        // The whole text copied, then pasted at its end; last, because a control that takes
        // too long here is stopped and loses no other figure. The first copy and paste also
        // give their own memory peaks.
        auto wholeText = [&] {
            if (endPosition() != originalLength) {
                s_.clear();
                s_.open(path);
                s_.wholeText();
                settle();
            }
        };
        auto selectAll = [&] {
            wholeText();
            placeCursor(0);
            key(Qt::Key_A, Qt::ControlModifier);
        };
        auto copy = [&] {
            // A copy changes nothing on screen: its end is when the key has been handled.
            s_.area->setFocus();
            QTest::keyClick(s_.area, Qt::Key_C, Qt::ControlModifier);
            settle();
        };
        // Before each paste the last one is undone, so the copy stays one of the text shown.
        auto pasteSetup = [&] {
            if (endPosition() == 2 * originalLength) {
                key(Qt::Key_Z, Qt::ControlModifier);
                settle();
            }
            wholeText();
            placeCursor(endPosition());
        };
        auto paste = [&] { key(Qt::Key_V, Qt::ControlModifier); };
        repeat(
            "copy_all", once,
            [&] {
                selectAll();
                resetPeak();
            },
            copy);
        reportValue("peak_copy_bytes", statusBytes("VmHWM"));
        if (rest.maxRuns > 0)
            repeat("copy_all", rest, selectAll, copy);
        repeat(
            "paste_all", once,
            [&] {
                pasteSetup();
                resetPeak();
            },
            paste);
        reportValue("peak_paste_bytes", statusBytes("VmHWM"));
        reportValue("characters_after_paste", endPosition());
        if (rest.maxRuns > 0)
            repeat("paste_all", rest, pasteSetup, paste);

        // The same text as another program would offer it: plain text on the clipboard.
        pasteSetup();
        QGuiApplication::clipboard()->setText(
            bench::decodeDocument(corvalen::readWholeFile(path), cp1251()));
        repeat(
            "paste_text", once,
            [&] {
                pasteSetup();
                resetPeak();
            },
            paste);
        reportValue("peak_paste_text_bytes", statusBytes("VmHWM"));
        if (rest.maxRuns > 0)
            repeat("paste_text", rest, pasteSetup, paste);
        QGuiApplication::clipboard()->clear();
        return {{"file_bytes", QFileInfo(path).size()}};
    }

private:
    Subject s_;
    Plan plan_;
    Plan keyPlan_;
    PaintCounter paints_;
};

Plan planFrom(const Options &options)
{
    return {options.value("runs", "5").toInt(), options.value("budget", "20").toDouble()};
}

// A typed character takes a fraction of a millisecond: many runs, so that its median holds.
Plan keyPlanFrom(const Options &options)
{
    return {options.value("key-runs", "101").toInt(), options.value("budget", "20").toDouble()};
}

void reportSize(const QString &name, const QWidget *widget)
{
    reportValue(name + "_width", widget->width());
    reportValue(name + "_height", widget->height());
}

} // namespace

void emitResult(const QJsonObject &result)
{
    std::printf("RESULT %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

int runEditorChild(int argc, char **argv, const Options &options, bool baseline)
{
    QApplication qt(argc, argv);
    const QString path = options.value("file");
    const QString out = options.value("out");
    try {
        QJsonObject result;
        if (baseline) {
            // A plain control with the same wrap at the same size as the text area.
            QPlainTextEdit edit;
            setUpPlainEdit(edit);
            edit.resize(options.value("width").toInt(), options.value("height").toInt());
            edit.show();
            QApplication::setActiveWindow(&edit);
            (void)QTest::qWaitForWindowExposed(&edit);
            edit.setFocus();
            Subject subject;
            subject.area = &edit;
            subject.open = [&](const QString &file) { loadPlainEdit(edit, file); };
            subject.save = [&](const QString &file) {
                QSaveFile saved(file);
                if (!saved.open(QIODevice::WriteOnly))
                    throw std::runtime_error("cannot create the saved file");
                // The plain way: the control's text encoded, then the line breaks expanded.
                saved.write(bench::lfToCrlf(cp1251().encode(edit.toPlainText())));
                if (!saved.commit())
                    throw std::runtime_error("cannot write the saved file");
            };
            subject.clear = [&] { edit.clear(); };
            addCaretControls(subject);
            reportSize("text_area", &edit);
            Measurement measurement(subject, planFrom(options), keyPlanFrom(options));
            result = measurement.run(path, out);
        } else {
            using namespace corvalen;
            Application app(qt);
            QStringList errors;
            app.errorBoxPresenter = [&](const QString &text, QWidget *) { errors << text; };
            app.setTitle(QStringLiteral("Corvalen"));
            app.createForm(Form1);
            app.createForm(AboutBox);
            Form1->showMaximized();
            QApplication::setActiveWindow(Form1);
            (void)QTest::qWaitForWindowExposed(Form1);
            settle();
            Subject subject;
            subject.area = Form1->Memo1->widget();
            // The load and save steps of the File menu's handlers, without their dialogs.
            subject.open = [](const QString &file) { loadFromFile(*Form1->Memo1, file, cp1251()); };
            subject.save = [](const QString &file) { saveToFile(*Form1->Memo1, file, cp1251()); };
            subject.clear = [] { Form1->Memo1->clear(); };
            addCaretControls(subject);
            reportSize("window", Form1);
            reportSize("text_area", subject.area);
            Measurement measurement(subject, planFrom(options), keyPlanFrom(options));
            result = measurement.run(path, out);
            result.insert("errors", QJsonArray::fromStringList(errors));
        }
        emitResult(result);
        return 0;
    } catch (const corvalen::Exception &e) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(e.message()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
    }
    return 2;
}

} // namespace bench
