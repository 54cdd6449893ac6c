/*
 * Turns the XML of a drawing into a tree of groups and paths, then sorts the paths of that tree
 * into marks. importData parses the text and hands the root's children to processItem, which
 * recurses through groups and asks shapePath to draw anything else. marksToArrayOfDicts reads the
 * stored tree afterwards and gives an empty list when there is none. The entries share their paths
 * with the tree, so they stay valid when a later import replaces it.
 */
#include "JXSVGImporter.h"

#include "JXSVGPathData.h"
#include "JXXMLParser.h"
#include "KVLog.h"
#include "KVNumbers.h"

#include <QRectF>

namespace {

// `name` is `type`, or "<namespace>|type".
bool svgNameIs(const QByteArray &name, QByteArrayView type)
{
    if (name == type)
        return true;
    // The size test comes first so that the index of the character before `type` cannot be
    // negative. For "ns|path" and "path" that is index 2, the bar; "ns|xpath" has an "x" there and
    // does not match.
    return name.size() > type.size() && name.endsWith(type) && name.at(name.size() - type.size() - 1) == '|';
}

// A numeric attribute as a float; 0 when missing or no number.
double svgFloat(const JXXMLData &node, QByteArrayView name)
{
    const QByteArray *value = node.objectForKey(name);
    return value ? kvLeadingFloat(QString::fromUtf8(*value)) : 0.0;
}

QString svgText(const QByteArray *value)
{
    return value ? QString::fromUtf8(*value) : QString();
}

} // namespace

bool JXSVGImporter::importData(const QByteArray &data)
{
    // The old tree goes first, so a failed or ignored import leaves none behind. True alone does
    // not promise a tree: callers must still test svgTree for null.
    m_svgTree.reset();
    const std::unique_ptr<JXXMLParser> parser = JXXMLParser::parse(data);
    if (!parser) {
        kvLog(QStringLiteral("error reading SVG xml data"));
        return false;
    }
    const JXXMLData *root = parser->root();
    if (!root)
        return true;
    if (!svgNameIs(root->nodeString(), "svg") && !svgNameIs(root->nodeString(), "g")) {
        kvLog(QStringLiteral("SVG ignoring type: %1").arg(QString::fromUtf8(root->nodeString())));
        return true;
    }
    // The root's own id is not read, even when the root is a "g". The tree is stored only once it
    // is complete.
    auto tree = JXSVGGroup::groupNamed(QString());
    for (int i = 0; i < root->childCount(); ++i)
        processItem(*root->childAtIndex(i), *tree, 1);
    m_svgTree = std::move(tree);
    return true;
}

void JXSVGImporter::processItem(const JXXMLData &node, JXSVGGroup &parent, int depth)
{
    const QByteArray &type = node.nodeString();
    // The root's children are at depth 1. A "g" at depth 257 fails this test, is no shape either,
    // and so ends at the log line below with its children unread; this bounds the recursion.
    if (svgNameIs(type, "g") && depth <= kMaxGroupDepth) {
        JXSVGGroup *group = JXSVGGroup::groupNamed(svgText(node.objectForKey("id")), parent);
        for (int i = 0; i < node.childCount(); ++i)
            processItem(*node.childAtIndex(i), *group, depth + 1);
        return;
    }
    if (std::shared_ptr<JXSVGBezierPath> path = shapePath(node)) {
        JXSVGPath::pathNamed(svgText(node.objectForKey("id")), parent, std::move(path));
        return;
    }
    kvLog(QStringLiteral("SVG ignoring type: %1").arg(QString::fromUtf8(type)));
}

std::shared_ptr<JXSVGBezierPath> JXSVGImporter::shapePath(const JXXMLData &node)
{
    const QByteArray &type = node.nodeString();
    std::shared_ptr<JXSVGBezierPath> path;
    if (svgNameIs(type, "path")) {
        const QByteArray *d = node.objectForKey("d");
        path = bezierPathWithSVGPathDataString(d ? QByteArrayView(*d) : QByteArrayView());
    } else if (svgNameIs(type, "polyline")) {
        const QByteArray *points = node.objectForKey("points");
        path = bezierPathWithPolylineDataString(points ? QByteArrayView(*points) : QByteArrayView());
    } else if (svgNameIs(type, "line")) {
        path = std::make_shared<JXSVGBezierPath>();
        path->moveTo(QPointF(svgFloat(node, "x1"), svgFloat(node, "y1")));
        path->lineTo(QPointF(svgFloat(node, "x2"), svgFloat(node, "y2")));
    } else if (svgNameIs(type, "circle")) {
        path = std::make_shared<JXSVGBezierPath>();
        const double r = svgFloat(node, "r");
        // The rectangle is the circle's bounding box: centre (10, 10) and radius 4 give (6, 6)
        // with sides of 8. Without "r" the oval shrinks to its centre.
        appendOvalInRect(*path, QRectF(svgFloat(node, "cx") - r, svgFloat(node, "cy") - r, 2 * r, 2 * r));
    } else {
        return nullptr;
    }
    // The width is set only when the attribute is there, so a shape without one keeps the path's
    // default instead of getting svgFloat's 0.
    if (node.objectForKey("stroke-width"))
        path->setLineWidth(svgFloat(node, "stroke-width"));
    if (const QByteArray *cap = node.objectForKey("stroke-linecap")) {
        const QByteArray lower = cap->toLower();
        path->setLineCapStyle(lower == "round" ? JXBezierPath::RoundCap
                              : lower == "square" ? JXBezierPath::SquareCap
                                                  : JXBezierPath::ButtCap);
    }
    if (const QByteArray *join = node.objectForKey("stroke-linejoin")) {
        const QByteArray lower = join->toLower();
        path->setLineJoinStyle(lower == "round" ? JXBezierPath::RoundJoin
                               : lower == "bevel" ? JXBezierPath::BevelJoin
                                                  : JXBezierPath::MiterJoin);
    }
    const QByteArray *stroke = node.objectForKey("stroke");
    const QByteArray *fill = node.objectForKey("fill");
    // Both flags are set whatever the path started with, as a new path is not filled but a shape
    // without "fill" is. The comparison is exact: "None" still strokes.
    path->setStroked(!stroke || *stroke != "none");
    path->setFilled(!fill || *fill != "none");
    return path;
}

std::vector<JXSVGMarkEntry> JXSVGImporter::marksToArrayOfDicts() const
{
    std::vector<JXSVGMarkEntry> entries;
    if (!m_svgTree)
        return entries;
    // A shape directly below the root also makes an entry, with its raw id as name and no marks,
    // since it has no items.
    for (const auto &top : m_svgTree->items()) {
        JXSVGMarkEntry entry;
        entry.name = top->name();
        for (const auto &item : top->items()) {
            const QString &name = item->name();
            if (name.isEmpty())
                continue;
            // Only the first letter decides, so "e" and "edit 2" are both editing marks, while
            // "Edit" is logged and left out.
            std::vector<JXSVGMarkEntry::Mark> *category = name.startsWith(QLatin1Char('e')) ? &entry.editing
                                                          : name.startsWith(QLatin1Char('p')) ? &entry.proofreading
                                                          : name.startsWith(QLatin1Char('m')) ? &entry.margin
                                                                                              : nullptr;
            if (!category) {
                kvLog(QStringLiteral("don't know how to categorize: %1").arg(name));
                continue;
            }
            JXSVGMarkEntry::Mark mark;
            // The item's own path is collected too, so a lone shape at this level is a mark of one
            // path. A group without paths still adds an empty mark.
            item->collectPathsIn(mark);
            category->push_back(std::move(mark));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}
