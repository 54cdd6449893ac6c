// The form's fields in a full rewrite. Widgets the engine models keep their field-level
// entries in their own members once read (KVPDFFormField); a save gathers them by name and
// writes each name's field again, in the place of the field it was read from.
#include "KVPDFDocument.h"

#include "KVPDFAnnotation.h"
#include "KVPDFExceptions.h"
#include "KVPDFFormField.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectReference.h"
#include "KVPDFPage.h"
#include "KVPDFReferenceTranslator.h"
#include "KVPDFWriteState.h"
#include "KVPDFValueHelpers.h"

#include <QHash>

#include <unordered_map>
#include <unordered_set>

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;

using kvpdf::referenceTo;

// The keys makeField writes, and the links the grouping sets itself.
bool isFieldKey(const QByteArray &key)
{
    static const QByteArray keys[] = {"T", "FT", "V", "DV", "TU", "Ff", "Parent", "Kids"};
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// The entries of a field dictionary the engine does not model (AA, DA, DR, MaxLen, Opt, TM,
// Q ...), as copies to write.
std::vector<KVPDFObjectDictionary::Entry> unmodelledEntries(const Dictionary &field)
{
    std::vector<KVPDFObjectDictionary::Entry> entries;
    if (!field)
        return entries;
    try {
        KVPDFReferenceTranslator::settleStrings(field);
        for (const auto &[key, value] : field->value())
            if (value && !isFieldKey(key)) {
                KVPDFObjectPtr copy = value->copy();
                copy->setContainer({});
                entries.emplace_back(key, copy);
            }
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("Entries of a field could not be copied: %1").arg(QString::fromStdString(failure.reason())));
    }
    return entries;
}

// Which object a dictionary is: its (document, number) when it has one, so that an object read
// again since (a refresh re-reads the table) is the same one; else its address.
using Identity = std::pair<const void *, uint64_t>;
struct IdentityHash {
    size_t operator()(const Identity &identity) const
    {
        return std::hash<const void *>()(identity.first) ^ (std::hash<uint64_t>()(identity.second) << 1);
    }
};
Identity identityOf(const KVPDFObject &object)
{
    if (object.objectNumber() != 0 && object.context())
        return {object.context(), object.objectNumber()};
    return {&object, 0};
}
using IdentityMap = std::unordered_map<Identity, size_t, IdentityHash>;
using IdentitySet = std::unordered_set<Identity, IdentityHash>;

struct Member {
    std::shared_ptr<KVPDFAnnotation> annotation;
    const KVPDFFormField *field = nullptr;
    size_t page = 0;
    Dictionary copy;
};

// The kids a rebuilt field keeps of the field it was read from: those that are no widget of
// another name (widgets on pages whose annotations were not read, kids on no page).
std::vector<KVPDFObjectPtr> keptKids(const Dictionary &source, size_t group, const IdentityMap &groupOf, IdentitySet &listed)
{
    std::vector<KVPDFObjectPtr> kids;
    auto array = kv_cast<KVPDFObjectArray>(KVPDFReferenceTranslator::readableValue(source->objectForKey("Kids"), true));
    for (size_t i = 0; array && i < array->count(); ++i) {
        KVPDFObjectPtr kid = KVPDFReferenceTranslator::readableValue(array->objectAtIndex(i), true);
        if (!kid || kid->objectType() != KVPDFObject::TypeDictionary || !listed.insert(identityOf(*kid)).second)
            continue;
        auto found = groupOf.find(identityOf(*kid));
        if (found != groupOf.end() && found->second != group)
            continue;
        kids.push_back(referenceTo(kid));
    }
    return kids;
}

// Whether `annotation`, a widget that is its own field and did not hold `key`, may go on without
// it although its field now has `value`: the value is 0, which a reader takes for a key that no
// field above and not the form sets. A field saved untouched then keeps its dictionary as it was
// read, without a Q 0 or an Ff 0 it never had.
bool zeroGoesWithout(const KVPDFAnnotation &annotation, const QByteArray &key, const KVPDFObjectPtr &value)
{
    // Only these two: a zero value (V 0, DV 0) is the field's content and is always written.
    if (key != "Q" && key != "Ff")
        return false;
    const Dictionary &widget = annotation.annotDict();
    if (!widget || !value || value->objectType() != KVPDFObject::TypeInteger || value->longLongValue() != 0)
        return false;
    // The widget takes its field entries out of its dictionary once read (Parent too); it tells
    // whether Ff was one, and which field it stays under.
    auto *read = dynamic_cast<const KVPDFFormField *>(&annotation);
    if (widget->objectForKey(key) || (key == "Ff" && (!read || read->flagsWereRead())))
        return false;
    std::unordered_set<const KVPDFObject *> seen{widget.get()};
    Dictionary above = read ? read->fieldAncestor() : nullptr;
    for (int depth = 0; above && depth < 64 && seen.insert(above.get()).second; ++depth) {
        if (above->objectForKey(key))
            return false;
        above = kv_cast<KVPDFObjectDictionary>(kvReadableEntry(above, "Parent", u"Field"));
    }
    KVPDFDocument *document = kvpdf::documentOf(*widget);
    const Dictionary form =
        document ? kv_cast<KVPDFObjectDictionary>(kvReadableEntry(document->rootObject(), "AcroForm", u"Catalog")) : nullptr;
    return !form || !form->objectForKey(key);
}
}

namespace {
// The Parent fields widgets were renamed away from, when no widget of theirs is left to rebuild
// them: written as read, they would keep the departed widgets as kids (a widget reached from two
// fields, and the old name still in the form). Each keeps only the kids no written widget is
// (kids on pages whose annotations were not read); a field left with none goes from the form.
void settleLeftFields(const std::vector<std::vector<Member>> &groups, const IdentityMap &groupOf, KVPDFWriteState &state)
{
    for (const auto &members : groups)
        for (const Member &member : members) {
            const Dictionary left = member.field->fieldLeft();
            if (!left || state.translation(*left))
                continue;
            IdentitySet listed;
            std::vector<KVPDFObjectPtr> kids = keptKids(left, groups.size(), groupOf, listed);
            auto field = std::make_shared<KVPDFObjectDictionary>();
            if (!kids.empty()) {
                field->setValue(unmodelledEntries(left));
                // Its own field entries stay: the kids still read their name and value from it.
                for (const char *key : {"T", "FT", "V", "DV", "TU", "Ff", "Parent"})
                    if (KVPDFObjectPtr value = left->objectForKey(key)) {
                        KVPDFObjectPtr copy = value->copy();
                        copy->setContainer({});
                        field->setObject(key, copy);
                    }
                field->setObject("Kids", KVPDFObjectArray::arrayWithArray(std::move(kids)));
                state.addObject(field);
            } else {
                // Never written: the form's lists drop what stands for it.
                state.fieldReplacements[field.get()] = nullptr;
            }
            state.translate(left, field);
        }
}
} // namespace

void KVPDFDocument::writeFields(const std::vector<std::shared_ptr<KVPDFPage>> &pages, KVPDFWriteState &state)
{
    // Widgets by name, in page order; a widget without a name is a field of its own.
    std::vector<std::vector<Member>> groups;
    QHash<QString, size_t> byName;
    IdentityMap groupOf;
    for (size_t i = 0; i < pages.size() && i < state.pageList.size(); ++i) {
        if (!pages[i]->processedAnnotations())
            continue;
        for (const auto &annotation : pages[i]->annotationImprints()) {
            auto *field = dynamic_cast<const KVPDFFormField *>(annotation.get());
            const Dictionary &dictionary = annotation->annotDict();
            if (!field || !dictionary || groupOf.count(identityOf(*dictionary)))
                continue;
            const QString name = field->fieldName();
            size_t group = groups.size();
            if (!name.isNull()) {
                auto known = byName.constFind(name);
                if (known != byName.constEnd())
                    group = *known;
                else
                    byName.insert(name, group);
            }
            if (group == groups.size())
                groups.emplace_back();
            groups[group].push_back({annotation, field, i, nullptr});
            groupOf.emplace(identityOf(*dictionary), group);
        }
    }
    if (groups.empty())
        return;
    state.fieldsRebuilt = true;

    // Every widget's copy is made now, finished as its page would finish it, so that whatever
    // reaches it first (its page, its field, another field's kids) finds it whole.
    for (auto &members : groups)
        for (Member &member : members) {
            const Dictionary &original = member.annotation->annotDict();
            KVPDFReferenceTranslator::settleStrings(original);
            member.copy = kv_cast<KVPDFObjectDictionary>(original->copy());
            member.copy->setContainer({});
            state.translate(original, member.copy);
            state.addObject(member.copy);
            finishAnnotationCopy(*member.annotation, member.copy, state.pageList[member.page]);
        }

    for (size_t g = 0; g < groups.size(); ++g) {
        std::vector<Member> &members = groups[g];
        const Member &primary = members.front();
        const Dictionary entries = primary.field->makeField();
        Dictionary source;
        for (const Member &member : members)
            if ((source = member.field->fieldSource()))
                break;
        const bool ownSource = source && source == primary.annotation->annotDict();
        // A widget that was a field of its own and now shares its name with others is no
        // parent to them: its widget entries (Rect, AP ...) would make the new field a widget.
        const bool parentSource =
            source && std::none_of(members.begin(), members.end(), [&source](const Member &member) {
                return member.annotation->annotDict() == source;
            });

        // A lone widget takes the field's entries itself when it was one dictionary with its
        // field already, and when it is a new text field. A field read from a Parent stays one:
        // folded into its widget, the entries it holds for readers that look at the field
        // (TU, TM, AA) would move to where they read otherwise.
        if (members.size() == 1 && (ownSource || (!source && entries->nameForKey("FT") == "Tx"))) {
            const Dictionary &copy = primary.copy;
            for (const auto &[key, value] : entries->value())
                if (!zeroGoesWithout(*primary.annotation, key, value))
                    copy->setObject(key, value);
            if (!copy->objectForKey("Parent"))
                state.collectedFields.push_back(copy);
            continue;
        }

        IdentitySet listed;
        std::vector<KVPDFObjectPtr> kids;
        if (parentSource)
            kids = keptKids(source, g, groupOf, listed);
        auto field = std::make_shared<KVPDFObjectDictionary>();
        if (parentSource)
            field->setValue(unmodelledEntries(source));
        for (const auto &[key, value] : entries->value())
            field->setObject(key, value);
        for (const Member &member : members)
            if (listed.insert(identityOf(*member.annotation->annotDict())).second)
                kids.push_back(referenceTo(member.copy));
        field->setObject("Kids", KVPDFObjectArray::arrayWithArray(std::move(kids)));
        state.addObject(field);
        for (const Member &member : members) {
            member.copy->setObject("Parent", referenceTo(field));
            // What the form named as a field now stands for the shared one: a Parent field by
            // translation, a widget that was its own field (now a kid) through the form's lists.
            const Dictionary memberSource = member.field->fieldSource();
            if (memberSource == member.annotation->annotDict())
                state.fieldReplacements[member.copy.get()] = field;
            else if (memberSource && !state.translation(*memberSource))
                state.translate(memberSource, field);
        }
        if (!field->objectForKey("Parent"))
            state.collectedFields.push_back(field);
    }
    settleLeftFields(groups, groupOf, state);
}
