// How the annotation's normal appearance meets the page: the blend modes its content paints in,
// read through the content interpreter, and the dictionary's CA.
#include "KVPDFAnnotation.h"
#include "KVPDFContentInterpreter.h"

#include "KVPDFExceptions.h"
#include "KVPDFLazyState.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

namespace {

bool isKnownBlendMode(const QByteArray &name)
{
    static const std::unordered_set<std::string> known{"Normal",   "Compatible", "Multiply",   "Screen",    "Overlay",
                                                       "Darken",   "Lighten",    "ColorDodge", "ColorBurn", "HardLight",
                                                       "SoftLight", "Difference", "Exclusion", "Hue",       "Saturation",
                                                       "Color",    "Luminosity"};
    return known.contains(name.toStdString());
}

QByteArray blendModeOf(const KVPDFObjectPtr &value)
{
    QByteArray name;
    if (auto single = kv_cast<KVPDFObjectName>(value))
        name = single->bytes();
    else if (auto list = kv_cast<KVPDFObjectArray>(value))
        for (size_t i = 0; i < list->count() && name.isEmpty(); ++i)
            if (auto entry = kv_cast<KVPDFObjectName>(list->resolvedObjectAtIndex(i)); entry && isKnownBlendMode(entry->bytes()))
                name = entry->bytes();
    if (!isKnownBlendMode(name))
        return QByteArray();
    return name == "Compatible" ? QByteArray("Normal") : name;
}

// The form data (each form drawn counting KVPDFContentInterpreter::kFormCost more) read to find
// the modes a look paints in: some hundreds of forms.
constexpr uint64_t kLookFormBudget = uint64_t(256) << 10;

// The form's transparency group, or null for a form that is none.
std::shared_ptr<KVPDFObjectDictionary> transparencyGroup(const std::shared_ptr<KVPDFObjectStream> &form)
{
    auto group = form ? kv_cast<KVPDFObjectDictionary>(form->resolvedObjectForKey("Group")) : nullptr;
    return group && group->nameForKey("S") == "Transparency" ? group : nullptr;
}

bool groupFlag(const std::shared_ptr<KVPDFObjectDictionary> &group, const char *key)
{
    auto flag = group ? kv_cast<KVPDFObjectBoolean>(group->resolvedObjectForKey(key)) : nullptr;
    return flag && flag->boolValue();
}

// Follows a look's content and notes the blend mode in force at each thing it paints: what is
// painted before any state sets a mode is painted in Normal. Inside an isolated group every
// part meets the group's own transparent backdrop, not the page; the group then meets the page
// in the mode in force where it is drawn. A knockout group or a soft mask in a
// state makes the look `mixed` whatever its modes: no one mode for the whole look draws them.
class BlendModeSink : public KVPDFContentSink {
public:
    explicit BlendModeSink(bool isolated) : m_modes{"Normal"}, m_isolated{isolated} { }

    std::set<QByteArray> painted;
    bool modeSet = false;
    bool mixed = false;

    void graphicsState(const KVPDFContentEvent &e) override
    {
        if (e.op == KVPDFContentOp::q)
            m_modes.push_back(m_modes.back());
        else if (e.op == KVPDFContentOp::Q && m_modes.size() > 1)
            m_modes.pop_back();
        else if (e.op == KVPDFContentOp::gs)
            if (auto state = kv_cast<KVPDFObjectDictionary>(e.resource("ExtGState", e.name(0)))) {
                if (const QByteArray mode = blendModeOf(state->resolvedObjectForKey("BM")); !mode.isEmpty()) {
                    m_modes.back() = mode;
                    modeSet = true;
                }
                if (kv_cast<KVPDFObjectDictionary>(state->resolvedObjectForKey("SMask")))
                    mixed = true;
            }
    }
    void path(const KVPDFContentEvent &e) override
    {
        if (kvContentOpPaintsPath(e.op))
            paint();
    }
    void textShow(const KVPDFContentEvent &) override { paint(); }
    void shading(const KVPDFContentEvent &) override { paint(); }
    void inlineImage(const KVPDFContentEvent &, const KVPDFInlineImage &) override { paint(); }
    void xobject(const KVPDFContentEvent &, const QByteArray &, const std::shared_ptr<KVPDFObjectStream> &object) override
    {
        if (object && object->dictionary() && object->dictionary()->nameForKey("Subtype") == "Image")
            paint();
    }
    void formBegin(const KVPDFContentEvent &, const std::shared_ptr<KVPDFObjectStream> &form) override
    {
        const std::shared_ptr<KVPDFObjectDictionary> group = transparencyGroup(form);
        const bool isolated = groupFlag(group, "I");
        // The group's result meets what is under it in the mode in force here; a group that is
        // not isolated and drawn in Normal adds nothing its parts do not already show.
        if (group && (isolated || m_modes.back() != "Normal"))
            paint();
        mixed = mixed || groupFlag(group, "K");
        m_groups.push_back(m_isolated);
        m_isolated = m_isolated || isolated;
        // A group's parts start again in Normal (the dispatcher's q around the form keeps the
        // caller's mode for after it).
        if (group)
            m_modes.back() = "Normal";
    }
    void formEnd(const KVPDFContentEvent &, const std::shared_ptr<KVPDFObjectStream> &) override
    {
        if (!m_groups.empty()) {
            m_isolated = m_groups.back();
            m_groups.pop_back();
        }
    }

private:
    // Inside an isolated group a part meets the group, which is drawn as the look is drawn on
    // its own; only the group's result meets the page.
    void paint()
    {
        if (!m_isolated)
            painted.insert(m_modes.back());
    }

    std::vector<QByteArray> m_modes;
    std::vector<bool> m_groups;
    bool m_isolated;
};

// Whether a graphics state of `resources`, or of a form it holds, sets a constant alpha of
// `alpha`: a look its maker faded already by the annotation's CA.
bool setsConstantAlpha(const std::shared_ptr<KVPDFObjectDictionary> &resources, double alpha,
                       std::unordered_set<const KVPDFObject *> &seen, int depth)
{
    if (!resources || depth > 16 || !seen.insert(resources.get()).second)
        return false;
    if (auto states = kv_cast<KVPDFObjectDictionary>(resources->resolvedObjectForKey("ExtGState")))
        for (const QByteArray &key : states->keys())
            if (auto state = kv_cast<KVPDFObjectDictionary>(states->resolvedObjectForKey(key)))
                for (const char *entry : {"ca", "CA"})
                    if (const KVPDFObjectPtr value = state->resolvedObjectForKey(entry);
                        value && (value->objectType() == KVPDFObject::TypeInteger || value->objectType() == KVPDFObject::TypeReal)
                        && std::abs(value->realValue() - alpha) < 0.01)
                        return true;
    if (auto objects = kv_cast<KVPDFObjectDictionary>(resources->resolvedObjectForKey("XObject")))
        for (const QByteArray &key : objects->keys()) {
            auto form = kv_cast<KVPDFObjectStream>(objects->resolvedObjectForKey(key));
            if (form && form->dictionary() && form->dictionary()->nameForKey("Subtype") == "Form"
                && setsConstantAlpha(kv_cast<KVPDFObjectDictionary>(form->resolvedObjectForKey("Resources")), alpha, seen,
                                     depth + 1))
                return true;
        }
    return false;
}

} // namespace

KVPDFAnnotation::Composition KVPDFAnnotation::appearanceComposition() const
{
    Composition composition;
    try {
        if (m_annotDict)
            if (KVPDFObjectPtr alpha = m_annotDict->resolvedObjectForKey("CA");
                alpha && (alpha->objectType() == KVPDFObject::TypeInteger || alpha->objectType() == KVPDFObject::TypeReal)) {
                const double value = alpha->realValue();
                composition.alpha = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0;
            }
        const std::shared_ptr<KVPDFObjectStream> stream = appearanceStream("N");
        if (!stream)
            return composition;
        const QByteArray rawData = stream->rawData();
        {
            std::lock_guard<std::mutex> guard(kvpdf::lazyStateLock(this));
            if (m_compositionRead && m_compositionRead->stream.lock() == stream && m_compositionRead->alpha == composition.alpha
                && m_compositionRead->rawData == rawData)
                return m_compositionRead->composition;
        }
        // Read unlocked, as the look's data is drawn: two readers may both read it, and the
        // result is the same.
        const Composition read = readComposition(stream, composition.alpha);
        std::lock_guard<std::mutex> guard(kvpdf::lazyStateLock(this));
        m_compositionRead = CompositionRead{stream, rawData, composition.alpha, read};
        return read;
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("An appearance's blending could not be read: %1").arg(QString::fromStdString(failure.reason())));
    }
    return composition;
}

KVPDFAnnotation::Composition KVPDFAnnotation::readComposition(const std::shared_ptr<KVPDFObjectStream> &stream,
                                                               double alpha) const
{
    Composition composition;
    composition.alpha = alpha;
    try {
        // A look that fades itself by the dictionary's CA is drawn as it is, as the peer draws
        // every stored look: our own saved shapes carry their colours' alpha in their drawing
        // and CA beside it, and fading them again would show them at the square of their
        // opacity.
        if (composition.alpha < 1.0) {
            std::unordered_set<const KVPDFObject *> visited;
            if (setsConstantAlpha(kv_cast<KVPDFObjectDictionary>(stream->resolvedObjectForKey("Resources")), composition.alpha,
                                  visited, 0))
                composition.alpha = 1.0;
        }
        const std::shared_ptr<KVPDFObjectDictionary> group = transparencyGroup(stream);
        BlendModeSink modes(groupFlag(group, "I"));
        // Forms within forms past a small budget are left unread rather than making a deep
        // look cost seconds to read.
        KVPDFContentInterpreter::Limits limits;
        limits.maxFormBytes = kLookFormBudget;
        KVPDFContentInterpreter interpreter(modes, stream->context(), limits);
        interpreter.interpret(stream->decodedData(), kv_cast<KVPDFObjectDictionary>(stream->resolvedObjectForKey("Resources")));
        for (const QByteArray &mode : modes.painted)
            if (mode != "Normal") {
                composition.blendMode = mode;
                break;
            }
        if (composition.blendMode.isEmpty() && modes.modeSet)
            composition.blendMode = "Normal";
        static const std::unordered_set<std::string> nonSeparable{"Hue", "Saturation", "Color", "Luminosity"};
        composition.mixed = modes.painted.size() > 1 || nonSeparable.contains(composition.blendMode.toStdString()) || modes.mixed
                            || groupFlag(group, "K");
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("An appearance's blending could not be read: %1").arg(QString::fromStdString(failure.reason())));
    }
    return composition;
}
