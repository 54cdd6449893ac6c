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
#include <set>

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

// The object numbers a page's /Contents names: the stream it refers to, or the references of
// its array (direct or itself referred to).
std::set<uint64_t> contentNumbers(KVPDFObjectDictionary &page)
{
    std::set<uint64_t> numbers;
    const KVPDFObjectPtr value = page.objectForKey("Contents");
    auto array = kv_cast<KVPDFObjectArray>(value);
    if (const uint64_t number = referredNumber(value)) {
        array = kv_cast<KVPDFObjectArray>(page.resolvedObjectForKey("Contents"));
        if (!array)
            numbers.insert(number);
    }
    for (size_t i = 0; array && i < array->count(); ++i)
        if (const uint64_t number = referredNumber(array->objectAtIndex(i)))
            numbers.insert(number);
    return numbers;
}

// Whether a page of the document other than `page` draws stream `number`.
bool drawnByAnotherPage(const KVPDFDocument &document, const KVPDFPage &page, uint64_t number)
{
    for (const std::shared_ptr<KVPDFPage> &other : document.pages()) {
        if (!other || other.get() == &page || !other->pageDictionary() || other->pageDictionary() == page.pageDictionary())
            continue;
        if (contentNumbers(*other->pageDictionary()).count(number))
            return true;
    }
    return false;
}

// The page's /Contents with every stream named in `copies` replaced by its copy; always a new
// value, so an array other pages may share is left as it was.
KVPDFObjectPtr contentsWithCopies(KVPDFObjectDictionary &page,
                                  const std::map<uint64_t, std::shared_ptr<KVPDFObjectStream>> &copies)
{
    const auto replaced = [&copies](const KVPDFObjectPtr &element) -> KVPDFObjectPtr {
        const auto copy = copies.find(referredNumber(element));
        if (copy != copies.end())
            return KVPDFObjectReference::referenceWithObject(copy->second);
        return element ? element->copy() : nullptr;
    };
    const KVPDFObjectPtr value = page.objectForKey("Contents");
    auto array = kv_cast<KVPDFObjectArray>(page.resolvedObjectForKey("Contents"));
    if (!array)
        return replaced(value);
    std::vector<KVPDFObjectPtr> elements;
    for (size_t i = 0; i < array->count(); ++i)
        elements.push_back(replaced(array->objectAtIndex(i)));
    return KVPDFObjectArray::arrayWithArray(std::move(elements));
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
    // Another page draws it too: the edit goes into a copy.
    bool shared = false;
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

std::map<uint64_t, uint64_t> KVPDFContentSnapshot::copyNumbers() const
{
    std::map<uint64_t, uint64_t> numbers;
    for (const Copy &copy : copies)
        numbers[copy.original] = copy.number;
    return numbers;
}

KVPDFContentEditResult KVPDFApplyContentEdits(KVPDFPage &page, const std::vector<KVPDFEditRecord> &edits,
                                              KVPDFContentSnapshot *before, uint64_t joinedNumber,
                                              const std::map<uint64_t, uint64_t> &copyNumbers)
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
            work.push_back({edit.contentObject, {}, false, false, {}});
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
        item.shared = !item.joined && drawnByAnotherPage(*document, page, stream.objectNumber());
        KVPDFContentEditResult spliced = KVPDFContentEditResult::Applied;
        if (!KVPDFSpliceRanges(data, item.edits, &spliced))
            return spliced;
        const KVPDFFilterResult deflated = KVPDFDeflate(data);
        if (!deflated.complete)
            return KVPDFContentEditResult::NotCompressed;
        item.compressed = deflated.data;
    }

    KVPDFContentSnapshot kept;
    const bool changesContents =
        std::any_of(work.begin(), work.end(), [](const StreamWork &item) { return item.joined || item.shared; });
    if (changesContents) {
        const KVPDFObjectPtr contents = page.pageDictionary()->objectForKey("Contents");
        kept.contents = contents ? contents->copy() : nullptr;
    }
    bool joined = false;
    std::map<uint64_t, std::shared_ptr<KVPDFObjectStream>> copies;
    for (StreamWork &item : work) {
        KVPDFObjectStream &stream = *item.stream;
        auto dictionary = copied(stream.dictionary());
        for (const char *key : {"DecodeParms", "DP", "F", "FFilter", "FDecodeParms"})
            dictionary->removeObjectForKey(key);
        dictionary->setObject("Filter", KVPDFObjectName::nameWithBytes("FlateDecode"));
        if (item.shared) {
            auto copy =
                KVPDFObjectStream::streamWithDictionary(dictionary, item.compressed, {0, uint64_t(item.compressed.size())});
            copy->updateRawData(item.compressed);
            copy->setContext(document);
            const auto preferred = copyNumbers.find(stream.objectNumber());
            const uint64_t number =
                preferred != copyNumbers.end() && preferred->second && !document->objects().count(preferred->second)
                    ? preferred->second
                    : std::max<uint64_t>(document->objectCount(), 1);
            document->setObject(copy, number, 0);
            copy->setDirect(false);
            copies[stream.objectNumber()] = copy;
            kept.copies.push_back({stream.objectNumber(), number});
            continue;
        }
        if (item.joined) {
            joined = true;
        } else {
            kept.streams.push_back(
                {item.stream, stream.objectNumber(), stream.generation(), stream.rawData(), stream.dictionary()});
        }
        stream.setDictionary(dictionary);
        stream.updateRawData(item.compressed);
        if (!item.joined)
            document->setObject(item.stream, stream.objectNumber(), stream.generation());
    }
    if (!copies.empty()) {
        const std::shared_ptr<KVPDFObjectDictionary> &dictionary = page.pageDictionary();
        dictionary->setObject("Contents", contentsWithCopies(*dictionary, copies));
        if (dictionary->objectNumber())
            document->setObject(dictionary, dictionary->objectNumber(), dictionary->generation());
    }
    if (joined) {
        kept.joined = true;
        page.useNewStream(joinedNumber);
        kept.joinedNumber = page.potentialNewStream() ? page.potentialNewStream()->objectNumber() : 0;
    }
    kept.drawn = contentNumbers(*page.pageDictionary());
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
    const std::set<uint64_t> named = contentNumbers(*page.pageDictionary());
    for (const KVPDFContentSnapshot::Copy &copy : before.copies)
        if (!named.count(copy.number))
            return false;
    if (named != before.drawn)
        return false;
    for (const KVPDFContentSnapshot::Stream &kept : before.streams) {
        if (!kept.stream)
            continue;
        // Copies: the snapshot stays as it was for the next time it is put back.
        kept.stream->setDictionary(copied(kept.dictionary));
        kept.stream->updateRawData(kept.rawData);
        document->setObject(kept.stream, kept.number, kept.generation);
    }
    if (before.joined || !before.copies.empty()) {
        const std::shared_ptr<KVPDFObjectDictionary> &dictionary = page.pageDictionary();
        if (before.contents)
            dictionary->setObject("Contents", before.contents->copy());
        else
            dictionary->removeObjectForKey("Contents");
        if (dictionary->objectNumber())
            document->setObject(dictionary, dictionary->objectNumber(), dictionary->generation());
        if (before.joined && before.joinedNumber)
            document->removeObject(before.joinedNumber);
        for (const KVPDFContentSnapshot::Copy &copy : before.copies)
            document->removeObject(copy.number);
    }
    page.resetContent();
    return true;
}
