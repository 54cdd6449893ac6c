/*
 * Reorders poppler's cache of ICC-based colour spaces so that the one built for the current
 * rendering intent is found first. Control comes in through the overridden device calls: the base
 * class does its work, calls that bring a colour space hand it to see, and keepIntent runs last.
 * see unwraps nested spaces and seeProfile keeps one copy per profile and intent in m_recent;
 * arrange puts those copies back into the cache. m_stale and m_arrangedIntent join the two halves:
 * seeProfile raises the flag, and arrange returns at once unless the flag is up or the intent has
 * moved.
 */
#include "JXSplashOutput.h"

#include <GfxState.h>

#include <algorithm>

namespace {

// The intent a space's transforms were built for, as poppler's cache compares it. Poppler keeps
// the reading private; naming it in an explicit instantiation is the one way allowed to reach
// it without poppler's help.
int intentOf(GfxICCBasedColorSpace &space);

template <int (GfxICCBasedColorSpace::*read)()>
struct IntentReader {
    // A friend defined in the class body belongs to the enclosing namespace, so instantiating the
    // template gives the intentOf declared above its body. A second instantiation with another
    // member would define intentOf twice and not compile.
    friend int intentOf(GfxICCBasedColorSpace &space) { return (space.*read)(); }
};
template struct IntentReader<&GfxICCBasedColorSpace::getIntent>;

} // namespace

// Defaulted here because destroying the kept unique_ptrs needs the full GfxICCBasedColorSpace,
// which the header only forward-declares.
JXSplashOutput::~JXSplashOutput() = default;

// Finding a profile also makes it the most recent, so a lookup changes the order in which
// seeProfile drops profiles. The pointer returned stays good while the vector shifts, since each
// Profile is allocated on its own, but not once its entry is popped.
JXSplashOutput::Profile *JXSplashOutput::profile(Ref ref)
{
    const auto at = std::find_if(m_recent.begin(), m_recent.end(), [ref](const auto &known) { return known->ref == ref; });
    if (at == m_recent.end())
        return nullptr;
    // Moves one entry to the front and keeps the order of the rest: with [A, B, C, D] and C found,
    // the result is [C, A, B, D].
    std::rotate(m_recent.begin(), at, at + 1);
    return m_recent.front().get();
}

// Example: m_recent is [A, B], A kept at intents 0 and 1, B at 0 only. On a switch from 0 to 1, B
// comes first and has no copy to put; then A's copy for 1 goes in front of A's entry for 0, and
// the next lookup of A meets it first.
void JXSplashOutput::arrange(GfxState *state)
{
    const int intent = state->getCmsRenderingIntent();
    // Keeps the check cheap enough to run after every overridden call. The first profile seen
    // raises m_stale, so the first arrangement runs whatever m_arrangedIntent starts as.
    if (intent == m_arrangedIntent && !m_stale)
        return;
    PopplerCache<Ref, GfxICCBasedColorSpace> *cache = getIccColorSpaceCache();
    // The least recent first, so that the most recent ends in front; a lookup moves the entry
    // it finds to the front as a put does.
    for (auto it = m_recent.rbegin(); it != m_recent.rend(); ++it) {
        Profile &known = **it;
        GfxICCBasedColorSpace *first = cache->lookup(known.ref);
        // An entry already at this intent needs no put; another would only take up a place in the
        // cache.
        if (first && intentOf(*first) == intent)
            continue;
        const auto kept = std::find_if(known.spaces.begin(), known.spaces.end(),
                                       [intent](const auto &space) { return intentOf(*space) == intent; });
        // Never drawn at this intent: poppler's own entry stays where it is.
        if (kept != known.spaces.end())
            cache->put(known.ref, static_cast<GfxICCBasedColorSpace *>((*kept)->copy()));
    }
    // Recorded even when some profile had no copy for this intent: once seeProfile keeps one, it
    // raises m_stale and the arrangement runs again.
    m_arrangedIntent = intent;
    m_stale = false;
}

void JXSplashOutput::see(GfxColorSpace *space)
{
    // Spaces nest a few levels at most (an index over a separation over an ICC profile).
    for (int depth = 0; space && depth < 4; ++depth) {
        // Each turn strips one layer: an index over a separation over an ICC profile reaches
        // seeProfile on the third turn. A null inner space ends the loop.
        switch (space->getMode()) {
        case csICCBased:
            seeProfile(static_cast<GfxICCBasedColorSpace *>(space));
            return;
        case csIndexed: space = static_cast<GfxIndexedColorSpace *>(space)->getBase(); break;
        case csSeparation: space = static_cast<GfxSeparationColorSpace *>(space)->getAlt(); break;
        case csDeviceN: space = static_cast<GfxDeviceNColorSpace *>(space)->getAlt(); break;
        case csPattern: space = static_cast<GfxPatternColorSpace *>(space)->getUnder(); break;
        default: return;
        }
    }
}

void JXSplashOutput::seeProfile(GfxICCBasedColorSpace *space)
{
    const Ref ref = space->getRef();
    // A space of no stream of its own (a default space) is not in poppler's cache.
    if (ref == Ref::INVALID())
        return;
    // Now the most recent.
    Profile *known = profile(ref);
    if (!known) {
        // Testing for equality is enough, as profiles are added one at a time and the oldest goes
        // before the new one enters.
        if (m_recent.size() == kArranged)
            m_recent.pop_back();
        m_recent.insert(m_recent.begin(), std::make_unique<Profile>());
        known = m_recent.front().get();
        known->ref = ref;
        m_stale = true;
    }
    const int intent = intentOf(*space);
    // Keeps at most one copy per intent. When this intent is already kept, the other branch checks
    // the cache instead, and its lookup also moves the profile's entry to the front there,
    // matching its move in m_recent.
    if (std::none_of(known->spaces.begin(), known->spaces.end(), [intent](const auto &kept) { return intentOf(*kept) == intent; })) {
        // A copy shares the parsed space's transforms.
        known->spaces.emplace_back(static_cast<GfxICCBasedColorSpace *>(space->copy()));
        m_stale = true;
    } else if (GfxICCBasedColorSpace *first = getIccColorSpaceCache()->lookup(ref);
               !first || std::none_of(known->spaces.begin(), known->spaces.end(), [first](const auto &kept) {
                   // Compares the profile objects, not the intents: a rebuilt space can have the
                   // same intent as a kept one and still be a new entry.
                   return kept->getProfile() == first->getProfile();
               })) {
        // Poppler built this profile again (its intent changed where this device was not
        // called): the new entry pushed one of the arranged ones towards the end of its cache.
        // Every space poppler builds opens the profile afresh; copies share it.
        m_stale = true;
    }
}

void JXSplashOutput::startPage(int pageNum, GfxState *state, XRef *xref)
{
    SplashOutputDev::startPage(pageNum, state, xref);
    // Comes after the base call here and in the overrides below, so the cache is left arranged for
    // whatever poppler parses next.
    keepIntent(state);
}

void JXSplashOutput::saveState(GfxState *state)
{
    SplashOutputDev::saveState(state);
    keepIntent(state);
}

void JXSplashOutput::restoreState(GfxState *state)
{
    SplashOutputDev::restoreState(state);
    // Restoring can bring back an earlier intent without any `ri` operator, since the intent is
    // part of the graphics state.
    keepIntent(state);
}

void JXSplashOutput::updateAll(GfxState *state)
{
    SplashOutputDev::updateAll(state);
    keepIntent(state);
}

void JXSplashOutput::updateCTM(GfxState *state, double m11, double m12, double m21, double m22, double m31, double m32)
{
    SplashOutputDev::updateCTM(state, m11, m12, m21, m22, m31, m32);
    keepIntent(state);
}

void JXSplashOutput::updateLineDash(GfxState *state)
{
    SplashOutputDev::updateLineDash(state);
    keepIntent(state);
}

void JXSplashOutput::updateFlatness(GfxState *state)
{
    SplashOutputDev::updateFlatness(state);
    keepIntent(state);
}

void JXSplashOutput::updateLineWidth(GfxState *state)
{
    SplashOutputDev::updateLineWidth(state);
    keepIntent(state);
}

void JXSplashOutput::updateFillColorSpace(GfxState *state)
{
    SplashOutputDev::updateFillColorSpace(state);
    // Must precede keepIntent, so that a space seen for the first time is arranged within the same
    // call.
    see(state->getFillColorSpace());
    keepIntent(state);
}

void JXSplashOutput::updateStrokeColorSpace(GfxState *state)
{
    SplashOutputDev::updateStrokeColorSpace(state);
    see(state->getStrokeColorSpace());
    keepIntent(state);
}

void JXSplashOutput::updateFillColor(GfxState *state)
{
    SplashOutputDev::updateFillColor(state);
    keepIntent(state);
}

void JXSplashOutput::updateStrokeColor(GfxState *state)
{
    SplashOutputDev::updateStrokeColor(state);
    keepIntent(state);
}

void JXSplashOutput::updateBlendMode(GfxState *state)
{
    SplashOutputDev::updateBlendMode(state);
    keepIntent(state);
}

void JXSplashOutput::updateFillOpacity(GfxState *state)
{
    SplashOutputDev::updateFillOpacity(state);
    keepIntent(state);
}

void JXSplashOutput::updateStrokeOpacity(GfxState *state)
{
    SplashOutputDev::updateStrokeOpacity(state);
    keepIntent(state);
}

void JXSplashOutput::updateFont(GfxState *state)
{
    SplashOutputDev::updateFont(state);
    keepIntent(state);
}

void JXSplashOutput::stroke(GfxState *state)
{
    SplashOutputDev::stroke(state);
    keepIntent(state);
}

void JXSplashOutput::fill(GfxState *state)
{
    SplashOutputDev::fill(state);
    keepIntent(state);
}

void JXSplashOutput::eoFill(GfxState *state)
{
    SplashOutputDev::eoFill(state);
    keepIntent(state);
}

void JXSplashOutput::clip(GfxState *state)
{
    SplashOutputDev::clip(state);
    // Clipping uses no colour, but it may be the last call between a `ri` and an image whose space
    // poppler is about to parse.
    keepIntent(state);
}

void JXSplashOutput::eoClip(GfxState *state)
{
    SplashOutputDev::eoClip(state);
    keepIntent(state);
}

void JXSplashOutput::beginTextObject(GfxState *state)
{
    SplashOutputDev::beginTextObject(state);
    keepIntent(state);
}

void JXSplashOutput::endTextObject(GfxState *state)
{
    SplashOutputDev::endTextObject(state);
    keepIntent(state);
}

void JXSplashOutput::drawImageMask(GfxState *state, Object *ref, Stream *str, int width, int height, bool invert, bool interpolate,
                                   bool inlineImg)
{
    SplashOutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
    // A stencil mask is painted in the current fill colour and has no colour map, so there is no
    // space to see.
    keepIntent(state);
}

void JXSplashOutput::drawImage(GfxState *state, Object *ref, Stream *str, int width, int height, GfxImageColorMap *colorMap,
                               bool interpolate, const int *maskColors, bool inlineImg)
{
    // An image's space arrives only with its colour map, not through the fill or stroke colour
    // space calls.
    see(colorMap->getColorSpace());
    SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
    keepIntent(state);
}

void JXSplashOutput::drawMaskedImage(GfxState *state, Object *ref, Stream *str, int width, int height, GfxImageColorMap *colorMap,
                                     bool interpolate, Stream *maskStr, int maskWidth, int maskHeight, bool maskInvert,
                                     bool maskInterpolate)
{
    see(colorMap->getColorSpace());
    SplashOutputDev::drawMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr, maskWidth, maskHeight, maskInvert,
                                     maskInterpolate);
    keepIntent(state);
}

void JXSplashOutput::drawSoftMaskedImage(GfxState *state, Object *ref, Stream *str, int width, int height,
                                         GfxImageColorMap *colorMap, bool interpolate, Stream *maskStr, int maskWidth,
                                         int maskHeight, GfxImageColorMap *maskColorMap, bool maskInterpolate)
{
    see(colorMap->getColorSpace());
    // The soft mask can have an ICC profile of its own; the map is tested because it is
    // dereferenced here.
    if (maskColorMap)
        see(maskColorMap->getColorSpace());
    SplashOutputDev::drawSoftMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr, maskWidth, maskHeight,
                                         maskColorMap, maskInterpolate);
    keepIntent(state);
}

void JXSplashOutput::beginTransparencyGroup(GfxState *state, const double *bbox, GfxColorSpace *blendingColorSpace, bool isolated,
                                            bool knockout, bool forSoftMask)
{
    // May be null when the group names no blending space; see then does nothing.
    see(blendingColorSpace);
    SplashOutputDev::beginTransparencyGroup(state, bbox, blendingColorSpace, isolated, knockout, forSoftMask);
    keepIntent(state);
}

void JXSplashOutput::endTransparencyGroup(GfxState *state)
{
    SplashOutputDev::endTransparencyGroup(state);
    // Ending or painting a group and clearing a soft mask hand over no colour space, so only the
    // intent check is needed from here on.
    keepIntent(state);
}

void JXSplashOutput::paintTransparencyGroup(GfxState *state, const double *bbox)
{
    SplashOutputDev::paintTransparencyGroup(state, bbox);
    keepIntent(state);
}

void JXSplashOutput::clearSoftMask(GfxState *state)
{
    SplashOutputDev::clearSoftMask(state);
    keepIntent(state);
}
