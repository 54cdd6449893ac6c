#pragma once
// The document's outline (the engine document's KVPDFDocument::outlines) as a tree model of one
// column, the entries' titles, for the sidebar's contents pane. Every edit the pane makes goes
// through here, announced to the views with beginInsertRows, beginRemoveRows or beginMoveRows,
// and registered with the document's undo manager as one step with its action name ("Add TOC
// Entry", "Remove TOC Entry", "Demote TOC Entry", "Promote TOC Entry", "Move TOC Entry"); the
// document is marked changed (undone while undoing). Entries are moved as themselves, never
// copied, so older undo records still name them. An undo puts an entry back exactly where it
// stood: its parent and its index at every level, the top level included.
//
// Changes the model did not make (the engine parking entries with their deleted pages, putting
// them back, a replaced engine document) reset the model, so that no index outlives its entry:
// every entry in the tree carries a children observer while it is shown.
//
// Drags: the MIME type "TOC_ITEM" (empty data) within this model only; the dragged entries are
// remembered while the drag lasts. A drop is refused when its target is a dragged entry or lies
// below one (an entry must never become its own descendant).
//
// Ownership: the engine document owns the entries; undo records hold them shared. The document
// must outlive the model; the model takes its undo records along when it goes.
// Threads: main thread only.
#include <QAbstractItemModel>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class JXFolivoDocument;
class KVPDFOutline;

class JXFolivoOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr char kMimeType[] = "TOC_ITEM";

    explicit JXFolivoOutlineModel(JXFolivoDocument *document, QObject *parent = nullptr);
    ~JXFolivoOutlineModel() override;

    // ---- The tree ------------------------------------------------------------------------------
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // A new title for column 0 (display or edit role) is a rename: see rename().
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The outline root of the document's engine document; nullptr without one.
    KVPDFOutline *root() const;
    // The entry of `index`; nullptr for the invalid index (the root's place).
    KVPDFOutline *itemAt(const QModelIndex &index) const;
    std::shared_ptr<KVPDFOutline> sharedItemAt(const QModelIndex &index) const;
    // The index of `item`, invalid when it is not in the tree (or is the root).
    QModelIndex indexOf(const KVPDFOutline *item) const;
    // The entry holding `item` among its children: the root for a top-level entry; nullptr when
    // `item` is not in the tree.
    KVPDFOutline *parentOf(const KVPDFOutline *item) const;
    // "2.1" for the first child of the second top-level entry (1-based); invalid when no such entry.
    QModelIndex indexForPath(const QString &path) const;
    // The zero-based index of the page an entry leads to, -1 when it leads to no page of this document.
    long pageIndexOf(const KVPDFOutline &item) const;

    // ---- Edits (each one undoable step; false changes nothing) ----------------------------------
    // A new entry for page `pageIndex` (zero-based) of the engine document: its title is
    // titleFromSelection(selectedText), else "Page" and the page number; it leads to the page
    // with `bounds`. It is placed among the top-level entries before the first one leading to a
    // later page. Answers the entry, nullptr for a page outside the document.
    std::shared_ptr<KVPDFOutline> addEntryForPage(long pageIndex, const QString &selectedText, const QRectF &bounds);
    // Puts `entry` among `parent`'s children (nullptr: the top level) at `position` (held to the
    // end); a negative position places a top-level entry by its page as addEntryForPage does.
    bool insertEntry(const std::shared_ptr<KVPDFOutline> &entry, const std::shared_ptr<KVPDFOutline> &parent, long position);
    bool removeEntry(const KVPDFOutline *entry);
    // Demote: the entry becomes the last child of its previous sibling. Promote: it goes to its
    // grandparent's children right after its old parent.
    bool demote(const KVPDFOutline *entry);
    bool promote(const KVPDFOutline *entry);
    // Moves `entries` under `parent` (nullptr: the top level), the first to child index `row`
    // of the list as it is before the move (-1: the end), the others after it in order.
    // Refused when `parent` is one of the entries or lies below one.
    bool moveEntries(const std::vector<std::shared_ptr<KVPDFOutline>> &entries, const std::shared_ptr<KVPDFOutline> &parent,
                     long row);
    // A rename: the title made as titleFromSelection makes it; an empty one is refused.
    bool rename(const KVPDFOutline *entry, const QString &title);
    // Whether entries may go under `parent`: false when it is one of them or lies below one.
    bool canMoveUnder(const std::vector<std::shared_ptr<KVPDFOutline>> &entries, const KVPDFOutline *parent) const;

    // A title from a text selection: white space and line breaks trimmed from both ends, cut
    // before the first U+000A, U+000D or U+0085 (and trimmed again); empty when nothing is left.
    static QString titleFromSelection(const QString &text);
    // Where a new top-level entry for page `pageIndex` goes: before the first top-level entry
    // leading to a later page, else at the end.
    size_t topLevelPosition(long pageIndex) const;

    // ---- Drags -----------------------------------------------------------------------------------
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;
    // The entries of the drag in progress (empty when none).
    std::vector<std::shared_ptr<KVPDFOutline>> dragItems() const;
    void endDrag() { m_dragItems.clear(); }

    // Rebuilds the model from the engine document's tree (announced as a reset).
    void rebuild();

signals:
    // An edit of the model's put `entry` in the tree (add, insert, move), for the view to select.
    void entryPlaced(const QModelIndex &index);

private:
    struct Place {
        std::shared_ptr<KVPDFOutline> parent; // nullptr: the top level
        size_t position = 0;
    };
    std::shared_ptr<KVPDFOutline> sharedOf(const KVPDFOutline *item) const;
    std::shared_ptr<KVPDFOutline> sharedParentOf(const KVPDFOutline *item) const;
    KVPDFOutline *parentItem(const std::shared_ptr<KVPDFOutline> &parent) const;
    // Moves `entry` to `place` (its final index there), announced; no undo.
    bool moveTo(const std::shared_ptr<KVPDFOutline> &entry, const Place &place);
    // Registers the undo of moves that took each entry from its recorded place, newest first.
    void registerMoveBack(std::vector<std::pair<std::shared_ptr<KVPDFOutline>, Place>> moves, const QString &action);
    void registerUndo(std::function<void()> inverse, const QString &action);
    void observeTree();
    void unobserveTree();

    JXFolivoDocument *m_document;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    bool m_editing = false;
    mutable std::unordered_map<const KVPDFOutline *, KVPDFOutline *> m_parents;
    mutable bool m_parentsValid = false;
    mutable std::vector<std::weak_ptr<KVPDFOutline>> m_dragItems;
};
