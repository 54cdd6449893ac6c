/*
 * Writes Bezier paths as lines of text and reads them back, with the operands first and the
 * keyword last on each line. Reading splits the text at kSeparator into one piece per path, each
 * piece into lines and each line at single spaces. Lines with an unknown keyword or the wrong
 * number of fields are skipped, and unreadable numbers count as 0, so parsing does not fail as a
 * whole. Writing rounds to fixed decimals, so a round trip keeps coordinates to two places and
 * line widths to three.
 */
#include "JXBezierPathText.h"

#include "JXSVGBezierPath.h"
#include "KVNumbers.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// Stops at `end` because the fields are views into a larger buffer and have no terminator of their
// own.
const char *skipSpace(const char *p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r'))
        ++p;
    return p;
}

// Single precision as the stored form has always been read; what does not fit reads as 0.
double readNumber(QByteArrayView field)
{
    const char *end = field.data() + field.size();
    const std::optional<double> value = kvParseDouble(skipSpace(field.data(), end), end);
    // The range is checked before the cast, as converting a double beyond float's range is
    // undefined.
    if (!value || !std::isfinite(*value) || std::abs(*value) > FLT_MAX)
        return 0;
    return double(float(*value));
}

int readInteger(QByteArrayView field)
{
    const char *end = field.data() + field.size();
    const std::optional<int64_t> value = kvParseSigned(skipSpace(field.data(), end), end);
    // A value outside int reads as 0 instead of being cut to its low bits.
    if (!value || *value < INT_MIN || *value > INT_MAX)
        return 0;
    return int(*value);
}

// The pieces are views into `text`, which must outlive them. There is always one piece more than
// there are separators, so an empty text gives one empty piece. The separator must not be empty,
// or the search would never advance.
std::vector<QByteArrayView> splitAt(QByteArrayView text, QByteArrayView separator)
{
    std::vector<QByteArrayView> pieces;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, from);
        if (at < 0) {
            pieces.push_back(text.sliced(from));
            return pieces;
        }
        pieces.push_back(text.sliced(from, at - from));
        from = at + separator.size();
    }
}

void appendNumber(QByteArray &out, double value, int decimals)
{
    out += kvFormatFixed(value, decimals);
    out += ' ';
}

std::shared_ptr<JXBezierPath> pathFromPiece(QByteArrayView piece)
{
    std::shared_ptr<JXBezierPath> path = std::make_shared<JXBezierPath>();
    for (QByteArrayView line : splitAt(piece, "\n")) {
        const std::vector<QByteArrayView> fields = splitAt(line, " ");
        // splitAt returns at least one piece, so back() is valid even for an empty line. Two
        // spaces in a row make an empty field, which raises the count and gets the line skipped.
        const QByteArrayView keyword = fields.back();
        const size_t count = fields.size();
        auto number = [&](size_t i) { return readNumber(fields[i]); };
        if ((keyword == "m" || keyword == "l") && count == 3) {
            const QPointF point(number(0), number(1));
            if (keyword == "m")
                path->moveTo(point);
            else
                path->lineTo(point);
        } else if (keyword == "c" && count == 7) {
            // The text holds both control points before the end point, while curveTo takes the end
            // point first: "1 2 3 4 5 6 c" ends at (5, 6).
            path->curveTo(QPointF(number(4), number(5)), QPointF(number(0), number(1)), QPointF(number(2), number(3)));
        } else if (keyword == "h" && count == 1) {
            path->closePath();
        } else if (keyword == "cap" && count == 2) {
            path->setLineCapStyle(readInteger(fields[0]));
        } else if (keyword == "join" && count == 2) {
            path->setLineJoinStyle(readInteger(fields[0]));
        } else if (keyword == "strokewidth" && count == 2) {
            path->setLineWidth(number(0));
        } else if ((keyword == "filled" || keyword == "stroked") && count == 2) {
            // Either flag turns the path into the SVG kind, which makes the cast below valid. The
            // second flag gets the same object back, so the first one's setting is kept.
            path = JXBezierPathText::convertToSVGBezier(path);
            auto *svg = static_cast<JXSVGBezierPath *>(path.get());
            const bool on = readInteger(fields[0]) != 0;
            if (keyword == "filled")
                svg->setFilled(on);
            else
                svg->setStroked(on);
        }
    }
    return path;
}

} // namespace

namespace JXBezierPathText {

JXBezierPathArray bezierPathsFromString(const QString &text)
{
    JXBezierPathArray paths;
    // A null string means no paths, while an empty but non-null one gives a single empty path.
    if (text.isNull())
        return paths;
    // Needs a name of its own, since the pieces point into these bytes during the loop.
    const QByteArray bytes = text.toUtf8();
    for (QByteArrayView piece : splitAt(bytes, kSeparator))
        paths.push_back(pathFromPiece(piece));
    return paths;
}

QString pathStringFromBezier(const JXBezierPath &path)
{
    QByteArray out;
    for (const JXBezierPath::Element &element : path.elements()) {
        switch (element.type) {
        case JXBezierPath::ElementType::Move:
        case JXBezierPath::ElementType::Line:
            appendNumber(out, element.points[0].x(), 2);
            appendNumber(out, element.points[0].y(), 2);
            out += element.type == JXBezierPath::ElementType::Move ? "m\n" : "l\n";
            break;
        case JXBezierPath::ElementType::Curve:
            for (const QPointF &point : element.points) {
                appendNumber(out, point.x(), 2);
                appendNumber(out, point.y(), 2);
            }
            out += "c\n";
            break;
        case JXBezierPath::ElementType::Close: out += "h\n"; break;
        }
    }
    // These three lines are written even for a path without elements, so its text is not empty.
    out += kvFormatSigned(path.lineCapStyle()) + " cap\n";
    out += kvFormatSigned(path.lineJoinStyle()) + " join\n";
    out += kvFormatFixed(path.lineWidth(), 3) + " strokewidth\n";
    // Only SVG paths write the flags; their presence, even as 0, makes the reader create that kind
    // again.
    if (path.isSVGPath()) {
        const auto &svg = static_cast<const JXSVGBezierPath &>(path);
        out += svg.isFilled() ? "1 filled\n" : "0 filled\n";
        out += svg.isStroked() ? "1 stroked\n" : "0 stroked\n";
    }
    return QString::fromLatin1(out);
}

QString pathStringFromBezierPaths(const JXBezierPathArray &paths)
{
    // The null string returned here is what bezierPathsFromString reads as no paths.
    if (paths.empty())
        return {};
    QString text;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0)
            text += QLatin1String(kSeparator);
        // A null entry is written as a default path, so the paths after it keep their positions.
        text += paths[i] ? pathStringFromBezier(*paths[i]) : pathStringFromBezier(JXBezierPath());
    }
    return text;
}

std::shared_ptr<JXBezierPath> convertToSVGBezier(const std::shared_ptr<JXBezierPath> &path)
{
    // An SVG path is returned as the same shared object, so changes to the result reach the
    // caller's path; any other path, or null, gives a new object.
    if (path && path->isSVGPath())
        return path;
    return std::make_shared<JXSVGBezierPath>(path ? *path : JXBezierPath());
}

} // namespace JXBezierPathText
