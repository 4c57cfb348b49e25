#pragma once

#include "linebreakindex.h"
#include "loadedtext.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvalen {

// A range of a store's text kept as it was when taken, whatever the store does next. The
// loaded text is shared with the store, not copied, so taking much of a large file costs
// little; its characters are made only when text() is asked for.
class TextCopy {
public:
    qsizetype size() const { return size_; }
    QString text() const;
    // Whether the character is in the text, found without making the text.
    bool contains(char16_t c) const;

private:
    friend class TextStore;
    struct Part {
        int text;        // index in texts_, or -1 for the loaded text
        qsizetype start; // in its text
        qsizetype length;
    };
    LoadedText loaded_;
    // First the range's pieces of the store's added text, one after another, then the large
    // inserted texts it has pieces of, shared.
    std::vector<QString> texts_{QString()};
    std::vector<std::pair<std::uint32_t, int>> sharedTexts_; // store's text, index in texts_
    std::vector<Part> parts_;
    qsizetype size_ = 0;
};

// The text of a document as pieces of two buffers that never change once written: the loaded
// text (kept as the file's 8-bit bytes with their decode table, or as UTF-16) and the text
// added since. An edit splits pieces; it never copies or moves the text around it, and the
// line breaks of each buffer are indexed once, so finding a line costs the same in any file.
// The pieces form a balanced tree: an edit, or finding a position or a line, costs the
// logarithm of the number of pieces, however many edits came before.
//
// Edits are recorded for undo as the pieces they took out and put in; typing, backward and
// forward deletion each merge into one step while they go on at the same place; typing over
// characters (overwrite mode) is typing too.
class TextStore {
public:
    // How an edit joins the undo history.
    enum class EditKind { Other, Typing, DeleteBackward, DeleteForward };

    TextStore();

    // New contents; the history is emptied and the text is unmodified.
    void setText(const QString &text);
    // New contents from 8-bit bytes (line breaks already LF) decoded through table; the bytes
    // are kept as they are.
    void setBytes(const QByteArray &bytes, const std::array<char16_t, 256> &table);
    // The same with the bytes' line breaks already indexed, as a load does while it reads.
    void setBytes(QByteArray bytes, const std::array<char16_t, 256> &table, LineBreakIndex index);
    // New contents read where they lie in a file, decoded through table.
    void setFile(std::shared_ptr<FileText> file, const std::array<char16_t, 256> &table);
    void clear() { setText(QString()); }
    // The file the loaded text is read from, if any.
    const std::shared_ptr<FileText> &loadedFile() const { return loaded_.file(); }
    // Drops the loaded text from kept characters on, wherever it is in the text, when the file's
    // bytes are gone; the history starts again and the text is modified. Returns whether
    // anything was dropped.
    bool cutLoaded(qsizetype kept);

    qsizetype size() const { return size_; }
    // Paragraphs: the text between line breaks; an empty text has one.
    qsizetype lineCount() const { return lineBreaks_ + 1; }
    qsizetype lineStart(qsizetype line) const;
    // End of a paragraph: the position of its line break, or the end of the text.
    qsizetype lineEnd(qsizetype line) const;
    qsizetype lineOf(qsizetype pos) const;

    QChar at(qsizetype pos) const;
    QString text(qsizetype pos, qsizetype length) const;
    QString text() const { return text(0, size_); }
    // Copies length characters from pos to out, which has room for them.
    void read(qsizetype pos, qsizetype length, char16_t *out) const;
    // The text of [pos, pos + length) in order, as runs of the buffers it is made of: a run of
    // the loaded 8-bit bytes goes to bytes (its characters are loadedTable() of them), any other
    // to units. A save writes the loaded text this way without making its characters.
    // With stretch, whole stretches of the loaded file that a save may copy as they are go to
    // stretch (file offset, length) instead.
    void eachRun(qsizetype pos, qsizetype length, const std::function<void(QByteArrayView)> &bytes,
                 const std::function<void(QStringView)> &units,
                 const std::function<void(std::int64_t, std::int64_t)> &stretch = {}) const;
    const std::array<char16_t, 256> &loadedTable() const { return loaded_.table(); }
    // The range kept for later, as a clipboard keeps what was copied.
    TextCopy copy(qsizetype pos, qsizetype length) const;

    // Replaces length characters at pos by text, recording the change for undo.
    void replace(qsizetype pos, qsizetype length, QStringView text,
                 EditKind kind = EditKind::Other);
    // The same; a large text (a paste) is kept as it is, shared, instead of copied.
    void replace(qsizetype pos, qsizetype length, const QString &text,
                 EditKind kind = EditKind::Other);
    // The same with a copy's text: a copy of this store's loaded text goes in as pieces of it,
    // without the text being made.
    void replace(qsizetype pos, qsizetype length, const TextCopy &copy,
                 EditKind kind = EditKind::Other);
    void insert(qsizetype pos, QStringView text, EditKind kind = EditKind::Other)
    {
        replace(pos, 0, text, kind);
    }
    void remove(qsizetype pos, qsizetype length, EditKind kind = EditKind::Other)
    {
        replace(pos, length, QStringView(), kind);
    }

    // The next edit starts a new undo step even if it could merge.
    void closeUndoStep() { mergeOpen_ = false; }
    bool canUndo() const { return done_ > 0; }
    bool canRedo() const { return done_ < qsizetype(history_.size()); }

    // What an edit, an undo or a redo changed, for the caret and the view.
    struct Change {
        qsizetype pos = 0;
        qsizetype removed = 0;
        qsizetype inserted = 0;
        bool lineBreaks = false; // whether line breaks went or came
    };
    // Each returns the change it made; nothing when there was nothing to do.
    std::optional<Change> undo();
    std::optional<Change> redo();
    // A file's text grows as it is indexed: the part indexed since goes at the end of the text,
    // after everything, as no edit (the history and the modified state stay). Returns the
    // change, or nothing when there was nothing new.
    std::optional<Change> growLoaded();
    // The change of the last replace().
    const Change &lastChange() const { return lastChange_; }

    // Names the text as the history has it now: undoing or redoing back to a state gives its
    // revision again, and no other text of this store ever has it.
    using Revision = std::uint64_t;
    Revision revision() const
    {
        return done_ > 0 ? history_[std::size_t(done_ - 1)].revision : baseRevision_;
    }

    // Modified: the text differs from the state last marked unmodified; undoing back to that
    // state makes it unmodified again.
    bool isModified() const { return cleanState_ != done_; }
    void setModified(bool modified);

private:
    // Which text a piece is of: the loaded text, the added text, or from ownFirst on one of
    // the large inserted texts kept whole.
    using Buffer = std::uint32_t;
    static constexpr Buffer Loaded = 0;
    static constexpr Buffer Added = 1;
    static constexpr Buffer ownFirst = 2;
    // Inserted texts at least this long are kept as they are rather than copied.
    static constexpr qsizetype ownMinimum = 64 * 1024;
    struct Piece {
        Buffer buffer;
        qsizetype start;
        qsizetype length;
        qsizetype lineBreaks;
    };
    struct Step {
        qsizetype pos;
        std::vector<Piece> removed;
        std::vector<Piece> inserted;
        EditKind kind;
        Revision revision; // of the text once the step is done
    };

    static qsizetype lengthOf(const std::vector<Piece> &pieces);
    static void appendPieces(std::vector<Piece> &to, const std::vector<Piece> &pieces);
    template <typename F> decltype(auto) withUnits(Buffer buffer, F &&f) const;
    qsizetype breaksIn(Buffer buffer, qsizetype start, qsizetype end) const;
    qsizetype breaksBefore(Buffer buffer, qsizetype pos) const;
    // Position of the break with this index (from 0) in the buffer.
    qsizetype breakAt(Buffer buffer, qsizetype index) const;
    void indexAdded();
    void replacePieces(qsizetype pos, qsizetype length, std::vector<Piece> put, EditKind kind);
    void copyOut(const Piece &piece, qsizetype from, qsizetype count, char16_t *out) const;
    void reset();
    void takeLoaded(LoadedText loaded);
    std::vector<Piece> exchange(qsizetype pos, qsizetype length, const std::vector<Piece> &put);
    Change apply(const Step &step, bool forward);

    // The pieces in text order as a tree balanced by random priorities (a treap): each node
    // knows the length and the line breaks of its subtree, so finding a position or a line,
    // splitting and joining cost the depth of the tree, whatever the number of pieces.
    using NodeId = std::uint32_t; // 0 is no node
    struct Node {
        Piece piece;
        NodeId left = 0;
        NodeId right = 0;
        std::uint32_t priority = 0;
        qsizetype length = 0;     // of the subtree
        qsizetype lineBreaks = 0; // of the subtree
    };
    // The piece that holds a position or a line break, with what lies before it.
    struct Found {
        NodeId node = 0;
        qsizetype start = 0;        // position of the piece
        qsizetype breaksBefore = 0; // line breaks before the piece
    };
    NodeId newNode(const Piece &piece);
    void update(NodeId id);
    NodeId join(NodeId left, NodeId right);
    // Cuts the tree into the first pos characters and the rest, splitting a piece if needed.
    void cut(NodeId id, qsizetype pos, NodeId &left, NodeId &right);
    // Moves the pieces of a subtree, in order, to out, and frees its nodes.
    void takeAll(NodeId id, std::vector<Piece> &out);
    // Appends piece after the last one of the tree; when it continues that one in its
    // buffer, the last piece grows instead.
    NodeId append(NodeId id, const Piece &piece);
    // Descends to the piece that holds unit target of a measure kept per piece and per subtree.
    template <qsizetype Piece::*Own, qsizetype Node::*Subtree>
    Found descend(qsizetype target) const;
    Found pieceAt(qsizetype pos) const;
    Found pieceWithBreak(qsizetype index) const;
    template <typename F>
    void eachPiece(NodeId id, qsizetype base, qsizetype from, qsizetype to, F &f) const;

    // The only way to the loaded text's characters.
    LoadedText loaded_;
    qsizetype loadedInText_ = 0; // how much of the loaded text the pieces were made from
    QString added_;
    LineBreakIndex addedIndex_;
    struct OwnText {
        QString text;
        LineBreakIndex index;
    };
    std::vector<OwnText> own_;

    std::vector<Node> nodes_{Node{}}; // nodes_[0] stands for no node: empty, no breaks
    std::vector<NodeId> freeNodes_;
    NodeId root_ = 0;
    std::uint32_t random_ = 0x9E3779B9u;
    qsizetype size_ = 0;
    qsizetype lineBreaks_ = 0;

    std::vector<Step> history_;
    qsizetype done_ = 0;
    qsizetype cleanState_ = 0;
    bool mergeOpen_ = false;
    Change lastChange_;
    Revision nextRevision_ = 1;
    Revision baseRevision_ = 0; // of the text with no step done
};

} // namespace corvalen
