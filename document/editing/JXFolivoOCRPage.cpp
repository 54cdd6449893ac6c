#include "JXFolivoOCRPage.h"

#include "JXFolivoCrop.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoRefusal.h"
#include "KVLog.h"
#include "KVPDFContentInterpreter.h"
#include "KVPDFDocument.h"
#include "KVPDFFilters.h"
#include "KVPDFImprint.h"
#include "KVPDFInvisibleText.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <QRegularExpression>

#include <cmath>
#include <exception>
#include <map>
#include <set>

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

// Whether `form` is a layer of recognised words: a form that shows invisible text and paints
// nothing else, whatever name it is drawn under and however deep in other forms it lies.
bool isWordsLayer(const std::shared_ptr<KVPDFObjectStream> &form)
{
    const std::shared_ptr<KVPDFObjectDictionary> dictionary = form ? form->dictionary() : nullptr;
    const auto subtype = dictionary ? kv_cast<KVPDFObjectName>(dictionary->resolvedObjectForKey("Subtype")) : nullptr;
    const KVPDFObjectPtr box = dictionary ? dictionary->resolvedObjectForKey("BBox") : nullptr;
    if (!subtype || subtype->bytes() != "Form" || !box)
        return false;
    const std::shared_ptr<KVPDFDocument> words = openedOnePage(KVPDFImprint::onePageDataForForm(form, box));
    return words && KVPDFShowsOnlyInvisibleText(*words->pageAtIndex(0));
}

// Where the page's content, and the forms it draws, draw a layer of words.
class LayerDraws : public KVPDFContentSink {
public:
    struct Draws {
        std::shared_ptr<KVPDFObjectStream> stream;
        std::map<uint64_t, uint64_t> ranges; // start -> end of each "/Name Do"
    };
    explicit LayerDraws(std::shared_ptr<KVPDFObjectStream> content) : m_content(std::move(content)) { }

    void xobject(const KVPDFContentEvent &event, const QByteArray &name, const std::shared_ptr<KVPDFObjectStream> &object) override
    {
        if (!object || event.operands.empty())
            return;
        auto [verdict, added] = m_verdicts.try_emplace(object.get(), false);
        if (added)
            verdict->second = isWordsLayer(object);
        if (!verdict->second)
            return;
        const std::shared_ptr<KVPDFObjectStream> &stream = event.stream && *event.stream ? *event.stream : m_content;
        Draws &draws = found[stream.get()];
        draws.stream = stream;
        draws.ranges[event.operands[0].range.location] = event.range.location + event.range.length;
        if (event.resources && *event.resources)
            names.insert({*event.resources, name});
    }

    std::map<const KVPDFObjectStream *, Draws> found;
    // The resources each layer was found in, under its name there.
    std::set<std::pair<std::shared_ptr<KVPDFObjectDictionary>, QByteArray>> names;

private:
    std::shared_ptr<KVPDFObjectStream> m_content;
    std::map<const KVPDFObjectStream *, bool> m_verdicts;
};

// Takes every layer of words out of `page`, a page of a document of its own: each "/Name Do" that
// draws one is blanked in the content or form that draws it, and the name leaves the resources it
// was found in, so that neither the layer nor its font is reached from the page any more. False
// when a layer could not be taken out (content that does not decode whole, a stream without an
// object number, a document that does not rebuild); true when there was none.
bool dropWordsLayers(KVPDFDocument &document, KVPDFPage &page)
{
    const std::vector<std::shared_ptr<KVPDFObjectStream>> streams = page.contentStreams();
    if (streams.size() != 1 || !streams.front()->decodeComplete() || !page.joinedContentWhole())
        return false;
    LayerDraws draws(streams.front());
    KVPDFContentInterpreter interpreter(draws, &document);
    interpreter.interpret(streams.front()->decodedData(), page.resources());
    if (draws.found.empty())
        return true;
    for (const auto &[key, found] : draws.found)
        if (found.stream->objectNumber() == 0 || !found.stream->decodeComplete())
            return false;
    for (const auto &[resources, name] : draws.names)
        if (const auto xobjects = kv_cast<KVPDFObjectDictionary>(resources->resolvedObjectForKey("XObject")))
            xobjects->removeObjectForKey(name);
    for (const auto &[key, found] : draws.found) {
        QByteArray data = found.stream->decodedData();
        // From the last to the first, so earlier places stay where they were.
        for (auto it = found.ranges.rbegin(); it != found.ranges.rend(); ++it)
            if (it->second <= uint64_t(data.size()) && it->first < it->second)
                data.replace(qsizetype(it->first), qsizetype(it->second - it->first), " ");
        const QByteArray compressed = KVPDFDeflate(data).data;
        auto dictionary = found.stream->dictionary() ? kv_cast<KVPDFObjectDictionary>(found.stream->dictionary()->copy())
                                                     : std::make_shared<KVPDFObjectDictionary>();
        for (const char *entry : {"DecodeParms", "DP", "F", "FFilter", "FDecodeParms"})
            dictionary->removeObjectForKey(entry);
        dictionary->setObject("Filter", KVPDFObjectName::nameWithBytes("FlateDecode"));
        auto edited = KVPDFObjectStream::streamWithDictionary(dictionary, compressed, {0, uint64_t(compressed.size())});
        edited->updateRawData(compressed);
        document.setObject(edited, found.stream->objectNumber(), found.stream->generation());
    }
    if (!document.updateDocData())
        return false;
    page.resetContent();
    return true;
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
            // An earlier recognition's layer goes whole, with its font, wherever the page's
            // changes since have put it; words mixed into the page's own content are blanked.
            if (!dropWordsLayers(*cleaned, *source))
                return ocrPageFailed(error, QStringLiteral("the text recognised earlier could not be taken off the page"));
            if (source->containsOCRText())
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
