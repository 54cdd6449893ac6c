// The base re-rendering of an imprint into its record's one-page PDF, and annotation
// appearances built from an imprint's own drawing.
#include "JXFolivoImprint.h"
#include "JXFolivoLookGroup.h"

#include "JXFolivoImprintGeometry.h"
#include "JXFolivoImprintRenderer.h"
#include "JXFolivoPage.h"
#include "JXPDFImageRenderer.h"
#include "KVLog.h"
#include "KVPDFExceptions.h"
#include "KVPDFAnnotation.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "KVPDFPageComposition.h"

#include <algorithm>
#include <cmath>

namespace geometry = JXFolivoImprintGeometry;

// Drawing a rendering that was itself composed from the one before nests one form per step,
// and each turn of an image adds the margins of its bounding box again. Drawing from the first
// rendering under the product of all placements since keeps one level whatever the history.
struct JXFolivoImprint::RenderingChain {
    // What the imprint drew from first this session, and its placement (its default user
    // space into page coordinates) as the latest rendering drew it.
    std::shared_ptr<KVPDFDocument> first;
    QTransform firstToPage;
    // The document the latest rendering gave the record (the chain holds only while the record
    // still has it) and where that rendering's page lies in page coordinates.
    std::weak_ptr<KVPDFDocument> latest;
    QPointF latestOrigin;
};

namespace {

// The size the stored page is drawn from: the page as it shows (its crop box within its media
// box, turned by its /Rotate), what uprightTransform lays at the origin and the imager draws.
// The crop box alone would stretch a turned page's width to its height.
QSizeF naturalSize(KVPDFPage &page) { return page.croppedMediaBox().size(); }

// A side without size is not scaled: it would scale by infinity.
QTransform scaleToSize(QSizeF natural, QSizeF imaged)
{
    const double sx = natural.width() > 0 ? imaged.width() / natural.width() : 1.0;
    const double sy = natural.height() > 0 ? imaged.height() / natural.height() : 1.0;
    return QTransform::fromScale(sx, sy);
}

bool isFinite(const QTransform &t)
{
    for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

void JXFolivoImprint::rerenderIntoRecord(const QRectF &rect)
{
    if (keepsStoredRendering())
        return;
    // Reported as this imprint's own change: a page keeps what it drew of the others.
    if (!m_pdfImprint) {
        if (m_page)
            m_page->pageChanged(this, nullptr, nullptr);
        return;
    }
    double angle = 0;
    const QRectF box = boundsWithRotation(&angle);
    // An unrotated box reports 360; a turn by it would only add rounding.
    const bool turned = std::fmod(angle, 360.0) != 0;
    const QTransform turn = turned ? geometry::rotationAbout(box.topLeft(), angle) : QTransform();

    JXPDFImageRenderer renderer(rect);
    renderer.translateOriginToPoint(-rect.topLeft());
    renderer.setImagedSize(box.size());
    if (m_color.isValid())
        renderer.setColor(m_color);

    const std::shared_ptr<KVPDFDocument> current = m_pdfImprint->document();
    const std::shared_ptr<KVPDFPage> currentPage = current && current->pageCount() > 0 ? current->pageAtIndex(0) : nullptr;
    std::shared_ptr<RenderingChain> chain;
    if (currentPage) {
        // The current rendering's default user space into page coordinates, as this step
        // places it: upright, scaled into the box, at the box's origin, turned about it.
        const QTransform placement = KVPDFPageComposer::uprightTransform(*currentPage)
                                     * scaleToSize(naturalSize(*currentPage), box.size())
                                     * QTransform::fromTranslate(box.x(), box.y()) * turn;
        chain = std::make_shared<RenderingChain>();
        if (m_renderingChain && m_renderingChain->first && m_renderingChain->latest.lock() == current) {
            chain->first = m_renderingChain->first;
            const QPointF at = m_renderingChain->latestOrigin;
            chain->firstToPage = m_renderingChain->firstToPage * QTransform::fromTranslate(-at.x(), -at.y()) * placement;
        } else {
            chain->first = current;
            chain->firstToPage = placement;
        }
        const std::shared_ptr<KVPDFPage> firstPage = chain->first->pageAtIndex(0);
        const QTransform upright = firstPage ? KVPDFPageComposer::uprightTransform(*firstPage) : QTransform();
        bool invertible = false;
        const QTransform fromUpright = upright.inverted(&invertible) * chain->firstToPage;
        if (!firstPage || !invertible || !isFinite(fromUpright)) {
            // Only the latest rendering under this step's placement is left to draw from.
            chain->first = current;
            chain->firstToPage = placement;
            renderer.setPDFImage(current->docData(), box.topLeft());
            renderer.setImageSize(naturalSize(*currentPage));
            renderer.setTransform(turn);
        } else {
            renderer.setPDFImage(chain->first->docData(), QPointF(0, 0));
            renderer.setDoScale(false);
            renderer.setTransform(fromUpright);
        }
    } else {
        // Nothing drawn yet: the record itself is the source, which draws an empty page.
        renderer.setPDFImprint(m_pdfImprint.get(), box.topLeft());
        renderer.setTransform(turn);
    }

    const QByteArray data = renderer.pdfDataInsideRect(rect);
    KVPDFOpenResult result = KVPDFOpenBroken;
    std::shared_ptr<KVPDFDocument> rendered = data.isEmpty() ? nullptr : KVPDFDocument::documentWithData(data, &result);
    if (!rendered || result != KVPDFOpenOK || rendered->pageCount() == 0) {
        kvLog(QStringLiteral("A new rendering of an imprint did not parse; the previous one stays"));
    } else {
        m_pdfImprint->setDocument(rendered);
        m_pdfImprint->setSize(rect.size());
        QPointF location = rect.topLeft();
        if (m_page && m_page->pdfPage()) {
            const QRectF cropped = m_page->pdfPage()->croppedMediaBox();
            location += QPointF(cropped.x(), cropped.y());
        }
        m_pdfImprint->setLocation(location);
        if (chain) {
            chain->latest = rendered;
            chain->latestOrigin = rect.topLeft();
        }
        m_renderingChain = chain;
    }

    QVariantMap dictionary;
    dictionary.insert(QStringLiteral("controlPoints"), _controlPointsInPowerPCFormat());
    dictionary.insert(QStringLiteral("locked"), m_locked);
    if (m_color.isValid())
        dictionary.insert(QStringLiteral("color"), m_color);
    m_pdfImprint->setDictionary(dictionary);

    if (m_page)
        m_page->pageChanged(this, nullptr, nullptr);
}

void JXFolivoImprint::setupAppearance()
{
    auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(m_pdfImprint);
    if (!annotation)
        return;
    // A look faded as a group is drawn opaque here; the form below fades it once.
    std::optional<double> groupAlpha;
    jxfolivo::collectGroupAlpha(&groupAlpha);
    struct Uncollect {
        ~Uncollect() { jxfolivo::collectGroupAlpha(nullptr); }
    } uncollect;
    const QByteArray data = JXFolivoImprintRenderer::pdfDataForImprint(*this);
    jxfolivo::collectGroupAlpha(nullptr);
    const std::shared_ptr<KVPDFDocument> drawn = data.isEmpty() ? nullptr : KVPDFDocument::documentWithData(data, nullptr);
    const std::shared_ptr<KVPDFPage> page = drawn && drawn->pageCount() > 0 ? drawn->pageAtIndex(0) : nullptr;
    if (!page || !page->pageDictionary()) {
        kvLog(QStringLiteral("The drawing of an annotation imprint gave no page; its appearance stays"));
        return;
    }
    const std::vector<std::shared_ptr<KVPDFObjectStream>> streams = page->contentStreams();
    const QByteArray content = KVPDFPage::joinedContent(streams, QStringLiteral("an annotation imprint's drawing"));

    // The drawing's objects read their bytes through its document, which goes when this call
    // ends: the form keeps copies that stand on their own.
    std::vector<KVPDFObjectDictionary::Entry> entries;
    try {
        for (const KVPDFObjectDictionary::Entry &entry : page->pageDictionary()->value()) {
            if (entry.first == "Parent" || entry.first == "Contents")
                continue;
            const std::vector<KVPDFObjectPtr> copies = KVPDFAnnotation::copySubtreeFor(entry.second);
            if (copies.empty() || !copies.front())
                continue;
            entries.emplace_back(entry.first == "MediaBox" ? QByteArray("BBox") : entry.first, copies.front());
        }
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("The drawing of an annotation imprint does not copy (%1); its appearance stays")
                  .arg(QString::fromStdString(failure.reason())));
        return;
    }
    auto form = KVPDFObjectDictionary::dictionaryWithDictionary(std::move(entries));
    if (!form->objectForKey("BBox")) {
        // The box may be inherited from the page tree; the page answers it either way.
        const QRectF media = page->mediaBox();
        kvLog(QStringLiteral("The drawing of an annotation imprint has no MediaBox of its own (%1 x %2)")
                  .arg(media.width())
                  .arg(media.height()));
        return;
    }
    // Drawn as the page shows it, the file keeps it on the unturned page: the form is turned back,
    // and readers turn it again with the page.
    if (const std::optional<QTransform> turn = pageTurnForDrawing()) {
        form->setObject("Matrix", KVPDFAnnotation::arrayForTransform(KVPDFAnnotation::quarterTurnOf(turn->inverted())));
    }
    const float alpha = float(color().alphaF());
    if (alpha != 1.0f && alpha != 0.0f)
        form->setObject("CA", KVPDFObjectReal::realWithFloat(alpha));
    form->setObject("Type", KVPDFObjectName::nameWithBytes("XObject"));
    form->setObject("Subtype", KVPDFObjectName::nameWithBytes("Form"));
    QByteArray shown = content;
    if (groupAlpha && *groupAlpha < 1.0) {
        // The opaque drawing becomes a transparency group the appearance paints at the alpha:
        // its parts are faded once together, in readers that draw the look as it is. The
        // annotation keeps no CA of its own beside it (the kinds that draw so leave it out).
        const float faded = float(std::clamp(*groupAlpha, 0.0, 1.0));
        auto look = KVPDFObjectDictionary::dictionaryWithDictionary({});
        look->setObject("Type", KVPDFObjectName::nameWithBytes("XObject"));
        look->setObject("Subtype", KVPDFObjectName::nameWithBytes("Form"));
        look->setObject("BBox", form->objectForKey("BBox"));
        if (const KVPDFObjectPtr resources = form->objectForKey("Resources"))
            look->setObject("Resources", resources);
        look->setObject("Group",
                        KVPDFObjectDictionary::dictionaryWithDictionary({{"S", KVPDFObjectName::nameWithBytes("Transparency")}}));
        look->setObject("Length", KVPDFObjectInteger::integerWithLongLong(content.size()));
        auto lookStream = KVPDFObjectStream::streamWithDictionary(look, content, KVPDFRange{0, uint64_t(content.size())});
        auto state = KVPDFObjectDictionary::dictionaryWithDictionary({{"Type", KVPDFObjectName::nameWithBytes("ExtGState")},
                                                                      {"CA", KVPDFObjectReal::realWithFloat(faded)},
                                                                      {"ca", KVPDFObjectReal::realWithFloat(faded)}});
        form->setObject("Resources", KVPDFObjectDictionary::dictionaryWithDictionary(
                                         {{"XObject", KVPDFObjectDictionary::dictionaryWithDictionary(
                                                          {{"Look", KVPDFObjectReference::referenceWithObject(lookStream)}})},
                                          {"ExtGState", KVPDFObjectDictionary::dictionaryWithDictionary({{"Faded", state}})}}));
        form->setObject("CA", KVPDFObjectReal::realWithFloat(faded));
        shown = "q /Faded gs /Look Do Q\n";
    }
    form->setObject("Length", KVPDFObjectInteger::integerWithLongLong(shown.size()));
    auto stream = KVPDFObjectStream::streamWithDictionary(form, shown, KVPDFRange{0, uint64_t(shown.size())});
    auto appearance = KVPDFObjectDictionary::dictionaryWithDictionary({{"N", KVPDFObjectReference::referenceWithObject(stream)}});
    annotation->setAppearance(appearance);
}
