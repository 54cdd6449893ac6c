#pragma once
// The rules of the image information sheet, without widgets: JXImageInfoRules holds what the
// sheet's controls show (result size, resolution, estimated kilobytes, slider, unit, check boxes)
// and JXImageEditRules the preview's crop selection and the picture the sheet hands back. The
// sheet (JXImageInfoSheet) and its preview (JXImageInfoEditView) forward the user's actions here
// and show what these answer; tests drive them directly.
//
// Units. Resolutions are held in pixels per point (1/72 inch) in single precision; a pixels per
// inch display is that × 72, per centimetre × 28.346, truncated. Image coordinates are the
// picture's pixels (its points for a PDF picture), origin at its bottom-left corner, y up.
//
// The result (JXImageEditRules::imageRep): the selection clipped to the picture cut out (a
// bitmap's pixels at its own resolution, clear pixels kept; a PDF picture stays vector), then,
// below 100 %, scaled by the percentage (a bitmap redrawn to round(pixels × k), at least one
// pixel each way). The picture itself when nothing is selected at 100 %, and when the clipped
// selection holds no whole pixel: the sheet never hands back an empty picture.
//
// Bad input: a null picture shows nothing and answers null; a size in points of zero shows the
// pixel size only; an estimate over a picture of no area shows 0. The size estimate is counted
// in 64 bits, so a picture of several gigabytes shows its true size. Nothing throws.
// Threads: one thread's (the GUI thread's).
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <memory>

class JXImageInfoRules;
class KVImageRep;

class JXImageEditRules {
public:
    // Starts a picture: percentage 100, no selection, both check boxes' flags off.
    void setImageRep(std::shared_ptr<const KVImageRep> rep);
    const std::shared_ptr<const KVImageRep> &picture() const { return m_picture; }
    // The picture's extent in image units: pixels, or points for a PDF picture.
    QSizeF imageUnits() const { return m_units; }
    // The picture's size in points.
    QSizeF sizeInPoints() const { return m_points; }

    // The panel reported to; it is told the true selected size at once.
    void setImageInfoPanel(JXImageInfoRules *panel);
    void setKPercent(int percent);
    int kPercent() const { return m_kPercent; }
    void setScaleToFit(bool scale);
    bool scaleToFit() const { return m_scaleToFit; }
    // Stores the flag; with a selection, re-shapes it at once.
    void cropProportionally(bool proportional);
    bool wasProportional() const { return m_wasProportional; }

    // True when a selection was cleared.
    bool clearSelection();
    bool hasSelection() const { return m_hasSelection; }
    QRectF selectionRect() const { return m_selectionRect; }
    bool isDragging() const { return m_isDragging; }
    bool mouseIsDown() const { return m_mouseIsDown; }
    // The preview shows the result: scale to fit with the mouse up.
    bool previewMode() const { return m_scaleToFit && !m_mouseIsDown; }

    // |percent| ÷ 100; a percentage of 0 counts as 0.01, so the factor is never 0.
    float scalingK() const;
    // The picture's extent, cut to the selection when there is one.
    QRectF selectedRectIntersect() const;
    QSizeF trueSelectedSize() const { return selectedRectIntersect().size(); }
    QSizeF scaledSelectedSize() const;

    // Image to widget pixels for a preview of `viewSize`: the picture fitted, shrunk by the
    // percentage outside preview mode.
    QTransform drawingTransform(QSizeF viewSize) const;

    // The mouse, in image coordinates.
    void mouseDown(QPointF point, bool shift);
    void mouseDragged(QPointF point, bool shift);
    void mouseUp(QPointF point, bool shift);
    void flagsChanged(bool shift);

    // The result (see the header); null without a picture.
    std::shared_ptr<const KVImageRep> imageRep() const;
    // The result, given the picture's size in points with scale to fit; then the picture is let go.
    std::shared_ptr<const KVImageRep> getAndReleaseImageRep();

    // Called after every change the preview shows.
    std::function<void()> changed;

private:
    void mouseDraggedUpdate(bool proportional, QPointF point);
    void redisplay(bool reportProportional);

    std::shared_ptr<const KVImageRep> m_picture;
    QSizeF m_units;
    QSizeF m_points;
    JXImageInfoRules *m_panel = nullptr;
    bool m_hasSelection = false;
    bool m_mouseIsDown = false;
    bool m_scaleToFit = false;
    bool m_cropProportionally = false;
    bool m_wasProportional = false;
    bool m_isDragging = false;
    QPointF m_downMouse;
    QPointF m_origin;
    QPointF m_lastMouseDrag;
    QPointF m_lastMousePosition;
    QPointF m_dragOffset;
    QRectF m_selectionRect;
    int m_kPercent = 100;
};

class JXImageInfoRules {
public:
    enum Unit { PixelsPerInch = 0, PixelsPerCm = 1 };
    static constexpr float kPointsPerInch = 72.0f;
    static constexpr float kPointsPerCm = 28.346f;

    JXImageInfoRules();
    JXImageInfoRules(const JXImageInfoRules &) = delete;
    JXImageInfoRules &operator=(const JXImageInfoRules &) = delete;

    JXImageEditRules &editView() { return m_edit; }

    void setSizeInPicas(QSizeF size) { m_sizeInPicas = size; }
    // Starts a picture: unit, slider and check boxes reset, the whole picture shown.
    void setImageRep(std::shared_ptr<const KVImageRep> rep);
    void setNoOfBytes(uint64_t bytes);

    // What the edit view reports.
    void setImageSize(QSizeF size);
    void setPixelsPerPica(float pixelsPerPoint);
    void setWasProportional(bool proportional) { m_cropProportionallyChecked = proportional; }

    // The controls' actions.
    void changedKSlider(int percent);
    void setDotsUnits(Unit unit);
    void scaleCheck(bool on);
    void cropProportionallyCheck(bool on);
    // True when the sheet ends (return code 0); false when only a selection was cleared.
    bool cancel();

    // The displayed resolution in pixels per point, and the initial one a displayed unit lower.
    float resolution() const;
    float adjustedMinus1PixelsPerPica() const;
    bool scaleToFit() const { return m_scaleChecked; }
    std::shared_ptr<const KVImageRep> getAndReleaseImageRep() { return m_edit.getAndReleaseImageRep(); }

    // The controls' contents.
    int widthField() const { return m_widthField; }
    int heightField() const { return m_heightField; }
    int resolutionField() const { return m_resolutionField; }
    long long kField() const { return m_kField; }
    int kSlider() const { return m_kSlider; }
    Unit unit() const { return m_unit; }
    bool scaleChecked() const { return m_scaleChecked; }
    bool cropProportionallyChecked() const { return m_cropProportionallyChecked; }

    // Called after any control's content changed.
    std::function<void()> changed;

private:
    void refreshEstimate();
    float unitFactor() const { return m_unit == PixelsPerCm ? kPointsPerCm : kPointsPerInch; }
    void notify() const
    {
        if (changed)
            changed();
    }

    JXImageEditRules m_edit;
    QSizeF m_sizeInPicas;
    QSizeF m_lastImageSize;
    QSizeF m_originalImageSize;
    bool m_hasInitialPixelsPerPica = false;
    float m_initialPixelsPerPica = 0;
    uint64_t m_noOfBytes = 0;

    int m_widthField = 0;
    int m_heightField = 0;
    int m_resolutionField = 0;
    long long m_kField = 0;
    int m_kSlider = 100;
    Unit m_unit = PixelsPerInch;
    bool m_scaleChecked = false;
    bool m_cropProportionallyChecked = false;
};
