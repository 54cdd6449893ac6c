// The document's geometry: its bounds and spreads, the print paper new pages take, the
// full-size caching passes, the window's first placement and the reduction of large scans.
#include "JXFolivoDocument.h"

#include "JXForegroundDrawing.h"
#include "JXFolivoImprint.h"
#include "JXPDFImager.h"
#include "JXFolivoPage.h"
#include "JXFolivoProxyImageImprint.h"
#include "KVDefaults.h"
#include "KVLog.h"
#include "KVPDFBaseline.h"
#include "KVPDFDocument.h"
#include "KVPDFImage.h"
#include "KVPDFImager.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"

#include <QPainter>

#include <cmath>

namespace {

// The one stand-in for an image the page content draws: no stored record of its own.
bool isProxyImage(const JXFolivoImprint &imprint) { return imprint.pdfImage() && !imprint.pdfImprint(); }

// The image drawn alone at its own pixel size, through the installed imager pool, onto the
// new page: a scan keeps every pixel it had.
std::shared_ptr<JXFolivoPage> pageFromScannedImage(JXFolivoDocument &document, JXFolivoImprint &imprint,
                                                   const QRectF &pageRect)
{
    const std::shared_ptr<KVPDFImage> &image = imprint.pdfImage();
    if (!image || image->width() <= 0 || image->height() <= 0)
        return nullptr;
    // The pixel size is the file's word: checked before it becomes an integer or an allocation.
    const double pixelWidth = std::trunc(double(image->pixelWidth()));
    // Both sizes stay doubles through the tests: the product cannot overflow an int there, as
    // 100000 x 100000 would, and a NaN or infinite size is caught before the cast to int. Sizes
    // below one pixel truncate to 0 and are refused too.
    const double pixelHeight = std::trunc(double(image->pixelHeight()));
    if (!std::isfinite(pixelWidth) || !std::isfinite(pixelHeight) || pixelWidth < 1 || pixelHeight < 1
        || pixelWidth * pixelHeight > JXFolivoProxyImageImprint::kMaxBitmapPixels) {
        kvLog(QStringLiteral("A scanned page of %1 x %2 pixels is left as it is").arg(pixelWidth).arg(pixelHeight));
        return nullptr;
    }
    // poppler may take long over a large scan, or never finish it: the drawing runs on a drawing
    // thread from copies of what it needs, and without a picture the scan stays as it is.
    const QByteArray data = image->pdfData();
    const QSize pixels{int(pixelWidth), int(pixelHeight)};
    // The image's own width and height, as opposed to its pixel counts. The check at the top keeps
    // both above zero, so the scale computed from them never divides by zero.
    const QSizeF points(image->width(), image->height());
    const JXForegroundDrawing::Result drawn =
        JXForegroundDrawing::draw(QStringLiteral("Reducing the scanned page…"),
                                  [data, pixels, points](const std::function<bool()> &shouldAbort, QString &) {
                                      // The lambda captures by value, so nothing it reads belongs
                                      // to the document. An imager taken from the pool has to go
                                      // back on each way out below; a null QImage is how the
                                      // lambda reports that there is no picture.
                                      std::shared_ptr<KVPDFImager> imager =
                                          JXPDFImagerPool::installedPooledImagerForData(data, shouldAbort);
                                      if (!imager)
                                          return QImage();
                                      QImage picture(pixels, QImage::Format_RGB32);
                                      if (picture.isNull()) {
                                          imager->returnToPool();
                                          return QImage();
                                      }
                                      // There are 0.0254 metres in an inch, so 72 dots per inch is
                                      // about 2834.6 dots per metre, stored rounded as 2835. At
                                      // that density one pixel measures one point.
                                      constexpr double kDotsPerMeterAt72 = 72 / 0.0254;
                                      picture.setDotsPerMeterX(qRound(kDotsPerMeterAt72));
                                      picture.setDotsPerMeterY(qRound(kDotsPerMeterAt72));
                                      // A new QImage holds uninitialised memory, so it is filled
                                      // before drawing; what the page leaves unpainted comes out
                                      // white.
                                      picture.fill(Qt::white);
                                      bool whole = false;
                                      {
                                          // The inner scope ends the painter before the picture is
                                          // returned: a QImage should not be handed on while a
                                          // painter is still active on it.
                                          QPainter painter(&picture);
                                          // Stretches the page to the full pixel size: with 2550
                                          // pixels across 612 units of width, the horizontal
                                          // factor is about 4.17. The two axes are scaled
                                          // separately, so the picture is filled even when their
                                          // ratios differ.
                                          painter.scale(picture.width() / points.width(), picture.height() / points.height());
                                          whole = imager->drawPageUnlessAborted(0, 0, painter, shouldAbort);
                                      }
                                      imager->returnToPool();
                                      // An aborted drawing leaves a partly painted picture. It is
                                      // dropped here, since it would otherwise replace the scan
                                      // with an incomplete page.
                                      return whole ? picture : QImage();
                                  });
    if (!drawn.drawn()) {
        kvLog(QStringLiteral("A scanned page is left as it is: its drawing %1")
                  .arg(JXForegroundDrawing::outcomeText(drawn.outcome)));
        return nullptr;
    }
    const QImage &picture = drawn.picture;
    // The picture keeps its pixel count while pageRect sets the size of the page, so the reduction
    // is in the page's dimensions and not in the image data.
    return JXFolivoPage::pageWithImageRep(picture, &document, pageRect);
}

// A page as the scan reduction sees it.
class ScanPageOf : public JXFolivoGeometry::ScanPage {
public:
    // Keeps a plain reference, so the page must outlive this view.
    explicit ScanPageOf(JXFolivoPage &page) : m_page(page) { }

    bool hasTextLines() override
    {
        const std::shared_ptr<KVPDFPage> &pdfPage = m_page.pdfPage();
        if (!pdfPage)
            return false;
        // Has to come before baselines() is read, since the answer is taken from whatever lines
        // the page holds after this call.
        pdfPage->prepareForSelection();
        return !pdfPage->baselines().empty();
    }
    int64_t imprintCount() override
    {
        // Annotations are processed before counting, so that imprints they bring to the page are
        // included in the total.
        if (m_page.pdfPage())
            m_page.pdfPage()->processAnnotations();
        return int64_t(m_page.imprints().size());
    }
    std::optional<QSizeF> soleProxyImagePixelSize() override
    {
        const JXImprintList &list = m_page.imprints();
        // The size test comes first, so front() is never called on an empty list. Passing
        // isProxyImage also guarantees that pdfImage() is not null when it is dereferenced below.
        if (list.size() != 1 || !isProxyImage(*list.front()))
            return std::nullopt;
        const KVPDFImage &image = *list.front()->pdfImage();
        return QSizeF(image.pixelWidth(), image.pixelHeight());
    }
    // Without a PDF page this is a default QSizeF, which Qt treats as invalid (-1 x -1), not as a
    // zero size.
    QSizeF mediaBoxSize() override { return m_page.pdfPage() ? m_page.pdfPage()->mediaBox().size() : QSizeF(); }

private:
    JXFolivoPage &m_page;
};

} // namespace

// ---- Bounds ----------------------------------------------------------------------------------

QRectF JXFolivoDocument::bounds()
{
    // Computed on first request and then kept. The previous m_documentBounds goes into the
    // calculation along with the page bounds, so clearing the flag alone lets the old rectangle
    // count again; to start afresh, m_documentBounds must be emptied as well.
    if (!m_computedDocumentBounds) {
        std::vector<QRectF> pageBounds;
        pageBounds.reserve(m_pages.size() + 1);
        pageBounds.push_back(m_documentBounds);
        for (const auto &page : m_pages)
            pageBounds.push_back(page->bounds());
        m_documentBounds = JXFolivoGeometry::documentBounds(pageBounds);
        m_computedDocumentBounds = true;
    }
    return m_documentBounds;
}

// An index outside the document, such as -1 or the page count itself, gets the size a new page
// would have, so callers need no range check.
QRectF JXFolivoDocument::boundsOfPage(long index)
{
    if (index >= 0 && size_t(index) < m_pages.size())
        return m_pages[size_t(index)]->bounds();
    return defaultPageSizeForCreation();
}

// The document's own paper comes first, then the default of the installed PDF services, then a
// default-constructed KVPDFPaper when no services are installed.
KVPDFPaper JXFolivoDocument::printPaper() const
{
    if (m_printPaper)
        return *m_printPaper;
    const std::shared_ptr<const KVPDFServices> services = KVPDFServices::installed();
    return services ? services->defaultPaper : KVPDFPaper();
}

QRectF JXFolivoDocument::defaultPageSizeForCreation() const
{
    const KVPDFPaper paper = printPaper();
    return JXFolivoGeometry::defaultPageSizeForCreation(paper.size, paper.landscape);
}

// Reads the same paper as defaultPageSizeForCreation, so the rotation and the size of a new page
// follow one landscape setting.
int JXFolivoDocument::defaultPageRotationWhenNone() const
{
    return JXFolivoGeometry::defaultPageRotationWhenNone(printPaper().landscape);
}

// Page bounds are fetched through boundsOfPage, so an index with no page behind it yields the
// default creation size instead of reading past m_pages.
QRectF JXFolivoDocument::boundsOfFacingPage(long index, bool facingPageOne)
{
    return JXFolivoGeometry::facingSpreadBounds(
        index, facingPageOne, int64_t(m_pages.size()), [this](int64_t i) { return boundsOfPage(long(i)); },
        defaultPageSizeForCreation());
}

// ---- Full-size caching passes ----------------------------------------------------------------

JXFolivoPage *JXFolivoDocument::pageForDrawing(long index) const
{
    return index >= 0 && size_t(index) < m_pages.size() ? m_pages[size_t(index)].get() : nullptr;
}

void JXFolivoDocument::drawPage(long index, QPainter &painter, float scale, const QRectF &rect)
{
    if (JXFolivoPage *page = pageForDrawing(index))
        page->drawIn(painter, false, scale, &rect);
}

// Draws the whole page by passing its own bounds as the rectangle; the overload above takes the
// rectangle from the caller and never draws transparent.
void JXFolivoDocument::drawPage(long index, QPainter &painter, bool transparent, float scale)
{
    if (JXFolivoPage *page = pageForDrawing(index)) {
        const QRectF rect = page->bounds();
        page->drawIn(painter, transparent, scale, &rect);
    }
}

void JXFolivoDocument::drawPage(long index, QPainter &painter, float scale, const JXImprintList &doubleDrawItems,
                                const QTransform &transform)
{
    if (JXFolivoPage *page = pageForDrawing(index))
        page->drawIn(painter, false, scale, doubleDrawItems, transform);
}

void JXFolivoDocument::drawPageNumber(long index, QPainter &painter, float scale)
{
    if (JXFolivoPage *page = pageForDrawing(index))
        page->drawPageNumberIn(painter, scale, index);
}

void JXFolivoDocument::drawBlankPage(long index, QPainter &painter, bool transparent, float scale)
{
    if (JXFolivoPage *page = pageForDrawing(index))
        page->drawBlankPage(painter, transparent, scale);
}

// The caching calls form a pass: begin, then fullyCachePage for each page wanted, then end.
// m_fullyCachedPages records which pages were switched on so that end can switch them off.
void JXFolivoDocument::beginFullyCachePages() { m_fullyCachedPages.begin(); }

void JXFolivoDocument::fullyCachePage(long index)
{
    // The answer from add is the sole guard before m_pages is indexed, which is why it is given
    // the current page count.
    if (m_fullyCachedPages.add(index, int64_t(m_pages.size())))
        m_pages[size_t(index)]->fullyCache(true);
}

void JXFolivoDocument::endFullyCachePages()
{
    // The page count is passed again because the document may have gained or lost pages since they
    // were added.
    for (int64_t index : m_fullyCachedPages.end(int64_t(m_pages.size())))
        m_pages[size_t(index)]->fullyCache(false);
}

// ---- The window ------------------------------------------------------------------------------

JXFolivoGeometry::WindowPlacement JXFolivoDocument::windowPlacement(const QRectF &mainScreenVisible,
                                                                    const QRectF &windowScreenVisible,
                                                                    const QSizeF &savedContentSize,
                                                                    const KVDefaults &defaults)
{
    JXFolivoGeometry::WindowPlacementInput input;
    input.mainScreenVisible = mainScreenVisible;
    input.windowScreenVisible = windowScreenVisible;
    input.hasPages = !m_pages.empty();
    // An empty document leaves documentSize at its default, and hasPages tells the placement not
    // to rely on it. Calling bounds() here may compute and store the document bounds.
    if (input.hasPages)
        input.documentSize = bounds().size();
    input.fillScreenHeight = defaults.integerForKey(QStringLiteral("windowHeight")) == 1;
    input.savedContentSize = savedContentSize;
    return JXFolivoGeometry::windowPlacement(input);
}

// ---- Scan reduction --------------------------------------------------------------------------

void JXFolivoDocument::diminishLargeScan(QSizeF size)
{
    // No target size means there is nothing to reduce, and the pages are not even looked at.
    if (const std::optional<QSizeF> target = JXFolivoGeometry::scanTargetSize(size))
        reduceScanIfNeeded(*target);
}

void JXFolivoDocument::reduceScanIfNeeded(QSizeF target)
{
    std::vector<ScanPageOf> views;
    views.reserve(m_pages.size());
    for (const auto &page : m_pages)
        views.emplace_back(*page);
    // Pointers are taken once views is complete: adding to the vector afterwards could move its
    // elements and leave these dangling.
    std::vector<JXFolivoGeometry::ScanPage *> walk;
    for (ScanPageOf &view : views)
        walk.push_back(&view);

    const QRectF pageRect(QPointF(0, 0), target);
    // A page is drawn while events are handled: the pages (and the images on them) are held, and
    // nothing is reduced once the document changed meanwhile (its pages, what is on a scan, an
    // edit, its undo steps): the smaller pages would put back what was there before the edit and
    // drop the undo steps that were new.
    struct State {
        std::vector<std::shared_ptr<JXFolivoPage>> pages;
        int changeCount = 0;
        bool canUndo = false, canRedo = false;
        QString undoName, redoName;
        // Compares member by member. The pages compare by pointer, so a page added, removed, moved
        // or swapped is noticed, while an edit inside a page has to show in the change count, the
        // undo fields or the separate imprint checks.
        bool operator==(const State &) const = default;
    };
    const auto state = [this] {
        return State{m_pages,
                     m_changeCount,
                     m_undoManager->canUndo(),
                     m_undoManager->canRedo(),
                     m_undoManager->undoActionName(),
                     m_undoManager->redoActionName()};
    };
    const State before = state();
    // Stays empty until a first smaller page exists, so empty at the end means there is nothing to
    // put in place.
    std::vector<std::shared_ptr<JXFolivoPage>> replaced;
    bool changed = false;
    for (const JXFolivoGeometry::ScanReduction &reduction : JXFolivoGeometry::scanPagesToReduce(walk)) {
        // Taken from the held copy and not from m_pages, which may have changed by now; the copy
        // keeps the page alive and the index valid.
        JXFolivoPage &page = *before.pages[size_t(reduction.pageIndex)];
        // Checked before each page as well as after its drawing. The count test also makes the
        // front() call below valid.
        if (state() != before || page.imprints().size() != 1) {
            changed = true;
            break;
        }
        kvLog(QStringLiteral("Reducing 72dpi image page: %1, (%2,%3)")
                  .arg(reduction.pageIndex)
                  .arg(int64_t(reduction.pixelSize.width()))
                  .arg(int64_t(reduction.pixelSize.height())));
        // A shared copy keeps the image alive during the drawing and gives the later check
        // something to compare with.
        const std::shared_ptr<JXFolivoImprint> image = page.imprints().front();
        // A page maker set on the document takes the place of the built-in drawing; either may
        // return null.
        std::shared_ptr<JXFolivoPage> smaller =
            m_scanPageMaker ? m_scanPageMaker(*this, *image, pageRect) : pageFromScannedImage(*this, *image, pageRect);
        // The image itself is compared too: swapping one image for another would leave the count
        // at 1.
        if (state() != before || page.imprints().size() != 1 || page.imprints().front() != image) {
            changed = true;
            break;
        }
        // Without a page to put in its place the scan stays: a null page would lose it.
        if (!smaller)
            continue;
        if (replaced.empty())
            replaced = before.pages;
        // With pages A, B, C and only B reduced, the list becomes A, B', C: order and page count
        // stay the same.
        replaced[size_t(reduction.pageIndex)] = std::move(smaller);
    }
    // One change gives up the whole run, including pages already made smaller, because m_pages has
    // not been touched yet.
    if (changed) {
        kvLog(QStringLiteral("The document changed while its scanned pages were reduced: they are left as they are"));
        return;
    }
    if (replaced.empty())
        return;
    setPages(std::move(replaced));
    // No undo step may name the scans that were replaced, nor reach their pages by index.
    m_undoManager->removeAllActions();
    // Both are reset: the flag makes bounds() compute again, and the empty rectangle keeps the
    // larger size from before the reduction out of that calculation.
    m_computedDocumentBounds = false;
    m_documentBounds = QRectF();
}
