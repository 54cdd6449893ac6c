// The document view's creation of new objects with the mouse: a creation tool's press, drag
// steps and release, polygons built press by press, freehand strokes drawn live and joined,
// and what each kind of new object opens when it is finished. The geometry lives in
// JXFolivoCreateRules; this file applies it to the imprints, the page and the undo manager.
#include "JXFolivoDocDisplay.h"

#include "JXBezierPath.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoCreateRules.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLineImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoScribbleImprint.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "KVLocalizedStrings.h"
#include "KVUndoManager.h"
#include "JXUndoFollowing.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTabletEvent>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>

using Rules = JXFolivoCreateRules;

namespace {
// A polygon being drawn: exactly the plain stroke kind, still being created.
JXFolivoStrokeImprint *polygonInProgress(const std::shared_ptr<JXFolivoImprint> &item)
{
    if (!item || typeid(*item) != typeid(JXFolivoStrokeImprint))
        return nullptr;
    auto *stroke = static_cast<JXFolivoStrokeImprint *>(item.get());
    return stroke->isBeingCreated() ? stroke : nullptr;
}

// Whether a path draws anything: a line or curve after its first move.
bool hasSegment(const JXBezierPath &path)
{
    return std::any_of(path.elements().begin(), path.elements().end(), [](const JXBezierPath::Element &element) {
        return element.type == JXBezierPath::ElementType::Line || element.type == JXBezierPath::ElementType::Curve;
    });
}
} // namespace

// ---- Press ---------------------------------------------------------------------------------------

bool JXFolivoDocDisplay::createMousePress(QMouseEvent *event)
{
    if (!paletteItemIsTool() || event->button() != Qt::LeftButton)
        return false;
    const bool doubleClickEvent = event->type() == QEvent::MouseButtonDblClick;
    const QPointF widgetPoint = event->position();
    const int clicks = Rules::clickCount(
        doubleClickEvent, m_lastPressCountedDouble, std::int64_t(event->timestamp()) - std::int64_t(m_lastPressAt),
        std::hypot(widgetPoint.x() - m_lastPressPosition.x(), widgetPoint.y() - m_lastPressPosition.y()),
        QGuiApplication::styleHints()->mouseDoubleClickInterval());
    if (!doubleClickEvent) {
        m_lastPressAt = event->timestamp();
        m_lastPressPosition = widgetPoint;
    }
    m_lastPressCountedDouble = clicks == 2;
    // Only a polygon being drawn has a use for a double click; the others made their object at
    // the first press and must not start another.
    if (clicks == 0 || (doubleClickEvent && !polygonInProgress(m_newCreateItem) && !paletteItemIsPolygonTool()))
        return true;
    if (m_document->pageCount() == 0)
        return true;
    // What is being made belongs to its own page: a press on another one finishes it there and
    // adds nothing, not even a vertex.
    if (m_newCreateItem && pageUnderPress(widgetPoint) >= 0
        && pageUnderPress(widgetPoint) != m_document->indexOfPage(m_newCreateItem->page())) {
        releaseNewCreateItemIfNeeded();
        editPageUnderPress(widgetPoint);
        return true;
    }
    // The new object goes onto the page under the press, in that page's coordinates.
    editPageUnderPress(widgetPoint);
    const QPointF point = snapped(pageConvertPoint(widgetPoint));
    m_createDownAt = event->timestamp();
    bool createdNow = false;
    if (!m_newCreateItem) {
        if (!m_document->canModify()) {
            showPermissionsDisallowDialog(QString());
            return true;
        }
        std::shared_ptr<JXFolivoImprint> item = createFromPaletteItemInRect(QRectF(point, QSizeF()), point, point);
        if (!item)
            return true;
        setNewCreateItem(item);
        createdNow = true;
    }
    m_createDown = point;
    m_lastMouse = point;
    m_lastDragLocation = point;
    if (m_newCreateItem->className() == QLatin1String("JXFolivoScribbleImprint")) {
        // Every move of the pen is a point of the stroke: the display server's compression of
        // moves would leave a slow pass with a handful of them.
        if (!m_compressionWas)
            m_compressionWas = QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents);
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
        m_wasDrawnWithTablet = false;
    } else if (JXFolivoStrokeImprint *polygon = polygonInProgress(m_newCreateItem)) {
        polygonPress(*polygon, point, clicks, createdNow);
    }
    return true;
}

void JXFolivoDocDisplay::polygonPress(JXFolivoStrokeImprint &polygon, QPointF point, int clickCount, bool createdNow)
{
    const std::shared_ptr<JXBezierPath> path = polygon.bezierPath();
    const float z = float(zoom());
    const QRectF before = path->bounds();
    switch (Rules::polygonPress(path->elementCount(), createdNow, clickCount)) {
    case Rules::PolygonStep::Nothing: return;
    case Rules::PolygonStep::Start: path->moveTo(point); break;
    case Rules::PolygonStep::Close:
        polygon.setBezierPath(std::make_shared<JXBezierPath>(path->removeLastAndClosePath()));
        polygon.setBeingCreated(false);
        polygon.sizeToFit();
        break;
    case Rules::PolygonStep::AddVertex:
        path->lineTo(point);
        polygon.setBezierPath(path);
        if (polygon.consolidateLastPoint()) {
            polygon.setBeingCreated(false);
            polygon.sizeToFit();
        }
        break;
    }
    const QRectF after = polygon.isBeingCreated() ? polygon.bezierPath()->bounds() : polygon.bounds();
    setNeedsDisplayInPageRect(JXBezierPath::selectingRect(before.united(after), z));
}

// ---- Drag steps ----------------------------------------------------------------------------------

bool JXFolivoDocDisplay::createMouseDrag(QMouseEvent *event)
{
    if (!m_newCreateItem || !(event->buttons() & Qt::LeftButton) || m_document->pageCount() == 0)
        return false;
    const QPointF point = snapped(pageConvertPoint(event->position()));
    if (m_newCreateItem->className() == QLatin1String("JXFolivoScribbleImprint"))
        scribbleStep(static_cast<JXFolivoScribbleImprint &>(*m_newCreateItem), point);
    else
        createDragStep(*m_newCreateItem, point, event->modifiers());
    m_lastMouse = point;
    return true;
}

void JXFolivoDocDisplay::scribbleStep(JXFolivoScribbleImprint &scribble, QPointF point)
{
    // The pen's pressure comes with the tablet event the mouse event was made from.
    m_wasDrawnWithTablet = m_tabletPressure && *m_tabletPressure < 1.0;
    m_tabletPressure.reset();
    const std::shared_ptr<JXBezierPath> path = scribble.bezierPath();
    const QPointF from = path->isEmpty() ? point : path->currentPoint();
    if (path->isEmpty())
        path->moveTo(point);
    else
        path->lineTo(point);
    scribble.setBezierPath(path);
    // Only the new segment is repainted; the paint pass draws what meets it.
    const double z = std::max(zoom(), 0.01);
    setNeedsDisplayInPageRect(Rules::segmentBox(from, point, scribble.strokeWidthF(), 2.0 / z));
}

void JXFolivoDocDisplay::createDragStep(JXFolivoImprint &item, QPointF point, Qt::KeyboardModifiers modifiers)
{
    const float z = float(zoom());
    const QPointF anchor = snapped(m_createDown);
    setNeedsDisplayInPageRect(item.selectionBoundsWithZoom(z));
    QPointF p = point;
    if (modifiers & Qt::ShiftModifier)
        p = Rules::constrain(p, anchor, paletteItemIsLine());
    std::optional<QRectF> dirty;
    if (item.canResize()) {
        if (auto *line = dynamic_cast<JXFolivoAnnotationLine *>(&item)) {
            line->setLineControlPointsOrigin(anchor, p);
        } else if (auto *lineImprint = dynamic_cast<JXFolivoLineImprint *>(&item)) {
            lineImprint->setLineControlPointsOrigin(anchor, p);
        } else if (item.nControlPoints() == 4) {
            if (JXFolivoStrokeImprint *polygon = polygonInProgress(m_newCreateItem)) {
                const std::shared_ptr<JXBezierPath> path = polygon->bezierPath();
                const QRectF before = path->bounds();
                if (path->elementCount() == 1)
                    path->lineTo(anchor);
                else if (path->elementCount() > 1)
                    *path = path->replacingLastPointWith(p);
                polygon->setBezierPath(path);
                if (polygon->canConsolidateLastPoint()) {
                    // The outline closes visibly on the first point, which shows its marker.
                    setNeedsDisplayInPageRect(polygon->firstPointConsolidationRectWithZoom(z));
                    *path = path->replacingLastPointWith(path->firstPoint());
                    polygon->setBezierPath(path);
                }
                dirty = JXBezierPath::selectingRect(before.united(path->bounds()), z);
            } else {
                item.setRectControlPointsOrigin(QPointF(std::min(anchor.x(), p.x()), std::min(anchor.y(), p.y())),
                                                QPointF(std::max(anchor.x(), p.x()), std::max(anchor.y(), p.y())), 0);
            }
        }
    }
    if (dirty)
        setNeedsDisplayInPageRect(JXFolivoImprint::rectExpandedForSelection(*dirty, z));
    else
        setNeedsDisplayInPageRect(item.selectionBoundsWithZoom(z));
}

// ---- Release -------------------------------------------------------------------------------------

bool JXFolivoDocDisplay::createMouseRelease(QMouseEvent *event)
{
    const std::uint64_t previousUp = m_lastMouseUpAt;
    const bool hadUp = m_hasMouseUp;
    if (event->button() == Qt::LeftButton) {
        m_lastMouseUpAt = event->timestamp();
        m_hasMouseUp = true;
    }
    // Whatever ends here, the moves are compressed again.
    restoreMoveCompression();
    const std::shared_ptr<JXFolivoImprint> item = m_newCreateItem;
    if (!item || event->button() != Qt::LeftButton || m_document->pageCount() == 0)
        return false;
    const QPointF releasePoint = snapped(pageConvertPoint(event->position()));

    // A click without a real drag gets a size of its own, right of and below the click.
    bool clickMade = false;
    const QRectF drawn = item->drawnBounds();
    if (Rules::isClick(drawn.size())) {
        const bool button = dynamic_cast<JXFolivoAnnotationWidgetButton *>(item.get()) != nullptr;
        item->translateViaControlPoint(item->indexOriginForControlPoint(0), Rules::clickGrowth(drawn.size(), button));
        clickMade = true;
    }
    if (item->nControlPoints() == 4 && !polygonInProgress(item))
        item->normalizeRectangle();
    if (JXFolivoStrokeImprint *polygon = polygonInProgress(item)) {
        if (!polygon->canConsolidateLastPoint())
            return true; // still open: the next press adds a vertex
        polygon->setBeingCreated(false);
        polygon->sizeToFit();
    }
    // Cleared before the object goes onto the page: a tool change on the way would finish it a
    // second time.
    setNewCreateItem(nullptr);
    if (auto scribble = std::dynamic_pointer_cast<JXFolivoScribbleImprint>(item)) {
        // The pressed-at time belongs to this stroke, the release before it to the last one.
        const bool join = hadUp && m_lastCreatedScribble && m_lastScribbleImprint
                          && m_lastScribbleImprint->page() == editingPage() && editingPage()
                          && std::find(editingPage()->imprints().begin(), editingPage()->imprints().end(), m_lastScribbleImprint)
                                 != editingPage()->imprints().end()
                          && Rules::joinsStroke(true, m_createDownAt, previousUp);
        if (!hasSegment(*scribble->bezierPath())) {
            // A press without a move draws nothing: no invisible object goes onto the page.
            update();
        } else if (join) {
            joinStroke(scribble, event->modifiers());
        } else {
            finishScribble(scribble, event->modifiers());
        }
    } else {
        forgetLastScribble();
        finishCreatedItem(item, clickMade, releasePoint, event->modifiers());
    }
    selectionNeedsDisplay();
    if (!toolStrip().isLocked())
        setPaletteItemSelects();
    return true;
}

void JXFolivoDocDisplay::finishScribble(const std::shared_ptr<JXFolivoScribbleImprint> &scribble, Qt::KeyboardModifiers modifiers)
{
    addItems({scribble});
    scribble->setBeingCreated(false);
    // The joined path keeps this first stroke as drawn; later strokes come in as smoothed.
    m_lastCreatedScribble = std::make_shared<JXBezierPath>(*scribble->bezierPath());
    if (Rules::smooths(m_wasDrawnWithTablet, modifiers & Qt::ControlModifier))
        scribble->smoothPath();
    scribble->sizeToFit();
    m_lastScribbleImprint = scribble;
    update();
}

void JXFolivoDocDisplay::joinStroke(const std::shared_ptr<JXFolivoScribbleImprint> &stroke, Qt::KeyboardModifiers modifiers)
{
    const auto shapeOf = [](JXFolivoStrokeImprint &scribble) {
        const auto points = std::as_const(scribble).controlPoints();
        return StrokeShape{std::make_shared<const JXBezierPath>(*scribble.bezierPath()), {points.begin(), points.end()}};
    };
    if (Rules::smooths(m_wasDrawnWithTablet, modifiers & Qt::ControlModifier))
        stroke->smoothPath();
    auto last = std::static_pointer_cast<JXFolivoStrokeImprint>(m_lastScribbleImprint);
    const StrokeShape before = shapeOf(*last);
    m_lastCreatedScribble->appendPath(*stroke->bezierPath());
    last->setBezierPath(std::make_shared<JXBezierPath>(*m_lastCreatedScribble));
    last->sizeToFit();
    const StrokeShape after = shapeOf(*last);
    jxundo::registerFollowing(
        undoManager(), this, last,
        [this, before, after](const std::shared_ptr<JXFolivoStrokeImprint> &joined) { reshapeStroke(joined, before, after); });
    noteChange();
    select({m_lastScribbleImprint});
    update();
}

void JXFolivoDocDisplay::reshapeStroke(const std::shared_ptr<JXFolivoStrokeImprint> &stroke, const StrokeShape &shape,
                                       const StrokeShape &other)
{
    // A stroke taken back or put again ends the joining: the next one starts a scribble of its own.
    forgetLastScribble();
    noteChange();
    selectionNeedsDisplay();
    stroke->setBezierPath(std::make_shared<JXBezierPath>(*shape.path));
    stroke->setControlPoints(shape.points.data(), int(shape.points.size()));
    select({stroke});
    jxundo::registerFollowing(
        undoManager(), this, stroke,
        [this, other, shape](const std::shared_ptr<JXFolivoStrokeImprint> &again) { reshapeStroke(again, other, shape); });
    selectionNeedsDisplay();
}

void JXFolivoDocDisplay::finishCreatedItem(const std::shared_ptr<JXFolivoImprint> &item, bool clickMade, QPointF releasePoint,
                                           Qt::KeyboardModifiers)
{
    const size_t pageNo = size_t(std::max(startingPageInView(), 0L));
    if (auto text = std::dynamic_pointer_cast<JXFolivoTextImprint>(item)) {
        addItems({text});
        text->assignViews(this, nullptr, 0, pageNo);
        if (clickMade) {
            // It sizes to its text.
            text->resizedWithRefresh();
            text->fitSizeBox();
        } else {
            // It wraps at the dragged width.
            text->setWrap(1);
            text->resizedWithRefresh();
        }
        text->selectAndSetFocus();
    } else if (auto stroke = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(item)) {
        addItems({stroke});
        stroke->setBeingCreated(false);
        if (auto link = std::dynamic_pointer_cast<JXFolivoAnnotationLink>(item))
            editLinkTarget(link);
    } else if (auto line = std::dynamic_pointer_cast<JXFolivoAnnotationLine>(item)) {
        addItems({line});
        line->setBeingCreated(false);
    } else if (std::dynamic_pointer_cast<JXFolivoAnnotationShape>(item)) {
        addItems({item});
    } else if (auto button = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(item)) {
        if (button->isSubmitButton()) {
            const QSizeF size = Rules::submitSize(QSizeF(button->width(), button->height()));
            if (size.width() != button->width())
                button->setWidth(float(size.width()));
            if (size.height() != button->height())
                button->setHeight(float(size.height()));
            addItems({button});
            button->editInDialog(this);
        } else {
            addCheckBoxWithLabel(button);
        }
    } else if (std::dynamic_pointer_cast<JXFolivoAnnotationText>(item)
               || std::dynamic_pointer_cast<JXFolivoAnnotationWidgetChoice>(item)) {
        addItems({item});
        item->assignViews(this, &releasePoint, 1, pageNo);
    }
    // Any other kind has no way onto the page from here and is dropped.
}

void JXFolivoDocDisplay::addCheckBoxWithLabel(const std::shared_ptr<JXFolivoImprint> &button)
{
    JXFolivoPage *page = editingPage();
    if (!page)
        return;
    const double height = button->height();
    const double width = button->width();
    button->setWidth(float(height));
    QTextDocument text;
    fillDefaultText(text);
    std::shared_ptr<JXFolivoTextImprint> label = JXFolivoTextImprint::imprintWithTextStorage(text, page);
    if (!label) {
        addItems({button});
        return;
    }
    const Rules::Label place =
        Rules::checkBoxLabel(width, height, button->originForControlPoint(0), button->originForControlPoint(2));
    label->setRectControlPointsOrigin(place.origin, place.corner, 0);
    label->normalizeRectangle();
    setCurrentPropertiesInImprint(*label);
    addItems({button, label});
}

void JXFolivoDocDisplay::forgetLastScribble()
{
    m_lastCreatedScribble.reset();
    m_lastScribbleImprint.reset();
}

// ---- Tablets, move compression and the live stroke ----------------------------------------------

void JXFolivoDocDisplay::tabletEvent(QTabletEvent *event)
{
    // Noted and left: the platform makes the mouse events from it, which do the drawing.
    if (event->type() == QEvent::TabletMove || event->type() == QEvent::TabletPress)
        m_tabletPressure = event->pressure();
    event->ignore();
}

bool JXFolivoDocDisplay::drawsNothing(JXFolivoImprint &item)
{
    // A polygon's points are its move and its lines: fewer than two means no line either.
    const bool scribbleOrPolygon =
        dynamic_cast<JXFolivoScribbleImprint *>(&item) || typeid(item) == typeid(JXFolivoStrokeImprint);
    if (!scribbleOrPolygon)
        return false;
    const std::shared_ptr<JXBezierPath> path = static_cast<JXFolivoStrokeImprint &>(item).bezierPath();
    return !path || !hasSegment(*path);
}

void JXFolivoDocDisplay::restoreMoveCompression()
{
    if (!m_compressionWas)
        return;
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, *m_compressionWas);
    m_compressionWas.reset();
}

void JXFolivoDocDisplay::drawLiveStroke(QPainter &painter, const QRectF &dirty)
{
    auto *scribble = dynamic_cast<JXFolivoScribbleImprint *>(m_newCreateItem.get());
    if (!scribble || !scribble->hasColor() || scribble->strokeWidthF() <= 0)
        return;
    const std::shared_ptr<JXBezierPath> path = scribble->bezierPath();
    const double z = std::max(zoom(), 0.01);
    const QPainterPath live = Rules::segmentsMeeting(*path, dirty, scribble->strokeWidthF(), 2.0 / z);
    if (live.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(live, path->pen(scribble->color(), scribble->strokeWidthF()));
    painter.restore();
}
