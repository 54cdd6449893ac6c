/*
 * Shows and saves a rectangle or ellipse over an engine record, choosing between the look stored
 * in the record and one drawn from box, colours, width and dash. One flag, m_changed, steers both
 * paths. While it is clear, draw prefers the stored look and prepareToSave leaves the record
 * alone; once set, draw works live and prepareToSave makes a new appearance. New shapes and copies
 * start with it set, and re-rendering sets it outside initialization.
 */
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoLookGroup.h"

#include "JXBezierPathAttributeExtensions.h"
#include "JXFolivoNewAnnotation.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationShape.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

JXFolivoAnnotationShape::JXFolivoAnnotationShape() = default;
JXFolivoAnnotationShape::~JXFolivoAnnotationShape() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationShape::newInstance() const
{
    return std::make_shared<JXFolivoAnnotationShape>();
}

std::shared_ptr<KVPDFAnnotationShape> JXFolivoAnnotationShape::shape() const { return styledEngine(); }

QString JXFolivoAnnotationShape::description() const { return QStringLiteral("markup %1").arg(JXFolivoImprint::description()); }

std::shared_ptr<JXFolivoAnnotationShape> JXFolivoAnnotationShape::markupWithRect(const QRectF &rect, JXFolivoPage *page)
{
    auto imprint = newAnnotationImprint<JXFolivoAnnotationShape, KVPDFAnnotationShape>(rect, page, KVColor());
    // Without this, prepareToSave would return early for a new square that nobody edited, and no
    // appearance would be made for it.
    imprint->m_changed = true;
    return imprint;
}

std::shared_ptr<JXFolivoAnnotationShape> JXFolivoAnnotationShape::newForScripting() { return markupWithRect(QRectF(), nullptr); }

void JXFolivoAnnotationShape::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    auto engine = std::dynamic_pointer_cast<KVPDFAnnotationShape>(record);
    if (!engine) {
        JXFolivoImprint::initWith(record, page);
        return;
    }
    // Reading writes nothing: a file saved without edits keeps its shapes as they were.
    stillBeingInitialized();
    adoptRecordUntouched(record, page);
    stillBeingInitialized();
    readColors(*engine, true);
    endInitialization();
}

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationShape::copy() const
{
    auto engine = shape();
    if (!engine)
        return JXFolivoImprint::copy();
    auto twin = std::make_shared<JXFolivoAnnotationShape>();
    twin->initWith(engine->copy(), nullptr);
    twin->stillBeingInitialized();
    // The base setter is named outright, so no override runs and the colour goes to the twin's
    // imprint alone.
    if (hasColor())
        twin->JXFolivoImprint::setColor(color());
    twin->m_fillColor = m_fillColor;
    // Set even when the source is unchanged: the twin is drawn live and gets a new appearance at
    // saving.
    twin->m_changed = true;
    const std::span<const QPointF> points = controlPoints();
    twin->setControlPoints(points.data(), int(points.size()));
    twin->endInitialization();
    keepRecordAsShownIn(*twin);
    return twin;
}

// ---- Drawing ----------------------------------------------------------------------------------------

QPainterPath JXFolivoAnnotationShape::bezierPath() const
{
    const double half = strokeWidthF() / 2;
    // The box is the shape's own, unturned; a page turn leaves its points turned about the first.
    double angle = 0;
    const QRectF own = boundsWithRotation(&angle);
    // The stroke is centred on the outline, so the inset puts its outer edge on the box: 100 by 50
    // at width 4 gives an outline of 96 by 46. Normalizing comes first, because the same inset
    // would enlarge a box of negative width.
    const QRectF box = own.normalized().adjusted(half, half, -half, -half);
    QPainterPath path;
    auto engine = shape();
    if (engine && engine->shapeSubtype() == "Square")
        path.addRect(box);
    else
        path.addEllipse(box);
    if (angle == 0)
        return path;
    // The calls apply to a point in reverse order: the box's first corner goes to the origin, the
    // turn happens there, then it goes back. With that corner at (10, 20) and an angle of 90, (15,
    // 20) lands on (10, 25). The pivot is taken from `own`, since normalizing or insetting would
    // shift it.
    QTransform turn;
    turn.translate(own.x(), own.y());
    turn.rotate(angle);
    turn.translate(-own.x(), -own.y());
    return turn.map(path);
}

QPainterPath JXFolivoAnnotationShape::bezierPathScaled() const { return fittedToBounds(bezierPath()); }

bool JXFolivoAnnotationShape::showsStoredAppearance() const
{
    auto engine = shape();
    // Either sign of a stored look is enough, so a bare AP entry counts even when the engine
    // offers no appearance object.
    return !m_changed && engine && (engine->appearance() || (engine->annotDict() && engine->annotDict()->objectForKey("AP")));
}

void JXFolivoAnnotationShape::draw(QPainter &painter)
{
    if (showsStoredAppearance()) {
        drawStoredAppearanceAsShown(painter, bounds());
        return;
    }
    const QPainterPath outline = bezierPath();
    const double width = strokeWidthF();
    // Both colours lose their alpha here because sharedAlpha fades the finished group; kept, it
    // would fade them twice.
    const QColor stroke = opaquePart(color()), fill = opaquePart(m_fillColor);
    // CA fades the shape as one: the border's inner half over the fill shows the border alone.
    const double reach = 2 * width + 1;
    const QRectF area = outline.boundingRect().adjusted(-reach, -reach, reach, reach);
    jxfolivo::drawLookAsGroup(painter, sharedAlpha(), area, [&](QPainter &onto) {
        onto.save();
        onto.setRenderHint(QPainter::Antialiasing);
        // The interior goes first so that the border covers its edge. An invalid fill means no
        // interior, and a width of 0 no border.
        if (fill.isValid())
            onto.fillPath(outline, fill);
        if (width > 0 && stroke.isValid()) {
            QPen pen(stroke, width);
            JXBezierPathAttributeExtensions::setLineJoin(pen);
            pen.setCapStyle(Qt::FlatCap);
            JXBezierPathAttributeExtensions::setLinePatternFromArray(pen, patternArray());
            onto.strokePath(outline, pen);
        }
        onto.restore();
    });
}

void JXFolivoAnnotationShape::rerenderIntoRecord(const QRectF &rect)
{
    // Setting up an imprint must not count as an edit, or a shape just read would lose its stored
    // look on screen and be redrawn at saving.
    if (beingInitialized())
        return;
    m_changed = true;
    placeRecordAt(rect);
}

void JXFolivoAnnotationShape::prepareToSave()
{
    auto engine = shape();
    if (!engine)
        return;
    // A shape nobody changed is saved as read: its own appearance, or none for readers to draw.
    if (!m_changed)
        return;
    // This has to run before the opacity is handed over: if no appearance comes of it, CA stays in
    // place. The flag is not cleared, so a later save draws the look again.
    setupAppearance();
    // The look just drawn carries the colours' alpha; CA beside it would fade it again in
    // every reader that applies CA to a stored look.
    if (engine->appearance())
        engine->leaveOpacityToAppearance();
}
