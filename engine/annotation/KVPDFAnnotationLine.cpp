/*
 * Holds the two end points of a line in m_points and mirrors them in the dictionary's L entry.
 * Setting or transforming the points changes both together, whereas line endings have no field and
 * are read from the dictionary at each call.
 */
#include "KVPDFAnnotationLine.h"

#include "KVPDFAnnotationEdits.h"
#include "KVPDFExceptions.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"

namespace {
namespace edits = kvpdf::annotation;
constexpr QStringView kLineOwner = u"Line";
}

KVPDFAnnotationLine::KVPDFAnnotationLine(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, KVPDFPage *page)
    : KVPDFAnnotationPath(dictionary, page, true)
{
    const std::vector<QPointF> ends = edits::pointArrayFromPDFArrayPoints(edits::readKey(annotDict(), "L", kLineOwner));
    // Missing points keep the (0, 0) of the array's initialiser: an L of [10 20] gives (10, 20)
    // and (0, 0). Points past the second are ignored.
    for (size_t i = 0; i < 2 && i < ends.size(); ++i)
        m_points[i] = ends[i];
}

std::shared_ptr<KVPDFAnnotationLine> KVPDFAnnotationLine::annotationWithContents(const QString &contents, const QRectF &rect,
                                                                                KVPDFPage *page, const KVColor &color)
{
    auto line = std::make_shared<KVPDFAnnotationLine>(newDictionary("Line", contents, color), page);
    // The new dictionary has no L yet, so transformPaths returns early while the box is being
    // placed.
    line->setLocation(rect.topLeft());
    line->setSize(rect.size());
    return line;
}

KVPDFAnnotationLine::~KVPDFAnnotationLine() = default;

void KVPDFAnnotationLine::setPoints(QPointF start, QPointF end)
{
    m_points = {start, end};
    write({{"L", edits::pointsAsPDFArray({start, end})}}, true);
}

void KVPDFAnnotationLine::transformPaths(const QTransform &transform, bool look)
{
    // Without this test a line that has no L would be given one made from the default (0, 0)
    // points.
    if (!annotDict() || !annotDict()->objectForKey("L"))
        return;
    m_points = {transform.map(m_points[0]), transform.map(m_points[1])};
    write({{"L", edits::pointsAsPDFArray({m_points[0], m_points[1]})}}, look);
}

QString KVPDFAnnotationLine::lineEndingAtIndex(int index) const { return edits::lineEnding(annotDict(), index, kLineOwner); }

void KVPDFAnnotationLine::setLineEndings(const QStringList &endings)
{
    std::vector<KVPDFObjectPtr> names;
    // Exactly two names are written: {"Circle"} gives [/Circle /None], an empty string also
    // becomes None, and a third ending is dropped.
    for (int i = 0; i < 2; ++i)
        names.push_back(KVPDFObjectName::nameWithString(i < endings.size() && !endings[i].isEmpty() ? endings[i]
                                                                                                 : QStringLiteral("None")));
    write({{"LE", KVPDFObjectArray::arrayWithArray(std::move(names))}}, true);
}

std::shared_ptr<KVPDFImprint> KVPDFAnnotationLine::copy() const
{
    std::shared_ptr<KVPDFAnnotationLine> line(new KVPDFAnnotationLine());
    copyPathInto(*line);
    line->m_points = m_points;
    return line;
}
