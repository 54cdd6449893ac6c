/*
 * Pure geometry and text rules behind the document view's overlays: the grid and snapping to it,
 * page pairing and nearest-page searches, selection labels and handles, highlight markup. Nothing
 * is kept between calls, so their order does not matter; page rectangles and text measuring come
 * in as arguments. gridSnap() passes its step through gridSpacing(), and the selection labels take
 * their wording from formatUnits(), so a change to either rule reaches its users. The selection
 * code runs y upwards, which makes QRectF's top() the lower edge and bottom() the upper one.
 */
#include "JXFolivoDocDrawing.h"

#include <algorithm>
#include <cmath>

namespace JXFolivoDocDrawing {

float gridSpacing(bool present, double value)
{
    // The finite test is needed beside the minimum: NaN < 1 is false, so NaN would otherwise be
    // returned as a spacing.
    if (!present || !std::isfinite(value) || value < double(kMinimumGridSpacing))
        return kDefaultGridSpacing;
    return float(value);
}

std::vector<QLineF> gridLines(const QRectF &box, float spacing)
{
    std::vector<QLineF> lines;
    // The negated >= refuses NaN as well. Infinity is tested here too, because a double that
    // gridSpacing() accepts can still be too large for a float.
    if (!(spacing >= kMinimumGridSpacing) || !std::isfinite(spacing) || !box.isValid())
        return lines;
    const double step = double(spacing);
    const auto count = [step](double length) { return long(std::ceil(length / step)); };
    const long columns = count(box.width());
    const long rows = count(box.height());
    lines.reserve(size_t(std::max(0L, columns)) + size_t(std::max(0L, rows)));
    // A box 612 wide at spacing 18 gives 34 columns, at offsets 0 to 594; the far edge gets no
    // line. The break catches a count that rounding made one too high.
    for (long k = 0; k < columns; ++k) {
        const double x = box.x() + double(k) * step;
        if (x >= box.right())
            break;
        lines.emplace_back(x, box.y(), x, box.bottom());
    }
    for (long k = 0; k < rows; ++k) {
        const double y = box.y() + double(k) * step;
        if (y >= box.bottom())
            break;
        lines.emplace_back(box.x(), y, box.right(), y);
    }
    return lines;
}

long facingPartner(long current, bool facingPageOne, long pageCount)
{
    const bool even = current % 2 == 0;
    long partner = facingPageOne ? (even ? current + 1 : current - 1) : (even ? current - 1 : current + 1);
    // The upper limit goes first. With facingPageOne, page 4 of 5 asks for 5 and is held to 4,
    // itself; without it, page 0 asks for -1 and gets 0. With no pages the upper limit is -1, and
    // the last step still returns 0.
    partner = std::min(partner, pageCount - 1);
    return std::max(partner, 0L);
}

long nearestPage(const std::vector<long> &order, const std::function<QRectF(long)> &rectOf, const QRectF &visible)
{
    const QPointF centre = visible.center();
    float best = 9999999.0f;
    long nearest = -1;
    for (long index : order) {
        const QRectF rect = rectOf(index);
        // Pages that do not overlap the visible area intersect to an empty rectangle, so one that
        // merely touches it along an edge is passed over.
        if (!(rect.intersected(visible).height() > 0))
            continue;
        const QPointF d = rect.center() - centre;
        const float distance = float(std::hypot(d.x(), d.y()));
        if (distance < best) {
            best = distance;
            nearest = index;
        }
    }
    return nearest;
}

} // namespace JXFolivoDocDrawing

namespace JXFolivoDocDrawing {

QPointF gridSnap(QPointF point, float step)
{
    step = gridSpacing(true, double(step));
    const auto snap = [step](double c) {
        const double quotient = (c + double(step) / 2) / double(step);
        // Casting a quotient outside int's range is undefined, so it leaves here, as does NaN. At
        // step 18, 10 gives 19 / 18, cut to 1, and snaps to 18; 8 gives 17 / 18, cut to 0, and
        // snaps to 0.
        if (!std::isfinite(quotient) || std::fabs(quotient) >= 2147483647.0)
            return c;
        const int n = int(quotient);
        return double(float(n) * step);
    };
    return QPointF(snap(point.x()), snap(point.y()));
}

Units unitsFromDefault(bool present, long long value)
{
    if (!present || value == 0)
        return Units::Points;
    return value == 1 ? Units::Inches : Units::Millimetres;
}

QString formatUnits(float points, Units units)
{
    switch (units) {
    case Units::Points:
        return QString::asprintf("%.1f pts", double(points));
    case Units::Inches:
        return QString::asprintf("%.2f in", double(points / 72));
    case Units::Millimetres:
        break;
    }
    return QString::asprintf("%.1f mm", double(points / 72 * 25.4f));
}

long pageAtPointInColumn(QPointF point, const std::vector<QRectF> &pageRects)
{
    // QRectF::contains() counts edges as inside, so a point on an edge two pages share is in both;
    // scanning from the end gives it to the later one.
    for (long i = long(pageRects.size()) - 1; i >= 0; --i)
        if (pageRects[size_t(i)].contains(point))
            return i;
    long best = 0;
    float bestDistance = 10000.0f;
    for (long i = long(pageRects.size()) - 1; i >= 0; --i) {
        const QPointF d = pageRects[size_t(i)].center() - point;
        const float distance = float(std::hypot(d.x(), d.y()));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

std::vector<MeasureLabel> selectionRectLabels(const QRectF &r, QSizeF page, bool distancesToEdges, Units units,
                                              const std::function<QSizeF(const QString &)> &measure)
{
    std::vector<MeasureLabel> labels;
    const float rx = float(r.x()), ry = float(r.y()), rw = float(r.width()), rh = float(r.height());
    const auto label = [&](const QString &format, float distance) {
        // Measured on the finished text, arrow and unit included, since the placing below depends
        // on that size.
        const QString text = format.arg(formatUnits(distance, units));
        return std::pair(text, measure(text));
    };
    // A label pushed inside the rectangle shows only when the rectangle is as large as the
    // label across that edge and the push is a whole unit or more.
    const auto insideFits = [](float across, float h, float shift) { return across >= h && long(shift) != 0; };
    if (distancesToEdges) {
        {
            // Top edge: on a page 792 high, a rectangle from y 100 to 300 is 492 away, so a label
            // 12 high sits on top of it. With 5 left, dy is -12 and the label hangs inside. A
            // rectangle past the page edge has a negative distance and also goes inside.
            const float distance = float(page.height()) - (ry + rh);
            const auto [text, size] = label(QStringLiteral("\u2191 %1"), distance);
            const float w = float(size.width()), h = float(size.height());
            const float dy = h <= distance ? 0 : -h;
            if (dy == 0 || insideFits(rh, h, dy))
                labels.push_back({text, {}, 0, QRectF(rx + (rw - w) / 2, ry + rh + dy, w, h)});
        }
        {
            const auto [text, size] = label(QStringLiteral("\u2193 %1"), ry);
            const float w = float(size.width()), h = float(size.height());
            const float dy = h <= ry ? 0 : h;
            if (dy == 0 || insideFits(rh, h, dy))
                labels.push_back({text, {}, 0, QRectF(rx + (rw - w) / 2, ry - h + dy, w, h)});
        }
        {
            // Turned 90 degrees, the text runs upwards from the origin and its height extends to
            // the left, so dx = h brings it inside. The up arrow then points at the left edge.
            const auto [text, size] = label(QStringLiteral("\u2191 %1"), rx);
            const float w = float(size.width()), h = float(size.height());
            const float dx = h <= rx ? 0 : h;
            if (dx == 0 || insideFits(rw, h, dx))
                labels.push_back({text, QPointF(rx + dx, ry + (rh - w) / 2), 90, QRectF(0, 0, w, h)});
        }
        {
            // Turned the other way, the text runs downwards, so the origin lies a full label width
            // higher, and the up arrow points right.
            const float distance = float(page.width()) - (rx + rw);
            const auto [text, size] = label(QStringLiteral("\u2191 %1"), distance);
            const float w = float(size.width()), h = float(size.height());
            const float dx = h <= distance ? 0 : -h;
            if (dx == 0 || insideFits(rw, h, dx))
                labels.push_back({text, QPointF(rx + rw + dx, ry + (rh - w) / 2 + w), -90, QRectF(0, 0, w, h)});
        }
    }
    {
        const auto [text, size] = label(QStringLiteral("\u2190%1\u2192"), rw);
        const float w = float(size.width()), h = float(size.height());
        if (rw > w)
            labels.push_back({text, {}, 0, QRectF(rx, ry + rh - h, w, h)});
    }
    {
        // The origin is h to the right because the turned label extends leftwards from it; it then
        // fills the strip from rx to rx + h, starting at the lower corner.
        const auto [text, size] = label(QStringLiteral("\u2190%1\u2192"), rh);
        const float w = float(size.width()), h = float(size.height());
        if (rh > w)
            labels.push_back({text, QPointF(rx + h, ry), 90, QRectF(0, 0, w, h)});
    }
    return labels;
}

std::array<QRectF, 8> selectionRectHandles(const QRectF &r)
{
    const auto corner = [](double x, double y) { return QRectF(x - 5, y - 5, 10, 10); };
    // An edge 100 long gets a bar of 90, starting 5 in. The max keeps a short edge from giving a
    // negative length.
    const auto horizontal = [](double x, double y, double w) { return QRectF(x + 5, y - 2, std::max(0.0, w - 10), 5); };
    const auto vertical = [](double x, double y, double h) { return QRectF(x - 2, y + 5, 5, std::max(0.0, h - 10)); };
    return {corner(r.left(), r.top()),
            corner(r.right(), r.bottom()),
            corner(r.right(), r.top()),
            corner(r.left(), r.bottom()),
            horizontal(r.left(), r.top(), r.width()),
            horizontal(r.left(), r.bottom(), r.width()),
            vertical(r.left(), r.top(), r.height()),
            vertical(r.right(), r.top(), r.height())};
}

QColor textSelectionFill(bool keyWindow, bool textHasFocus, const QColor &selectedText)
{
    // The light grey of the colour table: two thirds white.
    const float grey = 2.0f / 3.0f;
    if (!keyWindow)
        return QColor::fromRgbF(grey, grey, grey, 0.5f);
    if (!textHasFocus)
        return QColor::fromRgbF(grey, grey, grey, 0.7f);
    // The colour's own alpha is replaced, not multiplied.
    QColor color = selectedText;
    color.setAlphaF(0.7f);
    return color;
}

QString highlightSubtype(bool hasColor, int tag)
{
    // A colour outranks the tag: a coloured item tagged 5000 still gives "Highlight".
    if (hasColor)
        return QStringLiteral("Highlight");
    switch (tag) {
    case 5000:
        return QStringLiteral("Underline");
    case 5001:
        return QStringLiteral("StrikeOut");
    case 5002:
        return QStringLiteral("Squiggly");
    default:
        return QStringLiteral("Highlight");
    }
}

bool highlightPreviewOnPage(long pageNo, long rectPageNo, long startingPage, long endingPage)
{
    long first = rectPageNo, last = rectPageNo;
    if (rectPageNo < 0) {
        // A selection dragged backwards from page 5 to page 2 covers 2 to 5. If either end is -1,
        // the minimum is negative and no page shows the preview.
        first = std::min(startingPage, endingPage);
        last = std::max(startingPage, endingPage);
    }
    return first >= 0 && pageNo >= first && pageNo <= last;
}

} // namespace JXFolivoDocDrawing
