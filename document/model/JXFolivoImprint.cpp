#include "JXFolivoImprint.h"
#include "JXFolivoLookGroup.h"

#include "JXAppearanceRasters.h"
#include "JXFolivoAnnotationSpace.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXLineEndings.h"
#include "JXNSColorExtensions.h"
#include "JXPDFImager.h"
#include "KVPDFAnnotation.h"
#include "KVPDFAnnotationFreeText.h"
#include "KVPDFAnnotationPolygon.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFAnnotationText.h"
#include "KVPDFAnnotationWidget.h"
#include "KVPDFAppearanceBackdrop.h"
#include "KVPDFDocument.h"
#include "KVPDFImage.h"
#include "KVPDFImager.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "JXDrawingChecks.h"

#include <QBuffer>
#include <QDir>
#include <QPageLayout>
#include <QPdfWriter>
#include <QFileInfo>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <cmath>
#include <typeinfo>

namespace geometry = JXFolivoImprintGeometry;

namespace {

JXFolivoImprint::Rerenderer &installedRerenderer()
{
    static JXFolivoImprint::Rerenderer rerenderer = [](JXFolivoImprint &imprint, const QRectF &rect) {
        imprint.rerenderIntoRecord(rect);
    };
    return rerenderer;
}

// Classes whose own issue has not come yet: a base imprint that keeps the record's dictionary
// whole and answers the name of the class it stands for.
class JXFolivoImprintStandIn : public JXFolivoImprint {
public:
    explicit JXFolivoImprintStandIn(QString className) : m_className(std::move(className)) { }
    QString className() const override { return m_className; }

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override
    {
        return std::make_shared<JXFolivoImprintStandIn>(m_className);
    }
    // Its own drawing is not built: the base rendering would replace the look and drop the
    // dictionary entries of the kind it stands for.
    bool keepsStoredRendering() const override { return true; }

private:
    QString m_className;
};

// An engine annotation whose imprint kind is not built yet: its fields are the saved truth, so
// reading it must not rewrite its Rect or dictionary, and it shows its normal appearance.
class JXFolivoAnnotationStandIn : public JXFolivoImprint {
public:
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override
    {
        adoptRecordUntouched(record, page);
    }
    void draw(QPainter &painter) override;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override { return std::make_shared<JXFolivoAnnotationStandIn>(); }
    bool keepsStoredRendering() const override { return true; }
};

void JXFolivoAnnotationStandIn::draw(QPainter &painter) { drawStoredAppearanceAsShown(painter, bounds()); }

// An annotation shown and printed but never edited here: the base page leaves annotations to
// their imprints, so this one shows its normal appearance (printed by its Print flag); being
// locked, no click selects it, and nothing of it is ever rewritten.
class JXFolivoDisplayOnlyStandIn : public JXFolivoAnnotationStandIn {
public:
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override
    {
        JXFolivoAnnotationStandIn::initWith(record, page);
        setLocked(true);
    }
    QString className() const override { return QStringLiteral("JXFolivoDisplayOnlyStandIn"); }
    bool canResize() const override { return false; }
    // Never moved or sized: its Rect stays as read, and it is drawn there; a turn of its page
    // only lays it out again where the turned page shows that Rect.
    void resized() override { }
    void transform(const QTransform &transform) override
    {
        if (page()) {
            initWith(pdfImprint(), page());
            return;
        }
        // A copy being placed (a page copy, a crop, a paste): its record goes with it.
        moveRecordThrough(transform);
        JXFolivoImprint::transform(transform);
    }
    void takeRecordPointsAsShownOn(const JXFolivoPage *source) override { takeRecordAsShownOn(source); }
    void putRecordPointsOn(const JXFolivoPage *target) override { putRecordOn(target); }
    bool turnsWithPage() const override { return false; }
    void setWidth(float) override { }
    void setHeight(float) override { }
    void draw(QPainter &painter) override;
    // A polyline drawn from its keys may reach past its Rect: its endings and half its width.
    QRectF drawnBounds() const override;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override { return std::make_shared<JXFolivoDisplayOnlyStandIn>(); }

private:
    // A polyline without a stored look, and the parts it is drawn from; none for other records.
    std::shared_ptr<KVPDFAnnotationPolyLine> polylineWithoutLook() const;
    JXLineEndings::Parts polylineParts(const KVPDFAnnotationPolyLine &polyline) const;
};

// A polyline without a stored look is drawn from its keys, as other readers draw it: the open
// path through its vertices with its endings, in its colours, width and dash.
std::shared_ptr<KVPDFAnnotationPolyLine> JXFolivoDisplayOnlyStandIn::polylineWithoutLook() const
{
    auto polyline = std::dynamic_pointer_cast<KVPDFAnnotationPolyLine>(pdfImprint());
    if (!polyline || polyline->appearance() || (polyline->annotDict() && polyline->annotDict()->objectForKey("AP")))
        return nullptr;
    return polyline;
}

JXLineEndings::Parts JXFolivoDisplayOnlyStandIn::polylineParts(const KVPDFAnnotationPolyLine &polyline) const
{
    const std::vector<QPointF> points = shownFromRecord(polyline.vertices());
    return JXLineEndings::readersPathParts(points, polyline.strokeWidth(), polyline.lineEndingAtIndex(0),
                                    polyline.lineEndingAtIndex(1));
}

void JXFolivoDisplayOnlyStandIn::draw(QPainter &painter)
{
    const auto polyline = polylineWithoutLook();
    if (!polyline) {
        JXFolivoAnnotationStandIn::draw(painter);
        return;
    }
    const QColor fill = polyline->fillColor() ? polyline->fillColor()->toQColor() : QColor();
    JXLineEndings::drawParts(painter, polylineParts(*polyline), polyline->color().toQColor(), fill, polyline->strokeWidth(),
                             polyline->strokePattern());
}

QRectF JXFolivoDisplayOnlyStandIn::drawnBounds() const
{
    const QRectF read = JXFolivoAnnotationStandIn::drawnBounds();
    const auto polyline = polylineWithoutLook();
    if (!polyline)
        return read;
    const JXLineEndings::Parts parts = polylineParts(*polyline);
    QRectF path = parts.line.boundingRect();
    if (parts.endings)
        path |= parts.endings->boundingRect();
    // Half the width each side, and a pixel for the joins' antialiased edge.
    const double grow = std::max(0.0, double(polyline->strokeWidth())) + 1;
    return read | path.adjusted(-grow, -grow, grow, grow);
}

// A signed or signable field, shown as the other display-only annotations are.
class JXFolivoSignatureStandIn : public JXFolivoDisplayOnlyStandIn {
public:
    QString className() const override { return QStringLiteral("JXFolivoSignatureStandIn"); }

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override { return std::make_shared<JXFolivoSignatureStandIn>(); }
};

// Printers and PDF writers are the devices that do not show on the screen.
using jxfolivo::drawsToScreen;

// A page of no document prints as a document outside a print does: neither.
bool documentPrintsComments(JXFolivoPage *page) { return page && page->document() && page->document()->printComments(); }
bool documentPrintsNotes(JXFolivoPage *page) { return page && page->document() && page->document()->printNotes(); }

} // namespace

JXFolivoImprint::JXFolivoImprint() = default;
JXFolivoImprint::~JXFolivoImprint() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoImprint::annotationStandIn() { return std::make_shared<JXFolivoAnnotationStandIn>(); }

std::shared_ptr<JXFolivoImprint> JXFolivoImprint::imprintStandIn(const QString &className)
{
    return std::make_shared<JXFolivoImprintStandIn>(className);
}

namespace {

// The most pixels one stored appearance is rastered into: a full-page stamp at a high zoom on a
// dense screen would otherwise allocate hundreds of megabytes on every paint. Beyond it the
// raster is made at a lower resolution and scaled up.
constexpr double kMaxAppearancePixels = 16.0 * 1024 * 1024;

// Where a box (page coordinates, y up) lands on the painter's device, when it lands upright and
// unturned: then a raster of it can be put down pixel for pixel, as the page around it is
// drawn, instead of being resampled onto the grid (which blurs every edge by up to a pixel).
// The box's corner is kept to 1/1024 of a pixel, so that scrolling by whole pixels and
// repainting ask for the same rasters again whatever the rounding of the sums that place it.
// Coarser steps move the look off the place the page renderer gives it: its glyphs then fall
// into other sub-pixel positions, and the whole text's edges differ.
struct DevicePlacement {
    QRectF target; // the box on the device
    QRect whole;   // the device pixels it touches
    QRect visible; // those the painter can change
};

// Puts `image` down on the device pixels `target`, unresampled when their sizes agree.
void drawOnDevicePixels(QPainter &painter, const QImage &image, const QRect &target,
                        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver)
{
    painter.save();
    // Undo whatever the device adds (its pixel ratio) after the world.
    const QTransform deviceOnly = painter.worldTransform().inverted() * painter.deviceTransform();
    painter.setWorldTransform(deviceOnly.inverted());
    painter.setCompositionMode(mode);
    painter.drawImage(QRectF(target), image);
    painter.restore();
}

// A box in device pixels that covers a pixel each way and lies where pixel arithmetic stays exact.
bool withinReach(const QRectF &target)
{
    return target.width() >= 1 && target.height() >= 1 && target.right() < 1e9 && target.bottom() < 1e9 && target.left() > -1e9
           && target.top() > -1e9;
}

// `target` with the whole pixels it touches and those of them the painter can change (its
// device, and its clip when it has one); none when those are past the bound of a look's pixels.
std::optional<DevicePlacement> placedOnDevice(const QPainter &painter, const QRectF &target)
{
    const QRect whole = target.toAlignedRect();
    QRect visible = whole & JXPDFImager::devicePixels(painter);
    if (painter.hasClipping())
        visible &= painter.deviceTransform().mapRect(painter.clipBoundingRect()).toAlignedRect();
    if (double(visible.width()) * double(visible.height()) > kMaxAppearancePixels)
        return std::nullopt;
    return DevicePlacement{target, whole, visible};
}

std::optional<DevicePlacement> uprightPlacement(const QPainter &painter, const QRectF &box)
{
    QTransform toDevice;
    toDevice.translate(box.left(), box.bottom());
    toDevice.scale(1, -1);
    toDevice *= painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || !(toDevice.m11() > 0) || !(toDevice.m22() > 0))
        return std::nullopt;
    QRectF target = toDevice.mapRect(QRectF(0, 0, box.width(), box.height()));
    if (!withinReach(target))
        return std::nullopt;
    const double left = std::floor(target.left()), top = std::floor(target.top());
    target.moveTopLeft(
        QPointF(left + std::round((target.left() - left) * 1024) / 1024, top + std::round((target.top() - top) * 1024) / 1024));
    return placedOnDevice(painter, target);
}

// A device that turns the box by a quarter (90, 180 or 270 degrees, no mirror nor shear): the
// same placement in device pixels, with the turn (a pure rotation about the origin) taking the
// look's own pixel frame, rows running from its top, to the device's, and the fractions its
// page grows by to reach those pixels, in that frame.
struct TurnedPlacement {
    DevicePlacement device;
    QTransform turn;
    QMarginsF grown;
};

std::optional<TurnedPlacement> quarterTurnedPlacement(const QPainter &painter, const QRectF &box)
{
    QTransform toDevice;
    toDevice.translate(box.left(), box.bottom());
    toDevice.scale(1, -1);
    toDevice *= painter.deviceTransform();
    constexpr double flat = 1e-9;
    const auto zero = [](double value) { return std::abs(value) < flat; };
    int degrees = 0;
    if (zero(toDevice.m11()) && zero(toDevice.m22()) && toDevice.m12() > flat && toDevice.m21() < -flat)
        degrees = 90;
    else if (zero(toDevice.m11()) && zero(toDevice.m22()) && toDevice.m12() < -flat && toDevice.m21() > flat)
        degrees = 270;
    else if (zero(toDevice.m12()) && zero(toDevice.m21()) && toDevice.m11() < -flat && toDevice.m22() < -flat)
        degrees = 180;
    if (degrees == 0 || !toDevice.isAffine())
        return std::nullopt;
    const QRectF target = toDevice.mapRect(QRectF(0, 0, box.width(), box.height()));
    if (!withinReach(target))
        return std::nullopt;
    const std::optional<DevicePlacement> placed = placedOnDevice(painter, target);
    if (!placed)
        return std::nullopt;
    const QRect whole = placed->whole;
    // The look's pixels: its box at the device's scale along each of its sides.
    const double across = std::hypot(toDevice.m11(), toDevice.m12()), down = std::hypot(toDevice.m21(), toDevice.m22());
    const QRectF inLook(0, 0, box.width() * across, box.height() * down);
    const QRectF wholeInLook = (toDevice.inverted() * QTransform::fromScale(across, down)).mapRect(QRectF(whole));
    const QMarginsF grown((inLook.left() - wholeInLook.left()) / inLook.width(), (inLook.top() - wholeInLook.top()) / inLook.height(),
                          (wholeInLook.right() - inLook.right()) / inLook.width(),
                          (wholeInLook.bottom() - inLook.bottom()) / inLook.height());
    return TurnedPlacement{*placed, QTransform().rotate(degrees), grown};
}

// `rect` (pixels within an image of `size`) where the image turned by `turn` (a quarter turn)
// holds them.
QRect turnedPixels(const QTransform &turn, QSize size, const QRect &rect)
{
    const QRectF mapped = QImage::trueMatrix(turn, size.width(), size.height()).mapRect(QRectF(rect));
    return QRect(QPoint(int(std::lround(mapped.left())), int(std::lround(mapped.top()))),
                 QSize(int(std::lround(mapped.width())), int(std::lround(mapped.height()))));
}

// How a stored appearance meets the page under it: the mode and constant alpha the file gives.
// A highlight whose appearance states no mode marks what lies under it, as a marker does: its
// colour multiplies the page (the program's own highlights are stored so).
struct PageComposition {
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    double alpha = 1.0;
    // The mode the look leaves to its reader (a highlight's multiply), when its content sets none.
    QByteArray readersBlendMode;
    // Parts in several modes, or a mode of hue and light: no one mode fits the whole look, so it
    // is drawn together with the pixels under it (drawOverPagePixels).
    bool mixed = false;
    bool plain() const { return mode == QPainter::CompositionMode_SourceOver && alpha >= 1.0; }
};

QPainter::CompositionMode compositionModeFor(const QByteArray &blendMode)
{
    static const std::pair<const char *, QPainter::CompositionMode> modes[] = {
        {"Multiply", QPainter::CompositionMode_Multiply},     {"Screen", QPainter::CompositionMode_Screen},
        {"Overlay", QPainter::CompositionMode_Overlay},       {"Darken", QPainter::CompositionMode_Darken},
        {"Lighten", QPainter::CompositionMode_Lighten},       {"ColorDodge", QPainter::CompositionMode_ColorDodge},
        {"ColorBurn", QPainter::CompositionMode_ColorBurn},   {"HardLight", QPainter::CompositionMode_HardLight},
        {"SoftLight", QPainter::CompositionMode_SoftLight},   {"Difference", QPainter::CompositionMode_Difference},
        {"Exclusion", QPainter::CompositionMode_Exclusion}};
    for (const auto &[name, mode] : modes)
        if (blendMode == name)
            return mode;
    // Normal, and the modes of hue and light that the painter has not: drawn over.
    return QPainter::CompositionMode_SourceOver;
}

PageComposition pageCompositionOf(const std::shared_ptr<KVPDFImprint> &record)
{
    const auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(record);
    if (!annotation)
        return {};
    const KVPDFAnnotation::Composition stored = annotation->appearanceComposition();
    PageComposition composition;
    composition.alpha = stored.alpha;
    composition.mixed = stored.mixed;
    if (stored.blendMode.isEmpty()) {
        const bool highlight = annotation->annotationType() == KVPDFAnnotation::AnnotationHighlight;
        composition.mode = highlight ? QPainter::CompositionMode_Multiply : QPainter::CompositionMode_SourceOver;
        if (highlight)
            composition.readersBlendMode = "Multiply";
    } else
        composition.mode = compositionModeFor(stored.blendMode);
    return composition;
}

} // namespace

bool JXFolivoImprint::blendsWithPage() const
{
    const PageComposition composition = pageCompositionOf(pdfImprint());
    return composition.mixed || composition.mode != QPainter::CompositionMode_SourceOver;
}

namespace {
// The pixels the painter has laid down so far, when it paints into an image in memory (a page
// bitmap, a thumbnail, a window's backing store): the device behind a widget is its window's.
const QImage *paintedPixels(QPainter &painter)
{
    QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    return device && device->devType() == QInternal::Image ? static_cast<const QImage *>(device) : nullptr;
}

// Draws a look whose parts blend in several ways as the page renderer draws it over a page:
// each part meets the pixels already under it. Those pixels (over white paper where there are
// none) go down first in the look's own one-page drawing, and the drawing then replaces them.
// Only the pixels the painter can change are taken, the rest left white: what lies outside a
// repaint's clip may be stale, and would make every repaint a new drawing to wait for.
// False when nothing was drawn (the painter's pixels cannot be read, or the drawing is still on
// its way); the caller then draws the look on its own meanwhile.
// On a device turned by a quarter, `turn` takes the look's own frame to the device's: the
// pixels under it are turned back into the look's frame, and its drawing forward again.
bool drawOverPagePixels(QPainter &painter, KVPDFAnnotation &annotation, const QMarginsF &grown, const QRect &whole,
                        const QRect &visible, const QTransform &turn = QTransform())
{
    const QImage *device = paintedPixels(painter);
    if (!device || device->isNull())
        return false;
    QImage under(whole.size(), QImage::Format_RGB888);
    if (under.isNull())
        return false;
    under.fill(Qt::white);
    if (const QRect inside = visible & device->rect(); !inside.isEmpty()) {
        QImage part = device->copy(inside);
        part.setDevicePixelRatio(1);
        QPainter backdrop(&under);
        backdrop.drawImage(inside.topLeft() - whole.topLeft(), part);
    }
    const QTransform back = turn.inverted();
    const QRect drawn = turnedPixels(back, under.size(), visible.translated(-whole.topLeft()));
    if (!turn.isIdentity())
        under = under.transformed(back).convertToFormat(QImage::Format_RGB888);
    kvpdf::Backdrop backdrop{QByteArray(), under.width(), under.height()};
    backdrop.rgb.reserve(qsizetype(under.width()) * under.height() * 3);
    for (int y = 0; y < under.height(); ++y)
        backdrop.rgb.append(reinterpret_cast<const char *>(under.constScanLine(y)), qsizetype(under.width()) * 3);
    const QByteArray data = kvpdf::appearanceDataOverBackdrop(annotation, "N", grown, backdrop);
    if (data.isEmpty())
        return false;
    QImage image = JXAppearanceRasters::raster(data, QSizeF(under.size()), drawn);
    if (image.isNull())
        return false;
    if (!turn.isIdentity())
        image = image.transformed(turn);
    drawOnDevicePixels(painter, image, visible);
    return true;
}
} // namespace

namespace {
thread_local JXFolivoImprint::AppearanceSink *appearanceSink = nullptr;

bool sinkTakes(QPainter &painter, const QByteArray &data, const QRectF &box, double alpha = 1.0,
               const QByteArray &blendMode = QByteArray())
{
    return appearanceSink && appearanceSink->take && appearanceSink->device == painter.device()
           && appearanceSink->take(data, box, painter, alpha, blendMode);
}
} // namespace

void JXFolivoImprint::setAppearanceSink(AppearanceSink *sink) { appearanceSink = sink; }

namespace {
thread_local std::optional<double> *groupAlphaBeingWritten = nullptr;

// `look` drawn over `area` (painter coordinates, y up) as a one-page PDF of that box, as the
// sink takes an appearance: empty when the writer made nothing.
QByteArray lookAsOnePagePDF(const QRectF &area, const QPainter &like, const std::function<void(QPainter &)> &look)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(area.size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        QPainter onto(&writer);
        if (!onto.isActive())
            return {};
        onto.setRenderHints(like.renderHints());
        onto.setFont(like.font());
        onto.translate(0, area.height());
        onto.scale(1, -1);
        onto.translate(-area.x(), -area.y());
        look(onto);
    }
    return buffer.data();
}
} // namespace

void jxfolivo::collectGroupAlpha(std::optional<double> *into) { groupAlphaBeingWritten = into; }

void jxfolivo::drawLookAsGroup(QPainter &painter, double alpha, const QRectF &area, const std::function<void(QPainter &)> &look)
{
    if (std::isnan(alpha) || alpha >= 1.0) {
        look(painter);
        return;
    }
    if (alpha <= 0.0 || !area.isValid() || area.isEmpty())
        return;
    if (groupAlphaBeingWritten) {
        if (!*groupAlphaBeingWritten || alpha < **groupAlphaBeingWritten)
            *groupAlphaBeingWritten = alpha;
        look(painter);
        return;
    }
    if (appearanceSink && appearanceSink->device == painter.device()) {
        const QByteArray data = lookAsOnePagePDF(area, painter, look);
        if (!data.isEmpty() && sinkTakes(painter, data, area, alpha))
            return;
    }
    // A layer of the device's own pixels over the area, put down unresampled at the alpha.
    const QTransform device = painter.deviceTransform();
    const QRectF reach = device.mapRect(area);
    if (!withinReach(reach)) {
        // No pixels to speak of, or beyond arithmetic: faded part by part rather than lost.
        painter.save();
        painter.setOpacity(painter.opacity() * alpha);
        look(painter);
        painter.restore();
        return;
    }
    const std::optional<DevicePlacement> placed = placedOnDevice(painter, reach);
    if (!placed) {
        painter.save();
        painter.setOpacity(painter.opacity() * alpha);
        look(painter);
        painter.restore();
        return;
    }
    const QRect pixels = placed->visible;
    if (pixels.isEmpty())
        return;
    QImage layer(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.fill(Qt::transparent);
    {
        QPainter onto(&layer);
        onto.setRenderHints(painter.renderHints());
        onto.setFont(painter.font());
        onto.setTransform(device * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
        look(onto);
    }
    painter.save();
    painter.setOpacity(painter.opacity() * alpha);
    drawOnDevicePixels(painter, layer, pixels);
    painter.restore();
}

void JXFolivoImprint::placeNewRecordAtCorner(KVPDFImprint &record, JXFolivoPage *page, QSizeF size)
{
    const int turn = JXFolivoAnnotationSpace::rotationOf(page);
    const QRectF rect = turn == 0 ? QRectF(computeOriginOffsetWithPage(page, QPointF(0, 0)), size)
                                  : JXFolivoAnnotationSpace::fileRect(page, turn, QRectF(QPointF(0, 0), size), false);
    record.setLocation(rect.topLeft());
    record.setSize(rect.size());
}

void JXFolivoImprint::drawStoredAppearance(QPainter &painter, const std::shared_ptr<KVPDFImprint> &record, const QRectF &box)
{
    auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(record);
    if (!annotation || box.isEmpty())
        return;
    // Drawn on its own the appearance has no page to blend with: the image is composed so, and
    // the dictionary's alpha is the whole appearance's.
    const PageComposition composition = pageCompositionOf(record);
    // A sink's device (a PDF being written) blends no picture: the look goes to it as it is,
    // its own blend modes within it, the annotation's alpha and a highlight's multiply around it.
    if (appearanceSink
        && sinkTakes(painter, annotation->pdfDataForAppearance("N"), box, composition.alpha, composition.readersBlendMode))
        return;
    const auto mode = composition.mode;
    painter.save();
    painter.setOpacity(painter.opacity() * composition.alpha);
    struct Restore {
        QPainter &painter;
        ~Restore() { painter.restore(); }
    } restore{painter};
    const std::optional<DevicePlacement> placed = uprightPlacement(painter, box);
    if (!placed) {
        // A page turned by a quarter (its /Rotate, the view's turn) still draws a look of mixed
        // parts over its pixels; a sheared or freely turned device gets the flat drawing.
        if (const std::optional<TurnedPlacement> turned = composition.mixed ? quarterTurnedPlacement(painter, box) : std::nullopt;
            turned
            && (turned->device.visible.isEmpty()
                || drawOverPagePixels(painter, *annotation, turned->grown, turned->device.whole, turned->device.visible,
                                      turned->turn)))
            return;
        drawOnePagePDF(painter, annotation->pdfDataForAppearance("N"), box, mode);
        return;
    }
    // The appearance's page grown to the pixels the box touches, rastered at exactly their size:
    // its drawing then falls where a page drawing the form itself puts it.
    const QRectF &target = placed->target;
    const QRect &whole = placed->whole;
    const QMarginsF grown((target.left() - whole.left()) / target.width(), (target.top() - whole.top()) / target.height(),
                          (whole.left() + whole.width() - target.right()) / target.width(),
                          (whole.top() + whole.height() - target.bottom()) / target.height());
    const QRect &visible = placed->visible;
    if (visible.isEmpty())
        return;
    if (composition.mixed && drawOverPagePixels(painter, *annotation, grown, whole, visible))
        return;
    // Only the part the painter can change is rastered.
    // The bytes carry the sub-pixel placement; the appearance is the same wherever it lands.
    const QImage image = JXAppearanceRasters::raster(annotation->pdfDataForAppearance("N", grown), QSizeF(whole.size()),
                                                     visible.translated(-whole.topLeft()),
                                                     [&annotation] { return annotation->pdfDataForAppearance("N"); });
    if (!image.isNull())
        drawOnDevicePixels(painter, image, visible, mode);
}

void JXFolivoImprint::drawOnePagePDF(QPainter &painter, const QByteArray &data, const QRectF &box, QPainter::CompositionMode mode)
{
    if (box.isEmpty())
        return;
    if (mode == QPainter::CompositionMode_SourceOver && appearanceSink && sinkTakes(painter, data, box))
        return;
    // Raster at the painter's own resolution, at least 72 dpi, within the pixel bound.
    const QTransform &device = painter.deviceTransform();
    double scale = std::max(1.0, std::hypot(device.m11(), device.m12()));
    if (const double pixels = scale * scale * box.width() * box.height(); pixels > kMaxAppearancePixels)
        scale *= std::sqrt(kMaxAppearancePixels / pixels);
    const QImage image = JXAppearanceRasters::raster(data, QSizeF(scale * box.width(), scale * box.height()), QRect());
    if (image.isNull())
        return;
    // Page coordinates run up; the image's rows run down.
    painter.save();
    painter.translate(box.left(), box.bottom());
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(mode);
    painter.drawImage(QRectF(0, 0, box.width(), box.height()), image);
    painter.restore();
}

std::shared_ptr<JXFolivoImprint> JXFolivoImprint::signatureStandInWith(const std::shared_ptr<KVPDFImprint> &record,
                                                                       JXFolivoPage *page)
{
    if (!record)
        return nullptr;
    auto imprint = std::make_shared<JXFolivoSignatureStandIn>();
    imprint->initWith(record, page);
    return imprint;
}

std::shared_ptr<JXFolivoImprint> JXFolivoImprint::displayOnlyStandInWith(const std::shared_ptr<KVPDFImprint> &record,
                                                                         JXFolivoPage *page)
{
    if (!record)
        return nullptr;
    auto imprint = std::make_shared<JXFolivoDisplayOnlyStandIn>();
    imprint->initWith(record, page);
    return imprint;
}

void JXFolivoImprint::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    m_beingInitialized = true;
    m_pdfImprint = record;
    m_page = page;
    m_controlPoints.clear();
    const QVariantMap dictionary = record ? record->dictionary() : QVariantMap();
    if (const auto stored = dictionary.constFind(QStringLiteral("controlPoints")); record && stored != dictionary.cend()) {
        // The record's place and size are those its stored drawing was made for: the drawn
        // bounds of the points as the kind draws them, which may need more than this reads (a
        // stroke's width, read by the subclass after this). Worked out again here they would
        // be worked out without it and move the drawing on the next save; so reading takes the
        // points and writes nothing back, as the annotations' reading does.
        m_controlPoints = geometry::controlPointsFromStored(stored->toByteArray());
    } else {
        setBaseControlPointsFromPDFImprint(record, page);
    }
    const QVariant color = dictionary.value(QStringLiteral("color"));
    m_color = color.metaType().id() == QMetaType::QColor ? color.value<QColor>() : QColor();
    m_locked = dictionary.value(QStringLiteral("locked")).toBool();
    m_beingInitialized = false;
}

void JXFolivoImprint::adoptRecordUntouched(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    m_pdfImprint = record;
    m_page = page;
    if (const int turn = annotationTurn(); turn != 0) {
        const QRectF rect(record->location(), record->size());
        if (keepsUpright() || std::dynamic_pointer_cast<KVPDFAnnotationWidget>(record)) {
            // A field is laid out upright as shown: its text and lists read upright, and what
            // we draw for it is turned back onto its Rect by MK R.
            const QRectF box = JXFolivoAnnotationSpace::shownRect(page, turn, rect, keepsUpright());
            m_controlPoints = geometry::rectControlPoints(box.topLeft(), box.bottomRight());
        } else {
            // Laid out as a user's turn of the page lays it out: the box's corners turned.
            const geometry::ControlPoints corners = geometry::rectControlPoints(rect.topLeft(), rect.bottomRight());
            m_controlPoints = JXFolivoAnnotationSpace::mapped(corners, JXFolivoAnnotationSpace::fileToView(page, turn));
        }
    } else {
        const QRectF box =
            record ? computeRectOriginOffsetWithinPage(page, QRectF(record->location(), record->size())) : QRectF();
        m_controlPoints =
            geometry::rectControlPoints(QPointF(box.x(), box.y()), QPointF(box.x() + box.width(), box.y() + box.height()));
    }
    m_color = QColor();
    m_locked = record && record->dictionary().value(QStringLiteral("locked")).toBool();
    m_beingInitialized = false;
}

namespace {
// Whether the record lies on the file's unturned page and the imprint converts between it and
// the page as shown: every annotation, form fields included.
bool keptOnUnturnedPage(const std::shared_ptr<KVPDFImprint> &record)
{
    return bool(std::dynamic_pointer_cast<KVPDFAnnotation>(record));
}
} // namespace

bool JXFolivoImprint::turnsWithPage() const { return !keptOnUnturnedPage(m_pdfImprint); }

int JXFolivoImprint::annotationTurn() const
{
    return keptOnUnturnedPage(m_pdfImprint) ? JXFolivoAnnotationSpace::rotationOf(m_page) : 0;
}

bool JXFolivoImprint::keepsUpright() const
{
    auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(m_pdfImprint);
    return annotation && annotation->showsUpright();
}

QRectF JXFolivoImprint::recordRectForShown(const QRectF &shown) const
{
    if (const int turn = annotationTurn(); turn != 0)
        return JXFolivoAnnotationSpace::fileRect(m_page, turn, shown, keepsUpright());
    return QRectF(computeOriginOffsetWith(shown.topLeft()), shown.size());
}

std::optional<QTransform> JXFolivoImprint::pageTurnForDrawing() const
{
    const int turn = annotationTurn();
    if (turn == 0 || keepsUpright())
        return std::nullopt;
    return JXFolivoAnnotationSpace::unturnedToView(m_page, turn);
}

void JXFolivoImprint::drawStoredAppearanceAsShown(QPainter &painter, const QRectF &box) const
{
    const std::optional<QTransform> turn = pageTurnForDrawing();
    if (!turn) {
        drawStoredAppearance(painter, m_pdfImprint, annotationTurn() == 0 ? box : drawnBounds());
        return;
    }
    // Drawn into the Rect on the unturned page, then turned with the page.
    painter.save();
    painter.setTransform(*turn, true);
    drawStoredAppearance(painter, m_pdfImprint, turn->inverted().mapRect(drawnBounds()));
    painter.restore();
}

QRectF JXFolivoImprint::shownRecordRect() const
{
    if (!m_pdfImprint)
        return {};
    const QRectF rect(m_pdfImprint->location(), m_pdfImprint->size());
    if (const int turn = annotationTurn(); turn != 0)
        return JXFolivoAnnotationSpace::shownRect(m_page, turn, rect, keepsUpright());
    return computeRectOriginOffsetWithinPage(m_page, rect);
}

std::vector<QPointF> JXFolivoImprint::shownFromRecord(std::span<const QPointF> points) const
{
    if (const int turn = annotationTurn(); turn != 0)
        return JXFolivoAnnotationSpace::mapped(points, JXFolivoAnnotationSpace::fileToView(m_page, turn));
    return computePointsOriginOffsetWithinPage(m_page, points);
}

std::vector<QPointF> JXFolivoImprint::recordFromShown(std::span<const QPointF> points) const
{
    if (const int turn = annotationTurn(); turn != 0)
        return JXFolivoAnnotationSpace::mapped(points, JXFolivoAnnotationSpace::viewToFile(m_page, turn));
    return computePointsOriginOffsetWithPage(m_page, points);
}

std::shared_ptr<JXFolivoImprint> JXFolivoImprint::newInstance() const { return std::make_shared<JXFolivoImprint>(); }

std::shared_ptr<JXFolivoImprint> JXFolivoImprint::copy() const
{
    std::shared_ptr<JXFolivoImprint> twin = newInstance();
    twin->initWith(m_pdfImprint ? m_pdfImprint->copy() : nullptr, nullptr);
    twin->m_beingInitialized = true;
    twin->m_color = m_color;
    twin->m_renderingChain = m_renderingChain;
    twin->setControlPoints(m_controlPoints.data(), int(m_controlPoints.size()));
    if (m_locked)
        twin->setLocked(true);
    twin->m_beingInitialized = false;
    keepRecordAsShownIn(*twin);
    return twin;
}

void JXFolivoImprint::moveRecordThrough(const QTransform &by)
{
    auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(m_pdfImprint);
    if (!annotation || by.isIdentity())
        return;
    const QRectF rect = annotation->rect();
    annotation->mapDictionaryPoints(by);
    annotation->placeTurnedWithPage(by, annotation->showsUpright() ? KVPDFAnnotation::uprightMapped(rect, by) : by.mapRect(rect));
}

void JXFolivoImprint::takeRecordAsShownOn(const JXFolivoPage *source)
{
    if (source)
        moveRecordThrough(JXFolivoAnnotationSpace::fileToView(source, JXFolivoAnnotationSpace::rotationOf(source)));
}

void JXFolivoImprint::putRecordOn(const JXFolivoPage *target)
{
    if (target)
        moveRecordThrough(JXFolivoAnnotationSpace::viewToFile(target, JXFolivoAnnotationSpace::rotationOf(target)));
}

void JXFolivoImprint::turnLookBy(const QTransform &turn)
{
    auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(m_pdfImprint);
    if (!annotation || annotation->showsUpright() || turn.isIdentity())
        return;
    annotation->turnAppearances(turn);
    layOutForTurnedLook();
}

void JXFolivoImprint::layOutRectAsRead()
{
    if (m_controlPoints.size() != 4)
        return;
    const QRectF rect = recordRectForShown(drawnBounds());
    const geometry::ControlPoints corners = geometry::rectControlPoints(rect.topLeft(), rect.bottomRight());
    m_controlPoints = JXFolivoAnnotationSpace::mapped(corners, JXFolivoAnnotationSpace::fileToView(m_page, annotationTurn()));
    pushControlPointsToPDFDictionary();
}

void JXFolivoImprint::keepRecordAsShownIn(JXFolivoImprint &twin) const
{
    // Other records lie in the page as shown already.
    if (!keptOnUnturnedPage(twin.m_pdfImprint))
        return;
    if (!m_page) {
        // A copy of a copy: its record is as shown already.
        twin.m_recordAsShown = m_recordAsShown;
        return;
    }
    twin.takeRecordPointsAsShownOn(m_page);
    // Its look too, as the page showed it: what other programs get of the copy shows it so.
    twin.turnLookBy(
        KVPDFAnnotation::quarterTurnOf(JXFolivoAnnotationSpace::fileToView(m_page, JXFolivoAnnotationSpace::rotationOf(m_page))));
    twin.m_recordAsShown = true;
}

bool JXFolivoImprint::isPlainImage() const { return typeid(*this) == typeid(JXFolivoImprint); }

QString JXFolivoImprint::fieldChange() { return QStringLiteral("FolivoFieldChanged"); }

QVariantList JXFolivoImprint::arrayFromArray(const double *values, int count)
{
    QVariantList array;
    for (int i = 0; i < count; ++i)
        array.append(QVariant::fromValue(float(values[i])));
    return array;
}

QPointF JXFolivoImprint::computeOriginOffsetWithPage(JXFolivoPage *page, QPointF origin)
{
    if (!page || !page->pdfPage())
        return origin;
    const QRectF cropped = page->pdfPage()->croppedMediaBox();
    return {origin.x() + float(cropped.x()), origin.y() + float(cropped.y())};
}

QRectF JXFolivoImprint::computeRectOriginOffsetWithinPage(JXFolivoPage *page, const QRectF &rect)
{
    if (!page || !page->pdfPage())
        return rect;
    const QRectF cropped = page->pdfPage()->croppedMediaBox();
    return rect.translated(-cropped.x(), -cropped.y());
}

namespace {
std::vector<QPointF> movedPoints(std::span<const QPointF> points, QPointF by)
{
    std::vector<QPointF> moved;
    moved.reserve(points.size());
    for (const QPointF &point : points)
        moved.push_back(point + by);
    return moved;
}
} // namespace

std::vector<QPointF> JXFolivoImprint::computePointsOriginOffsetWithPage(JXFolivoPage *page, std::span<const QPointF> points)
{
    const QRectF cropped = page && page->pdfPage() ? page->pdfPage()->croppedMediaBox() : QRectF();
    return movedPoints(points, cropped.topLeft());
}

std::vector<QPointF> JXFolivoImprint::computePointsOriginOffsetWithinPage(JXFolivoPage *page, std::span<const QPointF> points)
{
    const QRectF cropped = page && page->pdfPage() ? page->pdfPage()->croppedMediaBox() : QRectF();
    return movedPoints(points, -cropped.topLeft());
}

const QColor &JXFolivoImprint::JXnoColor()
{
    static const QColor noColor = QColor::fromRgbF(1, 1, 1, 0);
    return noColor;
}

void JXFolivoImprint::setPage(JXFolivoPage *page)
{
    const bool joining = page && !m_page && m_recordAsShown;
    m_page = page;
    if (joining) {
        m_recordAsShown = false;
        putRecordPointsOn(page);
        // Its look is put on the unturned page as the file keeps it: drawn into its Rect there
        // and turned with the page, it reads as it showed.
        turnLookBy(
            KVPDFAnnotation::quarterTurnOf(JXFolivoAnnotationSpace::viewToFile(page, JXFolivoAnnotationSpace::rotationOf(page))));
    }
    m_beingInitialized = false;
    resized();
}

void JXFolivoImprint::setPageWithoutRedraw(JXFolivoPage *page)
{
    m_page = page;
    m_beingInitialized = true;
}

void JXFolivoImprint::doneInitialization()
{
    m_beingInitialized = false;
    rerender();
}

void JXFolivoImprint::setFlatten(bool flatten)
{
    if (m_pdfImprint)
        m_pdfImprint->setFlatten(flatten);
}

std::span<QPointF> JXFolivoImprint::controlPoints()
{
    if (m_controlPoints.empty())
        m_controlPoints.assign(4, QPointF(0, 0));
    return m_controlPoints;
}

void JXFolivoImprint::setControlPoints(const QPointF *points, int count)
{
    if (points && count > 0)
        m_controlPoints.assign(points, points + count);
    else
        m_controlPoints.clear();
    pushControlPointsToPDFDictionary();
    resized();
}

void JXFolivoImprint::pushControlPointsToPDFDictionary()
{
    if (!m_pdfImprint)
        return;
    QVariantMap dictionary = m_pdfImprint->dictionary();
    dictionary.insert(QStringLiteral("controlPoints"), _controlPointsInPowerPCFormat());
    m_pdfImprint->setDictionary(dictionary);
}

QByteArray JXFolivoImprint::_controlPointsInPowerPCFormat() const { return geometry::storedControlPoints(m_controlPoints); }

geometry::ControlPoints JXFolivoImprint::_swizeledControlPoints(const QByteArray &stored)
{
    return geometry::controlPointsFromStored(stored);
}

QByteArray JXFolivoImprint::_swizeledControlPoints64(std::span<const QPointF> points)
{
    return geometry::storedControlPoints(points);
}

QString JXFolivoImprint::description() const
{
    const QRectF box = drawnBounds();
    return QStringLiteral("[%1] (0x%2) page 0x%3 pdfPage 0x%4 pdfImprint 0x%5 bounds ")
               .arg(className(), QString::number(quintptr(this), 16), QString::number(quintptr(m_page), 16),
                    QString::number(quintptr(m_page ? m_page->pdfPage().get() : nullptr), 16),
                    QString::number(quintptr(m_pdfImprint.get()), 16))
           + QString::asprintf("%.1f %.1f %.1f %.1f", box.x(), box.y(), box.width(), box.height());
}

int JXFolivoImprint::layer() const { return m_pdfImprint && m_pdfImprint->flatten() ? -1 : 0; }

JXFolivoImprint::Rerenderer JXFolivoImprint::setRerenderer(Rerenderer rerenderer)
{
    std::swap(installedRerenderer(), rerenderer);
    return rerenderer;
}

void JXFolivoImprint::rerenderInRect(const QRectF &rect)
{
    if (m_beingInitialized || m_dragType != 0)
        return;
    if (const Rerenderer &rerenderer = installedRerenderer())
        rerenderer(*this, rect);
}

void JXFolivoImprint::beingDragged(int dragType)
{
    const bool changes = (dragType != 0) != (m_dragType != 0);
    m_dragType = dragType;
    if (changes && m_page)
        m_page->releaseCachedImprint(this);
}

void JXFolivoImprint::rerender()
{
    // The page's bitmap of the imprint shows the rendering being replaced; at the same size it
    // would be drawn again as it is.
    if (m_page)
        m_page->releaseCachedImprint(this);
    rerenderInRect(drawnBounds());
}

void JXFolivoImprint::resized()
{
    const QRectF b = drawnBounds();
    if (m_pdfImprint) {
        const QRectF placed = recordRectForShown(b);
        m_pdfImprint->setLocation(placed.topLeft());
        m_pdfImprint->setSize(placed.size());
    }
    rerender();
}

void JXFolivoImprint::fixTransform()
{
    if (!m_controlPoints.empty() && isPlainImage())
        geometry::roundToWholePoints(m_controlPoints);
    const QRectF b = drawnBounds();
    if (m_pdfImprint) {
        const QRectF placed = recordRectForShown(b);
        m_pdfImprint->setLocation(placed.topLeft());
        // At the size the page shows (its crop box, turned by its /Rotate) it is drawn as it is:
        // drawn anew it would lose its own bytes.
        const std::shared_ptr<KVPDFDocument> &document = m_pdfImprint->document();
        if (document && document->pageCount() > 0 && b.size() == document->pageAtIndex(0)->croppedMediaBox().size())
            return;
    }
    rerenderInRect(b);
}

void JXFolivoImprint::setBaseControlPointsFromPDFImprint(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    QPointF location = record ? record->location() : QPointF();
    const QSizeF size = record ? record->size() : QSizeF(0, 0);
    if (page && page->pdfPage()) {
        const QRectF cropped = page->pdfPage()->croppedMediaBox();
        location -= QPointF(cropped.x(), cropped.y());
    }
    setRectControlPointsOrigin(location, location + QPointF(size.width(), size.height()), 0);
}

QPainterPath JXFolivoImprint::boundsPath() const { return geometry::boundsPath(m_controlPoints); }

QRectF JXFolivoImprint::drawnBounds() const { return boundsPath().boundingRect(); }

void JXFolivoImprint::normalizeRectangle()
{
    const QRectF b = drawnBounds();
    setRectControlPointsOrigin(QPointF(b.x(), b.y()), QPointF(b.x() + b.width(), b.y() + b.height()), 0);
}

void JXFolivoImprint::transform(const QTransform &transform)
{
    if (m_controlPoints.empty())
        return;
    const bool turning = transform.m12() != 0 || transform.m21() != 0 || transform.m11() < 0 || transform.m22() < 0;
    if (turning && keptOnUnturnedPage(m_pdfImprint) && keepsUpright()) {
        // Shown upright whatever the page's turn: only where its upper-left corner shows turns.
        const QRectF box = KVPDFAnnotation::uprightMapped(drawnBounds(), transform);
        m_controlPoints = geometry::rectControlPoints(box.topLeft(), box.bottomRight());
        pushControlPointsToPDFDictionary();
        resized();
        return;
    }
    if (geometry::transformPoints(m_controlPoints, transform)) {
        pushControlPointsToPDFDictionary();
        resized();
    }
    // A plain image keeps no rotation in its points: the re-rendering above drew the old content
    // turned into the bounding box, and that drawing is its content from now on.
    if (isPlainImage()) {
        const QRectF b = bounds();
        m_controlPoints = geometry::rectControlPoints(QPointF(b.x(), b.y()), QPointF(b.x() + b.width(), b.y() + b.height()));
        pushControlPointsToPDFDictionary();
    }
}

QRectF JXFolivoImprint::rectExpandedForSelection(const QRectF &rect, float zoom)
{
    // A zero or unusable zoom would grow the rectangle without end.
    if (!(zoom > 0) || !std::isfinite(zoom))
        return rect;
    const float inset = 2.5f / zoom + 1.0f;
    const float grow = 5.0f / zoom + 2.5f;
    return QRectF(double(float(rect.x()) - inset), double(float(rect.y()) - inset), double(float(rect.width()) + grow),
                  double(float(rect.height()) + grow));
}

void JXFolivoImprint::drawIn(QPainter &painter)
{
    if (drawsToScreen(painter) || shouldPrint())
        draw(painter);
}

void JXFolivoImprint::draw(QPainter &painter)
{
    if (drawHeldBitmap(painter))
        return;
    if (!m_pdfImprint)
        return;
    if (!drawsToScreen(painter) && !shouldPrint())
        return;
    const std::shared_ptr<KVPDFDocument> &document = m_pdfImprint->document();
    if (!document || document->pageCount() == 0)
        return;
    // What the imager draws: the page as it shows, its crop box turned by its own /Rotate.
    const QRectF shown = document->pageAtIndex(0)->croppedMediaBox();
    const QRectF b = bounds();
    // An empty page box would scale by infinity.
    if (shown.width() <= 0 || shown.height() <= 0)
        return;
    const QByteArray data = document->docData();
    painter.save();
    // The imager draws from the page's top-left corner downwards; page coordinates run upwards.
    painter.translate(b.x(), b.y() + b.height());
    painter.scale(b.width() / shown.width(), -b.height() / shown.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawPDFPage(painter, data, QRectF(0, 0, shown.width(), shown.height()),
                [data](QPainter &onto, const std::function<bool()> &shouldAbort) {
                    return drawStopping(JXPDFImagerPool::installedPooledImagerForData(data, shouldAbort), shouldAbort,
                                        [&onto](KVPDFImager &imager) { imager.drawPage(0, 0, onto); });
                });
    painter.restore();
}

void JXFolivoImprint::drawPDFPage(QPainter &painter, const QByteArray &data, const QRectF &covered,
                                  const JXAppearanceRasters::Painting &paint)
{
    // Only a bitmap is drawn on another thread: a print or a PDF would lose its vectors.
    const QPaintDevice *target = painter.device();
    const bool bitmap = target && (target->devType() == QInternal::Image || target->devType() == QInternal::Pixmap);
    if (!JXAppearanceRasters::deferring() && !(bitmap && JXAppearanceRasters::drawsAside())) {
        paint(painter, {});
        return;
    }
    // A large photograph takes poppler long, or an appearance never ends: the same drawing is
    // made on a drawing thread onto the device pixels it covers, and put down on them
    // unresampled.
    const QTransform device = painter.deviceTransform();
    const QRectF reach = device.mapRect(covered);
    const auto finite = [](double v) { return std::isfinite(v) && std::abs(v) < 1e9; };
    if (!finite(device.m11()) || !finite(device.m12()) || !finite(device.m21()) || !finite(device.m22()) || !finite(device.dx())
        || !finite(device.dy()) || !finite(reach.left()) || !finite(reach.top()) || !finite(reach.right())
        || !finite(reach.bottom()))
        return;
    const QRect pixels = reach.toAlignedRect() & JXPDFImager::devicePixels(painter);
    const QPainter::RenderHints hints = painter.renderHints();
    const QImage picture = JXAppearanceRasters::rasterDrawing(
        data, device, pixels, [hints, paint](QPainter &onto, const std::function<bool()> &shouldAbort) {
            onto.setRenderHints(hints);
            return paint(onto, shouldAbort);
        });
    if (!picture.isNull())
        drawOnDevicePixels(painter, picture, pixels);
}

bool JXFolivoImprint::drawStopping(const std::shared_ptr<KVPDFImager> &imager, const std::function<bool()> &shouldAbort,
                                   const std::function<void(KVPDFImager &)> &draw)
{
    if (!imager)
        return false;
    auto *stoppable = dynamic_cast<JXPDFImager *>(imager.get());
    if (stoppable)
        stoppable->setShouldAbort(shouldAbort);
    draw(*imager);
    const bool aborted = stoppable && stoppable->drawingWasAborted();
    // The question holds the caller's state: the pooled imager must not keep it.
    if (stoppable)
        stoppable->setShouldAbort({});
    imager->returnToPool();
    return !aborted;
}

float JXFolivoImprint::width() const { return float(boundsWithRotation(nullptr).width()); }

float JXFolivoImprint::height() const { return float(boundsWithRotation(nullptr).height()); }

void JXFolivoImprint::setXPosition(float x)
{
    const QRectF b = boundsWithRotation(nullptr);
    transform(QTransform::fromTranslate(x - b.x(), 0));
    resized();
}

void JXFolivoImprint::setYPosition(float y)
{
    const QRectF b = boundsWithRotation(nullptr);
    transform(QTransform::fromTranslate(0, y - b.y()));
    resized();
}

void JXFolivoImprint::setWidth(float width)
{
    double angle = 0;
    const QRectF b = boundsWithRotation(&angle);
    setRectControlPointsOrigin(QPointF(b.x(), b.y()), QPointF(b.x() + width, b.y() + b.height()), float(angle));
    rerender();
}

void JXFolivoImprint::setHeight(float height)
{
    double angle = 0;
    const QRectF b = boundsWithRotation(&angle);
    setRectControlPointsOrigin(QPointF(b.x(), b.y()), QPointF(b.x() + b.width(), b.y() + height), float(angle));
    rerender();
}

void JXFolivoImprint::setColor(const QColor &color)
{
    m_color = color;
    if (!m_beingInitialized)
        rerender();
}

QColor JXFolivoImprint::color() const { return m_color.isValid() ? m_color : QColor(Qt::black); }

QStringList JXFolivoImprint::scriptComponentsOfColor(const QColor &color)
{
    return JXNSColorExtensions::colorString(color.isValid() ? color : JXnoColor()).split(QStringLiteral(", "));
}

QColor JXFolivoImprint::colorFromScriptComponents(const QStringList &components)
{
    if (components.size() < 3)
        return {};
    QString text = components.join(QStringLiteral(", "));
    if (components.size() == 3)
        text += QStringLiteral(", 1");
    // Five or more components make no colour; taking that would silently clear the colour.
    return JXNSColorExtensions::colorWithString(text);
}

QStringList JXFolivoImprint::colorFromScript() const { return scriptComponentsOfColor(m_color); }

void JXFolivoImprint::setColorFromScript(const QStringList &components)
{
    if (const QColor color = colorFromScriptComponents(components); color.isValid())
        setColor(color);
}

bool JXFolivoImprint::shouldPrint() const
{
    if (!m_pdfImprint)
        return false;
    if (m_pdfImprint->flagPrint())
        return true;
    if (m_pdfImprint->imprintType() != KVPDFImprint::ImprintAnnotation)
        return false;
    if (dynamic_cast<const KVPDFAnnotationFreeText *>(m_pdfImprint.get()))
        return documentPrintsComments(m_page);
    if (dynamic_cast<const KVPDFAnnotationText *>(m_pdfImprint.get()))
        return documentPrintsNotes(m_page);
    return false;
}

std::vector<JXFolivoImprint::SearchHit> JXFolivoImprint::search(const QString &string) const
{
    std::vector<SearchHit> hits;
    const QString text = searchStringRep();
    // An empty pattern matches everywhere without moving on.
    if (text.isNull() || string.isEmpty())
        return hits;
    for (qsizetype at = text.indexOf(string, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(string, at + string.size(), Qt::CaseInsensitive))
        hits.push_back({int(at), text});
    return hits;
}

void JXFolivoImprint::setPath(const QString &path)
{
    if (path.isEmpty()) {
        m_filePath = path;
        return;
    }
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded.replace(0, 1, QDir::homePath());
    if (!QFileInfo::exists(expanded))
        return;
    m_filePath = expanded;
}

int JXFolivoImprint::locationCompare(const JXFolivoImprint &other) const
{
    const QPointF mine = m_pdfImprint ? m_pdfImprint->location() : QPointF();
    const QPointF theirs = other.m_pdfImprint ? other.m_pdfImprint->location() : QPointF();
    if (mine.y() != theirs.y())
        return mine.y() > theirs.y() ? -1 : 1;
    if (mine.x() != theirs.x())
        return mine.x() < theirs.x() ? -1 : 1;
    return 0;
}

void JXFolivoImprint::setRectControlPointsOrigin(QPointF origin, QPointF corner, float rotation)
{
    const geometry::ControlPoints points = geometry::rectControlPoints(origin, corner);
    setControlPoints(points.data(), int(points.size()));
    if (rotation != 0)
        transform(geometry::rotationAbout(origin, rotation));
}

QRectF JXFolivoImprint::boundsWithRotation(double *angle) const
{
    const geometry::BoxWithRotation box = geometry::boundsWithRotation(m_controlPoints);
    if (angle)
        *angle = box.angle;
    return box.box;
}

void JXFolivoImprint::scaleAroundTranslation(const QTransform &translation, const QTransform &scale)
{
    double angle = 0;
    boundsWithRotation(&angle);
    transform(geometry::scaleAroundTranslation(translation, scale, angle));
    // Reported as this imprint's change: the page keeps its picture of the imprints not dragged.
    if (m_page && m_dragType != 0)
        m_page->pageChanged(this, nullptr, nullptr);
}

void JXFolivoImprint::translateViaControlPoint(int index, QSizeF offset)
{
    if (m_controlPoints.empty())
        return;
    geometry::translateViaControlPoint(m_controlPoints, index, offset);
    resized();
}

int JXFolivoImprint::indexOriginForControlPoint(int index) const
{
    return geometry::indexOriginForControlPoint(index, nControlPoints());
}

QPointF JXFolivoImprint::originForControlPoint(int index) const
{
    const int origin = indexOriginForControlPoint(index);
    if (origin < 0 || origin >= nControlPoints())
        return {};
    return m_controlPoints[size_t(origin)];
}

QPointF JXFolivoImprint::centerPoint() const { return geometry::centerPoint(m_controlPoints); }

void JXFolivoImprint::sizeToFit(const QRectF &rect)
{
    // A plain image's transform snaps its points even when nothing moves, so fitting calls it
    // only to shrink.
    if (const QTransform scale = geometry::sizeToFitScale(drawnBounds(), rect); !scale.isIdentity())
        transform(scale);
    transform(geometry::sizeToFitTranslation(drawnBounds(), rect));
    fixTransform();
}

void JXFolivoImprint::fixCenterAround(QPointF center, const QRectF &rect)
{
    transform(geometry::fixCenterTranslation(drawnBounds(), center, rect));
}

float JXFolivoImprint::xPosition() const { return m_controlPoints.empty() ? 0.0f : float(m_controlPoints[0].x()); }

float JXFolivoImprint::yPosition() const { return m_controlPoints.empty() ? 0.0f : float(m_controlPoints[0].y()); }

void JXFolivoImprint::placeRecordAt(const QRectF &rect)
{
    if (beingInitialized())
        return;
    if (const std::shared_ptr<KVPDFImprint> &record = pdfImprint()) {
        const QRectF placed = recordRectForShown(rect);
        record->setSize(placed.size());
        record->setLocation(placed.topLeft());
    }
    if (JXFolivoPage *p = page())
        p->pageChanged(this, nullptr, nullptr);
}
