/*
 * Each edit reaches the store first and then, as a DocumentChange, the listeners, so a listener
 * reads the text already changed. A new text also leaves the file the old one was read from, and
 * take() follows the new one: its callbacks lead to grow() as more is indexed and to
 * fileBytesGone() when bytes are lost. Subscription objects point back at the document and end
 * through unsubscribe().
 */
#include "document.h"

#include "base/errors.h"
#include "base/hooks.h"
#include "filetext.h"

#include <algorithm>

namespace corvalen {

Document::Subscription::Subscription(Subscription &&other) noexcept
    : document_(other.document_), id_(other.id_)
{
    // Only one of the two may end the subscription; with a null document the other's destructor
    // does nothing.
    other.document_ = nullptr;
}

Document::Subscription &Document::Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        // The subscription held so far ends first, or its listener would stay in the list with
        // nobody left to remove it.
        reset();
        document_ = other.document_;
        id_ = other.id_;
        other.document_ = nullptr;
    }
    return *this;
}

void Document::Subscription::reset()
{
    if (document_)
        document_->unsubscribe(id_);
    document_ = nullptr;
}

Document::Subscription Document::subscribe(Listener listener) const
{
    const std::uint64_t id = nextId_++;
    listeners_.push_back({id, std::move(listener)});
    return Subscription(this, id);
}

void Document::unsubscribe(std::uint64_t id) const
{
    const auto it = std::find_if(listeners_.begin(), listeners_.end(),
                                 [id](const Entry &entry) { return entry.id == id; });
    if (it == listeners_.end())
        return;
    // A notification under way walks the list: the entry stays until it is over.
    if (notifying_ > 0)
        it->listener = nullptr;
    else
        listeners_.erase(it);
}

void Document::notify(const DocumentChange &change)
{
    // A depth, not a flag: a listener may edit the document, and the nested call must not erase
    // entries the outer loop still indexes.
    ++notifying_;
    // By index: a listener may subscribe another one, which hears only later changes.
    const std::size_t count = listeners_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (listeners_[i].listener)
            listeners_[i].listener(change);
    }
    if (--notifying_ == 0)
        std::erase_if(listeners_, [](const Entry &entry) { return !entry.listener; });
}

// The whole text before went, the whole text now came.
void Document::notifyNewText(qsizetype removed)
{
    // Ten characters replaced by 25 are told as position 0, 10 removed, 25 inserted; line breaks
    // count as changed without a look at either text.
    notify({{0, removed, store_.size(), true}, true});
}

// Reads what the store recorded last, so it has to follow the edit directly.
void Document::notifyLast()
{
    const TextStore::Change &last = store_.lastChange();
    if (last.removed == 0 && last.inserted == 0)
        return;
    notify({last, false});
}

Document::~Document()
{
    leave(store_.loadedFile());
}

// The file is shared and may live on, while the callbacks given to it in followFile() hold this
// document's address.
void Document::leave(const std::shared_ptr<FileText> &file)
{
    if (!file)
        return;
    file->stopIndexing();
    file->forget();
}

void Document::setText(const QString &text)
{
    const qsizetype before = store_.size();
    // A copy, as the store may drop its own pointer with the old text and leave() still needs the
    // file.
    const std::shared_ptr<FileText> left = store_.loadedFile();
    store_.setText(text);
    leave(left);
    // Comes before the listeners are told, so one that asks isSaved() already gets true.
    markSaved();
    notifyNewText(before);
}

void Document::take(TextStore &&store)
{
    const qsizetype before = store_.size();
    const std::shared_ptr<FileText> left = store_.loadedFile();
    store_ = std::move(store);
    // The new store may read from the same file, which followFile() is about to follow and which
    // must not be left then.
    if (left != store_.loadedFile())
        leave(left);
    store_.setModified(false);
    markSaved();
    notifyNewText(before);
    // Comes last, so the listeners know the new text before the rest of the file is asked for.
    followFile();
}

void Document::followFile()
{
    const std::shared_ptr<FileText> &file = store_.loadedFile();
    if (!file)
        return;
    file->onLost([this] { fileBytesGone(); });
    if (file->isIndexing())
        file->indexRest([this] { grow(); });
}

bool Document::isGrowing() const
{
    const std::shared_ptr<FileText> &file = store_.loadedFile();
    return file && file->isIndexing();
}

void Document::waitForWholeText()
{
    const std::shared_ptr<FileText> file = store_.loadedFile();
    if (!file)
        return;
    if (file->isIndexing())
        file->finishIndexing();
    // What needs the whole text needs the text that is still there, now.
    if (file->checkSize())
        fileBytesGone();
}

void Document::checkFile() const
{
    if (const std::shared_ptr<FileText> &file = store_.loadedFile())
        file->checkSize();
}

void Document::grow()
{
    const std::optional<TextStore::Change> grown = store_.growLoaded();
    if (!grown)
        return;
    DocumentChange change{*grown, false, true};
    notify(change);
}

// Holds its own pointer to the file, since a listener told of the cut may set another text and the
// path is still read afterwards.
void Document::fileBytesGone()
{
    const std::shared_ptr<FileText> file = store_.loadedFile();
    if (!file)
        return;
    // Whatever was typed stays; of the file's text, what is still there, and no more of it.
    file->checkSize(); // the bytes may have gone from before where they were found gone
    file->markTold();
    file->endIndexingHere();
    const qsizetype kept = qsizetype(file->keptCharacters());
    file->stopIndexing();
    const qsizetype before = store_.size();
    if (store_.cutLoaded(kept))
        notifyNewText(before);
    // Reported even when nothing was cut, and handed over rather than thrown, since this also runs
    // as a callback of the file.
    reportError(std::make_exception_ptr(EReadError(shortened(file->path()))));
}

void Document::replace(qsizetype pos, qsizetype length, QStringView text, TextStore::EditKind kind)
{
    store_.replace(pos, length, text, kind);
    notifyLast();
}

void Document::replace(qsizetype pos, qsizetype length, const QString &text,
                       TextStore::EditKind kind)
{
    store_.replace(pos, length, text, kind);
    notifyLast();
}

void Document::replace(qsizetype pos, qsizetype length, const TextCopy &copy,
                       TextStore::EditKind kind)
{
    store_.replace(pos, length, copy, kind);
    notifyLast();
}

bool Document::undo()
{
    const std::optional<TextStore::Change> undone = store_.undo();
    if (!undone)
        return false;
    notify({*undone, false});
    return true;
}

bool Document::redo()
{
    const std::optional<TextStore::Change> redone = store_.redo();
    if (!redone)
        return false;
    notify({*redone, false});
    return true;
}

} // namespace corvalen
