/*
 * Keeps a stroke's paths, colours, width and dash pattern beside the engine record and turns them
 * into a PDF that the record holds. Loading reads the record's dictionary; later edits change the
 * fields and ask for a new rendering. rerenderIntoRecord fits copies of the paths to the control
 * point box, has JXPDFImageRenderer draw them, and writes the document, dictionary, size and
 * location back. The renderer calls back into drawInternal and boundsForPaths, which find the
 * fitted copies in m_renderPaths. While a stroke is being created, draw paints the paths directly
 * instead.
 */
#include "JXFolivoStrokeImprint.h"

#include "JXBezierPathText.h"
#include "JXFolivoImprintGeometry.h"
#include "JXFolivoPage.h"
#include "JXGraphicsUtil.h"
#include "JXNSColorExtensions.h"
#include "JXSVGBezierPath.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"

#include <QPainter>
#include <QPen>

#include <cmath>

namespace {

// A record whose dictionary has neither of these keys is taken for a new stroke by initWith.
const QString kPathKey = QStringLiteral("path");
const QString kLineKey = QStringLiteral("line");

// Missing, non-numeric, non-finite and negative values give nothing, which keeps "no width stored"
// apart from a stored 0.
std::optional<double> storedWidth(const QVariant &value)
{
    bool ok = false;
    const double width = value.toDouble(&ok);
    if (!value.isValid() || !ok || !std::isfinite(width) || width < 0)
        return std::nullopt;
    return width;
}

// Takes the pattern whole or not at all: one bad entry rejects the list.
std::optional<QList<qreal>> storedPattern(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QList<qreal> pattern;
    double sum = 0;
    for (const QVariant &entry : value.toList()) {
        bool ok = false;
        const double length = entry.toDouble(&ok);
        if (!ok || !std::isfinite(length) || length < 0)
            return std::nullopt;
        pattern.append(length);
        sum += length;
    }
    // A pattern of zeros alone, such as 0, 0, has no length to repeat and is refused. An empty
    // list is kept; drawPaths sets no dash for it.
    if (!pattern.isEmpty() && !(sum > 0))
        return std::nullopt;
    return pattern;
}

// Matches what bezierPaths gives for a stroke with nothing drawn: a single empty path. Two empty
// paths already count as a drawing.
bool isEmptyDrawing(const JXBezierPathArray &paths)
{
    return paths.empty() || (paths.size() == 1 && (!paths[0] || paths[0]->isEmpty()));
}

} // namespace

JXFolivoStrokeImprint::JXFolivoStrokeImprint() = default;
JXFolivoStrokeImprint::~JXFolivoStrokeImprint() = default;

JXBezierPathArray JXFolivoStrokeImprint::bezierPathsFromString(const QString &text)
{
    return JXBezierPathText::bezierPathsFromString(text);
}

QString JXFolivoStrokeImprint::pathStringFromBezierPaths(const JXBezierPathArray &paths)
{
    return JXBezierPathText::pathStringFromBezierPaths(paths);
}

// Grows the union of the non-empty paths by half the stroke width on each side. A level line from
// (10, 20) to (50, 20) with width 4 gives x 8, y 18, width 44, height 4. With no path to measure,
// the result is a square of the stroke width centred on the origin.
QRectF JXFolivoStrokeImprint::boundsForPaths(const JXBezierPathArray &paths, double strokeWidth)
{
    // By hand rather than QRectF::united, which passes over a level or upright line's box.
    double left = 0, top = 0, right = 0, bottom = 0;
    // The zeros above are placeholders until the first non-empty path; comparing with them would
    // pull the box towards the origin.
    bool any = false;
    for (const auto &path : paths) {
        if (!path || path->isEmpty())
            continue;
        const QRectF b = path->bounds();
        left = any ? std::min(left, b.left()) : b.left();
        top = any ? std::min(top, b.top()) : b.top();
        right = any ? std::max(right, b.right()) : b.right();
        bottom = any ? std::max(bottom, b.bottom()) : b.bottom();
        any = true;
    }
    return QRectF(left - strokeWidth / 2, top - strokeWidth / 2, right - left + strokeWidth, bottom - top + strokeWidth);
}

// Measures a stored stroke without building an imprint. A path that is not a string reads as empty
// text, and a missing or refused width counts as 1, the width initWith gives a new stroke.
QRectF JXFolivoStrokeImprint::boundsForDictionary(const QVariantMap &dictionary)
{
    const QVariant path = dictionary.value(kPathKey);
    const JXBezierPathArray paths =
        bezierPathsFromString(path.metaType().id() == QMetaType::QString ? path.toString() : QString());
    return boundsForPaths(paths, storedWidth(dictionary.value(QStringLiteral("strokeWidth"))).value_or(1.0));
}

void JXFolivoStrokeImprint::initWith(const std::shared_ptr<KVPDFImprint> &given, JXFolivoPage *page)
{
    std::shared_ptr<KVPDFImprint> record = given;
    if (!record) {
        // New drawing starts from the engine's blank page.
        record = KVPDFImprint::imprintWithData(KVPDFBlankPage(), QPointF(0, 0));
        record->setSize(QSizeF(10, 10));
    }
    JXFolivoImprint::initWith(record, page);
    // Held until endInitialization, so that setColor below stores its value without rendering and
    // the record keeps the drawing it came with.
    stillBeingInitialized();
    const QVariantMap dictionary = record->dictionary();
    const QVariant fill = dictionary.value(QStringLiteral("fillColor"));
    m_fillColor = fill.metaType().id() == QMetaType::QColor ? fill.value<QColor>() : QColor();
    m_strokeWidth = storedWidth(dictionary.value(QStringLiteral("strokeWidth")));
    setLocked(dictionary.value(QStringLiteral("locked")).toBool());
    m_pattern = storedPattern(dictionary.value(QStringLiteral("pattern")));
    m_bezierPaths.reset();
    // Called for its effect: the cache was just cleared, and this loads the paths into it.
    // pathString does not load them itself and would give null text.
    bezierPath();
    // The defaults of a new stroke replace even a width read from the dictionary above.
    if (!record->hasDictionary() || (!dictionary.contains(kPathKey) && !dictionary.contains(kLineKey))) {
        setColor(Qt::black);
        m_strokeWidth = 1.0;
    }
    endInitialization();
}

std::shared_ptr<JXFolivoImprint> JXFolivoStrokeImprint::newInstance() const { return std::make_shared<JXFolivoStrokeImprint>(); }

// Paths not loaded yet are passed over, leaving the twin's own path state as it is.
void JXFolivoStrokeImprint::copyStrokeInto(JXFolivoStrokeImprint &twin) const
{
    twin.stillBeingInitialized();
    twin.m_fillColor = m_fillColor;
    twin.m_strokeWidth = m_strokeWidth;
    twin.m_pattern = m_pattern;
    if (m_bezierPaths)
        twin.m_bezierPaths = copyPaths(*m_bezierPaths);
    twin.endInitialization();
}

std::shared_ptr<JXFolivoImprint> JXFolivoStrokeImprint::copy() const
{
    std::shared_ptr<JXFolivoImprint> twin = JXFolivoImprint::copy();
    // A null twin also fails the cast and is returned as it is.
    if (auto stroke = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(twin))
        copyStrokeInto(*stroke);
    return twin;
}

QString JXFolivoStrokeImprint::description() const { return QStringLiteral("stroke %1").arg(JXFolivoImprint::description()); }

JXBezierPathArray JXFolivoStrokeImprint::pathsWithoutStoredPath() { return {std::make_shared<JXBezierPath>()}; }

// Loads the paths on first use and keeps them. The list returned is a copy, but its path objects
// are the stroke's own, so code that moves or scales them must copy them first, as
// rerenderIntoRecord does.
JXBezierPathArray JXFolivoStrokeImprint::bezierPaths()
{
    if (!m_bezierPaths) {
        const QVariantMap dictionary = pdfImprint() ? pdfImprint()->dictionary() : QVariantMap();
        const QVariant path = dictionary.value(kPathKey);
        if (path.isValid())
            m_bezierPaths = bezierPathsFromString(path.metaType().id() == QMetaType::QString ? path.toString() : QString());
        else
            m_bezierPaths = pathsWithoutStoredPath();
        // Text that yields no path still gets one empty path held here, so points added to what
        // bezierPath returns stay with the stroke.
        if (m_bezierPaths->empty())
            m_bezierPaths->push_back(std::make_shared<JXBezierPath>());
    }
    return *m_bezierPaths;
}

// After setBezierPaths stored an empty list or a null first entry, the path returned is a fresh
// one that the stroke does not hold.
std::shared_ptr<JXBezierPath> JXFolivoStrokeImprint::bezierPath()
{
    const JXBezierPathArray paths = bezierPaths();
    return paths.empty() || !paths.front() ? std::make_shared<JXBezierPath>() : paths.front();
}

void JXFolivoStrokeImprint::setBezierPaths(const JXBezierPathArray &paths)
{
    m_bezierPaths = paths;
    resized();
}

// Replaces the whole list, so further paths are dropped. A null path becomes an empty one.
void JXFolivoStrokeImprint::setBezierPath(const std::shared_ptr<JXBezierPath> &path)
{
    m_bezierPaths = JXBezierPathArray{path ? path : std::make_shared<JXBezierPath>()};
    if (!m_beingCreated)
        resized();
}

QString JXFolivoStrokeImprint::pathString() const
{
    return m_bezierPaths ? pathStringFromBezierPaths(*m_bezierPaths) : QString();
}

void JXFolivoStrokeImprint::setColor(const QColor &color)
{
    if (beingInitialized() || m_beingCreated) {
        // Store without the base's re-rendering.
        const bool held = beingInitialized();
        stillBeingInitialized();
        JXFolivoImprint::setColor(color);
        // Closed only if it was opened here: ending an initialisation begun by a caller such as
        // initWith would let its later setters render.
        if (!held)
            endInitialization();
        return;
    }
    JXFolivoImprint::setColor(color);
}

void JXFolivoStrokeImprint::setFillColor(const QColor &color)
{
    m_fillColor = color;
    if (!beingInitialized() && !m_beingCreated)
        rerender();
}

// The width also decides how much of the box is left for the paths: in a box 100 wide,
// rerenderIntoRecord fits them to 98 at width 2 and to 90 at width 10.
void JXFolivoStrokeImprint::setStrokeWidthF(double width)
{
    m_strokeWidth = width;
    if (!beingInitialized() && !m_beingCreated)
        rerender();
}

// No pattern and an empty pattern are different values: saveDictionary writes a key for the second
// but not for the first.
void JXFolivoStrokeImprint::setPatternArray(const std::optional<QList<qreal>> &pattern)
{
    if (pattern == m_pattern)
        return;
    m_pattern = pattern;
    if (!beingInitialized() && !m_beingCreated)
        rerender();
}

QStringList JXFolivoStrokeImprint::fillColorFromScript() const
{
    return JXNSColorExtensions::colorString(m_fillColor.isValid() ? m_fillColor : JXnoColor()).split(QStringLiteral(", "));
}

// Three components get a fourth of 1, so 1, 0, 0 is read as "1, 0, 0, 1". Fewer than three, or
// text that gives no valid colour, leave the fill as it was.
void JXFolivoStrokeImprint::setFillColorFromScript(const QStringList &components)
{
    if (components.size() < 3)
        return;
    QString text = components.join(QStringLiteral(", "));
    if (components.size() == 3)
        text += QStringLiteral(", 1");
    const QColor color = JXNSColorExtensions::colorWithString(text);
    if (!color.isValid())
        return;
    m_fillColor = color;
    resized();
}

void JXFolivoStrokeImprint::setColorFromScript(const QStringList &components)
{
    JXFolivoImprint::setColorFromScript(components);
    resized();
}

// Makes the box the paths' bounds grown by the stroke; rerenderIntoRecord takes the same stroke
// width off again when it fits the paths.
void JXFolivoStrokeImprint::sizeToFit()
{
    const QRectF b = boundsForPaths(bezierPaths(), strokeWidthF());
    setRectControlPointsOrigin(b.topLeft(), QPointF(b.x() + b.width(), b.y() + b.height()), 0);
}

JXBezierPath JXFolivoStrokeImprint::bezierPathScaled()
{
    JXBezierPath copy = *bezierPath();
    const QRectF b = boundsWithRotation(nullptr);
    const double w = strokeWidthF();
    // The sign lets the stroke width shrink a box of negative height too: with width 4, a height
    // of 50 leaves 46 and one of -50 leaves -46.
    const double s = b.height() > 0 ? 1 : -1;
    QRectF source = copy.bounds();
    // A level or upright line has no extent to divide by. Putting 1 in its place is harmless,
    // since its points lie at about 0 on that axis after the translation.
    if (std::abs(source.width()) < 0.001)
        source.setWidth(1.0);
    if (std::abs(source.height()) < 0.001)
        source.setHeight(1.0);
    copy.translate(-source.x(), -source.y());
    copy.scale((b.width() - w) / source.width(), (b.height() - s * w) / source.height());
    copy.translate(b.x(), b.y());
    return copy;
}

// Three elements are needed so that a lone segment, a move and a line, cannot collapse onto its
// start. The limit of 2 is in path units, whatever the zoom.
bool JXFolivoStrokeImprint::canConsolidateLastPoint()
{
    const std::shared_ptr<JXBezierPath> path = bezierPath();
    return path->elementCount() >= 3 && JXGraphicsUtil::distanceFrom(path->currentPoint(), path->firstPoint()) <= 2.0;
}

QRectF JXFolivoStrokeImprint::firstPointConsolidationRectWithZoom(float zoom)
{
    const QPointF first = bezierPath()->firstPoint();
    // Dividing by the zoom keeps the mark the same size on screen: at zoom 2 the half is 1.5, a
    // square 3 units wide that shows as 6. The zoom must not be 0.
    const double half = 3.0 / zoom;
    return QRectF(first.x() - half, first.y() - half, 2 * half, 2 * half);
}

bool JXFolivoStrokeImprint::consolidateLastPoint()
{
    if (!canConsolidateLastPoint())
        return false;
    const std::shared_ptr<JXBezierPath> first = bezierPath();
    // setBezierPath leaves this path as the only one in the list.
    setBezierPath(std::make_shared<JXBezierPath>(first->replacingLastPointWith(first->firstPoint())));
    return true;
}

void JXFolivoStrokeImprint::draw(QPainter &painter)
{
    if (!m_beingCreated) {
        JXFolivoImprint::draw(painter);
        return;
    }
    painter.save();
    drawPaths(painter, bezierPaths(), 1.0);
    painter.restore();
}

// Serves both the live drawing and the renderer's callback. lineScale changes the line width
// alone; the points must already be where they are to be drawn.
void JXFolivoStrokeImprint::drawPaths(QPainter &painter, const JXBezierPathArray &paths, double lineScale)
{
    const double width = strokeWidthF();
    const bool stroked = hasColor() && width > 0;
    for (const auto &path : paths) {
        if (!path)
            continue;
        // The fill goes under the stroke: filled afterwards it would cover the stroke's inner
        // half, and a 4-point border would show 2 points wide.
        if (m_fillColor.isValid())
            painter.fillPath(path->painterPath(), m_fillColor);
        if (stroked) {
            // An SVG path draws its own stroke from the painter's pen colour and the width given;
            // m_pattern is not applied to it.
            if (path->isSVGPath()) {
                painter.setPen(color());
                static_cast<const JXSVGBezierPath &>(*path).draw(painter, lineScale * width);
            } else {
                // Dash and width are set on a copy, so the stroke's own path does not take them
                // on.
                JXBezierPath dashed = *path;
                // One length repeats (3 on, 3 off), as every other stored dash draws.
                if (m_pattern && !m_pattern->isEmpty())
                    dashed.setLineDash(*m_pattern, 0);
                dashed.setLineWidth(lineScale * width);
                QPen pen(color());
                dashed.applyToPen(pen, 1.0);
                painter.strokePath(path->painterPath(), pen);
            }
        }
    }
}

void JXFolivoStrokeImprint::drawSelectionOutlineWithColor(QPainter &painter, const QColor &color, float zoom)
{
    if (m_beingCreated) {
        painter.save();
        painter.setPen(color);
        bezierPath()->drawControlPointsWithZoom(painter, zoom);
        // The red dot shows under the very condition in which consolidateLastPoint would move the
        // end onto the start.
        if (canConsolidateLastPoint()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::red);
            painter.drawEllipse(firstPointConsolidationRectWithZoom(zoom));
        }
        painter.restore();
    }
    JXFolivoImprint::drawSelectionOutlineWithColor(painter, color, zoom);
}

// Answers the renderer with the bounds of the fitted copies, matched to the given paths by count
// alone. Otherwise each path is reduced to the diagonal of its box, which has the same bounds.
QRectF JXFolivoStrokeImprint::boundsForPaths(const QList<QPainterPath> &paths, double strokeWidth) const
{
    if (int(m_renderPaths.size()) == paths.size())
        return boundsForPaths(m_renderPaths, strokeWidth);
    JXBezierPathArray converted;
    for (const QPainterPath &path : paths) {
        auto bezier = std::make_shared<JXBezierPath>();
        const QRectF b = path.boundingRect();
        if (!path.isEmpty()) {
            bezier->moveTo(b.topLeft());
            bezier->lineTo(b.bottomRight());
        }
        converted.push_back(bezier);
    }
    return boundsForPaths(converted, strokeWidth);
}

void JXFolivoStrokeImprint::drawInternal(QPainter &painter, const QList<QPainterPath> &paths, double lineScale)
{
    // The renderer hands back what it was given; the fitted copies carry caps, joins and the
    // kind of each path, which a QPainterPath cannot.
    if (int(m_renderPaths.size()) == paths.size()) {
        drawPaths(painter, m_renderPaths, lineScale);
        return;
    }
    JXBezierPathArray converted;
    for (const QPainterPath &path : paths) {
        auto bezier = std::make_shared<JXBezierPath>();
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (e.isMoveTo())
                bezier->moveTo(e);
            else if (e.isLineTo())
                bezier->lineTo(e);
            else if (e.isCurveTo() && i + 2 < path.elementCount()) {
                // Qt stores a cubic as three elements: first control point, second control point,
                // end point. The end goes first here, and the loop then skips the two elements
                // already used.
                bezier->curveTo(path.elementAt(i + 2), e, path.elementAt(i + 1));
                i += 2;
            }
        }
        converted.push_back(bezier);
    }
    drawPaths(painter, converted, lineScale);
}

QVariantMap JXFolivoStrokeImprint::saveDictionary()
{
    QVariantMap dictionary;
    dictionary.insert(QStringLiteral("controlPoints"), _controlPointsInPowerPCFormat());
    if (hasColor())
        dictionary.insert(QStringLiteral("color"), color());
    if (holdsOwnPaths()) {
        // Null text, which pathString gives while no paths are loaded, writes no key. Empty text
        // that is not null does, and that key keeps initWith from applying the defaults of a new
        // stroke.
        const QString text = pathString();
        if (!text.isNull())
            dictionary.insert(kPathKey, text);
    }
    if (m_fillColor.isValid())
        dictionary.insert(QStringLiteral("fillColor"), m_fillColor);
    if (m_strokeWidth)
        dictionary.insert(QStringLiteral("strokeWidth"), *m_strokeWidth);
    if (m_pattern) {
        // storedPattern accepts no other type than a QVariantList, so the lengths are converted
        // one by one.
        QVariantList pattern;
        for (qreal length : *m_pattern)
            pattern.append(length);
        dictionary.insert(QStringLiteral("pattern"), pattern);
    }
    if (locked())
        dictionary.insert(QStringLiteral("locked"), true);
    return dictionary;
}

// Draws the stroke anew for the area rect and updates the record. Dictionary, size and location
// are written even when there is nothing to draw or the drawing fails; the record's document then
// stays as it was.
void JXFolivoStrokeImprint::rerenderIntoRecord(const QRectF &rect)
{
    if (beingInitialized() || !pdfImprint())
        return;
    double angle = 0;
    const QRectF b = boundsWithRotation(&angle);
    const double w = strokeWidthF();
    const double s = b.height() > 0 ? 1.0 : -1.0;

    // The paths are placed at the box's origin by the renderer, moved in by half the stroke's
    // width (the box is the paths' bounds grown by that much), and turned with the box. A
    // margin of at least 1 point, as once drawn, moves a thinner stroke off its path and cuts
    // it at the box's edge.
    QTransform transform;
    // The inset follows the sign of the height: width 4 gives (2, 2), or (2, -2) in a box of
    // negative height.
    if (!m_beingCreated)
        transform = QTransform::fromTranslate(w / 2, w / 2 * s);
    // Multiplied on the right, so Qt applies the inset first and the turn after it; the inset thus
    // turns with the box.
    if (std::fmod(angle, 360.0) != 0)
        transform *= JXFolivoImprintGeometry::rotationAbout(b.topLeft(), angle);

    // The loop below moves and scales these in place; done to the stroke's own paths, each
    // rendering would change them further.
    JXBezierPathArray copies = copyPaths(bezierPaths());
    if (!isEmptyDrawing(copies)) {
        JXPDFImageRenderer renderer(rect);
        renderer.setTransform(transform);
        renderer.translateOriginToPoint(-rect.topLeft());
        renderer.setImagedSize(m_beingCreated ? b.size() : QSizeF(b.width() - w, b.height() - s * w));
        // The copies are scaled below by sx and sy, leaving the line width unstretched.
        renderer.setDoScale(false);
        if (hasColor())
            renderer.setColor(color());
        if (m_fillColor.isValid())
            renderer.setFillColor(m_fillColor);
        if (m_strokeWidth)
            renderer.setStrokeWidth(*m_strokeWidth);

        QRectF source = m_beingCreated ? drawnBounds() : boundsForPaths(copies, 0);
        if (!m_beingCreated) {
            if (std::abs(source.width()) < 0.001)
                source.setWidth(1.0);
            if (std::abs(source.height()) < 0.001)
                source.setHeight(1.0);
        }
        double sx = 1.0, sy = 1.0;
        if (m_beingCreated) {
            sx = source.width() == 0 ? 1.0 : b.width() / source.width();
            sy = source.height() == 0 ? 1.0 : b.height() / source.height();
        } else {
            // Both sides are measured without the stroke: paths 40 wide in a box 104 wide with
            // width 4 give 100 / 40 = 2.5.
            sx = (b.width() - w) / source.width();
            sy = (b.height() - s * w) / source.height();
        }
        QList<QPainterPath> drawn;
        for (const auto &copy : copies) {
            copy->translate(-source.x(), -source.y());
            copy->scale(sx, sy);
            drawn.append(copy->painterPath());
        }
        // Must be filled before the renderer runs, since its callbacks look here, and cleared
        // afterwards: a later call with the same number of paths would otherwise draw these
        // copies.
        m_renderPaths = copies;
        renderer.setStroke(this, drawn, b.topLeft());
        const QByteArray data = renderer.pdfDataInsideRect(rect);
        m_renderPaths.clear();
        KVPDFOpenResult result = KVPDFOpenBroken;
        std::shared_ptr<KVPDFDocument> rendered = data.isEmpty() ? nullptr : KVPDFDocument::documentWithData(data, &result);
        // The record's document is replaced only by one that opened and has a page; empty data
        // fails here through the null document.
        if (rendered && result == KVPDFOpenOK && rendered->pageCount() > 0)
            pdfImprint()->setDocument(rendered);
        else
            kvLog(QStringLiteral("A new rendering of a stroke did not parse; the previous one stays"));
    }
    pdfImprint()->setDictionary(saveDictionary());
    pdfImprint()->setSize(rect.size());
    pdfImprint()->setLocation(computeOriginOffsetWith(rect.topLeft()));
    // Told last, when the record's document, dictionary, size and location are all set.
    if (page())
        page()->pageChanged();
}
