// Do: the XObject a content names reported to the sinks, and a form XObject's own content
// run in place, under the nesting and data limits.
#include "KVPDFContentInterpreter.h"
#include "KVPDFContentInterpreter_shared.h"

#include "KVPDFExceptions.h"
#include "KVPDFGuards.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"

#include <utility>

// Sinks hear of the XObject first and of the form's content after it, so xobject() comes before
// the formBegin() of the same Do. A form is then run at once, inside this call, and may come back
// here through a Do of its own.
void KVPDFContentInterpreter::drawXObject(Frame &frame, const KVPDFContentEvent &event)
{
    const QByteArray name = event.name(0);
    std::shared_ptr<KVPDFObjectStream> object;
    if (!name.isEmpty()) {
        try {
            object = kv_cast<KVPDFObjectStream>(event.resource("XObject", name));
        } catch (const FolivoException &) {
            addFault(frame, KVPDFContentFault::BadResource, event.range.location);
        }
    }
    // Reported even when the object is null, so that sinks see a Do that draws nothing. Only the
    // steps after this need a stream.
    m_sink.xobject(event, name, object);
    if (!object)
        return;
    bool isForm = false;
    try {
        auto subtype =
            kv_cast<KVPDFObjectName>(object->dictionary() ? object->dictionary()->resolvedObjectForKey("Subtype") : nullptr);
        isForm = subtype && subtype->bytes() == "Form";
    } catch (const FolivoException &) {
        addFault(frame, KVPDFContentFault::BadResource, event.range.location);
    }
    if (isForm)
        runForm(frame, event, object);
}

// Sinks see a fixed bracket around the form: q, cm with its matrix, formBegin, the content,
// formEnd, Q. All reasons to refuse the form are tested before the first of these, so an early
// return never leaves a save open.
void KVPDFContentInterpreter::runForm(Frame &caller, const KVPDFContentEvent &event,
                                      const std::shared_ptr<KVPDFObjectStream> &form)
{
    // The guard lives until this function returns and so covers the nested run() too; moving it
    // into a smaller scope would end its count too early.
    KVPDFDepthGuard guard;
    // With a limit of 2, a caller at depth 1 may still draw a form, which runs at depth 2, but a
    // Do inside that form is refused. This is what ends a form that draws itself.
    if (caller.depth + 1 > m_limits.maxFormDepth || !guard.ok()) {
        if (!m_loggedDepth)
            kvLog(QStringLiteral("Form XObject %1 nested more than %2 deep (it may draw itself); not drawn")
                      .arg(QString::fromLatin1(event.name(0)))
                      .arg(m_limits.maxFormDepth));
        m_loggedDepth = true;
        addFault(caller, KVPDFContentFault::FormTooDeep, event.range.location);
        return;
    }
    QByteArray data;
    QTransform matrix;
    // A form without Resources of its own runs with the caller's.
    std::shared_ptr<KVPDFObjectDictionary> resources = caller.resources;
    try {
        data = form->decodedData();
        const auto &dictionary = form->dictionary();
        if (!dictionary)
            return;
        // The matrix stays the identity unless the array has exactly six entries; a null entry
        // among the six counts as 0.
        if (auto array = kv_cast<KVPDFObjectArray>(dictionary->resolvedObjectForKey("Matrix")); array && array->count() == 6) {
            double m[6];
            for (size_t k = 0; k < 6; ++k) {
                KVPDFObjectPtr value = array->value()[k] ? array->value()[k]->resolvedObject() : nullptr;
                m[k] = value ? double(value->realValue()) : 0.0;
            }
            matrix = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
        }
        if (auto own = asDictionary(dictionary->resolvedObjectForKey("Resources")); own && own != caller.resources)
            resources = own;
    } catch (const FolivoException &) {
        addFault(caller, KVPDFContentFault::BadResource, event.range.location);
        return;
    }
    // The fixed cost on top of the size makes even an empty form spend budget, so a great many
    // draws of tiny forms reach the limit as well. The sum is not given back when a form ends.
    const uint64_t cost = uint64_t(data.size()) + kFormCost;
    if (m_formBytes + cost > m_limits.maxFormBytes) {
        if (!m_loggedBudget)
            kvLog(QStringLiteral("Form XObjects of this content exceed %1 bytes in all; the rest are not drawn")
                      .arg(m_limits.maxFormBytes));
        m_loggedBudget = true;
        addFault(caller, KVPDFContentFault::FormBudget, event.range.location);
        return;
    }
    m_formBytes += cost;

    synthetic(caller, KVPDFContentOp::q);
    // Counting the form's own q before saveBase is taken keeps a Q in the content from undoing it.
    // From a depth of 2 the base becomes 3; if the content leaves two q open the depth is 5, the
    // loop below closes down to 3, and the last Q returns to 2.
    ++m_saveDepth;
    synthetic(caller, KVPDFContentOp::cm, &matrix);
    // A form starts outside any text object, even if the caller is inside one; the caller's state
    // is put back after formEnd.
    const bool callerInText = std::exchange(m_inText, false);
    // The frame refers to data and form and copies neither, so both must outlive run().
    Frame frame{data, &form, resources, caller.depth + 1, m_saveDepth, 0, {}};
    frame.enclosing = caller.enclosing;
    // The nearest dictionary goes to the front because resourcesHolding takes the first match.
    // When the form shares the caller's dictionary nothing is added, since it is searched already.
    if (resources != caller.resources && caller.resources)
        frame.enclosing.insert(frame.enclosing.begin(), caller.resources);
    m_sink.formBegin(event, form);
    run(frame);
    while (m_saveDepth > frame.saveBase) {
        // Missing Q are supplied before formEnd, so sinks count them as part of the form; the
        // fault's offset is the end of the form's decoded data.
        addFault(frame, KVPDFContentFault::UnclosedSave, uint64_t(data.size()));
        synthetic(frame, KVPDFContentOp::Q);
        --m_saveDepth;
    }
    if (m_inText)
        addFault(frame, KVPDFContentFault::UnclosedText, uint64_t(data.size()));
    m_sink.formEnd(event, form);
    m_inText = callerInText;
    synthetic(caller, KVPDFContentOp::Q);
    --m_saveDepth;
}
