#include "KVPDFContentEdits.h"
#include "KVPDFContentEdits_shared.h"

#include "KVPDFContentInterpreter.h"
#include "KVPDFDocument.h"
#include "KVPDFFilters.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>

// Named, not anonymous: the part files share them (KVPDFContentEdits_shared.h).
namespace kvpdf::contentedits {

std::shared_ptr<KVPDFObjectDictionary> copied(const std::shared_ptr<KVPDFObjectDictionary> &dictionary)
{
    if (!dictionary)
        return std::make_shared<KVPDFObjectDictionary>();
    auto copy = kv_cast<KVPDFObjectDictionary>(dictionary->copy());
    return copy ? copy : std::make_shared<KVPDFObjectDictionary>();
}

uint64_t referredNumber(const KVPDFObjectPtr &value)
{
    auto reference = kv_cast<KVPDFObjectReference>(value);
    return reference ? reference->objectNumber() : 0;
}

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

} // namespace kvpdf::contentedits

namespace {

// Whether a page of the document other than `page` draws stream `number`.
bool drawnByAnotherPage(const KVPDFDocument &document, const KVPDFPage &page, uint64_t number)
{
    for (const std::shared_ptr<KVPDFPage> &other : document.pages()) {
        if (!other || other.get() == &page || !other->pageDictionary() || other->pageDictionary() == page.pageDictionary())
            continue;
        if (kvpdf::contentedits::contentNumbers(*other->pageDictionary()).count(number))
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
        const auto copy = copies.find(kvpdf::contentedits::referredNumber(element));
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

struct StreamWork {
    std::shared_ptr<KVPDFObjectStream> stream;
    std::vector<const KVPDFEditRecord *> edits;
    bool joined = false;
    // Another page draws it too: the edit goes into a copy.
    bool shared = false;
    QByteArray edited;
    QByteArray compressed;
};

// The copies of a redo keep their numbers apart by how often their original was copied before
// in the step (a form drawn twice under a box is copied twice).
constexpr uint64_t kCopyRepeat = uint64_t(1) << 40;
uint64_t copyKey(uint64_t original, uint64_t repeat) { return original + repeat * kCopyRepeat; }

// The number a copy of `original` takes: the redo's when it is free, else the next one.
uint64_t copyNumber(KVPDFDocument &document, const std::map<uint64_t, uint64_t> &copyNumbers, uint64_t original,
                    std::map<uint64_t, uint64_t> &repeats)
{
    const auto preferred = copyNumbers.find(copyKey(original, repeats[original]++));
    if (preferred != copyNumbers.end() && preferred->second && !document.hasObject(preferred->second))
        return preferred->second;
    return std::max<uint64_t>(document.objectCount(), 1);
}

std::shared_ptr<KVPDFObjectDictionary> dictionaryValue(const KVPDFObjectPtr &value)
{
    return kv_cast<KVPDFObjectDictionary>(value ? value->resolvedObject() : nullptr);
}

// The resources a form's operators use: its own, else its caller's.
std::shared_ptr<KVPDFObjectDictionary> formResources(KVPDFObjectStream &form,
                                                     const std::shared_ptr<KVPDFObjectDictionary> &caller)
{
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = form.dictionary();
    auto own = dictionary ? dictionaryValue(dictionary->objectForKey("Resources")) : nullptr;
    return own ? own : caller;
}

// The dictionary of a stream whose data is replaced by Flate-compressed data: the old
// encoding's entries go.
std::shared_ptr<KVPDFObjectDictionary> deflatedDictionary(const std::shared_ptr<KVPDFObjectDictionary> &old)
{
    auto dictionary = kvpdf::contentedits::copied(old);
    for (const char *key : {"DecodeParms", "DP", "F", "FFilter", "FDecodeParms"})
        dictionary->removeObjectForKey(key);
    dictionary->setObject("Filter", KVPDFObjectName::nameWithBytes("FlateDecode"));
    return dictionary;
}

// Whether `range` of `data` holds one Do of a named XObject ("/Name Do").
bool isDo(const QByteArray &data, KVPDFRange range)
{
    if (range.location > uint64_t(data.size()) || range.length > uint64_t(data.size()) - range.location)
        return false;
    const QByteArray operation = data.mid(qsizetype(range.location), qsizetype(range.length)).trimmed();
    return operation.size() > 3 && operation.startsWith('/') && operation.endsWith("Do");
}

// A name for an XObject not yet in `resources` nor among `taken`.
QByteArray freeName(const std::shared_ptr<KVPDFObjectDictionary> &resources, std::set<QByteArray> &taken)
{
    auto xObjects = resources ? dictionaryValue(resources->objectForKey("XObject")) : nullptr;
    for (int n = 1;; ++n) {
        QByteArray name = "FolivoForm" + QByteArray::number(n);
        if (!taken.count(name) && !(xObjects && xObjects->objectForKey(name))) {
            taken.insert(name);
            return name;
        }
    }
}

// The name a Do at `range` of `data` draws; empty when there is none.
QByteArray doName(const QByteArray &data, KVPDFRange range)
{
    qsizetype at = qsizetype(range.location);
    while (at < data.size() && data[at] != '/')
        ++at;
    try {
        return at < data.size() ? KVPDFObjectName::nameAtOffset(uint64_t(at), data)->bytes() : QByteArray();
    } catch (const std::exception &) {
        return {};
    }
}

// The names the Do's of `data` draw (the forms they draw not followed); nothing when the data
// could not be read to its end, as then any name may still be drawn.
std::optional<std::set<QByteArray>> namesDrawn(const QByteArray &data)
{
    class Names : public KVPDFContentSink {
    public:
        void xobject(const KVPDFContentEvent &, const QByteArray &name, const std::shared_ptr<KVPDFObjectStream> &) override
        {
            names.insert(name);
        }
        std::set<QByteArray> names;
    } sink;
    try {
        KVPDFContentInterpreter interpreter(sink, nullptr);
        if (interpreter.interpret(data, nullptr).stopped)
            return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return sink.names;
}

// Of the names of renamed Do's, those `used` no longer draws: left in the resources they would
// keep the forms in the saved file, removed words included.
std::set<QByteArray> unused(const std::set<QByteArray> &renamed, const std::optional<std::set<QByteArray>> &used)
{
    std::set<QByteArray> names;
    for (const QByteArray &name : renamed)
        if (used && !used->count(name))
            names.insert(name);
    return names;
}

// A copy of `resources` (none: an empty one) whose XObject dictionary, a copy too, names each
// of `named` and none of `dropped`.
std::shared_ptr<KVPDFObjectDictionary>
resourcesNaming(const std::shared_ptr<KVPDFObjectDictionary> &resources,
                const std::vector<std::pair<QByteArray, std::shared_ptr<KVPDFObjectStream>>> &named,
                const std::set<QByteArray> &dropped)
{
    auto copy = kvpdf::contentedits::copied(resources);
    auto xObjects = kvpdf::contentedits::copied(resources ? dictionaryValue(resources->objectForKey("XObject")) : nullptr);
    for (const QByteArray &name : dropped)
        xObjects->removeObjectForKey(name);
    for (const auto &[name, target] : named)
        xObjects->setObject(name, KVPDFObjectReference::referenceWithObject(target));
    copy->setObject("XObject", xObjects);
    return copy;
}

// One placement of a form an edit changes: the form gets a copy for it, which the Do of the
// placement names under a new name; a form drawn by a copied form is itself named by a copy.
struct FormWork {
    KVPDFFormPath path; // to this form, it included
    std::shared_ptr<KVPDFObjectStream> form;
    std::shared_ptr<KVPDFObjectStream> content;       // holding the Do, for a form the page's content draws
    std::vector<KVPDFEditRecord> edits;               // its own, and the renamed Do's of the forms it draws
    std::shared_ptr<KVPDFObjectDictionary> resources; // in force in the form
    // The copies its Do's name now, by their new names.
    std::vector<std::pair<QByteArray, size_t>> names;
    std::set<QByteArray> taken;
    // The old names of its renamed Do's, and those it draws no more.
    std::set<QByteArray> renamed;
    std::set<QByteArray> dropped;
    QByteArray compressed;
    std::shared_ptr<KVPDFObjectStream> copy;
};

using PathKey = std::vector<std::pair<uint64_t, std::pair<uint64_t, uint64_t>>>;

PathKey keyOf(const KVPDFFormPath &path, size_t depth)
{
    PathKey key;
    for (size_t level = 0; level < depth; ++level)
        key.push_back({path[level].form->objectNumber(), {path[level].doRange.location, path[level].doRange.length}});
    return key;
}

} // namespace

std::shared_ptr<KVPDFObjectDictionary> KVPDFResourcesInForce(KVPDFPage &page, const KVPDFFormPath &path)
{
    std::shared_ptr<KVPDFObjectDictionary> resources = page.resources();
    for (const KVPDFFormPlacement &placement : path)
        if (placement.form)
            resources = formResources(*placement.form, resources);
    return resources;
}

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
    std::map<uint64_t, uint64_t> repeats;
    for (const Copy &copy : copies)
        numbers[copyKey(copy.original, repeats[copy.original]++)] = copy.number;
    return numbers;
}

KVPDFContentEditResult KVPDFApplyContentEdits(KVPDFPage &page, const std::vector<KVPDFEditRecord> &given,
                                              KVPDFContentSnapshot *before, uint64_t joinedNumber,
                                              const std::map<uint64_t, uint64_t> &copyNumbers)
{
    if (before)
        *before = {};
    KVPDFDocument *document = page.document();
    if (given.empty() || !document || !page.pageDictionary())
        return KVPDFContentEditResult::NoEdits;

    for (const KVPDFEditRecord &edit : given)
        if (!edit.contentObject)
            return KVPDFContentEditResult::NoEdits;
    std::vector<KVPDFEditRecord> edits = given;
    KVPDFContentEditResult mapping = KVPDFContentEditResult::Applied;
    if (!kvpdf::contentedits::putOnParts(page, edits, mapping))
        return mapping;

    // Edits for one placement of a form go to a copy of the form made for it; each form on the
    // way to it, and the page's content, names the copy inside it instead of the form.
    std::map<PathKey, FormWork> forms;
    std::vector<KVPDFEditRecord> renames; // of Do's in the page's content
    std::set<QByteArray> pageNames;
    std::set<QByteArray> pageRenamed;
    std::vector<std::pair<QByteArray, size_t>> pageNamed;
    std::vector<FormWork *> formOrder; // deepest first
    if (std::any_of(edits.begin(), edits.end(), [](const KVPDFEditRecord &edit) { return !edit.placement.empty(); })) {
        // The page's content stream holding a first Do: the stored stream the runs were read
        // from while the page still draws it (a turn baked in since wraps it in others), else
        // the page's content as read now (a join is made anew by each contentStreams()); as the
        // other edits name it, so that one stream takes them all.
        const std::set<uint64_t> drawn = kvpdf::contentedits::contentNumbers(*page.pageDictionary());
        const auto contentHolding = [&](const KVPDFFormPlacement &first) {
            std::shared_ptr<KVPDFObjectStream> content;
            const uint64_t number = first.drawnFrom ? first.drawnFrom->objectNumber() : 0;
            if (number && drawn.count(number))
                content = kv_cast<KVPDFObjectStream>(document->resolveObject(number, first.drawnFrom->generation()));
            if (!content) {
                content = page.potentialNewStream();
                if (!content || page.usingNewContentStream()) {
                    const std::vector<std::shared_ptr<KVPDFObjectStream>> streams = page.contentStreams();
                    content = streams.empty() ? nullptr : streams.front();
                }
            }
            for (const KVPDFEditRecord &edit : edits)
                if (content && edit.placement.empty()
                    && (edit.contentObject == content
                        || (content->objectNumber() && edit.contentObject->objectNumber() == content->objectNumber())))
                    content = edit.contentObject;
            return content;
        };
        const std::shared_ptr<KVPDFObjectDictionary> pageResources = page.resources();
        for (const KVPDFEditRecord &edit : edits) {
            if (edit.placement.empty())
                continue;
            std::set<uint64_t> numbers;
            for (const KVPDFFormPlacement &placement : edit.placement) {
                if (!placement.form || !placement.form->objectNumber())
                    return KVPDFContentEditResult::NotStored;
                // A form that draws itself is never drawn whole: what it shows cannot be edited.
                if (!numbers.insert(placement.form->objectNumber()).second)
                    return KVPDFContentEditResult::NotDecoded;
            }
            if (edit.contentObject->objectNumber() != edit.placement.back().form->objectNumber())
                return KVPDFContentEditResult::NotStored;
            for (size_t depth = 1; depth <= edit.placement.size(); ++depth) {
                auto [it, fresh] = forms.try_emplace(keyOf(edit.placement, depth));
                if (!fresh)
                    continue;
                FormWork &work = it->second;
                work.path.assign(edit.placement.begin(), edit.placement.begin() + qsizetype(depth));
                const KVPDFFormPlacement &placement = work.path.back();
                // As stored now: the records may hold the objects read before the last rebuild.
                work.form = kv_cast<KVPDFObjectStream>(
                    document->resolveObject(placement.form->objectNumber(), placement.form->generation()));
                if (!work.form)
                    return KVPDFContentEditResult::NotStored;
                if (depth == 1 && !(work.content = contentHolding(placement)))
                    return KVPDFContentEditResult::NotStored;
            }
            FormWork &own = forms[keyOf(edit.placement, edit.placement.size())];
            own.edits.push_back(edit);
            own.edits.back().placement.clear();
        }
        for (auto &[key, work] : forms)
            formOrder.push_back(&work);
        std::stable_sort(formOrder.begin(), formOrder.end(),
                         [](const FormWork *a, const FormWork *b) { return a->path.size() < b->path.size(); });
        for (FormWork *work : formOrder) {
            FormWork *caller = work->path.size() > 1 ? &forms[keyOf(work->path, work->path.size() - 1)] : nullptr;
            work->resources = formResources(*work->form, caller ? caller->resources : pageResources);
        }
        std::reverse(formOrder.begin(), formOrder.end());
        for (size_t at = 0; at < formOrder.size(); ++at) {
            FormWork &work = *formOrder[at];
            const KVPDFRange doRange = work.path.back().doRange;
            FormWork *caller = work.path.size() > 1 ? &forms[keyOf(work.path, work.path.size() - 1)] : nullptr;
            if (caller) {
                if (!isDo(caller->form->decodedData(), doRange))
                    return KVPDFContentEditResult::OutOfRange;
                const QByteArray name = freeName(caller->resources, caller->taken);
                caller->names.push_back({name, at});
                caller->renamed.insert(doName(caller->form->decodedData(), doRange));
                caller->edits.push_back({caller->form, doRange, "/" + name + " Do"});
            } else {
                if (!isDo(work.content->decodedData(), doRange))
                    return KVPDFContentEditResult::OutOfRange;
                const QByteArray name = freeName(pageResources, pageNames);
                pageNamed.push_back({name, at});
                pageRenamed.insert(doName(work.content->decodedData(), doRange));
                renames.push_back({work.content, doRange, "/" + name + " Do"});
            }
            QByteArray data = work.form->decodedData();
            if (!work.form->decodeComplete())
                return KVPDFContentEditResult::NotDecoded;
            std::vector<const KVPDFEditRecord *> pointers;
            for (const KVPDFEditRecord &edit : work.edits)
                pointers.push_back(&edit);
            KVPDFContentEditResult spliced = KVPDFContentEditResult::Applied;
            if (!KVPDFSpliceRanges(data, pointers, &spliced))
                return spliced;
            if (!work.renamed.empty())
                work.dropped = unused(work.renamed, namesDrawn(data));
            const KVPDFFilterResult deflated = KVPDFDeflate(data);
            if (!deflated.complete)
                return KVPDFContentEditResult::NotCompressed;
            work.compressed = deflated.data;
        }
    }

    if (!kvpdf::contentedits::putOnParts(page, renames, mapping))
        return mapping;

    // Streams in the order first named, each with its edits.
    std::vector<StreamWork> work;
    std::map<const KVPDFObjectStream *, size_t> index;
    const auto add = [&work, &index](const KVPDFEditRecord &edit) {
        auto [it, fresh] = index.emplace(edit.contentObject.get(), work.size());
        if (fresh)
            work.push_back({edit.contentObject, {}, false, false, {}, {}});
        work[it->second].edits.push_back(&edit);
    };
    for (const KVPDFEditRecord &edit : edits)
        if (edit.placement.empty())
            add(edit);
    for (const KVPDFEditRecord &edit : renames)
        add(edit);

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
        if (!pageRenamed.empty())
            item.edited = std::move(data);
    }

    // The names the page's content no longer draws: its edited streams as they will be, the
    // others as they are (a join is all of it).
    std::set<QByteArray> pageDropped;
    if (!pageRenamed.empty()) {
        std::optional<std::set<QByteArray>> used = std::set<QByteArray>();
        const auto addNames = [&used](const QByteArray &data) {
            const std::optional<std::set<QByteArray>> names = namesDrawn(data);
            if (used && names)
                used->insert(names->begin(), names->end());
            else
                used.reset();
        };
        std::set<uint64_t> edited;
        bool whole = false;
        for (const StreamWork &item : work) {
            addNames(item.edited);
            whole = whole || item.joined;
            if (item.stream->objectNumber())
                edited.insert(item.stream->objectNumber());
        }
        for (const uint64_t number : whole ? std::set<uint64_t>() : kvpdf::contentedits::contentNumbers(*page.pageDictionary())) {
            if (edited.count(number))
                continue;
            auto stream = kv_cast<KVPDFObjectStream>(document->resolveObject(number, 0));
            const QByteArray data = stream ? stream->decodedData() : QByteArray();
            if (!stream || !stream->decodeComplete())
                used.reset();
            else
                addNames(data);
        }
        pageDropped = unused(pageRenamed, used);
    }

    KVPDFContentSnapshot kept;
    const bool changesContents =
        std::any_of(work.begin(), work.end(), [](const StreamWork &item) { return item.joined || item.shared; });
    if (changesContents) {
        const KVPDFObjectPtr contents = page.pageDictionary()->objectForKey("Contents");
        kept.contents = contents ? contents->copy() : nullptr;
    }
    std::map<uint64_t, uint64_t> repeats;
    const auto stored = [&](const std::shared_ptr<KVPDFObjectDictionary> &dictionary, const QByteArray &compressed,
                            uint64_t original, bool form) {
        auto copy = KVPDFObjectStream::streamWithDictionary(dictionary, compressed, {0, uint64_t(compressed.size())});
        copy->updateRawData(compressed);
        copy->setContext(document);
        const uint64_t number = copyNumber(*document, copyNumbers, original, repeats);
        document->setObject(copy, number, 0);
        copy->setDirect(false);
        kept.copies.push_back({original, number, form});
        return copy;
    };
    // The deepest copies first, so that the forms drawing them can name them.
    for (FormWork *form : formOrder) {
        auto dictionary = deflatedDictionary(form->form->dictionary());
        if (!form->names.empty()) {
            std::vector<std::pair<QByteArray, std::shared_ptr<KVPDFObjectStream>>> named;
            for (const auto &[name, at] : form->names)
                named.push_back({name, formOrder[at]->copy});
            dictionary->setObject("Resources", resourcesNaming(form->resources, named, form->dropped));
        }
        form->copy = stored(dictionary, form->compressed, form->form->objectNumber(), true);
    }
    const std::shared_ptr<KVPDFObjectDictionary> &pageDictionary = page.pageDictionary();
    if (!pageNamed.empty()) {
        // The page gets resources of its own: the ones it had may serve other pages too.
        const KVPDFObjectPtr resources = pageDictionary->objectForKey("Resources");
        kept.resourcesChanged = true;
        kept.resources = resources ? resources->copy() : nullptr;
        std::vector<std::pair<QByteArray, std::shared_ptr<KVPDFObjectStream>>> named;
        for (const auto &[name, at] : pageNamed)
            named.push_back({name, formOrder[at]->copy});
        pageDictionary->setObject("Resources", resourcesNaming(page.resources(), named, pageDropped));
        if (pageDictionary->objectNumber())
            document->setObject(pageDictionary, pageDictionary->objectNumber(), pageDictionary->generation());
    }
    bool joined = false;
    std::map<uint64_t, std::shared_ptr<KVPDFObjectStream>> copies;
    for (StreamWork &item : work) {
        KVPDFObjectStream &stream = *item.stream;
        auto dictionary = deflatedDictionary(stream.dictionary());
        if (item.shared) {
            copies[stream.objectNumber()] = stored(dictionary, item.compressed, stream.objectNumber(), false);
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
    kept.drawn = kvpdf::contentedits::contentNumbers(*page.pageDictionary());
    if (before)
        *before = std::move(kept);
    return KVPDFContentEditResult::Applied;
}
