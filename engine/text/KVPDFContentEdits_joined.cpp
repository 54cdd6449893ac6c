// Edits of a page's joined content put on the stored streams the join is made of, so a step changes
// only the streams holding the words.
#include "KVPDFContentEdits.h"
#include "KVPDFContentEdits_shared.h"

#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <algorithm>
#include <map>
#include <optional>

namespace {

// The streams a page's join is made of (KVPDFPage::contentStreams), in order: its /Contents
// array without the streams of live imprints and the markers, which draw nothing of its own.
std::vector<std::shared_ptr<KVPDFObjectStream>> contentParts(KVPDFObjectDictionary &page)
{
    std::vector<std::shared_ptr<KVPDFObjectStream>> parts;
    auto array = kv_cast<KVPDFObjectArray>(page.resolvedObjectForKey("Contents"));
    for (size_t i = 0; array && i < array->count(); ++i) {
        auto stream = kv_cast<KVPDFObjectStream>(array->resolvedObjectAtIndex(i));
        const std::shared_ptr<KVPDFObjectDictionary> keys = stream ? stream->dictionary() : nullptr;
        if (!stream || (keys && keys->objectForKey("FolivoMarker")))
            continue;
        auto flattened = keys ? kv_cast<KVPDFObjectBoolean>(keys->resolvedObjectForKey("Flattened")) : nullptr;
        if (keys && keys->objectForKey("FolivoImprint") && !(flattened && flattened->boolValue()))
            continue;
        parts.push_back(stream);
    }
    return parts;
}

// Where a joined stream's data lies in the join of the page's parts as they are now: at the
// start, or (a turn baked in since the edits were made put its opening ahead of them) at a later
// part's start, ending where a part ends (with its line end, as joins do). Nothing when it lies
// nowhere whole.
std::optional<uint64_t> placeInJoin(const QByteArray &join, const std::vector<uint64_t> &starts, const QByteArray &data)
{
    for (const uint64_t start : starts) {
        const uint64_t end = start + uint64_t(data.size());
        const bool endsAPart = end == uint64_t(join.size()) || std::find(starts.begin(), starts.end(), end) != starts.end();
        if (end <= uint64_t(join.size()) && endsAPart && join.mid(qsizetype(start), data.size()) == data)
            return start;
    }
    return std::nullopt;
}

} // namespace

// Named, not anonymous: declared in KVPDFContentEdits_shared.h.
namespace kvpdf::contentedits {

bool putOnParts(KVPDFPage &page, std::vector<KVPDFEditRecord> &edits, KVPDFContentEditResult &result)
{
    const auto isJoined = [](const KVPDFEditRecord &edit) {
        return edit.placement.empty() && edit.contentObject && edit.contentObject->objectNumber() == 0;
    };
    if (std::none_of(edits.begin(), edits.end(), isJoined))
        return true;
    const std::vector<std::shared_ptr<KVPDFObjectStream>> parts = contentParts(*page.pageDictionary());
    // One part is joined too when markers stand around it (a page saved with objects of its
    // own): its words must still be put on the stored part, since the join is made anew.
    if (parts.empty()
        || std::any_of(parts.begin(), parts.end(), [](const auto &part) { return part->objectNumber() == 0; }))
        return true;
    // Words past a part that did not decode, or past the join's cap, would be left unseen.
    const QByteArray join = KVPDFPage::joinedContent(parts, QStringLiteral("Page at index %1").arg(page.pageNumberInDocument()));
    std::vector<uint64_t> starts;
    uint64_t whole = 0;
    for (const auto &part : parts) {
        starts.push_back(whole);
        whole += uint64_t(part->decodedData().size()) + 1;
        if (!part->decodeComplete()) {
            result = KVPDFContentEditResult::NotDecoded;
            return false;
        }
    }
    if (whole != uint64_t(join.size())) {
        result = KVPDFContentEditResult::NotDecoded;
        return false;
    }
    std::map<const KVPDFObjectStream *, std::optional<uint64_t>> places;
    std::vector<KVPDFEditRecord> mapped;
    for (KVPDFEditRecord &edit : edits) {
        if (!isJoined(edit)) {
            mapped.push_back(std::move(edit));
            continue;
        }
        auto [place, fresh] = places.try_emplace(edit.contentObject.get());
        const QByteArray data = edit.contentObject->decodedData();
        if (fresh)
            place->second = placeInJoin(join, starts, data);
        if (!place->second) {
            mapped.push_back(std::move(edit));
            continue;
        }
        if (edit.range.location > uint64_t(data.size()) || edit.range.length > uint64_t(data.size()) - edit.range.location) {
            result = KVPDFContentEditResult::OutOfRange;
            return false;
        }
        const uint64_t from = *place->second + edit.range.location;
        const uint64_t to = from + edit.range.length;
        size_t first = 0;
        while (first + 1 < parts.size() && starts[first + 1] <= from)
            ++first;
        for (size_t k = first; k < parts.size() && (k == first || starts[k] < to); ++k) {
            const uint64_t size = uint64_t(parts[k]->decodedData().size());
            const uint64_t begin = std::max(from, starts[k]) - starts[k];
            const uint64_t end = std::min(to, starts[k] + size) - starts[k];
            mapped.push_back({parts[k], {std::min(begin, size), end > begin ? end - begin : 0},
                              k == first ? edit.replacement : std::nullopt, {}});
        }
    }
    edits = std::move(mapped);
    return true;
}

} // namespace kvpdf::contentedits
