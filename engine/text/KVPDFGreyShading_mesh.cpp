// Mesh shadings (types 4 to 7): the stream's vertices and patches read whole, then painted in
// pieces a few pixels wide.
#include "KVPDFGreyShading.h"

#include "KVPDFImage.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

// Named, not anonymous: the library compiles in batches of several sources.
namespace kvpdf::greymesh {

// Big-endian bits of the mesh data; every vertex (types 4 and 5) and every patch (6 and 7)
// starts on a byte, as writers pad them.
class Bits {
public:
    explicit Bits(const QByteArray &data) : m_data(data) { }
    bool read(int count, uint64_t &value)
    {
        if (m_at + uint64_t(count) > uint64_t(m_data.size()) * 8)
            return false;
        value = 0;
        for (int k = 0; k < count; ++k, ++m_at)
            value = (value << 1) | ((uint8_t(m_data[qsizetype(m_at >> 3)]) >> (7 - (m_at & 7))) & 1);
        return true;
    }
    void align() { m_at = (m_at + 7) & ~uint64_t(7); }

private:
    const QByteArray &m_data;
    uint64_t m_at = 0;
};

int wholeEntry(KVPDFObjectDictionary &dictionary, QByteArrayView key)
{
    const KVPDFObjectPtr value = kvpdfImageEntry(dictionary, key);
    return kvIsNumber(value) && value->realValue() == std::trunc(value->realValue()) && std::fabs(value->realValue()) < 1e6
               ? int(value->longLongValue())
               : -1;
}

QPointF bezier(const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3, double t)
{
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

} // namespace kvpdf::greymesh

bool KVPDFGreyShading::readMesh(KVPDFObjectStream &stream)
{
    KVPDFObjectDictionary &dictionary = *stream.dictionary();
    const int coordinateBits = kvpdf::greymesh::wholeEntry(dictionary, "BitsPerCoordinate");
    const int componentBits = kvpdf::greymesh::wholeEntry(dictionary, "BitsPerComponent");
    const int flagBits = m_type == 5 ? 0 : kvpdf::greymesh::wholeEntry(dictionary, "BitsPerFlag");
    const size_t values = m_function ? 1 : size_t(m_space.components());
    std::vector<double> decode;
    if (auto array = kv_cast<KVPDFObjectArray>(kvpdfImageEntry(dictionary, "Decode")))
        for (size_t k = 0; k < array->count(); ++k) {
            const KVPDFObjectPtr element = kvpdfImageElement(*array, k);
            if (!kvIsNumber(element) || !std::isfinite(element->realValue()))
                return false;
            decode.push_back(element->realValue());
        }
    const auto oneOf = [](int bits, std::initializer_list<int> allowed) {
        return std::find(allowed.begin(), allowed.end(), bits) != allowed.end();
    };
    if (!oneOf(coordinateBits, {1, 2, 4, 8, 12, 16, 24, 32}) || !oneOf(componentBits, {1, 2, 4, 8, 12, 16})
        || (m_type != 5 && !oneOf(flagBits, {2, 4, 8})) || decode.size() < 4 + 2 * values)
        return false;
    const int perRow = m_type == 5 ? kvpdf::greymesh::wholeEntry(dictionary, "VerticesPerRow") : 0;
    if (m_type == 5 && perRow < 2)
        return false;

    const QByteArray data = stream.decodedData();
    kvpdf::greymesh::Bits bits(data);
    const double coordinateTop = std::ldexp(1.0, coordinateBits) - 1, componentTop = std::ldexp(1.0, componentBits) - 1;
    const auto point = [&](QPointF &out) {
        uint64_t x = 0, y = 0;
        if (!bits.read(coordinateBits, x) || !bits.read(coordinateBits, y))
            return false;
        out = QPointF(decode[0] + double(x) * (decode[1] - decode[0]) / coordinateTop,
                      decode[2] + double(y) * (decode[3] - decode[2]) / coordinateTop);
        return std::isfinite(out.x()) && std::isfinite(out.y());
    };
    // A vertex's colour: the function's parameter, or the grey of its components (-1: none).
    const auto colour = [&](double &out) {
        std::array<double, KVPDFFunction::kMaxIO> c{};
        for (size_t k = 0; k < values; ++k) {
            uint64_t v = 0;
            if (!bits.read(componentBits, v))
                return false;
            c[k] = decode[4 + 2 * k] + double(v) * (decode[5 + 2 * k] - decode[4 + 2 * k]) / componentTop;
        }
        out = m_function ? c[0] : double(m_space.grey(std::span<const double>(c.data(), values)).value_or(-1));
        return true;
    };
    const auto tooMany = [&] { return m_triangles.size() + m_patches.size() > kMaxMeshPieces; };

    if (m_type == 4 || m_type == 5) {
        std::vector<Vertex> row, previous; // lattices
        std::vector<Vertex> open;          // free-form: the last triangle's vertices
        for (;;) {
            uint64_t flag = 0;
            Vertex v;
            if ((flagBits && !bits.read(flagBits, flag)) || !point(v.point) || !colour(v.value))
                break;
            bits.align();
            if (m_type == 5) {
                row.push_back(v);
                if (int(row.size()) == perRow) {
                    for (size_t k = 0; !previous.empty() && k + 1 < row.size(); ++k) {
                        m_triangles.push_back({previous[k], previous[k + 1], row[k]});
                        m_triangles.push_back({previous[k + 1], row[k + 1], row[k]});
                    }
                    previous = std::move(row);
                    row.clear();
                }
            } else if (!open.empty() && open.size() < 3) {
                // The second and third vertices of a new triangle (their flags unread).
                open.push_back(v);
                if (open.size() == 3)
                    m_triangles.push_back({open[0], open[1], open[2]});
            } else if (flag == 0) {
                open = {v};
            } else if (open.empty()) {
                break; // a triangle sharing an edge with none
            } else {
                // Flag 1 shares the last triangle's edge bc, flag 2 its edge ac.
                open = flag == 1 ? std::vector<Vertex>{open[1], open[2], v} : std::vector<Vertex>{open[0], open[2], v};
                m_triangles.push_back({open[0], open[1], open[2]});
            }
            if (tooMany())
                return false;
        }
        return true;
    }

    // Types 6 and 7: twelve boundary points (a tensor patch's four inner ones are read and
    // left: the boundary shapes the patch enough for its darkness), four corner colours; a
    // patch that shares an edge with the previous one reads eight points and two colours.
    const size_t inner = m_type == 7 ? 4 : 0;
    for (;;) {
        uint64_t flag = 0;
        if (!bits.read(flagBits, flag))
            break;
        Patch patch;
        size_t first = 0, firstValue = 0;
        if (flag != 0) {
            if (m_patches.empty() || flag > 3)
                break;
            const Patch &last = m_patches.back();
            // The shared edge (four points) and its two corners' colours.
            static constexpr size_t edges[3][4] = {{3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
            static constexpr size_t corners[3][2] = {{1, 2}, {2, 3}, {3, 0}};
            for (size_t k = 0; k < 4; ++k)
                patch.boundary[k] = last.boundary[edges[flag - 1][k]];
            patch.values[0] = last.values[corners[flag - 1][0]];
            patch.values[1] = last.values[corners[flag - 1][1]];
            first = 4;
            firstValue = 2;
        }
        bool whole = true;
        for (size_t k = first; k < 12 && whole; ++k)
            whole = point(patch.boundary[k]);
        QPointF unused;
        for (size_t k = 0; k < inner && whole; ++k)
            whole = point(unused);
        for (size_t k = firstValue; k < 4 && whole; ++k)
            whole = colour(patch.values[k]);
        if (!whole)
            break;
        bits.align();
        m_patches.push_back(patch);
        if (tooMany())
            return false;
    }
    return true;
}

std::optional<int> KVPDFGreyShading::meshGrey(double value) const
{
    if (m_function)
        return greyOf(std::span<const double>(&value, 1));
    return value < 0 ? std::nullopt : std::optional<int>(std::clamp(int(std::lround(value)), 0, 255));
}

size_t KVPDFGreyShading::paintMesh(QPainter &painter, const QTransform &toDevice) const
{
    // Many pieces are cut more coarsely, so a mesh costs at most about kMaxMeshCells cells.
    const size_t pieces = std::max<size_t>(1, m_triangles.size() + m_patches.size());
    const size_t share = std::max<size_t>(1, kMaxMeshCells / pieces);
    int deepest = 0; // a triangle split d times makes 4^d pieces
    while (deepest < 6 && (size_t(1) << (2 * (deepest + 1))) <= share)
        ++deepest;
    const int widest = std::clamp(int(std::sqrt(double(share))), 1, 32); // cells a side of a patch
    size_t cells = 0;
    // Pieces are painted without smoothing: smoothed edges of neighbours would let a light
    // seam through between them.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    constexpr double kPieceSize = 4; // pixels
    const auto fillPiece = [&](const QPolygonF &piece, double value) {
        ++cells;
        const std::optional<int> grey = meshGrey(value);
        if (!grey)
            return;
        painter.setBrush(QColor(*grey, *grey, *grey));
        painter.drawPolygon(piece);
    };
    // Each triangle split in four until its pieces are small, each piece taking the colour
    // at its centre (colours between vertices are mixed as the imager mixes them).
    const std::function<void(const Vertex &, const Vertex &, const Vertex &, int)> triangle =
        [&](const Vertex &a, const Vertex &b, const Vertex &c, int depth) {
            const QPolygonF piece({a.point, b.point, c.point});
            const QRectF size = toDevice.mapRect(piece.boundingRect());
            if (depth >= deepest || std::max(size.width(), size.height()) <= kPieceSize) {
                fillPiece(piece, (a.value + b.value + c.value) / 3);
                return;
            }
            const auto middle = [](const Vertex &p, const Vertex &q) {
                return Vertex{(p.point + q.point) / 2, (p.value + q.value) / 2};
            };
            const Vertex ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
            triangle(a, ab, ca, depth + 1);
            triangle(ab, b, bc, depth + 1);
            triangle(ca, bc, c, depth + 1);
            triangle(ab, bc, ca, depth + 1);
        };
    for (const auto &[a, b, c] : m_triangles)
        triangle(a, b, c, 0);

    // A patch as a Coons surface cut into cells about the piece size.
    for (const Patch &patch : m_patches) {
        const auto &p = patch.boundary;
        const QRectF size = toDevice.mapRect(QPolygonF(QList<QPointF>(p.begin(), p.end())).boundingRect());
        const int side = std::clamp(int(std::ceil(std::max(size.width(), size.height()) / kPieceSize)), 1, widest);
        // The four sides: bottom p00..p03, top p30..p33, left p00..p30, right p03..p33.
        const auto surface = [&](double u, double v) {
            const QPointF bottom = kvpdf::greymesh::bezier(p[0], p[1], p[2], p[3], u),
                          top = kvpdf::greymesh::bezier(p[9], p[8], p[7], p[6], u);
            const QPointF left = kvpdf::greymesh::bezier(p[0], p[11], p[10], p[9], v),
                          right = kvpdf::greymesh::bezier(p[3], p[4], p[5], p[6], v);
            const QPointF corners = (1 - u) * (1 - v) * p[0] + u * (1 - v) * p[3] + u * v * p[6] + (1 - u) * v * p[9];
            return (1 - v) * bottom + v * top + (1 - u) * left + u * right - corners;
        };
        std::vector<QPointF> grid(size_t(side + 1) * size_t(side + 1));
        for (int j = 0; j <= side; ++j)
            for (int i = 0; i <= side; ++i)
                grid[size_t(j * (side + 1) + i)] = surface(double(i) / side, double(j) / side);
        const auto &c = patch.values;
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const double u = (i + 0.5) / side, v = (j + 0.5) / side;
                const double value = (1 - u) * (1 - v) * c[0] + u * (1 - v) * c[1] + u * v * c[2] + (1 - u) * v * c[3];
                const auto at = [&](int di, int dj) { return grid[size_t((j + dj) * (side + 1) + i + di)]; };
                fillPiece(QPolygonF({at(0, 0), at(1, 0), at(1, 1), at(0, 1)}), value);
            }
    }
    return cells;
}
