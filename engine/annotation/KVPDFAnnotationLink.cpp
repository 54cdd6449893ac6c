/*
 * Reads a link's colour, border and target from its dictionary into fields and writes changes
 * back. The constructor runs readLink once; a setter then updates its field, edits a list of the
 * dictionary's entries with put and drop, and hands the whole list to storeEntries. m_linkType
 * tells whether the target is a page, a web address or a file, and so whether m_destinationPage or
 * m_destinationText holds it. fileBorder stands apart: it reads the dictionary afresh at each call
 * and leaves the fields alone.
 */
#include "KVPDFAnnotationLink.h"

#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFValueHelpers.h"

#include <QUrl>

#include <cmath>

namespace {
using Entries = std::vector<std::pair<QByteArray, KVPDFObjectPtr>>;

using kvpdf::resolved;

// Replaces the value in place when the key is there, so a key does not come to stand twice in the
// list and the order of the entries stays.
void put(Entries &entries, const QByteArray &key, const KVPDFObjectPtr &value)
{
    for (auto &entry : entries)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    entries.emplace_back(key, value);
}

void drop(Entries &entries, const QByteArray &key)
{
    std::erase_if(entries, [&key](const auto &entry) { return entry.first == key; });
}

std::shared_ptr<KVPDFObjectDictionary> newLinkDictionary()
{
    return KVPDFObjectDictionary::dictionaryWithDictionary(
        {{"Type", KVPDFObjectName::nameWithBytes("Annot")}, {"Subtype", KVPDFObjectName::nameWithBytes("Link")}});
}
} // namespace

KVPDFAnnotationLink::KVPDFAnnotationLink(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, KVPDFPage *page)
    : KVPDFAnnotation(dictionary, page)
{
    readLink();
}

KVColor KVPDFAnnotationLink::defaultLinkColor() { return KVColor::rgb(0.0f, 0.0f, 0.9f, 0.2f); }

// The dictionary's own document comes first, the page's second. The result is null when neither is
// known, and callers have to test for that.
KVPDFDocument *KVPDFAnnotationLink::linkDocument() const
{
    if (annotDict())
        if (KVPDFDocument *document = kvpdf::documentOf(*annotDict()))
            return document;
    std::shared_ptr<KVPDFPage> owner = page();
    return owner ? owner->document() : nullptr;
}

// Fills the fields without writing to the dictionary. An exception ends the reading but keeps what
// was read before it: a broken action still leaves the colour and the border width in place.
void KVPDFAnnotationLink::readLink()
{
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = annotDict();
    if (!dictionary)
        return;
    try {
        // The true marks an initial set: only the field changes. Without it, merely opening a link
        // would store entries again.
        if (std::optional<KVColor> color = colorFromArray(dictionary->objectForKey("C")))
            setColor(*color, true);
        if (auto border = kv_cast<KVPDFObjectArray>(resolved(dictionary->objectForKey("Border")))) {
            // The width is the third element: [0 0 2] gives 2, while an array of fewer than three
            // elements or a width that is not finite gives 1.
            KVPDFObjectPtr width = border->count() >= 3 ? border->resolvedObjectAtIndex(2) : nullptr;
            const float value = width ? width->realValue() : 1.0f;
            m_borderWidth = std::isfinite(value) ? value : 1.0f;
        }
        // Dest is looked at before A and ends the reading, so the action of a link that has both
        // is not read.
        if (KVPDFObjectPtr dest = dictionary->objectForKey("Dest")) {
            m_linkType = LinkPage;
            readDestination(dest);
            return;
        }
        auto action = kv_cast<KVPDFObjectDictionary>(resolved(dictionary->objectForKey("A")));
        if (!action)
            return;
        const QByteArray kind = action->nameForKey("S");
        if (kind == "URI") {
            m_linkType = LinkURI;
            QString text;
            if (auto uri = kv_cast<KVPDFObjectString>(action->resolvedObjectForKey("URI")))
                text = uri->stringValue();
            // Spaces and NUL characters are taken out of the field only; the string in the
            // dictionary stays as it was.
            text.remove(QLatin1Char(' '));
            text.remove(QChar(u'\0'));
            m_destinationText = text;
        } else if (kind == "GoToR") {
            m_linkType = LinkFile;
            KVPDFDocument *document = linkDocument();
            m_destinationText = KVPDFDestination::fileAddress(action->objectForKey("F"), document ? document->path() : QString());
        } else if (kind == "GoTo") {
            m_linkType = LinkPage;
            readDestination(action->objectForKey("D"));
        } else {
            kvLog(QStringLiteral("TBI: '%1' action not supported").arg(QString::fromLatin1(kind)));
        }
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("A link could not be read: %1").arg(QString::fromStdString(failure.reason())));
    }
}

namespace {

// The fallback stands in for a missing value or one that is no number. A number that is negative
// or not finite gives 0 instead: with a fallback of 1, a missing width gives 1 and a width of -2
// gives 0.
double borderNumber(const KVPDFObjectPtr &value, double fallback)
{
    if (!value || (value->objectType() != KVPDFObject::TypeInteger && value->objectType() != KVPDFObject::TypeReal))
        return fallback;
    const double number = value->realValue();
    return std::isfinite(number) && number >= 0 ? number : 0.0;
}

// One unusable entry discards the whole pattern, and so does a sum of 0, which would leave nothing
// to draw: [3 0] is kept, while [0 0] and [3 -1] come back empty, meaning solid.
std::vector<double> dashesOf(const KVPDFObjectPtr &value)
{
    auto array = kv_cast<KVPDFObjectArray>(value ? value->resolvedObject() : nullptr);
    std::vector<double> dashes;
    double total = 0;
    for (size_t i = 0; array && i < array->count(); ++i) {
        const KVPDFObjectPtr entry = array->resolvedObjectAtIndex(i);
        const double dash = entry ? double(entry->realValue()) : -1;
        if (!std::isfinite(dash) || dash < 0)
            return {};
        dashes.push_back(dash);
        total += dash;
    }
    return total > 0 ? dashes : std::vector<double>();
}

} // namespace

KVPDFAnnotationLink::FileBorder KVPDFAnnotationLink::fileBorder() const
{
    FileBorder border;
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = annotDict();
    if (!dictionary)
        return border;
    // Set only once there is a dictionary; without one the caller gets FileBorder's own defaults.
    border.width = 1;
    try {
        const KVPDFObjectPtr color = dictionary->objectForKey("C");
        // A missing C means black. A C that is present may still yield no colour, when
        // colorFromArray cannot make one of it.
        border.color = color ? colorFromArray(color) : std::optional<KVColor>(KVColor::gray(0));
        // A BS dictionary takes precedence, and Border is then not consulted at all. For the
        // dashed style a missing D means the single dash length 3, whereas a D that dashesOf
        // rejects gives a solid line.
        if (auto style = kv_cast<KVPDFObjectDictionary>(resolved(dictionary->objectForKey("BS")))) {
            border.width = borderNumber(style->resolvedObjectForKey("W"), 1.0);
            const QByteArray kind = style->nameForKey("S");
            border.underline = kind == "U";
            if (kind == "D")
                border.dashes = style->objectForKey("D") ? dashesOf(style->objectForKey("D")) : std::vector<double>{3.0};
        } else if (auto array = kv_cast<KVPDFObjectArray>(resolved(dictionary->objectForKey("Border")))) {
            // A short Border array means width 1, but a third element that is no number means 0,
            // unlike W above, which falls back to 1.
            border.width = array->count() >= 3 ? borderNumber(array->resolvedObjectAtIndex(2), 0.0) : 1.0;
            if (array->count() >= 4)
                border.dashes = dashesOf(array->objectAtIndex(3));
        }
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("A link's border could not be read: %1").arg(QString::fromStdString(failure.reason())));
        // Returns a fresh value so that a half-read border does not get out.
        return FileBorder();
    }
    return border;
}

void KVPDFAnnotationLink::readDestination(const KVPDFObjectPtr &value)
{
    KVPDFDocument *document = linkDocument();
    // Without a document only a reference can be followed. A target that is still a name
    // afterwards fails the array test below, and the link is left without a page.
    KVPDFObjectPtr dest = document ? document->resolveDestination(value) : resolved(value);
    if (!dest || dest->objectType() == KVPDFObject::TypeNull)
        return;
    auto array = kv_cast<KVPDFObjectArray>(dest);
    if (!array) {
        kvLog(QStringLiteral("found badly formed link Dest: %1").arg(dest->objectTypeName()));
        return;
    }
    // The fit operands are kept even when the page cannot be found, since the two are read
    // independently.
    m_fit = KVPDFFitOperands::fromArray(*array);
    KVPDFDestination target;
    if (document && target.readArray(*array, *document))
        m_destinationPage = target.page();
}

void KVPDFAnnotationLink::setColor(const KVColor &color, bool initialSet)
{
    m_color = color;
    if (initialSet)
        return;
    Entries changed = entries();
    put(changed, "C", arrayFromColor(color));
    storeEntries(std::move(changed));
}

// Writes the plain three-element form, with both corner radii 0.
void KVPDFAnnotationLink::setBorderWidth(float width, bool initialSet)
{
    m_borderWidth = width;
    if (initialSet)
        return;
    Entries changed = entries();
    put(changed, "Border",
        KVPDFObjectArray::arrayWithArray(
            {KVPDFObjectReal::realWithFloat(0), KVPDFObjectReal::realWithFloat(0), KVPDFObjectReal::realWithFloat(width)}));
    storeEntries(std::move(changed));
}

// Without a usable target, Dest becomes an empty array. A is dropped in either case, so that the
// link does not state two targets.
void KVPDFAnnotationLink::writePageDest(const std::shared_ptr<KVPDFPage> &target, const KVPDFFitOperands &operands)
{
    std::vector<KVPDFObjectPtr> elements;
    if (target && target->pageDictionary()) {
        elements.push_back(KVPDFObjectReference::referenceWithObject(target->pageDictionary()));
        operands.appendTo(elements);
    }
    Entries changed = entries();
    put(changed, "Dest", KVPDFObjectArray::arrayWithArray(std::move(elements)));
    drop(changed, "A");
    storeEntries(std::move(changed));
}

void KVPDFAnnotationLink::setDestinationPage(const std::shared_ptr<KVPDFPage> &target)
{
    m_linkType = LinkPage;
    m_destinationPage = target;
    m_destinationText.clear();
    // Operands left from an earlier destination are cleared first, so that only the plain Fit is
    // written.
    m_fit = {};
    m_fit.fit = KVPDFFitOperands::Fit;
    writePageDest(target, m_fit);
}

void KVPDFAnnotationLink::setDestinationURL(const QString &url)
{
    m_linkType = LinkURI;
    m_destinationPage.reset();
    m_destinationText = url;
    Entries changed = entries();
    std::shared_ptr<KVPDFObjectDictionary> action;
    for (const auto &entry : changed)
        if (entry.first == "A")
            if (auto existing = kv_cast<KVPDFObjectDictionary>(resolved(entry.second)))
                action = kv_cast<KVPDFObjectDictionary>(existing->copy());
    // The action is changed in a copy, because the existing dictionary may be an indirect object
    // that others refer to. Number and generation go to 0 so that the copy does not pass for that
    // object.
    if (action) {
        action->setObjectNumber(0);
        action->setGeneration(0);
    } else {
        // With no action to build on, a new one is made and Dest has to go: readLink prefers Dest
        // and would otherwise never reach the new address.
        action = KVPDFObjectDictionary::dictionaryWithDictionary({{"S", KVPDFObjectName::nameWithBytes("URI")}});
        drop(changed, "Dest");
    }
    action->setObject("URI", KVPDFObjectString::stringWithString(url));
    put(changed, "A", action);
    storeEntries(std::move(changed));
}

std::shared_ptr<KVPDFAnnotationLink> KVPDFAnnotationLink::linkWithRect(const QRectF &rect, const std::shared_ptr<KVPDFPage> &target,
                                                                       KVPDFPage *page, const KVPDFFitOperands &operands)
{
    std::vector<KVPDFObjectPtr> elements;
    // A fit without a name is treated like a missing page: Dest is written as an empty array.
    if (target && target->pageDictionary() && !KVPDFFitOperands::nameForFit(operands.fit).isEmpty()) {
        elements.push_back(KVPDFObjectReference::referenceWithObject(target->pageDictionary()));
        operands.appendTo(elements);
    }
    auto dictionary = newLinkDictionary();
    dictionary->setObject("Dest", KVPDFObjectArray::arrayWithArray(std::move(elements)));
    // The dictionary must hold its target before this line, because the constructor reads the
    // link's fields from it.
    auto link = std::make_shared<KVPDFAnnotationLink>(dictionary, page);
    link->setLocation(rect.topLeft());
    link->setSize(rect.size());
    return link;
}

std::shared_ptr<KVPDFAnnotationLink> KVPDFAnnotationLink::linkWithRect(const QRectF &rect, const std::shared_ptr<KVPDFPage> &target,
                                                                       KVPDFPage *page)
{
    KVPDFFitOperands fit;
    fit.fit = KVPDFFitOperands::Fit;
    return linkWithRect(rect, target, page, fit);
}

std::shared_ptr<KVPDFAnnotationLink> KVPDFAnnotationLink::linkWithRect(const QRectF &rect, const QString &url, KVPDFPage *page)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString address = parsed.isValid() && !url.isEmpty() ? parsed.adjusted(QUrl::NormalizePathSegments).toString() : QString();
    auto action = KVPDFObjectDictionary::dictionaryWithDictionary({{"Type", KVPDFObjectName::nameWithBytes("Action")},
                                                                    {"S", KVPDFObjectName::nameWithBytes("URI")},
                                                                    {"URI", KVPDFObjectString::stringWithString(address)}});
    auto dictionary = newLinkDictionary();
    dictionary->setObject("A", action);
    auto link = std::make_shared<KVPDFAnnotationLink>(dictionary, page);
    link->setLocation(rect.topLeft());
    link->setSize(rect.size());
    return link;
}

std::shared_ptr<KVPDFImprint> KVPDFAnnotationLink::copy() const
{
    // The private constructor does not run readLink, so each field is carried over by hand. The
    // dictionary has to be copied before writePageDest, which edits the copy's own entries.
    std::shared_ptr<KVPDFAnnotationLink> link(new KVPDFAnnotationLink());
    copyAnnotationInto(*link);
    link->m_linkType = m_linkType;
    link->m_destinationPage = m_destinationPage;
    link->m_destinationText = m_destinationText;
    link->m_fit = m_fit;
    link->m_borderWidth = m_borderWidth;
    link->m_color = m_color;
    // A named target may mean nothing where the copy goes: the copy states its page itself.
    if (m_linkType == LinkPage)
        if (std::shared_ptr<KVPDFPage> target = destinationPage())
            link->writePageDest(target, m_fit);
    return link;
}
