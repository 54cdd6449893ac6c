/*
 * Reads a text markup's keys into members once, in the constructor, and answers the getters from
 * those members afterwards. A setter updates its member, where it has one, and passes the changed
 * keys to write(), which stores them together with the remaining entries. A new markup takes the
 * same way in: annotationWithContents() builds a dictionary and lets the constructor read it.
 * copy() uses neither path and fills the members directly.
 */
#include "KVPDFAnnotationMarkup.h"

#include "KVPDFAnnotationEdits.h"
#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFTrailer.h"

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;
namespace edits = kvpdf::annotation;

constexpr QStringView kMarkupOwner = u"Markup";

// The version whose markups stored the two halves of each quadrilateral the other way round.
const QString kSwappedQuadsVersion = QStringLiteral("4.0");
}

// The subtype argument is unused: annotationType() and setSubtype() ask the base's subtype()
// instead, so the dictionary alone decides the kind.
KVPDFAnnotationMarkup::KVPDFAnnotationMarkup(const Dictionary &dictionary, const QByteArray &, KVPDFPage *page)
    : KVPDFAnnotation(dictionary, page)
{
    const Dictionary &own = annotDict();
    m_contents = edits::readText(own, "Contents", kMarkupOwner);
    m_color = colorFromArray(edits::readKey(own, "C", kMarkupOwner)).value_or(defaultColor());
    m_modified = edits::readDate(own, "M", kMarkupOwner);
    m_name = edits::readText(own, "NM", kMarkupOwner);
    m_quadPoints = edits::pointArrayFromPDFArrayPoints(edits::readKey(own, "QuadPoints", kMarkupOwner));
    // The size test comes first, so the trailer is consulted only when there is at least one full
    // group. Corners a b c d become c d a b. With six points only i = 0 satisfies i + 4 <= 6, so
    // points 4 and 5 keep their place.
    if (m_quadPoints.size() >= 4 && writtenWithSwappedQuads(page)) {
        for (size_t i = 0; i + 4 <= m_quadPoints.size(); i += 4) {
            std::swap(m_quadPoints[i], m_quadPoints[i + 2]);
            std::swap(m_quadPoints[i + 1], m_quadPoints[i + 3]);
        }
        // The sound order must reach the saved file, which no longer says 4.0. The corners
        // cover what they covered before, so Rect and AP stay.
        write({{"QuadPoints", edits::pointsAsPDFArray(m_quadPoints)}}, false);
    }
}

bool KVPDFAnnotationMarkup::writtenWithSwappedQuads(KVPDFPage *page) const
{
    // The page's document is preferred; without a page, or with a page that has no document, the
    // context of the annotation dictionary is tried. If neither leads to a trailer, the corners
    // stay in file order.
    KVPDFDocument *document = page ? page->document() : nullptr;
    if (!document && annotDict())
        document = dynamic_cast<KVPDFDocument *>(annotDict()->context());
    KVPDFTrailer *trailer = document ? document->trailer() : nullptr;
    if (!trailer)
        return false;
    KVPDFObjectPtr version;
    // A version entry that cannot be read must not stop the markup from loading: a FolivoException
    // here counts as "not 4.0".
    try {
        version = trailer->entryAlongChain("FolivoVersion");
        version = version ? version->resolvedObject() : nullptr;
    } catch (const FolivoException &) {
        return false;
    }
    // Only a string object with exactly this text matches; a version stored as a number or a name
    // leaves the corners alone.
    auto string = kv_cast<KVPDFObjectString>(version);
    return string && string->stringValue() == kSwappedQuadsVersion;
}

std::shared_ptr<KVPDFAnnotationMarkup> KVPDFAnnotationMarkup::annotationWithContents(const QString &contents, const QRectF &rect,
                                                                                    KVPDFPage *page, const KVColor &color,
                                                                                    const QByteArray &subtype)
{
    const KVColor stroke = color.isValid() ? color : defaultColor();
    const std::vector<QPointF> quad{rect.topLeft(), QPointF(rect.x() + rect.width(), rect.y()),
                                    QPointF(rect.x() + rect.width(), rect.y() + rect.height()),
                                    QPointF(rect.x(), rect.y() + rect.height())};
    // Rect is not among these keys; setLocation() and setSize() below supply it once the object
    // exists. The text gets nullptr where the setters pass annotDict(), because there is no
    // annotation yet.
    auto dictionary = KVPDFObjectDictionary::dictionaryWithDictionary({
        {"Type", KVPDFObjectName::nameWithBytes("Annot")},
        {"Subtype", KVPDFObjectName::nameWithBytes(subtype)},
        {"C", arrayFromColor(stroke)},
        {"Contents", edits::textString(contents, nullptr)},
        {"QuadPoints", edits::pointsAsPDFArray(quad)},
    });
    auto markup = std::make_shared<KVPDFAnnotationMarkup>(dictionary, subtype, page);
    markup->setLocation(rect.topLeft());
    markup->setSize(rect.size());
    return markup;
}

KVPDFAnnotationMarkup::~KVPDFAnnotationMarkup() = default;

int KVPDFAnnotationMarkup::annotationType() const
{
    const QByteArray kind = subtype();
    if (kind == "Highlight")
        return AnnotationHighlight;
    if (kind == "Squiggly")
        return AnnotationSquiggly;
    if (kind == "StrikeOut")
        return AnnotationStrikeOut;
    return AnnotationUnderline;
}

// Not const, because the first call without M fills m_modified; later calls, and copies made after
// it, then answer the same date.
QDateTime KVPDFAnnotationMarkup::modified()
{
    if (!m_modified)
        m_modified = QDateTime::currentDateTime();
    return *m_modified;
}

// Works on a local set of all entries and stores it once, so a changed key and the loss of the old
// appearance reach the dictionary together. `look` says whether the change alters what is drawn.
void KVPDFAnnotationMarkup::write(std::initializer_list<std::pair<QByteArray, KVPDFObjectPtr>> changes, bool look)
{
    edits::Entries values = entries();
    edits::apply(values, changes);
    if (look)
        resetAppearance(values);
    storeEntries(std::move(values));
}

void KVPDFAnnotationMarkup::setContents(const QString &contents)
{
    m_contents = contents;
    write({{"Contents", edits::textString(contents, annotDict())}}, false);
}

void KVPDFAnnotationMarkup::setColor(const KVColor &color)
{
    // The fallback is applied before the member is set, so m_color and C agree for an invalid
    // colour too.
    m_color = color.isValid() ? color : defaultColor();
    write({{"C", arrayFromColor(m_color)}}, true);
}

void KVPDFAnnotationMarkup::setModified(const QDateTime &date)
{
    m_modified = date;
    write({{"M", edits::dateString(date, annotDict())}}, false);
}

void KVPDFAnnotationMarkup::setName(const QString &name)
{
    m_name = name;
    write({{"NM", edits::textString(name, annotDict())}}, false);
}

void KVPDFAnnotationMarkup::setQuadPoints(const std::vector<QPointF> &points)
{
    m_quadPoints = points;
    write({{"QuadPoints", edits::pointsAsPDFArray(points)}}, true);
    // Both conditions are needed: points that all lie on one spot also give null bounds, yet they
    // are not an empty list.
    const QRectF bounds = edits::boundsOfPoints(points);
    if (bounds.isNull() && points.empty())
        return;
    const QRectF current = rect();
    // The union includes the old Rect, so Rect can grow here but not shrink. A Rect from (0, 0) to
    // (50, 10) and corners spanning (40, 0) to (90, 12) give (0, 0) to (90, 12).
    const QRectF grown = current.isNull() ? bounds : current.united(bounds);
    if (grown == current)
        return;
    // The qualified name runs KVPDFImprint's own setLocation() and passes by any override below
    // it; the corners written above are already in their final place.
    KVPDFImprint::setLocation(grown.topLeft());
    setSize(grown.size());
}

void KVPDFAnnotationMarkup::setSubtype(const QByteArray &subtype)
{
    // The comparison is evaluated before write() runs, so it still sees the old subtype.
    write({{"Subtype", KVPDFObjectName::nameWithBytes(subtype)}}, subtype != this->subtype());
}

std::shared_ptr<KVPDFImprint> KVPDFAnnotationMarkup::copy() const
{
    // The dictionary copy carries every key already; going through the setters would drop
    // the appearance the copy is to show.
    std::shared_ptr<KVPDFAnnotationMarkup> markup(new KVPDFAnnotationMarkup());
    copyAnnotationInto(*markup);
    markup->m_contents = m_contents;
    markup->m_color = m_color;
    markup->m_modified = m_modified;
    markup->m_name = m_name;
    markup->m_quadPoints = m_quadPoints;
    return markup;
}

std::shared_ptr<KVPDFObjectArray> KVPDFAnnotationMarkup::pointsAsPDFArray(const std::vector<QPointF> &points)
{
    return edits::pointsAsPDFArray(points);
}

std::vector<QPointF> KVPDFAnnotationMarkup::pointArrayFromPDFArrayPoints(const KVPDFObjectPtr &array)
{
    return edits::pointArrayFromPDFArrayPoints(array);
}
