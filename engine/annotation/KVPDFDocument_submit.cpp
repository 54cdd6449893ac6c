// What a save does for the form's submit buttons: the submit information page and the two
// fields that carry the document's identity with the submitted form.
#include "KVPDFDocument.h"

#include "KVPDFAnnotationWidgetButtonSubmit.h"
#include "KVPDFAnnotationWidgetText.h"
#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVPDFTrailer.h"

#include <QFile>

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;
using Submit = KVPDFAnnotationWidgetButtonSubmit;

// These two names are both the search keys and the names given to new fields in
// prepareFormSubmission(). Changing either would leave fields from an earlier save unrecognised,
// and a second one would be added beside them.
const QString kDocIDField = QStringLiteral("com.folivo.docID");
const QString kDocTitleField = QStringLiteral("com.folivo.docTitle");

KVPDFObjectPtr submissionEntry(const KVPDFObjectPtr &dictionary, QByteArrayView key)
{
    return kvReadableEntry(dictionary, key, u"Form submission");
}

// A missing entry or one that is not an integer reads as 0, so a mask test on the result simply
// fails and callers need no separate check.
int64_t folivoFlagsOf(const KVPDFObjectPtr &dictionary)
{
    KVPDFObjectPtr flags = submissionEntry(dictionary, "FolivoFlags");
    return flags && flags->objectType() == KVPDFObject::TypeInteger ? flags->longLongValue() : 0;
}

// Whether a page whose annotations were not read holds a widget asking for something; only
// such pages are read, so a save of any other file reads no more than it did.
bool asksForSubmission(KVPDFPage &page)
{
    auto annots = kv_cast<KVPDFObjectArray>(submissionEntry(page.pageDictionary(), "Annots"));
    // The null test sits in the loop condition, so a page without an Annots array falls through to
    // the final return false.
    for (size_t i = 0; annots && i < annots->count(); ++i) {
        KVPDFObjectPtr annotation;
        try {
            annotation = annots->resolvedObjectAtIndex(i);
        } catch (const FolivoException &) {
            // One annotation that cannot be resolved is passed over, so that a button after it is
            // still found.
            continue;
        }
        if (folivoFlagsOf(annotation) & (Submit::AddSubmitInformationPage | Submit::AddDocumentIDFields))
            return true;
    }
    return false;
}

// Gives an empty string when there is no trailer, no Info or no Title string; the caller puts a
// localized "Untitled" in its place.
QString infoTitle(KVPDFDocument &document)
{
    KVPDFTrailer *trailer = document.trailer();
    Dictionary info = trailer ? kv_cast<KVPDFObjectDictionary>(submissionEntry(trailer->trailerDictionary(), "Info")) : nullptr;
    auto title = kv_cast<KVPDFObjectString>(submissionEntry(info, "Title"));
    return title ? title->stringValue() : QString();
}

// V is set directly from the text and update() is not called, so no rendering of the field is
// needed. Position and size are zero because the field only carries a value.
std::shared_ptr<KVPDFAnnotationWidgetText> idField(const QString &name, const QString &text)
{
    auto field = std::make_shared<KVPDFAnnotationWidgetText>();
    field->setFieldName(name);
    field->setValue(KVPDFObjectString::stringWithString(text));
    field->setLocation(QPointF(0, 0));
    field->setSize(QSizeF(0, 0));
    // They travel with the submitted form; the reader has nothing to do with them.
    field->setFlag(KVPDFAnnotation::FlagHidden, true);
    return field;
}
}

// Works in two steps: the information page, then the identity fields. The result is true only if a
// page was inserted; added fields or cleared button flags do not change it.
bool KVPDFDocument::prepareFormSubmission()
{
    std::vector<std::shared_ptr<Submit>> submits;
    for (const auto &page : pages()) {
        if (!page || !page->pageDictionary() || (!page->processedAnnotations() && !asksForSubmission(*page)))
            continue;
        for (const auto &annotation : page->widgets())
            if (auto submit = std::dynamic_pointer_cast<Submit>(annotation); submit && submit->isSubmitButton())
                submits.push_back(submit);
    }
    // The requests of all the buttons are joined bit by bit, so one button asking is enough.
    uint64_t asked = 0;
    for (const auto &submit : submits)
        asked |= submit->folivoFlags();

    bool inserted = false;
    if (asked & Submit::AddSubmitInformationPage) {
        const std::shared_ptr<KVPDFPage> first = pageAtIndex(0);
        // The mark on the first page must be tested first. A document that was opened with its
        // information page and still has it would otherwise fall into the next branch, and its
        // buttons would lose their request.
        if (first && (folivoFlagsOf(first->pageDictionary()) & Submit::SubmitInformationPage)) {
            // In place from an earlier save.
        } else if (hadFormSubmitInstructionsOnOpen()) {
            // The user took the page out: the buttons stop asking for it.
            for (const auto &submit : submits)
                if (submit->folivoFlags() & Submit::AddSubmitInformationPage)
                    submit->setFolivoFlags(submit->folivoFlags() & ~uint64_t(Submit::AddSubmitInformationPage));
        } else {
            QFile resource(QStringLiteral(":/folivo/submitinfo.pdf"));
            KVPDFOpenResult result = KVPDFOpenOK;
            std::shared_ptr<KVPDFDocument> source =
                resource.open(QIODevice::ReadOnly) ? documentWithData(resource.readAll(), &result) : nullptr;
            std::shared_ptr<KVPDFPage> page = source && result == KVPDFOpenOK ? source->pageAtIndex(0) : nullptr;
            // A missing or unreadable resource is only logged; the save goes on, and the identity
            // fields below are still handled.
            if (!page || !page->pageDictionary()) {
                kvLog(QStringLiteral("The submit information page resource is missing from this build"));
            } else {
                // This mark is what the test on the first page finds at the next save, which
                // prevents a second insertion. It is joined with the flags already there so that
                // they survive.
                page->pageDictionary()->setObject(
                    "FolivoFlags", KVPDFObjectInteger::integerWithLongLong(folivoFlagsOf(page->pageDictionary())
                                                                           | Submit::SubmitInformationPage));
                insertPage(page, 0);
                inserted = true;
            }
        }
    }

    if (asked & Submit::AddDocumentIDFields) {
        // Fetched again, because an information page inserted above is now page 0 and the fields
        // then belong on it.
        std::shared_ptr<KVPDFPage> first = pageAtIndex(0);
        // Called for its effect, not its result: the search below passes over pages whose
        // annotations are unread, and this page has to take part in it.
        if (first)
            first->widgets();
        bool hasID = false, hasTitle = false;
        for (const auto &page : pages())
            if (page && page->processedAnnotations())
                for (const auto &annotation : page->widgets())
                    if (auto widget = std::dynamic_pointer_cast<KVPDFAnnotationWidget>(annotation)) {
                        // The earlier result is kept in the expression, so a later widget with
                        // another name cannot clear a match.
                        hasID = hasID || widget->fieldName() == kDocIDField;
                        hasTitle = hasTitle || widget->fieldName() == kDocTitleField;
                    }
        if (first) {
            // Each field is judged alone: a document holding only the ID field gets just the title
            // field. A title already present is left as it is, even if Info has changed since.
            if (!hasID)
                first->addImprint(idField(kDocIDField, docID(0)));
            if (!hasTitle) {
                const QString title = infoTitle(*this);
                first->addImprint(idField(kDocTitleField, title.isEmpty() ? KVPDFServices::localizedString(QStringLiteral("Untitled"))
                                                                          : title));
            }
        }
    }
    return inserted;
}
