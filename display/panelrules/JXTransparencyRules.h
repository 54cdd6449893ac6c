#pragma once
// The rules of the transparency sheet, without widgets: the picture fitted into the preview, the
// colour picked with the eye dropper, the tolerance, and the picture the sheet hands back. The
// sheet (JXTransparencyPanel) and its preview (JXTransparencyEditView) only forward the user's
// clicks and slider moves here and draw what it answers; tests drive it directly.
//
// Coordinates. Image coordinates are the picture's size in points with the origin at its
// bottom-left corner (y up). Widget coordinates are the preview's pixels, y down, (0, 0) its
// top left. drawingTransform maps image to widget coordinates; its inverse maps a click back.
//
// Pixels. The working copy is an RGBA copy (8 bits a sample, not premultiplied) of the given
// bitmap, made once per picture and never changed. Every pick or tolerance change makes one
// fresh copy of it and makes one pass over it, clearing every pixel whose weighted distance to
// the picked colour is below 300 × tolerance (strictly: tolerance 0 clears nothing), so moving
// the slider back restores pixels.
//
// Result. The copy with the picked colour cleared; but the very picture given when no pixel
// was cleared (nothing picked, a tolerance of 0, or no pixel near the colour), so that a JPEG
// the user confirmed unchanged stays the JPEG it was and nothing is marked edited.
//
// Bad input: a null picture, a PDF picture or a bitmap that cannot be copied leaves the rules
// without a working copy: nothing is shown or picked, and the result is the picture given.
// Tolerances are held to 0...1 (NaN counts as 0). Nothing throws.
// Threads: one thread's (the GUI thread's).
#include "KVBitmap.h"

#include <QPointF>
#include <QSizeF>
#include <QTransform>

#include <cstdint>
#include <memory>

class KVImageRep;

// Where a picture of `imageSize` lies fitted into a preview of `viewSize` pixels: inset by 5 on
// each side, as large as fits keeping its proportions, centred, times `extraScale`.
struct JXImageSheetFit {
    static constexpr double kInset = 5;
    // Image coordinates (y up) to widget pixels (y down). The identity for a picture or a view
    // without area.
    static QTransform drawingTransform(QSizeF viewSize, QSizeF imageSize, float extraScale = 1.0f);
};

class JXTransparencyRules {
public:
    JXTransparencyRules() = default;

    // Starts a picture: its working copy made, nothing picked.
    void setImageRep(std::shared_ptr<const KVImageRep> rep);
    bool hasWorkingCopy() const { return !m_pixelRep.isNull(); }
    // The picture's size in points (image coordinates); empty without a working copy.
    QSizeF imageSize() const { return m_pixelRep.isNull() ? QSizeF() : m_pixelRep.size(); }

    // Slider value ÷ slider maximum. Once a colour is picked every change recomputes.
    void setTolerance(float tolerance);
    float tolerance() const { return m_tolerance; }

    // Picks the colour under `imagePoint`, clamped to the picture (a point beside it takes the
    // nearest edge pixel), and clears by the current tolerance.
    void pickAt(QPointF imagePoint);
    bool clicked() const { return m_clicked; }
    uint8_t red() const { return m_r; }
    uint8_t green() const { return m_g; }
    uint8_t blue() const { return m_b; }

    // What the preview shows: the last result, else the working copy; null without a picture.
    const KVBitmap &shownBitmap() const { return m_transparentRep.isNull() ? m_pixelRep : m_transparentRep; }

    // The result (see the header), and the rules let go of every picture.
    std::shared_ptr<const KVImageRep> getAndReleaseImageRep();

private:
    void computeTransparentRep();

    std::shared_ptr<const KVImageRep> m_original;
    KVBitmap m_pixelRep;
    KVBitmap m_transparentRep;
    uint8_t m_r = 0;
    uint8_t m_g = 0;
    uint8_t m_b = 0;
    float m_tolerance = 0;
    bool m_clicked = false;
};
