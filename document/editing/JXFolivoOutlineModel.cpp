/*
 * Presents an engine document's outline tree as an editable, draggable Qt item model with one
 * column. Indexes carry raw outline pointers, and a cached child-to-parent map answers both the
 * parent questions and whether an entry is in the tree at all. Edits change the engine tree
 * between Qt's begin and end calls with m_editing raised, so the observers set on the tree stay
 * quiet, and they clear the map before the end call. Changes that come from elsewhere reach those
 * observers and reset the whole model. Edits that succeed register their inverse with the
 * document's undo manager, and the inverse registers its own in turn, which gives redo.
 */
#include "JXFolivoOutlineModel.h"

#include "JXFolivoDocument.h"
#include "KVLocalizedStrings.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace {

// Compares by address among the direct children only. Callers cast the result to size_t or use it
// as a row, so they first make sure through parentOf that the child is there.
long indexIn(const KVPDFOutline &parent, const KVPDFOutline *child)
{
    const auto &children = parent.children();
    for (size_t k = 0; k < children.size(); ++k)
        if (children[k].get() == child)
            return long(k);
    return -1;
}

} // namespace

JXFolivoOutlineModel::JXFolivoOutlineModel(JXFolivoDocument *document, QObject *parent)
    : QAbstractItemModel(parent), m_document(document)
{
    if (m_document) {
        connect(m_document, &JXFolivoDocument::pdfDocumentWillChange, this, [this] {
            // Done while root() still gives the old tree. The reset opened here stays open until
            // pdfDocumentDidChange closes it, so the two signals have to come as a pair.
            unobserveTree();
            beginResetModel();
            m_parentsValid = false;
        });
        connect(m_document, &JXFolivoDocument::pdfDocumentDidChange, this, [this] {
            observeTree();
            endResetModel();
        });
    }
    observeTree();
}

JXFolivoOutlineModel::~JXFolivoOutlineModel()
{
    unobserveTree();
    // The registered steps hold a plain pointer to this model, so they leave the undo manager with
    // it.
    if (m_document)
        m_document->undoManager().removeAllActionsWithTarget(this);
}

KVPDFOutline *JXFolivoOutlineModel::root() const
{
    if (!m_document || !m_document->pdfDocument())
        return nullptr;
    return m_document->pdfDocument()->outlines().get();
}

void JXFolivoOutlineModel::observeTree()
{
    KVPDFOutline *top = root();
    if (!top)
        return;
    std::weak_ptr<int> alive = m_alive;
    // The observer stays silent during the model's own edits: those announce exact row changes,
    // and a reset inside a begin/end pair would break Qt's protocol.
    const auto observer = [this, alive](KVPDFOutline &) {
        if (alive.expired() || m_editing)
            return;
        m_parentsValid = false;
        // The engine changed the tree: no index may outlive its entry. Entries new to the tree
        // get their observers once this call is over (an observer may not be replaced while it runs).
        beginResetModel();
        endResetModel();
        // The timer has the model as its context, so the call is dropped if the model is destroyed
        // first.
        QTimer::singleShot(0, this, [this] { observeTree(); });
    };
    // The walk starts with the root itself, because changes among the top-level entries are
    // changes to its children.
    std::vector<KVPDFOutline *> stack{top};
    while (!stack.empty()) {
        KVPDFOutline *item = stack.back();
        stack.pop_back();
        item->setChildrenObserver(observer);
        for (const auto &child : item->children())
            stack.push_back(child.get());
    }
}

void JXFolivoOutlineModel::unobserveTree()
{
    KVPDFOutline *top = root();
    if (!top)
        return;
    std::vector<KVPDFOutline *> stack{top};
    while (!stack.empty()) {
        KVPDFOutline *item = stack.back();
        stack.pop_back();
        item->setChildrenObserver({});
        for (const auto &child : item->children())
            stack.push_back(child.get());
    }
}

void JXFolivoOutlineModel::rebuild()
{
    beginResetModel();
    m_parentsValid = false;
    observeTree();
    endResetModel();
}

// ---- The tree ----------------------------------------------------------------------------------

KVPDFOutline *JXFolivoOutlineModel::itemAt(const QModelIndex &index) const
{
    // The pointer is the one createIndex stored. It is valid only while the entry lives, which is
    // why a change of the tree from outside resets the model.
    return index.isValid() ? static_cast<KVPDFOutline *>(index.internalPointer()) : nullptr;
}

// Null for the root, for null and for an item outside the tree, so other methods use it as their
// membership test. The item is looked up by address and never dereferenced. Whoever changes the
// tree must clear m_parentsValid, or stale parents are returned.
KVPDFOutline *JXFolivoOutlineModel::parentOf(const KVPDFOutline *item) const
{
    KVPDFOutline *top = root();
    if (!top || !item || item == top)
        return nullptr;
    // The views ask for parents all the time: one walk of the tree answers them until it changes.
    if (!m_parentsValid) {
        m_parents.clear();
        std::vector<KVPDFOutline *> stack{top};
        while (!stack.empty()) {
            KVPDFOutline *at = stack.back();
            stack.pop_back();
            for (const auto &child : at->children()) {
                m_parents[child.get()] = at;
                stack.push_back(child.get());
            }
        }
        m_parentsValid = true;
    }
    const auto found = m_parents.find(item);
    return found == m_parents.end() ? nullptr : found->second;
}

// The owning pointer is taken from the parent's child list. The root has no parent and so gives
// null, as does an entry outside the tree.
std::shared_ptr<KVPDFOutline> JXFolivoOutlineModel::sharedOf(const KVPDFOutline *item) const
{
    KVPDFOutline *parent = parentOf(item);
    if (!parent)
        return nullptr;
    return parent->children()[size_t(indexIn(*parent, item))];
}

// Null stands for the top level here, as it does in Place and in insertEntry. Null also comes back
// for an entry outside the tree, so callers check parentOf first where that matters.
std::shared_ptr<KVPDFOutline> JXFolivoOutlineModel::sharedParentOf(const KVPDFOutline *item) const
{
    KVPDFOutline *parent = parentOf(item);
    return parent && parent != root() ? sharedOf(parent) : nullptr;
}

std::shared_ptr<KVPDFOutline> JXFolivoOutlineModel::sharedItemAt(const QModelIndex &index) const
{
    return sharedOf(itemAt(index));
}

// Two different answers: a null parent means the root, while a parent that is no longer in the
// tree gives null.
KVPDFOutline *JXFolivoOutlineModel::parentItem(const std::shared_ptr<KVPDFOutline> &parent) const
{
    if (!parent)
        return root();
    // Only an entry in the tree can take children here.
    return parentOf(parent.get()) ? parent.get() : nullptr;
}

QModelIndex JXFolivoOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    KVPDFOutline *item = parent.isValid() ? itemAt(parent) : root();
    if (!item || row < 0 || column != 0 || size_t(row) >= item->numberOfChildren())
        return {};
    return createIndex(row, column, item->children()[size_t(row)].get());
}

QModelIndex JXFolivoOutlineModel::parent(const QModelIndex &child) const
{
    // A top-level entry has an invalid parent index, since the root itself is never shown. For
    // deeper entries the index carries the parent's own row, which has to be looked up among the
    // grandparent's children.
    KVPDFOutline *parent = parentOf(itemAt(child));
    if (!parent || parent == root())
        return {};
    KVPDFOutline *grandparent = parentOf(parent);
    return grandparent ? createIndex(int(indexIn(*grandparent, parent)), 0, parent) : QModelIndex();
}

QModelIndex JXFolivoOutlineModel::indexOf(const KVPDFOutline *item) const
{
    KVPDFOutline *parent = parentOf(item);
    return parent ? createIndex(int(indexIn(*parent, item)), 0, const_cast<KVPDFOutline *>(item)) : QModelIndex();
}

int JXFolivoOutlineModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has children. An invalid index has column -1, passes this
    // test and stands for the root.
    if (parent.column() > 0)
        return 0;
    KVPDFOutline *item = parent.isValid() ? itemAt(parent) : root();
    return item ? int(item->numberOfChildren()) : 0;
}

int JXFolivoOutlineModel::columnCount(const QModelIndex &) const { return 1; }

QVariant JXFolivoOutlineModel::data(const QModelIndex &index, int role) const
{
    const KVPDFOutline *item = itemAt(index);
    if (!item || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return item->title();
}

bool JXFolivoOutlineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole && role != Qt::DisplayRole)
        return false;
    // rename emits dataChanged and registers the undo step. It returns false for a blank or
    // unchanged title, so the editor's value is then dropped.
    return rename(itemAt(index), value.toString());
}

Qt::ItemFlags JXFolivoOutlineModel::flags(const QModelIndex &index) const
{
    // The invalid index is the space outside the entries; accepting drops there lets an entry be
    // dropped at the top level.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// Path numbers count from 1: "2.1" takes row 1 at the top level, then row 0 under it. A part that
// is no number, is below 1 or lies past the last child gives an invalid index.
QModelIndex JXFolivoOutlineModel::indexForPath(const QString &path) const
{
    QModelIndex at;
    for (const QString &part : path.split(u'.')) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (!ok || number < 1)
            return {};
        at = index(number - 1, 0, at);
        if (!at.isValid())
            return {};
    }
    return at;
}

// The index counts from 0 and the page is matched by identity, not by content. A destination that
// is not a page, or a page that is not in the document, gives -1.
long JXFolivoOutlineModel::pageIndexOf(const KVPDFOutline &item) const
{
    const std::shared_ptr<KVPDFDestination> &destination = item.destination();
    if (!destination || destination->type() != KVPDFDestination::TypePage || !m_document || !m_document->pdfDocument())
        return -1;
    const std::shared_ptr<KVPDFPage> page = destination->page();
    const auto &pages = m_document->pdfDocument()->pages();
    const auto found = std::find(pages.begin(), pages.end(), page);
    return page && found != pages.end() ? long(found - pages.begin()) : -1;
}

// ---- Edits ---------------------------------------------------------------------------------------

QString JXFolivoOutlineModel::titleFromSelection(const QString &text)
{
    // Trimming first keeps a leading line break from leaving an empty title: "\nIntro \nText"
    // becomes "Intro \nText", is cut to "Intro ", and the last trim gives "Intro".
    QString title = text.trimmed();
    const qsizetype cut = title.indexOf(QRegularExpression(QStringLiteral("[\\x{000A}\\x{000D}\\x{0085}]")));
    if (cut >= 0)
        title.truncate(cut);
    return title.trimmed();
}

// The place before the first top-level entry that points to a later page. With entries on pages 0,
// 3 and 7, page index 3 gives position 2, after the entry on the same page. Entries without a page
// count as -1 and are passed over.
size_t JXFolivoOutlineModel::topLevelPosition(long pageIndex) const
{
    const KVPDFOutline *top = root();
    if (!top)
        return 0;
    const auto &children = top->children();
    for (size_t k = 0; k < children.size(); ++k)
        if (pageIndexOf(*children[k]) > pageIndex)
            return k;
    return children.size();
}

// Needs a document, which its callers have established by finding the entry or the root. When an
// inverse runs during an undo it comes back here, so the change is counted as Undone; a redo
// counts as Done, like a first edit.
void JXFolivoOutlineModel::registerUndo(std::function<void()> inverse, const QString &action)
{
    KVUndoManager &undo = m_document->undoManager();
    std::weak_ptr<int> alive = m_alive;
    // The entries are the engine document's outline items, which a save's read-back replaces
    // without pairing them: without a rewrite, a save drops the step and those behind it.
    undo.registerUndo(this, [alive, inverse = std::move(inverse)] {
        if (!alive.expired())
            inverse();
    });
    undo.setActionName(KVLocalizedString(action));
    m_document->updateChangeCount(undo.isUndoing() ? JXDocumentChange::Undone : JXDocumentChange::Done);
}

std::shared_ptr<KVPDFOutline> JXFolivoOutlineModel::addEntryForPage(long pageIndex, const QString &selectedText, const QRectF &bounds)
{
    const std::shared_ptr<KVPDFDocument> &engine = m_document ? m_document->pdfDocument() : nullptr;
    if (!engine || pageIndex < 0 || size_t(pageIndex) >= engine->pages().size())
        return nullptr;
    QString title = titleFromSelection(selectedText);
    // The page number shown counts from 1, so page index 0 gives "Page 1" in the user's language.
    if (title.isEmpty())
        title = QStringLiteral("%1 %2").arg(KVLocalizedString(QStringLiteral("Page"))).arg(pageIndex + 1);
    auto destination = std::make_shared<KVPDFDestination>();
    destination->setPage(engine->pages()[size_t(pageIndex)]);
    destination->setBounds(bounds);
    auto entry = KVPDFOutline::outlineWithTitle(title, 0, std::nullopt, destination);
    entry->setDocument(engine.get());
    // A null parent with position -1 asks insertEntry to place the entry among the top-level ones
    // by its page.
    return insertEntry(entry, nullptr, -1) ? entry : nullptr;
}

bool JXFolivoOutlineModel::insertEntry(const std::shared_ptr<KVPDFOutline> &entry, const std::shared_ptr<KVPDFOutline> &parent,
                                       long position)
{
    KVPDFOutline *top = root();
    // An entry already in the tree is refused: the parent map holds one parent for each entry, and
    // a second place would make its index ambiguous.
    if (!top || !entry || parentOf(entry.get()))
        return false;
    KVPDFOutline *into = parentItem(parent);
    // A parent that left the tree since: the entry goes to the top level by its page.
    if (!into) {
        into = top;
        position = -1;
    }
    if (into == top && position < 0)
        position = long(topLevelPosition(pageIndexOf(*entry)));
    // A position past the end becomes the end: 9 among 4 children gives row 4. A negative position
    // under a parent other than the root becomes row 0.
    const int row = int(std::min<size_t>(size_t(std::max(0L, position)), into->numberOfChildren()));
    if (m_document->pdfDocument())
        entry->setDocument(m_document->pdfDocument().get());
    beginInsertRows(into == top ? QModelIndex() : indexOf(into), row, row);
    m_editing = true;
    into->insertChild(entry, size_t(row));
    // Cleared before endInsertRows, because views ask for parents as soon as the rows are
    // announced.
    m_parentsValid = false;
    m_editing = false;
    endInsertRows();
    // The entry, with whatever lies below it, may be new to the tree and still lack observers.
    observeTree();
    registerUndo([this, entry] { removeEntry(entry.get()); }, QStringLiteral("Add TOC Entry"));
    emit entryPlaced(indexOf(entry.get()));
    return true;
}

bool JXFolivoOutlineModel::removeEntry(const KVPDFOutline *entry)
{
    KVPDFOutline *parent = parentOf(entry);
    if (!parent)
        return false;
    // Owner, parent and row are read before the removal, as none of them can be found afterwards.
    // The held pointer keeps the entry alive for the undo step.
    const std::shared_ptr<KVPDFOutline> held = sharedOf(entry);
    const std::shared_ptr<KVPDFOutline> parentHeld = sharedParentOf(entry);
    const int row = int(indexIn(*parent, entry));
    beginRemoveRows(parent == root() ? QModelIndex() : indexOf(parent), row, row);
    m_editing = true;
    parent->removeChild(entry);
    m_parentsValid = false;
    m_editing = false;
    endRemoveRows();
    // The entry lives on outside the tree, where changes to its children must not reset the model.
    // Inserting it again sets the observer anew.
    held->setChildrenObserver({});
    // Back where it was: under its parent, or at the top level, at its own index.
    registerUndo([this, held, parentHeld, row] { insertEntry(held, parentHeld, row); }, QStringLiteral("Remove TOC Entry"));
    return true;
}

// Walks from the parent up to the root and refuses if it meets one of the entries: an entry put
// under itself or its own descendant would cut that branch off as a loop.
bool JXFolivoOutlineModel::canMoveUnder(const std::vector<std::shared_ptr<KVPDFOutline>> &entries, const KVPDFOutline *parent) const
{
    if (entries.empty())
        return false;
    for (const KVPDFOutline *at = parent; at && at != root(); at = parentOf(at))
        for (const auto &entry : entries)
            if (entry.get() == at)
                return false;
    return true;
}

// The position is counted with the entry already taken out of its list. No undo step is registered
// here; callers record the old place and call registerMoveBack. An entry already in place counts
// as success.
bool JXFolivoOutlineModel::moveTo(const std::shared_ptr<KVPDFOutline> &entry, const Place &place)
{
    KVPDFOutline *from = parentOf(entry.get());
    KVPDFOutline *into = parentItem(place.parent);
    if (!from || !into || !canMoveUnder({entry}, into))
        return false;
    const long oldRow = indexIn(*from, entry.get());
    // Moving row 1 of 4 to position 9 under the same parent: 3 children remain, the final row is
    // 3, and Qt is told destination 4.
    const size_t countAfter = into->numberOfChildren() - (from == into ? 1 : 0);
    const long finalRow = long(std::min(place.position, countAfter));
    if (from == into && finalRow == oldRow)
        return true;
    // Qt counts the destination in the list before the row leaves it.
    const long destination = from == into && finalRow > oldRow ? finalRow + 1 : finalRow;
    const QModelIndex fromIndex = from == root() ? QModelIndex() : indexOf(from);
    const QModelIndex intoIndex = into == root() ? QModelIndex() : indexOf(into);
    // Qt refuses moves it considers invalid. The tree must stay untouched then, since no move has
    // been opened for endMoveRows to close.
    if (!beginMoveRows(fromIndex, int(oldRow), int(oldRow), intoIndex, int(destination)))
        return false;
    // A reference of its own keeps the entry alive between removeChild and insertChild, whatever
    // the caller's reference is bound to.
    const std::shared_ptr<KVPDFOutline> held = entry;
    m_editing = true;
    from->removeChild(held.get());
    into->insertChild(held, size_t(finalRow));
    m_parentsValid = false;
    m_editing = false;
    endMoveRows();
    return true;
}

// Each pair is an entry and the place it returns to, in the order the moves were made.
void JXFolivoOutlineModel::registerMoveBack(std::vector<std::pair<std::shared_ptr<KVPDFOutline>, Place>> moves, const QString &action)
{
    registerUndo(
        [this, moves, action] {
            std::vector<std::pair<std::shared_ptr<KVPDFOutline>, Place>> back;
            // Each place was noted after the moves before it, so they are taken back last first.
            // Moving A and B behind C notes row 0 for both; putting B back first gives B, C, A,
            // then A gives A, B, C. The other order would end with B, A, C.
            for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
                KVPDFOutline *parent = parentOf(move->first.get());
                if (!parent)
                    continue;
                const Place now{sharedParentOf(move->first.get()), size_t(indexIn(*parent, move->first.get()))};
                if (moveTo(move->first, move->second))
                    back.emplace_back(move->first, now);
            }
            // The list now holds the places just left, in the order of these moves, so running it
            // in reverse redoes the original move.
            registerMoveBack(std::move(back), action);
            if (!moves.empty())
                emit entryPlaced(indexOf(moves.front().first.get()));
        },
        action);
}

// The entry becomes the last child of the sibling just above it. A first child has no such sibling
// and is refused, as is an entry outside the tree.
bool JXFolivoOutlineModel::demote(const KVPDFOutline *entry)
{
    KVPDFOutline *parent = parentOf(entry);
    const long row = parent ? indexIn(*parent, entry) : -1;
    if (row < 1)
        return false;
    const std::shared_ptr<KVPDFOutline> held = sharedOf(entry);
    const Place old{sharedParentOf(entry), size_t(row)};
    const std::shared_ptr<KVPDFOutline> sibling = parent->children()[size_t(row - 1)];
    if (!moveTo(held, {sibling, sibling->numberOfChildren()}))
        return false;
    registerMoveBack({{held, old}}, QStringLiteral("Demote TOC Entry"));
    emit entryPlaced(indexOf(entry));
    return true;
}

bool JXFolivoOutlineModel::promote(const KVPDFOutline *entry)
{
    KVPDFOutline *parent = parentOf(entry);
    if (!parent || parent == root())
        return false;
    KVPDFOutline *grandparent = parentOf(parent);
    if (!grandparent)
        return false;
    const std::shared_ptr<KVPDFOutline> held = sharedOf(entry);
    const Place old{sharedParentOf(entry), size_t(indexIn(*parent, entry))};
    // The entry lands right after its former parent. It leaves a different list than the one it
    // enters, so the row needs no correction; siblings below it stay where they were.
    const size_t after = size_t(indexIn(*grandparent, parent)) + 1;
    if (!moveTo(held, {grandparent == root() ? nullptr : sharedOf(grandparent), after}))
        return false;
    registerMoveBack({{held, old}}, QStringLiteral("Promote TOC Entry"));
    emit entryPlaced(indexOf(entry));
    return true;
}

// The entries end up one after another in the order given, and the whole move is a single undo
// step. The row counts the list as it stands before the move, and a negative row means the end.
bool JXFolivoOutlineModel::moveEntries(const std::vector<std::shared_ptr<KVPDFOutline>> &entries,
                                       const std::shared_ptr<KVPDFOutline> &parent, long row)
{
    KVPDFOutline *into = parentItem(parent);
    if (!into || !canMoveUnder(entries, into))
        return false;
    size_t insertAt = row < 0 ? into->numberOfChildren() : std::min(size_t(row), into->numberOfChildren());
    std::vector<std::pair<std::shared_ptr<KVPDFOutline>, Place>> moves;
    for (const auto &entry : entries) {
        KVPDFOutline *from = parentOf(entry.get());
        if (!from)
            continue;
        const Place old{sharedParentOf(entry.get()), size_t(indexIn(*from, entry.get()))};
        // An entry that leaves a row above the target shifts the target up by one: from row 0 to
        // insertion point 3 in the same list, the final row is 2.
        const size_t finalRow = from == into && old.position < insertAt ? insertAt - 1 : insertAt;
        if (!(from == into && finalRow == old.position)) {
            if (!moveTo(entry, {parent, finalRow}))
                continue;
            moves.emplace_back(entry, old);
        }
        // Read back from the tree rather than counted up, since the entry may have come from above
        // or below the insertion point.
        insertAt = size_t(indexIn(*into, entry.get())) + 1;
    }
    if (moves.empty())
        return false;
    registerMoveBack(moves, QStringLiteral("Move TOC Entry"));
    emit entryPlaced(indexOf(entries.front().get()));
    return true;
}

bool JXFolivoOutlineModel::rename(const KVPDFOutline *entry, const QString &title)
{
    // Titles typed by hand get the same cleaning as selected text, so a title stays on one line
    // and is never blanked.
    const QString cleaned = titleFromSelection(title);
    const std::shared_ptr<KVPDFOutline> held = sharedOf(entry);
    if (!held || cleaned.isEmpty() || cleaned == held->title())
        return false;
    const QString old = held->title();
    held->setTitle(cleaned);
    const QModelIndex at = indexOf(entry);
    emit dataChanged(at, at);
    registerUndo(
        [this, held, old] {
            // The title as it was, white space and all.
            const QString now = held->title();
            held->setTitle(old);
            const QModelIndex place = indexOf(held.get());
            if (place.isValid())
                emit dataChanged(place, place);
            // Redo goes through rename, which notes the title it replaces and registers the next
            // undo itself.
            registerUndo([this, held, now] { rename(held.get(), now); }, QStringLiteral("Rename TOC Entry"));
        },
        QStringLiteral("Rename TOC Entry"));
    return true;
}

// ---- Drags -----------------------------------------------------------------------------------------

QStringList JXFolivoOutlineModel::mimeTypes() const { return {QString::fromLatin1(kMimeType)}; }

QMimeData *JXFolivoOutlineModel::mimeData(const QModelIndexList &indexes) const
{
    // The mime data carries only the format with no bytes; the entries themselves wait in
    // m_dragItems until the drop. The items are held weakly, so a drag keeps no removed entry
    // alive.
    m_dragItems.clear();
    for (const QModelIndex &index : indexes)
        if (auto item = sharedItemAt(index))
            m_dragItems.push_back(item);
    if (m_dragItems.empty())
        return nullptr;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kMimeType), QByteArray());
    return data;
}

// The tree may change during a drag, so entries that are gone or have left the tree are skipped.
std::vector<std::shared_ptr<KVPDFOutline>> JXFolivoOutlineModel::dragItems() const
{
    std::vector<std::shared_ptr<KVPDFOutline>> items;
    for (const auto &weak : m_dragItems)
        if (auto item = weak.lock(); item && parentOf(item.get()))
            items.push_back(item);
    return items;
}

bool JXFolivoOutlineModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &parent) const
{
    if (!data || !data->hasFormat(QString::fromLatin1(kMimeType)) || action != Qt::MoveAction)
        return false;
    KVPDFOutline *into = parent.isValid() ? itemAt(parent) : root();
    // With no entries left to drag canMoveUnder refuses, so matching mime data alone is not enough
    // for a drop.
    return into && canMoveUnder(dragItems(), into);
}

bool JXFolivoOutlineModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Qt passes row -1 for a drop onto an entry itself, which moveEntries turns into the end of
    // that entry's children.
    const bool moved = moveEntries(dragItems(), parent.isValid() ? sharedItemAt(parent) : nullptr, row);
    m_dragItems.clear();
    return moved;
}
