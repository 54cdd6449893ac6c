// The mark painter's paths: the state it keeps beside the keeper's, fills and strokes as the
// imager's stroke adjustment draws them, clips, and painting under a soft mask.
#include "KVPDFMarkPainter.h"
#include "KVPDFMarkPainter_shared.h"

#include "KVPDFExceptions.h"
#include "KVPDFGreyColour.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <numeric>
#include <cmath>
#include <vector>

// Named, not anonymous: the library compiles in batches of several sources; the part files share
// what KVPDFMarkPainter_shared.h declares.
namespace kvpdf::marks {

double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

bool withinReach(const QRectF &pixels)
{
    const auto near = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e6; };
    return near(pixels.left()) && near(pixels.right()) && near(pixels.top()) && near(pixels.bottom());
}

// A stroke's dashes as a pen takes them, in units of `unit` (page space), from the state's dash
// array in the stroke's own space (`scale` its CTM's mean scale); none for a solid line (no
// array, or one with a negative or non-finite length), an empty list for an array of nothing
// but zeros, which the imager paints nothing of. The pen's caps are flat, so a round or square
// cap's reach (half the line's own width each way, `unit` for a line of width 0) lengthens each
// dash and shortens each gap; a gap it closes leaves the line solid. An odd count repeats, as
// the dash array does.
std::optional<QList<qreal>> dashPattern(const KVPDFGraphicsState &state, double scale, double unit)
{
    const std::vector<float> &array = state.dashArray;
    if (array.empty() || !(unit > 0) || !std::isfinite(scale))
        return std::nullopt;
    double total = 0;
    for (const float length : array) {
        if (!std::isfinite(length) || length < 0)
            return std::nullopt;
        total += length;
    }
    if (!(total > 0))
        return QList<qreal>();
    if (!std::isfinite(total * scale / unit))
        return std::nullopt;
    const double lineWidth = std::isfinite(state.lineWidth) ? std::fabs(state.lineWidth) * scale : 0;
    const double reach = state.lineCap == 1 || state.lineCap == 2 ? (lineWidth > 0 ? lineWidth : unit) : 0;
    QList<qreal> pattern;
    for (size_t k = 0; k < array.size() * (array.size() % 2 ? 2 : 1); ++k) {
        const double length = double(array[k % array.size()]) * scale + (k % 2 ? -reach : reach);
        if (k % 2 && length <= 0)
            return std::nullopt;
        pattern.push_back(std::max(length, 0.0) / unit);
    }
    return pattern;
}

// The pixels the imager's stroke adjustment fills for a stroke `width` pixels wide of a path in
// pixels whose segments all run level or upright: each segment's bar, its sides at the nearest
// pixel edges (a pixel apart at the least), reaching past its ends by half the width where it
// meets the next segment or ends in a round or square cap. None for another path.
std::optional<std::vector<QRect>> snappedStroke(const QPainterPath &path, double width, int cap)
{
    if (!std::isfinite(width) || width <= 0 || width > 1e4)
        return std::nullopt;
    std::vector<QRect> bars;
    const double half = width / 2;
    const auto snap = [](double from, double to) {
        const double low = std::round(from), high = std::max(std::round(to), low + 1);
        return std::pair<int, int>(int(low), int(high));
    };
    for (int k = 0; k < path.elementCount();) {
        // One subpath: its points, and whether it ends where it began.
        std::vector<QPointF> points{path.elementAt(k)};
        int next = k + 1;
        for (; next < path.elementCount() && !path.elementAt(next).isMoveTo(); ++next) {
            const QPainterPath::Element e = path.elementAt(next);
            if (!e.isLineTo())
                return std::nullopt;
            points.emplace_back(e);
        }
        k = next;
        const bool closed = points.size() > 2 && points.front() == points.back();
        for (size_t j = 1; j < points.size(); ++j) {
            const QPointF a = points[j - 1], b = points[j];
            if (a.x() != b.x() && a.y() != b.y())
                return std::nullopt;
            if (a == b)
                continue;
            const bool joinedBefore = j > 1 || closed, joinedAfter = j + 1 < points.size() || closed;
            const double before = joinedBefore || cap != 0 ? half : 0, after = joinedAfter || cap != 0 ? half : 0;
            QRectF bar;
            if (a.y() == b.y()) {
                const double left = std::min(a.x(), b.x()) - (a.x() < b.x() ? before : after);
                const double right = std::max(a.x(), b.x()) + (a.x() < b.x() ? after : before);
                bar = QRectF(QPointF(left, a.y() - half), QPointF(right, a.y() + half));
            } else {
                const double top = std::min(a.y(), b.y()) - (a.y() < b.y() ? before : after);
                const double bottom = std::max(a.y(), b.y()) + (a.y() < b.y() ? after : before);
                bar = QRectF(QPointF(a.x() - half, top), QPointF(a.x() + half, bottom));
            }
            if (!withinReach(bar))
                return std::nullopt;
            const auto [left, right] = snap(bar.left(), bar.right());
            const auto [top, bottom] = snap(bar.top(), bar.bottom());
            bars.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
        }
    }
    if (bars.empty())
        return std::nullopt;
    return bars;
}

// Whether every segment of the path runs level or upright (no curves, no slants).
bool isLevelOrUpright(const QPainterPath &path)
{
    for (int k = 1; k < path.elementCount(); ++k) {
        const QPainterPath::Element e = path.elementAt(k);
        if (e.isMoveTo())
            continue;
        if (!e.isLineTo())
            return false;
        const QPainterPath::Element from = path.elementAt(k - 1);
        if (e.x != from.x && e.y != from.y)
            return false;
    }
    return true;
}

} // namespace kvpdf::marks

KVPDFMarkPainter::KVPDFMarkPainter(const KVPDFGraphicsStateKeeper &keeper, QPainter &painter)
    : KVPDFMarkPainter(keeper, painter, 0, std::make_shared<Images>())
{
}

KVPDFMarkPainter::KVPDFMarkPainter(const KVPDFGraphicsStateKeeper &keeper, QPainter &painter, int nesting,
                                   std::shared_ptr<Images> images)
    : m_keeper(keeper), m_painter(painter), m_nesting(nesting), m_patternSpaces{keeper.state().CTM}, m_images(std::move(images))
{
}

std::optional<int> KVPDFMarkPainter::greyOf(const KVColor &colour, KVPDFColorSpace space)
{
    switch (space) {
    case KVPDFColorSpace::DeviceGray:
    case KVPDFColorSpace::DeviceRGB:
    case KVPDFColorSpace::DeviceCMYK:
    case KVPDFColorSpace::CalGray:
    case KVPDFColorSpace::CalRGB:
    case KVPDFColorSpace::ICCBased: break;
    default: return std::nullopt;
    }
    const std::span<const float> c = colour.components();
    switch (colour.space()) {
    case KVColor::Space::Gray: return kvpdfPlainGrey(std::array<double, 1>{c[0]});
    case KVColor::Space::RGB: return kvpdfPlainGrey(std::array<double, 3>{c[0], c[1], c[2]});
    case KVColor::Space::CMYK: return kvpdfPlainGrey(std::array<double, 4>{c[0], c[1], c[2], c[3]});
    case KVColor::Space::Invalid: break;
    }
    return std::nullopt;
}

void KVPDFMarkPainter::graphicsState(const KVPDFContentEvent &event)
{
    switch (event.op) {
    // The keeper has already saved or restored: the clips, patterns and masks follow its
    // saved states.
    case KVPDFContentOp::q:
        if (m_keeper.savedStates().size() > m_saved.size())
            m_saved.push_back({m_clip, m_softMask, m_fillPattern, m_strokePattern, m_fillBase, m_strokeBase});
        break;
    case KVPDFContentOp::Q:
        if (m_keeper.savedStates().size() < m_saved.size()) {
            Saved &saved = m_saved.back();
            m_clip = std::move(saved.clip);
            m_softMask = std::move(saved.softMask);
            m_fillPattern = std::move(saved.fill);
            m_strokePattern = std::move(saved.stroke);
            m_fillBase = std::move(saved.fillBase);
            m_strokeBase = std::move(saved.strokeBase);
            m_saved.pop_back();
            m_clipApplied = false;
        }
        break;
    case KVPDFContentOp::gs:
        if (!m_gaveUp && !updateSoftMask(event))
            m_gaveUp = true;
        break;
    default: break;
    }
}

void KVPDFMarkPainter::path(const KVPDFContentEvent &event)
{
    if (m_gaveUp)
        return;
    const QTransform &ctm = m_keeper.state().CTM;
    const auto at = [&](size_t k) { return ctm.map(QPointF(event.number(k), event.number(k + 1))); };
    switch (event.op) {
    case KVPDFContentOp::m: m_path.moveTo(at(0)); break;
    case KVPDFContentOp::l: m_path.lineTo(at(0)); break;
    case KVPDFContentOp::c: m_path.cubicTo(at(0), at(2), at(4)); break;
    case KVPDFContentOp::v: m_path.cubicTo(m_path.currentPosition(), at(0), at(2)); break;
    case KVPDFContentOp::y: m_path.cubicTo(at(0), at(2), at(2)); break;
    case KVPDFContentOp::h: m_path.closeSubpath(); break;
    case KVPDFContentOp::re: {
        const float x = event.number(0), y = event.number(1), w = event.number(2), h = event.number(3);
        m_path.moveTo(ctm.map(QPointF(x, y)));
        m_path.lineTo(ctm.map(QPointF(x + w, y)));
        m_path.lineTo(ctm.map(QPointF(x + w, y + h)));
        m_path.lineTo(ctm.map(QPointF(x, y + h)));
        m_path.closeSubpath();
        break;
    }
    case KVPDFContentOp::W: m_pendingClip = Qt::WindingFill; break;
    case KVPDFContentOp::WStar: m_pendingClip = Qt::OddEvenFill; break;
    case KVPDFContentOp::S: paint(event, false, true, Qt::WindingFill); break;
    case KVPDFContentOp::s:
        m_path.closeSubpath();
        paint(event, false, true, Qt::WindingFill);
        break;
    case KVPDFContentOp::f:
    case KVPDFContentOp::F: paint(event, true, false, Qt::WindingFill); break;
    case KVPDFContentOp::fStar: paint(event, true, false, Qt::OddEvenFill); break;
    case KVPDFContentOp::B: paint(event, true, true, Qt::WindingFill); break;
    case KVPDFContentOp::BStar: paint(event, true, true, Qt::OddEvenFill); break;
    case KVPDFContentOp::b:
        m_path.closeSubpath();
        paint(event, true, true, Qt::WindingFill);
        break;
    case KVPDFContentOp::bStar:
        m_path.closeSubpath();
        paint(event, true, true, Qt::OddEvenFill);
        break;
    case KVPDFContentOp::n: endPath(); break;
    default: break;
    }
}

void KVPDFMarkPainter::paint(const KVPDFContentEvent &event, bool fill, bool stroke, Qt::FillRule rule)
{
    const KVPDFGraphicsState &state = m_keeper.state();
    const bool fillPattern = fill && state.nonstrokeColorSpace == KVPDFColorSpace::Pattern;
    const bool strokePattern = stroke && state.strokeColorSpace == KVPDFColorSpace::Pattern;
    const std::optional<int> fillGrey =
        fill && !fillPattern ? greyOf(state.nonstrokeColor, state.nonstrokeColorSpace) : std::nullopt;
    const std::optional<int> strokeGrey =
        stroke && !strokePattern ? greyOf(state.strokeColor, state.strokeColorSpace) : std::nullopt;
    if ((fill && !fillPattern && !fillGrey) || (stroke && !strokePattern && !strokeGrey)) {
        m_gaveUp = true;
        return;
    }
    if (!m_path.isEmpty()) {
        m_path.setFillRule(rule);
        // A rectangle fills the pixels the imager snaps it to.
        QPainterPath area = m_path;
        if (const std::optional<QRect> snapped = fill ? snappedRectangle(m_path) : std::nullopt) {
            area = QPainterPath();
            area.addPolygon(m_painter.transform().inverted().map(QPolygonF(QRectF(*snapped))));
            area.closeSubpath();
        }
        if (fill && fillPattern && !fillWithPattern(event, area, m_fillPattern, kvpdf::marks::unit(state.ca))) {
            m_gaveUp = true;
            return;
        }
        if (fill && fillGrey)
            paintMasked(area.controlPointRect(), [&](QPainter &painter) {
                painter.setOpacity(kvpdf::marks::unit(state.ca));
                painter.fillPath(area, QColor(*fillGrey, *fillGrey, *fillGrey));
                painter.setOpacity(1);
            });
        if (stroke) {
            // The stroke's width in page space: the CTM's mean scale. A line thinner than a
            // pixel of the picture is painted a pixel wide. Level and upright ones at their full
            // darkness, unsmoothed, as the imager's stroke adjustment widens a hairline rule to
            // a whole pixel; slanted and curved ones smoothed, as the imager leaves them, so one
            // passing between two pixels darkens both.
            const QTransform &ctm = state.CTM;
            const double scale = std::sqrt(std::fabs(ctm.m11() * ctm.m22() - ctm.m12() * ctm.m21()));
            const QTransform &toPixels = m_painter.transform();
            const double perPixel = std::sqrt(std::fabs(toPixels.m11() * toPixels.m22() - toPixels.m12() * toPixels.m21()));
            const double pixel = perPixel > 0 && std::isfinite(perPixel) ? 1 / perPixel : 1;
            double width = std::isfinite(state.lineWidth) ? std::fabs(state.lineWidth) * scale : 0;
            const bool hairline = !(width >= pixel && std::isfinite(width));
            const int shade = strokePattern ? 0 : *strokeGrey;
            QPen pen(QColor(shade, shade, shade));
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            // How much of a pixel a thin line's own width covers.
            const double across = hairline && width > 0 ? width / pixel : 0;
            if (hairline) {
                width = pixel;
                pen.setWidth(0);
                pen.setCosmetic(true);
            } else {
                pen.setWidthF(width);
            }
            // Dashes in the pen's units: a pixel for a hairline, its width otherwise.
            const std::optional<QList<qreal>> dashes = kvpdf::marks::dashPattern(state, scale, width);
            if (dashes && dashes->isEmpty()) {
                endPath();
                return;
            }
            if (dashes) {
                pen.setDashPattern(*dashes);
                if (std::isfinite(state.dashPhase))
                    pen.setDashOffset(double(state.dashPhase) * scale / width);
            }
            if (strokePattern) {
                // A pattern paints the area the stroke covers.
                QPen outline = pen;
                outline.setCosmetic(false);
                outline.setWidthF(width);
                QPainterPathStroker stroker(outline);
                if (!fillWithPattern(event, stroker.createStroke(m_path), m_strokePattern, kvpdf::marks::unit(state.CA))) {
                    m_gaveUp = true;
                    return;
                }
            } else if (const std::optional<std::vector<QRect>> bars =
                           !hairline && !dashes ? kvpdf::marks::snappedStroke(m_painter.transform().map(m_path), width / pixel,
                                                                              state.lineCap)
                                                : std::nullopt) {
                // A wide rule or frame, level and upright: the imager's stroke adjustment
                // rounds each side's edges to the nearest pixel edges, so a line a pixel and a
                // bit wide astride two pixels darkens one, not both, as smoothing would.
                const QRect reach = std::accumulate(bars->begin(), bars->end(), QRect(), [](const QRect &a, const QRect &b) { return a | b; });
                paintMasked(m_painter.transform().inverted().mapRect(QRectF(reach)), [&](QPainter &painter) {
                    painter.save();
                    painter.resetTransform();
                    painter.setRenderHint(QPainter::Antialiasing, false);
                    painter.setOpacity(kvpdf::marks::unit(state.CA));
                    QPainterPath area;
                    for (const QRect &bar : *bars)
                        area.addRect(bar);
                    area.setFillRule(Qt::WindingFill);
                    painter.fillPath(area, QColor(shade, shade, shade));
                    painter.restore();
                });
            } else {
                const bool rule = hairline && kvpdf::marks::isLevelOrUpright(m_path);
                const std::optional<QRect> hairlineClip = rule ? clipPixels() : std::nullopt;
                // A cosmetic pen turns each dash into whole pixels, darker than the imager's
                // smoothed dashes of a thin slanted line; at its own width (half a pixel at
                // the least, as the imager's smoothing darkens a sliver's pixels more than its
                // cover) each dash darkens the pixels it crosses as much as the imager's do.
                const double own = std::max(across, 0.5) * pixel;
                if (const std::optional<QList<qreal>> ownDashes =
                        dashes && hairline && !rule ? kvpdf::marks::dashPattern(state, scale, own) : std::nullopt;
                    ownDashes && !ownDashes->isEmpty()) {
                    pen.setCosmetic(false);
                    pen.setWidthF(own);
                    pen.setDashPattern(*ownDashes);
                    if (std::isfinite(state.dashPhase))
                        pen.setDashOffset(double(state.dashPhase) * scale / own);
                }
                paintMasked(m_path.controlPointRect().adjusted(-width, -width, width, width), [&](QPainter &painter) {
                    painter.save();
                    const QTransform base = painter.transform();
                    if (rule) {
                        // The imager's stroke adjustment rounds a thin line's edge to the
                        // nearest pixel edge and fills the pixel after it, so the line's
                        // upper (or left) edge picks the pixel: a line across a pixel's middle
                        // goes to the nearer of the two by its edge, not its centre. A line of
                        // width 0 stays on the pixel it passes through, as unsmoothed lines do.
                        // Qt draws an unsmoothed line on the pixel its coordinate falls in: moved
                        // half a pixel less half its width, it lands where the imager puts it.
                        // The imager's clip lets through the pixels a rectangle touches, so a
                        // frame drawn along its clip's edge stays.
                        painter.setRenderHint(QPainter::Antialiasing, false);
                        if (hairlineClip) {
                            painter.resetTransform();
                            painter.setClipRect(*hairlineClip);
                        }
                        const double nudge = state.lineWidth != 0 ? 0.5 - across / 2 : 0;
                        painter.setTransform(base * QTransform::fromTranslate(nudge, nudge));
                    }
                    painter.setOpacity(kvpdf::marks::unit(state.CA));
                    painter.strokePath(m_path, pen);
                    painter.restore();
                });
            }
        }
    }
    endPath();
}

void KVPDFMarkPainter::endPath()
{
    if (m_pendingClip && !m_gaveUp) {
        QPainterPath clip = m_path;
        clip.setFillRule(*m_pendingClip);
        clipTo(std::move(clip));
    }
    m_pendingClip.reset();
    m_path = QPainterPath();
}

void KVPDFMarkPainter::clipTo(QPainterPath clip)
{
    m_clip = m_clip ? m_clip->intersected(clip) : std::move(clip);
    m_clipApplied = false;
}

void KVPDFMarkPainter::applyClip()
{
    if (m_clipApplied)
        return;
    if (m_clip)
        m_painter.setClipPath(*m_clip);
    else
        m_painter.setClipping(false);
    m_clipApplied = true;
}

QRectF KVPDFMarkPainter::clipBounds() const
{
    QRectF visible;
    if (const QPaintDevice *device = m_painter.device(); device && m_painter.transform().isInvertible())
        visible = m_painter.transform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
    return m_clip ? visible.intersected(m_clip->boundingRect()) : visible;
}

std::optional<QRect> KVPDFMarkPainter::snappedRectangle(const QPainterPath &path) const
{
    // One rectangle: a move and three or four lines (the last back to the start).
    const int count = path.elementCount();
    if (count < 4 || count > 5 || !path.elementAt(0).isMoveTo())
        return std::nullopt;
    const QPainterPath onDevice = m_painter.transform().map(path);
    const QRectF bounds = onDevice.boundingRect();
    for (int k = 0; k < count; ++k) {
        const QPainterPath::Element corner = onDevice.elementAt(k);
        if (k > 0 && !corner.isLineTo())
            return std::nullopt;
        if ((std::fabs(corner.x - bounds.left()) > 1e-6 && std::fabs(corner.x - bounds.right()) > 1e-6)
            || (std::fabs(corner.y - bounds.top()) > 1e-6 && std::fabs(corner.y - bounds.bottom()) > 1e-6))
            return std::nullopt;
    }
    if (!kvpdf::marks::withinReach(bounds))
        return std::nullopt;
    // Each edge to the nearest pixel edge, at least a pixel across.
    const auto snap = [](double from, double to) {
        const int low = int(std::floor(from + 0.5));
        const int high = std::max(int(std::floor(to + 0.5)), low + 1);
        return std::pair{low, high};
    };
    const auto [left, right] = snap(bounds.left(), bounds.right());
    const auto [top, bottom] = snap(bounds.top(), bounds.bottom());
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

std::optional<QRect> KVPDFMarkPainter::clipPixels() const
{
    if (!m_clip)
        return std::nullopt;
    const QPainterPath onDevice = m_painter.transform().map(*m_clip);
    const QRectF bounds = onDevice.boundingRect();
    for (int k = 0; k < onDevice.elementCount(); ++k) {
        const QPainterPath::Element corner = onDevice.elementAt(k);
        const bool onSide = std::fabs(corner.x - bounds.left()) < 1e-6 || std::fabs(corner.x - bounds.right()) < 1e-6;
        const bool onTopOrBottom = std::fabs(corner.y - bounds.top()) < 1e-6 || std::fabs(corner.y - bounds.bottom()) < 1e-6;
        if (!corner.isMoveTo() && !corner.isLineTo())
            return std::nullopt;
        if (!onSide || !onTopOrBottom)
            return std::nullopt;
    }
    return kvpdf::marks::withinReach(bounds) ? std::optional<QRect>(bounds.toAlignedRect()) : std::nullopt;
}

void KVPDFMarkPainter::paintMasked(const QRectF &bounds, const std::function<void(QPainter &)> &draw)
{
    if (!m_softMask) {
        applyClip();
        draw(m_painter);
        return;
    }
    // The pixels `draw` can reach, a pixel more each way for smoothed edges.
    const QRect pixels = m_painter.transform()
                             .mapRect(bounds.intersected(clipBounds()))
                             .toAlignedRect()
                             .adjusted(-1, -1, 1, 1)
                             .intersected(m_softMask->rect());
    if (pixels.isEmpty())
        return;
    if (m_layer.size() != m_softMask->size()) {
        m_layer = QImage(m_softMask->size(), QImage::Format_ARGB32_Premultiplied);
        if (m_layer.isNull())
            return;
    }
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(m_layer.scanLine(y)) + pixels.left(), pixels.width(), QRgb(0));
    {
        QPainter layer(&m_layer);
        layer.setRenderHints(m_painter.renderHints());
        layer.setClipRect(pixels);
        layer.setTransform(m_painter.transform());
        if (m_clip)
            layer.setClipPath(*m_clip, Qt::IntersectClip);
        draw(layer);
    }
    // Each pixel shows as much as the mask lets through.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(m_layer.scanLine(y));
        const uint8_t *mask = m_softMask->constScanLine(y);
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const uint32_t m = mask[x];
            if (m == 255 || row[x] == 0)
                continue;
            const QRgb p = row[x];
            row[x] = qRgba(int(qRed(p) * m / 255), int(qGreen(p) * m / 255), int(qBlue(p) * m / 255), int(qAlpha(p) * m / 255));
        }
    }
    m_painter.save();
    m_painter.resetTransform();
    m_painter.setClipping(false);
    m_painter.setOpacity(1);
    m_painter.drawImage(pixels.topLeft(), m_layer, pixels);
    m_painter.restore();
}

void KVPDFMarkPainter::textShow(const KVPDFContentEvent &)
{
    if (m_keeper.state().Tmode >= 4)
        m_textClip = true;
}

void KVPDFMarkPainter::textObject(const KVPDFContentEvent &event)
{
    // Text used as a clip lets paint through only inside its glyphs, which lie inside the runs'
    // boxes the analysis lays over the picture anyway: what is painted there counts for nothing.
    if (event.op == KVPDFContentOp::ET && m_textClip) {
        clipTo(QPainterPath());
        m_textClip = false;
    }
}

void KVPDFMarkPainter::formBegin(const KVPDFContentEvent &, const std::shared_ptr<KVPDFObjectStream> &form)
{
    m_patternSpaces.push_back(m_keeper.state().CTM);
    if (m_gaveUp || !form || !form->dictionary())
        return;
    QRectF box;
    try {
        box = KVPDFPage::getPDFRectFromArray(form->dictionary()->resolvedObjectForKey("BBox"));
    } catch (const FolivoException &) {
        return;
    }
    if (!box.isValid())
        return;
    QPainterPath clip;
    clip.addPolygon(m_keeper.state().CTM.map(QPolygonF(box)));
    clip.closeSubpath();
    clipTo(std::move(clip));
}

void KVPDFMarkPainter::formEnd(const KVPDFContentEvent &, const std::shared_ptr<KVPDFObjectStream> &)
{
    if (m_patternSpaces.size() > 1)
        m_patternSpaces.pop_back();
}
