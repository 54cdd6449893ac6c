// The annotation's deep copies: an object's subtree made new, and the objects an appearance's
// resources reach copied into a page.
#include "KVPDFAnnotation.h"

#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectNull.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"

#include <unordered_map>
#include <unordered_set>

namespace {
using Entries = std::vector<std::pair<QByteArray, KVPDFObjectPtr>>;

// Holds one level of a deep copy; the depth counts nesting through references and containers.
struct SubtreeCopy {
    std::unordered_map<const KVPDFObject *, KVPDFObjectPtr> inProgress;
    size_t copies = 0;
    int depth = 0;
    bool warned = false;

    bool exhausted()
    {
        if (depth < KVPDFAnnotation::kMaxCopyDepth && copies < KVPDFAnnotation::kMaxCopies)
            return false;
        if (!warned)
            kvLog(QStringLiteral("Deep copy stopped: objects nested or shared beyond what a copy may hold"));
        warned = true;
        return true;
    }
};

struct DepthStep {
    explicit DepthStep(int &depth) : m_depth(depth) { ++m_depth; }
    ~DepthStep() { --m_depth; }
    int &m_depth;
};

KVPDFObjectPtr copyNode(const KVPDFObjectPtr &object, SubtreeCopy &state, std::vector<KVPDFObjectPtr> &list);

std::shared_ptr<KVPDFObjectDictionary> copyEntries(const std::shared_ptr<KVPDFObjectDictionary> &source,
                                                   const std::shared_ptr<KVPDFObjectDictionary> &target, SubtreeCopy &state,
                                                   std::vector<KVPDFObjectPtr> &list)
{
    Entries entries;
    for (const auto &[key, value] : source->value())
        if (value)
            entries.emplace_back(key, copyNode(value, state, list));
    target->setValue(std::move(entries));
    return target;
}

KVPDFObjectPtr copyNode(const KVPDFObjectPtr &object, SubtreeCopy &state, std::vector<KVPDFObjectPtr> &list)
{
    if (state.exhausted()) {
        KVPDFObjectPtr null = KVPDFObjectNull::nullObject();
        list.push_back(null);
        return null;
    }
    DepthStep step(state.depth);
    ++state.copies;
    switch (object->objectType()) {
    case KVPDFObject::TypeDictionary: {
        auto source = kv_cast<KVPDFObjectDictionary>(object);
        auto copy = std::make_shared<KVPDFObjectDictionary>();
        list.push_back(copy);
        state.inProgress[object.get()] = copy;
        copyEntries(source, copy, state, list);
        state.inProgress.erase(object.get());
        return copy;
    }
    case KVPDFObject::TypeArray: {
        auto source = kv_cast<KVPDFObjectArray>(object);
        auto copy = std::make_shared<KVPDFObjectArray>();
        list.push_back(copy);
        state.inProgress[object.get()] = copy;
        std::vector<KVPDFObjectPtr> elements;
        for (const auto &element : source->value())
            elements.push_back(element ? copyNode(element, state, list) : KVPDFObjectNull::nullObject());
        copy->setValue(std::move(elements));
        state.inProgress.erase(object.get());
        return copy;
    }
    case KVPDFObject::TypeStream: {
        auto source = kv_cast<KVPDFObjectStream>(object);
        auto copy = kv_cast<KVPDFObjectStream>(source->copy());
        list.push_back(copy);
        state.inProgress[object.get()] = copy;
        if (source->dictionary())
            copy->setDictionary(copyEntries(source->dictionary(), std::make_shared<KVPDFObjectDictionary>(), state, list));
        state.inProgress.erase(object.get());
        return copy;
    }
    case KVPDFObject::TypeReference: {
        KVPDFObjectPtr target = object->resolvedObject();
        if (!target) {
            KVPDFObjectPtr null = KVPDFObjectNull::nullObject();
            list.push_back(null);
            return null;
        }
        if (state.inProgress.count(target.get())) {
            // Pointing back at the copy being made would tie the copies into a reference cycle
            // that nothing frees; the link back (P of a page's own annotation, a form among its
            // own resources) is what a copy can do without.
            kvLog(QStringLiteral("Deep copy: a reference back into the object being copied is left out"));
            KVPDFObjectPtr null = KVPDFObjectNull::nullObject();
            list.push_back(null);
            return null;
        }
        const size_t slot = list.size();
        list.push_back(nullptr);
        KVPDFObjectPtr copy = copyNode(target, state, list);
        copy->setContext(nullptr);
        copy->setObjectNumber(0);
        copy->setGeneration(0);
        copy->setDirect(false);
        auto reference = KVPDFObjectReference::referenceWithObject(copy);
        list[slot] = reference;
        return reference;
    }
    default:
        // Strings decrypt with their container's number, which the copy does not have.
        if (auto string = kv_cast<KVPDFObjectString>(object))
            string->stringData();
        KVPDFObjectPtr copy = object->copy();
        list.push_back(copy);
        return copy;
    }
}

struct ResourceCopy {
    std::unordered_map<const KVPDFObject *, KVPDFObjectPtr> copies;
    // Targets whose copies are being walked: a reference to one of them is a cycle.
    std::unordered_set<const KVPDFObject *> walking;
    int depth = 0;
};

void walkResources(const KVPDFObjectPtr &object, KVPDFPage &page, ResourceCopy &state);

// Points `reference` at the copy of its target (made, added to the page and walked on first
// meeting). False when the reference closes a loop and must be replaced by null.
bool followReference(const std::shared_ptr<KVPDFObjectReference> &reference, KVPDFPage &page, ResourceCopy &state)
{
    KVPDFObjectPtr target = reference->resolvedObject();
    if (!target)
        return true;
    if (state.walking.count(target.get())) {
        // A form among its own resources can never be drawn, and the copies would keep each
        // other alive for good.
        kvLog(QStringLiteral("Appearance resources refer back to themselves; the loop is cut"));
        return false;
    }
    auto known = state.copies.find(target.get());
    if (known != state.copies.end()) {
        reference->setTarget(known->second);
        return true;
    }
    KVPDFObjectString::decryptStringsBelow(target);
    KVPDFObjectPtr copy = target->copy();
    state.copies[target.get()] = copy;
    reference->setTarget(copy);
    page.addExtraObject(copy);
    state.walking.insert(target.get());
    walkResources(copy, page, state);
    state.walking.erase(target.get());
    copy->setContext(nullptr);
    copy->setObjectNumber(0);
    copy->setGeneration(0);
    copy->setDirect(false);
    return true;
}

void walkResources(const KVPDFObjectPtr &object, KVPDFPage &page, ResourceCopy &state)
{
    if (!object)
        return;
    if (state.depth >= KVPDFAnnotation::kMaxCopyDepth) {
        kvLog(QStringLiteral("Appearance resources nested too deeply; the rest is not copied"));
        return;
    }
    DepthStep step(state.depth);
    if (auto dictionary = kv_cast<KVPDFObjectDictionary>(object)) {
        const Entries entries = dictionary->value();
        for (const auto &[key, value] : entries) {
            auto reference = kv_cast<KVPDFObjectReference>(value);
            if (!reference)
                walkResources(value, page, state);
            else if (!followReference(reference, page, state))
                dictionary->setObject(key, KVPDFObjectNull::nullObject());
        }
    } else if (auto array = kv_cast<KVPDFObjectArray>(object)) {
        for (size_t i = 0; i < array->count(); ++i) {
            KVPDFObjectPtr element = array->objectAtIndex(i);
            auto reference = kv_cast<KVPDFObjectReference>(element);
            if (!reference)
                walkResources(element, page, state);
            else if (!followReference(reference, page, state))
                array->replaceObjectAtIndex(i, KVPDFObjectNull::nullObject());
        }
    } else if (auto stream = kv_cast<KVPDFObjectStream>(object)) {
        // A form or pattern inside the resources has resources of its own.
        walkResources(stream->dictionary(), page, state);
    } else if (auto reference = kv_cast<KVPDFObjectReference>(object)) {
        followReference(reference, page, state);
    }
}
}

std::vector<KVPDFObjectPtr> KVPDFAnnotation::copySubtreeFor(const KVPDFObjectPtr &object)
{
    std::vector<KVPDFObjectPtr> list;
    if (!object)
        return list;
    SubtreeCopy state;
    copyNode(object, state, list);
    return list;
}

void KVPDFAnnotation::copyResourcesFor(const KVPDFObjectPtr &object, KVPDFPage &page)
{
    ResourceCopy state;
    walkResources(object, page, state);
}
