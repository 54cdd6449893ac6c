#pragma once
// The crop strip: while the user adjusts the crop rectangle (the document view's selection
// rectangle, started on the object's bounds by toolbarCrop) over one selected image object, it
// offers Crop, Crop and Scale to Fit, and Cancel. Cropping replaces the object's picture by the
// part inside the rectangle in one undoable step ("Edit Image") and closes the strip; with scale
// to fit the cropped picture grows until it fills the old box in one direction, centred.
//
// The strip checks nothing itself: the crop command shows it only for one selected image on an
// edited page. A crop the picture refuses (an empty rectangle, one beside the picture) beeps
// and leaves the strip open to try again; nothing changes.
//
// Ownership: the scroll view owns it (cropImageOverlay). Threads: the main thread only.
#include "JXImageOverlayStrip.h"

class QPushButton;

class JXCropImageOverlay : public JXImageOverlayStrip {
    Q_OBJECT
public:
    explicit JXCropImageOverlay(QWidget *parent = nullptr);

    // Shows the strip for `view`; the page number is not used.
    void addTo(JXFolivoDocDisplay *view, long pageNo);
    void crop() { doCrop(false); }
    void cropAndScaleToFit() { doCrop(true); }
    // True when the crop was made (and the strip closed).
    bool doCrop(bool scaleToFit);

    QPushButton *cropButton() const { return m_crop; }
    QPushButton *scaleToFitButton() const { return m_scaleToFit; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QPushButton *m_crop = nullptr;
    QPushButton *m_scaleToFit = nullptr;
    QPushButton *m_cancel = nullptr;
};
