#pragma once
// Poppler's rasteriser, keeping the colour spaces of a document's ICC profiles for every
// rendering intent the document draws them with.
//
// Poppler keeps the ICC-based colour spaces it parses in a small cache on the output device,
// one entry per profile found first, and reuses an entry only when its transforms were built for
// the intent the graphics state asks for: otherwise it reads the profile again and builds new
// transforms, the costliest step of drawing many pages. A file that draws its images at one
// intent and its strokes at another (`/Perceptual ri` around each image) rebuilt them about a
// hundred times a page, each time the intent changed back.
// This device keeps, for each profile it has seen drawn, a copy of the space poppler built for
// each intent (sharing its transforms: nothing is built twice), and whenever it is called and
// the intent or the profiles in use have changed since it last did, puts the one for the state's
// intent in front of poppler's cache: poppler's next parse of that profile finds it. Poppler
// checks every entry's intent before using it, so an entry put at the wrong moment costs a
// rebuild, never a wrong colour.
// Poppler calls the device nothing between a `ri` and a colour space operator that follows it
// directly: a profile parsed right there, at an intent other than the one it was last put at,
// is still rebuilt by poppler (once per such switch).
// The kArranged profiles seen most recently are kept and put in poppler's cache, one entry each,
// so that no profile's entries for other intents crowd another profile out; more profiles than
// the cache holds, drawn in turn, miss it as they did before.
//
// Threads: one device per imager, used by one thread at a time, as the imager's document.
// Coordinates and pixels are poppler's, unchanged.
#include <Object.h>
#include <SplashOutputDev.h>

#include <memory>
#include <vector>

class GfxColorSpace;
class GfxICCBasedColorSpace;

class JXSplashOutput : public SplashOutputDev {
public:
    // Profiles kept and put in poppler's cache at once: as many as it holds.
    static constexpr size_t kArranged = 5;

    using SplashOutputDev::SplashOutputDev;
    ~JXSplashOutput() override;

    void startPage(int pageNum, GfxState *state, XRef *xref) override;
    void saveState(GfxState *state) override;
    void restoreState(GfxState *state) override;
    void updateAll(GfxState *state) override;
    void updateCTM(GfxState *state, double m11, double m12, double m21, double m22, double m31, double m32) override;
    void updateLineDash(GfxState *state) override;
    void updateFlatness(GfxState *state) override;
    void updateLineWidth(GfxState *state) override;
    void updateFillColorSpace(GfxState *state) override;
    void updateStrokeColorSpace(GfxState *state) override;
    void updateFillColor(GfxState *state) override;
    void updateStrokeColor(GfxState *state) override;
    void updateBlendMode(GfxState *state) override;
    void updateFillOpacity(GfxState *state) override;
    void updateStrokeOpacity(GfxState *state) override;
    void updateFont(GfxState *state) override;
    void stroke(GfxState *state) override;
    void fill(GfxState *state) override;
    void eoFill(GfxState *state) override;
    void clip(GfxState *state) override;
    void eoClip(GfxState *state) override;
    void beginTextObject(GfxState *state) override;
    void endTextObject(GfxState *state) override;
    void drawImageMask(GfxState *state, Object *ref, Stream *str, int width, int height, bool invert, bool interpolate,
                       bool inlineImg) override;
    void drawImage(GfxState *state, Object *ref, Stream *str, int width, int height, GfxImageColorMap *colorMap, bool interpolate,
                   const int *maskColors, bool inlineImg) override;
    void drawMaskedImage(GfxState *state, Object *ref, Stream *str, int width, int height, GfxImageColorMap *colorMap,
                         bool interpolate, Stream *maskStr, int maskWidth, int maskHeight, bool maskInvert,
                         bool maskInterpolate) override;
    void drawSoftMaskedImage(GfxState *state, Object *ref, Stream *str, int width, int height, GfxImageColorMap *colorMap,
                             bool interpolate, Stream *maskStr, int maskWidth, int maskHeight, GfxImageColorMap *maskColorMap,
                             bool maskInterpolate) override;
    void beginTransparencyGroup(GfxState *state, const double *bbox, GfxColorSpace *blendingColorSpace, bool isolated,
                                bool knockout, bool forSoftMask) override;
    void endTransparencyGroup(GfxState *state) override;
    void paintTransparencyGroup(GfxState *state, const double *bbox) override;
    void clearSoftMask(GfxState *state) override;

private:
    // A profile seen drawn, and poppler's spaces of it by intent.
    struct Profile {
        Ref ref;
        std::vector<std::unique_ptr<GfxICCBasedColorSpace>> spaces;
    };

    // Puts the kept spaces for the state's intent in front of poppler's cache, when the intent
    // or what was seen changed since the last time.
    void keepIntent(GfxState *state)
    {
        if (!m_recent.empty())
            arrange(state);
    }
    void arrange(GfxState *state);
    // Keeps the ICC-based spaces `space` draws with (through an index, a separation's or a
    // pattern's underlying space too) and notes their profiles as the most recent.
    void see(GfxColorSpace *space);
    void seeProfile(GfxICCBasedColorSpace *space);
    Profile *profile(Ref ref);

    // Profiles seen, most recent first, at most kArranged: one that falls out is let go with its
    // transforms, as poppler's cache lets its entries go, so that a file of many profiles holds
    // no more of them than before.
    std::vector<std::unique_ptr<Profile>> m_recent;
    int m_arrangedIntent = -1;
    // Something seen since the last arrangement that it lacks.
    bool m_stale = false;
};
