#pragma once

#include "textstore.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvalen {

// What a change of a document's text did: an edit, an undo or a redo as the store describes
// it (at pos, removed characters went and inserted came, and whether line breaks went or
// came), or with newText a whole new text (a load, a clear) whose history starts again.
struct DocumentChange : TextStore::Change {
    bool newText = false;
    // The text grew at its end as more of its file was read: no edit, and what stood at the
    // old end stays there.
    bool grown = false;
};

// The text being edited: the store with its undo history, the revision last loaded or saved,
// and the subscribers told of every change, in the order they subscribed, right after the
// store has made it. The layout, the caret and the view each follow the document on their
// own; whatever edits the document, the text area or anything else, they all hear of it.
//
// Subscribers are plain callbacks, not Qt signals: the layouter and the caret model are plain
// classes without an event loop, and the order matters and must be visible (the layouter
// first, so the caret model and the view that ask it for lines see the new text laid out).
class Document {
public:
    using Listener = std::function<void(const DocumentChange &)>;

    // Ends a subscription when it goes, or earlier by reset(). It must not outlive its
    // document.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription &&other) noexcept;
        Subscription &operator=(Subscription &&other) noexcept;
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { reset(); }
        void reset();

    private:
        friend class Document;
        Subscription(const Document *document, std::uint64_t id) : document_(document), id_(id) {}
        const Document *document_ = nullptr;
        std::uint64_t id_ = 0;
    };

    Document() = default;
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // Subscribing changes nothing of the text, so a reader of the document may subscribe.
    [[nodiscard]] Subscription subscribe(Listener listener) const;

    // Reading the text.
    const TextStore &text() const { return store_; }
    qsizetype size() const { return store_.size(); }

    // A whole new text, as loaded: the history starts again and the text counts as saved.
    void setText(const QString &text);
    void take(TextStore &&store);
    void clear() { setText(QString()); }

    // A text read where it lies in its file grows while the file is indexed (each part is told
    // as a change at the end); what needs the whole text waits for it here.
    bool isGrowing() const;
    // Also finds, and tells at once, a file that another program has shortened.
    void waitForWholeText();
    // Whether another program has shortened the file the text is read from; if so, that is
    // told later, from the event loop.
    void checkFile() const;

    // Edits, recorded for undo; nothing is told when nothing changed.
    void replace(qsizetype pos, qsizetype length, QStringView text,
                 TextStore::EditKind kind = TextStore::EditKind::Other);
    void replace(qsizetype pos, qsizetype length, const QString &text,
                 TextStore::EditKind kind = TextStore::EditKind::Other);
    void replace(qsizetype pos, qsizetype length, const TextCopy &copy,
                 TextStore::EditKind kind = TextStore::EditKind::Other);
    void closeUndoStep() { store_.closeUndoStep(); }
    bool canUndo() const { return store_.canUndo(); }
    bool canRedo() const { return store_.canRedo(); }
    // Each returns whether there was anything to undo or redo.
    bool undo();
    bool redo();

    // Saved: the text is the revision last loaded or saved; undoing or redoing back to it
    // makes it saved again. Nothing in the program asks about unsaved text; this is what a
    // store that reads its loaded text from the file needs to know.
    bool isSaved() const { return store_.revision() == saved_; }
    // The file now holds the text as it is.
    void markSaved() { saved_ = store_.revision(); }

    // The text area's modified flag: set by edits, cleared by a new text (and by undoing back
    // to the state it was cleared at), left as it is by saves.
    bool isModified() const { return store_.isModified(); }
    void setModified(bool modified) { store_.setModified(modified); }

private:
    struct Entry {
        std::uint64_t id;
        Listener listener; // empty once unsubscribed during a notification
    };
    void unsubscribe(std::uint64_t id) const;
    void notify(const DocumentChange &change);
    void notifyNewText(qsizetype removed);
    void notifyLast();
    // Follows the file the new text is read from, and leaves the one before.
    void followFile();
    static void leave(const std::shared_ptr<FileText> &file);
    void grow();
    void fileBytesGone();

    TextStore store_;
    TextStore::Revision saved_ = store_.revision();
    mutable std::vector<Entry> listeners_;
    mutable std::uint64_t nextId_ = 1;
    int notifying_ = 0;
};

} // namespace corvalen
