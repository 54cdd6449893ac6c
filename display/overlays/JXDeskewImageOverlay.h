#pragma once
// The deskew and adjust strip: three sliders (skew, exposure, contrast; 0 is no change) and Reset,
// Cancel, Apply to Document and Apply. While it is shown the document view draws the chosen image
// objects adjusted over their pictures, a live preview that follows the sliders; applying
// replaces the pictures (JXFolivoImageAdjust) of one image object, every image object of the
// page, or every image object of the document, as the strip base's apply runner chooses them.
//
// Which objects: one selected object is the one previewed and changed, but only when it is an
// image object; a text box, field or note selected under the strip is neither previewed nor
// changed (Apply beeps). Otherwise every image object of the page being edited.
//
// Lifecycle: as the other image strips, except that a change of selection or tool leaves this
// one shown (the preview then follows the new selection). The slider values stay from one
// showing to the next until Reset.
//
// Sliders run over -100...100 in steps of 1 (10 a page), read as -1...1.
//
// Ownership: the scroll view owns it (deskewImageOverlay); the document view it is registered with
// holds it unowned (setDeskewImageOverlay) and the strip takes itself off that view when it goes.
// Threads: the main thread only.
#include "JXFolivoImageAdjust.h"
#include "JXImageOverlayStrip.h"
#include "JXSelectionLayerSources.h"

#include <QPointer>

#include <memory>

class JXFolivoImprint;
class QPushButton;
class QSlider;

class JXDeskewImageOverlay : public JXImageOverlayStrip, public JXSelectionOverlay {
    Q_OBJECT
public:
    static constexpr int kSliderRange = 100;

    explicit JXDeskewImageOverlay(QWidget *parent = nullptr);
    ~JXDeskewImageOverlay() override;

    // Shows the strip for `view` and has the view draw its preview; the page number is not used.
    void addTo(JXFolivoDocDisplay *view, long pageNo);

    // The sliders read as the adjustment's values, and the contrast factor they give.
    JXFolivoImageAdjust::Values values() const;
    float contrast() const;
    // A slider moved: the view redraws its preview.
    void changedValue();
    // All three sliders back to 0, and the preview with them.
    void reset();

    // The image objects previewed now, in drawing order (see the header).
    std::vector<std::shared_ptr<JXFolivoImprint>> previewedImprints() const;

    // JXSelectionOverlay: the preview, in the current page's coordinates.
    bool overlayShown() const override;
    void drawSelection(QPainter &painter) override;
    // One object's preview over its picture.
    void draw(QPainter &painter, const std::shared_ptr<JXFolivoImprint> &imprint);
    const JXFolivoImageAdjustPreview &preview() const { return m_preview; }

    QSlider *skewSlider() const { return m_skew; }
    QSlider *exposureSlider() const { return m_exposure; }
    QSlider *contrastSlider() const { return m_contrast; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *applyToDocumentButton() const { return m_applyToDocument; }
    QPushButton *applyButton() const { return m_apply; }

protected:
    // One picture turned and adjusted, handed back with the same bounds and no filter as one
    // undoable "Edit Image". False, counted as skipped, with the reason in *error.
    bool applyToImprint(const std::shared_ptr<JXFolivoImprint> &picture, QString *error) override;
    // Clicks on the strip stop here, never reaching the views under it.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QSlider *m_skew = nullptr;
    QSlider *m_exposure = nullptr;
    QSlider *m_contrast = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_applyToDocument = nullptr;
    QPushButton *m_apply = nullptr;
    // The view that draws this strip's preview, kept to take the strip off it when it goes.
    QPointer<JXFolivoDocDisplay> m_registeredWith;
    JXFolivoImageAdjustPreview m_preview;
};
