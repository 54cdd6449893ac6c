/*
 * Reads a PDF shading into an object that no longer changes, and paints it in grey. read() settles
 * the type, colour space and function first, because the geometry, the colour ramp and the mesh
 * data are interpreted through them. paint() narrows the work to a rectangle of device pixels,
 * then splits by type: types 1 to 3 go to paintPixels(), which maps each pixel back into shading
 * space and asks greyAt(), while meshes go to paintMesh() under clips set here.
 */
#include "KVPDFGreyShading.h"

#include "KVPDFExceptions.h"
#include "KVPDFImage.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Named, not anonymous: the library compiles in batches of several sources.
namespace kvpdf::greyshading {

// The numbers of an array entry, or none when it is missing or holds anything else.
std::optional<std::vector<double>> numbersAt(KVPDFObjectDictionary &dictionary, QByteArrayView key)
{
    // One unusable element rejects the whole array. An empty array gives an empty vector rather
    // than none, so callers check the size as well.
    auto array = kv_cast<KVPDFObjectArray>(kvpdfImageEntry(dictionary, key));
    if (!array)
        return std::nullopt;
    std::vector<double> numbers;
    for (size_t k = 0; k < array->count(); ++k) {
        const KVPDFObjectPtr element = kvpdfImageElement(*array, k);
        if (!kvIsNumber(element) || !std::isfinite(element->realValue()))
            return std::nullopt;
        numbers.push_back(element->realValue());
    }
    return numbers;
}

} // namespace kvpdf::greyshading

std::shared_ptr<const KVPDFGreyShading> KVPDFGreyShading::read(const KVPDFObjectPtr &object,
                                                               const KVPDFGreyColourSpace::Lookup &lookup)
{
    try {
        const KVPDFObjectPtr resolved = object ? object->resolvedObject() : nullptr;
        auto stream = kv_cast<KVPDFObjectStream>(resolved);
        std::shared_ptr<KVPDFObjectDictionary> dictionary =
            stream ? stream->dictionary() : kv_cast<KVPDFObjectDictionary>(resolved);
        if (!dictionary)
            return nullptr;
        auto shading = std::shared_ptr<KVPDFGreyShading>(new KVPDFGreyShading);
        const KVPDFObjectPtr type = kvpdfImageEntry(*dictionary, "ShadingType");
        // A fractional type such as 2.5 becomes 0 and is refused by the range check.
        shading->m_type = kvIsNumber(type) && type->realValue() == std::trunc(type->realValue()) ? int(type->longLongValue()) : 0;
        if (shading->m_type < 1 || shading->m_type > 7)
            return nullptr;
        std::optional<KVPDFGreyColourSpace> space =
            KVPDFGreyColourSpace::read(kvpdfImageEntry(*dictionary, "ColorSpace"), lookup);
        if (!space)
            return nullptr;
        shading->m_space = *space;
        const size_t components = size_t(space->components());
        if (const KVPDFObjectPtr function = kvpdfImageEntry(*dictionary, "Function")) {
            // Type 1 feeds the function x and y, the others a single parameter; it must yield one
            // value for each component of the space.
            shading->m_function = KVPDFFunction::read(function, shading->m_type == 1 ? 2 : 1, components);
            if (!shading->m_function)
                return nullptr;
        } else if (shading->m_type <= 3) {
            // Types 1 to 3 get their colours from the function alone; a mesh can carry colour
            // components at its vertices instead.
            return nullptr;
        }
        // A Background or BBox of the wrong length is ignored and does not refuse the shading.
        if (const auto background = kvpdf::greyshading::numbersAt(*dictionary, "Background");
            background && background->size() == components)
            shading->m_background = space->grey(*background);
        // The corners may come in any order: [10 20 0 5] becomes x 0 to 10 and y 5 to 20.
        if (const auto box = kvpdf::greyshading::numbersAt(*dictionary, "BBox"); box && box->size() == 4)
            shading->m_box = QRectF(QPointF((*box)[0], (*box)[1]), QPointF((*box)[2], (*box)[3])).normalized();

        switch (shading->m_type) {
        case 1: {
            if (const auto domain = kvpdf::greyshading::numbersAt(*dictionary, "Domain"); domain && domain->size() == 4)
                std::copy(domain->begin(), domain->end(), shading->m_domain.begin());
            QTransform matrix;
            if (const auto entries = kvpdf::greyshading::numbersAt(*dictionary, "Matrix"); entries && entries->size() == 6)
                matrix = QTransform((*entries)[0], (*entries)[1], (*entries)[2], (*entries)[3], (*entries)[4], (*entries)[5]);
            // Matrix leads from the domain to shading space, but greyAt() starts from a point in
            // shading space, so the inverse is kept. Without a Matrix it is the identity.
            if (matrix.isInvertible())
                shading->m_toDomain = matrix.inverted();
            return shading;
        }
        case 2:
        case 3: {
            const auto coords = kvpdf::greyshading::numbersAt(*dictionary, "Coords");
            // Axial: x0 y0 x1 y1. Radial: x0 y0 r0 x1 y1 r1.
            if (!coords || coords->size() != (shading->m_type == 2 ? 4u : 6u))
                return nullptr;
            std::copy(coords->begin(), coords->end(), shading->m_coords.begin());
            if (const auto domain = kvpdf::greyshading::numbersAt(*dictionary, "Domain"); domain && domain->size() == 2)
                shading->m_extent = {(*domain)[0], (*domain)[1]};
            if (auto extend = kv_cast<KVPDFObjectArray>(kvpdfImageEntry(*dictionary, "Extend")); extend && extend->count() == 2)
                for (size_t k = 0; k < 2; ++k)
                    if (auto flag = kv_cast<KVPDFObjectBoolean>(kvpdfImageElement(*extend, k)))
                        shading->m_extend[k] = flag->boolValue();
            // greyOf() needs the space and function, and t needs m_extent, so the ramp is filled
            // last. With Domain [0 2], step 51 is evaluated at t = 0.4.
            for (size_t k = 0; k < shading->m_ramp.size(); ++k) {
                const double t = shading->m_extent[0] + (shading->m_extent[1] - shading->m_extent[0]) * double(k) / 255;
                shading->m_ramp[k] = shading->greyOf(std::span<const double>(&t, 1)).value_or(-1);
            }
            return shading;
        }
        // readMesh() uses the type, space and function set above to work out how many values each
        // vertex holds. A mesh given as a bare dictionary has no data and is refused.
        default: return stream && shading->readMesh(*stream) ? shading : nullptr;
        }
    } catch (const FolivoException &) {
        return nullptr;
    }
}

std::optional<int> KVPDFGreyShading::greyOf(std::span<const double> values) const
{
    if (!m_function)
        return m_space.grey(values);
    // Sized for the largest function; only the first components() values are passed on.
    std::array<double, KVPDFFunction::kMaxIO> colour{};
    m_function->evaluate(values, colour);
    return m_space.grey(std::span<const double>(colour.data(), size_t(m_space.components())));
}

std::optional<int> KVPDFGreyShading::rampAt(double s) const
{
    // Clamping gives the extended parts their end's colour: s = 1.7 reads step 255, while s = 0.2
    // reads step 51.
    const int grey = m_ramp[size_t(std::lround(std::clamp(s, 0.0, 1.0) * 255))];
    return grey < 0 ? std::nullopt : std::optional<int>(grey);
}

std::optional<int> KVPDFGreyShading::greyAt(QPointF point) const
{
    const double x = point.x(), y = point.y();
    // NaN compares false with everything, so it would slip through the range tests below.
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    switch (m_type) {
    case 1: {
        if (!m_toDomain)
            return std::nullopt;
        const QPointF at = m_toDomain->map(point);
        const double in[2] = {at.x(), at.y()};
        // min and max let a domain with reversed ends work; points on its edges still count as
        // inside.
        if (in[0] < std::min(m_domain[0], m_domain[1]) || in[0] > std::max(m_domain[0], m_domain[1])
            || in[1] < std::min(m_domain[2], m_domain[3]) || in[1] > std::max(m_domain[2], m_domain[3]))
            return std::nullopt;
        return greyOf(in);
    }
    case 2: {
        const double dx = m_coords[2] - m_coords[0], dy = m_coords[3] - m_coords[1];
        const double length = dx * dx + dy * dy;
        if (length == 0 || !std::isfinite(length))
            return std::nullopt;
        // Projects the point onto the axis, as a fraction of its length: for an axis from (0, 0)
        // to (10, 0), the point (5, 7) gives 50 / 100 = 0.5.
        const double s = ((x - m_coords[0]) * dx + (y - m_coords[1]) * dy) / length;
        if ((s < 0 && !m_extend[0]) || (s > 1 && !m_extend[1]))
            return std::nullopt;
        return rampAt(s);
    }
    case 3: {
        // The largest s whose circle, of radius r0 + s (r1 - r0) >= 0, passes through the point.
        const double x0 = m_coords[0], y0 = m_coords[1], r0 = m_coords[2];
        const double cx = m_coords[3] - x0, cy = m_coords[4] - y0, dr = m_coords[5] - r0;
        const double px = x - x0, py = y - y0;
        // Setting the distance from the point to the moving centre equal to the radius gives a s²
        // - 2 b s + c = 0. For concentric circles of radii 0 and 10 and a point 5 away, a = -100,
        // b = 0 and c = 25, so s is 0.5 or -0.5.
        const double a = cx * cx + cy * cy - dr * dr;
        const double b = px * cx + py * cy + r0 * dr;
        const double c = px * px + py * py - r0 * r0;
        const auto usable = [&](double s) {
            return std::isfinite(s) && r0 + s * dr >= 0 && (s >= 0 || m_extend[0]) && (s <= 1 || m_extend[1]);
        };
        std::array<double, 2> roots{NAN, NAN};
        // With a near 0 the equation is linear, and dividing by a would blow up. If b is 0 too,
        // the roots stay NaN and usable() refuses them.
        if (std::fabs(a) < 1e-12) {
            if (b != 0)
                roots[0] = c / (2 * b);
        } else {
            const double discriminant = b * b - a * c;
            if (discriminant < 0)
                return std::nullopt;
            const double root = std::sqrt(discriminant);
            roots = {(b + root) / a, (b - root) / a};
            // A negative a reverses the order of the two roots, so they are sorted here.
            if (roots[1] > roots[0])
                std::swap(roots[0], roots[1]);
        }
        // The smaller root counts only where the larger has a negative radius or lies past an end
        // that does not extend.
        for (const double s : roots)
            if (usable(s))
                return rampAt(s);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

size_t KVPDFGreyShading::paint(QPainter &painter, const QTransform &toPage, const QPainterPath *fill, const QRectF &within,
                               bool asPattern) const
{
    QPaintDevice *device = painter.device();
    if (!device)
        return 0;
    const QTransform pageToDevice = painter.transform();
    // Qt applies the left factor first: shading space to page, then page to device.
    const QTransform toDevice = toPage * pageToDevice;
    // Everything is bounded in device pixels, which also limits the picture paintPixels()
    // allocates.
    QRectF area = pageToDevice.mapRect(within).intersected(QRectF(0, 0, device->width(), device->height()));
    if (fill)
        area = area.intersected(pageToDevice.mapRect(fill->boundingRect()));
    if (m_box)
        area = area.intersected(toDevice.mapRect(*m_box));
    const QRect pixels = area.toAlignedRect().intersected(QRect(0, 0, device->width(), device->height()));
    if (pixels.isEmpty() || !toDevice.isInvertible())
        return 0;
    if (m_type <= 3)
        return paintPixels(painter, toDevice, fill, pixels, asPattern);
    painter.save();
    // The fill is in page space, so it must be clipped before the transform changes; the BBox is
    // in shading space and is clipped after.
    if (fill)
        painter.setClipPath(*fill, Qt::IntersectClip);
    painter.setTransform(toDevice);
    if (m_box)
        painter.setClipRect(*m_box, Qt::IntersectClip);
    if (asPattern && m_background) {
        // The rectangle is in device pixels, so it is drawn without a transform; the clips already
        // set stay in force. paintMesh() draws in shading space and needs the transform back.
        painter.resetTransform();
        painter.fillRect(pixels, QColor(*m_background, *m_background, *m_background));
        painter.setTransform(toDevice);
    }
    const size_t cells = paintMesh(painter, toDevice);
    painter.restore();
    return cells;
}

size_t KVPDFGreyShading::paintPixels(QPainter &painter, const QTransform &toDevice, const QPainterPath *fill, const QRect &pixels,
                                     bool asPattern) const
{
    QImage picture(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return 0;
    // paint() has already checked that this transform can be inverted.
    const QTransform back = toDevice.inverted();
    const std::optional<int> background = asPattern ? m_background : std::nullopt;
    for (int y = 0; y < pixels.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // Samples the centre of the pixel, hence the 0.5.
            const QPointF point = back.map(QPointF(pixels.x() + x + 0.5, pixels.y() + y + 0.5));
            std::optional<int> grey;
            // Testing the box in shading space keeps its edges right under a rotated placement,
            // where the mapped rectangle in paint() is only a bound.
            if (!m_box || m_box->contains(point))
                grey = greyAt(point);
            if (!grey)
                grey = background;
            // Pixels are either opaque or fully transparent, so the premultiplied format needs no
            // scaling.
            row[x] = grey ? qRgb(*grey, *grey, *grey) : 0;
        }
    }
    painter.save();
    // Taken before the reset, as the fill still has to be mapped from page space to pixels.
    const QTransform pageToDevice = painter.transform();
    painter.resetTransform();
    if (fill) {
        QBrush brush(picture);
        // A texture brush starts at the device origin; the shift puts the picture's first pixel at
        // the rectangle's corner.
        brush.setTransform(QTransform::fromTranslate(pixels.x(), pixels.y()));
        painter.fillPath(pageToDevice.map(*fill), brush);
    } else {
        painter.drawImage(pixels.topLeft(), picture);
    }
    painter.restore();
    // Counts the whole rectangle, transparent pixels included, since each was worked out.
    return size_t(pixels.width()) * size_t(pixels.height());
}
