/*
 * Turns path text or path objects into stroke items, and makes from them a fixed list of four
 * shapes with titles and icons. Text is parsed first and then takes the same road as paths. The
 * item list and the icon list are each filled on their first call, and the lookups by index go
 * through the item list. The order of its initializer therefore fixes what an index means, and the
 * titles must follow that order.
 */
#include "JXLibraryBuiltins.h"

#include "JXBezierPathText.h"
#include "JXFolivoStrokeImprint.h"

#include <QPainter>

namespace {
constexpr double kSide = 72.0;
constexpr float kCornerRadius = 16.0f;
// How far a cubic's control points lie from the ends to follow a quarter circle.
constexpr double kKappa = 0.5522847498;

JXBezierPath ovalInSquare(double side)
{
    // For a side of 72, r is 36 and k is about 19.88.
    const double r = side / 2.0;
    const double k = r * kKappa;
    const QPointF c(r, r);
    JXBezierPath path;
    path.moveTo(c + QPointF(r, 0));
    // curveTo() takes the end point first and the two control points after it. For a side of 72
    // this quarter runs from (72, 36) to (36, 72) with controls (72, 55.88) and (55.88, 72).
    path.curveTo(c + QPointF(0, r), c + QPointF(r, k), c + QPointF(k, r));
    path.curveTo(c + QPointF(-r, 0), c + QPointF(-k, r), c + QPointF(-r, k));
    path.curveTo(c + QPointF(0, -r), c + QPointF(-r, -k), c + QPointF(-k, -r));
    path.curveTo(c + QPointF(r, 0), c + QPointF(k, -r), c + QPointF(r, -k));
    path.closePath();
    return path;
}

constexpr int kMenuIconSide = 14;
constexpr int kMenuIconInset = 2;

std::shared_ptr<JXFolivoStrokeImprint> strokeItem(const JXBezierPath &path)
{
    return JXLibraryBuiltins::imprintFromArg(JXBezierPathArray{std::make_shared<JXBezierPath>(path)});
}

std::shared_ptr<JXFolivoStrokeImprint> fromText(const char *text)
{
    return JXLibraryBuiltins::imprintFromArg(QString::fromLatin1(text));
}
} // namespace

namespace JXLibraryBuiltins {

std::shared_ptr<JXFolivoStrokeImprint> imprintFromArg(const JXBezierPathArray &paths)
{
    auto item = std::make_shared<JXFolivoStrokeImprint>();
    item->initWith(nullptr, nullptr);
    item->setBeingCreated(true);
    // This box is provisional; the one set from the paths' bounds below replaces it.
    item->setRectControlPointsOrigin(QPointF(0, 0), QPointF(kSide, kSide), 0);
    item->setColor(Qt::black);
    // An invalid colour stands for no fill.
    item->setFillColor(QColor());
    item->setStrokeWidthF(1.0);
    item->normalizeRectangle();
    // The translation below changes paths in place, so it must work on clones and not on the
    // caller's paths.
    JXBezierPathArray own;
    for (const auto &path : paths)
        if (path)
            own.push_back(path->clone());
    // One rectangle is taken over all the paths and one shift applied to each, which keeps their
    // places relative to one another: bounds starting at (10, 20) move every path by (-10, -20).
    const QRectF bounds = JXFolivoStrokeImprint::boundsForPaths(own, 0.0);
    for (const auto &path : own)
        path->translate(-bounds.x(), -bounds.y());
    // One path is set as the path: a built-in's item then holds exactly what the tools draw.
    if (own.size() == 1)
        item->setBezierPath(own.front());
    else
        item->setBezierPaths(own);
    item->setRectControlPointsOrigin(QPointF(0, 0), QPointF(bounds.width(), bounds.height()), 0);
    item->setBeingCreated(false);
    item->sizeToFit();
    return item;
}

std::shared_ptr<JXFolivoStrokeImprint> imprintFromArg(const QString &pathText)
{
    return imprintFromArg(JXBezierPathText::bezierPathsFromString(pathText));
}

const std::vector<std::shared_ptr<JXFolivoStrokeImprint>> &globalBuiltinsLibrary()
{
    // Made once and kept for the process: imprints going at exit would outlive what they use.
    static const auto *items = new std::vector<std::shared_ptr<JXFolivoStrokeImprint>>{
        fromText("0 0 m\n0 72 l\n72 72 l\n72 0 l\nh\n"),
        strokeItem(ovalInSquare(kSide)),
        fromText("0 0 m\n72 72 l\n"),
        strokeItem(JXBezierPath::bezierPathWithRoundRectInRect(QRectF(0, 0, kSide, kSide), kCornerRadius)),
    };
    return *items;
}

std::shared_ptr<const JXBezierPath> builtinPath(int index)
{
    const auto &items = globalBuiltinsLibrary();
    if (index < 0 || size_t(index) >= items.size())
        return nullptr;
    return items[size_t(index)]->bezierPath();
}

std::vector<int> builtinElementCounts()
{
    std::vector<int> counts;
    // An item without a path counts as 0 elements, so the positions in the result still match the
    // indexes.
    for (const auto &item : globalBuiltinsLibrary())
        counts.push_back(item->bezierPath() ? item->bezierPath()->elementCount() : 0);
    return counts;
}

QString builtinTitle(int index)
{
    static const char *const titles[] = {"Rectangle", "Oval", "Line", "Rounded Rectangle"};
    // The index is checked against both the items and the titles, so a shape added without a title
    // gets an empty one instead of a read past the array.
    if (index < 0 || size_t(index) >= globalBuiltinsLibrary().size() || size_t(index) >= std::size(titles))
        return QString();
    return QString::fromLatin1(titles[index]);
}

QImage builtinIcon(int index, int side, int inset)
{
    const std::shared_ptr<const JXBezierPath> path = builtinPath(index);
    // The stroke's centre runs half a pixel inside the box, so its pixels stay whole.
    const double room = side - 2.0 * inset - 1.0;
    // A side of 14 with an inset of 2 leaves 14 - 4 - 1 = 9 pixels.
    if (!path || room <= 0)
        return QImage();
    const QRectF bounds = path->safeBounds();
    // The longer side decides the scale, so the shape keeps its aspect: 72 points into 9 pixels
    // gives 0.125.
    const double scale = room / std::max(bounds.width(), bounds.height());
    const QPointF centre(side / 2.0, side / 2.0);
    // Pages grow upwards, images downwards.
    QTransform toIcon;
    // The step added last acts first: the path's centre goes to the origin, is scaled and flipped
    // there, and then lands in the middle of the icon.
    toIcon.translate(centre.x(), centre.y());
    toIcon.scale(scale, -scale);
    toIcon.translate(-bounds.center().x(), -bounds.center().y());

    QImage icon(side, side, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    // The path's own caps and joins, as the shape draws on a page.
    painter.strokePath(toIcon.map(path->painterPath()), path->pen(Qt::black, 1.0));
    return icon;
}

const std::vector<QImage> &globalBuiltinsLibraryIcons()
{
    static const auto *icons = [] {
        auto *made = new std::vector<QImage>;
        for (size_t i = 0; i < globalBuiltinsLibrary().size(); ++i)
            made->push_back(builtinIcon(int(i), kMenuIconSide, kMenuIconInset));
        return made;
    }();
    return *icons;
}

} // namespace JXLibraryBuiltins
