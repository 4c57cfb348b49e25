#pragma once

#include "textarea.h"
#include "textlayout.h"
#include "textstore.h"

#include <QBasicTimer>
#include <QFrame>
#include <QPointer>
#include <array>

class QMenu;

namespace corvalen {

class CodePage;

// The text area drawn by the editor itself, for files of any size and lines of any length.
// Only what is on screen is laid out: the view is anchored at the text position of its first
// visual line, so it needs neither scroll bars nor the height of the whole text. Wraps at its
// width between words, keeps a CR that is no line break and a NUL visible as marks, and lets
// Tab move the focus.
class TextView : public QFrame, public TextArea {
    Q_OBJECT
public:
    explicit TextView(const QString &name, QWidget *parent = nullptr);
    ~TextView() override;

    QWidget *widget() override { return this; }
    void clear() override;
    QString text() const override;
    qsizetype reportLength() const override;
    void readReport(const std::function<void(QStringView)> &reader) const override;
    void setText(const QString &text) override;
    // The whole new content as 8-bit bytes with LF line breaks and the table that decodes
    // them; the bytes themselves are kept, so a large file costs its size once.
    void setDocumentBytes(const QByteArray &bytes, const std::array<char16_t, 256> &table);
    void setDocumentBytes(const QByteArray &bytes, const CodePage &codePage) override;
    bool hasSelection() const override;
    qsizetype selectionLength() const override;
    void deleteSelection() override;
    void selectAll() override;
    void cutToClipboard() override;
    void copyToClipboard() override;
    void pasteFromClipboard() override;
    bool isModified() const override;
    void setModified(bool modified) override;

    // The caret and the selection (anchor to caret), as text positions.
    qsizetype caretPosition() const { return caret_; }
    qsizetype selectionAnchor() const { return anchor_; }
    // Selects from anchor to caret and brings the caret into view.
    void setSelection(qsizetype anchor, qsizetype caret);
    QString selectedText() const;
    bool overwriteMode() const { return overwrite_; }
    void undo();
    void redo();
    // The text position of the first visible line.
    qsizetype firstVisiblePosition() const { return top_; }
    // Where the caret is drawn, in widget coordinates; rectAt for any position (above or below
    // the view when it is not on screen).
    QRect caretRect() { return rectAt(caret_, upstream_); }
    QRect rectAt(qsizetype pos, bool upstream = false);
    // The text from pos on, at most length characters.
    QString textAt(qsizetype pos, qsizetype length) const { return store_.text(pos, length); }
    qsizetype characterCount() const { return store_.size(); }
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
    enum class Move { Keep, Select };
    QRectF textRect() const;
    void syncLayouter();
    void resetView();
    void edit(qsizetype pos, qsizetype length, QStringView text, TextStore::EditKind kind);
    void replaceSelection(QStringView text, TextStore::EditKind kind);
    void applied(const std::vector<TextStore::Change> &changes);
    void moveCaret(qsizetype pos, Move move, bool upstream = false);
    void moveVertically(int lines, Move move);
    void pageUpDown(bool down, Move move);
    void scrollLines(int lines);
    void clampTop();
    VisualLine firstLineAbove(VisualLine line, qreal used, qreal height);
    void ensureCaretVisible();
    void caretChanged();
    void selectionChanged();
    void notifyAccessibility();
    void restartBlink();
    bool handleShortcut(QKeyEvent *event);
    void insertTyped(const QString &text);
    void insertFromClipboardMode(int mode);
    qreal visibleHeight() const;
    void autoScrollStep();
    QMenu *createContextMenu();

    TextStore store_;
    mutable TextLayouter layouter_;
    qsizetype caret_ = 0;
    qsizetype anchor_ = 0;
    bool upstream_ = false; // the caret sits at the end of a wrapped line, not the next start
    qreal preferredX_ = -1;
    qsizetype top_ = 0;
    bool overwrite_ = false;
    bool caretShown_ = true;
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
    class PrimarySelection;
    QPointer<PrimarySelection> primary_;
};

} // namespace corvalen
