#pragma once
// A line annotation on a page: the imprint over one engine line (KVPDFAnnotationLine), a
// straight segment from P to Q with a line ending at each end ("None", "Square", "Circle",
// "Diamond", "OpenArrow", "ClosedArrow", "Butt", "ROpenArrow", "RClosedArrow", "Slash"; any
// other name draws nothing there), a stroke colour (the imprint's colour), an interior colour
// that fills the closed endings, a stroke width and a dash pattern.
//
// Geometry: the control points are exactly P and Q in page coordinates; the engine's L holds
// them in PDF space (page coordinates plus the cropped media box origin), like Rect. L is
// written whenever the points move (setControlPoints, transform, a handle drag, setX2/setY2),
// and only when they really moved at the single precision it is stored in, so reading or
// copying a line never drops its appearance. The line has no width or height of its own.
//
// Drawing is always live, never from a cached bitmap: a line read with an appearance shows it
// (fitted to Rect) while the appearance is there and the points still lie on L; every setter
// drops it (the engine does), and from then on the line draws itself from its parts, opaque,
// the whole faded by CA as one group (an ending's outline over its fill shows alone). A stroke
// width of 0 or less draws nothing, endings included. Saving adds no appearance of ours: other
// readers draw an edited line from its keys.
//
// Setters write into the engine line (C and CA, IC, BS, LE, L; each drops the appearance) and
// re-render, which only moves and sizes the engine annotation. The annotation stores one opacity
// (CA) for both colours, so an alpha strictly between 0 and 1 set on either colour carries to
// the other; an opaque colour carries nothing. Reading writes nothing.
//
// Ownership: the engine line is shared with the engine page; the imprint belongs to its page.
// Threads: the main thread only. Bad input: as the engine reads it (see KVPDFAnnotationLine);
// fewer than two control points give 0 for x2 and y2 and draw nothing.
#include "JXFolivoStyledAnnotation.h"
#include "JXLineEndings.h"
#include "KVPDFAnnotationLine.h"

#include <QStringList>

#include <array>
#include <optional>
#include <vector>

class JXFolivoAnnotationLine : public JXFolivoStyledAnnotation<KVPDFAnnotationLine> {
public:
    JXFolivoAnnotationLine();
    ~JXFolivoAnnotationLine() override;

    // A new line on `page` over `rect` (page coordinates): no colour of its own (the engine's
    // black), no L yet, printing. The caller places P and Q with setLineControlPointsOrigin.
    static std::shared_ptr<JXFolivoAnnotationLine> markupWithRect(const QRectF &rect, JXFolivoPage *page);
    // Scripting's new line: a new engine line with empty contents on no page, the engine's
    // colour taken, P and Q at (0, 0). Nothing is written back while it is made; it joins a
    // page through insertImprint.
    static std::shared_ptr<JXFolivoAnnotationLine> newForScripting();
    // Wraps the engine line without writing to it: P and Q from L, the colours from C, IC, CA.
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString className() const override { return QStringLiteral("JXFolivoAnnotationLine"); }
    QString description() const override;
    std::shared_ptr<KVPDFAnnotationLine> line() const;
    // A copy of the engine line with no page, the colours and the points.
    std::shared_ptr<JXFolivoImprint> copy() const override;

    // ---- End points ---------------------------------------------------------------------------
    void setLineControlPointsOrigin(QPointF origin, QPointF corner);
    // Q's coordinates; 0 with fewer than two points. The setters move Q along one axis.
    float x2() const;
    float y2() const;
    void setX2(float x);
    void setY2(float y);
    float width() const override { return 0; }
    float height() const override { return 0; }
    void setWidth(float) override { }
    void setHeight(float) override { }
    void transform(const QTransform &transform) override;
    // Every move of the points ends here (setControlPoints, transform, a handle drag): writes
    // the first two points as L when they moved, then as the base. Nothing while being
    // initialised: reading writes nothing.
    void resized() override;
    void setBeingCreated(bool creating) { m_beingCreated = creating; }
    bool isBeingCreated() const { return m_beingCreated; }

    // ---- Colours, width, dash (JXFolivoStyledAnnotation), endings ----------------------------------
    // Invalid: none (closed endings are only outlined).
    using JXFolivoStyledAnnotation::fillColor;
    using JXFolivoStyledAnnotation::setFillColor;
    QStringList strokeEndpoints() const;
    // Two names (a missing second is "None").
    void setStrokeEndpoints(const QStringList &endings);

    // ---- Drawing -------------------------------------------------------------------------------
    // What a line from `p` to `q` of width `width` with endings `start` and `end` is drawn from:
    // the stroked line path (the segment, butts, slashes, open arrows) and, when any ending
    // needs one, the ending path (squares, circles, diamonds, closed arrows) that is filled with
    // the interior colour and stroked. s = 3w and A = 3s in single precision; angles and each
    // offset are rounded to single precision. A non-"None" end ending always gives an ending
    // path, possibly empty.
    using Parts = JXLineEndings::Parts;
    static Parts lineParts(QPointF p, QPointF q, float width, const QString &start, const QString &end);
    // Strokes the parts `width` wide in `stroke` with `dash` (lengths in points; one length
    // means [d d]), the endings filled with `fill` when it is valid first. Nothing for a width
    // not above 0.
    static void drawLineParts(QPainter &painter, const Parts &parts, const QColor &stroke, const QColor &fill, double width,
                              const std::vector<double> &dash);
    void draw(QPainter &painter) override;
    // True while the engine line has its stored appearance and the points lie on L.
    bool showsStoredAppearance() const;
    // With the appearance, Rect (page coordinates); else the segment grown by 9w + 1 each side.
    QRectF drawnBounds() const override;
    // The band around the segment: stretch 2 for widths below 4, else half the width.
    QPainterPath boundsPath() const override;
    // The segment P to Q.
    QPainterPath bezierPath() const;
    // bezierPath() fitted to the unrotated bounds less the stroke width, as the object library
    // stores a drawing.
    QPainterPath bezierPathScaled() const;
    bool canBeCachedForScreen() const override { return false; }
    void rerenderIntoRecord(const QRectF &rect) override;
    // A copy's L and Rect turn with it, its appearance kept.
    void takeRecordPointsAsShownOn(const JXFolivoPage *source) override { takeRecordAsShownOn(source); }
    void putRecordPointsOn(const JXFolivoPage *target) override { putRecordOn(target); }

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;

private:
    // L in page coordinates; none without an engine line.
    std::optional<std::array<QPointF, 2>> endPointsInPage() const;
    void writeEndPoints();

    bool m_beingCreated = false;
};
