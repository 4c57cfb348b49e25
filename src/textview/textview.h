#pragma once

#include "caretmodel.h"
#include "document/document.h"
#include "document/textstore.h"
#include "textarea.h"
#include "textlayout.h"

#include <QBasicTimer>
#include <QFrame>
#include <QPointer>
#include <QTextLayout>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class QAccessibleInterface;
class QMenu;
class QPainter;

namespace corvalen {

class CodePage;
class PrimarySelection;

// Clipboard, dropped and composed text as inserted: a CR LF pair is one line break, a paragraph
// separator too; any other CR stays a CR. Text with neither goes in as it is, without a copy.
QString insertableText(const QString &text);

// The text area drawn by the editor itself, for files of any size and lines of any length.
// Only what is on screen is laid out: the view is anchored at the text position of its first
// visual line, so it needs neither scroll bars nor the height of the whole text. Wraps at its
// width between words, keeps a CR that is no line break and a NUL visible as marks, and lets
// Tab move the focus.
class TextView : public QFrame, public TextArea {
    Q_OBJECT
public:
    explicit TextView(const QString &name, QWidget *parent = nullptr);
    // A view of a document others may edit or view too.
    TextView(const QString &name, std::shared_ptr<Document> document, QWidget *parent = nullptr);
    ~TextView() override;

    QWidget *widget() override { return this; }
    void clear() override;
    // The whole text as lines, each followed by LF; empty for an empty text.
    QString text() const;
    void setText(const QString &text);
    // The whole new content as 8-bit bytes with LF line breaks and the table that decodes
    // them; the bytes themselves are kept, so a large file costs its size once.
    void takeDocument(TextStore &&store) { document_->take(std::move(store)); }
    Document &document() override { return *document_; }
    const Document &document() const { return *document_; }
    bool hasSelection() const override;
    qsizetype selectionLength() const override;
    void deleteSelection() override;
    void selectAll() override;
    // What needs the whole text of a file still being read waits for it, the busy cursor shown.
    void waitForWholeText();
    void cutToClipboard() override;
    void copyToClipboard() override;
    void pasteFromClipboard() override;
    bool isModified() const;
    void setModified(bool modified) override;

    // The caret and the selection (anchor to caret), as text positions.
    qsizetype caretPosition() const { return model_.caret(); }
    qsizetype selectionAnchor() const { return model_.anchor(); }
    // Selects from anchor to caret and brings the caret into view.
    void setSelection(qsizetype anchor, qsizetype caret);
    QString selectedText() const;
    void undo();
    void redo();
    // The text position of the first visible line.
    qsizetype firstVisiblePosition() const { return model_.top(); }
    // Where the caret is drawn, in widget coordinates; rectAt for any position (above or below
    // the view when it is not on screen).
    QRect caretRect() { return rectAt(model_.caret(), model_.upstream()); }
    QRect rectAt(qsizetype pos, bool upstream = false);
    // The text from pos on, at most length characters.
    QString textAt(qsizetype pos, qsizetype length) const { return store().text(pos, length); }
    qsizetype characterCount() const { return store().size(); }
    // An edit from outside the keyboard (accessibility clients): one undo step.
    void replaceRange(qsizetype pos, qsizetype length, const QString &text);
    // The text position nearest a point of the widget.
    qsizetype positionAt(QPointF point);

    // Called, once a drop is over, with the path of the one local file dropped on the view;
    // while it is unset, files are refused.
    std::function<void(const QString &path)> onFileDropped;

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // The blank space around the text, as the toolkit's own text control keeps it.
    static constexpr qreal margin = 4;
    // The accessibility factory for the view, installed once by the first view.
    static QAccessibleInterface *accessibleInterface(const QString &className, QObject *object);
    enum class Move { Keep, Select };
    // A key press as the key actions read it.
    struct KeyPress {
        int key = 0;
        Qt::KeyboardModifiers mods;
        bool ctrl = false;
        bool shift = false;
        Move move = Move::Keep;
    };
    using KeyAction = void (TextView::*)(const KeyPress &);
    static KeyAction keyAction(int key);
    void keyLeftRight(const KeyPress &key);
    void keyUpDown(const KeyPress &key);
    void keyHome(const KeyPress &key);
    void keyEnd(const KeyPress &key);
    void keyPage(const KeyPress &key);
    void keyBackspace(const KeyPress &key);
    void keyDelete(const KeyPress &key);
    void keyInsert(const KeyPress &key);
    void keyReturn(const KeyPress &key);

    QRectF textRect() const;
    // Whether the caret is drawn within a text area of this size, as laid out now.
    bool caretOnScreen(const QRectF &area);
    std::unique_ptr<QTextLayout> composingLayout(const Segment &segment);
    QList<QTextLayout::FormatRange> selectionRanges(const Segment &segment) const;
    void drawCaret(QPainter &painter, QTextLayout &layout, QPointF origin,
                   const VisualLine &caretLine, bool composing);
    // The caret model, told the height the text has now.
    CaretModel &model();
    void syncLayouter();
    void edit(qsizetype pos, qsizetype length, const QString &text, TextStore::EditKind kind);
    // The same with a QString or a TextCopy.
    template <typename Text>
    void editWith(qsizetype pos, qsizetype length, const Text &text, TextStore::EditKind kind);
    void replaceSelection(const QString &text, TextStore::EditKind kind);
    // The visual lines on screen, from the first down to the bottom, taken before an edit:
    // what the edit repaints follows from them.
    struct EditSpot {
        qsizetype top; // the view's first position
        struct Line {
            qsizetype segmentStart;
            qsizetype start; // text positions
            qsizetype end;
            qreal y; // from the text's top
            qreal height;
            Qt::LayoutDirection direction;
            // How far its ink may reach above and below its box.
            qreal reach;
            bool operator==(const Line &) const = default;
        };
        std::vector<Line> lines;
    };
    std::vector<EditSpot::Line> screenLines();
    EditSpot spotOf() { return {model_.top(), screenLines()}; }
    // How far a line's glyphs may draw beyond its box, and the most any line may.
    qreal inkReach(const Segment &segment, const QTextLayout &layout, const QTextLine &line);
    qreal maxInkReach() const;
    // Follows a change of the document: after one made here the caret goes after what came;
    // what changed on screen is repainted.
    void followChange(const DocumentChange &change);
    void applied(const TextStore::Change &change, const EditSpot *spot);
    const TextStore &store() const { return document_->text(); }
    // Repaints the caret where it was and where it is, or everything when the view or the
    // selection moved.
    void updateCaret();
    void updateAll();
    void moveCaret(qsizetype pos, Move move, bool upstream = false);
    void moveCaret(CaretPlace place, Move move) { moveCaret(place.pos, move, place.upstream); }
    void moveVertically(int lines, Move move);
    void scrollLines(int lines);
    void caretChanged();
    void selectionChanged();
    void notifyAccessibility();
    void restartBlink();
    void insertTyped(const QString &text);
    void insertFromClipboardMode(int mode);
    void autoScrollStep();
    QMenu *createContextMenu();

    std::shared_ptr<Document> document_;
    mutable TextLayouter layouter_;
    CaretModel model_;
    // A change made here: for an edit, the lines on screen before it, which tell what it
    // repaints, and for assistive technology the text it takes out; an undo or a redo has
    // neither.
    struct PendingEdit {
        std::optional<EditSpot> spot;
        QString removed;
    };
    std::optional<PendingEdit> pending_;
    Document::Subscription following_;
    bool overwrite_ = false;
    bool caretShown_ = true;
    // What the last repaints were asked for: the caret's rectangle, the view's first position
    // and whether text was selected.
    QRect caretPainted_;
    qsizetype topPainted_ = -1;
    bool selectionPainted_ = true;
    QBasicTimer blink_;
    QBasicTimer autoScroll_;
    QPointF lastMouse_;
    bool dragging_ = false;
    // A double click selects by words while dragging, a triple click by paragraphs.
    enum class Unit { Character, Word, Paragraph } dragUnit_ = Unit::Character;
    qsizetype dragOriginStart_ = 0;
    qsizetype dragOriginEnd_ = 0;
    qint64 lastDoubleClick_ = -1;
    QPointF doubleClickPoint_;
    QString preedit_;
    int preeditCursor_ = 0;
    int wheelRemainder_ = 0;
    QPointer<PrimarySelection> primary_;
};

} // namespace corvalen
