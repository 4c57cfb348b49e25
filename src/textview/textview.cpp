#include "textview.h"

#include "busycursor.h"
#include "copiedtext.h"
#include "primaryselection.h"

#include <QAccessible>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QResizeEvent>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvalen {

QString insertableText(const QString &text)
{
    // Qt's search runs many characters a step.
    const qsizetype cr = text.indexOf(u'\r');
    const qsizetype separator = text.indexOf(QChar::ParagraphSeparator);
    if (cr < 0 && separator < 0)
        return text;
    const auto *in = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    qsizetype i = cr < 0 ? separator : separator < 0 ? cr : std::min(cr, separator);
    QString result(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    std::memcpy(out, in, std::size_t(i) * sizeof(char16_t));
    qsizetype length = i;
    for (; i < size; ++i) {
        const char16_t c = in[i];
        if (c == u'\r' && i + 1 < size && in[i + 1] == u'\n')
            continue;
        out[length++] = c == QChar::ParagraphSeparator ? u'\n' : c;
    }
    result.truncate(length);
    return result;
}

TextView::TextView(const QString &name, QWidget *parent)
    : TextView(name, std::make_shared<Document>(), parent)
{
}

TextView::TextView(const QString &name, std::shared_ptr<Document> document, QWidget *parent)
    : QFrame(parent), document_(std::move(document)), layouter_(*document_),
      model_(*document_, layouter_),
      following_(
          document_->subscribe([this](const DocumentChange &change) { followChange(change); }))
{
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleInterface);
        return true;
    }();
    (void)accessible;
    setObjectName(name);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    setCursor(Qt::IBeamCursor);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(false);
    // Every pixel is painted here, so a caret blink or a typed character repaints this
    // widget alone, not the window behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    syncLayouter();
}

TextView::~TextView() = default;

// --- the text area's operations -----------------------------------------------------------

void TextView::clear()
{
    document_->clear();
}

QString TextView::text() const
{
    const qsizetype size = store().size();
    if (size == 0)
        return QString();
    QString report(size + 1, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(report.data());
    store().read(0, size, out);
    out[size] = u'\n';
    return report;
}

void TextView::setText(const QString &text)
{
    document_->setText(text);
}

bool TextView::hasSelection() const
{
    return model_.hasSelection();
}

qsizetype TextView::selectionLength() const
{
    return model_.selectionLength();
}

QString TextView::selectedText() const
{
    return store().text(model_.selectionStart(), selectionLength());
}

void TextView::deleteSelection()
{
    if (hasSelection())
        replaceSelection({}, TextStore::EditKind::Other);
}

void TextView::waitForWholeText()
{
    if (!document_->isGrowing())
        return;
    const BusyCursor busy;
    document_->waitForWholeText();
}

void TextView::selectAll()
{
    // The view stays where it is.
    document_->closeUndoStep();
    waitForWholeText();
    model_.setSelection(0, store().size());
    restartBlink();
    selectionChanged();
    notifyAccessibility();
    updateAll();
}

void TextView::replaceRange(qsizetype pos, qsizetype length, const QString &text)
{
    document_->closeUndoStep();
    edit(pos, length, insertableText(text), TextStore::EditKind::Other);
}

void TextView::cutToClipboard()
{
    if (!hasSelection())
        return;
    const BusyCursor busy;
    copyToClipboard();
    replaceSelection({}, TextStore::EditKind::Other);
}

void TextView::copyToClipboard()
{
    if (!hasSelection())
        return;
    const BusyCursor busy;
    // The clipboard keeps the range as the store had it; its text is made when asked for.
    QGuiApplication::clipboard()->setMimeData(
        copiedText(store().copy(model_.selectionStart(), selectionLength())));
}

void TextView::pasteFromClipboard()
{
    insertFromClipboardMode(QClipboard::Clipboard);
}

void TextView::insertFromClipboardMode(int mode)
{
    // Fetching the text from another program can be the long part.
    const BusyCursor busy;
    // A copy made here goes back in as the pieces it names, without its text being made,
    // when it has no line breaks to convert.
    const TextCopy *copy =
        copiedTextIn(QGuiApplication::clipboard()->mimeData(QClipboard::Mode(mode)));
    if (copy && copy->size() > 0 && !copy->contains(u'\r') &&
        !copy->contains(QChar::ParagraphSeparator)) {
        document_->closeUndoStep();
        editWith(model_.selectionStart(), selectionLength(), *copy, TextStore::EditKind::Other);
        return;
    }
    const QString pasted = QGuiApplication::clipboard()->text(QClipboard::Mode(mode));
    if (pasted.isEmpty())
        return;
    document_->closeUndoStep();
    replaceSelection(insertableText(pasted), TextStore::EditKind::Other);
}

bool TextView::isModified() const
{
    return document_->isModified();
}

void TextView::setModified(bool modified)
{
    document_->setModified(modified);
}

void TextView::setSelection(qsizetype anchor, qsizetype caret)
{
    document_->closeUndoStep();
    model_.setSelection(anchor, caret);
    caretChanged();
    selectionChanged();
}

void TextView::undo()
{
    pending_ = PendingEdit{};
    document_->undo();
    pending_.reset();
}

void TextView::redo()
{
    pending_ = PendingEdit{};
    document_->redo();
    pending_.reset();
}

// --- editing ------------------------------------------------------------------------------

void TextView::edit(qsizetype pos, qsizetype length, const QString &text, TextStore::EditKind kind)
{
    editWith(pos, length, text, kind);
}

template <typename Text>
void TextView::editWith(qsizetype pos, qsizetype length, const Text &text, TextStore::EditKind kind)
{
    // Assistive technology is told what went; only then is it worth keeping.
    pending_ =
        PendingEdit{spotOf(), QAccessible::isActive() ? store().text(pos, length) : QString()};
    document_->replace(pos, length, text, kind);
    // Nothing may have changed, and then nothing was told.
    pending_.reset();
}

void TextView::followChange(const DocumentChange &change)
{
    std::optional<PendingEdit> pending = std::move(pending_);
    pending_.reset();
    if (change.newText) {
        // The caret model has started again at the top.
        preedit_.clear();
        updateAll();
        return;
    }
    if (change.grown) {
        // More of the file came in at the end; the caret and the view stay where they are.
        updateAll();
        return;
    }
    // After a change made here the caret ends after what was put in: after what an undone
    // change put back, or where its text was taken out. Another's change has moved it with
    // the text.
    if (pending)
        model_.place({change.pos + change.inserted}, false);
    if (pending && pending->spot && QAccessible::isActive()) {
        QAccessibleTextUpdateEvent updated(this, int(change.pos), pending->removed,
                                           store().text(change.pos, change.inserted));
        QAccessible::updateAccessibility(&updated);
    }
    applied(change, pending && pending->spot ? &*pending->spot : nullptr);
}

void TextView::replaceSelection(const QString &text, TextStore::EditKind kind)
{
    edit(model_.selectionStart(), selectionLength(), text, kind);
}

qreal TextView::maxInkReach() const
{
    return QFontMetricsF(font()).height();
}

qreal TextView::inkReach(const Segment &segment, const QTextLayout &layout, const QTextLine &line)
{
    // Most layouts hold no letter that reaches out, and then none of their lines is looked at.
    if (layouter_.inkStaysInLines(segment) ||
        inkStaysInLine(QStringView(layout.text()).mid(line.textStart(), line.textLength())))
        return 0;
    return std::max(line.height(), maxInkReach());
}

std::vector<TextView::EditSpot::Line> TextView::screenLines()
{
    std::vector<EditSpot::Line> lines;
    // What the paint draws: down into the bottom margin.
    const qreal bottom = textRect().height() + margin;
    VisualLine line = layouter_.lineAt(model_.top());
    qreal y = 0;
    while (y < bottom) {
        const QTextLayout &layout = layouter_.layout(line.segment);
        const QTextLine textLine = layout.lineAt(line.index);
        lines.push_back({line.segment.start, line.start, line.end, y, textLine.height(),
                         layout.textOption().textDirection(),
                         inkReach(line.segment, layout, textLine)});
        y += textLine.height();
        const std::optional<VisualLine> next = layouter_.lineAfter(line);
        if (!next)
            break;
        line = *next;
    }
    return lines;
}

// Repaints after a change of the document, which the layouts and the caret model have
// followed; the caret has been placed. With the lines on screen before the edit, those that hold
// the same text at the same place as before stay as they were drawn and the others are repainted,
// with their ink around them; without, everything.
void TextView::applied(const TextStore::Change &change, const EditSpot *spot)
{
    caretChanged();
    model().clampTop();
    if (!spot || model_.top() != spot->top) {
        updateAll();
        return;
    }
    // A line is kept when it and the characters next to it, which shaping may look at, were
    // not touched, and its segment starts where it did.
    const qsizetype delta = change.inserted - change.removed;
    const qsizetype editEnd = change.pos + change.removed;
    std::vector<EditSpot::Line> kept;
    std::vector<const EditSpot::Line *> gone;
    for (const EditSpot::Line &line : spot->lines) {
        if (line.end < change.pos)
            kept.push_back(line);
        else if (line.start > editEnd &&
                 (line.segmentStart <= change.pos || line.segmentStart > editEnd))
            kept.push_back(
                {line.segmentStart > editEnd ? line.segmentStart + delta : line.segmentStart,
                 line.start + delta, line.end + delta, line.y, line.height, line.direction,
                 line.reach});
        else
            gone.push_back(&line);
    }
    const QRectF area = textRect();
    const QRect contents = contentsRect();
    QRegion dirty;
    const auto repaint = [&](const EditSpot::Line &line) {
        const int top = int(std::floor(area.top() + line.y - line.reach));
        const int bottom = int(std::ceil(area.top() + line.y + line.height + line.reach));
        dirty += QRect(contents.left(), top, contents.width(), bottom - top);
    };
    std::vector<bool> matched(kept.size(), false);
    for (const EditSpot::Line &line : screenLines()) {
        const auto old = std::lower_bound(
            kept.begin(), kept.end(), line.start,
            [](const EditSpot::Line &l, qsizetype start) { return l.start < start; });
        if (old != kept.end() && *old == line) {
            matched[std::size_t(old - kept.begin())] = true;
            continue;
        }
        repaint(line);
    }
    // What was drawn and is not there any more.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!matched[i])
            repaint(kept[i]);
    }
    for (const EditSpot::Line *line : gone)
        repaint(*line);
    // The frame around stays as it is.
    dirty &= contents;
    if (!dirty.isEmpty())
        update(dirty);
}

void TextView::insertTyped(const QString &text)
{
    const qsizetype caret = model_.caret();
    if (overwrite_ && !hasSelection() && caret < store().size() && store().at(caret) != u'\n') {
        edit(caret, 1, text, TextStore::EditKind::Typing);
        return;
    }
    replaceSelection(text, TextStore::EditKind::Typing);
}

// --- the caret and the view ---------------------------------------------------------------

QRectF TextView::textRect() const
{
    return QRectF(contentsRect()).adjusted(margin, margin, -margin, -margin);
}

CaretModel &TextView::model()
{
    model_.setViewHeight(textRect().height());
    return model_;
}

void TextView::syncLayouter()
{
    layouter_.setFont(font());
    layouter_.setWidth(textRect().width());
}

void TextView::moveCaret(qsizetype pos, Move move, bool upstream)
{
    document_->closeUndoStep();
    model_.place({pos, upstream}, move == Move::Select);
    caretChanged();
    selectionChanged();
}

void TextView::moveVertically(int lines, Move move)
{
    document_->closeUndoStep();
    model().moveVertically(lines, move == Move::Select);
    caretChanged();
    selectionChanged();
}

void TextView::scrollLines(int lines)
{
    model().scrollLines(lines);
    updateAll();
}

void TextView::caretChanged()
{
    notifyAccessibility();
    model().ensureCaretVisible();
    restartBlink();
    updateCaret();
    if (QGuiApplication::inputMethod())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition);
}

// Repaints everything: what the caret repaints next starts from the state this shows.
void TextView::updateAll()
{
    update();
    caretPainted_ = caretRect();
    topPainted_ = model_.top();
    selectionPainted_ = hasSelection();
}

void TextView::updateCaret()
{
    const QRect caret = caretRect();
    if (model_.top() != topPainted_ || hasSelection() || selectionPainted_) {
        updateAll();
    } else {
        // Wide enough for the overwrite caret and the pixels antialiasing adds.
        // The caret is drawn inside the frame.
        update(caretPainted_.adjusted(-2, 0, 3, 0).intersected(contentsRect()));
        update(caret.adjusted(-2, 0, 3, 0).intersected(contentsRect()));
    }
    caretPainted_ = caret;
    topPainted_ = model_.top();
    selectionPainted_ = hasSelection();
}

void TextView::selectionChanged()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!hasSelection() || !clipboard->supportsSelection())
        return;
    if (!primary_ || clipboard->mimeData(QClipboard::Selection) != primary_) {
        primary_ = new PrimarySelection(
            this, [this](qsizetype pos, qsizetype length) { return textAt(pos, length); });
        primary_->setRange(model_.selectionStart(), model_.selectionEnd());
        clipboard->setMimeData(primary_, QClipboard::Selection);
    }
    primary_->setRange(model_.selectionStart(), model_.selectionEnd());
}

void TextView::notifyAccessibility()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent moved(this, int(model_.caret()));
    QAccessible::updateAccessibility(&moved);
    if (hasSelection()) {
        QAccessibleTextSelectionEvent selected(this, int(model_.selectionStart()),
                                               int(model_.selectionEnd()));
        QAccessible::updateAccessibility(&selected);
    }
}

void TextView::restartBlink()
{
    caretShown_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

QRect TextView::rectAt(qsizetype pos, bool upstream)
{
    return model_.rectAt(pos, upstream, textRect()).toAlignedRect();
}

qsizetype TextView::positionAt(QPointF point)
{
    return model_.positionAt(point, textRect());
}

bool TextView::caretOnScreen(const QRectF &area)
{
    const QRectF caret = model_.rectAt(model_.caret(), model_.upstream(), area);
    return caret.top() >= area.top() && caret.bottom() <= area.bottom() + margin;
}

void TextView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // A caret on screen stays on it, as the window shrinks too.
    bool caretShown = true;
    if (event->oldSize().isValid()) {
        const QSize grown = event->size() - event->oldSize();
        caretShown = caretOnScreen(textRect().adjusted(0, 0, -grown.width(), -grown.height()));
    }
    syncLayouter();
    model().relayout(caretShown);
    updateAll();
}

void TextView::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const bool caretShown = caretOnScreen(textRect());
        syncLayouter();
        model().relayout(caretShown);
        updateAll();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        syncLayouter();
        updateAll();
    }
}

QSize TextView::sizeHint() const
{
    return QSize(256, 192);
}

void TextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty() || event->replacementLength() != 0) {
        if (event->replacementLength() != 0 && !hasSelection()) {
            const qsizetype from = std::clamp<qsizetype>(model_.caret() + event->replacementStart(),
                                                         0, store().size());
            model_.place({from, model_.upstream()}, true);
            model_.setAnchor(std::min(from + event->replacementLength(), store().size()));
        }
        insertTyped(insertableText(event->commitString()));
    }
    preedit_ = event->preeditString();
    preeditCursor_ = int(preedit_.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditCursor_ = std::clamp(attribute.start, 0, int(preedit_.size()));
    }
    updateAll();
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    auto *self = const_cast<TextView *>(this);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return self->caretRect();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition: {
        const Segment segment = layouter_.segmentAt(model_.caret());
        return int(model_.caret() - segment.start);
    }
    case Qt::ImAnchorPosition: {
        const Segment segment = layouter_.segmentAt(model_.caret());
        return int(std::clamp(model_.anchor(), segment.start, segment.end) - segment.start);
    }
    case Qt::ImSurroundingText: {
        const Segment segment = layouter_.segmentAt(model_.caret());
        return store().text(segment.start, segment.end - segment.start);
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

// --- focus and timers ---------------------------------------------------------------------

void TextView::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    restartBlink();
    updateAll();
    // Back from another window: another program may have shortened the file meanwhile.
    document_->checkFile();
}

void TextView::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    blink_.stop();
    updateAll();
}

void TextView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        update(caretRect().intersected(contentsRect()));
    } else if (event->timerId() == autoScroll_.timerId()) {
        autoScrollStep();
    } else {
        QFrame::timerEvent(event);
    }
}

} // namespace corvalen
