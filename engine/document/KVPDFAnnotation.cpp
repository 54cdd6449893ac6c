#include "KVPDFAnnotation.h"

#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFFormField.h"
#include "KVPDFImport.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFOperandText.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVPDFValueHelpers.h"

#include <algorithm>
#include <cmath>

namespace {
using Entries = std::vector<std::pair<QByteArray, KVPDFObjectPtr>>;

using kvpdf::resolved;

double finiteNumber(const KVPDFObjectPtr &object)
{
    const double value = object ? double(object->realValue()) : 0.0;
    return std::isfinite(value) ? value : 0.0;
}

double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }
}

std::shared_ptr<KVPDFAnnotation>
KVPDFAnnotation::annotationForDictionary(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, KVPDFPage *page)
{
    if (!dictionary)
        return nullptr;
    const QByteArray subtype = dictionary->nameForKey("Subtype");
    const std::shared_ptr<const KVPDFServices> services = KVPDFServices::installed();
    const KVPDFAnnotationClasses &engine = KVPDFAnnotationClasses::engine();
    const auto pick = [](const QHash<QByteArray, KVPDFAnnotationFactory> &installed,
                         const QHash<QByteArray, KVPDFAnnotationFactory> &own, const QByteArray &key) {
        KVPDFAnnotationFactory factory = installed.value(key);
        return factory ? factory : own.value(key);
    };
    KVPDFAnnotationFactory factory = pick(services->annotationFactories, engine.annotationFactories, subtype);
    if (subtype == "Widget") {
        // The field type sits on the field dictionary: a Parent holding FT, else the widget.
        auto fieldType = kv_cast<KVPDFObjectName>(KVPDFFormField::fieldDictionaryFor(dictionary)->resolvedObjectForKey("FT"));
        if (fieldType)
            if (KVPDFAnnotationFactory byType = pick(services->widgetFactories, engine.widgetFactories, fieldType->bytes()))
                factory = byType;
    }
    if (factory)
        if (std::shared_ptr<KVPDFAnnotation> annotation = factory(dictionary, subtype, page))
            return annotation;
    return annotationWithDictionary(dictionary, page);
}

std::shared_ptr<KVPDFAnnotation>
KVPDFAnnotation::annotationWithDictionary(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, KVPDFPage *page)
{
    return std::make_shared<KVPDFAnnotation>(dictionary, page);
}

KVPDFAnnotation::KVPDFAnnotation(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, KVPDFPage *page)
    : m_page(page ? page->weak_from_this() : std::weak_ptr<KVPDFPage>())
{
    std::shared_ptr<KVPDFObjectDictionary> annotDict = dictionary;
    if (dictionary && dictionary->objectNumber() != 0 && dictionary->context()) {
        // The table's object, so that edits through the annotation are what the writer sees.
        KVPDFObjectPtr again = dictionary->context()->resolveObject(dictionary->objectNumber(), dictionary->generation());
        if (auto stream = kv_cast<KVPDFObjectStream>(again))
            annotDict = stream->dictionary();
        else if (auto fromTable = kv_cast<KVPDFObjectDictionary>(again))
            annotDict = fromTable;
    }
    m_annotDict = annotDict;
    m_originalObjectNumber = dictionary ? dictionary->objectNumber() : 0;
    const QRectF rect = dictionaryRect();
    KVPDFImprint::setLocation(rect.topLeft());
    KVPDFImprint::setSize(rect.size());
    // Appearances of encrypted files are not rendered here ahead of time: the document keeps
    // the key it reads with apart from the one it writes with, so they render later as well.
}

KVPDFAnnotation::~KVPDFAnnotation() = default;

bool KVPDFAnnotation::leadsToPage() const
{
    if (!m_annotDict || m_annotDict->nameForKey("Subtype") != "Link")
        return false;
    auto action = kv_cast<KVPDFObjectDictionary>(resolved(m_annotDict->objectForKey("A")));
    return m_annotDict->objectForKey("Dest") || (action && action->nameForKey("S") == "GoTo");
}

QByteArray KVPDFAnnotation::subtype() const { return m_annotDict ? m_annotDict->nameForKey("Subtype") : QByteArray(); }

Entries KVPDFAnnotation::entries() const { return m_annotDict ? m_annotDict->value() : Entries(); }

void KVPDFAnnotation::storeEntries(Entries entries)
{
    if (!m_annotDict)
        m_annotDict = std::make_shared<KVPDFObjectDictionary>();
    m_annotDict->setValue(std::move(entries));
}

QRectF KVPDFAnnotation::dictionaryRect() const
{
    if (!m_annotDict)
        return QRectF();
    try {
        return KVPDFPage::getPDFRectFromArray(m_annotDict->resolvedObjectForKey("Rect"));
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("Annotation Rect unreadable: %1").arg(QString::fromStdString(failure.reason())));
        return QRectF();
    }
}

void KVPDFAnnotation::writeRect()
{
    Entries values = entries();
    bool replaced = false;
    for (auto &entry : values)
        if (entry.first == "Rect") {
            entry.second = arrayForRect(rect());
            replaced = true;
        }
    if (!replaced)
        values.emplace_back("Rect", arrayForRect(rect()));
    storeEntries(std::move(values));
}

void KVPDFAnnotation::setLocation(QPointF location)
{
    carryDictionaryPointsTo(QRectF(location, size()));
    KVPDFImprint::setLocation(location);
    writeRect();
}

void KVPDFAnnotation::setSize(QSizeF size)
{
    carryDictionaryPointsTo(QRectF(location(), size));
    KVPDFImprint::setSize(size);
    writeRect();
}

void KVPDFAnnotation::carryDictionaryPointsTo(const QRectF &rect)
{
    if (m_pointsStayPut || !m_annotDict || !dictionaryPointsFollowRect())
        return;
    const QRectF from = this->rect();
    if (from == rect)
        return;
    // A side of no length is moved, not scaled.
    const double sx = from.width() != 0 ? rect.width() / from.width() : 1.0;
    const double sy = from.height() != 0 ? rect.height() / from.height() : 1.0;
    mapDictionaryPoints(QTransform::fromTranslate(-from.x(), -from.y()) * QTransform::fromScale(sx, sy)
                        * QTransform::fromTranslate(rect.x(), rect.y()));
}

bool KVPDFAnnotation::flag(int n) const
{
    if (!m_annotDict || n < 1 || n > 32)
        return false;
    return (m_annotDict->integerForKey("F", 0) >> (n - 1)) & 1;
}

void KVPDFAnnotation::setFlag(int n, bool value)
{
    if (n < 1 || n > 32 || flag(n) == value)
        return;
    const int64_t flags = (m_annotDict ? m_annotDict->integerForKey("F", 0) : 0) ^ (int64_t(1) << (n - 1));
    Entries values = entries();
    bool replaced = false;
    for (auto &entry : values)
        if (entry.first == "F") {
            entry.second = KVPDFObjectInteger::integerWithLongLong(flags);
            replaced = true;
        }
    if (!replaced)
        values.emplace_back("F", KVPDFObjectInteger::integerWithLongLong(flags));
    storeEntries(std::move(values));
}

std::vector<KVPDFObjectPtr> KVPDFAnnotation::subobjects(KVPDFVisitedSet &visited)
{
    return m_annotDict ? m_annotDict->subobjects(visited) : std::vector<KVPDFObjectPtr>();
}

void KVPDFAnnotation::copyAnnotationInto(KVPDFAnnotation &target) const
{
    copyImprintInto(target);
    if (m_annotDict) {
        auto dictionary = kv_cast<KVPDFObjectDictionary>(m_annotDict->copy());
        // A new object when written. The copy keeps its document so the references it holds
        // still resolve; number 0 is what marks it as new.
        dictionary->setObjectNumber(0);
        dictionary->setGeneration(0);
        target.m_annotDict = dictionary;
        // The copy may outlive every other owner of that document.
        if (KVPDFDocument *document = kvpdf::documentOf(*dictionary))
            target.m_heldDocument = document->weak_from_this().lock();
    }
    target.m_page = m_page;
    target.m_oldDict = m_oldDict;
    target.m_originalObjectNumber = m_originalObjectNumber;
}

bool KVPDFAnnotation::importInto(KVPDFImport &import)
{
    if (!m_annotDict || !import.isForeign(*m_annotDict))
        return false;
    const KVPDFObjectContext *source = m_annotDict->context();
    const bool numbered = m_annotDict->objectNumber() != 0;
    auto dictionary = kv_cast<KVPDFObjectDictionary>(import.add(m_annotDict));
    if (!dictionary)
        return false;
    m_annotDict = dictionary;
    // A copy's pop-up names the dictionary it was copied from as its Parent.
    if (!numbered && m_originalObjectNumber != 0)
        import.alias(source, m_originalObjectNumber, m_annotDict);
    // Taken after the dictionary, so they never stand for its number; they may reach objects
    // of the source too.
    if (auto copy = kv_cast<KVPDFObjectDictionary>(import.addCopy(m_oldDict)))
        m_oldDict = copy;
    if (auto copy = kv_cast<KVPDFObjectDictionary>(import.addCopy(m_appearance)))
        m_appearance = copy;
    return true;
}

std::shared_ptr<KVPDFDocument> KVPDFAnnotation::attachToPage(KVPDFPage &page)
{
    m_page = page.weak_from_this();
    KVPDFDocument *target = page.document();
    if (!target)
        return nullptr;
    KVPDFDocument *own = m_annotDict ? kvpdf::documentOf(*m_annotDict) : nullptr;
    if (own && own != target) {
        // Holding the source would tie the two documents together once a page or annotation
        // of the target is put into the source: the annotation's objects become the target's.
        KVPDFImport import(*target);
        if (importInto(import)) {
            import.finish();
            own = target;
        }
    }
    if (own != target && m_heldDocument.get() != target)
        return nullptr;
    return std::move(m_heldDocument);
}

void KVPDFAnnotation::detachFromPage()
{
    if (!m_heldDocument && m_annotDict)
        if (KVPDFDocument *document = kvpdf::documentOf(*m_annotDict))
            m_heldDocument = document->weak_from_this().lock();
}

std::shared_ptr<KVPDFImprint> KVPDFAnnotation::copy() const
{
    std::shared_ptr<KVPDFAnnotation> annotation(new KVPDFAnnotation());
    copyAnnotationInto(*annotation);
    return annotation;
}

std::shared_ptr<KVPDFObjectArray> KVPDFAnnotation::arrayFromColor(const KVColor &color)
{
    std::vector<KVPDFObjectPtr> components;
    for (float value : color.components())
        components.push_back(KVPDFObjectReal::realWithFloat(value));
    return KVPDFObjectArray::arrayWithArray(std::move(components));
}

std::optional<KVColor> KVPDFAnnotation::colorFromArray(const KVPDFObjectPtr &object)
{
    auto array = kv_cast<KVPDFObjectArray>(resolved(object));
    if (!array)
        return std::nullopt;
    auto component = [&array](size_t i) { return float(unit(finiteNumber(array->resolvedObjectAtIndex(i)))); };
    switch (array->count()) {
    case 0:
    case 2: return std::nullopt;
    case 1: return KVColor::gray(component(0));
    case 3: return KVColor::rgb(component(0), component(1), component(2));
    default: return KVColor::cmyk(component(0), component(1), component(2), component(3));
    }
}

QByteArray KVPDFAnnotation::stringFromColor(const KVColor &color, bool stroke)
{
    QByteArray out;
    for (float value : color.components()) {
        out.append(kvpdf::operandText(double(value)));
        out.append(' ');
    }
    switch (color.space()) {
    case KVColor::Space::Gray: return out + (stroke ? "G" : "g");
    case KVColor::Space::RGB: return out + (stroke ? "RG" : "rg");
    case KVColor::Space::CMYK: return out + (stroke ? "K" : "k");
    case KVColor::Space::Invalid: break;
    }
    return QByteArray();
}

QByteArray KVPDFAnnotation::stringFromColor(const std::optional<KVColor> &stroke, const std::optional<KVColor> &fill)
{
    QByteArray out = stroke ? stringFromColor(*stroke, true) : QByteArray();
    if (fill)
        out += ' ' + stringFromColor(*fill, false);
    return out;
}

std::shared_ptr<KVPDFObjectArray> KVPDFAnnotation::arrayForRect(const QRectF &rect)
{
    return KVPDFObjectArray::arrayWithArray({KVPDFObjectReal::realWithFloat(float(rect.x())),
                                             KVPDFObjectReal::realWithFloat(float(rect.y())),
                                             KVPDFObjectReal::realWithFloat(float(rect.x() + rect.width())),
                                             KVPDFObjectReal::realWithFloat(float(rect.y() + rect.height()))});
}

QTransform KVPDFAnnotation::transformForArray(const KVPDFObjectPtr &object)
{
    auto array = kv_cast<KVPDFObjectArray>(resolved(object));
    if (!array || array->count() < 6)
        return QTransform();
    double v[6];
    for (size_t i = 0; i < 6; ++i)
        v[i] = finiteNumber(array->resolvedObjectAtIndex(i));
    return QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
}

std::optional<QTransform> KVPDFAnnotation::usableFormMatrix(const KVPDFObjectPtr &array, const QRectF &box)
{
    if (!kv_cast<KVPDFObjectArray>(resolved(array)))
        return std::nullopt;
    const QTransform matrix = transformForArray(array);
    if (!matrix.isInvertible())
        return std::nullopt;
    const QRectF shown = matrix.mapRect(box);
    for (double value : {shown.left(), shown.top(), shown.right(), shown.bottom()})
        if (!std::isfinite(float(value)))
            return std::nullopt;
    return matrix;
}

QTransform KVPDFAnnotation::quarterTurnOf(const QTransform &t)
{
    return QTransform(std::round(t.m11()), std::round(t.m12()), std::round(t.m21()), std::round(t.m22()), 0, 0);
}

QRectF KVPDFAnnotation::uprightMapped(const QRectF &rect, const QTransform &transform)
{
    const QPointF hook = transform.map(QPointF(rect.left(), rect.bottom()));
    return QRectF(hook.x(), hook.y() - rect.height(), rect.width(), rect.height());
}

std::shared_ptr<KVPDFObjectArray> KVPDFAnnotation::arrayForTransform(const QTransform &t)
{
    std::vector<KVPDFObjectPtr> numbers;
    for (double value : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
        numbers.push_back(KVPDFObjectReal::realWithFloat(float(value)));
    return KVPDFObjectArray::arrayWithArray(std::move(numbers));
}
