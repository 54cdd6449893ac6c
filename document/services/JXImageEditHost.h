#pragma once
// What an image imprint's edits need from the document view that shows it, without knowing
// widgets: the window's transparency sheet, its image information panel, the shared image edit
// panel, and the view's undoable image change. The view (through JXEditorHost::imageEditHost)
// and the panels implement these; the imprint drives them (JXFolivoImprint_imageedit.cpp).
//
// Order of calls, as the imprint makes them:
// - transparency and image information sheets (JXBaseImagePanel): for the information sheet
//   first setSizeInPicas and setNoOfBytes; then setImageRep, beginSheet; when the sheet ends
//   the panel calls the callback it was given with its return code (0 cancelled, 1 confirmed),
//   and the imprint then takes getAndReleaseImageRep and, for 0, close(); for 1, scaleToFit()
//   and the change.
// - edit panel: setSizeInPicas on the information panel; then, for a bitmap, setHidesOnDeactivate,
//   setDataSource (during which the panel may call setImage at once: the imprint ignores that
//   first call), setFrameOrigin, orderFront. The panel sends every edited picture to its data
//   source's setImage; resignViews detaches it (setDataSource null) and closes it.
//
// Ownership: the host owns its panels; a panel holds its data source weakly (an imprint can be
// deleted while the panel shows it). Pictures travel as shared pointers: the transparency sheet
// hands back the very picture it was given when it made nothing new, and the imprint tells an
// unchanged picture by that identity. Threads: the main thread only.
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

class JXFolivoImprint;
class KVImageRep;
struct JXFolivoFilterRecipe;

// A sheet over one picture of an image imprint, whose result the imprint reads when it ends:
// the transparency sheet and the image information sheet.
class JXBaseImagePanel {
public:
    virtual ~JXBaseImagePanel() = default;
    // The picture to work on (the imprint's editing bitmap, or its PDF picture).
    virtual void setImageRep(const std::shared_ptr<const KVImageRep> &rep) = 0;
    // Runs as a sheet on the view's window; `didEnd` is called once, with the return code.
    virtual void beginSheet(std::function<void(int returnCode)> didEnd) = 0;
    // The result, and the panel lets go of its pictures. The picture given to setImageRep
    // itself when the panel made nothing new.
    virtual std::shared_ptr<const KVImageRep> getAndReleaseImageRep() = 0;
    // Whether the result keeps the given picture's size in points.
    virtual bool scaleToFit() const = 0;
    virtual void close() = 0;
};

// The sheet that reduces or crops a picture, showing the result's size, resolution and an
// estimate of its bytes.
class JXImageInfoPanel : public JXBaseImagePanel {
public:
    // Width and height in points of the imprint's unrotated box.
    virtual void setSizeInPicas(QSizeF size) = 0;
    // The stored picture's bytes, the base of the size estimate.
    virtual void setNoOfBytes(uint64_t bytes) = 0;
};

// The shared panel of pixel edits (rotate, adjust colours, ...) over one imprint at a time.
class JXImageEditPanel {
public:
    virtual ~JXImageEditPanel() = default;
    virtual void setHidesOnDeactivate(bool hides) = 0;
    // The imprint whose picture (JXFolivoImprint::image) the panel edits; null detaches it.
    virtual void setDataSource(const std::shared_ptr<JXFolivoImprint> &imprint) = 0;
    virtual std::shared_ptr<JXFolivoImprint> dataSource() const = 0;
    virtual void setFrameOrigin(QPointF origin) = 0;
    virtual void orderFront() = 0;
    virtual bool isVisible() const = 0;
    virtual void close() = 0;
};

class JXImageEditHost {
public:
    virtual ~JXImageEditHost() = default;
    // Null when the window has none.
    virtual JXBaseImagePanel *transparencyPanel() = 0;
    virtual JXImageInfoPanel *imageInfoPanel() = 0;
    virtual JXImageEditPanel *imageEditPanel() = 0;
    // The undoable replacement of `imprint`'s picture by `rep`, its box becoming `bounds`
    // (unrotated) when that differs; `filter` names the colour filter applied with it, empty for
    // none. It ends in the imprint's setImageRep.
    virtual void changeImageRepForImprint(const std::shared_ptr<JXFolivoImprint> &imprint,
                                          const std::shared_ptr<const KVImageRep> &rep, const QRectF &bounds,
                                          const QString &filter) = 0;
    // The same change with the filter given as a recipe rather than by name (a recompression
    // worked out for this picture alone). False, with nothing changed, from a host that cannot
    // run recipes: the caller then refuses rather than store the picture unfiltered.
    virtual bool changeImageRepForImprintWithRecipe(const std::shared_ptr<JXFolivoImprint> & /*imprint*/,
                                                    const std::shared_ptr<const KVImageRep> & /*rep*/, const QRectF & /*bounds*/,
                                                    const JXFolivoFilterRecipe & /*recipe*/)
    {
        return false;
    }
};
