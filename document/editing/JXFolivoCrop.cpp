/*
 * Makes a cropped page in two layers. croppedPage cuts the rectangle to the page and checks that
 * page and document belong together. croppedEnginePage then writes a form, a content stream that
 * draws it and a page dictionary, in that order, because a reference needs the number its target
 * gets on entering the object table. carryImprints lays copies of the objects and hidden
 * annotations on top, moved by the same shift as the content, so both layers stay in register.
 * croppedPages repeats this over a local page array and hands it out only when no page failed.
 */
#include "JXFolivoCrop.h"
#include "JXFolivoRefusal.h"

#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVLog.h"
#include "KVPDFAnnotation.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFOperandText.h"
#include "KVPDFPage.h"
#include "KVPDFPageComposition.h"
#include "KVPDFPlacedAnnotations.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

using kvpdf::operandText;

// The null it returns has the page type, so croppedPage can report and leave in one statement.
// croppedEnginePage returns another type and therefore calls it only for the log and *error.
std::shared_ptr<JXFolivoPage> cropFailed(QString *error, const QString &reason)
{
    kvLog(QStringLiteral("The crop failed: %1").arg(reason));
    jxfolivo::refused(error, reason);
    return nullptr;
}

// Enters a new object in the document's table under the next free number.
void enter(KVPDFDocument &document, const KVPDFObjectPtr &object)
{
    // Number 0 is kept out because PDF reserves it for the head of the free list, and because
    // objectNumber() != 0 is the test used below for an object that can be referred to. An empty
    // table therefore starts at 1.
    document.setObject(object, std::max<uint64_t>(document.objectCount(), 1), 0);
    object->setDirect(false);
}

// The six numbers in the order the cm operator takes them. QTransform and PDF both multiply row
// vectors, so no transposing is needed: a pure shift by (-100, -50) gives 1 0 0 1 -100 -50.
QByteArray matrixOperands(const QTransform &m)
{
    return operandText(m.m11()) + ' ' + operandText(m.m12()) + ' ' + operandText(m.m21()) + ' ' + operandText(m.m22()) + ' '
           + operandText(m.dx()) + ' ' + operandText(m.dy());
}

// The new page's engine page: its content drawn through one form object of the old content,
// which keeps every resource of the old page as the same objects.
std::shared_ptr<KVPDFPage> croppedEnginePage(KVPDFPage &source, KVPDFDocument &document, const QRectF &crop, QString *error)
{
    const std::vector<std::shared_ptr<KVPDFObjectStream>> streams = source.contentStreams();
    const QByteArray content = KVPDFPage::joinedContent(streams, QStringLiteral("The cropped page"));
    // What does not decode would be gone from the cropped page, and from the file once saved.
    bool whole = source.joinedContentWhole();
    // A null stream counts as whole, since it has nothing to decode. One incomplete stream is
    // enough to refuse the page.
    for (const auto &stream : streams)
        whole = whole && (!stream || stream->decodeComplete());
    if (!whole) {
        cropFailed(error, QStringLiteral("the page's content does not decode completely"));
        return nullptr;
    }
    // The left factor applies first: the page is turned upright, then shifted. With a crop at
    // (100, 50), the point shown at (100, 50) lands on (0, 0) of the new page.
    const QTransform placement = KVPDFPageComposer::uprightTransform(source) * QTransform::fromTranslate(-crop.x(), -crop.y());
    // A matrix without an inverse would flatten the content to a line or a point, so the crop ends
    // here, before anything is entered in the document.
    if (!placement.isInvertible()) {
        cropFailed(error, QStringLiteral("the page's boxes give no placement"));
        return nullptr;
    }

    auto form = KVPDFObjectStream::streamByDeflatingData(content);
    const std::shared_ptr<KVPDFObjectDictionary> &formDictionary = form->dictionary();
    formDictionary->setObject("Type", KVPDFObjectName::nameWithBytes("XObject"));
    formDictionary->setObject("Subtype", KVPDFObjectName::nameWithBytes("Form"));
    // The box is in the old page's own unturned coordinates, because a form's BBox applies before
    // the matrix in force where it is drawn. It keeps content hidden that the old page's visible
    // box already cut off.
    formDictionary->setObject("BBox", KVPDFPage::makePDFRect(KVPDFPageComposer::visibleBox(source)));
    const std::shared_ptr<KVPDFObjectDictionary> resources = source.resources();
    // Numbered resources are shared by reference. A direct dictionary has no number to refer to,
    // so the form gets a copy, and a page without resources gives the form an empty dictionary.
    if (resources && resources->objectNumber() != 0)
        formDictionary->setObject("Resources", KVPDFObjectReference::referenceWithObject(resources));
    else if (resources)
        formDictionary->setObject("Resources", resources->copy());
    else
        formDictionary->setObject("Resources", std::make_shared<KVPDFObjectDictionary>());
    enter(document, form);

    const QRectF box(0, 0, crop.width(), crop.height());
    // The clip is set before cm, so its rectangle is in the new page's coordinates: a crop of 200
    // by 100 clips to 0 0 200 100 whatever the turn of the old page. q and Q keep the clip and the
    // matrix from outlasting the drawing.
    const QByteArray drawing = "q\n0 0 " + operandText(box.width()) + ' ' + operandText(box.height()) + " re W n\n"
                               + matrixOperands(placement) + " cm\n/CroppedPage Do\nQ\n";
    auto stream = KVPDFObjectStream::streamByDeflatingData(drawing);
    enter(document, stream);

    auto xobjects = std::make_shared<KVPDFObjectDictionary>();
    // The key must match the name before Do in the drawing above, or the form would not be found
    // and the page would show nothing.
    xobjects->setObject("CroppedPage", KVPDFObjectReference::referenceWithObject(form));
    auto pageResources = std::make_shared<KVPDFObjectDictionary>();
    pageResources->setObject("XObject", xobjects);

    // No Rotate entry is set: the placement already turns the content, and an entry here would
    // turn it a second time.
    auto dictionary = std::make_shared<KVPDFObjectDictionary>();
    dictionary->setObject("Type", KVPDFObjectName::nameWithBytes("Page"));
    dictionary->setObject("MediaBox", KVPDFPage::makePDFRect(box));
    dictionary->setObject("Resources", pageResources);
    dictionary->setObject("Contents", KVPDFObjectReference::referenceWithObject(stream));
    // The page's blending space, when it names one, still governs how its content composes.
    if (const std::shared_ptr<KVPDFObjectDictionary> &old = source.pageDictionary())
        if (KVPDFObjectPtr group = old->objectForKey("Group"))
            dictionary->setObject("Group",
                                  group->objectNumber() != 0 ? KVPDFObjectReference::referenceWithObject(group) : group->copy());
    enter(document, dictionary);
    return KVPDFPage::pageWithDocument(&document, source.pageNumberInDocument(), dictionary);
}

} // namespace

namespace JXFolivoCrop {

bool carryImprints(JXFolivoPage &from, JXFolivoPage &to, const QTransform &shift, const QRectF &box, QString *error)
{
    for (const auto &imprint : from.imprints()) {
        // Proxies stand for images the content draws.
        if (!imprint || imprint->pdfImage())
            continue;
        // The bounds are compared after the shift, since box is in the new page's coordinates. An
        // object from x 120 to 160 under a crop at x 100 is tested as 20 to 60.
        if (!shift.mapRect(imprint->drawnBounds()).intersects(box))
            continue;
        std::shared_ptr<JXFolivoImprint> twin = imprint->copy();
        if (!twin)
            continue;
        twin->transform(shift);
        // A copy may come back under another field name. The old one is put back before the
        // insertion, where Keep asks for names to be left alone.
        if (imprint->hasName() && twin->fieldName() != imprint->fieldName())
            twin->setFieldName(imprint->fieldName());
        // Inserting at the current end keeps the copies in the order they had on the old page, one
        // above the other.
        to.insertImprint(twin, to.imprints().size(), JXFieldNaming::Keep);
    }
    // Hidden annotations have no imprint, yet they are the file's (a script may show them, a
    // field keeps its hidden widgets): those over the kept part go along, placed as the content
    // is. A pop-up goes with the note it belongs to.
    if (!from.pdfPage())
        return true;
    KVPDFPage &source = *from.pdfPage();
    // Annotation rectangles are in the file's unturned page coordinates, unlike the imprints
    // above, so they need the upright turn before the shift.
    const QTransform placement = KVPDFPageComposer::uprightTransform(source) * shift;
    try {
        std::vector<std::shared_ptr<KVPDFAnnotation>> hidden;
        for (const auto &annotation : source.annotationImprints()) {
            if (!annotation || !annotation->isHidden() || annotation->annotationType() == KVPDFAnnotation::AnnotationPopup)
                continue;
            // QRectF finds no intersection for an empty rectangle, hence the half point added on
            // each side after mapping: an empty one at (50, 50) is tested as 49.5 to 50.5 both
            // ways.
            const QRectF rect(annotation->location(), annotation->size());
            // A Rect without area (a hidden widget often has one) still lies somewhere.
            if (placement.mapRect(rect).adjusted(-0.5, -0.5, 0.5, 0.5).intersects(box))
                hidden.push_back(annotation);
        }
        if (to.pdfPage())
            kvpdf::addAnnotationsPlaced(*to.pdfPage(), hidden, placement);
    } catch (const std::exception &failure) {
        jxfolivo::refused(error, QStringLiteral("the page's hidden annotations do not parse (%1)").arg(QString::fromUtf8(failure.what())));
        return false;
    }
    return true;
}

std::shared_ptr<JXFolivoPage> croppedPage(JXFolivoDocument &document, const std::shared_ptr<JXFolivoPage> &page,
                                          const QRectF &rect, QString *error)
{
    if (!page || !page->pdfPage())
        return cropFailed(error, QStringLiteral("the page has no page data"));
    const QRectF crop = rect.intersected(page->bounds());
    // Written as !(width > 0) so that a NaN is caught along with zero and negative sizes. The
    // caller gets the same page object back, not a copy.
    if (!std::isfinite(crop.width()) || !std::isfinite(crop.height()) || !(crop.width() > 0) || !(crop.height() > 0))
        return page;
    KVPDFPage &source = *page->pdfPage();
    // The form refers to the old page's objects by number, and those numbers mean something only
    // in the table of the document that holds them.
    if (!document.pdfDocument() || source.document() != document.pdfDocument().get())
        return cropFailed(error, QStringLiteral("the page is not one of the document's data"));

    std::shared_ptr<JXFolivoPage> cropped;
    try {
        std::shared_ptr<KVPDFPage> engine = croppedEnginePage(source, *document.pdfDocument(), crop, error);
        if (!engine)
            return nullptr;
        cropped = JXFolivoPage::pageWith(std::move(engine), &document);
    } catch (const std::exception &failure) {
        return cropFailed(error, QStringLiteral("the page's objects do not parse (%1)").arg(QString::fromUtf8(failure.what())));
    }
    if (!cropped)
        return cropFailed(error, QStringLiteral("the cropped page could not be made"));

    // The new page is the turned one, cut. Imprints lie in the page as shown, and so do copies'
    // records.
    if (!carryImprints(*page, *cropped, QTransform::fromTranslate(-crop.x(), -crop.y()),
                       QRectF(0, 0, crop.width(), crop.height()), error))
        return cropFailed(error, error ? *error : QStringLiteral("the page's hidden annotations do not parse"));
    return cropped;
}

std::vector<std::shared_ptr<JXFolivoPage>> croppedPages(JXFolivoDocument &document, size_t location, size_t length,
                                                        const QRectF &rect, QString *error)
{
    std::vector<std::shared_ptr<JXFolivoPage>> pages = document.savePageArray();
    // Clamped without adding location and length first, so a huge length cannot overflow. With 10
    // pages, location 8 and length 5 give 8 + min(5, 2) = 10; location 12 leaves no pages, so end
    // is 12 and the loop does not run.
    const size_t end = location + std::min(length, pages.size() - std::min(location, pages.size()));
    for (size_t index = location; index < end; ++index) {
        // The reason is gathered apart so that the page's number, counted from 1, can be put in
        // front of it.
        QString reason;
        std::shared_ptr<JXFolivoPage> cropped = croppedPage(document, pages[index], rect, &reason);
        if (!cropped) {
            if (error)
                *error = QStringLiteral("Page %1: %2").arg(index + 1).arg(reason);
            // The pages cropped so far go with the local array, and the document's own array has
            // not been touched.
            return {};
        }
        pages[index] = std::move(cropped);
    }
    return pages;
}

} // namespace JXFolivoCrop
