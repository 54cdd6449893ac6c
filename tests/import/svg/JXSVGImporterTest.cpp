// The drawing importer: which elements become groups and paths, their attributes, names, the
// library entries by category, and hostile drawings (every row ends in the outcome named, never
// a crash).
#include "JXSVGImporter.h"
#include "JXXMLParser.h"
#include "KVLog.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// Goes into the test drawings as their default namespace and comes back in the log, where an
// element is named as namespace, bar, local name. Drawings below that declare no namespace are
// logged by the bare name, such as "text" or "html".
const QByteArray kSvgNamespace = "http://www.w3.org/2000/svg";

// The body is pasted in unescaped and unchecked, so a row can pass broken markup through here. The
// root gets no id, which is why the tree's own name is expected to be empty.
QByteArray svgDocument(const QByteArray &body)
{
    return "<svg xmlns=\"" + kSvgNamespace + "\" width=\"100\" height=\"100\">" + body + "</svg>";
}

// A failed import leaves no tree, and the result is then an empty list, so rows that must fail can
// simply expect 0 paths.
std::vector<std::shared_ptr<JXSVGBezierPath>> svgAllPaths(const JXSVGImporter &importer)
{
    std::vector<std::shared_ptr<JXSVGBezierPath>> paths;
    if (importer.svgTree())
        importer.svgTree()->collectPathsIn(paths);
    return paths;
}

TEST(JXSVGImporterTest, ShapesAttributesAndCategories)
{
    // Groups directly under the root become library entries, and the groups inside those become
    // marks, sorted by the start of their id: "e_" for editing, "p_" for proofreading, "m_" for
    // margin. The raw string needs no quote escapes. Each odd child, such as the rect, the nested
    // svg and the group without an id, checks that it adds nothing to the counts asserted below.
    const QByteArray body = R"(
      <g id="Top_x20_Row">
        <g id="e_One">
          <path id="p_1" d="M0 0 L1 1" fill="none"/>
          <polyline points="0,0 1,1 2,0" stroke="none" fill="black"/>
          <line x1="1" y1="2" x2="3" y2="4" stroke-linecap="Round" stroke-linejoin="BEVEL" stroke-width="3"/>
          <circle cx="5" cy="5" r="2" stroke-linecap="square" stroke-linejoin="round" fill="None"/>
          <rect x="0" y="0" width="1" height="1"/>
          <g id="inner"><path d="M 9 9 L 8 8" stroke-linecap="butt" stroke-linejoin="arcs"/></g>
        </g>
        <g id="x_marks"><path d="M0 0 L 1 1"/></g>
        <g><path d="M0 0 L 1 1"/></g>
        <g id="m_Two"><g><g><path d="M 0 0 L 5 5"/></g></g></g>
        <g id="p_Three"/>
        <svg id="nested"><path d="M0 0 L 1 1"/></svg>
      </g>
      <g id="Second"/>)";
    KVPDFLogCapture log;
    JXSVGImporter importer;
    // Fatal checks here and on the sizes below, because the lines after them dereference the tree
    // and index the vectors.
    ASSERT_TRUE(importer.importData(svgDocument(body)));
    ASSERT_NE(importer.svgTree(), nullptr);
    EXPECT_EQ(importer.svgTree()->name(), QString());

    const std::vector<JXSVGMarkEntry> entries = importer.marksToArrayOfDicts();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, QStringLiteral("Top Row"));
    EXPECT_EQ(entries[1].name, QStringLiteral("Second"));
    // A group with no children still makes an entry, with all three categories empty.
    EXPECT_TRUE(entries[1].editing.empty() && entries[1].proofreading.empty() && entries[1].margin.empty());
    ASSERT_EQ(entries[0].editing.size(), 1u);
    ASSERT_EQ(entries[0].margin.size(), 1u);
    ASSERT_EQ(entries[0].proofreading.size(), 1u);
    // `p_Three` holds nothing, yet it counts as a mark: the category has one element, and that
    // element is a list of no paths. Callers of marksToArrayOfDicts must therefore expect empty
    // marks.
    EXPECT_TRUE(entries[0].proofreading[0].empty());
    EXPECT_EQ(entries[0].margin[0].size(), 1u); // found three groups down
    // The message carries the decoded name, so the id `x_marks` is looked for with a blank.
    EXPECT_TRUE(log.contains(QStringLiteral("don't know how to categorize: x marks")));
    EXPECT_TRUE(log.contains(QStringLiteral("SVG ignoring type: ") + QString::fromUtf8(kSvgNamespace) + QStringLiteral("|rect")));
    EXPECT_TRUE(log.contains(QStringLiteral("SVG ignoring type: ") + QString::fromUtf8(kSvgNamespace) + QStringLiteral("|svg")));

    const auto &mark = entries[0].editing[0];
    ASSERT_EQ(mark.size(), 5u); // the path, polyline, line, circle, and the inner group's path
    const auto &path = *mark[0];
    // With only fill="none" given, the stroke stays on and the width is the default of 1.
    EXPECT_TRUE(path.isStroked());
    EXPECT_FALSE(path.isFilled());
    EXPECT_EQ(path.lineWidth(), 1.0);
    const auto &polyline = *mark[1];
    EXPECT_FALSE(polyline.isStroked());
    EXPECT_TRUE(polyline.isFilled());
    // Three points give a move and two lines; a polyline is not closed.
    EXPECT_EQ(polyline.elementCount(), 3);
    const auto &line = *mark[2];
    EXPECT_TRUE(line.isStroked() && line.isFilled()); // neither attribute: both
    // The values were written "Round" and "BEVEL", so cap and join keywords match in any letter
    // case, unlike the "none" of fill.
    EXPECT_EQ(line.lineCapStyle(), JXBezierPath::RoundCap);
    EXPECT_EQ(line.lineJoinStyle(), JXBezierPath::BevelJoin);
    EXPECT_EQ(line.lineWidth(), 3.0);
    EXPECT_EQ(line.pointOfElement(0), QPointF(1, 2));
    EXPECT_EQ(line.pointOfElement(1), QPointF(3, 4));
    const auto &circle = *mark[3];
    EXPECT_TRUE(circle.isFilled()); // only "none" exactly turns fill off
    EXPECT_EQ(circle.lineCapStyle(), JXBezierPath::SquareCap);
    EXPECT_EQ(circle.lineJoinStyle(), JXBezierPath::RoundJoin);
    EXPECT_EQ(circle.elementCount(), 6); // a move, four quarter curves, a close
    const QRectF bounds = circle.bounds();
    // Centre 5 and radius 2 span 3 to 7 on both axes, hence a width and height of 4. The tolerance
    // allows for rounding in the curve points.
    EXPECT_NEAR(bounds.left(), 3, 1e-9);
    EXPECT_NEAR(bounds.top(), 3, 1e-9);
    EXPECT_NEAR(bounds.width(), 4, 1e-9);
    EXPECT_NEAR(bounds.height(), 4, 1e-9);
    EXPECT_EQ(mark[4]->lineCapStyle(), JXBezierPath::ButtCap);
    // "arcs" is not a join the importer maps, so it falls back to the miter join.
    EXPECT_EQ(mark[4]->lineJoinStyle(), JXBezierPath::MiterJoin);

    // A leaf keeps its id as written; groups are decoded.
    const JXSVGGroup &top = *importer.svgTree()->items()[0];
    const JXSVGGroup &one = *top.items()[0];
    EXPECT_EQ(one.name(), QStringLiteral("e One"));
    EXPECT_EQ(one.items()[0]->name(), QStringLiteral("p_1"));
    // Groups and leaves sit in the same item list behind a shared base type, so the cast is what
    // proves that the first item is a path.
    ASSERT_NE(dynamic_cast<const JXSVGPath *>(one.items()[0].get()), nullptr);
}

TEST(JXSVGImporterTest, NamesDecodeTheirEscapes)
{
    // An escape is "_x", hex digits in either case, then "_"; what is left of the underscores
    // turns into blanks. In "Delete_x2C__Close_Up" the escape `_x2C_` gives the comma and the next
    // underscore gives the blank after it. In "_x_x41_" the first "_x" has no digits, so it
    // becomes " x" without using up the second underscore, which still opens `_x41_` and gives
    // "A".
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("Delete_x2C__Close_Up"), QStringLiteral("Delete, Close Up")},
        {QStringLiteral("Add_x2C__space"), QStringLiteral("Add, space")},
        {QStringLiteral("_x41_"), QStringLiteral("A")},
        {QStringLiteral("_x6a_"), QStringLiteral("j")},
        {QStringLiteral("_x00e9_t_x00E9_"), QStringLiteral("\u00e9t\u00e9")},
        {QStringLiteral("NoEscape"), QStringLiteral("NoEscape")},
        {QString(), QString()},
        // Not escapes: kept as written, their underscores blanks like any other.
        {QStringLiteral("_x_"), QStringLiteral(" x ")},
        {QStringLiteral("a_x4"), QStringLiteral("a x4")},
        {QStringLiteral("_xZZ_"), QStringLiteral(" xZZ ")},
        {QStringLiteral("_x0_"), QStringLiteral(" x0 ")},
        {QStringLiteral("_x_x41_"), QStringLiteral(" xA")},
    };
    for (const auto &[raw, decoded] : cases)
        EXPECT_EQ(JXSVGGroup::decodedName(raw), decoded) << raw.toStdString();
}

// A drawing nested `depth` groups deep, with a path at the bottom.
QByteArray svgNestedGroups(int depth)
{
    // The root svg comes on top of `depth`: 256 means 256 groups inside the root. The path sits in
    // the innermost group, so it is lost as soon as that group is skipped.
    QByteArray body;
    for (int i = 0; i < depth; ++i)
        body += "<g id=\"e\">";
    body += "<path d=\"M0 0 L1 1\"/>";
    for (int i = 0; i < depth; ++i)
        body += "</g>";
    return svgDocument(body);
}

// One row of the table. `imports` and `tree` are separate because well-formed XML with a foreign
// root imports successfully but leaves no tree.
struct SVGHostileCase {
    const char *what;
    QByteArray input;
    bool imports;
    bool tree;             // a tree is kept
    int paths;             // paths in the tree
    // Null is strict: the row then requires a log with no messages at all.
    const char *logged;    // a fragment the log must hold, or null for none
};

TEST(JXSVGImporterTest, HostileDrawings)
{
    // Eight levels of ten references to 40 bytes: 4 GB of text if expanded.
    QByteArray laughs = "<!DOCTYPE svg [<!ENTITY a \"" + QByteArray(40, 'a') + "\">";
    // Each entity is ten references to the one before it, b to a, c to b and so on up to i. One
    // `&i;` thus stands for 10 to the 8th copies of the 40 bytes.
    for (char level = 'b'; level <= 'i'; ++level) {
        const QByteArray reference = "&" + QByteArray(1, char(level - 1)) + ";";
        laughs += "<!ENTITY " + QByteArray(1, level) + " \"" + reference.repeated(10) + "\">";
    }
    laughs += "]><svg><text>&i;</text></svg>";
    // The rows separate two outcomes. XML that cannot be parsed returns false and keeps no tree,
    // while elements the importer does not take are logged and skipped and the import still
    // returns true. Missing attributes are neither: the five bare shapes still yield five paths
    // and no message.
    const std::vector<SVGHostileCase> cases = {
        {"groups 256 deep are read", svgNestedGroups(256), true, true, 1, nullptr},
        {"a group 257 deep is skipped with what it holds", svgNestedGroups(257), true, true, 0, "SVG ignoring type: "},
        {"100,000 elements deep", svgNestedGroups(100000), true, true, 0, "SVG ignoring type: "},
        {"huge numbers", svgDocument("<path d=\"M 1e999 -1e999 l 1e308 1e308 L 1 1\"/><circle cx=\"1e39\" r=\"1e300\"/>"
                                     "<line x1=\"1e400\" x2=\"nan\" y2=\"inf\" stroke-width=\"1e50\"/>"),
         true, true, 3, nullptr},
        {"entity expansion", laughs, false, false, 0, "XML Parse Error 43 "},
        {"attributes missing", svgDocument("<path/><polyline/><line/><circle/><g><path stroke-width=\"\"/></g>"), true, true, 5, nullptr},
        {"broken XML", svgDocument("<g id=\"a\"><path d=\"M0 0\"></g>"), false, false, 0, "error reading SVG xml data"},
        {"no XML at all", "%PDF-1.4 \x01\x02", false, false, 0, "error reading SVG xml data"},
        {"an empty file", "", false, false, 0, "error reading SVG xml data"},
        {"a root that is no drawing", "<html><g/></html>", true, false, 0, "SVG ignoring type: html"},
        {"a root that is a group", "<g><g id=\"e\"><path d=\"M0 0 L 1 1\"/></g></g>", true, true, 1, nullptr},
        // An external entity is never read: in text it is skipped, in an attribute XML refuses it.
        {"an external entity in text", "<!DOCTYPE svg [<!ENTITY h SYSTEM \"/etc/hostname\">]><svg><path d=\"M 0 0 L 1 1\"/>"
                                       "<text>&h;</text></svg>",
         true, true, 1, "SVG ignoring type: text"},
        {"an external entity in path data", "<!DOCTYPE svg [<!ENTITY h SYSTEM \"/etc/hostname\">]><svg><path d=\"M 0 0 &h;\"/></svg>",
         false, false, 0, "XML Parse Error 16 "},
    };
    for (const SVGHostileCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture and importer for each row, so that neither messages nor a tree from one
        // drawing can satisfy the checks of the next.
        KVPDFLogCapture log;
        JXSVGImporter importer;
        // Non-fatal checks, so one bad row does not hide the results of the rows after it.
        EXPECT_EQ(importer.importData(c.input), c.imports);
        EXPECT_EQ(importer.svgTree() != nullptr, c.tree);
        const auto paths = svgAllPaths(importer);
        EXPECT_EQ(int(paths.size()), c.paths);
        for (const auto &path : paths) {
            // Every point is checked, curve controls included, since the huge-number row could
            // otherwise carry an infinity or a NaN into the drawing code.
            for (const JXBezierPath::Element &e : path->elements()) {
                for (const QPointF &p : e.points)
                    EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
            }
        }
        (void)importer.marksToArrayOfDicts();
        // On failure the whole log is printed, as the missing or unexpected message is usually the
        // quickest clue.
        if (c.logged)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.messages.join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
