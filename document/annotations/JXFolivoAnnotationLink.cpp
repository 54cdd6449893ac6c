#include "JXFolivoAnnotationLink.h"

#include "JXBezierPathAttributeExtensions.h"
#include "JXEditorHost.h"
#include "JXFolivoDocument.h"
#include "JXFolivoLinkOpener.h"
#include "JXFolivoImprintGeometry.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "JXDrawingChecks.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

namespace {

constexpr double kNewLinkSide = 24.0;

// Printers and PDF writers are the devices that do not show on the screen.
using jxfolivo::drawsToScreen;

KVPDFDocument *engineDocumentOf(JXFolivoPage *page, const KVPDFAnnotationLink &link)
{
    if (page && page->document() && page->document()->pdfDocument())
        return page->document()->pdfDocument().get();
    if (page && page->pdfPage())
        return page->pdfPage()->document();
    const std::shared_ptr<KVPDFPage> own = link.page();
    return own ? own->document() : nullptr;
}

// The device pixels [first, second) a stroke of `thickness` centred on `centre` covers, as the
// page renderer adjusts strokes to the pixel grid: each side rounds to the nearest pixel
// boundary, and a stroke thinner than a pixel still covers one.
std::pair<int, int> adjustedBand(double centre, double thickness)
{
    const int from = int(std::floor(centre - thickness / 2 + 0.5));
    int to = int(std::floor(centre + thickness / 2 + 0.5));
    if (to == from)
        ++to;
    return {from, to};
}

int nearestBoundary(double coordinate) { return int(std::floor(coordinate + 0.5)); }

// The dashes of `border` in device pixels on a device of `scale` pixels a point: an odd list
// runs through twice, as a stored one does.
std::vector<double> dashPattern(const KVPDFAnnotationLink::FileBorder &border, double scale)
{
    std::vector<double> pattern;
    for (int pass = 0; pass < (border.dashes.size() % 2 ? 2 : 1); ++pass)
        for (double dash : border.dashes)
            pattern.push_back(dash * scale);
    return pattern;
}

// The most dashes one border is cut into; past it the border is drawn smoothed.
constexpr double kMostDashes = 100000;

// The border along `sides` (page space: the box's corners in the order the renderer strokes
// them, from the file's first corner along its lower edge) on a device that shows it upright or
// turned by a quarter, on whole device pixels where the page renderer puts them: it adjusts each
// stroke's sides and each dash's ends to the nearest pixel boundary, and a stroke thinner than a
// pixel still covers one. Smoothed instead, a 1-point border is a grey band two pixels wide
// where readers show a line, and one thinner than a pixel a faint one. False, drawing nothing,
// when the device shears or freely turns the box, its pixels lie too far out to count, or its
// dashes are too many to cut.
bool drawAdjustedBorder(QPainter &painter, const QPolygonF &sides, const KVPDFAnnotationLink::FileBorder &border)
{
    const QTransform device = painter.deviceTransform();
    constexpr double flat = 1e-9;
    const bool straight = (std::abs(device.m12()) < flat && std::abs(device.m21()) < flat)
                          || (std::abs(device.m11()) < flat && std::abs(device.m22()) < flat);
    const QPolygonF corners = device.map(sides);
    const QRectF mapped = corners.boundingRect();
    const double scale = std::sqrt(std::abs(device.determinant()));
    if (!straight || !device.isAffine() || !(scale > 0) || !(mapped.left() > -1e6) || !(mapped.right() < 1e6)
        || !(mapped.top() > -1e6) || !(mapped.bottom() < 1e6))
        return false;
    const double thickness = border.width * scale;
    const std::vector<double> pattern = dashPattern(border, scale);
    const double period = std::accumulate(pattern.begin(), pattern.end(), 0.0);
    if (!pattern.empty()
        && (!(period * kMostDashes > 2 * (mapped.width() + mapped.height()))
            || std::any_of(pattern.begin(), pattern.end(), [](double dash) { return !(dash >= 0) || !std::isfinite(dash); })))
        return false;
    const QPointF centre = mapped.center();
    // The band of the vertical side at device x `x`, and of the horizontal side at y `y`.
    const auto columns = [&](double x) { return adjustedBand(x < centre.x() ? mapped.left() : mapped.right(), thickness); };
    const auto rows = [&](double y) { return adjustedBand(y < centre.y() ? mapped.top() : mapped.bottom(), thickness); };

    // Each side from its corner to the next as the renderer strokes it; an underline is the
    // first side alone, its ends flat where the box ends. A closed border's sides reach over the
    // corners to the far edges of the bands they meet (the mitred corners), and its dashes run on
    // from side to side, starting at the first corner.
    QRegion region;
    const qsizetype count = border.underline ? 1 : corners.size();
    double travelled = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF from = corners[i], to = corners[(i + 1) % corners.size()];
        const bool alongX = std::abs(from.y() - to.y()) < 0.5;
        const auto across = alongX ? rows(from.y()) : columns(from.x());
        const double start = alongX ? from.x() : from.y(), end = alongX ? to.x() : to.y();
        const double direction = end < start ? -1 : 1, length = std::abs(end - start);
        // The corners' far edges along the side.
        double outerStart = start, outerEnd = end;
        if (!border.underline) {
            const auto first = alongX ? columns(from.x()) : rows(from.y());
            const auto last = alongX ? columns(to.x()) : rows(to.y());
            outerStart = direction > 0 ? first.first : first.second;
            outerEnd = direction > 0 ? last.second : last.first;
        }
        const auto add = [&](double a, double b) {
            int low = nearestBoundary(std::min(a, b)), high = nearestBoundary(std::max(a, b));
            if (high == low)
                ++high;
            region += alongX ? QRect(low, across.first, high - low, across.second - across.first)
                             : QRect(across.first, low, across.second - across.first, high - low);
        };
        if (pattern.empty()) {
            add(outerStart, outerEnd);
            continue;
        }
        // The dashes that fall on this side: positions along the path from its first corner.
        double position = std::floor(travelled / period) * period;
        for (size_t k = 0; position < travelled + length; position += pattern[k], k = (k + 1) % pattern.size()) {
            if (k % 2 == 1)
                continue;
            const double dashFrom = std::max(position, travelled) - travelled;
            const double dashTo = std::min(position + pattern[k], travelled + length) - travelled;
            if (dashTo <= dashFrom)
                continue;
            add(dashFrom <= 0 ? outerStart : start + direction * dashFrom, dashTo >= length ? outerEnd : start + direction * dashTo);
        }
        travelled += length;
    }

    painter.save();
    // Device pixels from here: the world undone, and whatever the device adds after it (its
    // pixel ratio).
    painter.setWorldTransform((painter.worldTransform().inverted() * device).inverted());
    // Each pixel painted once, whatever the overlaps of sides and corners.
    const QColor colour = border.color->toQColor();
    for (const QRect &rect : region)
        painter.fillRect(rect, colour);
    painter.restore();
    return true;
}

// A box's corners in the order the renderer strokes its border: from the file's first corner
// along its lower edge, then up, back and down. A box's points run from its origin up first
// (0, 1, 2, 3) and turn with a turned page, so they are taken 0, 3, 2, 1; any other number of
// points gives its bounds' corners in that order.
QPolygonF strokedSides(std::span<const QPointF> points)
{
    if (points.size() == 4)
        return QPolygonF({points[0], points[3], points[2], points[1]});
    const QRectF bounds = JXFolivoImprintGeometry::drawnBounds(points);
    return QPolygonF({bounds.topLeft(), bounds.topRight(), bounds.bottomRight(), bounds.bottomLeft()});
}

void drawFileBorder(QPainter &painter, const QPolygonF &sides, const KVPDFAnnotationLink::FileBorder &border)
{
    if (!border.color || !(border.width > 0) || sides.size() != 4 || sides.boundingRect().isEmpty())
        return;
    if (drawAdjustedBorder(painter, sides, border))
        return;
    const double width = border.width;
    QPen pen(border.color->toQColor(), width);
    JXBezierPathAttributeExtensions::setLineJoin(pen);
    pen.setCapStyle(Qt::FlatCap);
    if (!border.dashes.empty()) {
        // The pen counts its dashes in widths.
        QList<qreal> pattern;
        for (double dash : dashPattern(border, 1))
            pattern.append(dash / width);
        pen.setDashPattern(pattern);
    }
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The stroke runs along the Rect's edges, as readers draw it; an underline along its lower
    // edge in the file.
    if (border.underline)
        painter.drawLine(sides[0], sides[1]);
    else
        painter.drawPolygon(sides);
    painter.restore();
}

} // namespace

JXFolivoAnnotationLink::JXFolivoAnnotationLink() = default;
JXFolivoAnnotationLink::~JXFolivoAnnotationLink() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationLink::newInstance() const { return std::make_shared<JXFolivoAnnotationLink>(); }

std::shared_ptr<KVPDFAnnotationLink> JXFolivoAnnotationLink::link() const
{
    return std::dynamic_pointer_cast<KVPDFAnnotationLink>(pdfImprint());
}

QString JXFolivoAnnotationLink::description() const { return QStringLiteral("link %1").arg(JXFolivoStrokeImprint::description()); }

std::shared_ptr<JXFolivoAnnotationLink> JXFolivoAnnotationLink::linkWithType(int type, JXFolivoPage *page)
{
    const QRectF rect(computeOriginOffsetWithPage(page, QPointF(0, 0)), QSizeF(kNewLinkSide, kNewLinkSide));
    const std::shared_ptr<KVPDFPage> engine = page ? page->pdfPage() : nullptr;
    std::shared_ptr<KVPDFAnnotationLink> record;
    if (type == KVPDFAnnotationLink::LinkPage) {
        record = KVPDFAnnotationLink::linkWithRect(rect, engine, engine.get());
    } else {
        record = KVPDFAnnotationLink::linkWithRect(rect, QString(), engine.get());
    }
    record->setSize(QSizeF(kNewLinkSide, kNewLinkSide));
    record->setDictionary({{QStringLiteral("link"), QStringLiteral("link")}});
    auto imprint = std::make_shared<JXFolivoAnnotationLink>();
    imprint->initWith(record, page);
    return imprint;
}

std::shared_ptr<JXFolivoAnnotationLink> JXFolivoAnnotationLink::newForScripting()
{
    return linkWithType(KVPDFAnnotationLink::LinkURI, nullptr);
}

void JXFolivoAnnotationLink::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    m_mouseDown = false;
    m_mouseInside = false;
    auto engine = std::dynamic_pointer_cast<KVPDFAnnotationLink>(record);
    if (!engine) {
        JXFolivoStrokeImprint::initWith(record, page);
        setBeingCreated(true);
        return;
    }
    // The engine link is the saved truth: reading it writes nothing back, so a file saved
    // without edits keeps its links byte for byte (no Rect rounding, no C or Border added).
    stillBeingInitialized();
    adoptRecordUntouched(record, page);
    stillBeingInitialized();
    setBeingCreated(true);
    if (engine->hasDictionary())
        setLocked(engine->dictionary().value(QStringLiteral("locked")).toBool());
    JXFolivoStrokeImprint::setStrokeWidthF(engine->borderWidth());
    JXFolivoStrokeImprint::setColor(engine->color().toQColor());
    endInitialization();
}

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationLink::copy() const
{
    auto engine = link();
    if (!engine)
        return JXFolivoStrokeImprint::copy();
    auto twin = std::make_shared<JXFolivoAnnotationLink>();
    twin->initWith(engine->copy(), nullptr);
    twin->stillBeingInitialized();
    if (hasColor())
        twin->JXFolivoStrokeImprint::setColor(color());
    const std::span<const QPointF> points = controlPoints();
    twin->setControlPoints(points.data(), int(points.size()));
    twin->endInitialization();
    keepRecordAsShownIn(*twin);
    return twin;
}

// ---- Border ------------------------------------------------------------------------------------

void JXFolivoAnnotationLink::setColor(const QColor &color)
{
    JXFolivoStrokeImprint::setColor(color);
    if (auto engine = link(); engine && !beingInitialized())
        engine->setColor(KVColor(color));
}

void JXFolivoAnnotationLink::setStrokeWidthF(double width)
{
    JXFolivoStrokeImprint::setStrokeWidthF(width);
    if (auto engine = link(); engine && !beingInitialized())
        engine->setBorderWidth(float(width));
}

// ---- Drawing and re-rendering -------------------------------------------------------------------

void JXFolivoAnnotationLink::draw(QPainter &painter)
{
    if (!drawsToScreen(painter))
        return;
    // The box as it lies on the page: on a turned page its points are turned with it.
    const QPainterPath box = boundsPath();
    auto engine = link();
    // A link of another program's file shows the border the file states, as readers show it;
    // one of ours (its record keeps our dictionary) shows the look it was given here.
    if (engine && !engine->hasDictionary()) {
        drawFileBorder(painter, strokedSides(controlPoints()), engine->fileBorder());
        return;
    }
    painter.save();
    if (fillColor().isValid())
        painter.fillPath(box, fillColor());
    const double width = strokeWidthF();
    if (hasColor() && width > 0) {
        QPen pen(color(), width);
        JXBezierPathAttributeExtensions::setLineJoin(pen);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(box);
    }
    painter.restore();
}

QVariantMap JXFolivoAnnotationLink::saveDictionary()
{
    QVariantMap dictionary = JXFolivoStrokeImprint::saveDictionary();
    dictionary.insert(QStringLiteral("link"), QStringLiteral("link"));
    return dictionary;
}

void JXFolivoAnnotationLink::rerenderIntoRecord(const QRectF &rect)
{
    if (beingInitialized())
        return;
    if (const std::shared_ptr<KVPDFImprint> &record = pdfImprint()) {
        record->setDictionary(saveDictionary());
        const QRectF placed = recordRectForShown(rect);
        record->setSize(placed.size());
        record->setLocation(placed.topLeft());
    }
    if (JXFolivoPage *p = page())
        p->pageChanged();
}

// ---- Clicks -------------------------------------------------------------------------------------

void JXFolivoAnnotationLink::redisplay(JXEditorHost *host)
{
    if (host)
        host->imprintNeedsDisplay(*this);
}

void JXFolivoAnnotationLink::assignViews(JXEditorHost *host, const QPointF *pagePoint, int, size_t)
{
    if (!pagePoint) {
        follow(host);
        return;
    }
    auto engine = link();
    if (!engine || !host)
        return;
    if (engine->linkType() == KVPDFAnnotationLink::LinkFile) {
        host->beep();
        return;
    }
    host->editLinkTarget(std::static_pointer_cast<JXFolivoAnnotationLink>(shared_from_this()));
}

void JXFolivoAnnotationLink::mouseDown(JXEditorHost *host, QPointF, int)
{
    m_mouseDown = true;
    m_mouseInside = true;
    redisplay(host);
}

void JXFolivoAnnotationLink::mouseDragged(JXEditorHost *host, QPointF pagePoint)
{
    if (!m_mouseDown)
        return;
    const bool inside = boundsPath().contains(pagePoint);
    if (inside != m_mouseInside) {
        m_mouseInside = inside;
        redisplay(host);
    }
}

void JXFolivoAnnotationLink::mouseUp(JXEditorHost *host, QPointF pagePoint, int)
{
    mouseDragged(host, pagePoint);
    if (!m_mouseDown)
        return;
    m_mouseDown = false;
    if (!m_mouseInside)
        return;
    m_mouseInside = false;
    redisplay(host);
    // Following may take the view to another page or open a window: keep this imprint alive
    // through it even if its page lets it go.
    const std::shared_ptr<JXFolivoImprint> hold = shared_from_this();
    follow(host);
}

long JXFolivoAnnotationLink::destinationIndex() const
{
    auto engine = link();
    if (!engine)
        return -1;
    const std::shared_ptr<KVPDFPage> target = engine->destinationPage();
    KVPDFDocument *document = engineDocumentOf(page(), *engine);
    if (!target || !document)
        return -1;
    const auto &pages = document->pages();
    const auto found = std::find(pages.begin(), pages.end(), target);
    return found == pages.end() ? -1 : long(found - pages.begin());
}

void JXFolivoAnnotationLink::follow(JXEditorHost *host)
{
    auto engine = link();
    if (!engine || !host)
        return;
    switch (engine->linkType()) {
    case KVPDFAnnotationLink::LinkPage:
        if (const long index = destinationIndex(); index >= 0)
            host->linkForwardToPage(size_t(index));
        break;
    case KVPDFAnnotationLink::LinkURI:
    case KVPDFAnnotationLink::LinkFile:
        if (JXFolivoLinkOpener *opener = host->linkOpener())
            JXFolivoLinkOpener::follow(*opener, JXFolivoLinkOpener::urlForDestination(engine->destinationText()));
        break;
    default:
        break;
    }
}

// ---- The link sheet -----------------------------------------------------------------------------

std::optional<JXFolivoAnnotationLink::SheetFill> JXFolivoAnnotationLink::sheetFill() const
{
    auto engine = link();
    if (!engine)
        return std::nullopt;
    KVPDFDocument *document = engineDocumentOf(page(), *engine);
    SheetFill fill;
    fill.max = document ? int(document->pageCount()) : 0;
    switch (engine->linkType()) {
    case KVPDFAnnotationLink::LinkURI:
        fill.url = engine->destinationText();
        return fill;
    case KVPDFAnnotationLink::LinkPage:
        fill.page = true;
        fill.pageNumber = int(std::max(0L, destinationIndex()) + 1);
        return fill;
    default:
        return std::nullopt;
    }
}

bool JXFolivoAnnotationLink::applySheetResult(int returnCode, bool isPage, long pageNumber, const QString &url)
{
    auto engine = link();
    if (returnCode == 0 || !engine)
        return false;
    if (isPage) {
        KVPDFDocument *document = engineDocumentOf(page(), *engine);
        if (!document || document->pageCount() == 0)
            return false;
        const long index = std::min(pageNumber - 1, long(document->pageCount()) - 1);
        if (index < 0)
            return false;
        engine->setDestinationPage(document->pages()[size_t(index)]);
    } else {
        // An empty address would save a link to nowhere (an empty URI): the link keeps its own.
        if (url.trimmed().isEmpty())
            return false;
        engine->setDestinationURL(url.trimmed());
    }
    if (JXFolivoPage *p = page(); p && p->document())
        p->document()->updateChangeCount(JXDocumentChange::Done);
    return true;
}

QVariant JXFolivoAnnotationLink::destinationFromScript() const
{
    auto engine = link();
    if (!engine)
        return {};
    if (engine->linkType() != KVPDFAnnotationLink::LinkPage)
        return engine->destinationText();
    const long index = destinationIndex();
    JXFolivoDocument *document = page() ? page()->document() : nullptr;
    if (index < 0 || !document || size_t(index) >= document->pages().size())
        return {};
    return QVariant::fromValue(document->pages()[size_t(index)].get());
}

void JXFolivoAnnotationLink::setDestinationFromScript(const QVariant &destination)
{
    auto engine = link();
    if (!engine)
        return;
    if (destination.metaType().id() == QMetaType::QString) {
        engine->setDestinationURL(destination.toString());
    } else if (destination.canConvert<JXFolivoPage *>()) {
        JXFolivoPage *target = destination.value<JXFolivoPage *>();
        if (target && target->pdfPage())
            engine->setDestinationPage(target->pdfPage());
    }
}
