#include "KVPDFContentEdits.h"

#include "KVPDFDocument.h"
#include "KVPDFFilters.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <algorithm>
#include <map>

namespace {

std::shared_ptr<KVPDFObjectDictionary> copied(const std::shared_ptr<KVPDFObjectDictionary> &dictionary)
{
    if (!dictionary)
        return std::make_shared<KVPDFObjectDictionary>();
    auto copy = kv_cast<KVPDFObjectDictionary>(dictionary->copy());
    return copy ? copy : std::make_shared<KVPDFObjectDictionary>();
}

// The object number `value` refers to (an indirect reference), else 0.
uint64_t referredNumber(const KVPDFObjectPtr &value)
{
    auto reference = kv_cast<KVPDFObjectReference>(value);
    return reference ? reference->objectNumber() : 0;
}

// Whether the page's /Contents is still just the joined stream a step made it: after the page
// list changed under the snapshot it may belong to another page, whose content it must not get.
bool showsOnlyJoined(KVPDFPage &page, uint64_t joinedNumber)
{
    auto array = kv_cast<KVPDFObjectArray>(page.pageDictionary()->objectForKey("Contents"));
    return joinedNumber && array && array->count() == 1 && referredNumber(array->objectAtIndex(0)) == joinedNumber;
}

struct StreamWork {
    std::shared_ptr<KVPDFObjectStream> stream;
    std::vector<const KVPDFEditRecord *> edits;
    bool joined = false;
    QByteArray compressed;
};

} // namespace

bool KVPDFSpliceRanges(QByteArray &data, std::vector<const KVPDFEditRecord *> edits, KVPDFContentEditResult *result)
{
    // Of two at one place the later goes in first, so the earlier ends in front.
    std::reverse(edits.begin(), edits.end());
    std::stable_sort(edits.begin(), edits.end(),
                     [](const KVPDFEditRecord *a, const KVPDFEditRecord *b) { return a->range.location > b->range.location; });
    const uint64_t size = uint64_t(data.size());
    uint64_t limit = size;
    for (const KVPDFEditRecord *edit : edits) {
        const KVPDFRange range = edit->range;
        if (range.location > size || range.length > size - range.location) {
            if (result)
                *result = KVPDFContentEditResult::OutOfRange;
            return false;
        }
        if (range.location + range.length > limit) {
            if (result)
                *result = KVPDFContentEditResult::Overlapping;
            return false;
        }
        limit = range.location;
    }
    // Checked whole before the first byte changes.
    static const QByteArray space(" ");
    for (const KVPDFEditRecord *edit : edits) {
        const QByteArray &with = edit->replacement && !edit->replacement->isEmpty() ? *edit->replacement : space;
        data.replace(qsizetype(edit->range.location), qsizetype(edit->range.length), with);
    }
    if (result)
        *result = KVPDFContentEditResult::Applied;
    return true;
}

KVPDFContentEditResult KVPDFApplyContentEdits(KVPDFPage &page, const std::vector<KVPDFEditRecord> &edits,
                                              KVPDFContentSnapshot *before, uint64_t joinedNumber)
{
    if (before)
        *before = {};
    KVPDFDocument *document = page.document();
    if (edits.empty() || !document || !page.pageDictionary())
        return KVPDFContentEditResult::NoEdits;

    // Streams in the order first named, each with its edits.
    std::vector<StreamWork> work;
    std::map<const KVPDFObjectStream *, size_t> index;
    for (const KVPDFEditRecord &edit : edits) {
        if (!edit.contentObject)
            return KVPDFContentEditResult::NoEdits;
        auto [it, fresh] = index.emplace(edit.contentObject.get(), work.size());
        if (fresh)
            work.push_back({edit.contentObject, {}, false, {}});
        work[it->second].edits.push_back(&edit);
    }

    // Everything is worked out before anything changes.
    for (StreamWork &item : work) {
        KVPDFObjectStream &stream = *item.stream;
        item.joined = item.stream == page.potentialNewStream() && !page.usingNewContentStream();
        QByteArray data = stream.decodedData();
        if (item.joined ? !page.joinedContentWhole() : !stream.decodeComplete())
            return KVPDFContentEditResult::NotDecoded;
        if (!item.joined && stream.objectNumber() == 0)
            return KVPDFContentEditResult::NotStored;
        KVPDFContentEditResult spliced = KVPDFContentEditResult::Applied;
        if (!KVPDFSpliceRanges(data, item.edits, &spliced))
            return spliced;
        const KVPDFFilterResult deflated = KVPDFDeflate(data);
        if (!deflated.complete)
            return KVPDFContentEditResult::NotCompressed;
        item.compressed = deflated.data;
    }

    KVPDFContentSnapshot kept;
    bool joined = false;
    for (StreamWork &item : work) {
        KVPDFObjectStream &stream = *item.stream;
        if (item.joined) {
            joined = true;
        } else {
            kept.streams.push_back(
                {item.stream, stream.objectNumber(), stream.generation(), stream.rawData(), stream.dictionary()});
        }
        auto dictionary = copied(stream.dictionary());
        for (const char *key : {"DecodeParms", "DP", "F", "FFilter", "FDecodeParms"})
            dictionary->removeObjectForKey(key);
        dictionary->setObject("Filter", KVPDFObjectName::nameWithBytes("FlateDecode"));
        stream.setDictionary(dictionary);
        stream.updateRawData(item.compressed);
        if (!item.joined)
            document->setObject(item.stream, stream.objectNumber(), stream.generation());
    }
    if (joined) {
        const KVPDFObjectPtr contents = page.pageDictionary()->objectForKey("Contents");
        kept.joined = true;
        kept.contents = contents ? contents->copy() : nullptr;
        page.useNewStream(joinedNumber);
        kept.joinedNumber = page.potentialNewStream() ? page.potentialNewStream()->objectNumber() : 0;
    }
    if (before)
        *before = std::move(kept);
    return KVPDFContentEditResult::Applied;
}

bool KVPDFRestoreContent(KVPDFPage &page, const KVPDFContentSnapshot &before)
{
    KVPDFDocument *document = page.document();
    if (!document || !page.pageDictionary())
        return false;
    if (before.joined && !showsOnlyJoined(page, before.joinedNumber))
        return false;
    for (const KVPDFContentSnapshot::Stream &kept : before.streams) {
        if (!kept.stream)
            continue;
        // Copies: the snapshot stays as it was for the next time it is put back.
        kept.stream->setDictionary(copied(kept.dictionary));
        kept.stream->updateRawData(kept.rawData);
        document->setObject(kept.stream, kept.number, kept.generation);
    }
    if (before.joined) {
        const std::shared_ptr<KVPDFObjectDictionary> &dictionary = page.pageDictionary();
        if (before.contents)
            dictionary->setObject("Contents", before.contents->copy());
        else
            dictionary->removeObjectForKey("Contents");
        if (dictionary->objectNumber())
            document->setObject(dictionary, dictionary->objectNumber(), dictionary->generation());
        if (before.joinedNumber)
            document->removeObject(before.joinedNumber);
    }
    page.resetContent();
    return true;
}
