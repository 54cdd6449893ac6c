// The document's outline and named destinations: reading them at open, keeping outline items
// with the pages they lead to when pages leave and come back, and writing the outline.
#include "KVPDFAnnotation.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectString.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"
#include "KVPDFWriteState.h"
#include "KVPDFValueHelpers.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;

// Deeper nesting than any outline a person reads; the limit keeps a hostile file from running
// the reader's stack out.
constexpr int kMaxOutlineDepth = 256;
// Depth starts at 0 for the root and is tested with a plain greater-than, so levels 0 to 64 are
// read. processNameTree recurses once per level, and this bounds that recursion.
constexpr int kMaxNameTreeDepth = 64;

using kvpdf::resolved;

// The text a name or string stands for as a key of the named destinations.
std::optional<QString> keyText(const KVPDFObjectPtr &object)
{
    KVPDFObjectPtr value = resolved(object);
    if (auto string = kv_cast<KVPDFObjectString>(value))
        return string->stringValue();
    if (auto name = kv_cast<KVPDFObjectName>(value))
        return name->stringValue();
    // An object of another type gives no key at all, which callers can tell apart from an empty
    // string: that is still a key.
    return std::nullopt;
}

// No array means no colour, which is not the same as black. A short array is filled up with zeros
// and extra entries are ignored, so [1 0.5] gives red 1, green 0.5, blue 0, and an empty array
// gives black.
std::optional<KVColor> outlineColor(const KVPDFObjectPtr &object)
{
    auto array = kv_cast<KVPDFObjectArray>(resolved(object));
    if (!array)
        return std::nullopt;
    float rgb[3] = {0, 0, 0};
    for (size_t i = 0; i < 3 && i < array->count(); ++i) {
        KVPDFObjectPtr value = array->resolvedObjectAtIndex(i);
        const float component = value ? value->realValue() : 0.0f;
        // A NaN or infinite component counts as 0, so it never reaches the colour.
        rgb[i] = std::isfinite(component) ? component : 0.0f;
    }
    return KVColor::rgb(rgb[0], rgb[1], rgb[2]);
}

// Pages are matched by pointer, so a copy of a listed page is not found. A null page is turned
// away first, or it could match an empty slot in the list.
std::optional<size_t> indexOfPage(const std::vector<std::shared_ptr<KVPDFPage>> &pages, const std::shared_ptr<KVPDFPage> &page)
{
    if (!page)
        return std::nullopt;
    auto found = std::find(pages.begin(), pages.end(), page);
    return found == pages.end() ? std::nullopt : std::optional<size_t>(size_t(found - pages.begin()));
}

// Null covers an item without a destination as well as one whose destination is not a page;
// callers treat these alike, as an item that follows no page.
std::shared_ptr<KVPDFPage> pageOf(const KVPDFOutline &item)
{
    const auto &destination = item.destination();
    return destination && destination->type() == KVPDFDestination::TypePage ? destination->page() : nullptr;
}

using kvpdf::referenceTo;

// Writes the children of `item` under its written dictionary `written`, depth first.
void writeOutlineChildren(KVPDFDocument &document, const KVPDFOutline &item, const Dictionary &written, KVPDFWriteState &state,
                          int depth)
{
    // The entries are gathered first and linked afterwards, because Next needs the sibling that
    // has not been built yet while the loop runs.
    std::vector<Dictionary> children;
    for (const auto &child : item.children()) {
        if (!child)
            continue;
        auto entry = std::make_shared<KVPDFObjectDictionary>();
        // The entry joins the write state before anything refers to it: its own children take it
        // as Parent in the recursive call, and its siblings link to it at the end.
        state.addObject(entry);
        entry->setObject("Title", KVPDFObjectString::stringWithString(child->title()));
        entry->setObject("Parent", referenceTo(written));
        const auto &destination = child->destination();
        const std::shared_ptr<KVPDFPage> page = pageOf(*child);
        // A page target counts only while the page is in the document's list. For a page that has
        // left, the item falls through to its action or its unresolved destination, and with
        // neither it is written as a title without a target.
        if (page && indexOfPage(document.pages(), page)) {
            entry->setObject("Dest", destination->pageDestination());
        } else if (destination && destination->action()) {
            // URI, GoToR, Named, Launch and the rest: the item's own action is its target.
            entry->setObject("A", destination->action()->copy());
        } else if (destination && destination->unresolvedDest()) {
            entry->setObject("Dest", destination->unresolvedDest()->copy());
        }
        if (const auto &color = child->color()) {
            // The conversion to RGB comes first so that three components can be read whatever
            // colour model the QColor is in.
            const QColor rgb = color->toQColor().toRgb();
            entry->setObject("C", KVPDFObjectArray::arrayWithArray({KVPDFObjectReal::realWithFloat(float(rgb.redF())),
                                                                     KVPDFObjectReal::realWithFloat(float(rgb.greenF())),
                                                                     KVPDFObjectReal::realWithFloat(float(rgb.blueF()))}));
        }
        // Zero is what processOutlineLevel assumes when F is missing, so it is not written.
        if (child->flags() != 0)
            entry->setObject("F", KVPDFObjectInteger::integerWithLongLong(child->flags()));
        if (depth < kMaxOutlineDepth)
            writeOutlineChildren(document, *child, entry, state, depth + 1);
        // An open item writes expandedChildNodes() as a positive number; a closed one with three
        // children writes -3. processOutlineLevel opens an item only on a Count above zero, so the
        // sign carries the state through a save. A childless item gets no Count.
        if (child->hasChildren()) {
            // A closed item states how many children it hides, negated, so it reads closed again.
            const int64_t count = child->isExpanded() ? int64_t(child->expandedChildNodes()) : -int64_t(child->numberOfChildren());
            entry->setObject("Count", KVPDFObjectInteger::integerWithLongLong(count));
        }
        children.push_back(entry);
    }
    // For children A, B and C this gives A a Next, B both links and C a Prev. An only child gets
    // neither, and the missing Next is what ends the chain on reading.
    for (size_t i = 0; i < children.size(); ++i) {
        if (i > 0)
            children[i]->setObject("Prev", referenceTo(children[i - 1]));
        if (i + 1 < children.size())
            children[i]->setObject("Next", referenceTo(children[i + 1]));
    }
    // With a single child, First and Last refer to the same entry; without children neither key is
    // set.
    if (!children.empty()) {
        written->setObject("First", referenceTo(children.front()));
        written->setObject("Last", referenceTo(children.back()));
    }
}
} // namespace

// The root is made on first use, so callers need no null test, even after setOutlines was given
// null. The result is a reference to the member itself: code that must keep the same root while
// the outline may be replaced should take a copy of the pointer.
const std::shared_ptr<KVPDFOutline> &KVPDFDocument::outlines()
{
    if (!m_contents.outlines) {
        m_contents.outlines = KVPDFOutline::outlineWithTitle(QString(), 0, std::nullopt, nullptr);
        m_contents.outlines->setDocument(this);
    }
    return m_contents.outlines;
}

// A null root is accepted and means an empty outline, since the next call of outlines() makes a
// new one.
void KVPDFDocument::setOutlines(std::shared_ptr<KVPDFOutline> root)
{
    willWrite();
    m_contents.outlines = std::move(root);
}

// Fills the table that resolveDestination looks names up in, so it has to run before anything
// resolves a named destination. The two sources are read under separate try blocks: a failure in
// one leaves the other, and the names already read, in place.
void KVPDFDocument::processDests()
{
    m_contents.dests.clear();
    const Dictionary &catalog = m_structure.rootObject;
    if (!catalog)
        return;
    try {
        // The raw key is passed through KVPDFObjectName so that it becomes text in the same way as
        // in keyText; otherwise a name used in a link might not match its entry here.
        if (auto dests = kv_cast<KVPDFObjectDictionary>(catalog->resolvedObjectForKey("Dests")))
            for (const auto &[key, value] : dests->value())
                if (value)
                    m_contents.dests.insert(KVPDFObjectName(key).stringValue(), value);
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("The catalogue's Dests could not be read: %1").arg(QString::fromStdString(failure.reason())));
    }
    // Both may be present (a file updated by tools that know only one of them): a name the
    // tree defines is the tree's.
    QHash<QString, KVPDFObjectPtr> tree;
    std::unordered_set<const KVPDFObject *> visited;
    try {
        auto names = kv_cast<KVPDFObjectDictionary>(catalog->resolvedObjectForKey("Names"));
        if (auto root = names ? kv_cast<KVPDFObjectDictionary>(names->resolvedObjectForKey("Dests")) : nullptr)
            processNameTree(root, tree, visited, 0);
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("The named destinations tree could not be read: %1").arg(QString::fromStdString(failure.reason())));
    }
    // Inserting replaces an entry with the same key, which is how the tree's names win over those
    // of the catalogue's Dests.
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        m_contents.dests.insert(it.key(), it.value());
}

void KVPDFDocument::processNameTree(const Dictionary &node, QHash<QString, KVPDFObjectPtr> &into,
                                    std::unordered_set<const KVPDFObject *> &visited, int depth)
{
    if (!node)
        return;
    // The set is shared by the whole walk, so a node that two parents list is also read just once,
    // not only one that loops back to itself.
    if (!visited.insert(node.get()).second) {
        kvLog(QStringLiteral("A name tree node is its own descendant; it is read once"));
        return;
    }
    if (depth > kMaxNameTreeDepth) {
        kvLog(QStringLiteral("A name tree nests too deeply; the nodes below are left out"));
        return;
    }
    // A node with Kids is taken as a branch, and any Names of its own are not read. A kid that is
    // not a dictionary arrives as null and is dropped at the top of the call.
    if (auto kids = kv_cast<KVPDFObjectArray>(node->resolvedObjectForKey("Kids"))) {
        for (size_t i = 0; i < kids->count(); ++i)
            processNameTree(kv_cast<KVPDFObjectDictionary>(kids->resolvedObjectAtIndex(i)), into, visited, depth + 1);
        return;
    }
    // Keys and values alternate: in [k1 v1 k2 v2 k3] the loop takes the pairs at 0 and 2 and stops
    // before k3. A node without Names skips the loop.
    auto names = kv_cast<KVPDFObjectArray>(node->resolvedObjectForKey("Names"));
    // A key without a value at the end is ignored.
    for (size_t i = 0; names && i + 1 < names->count(); i += 2) {
        // The key is resolved by keyText, but the value is stored as it stands, perhaps a
        // reference, and is resolved when looked up. If a key comes twice, the one read later
        // wins.
        const std::optional<QString> key = keyText(names->objectAtIndex(i));
        if (key && names->objectAtIndex(i + 1))
            into.insert(*key, names->objectAtIndex(i + 1));
    }
}

// Brings the forms a destination can take down to its value: a reference is followed, a name or
// string is looked up in the table, and a dictionary is replaced by its D entry. The lookup is
// done once, so a name that stands for another name is not followed further. An unknown name gives
// null, and callers still have to check that the result is an array.
KVPDFObjectPtr KVPDFDocument::resolveDestination(const KVPDFObjectPtr &destination)
{
    KVPDFObjectPtr value = resolved(destination);
    if (!value)
        return nullptr;
    if (value->objectType() == KVPDFObject::TypeString || value->objectType() == KVPDFObject::TypeName) {
        const std::optional<QString> key = keyText(value);
        // The type test above has let through only strings and names, for which keyText returns
        // text, so the key is used without a test.
        auto found = m_contents.dests.constFind(*key);
        if (found == m_contents.dests.cend())
            return nullptr;
        value = resolved(found.value());
    }
    if (auto dictionary = kv_cast<KVPDFObjectDictionary>(value))
        value = resolved(dictionary->objectForKey("D"));
    return value;
}

void KVPDFDocument::processOutline()
{
    // Dropping the old root makes outlines() build an empty one, so the document has a root even
    // when the file has no outline or reading it fails.
    m_contents.outlines.reset();
    const std::shared_ptr<KVPDFOutline> &root = outlines();
    if (!m_structure.rootObject)
        return;
    std::unordered_set<const KVPDFObject *> visited;
    try {
        auto top = kv_cast<KVPDFObjectDictionary>(m_structure.rootObject->resolvedObjectForKey("Outlines"));
        if (!top)
            return;
        // The top dictionary is marked as visited too, so an item that links back to it ends its
        // chain instead of being read as a child.
        visited.insert(top.get());
        processOutlineLevel(kv_cast<KVPDFObjectDictionary>(top->resolvedObjectForKey("First")), *root, visited, 0);
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("The outline could not be read to its end: %1").arg(QString::fromStdString(failure.reason())));
    }
}

void KVPDFDocument::processOutlineLevel(const Dictionary &first, KVPDFOutline &parent,
                                        std::unordered_set<const KVPDFObject *> &visited, int depth)
{
    // Levels 0 to 255 are read. An item on the last level is kept, but without its children.
    if (first && depth >= kMaxOutlineDepth) {
        kvLog(QStringLiteral("The outline nests too deeply; the items below are left out"));
        return;
    }
    // Siblings are followed by a loop and only children by recursion, so a long flat outline does
    // not deepen the stack.
    for (Dictionary item = first; item; item = kv_cast<KVPDFObjectDictionary>(item->resolvedObjectForKey("Next"))) {
        // The set spans all levels. Meeting a known item ends this sibling chain only; the calls
        // above go on with their own.
        if (!visited.insert(item.get()).second) {
            kvLog(QStringLiteral("The outline leads back to an item already read; the chain stops there"));
            return;
        }
        QString title;
        // An item whose Title is missing or not a string is kept with an empty title, so its
        // children and its target are not lost.
        if (auto string = kv_cast<KVPDFObjectString>(item->resolvedObjectForKey("Title")))
            title = string->stringValue();
        const auto flags = int32_t(item->integerForKey("F", 0));
        auto outline = KVPDFOutline::outlineWithTitle(title, flags, outlineColor(item->objectForKey("C")),
                                                      KVPDFDestination::destinationFromDictionary(item, *this));
        outline->setDocument(this);
        processOutlineLevel(kv_cast<KVPDFObjectDictionary>(item->resolvedObjectForKey("First")), *outline, visited, depth + 1);
        KVPDFObjectPtr count = resolved(item->objectForKey("Count"));
        // A Count of 3 opens the item; -3, 0, a missing Count or one that is not an integer leaves
        // it closed.
        if (count && count->objectType() == KVPDFObject::TypeInteger && int32_t(count->longLongValue()) > 0)
            outline->setExpanded(true);
        // The item is attached only after its children are read. If reading throws below the third
        // item, the first two stay in the outline, while the third goes with what was read beneath
        // it.
        parent.addChild(outline);
    }
}

// Returns null both when the item is not found and when it is a direct child of the start node,
// because only the children of its children are compared. addTOCEntriesForPages takes null as the
// root in either case.
KVPDFOutline *KVPDFDocument::outlineParentOf(const KVPDFOutline *item, const KVPDFOutline &start) const
{
    for (const auto &child : start.children()) {
        if (!child)
            continue;
        for (const auto &grandchild : child->children())
            if (grandchild.get() == item)
                return child.get();
        if (KVPDFOutline *parent = outlineParentOf(item, *child))
            return parent;
    }
    return nullptr;
}

// Lists items in reading order, a parent before its children, and leaves out the start node and
// null children, so callers may dereference the entries.
std::vector<std::shared_ptr<KVPDFOutline>> KVPDFDocument::flattenedOutlineItemsStartingAt(const KVPDFOutline &start) const
{
    std::vector<std::shared_ptr<KVPDFOutline>> items;
    for (const auto &child : start.children()) {
        if (!child)
            continue;
        items.push_back(child);
        std::vector<std::shared_ptr<KVPDFOutline>> below = flattenedOutlineItemsStartingAt(*child);
        items.insert(items.end(), below.begin(), below.end());
    }
    return items;
}

void KVPDFDocument::removeTOCEntriesForPages(const std::vector<std::shared_ptr<KVPDFPage>> &pages, KVPDFOutline &node)
{
    const std::vector<std::shared_ptr<KVPDFOutline>> children = node.children();
    std::unordered_set<const KVPDFOutline *> parked;
    for (const auto &child : children) {
        if (!child)
            continue;
        // Children go first, so an item leading to a removed page is parked on that page by
        // itself, even when its parent is parked too. If A leads to a removed page and its child B
        // to one that stays, B remains under A and leaves the outline with it.
        removeTOCEntriesForPages(pages, *child);
        const std::shared_ptr<KVPDFPage> target = pageOf(*child);
        if (!target)
            continue;
        for (const auto &page : pages) {
            // Two page objects over the same dictionary count as the same page. The null test
            // keeps two pages without a dictionary from matching each other.
            if (page && (page == target || (page->pageDictionary() && page->pageDictionary() == target->pageDictionary()))) {
                page->deletedTOCEntries().push_back(child);
                parked.insert(child.get());
                // An item is parked on the first matching page only, so it cannot be put back
                // twice.
                break;
            }
        }
    }
    if (!parked.empty())
        node.removeChildrenIf([&parked](const std::shared_ptr<KVPDFOutline> &child) { return parked.count(child.get()) != 0; });
}

// Positions are taken from the document's page list, so the list must already hold the pages in
// their new order when this is called.
void KVPDFDocument::addTOCEntriesForPages(const std::vector<std::shared_ptr<KVPDFPage>> &pages)
{
    const std::shared_ptr<KVPDFOutline> root = outlines();
    // The list is made once, before anything is put back, so items returned for one page do not
    // serve as anchors for the next.
    const std::vector<std::shared_ptr<KVPDFOutline>> flattened = flattenedOutlineItemsStartingAt(*root);
    for (const auto &page : pages) {
        if (!page || page->deletedTOCEntries().empty())
            continue;
        // The parked items are taken off the page, and the explicit clear leaves its list empty
        // after the move, so a later call does not insert them again.
        std::vector<std::shared_ptr<KVPDFOutline>> entries = std::move(page->deletedTOCEntries());
        page->deletedTOCEntries().clear();
        // The first parked item sets the position for the whole group. If its page is not in the
        // list, the group is placed as if for the first page.
        const size_t position = indexOfPage(m_contents.pages, pageOf(*entries.front())).value_or(0);
        std::shared_ptr<KVPDFOutline> before;
        // Finds the first item in reading order that leads to a later page. For a page back at
        // index 2, with items leading to pages 0, 1, 4 and 5, that is the item for 4, and the
        // group goes right before it.
        for (const auto &item : flattened) {
            const std::optional<size_t> index = indexOfPage(m_contents.pages, pageOf(*item));
            if (index && *index > position) {
                before = item;
                break;
            }
        }
        KVPDFOutline *parent = before ? outlineParentOf(before.get(), *root) : nullptr;
        if (!parent)
            parent = root.get();
        std::vector<std::shared_ptr<KVPDFOutline>> children = parent->children();
        // Without a later item the parent is the root and the group goes at its end. The group
        // keeps its order and lands in one place, even if its items once had different parents.
        auto at = before ? std::find(children.begin(), children.end(), before) : children.end();
        children.insert(at, entries.begin(), entries.end());
        parent->setChildren(std::move(children));
    }
}

KVPDFObjectPtr KVPDFDocument::outlinesForWriting(KVPDFWriteState &state)
{
    const std::shared_ptr<KVPDFOutline> &root = outlines();
    // An outline that has become empty is still written when the catalogue had one, as a
    // dictionary without items; null is returned only if there was none before and there is
    // nothing to write.
    const bool hadOutline = m_structure.rootObject && m_structure.rootObject->objectForKey("Outlines");
    if (!root->hasChildren() && !hadOutline)
        return nullptr;
    auto written = std::make_shared<KVPDFObjectDictionary>();
    state.addObject(written);
    written->setObject("Type", KVPDFObjectName::nameWithBytes("Outlines"));
    writeOutlineChildren(*this, *root, written, state, 0);
    if (root->hasChildren())
        written->setObject("Count", KVPDFObjectInteger::integerWithLongLong(int64_t(root->expandedChildNodes())));
    return referenceTo(written);
}

// Adjusts the destinations that lead into turned pages, wherever this document keeps them: outline
// items, annotations, named destinations and the open action. The map holds one transform per
// turned page, and pages not in it keep their coordinates.
void KVPDFDocument::turnDestinations(const std::map<const KVPDFPage *, QTransform> &turns)
{
    if (turns.empty())
        return;
    const auto turnOf = [&turns](const std::shared_ptr<KVPDFPage> &page) -> const QTransform * {
        auto found = turns.find(page.get());
        return found == turns.end() ? nullptr : &found->second;
    };
    // A link and a name may share one array; turned twice, it would lead elsewhere again.
    std::set<const KVPDFObject *> turnedArrays;
    // The array is changed in place, so everything that shares it sees the new values. Failures
    // are caught for each destination, so one that cannot be read does not stop the rest.
    const auto turnDest = [this, &turnOf, &turnedArrays](const KVPDFObjectPtr &dest) {
        try {
            auto array = kv_cast<KVPDFObjectArray>(resolveDestination(dest));
            if (!array || !turnedArrays.insert(array.get()).second)
                return;
            KVPDFDestination destination;
            if (!destination.readArray(*array, *this))
                return;
            const QTransform *turn = turnOf(destination.page());
            const KVPDFFitOperands turned = turn ? destination.operands().turnedBy(*turn) : destination.operands();
            // Nothing is written back when the operands come out the same, as for a page that was
            // not turned.
            if (turned == destination.operands())
                return;
            // The first element, the page, is kept exactly as stored, reference or not; only what
            // follows it is built anew.
            std::vector<KVPDFObjectPtr> elements{array->objectAtIndex(0)};
            turned.appendTo(elements);
            array->setValue(std::move(elements));
        } catch (const FolivoException &failure) {
            kvLog(QStringLiteral("A destination into a turned page could not be read: %1")
                      .arg(QString::fromStdString(failure.reason())));
        }
    };
    const auto turnAction = [&turnDest](const KVPDFObjectPtr &value) {
        try {
            auto action = kv_cast<KVPDFObjectDictionary>(resolved(value));
            // Only GoTo actions have a destination within this document, so other kinds are left
            // alone.
            if (action && action->nameForKey("S") == "GoTo")
                turnDest(action->objectForKey("D"));
        } catch (const FolivoException &failure) {
            kvLog(QStringLiteral("An action into a turned page could not be read: %1")
                      .arg(QString::fromStdString(failure.reason())));
        }
    };
    const auto turnTarget = [&turnDest, &turnAction](const Dictionary &dictionary) {
        if (!dictionary)
            return;
        // Dest takes precedence, and the action is looked at only when there is none.
        if (KVPDFObjectPtr dest = dictionary->objectForKey("Dest"))
            turnDest(dest);
        else
            turnAction(dictionary->objectForKey("A"));
    };

    // Outline items hold operands already read into their destination objects, so these are turned
    // directly instead of through turnDest and its record of arrays.
    for (const auto &item : flattenedOutlineItemsStartingAt(*outlines())) {
        const std::shared_ptr<KVPDFDestination> &destination = item ? item->destination() : nullptr;
        if (const QTransform *turn =
                destination && destination->type() == KVPDFDestination::TypePage ? turnOf(destination->page()) : nullptr)
            destination->setOperands(destination->operands().turnedBy(*turn));
    }
    // All listed pages are walked, not just the turned ones, because a link on an unturned page
    // may lead to a turned one.
    for (const auto &page : pages()) {
        if (!page)
            continue;
        // Once a page's annotations have been processed, their own dictionaries are used; before
        // that the page's Annots array is read, without building annotation objects.
        if (page->processedAnnotations()) {
            for (const auto &annotation : page->annotationImprints())
                if (annotation)
                    turnTarget(annotation->annotDict());
        } else if (const Dictionary &pageDictionary = page->pageDictionary()) {
            try {
                if (auto annots = kv_cast<KVPDFObjectArray>(pageDictionary->resolvedObjectForKey("Annots")))
                    for (size_t i = 0; i < annots->count(); ++i)
                        turnTarget(kv_cast<KVPDFObjectDictionary>(annots->resolvedObjectAtIndex(i)));
            } catch (const FolivoException &failure) {
                kvLog(QStringLiteral("Annots could not be read for destinations: %1")
                          .arg(QString::fromStdString(failure.reason())));
            }
        }
    }
    // An array already turned through a link is skipped here. The const view keeps the loop from
    // detaching the hash.
    for (const KVPDFObjectPtr &value : std::as_const(m_contents.dests))
        turnDest(value);
    if (m_structure.rootObject) {
        const KVPDFObjectPtr openAction = m_structure.rootObject->objectForKey("OpenAction");
        // OpenAction may be a destination array or an action dictionary, and the type decides
        // which way it goes.
        if (kv_cast<KVPDFObjectArray>(resolved(openAction)))
            turnDest(openAction);
        else
            turnAction(openAction);
    }
}
