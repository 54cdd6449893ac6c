/*
 * Reads SVG path data and point lists and appends what they draw to a path. The reader takes one
 * command letter at a time; apply fetches the run of numbers after it through fetchFloats or
 * fetchPoints and draws it, with quadratics turned into cubics. The position in the text is shared
 * through an index that the fetchers move past what they read. Points are tested for being finite
 * before they are added, and the first that fails ends the reading with the earlier elements kept.
 * Control points are remembered from one command to the next for S and T.
 */
#include "JXSVGPathData.h"

#include "KVLog.h"
#include "KVNumbers.h"

#include <QRectF>

#include <cmath>
#include <limits>
#include <optional>

namespace {

bool isSVGBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Blanks other than the four path-data ones (form feed, vertical tab) are white space to a
// number scanner too.
bool isScannerBlank(char c)
{
    return isSVGBlank(c) || c == '\f' || c == '\v';
}

bool isFinitePoint(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Whether `v` converts to a float without leaving the finite range.
bool svgFitsFloat(double v)
{
    // A NaN fails this comparison too, so it counts as not fitting.
    return std::fabs(v) <= double(std::numeric_limits<float>::max());
}

bool svgLineToIfFinite(JXBezierPath &path, QPointF p)
{
    if (!isFinitePoint(p))
        return false;
    path.lineTo(p);
    return true;
}

// 2/3: a quadratic from p0 with control c to p is the cubic with controls p0 + 2/3 (c - p0) and
// p + 2/3 (c - p).
constexpr double kTwoThirds = 2.0 / 3.0;

// Builds one path from path data; keeps what S and T reflect.
class SVGPathDataReader {
public:
    // Only a reference to the path and a view of the text are kept, so both must outlive the
    // reader.
    SVGPathDataReader(JXBezierPath &path, QByteArrayView text) : m_path(path), m_text(text) {}

    void read()
    {
        qsizetype i = 0;
        while (i < m_text.size()) {
            while (i < m_text.size() && isSVGBlank(m_text[i]))
                ++i;
            if (i >= m_text.size())
                break;
            // One character is consumed here whatever it is, so the loop moves on even when apply
            // reads nothing.
            const char c = m_text[i++];
            const bool relative = c >= 'a' && c <= 'z';
            // The case is folded away so that each command needs one branch: "l" becomes "L" with
            // `relative` set.
            const char command = relative ? char(c - 'a' + 'A') : c;
            if (!apply(command, relative, &i))
                return;
        }
    }

private:
    // False when the path must end here.
    bool apply(char command, bool relative, qsizetype *i)
    {
        std::optional<QPointF> cubicControl; // second control of a C or S just drawn
        std::optional<QPointF> quadControl;  // control of a Q or T just drawn
        bool ok = true;
        switch (command) {
        case 'M': {
            const int n = fetchPoints(m_points, m_text, i);
            for (int k = 0; k < n && ok; ++k) {
                if (k == 0) {
                    // With nothing drawn yet there is no current point to count from, so a leading
                    // "m 5 5" moves to (5, 5). The pairs after it are lines from the point just
                    // reached: "m 5 5 10 0" goes on to (15, 5).
                    const bool fromCurrent = relative && !m_path.isEmpty();
                    const QPointF p = fromCurrent ? m_path.currentPoint() + m_points[0] : m_points[0];
                    if ((ok = isFinitePoint(p)))
                        m_path.moveTo(p);
                } else {
                    ok = lineTo(relative ? m_path.currentPoint() + m_points[k] : m_points[k]);
                }
            }
            break;
        }
        case 'L': {
            const int n = fetchPoints(m_points, m_text, i);
            // The current point is read anew for each pair, so from (0, 0) "l 10 0 0 10" passes
            // (10, 0) and ends at (10, 10).
            for (int k = 0; k < n && ok; ++k)
                ok = lineTo(relative ? m_path.currentPoint() + m_points[k] : m_points[k]);
            break;
        }
        case 'H':
        case 'V': {
            const int n = fetchFloats(m_numbers, m_text, i);
            for (int k = 0; k < n && ok; ++k) {
                // The test must come before the cast: converting a double beyond the float range
                // is undefined. A value that fails ends the whole path, not just this run.
                if (!(ok = svgFitsFloat(m_numbers[k])))
                    break;
                const float value = float(m_numbers[k]);
                if (command == 'H')
                    ok = relative ? relativeHorizontalLineTo(m_path, value) : horizontalLineTo(m_path, value);
                else
                    ok = relative ? relativeVerticalLineTo(m_path, value) : verticalLineTo(m_path, value);
            }
            break;
        }
        case 'C': {
            const int n = fetchPoints(m_points, m_text, i);
            // `n` counts points, three to a curve. A misfit draws nothing, but `ok` stays true and
            // the next command is still read. Seven numbers do draw a curve, because fetchPoints
            // drops the odd one.
            if (n <= 0 || n % 3 != 0)
                break;
            for (int k = 0; k < n && ok; k += 3) {
                // The three points of a relative curve count from where that curve starts, so the
                // origin is taken once per curve, before it is drawn. From (5, 5), "c 0 10 10 10
                // 10 0" has controls (5, 15) and (15, 15) and ends at (15, 5).
                const QPointF origin = relative ? m_path.currentPoint() : QPointF();
                const QPointF c2 = origin + m_points[k + 1];
                ok = curveTo(origin + m_points[k + 2], origin + m_points[k], c2);
                cubicControl = c2;
            }
            break;
        }
        case 'S': {
            const int n = fetchPoints(m_points, m_text, i);
            if (n <= 0 || n % 2 != 0)
                break;
            std::optional<QPointF> previous = m_lastCubicControl;
            for (int k = 0; k < n && ok; k += 2) {
                const QPointF current = m_path.currentPoint();
                const QPointF origin = relative ? current : QPointF();
                // The first control mirrors the previous second control through the current point:
                // at (10, 0) with a previous control of (8, 4) it is (12, -4).
                const QPointF c1 = previous ? 2 * current - *previous : current;
                const QPointF c2 = origin + m_points[k];
                ok = curveTo(origin + m_points[k + 1], c1, c2);
                // Later pairs in the same run reflect the curve just drawn, no longer the one of
                // the command before.
                previous = cubicControl = c2;
            }
            break;
        }
        case 'Q': {
            const int n = fetchPoints(m_points, m_text, i);
            if (n <= 0 || n % 2 != 0)
                break;
            for (int k = 0; k < n && ok; k += 2) {
                const QPointF origin = relative ? m_path.currentPoint() : QPointF();
                const QPointF control = origin + m_points[k];
                ok = quadTo(control, origin + m_points[k + 1]);
                quadControl = control;
            }
            break;
        }
        case 'T': {
            const int n = fetchPoints(m_points, m_text, i);
            std::optional<QPointF> previous = m_lastQuadControl;
            for (int k = 0; k < n && ok; ++k) {
                const QPointF current = m_path.currentPoint();
                // The control computed here is itself what the next T reflects. From (0, 0) with
                // no Q before, "T 10 0 20 0" uses control (0, 0), a straight line, and then (20,
                // 0).
                const QPointF control = previous ? 2 * current - *previous : current;
                ok = quadTo(control, relative ? current + m_points[k] : m_points[k]);
                previous = quadControl = control;
            }
            break;
        }
        case 'Z':
            m_path.closePath();
            break;
        // The arc's numbers are not fetched; they come back to apply one character at a time and
        // end in the default branch. Drawing goes on from the point before the arc.
        case 'A':
            kvLog(QStringLiteral("ignoring elliptical arc in SVG"));
            break;
        // This returns before the remembered controls are replaced, so a stray comma between a C
        // and an S does not break the reflection. Z and A do replace them, with nothing.
        default:
            return true; // numbers, separators and unknown letters are stepped over
        }
        // Only a curve drawn by the command just read is reflected by the next S or T.
        m_lastCubicControl = cubicControl;
        m_lastQuadControl = quadControl;
        return ok;
    }

    bool lineTo(QPointF p) { return svgLineToIfFinite(m_path, p); }

    bool curveTo(QPointF end, QPointF c1, QPointF c2)
    {
        // The controls are tested as well as the end, because a reflected control can overflow
        // while the end is finite.
        if (!isFinitePoint(end) || !isFinitePoint(c1) || !isFinitePoint(c2))
            return false;
        m_path.curveTo(end, c1, c2);
        return true;
    }

    bool quadTo(QPointF control, QPointF end)
    {
        const QPointF start = m_path.currentPoint();
        // From (0, 0) with control (3, 3) to (6, 0), the cubic's controls are (2, 2) and (4, 2).
        return curveTo(end, start + kTwoThirds * (control - start), end + kTwoThirds * (control - end));
    }

    JXBezierPath &m_path;
    QByteArrayView m_text;
    std::optional<QPointF> m_lastCubicControl;
    std::optional<QPointF> m_lastQuadControl;
    // Both arrays have exactly the room the fetchers ask for, so a full run of 1,000 numbers, or
    // 500 points, fits.
    double m_numbers[kSVGNumbersPerRun];
    QPointF m_points[kSVGNumbersPerRun / 2];
};

} // namespace

int fetchFloats(double *numbers, QByteArrayView text, qsizetype *index)
{
    qsizetype at = *index;
    int count = 0;
    for (;;) {
        qsizetype scan = at;
        // Commas count as blanks only once a number has been read. Several in a row are skipped
        // together, so "10,,20" is two numbers.
        while (scan < text.size() && (isScannerBlank(text[scan]) || (count > 0 && text[scan] == ',')))
            ++scan;
        size_t used = 0;
        const std::optional<double> value =
            scan < text.size() ? kvParseDouble(text.data() + scan, text.data() + text.size(), &used) : std::nullopt;
        if (!value)
            break;
        numbers[count++] = *value;
        // `at` moves only past a number that was read, so blanks or commas before something
        // unreadable are left for the caller.
        at = scan + qsizetype(used);
        if (count == kSVGNumbersPerRun) {
            kvLog(QStringLiteral("point limit exceeded in JXSVGImporter (ignored)"));
            return count;
        }
    }
    *index = at;
    return count;
}

int fetchPoints(QPointF *points, QByteArrayView text, qsizetype *index)
{
    double numbers[kSVGNumbersPerRun];
    const int count = fetchFloats(numbers, text, index);
    // The bound needs a whole pair: five numbers fill two points and the fifth is not used.
    for (int k = 0; k + 1 < count; k += 2)
        points[k / 2] = QPointF(numbers[k], numbers[k + 1]);
    return count / 2;
}

bool horizontalLineTo(JXBezierPath &path, float x)
{
    const QPointF current = path.currentPoint();
    if (!svgFitsFloat(current.x())) // no single-precision step from there: straight to x
        return svgLineToIfFinite(path, QPointF(x, current.y()));
    // Because the step is rounded to single precision, the line may end slightly off x: from
    // 16777217, which a float holds as 16777216, to 16777220 the step is 4 and the end is
    // 16777221. A step too large for a float, as from -3e38 to 3e38, becomes infinite and adds
    // nothing.
    const float dx = x - float(current.x());
    return svgLineToIfFinite(path, QPointF(current.x() + dx, current.y()));
}

bool verticalLineTo(JXBezierPath &path, float y)
{
    const QPointF current = path.currentPoint();
    if (!svgFitsFloat(current.y()))
        return svgLineToIfFinite(path, QPointF(current.x(), y));
    // The vertical twin of horizontalLineTo; keep the rounding in both the same.
    const float dy = y - float(current.y());
    return svgLineToIfFinite(path, QPointF(current.x(), current.y() + dy));
}

bool relativeHorizontalLineTo(JXBezierPath &path, float dx)
{
    const QPointF current = path.currentPoint();
    // The sum is taken in double precision, unlike the step of the absolute form.
    return svgLineToIfFinite(path, QPointF(current.x() + dx, current.y()));
}

bool relativeVerticalLineTo(JXBezierPath &path, float dy)
{
    const QPointF current = path.currentPoint();
    return svgLineToIfFinite(path, QPointF(current.x(), current.y() + dy));
}

void setupFromString(JXBezierPath &path, QByteArrayView pathData)
{
    // The reader holds its number arrays (about 16 KB): on the heap, not on a script's stack.
    auto reader = std::make_unique<SVGPathDataReader>(path, pathData);
    reader->read();
}

void setupFromPolylineString(JXBezierPath &path, QByteArrayView points)
{
    auto read = std::make_unique<QPointF[]>(kSVGNumbersPerRun / 2);
    qsizetype index = 0;
    // A single run is read, so the list ends at the first thing that is no number: "0,0 10,10 x
    // 20,20" gives two points. No more than 500 points are drawn.
    const int n = fetchPoints(read.get(), points, &index);
    for (int k = 0; k < n; ++k) {
        if (!isFinitePoint(read[k]))
            return;
        // Only the first point is a move, which keeps the polyline apart from anything already in
        // `path`.
        k == 0 ? path.moveTo(read[k]) : path.lineTo(read[k]);
    }
}

std::shared_ptr<JXSVGBezierPath> bezierPathWithSVGPathDataString(QByteArrayView pathData)
{
    auto path = std::make_shared<JXSVGBezierPath>();
    setupFromString(*path, pathData);
    return path;
}

std::shared_ptr<JXSVGBezierPath> bezierPathWithPolylineDataString(QByteArrayView points)
{
    auto path = std::make_shared<JXSVGBezierPath>();
    setupFromPolylineString(*path, points);
    return path;
}

void appendOvalInRect(JXBezierPath &path, const QRectF &rect)
{
    // The control distance that makes a quarter cubic meet the circle at its middle.
    constexpr double kKappa = 0.5522847498307936;
    const double rx = rect.width() / 2, ry = rect.height() / 2;
    const double cx = rect.center().x(), cy = rect.center().y();
    const double kx = rx * kKappa, ky = ry * kKappa;
    // Starts at the rightmost point and goes by (cx, cy + ry), the leftmost point and (cx, cy -
    // ry) back to the start. curveTo takes the end point first, then the two controls. With a
    // width of 8, rx is 4 and kx about 2.21.
    path.moveTo(QPointF(cx + rx, cy));
    path.curveTo(QPointF(cx, cy + ry), QPointF(cx + rx, cy + ky), QPointF(cx + kx, cy + ry));
    path.curveTo(QPointF(cx - rx, cy), QPointF(cx - kx, cy + ry), QPointF(cx - rx, cy + ky));
    path.curveTo(QPointF(cx, cy - ry), QPointF(cx - rx, cy - ky), QPointF(cx - kx, cy - ry));
    path.curveTo(QPointF(cx + rx, cy), QPointF(cx + kx, cy - ry), QPointF(cx + rx, cy - ky));
    path.closePath();
}
