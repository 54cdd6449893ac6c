#pragma once
// Draws a drop shadow under what a drawing paints, since QPainter keeps no shadow state: the
// drawing is painted once more into an image grown by the blur, its alpha is blurred with
// three box passes (close to a Gaussian of half the blur radius), tinted with the shadow's
// colour, offset and composited under the drawing, which is then painted as usual.
//
// Units: the shadow's offset and blur are in the painter's untransformed units (logical
// pixels of its device) times the scale given, whatever the painter's transform, as a shadow
// falls the same way at any zoom; the image is made at the device's pixel ratio.
//
// Bad input: a shadow that is off or has no colour draws nothing but the drawing; a scale
// that is not finite or not above 0, or a distance whose offset at the scale is not finite in
// single precision, draws no shadow; the blur is capped by JXShadow; the image
// never reaches beyond the device grown by the blur and the offset, so an enormous shape costs
// no more than the device.
//
// Runs on the thread that owns the painter's device; a painter object may be shared by threads
// that only read it.
#include "JXShadow.h"

#include <QRect>
#include <QRectF>

#include <functional>

class JXBezierPath;
class JXFillColor;
class QImage;
class QPainter;

class JXShadowPainter {
public:
    JXShadowPainter(const JXShadow &shadow, float scale);

    // The shadow is on, has a colour and a scale to draw at.
    bool draws() const { return m_draws; }

    // Paints `draw` with the shadow under it; `bounds` (in the painter's coordinates) holds all
    // that `draw` paints.
    void drawWithShadow(QPainter &painter, const QRectF &bounds, const std::function<void(QPainter &)> &draw) const;

    // The device pixels the shadow's image of `bounds` covers: `bounds` grown by the blur, cut
    // to what can fall on the device; empty when the shadow is not drawn.
    QRect imageRect(const QPainter &painter, const QRectF &bounds) const;

    // Fills `path` with `fill` (as JXFillColor::fillPath) and the shadow under it.
    void fillPath(QPainter &painter, const JXFillColor &fill, const JXBezierPath &path, const QRectF &rect, float angle) const;

    // Blurs an Alpha8 image in place for a blur radius of `radius` pixels: three box passes
    // each way, values beyond the edges counting as 0. Nothing for a radius below 1 or another
    // format.
    static void blurAlpha(QImage &alpha, float radius);
    // How far blurAlpha spreads a pixel for `radius`.
    static int blurReach(float radius);

private:
    QPointF pixelOffset(double dpr) const;

    JXPlatformShadow m_shadow;
    bool m_draws = false;
};
