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
#include <optional>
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

// What a baked turn (KVPDFPage::bakeRotation) put around a page's content: an opening stream
// that only turns ("q a b c d e f cm") and a closing one that only ends it ("Q"), with the
// content the page had before between them. A step made before the bake still holds for that
// inner part: the streams it names are drawn as they were, only through the turn.
struct TurnWrapper {
    KVPDFObjectPtr opening;
    KVPDFObjectPtr closing;
    uint64_t openingLength = 0;
    std::vector<KVPDFObjectPtr> inner;
};

bool onlyTurns(const QByteArray &data)
{
    const QList<QByteArray> tokens = data.simplified().split(' ');
    if (tokens.size() != 8 || tokens.front() != "q" || tokens.back() != "cm")
        return false;
    for (qsizetype i = 1; i < 7; ++i) {
        bool number = false;
        tokens[i].toDouble(&number);
        if (!number)
            return false;
    }
    return true;
}

// The wrapper of a /Contents value, when it is an array of a stored opening, the inner part and
// a stored closing.
std::optional<TurnWrapper> turnWrapper(const KVPDFObjectPtr &contents)
{
    auto array = kv_cast<KVPDFObjectArray>(contents ? contents->resolvedObject() : nullptr);
    if (!array || array->count() < 2)
        return std::nullopt;
    const size_t last = array->count() - 1;
    auto opening = kv_cast<KVPDFObjectStream>(array->resolvedObjectAtIndex(0));
    auto closing = kv_cast<KVPDFObjectStream>(array->resolvedObjectAtIndex(last));
    if (!opening || !closing || !referredNumber(array->objectAtIndex(0)) || !referredNumber(array->objectAtIndex(last)))
        return std::nullopt;
    const QByteArray openingData = opening->decodedData();
    if (!opening->decodeComplete() || !closing->decodeComplete() || !onlyTurns(openingData)
        || closing->decodedData().trimmed() != "Q")
        return std::nullopt;
    TurnWrapper wrapper{array->objectAtIndex(0), array->objectAtIndex(last), uint64_t(openingData.size()), {}};
    for (size_t i = 1; i < last; ++i)
        wrapper.inner.push_back(array->objectAtIndex(i));
    return wrapper;
}

std::set<uint64_t> numbersOf(const std::vector<KVPDFObjectPtr> &elements)
{
    std::set<uint64_t> numbers;
    for (const KVPDFObjectPtr &element : elements)
        if (const uint64_t number = referredNumber(element))
            numbers.insert(number);
    return numbers;
}

// The wrapper of the page's /Contents when a turn was baked in after the step was made (the
// step's own /Contents was not wrapped yet).
std::optional<TurnWrapper> wrapperSinceStep(KVPDFPage &page, const KVPDFContentSnapshot &before)
{
    std::optional<TurnWrapper> wrapper = turnWrapper(page.pageDictionary()->objectForKey("Contents"));
    if (!wrapper || before.drawn.count(referredNumber(wrapper->opening)) || before.drawn.count(referredNumber(wrapper->closing))
        || (before.contents && turnWrapper(before.contents)))
        return std::nullopt;
    return wrapper;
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
    // As the step left it, or wrapped by a turn baked in since.
    std::set<uint64_t> named = contentNumbers(*page.pageDictionary());
    bool onlyJoined = before.joined && showsOnlyJoined(page, before.joinedNumber);
    std::optional<TurnWrapper> wrapper;
    if (named != before.drawn || (before.joined && !onlyJoined)) {
        wrapper = wrapperSinceStep(page, before);
        if (wrapper) {
            named = numbersOf(wrapper->inner);
            onlyJoined = wrapper->inner.size() == 1 && referredNumber(wrapper->inner[0]) == before.joinedNumber;
        }
    }
    if (before.joined && !(before.joinedNumber && onlyJoined))
        return false;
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
        if (wrapper) {
            // The turn stays around what the page drew before the step.
            std::vector<KVPDFObjectPtr> elements{wrapper->opening};
            auto array = kv_cast<KVPDFObjectArray>(before.contents ? before.contents->resolvedObject() : nullptr);
            for (size_t i = 0; array && i < array->count(); ++i)
                elements.push_back(array->objectAtIndex(i) ? array->objectAtIndex(i)->copy() : nullptr);
            if (before.contents && !array)
                elements.push_back(before.contents->copy());
            elements.push_back(wrapper->closing);
            dictionary->setObject("Contents", KVPDFObjectArray::arrayWithArray(std::move(elements)));
        } else if (before.contents) {
            dictionary->setObject("Contents", before.contents->copy());
        } else {
            dictionary->removeObjectForKey("Contents");
        }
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

uint64_t KVPDFJoinedContentShift(KVPDFPage &page, const KVPDFContentSnapshot &before)
{
    if (!before.joined || !page.pageDictionary())
        return 0;
    const std::optional<TurnWrapper> wrapper = wrapperSinceStep(page, before);
    // The joined content separates its parts by one byte.
    return wrapper ? wrapper->openingLength + 1 : 0;
}
