/*
 * Reads a square's or circle's dictionary into members once, in the constructor; the getters then
 * answer from the members, and the setters bring both up to date. A setter changes its member
 * first and then goes through write(), which edits a copy of the entries, drops the look if the
 * change shows, and stores the copy in one step. Opacity has no member of its own: it lives on as
 * the alpha of the stroke and interior colours. The static border helpers need no shape; they turn
 * style, width and dash lengths into a BS dictionary and back, with the Border array as the second
 * source.
 */
#include "KVPDFAnnotationShape.h"

#include "KVPDFAnnotationEdits.h"
#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDate.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;

// A hostile file can make any read raise; a key that cannot be read counts as absent.
KVPDFObjectPtr shapeEntry(const Dictionary &dictionary, QByteArrayView key)
{
    return kvReadableEntry(dictionary, key, u"Shape");
}

using kvpdf::annotation::withAlpha;

// The opacity a look saved without CA keeps in its own form dictionary (see the header); null
// when the look has none between 0 and 1.
KVPDFObjectPtr opacityOfLook(const std::function<std::shared_ptr<KVPDFObjectStream>()> &normalLook)
{
    try {
        // The look is fetched through a callback so that an exception raised while finding the
        // stream lands in this try as well, not in the constructor that asks.
        const std::shared_ptr<KVPDFObjectStream> look = normalLook();
        KVPDFObjectPtr alpha = look && look->dictionary() ? look->dictionary()->resolvedObjectForKey("CA") : nullptr;
        if (kvIsNumber(alpha) && alpha->realValue() > 0 && alpha->realValue() < 1)
            return alpha;
    } catch (const FolivoException &) {
        // A look that cannot be read gives no opacity.
    }
    return nullptr;
}

using kvpdf::annotation::partialAlpha;

using kvpdf::annotation::textString;
}

KVPDFAnnotationShape::KVPDFAnnotationShape(const Dictionary &dictionary, const QByteArray &subtype, KVPDFPage *page)
    : KVPDFAnnotation(dictionary, page), m_subtype(subtype)
{
    const Dictionary &own = annotDict();
    if (auto contents = kv_cast<KVPDFObjectString>(shapeEntry(own, "Contents")))
        m_contents = contents->stringValue();
    // A CA in the annotation itself wins; the look is asked only when that key is absent or
    // unreadable. A CA that is there but is no number also keeps the look from being asked, and
    // both colours then stay as read.
    KVPDFObjectPtr opacity = shapeEntry(own, "CA");
    if (!opacity)
        opacity = opacityOfLook([this] { return appearanceStream("N"); });
    const bool hasOpacity = kvIsNumber(opacity) && std::isfinite(opacity->realValue());
    m_color = colorFromArray(shapeEntry(own, "C")).value_or(defaultColor());
    if (hasOpacity)
        m_color = withAlpha(m_color, opacity->realValue());
    if (auto date = kv_cast<KVPDFObjectString>(shapeEntry(own, "M")))
        m_modified = KVPDFObjectDate::dateFromPDFString(*date);
    if (auto name = kv_cast<KVPDFObjectString>(shapeEntry(own, "NM")))
        m_name = name->stringValue();
    m_fillColor = colorFromArray(shapeEntry(own, "IC"));
    if (m_fillColor && hasOpacity)
        m_fillColor = withAlpha(*m_fillColor, opacity->realValue());
    // BS decides alone when there is one: without W or D it means width 1 and solid, and Border is
    // not consulted. Without BS the first call only sets those defaults, and the second overwrites
    // them where Border has usable values. Example: no BS and Border [0 0 3 [2]] gives width 3 and
    // dash [2 2], with the style left empty.
    const auto borderStyle = kv_cast<KVPDFObjectDictionary>(shapeEntry(own, "BS"));
    extractStrokeFromBorderStyleDict(borderStyle, &m_borderStyle, &m_strokeWidth, &m_strokePattern);
    if (!borderStyle)
        extractStrokeFromBorderArray(shapeEntry(own, "Border"), &m_strokeWidth, &m_strokePattern);
}

std::shared_ptr<KVPDFAnnotationShape> KVPDFAnnotationShape::annotationWithContents(const QString &contents, const QRectF &rect,
                                                                                  KVPDFPage *page, const KVColor &color,
                                                                                  const QByteArray &subtype)
{
    const KVColor stroke = color.isValid() ? color : defaultColor();
    auto dictionary = KVPDFObjectDictionary::dictionaryWithDictionary({
        {"Type", KVPDFObjectName::nameWithBytes("Annot")},
        {"Subtype", KVPDFObjectName::nameWithBytes(subtype)},
        {"C", arrayFromColor(stroke)},
        {"Contents", KVPDFObjectString::stringWithString(contents.isNull() ? QString(QLatin1String("")) : contents)},
    });
    // The constructor reads the members back out of the new dictionary, so contents and colour
    // need no second assignment. No CA has been written at this point; only setColor() and
    // setFillColor() do that.
    auto shape = std::make_shared<KVPDFAnnotationShape>(dictionary, subtype, page);
    shape->setLocation(rect.topLeft());
    shape->setSize(rect.size());
    return shape;
}

KVPDFAnnotationShape::~KVPDFAnnotationShape() = default;

QDateTime KVPDFAnnotationShape::modified()
{
    if (!m_modified)
        m_modified = QDateTime::currentDateTime();
    return *m_modified;
}

// The pairs are applied together before the single store, so C and CA, or IC and CA, change in the
// same step. The look is dropped from the same list of entries, which keeps a stale AP from being
// stored beside the new values.
void KVPDFAnnotationShape::write(std::initializer_list<std::pair<QByteArray, KVPDFObjectPtr>> changes, bool look)
{
    kvpdf::annotation::Entries values = entries();
    kvpdf::annotation::apply(values, changes);
    if (look)
        resetAppearance(values);
    storeEntries(std::move(values));
}

void KVPDFAnnotationShape::setContents(const QString &contents)
{
    m_contents = contents;
    write({{"Contents", textString(contents, annotDict())}}, false);
}

void KVPDFAnnotationShape::setColor(const KVColor &color)
{
    m_color = color;
    // A null value tells write() to remove the key.
    KVPDFObjectPtr array = color.isValid() ? KVPDFObjectPtr(arrayFromColor(color)) : nullptr;
    if (partialAlpha(color))
        write({{"C", array}, {"CA", KVPDFObjectReal::realWithFloat(color.alpha())}}, true);
    else
        write({{"C", array}}, true);
}

void KVPDFAnnotationShape::setFillColor(const std::optional<KVColor> &color)
{
    // Invalid and absent are folded into one case here, so the lines below need to ask only
    // whether there is a fill.
    m_fillColor = color && color->isValid() ? color : std::nullopt;
    KVPDFObjectPtr array = m_fillColor ? KVPDFObjectPtr(arrayFromColor(*m_fillColor)) : nullptr;
    if (m_fillColor && partialAlpha(*m_fillColor))
        write({{"IC", array}, {"CA", KVPDFObjectReal::realWithFloat(m_fillColor->alpha())}}, true);
    else
        write({{"IC", array}}, true);
}

void KVPDFAnnotationShape::leaveOpacityToAppearance()
{
    // The look must stay: once CA is gone, the form dictionary of that look is where the
    // constructor finds the opacity again.
    write({{"CA", nullptr}}, false);
}

void KVPDFAnnotationShape::setModified(const QDateTime &date)
{
    m_modified = date;
    auto string = KVPDFObjectDate::dateWithDate(date);
    if (annotDict())
        string->setContext(annotDict()->context());
    // The date is not part of the drawing, so the stored look is kept, as it is for Contents and
    // NM.
    write({{"M", string}}, false);
}

void KVPDFAnnotationShape::setName(const QString &name)
{
    m_name = name;
    write({{"NM", textString(name, annotDict())}}, false);
}

void KVPDFAnnotationShape::setSubtype(const QByteArray &subtype)
{
    m_subtype = subtype;
    // A stored look still draws the former outline, so it goes. annotationType() follows the new
    // subtype at once.
    write({{"Subtype", KVPDFObjectName::nameWithBytes(subtype)}}, true);
}

void KVPDFAnnotationShape::writeBorderStyle(const QByteArray &style)
{
    // BS is built anew from the members, so keys of an earlier BS other than Type, S, W and D are
    // not carried over. A Border array stays in the dictionary, but the constructor does not
    // consult it once BS can be read.
    write({{"BS", makeBorderStyleDict(style, m_strokeWidth, m_strokePattern)}}, true);
}

void KVPDFAnnotationShape::setStrokeWidth(float width)
{
    m_strokeWidth = std::min(width, kMaxStrokeWidth);
    // Example: a style read as B stays B; dash lengths that came from a Border array, which has no
    // style name, give D; neither gives S.
    writeBorderStyle(!m_borderStyle.isEmpty() ? m_borderStyle : m_strokePattern.empty() ? QByteArray("S") : QByteArray("D"));
}

void KVPDFAnnotationShape::setStrokePattern(const std::vector<double> &pattern)
{
    m_strokePattern = kvpdf::annotation::storedDashLengths(pattern);
    // The style follows the lengths even if another was read: B with new lengths becomes D, and B
    // with an empty list becomes S.
    m_borderStyle = m_strokePattern.empty() ? "S" : "D";
    writeBorderStyle(m_borderStyle);
}

std::shared_ptr<KVPDFImprint> KVPDFAnnotationShape::copy() const
{
    // The dictionary copy carries every key already. Going through the setters would drop the
    // appearance, and a shape never draws one of its own: the copy would show nothing.
    std::shared_ptr<KVPDFAnnotationShape> shape(new KVPDFAnnotationShape());
    // The dictionary goes across first, then the members one by one. A member added to the class
    // needs a line here too, or the copy holds its default instead.
    copyAnnotationInto(*shape);
    shape->m_contents = m_contents;
    shape->m_color = m_color;
    shape->m_fillColor = m_fillColor;
    shape->m_modified = m_modified;
    shape->m_name = m_name;
    shape->m_subtype = m_subtype;
    shape->m_borderStyle = m_borderStyle;
    shape->m_strokeWidth = m_strokeWidth;
    shape->m_strokePattern = m_strokePattern;
    return shape;
}

Dictionary KVPDFAnnotationShape::makeBorderStyleDict(const QByteArray &style, float width, const std::vector<double> &dash)
{
    std::vector<KVPDFObjectDictionary::Entry> entries{
        {"Type", KVPDFObjectName::nameWithBytes("Border")},
        {"S", KVPDFObjectName::nameWithBytes(style)},
        {"W", KVPDFObjectReal::realWithFloat(width)},
    };
    if (!dash.empty()) {
        std::vector<KVPDFObjectPtr> lengths;
        for (double length : dash)
            lengths.push_back(KVPDFObjectReal::realWithFloat(float(length)));
        entries.emplace_back("D", KVPDFObjectArray::arrayWithArray(std::move(lengths)));
    }
    return KVPDFObjectDictionary::dictionaryWithDictionary(std::move(entries));
}

void KVPDFAnnotationShape::extractStrokeFromBorderStyleDict(const Dictionary &borderStyle, QByteArray *style, float *width,
                                                            std::vector<double> *dash)
{
    // Defaults go in before anything is read, so a null dictionary or an unreadable key still
    // leaves the given out-arguments defined. Example: W 2 and D [3] without S give width 2, dash
    // [3 3] and an empty style.
    if (style)
        style->clear();
    if (width)
        *width = 1.0f;
    if (dash)
        dash->clear();
    if (!borderStyle)
        return;
    if (style)
        if (auto name = kv_cast<KVPDFObjectName>(shapeEntry(borderStyle, "S")))
            *style = name->bytes();
    if (width) {
        const KVPDFObjectPtr w = shapeEntry(borderStyle, "W");
        // Example: W 20000 is held at 14400, while W -3 fails the test and leaves the default 1.
        if (kvIsNumber(w) && std::isfinite(w->realValue()) && w->realValue() >= 0)
            *width = std::min(w->realValue(), kMaxStrokeWidth);
    }
    if (dash)
        readDashArray(kv_cast<KVPDFObjectArray>(shapeEntry(borderStyle, "D")), *dash);
}

void KVPDFAnnotationShape::extractStrokeFromBorderArray(const KVPDFObjectPtr &border, float *width, std::vector<double> *dash)
{
    auto array = kv_cast<KVPDFObjectArray>(border);
    if (!array || array->count() < 3)
        return;
    KVPDFObjectPtr w, pattern;
    try {
        // Both elements are fetched before either out-argument is touched, so a dash entry that
        // cannot be read leaves the width alone too.
        w = array->resolvedObjectAtIndex(2);
        pattern = array->count() > 3 ? array->resolvedObjectAtIndex(3) : nullptr;
    } catch (const FolivoException &) {
        return;
    }
    if (!kvIsNumber(w) || !std::isfinite(w->realValue()) || w->realValue() < 0)
        return;
    if (width)
        *width = std::min(w->realValue(), kMaxStrokeWidth);
    if (dash) {
        // Once the width is usable the old lengths go, even without a fourth element: [0 0 2]
        // means width 2, solid.
        dash->clear();
        readDashArray(kv_cast<KVPDFObjectArray>(pattern), *dash);
    }
}

// Callers pass an emptied list: the one-number test at the end counts all that `dash` holds, not
// just what was appended here.
void KVPDFAnnotationShape::readDashArray(const std::shared_ptr<KVPDFObjectArray> &array, std::vector<double> &dash)
{
    if (!array || array->count() == 0)
        return;
    for (size_t i = 0; i < array->count(); ++i) {
        KVPDFObjectPtr length;
        try {
            length = array->resolvedObjectAtIndex(i);
        } catch (const FolivoException &) {
        }
        // An unreadable element or one that is no number becomes 0 instead of being skipped, so
        // the lengths after it keep their on or off place: [3 /X 2] reads as 3, 0, 2.
        const double value = kvIsNumber(length) ? length->realValue() : 0.0;
        const double limit = kMaxStrokeWidth;
        dash.push_back(std::isfinite(value) ? std::clamp(value, -limit, limit) : 0.0);
    }
    // A one-number pattern is that length on, that length off.
    if (dash.size() == 1)
        dash.push_back(dash.front());
}
