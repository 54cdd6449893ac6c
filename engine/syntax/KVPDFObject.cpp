/*
 * Implements what the PDF value classes share: placeholders that parse on demand, identity,
 * copying, writing as an indirect object, and two walks over the object graph. A placeholder has
 * no type until its context resolves it, and resolvedObject() uses that to tell it from a finished
 * value. Both walks keep their own stack instead of recursing, ask objects for their children
 * through appendChildren, and pass through references to their targets. subobjects collects those
 * targets, while markSubobjects records object numbers and may also change the context's table and
 * a reference's target.
 */
#include "KVPDFObject.h"

#include "KVPDFObjectContext.h"
#include "KVPDFExceptions.h"
#include "KVPDFGuards.h"
#include "KVPDFLog.h"
#include "KVPDFObjectReference.h"

#include <algorithm>

KVPDFObject::KVPDFObject() = default;

void KVPDFObject::willWrite() const
{
    if (m_context)
        m_context->willWrite();
}
KVPDFObject::~KVPDFObject() = default;

KVPDFObjectPtr KVPDFObject::placeholder(KVPDFObjectContext *context, uint64_t number, uint64_t generation, uint64_t offset)
{
    // The type stays TypeUnknown, which is what makes resolvedObject() go to the context later.
    // With an offset of 0 it would answer null instead.
    auto object = std::make_shared<KVPDFObject>();
    object->m_context = context;
    object->m_objectNumber = number;
    object->m_generation = generation;
    object->m_dataLocation = offset;
    object->m_direct = false;
    return object;
}

KVPDFObjectPtr KVPDFObject::memberPlaceholder(KVPDFObjectContext *context, uint64_t number, uint64_t stream, uint64_t index)
{
    KVPDFObjectPtr object = placeholder(context, number, 0, stream);
    object->setRawLength(index);
    object->m_flags = FlagCompressed;
    return object;
}

QString KVPDFObject::objectTypeName(int type)
{
    switch (type) {
    case TypeInteger: return QStringLiteral("integer");
    case TypeReal: return QStringLiteral("real");
    case TypeString: return QStringLiteral("string");
    case TypeName: return QStringLiteral("name");
    case TypeArray: return QStringLiteral("array");
    case TypeDictionary: return QStringLiteral("dictionary");
    case TypeBoolean: return QStringLiteral("boolean");
    case TypeNull: return QStringLiteral("null");
    case TypeStream: return QStringLiteral("stream");
    case TypeReference: return QStringLiteral("reference");
    default: return QStringLiteral("unknown");
    }
}

QString KVPDFObject::objectTypeName() const { return objectTypeName(objectType()); }

KVPDFObjectPtr KVPDFObject::container() const
{
    // An object without a live container gets null here, not itself.
    KVPDFObjectPtr outer = m_container.lock();
    if (!outer)
        return nullptr;
    // A container chain can only be as deep as the nesting the parser allowed, but objects built
    // by hand could form a loop: stop after a generous bound.
    for (int i = 0; i < 100000; ++i) {
        KVPDFObjectPtr next = outer->m_container.lock();
        if (!next || next == outer)
            break;
        outer = next;
    }
    return outer;
}

bool KVPDFObject::isEqual(const KVPDFObject &other) const
{
    if (this == &other)
        return true;
    // Number 0 means unnumbered, so two separate unnumbered objects are never equal here, even
    // when their values match.
    return objectNumber() != 0 && objectNumber() == other.objectNumber() && context() == other.context()
           && generation() == other.generation();
}

size_t KVPDFObject::hash() const
{
    // Objects that isEqual matches by number share a key, so they share a hash. Generation and
    // document are left out and only cause collisions, as do numbers 3313 apart: 1 and 3314 both
    // give 1.
    uint64_t key = objectNumber() ? objectNumber() : uint64_t(reinterpret_cast<uintptr_t>(this));
    return size_t(key % 3313);
}

// Orders by object number alone; 0 does not imply isEqual, since generation and document are not
// looked at.
int KVPDFObject::compare(const KVPDFObject &other) const
{
    if (objectNumber() < other.objectNumber())
        return -1;
    return objectNumber() > other.objectNumber() ? 1 : 0;
}

void KVPDFObject::copyBaseInto(KVPDFObject &target) const
{
    target.m_type = m_type;
    target.m_context = m_context;
    target.m_flags = m_flags;
    target.m_rawLength = m_rawLength;
}

KVPDFObjectPtr kvCopyElement(const KVPDFObjectPtr &element)
{
    if (!element)
        return nullptr;
    // FlagDirectInteger is 8 and does not fit the three stored flag bits, so it can only come from
    // a class that overrides flags().
    return element->hasFlag(KVPDFObject::FlagDirectInteger) ? element : element->copy();
}

KVPDFObjectPtr KVPDFObject::copy()
{
    auto object = std::make_shared<KVPDFObject>();
    copyBaseInto(*object);
    // copyBaseInto leaves the data location out, so it is carried over here.
    object->m_dataLocation = m_dataLocation;
    return object;
}

KVPDFObjectPtr KVPDFObject::resolvedObject()
{
    if (m_type != TypeUnknown)
        return shared_from_this();
    // Without a document or a known offset there is nothing to parse from.
    if (!m_context || m_dataLocation == 0)
        return nullptr;
    // Keeps this placeholder alive while the table entry is replaced.
    return m_context->resolvePlaceholder(shared_from_this(), !m_container.expired());
}

KVPDFObjectPtr KVPDFObject::resolvedObjectForKey(QByteArrayView) { return nullptr; }

KVPDFObjectPtr kvReadableEntry(const KVPDFObjectPtr &object, QByteArrayView key, QStringView owner)
{
    if (!object)
        return nullptr;
    // Only the engine's own exception is turned into an absent entry; others pass through to the
    // caller.
    try {
        return object->resolvedObjectForKey(key);
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("%1 entry %2 unreadable: %3")
                  .arg(owner, QString::fromLatin1(key.toByteArray()), QString::fromStdString(failure.reason())));
        return nullptr;
    }
}

QByteArray KVPDFObject::syntax(KVPDFEncryption)
{
    // An object that is still untyped has no syntax, so indirectObject() would write its header
    // and endobj around an empty line.
    kvLog(QStringLiteral("Failed to get direct object of untyped PDF object"));
    return QByteArray();
}

QByteArray KVPDFObject::lineEnd() const { return m_context ? m_context->EOL() : QByteArrayLiteral("\n"); }

QByteArray KVPDFObject::indirectObject()
{
    const QByteArray eol = lineEnd();
    char buffer[24];
    QByteArray out;
    // The digits are written while the arguments are evaluated, before append copies from the
    // buffer. 24 bytes hold the longest value, 20 digits and the NUL.
    out.append(buffer, KVPDFObjectUnsignedToStringInPlace(objectNumber(), buffer) - buffer);
    out.append(' ');
    out.append(buffer, KVPDFObjectUnsignedToStringInPlace(generation(), buffer) - buffer);
    out.append(" obj");
    out.append(eol);
    out.append(directObject());
    out.append(eol);
    out.append("endobj");
    out.append(eol);
    return out;
}

void KVPDFObject::appendChildren(std::vector<KVPDFObjectPtr> &, bool) { }

std::vector<KVPDFObjectPtr> KVPDFObject::subobjects(KVPDFVisitedSet &visited) { return subobjects(visited, {}); }

std::vector<KVPDFObjectPtr> KVPDFObject::subobjects(KVPDFVisitedSet &visited,
                                                    const std::function<bool(const KVPDFObjectPtr &)> &skip)
{
    std::vector<KVPDFObjectPtr> found;
    // The starting object is only walked; it appears in the result only if a reference leads back
    // to it.
    std::vector<KVPDFObjectPtr> pending{shared_from_this()};
    std::vector<KVPDFObjectPtr> children;
    while (!pending.empty()) {
        KVPDFObjectPtr object = std::move(pending.back());
        pending.pop_back();
        if (object->objectType() == TypeReference) {
            KVPDFObjectPtr target = object->resolvedObject();
            // The target enters visited before skip is asked, so a skipped target also counts as
            // seen and is not offered again by a later reference.
            if (!target || !visited.insert(target.get()).second || (skip && skip(target)))
                continue;
            found.push_back(target);
            pending.push_back(target);
            continue;
        }
        children.clear();
        object->appendChildren(children, false);
        // Pushed last to first because the stack pops from its end: children A, B, C go in as C,
        // B, A, and everything below A is walked before B.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (*it && !visited.count(it->get()))
                pending.push_back(*it);
    }
    return found;
}

// Marks are set for reference targets and for numbered values without children. A numbered
// container the walk starts from is not marked by itself, only if a reference reaches it.
void KVPDFObject::markSubobjects(KVPDFMarkArray &marks)
{
    auto isMarked = [&marks](uint64_t number) { return number < marks.size() && marks[number]; };
    auto mark = [&marks](uint64_t number) {
        // The limit also bounds the array: a huge number read from a file would otherwise make the
        // resize below ask for that many bytes.
        if (number > KVPDFObjectContext::kMaxObjectNumber)
            return;
        // Marking 500 in an array of 100 grows it to 501 entries, the new ones unmarked.
        if (number >= marks.size())
            marks.resize(number + 1, 0);
        marks[number] = 1;
    };
    std::vector<KVPDFObjectPtr> pending{shared_from_this()};
    std::vector<KVPDFObjectPtr> children;
    // Unnumbered objects reached twice only through hand-built cycles; walk each once.
    std::unordered_set<const KVPDFObject *> walked;
    while (!pending.empty()) {
        KVPDFObjectPtr object = std::move(pending.back());
        pending.pop_back();
        if (object->objectType() == TypeReference) {
            KVPDFObjectPtr target = object->resolvedObject();
            if (!target)
                continue;
            const uint64_t number = target->objectNumber();
            // Such a target can't be recorded in marks, so walked is what stops a cycle through
            // it.
            if (number == 0 || number > KVPDFObjectContext::kMaxObjectNumber) {
                if (walked.insert(target.get()).second)
                    pending.push_back(target);
            } else if (!isMarked(number)) {
                if (KVPDFObjectContext *context = object->context()) {
                    // A table entry replaced since this reference cached its target (a page
                    // given a new dictionary) is the current object: never put the stale one back.
                    KVPDFObjectPtr current = context->objectWithNumber(number);
                    // The table's entry wins only if it is already parsed and is not a reference
                    // that still has a data location; otherwise the target is put into the table
                    // below.
                    if (current && current != target && current->objectType() != TypeUnknown
                        && !(current->objectType() == TypeReference && current->dataRange().location != 0)) {
                        target = current;
                        // Pointing the reference at the current object keeps later reads from
                        // returning the stale one.
                        if (auto reference = std::dynamic_pointer_cast<KVPDFObjectReference>(object))
                            reference->setTarget(current);
                    } else {
                        // The entry is stored under the generation the reference gives, not the
                        // target's own.
                        context->setObject(target, number, object->generation());
                    }
                }
                // Marked before its children are walked, so a reference back to it finds the mark
                // and the cycle ends.
                mark(number);
                pending.push_back(target);
            }
            continue;
        }
        children.clear();
        object->appendChildren(children, true);
        // Arrays, dictionaries and streams are excluded because they can come back without
        // children, being empty or holding only values left out of marking; they go on without a
        // mark.
        if (children.empty() && object->objectType() != TypeArray && object->objectType() != TypeDictionary
            && object->objectType() != TypeStream) {
            const uint64_t number = object->objectNumber();
            if (number != 0 && !isMarked(number))
                mark(number);
            continue;
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const KVPDFObjectPtr &child = *it;
            if (!child)
                continue;
            const uint64_t number = child->objectNumber();
            const bool unnumbered = number == 0 || number > KVPDFObjectContext::kMaxObjectNumber;
            // Numbered children are filtered by their mark, the others by walked, which also
            // records them.
            if (unnumbered ? walked.insert(child.get()).second : !isMarked(number))
                pending.push_back(child);
        }
    }
}

void KVPDFObject::fixReferences(const KVPDFTranslationTable &) { }

QString KVPDFObject::attributedObject()
{
    // Latin-1 gives one character per byte, so binary content keeps its length; carriage returns
    // then become a visible backslash and r.
    QString text = QString::fromLatin1(directObject());
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return text;
}

QString KVPDFObject::description()
{
    return QStringLiteral("<KVPDFObject, 0x%1>: %2 %3 (%4)")
        .arg(quintptr(this), 8, 16, QLatin1Char('0'))
        .arg(objectNumber())
        .arg(generation())
        .arg(objectTypeName());
}

char *KVPDFObjectUnsignedToStringInPlace(uint64_t value, char *buffer)
{
    char *p = buffer;
    // Digits come out lowest first and are reversed at the end: 120 is built as 021. The loop body
    // runs once even for 0, which gives one digit.
    do {
        *p++ = char('0' + value % 10);
        value /= 10;
    } while (value);
    *p = 0;
    // p points at the NUL, which the reversal leaves in place, and is also the answer, so callers
    // get the length by subtracting buffer.
    std::reverse(buffer, p);
    return p;
}

char *KVPDFObjectSignedToStringInPlace(int64_t value, char *buffer)
{
    // Work in unsigned so that the most negative value has a magnitude.
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    char *p = buffer;
    do {
        *p++ = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    // The sign goes in last so that the reversal brings it to the front: -45 is built as 54- and
    // becomes -45. The longest result is 20 characters and the NUL.
    if (value < 0)
        *p++ = '-';
    *p = 0;
    std::reverse(buffer, p);
    return p;
}
