// The way back from a step of content edits: what the snapshot kept put back on the page, through a
// turn baked in since the step when there is one.
#include "KVPDFContentEdits.h"
#include "KVPDFBakedTurn.h"
#include "KVPDFContentEdits_shared.h"

#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <algorithm>
#include <optional>
#include <set>

namespace {

// Whether the page's /Contents is still just the joined stream a step made it: after the page
// list changed under the snapshot it may belong to another page, whose content it must not get.
bool showsOnlyJoined(KVPDFPage &page, uint64_t joinedNumber)
{
    auto array = kv_cast<KVPDFObjectArray>(page.pageDictionary()->objectForKey("Contents"));
    return joinedNumber && array && array->count() == 1
        && kvpdf::contentedits::referredNumber(array->objectAtIndex(0)) == joinedNumber;
}

// What a baked turn (KVPDFPage::bakeRotation) put around a page's content: an opening stream
// that only turns ("q a b c d e f cm") and a closing one that only ends it ("Q"), with the
// content the page had before between them. A step made before the bake still holds for that
// inner part: the streams it names are drawn as they were, only through the turn.
using TurnWrapper = KVPDFBakedTurn;

std::set<uint64_t> numbersOf(const std::vector<KVPDFObjectPtr> &elements)
{
    std::set<uint64_t> numbers;
    for (const KVPDFObjectPtr &element : elements)
        if (const uint64_t number = kvpdf::contentedits::referredNumber(element))
            numbers.insert(number);
    return numbers;
}

// The wrapper of the page's /Contents when a turn was baked in after the step was made (the
// step's own /Contents was not wrapped yet).
std::optional<TurnWrapper> wrapperSinceStep(KVPDFPage &page, const KVPDFContentSnapshot &before)
{
    std::optional<TurnWrapper> wrapper = KVPDFBakedTurnOf(page.pageDictionary()->objectForKey("Contents"));
    if (!wrapper || before.drawn.count(kvpdf::contentedits::referredNumber(wrapper->opening))
        || before.drawn.count(kvpdf::contentedits::referredNumber(wrapper->closing))
        || (before.contents && KVPDFBakedTurnOf(before.contents)))
        return std::nullopt;
    return wrapper;
}

} // namespace

bool KVPDFRestoreContent(KVPDFPage &page, const KVPDFContentSnapshot &before)
{
    KVPDFDocument *document = page.document();
    if (!document || !page.pageDictionary())
        return false;
    // As the step left it, or wrapped by a turn baked in since.
    std::set<uint64_t> named = kvpdf::contentedits::contentNumbers(*page.pageDictionary());
    bool onlyJoined = before.joined && showsOnlyJoined(page, before.joinedNumber);
    std::optional<TurnWrapper> wrapper;
    if (named != before.drawn || (before.joined && !onlyJoined)) {
        wrapper = wrapperSinceStep(page, before);
        if (wrapper) {
            named = numbersOf(wrapper->inner);
            onlyJoined = wrapper->inner.size() == 1
                && kvpdf::contentedits::referredNumber(wrapper->inner[0]) == before.joinedNumber;
        }
    }
    if (before.joined && !(before.joinedNumber && onlyJoined))
        return false;
    for (const KVPDFContentSnapshot::Copy &copy : before.copies)
        if (!copy.form && !named.count(copy.number))
            return false;
    if (named != before.drawn)
        return false;
    for (const KVPDFContentSnapshot::Stream &kept : before.streams) {
        if (!kept.stream)
            continue;
        // Copies: the snapshot stays as it was for the next time it is put back.
        kept.stream->setDictionary(kvpdf::contentedits::copied(kept.dictionary));
        kept.stream->updateRawData(kept.rawData);
        document->setObject(kept.stream, kept.number, kept.generation);
    }
    const bool contentCopies = std::any_of(before.copies.begin(), before.copies.end(),
                                           [](const KVPDFContentSnapshot::Copy &copy) { return !copy.form; });
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = page.pageDictionary();
    if (before.resourcesChanged) {
        if (before.resources)
            dictionary->setObject("Resources", before.resources->copy());
        else
            dictionary->removeObjectForKey("Resources");
        if (dictionary->objectNumber())
            document->setObject(dictionary, dictionary->objectNumber(), dictionary->generation());
    }
    for (const KVPDFContentSnapshot::Copy &copy : before.copies)
        if (copy.form)
            document->removeObject(copy.number);
    if (before.joined || contentCopies) {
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
            if (!copy.form)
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
