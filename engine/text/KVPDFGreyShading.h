#pragma once
// A shading as the mark painter paints it: in grey, where its space and the painter's
// transform put it. Function-based, axial and radial shadings are worked out pixel by pixel
// (axial and radial ones through a table of 256 steps along their parameter); mesh shadings
// are read whole and painted in pieces small enough that one grey each shows them as the
// imager does (triangles split and patches cut into cells a few pixels wide, each taking the
// colour at its centre).
//
// Coordinates: `toPage` maps the shading's space to page space; the painter's transform maps
// page space to its device's pixels. A singular placement paints nothing.
//
// Bad input: read() answers null for a shading it cannot paint faithfully (an unknown type, a
// colour space without a grey here, a function missing or of the wrong shape, mesh data of
// unusable depths or with more than kMaxMeshPieces pieces); the caller leaves such a page to
// the imager. Coordinates that are not finite, axial shadings of zero length and radial ones
// of two empty circles paint nothing; mesh data cut short keeps the pieces read whole.
// Never throws.
// Threads: a read shading is immutable; one painter at a time.
#include "KVPDFGreyColour.h"

#include <QPainterPath>
#include <QRectF>
#include <QTransform>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class KVPDFObjectStream;
class QPainter;

class KVPDFGreyShading {
public:
    static constexpr size_t kMaxMeshPieces = size_t(1) << 16;
    // The cells a mesh is painted in at most: past it, its pieces are cut more coarsely.
    static constexpr size_t kMaxMeshCells = size_t(1) << 18;

    // `shading` is a shading dictionary or (for meshes) stream; `lookup` finds a colour space
    // named by a resource name.
    static std::shared_ptr<const KVPDFGreyShading> read(const KVPDFObjectPtr &shading,
                                                        const KVPDFGreyColourSpace::Lookup &lookup = {});

    // Paints with `painter` (its clip and opacity are the caller's) inside `fill` (page space)
    // when given, else wherever the shading's BBox lets it; `within` (page space, the clip's
    // bounds) bounds what can show. `asPattern`: the fill of a shading pattern, where the
    // Background colour shows wherever the shading itself does not reach. Answers the work
    // done: the pixels worked out or the cells painted.
    size_t paint(QPainter &painter, const QTransform &toPage, const QPainterPath *fill, const QRectF &within,
                 bool asPattern) const;

private:
    struct Vertex {
        QPointF point;
        double value = 0; // the parameter t with a function, else the grey
    };
    struct Patch {
        std::array<QPointF, 12> boundary; // p00 p01 p02 p03 p13 p23 p33 p32 p31 p30 p20 p10
        std::array<double, 4> values{};   // at p00, p03, p33, p30
    };

    KVPDFGreyShading() = default;
    bool readMesh(KVPDFObjectStream &stream);
    // The grey of a colour given by the function's input (t, or (x, y) for type 1) or, without
    // a function, by its components; none where it paints nothing.
    std::optional<int> greyOf(std::span<const double> values) const;
    // The grey at parameter s from 0 to 1 along an axial or radial shading.
    std::optional<int> rampAt(double s) const;
    // What a mesh vertex's value reads as.
    std::optional<int> meshGrey(double value) const;
    // The grey at a point of the shading's space, for the kinds worked out pixel by pixel.
    std::optional<int> greyAt(QPointF point) const;
    size_t paintPixels(QPainter &painter, const QTransform &toDevice, const QPainterPath *fill, const QRect &pixels,
                       bool asPattern) const;
    size_t paintMesh(QPainter &painter, const QTransform &toDevice) const;

    int m_type = 0;
    KVPDFGreyColourSpace m_space;
    std::shared_ptr<const KVPDFFunction> m_function;
    std::optional<int> m_background; // none: transparent
    std::optional<QRectF> m_box;     // shading space
    // Axial and radial: the coordinates, the parameter's ends, whether it extends past them,
    // and the greys of 256 steps from one end to the other (-1: paints nothing).
    std::array<double, 6> m_coords{};
    std::array<double, 2> m_extent{0, 1};
    std::array<bool, 2> m_extend{false, false};
    std::array<int, 256> m_ramp{};
    // Function-based: the domain (x0 x1 y0 y1) and the map from the shading's space into it
    // (none: its Matrix is singular, and it paints nothing).
    std::array<double, 4> m_domain{0, 1, 0, 1};
    std::optional<QTransform> m_toDomain;
    // Meshes, in the shading's space.
    std::vector<std::array<Vertex, 3>> m_triangles;
    std::vector<Patch> m_patches;
};
