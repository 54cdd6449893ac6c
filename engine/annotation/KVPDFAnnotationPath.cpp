/*
 * Holds the state that path-like annotations share and keeps it in step with the annotation
 * dictionary. The constructor reads the text, colours, date, name and border into members; setters
 * change a member and send the matching keys through write(). Moving or resizing first sends a
 * transform to the virtual transformPaths(), which a subclass overrides to map its own points, and
 * then lets the base place Rect. m_followsRect switches that coupling on and off, so code that
 * places Rect for another reason must clear it first.
 */
#include "KVPDFAnnotationPath.h"

#include "KVPDFAnnotationEdits.h"
#include "KVPDFAnnotationShape.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"

#include <utility>

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;
namespace edits = kvpdf::annotation;

constexpr QStringView kPathOwner = u"Annotation";
}

KVPDFAnnotationPath::KVPDFAnnotationPath(const Dictionary &dictionary, KVPDFPage *page, bool opacity)
    : KVPDFAnnotation(dictionary, page), m_opacity(opacity)
{
    const Dictionary &own = annotDict();
    m_contents = edits::readText(own, "Contents", kPathOwner);
    // Without `opacity` CA is not even read, and the colours keep what C and IC give. With it, one
    // CA serves both colours, including the black used when C is missing.
    const std::optional<float> opacityRead = opacity ? edits::readNumber(own, "CA", kPathOwner) : std::nullopt;
    const bool hasAlpha = opacityRead.has_value();
    const float alpha = opacityRead.value_or(1.0f);
    m_color = colorFromArray(edits::readKey(own, "C", kPathOwner)).value_or(defaultColor());
    if (hasAlpha)
        m_color = edits::withAlpha(m_color, alpha);
    m_modified = edits::readDate(own, "M", kPathOwner);
    m_name = edits::readText(own, "NM", kPathOwner);
    m_fillColor = colorFromArray(edits::readKey(own, "IC", kPathOwner));
    if (m_fillColor && hasAlpha)
        m_fillColor = edits::withAlpha(*m_fillColor, alpha);
    // BS wins over Border: once a BS dictionary exists, Border is not looked at, even for a value
    // BS lacks. A BS with W 2, S /S and D [3 2] therefore ends as width 2 with no dashes.
    const auto borderStyle = kv_cast<KVPDFObjectDictionary>(edits::readKey(own, "BS", kPathOwner));
    QByteArray style;
    KVPDFAnnotationShape::extractStrokeFromBorderStyleDict(borderStyle, &style, &m_strokeWidth, &m_strokePattern);
    // D gives the dash only of a dashed style (S /D); without S the border is solid, as every
    // reader draws it, whatever D holds.
    if (borderStyle && style != "D")
        m_strokePattern.clear();
    if (!borderStyle)
        KVPDFAnnotationShape::extractStrokeFromBorderArray(edits::readKey(own, "Border", kPathOwner), &m_strokeWidth,
                                                           &m_strokePattern);
}

KVPDFAnnotationPath::~KVPDFAnnotationPath() = default;

// Rect is left out, so whoever creates the annotation has to place it after construction. An
// invalid colour becomes black here, as in setColor().
Dictionary KVPDFAnnotationPath::newDictionary(const QByteArray &subtype, const QString &contents, const KVColor &color)
{
    return KVPDFObjectDictionary::dictionaryWithDictionary({
        {"Type", KVPDFObjectName::nameWithBytes("Annot")},
        {"Subtype", KVPDFObjectName::nameWithBytes(subtype)},
        {"C", arrayFromColor(color.isValid() ? color : defaultColor())},
        {"Contents", edits::textString(contents, nullptr)},
    });
}

QDateTime KVPDFAnnotationPath::modified()
{
    if (!m_modified)
        m_modified = QDateTime::currentDateTime();
    return *m_modified;
}

// Applies the changes to a local set of all entries, removes the appearance from that same set
// when `look` is true, and stores once. The reset has to come before the store, which takes the
// set over by move.
void KVPDFAnnotationPath::write(std::initializer_list<std::pair<QByteArray, KVPDFObjectPtr>> changes, bool look)
{
    edits::Entries values = entries();
    edits::apply(values, changes);
    if (look)
        resetAppearance(values);
    storeEntries(std::move(values));
}

void KVPDFAnnotationPath::setContents(const QString &contents)
{
    m_contents = contents;
    write({{"Contents", edits::textString(contents, annotDict())}}, false);
}

void KVPDFAnnotationPath::setColor(const KVColor &color)
{
    m_color = color.isValid() ? color : defaultColor();
    // C has no room for alpha, so a partial alpha travels in CA, and both keys go into one store.
    if (m_opacity && edits::partialAlpha(m_color))
        write({{"C", arrayFromColor(m_color)}, {"CA", KVPDFObjectReal::realWithFloat(m_color.alpha())}}, true);
    else
        write({{"C", arrayFromColor(m_color)}}, true);
}

void KVPDFAnnotationPath::setFillColor(const std::optional<KVColor> &color)
{
    // Unlike setColor(), an invalid colour means no fill rather than black. The null array then
    // passed to write() stands for removing IC.
    m_fillColor = color && color->isValid() ? color : std::nullopt;
    KVPDFObjectPtr array = m_fillColor ? KVPDFObjectPtr(arrayFromColor(*m_fillColor)) : nullptr;
    if (m_opacity && m_fillColor && edits::partialAlpha(*m_fillColor))
        write({{"IC", array}, {"CA", KVPDFObjectReal::realWithFloat(m_fillColor->alpha())}}, true);
    else
        write({{"IC", array}}, true);
}

void KVPDFAnnotationPath::setModified(const QDateTime &date)
{
    m_modified = date;
    write({{"M", edits::dateString(date, annotDict())}}, false);
}

void KVPDFAnnotationPath::setName(const QString &name)
{
    m_name = name;
    write({{"NM", edits::textString(name, annotDict())}}, false);
}

// Width and dashes share one dictionary, so BS is rebuilt from both members whichever of them
// changed; a new width keeps the dashes. The style must match the pattern, because the constructor
// discards dashes unless S is /D: lengths 3 and 2 write /D, an empty pattern writes /S.
void KVPDFAnnotationPath::writeBorderStyle()
{
    const QByteArray style = m_strokePattern.empty() ? "S" : "D";
    write({{"BS", KVPDFAnnotationShape::makeBorderStyleDict(style, m_strokeWidth, m_strokePattern)}}, true);
}

void KVPDFAnnotationPath::setStrokeWidth(float width)
{
    m_strokeWidth = width;
    writeBorderStyle();
}

void KVPDFAnnotationPath::setStrokePattern(const std::vector<double> &pattern)
{
    // The member takes the lengths in the form they are stored in, so strokePattern() answers what
    // BS was built from.
    m_strokePattern = kvpdf::annotation::storedDashLengths(pattern);
    writeBorderStyle();
}

void KVPDFAnnotationPath::setLocation(QPointF location)
{
    if (m_followsRect) {
        // The offset needs the old location, so the paths move before the base call replaces it.
        // Going from (10, 10) to (15, 8) shifts them by (5, -2). A zero offset skips the write.
        const QPointF by = location - this->location();
        if (!by.isNull())
            transformPaths(QTransform::fromTranslate(by.x(), by.y()), false);
    }
    KVPDFAnnotation::setLocation(location);
}

void KVPDFAnnotationPath::setSize(QSizeF size)
{
    if (m_followsRect) {
        const QSizeF old = this->size();
        // A side of size 0 has no ratio, so its factor is 1, which also avoids a division by zero.
        // For width 100 to 150 with the corner at x = 20, the factor is 1.5 and a point at x = 60
        // lands at 20 + 40 * 1.5 = 80.
        const double sx = old.width() != 0 ? size.width() / old.width() : 1.0;
        const double sy = old.height() != 0 ? size.height() / old.height() : 1.0;
        if (sx != 1.0 || sy != 1.0) {
            const QPointF origin = location();
            // Row-vector order: to the origin, scaled, and back.
            const QTransform scale = QTransform::fromTranslate(-origin.x(), -origin.y()) * QTransform::fromScale(sx, sy)
                                     * QTransform::fromTranslate(origin.x(), origin.y());
            transformPaths(scale, false);
        }
    }
    KVPDFAnnotation::setSize(size);
}

// The turn already carries the points to their final place. m_followsRect is therefore off while
// Rect is set, or setLocation() and setSize() would shift and scale them a second time; afterwards
// it gets its former value back, whatever that was.
void KVPDFAnnotationPath::placeTurnedWithPage(const QTransform &turn, const QRectF &rect)
{
    transformPaths(turn, false);
    const bool follows = std::exchange(m_followsRect, false);
    setLocation(rect.topLeft());
    setSize(rect.size());
    m_followsRect = follows;
}

void KVPDFAnnotationPath::transformPaths(const QTransform &, bool) { }

std::vector<QPointF> KVPDFAnnotationPath::mapped(const std::vector<QPointF> &points, const QTransform &transform)
{
    std::vector<QPointF> out;
    out.reserve(points.size());
    for (const QPointF &point : points)
        out.push_back(transform.map(point));
    return out;
}

// Assigns members directly instead of calling setters, which would write keys and drop the copied
// appearance. Points belong to the subclass, whose copy() has to add them after this call.
void KVPDFAnnotationPath::copyPathInto(KVPDFAnnotationPath &target) const
{
    copyAnnotationInto(target);
    target.m_opacity = m_opacity;
    target.m_contents = m_contents;
    target.m_color = m_color;
    target.m_fillColor = m_fillColor;
    target.m_modified = m_modified;
    target.m_name = m_name;
    target.m_strokeWidth = m_strokeWidth;
    target.m_strokePattern = m_strokePattern;
    // A copy is moved and sized like its source: its paths must follow too.
    target.m_followsRect = m_followsRect;
}
