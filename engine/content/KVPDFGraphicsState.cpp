/*
 * Keeps the graphics and text state up to date while a page's content events arrive. Each sink
 * method of the keeper handles one group of operators and writes to a single current state, which
 * q copies onto a stack and Q takes back. Colour operators first settle a colour space for
 * stroking or non-stroking, and later component operators are read against that stored space. Text
 * positioning works on two matrices, one for the start of the line and one for the running
 * position. Showing text ends in the show handler, which gets the live state and can change it.
 */
#include "KVPDFGraphicsState.h"

#include "KVPDFExceptions.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The order must match the values of KVPDFColorSpace, because colorSpaceForName casts an index
// found here straight to the enum: "Pattern" stands at index 7 and Pattern is 7. A name inserted
// in the middle would shift every family after it.
constexpr std::array<const char *, 11> kFamilies = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray",    "CalRGB", "Lab",
                                                    "ICCBased",   "Pattern",   "Indexed",    "Separation", "DeviceN"};

// Rendering modes, caps and joins are small integers; a huge or non-finite operand must not be
// undefined behaviour when truncated.
int32_t toInt(float value)
{
    // Tested before the clamp, since std::clamp hands a NaN back unchanged. Infinities also become
    // 0 here rather than the nearest limit.
    if (!std::isfinite(value))
        return 0;
    // The limits fit an int32_t, so the cast is defined. It cuts towards zero: 1.9 gives 1 and 5e9
    // gives 1000000.
    return int32_t(std::clamp(value, -1e6f, 1e6f));
}

// The colour a space starts with when it is set: black in its own terms.
KVColor initialColour(KVPDFColorSpace space)
{
    // CMYK black is full K with no other ink, while the RGB and gray forms are all zeros. Families
    // without a case of their own, such as Indexed or Separation, start as gray 0.
    switch (space) {
    case KVPDFColorSpace::DeviceRGB:
    case KVPDFColorSpace::CalRGB:
    case KVPDFColorSpace::Lab: return KVColor::rgb(0, 0, 0);
    case KVPDFColorSpace::DeviceCMYK: return KVColor::cmyk(0, 0, 0, 1);
    default: return KVColor::gray(0);
    }
}

} // namespace

// ---- KVPDFGraphicsState ------------------------------------------------------------------

void KVPDFGraphicsState::handleTd(float tx, float ty)
{
    // The offset goes in front, so it is measured in the line's own scaled units. With a line
    // matrix that scales by 2 and starts at (100, 700), an offset of (10, -5) starts the next line
    // at (120, 690).
    textLineMatrix = QTransform::fromTranslate(tx, ty) * textLineMatrix;
    // Whatever earlier shows added to the text matrix is dropped here, so the new line starts
    // under the start of the old one and not under its end.
    textMatrix = textLineMatrix;
}

void KVPDFGraphicsState::translateTextMatrix(double tx, double ty)
{
    textMatrix = QTransform::fromTranslate(tx, ty) * textMatrix;
}

std::optional<KVPDFColorSpace> KVPDFGraphicsState::colorSpaceForName(QByteArrayView name)
{
    // The comparison is exact and case-sensitive, and the index found is itself the enum value.
    for (size_t k = 0; k < kFamilies.size(); ++k)
        if (name == kFamilies[k])
            return KVPDFColorSpace(k);
    return std::nullopt;
}

bool KVPDFGraphicsState::setColorSpaceName(QByteArrayView name, bool forStroke)
{
    // Changes the space alone and leaves the colour as it was, unlike the keeper's setColorSpace,
    // which also puts in the initial colour.
    const std::optional<KVPDFColorSpace> space = colorSpaceForName(name);
    if (!space)
        return false;
    (forStroke ? strokeColorSpace : nonstrokeColorSpace) = *space;
    return true;
}

std::optional<KVColor> KVPDFGraphicsState::colorFromElements(std::span<const float> elements, KVPDFColorSpace space)
{
    // Must come before the count is looked at: a Separation colour has one tint, where 1 means
    // full ink, and the single-element case would read that as gray 1, which is white.
    if (space == KVPDFColorSpace::Separation)
        return KVColor::gray(0);
    // The count decides and not the space, so three components of an ICCBased space become RGB.
    // Zero elements, as from a pattern name alone, give no colour.
    switch (elements.size()) {
    case 4: return KVColor::cmyk(elements[0], elements[1], elements[2], elements[3]);
    case 3: return KVColor::rgb(elements[0], elements[1], elements[2]);
    case 1: return KVColor::gray(elements[0]);
    default: return std::nullopt;
    }
}

void KVPDFGraphicsState::setStrokeColorFromElements(std::span<const float> elements)
{
    if (std::optional<KVColor> colour = colorFromElements(elements, strokeColorSpace))
        strokeColor = *colour;
}

void KVPDFGraphicsState::setNonstrokeColorFromElements(std::span<const float> elements)
{
    if (std::optional<KVColor> colour = colorFromElements(elements, nonstrokeColorSpace))
        nonstrokeColor = *colour;
}

void KVPDFGraphicsState::setValuesFromDict(KVPDFObjectDictionary &dictionary)
{
    for (const auto &[key, entry] : dictionary.value()) {
        KVPDFObjectPtr value;
        // Resolving may throw for a broken reference. Catching it inside the loop loses that one
        // entry, and the rest of the dictionary still applies.
        try {
            value = entry ? entry->resolvedObject() : nullptr;
        } catch (const FolivoException &) {
            continue;
        }
        if (!kvIsNumber(value))
            continue;
        // The keys differ only by case for the two alphas, so the comparison has to stay
        // case-sensitive.
        if (key == "CA")
            CA = value->realValue();
        else if (key == "ca")
            ca = value->realValue();
        else if (key == "LW")
            lineWidth = value->realValue();
        else if (key == "LC")
            lineCap = toInt(value->realValue());
        else if (key == "LJ")
            lineJoin = toInt(value->realValue());
        else if (key == "ML")
            miterLimit = value->realValue();
    }
}

QString KVPDFGraphicsState::description() const
{
    return QStringLiteral("CTM %1 %2 %3 %4 %5 %6")
        .arg(CTM.m11(), 0, 'f', 6)
        .arg(CTM.m12(), 0, 'f', 6)
        .arg(CTM.m21(), 0, 'f', 6)
        .arg(CTM.m22(), 0, 'f', 6)
        .arg(CTM.dx(), 0, 'f', 6)
        .arg(CTM.dy(), 0, 'f', 6);
}

// ---- KVPDFGraphicsStateKeeper ------------------------------------------------------------

void KVPDFGraphicsStateKeeper::graphicsState(const KVPDFContentEvent &event)
{
    KVPDFGraphicsState &s = m_state;
    switch (event.op) {
    case KVPDFContentOp::q:
        // The whole state is copied. Past the limit only the counter grows, which bounds the
        // memory that a long run of q can take.
        if (m_saved.size() < kMaxSaved)
            m_saved.push_back(m_state);
        else
            ++m_uncopiedSaves;
        break;
    case KVPDFContentOp::Q:
        // The counter comes first because the saves that were not copied are the innermost ones.
        // With 4096 copies and 2 uncopied saves, the next two Q's only lower the counter and the
        // third restores the top copy.
        if (m_uncopiedSaves > 0) {
            --m_uncopiedSaves;
        } else if (!m_saved.empty()) {
            m_state = std::move(m_saved.back());
            m_saved.pop_back();
        }
        break;
    case KVPDFContentOp::cm:
        // The new matrix is applied before the old one: under a CTM that scales by 2, a cm that
        // translates by 10 moves the origin by 20.
        s.CTM = QTransform(event.number(0), event.number(1), event.number(2), event.number(3), event.number(4), event.number(5))
                * s.CTM;
        break;
    case KVPDFContentOp::w: s.lineWidth = event.number(0); break;
    case KVPDFContentOp::J: s.lineCap = toInt(event.number(0)); break;
    case KVPDFContentOp::j: s.lineJoin = toInt(event.number(0)); break;
    case KVPDFContentOp::M: s.miterLimit = event.number(0); break;
    case KVPDFContentOp::d:
        // The phase is changed only together with the array, so an operand that is not an array
        // leaves the old dash pattern whole.
        if (auto array = kv_cast<KVPDFObjectArray>(event.object(0))) {
            s.dashArray.clear();
            for (const KVPDFObjectPtr &element : array->value())
                s.dashArray.push_back(element ? element->realValue() : 0);
            s.dashPhase = event.number(1);
        }
        break;
    case KVPDFContentOp::gs:
        if (auto dictionary = kv_cast<KVPDFObjectDictionary>(event.resource("ExtGState", event.name(0))))
            s.setValuesFromDict(*dictionary);
        break;
    default: break;
    }
}

void KVPDFGraphicsStateKeeper::setColorSpace(const KVPDFContentEvent &event, bool forStroke)
{
    const QByteArray name = event.name(0);
    // Family names are tried before the resources, so a resource that bears a family's name is not
    // consulted.
    std::optional<KVPDFColorSpace> space = KVPDFGraphicsState::colorSpaceForName(name);
    if (!space && !name.isEmpty()) {
        // A resource: a family name, or an array whose first element names the family. An
        // ICC profile counts as its alternate, else as the device space of its component count.
        KVPDFObjectPtr entry = event.resource("ColorSpace", name);
        QByteArray family;
        auto array = kv_cast<KVPDFObjectArray>(entry);
        try {
            if (auto named = kv_cast<KVPDFObjectName>(entry))
                family = named->bytes();
            else if (array && array->count() > 0)
                if (auto first = kv_cast<KVPDFObjectName>(array->value()[0]->resolvedObject()))
                    family = first->bytes();
            // Replaces the family by a simpler one when the profile element is present. An N of 3
            // gives DeviceRGB, 4 gives DeviceCMYK and any other number DeviceGray.
            if (family == "ICCBased" && array && array->count() > 1) {
                auto profile = kv_cast<KVPDFObjectStream>(array->value()[1]->resolvedObject());
                auto dictionary = profile ? profile->dictionary() : nullptr;
                auto alternate = kv_cast<KVPDFObjectName>(dictionary ? dictionary->resolvedObjectForKey("Alternate") : nullptr);
                // Only an Alternate that is a known family name is taken; one given as an array
                // fails the cast, and N decides instead.
                if (alternate && KVPDFGraphicsState::colorSpaceForName(alternate->bytes())) {
                    family = alternate->bytes();
                } else if (KVPDFObjectPtr count = dictionary ? dictionary->resolvedObjectForKey("N") : nullptr; kvIsNumber(count)) {
                    const int64_t n = count->longLongValue();
                    family = n == 3 ? "DeviceRGB" : n == 4 ? "DeviceCMYK" : "DeviceGray";
                } else {
                    // With neither a usable Alternate nor a numeric N the space counts as unknown,
                    // and the current space and colour stay.
                    family.clear();
                }
            }
        } catch (const FolivoException &) {
            family.clear();
        }
        space = KVPDFGraphicsState::colorSpaceForName(family);
    }
    if (!space)
        return;
    (forStroke ? m_state.strokeColorSpace : m_state.nonstrokeColorSpace) = *space;
    // A pattern has no initial colour in components, so the previous colour is kept until scn or
    // SCN gives numbers.
    if (*space != KVPDFColorSpace::Pattern)
        (forStroke ? m_state.strokeColor : m_state.nonstrokeColor) = initialColour(*space);
}

void KVPDFGraphicsStateKeeper::colour(const KVPDFContentEvent &event)
{
    KVPDFGraphicsState &s = m_state;
    switch (event.op) {
    case KVPDFContentOp::G:
    case KVPDFContentOp::g: {
        // The upper-case operator strokes. The space is set along with the colour, so a later sc
        // is not read against an old one: after a Separation space, it would otherwise still give
        // black.
        const bool stroke = event.op == KVPDFContentOp::G;
        (stroke ? s.strokeColorSpace : s.nonstrokeColorSpace) = KVPDFColorSpace::DeviceGray;
        (stroke ? s.strokeColor : s.nonstrokeColor) = KVColor::gray(event.number(0));
        break;
    }
    case KVPDFContentOp::RG:
    case KVPDFContentOp::rg: {
        const bool stroke = event.op == KVPDFContentOp::RG;
        (stroke ? s.strokeColorSpace : s.nonstrokeColorSpace) = KVPDFColorSpace::DeviceRGB;
        (stroke ? s.strokeColor : s.nonstrokeColor) = KVColor::rgb(event.number(0), event.number(1), event.number(2));
        break;
    }
    case KVPDFContentOp::K:
    case KVPDFContentOp::k: {
        const bool stroke = event.op == KVPDFContentOp::K;
        (stroke ? s.strokeColorSpace : s.nonstrokeColorSpace) = KVPDFColorSpace::DeviceCMYK;
        (stroke ? s.strokeColor : s.nonstrokeColor) =
            KVColor::cmyk(event.number(0), event.number(1), event.number(2), event.number(3));
        break;
    }
    case KVPDFContentOp::CS:
    case KVPDFContentOp::cs: setColorSpace(event, event.op == KVPDFContentOp::CS); break;
    case KVPDFContentOp::SC:
    case KVPDFContentOp::SCN:
    case KVPDFContentOp::sc:
    case KVPDFContentOp::scn: {
        // The components; a pattern's name among them is not one.
        std::array<float, 4> elements{};
        // Numbers are packed to the front as names are skipped: "1 0 0 /P1 scn" yields three
        // elements and so red, while "/P1 scn" yields none and leaves the colour alone.
        size_t count = 0;
        for (size_t k = 0; k < event.count() && count < elements.size(); ++k)
            if (event.operands[k].kind == KVPDFContentOperand::Number)
                elements[count++] = event.number(k);
        const std::span<const float> given(elements.data(), count);
        if (event.op == KVPDFContentOp::SC || event.op == KVPDFContentOp::SCN)
            s.setStrokeColorFromElements(given);
        else
            s.setNonstrokeColorFromElements(given);
        break;
    }
    default: break;
    }
}

void KVPDFGraphicsStateKeeper::textObject(const KVPDFContentEvent &event)
{
    // Only the two matrices start afresh; font, spacing and leading carry over from one text
    // object to the next.
    if (event.op == KVPDFContentOp::BT) {
        m_state.textMatrix = QTransform();
        m_state.textLineMatrix = QTransform();
    }
}

void KVPDFGraphicsStateKeeper::textState(const KVPDFContentEvent &event)
{
    KVPDFGraphicsState &s = m_state;
    switch (event.op) {
    case KVPDFContentOp::Tc: s.TcharSpacing = event.number(0); break;
    case KVPDFContentOp::Tw: s.TwordSpacing = event.number(0); break;
    case KVPDFContentOp::Tz: s.setThorizontalScaling(event.number(0)); break;
    case KVPDFContentOp::TL: s.Tleading = event.number(0); break;
    case KVPDFContentOp::Tf:
        // Name, size and resources change together or not at all. The name has to be stored first,
        // since the resource lookup reads it back from the state.
        if (event.isName(0)) {
            s.Tfont = event.name(0);
            s.TfontSize = event.number(1);
            s.TfontResources = event.resourcesHolding("Font", s.Tfont);
        }
        break;
    case KVPDFContentOp::Tr: s.Tmode = toInt(event.number(0)); break;
    case KVPDFContentOp::Ts: s.Trise = event.number(0); break;
    default: break;
    }
}

void KVPDFGraphicsStateKeeper::textPosition(const KVPDFContentEvent &event)
{
    KVPDFGraphicsState &s = m_state;
    switch (event.op) {
    case KVPDFContentOp::Td: s.handleTd(event.number(0), event.number(1)); break;
    case KVPDFContentOp::TD:
        // The leading is the downward distance, hence the sign: "0 -14 TD" sets it to 14, and a
        // following T* moves by -14 again.
        s.Tleading = -event.number(1);
        s.handleTd(event.number(0), event.number(1));
        break;
    case KVPDFContentOp::Tm:
        // Replaces both matrices instead of multiplying, so nothing of the earlier position
        // remains.
        s.textMatrix =
            QTransform(event.number(0), event.number(1), event.number(2), event.number(3), event.number(4), event.number(5));
        s.textLineMatrix = s.textMatrix;
        break;
    case KVPDFContentOp::TStar: s.handleTd(0, -s.Tleading); break;
    default: break;
    }
}

void KVPDFGraphicsStateKeeper::textShow(const KVPDFContentEvent &event)
{
    KVPDFGraphicsState &s = m_state;
    // Spacing and line move must be in place before the handler runs, as it reads them from the
    // state. The spacings stay set for later shows.
    if (event.op == KVPDFContentOp::DoubleQuote) {
        s.TwordSpacing = event.number(0);
        s.TcharSpacing = event.number(1);
    }
    if (event.op == KVPDFContentOp::Quote || event.op == KVPDFContentOp::DoubleQuote)
        s.handleTd(0, -s.Tleading);
    // Calling an empty std::function would throw, so a keeper without a handler stops here.
    if (m_showHandler)
        m_showHandler(event, s);
}
