// Hit testing, selection handles and resize cursors of an imprint.
#include "JXCollector.h"
#include "JXFolivoImprint.h"
#include "JXFolivoSelectionHandles.h"

#include <QPainter>

#include <cmath>
#include <utility>
#include <vector>

namespace {
// Slack of a click on an outline, in page units whatever the zoom.
constexpr double kClickSlack = 4;

// The platform's point-in-rectangle test: left and bottom edges in, right and top edges out.
bool pointInRect(QPointF p, float x, float y, float w, float h)
{
    return p.x() >= x && p.x() < x + w && p.y() >= y && p.y() < y + h;
}

// JXFolivoSelectionHandles::drawSelections over plain pointers, so one imprint draws its own
// without being shared.
void drawSelectionsOf(QPainter &painter, float zoom, const QColor &color, std::span<JXFolivoImprint *const> imprints)
{
    if (!(zoom > 0))
        return;
    const QColor outline = QColor::fromRgbF(0, 0, 1, 0.7f);
    const QPen frame(color, 1.0 / zoom);
    for (JXFolivoImprint *imprint : imprints) {
        imprint->drawSelectionOutlineWithColor(painter, outline, zoom);
        // A save and restore per handle cost more than drawing it: with a thousand imprints
        // selected, more than the rest of a drag step. The mode is put back by hand instead.
        painter.save();
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        const QPainter::CompositionMode mode = painter.compositionMode();
        for (const QPointF &p : std::as_const(*imprint).controlPoints()) {
            const QRectF square(p.x() - 2.5 / zoom, p.y() - 2.5 / zoom, 5.0 / zoom, 5.0 / zoom);
            // White only where something is drawn already, so a handle off the page's picture
            // stays see-through.
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            painter.fillRect(square, Qt::white);
            painter.setCompositionMode(mode);
            painter.drawRect(square);
        }
        painter.restore();
    }
}
} // namespace

void JXFolivoImprint::addIfSelected(JXCollector &collector)
{
    const QRectF *question = collector.rect();
    if (!question || locked() || layer() != collector.layer())
        return;
    const QPainterPath outline = boundsPath();
    const QRectF box = outline.boundingRect();
    const QPointF p = question->topLeft();
    // The box grown by the slack holds every point the nine tests can find: with many imprints
    // on a page most are passed over here, before any path is asked.
    if (box.adjusted(-kClickSlack, -kClickSlack, kClickSlack, kClickSlack).contains(p)) {
        for (double dy : {-kClickSlack, 0.0, kClickSlack})
            for (double dx : {-kClickSlack, 0.0, kClickSlack})
                if (outline.contains(p - QPointF(dx, dy))) {
                    collector.addObject(shared_from_this());
                    return;
                }
    }
    if (question->width() > 0 && question->height() > 0 && question->intersects(box))
        collector.addObject(shared_from_this());
}

void JXFolivoImprint::addIfControlPointSelected(JXCollector &collector)
{
    const QPointF *point = collector.point();
    if (!point || locked() || layer() != collector.layer() || !canResize())
        return;
    if (controlPointIndexAt(*point, collector.zoomFactor()) != -1)
        collector.addObject(shared_from_this());
}

int JXFolivoImprint::controlPointIndexAt(QPointF point, float zoom) const
{
    if (!(zoom > 0))
        return -1;
    const float h = 1.5f / zoom + 2.5f / zoom;
    const float s = 3.0f / zoom + 5.0f / zoom;
    const std::span<const QPointF> points = controlPoints();
    for (size_t i = 0; i < points.size(); ++i)
        if (pointInRect(point, float(points[i].x()) - h, float(points[i].y()) - h, s, s))
            return int(i);
    return -1;
}

void JXFolivoImprint::drawSelection(QPainter &painter, float zoom, const QColor &color)
{
    JXFolivoImprint *const self = this;
    drawSelectionsOf(painter, zoom, color, std::span(&self, 1));
}

void JXFolivoSelectionHandles::drawSelections(QPainter &painter, float zoom, const QColor &color,
                                              std::span<const std::shared_ptr<JXFolivoImprint>> imprints)
{
    std::vector<JXFolivoImprint *> each;
    each.reserve(imprints.size());
    for (const std::shared_ptr<JXFolivoImprint> &imprint : imprints)
        each.push_back(imprint.get());
    drawSelectionsOf(painter, zoom, color, each);
}

void JXFolivoImprint::drawSelectionOutlineWithColor(QPainter &painter, const QColor &color, float)
{
    const QPainterPath outline = selectionOutlinePath();
    if (outline.isEmpty())
        return;
    painter.save();
    painter.setPen(QPen(color, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

std::vector<JXFolivoImprint::CursorRect> JXFolivoImprint::resetCursorRects(float zoom, QPointF offset) const
{
    std::vector<CursorRect> rects;
    if (!canResize() || !(zoom > 0))
        return rects;
    double angle = 0;
    boundsWithRotation(&angle);
    const double a = angle - 44.99;
    bool nwse = (a >= 0 && a < 90) || (a >= 180 && a < 270);
    const std::span<const QPointF> points = controlPoints();
    const float half = 3.5f / zoom;
    const float side = 7.0f / zoom;
    for (const QPointF &p : points) {
        const QRectF square(float(p.x()) - half + float(offset.x()), float(p.y()) - half + float(offset.y()), side, side);
        Qt::CursorShape cursor = Qt::SizeAllCursor;
        if (points.size() > 2) {
            cursor = nwse ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
            nwse = !nwse;
        }
        rects.push_back({square, cursor});
    }
    return rects;
}
