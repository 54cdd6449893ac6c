/*
 * Keeps a line's two ends in step between the imprint's control points, in page coordinates, and
 * the engine annotation's L, in the record's space. Loading fills the control points from L; later
 * changes to them come back through resized() and writeEndPoints(), which touches L as little as
 * it can because writing it drops the stored appearance. Drawing and bounds follow one test,
 * showsStoredAppearance(): the file's appearance while it still matches the ends, otherwise the
 * line drawn live from the control points and the engine's style.
 */
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoLookGroup.h"

#include "JXBezierPathAttributeExtensions.h"
#include "JXFolivoNewAnnotation.h"
#include "JXBezierPath.h"
#include "JXFolivoPage.h"
#include "JXGraphicsUtil.h"
#include "KVPDFAnnotationLine.h"
#include "KVPDFAnnotationShape.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// L is stored in single precision: points equal there have not moved.
bool sameStored(QPointF a, QPointF b) { return float(a.x()) == float(b.x()) && float(a.y()) == float(b.y()); }

} // namespace

JXFolivoAnnotationLine::JXFolivoAnnotationLine() = default;
JXFolivoAnnotationLine::~JXFolivoAnnotationLine() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationLine::newInstance() const
{
    return std::make_shared<JXFolivoAnnotationLine>();
}

std::shared_ptr<KVPDFAnnotationLine> JXFolivoAnnotationLine::line() const { return styledEngine(); }

QString JXFolivoAnnotationLine::description() const { return QStringLiteral("markup %1").arg(JXFolivoImprint::description()); }

std::shared_ptr<JXFolivoAnnotationLine> JXFolivoAnnotationLine::markupWithRect(const QRectF &rect, JXFolivoPage *page)
{
    return newAnnotationImprint<JXFolivoAnnotationLine, KVPDFAnnotationLine>(rect, page, KVColor());
}

std::shared_ptr<JXFolivoAnnotationLine> JXFolivoAnnotationLine::newForScripting()
{
    // A new engine line has no L, which it reads as two points at (0, 0).
    return markupWithRect(QRectF(), nullptr);
}

void JXFolivoAnnotationLine::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    auto engine = std::dynamic_pointer_cast<KVPDFAnnotationLine>(record);
    if (!engine) {
        JXFolivoImprint::initWith(record, page);
        return;
    }
    stillBeingInitialized();
    adoptRecordUntouched(record, page);
    stillBeingInitialized();
    readColors(*engine, true);
    const std::array<QPointF, 2> &stored = engine->points();
    const std::vector<QPointF> points = shownFromRecord(stored);
    // Initialisation is still open here, so resized() returns early: loading a line writes no L
    // and leaves its stored appearance in place.
    setLineControlPointsOrigin(points[0], points[1]);
    m_beingCreated = false;
    endInitialization();
}

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationLine::copy() const
{
    auto engine = line();
    if (!engine)
        return JXFolivoImprint::copy();
    auto twin = std::make_shared<JXFolivoAnnotationLine>();
    twin->initWith(engine->copy(), nullptr);
    // Initialisation is opened again so that the colours and points below replace what the twin
    // read from its record without being written into it. The points are this line's control
    // points, which may be ahead of L.
    twin->stillBeingInitialized();
    if (hasColor())
        twin->JXFolivoImprint::setColor(color());
    twin->m_fillColor = m_fillColor;
    const std::span<const QPointF> points = controlPoints();
    twin->setControlPoints(points.data(), int(points.size()));
    twin->endInitialization();
    keepRecordAsShownIn(*twin);
    return twin;
}

// ---- End points ---------------------------------------------------------------------------------

void JXFolivoAnnotationLine::setLineControlPointsOrigin(QPointF origin, QPointF corner)
{
    const QPointF points[2] = {origin, corner};
    setControlPoints(points, 2);
}

std::optional<std::array<QPointF, 2>> JXFolivoAnnotationLine::endPointsInPage() const
{
    auto engine = line();
    if (!engine)
        return std::nullopt;
    // Reads L and not the control points, so the answer is the ends as last written, even while
    // the control points have moved on.
    const std::vector<QPointF> points = shownFromRecord(engine->points());
    return std::array<QPointF, 2>{points[0], points[1]};
}

// Has three outcomes: ends that have not moved write nothing, a pure shift of a line on no page
// moves the whole record, and anything else sets L. With fewer than two control points there is no
// line to write.
void JXFolivoAnnotationLine::writeEndPoints()
{
    auto engine = line();
    if (!engine || nControlPoints() < 2)
        return;
    const std::span<const QPointF> points = controlPoints();
    // The conversion to the record's space can leave tiny differences in double precision.
    // Compared as floats, 100.00000001 and 100 are the same, so such noise does not count as a
    // move.
    const std::vector<QPointF> stored = recordFromShown(points.first(2));
    // Writing L drops the appearance: only a real move may do that.
    if (sameStored(stored[0], engine->points()[0]) && sameStored(stored[1], engine->points()[1]))
        return;
    // A copy being placed (cut to a crop, dragged to another page) only moves: it keeps its look,
    // which its Rect carries.
    const QPointF by = stored[0] - engine->points()[0];
    // A shift means the second end moved by as much as the first. With L from (10, 10) to (50, 10)
    // and both ends 5 to the right, `by` is (5, 0) and 55 equals 50 + 5. If only the second end
    // goes to 60, `by` is (0, 0), 60 differs from 50, and L is set.
    if (!page() && sameStored(stored[1], engine->points()[1] + by)) {
        moveRecordThrough(QTransform::fromTranslate(by.x(), by.y()));
        return;
    }
    engine->setPoints(stored[0], stored[1]);
}

void JXFolivoAnnotationLine::resized()
{
    if (beingInitialized())
        return;
    // L is written before the base class handles the resize, so whatever runs there finds the new
    // ends in the engine.
    writeEndPoints();
    JXFolivoImprint::resized();
}

float JXFolivoAnnotationLine::x2() const { return nControlPoints() < 2 ? 0.0f : float(controlPoints()[1].x()); }

float JXFolivoAnnotationLine::y2() const { return nControlPoints() < 2 ? 0.0f : float(controlPoints()[1].y()); }

void JXFolivoAnnotationLine::setX2(float x)
{
    if (nControlPoints() < 2)
        return;
    const std::span<const QPointF> points = controlPoints();
    // Goes through the control points, not straight to L, so the change takes the same path as a
    // drag. Both ends are passed by value, which keeps them valid while the points behind the span
    // are replaced.
    setLineControlPointsOrigin(points[0], QPointF(x, points[1].y()));
}

void JXFolivoAnnotationLine::setY2(float y)
{
    if (nControlPoints() < 2)
        return;
    const std::span<const QPointF> points = controlPoints();
    setLineControlPointsOrigin(points[0], QPointF(points[1].x(), y));
}

void JXFolivoAnnotationLine::transform(const QTransform &transform)
{
    if (nControlPoints() == 0)
        return;
    // The points go through the transform once; resized() then writes them as L.
    std::vector<QPointF> points(controlPoints().begin(), controlPoints().end());
    for (QPointF &point : points)
        point = transform.map(point);
    setControlPoints(points.data(), int(points.size()));
}

// ---- Endings -----------------------------------------------------------------------------------

QStringList JXFolivoAnnotationLine::strokeEndpoints() const
{
    auto engine = line();
    // Without an engine line the list still has two entries, one for each end, so a caller may
    // index both.
    return engine ? engine->lineEndings() : QStringList{QStringLiteral("None"), QStringLiteral("None")};
}

void JXFolivoAnnotationLine::setStrokeEndpoints(const QStringList &endings)
{
    if (beingInitialized())
        return;
    if (auto engine = line())
        engine->setLineEndings(endings);
    rerender();
}

// ---- Drawing ------------------------------------------------------------------------------------

JXFolivoAnnotationLine::Parts JXFolivoAnnotationLine::lineParts(QPointF p, QPointF q, float width, const QString &start,
                                                                const QString &end)
{
    const QPointF ends[] = {p, q};
    return JXLineEndings::pathParts(ends, width, start, end);
}

void JXFolivoAnnotationLine::drawLineParts(QPainter &painter, const Parts &parts, const QColor &stroke, const QColor &fill,
                                           double width, const std::vector<double> &dash)
{
    JXLineEndings::drawParts(painter, parts, stroke, fill, width, dash);
}

// Either the engine's appearance object or a raw AP entry in its dictionary counts as an
// appearance. It is used only while the control points, converted to the record's space, still
// equal L in single precision.
bool JXFolivoAnnotationLine::showsStoredAppearance() const
{
    auto engine = line();
    if (!engine || !(engine->appearance() || (engine->annotDict() && engine->annotDict()->objectForKey("AP"))))
        return false;
    // Points moved in place and not yet written as L: the appearance shows where they were.
    if (nControlPoints() < 2)
        return true;
    const std::span<const QPointF> points = controlPoints();
    const std::vector<QPointF> stored = recordFromShown(points.first(2));
    return sameStored(stored[0], engine->points()[0]) && sameStored(stored[1], engine->points()[1]);
}

void JXFolivoAnnotationLine::draw(QPainter &painter)
{
    auto engine = line();
    if (!engine)
        return;
    if (showsStoredAppearance()) {
        drawStoredAppearanceAsShown(painter, shownRecordRect());
        return;
    }
    if (nControlPoints() < 2)
        return;
    const std::span<const QPointF> points = controlPoints();
    const float width = engine->strokeWidth();
    const Parts parts = lineParts(points[0], points[1], width, engine->lineEndingAtIndex(0), engine->lineEndingAtIndex(1));
    // CA fades the line, its endings and their fill as one.
    jxfolivo::drawLookAsGroup(painter, sharedAlpha(), drawnBounds(), [&](QPainter &onto) {
        // Line, endings and fill are painted opaque because the group applies the alpha. Faded one
        // by one at 0.5, two overlapping parts would cover 1 - 0.5 x 0.5 = 0.75 and the overlap
        // would show.
        drawLineParts(onto, parts, opaquePart(color()), opaquePart(m_fillColor), width, engine->strokePattern());
    });
}

// Must cover whatever draw() paints, so it makes the same choice: the record's rectangle for a
// stored appearance, a grown box around the segment for a live line.
QRectF JXFolivoAnnotationLine::drawnBounds() const
{
    auto engine = line();
    if (engine && showsStoredAppearance())
        return shownRecordRect();
    const QRectF segment = bezierPath().boundingRect();
    // Enough for the arrowheads, 9w long.
    const double grow = 3.0 * (3.0 * strokeWidthF()) + 1.0;
    return segment.adjusted(-grow, -grow, grow, grow);
}

QPainterPath JXFolivoAnnotationLine::boundsPath() const
{
    if (nControlPoints() < 2)
        return JXFolivoImprint::boundsPath();
    const double width = strokeWidthF();
    // Below a width of 4 the stretch stays at 2, so a hairline keeps an outline of some breadth;
    // from there it is half the width, 5 for a width of 10. The two rules meet at 4, where both
    // give 2.
    const float stretch = width < 4 ? 2.0f : float(width / 2);
    const std::span<const QPointF> points = controlPoints();
    return JXBezierPath::bezierPathSelectingLine(points[0], points[1], stretch).painterPath();
}

QPainterPath JXFolivoAnnotationLine::bezierPath() const
{
    QPainterPath path;
    if (nControlPoints() < 2)
        return path;
    const std::span<const QPointF> points = controlPoints();
    path.moveTo(points[0]);
    path.lineTo(points[1]);
    return path;
}

QPainterPath JXFolivoAnnotationLine::bezierPathScaled() const { return fittedToBounds(bezierPath()); }

// Only the rectangle is passed on here; the ends reach L through resized() and writeEndPoints().
void JXFolivoAnnotationLine::rerenderIntoRecord(const QRectF &rect) { placeRecordAt(rect); }
