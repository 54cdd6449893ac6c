#include "JXFolivoAnnotationMarkup.h"

#include "JXBezierPath.h"
#include "JXBezierPathAttributeExtensions.h"
#include "JXFolivoAnnotationSpace.h"
#include "JXFolivoNewAnnotation.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationMarkup.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace {

constexpr double kMarkupLineWidth = 0.75;
constexpr double kThinInkAlpha = 0.4;
constexpr float kSquiggleLength = 4.0f;

// The file keeps a markup on the unturned page, where its words are; the imprint lives in the
// page as shown.
using JXFolivoAnnotationSpace::fileToView;
using JXFolivoAnnotationSpace::mapped;
using JXFolivoAnnotationSpace::rotationOf;
using JXFolivoAnnotationSpace::viewToFile;

} // namespace

JXFolivoAnnotationMarkup::JXFolivoAnnotationMarkup() = default;
JXFolivoAnnotationMarkup::~JXFolivoAnnotationMarkup() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationMarkup::newInstance() const
{
    return std::make_shared<JXFolivoAnnotationMarkup>();
}

std::shared_ptr<KVPDFAnnotationMarkup> JXFolivoAnnotationMarkup::markup() const
{
    return std::dynamic_pointer_cast<KVPDFAnnotationMarkup>(pdfImprint());
}

QString JXFolivoAnnotationMarkup::description() const { return QStringLiteral("markup %1").arg(JXFolivoImprint::description()); }

std::shared_ptr<JXFolivoAnnotationMarkup> JXFolivoAnnotationMarkup::markupWithRect(const QRectF &rect,
                                                                                   const std::vector<QPointF> &quadPoints,
                                                                                   const QByteArray &subtype, JXFolivoPage *page)
{
    QRectF placed(computeOriginOffsetWithPage(page, rect.topLeft()), rect.size());
    std::vector<QPointF> stored = quadPoints;
    if (const int turned = rotationOf(page); turned != 0 && page->pdfPage()) {
        // Given as the view shows them; other readers look for them over the unturned words.
        const QTransform back = viewToFile(page, turned);
        stored = mapped(computePointsOriginOffsetWithinPage(page, quadPoints), back);
        placed = back.mapRect(rect);
    }
    KVPDFPage *engine = page && page->pdfPage() ? page->pdfPage().get() : nullptr;
    auto record = KVPDFAnnotationMarkup::annotationWithContents(QString(QLatin1String("")), placed, engine, KVColor(), subtype);
    record->setQuadPoints(stored);
    record->setSubtype(subtype);
    record->setFlagPrint(true);
    auto imprint = std::make_shared<JXFolivoAnnotationMarkup>();
    imprint->initWith(record, page);
    return imprint;
}

std::shared_ptr<JXFolivoAnnotationMarkup> JXFolivoAnnotationMarkup::newForScripting()
{
    // The engine's default subtype, a highlight; no quadrilaterals until scripting gives some.
    return newAnnotationImprint<JXFolivoAnnotationMarkup, KVPDFAnnotationMarkup>(QRectF(), nullptr, KVColor());
}

void JXFolivoAnnotationMarkup::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    m_cachedQuadPoints.reset();
    auto engine = std::dynamic_pointer_cast<KVPDFAnnotationMarkup>(record);
    if (!engine) {
        JXFolivoImprint::initWith(record, page);
        return;
    }
    // Reading writes nothing: a file saved without edits keeps its markups as they were.
    stillBeingInitialized();
    adoptRecordUntouched(record, page);
    m_viewPage = page;
    m_viewRotation = rotationOf(page);
    if (m_viewRotation != 0) {
        // The box is kept upright as the page is shown: the quadrilaterals carry the words' turn.
        const QRectF box = drawnBounds();
        const std::span<QPointF> points = controlPoints();
        const JXFolivoImprintGeometry::ControlPoints shown =
            JXFolivoImprintGeometry::rectControlPoints(box.topLeft(), box.bottomRight());
        std::copy_n(shown.begin(), std::min(points.size(), shown.size()), points.begin());
    }
    stillBeingInitialized();
    JXFolivoImprint::setColor(engine->color().toQColor());
    endInitialization();
}

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationMarkup::copy() const
{
    auto engine = markup();
    if (!engine)
        return JXFolivoImprint::copy();
    auto twin = std::make_shared<JXFolivoAnnotationMarkup>();
    twin->initWith(engine->copy(), nullptr);
    twin->stillBeingInitialized();
    if (hasColor())
        twin->JXFolivoImprint::setColor(color());
    const std::span<const QPointF> points = controlPoints();
    twin->setControlPoints(points.data(), int(points.size()));
    twin->endInitialization();
    keepRecordAsShownIn(*twin);
    return twin;
}

std::vector<QPointF> JXFolivoAnnotationMarkup::quadPoints() const
{
    if (m_cachedQuadPoints)
        return *m_cachedQuadPoints;
    auto engine = markup();
    if (!engine)
        return {};
    JXFolivoPage *p = page();
    if (!p || !p->pdfPage())
        return engine->quadPoints();
    m_cachedQuadPoints = mapped(engine->quadPoints(), fileToView(p, rotationOf(p)));
    return *m_cachedQuadPoints;
}

QRectF JXFolivoAnnotationMarkup::bounds() const
{
    const std::vector<QPointF> quads = quadPoints();
    if (quads.empty())
        return {};
    double left = quads.front().x(), right = left, bottom = quads.front().y(), top = bottom;
    for (const QPointF &point : quads) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        bottom = std::min(bottom, point.y());
        top = std::max(top, point.y());
    }
    return QRectF(left, bottom, right - left, top - bottom);
}

void JXFolivoAnnotationMarkup::setColor(const QColor &color)
{
    JXFolivoImprint::setColor(color);
    if (auto engine = markup(); engine && !beingInitialized())
        engine->setColor(KVColor(color));
}

void JXFolivoAnnotationMarkup::setWidth(float width)
{
    m_cachedQuadPoints.reset();
    JXFolivoImprint::setWidth(width);
}

void JXFolivoAnnotationMarkup::setHeight(float height)
{
    m_cachedQuadPoints.reset();
    JXFolivoImprint::setHeight(height);
}

void JXFolivoAnnotationMarkup::setXPosition(float x)
{
    m_cachedQuadPoints.reset();
    const bool held = std::exchange(m_boxOnly, true);
    JXFolivoImprint::setXPosition(x);
    m_boxOnly = held;
}

void JXFolivoAnnotationMarkup::setYPosition(float y)
{
    m_cachedQuadPoints.reset();
    const bool held = std::exchange(m_boxOnly, true);
    JXFolivoImprint::setYPosition(y);
    m_boxOnly = held;
}

void JXFolivoAnnotationMarkup::transform(const QTransform &transform)
{
    m_cachedQuadPoints.reset();
    auto engine = markup();
    JXFolivoPage *p = page();
    const int current = rotationOf(p);
    if (engine && !m_boxOnly) {
        // The transform works in page coordinates as shown; the quadrilaterals are stored on
        // the unturned page. Taken into the view and back, a scale about the box on a cropped
        // page keeps them on the box. A page being turned has its new rotation already and
        // turns its imprints from the view they had before: the quadrilaterals leave by that
        // view and come back by the new one, so the words keep their marks in the file.
        const int before = p && p == m_viewPage ? m_viewRotation : current;
        std::vector<QPointF> points = mapped(engine->quadPoints(), fileToView(p, before));
        for (QPointF &point : points)
            point = transform.map(point);
        engine->setQuadPoints(mapped(points, viewToFile(p, current)));
    }
    m_viewPage = p;
    m_viewRotation = current;
    JXFolivoImprint::transform(transform);
}

void JXFolivoAnnotationMarkup::takeRecordPointsAsShownOn(const JXFolivoPage *source)
{
    m_cachedQuadPoints.reset();
    if (auto engine = markup(); engine && source)
        engine->setQuadPoints(mapped(engine->quadPoints(), fileToView(source, rotationOf(source))));
}

void JXFolivoAnnotationMarkup::putRecordPointsOn(const JXFolivoPage *target)
{
    m_cachedQuadPoints.reset();
    if (auto engine = markup(); engine && target)
        engine->setQuadPoints(mapped(engine->quadPoints(), viewToFile(target, rotationOf(target))));
    m_viewPage = target;
    m_viewRotation = rotationOf(target);
}

void JXFolivoAnnotationMarkup::draw(QPainter &painter)
{
    auto engine = markup();
    if (!engine)
        return;
    // Unedited (an edit drops the stored look), it shows the look its file stores, as readers
    // show it: the marking tools of other programs put their blend mode and alpha there.
    if (engine->annotDict() && engine->annotDict()->objectForKey("AP")) {
        drawStoredAppearanceAsShown(painter, shownRecordRect());
        return;
    }
    drawSubtype(painter, engine->subtype(), color(), quadPoints());
}

void JXFolivoAnnotationMarkup::drawSubtype(QPainter &painter, const QByteArray &subtype, const QColor &color,
                                           const std::vector<QPointF> &quads)
{
    const bool highlight = subtype == "Highlight";
    if (!highlight && subtype != "Underline" && subtype != "StrikeOut" && subtype != "Squiggly")
        return;
    QColor drawing = color;
    painter.save();
    if (highlight) {
        drawing = color.toRgb();
        // A PDF being written says it blends but writes no blend mode: only pixels multiply.
        const QPaintEngine *engine = painter.paintEngine();
        if (engine && (engine->type() == QPaintEngine::Raster || engine->type() == QPaintEngine::OpenGL2)) {
            // A marker's ink: the colour multiplies the page, so the words under it stay dark.
            drawing.setAlphaF(1);
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        } else {
            // A device that cannot multiply (a PDF being written) would cover the words with
            // the ink: it shows them through a thin one instead.
            drawing.setAlphaF(kThinInkAlpha);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(drawing, kMarkupLineWidth);
    pen.setCapStyle(Qt::FlatCap);
    // A squiggle's waves meet in mitred corners, as readers draw it from the quads.
    JXBezierPathAttributeExtensions::setLineJoin(pen);
    for (size_t i = 0; i + 4 <= quads.size(); i += 4) {
        const QPointF q0 = quads[i], q1 = quads[i + 1], q2 = quads[i + 2], q3 = quads[i + 3];
        // The underline runs a fifth of the run's height above its lower edge.
        const QPointF underStart(q2.x(), q1.y() - 0.8 * (q1.y() - q2.y()));
        const QPointF underEnd(q3.x(), q0.y() - 0.8 * (q0.y() - q3.y()));
        if (highlight) {
            QPainterPath quad;
            quad.moveTo(q2);
            quad.lineTo(q3);
            quad.lineTo(q1);
            quad.lineTo(q0);
            quad.closeSubpath();
            painter.fillPath(quad, drawing);
        } else if (subtype == "Underline") {
            painter.setPen(pen);
            painter.drawLine(underStart, underEnd);
        } else if (subtype == "StrikeOut") {
            painter.setPen(pen);
            painter.drawLine(QPointF(q2.x(), (q2.y() + q0.y()) / 2), QPointF(q3.x(), (q3.y() + q1.y()) / 2));
        } else {
            JXBezierPath squiggle;
            squiggle.moveTo(underStart);
            squiggle.squiggleToPoint(underEnd, kSquiggleLength);
            painter.strokePath(squiggle.painterPath(), pen);
        }
    }
    painter.restore();
}

void JXFolivoAnnotationMarkup::rerenderIntoRecord(const QRectF &rect)
{
    // The box is kept as the page is shown; placing it puts the Rect on the unturned page.
    placeRecordAt(rect);
}
