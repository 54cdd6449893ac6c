// What the dispatcher hands its sinks: the names of its faults, an event's operands and
// resources, and the sink list that passes every event on to several sinks.
#include "KVPDFContentInterpreter.h"
#include "KVPDFContentInterpreter_shared.h"

#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFParser.h"

// With no default label, a compiler can warn when a new fault is added without a name. Count_ and
// values outside the enumeration end at "?", so the result is never null. The strings are
// literals: a caller may keep the pointer and must not free it.
const char *kvContentFaultName(KVPDFContentFault fault)
{
    switch (fault) {
    case KVPDFContentFault::TooFewOperands: return "too few operands";
    case KVPDFContentFault::UnknownOperator: return "unknown operator";
    case KVPDFContentFault::StrayDelimiter: return "stray delimiter";
    case KVPDFContentFault::UnbalancedRestore: return "Q without q";
    case KVPDFContentFault::UnclosedSave: return "q without Q";
    case KVPDFContentFault::NestedTextObject: return "BT inside BT";
    case KVPDFContentFault::StrayEndText: return "ET without BT";
    case KVPDFContentFault::UnclosedText: return "BT without ET";
    case KVPDFContentFault::UnendedInlineImage: return "inline image without EI";
    case KVPDFContentFault::FormTooDeep: return "form nested too deep";
    case KVPDFContentFault::FormBudget: return "form data budget spent";
    case KVPDFContentFault::BadResource: return "unreadable resource";
    case KVPDFContentFault::Count_: break;
    }
    return "?";
}

// ---- KVPDFContentEvent -------------------------------------------------------------------

float KVPDFContentEvent::number(size_t index) const
{
    // A missing operand and one that is not a number both read as 0, so a sink that must tell them
    // from a written 0 has to check count() or the operand's kind itself.
    return index < operands.size() && operands[index].kind == KVPDFContentOperand::Number ? operands[index].number : 0;
}

// The view points straight into the content bytes and copies nothing, so it holds only as long as
// the array behind data lives unchanged. A sink that wants the bytes after the event must copy
// them.
QByteArrayView KVPDFContentEvent::bytes(size_t index) const
{
    if (index >= operands.size() || !data)
        return {};
    const KVPDFRange r = operands[index].range;
    return QByteArrayView(data->constData() + r.location, qsizetype(r.length));
}

// Parses the name again at the operand's offset in the content. A wrong kind of operand, absent
// data and a name that fails to parse all come back empty, which drawXObject takes to mean that
// there is nothing to look up.
QByteArray KVPDFContentEvent::name(size_t index) const
{
    if (!isName(index) || !data)
        return {};
    try {
        return KVPDFObjectName::nameAtOffset(operands[index].range.location, *data)->bytes();
    } catch (const FolivoException &) {
        return {};
    }
}

// The operand is parsed on demand, at each call. Synthetic events are turned away because their
// operands are values made by the interpreter, with no place in the content to parse from.
KVPDFObjectPtr KVPDFContentEvent::object(size_t index) const
{
    if (index >= operands.size() || !data || synthetic)
        return nullptr;
    try {
        return KVPDFParser::objectAtOffset(context, operands[index].range.location, *data, true, false, false, false);
    } catch (const FolivoException &) {
        return nullptr;
    }
}

namespace {

// Looks up the category's dictionary, then the name in it. No resources, no such category, no such
// entry and a read that throws all give null, so resourcesHolding passes over an unreadable entry
// just as it does a missing one.
KVPDFObjectPtr entryOf(const std::shared_ptr<KVPDFObjectDictionary> &resources, QByteArrayView category, QByteArrayView name)
{
    if (!resources)
        return nullptr;
    try {
        auto group = asDictionary(resources->resolvedObjectForKey(category));
        KVPDFObjectPtr entry = group ? group->resolvedObjectForKey(name) : nullptr;
        return entry ? entry->resolvedObject() : nullptr;
    } catch (const FolivoException &) {
        return nullptr;
    }
}

} // namespace

// Chooses the dictionary to use for one name: the content's own if it has the entry, else the
// nearest enclosing one that does. For a form inside a form the list holds the outer form's
// dictionary first and the page's after it, the order runForm builds. If none has the entry the
// own dictionary is returned, which may be null, so a result is no proof that the entry exists.
std::shared_ptr<KVPDFObjectDictionary> KVPDFContentEvent::resourcesHolding(QByteArrayView category, QByteArrayView name) const
{
    const std::shared_ptr<KVPDFObjectDictionary> own = resources ? *resources : nullptr;
    // The order of the tests matters for cost: without enclosing dictionaries there is no choice
    // to make, and the lookup is skipped.
    if (!enclosingResources || enclosingResources->empty() || entryOf(own, category, name))
        return own;
    for (const std::shared_ptr<KVPDFObjectDictionary> &outer : *enclosingResources)
        if (entryOf(outer, category, name)) {
            kvLog(KVPDFWarning{QStringLiteral("%1 %2 is not in the form's resources; the enclosing resources' one is used")
                                   .arg(QString::fromLatin1(category), QString::fromLatin1(name))});
            return outer;
        }
    return own;
}

// The entry is looked up once more in the chosen dictionary, so null here means that neither the
// own nor an enclosing dictionary gave a readable one.
KVPDFObjectPtr KVPDFContentEvent::resource(QByteArrayView category, QByteArrayView name) const
{
    return entryOf(resourcesHolding(category, name), category, name);
}

// ---- KVPDFContentSinkList ----------------------------------------------------------------

#define KV_FORWARD(call)                                                                                                         \
    for (KVPDFContentSink * sink : m_sinks)                                                                                      \
    sink->call
// The macro expands to a loop over m_sinks, closed by the semicolon after its use. Sinks are
// called in list order, so one that reads state kept by another must stand after it. The pointers
// are used unchecked, so the list must hold no null, and an exception from one sink keeps the
// event from those behind it.
void KVPDFContentSinkList::graphicsState(const KVPDFContentEvent &e) { KV_FORWARD(graphicsState(e)); }
void KVPDFContentSinkList::path(const KVPDFContentEvent &e) { KV_FORWARD(path(e)); }
void KVPDFContentSinkList::colour(const KVPDFContentEvent &e) { KV_FORWARD(colour(e)); }
void KVPDFContentSinkList::textObject(const KVPDFContentEvent &e) { KV_FORWARD(textObject(e)); }
void KVPDFContentSinkList::textState(const KVPDFContentEvent &e) { KV_FORWARD(textState(e)); }
void KVPDFContentSinkList::textPosition(const KVPDFContentEvent &e) { KV_FORWARD(textPosition(e)); }
void KVPDFContentSinkList::textShow(const KVPDFContentEvent &e) { KV_FORWARD(textShow(e)); }
void KVPDFContentSinkList::type3Glyph(const KVPDFContentEvent &e) { KV_FORWARD(type3Glyph(e)); }
void KVPDFContentSinkList::shading(const KVPDFContentEvent &e) { KV_FORWARD(shading(e)); }
void KVPDFContentSinkList::markedContent(const KVPDFContentEvent &e) { KV_FORWARD(markedContent(e)); }
void KVPDFContentSinkList::compatibility(const KVPDFContentEvent &e) { KV_FORWARD(compatibility(e)); }
void KVPDFContentSinkList::unknownOperator(const KVPDFContentEvent &e) { KV_FORWARD(unknownOperator(e)); }
// The object may be null, when the name led to no stream; it is passed on as it is, and every sink
// has to allow for it.
void KVPDFContentSinkList::xobject(const KVPDFContentEvent &e, const QByteArray &name,
                                   const std::shared_ptr<KVPDFObjectStream> &object)
{
    KV_FORWARD(xobject(e, name, object));
}
void KVPDFContentSinkList::formBegin(const KVPDFContentEvent &e, const std::shared_ptr<KVPDFObjectStream> &form)
{
    KV_FORWARD(formBegin(e, form));
}
void KVPDFContentSinkList::formEnd(const KVPDFContentEvent &e, const std::shared_ptr<KVPDFObjectStream> &form)
{
    KV_FORWARD(formEnd(e, form));
}
void KVPDFContentSinkList::inlineImage(const KVPDFContentEvent &e, const KVPDFInlineImage &image)
{
    KV_FORWARD(inlineImage(e, image));
}
// The parameter hides the method's name inside this body, but the call goes through sink-> and so
// still finds the member function.
void KVPDFContentSinkList::fault(KVPDFContentFault fault, uint64_t offset, int depth) { KV_FORWARD(fault(fault, offset, depth)); }
#undef KV_FORWARD
