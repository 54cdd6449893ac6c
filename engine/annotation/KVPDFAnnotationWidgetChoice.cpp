#include "KVPDFAnnotationWidgetChoice.h"

#include "KVColor.h"
#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFFieldAppearance.h"
#include "KVPDFFont.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFOperandText.h"
#include "KVPDFPage.h"
#include "KVSystemFont.h"
#include "KVPDFValueHelpers.h"

#include <cmath>
#include <unordered_set>

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;
using Entries = std::vector<std::pair<QByteArray, KVPDFObjectPtr>>;

KVPDFObjectPtr choiceEntry(const KVPDFObjectPtr &dictionary, QByteArrayView key)
{
    return kvReadableEntry(dictionary, key, u"Choice field");
}

using kvpdf::textOf;

// An element of Opt or of a pair in it, resolved when it is a reference.
KVPDFObjectPtr optionElement(const std::shared_ptr<KVPDFObjectArray> &array, size_t index)
{
    // A FolivoException is caught per element, so one unreadable reference costs one option or
    // index and not the whole field.
    try {
        return array->resolvedObjectAtIndex(index);
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("Choice field option unreadable: %1").arg(QString::fromStdString(failure.reason())));
        return nullptr;
    }
}
}

// The starting point for choice() and copy(), which fill in the rest.
KVPDFAnnotationWidgetChoice::KVPDFAnnotationWidgetChoice()
{
    storeEntries({
        {"Type", KVPDFObjectName::nameWithBytes("Annot")},
        {"Subtype", KVPDFObjectName::nameWithBytes("Widget")},
    });
    setFieldType("Ch");
}

// Selection and top index are checked against the options, so Opt has to be read first. Members
// are set directly and not through the setters: no callback runs, and m_selectionSet is not
// raised, which lets makeField() keep a loaded V.
KVPDFAnnotationWidgetChoice::KVPDFAnnotationWidgetChoice(const Dictionary &dictionary, KVPDFPage *page)
    : KVPDFAnnotationWidget(dictionary, page)
{
    if (!annotDict())
        return;
    if (auto opt = kv_cast<KVPDFObjectArray>(inherited("Opt"))) {
        for (size_t i = 0; i < opt->count(); ++i) {
            KVPDFObjectPtr entry = optionElement(opt, i);
            if (entry && entry->objectType() == KVPDFObject::TypeString) {
                // An empty value marks an option that exports its display text; the lookups and
                // makeField() rely on this.
                m_options.push_back({textOf(entry), QString()});
            } else if (auto pair = kv_cast<KVPDFObjectArray>(entry)) {
                // [export text, display text]
                const QString value = pair->count() > 0 ? textOf(optionElement(pair, 0)) : QString();
                // [(us) (United States)] gives the name "United States" and the value "us"; a pair
                // holding just (us) uses "us" for both.
                const QString name = pair->count() > 1 ? textOf(optionElement(pair, 1)) : value;
                m_options.push_back({name, value});
            } else {
                kvLog(QStringLiteral("Unexpected option type for choice widget"));
            }
        }
    }
    // An index out of range on either side becomes the last option: with three options, both 7 and
    // -1 give 2. The check for an empty list keeps size() - 1 from wrapping around.
    if (KVPDFObjectPtr ti = inherited("TI"); ti && ti->objectType() == KVPDFObject::TypeInteger && !m_options.empty()) {
        const int64_t index = ti->longLongValue();
        m_topIndex = index < 0 || uint64_t(index) >= m_options.size() ? m_options.size() - 1 : uint64_t(index);
    }
    if (auto selected = kv_cast<KVPDFObjectArray>(inherited("I")))
        for (size_t i = 0; i < selected->count(); ++i) {
            KVPDFObjectPtr index = optionElement(selected, i);
            // An index past the options would select nothing a save could write.
            if (index && index->objectType() == KVPDFObject::TypeInteger && index->longLongValue() >= 0
                && uint64_t(index->longLongValue()) < m_options.size())
                m_selection.insert(size_t(index->longLongValue()));
        }
    // From here on the members hold these three. A TI left behind could outlive a change, because
    // makeField() writes none for a top index of 0. Only the widget's own entries are dropped;
    // those of its ancestors stay.
    Entries kept = entries();
    std::erase_if(kept, [](const auto &entry) { return entry.first == "TI" || entry.first == "I" || entry.first == "Opt"; });
    storeEntries(std::move(kept));
}

KVPDFAnnotationWidgetChoice::~KVPDFAnnotationWidgetChoice() = default;

// Without isCombo no flag is set, which makes the field a list box. It has no options until
// setOptions() is called, and setSelection() drops every index until then.
std::shared_ptr<KVPDFAnnotationWidgetChoice> KVPDFAnnotationWidgetChoice::choice(const QString &name, bool isCombo, KVPDFPage *page)
{
    std::shared_ptr<KVPDFAnnotationWidgetChoice> field(new KVPDFAnnotationWidgetChoice());
    if (page)
        field->setPage(page->weak_from_this());
    if (isCombo)
        field->setFieldFlags(ChoiceCombo);
    field->setFieldName(name);
    return field;
}

// The nearest entry wins: the widget's own, then its parent's, and so on upwards. Null when nobody
// in the chain has the key.
KVPDFObjectPtr KVPDFAnnotationWidgetChoice::inherited(QByteArrayView key) const
{
    if (KVPDFObjectPtr own = choiceEntry(annotDict(), key))
        return own;
    // The widget's own Parent link is gone once loaded; parent() is the one it had.
    std::unordered_set<const KVPDFObject *> seen{annotDict().get()};
    Dictionary ancestor = parent();
    // Two guards end a chain that loops. A dictionary already visited stops the walk, as when A's
    // Parent is B and B's Parent is A, and kMaxAncestors bounds it in any case.
    for (int depth = 0; ancestor && depth < kMaxAncestors && seen.insert(ancestor.get()).second; ++depth) {
        if (KVPDFObjectPtr found = choiceEntry(ancestor, key))
            return found;
        ancestor = kv_cast<KVPDFObjectDictionary>(choiceEntry(ancestor, "Parent"));
    }
    return nullptr;
}

// ---- Options and selection ---------------------------------------------------------------

void KVPDFAnnotationWidgetChoice::setMultiSelect(bool multi)
{
    const bool was = multiSelect();
    setFieldFlag(ChoiceMultiSelect, multi);
    // A field that loses multiple selection keeps its lowest index, since the set is ordered: {2,
    // 5, 7} becomes {2}. A selection of one or none is left alone, and no selection callback runs.
    if (was && !multi && m_selection.size() > 1)
        setSelection({*m_selection.begin()});
}

// Selected indexes stay as they are even if another option now stands at that place. The new list
// must be stored first because setSelection() filters against it. When the selection shrinks, its
// callback runs before the one for the options, and both see the new list.
void KVPDFAnnotationWidgetChoice::setOptions(std::vector<Option> options)
{
    m_options = std::move(options);
    // The last element of the ordered set is the largest index, so one comparison tells whether
    // anything needs trimming. With three options left, {1, 4} becomes {1}.
    if (!m_selection.empty() && *m_selection.rbegin() >= m_options.size()) {
        std::set<size_t> kept;
        for (size_t index : m_selection)
            if (index < m_options.size())
                kept.insert(index);
        setSelection(std::move(kept));
    }
    if (m_optionsChanged)
        m_optionsChanged();
}

// Indexes past the options are dropped silently. The callback runs even if the selection ends up
// unchanged. The number of indexes is not checked against multiSelect(), so that is up to the
// caller.
void KVPDFAnnotationWidgetChoice::setSelection(std::set<size_t> selection)
{
    std::erase_if(selection, [&](size_t index) { return index >= m_options.size(); });
    m_selection = std::move(selection);
    m_selectionSet = true;
    if (m_selectionChanged)
        m_selectionChanged();
}

// The index is signed so that the -1 of exportIndexForValue() can be passed straight in; it gives
// a null string.
QString KVPDFAnnotationWidgetChoice::exportValueForIndex(int64_t index) const
{
    if (index < 0 || uint64_t(index) >= m_options.size())
        return QString();
    const Option &option = m_options[size_t(index)];
    return option.value.isEmpty() ? option.name : option.value;
}

int64_t KVPDFAnnotationWidgetChoice::exportIndexForValue(const QString &value) const
{
    // Searches from the end, so of several options with the same export value the last one wins:
    // for a, b, a the value "a" gives 2. The test compares before it decrements, which reaches
    // index 0 and stops at once on an empty list.
    for (size_t i = m_options.size(); i-- > 0;) {
        const Option &option = m_options[i];
        if (option.value == value || (option.value.isEmpty() && option.name == value))
            return int64_t(i);
    }
    return -1;
}

QString KVPDFAnnotationWidgetChoice::exportValueForTitle(const QString &title) const
{
    // Here the first match wins, the opposite of exportIndexForValue().
    for (const Option &option : m_options)
        if (option.name == title)
            return option.value.isEmpty() ? option.name : option.value;
    return QString();
}

QString KVPDFAnnotationWidgetChoice::objectValueForItemAtIndex(size_t index) const
{
    return index < m_options.size() ? m_options[index].name : QString();
}

// The text is not looked up in the options and the selection does not change. Appearance and
// resources are cleared because they were drawn for the former value; a later update() installs
// new ones.
void KVPDFAnnotationWidgetChoice::setExportValue(const QString &text)
{
    m_exportValue = text;
    auto string = KVPDFObjectString::stringWithString(text);
    if (annotDict())
        string->setContext(annotDict()->context());
    setValue(string);
    setAppearance(nullptr);
    setResources(nullptr);
}

// ---- Appearance --------------------------------------------------------------------------

void KVPDFAnnotationWidgetChoice::setDefaultAppearanceFont(const QString &fontName, double size)
{
    // A size that is zero, negative or not finite is written to DA as 0, which PDF reads as
    // automatic sizing. The 12 serves just to look up the font.
    const bool sized = std::isfinite(size) && size > 0;
    const std::shared_ptr<KVSystemFont> font = KVSystemFont::fontWithName(fontName, sized ? size : 12.0);
    const QByteArray resource = KVPDFFont::abbreviatedNameForFont(*font)->bytes();
    auto da = KVPDFObjectString::stringWithData('/' + resource + ' ' + kvpdf::operandText(sized ? size : 0.0) + " Tf 0 g");
    if (annotDict())
        da->setContext(annotDict()->context());
    writeEntry("DA", da);

    const QString name = QString::fromLatin1(resource);
    // The font is filed under the very name that DA passes to Tf; with different names the
    // operator would not find it.
    auto fonts = KVPDFObjectDictionary::dictionaryWithDictionary(
        {{resource, KVPDFObjectReference::referenceWithObject(KVPDFFont::fontWithName(name, KVPDFFont::regularName(name)))}});
    m_fontResources = KVPDFObjectDictionary::dictionaryWithDictionary({{"Font", fonts}});
}

// Both failures return before anything is changed, so the present appearance, m_subs and
// m_updatedOnce keep their state.
bool KVPDFAnnotationWidgetChoice::update()
{
    const std::shared_ptr<KVPDFDocument> &rendering = document();
    if (!rendering) {
        kvLog(QStringLiteral("Choice field %1 has no rendering; its appearance stays").arg(fieldName()));
        return false;
    }
    std::optional<kvpdf::fieldappearance::Rendering> read = kvpdf::fieldappearance::fromRendering(*rendering, "FVFont");
    if (!read) {
        kvLog(QStringLiteral("Choice field %1: the rendering cannot be read; its appearance stays").arg(fieldName()));
        return false;
    }
    installPlacedAppearance(*read);
    m_subs = read->subobjects;
    m_updatedOnce = true;
    return true;
}

// ---- Saving and copies -------------------------------------------------------------------

std::shared_ptr<KVPDFObjectDictionary> KVPDFAnnotationWidgetChoice::makeField() const
{
    Dictionary field = KVPDFAnnotationWidget::makeField();
    KVPDFObjectContext *context = annotDict() ? annotDict()->context() : nullptr;
    auto text = [&](const QString &value) {
        auto string = KVPDFObjectString::stringWithString(value);
        string->setContext(context);
        return string;
    };
    std::vector<KVPDFObjectPtr> opt;
    std::vector<KVPDFObjectPtr> selected;
    for (size_t i = 0; i < m_options.size(); ++i) {
        // A pair is written as export text, then display text, the order the constructor reads, so
        // options survive a save and reload.
        const Option &option = m_options[i];
        if (option.value.isEmpty())
            opt.push_back(text(option.name));
        else
            opt.push_back(KVPDFObjectArray::arrayWithArray({text(option.value), text(option.name)}));
        if (m_selection.count(i))
            selected.push_back(text(option.value.isEmpty() ? option.name : option.value));
    }
    field->setObject("Opt", KVPDFObjectReference::referenceWithObject(KVPDFObjectArray::arrayWithArray(std::move(opt))));
    // TI defaults to 0 in PDF, so a top index of 0 needs no entry.
    if (m_topIndex)
        field->setObject("TI", KVPDFObjectInteger::integerWithLongLong(int64_t(m_topIndex)));
    if (combo()) {
        field->removeObjectForKey("I");
    } else {
        // The set yields the indexes in ascending order, as PDF requires for I. With nothing
        // selected an empty array is written.
        std::vector<KVPDFObjectPtr> indexes;
        for (size_t index : m_selection)
            indexes.push_back(KVPDFObjectInteger::integerWithLongLong(int64_t(index)));
        field->setObject("I", KVPDFObjectArray::arrayWithArray(std::move(indexes)));
    }
    field->setObject("FT", KVPDFObjectName::nameWithBytes("Ch"));
    if (!combo() && (m_selectionSet || !value())) {
        // Nothing selected: a field that had a value is cleared; one that never had one gets none,
        // so saving an untouched form leaves it as it was.
        if (selected.empty() && value())
            field->setObject("V", text(QString()));
        else if (selected.empty())
            field->removeObjectForKey("V");
        else if (selected.size() == 1)
            field->setObject("V", selected.front());
        else
            field->setObject("V", KVPDFObjectArray::arrayWithArray(std::move(selected)));
    }
    return field;
}

// No colour and an invalid colour are treated alike: both pass null for BG.
void KVPDFAnnotationWidgetChoice::setFillColor(const std::optional<KVColor> &color)
{
    writeMKEntry("BG", color && color->isValid() ? kvpdf::fieldappearance::rgbArray(*color) : nullptr);
}

// Members are copied directly, since setSelection() would raise m_selectionSet and make the copy's
// makeField() rewrite a V that the original keeps. The callbacks, m_subs and m_updatedOnce are not
// copied here, so a listener has to be attached to the copy separately.
std::shared_ptr<KVPDFImprint> KVPDFAnnotationWidgetChoice::copy() const
{
    std::shared_ptr<KVPDFAnnotationWidgetChoice> field(new KVPDFAnnotationWidgetChoice());
    copyWidgetInto(*field);
    field->m_options = m_options;
    field->m_selection = m_selection;
    field->m_topIndex = m_topIndex;
    field->m_exportValue = m_exportValue;
    field->m_selectionSet = m_selectionSet;
    field->m_fontResources = m_fontResources;
    return field;
}
