/*
 * Tracks a crop selection and a percentage over one picture, keeps the sheet's figures in step and
 * builds the resulting picture. Mouse and slider input changes the edit rules, whose redisplay()
 * pushes the scaled selection size to the panel, and the panel derives its fields from that. The
 * panel owns the edit rules, and they point back to it without owning it. setSizeInPicas() belongs
 * before setImageRep(), because the first size reported with a known size in points fixes the
 * initial resolution.
 */
#include "JXImageInfoRules.h"

#include "JXFolivoImageCrop.h"
#include "JXPDFImageRenderer.h"
#include "JXTransparencyRules.h"
#include "KVImageRep.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

// A whole number shown in a field: truncated, held to what the field can show.
int fieldInt(double value)
{
    // The negated test also catches NaN, which shows as 0. The limits are checked before the cast
    // because converting a double outside int's range is undefined.
    if (!(value > 0))
        return value < 0 && value > -2e9 ? int(value) : 0;
    return value < 2e9 ? int(value) : 2000000000;
}

// The bitmap redrawn at `k` of its pixels each way (at least one), smoothly, its resolution kept.
KVBitmap scaledBitmap(const KVBitmap &source, float k)
{
    QImage pixels = source.toQImage();
    if (pixels.isNull())
        return {};
    // One-bit pixels have no in-between greys for smooth scaling to produce, so the work is done
    // in grey and a one-sample source is converted back below.
    if (pixels.depth() == 1)
        pixels = pixels.convertToFormat(QImage::Format_Grayscale8);
    const int width = std::max(1, int(std::lround(float(source.width()) * k)));
    const int height = std::max(1, int(std::lround(float(source.height()) * k)));
    KVBitmap made = KVBitmap::fromQImage(pixels.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (source.bitsPerPixel() == 1 && source.samples() == 1)
        made = made.convertToBitmap();
    // Uses the rounded pixel counts, not `k`: 101 pixels at 0.5 become 51, and the size in points
    // is multiplied by 51/101, which keeps the resolution exact.
    if (!made.isNull())
        made.setSize(QSizeF(source.size().width() * width / source.width(), source.size().height() * height / source.height()));
    return made;
}

// The PDF picture's page drawn at `k` of its size, still as a drawing; empty when it does not open.
QByteArray scaledPDF(const QByteArray &pdf, float k)
{
    const std::optional<QSizeF> size = JXFolivoImageCrop::pdfPageSize(pdf);
    if (!size)
        return {};
    const QRectF frame(0, 0, double(float(size->width()) * k), double(float(size->height()) * k));
    JXPDFImageRenderer renderer(frame);
    renderer.setDoScale(true);
    renderer.setPDFImage(pdf, QPointF(0, 0));
    return renderer.pdfDataInsideRect(frame);
}

} // namespace

// ---- Edit view ----------------------------------------------------------------------------------------

void JXImageEditRules::setImageRep(std::shared_ptr<const KVImageRep> rep)
{
    // With a null picture, or a PDF page whose size cannot be read, both sizes stay empty.
    m_picture = std::move(rep);
    m_units = m_points = QSizeF();
    if (m_picture && m_picture->kind() == KVImageRep::Kind::Bitmap && !m_picture->bitmap().isNull()) {
        m_units = QSizeF(m_picture->bitmap().width(), m_picture->bitmap().height());
        m_points = m_picture->bitmap().size();
    } else if (m_picture && m_picture->kind() == KVImageRep::Kind::PDF) {
        m_units = m_points = JXFolivoImageCrop::pdfPageSize(m_picture->getImageData()).value_or(QSizeF());
    }
    m_cropProportionally = m_scaleToFit = m_wasProportional = m_isDragging = m_mouseIsDown = false;
    m_kPercent = 100;
    // clearSelection() already calls `changed` when it had something to clear, so the direct call
    // covers the other case and listeners hear of the new picture once.
    if (!clearSelection() && changed)
        changed();
}

void JXImageEditRules::setImageInfoPanel(JXImageInfoRules *panel)
{
    m_panel = panel;
    if (m_panel)
        m_panel->setImageSize(trueSelectedSize());
}

void JXImageEditRules::setKPercent(int percent)
{
    if (percent == m_kPercent)
        return;
    m_kPercent = percent;
    redisplay(false);
}

void JXImageEditRules::setScaleToFit(bool scale)
{
    if (scale == m_scaleToFit)
        return;
    m_scaleToFit = scale;
    redisplay(false);
}

void JXImageEditRules::cropProportionally(bool proportional)
{
    // m_lastMouseDrag holds the pointer's unconstrained position, so switching the flag off brings
    // back the free shape and switching it on reshapes from the same corner.
    m_cropProportionally = proportional;
    if (m_hasSelection)
        mouseDraggedUpdate(proportional, m_lastMouseDrag);
}

bool JXImageEditRules::clearSelection()
{
    if (!m_hasSelection)
        return false;
    m_hasSelection = false;
    redisplay(false);
    return true;
}

float JXImageEditRules::scalingK() const
{
    // The root of the square is the absolute value: 50 gives 0.5, and 0 gives 0.0001.
    const float v = m_kPercent == 0 ? 0.01f : float(m_kPercent);
    return float(std::sqrt(double(v) * double(v)) / 100.0);
}

QRectF JXImageEditRules::selectedRectIntersect() const
{
    const QRectF extent(QPointF(0, 0), m_units);
    if (!m_hasSelection)
        return extent;
    // The selection may reach past the picture, and the overlap is what counts. Without a common
    // area the size is exactly 0 by 0.
    const QRectF cut = m_selectionRect.normalized().intersected(extent);
    return cut.isValid() ? cut : QRectF(cut.topLeft(), QSizeF(0, 0));
}

QSizeF JXImageEditRules::scaledSelectedSize() const
{
    const double k = scalingK();
    const QSizeF size = trueSelectedSize();
    return QSizeF(size.width() * k, size.height() * k);
}

QTransform JXImageEditRules::drawingTransform(QSizeF viewSize) const
{
    return JXImageSheetFit::drawingTransform(viewSize, m_units, previewMode() ? 1.0f : scalingK());
}

void JXImageEditRules::mouseDown(QPointF point, bool shift)
{
    if (!m_picture)
        return;
    m_downMouse = point;
    m_dragOffset = QPointF(0, 0);
    // A press inside the selection starts moving it; elsewhere, or with scale to fit on, it starts
    // a new one. The old selection is dropped at once and the new one exists from the first drag
    // on, so a plain click just clears.
    if (m_hasSelection && m_selectionRect.normalized().contains(point) && !m_scaleToFit) {
        m_isDragging = true;
        m_lastMousePosition = point;
    } else {
        m_origin = point;
        m_selectionRect = QRectF(point, QSizeF(0, 0));
        m_hasSelection = false;
        m_wasProportional = shift || m_cropProportionally;
    }
    m_mouseIsDown = true;
    redisplay(true);
}

void JXImageEditRules::mouseDragged(QPointF point, bool shift)
{
    if (!m_mouseIsDown)
        return;
    // During a move m_lastMouseDrag must not take the pointer's position: it is the selection's
    // dragged corner and travels with the rectangle in mouseDraggedUpdate().
    if (!m_isDragging) {
        m_hasSelection = true;
        m_lastMouseDrag = point;
    }
    mouseDraggedUpdate(shift, point);
    m_lastMousePosition = point;
}

void JXImageEditRules::mouseUp(QPointF point, bool shift)
{
    if (!m_mouseIsDown)
        return;
    // The release point counts as a last drag, which has to happen while m_mouseIsDown is still
    // set or mouseDragged() would ignore it.
    if (m_hasSelection)
        mouseDragged(point, shift);
    m_mouseIsDown = false;
    m_isDragging = false;
    redisplay(false);
}

void JXImageEditRules::flagsChanged(bool shift)
{
    // The pointer has not moved, so its last point is replayed for shift to take effect at once.
    if (m_mouseIsDown && m_hasSelection)
        mouseDraggedUpdate(shift, m_isDragging ? m_lastMousePosition : m_lastMouseDrag);
}

void JXImageEditRules::mouseDraggedUpdate(bool proportional, QPointF point)
{
    if (m_isDragging) {
        float dx = float(point.x() - m_downMouse.x());
        float dy = float(point.y() - m_downMouse.y());
        // Held to one axis: the larger offset wins, a tie keeps the vertical one.
        if (proportional) {
            if (std::abs(dx) <= std::abs(dy))
                dx = 0;
            else
                dy = 0;
        }
        // The offset is measured from the press, and only its difference from the part already
        // applied is added. Pressed at (10,10) and now at (30,15), the offset is (20,5); pressing
        // shift makes it (20,0) and the step (0,-5) moves the selection back onto the axis.
        const QPointF step = QPointF(dx, dy) - m_dragOffset;
        m_selectionRect.translate(step);
        // Both corners move along, so that a later reshape starts from where the selection now
        // lies.
        m_lastMouseDrag += step;
        m_origin += step;
        m_dragOffset = QPointF(dx, dy);
    } else {
        QPointF p = point;
        const bool hasShape = m_units.width() > 0 && m_units.height() > 0;
        if ((proportional || m_cropProportionally) && hasShape) {
            // For a 200 by 100 picture r1 is 2 and r2 is 0.5: a drag of 100 across and 20 up is
            // cut to 40 by 20, one of 30 across and 50 up to 30 by 15.
            const float r1 = float(std::abs(m_units.width() / m_units.height()));
            const float r2 = float(std::abs(m_units.height() / m_units.width()));
            const float dx = float(p.x() - m_origin.x());
            const float dy = float(p.y() - m_origin.y());
            // The side that would reach further follows the other; 0 counts as positive.
            if (std::abs(dx) > std::abs(r1 * dy))
                p.setX(m_origin.x() + std::copysign(std::abs(r1 * dy), dx < 0 ? -1.0f : 1.0f));
            else
                p.setY(m_origin.y() + std::copysign(std::abs(r2 * dx), dy < 0 ? -1.0f : 1.0f));
            m_wasProportional = true;
        } else {
            m_wasProportional = false;
        }
        m_selectionRect = QRectF(QPointF(std::min(m_origin.x(), p.x()), std::min(m_origin.y(), p.y())),
                                 QSizeF(std::abs(p.x() - m_origin.x()), std::abs(p.y() - m_origin.y())));
    }
    redisplay(true);
}

void JXImageEditRules::redisplay(bool reportProportional)
{
    if (m_panel) {
        m_panel->setImageSize(scaledSelectedSize());
        if (reportProportional)
            m_panel->setWasProportional(m_wasProportional);
    }
    if (changed)
        changed();
}

std::shared_ptr<const KVImageRep> JXImageEditRules::imageRep() const
{
    // Where nothing is cut or scaled, m_picture itself is answered; getAndReleaseImageRep()
    // recognises that case by comparing the pointers.
    if (!m_picture || m_units.isEmpty())
        return m_picture;
    const bool pdf = m_picture->kind() == KVImageRep::Kind::PDF;
    std::shared_ptr<const KVImageRep> made = m_picture;
    if (m_hasSelection) {
        const QRectF r = selectedRectIntersect();
        // A selection holding no whole pixel (or no area) leaves the picture as it is.
        if (pdf ? r.isEmpty() : (r.width() < 1 || r.height() < 1))
            return m_picture;
        const JXFolivoImageCrop::Cut cut{r.width(), r.height(), r.x(), r.y()};
        if (pdf) {
            QByteArray data = JXFolivoImageCrop::croppedPDF(m_picture->getImageData(), cut);
            if (data.isEmpty())
                return m_picture;
            made = std::make_shared<const KVImageRep>(KVImageRep::Kind::PDF, std::move(data));
        } else {
            KVBitmap bitmap = JXFolivoImageCrop::croppedBitmap(m_picture->bitmap(), cut);
            if (bitmap.isNull())
                return m_picture;
            made = std::make_shared<const KVImageRep>(std::move(bitmap));
        }
    }
    // Scaling works on the cut, not the whole picture, and only shrinks. If it yields nothing, the
    // unscaled cut is kept.
    const float k = scalingK();
    if (k < 1) {
        if (pdf) {
            QByteArray data = scaledPDF(made->getImageData(), k);
            if (!data.isEmpty())
                made = std::make_shared<const KVImageRep>(KVImageRep::Kind::PDF, std::move(data));
        } else {
            KVBitmap bitmap = scaledBitmap(made->bitmap(), k);
            if (!bitmap.isNull())
                made = std::make_shared<const KVImageRep>(std::move(bitmap));
        }
    }
    return made;
}

std::shared_ptr<const KVImageRep> JXImageEditRules::getAndReleaseImageRep()
{
    std::shared_ptr<const KVImageRep> result = imageRep();
    // The result takes the original's size in points: 400 pixels over 100 points, cropped to 200
    // pixels, go from 4 to 2 pixels per point. The shared picture is const, so a copy is resized.
    if (m_scaleToFit && result && result != m_picture && result->kind() == KVImageRep::Kind::Bitmap) {
        KVBitmap sized = result->bitmap();
        sized.setSize(m_points);
        result = std::make_shared<const KVImageRep>(std::move(sized));
    }
    m_picture.reset();
    // Nothing is reported from here on, so the panel's fields keep their last figures.
    m_units = m_points = QSizeF();
    m_hasSelection = m_mouseIsDown = m_isDragging = false;
    return result;
}

// ---- Panel ---------------------------------------------------------------------------------------------

JXImageInfoRules::JXImageInfoRules() = default;

void JXImageInfoRules::setImageRep(std::shared_ptr<const KVImageRep> rep)
{
    m_hasInitialPixelsPerPica = false;
    m_scaleChecked = m_cropProportionallyChecked = false;
    m_unit = PixelsPerInch;
    m_kSlider = 100;
    // The panel is detached while the edit rules reset, so no report arrives against the previous
    // picture's size. The original size must be set before attaching again, since attaching
    // reports a size at once and the estimate divides by the original area.
    m_edit.setImageInfoPanel(nullptr);
    m_edit.setImageRep(std::move(rep));
    m_originalImageSize = m_edit.imageUnits();
    m_edit.setImageInfoPanel(this);
    notify();
}

void JXImageInfoRules::setNoOfBytes(uint64_t bytes)
{
    m_noOfBytes = bytes;
    refreshEstimate();
    notify();
}

void JXImageInfoRules::setImageSize(QSizeF size)
{
    m_lastImageSize = size;
    m_widthField = fieldInt(size.width() + 0.5);
    m_heightField = fieldInt(size.height() + 0.5);
    if (m_sizeInPicas.width() != 0 && m_sizeInPicas.height() != 0) {
        const float across = float(size.width() / m_sizeInPicas.width());
        const float down = float(size.height() / m_sizeInPicas.height());
        // The geometric mean joins both directions into one figure: 4 across and 1 down give 2.
        setPixelsPerPica(std::sqrt(across * down));
        refreshEstimate();
    }
    notify();
}

void JXImageInfoRules::setPixelsPerPica(float pixelsPerPoint)
{
    // Without scale to fit the result's size in points shrinks with it: its resolution stays.
    if (!m_scaleChecked && m_hasInitialPixelsPerPica)
        pixelsPerPoint = m_initialPixelsPerPica;
    // Values are held per point, and the unit matters just for display: 4 shows as 288 per inch or
    // 113 per centimetre.
    m_resolutionField = fieldInt(double(pixelsPerPoint * unitFactor()));
    if (!m_hasInitialPixelsPerPica) {
        m_hasInitialPixelsPerPica = true;
        m_initialPixelsPerPica = pixelsPerPoint;
    }
}

// Multiplies the byte count by the slider's percentage and by the share of the original area:
// 204,800 bytes at 100 % with half the area selected show 100.
void JXImageInfoRules::refreshEstimate()
{
    const double originalArea = m_originalImageSize.width() * m_originalImageSize.height();
    if (!(originalArea > 0)) {
        m_kField = 0;
        return;
    }
    // The percentage is applied to the hundreds and to the remainder apart, so that large counts
    // do not overflow: 250 bytes at 50 give 100 + 25.
    const uint64_t percent = uint64_t(std::clamp(m_kSlider, 0, 100));
    // 64 bits: a 32-bit product would wrap above 42,949,672 bytes.
    const uint64_t bytes = m_noOfBytes / 100 * percent + m_noOfBytes % 100 * percent / 100;
    const float area = float(m_lastImageSize.width() * m_lastImageSize.height() / originalArea);
    // Adding 1023 first rounds up, so a single byte shows as 1 and none as 0.
    const double kilobytes = std::trunc((double(area) * double(bytes) + 1023) / 1024);
    m_kField = kilobytes > 0 && kilobytes < 9e18 ? (long long)kilobytes : 0;
}

void JXImageInfoRules::changedKSlider(int percent)
{
    m_kSlider = std::clamp(percent, 0, 100);
    // Refreshed here as well because setKPercent() reports nothing back when the percentage is
    // unchanged.
    refreshEstimate();
    m_edit.setKPercent(m_kSlider);
    notify();
}

void JXImageInfoRules::setDotsUnits(Unit unit)
{
    m_unit = unit == PixelsPerCm ? PixelsPerCm : PixelsPerInch;
    // Reporting the same size again converts the resolution field to the new unit.
    setImageSize(m_lastImageSize);
}

void JXImageInfoRules::scaleCheck(bool on)
{
    // Set before the edit rules are told: their report comes straight back to setPixelsPerPica(),
    // which reads this flag.
    m_scaleChecked = on;
    m_edit.setScaleToFit(on);
    notify();
}

void JXImageInfoRules::cropProportionallyCheck(bool on)
{
    m_cropProportionallyChecked = on;
    m_edit.cropProportionally(on);
    notify();
}

bool JXImageInfoRules::cancel() { return !m_edit.clearSelection(); }

// Works from the truncated field, so 4 pixels per point shown as 113 per centimetre comes back as
// about 3.986.
float JXImageInfoRules::resolution() const { return float(m_resolutionField) / unitFactor(); }

float JXImageInfoRules::adjustedMinus1PixelsPerPica() const
{
    // An initial 4 is 288 per inch; one less is 287, or about 3.986 per point.
    return (std::trunc(m_initialPixelsPerPica * unitFactor()) - 1) / unitFactor();
}
