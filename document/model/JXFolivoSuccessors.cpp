#include "JXFolivoSuccessors.h"

#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVPDFContentEdits.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

// Within this an imprint at the same index keeps its place without looking further.
constexpr double kSameBox = 0.5;

QRectF pairingBox(const JXFolivoImprint &imprint)
{
    return QRectF(imprint.xPosition(), imprint.yPosition(), imprint.width(), imprint.height());
}

double boxesApart(const QRectF &a, const QRectF &b)
{
    return std::max(
        {std::abs(a.x() - b.x()), std::abs(a.y() - b.y()), std::abs(a.width() - b.width()), std::abs(a.height() - b.height())});
}

// The kind a read makes of the imprint's record: its own, but for a scribble, whose record keeps
// no key of its own and so reads back as the stroke it is.
QString kindOf(const JXFolivoImprint &imprint)
{
    const QString kind = imprint.className();
    return kind == QLatin1String("JXFolivoScribbleImprint") ? QStringLiteral("JXFolivoStrokeImprint") : kind;
}

bool becameContent(const JXFolivoImprint &imprint) { return imprint.pdfImprint() && imprint.pdfImprint()->flatten(); }

// Whether the stream is one a save adds around or after the page's own content: the q/Q pair
// that keeps the page's graphics state from the imprints, and the stream placing each content
// imprint (flattened or not). A save writes those anew, as many as it needs, so they are left
// out when the page's own streams are matched place for place.
bool addedBySave(const std::shared_ptr<KVPDFObjectStream> &stream)
{
    const std::shared_ptr<KVPDFObjectDictionary> dictionary = stream ? stream->dictionary() : nullptr;
    return dictionary && (dictionary->objectForKey("FolivoMarker") || dictionary->objectForKey("FolivoImprint"));
}

// Whether the value names objects through a reference anywhere in it: numbers of the old file.
bool namesObjects(const KVPDFObjectPtr &value)
{
    if (kv_cast<KVPDFObjectReference>(value))
        return true;
    if (auto dictionary = kv_cast<KVPDFObjectDictionary>(value))
        return std::any_of(dictionary->value().begin(), dictionary->value().end(),
                           [](const auto &entry) { return namesObjects(entry.second); });
    if (auto array = kv_cast<KVPDFObjectArray>(value))
        return std::any_of(array->value().begin(), array->value().end(), namesObjects);
    return false;
}

struct PageContentEntry {
    uint64_t number = 0;
    std::shared_ptr<KVPDFObjectStream> stream;
    bool own = true;
};

// What the page's /Contents names, in order: a stream it refers to, or the elements of its array
// (direct or itself referred to).
std::vector<PageContentEntry> pageContentEntries(const std::shared_ptr<KVPDFPage> &page)
{
    std::vector<PageContentEntry> entries;
    const std::shared_ptr<KVPDFObjectDictionary> dictionary = page ? page->pageDictionary() : nullptr;
    if (!dictionary)
        return entries;
    const KVPDFObjectPtr value = dictionary->objectForKey("Contents");
    std::vector<KVPDFObjectPtr> elements;
    auto array = kv_cast<KVPDFObjectArray>(value);
    if (!array && value) {
        array = kv_cast<KVPDFObjectArray>(value->resolvedObject());
        if (!array)
            elements.push_back(value);
    }
    for (size_t i = 0; array && i < array->count(); ++i)
        elements.push_back(array->objectAtIndex(i));
    for (const KVPDFObjectPtr &element : elements) {
        PageContentEntry entry;
        if (auto reference = kv_cast<KVPDFObjectReference>(element))
            entry.number = reference->objectNumber();
        entry.stream = kv_cast<KVPDFObjectStream>(element ? element->resolvedObject() : nullptr);
        entry.own = !addedBySave(entry.stream);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

JXFolivoSuccessors::JXFolivoSuccessors(std::shared_ptr<KVPDFDocument> oldEngine,
                                       std::vector<std::shared_ptr<JXFolivoPage>> before,
                                       std::vector<std::shared_ptr<JXFolivoPage>> after)
    : m_oldEngine(std::move(oldEngine)), m_before(std::move(before)), m_after(std::move(after))
{
    for (size_t i = 0; i < m_before.size(); ++i)
        if (m_before[i])
            m_indexOf.emplace(m_before[i].get(), i);
}

JXFolivoSuccessors::~JXFolivoSuccessors() = default;

std::optional<size_t> JXFolivoSuccessors::indexOf(const JXFolivoPage *page) const
{
    const auto found = page ? m_indexOf.find(page) : m_indexOf.end();
    if (found == m_indexOf.end())
        return std::nullopt;
    return found->second;
}

const JXFolivoSuccessors::PagePairs &JXFolivoSuccessors::pairsOf(size_t index) const
{
    if (const auto known = m_pairs.find(index); known != m_pairs.end())
        return known->second;
    PagePairs &pairs = m_pairs[index];
    const std::shared_ptr<JXFolivoPage> &old = m_before[index];
    const std::shared_ptr<JXFolivoPage> now = index < m_after.size() ? m_after[index] : nullptr;
    // No imprint of an old page whose list was never built can be named anywhere: the read-back
    // page need not read its content for it.
    if (!old || !now || old->imprintsAsBuilt().empty())
        return pairs;
    const JXImprintList was = old->imprintsAsBuilt();
    const JXImprintList &is = now->imprints();

    std::map<QString, std::pair<size_t, size_t>> counts; // kind: old, new
    for (const auto &imprint : was)
        if (imprint && !becameContent(*imprint))
            ++counts[kindOf(*imprint)].first;
    for (const auto &imprint : is)
        if (imprint)
            ++counts[kindOf(*imprint)].second;

    std::vector<bool> taken(is.size(), false);
    std::vector<bool> paired(was.size(), false);
    const auto join = [&](size_t from, size_t to) {
        pairs.successors[was[from].get()] = is[to];
        paired[from] = true;
        taken[to] = true;
    };
    const auto pairable = [&](size_t from, size_t to) {
        return was[from] && is[to] && !paired[from] && !taken[to] && !becameContent(*was[from])
               && kindOf(*was[from]) == kindOf(*is[to]);
    };
    for (size_t from = 0; from < was.size() && from < is.size(); ++from)
        if (pairable(from, from) && boxesApart(pairingBox(*was[from]), pairingBox(*is[from])) <= kSameBox)
            join(from, from);
    // The rest pair up nearest first over the whole page, so one imprint cannot take the twin of
    // another that lies closer to it.
    std::vector<std::tuple<double, size_t, size_t>> candidates;
    for (size_t from = 0; from < was.size(); ++from)
        for (size_t to = 0; to < is.size(); ++to)
            if (pairable(from, to))
                candidates.emplace_back(boxesApart(pairingBox(*was[from]), pairingBox(*is[to])), from, to);
    std::sort(candidates.begin(), candidates.end());
    for (const auto &[apart, from, to] : candidates) {
        if (paired[from] || taken[to])
            continue;
        const auto &[oldCount, newCount] = counts[kindOf(*was[from])];
        if (oldCount == newCount || apart <= kNearBox)
            join(from, to);
    }
    return pairs;
}

std::shared_ptr<JXFolivoPage> JXFolivoSuccessors::successorOf(const std::shared_ptr<JXFolivoPage> &page) const
{
    const std::optional<size_t> index = indexOf(page.get());
    if (!index)
        return page;
    return *index < m_after.size() ? m_after[*index] : nullptr;
}

std::shared_ptr<JXFolivoImprint> JXFolivoSuccessors::successorOf(const std::shared_ptr<JXFolivoImprint> &imprint) const
{
    if (!imprint)
        return nullptr;
    const std::optional<size_t> index = indexOf(imprint->page());
    if (!index)
        return imprint;
    const PagePairs &pairs = pairsOf(*index);
    const auto found = pairs.successors.find(imprint.get());
    return found == pairs.successors.end() ? nullptr : found->second;
}

bool JXFolivoSuccessors::take(std::shared_ptr<JXFolivoPage> &page) const
{
    if (!page)
        return true;
    std::shared_ptr<JXFolivoPage> successor = successorOf(page);
    if (!successor)
        return false;
    page = std::move(successor);
    return true;
}

bool JXFolivoSuccessors::take(std::shared_ptr<JXFolivoImprint> &imprint) const
{
    if (!imprint)
        return true;
    std::shared_ptr<JXFolivoImprint> successor = successorOf(imprint);
    if (!successor)
        return false;
    imprint = std::move(successor);
    return true;
}

bool JXFolivoSuccessors::take(std::weak_ptr<JXFolivoImprint> &imprint) const
{
    std::shared_ptr<JXFolivoImprint> held = imprint.lock();
    if (!held || !take(held))
        return false;
    imprint = held;
    return true;
}

bool JXFolivoSuccessors::take(std::vector<std::shared_ptr<JXFolivoImprint>> &imprints) const
{
    return std::all_of(imprints.begin(), imprints.end(),
                       [this](std::shared_ptr<JXFolivoImprint> &imprint) { return take(imprint); });
}

bool JXFolivoSuccessors::take(std::vector<std::shared_ptr<JXFolivoPage>> &pages) const
{
    return std::all_of(pages.begin(), pages.end(), [this](std::shared_ptr<JXFolivoPage> &page) { return take(page); });
}

void JXFolivoSuccessors::takeWhatFollows(std::vector<std::shared_ptr<JXFolivoImprint>> &imprints) const
{
    std::erase_if(imprints, [this](std::shared_ptr<JXFolivoImprint> &imprint) { return !take(imprint); });
}

void JXFolivoSuccessors::gatherStreams() const
{
    if (std::exchange(m_streamsGathered, true))
        return;
    m_pageStreams.resize(m_before.size());
    for (size_t i = 0; i < m_before.size() && i < m_after.size(); ++i) {
        if (!m_before[i] || !m_after[i])
            continue;
        const std::vector<PageContentEntry> was = pageContentEntries(m_before[i]->pdfPage());
        const std::vector<PageContentEntry> is = pageContentEntries(m_after[i]->pdfPage());
        PageStreams &streams = m_pageStreams[i];
        std::vector<const PageContentEntry *> wasDrawn, isDrawn;
        bool numbered = true;
        for (const PageContentEntry &entry : was) {
            streams.oldNumbers.insert(entry.number);
            numbered = numbered && entry.number;
            if (entry.own)
                wasDrawn.push_back(&entry);
        }
        for (const PageContentEntry &entry : is) {
            streams.newNumbers.insert(entry.number);
            numbered = numbered && entry.number && entry.stream;
            if (entry.own)
                isDrawn.push_back(&entry);
        }
        // Only what the page itself draws comes back stream for stream.
        streams.follows = numbered && wasDrawn.size() == isDrawn.size();
        if (!streams.follows)
            continue;
        for (size_t k = 0; k < wasDrawn.size(); ++k) {
            const auto [at, added] = m_streams.try_emplace(wasDrawn[k]->number, StreamSuccessor{isDrawn[k]->stream, i});
            // A stream two pages draw is no one page's: a step never edits one in place.
            if (!added && (at->second.stream != isDrawn[k]->stream || at->second.pageIndex != i))
                m_ambiguousStreams.insert(wasDrawn[k]->number);
        }
    }
}

std::shared_ptr<KVPDFObjectStream> JXFolivoSuccessors::streamSuccessor(const std::shared_ptr<KVPDFObjectStream> &old,
                                                                       size_t pageIndex) const
{
    if (!old)
        return nullptr;
    if (const uint64_t number = old->objectNumber()) {
        const auto found = m_streams.find(number);
        if (found == m_streams.end() || m_ambiguousStreams.count(number) || found->second.pageIndex != pageIndex)
            return nullptr;
        return found->second.stream;
    }
    // The join of a page of several streams, which runs point into, stands for the parts its
    // data equals (KVPDFApplyContentEdits finds them by it): a stream of the same data, apart
    // from the old document, stands for the same parts of the read-back page.
    return KVPDFObjectStream::streamWithData(old->decodedData());
}

bool JXFolivoSuccessors::take(KVPDFContentSnapshot &snapshot, std::vector<KVPDFEditRecord> &edits) const
{
    if (snapshot.isEmpty() && edits.empty())
        return true;
    // Those name objects and a /Contents value of the old numbering through and through.
    if (snapshot.joined || !snapshot.copies.empty() || snapshot.resourcesChanged || snapshot.contents || snapshot.streams.empty())
        return false;
    gatherStreams();
    const auto first = m_streams.find(snapshot.streams.front().number);
    if (first == m_streams.end())
        return false;
    const size_t pageIndex = first->second.pageIndex;
    const PageStreams &page = m_pageStreams[pageIndex];
    // The page draws what it drew once the step was made: later steps put back theirs first.
    if (!page.follows || snapshot.drawn != page.oldNumbers)
        return false;
    for (KVPDFContentSnapshot::Stream &kept : snapshot.streams) {
        const auto found = m_streams.find(kept.number);
        if (found == m_streams.end() || m_ambiguousStreams.count(kept.number) || found->second.pageIndex != pageIndex)
            return false;
        // The dictionary put back is the old document's, whose objects lead to it: a copy moves
        // to the read-back document, unless it names other objects by their old numbers.
        if (kept.dictionary && namesObjects(kept.dictionary))
            return false;
        kept.stream = found->second.stream;
        kept.number = kept.stream->objectNumber();
        kept.generation = kept.stream->generation();
        if (kept.dictionary) {
            kept.dictionary = kv_cast<KVPDFObjectDictionary>(kept.dictionary->copy());
            kept.dictionary->setContext(kept.stream->context());
        }
    }
    snapshot.drawn = page.newNumbers;
    for (KVPDFEditRecord &edit : edits) {
        // A form's copy for one placement is named through the page's resources anew.
        if (!edit.placement.empty())
            return false;
        std::shared_ptr<KVPDFObjectStream> successor = streamSuccessor(edit.contentObject, pageIndex);
        if (!successor)
            return false;
        edit.contentObject = std::move(successor);
    }
    return true;
}
