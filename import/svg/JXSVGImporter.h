#pragma once
// Reads the proofreader-mark drawings (":/marks1.svg", ":/marks2.svg") into paths that the object
// library offers as built-in marks. The small part of SVG those files use: groups, paths,
// polylines, lines and circles, with stroke width, line cap and join, and stroke and fill on or
// off. Style sheets, style attributes, transforms and colours are not read.
//
// The tree: the root element is an unnamed group; every "g" below it a group named by its
// decoded "id" (JXSVGGroup::decodedName); every shape a JXSVGPath named by its raw "id". Names
// match plainly or as "<namespace>|name". Other elements, "svg" below the root, and groups more
// than kMaxGroupDepth deep are logged "SVG ignoring type: <name>" and skipped with what they
// hold; the rest of the drawing is still read.
//
// Shapes: numbers are read as floats, a missing or unreadable one as 0. A shape is stroked
// unless "stroke" is exactly "none" and filled unless "fill" is exactly "none". Caps "round" and
// "square", joins "round" and "bevel", in any case; anything else butt caps and miter joins.
//
// Not copyable; one thread at a time.
#include "JXSVGGroup.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class JXXMLData;

// The marks of one top-level group of a drawing; each mark is the paths of one second-level
// group, depth first, in document order.
struct JXSVGMarkEntry {
    using Mark = std::vector<std::shared_ptr<JXSVGBezierPath>>;
    QString name;
    std::vector<Mark> editing;      // groups whose name begins with "e"
    std::vector<Mark> proofreading; // "p"
    std::vector<Mark> margin;       // "m"
};

class JXSVGImporter {
public:
    static constexpr int kMaxGroupDepth = 256;

    JXSVGImporter() = default;
    JXSVGImporter(const JXSVGImporter &) = delete;
    JXSVGImporter &operator=(const JXSVGImporter &) = delete;

    // Reads `data`; true with a tree when the XML is well formed. Malformed XML logs "error
    // reading SVG xml data", answers false and keeps no tree. A root that is no group leaves no
    // tree either (it is logged as ignored).
    bool importData(const QByteArray &data);
    // Null until an import succeeds.
    const JXSVGGroup *svgTree() const { return m_svgTree.get(); }

    // One entry a top-level group, in order. Second-level groups with a name that begins with
    // none of "e", "p", "m" (case-sensitive) are logged "don't know how to categorize: <name>"
    // and left out; unnamed ones are left out silently.
    std::vector<JXSVGMarkEntry> marksToArrayOfDicts() const;

    // The shape element `node` as a path, or null when it is no shape.
    static std::shared_ptr<JXSVGBezierPath> shapePath(const JXXMLData &node);

private:
    // Adds what `node` holds to `parent`, `depth` groups down.
    void processItem(const JXXMLData &node, JXSVGGroup &parent, int depth);

    std::unique_ptr<JXSVGGroup> m_svgTree;
};
