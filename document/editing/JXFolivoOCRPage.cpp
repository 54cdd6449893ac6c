#include "JXFolivoOCRPage.h"

#include "JXFolivoCrop.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoRefusal.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFInvisibleText.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <QRegularExpression>

#include <cmath>
#include <exception>

namespace {

std::shared_ptr<JXFolivoPage> ocrPageFailed(QString *error, const QString &reason)
{
    kvLog(QStringLiteral("The recognised page was not made: %1").arg(reason));
    jxfolivo::refused(error, reason);
    return nullptr;
}

std::shared_ptr<KVPDFDocument> openedOnePage(const QByteArray &data)
{
    KVPDFOpenResult result = KVPDFOpenBroken;
    std::shared_ptr<KVPDFDocument> document = data.isEmpty() ? nullptr : KVPDFDocument::documentWithData(data, &result);
    if (!document || result != KVPDFOpenOK || document->pageCount() == 0)
        return nullptr;
    return document;
}

// The page as it was before an earlier recognition of ours, when `page` is such a recognition:
// its content only draws the page it was made from (the form "Source", under its placement) and
// over it, if anything was recognised, a layer that shows invisible text alone (the form
// "Layer"). A one-page document that draws the form as the page did, without the layer; null for
// any other page. Recognising from it keeps no earlier layer in the file and nests no form more.
std::shared_ptr<KVPDFDocument> pageBeforeRecognition(KVPDFPage &page)
{
    static const QRegularExpression shape(QStringLiteral(R"(^q\n(\S+) (\S+) (\S+) (\S+) (\S+) (\S+) cm\n/Source Do\nQ\n)"
                                                         R"((q\n(?:\S+ \S+ \S+ \S+ \S+ \S+ cm\n)?/Layer Do\nQ\n)?\s*$)"));
    const std::vector<std::shared_ptr<KVPDFObjectStream>> streams = page.contentStreams();
    if (streams.size() != 1 || !streams.front()->decodeComplete() || !page.joinedContentWhole())
        return nullptr;
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(streams.front()->decodedData()));
    if (!match.hasMatch())
        return nullptr;
    double m[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        m[i] = match.captured(i + 1).toDouble(&ok);
        if (!ok || !std::isfinite(m[i]))
            return nullptr;
    }
    const QTransform placement(m[0], m[1], m[2], m[3], m[4], m[5]);
    const std::shared_ptr<KVPDFObjectDictionary> resources = page.resources();
    const auto xobjects = resources ? kv_cast<KVPDFObjectDictionary>(resources->resolvedObjectForKey("XObject")) : nullptr;
    const auto source = xobjects ? kv_cast<KVPDFObjectStream>(xobjects->resolvedObjectForKey("Source")) : nullptr;
    const auto sourceBox = source && source->dictionary() ? kv_cast<KVPDFObjectArray>(source->dictionary()->resolvedObjectForKey("BBox")) : nullptr;
    if (!source || !sourceBox || !placement.isInvertible())
        return nullptr;
    if (match.hasCaptured(7)) {
        // Only a layer of invisible words goes: anything else over the page is the page's own.
        const auto layer = kv_cast<KVPDFObjectStream>(xobjects->resolvedObjectForKey("Layer"));
        const auto layerBox = layer && layer->dictionary() ? layer->dictionary()->resolvedObjectForKey("BBox") : nullptr;
        if (!layer || !layerBox)
            return nullptr;
        const std::shared_ptr<KVPDFDocument> words = openedOnePage(KVPDFImprint::onePageDataForForm(layer, layerBox));
        if (!words || !KVPDFShowsOnlyInvisibleText(*words->pageAtIndex(0)))
            return nullptr;
    }
    return openedOnePage(KVPDFImprint::onePageDataForForm(source, KVPDFPage::makePDFRect(page.mediaBox()), placement,
                                                          KVPDFPage::getPDFRectFromArray(sourceBox)));
}

} // namespace

namespace JXFolivoOCRPage {

std::shared_ptr<JXFolivoPage> recognisedPage(JXFolivoDocument &document, const std::shared_ptr<JXFolivoPage> &page,
                                             const Lines &lines, QString *error)
{
    if (!page || !page->pdfPage())
        return ocrPageFailed(error, QStringLiteral("the page has no page data"));
    try {
        const QRectF bounds = page->bounds();
        std::shared_ptr<KVPDFPage> source = page->pdfPage();
        // Text recognised before is taken out of a copy: the old page stays as undo gives it back.
        std::shared_ptr<KVPDFDocument> cleaned = pageBeforeRecognition(*source);
        if (cleaned) {
            source = cleaned->pageAtIndex(0);
        } else if (source->containsOCRText()) {
            cleaned = openedOnePage(page->PDFdataInRect(bounds, false));
            if (!cleaned)
                return ocrPageFailed(error, QStringLiteral("the page could not be copied to take its earlier text out"));
            source = cleaned->pageAtIndex(0);
            source->removeOCRText();
            if (source->containsOCRText())
                return ocrPageFailed(error, QStringLiteral("the text recognised earlier could not be taken off the page"));
        }
        const QRectF box(QPointF(), bounds.size());
        JXPDFImageRenderer renderer(box);
        renderer.setStringsAndRects(lines, source.get());
        // A cleaned copy is upright already, from (0, 0); the page itself is placed as it shows.
        const std::shared_ptr<KVPDFDocument> made = openedOnePage(renderer.pdfDataInsideRect(box));
        if (!made)
            return ocrPageFailed(error, QStringLiteral("the recognised page could not be written"));
        std::shared_ptr<JXFolivoPage> recognised = JXFolivoPage::pageWith(made->pageAtIndex(0), &document);
        if (!recognised)
            return ocrPageFailed(error, QStringLiteral("the recognised page could not be made"));
        document.extraDocuments().push_back(made);
        return recognised;
    } catch (const std::exception &failure) {
        return ocrPageFailed(error, QStringLiteral("the page's objects do not parse (%1)").arg(QString::fromUtf8(failure.what())));
    }
}

bool carryObjects(JXFolivoPage &page, JXFolivoPage &recognised, QString *error)
{
    const QRectF bounds = page.bounds();
    return JXFolivoCrop::carryImprints(page, recognised, QTransform::fromTranslate(-bounds.x(), -bounds.y()),
                                       QRectF(QPointF(), bounds.size()), error);
}

} // namespace JXFolivoOCRPage
