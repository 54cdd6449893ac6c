/*
 * Reads the form field behind a widget annotation into members and builds a new field dictionary
 * from them for writing. The constructor takes the value, default, tooltip, type, flags and full
 * dotted name from the field dictionary, which may be the widget's own or a separate one, then
 * strips those keys from the widget's entries; makeField() sets them again from the members.
 * Comparing m_fieldName with m_readName shows whether the widget was renamed away from a separate
 * field, and fieldSource(), fieldAncestor() and partialNameFor() depend on the answer. Changes to
 * MK and AP go straight into the widget's entries instead.
 */
#include "KVPDFAnnotationWidget.h"

#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFFieldAppearance.h"
#include "KVPDFLog.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectString.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <unordered_set>

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;

// A hostile file can make any read raise; a key that cannot be read counts as absent.
KVPDFObjectPtr fieldEntry(const Dictionary &dictionary, QByteArrayView key)
{
    return kvReadableEntry(dictionary, key, u"Field");
}

// A Parent that is absent, unreadable or no dictionary gives null, which ends the walks up the
// chain.
Dictionary parentOf(const Dictionary &dictionary) { return kv_cast<KVPDFObjectDictionary>(fieldEntry(dictionary, "Parent")); }

// The ancestors above `start` joined into a name prefix ("form.address."), walking the Parent
// chain from `start` on; a loop or an overlong chain ends the walk.
QString ancestorsPrefix(Dictionary start, const KVPDFObjectDictionary *field)
{
    QString prefix;
    // Starting with `field` in the set stops a chain that leads back to it before its own T is
    // added to its prefix.
    std::unordered_set<const KVPDFObjectDictionary *> seen{field};
    for (int depth = 0; start && depth < KVPDFAnnotationWidget::kMaxAncestors; ++depth) {
        if (!seen.insert(start.get()).second)
            break;
        // Going upwards, each name is put in front: T "address" gives "address.", then T "form"
        // above it gives "form.address.". An ancestor without T adds nothing, not even a dot.
        if (auto t = kv_cast<KVPDFObjectString>(fieldEntry(start, "T")))
            prefix.prepend(t->stringValue() + QLatin1Char('.'));
        start = parentOf(start);
    }
    return prefix;
}

// A value as the field keeps it: references followed, strings decrypted while the document's
// key for their object is at hand.
KVPDFObjectPtr fieldValue(const KVPDFObjectPtr &value)
{
    // The result is dropped on purpose; the call is made for the decryption alone, and the same
    // object is returned.
    if (auto string = kv_cast<KVPDFObjectString>(value))
        string->stringData();
    return value;
}

// What a field dictionary being written can hold of a value: an object of its own stays one
// (the writer copies it), a direct value is copied so the original keeps its container.
KVPDFObjectPtr writableValue(const KVPDFObjectPtr &value)
{
    // `value` must not be null; makeField() checks before calling.
    if (value->objectNumber() != 0 && !value->isDirect())
        return KVPDFObjectReference::referenceWithObject(value);
    return value->copy();
}

KVPDFObjectPtr fieldString(const QString &text, const Dictionary &document)
{
    auto string = KVPDFObjectString::stringWithString(text);
    if (document)
        string->setContext(document->context());
    return string;
}
}

QByteArray KVPDFAnnotationWidget::fieldTypeFor(const Dictionary &widget)
{
    auto type = kv_cast<KVPDFObjectName>(fieldEntry(fieldDictionaryFor(widget), "FT"));
    return type ? type->bytes() : QByteArray();
}

QString KVPDFAnnotationWidget::fieldNameFor(const Dictionary &widget)
{
    Dictionary field = fieldDictionaryFor(widget);
    auto t = kv_cast<KVPDFObjectString>(fieldEntry(field, "T"));
    // A field without a T of its own has no name, even when its ancestors have one.
    if (!t)
        return QString();
    return ancestorsPrefix(parentOf(field), field.get()) + t->stringValue();
}

KVPDFAnnotationWidget::KVPDFAnnotationWidget(const Dictionary &dictionary, KVPDFPage *page) : KVPDFAnnotation(dictionary, page)
{
    const Dictionary &widget = annotDict();
    if (!widget)
        return;
    // Parent is kept in a member because it is among the keys taken out of the entries below.
    m_parent = parentOf(widget);
    m_fieldDictionary = fieldDictionaryFor(widget);
    const Dictionary &field = m_fieldDictionary;

    setValue(fieldEntry(field, "V"));
    setDefaultValue(fieldEntry(field, "DV"));
    if (auto tooltip = kv_cast<KVPDFObjectString>(fieldEntry(field, "TU")))
        m_tooltip = tooltip->stringValue();
    if (auto type = kv_cast<KVPDFObjectName>(fieldEntry(field, "FT")))
        m_fieldType = type->bytes();

    // A Parent leading straight back to the field or the widget is dropped, as makeField() would
    // otherwise write the loop out again.
    m_fieldAncestor = parentOf(field);
    if (m_fieldAncestor.get() == field.get() || m_fieldAncestor.get() == widget.get())
        m_fieldAncestor = nullptr;
    m_ancestorPrefix = ancestorsPrefix(m_fieldAncestor, field.get());
    if (auto t = kv_cast<KVPDFObjectString>(fieldEntry(field, "T")))
        m_fieldName = m_ancestorPrefix + t->stringValue();
    // The name as read is the baseline that later renames are measured against.
    m_readName = m_fieldName;

    if (KVPDFObjectPtr flags = fieldEntry(field, "Ff"); flags && flags->objectType() == KVPDFObject::TypeInteger) {
        // The cast to unsigned is undone in makeField(), so a negative Ff survives: -1 is held as
        // 2^64 - 1 and written as -1.
        m_fieldFlags = uint64_t(flags->longLongValue());
        m_flagsRead = true;
    }

    // This comes after the reads above, which fill the members that replace these keys. DA and MK
    // are not in the list, since defaultAppearance() and the MK methods still look for them in the
    // widget.
    std::vector<std::pair<QByteArray, KVPDFObjectPtr>> kept = entries();
    std::erase_if(kept, [](const auto &entry) {
        // P stays: it is every annotation's link to its page, which the writer sets anyway.
        static const QByteArray fieldKeys[] = {"DV", "T", "FT", "V", "TU", "Ff", "Parent", "Kids"};
        return std::find(std::begin(fieldKeys), std::end(fieldKeys), entry.first) != std::end(fieldKeys);
    });
    storeEntries(std::move(kept));
}

KVPDFAnnotationWidget::~KVPDFAnnotationWidget() = default;

// Takes the full dotted name, ancestors included. m_readName stays as it was, so that fieldLeft()
// can notice the change.
void KVPDFAnnotationWidget::setFieldName(const QString &name)
{
    m_fieldName = name;
    setOldDict(nullptr);
}

std::shared_ptr<KVPDFObjectDictionary> KVPDFAnnotationWidget::fieldSource() const
{
    return fieldLeft() ? nullptr : m_fieldDictionary;
}

QString KVPDFAnnotationWidget::partialNameFor(const QString &name) const
{
    // A widget renamed away from the Parent field it was read from leaves its ancestors too.
    const bool leaves = m_fieldDictionary && m_fieldDictionary != annotDict() && name != m_readName;
    // With the prefix "form.address.", the name "form.address.city" gives "city". The whole name
    // is given for one outside the prefix, and for "form.address." itself, which would leave an
    // empty T. It is also given after leaving the field, when makeField() writes no Parent to
    // supply the rest.
    const bool below = !leaves && m_fieldAncestor && !m_ancestorPrefix.isEmpty() && name.startsWith(m_ancestorPrefix)
                       && name.size() > m_ancestorPrefix.size();
    return below ? name.mid(m_ancestorPrefix.size()) : name;
}

std::shared_ptr<KVPDFObjectDictionary> KVPDFAnnotationWidget::fieldLeft() const
{
    // Only a separate field dictionary can be left; one merged with the widget goes along with it
    // under the new name. Setting the name back to the one read undoes the leaving.
    if (m_fieldDictionary && m_fieldDictionary != annotDict() && m_fieldName != m_readName)
        return m_fieldDictionary;
    return nullptr;
}

std::shared_ptr<KVPDFObjectDictionary> KVPDFAnnotationWidget::fieldAncestor() const
{
    if (fieldLeft())
        return nullptr;
    return m_fieldAncestor;
}

void KVPDFAnnotationWidget::setValue(const KVPDFObjectPtr &value) { m_value = fieldValue(value); }

void KVPDFAnnotationWidget::setDefaultValue(const KVPDFObjectPtr &value) { m_defaultValue = fieldValue(value); }

std::optional<KVColor> KVPDFAnnotationWidget::fillColor() const
{
    auto mk = kv_cast<KVPDFObjectDictionary>(fieldEntry(annotDict(), "MK"));
    if (!mk)
        return std::nullopt;
    return colorFromArray(fieldEntry(mk, "BG"));
}

int KVPDFAnnotationWidget::appearanceTurn() const { return fieldReadingOf(annotDict()); }

void KVPDFAnnotationWidget::setAppearanceTurn(int turn)
{
    turn = kvpdf::fieldappearance::quarterTurn(turn);
    auto mk = kv_cast<KVPDFObjectDictionary>(fieldEntry(annotDict(), "MK"));
    const bool holdsR = mk && mk->objectForKey("R");
    // The bytes of an MK that already says so stay, and so does an MK without R at 0.
    if (turn == appearanceTurn() && (turn != 0 || !holdsR))
        return;
    // A turn of 0 is stored as no R at all, so an MK whose R already reads as 0 still gets here
    // and loses that key.
    writeMKEntry("R", turn == 0 ? nullptr : KVPDFObjectInteger::integerWithLongLong(turn));
}

void KVPDFAnnotationWidget::writeMKEntry(QByteArrayView key, const KVPDFObjectPtr &value)
{
    auto old = kv_cast<KVPDFObjectDictionary>(fieldEntry(annotDict(), "MK"));
    if (!old && !value)
        return;
    // The change is made on a copy, so an MK object that other widgets refer to is not altered
    // under them. Removing the last key leaves an empty MK.
    auto mk = old ? kv_cast<KVPDFObjectDictionary>(old->copy()) : std::make_shared<KVPDFObjectDictionary>();
    if (value)
        mk->setObject(key, value);
    else
        mk->removeObjectForKey(key);
    writeEntry("MK", mk);
}

void KVPDFAnnotationWidget::writeEntry(QByteArrayView key, const KVPDFObjectPtr &value)
{
    std::vector<std::pair<QByteArray, KVPDFObjectPtr>> values = entries();
    // The old entry goes first so that the key never stands twice in the list; a null value
    // therefore just removes it.
    std::erase_if(values, [&](const auto &entry) { return entry.first == key; });
    if (value)
        values.emplace_back(key.toByteArray(), value);
    storeEntries(std::move(values));
}

std::shared_ptr<KVPDFObjectDictionary> KVPDFAnnotationWidget::makeField() const
{
    auto field = std::make_shared<KVPDFObjectDictionary>();
    const Dictionary &own = annotDict();
    const Dictionary ancestor = fieldAncestor();
    // Null and empty differ here: a null name leaves T out, an empty one is written as an empty
    // string. The tooltip below follows the same rule.
    if (!m_fieldName.isNull())
        field->setObject("T", fieldString(partialNameFor(m_fieldName), own));
    field->setObject("Ff", KVPDFObjectInteger::integerWithLongLong(int64_t(m_fieldFlags)));
    if (m_defaultValue)
        field->setObject("DV", writableValue(m_defaultValue));
    // A button without a value is written as Off; other widget types then get no V.
    if (m_value)
        field->setObject("V", writableValue(m_value));
    else if (widgetType() == WidgetButton)
        field->setObject("V", KVPDFObjectName::nameWithBytes("Off"));
    if (!m_tooltip.isNull())
        field->setObject("TU", fieldString(m_tooltip, own));
    if (const QByteArray type = fieldType(); !type.isEmpty())
        field->setObject("FT", KVPDFObjectName::nameWithBytes(type));
    if (ancestor)
        field->setObject("Parent", KVPDFObjectReference::referenceWithObject(ancestor));
    return field;
}

void KVPDFAnnotationWidget::copyWidgetInto(KVPDFAnnotationWidget &target) const
{
    copyAnnotationInto(target);
    target.setTooltip(m_tooltip);
    target.setFieldFlags(m_fieldFlags);
    target.setFieldName(m_fieldName);
    // The copy shares the value objects with the source; makeField() later writes a reference or a
    // copy of them.
    target.setValue(m_value);
    target.setDefaultValue(m_defaultValue);
    target.setAppearance(appearance());
    target.setResources(m_resources);
    target.m_fieldType = m_fieldType;
    target.m_ancestorPrefix = m_ancestorPrefix;
    // fieldAncestor() is asked instead of the member, so a source that has left its field passes
    // no ancestor on. With m_readName set to the current name below, the copy starts out as not
    // renamed.
    target.m_fieldAncestor = fieldAncestor();
    target.m_readName = m_fieldName;
    target.m_parent = m_parent;
}

std::shared_ptr<KVPDFImprint> KVPDFAnnotationWidget::copy() const
{
    std::shared_ptr<KVPDFAnnotationWidget> widget(new KVPDFAnnotationWidget());
    copyWidgetInto(*widget);
    return widget;
}

void KVPDFAnnotationWidget::installPlacedAppearance(const kvpdf::fieldappearance::Rendering &rendering)
{
    std::shared_ptr<KVPDFObjectStream> stream =
        kvpdf::fieldappearance::placedForm(rendering, rect(), annotDict().get(), appearanceTurn());
    auto appearances = KVPDFObjectDictionary::dictionaryWithDictionary({{"N", KVPDFObjectReference::referenceWithObject(stream)}});
    std::vector<std::pair<QByteArray, KVPDFObjectPtr>> values = entries();
    // The reset runs before the new AP is appended, so it cannot affect it. Only N is given, which
    // viewers also use for the rollover and down looks.
    resetAppearance(values);
    values.emplace_back("AP", appearances);
    storeEntries(std::move(values));
    setAppearance(appearances);
}

QString KVPDFAnnotationWidget::defaultAppearance() const
{
    const Dictionary &widget = annotDict();
    // The nearest DA wins: the widget's, then its ancestors', then the AcroForm's. An empty string
    // counts as found and ends the search.
    if (auto own = kv_cast<KVPDFObjectString>(fieldEntry(widget, "DA")))
        return own->stringValue();
    // The widget's Parent chain: the field dictionary and the fields above it.
    std::unordered_set<const KVPDFObject *> seen{widget.get()};
    // The walk starts from parent() because the constructor took Parent out of the widget's
    // entries.
    Dictionary ancestor = parent();
    for (int depth = 0; ancestor && depth < kMaxAncestors && seen.insert(ancestor.get()).second; ++depth) {
        if (auto inherited = kv_cast<KVPDFObjectString>(fieldEntry(ancestor, "DA")))
            return inherited->stringValue();
        ancestor = parentOf(ancestor);
    }
    KVPDFDocument *document = widget ? kvpdf::documentOf(*widget) : nullptr;
    const auto form = document ? kv_cast<KVPDFObjectDictionary>(fieldEntry(document->rootObject(), "AcroForm")) : nullptr;
    if (auto text = kv_cast<KVPDFObjectString>(fieldEntry(form, "DA")))
        return text->stringValue();
    return QString();
}

double KVPDFAnnotationWidget::defaultAppearanceFontSize() const
{
    const QStringList words = defaultAppearance().split(QRegularExpression(QStringLiteral("[ \\t\\r\\n\\f]+")), Qt::SkipEmptyParts);
    const qsizetype tf = words.indexOf(QStringLiteral("Tf"));
    // The operand before the first Tf is the size: "/Helv 12 Tf 0 g" has Tf at index 2 and gives
    // 12. An index of -1 means no Tf, and 0 means one without operands.
    if (tf < 1)
        return 0;
    bool ok = false;
    const double size = words[tf - 1].toDouble(&ok);
    // 0 stands for no usable size, be it missing, negative, infinite or not a number, and also for
    // a DA that says 0, which in PDF asks for automatic sizing.
    return ok && std::isfinite(size) && size > 0 ? size : 0;
}
