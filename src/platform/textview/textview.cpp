/*
 * Shows and edits a plain text held in a TextStore, laying out just the part a TextLayouter needs
 * for the screen. Positions count 16-bit units from the start of the text: caret_ and anchor_
 * bound the selection, and top_ is the start of the first visual line shown. Input from keys,
 * mouse, drops and input methods leads either to moveCaret, which changes positions, or to edit,
 * which changes the store and then calls applied. The order matters there: the store changes,
 * layouter_ hears of each change, and lines are looked up after that to scroll and repaint.
 */
#include "textview.h"

#include "codepage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleHints>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <new>
#include <optional>
#include <vector>

namespace corvalen {

namespace {

// The blank space around the text, as the toolkit's own text control keeps it.
constexpr qreal margin = 4;

// Clipboard text as inserted: a CR LF pair is one line break, a paragraph separator too; any
// other CR stays a CR.
QString insertableText(QStringView text)
{
    QString result;
    // The result is never longer than the input, so one reservation is enough.
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only the CR directly before an LF goes: in "a", CR, CR, LF, "b" the first CR is followed
        // by a CR and stays, the second is dropped, and the LF is copied on the next round.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        result.append(c == QChar::ParagraphSeparator ? QChar(u'\n') : c);
    }
    return result;
}

// Whether a key's text is typed into the text: printable characters, format characters
// (joiners, direction marks), private use and characters beyond the 16-bit range; not with
// Ctrl alone (with Ctrl and Alt it is AltGr on some keyboards). Tab moves the focus.
bool isTypedText(const QString &text, Qt::KeyboardModifiers mods)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    // Tested before the modifiers, so a joiner or direction mark typed with Ctrl+Shift still
    // counts as text.
    if (c.category() == QChar::Other_Format)
        return true;
    // The comparison is for equality, not for a set bit: Ctrl+Alt passes on to the printable test,
    // which is what lets AltGr characters through.
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    // Half of a surrogate pair is not printable on its own, so a character beyond the 16-bit range
    // is recognised by its two halves.
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

QString withShortcut(const QString &caption, QKeySequence::StandardKey key)
{
    const QKeySequence sequence(key);
    if (sequence.isEmpty())
        return caption;
    // A menu shows what follows the tab in its shortcut column. This is text alone and binds no
    // key; the keys themselves are handled in keyPressEvent.
    return caption + u'\t' + sequence.toString(QKeySequence::NativeText);
}

} // namespace

// The X11 primary selection: the selected text is produced when another program asks for it,
// so selecting much text costs nothing until then.
class TextView::PrimarySelection : public QMimeData {
public:
    explicit PrimarySelection(TextView *view) : view_(view) {}
    void setRange(qsizetype start, qsizetype end)
    {
        // Only positions are kept, so selectionChanged can call this on each mouse move of a drag
        // without copying text.
        start_ = start;
        end_ = end;
    }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mimeType) const override { return mimeType == u"text/plain"; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType) const override
    {
        // The clipboard can outlive the view, hence the test of view_. The text is read from the
        // store at the moment of the request, so the range is applied to the text as it is then.
        if (mimeType != u"text/plain" || !view_)
            return QVariant();
        return view_->textAt(start_, end_ - start_);
    }

private:
    QPointer<TextView> view_;
    qsizetype start_ = 0;
    qsizetype end_ = 0;
};

// What assistive technology sees of the view: an editable multi-line text.
class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView *view) : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }
    TextView *view() const { return static_cast<TextView *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The result travels as a void pointer and is cast back to the interface asked for. With
        // several base classes each has its own address inside the object, so the cast to the
        // exact base must happen here.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return view()->textAt(0, view()->characterCount());
        return QAccessibleWidget::text(kind);
    }

    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        // The view has one selection at most, so any other index reports the empty range 0 to 0.
        // Caret and anchor are sorted because a selection made backwards has its caret first.
        if (index == 0 && view()->hasSelection()) {
            *start = int(std::min(view()->caretPosition(), view()->selectionAnchor()));
            *end = int(std::max(view()->caretPosition(), view()->selectionAnchor()));
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    // With a single selection, adding one replaces the one there is.
    void addSelection(int start, int end) override { view()->setSelection(start, end); }
    void removeSelection(int) override
    {
        // Collapses the selection onto the caret, which stays where it is.
        view()->setSelection(view()->caretPosition(), view()->caretPosition());
    }
    void setSelection(int, int start, int end) override { view()->setSelection(start, end); }
    int cursorPosition() const override { return int(view()->caretPosition()); }
    void setCursorPosition(int position) override { view()->setSelection(position, position); }
    QString text(int start, int end) const override { return view()->textAt(start, end - start); }
    int characterCount() const override
    {
        // The interface counts in int while the store uses qsizetype, so a longer text reports the
        // largest int instead of a wrapped value.
        return int(std::min<qsizetype>(view()->characterCount(), INT_MAX));
    }
    QRect characterRect(int offset) const override
    {
        // rectAt gives a strip three pixels wide around a caret, so its centre is the caret's x.
        // The character spans from its own caret to just before the next: carets at 10 and 18 give
        // pixels 10 to 17. When the next caret is on another line or further left, as in
        // right-to-left text, the width stays one pixel.
        const QRect here = view()->rectAt(offset);
        const QRect next = view()->rectAt(offset + 1);
        QRect rect(here.center().x(), here.top(), 1, here.height());
        if (next.top() == here.top() && next.center().x() > here.center().x())
            rect.setRight(next.center().x() - 1);
        return rect.translated(view()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return int(view()->positionAt(view()->mapFromGlobal(point)));
    }
    // Scrolling is a side effect of selecting: setSelection puts the caret at the end of the range
    // and ensureCaretVisible brings that on screen. The previous selection is lost.
    void scrollToSubstring(int start, int end) override { view()->setSelection(start, end); }
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return QString();
    }

    // The three editing calls share replaceRange, so each closes the open undo step first and has
    // its line breaks normalised like pasted text.
    void deleteText(int start, int end) override { view()->replaceRange(start, end - start, {}); }
    void insertText(int offset, const QString &text) override
    {
        view()->replaceRange(offset, 0, text);
    }
    void replaceText(int start, int end, const QString &text) override
    {
        view()->replaceRange(start, end - start, text);
    }
};

QAccessibleInterface *accessibleTextView(const QString &className, QObject *object)
{
    // The static_cast below is valid only for a TextView, so the class name is compared first.
    // Null tells Qt that this factory does not handle the object, and it goes on looking.
    if (className == QLatin1String(TextView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new TextViewAccessible(static_cast<TextView *>(object));
    return nullptr;
}

TextView::TextView(const QString &name, QWidget *parent) : QFrame(parent), layouter_(store_)
{
    // A static local is initialised once, so the first view installs the factory and later ones do
    // not install it again.
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleTextView);
        return true;
    }();
    (void)accessible;
    setObjectName(name);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Each key press must arrive as an event of its own: insertTyped replaces one unit per event
    // in overwrite mode, so merged presses would overwrite too little.
    setAttribute(Qt::WA_KeyCompression, false);
    setCursor(Qt::IBeamCursor);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(false);
    // Every pixel is painted here, so a caret blink or a typed character repaints this
    // widget alone, not the window behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    // Gives the layouter the font and a first width; resizeEvent repeats this when the widget gets
    // its real size.
    syncLayouter();
}

TextView::~TextView() = default;

// --- the text area's operations -----------------------------------------------------------

void TextView::resetView()
{
    // Called once the store holds a different text. Old positions may lie beyond its end, and
    // cached layouts are keyed by positions of the old text, so both are dropped together before
    // anything asks for a line.
    caret_ = anchor_ = top_ = 0;
    upstream_ = false;
    preferredX_ = -1;
    preedit_.clear();
    layouter_.invalidate();
    update();
}

void TextView::clear()
{
    store_.clear();
    resetView();
}

QString TextView::text() const
{
    // An empty text is reported as an empty string, not as a lone LF; reportLength and readReport
    // make the same exception.
    const qsizetype size = store_.size();
    if (size == 0)
        return QString();
    // One extra unit for the LF after the last line. The buffer starts uninitialized, and read
    // together with the final store fills all of it.
    QString report(size + 1, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(report.data());
    store_.read(0, size, out);
    out[size] = u'\n';
    return report;
}

qsizetype TextView::reportLength() const
{
    // Must agree with what text and readReport deliver: a text of 2 units reports 3, an empty one
    // 0.
    return store_.size() == 0 ? 0 : store_.size() + 1;
}

void TextView::readReport(const std::function<void(QStringView)> &reader) const
{
    const qsizetype size = store_.size();
    if (size == 0)
        return;
    // A text of 70000 units arrives as pieces of 65536 and 4464 units, then the closing LF. Pieces
    // are cut by count alone, so a surrogate pair can be split between two of them and the reader
    // has to carry its state across.
    constexpr qsizetype pieceUnits = 64 * 1024;
    std::vector<char16_t> piece(std::size_t(std::min(size, pieceUnits)));
    for (qsizetype pos = 0; pos < size; pos += pieceUnits) {
        const qsizetype length = std::min(pieceUnits, size - pos);
        store_.read(pos, length, piece.data());
        // The buffer is reused for the next piece, so the reader may use the view only during the
        // call.
        reader(QStringView(piece.data(), length));
    }
    reader(u"\n");
}

void TextView::setText(const QString &text)
{
    store_.setText(text);
    resetView();
}

void TextView::setDocumentBytes(const QByteArray &bytes, const std::array<char16_t, 256> &table)
{
    store_.setBytes(bytes, table);
    resetView();
}

void TextView::setDocumentBytes(const QByteArray &bytes, const CodePage &codePage)
{
    // All 256 byte values are translated once, so converting the document is a table lookup per
    // byte.
    std::array<char16_t, 256> table;
    for (int b = 0; b < 256; ++b)
        table[std::size_t(b)] = codePage.toUnicode(static_cast<unsigned char>(b));
    setDocumentBytes(bytes, table);
}

bool TextView::hasSelection() const
{
    return caret_ != anchor_;
}

qsizetype TextView::selectionLength() const
{
    // The caret can be on either side of the anchor.
    return std::abs(caret_ - anchor_);
}

QString TextView::selectedText() const
{
    return store_.text(std::min(caret_, anchor_), selectionLength());
}

void TextView::deleteSelection()
{
    if (hasSelection())
        replaceSelection({}, TextStore::EditKind::Other);
}

void TextView::selectAll()
{
    // The view stays where it is.
    store_.closeUndoStep();
    // The positions are set here and not through setSelection or moveCaret, since both call
    // caretChanged, which would scroll to the end of the text. The steps of caretChanged that do
    // not scroll are therefore repeated below.
    anchor_ = 0;
    caret_ = store_.size();
    upstream_ = false;
    preferredX_ = -1;
    restartBlink();
    selectionChanged();
    notifyAccessibility();
    update();
}

void TextView::replaceRange(qsizetype pos, qsizetype length, const QString &text)
{
    // Keeps this edit from joining a run of typing that is still open for undo.
    store_.closeUndoStep();
    edit(pos, length, insertableText(text), TextStore::EditKind::Other);
}

void TextView::cutToClipboard()
{
    if (!hasSelection())
        return;
    // Copying comes first, because the replacement collapses the selection.
    copyToClipboard();
    replaceSelection({}, TextStore::EditKind::Other);
}

void TextView::copyToClipboard()
{
    // Without a selection the clipboard keeps what it has.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void TextView::pasteFromClipboard()
{
    insertFromClipboardMode(QClipboard::Clipboard);
}

namespace {

// A drag that names files or addresses asks for them to be opened, never for its text (the
// address) to be typed in; only one local file that is no folder can be.
std::optional<QString> fileToOpen(const QMimeData &mime)
{
    const QList<QUrl> urls = mime.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return std::nullopt;
    QUrl url = urls.front();
    if (url.host() == u"localhost")
        url.setHost({});
    if (!url.host().isEmpty())
        return std::nullopt;
    const QString path = url.toLocalFile();
    // This rules out folders, not missing files: isDir is false for a path that does not exist, so
    // the receiver of the path must still expect opening to fail.
    if (path.isEmpty() || QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}

// Whether the view takes the drag: a file to open when it can hand one on, else plain text.
// A file is always copied, so its source never deletes it.
bool acceptDrag(QDropEvent *event, bool opensFiles)
{
    const QMimeData &mime = *event->mimeData();
    if (mime.hasUrls()) {
        // Urls decide before text does: a drag with urls that cannot be opened is refused, even
        // when it also carries text, and never falls through to the text branch.
        if (!opensFiles || !(event->possibleActions() & Qt::CopyAction) || !fileToOpen(mime))
            return false;
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }
    if (!mime.hasText())
        return false;
    event->acceptProposedAction();
    return true;
}

} // namespace

// Text dragged from another program is inserted where it is dropped, as one undo step; a
// dropped file is handed to onFileDropped.
void TextView::dragEnterEvent(QDragEnterEvent *event)
{
    acceptDrag(event, bool(onFileDropped));
}

void TextView::dragMoveEvent(QDragMoveEvent *event)
{
    acceptDrag(event, bool(onFileDropped));
}

void TextView::dropEvent(QDropEvent *event)
{
    if (event->mimeData()->hasUrls()) {
        // The urls are examined again at the drop, since the data and the file system are read
        // afresh and the drop must not rely on the last move event.
        const std::optional<QString> path = fileToOpen(*event->mimeData());
        if (!path || !acceptDrag(event, bool(onFileDropped)))
            return;
        // Once the drop is over: the source hears of it before a load or an error box.
        QTimer::singleShot(0, this, [this, file = *path] {
            // The lambda owns a copy of the path, as the event's data is gone by now. With this as
            // the context object it does not run if the view has been destroyed, and the handler
            // is tested again because it may have been cleared in the meantime.
            if (onFileDropped)
                onFileDropped(file);
        });
        activateWindow();
        return;
    }
    const QString dropped = event->mimeData()->text();
    if (dropped.isEmpty())
        return;
    event->acceptProposedAction();
    store_.closeUndoStep();
    // Placing the caret with Move::Keep collapses any selection, so the replacement that follows
    // inserts at the drop point and leaves the previously selected text alone.
    moveCaret(positionAt(event->position()), Move::Keep);
    replaceSelection(insertableText(dropped), TextStore::EditKind::Other);
    // Closed on this side too, so typing after the drop does not join its undo step.
    store_.closeUndoStep();
    activateWindow();
    setFocus(Qt::MouseFocusReason);
}

void TextView::insertFromClipboardMode(int mode)
{
    // The text is fetched before anything changes. For the selection mode it may come from this
    // very view, through PrimarySelection, and would then be read from the store about to be
    // edited.
    const QString pasted = QGuiApplication::clipboard()->text(QClipboard::Mode(mode));
    if (pasted.isEmpty())
        return;
    store_.closeUndoStep();
    replaceSelection(insertableText(pasted), TextStore::EditKind::Other);
}

bool TextView::isModified() const
{
    return store_.isModified();
}

void TextView::setModified(bool modified)
{
    store_.setModified(modified);
}

void TextView::setSelection(qsizetype anchor, qsizetype caret)
{
    store_.closeUndoStep();
    // Callers such as assistive technology may pass any numbers, so both ends are clamped to the
    // text.
    anchor_ = std::clamp<qsizetype>(anchor, 0, store_.size());
    caret_ = std::clamp<qsizetype>(caret, 0, store_.size());
    upstream_ = false;
    preferredX_ = -1;
    caretChanged();
    selectionChanged();
}

void TextView::undo()
{
    const std::vector<TextStore::Change> changes = store_.undo();
    if (changes.empty())
        return;
    // The caret goes after what the undone change put back, or where its text was taken out.
    caret_ = anchor_ = changes.back().pos + changes.back().inserted;
    applied(changes);
}

void TextView::redo()
{
    const std::vector<TextStore::Change> changes = store_.redo();
    if (changes.empty())
        return;
    caret_ = anchor_ = changes.back().pos + changes.back().inserted;
    applied(changes);
}

// --- editing ------------------------------------------------------------------------------

void TextView::edit(qsizetype pos, qsizetype length, QStringView text, TextStore::EditKind kind)
{
    // Assistive technology is told what went; only then is it worth keeping.
    const QString removed = QAccessible::isActive() ? store_.text(pos, length) : QString();
    store_.replace(pos, length, text, kind);
    // The rest relies on what the store reports, not on the arguments. When nothing was removed or
    // inserted, caret, selection and layouts stay as they are.
    const TextStore::Change change = store_.lastChange();
    if (change.removed == 0 && change.inserted == 0)
        return;
    // The caret ends after what was put in.
    caret_ = anchor_ = change.pos + change.inserted;
    if (QAccessible::isActive()) {
        // The text update goes out before the caret event, which applied sends later through
        // caretChanged.
        QAccessibleTextUpdateEvent updated(this, int(change.pos), removed, text.toString());
        QAccessible::updateAccessibility(&updated);
    }
    applied({change});
}

void TextView::replaceSelection(QStringView text, TextStore::EditKind kind)
{
    const qsizetype start = std::min(caret_, anchor_);
    edit(start, selectionLength(), text, kind);
}

// Brings the layouts and the view's anchor in line with changes of the store; the caret has
// been placed.
void TextView::applied(const std::vector<TextStore::Change> &changes)
{
    // The store already holds the final text while the layouter's caches catch up one change at a
    // time, so no line may be asked for inside this loop.
    for (const TextStore::Change &change : changes) {
        layouter_.textChanged(change);
        const qsizetype delta = change.inserted - change.removed;
        // A change that ends at or before top_ shifts it: with top_ at 100, replacing 5 units at
        // 10 by 2 moves it to 97. A change reaching across top_, such as removing 30 units at 90,
        // sets it to the change's start, 90.
        if (change.pos + change.removed <= top_)
            top_ += delta;
        else if (change.pos < top_)
            top_ = change.pos;
    }
    // top_ must be the start of a visual line, and the edit may have moved the wraps. Typing 4
    // letters at a line start of 100 first gives 104, and the lookup brings it back to 100 if they
    // are on one line.
    top_ = layouter_.lineAt(std::clamp<qsizetype>(top_, 0, store_.size())).start;
    caret_ = std::clamp<qsizetype>(caret_, 0, store_.size());
    anchor_ = std::clamp<qsizetype>(anchor_, 0, store_.size());
    upstream_ = false;
    preferredX_ = -1;
    caretChanged();
    // Follows the scrolling to the caret: at the end of the text this moves top_ up only as far as
    // the lines below still fit, so the caret's line stays on screen.
    clampTop();
    update();
}

void TextView::insertTyped(const QString &text)
{
    // Overwriting takes one unit and never a line break, so typing at the end of a line lengthens
    // it. With a selection or at the end of the text, typing replaces or inserts as usual.
    if (overwrite_ && !hasSelection() && caret_ < store_.size() && store_.at(caret_) != u'\n') {
        edit(caret_, 1, text, TextStore::EditKind::Typing);
        return;
    }
    replaceSelection(text, TextStore::EditKind::Typing);
}

// --- the caret and the view ---------------------------------------------------------------

QRectF TextView::textRect() const
{
    return QRectF(contentsRect()).adjusted(margin, margin, -margin, -margin);
}

qreal TextView::visibleHeight() const
{
    // A widget too small for its frame and margins would give zero or less; the callers compare
    // line heights with this and get at least 1.
    return std::max<qreal>(textRect().height(), 1);
}

void TextView::syncLayouter()
{
    // Has to run whenever the font or the width of textRect may have changed. Wraps can then move,
    // so top_ needs to be looked up again before it is used as a line start.
    layouter_.setFont(font());
    layouter_.setWidth(textRect().width());
}

void TextView::moveCaret(qsizetype pos, Move move, bool upstream)
{
    // Ends the current undo step, so that typing before and after a caret move is undone
    // separately.
    store_.closeUndoStep();
    caret_ = std::clamp<qsizetype>(pos, 0, store_.size());
    // Move::Keep takes the anchor along and leaves no selection; Move::Select leaves the anchor
    // and so stretches or shrinks the selection. preferredX_ is not touched here: moves other than
    // vertical ones reset it at their own call sites.
    if (move == Move::Keep)
        anchor_ = caret_;
    upstream_ = upstream;
    caretChanged();
    selectionChanged();
}

void TextView::caretChanged()
{
    notifyAccessibility();
    // Scrolling may change top_, which the caret rectangle depends on, so it precedes the input
    // method's update, which asks for that rectangle.
    ensureCaretVisible();
    restartBlink();
    update();
    if (QGuiApplication::inputMethod())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition);
}

void TextView::selectionChanged()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // An emptied selection does not withdraw the primary selection: the last range stays on offer,
    // as a middle click needs, since it collapses the selection before pasting.
    if (!hasSelection() || !clipboard->supportsSelection())
        return;
    // A new object is needed the first time and after another program has taken the selection
    // over. Otherwise the clipboard still holds ours and a new range is enough.
    if (!primary_ || clipboard->mimeData(QClipboard::Selection) != primary_) {
        primary_ = new PrimarySelection(this);
        primary_->setRange(std::min(caret_, anchor_), std::max(caret_, anchor_));
        // The clipboard takes ownership, so the object is never deleted here. Its range is set
        // beforehand, because it may be asked for text as soon as it is published.
        clipboard->setMimeData(primary_, QClipboard::Selection);
    }
    primary_->setRange(std::min(caret_, anchor_), std::max(caret_, anchor_));
}

void TextView::notifyAccessibility()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent moved(this, int(caret_));
    QAccessible::updateAccessibility(&moved);
    if (hasSelection()) {
        QAccessibleTextSelectionEvent selected(this, int(std::min(caret_, anchor_)),
                                               int(std::max(caret_, anchor_)));
        QAccessible::updateAccessibility(&selected);
    }
}

void TextView::ensureCaretVisible()
{
    // Three cases follow: a caret above the screen makes its line the first, one already on screen
    // changes nothing, and one below puts its line at the bottom. The upstream flag matters at a
    // wrap, where the same position can mean either of two lines.
    const VisualLine caretLine = layouter_.lineAt(caret_, upstream_);
    if (caretLine.start < top_) {
        top_ = caretLine.start;
        return;
    }
    const qreal height = visibleHeight();
    // Is it on screen now? Walk down from the first line no further than the screen.
    VisualLine line = layouter_.lineAt(top_);
    qreal y = 0;
    while (true) {
        y += layouter_.textLine(line).height();
        if (line.start == caretLine.start) {
            if (y <= height || line.start == top_)
                return;
            break;
        }
        if (y > height || line.start > caretLine.start)
            break;
        const std::optional<VisualLine> next = layouter_.lineAfter(line);
        if (!next)
            break;
        line = *next;
    }
    // Put the caret's line at the bottom.
    top_ = firstLineAbove(caretLine, layouter_.textLine(caretLine).height(), height).start;
}

// Keeps the screen full at the end of the text: the last line no higher than the bottom.
void TextView::clampTop()
{
    const qreal height = visibleHeight();
    // Adds up line heights from top_ until the screen is full or the text ends, so no more is laid
    // out than the screen can show.
    VisualLine line = layouter_.lineAt(top_);
    qreal y = layouter_.textLine(line).height();
    while (y < height) {
        const std::optional<VisualLine> next = layouter_.lineAfter(line);
        if (!next)
            break;
        line = *next;
        y += layouter_.textLine(line).height();
    }
    if (y >= height)
        return;
    // The text ends on screen: show more of what is above it.
    top_ = firstLineAbove(layouter_.lineAt(top_), y, height).start;
}

// The highest line from which the lines down to line fit into height, when line and those
// below it already take used of it.
VisualLine TextView::firstLineAbove(VisualLine line, qreal used, qreal height)
{
    // The line passed in is returned even if it alone is too tall, and the walk also ends at the
    // start of the text.
    while (const std::optional<VisualLine> previous = layouter_.lineBefore(line)) {
        const qreal h = layouter_.textLine(*previous).height();
        if (used + h > height)
            break;
        used += h;
        line = *previous;
    }
    return line;
}

void TextView::scrollLines(int lines)
{
    // Positive counts scroll down, negative ones up, and either stops at the end of the text. The
    // caret is not moved and may leave the screen; the next caret change brings it back into view.
    VisualLine line = layouter_.lineAt(top_);
    for (; lines > 0; --lines) {
        const std::optional<VisualLine> next = layouter_.lineAfter(line);
        if (!next)
            break;
        line = *next;
    }
    for (; lines < 0; ++lines) {
        const std::optional<VisualLine> previous = layouter_.lineBefore(line);
        if (!previous)
            break;
        line = *previous;
    }
    top_ = line.start;
    clampTop();
    update();
}

void TextView::moveVertically(int lines, Move move)
{
    VisualLine line = layouter_.lineAt(caret_, upstream_);
    // A negative value means that no column is remembered. It is taken at the first vertical move
    // and kept through the following ones, so that passing a short line does not lose the column.
    // Positions inside a layout count from the segment's start, which also keeps them within int.
    if (preferredX_ < 0)
        preferredX_ = layouter_.textLine(line).cursorToX(int(caret_ - line.segment.start));
    const qreal x = preferredX_;
    const bool down = lines > 0;
    int moved = 0;
    for (int i = std::abs(lines); i > 0; --i) {
        const std::optional<VisualLine> other =
            down ? layouter_.lineAfter(line) : layouter_.lineBefore(line);
        if (!other)
            break;
        line = *other;
        ++moved;
    }
    // On the first or last line the caret stays where it is.
    qsizetype pos = caret_;
    bool upstream = upstream_;
    if (moved > 0) {
        pos = line.segment.start + layouter_.textLine(line).xToCursor(x);
        upstream = false;
        const bool lastOfParagraph = line.end == line.segment.end && line.segment.endsParagraph;
        if (pos >= line.end && !lastOfParagraph) {
            pos = line.end;
            upstream = true;
        }
    }
    moveCaret(pos, move, upstream);
    preferredX_ = x;
}

void TextView::pageUpDown(bool down, Move move)
{
    // A page is the number of lines that fit on screen from the first visible one.
    const qreal height = visibleHeight();
    VisualLine line = layouter_.lineAt(top_);
    // The first line counts even if it is taller than the screen, so a page is at least 1. With a
    // height of 100 and lines of 30, the sums 30, 60 and 90 fit and 120 does not, so a page is 3
    // lines.
    qreal y = layouter_.textLine(line).height();
    int page = 1;
    while (true) {
        const std::optional<VisualLine> next = layouter_.lineAfter(line);
        if (!next)
            break;
        y += layouter_.textLine(*next).height();
        if (y > height)
            break;
        line = *next;
        ++page;
    }
    // Scrolling comes before the caret move, so a visible caret moves by as many lines as the
    // screen did and keeps its place. The other way round, ensureCaretVisible would scroll first
    // and the screen would move too far.
    scrollLines(down ? page : -page);
    moveVertically(down ? page : -page, move);
}

void TextView::restartBlink()
{
    // The caret shows at once after each move and starts a new blink period, so it does not vanish
    // while it is being moved.
    caretShown_ = true;
    // The style gives the time of a whole cycle, on and off, so the timer runs at half of it: 1000
    // ms toggles every 500. With 0 the blinking is turned off and the caret stays shown.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

QRect TextView::rectAt(qsizetype pos, bool upstream)
{
    pos = std::clamp<qsizetype>(pos, 0, store_.size());
    const QRectF area = textRect();
    // Off the screen the rectangle tells the direction and not the distance: a target above is
    // placed one line over the text area, and the walk downwards stops once it passes the bottom.
    // This keeps the cost at one screen of lines however far away the position is.
    VisualLine line = layouter_.lineAt(top_);
    const VisualLine target = layouter_.lineAt(pos, upstream);
    qreal y = area.top();
    if (target.start < top_) {
        y -= layouter_.textLine(target).height();
    } else {
        while (line.start < target.start && y < area.bottom()) {
            y += layouter_.textLine(line).height();
            const std::optional<VisualLine> next = layouter_.lineAfter(line);
            if (!next)
                break;
            line = *next;
        }
    }
    const QTextLine textLine = layouter_.textLine(target);
    const qreal x = area.left() + textLine.cursorToX(int(pos - target.segment.start));
    // Three pixels wide with the caret in the middle: a caret at x 10 covers 9 to 12.
    // characterRect relies on this centre, and the blink repaints this area.
    return QRectF(x - 1, y, 3, textLine.height()).toAlignedRect();
}

qsizetype TextView::positionAt(QPointF point)
{
    const QRectF area = textRect();
    // The walk starts at top_, so the result depends on the current scroll position;
    // autoScrollStep therefore asks again after scrolling. A point below the last line of the text
    // is taken as being on that line.
    VisualLine line = layouter_.lineAt(top_);
    qreal y = area.top();
    if (point.y() < y) {
        // Above the text: the line above the first one, if any.
        if (const std::optional<VisualLine> previous = layouter_.lineBefore(line))
            line = *previous;
    } else {
        while (true) {
            const qreal h = layouter_.textLine(line).height();
            if (point.y() < y + h)
                break;
            const std::optional<VisualLine> next = layouter_.lineAfter(line);
            if (!next)
                break;
            y += h;
            line = *next;
        }
    }
    qsizetype pos =
        line.segment.start + layouter_.textLine(line).xToCursor(point.x() - area.left());
    const bool lastOfParagraph = line.end == line.segment.end && line.segment.endsParagraph;
    // The return value cannot say upstream, so a click past the end of a wrapped line is moved
    // back one unit to stay on the line clicked: for a line from 0 to 10 it gives 9, not 10, which
    // would be the start of the next line. An empty line keeps its start.
    if (pos >= line.end && !lastOfParagraph)
        pos = std::max(line.start, line.end - 1);
    return std::clamp<qsizetype>(pos, 0, store_.size());
}

// --- drawing ------------------------------------------------------------------------------

void TextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The frame's corners may leave pixels to the parent, which an opaque widget must paint.
    painter.fillRect(rect(), palette().brush(QPalette::Window));
    painter.fillRect(contentsRect(), palette().brush(QPalette::Base));
    drawFrame(&painter);

    const QRectF area = textRect();
    painter.setClipRect(contentsRect().intersected(event->rect()));
    painter.setPen(palette().color(QPalette::Text));

    const qsizetype selStart = std::min(caret_, anchor_);
    const qsizetype selEnd = std::max(caret_, anchor_);
    const VisualLine first = layouter_.lineAt(top_);
    const VisualLine caretLine = layouter_.lineAt(caret_, upstream_);
    Segment segment = first.segment;
    // Whole segments are drawn, while top_ may be in the middle of one. If it is the third line of
    // 20 pixels, drawing starts 40 pixels above the text area and the clip hides the two lines
    // before it.
    qreal y = area.top() - layouter_.textLine(first).y();
    const QRectF clip(area.left() - margin, area.top(), area.width() + 2 * margin, area.height());
    while (y < area.bottom() + margin) {
        // The composed text is not in the store; it exists only in preedit_ and is merged in while
        // drawing the caret's segment.
        const bool composingHere = !preedit_.isEmpty() && segment == caretLine.segment;
        // Meaningful only for the segment that holds the caret, and used for no other.
        const int local = int(caret_ - segment.start);
        std::unique_ptr<QTextLayout> composing;
        if (composingHere) {
            // The text being composed goes into the layout at the caret, underlined.
            QTextLayout::FormatRange underline;
            underline.start = local;
            underline.length = int(preedit_.size());
            underline.format.setFontUnderline(true);
            composing = layouter_.composingLayout(segment, local, preedit_, {underline});
        }
        // A composing layout belongs to this round of the loop; a cached one stays valid until the
        // next call to the layouter, so all drawing with it has to be done before the height is
        // asked for below.
        QTextLayout &layout = composing ? *composing : layouter_.layout(segment);
        QList<QTextLayout::FormatRange> selections;
        // The extra unit stands for the paragraph's line break. If that alone is selected, the
        // segment passes this test, but the clipped range has length 0 and no highlight is added.
        if (!composingHere && selStart < segment.end + (segment.endsParagraph ? 1 : 0) &&
            selEnd > segment.start) {
            QTextLayout::FormatRange range;
            range.start = int(std::max(selStart, segment.start) - segment.start);
            range.length = int(std::min(selEnd, segment.end) - segment.start) - range.start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            if (range.length > 0)
                selections.append(range);
        }
        const QPointF origin(area.left(), y);
        // The clip is in the painter's coordinates, as QTextLayout culls its lines against it.
        layout.draw(&painter, origin, selections, clip);
        if (segment == caretLine.segment && caretShown_ && hasFocus()) {
            if (composingHere) {
                // The caret stands inside the composed text, which was inserted at local.
                layout.drawCursor(&painter, origin, local + preeditCursor_, 1);
            } else if (upstream_) {
                // An upstream caret is drawn at the end of its line, not at the next start.
                const QTextLine line = layout.lineAt(caretLine.index);
                painter.fillRect(
                    QRectF(area.left() + line.cursorToX(local), y + line.y(), 1, line.height()),
                    palette().brush(QPalette::Text));
            } else {
                layout.drawCursor(&painter, origin, local, overwrite_ ? 2 : 1);
            }
        }
        if (composing) {
            // The layouter's cached height does not include the composed text. Measuring the last
            // line here moves the following segments down when composing adds a line.
            const QTextLine last = layout.lineAt(layout.lineCount() - 1);
            y += last.y() + last.height();
        } else {
            y += layouter_.height(segment);
        }
        const std::optional<Segment> next = layouter_.segmentAfter(segment);
        if (!next)
            break;
        segment = *next;
    }
}

void TextView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    syncLayouter();
    // The new width may have moved the wraps, so the old top_ can now be in the middle of a line.
    // It is moved to the start of the line holding it before clampTop measures from there.
    top_ = layouter_.lineAt(top_).start;
    clampTop();
    update();
}

void TextView::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        syncLayouter();
        top_ = layouter_.lineAt(top_).start;
        update();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // A style can change the frame's width, and with it the width available for text.
        syncLayouter();
        update();
    }
}

QSize TextView::sizeHint() const
{
    return QSize(256, 192);
}

// --- keys ---------------------------------------------------------------------------------

bool TextView::event(QEvent *event)
{
    // Qt asks this before it looks for a shortcut. Accepting makes the key arrive as an ordinary
    // key press here, where a menu shortcut on Delete or Ctrl+Z, for instance, would otherwise
    // take it from the text.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Keys of the numeric keypad carry this extra modifier; without it they compare like the
        // others.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool ctrl = mods & Qt::ControlModifier;
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Insert:
            event->accept();
            return true;
        case Qt::Key_Z:
        case Qt::Key_Y:
        case Qt::Key_A:
        case Qt::Key_C:
        case Qt::Key_X:
        case Qt::Key_V:
            // Ctrl together with Alt is left out because it can be AltGr producing a character.
            if (ctrl && !(mods & Qt::AltModifier)) {
                event->accept();
                return true;
            }
            break;
        default:
            // A plain printable key is claimed as well, so a shortcut on a single letter does not
            // fire during typing.
            if (!ctrl && !(mods & Qt::AltModifier) && !key->text().isEmpty() &&
                key->text().at(0).isPrint()) {
                event->accept();
                return true;
            }
        }
    }
    return QFrame::event(event);
}

bool TextView::handleShortcut(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // With Alt the key may be an AltGr character, so it is left for isTypedText to judge.
    if (!(mods & Qt::ControlModifier) || (mods & Qt::AltModifier))
        return false;
    const bool shift = mods & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Z:
        shift ? redo() : undo();
        return true;
    case Qt::Key_Y:
        redo();
        return true;
    case Qt::Key_A:
        selectAll();
        return true;
    case Qt::Key_C:
        copyToClipboard();
        return true;
    case Qt::Key_X:
        cutToClipboard();
        return true;
    case Qt::Key_V:
        pasteFromClipboard();
        return true;
    default:
        return false;
    }
}

void TextView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const Move move = shift ? Move::Select : Move::Keep;
    // Forgets the remembered column, so the next vertical move takes a new one. Up, Down and the
    // page keys leave it out because they depend on that column.
    const auto keepX = [&] { preferredX_ = -1; };

    // The desktop's own bindings: Alt+Backspace undoes, Alt+Shift+Backspace redoes.
    if (event->matches(QKeySequence::Undo)) {
        // Handled before the Alt branch below, which would otherwise turn Alt+Backspace away.
        undo();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        redo();
        return;
    }
    // With Alt (and not Ctrl, which makes AltGr) the moving and deleting keys do nothing.
    if ((mods & Qt::AltModifier) && !ctrl) {
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Insert:
            // The early return matters: the accept at the end of the function would undo the
            // ignore and keep the key from the parent.
            event->ignore();
            return;
        default:
            break;
        }
    }

    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const Segment segment = layouter_.segmentAt(caret_);
        const bool rightToLeft =
            layouter_.layout(segment).textOption().textDirection() == Qt::RightToLeft;
        // Right moves forward in left-to-right text and backward in right-to-left text; Left is
        // the reverse of each.
        const bool forward = (event->key() == Qt::Key_Right) != rightToLeft;
        keepX();
        if (hasSelection() && !shift) {
            // An arrow first collapses the selection to its side.
            moveCaret(forward ? std::max(caret_, anchor_) : std::min(caret_, anchor_), move);
            break;
        }
        qsizetype pos = caret_;
        if (ctrl) {
            pos = forward ? nextWordPosition(store_, caret_) : previousWordPosition(store_, caret_);
        } else if (forward) {
            const int local = int(caret_ - segment.start);
            QTextLayout &layout = layouter_.layout(segment);
            // Inside the layout the step goes to the next valid cursor position, which can span
            // several units. At the end of the segment's text there is only the line break to
            // cross, one unit, and at the end of the text nothing.
            pos = local < layout.text().size() ? segment.start + layout.nextCursorPosition(local)
                                               : std::min(caret_ + 1, store_.size());
        } else if (caret_ > segment.start) {
            pos = segment.start +
                  layouter_.layout(segment).previousCursorPosition(int(caret_ - segment.start));
        } else {
            // At a segment's start the previous character is not in this layout, so the step is
            // one unit back, usually over a line break.
            pos = std::max<qsizetype>(caret_ - 1, 0);
        }
        moveCaret(pos, move);
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (ctrl) {
            scrollLines(event->key() == Qt::Key_Up ? -1 : 1);
            break;
        }
        moveVertically(event->key() == Qt::Key_Up ? -1 : 1, move);
        break;
    case Qt::Key_Home:
        keepX();
        if (ctrl) {
            moveCaret(0, move);
        } else {
            moveCaret(layouter_.lineAt(caret_, upstream_).start, move);
        }
        break;
    case Qt::Key_End: {
        keepX();
        if (ctrl) {
            moveCaret(store_.size(), move);
            break;
        }
        const VisualLine line = layouter_.lineAt(caret_, upstream_);
        const bool lastOfParagraph = line.end == line.segment.end && line.segment.endsParagraph;
        qsizetype pos = line.end;
        bool upstream = false;
        // For a wrapped line from 0 to 6 whose last unit is a blank, the caret goes to 5. If a
        // word was cut there it goes to 6 and is marked upstream, or it would appear at the start
        // of the next line.
        if (!lastOfParagraph) {
            // A wrapped line ends before its trailing blank, or at its end when a word was cut.
            if (pos > line.start && isWrapSpace(store_.at(pos - 1)))
                --pos;
            else
                upstream = true;
        }
        moveCaret(pos, move, upstream);
        break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        pageUpDown(event->key() == Qt::Key_PageDown, move);
        break;
    case Qt::Key_Backspace:
        keepX();
        if (hasSelection()) {
            replaceSelection({}, TextStore::EditKind::Other);
        } else if (ctrl) {
            const qsizetype from = previousWordPosition(store_, caret_);
            edit(from, caret_ - from, {}, TextStore::EditKind::Other);
        } else if (caret_ > 0) {
            // One character back: a combining mark goes on its own, a surrogate pair whole.
            qsizetype from = caret_ - 1;
            if (from > 0 && store_.at(from).isLowSurrogate() &&
                store_.at(from - 1).isHighSurrogate())
                --from;
            edit(from, caret_ - from, {}, TextStore::EditKind::DeleteBackward);
        }
        break;
    case Qt::Key_Delete:
        keepX();
        // Shift+Delete is a cut, and without a selection it does nothing.
        if (shift && !ctrl) {
            cutToClipboard();
        } else if (hasSelection()) {
            replaceSelection({}, TextStore::EditKind::Other);
        } else if (ctrl) {
            const qsizetype to = nextWordPosition(store_, caret_);
            edit(caret_, to - caret_, {}, TextStore::EditKind::Other);
        } else if (caret_ < store_.size()) {
            const Segment segment = layouter_.segmentAt(caret_);
            const int local = int(caret_ - segment.start);
            QTextLayout &layout = layouter_.layout(segment);
            // Forward deletion removes a whole cursor step, so a letter goes together with its
            // combining marks, whereas Backspace takes a mark alone. At the end of a paragraph it
            // removes the line break and joins the next paragraph on.
            const qsizetype to = local < layout.text().size()
                                     ? segment.start + layout.nextCursorPosition(local)
                                     : caret_ + 1;
            edit(caret_, to - caret_, {}, TextStore::EditKind::DeleteForward);
        }
        break;
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier) {
            // The repaint is needed because the caret's width shows the mode.
            overwrite_ = !overwrite_;
            update();
        } else if (shift && !ctrl) {
            pasteFromClipboard();
        } else if (ctrl && !shift) {
            copyToClipboard();
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        keepX();
        // A line break starts an undo step of its own. It goes through replaceSelection and not
        // insertTyped, so it is inserted even in overwrite mode.
        store_.closeUndoStep();
        replaceSelection(u"\n", TextStore::EditKind::Other);
        break;
    default: {
        if (handleShortcut(event))
            break;
        const QString text = event->text();
        if (isTypedText(text, mods)) {
            keepX();
            insertTyped(text);
            break;
        }
        // Keys without a use here, Tab among them, are passed on to the parent.
        event->ignore();
        return;
    }
    }
    event->accept();
}

void TextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty() || event->replacementLength() != 0) {
        // The replacement start is relative to the caret. The range is turned into a selection,
        // which insertTyped then replaces: with the caret at 10, start -3 and length 3 select 7 to
        // 10. An existing selection takes precedence over the range.
        if (event->replacementLength() != 0 && !hasSelection()) {
            const qsizetype from =
                std::clamp<qsizetype>(caret_ + event->replacementStart(), 0, store_.size());
            anchor_ = std::min(from + event->replacementLength(), store_.size());
            caret_ = from;
        }
        insertTyped(insertableText(event->commitString()));
    }
    preedit_ = event->preeditString();
    // Without a cursor attribute the caret goes to the end of the composed text. This is set after
    // the commit, so the new composition starts at the caret the commit left behind.
    preeditCursor_ = int(preedit_.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditCursor_ = std::clamp(attribute.start, 0, int(preedit_.size()));
    }
    update();
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Finding the caret's rectangle may lay out lines and cache them, so it needs a non-const
    // view.
    auto *self = const_cast<TextView *>(this);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return self->caretRect();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition: {
        // The input method sees just the caret's segment as its surrounding text. Caret, anchor
        // and text must all count from the same segment start, or it would edit the wrong place.
        const Segment segment = layouter_.segmentAt(caret_);
        return int(caret_ - segment.start);
    }
    case Qt::ImAnchorPosition: {
        const Segment segment = layouter_.segmentAt(caret_);
        // An anchor outside the segment is brought to its nearest edge: for a segment from 100 to
        // 150, an anchor at 30 is reported as 0.
        return int(std::clamp(anchor_, segment.start, segment.end) - segment.start);
    }
    case Qt::ImSurroundingText: {
        const Segment segment = layouter_.segmentAt(caret_);
        return store_.text(segment.start, segment.end - segment.start);
    }
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QFrame::inputMethodQuery(query);
    }
}

// --- mouse --------------------------------------------------------------------------------

void TextView::mousePressEvent(QMouseEvent *event)
{
    const qsizetype pos = positionAt(event->position());
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        // Collapsing the selection makes the paste insert at the click instead of replacing. The
        // primary selection keeps its former range, so text selected in this view can be pasted
        // into it this way.
        moveCaret(pos, Move::Keep);
        insertFromClipboardMode(QClipboard::Selection);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    preferredX_ = -1;
    // A third click arrives as an ordinary press, so it is recognised by being close in time and
    // place to the last double click. The mark is cleared on each left press, which makes a fourth
    // click a plain one.
    const bool tripleClick = lastDoubleClick_ >= 0 &&
                             QDateTime::currentMSecsSinceEpoch() - lastDoubleClick_ <
                                 QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
                             (event->position() - doubleClickPoint_).manhattanLength() <
                                 QGuiApplication::styleHints()->startDragDistance();
    lastDoubleClick_ = -1;
    dragging_ = true;
    if (tripleClick) {
        // The whole paragraph with its line break.
        const qsizetype line = store_.lineOf(pos);
        dragUnit_ = Unit::Paragraph;
        dragOriginStart_ = store_.lineStart(line);
        // One more unit takes in the line break; the last paragraph has none, so the end is
        // limited to the text's size.
        dragOriginEnd_ = std::min(store_.lineEnd(line) + 1, store_.size());
        anchor_ = dragOriginStart_;
        caret_ = dragOriginEnd_;
        moveCaret(caret_, Move::Select);
        return;
    }
    dragUnit_ = Unit::Character;
    moveCaret(pos, (event->modifiers() & Qt::ShiftModifier) ? Move::Select : Move::Keep);
}

void TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto [start, end] = wordAt(store_, positionAt(event->position()));
    dragUnit_ = Unit::Word;
    // The word first clicked is remembered, so a drag in either direction keeps it selected.
    dragOriginStart_ = start;
    dragOriginEnd_ = end;
    dragging_ = true;
    lastDoubleClick_ = QDateTime::currentMSecsSinceEpoch();
    doubleClickPoint_ = event->position();
    anchor_ = start;
    moveCaret(end, Move::Select);
}

void TextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    lastMouse_ = event->position();
    const QRectF area = textRect();
    // The timer repeats the step while the pointer rests outside the text area, when no further
    // mouse events come. It works from lastMouse_, so that has to be stored first.
    if (lastMouse_.y() < area.top() || lastMouse_.y() > area.bottom())
        autoScroll_.start(50, this);
    else
        autoScroll_.stop();
    autoScrollStep();
}

void TextView::autoScrollStep()
{
    qsizetype pos = positionAt(lastMouse_);
    const QRectF area = textRect();
    if (lastMouse_.y() > area.bottom()) {
        // Below the text: the line after the last one shown.
        scrollLines(1);
        // The position is looked up again because scrolling has put other text at the edge. The
        // point is moved just inside the area, onto the last line shown.
        pos = positionAt(QPointF(lastMouse_.x(), area.bottom() - 1));
    } else if (lastMouse_.y() < area.top()) {
        scrollLines(-1);
        pos = positionAt(QPointF(lastMouse_.x(), area.top()));
    }
    switch (dragUnit_) {
    case Unit::Character:
        moveCaret(pos, Move::Select);
        break;
    case Unit::Word:
    case Unit::Paragraph: {
        qsizetype start;
        qsizetype end;
        if (dragUnit_ == Unit::Word) {
            std::tie(start, end) = wordAt(store_, pos);
        } else {
            const qsizetype line = store_.lineOf(pos);
            start = store_.lineStart(line);
            end = std::min(store_.lineEnd(line) + 1, store_.size());
        }
        // The anchor changes sides so that the first word or paragraph stays selected. With a word
        // from 10 to 15, dragging left into one from 2 to 6 selects 15 back to 2, and dragging
        // right into one from 20 to 25 selects 10 to 25.
        if (pos < dragOriginStart_) {
            anchor_ = dragOriginEnd_;
            moveCaret(start, Move::Select);
        } else {
            anchor_ = dragOriginStart_;
            moveCaret(std::max(end, dragOriginEnd_), Move::Select);
        }
        break;
    }
    }
}

void TextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        autoScroll_.stop();
    }
}

void TextView::wheelEvent(QWheelEvent *event)
{
    // Fine-grained wheels and touchpads send parts of a notch, which is 120. The rest is carried
    // over: three events of 50 give no step, no step, then one step with 30 left. Division rounds
    // towards zero, so both directions behave alike.
    wheelRemainder_ += event->angleDelta().y();
    const int steps = wheelRemainder_ / 120;
    wheelRemainder_ -= steps * 120;
    if (steps != 0)
        scrollLines(-steps * QApplication::wheelScrollLines());
    event->accept();
}

QMenu *TextView::createContextMenu()
{
    auto *menu = new QMenu(this);
    const auto tr = [](const char *text) {
        // The captions are looked up in the context of Qt's own text control, so Qt's installed
        // translations cover them.
        return QCoreApplication::translate("QWidgetTextControl", text);
    };
    QAction *action =
        menu->addAction(withShortcut(tr("&Undo"), QKeySequence::Undo), this, &TextView::undo);
    // The enabled states are worked out here once and do not follow later changes, so a menu is
    // built for each opening.
    action->setEnabled(store_.canUndo());
    action = menu->addAction(withShortcut(tr("&Redo"), QKeySequence::Redo), this, &TextView::redo);
    action->setEnabled(store_.canRedo());
    menu->addSeparator();
    action = menu->addAction(withShortcut(tr("Cu&t"), QKeySequence::Cut), this,
                             &TextView::cutToClipboard);
    action->setEnabled(hasSelection());
    action = menu->addAction(withShortcut(tr("&Copy"), QKeySequence::Copy), this,
                             &TextView::copyToClipboard);
    action->setEnabled(hasSelection());
    action = menu->addAction(withShortcut(tr("&Paste"), QKeySequence::Paste), this,
                             &TextView::pasteFromClipboard);
    action->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    action = menu->addAction(tr("Delete"), this, &TextView::deleteSelection);
    action->setEnabled(hasSelection());
    menu->addSeparator();
    action = menu->addAction(withShortcut(tr("Select All"), QKeySequence::SelectAll), this,
                             &TextView::selectAll);
    action->setEnabled(store_.size() > 0);
    return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu();
    // popup returns at once while the menu is still open, so the menu deletes itself when it
    // closes; otherwise each one would live as long as the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- focus and timers ---------------------------------------------------------------------

void TextView::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    restartBlink();
    update();
}

void TextView::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    blink_.stop();
    // The caret is drawn only with the focus, so this repaint removes it.
    update();
}

void TextView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        // Repaints the caret's small rectangle alone; paintEvent still runs, clipped to it.
        update(caretRect());
    } else if (event->timerId() == autoScroll_.timerId()) {
        autoScrollStep();
    } else {
        QFrame::timerEvent(event);
    }
}

} // namespace corvalen
