// The thumbnail view's core: set-up, zoom and the virtual canvas, drawing through the organizer
// with small images from the background queue, the delayed reloads, the mouse, the keys and the
// following of the document view. Page edits, the clipboard and drops are in
// JXFolivoThumbDisplay_pages.cpp.
#include "JXFolivoThumbDisplay.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextEditor.h"
#include "JXPageImageQueue.h"
#include "JXRowBandDrawing.h"
#include "JXThumbDisplayRules.h"
#include "KVDefaults.h"
#include "KVProcess.h"
#include "KVUndoManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// With no application object there is no main thread to compare with, so the answer is then true.
bool onMainThread() { return !qApp || QThread::currentThread() == qApp->thread(); }

} // namespace

// What the queue asks of the view: whether its window shows and its generation. Held by the
// queue weakly; the view may be gone by the time a request is served.
class JXFolivoThumbDisplay::ImageClient : public JXPageImageClient {
public:
    explicit ImageClient(JXFolivoThumbDisplay *view) : m_view(view) { }
    bool windowIsVisible() const override { return m_view && m_view->isVisible(); }
    int thumbGeneration() const override { return m_view ? m_view->thumbGeneration() : -1; }

private:
    // Empties itself when the view is destroyed, so a request served later gets false and -1 from
    // the two answers above instead of reaching a dead view.
    QPointer<JXFolivoThumbDisplay> m_view;
};

// Draws each page from its small image, never in full: a thumbnail of any zoom is a picture of
// the page at its own width, made in the background.
class JXFolivoThumbDisplay::Drawer : public JXDocumentOrganizer::PageDrawer {
public:
    explicit Drawer(JXFolivoThumbDisplay &view) : m_view(view) { }

    // The white fill comes first, so a page without a usable image shows as blank paper. Drawn
    // means an image of the right shape was painted, even an outdated one; Failed stops the
    // organizer from asking again; Missing puts the page on the list that comes back through
    // computeCachedPages.
    Image drawPageImage(long index, QPainter &painter, float) override
    {
        JXFolivoDocument *document = m_view.document();
        if (!document || index < 0 || size_t(index) >= document->pageCount())
            return Image::Failed;
        const std::shared_ptr<JXFolivoPage> &page = document->pages()[size_t(index)];
        const QRectF bounds(QPointF(0, 0), document->boundsOfPage(index).size());
        painter.fillRect(bounds, Qt::white);
        const QImage image = page->cachedImageRep();
        const int generation = m_view.thumbGeneration();
        // An image of the page before it turned would show it squeezed: white until the new one.
        const bool sameShape = !image.isNull() && bounds.height() > 0 && image.height() > 0
                               && std::abs(bounds.width() / bounds.height() - double(image.width()) / image.height())
                                      < 0.02 * bounds.width() / bounds.height() + 1.0 / image.height();
        // The ratios may differ by 2 % plus one row of the image, since an image has whole pixels.
        // A 600 by 800 page (0.75) with a 98 by 130 image (0.754) is 0.004 off with 0.023 allowed,
        // so it is drawn. Once turned to 800 by 600 (1.333) it is 0.58 off with 0.034 allowed, and
        // the old image is left out.
        if (sameShape) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Row 0 is the top of the page; page coordinates run upwards.
            painter.translate(0, bounds.height());
            // With the move above, this puts (0, 0) at the page's upper left corner with y running
            // down, as the image's rows do. Without it the thumbnail would stand on its head.
            painter.scale(1, -1);
            // Filled here, never handed to Qt's pool for the window's thread to wait on.
            jxfolivo::drawImageInRowBands(painter, QRectF(0, 0, bounds.width(), bounds.height()), image);
            painter.restore();
            // Shown until its successor comes: made for another zoom or before a save.
            if (image.width() != m_view.smallImageWidthForPage(index) || page->cachedImageGeneration() != generation)
                m_stale.push_back(index);
            // An outdated image also answers Drawn, so the organizer does not count the page as
            // missing; m_stale carries the request for its successor instead. A page is thus in
            // one of the two lists at most.
            return Image::Drawn;
        }
        // The failure is looked up for the current generation, so after documentReload has raised
        // it the question is put anew.
        if (page->smallImageFailed(generation))
            return Image::Failed;
        return Image::Missing;
    }

    void drawPageNumber(long index, QPainter &painter, float scale) override
    {
        JXFolivoDocument *document = m_view.document();
        if (document && index >= 0 && size_t(index) < document->pageCount())
            document->pages()[size_t(index)]->drawPageNumberIn(painter, scale, index);
    }

    void computeCachedPages(const std::vector<long> &indices, float) override { m_view.requestImages(indices); }

    // To be called once the drawing pass is over. The outdated pages go to the queue in one
    // request, after the organizer has asked for the pages that have no image at all.
    void finish()
    {
        if (!m_stale.empty())
            m_view.requestImages(m_stale);
    }

private:
    JXFolivoThumbDisplay &m_view;
    // Indices of pages drawn from an outdated image. The drawer lives for one paint, so each pass
    // starts with an empty list.
    std::vector<long> m_stale;
};

// ---- Set-up --------------------------------------------------------------------------------------

JXFolivoThumbDisplay::JXFolivoThumbDisplay(std::shared_ptr<JXFolivoDocument> document, JXFolivoDocDisplay *docDisplay,
                                           QWidget *parent)
    : QAbstractScrollArea(parent), m_docDisplay(docDisplay), m_imageClient(std::make_shared<ImageClient>(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lines are laid out for the width shown; only a page wider than that scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt then no longer clears the viewport before a paint, so paintEvent must cover the whole
    // dirty rectangle itself. It does so with its first fill; without that fill old pixels would
    // stay between the pages.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    m_autoscrollTimer.setInterval(kAutoscrollInterval);
    connect(&m_autoscrollTimer, &QTimer::timeout, this, &JXFolivoThumbDisplay::autoscrollStep);
    // The timer fires once per start: reloadDuePages arms it again through scheduleReloadTimer as
    // long as pages are waiting.
    m_reloadTimer.setSingleShot(true);
    connect(&m_reloadTimer, &QTimer::timeout, this, &JXFolivoThumbDisplay::reloadDuePages);
    // The user moving the bar is input; the bar following a scroll of ours is not.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [] { setLastInteractionTime(); });
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, [] { setLastInteractionTime(); });
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [] { setLastInteractionTime(); });
    connect(horizontalScrollBar(), &QScrollBar::sliderMoved, this, [] { setLastInteractionTime(); });
    // Comes last because it already uses what is set up above: it withdraws requests under
    // m_imageClient, lays out the canvas and sets the scroll bars.
    setDocument(std::move(document));
}

JXFolivoThumbDisplay::~JXFolivoThumbDisplay()
{
    // The observers' functions hold a plain pointer to this view, so they go before anything else
    // is taken down.
    m_observers.clear();
    withdrawImageRequests();
}

void JXFolivoThumbDisplay::setDocument(std::shared_ptr<JXFolivoDocument> document)
{
    // Requests and observers of the old document go before m_document changes. The organizer is
    // dropped because it shares ownership of the old document, and the maps because they are keyed
    // by page address, which says nothing about the pages of another document.
    withdrawImageRequests();
    m_observers.clear();
    m_document = std::move(document);
    m_organizer.reset();
    m_requested.clear();
    m_repaintList.clear();
    m_heldImageBytes.clear();
    m_heldImageTotal = 0;
    if (m_document) {
        KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
        m_observers.push_back(center.observeOnMainThread(JXFolivoDocument::pageAvailableNotification(), m_document.get(),
                                                         [this](const KVNotification &note) { pageAvailable(note); }));
    }
    setupAtStart();
}

void JXFolivoThumbDisplay::setupAtStart()
{
    // Adds two observers to m_observers without clearing it, so the list has to be emptied first,
    // as setDocument does; a second call on its own would have each change handled twice.
    m_startingPageInView = 0;
    const QVariant rightToLeft = KVDefaults::standardUserDefaults().objectForKey(QStringLiteral("pagesRightToLeft"));
    // Only the text "true", in upper or lower case, turns the order round; a stored boolean true
    // reads as that text too. A missing value or any other text, such as "1", means left to right.
    m_pagesRightToLeft = rightToLeft.isValid() && rightToLeft.toString().toLower() == QLatin1String("true");
    // Set before setViewState, whose layout already reads m_currentZoom.
    m_currentZoom = kInitialZoom;
    m_pageSelection = JXPageSelection();
    if (m_document) {
        KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
        m_observers.push_back(center.observeOnMainThread(JXFolivoDocument::pagesChangedNotification(), m_document.get(),
                                                         [this](const KVNotification &note) { documentChanged(note); }));
        m_observers.push_back(center.observeOnMainThread(JXFolivoDocument::pagesSavedOrRevertedNotification(), m_document.get(),
                                                         [this](const KVNotification &) { documentReload(); }));
    }
    setViewState(0);
    setZoom(kInitialZoom);
}

// Made on first use after setDocument dropped the former one, so both settings below reach every
// organizer this view uses. The const methods test m_organizer themselves and do without one
// rather than make it.
JXDocumentOrganizer &JXFolivoThumbDisplay::documentOrganizer()
{
    if (!m_organizer) {
        m_organizer = std::make_unique<JXDocumentOrganizer>(m_document);
        // A turned page keeps to the column the upright ones take, never a sideways scroll; each
        // page is numbered under its picture.
        m_organizer->setFitsWidePages(true);
        m_organizer->setNumbersUnderPages(true);
    }
    return *m_organizer;
}

JXFolivoDocDisplay *JXFolivoThumbDisplay::docDisplay() const { return m_docDisplay; }

KVUndoManager *JXFolivoThumbDisplay::undoManager() const { return m_docDisplay ? &m_docDisplay->undoManager() : nullptr; }

void JXFolivoThumbDisplay::setImageQueue(JXPageImageQueue *queue)
{
    // Must run before the pointer changes: imageQueue() still answers the former queue here, and
    // that one holds the requests. A null queue puts the shared one back in use.
    withdrawImageRequests();
    m_imageQueue = queue;
}

JXPageImageQueue &JXFolivoThumbDisplay::imageQueue() const { return m_imageQueue ? *m_imageQueue : JXPageImageQueue::shared(); }

void JXFolivoThumbDisplay::withdrawImageRequests()
{
    // A call that comes back here while the queue is removing requests returns at once.
    if (m_removingPages)
        return;
    m_removingPages = true;
    imageQueue().removeComputeCachedPagesIn(m_imageClient.get());
    // Without this, requestImages would take the withdrawn pages as asked for already, and their
    // thumbnails would stay blank or outdated at this zoom.
    m_requested.clear();
    m_removingPages = false;
}

void JXFolivoThumbDisplay::beep()
{
    ++m_beeps;
    QApplication::beep();
}

// ---- State and zoom ------------------------------------------------------------------------------

void JXFolivoThumbDisplay::setViewState(int state)
{
    // The start page is kept here and put back at the end, so page 0 may serve for this one scroll
    // alone. With 5 pages and a start page of 7 the view scrolls to page 0 and the field is 7
    // again afterwards. A value of -1, which documentChanged can leave for an empty document, is
    // not put back.
    const long earlier = m_startingPageInView;
    m_viewState = state;
    if (state < 2) {
        const long count = m_document ? long(m_document->pageCount()) : 0;
        if (m_startingPageInView < 0 || m_startingPageInView >= count)
            m_startingPageInView = 0;
        if (parentWidget()) {
            sizeForDocumentView();
            scrollToPage(m_startingPageInView);
        }
    }
    if (earlier != -1)
        m_startingPageInView = earlier;
}

void JXFolivoThumbDisplay::setZoomSlider(QSlider *slider)
{
    // The former slider is let go first, or it would go on changing the zoom of this view.
    if (m_zoomSlider)
        disconnect(m_zoomSlider, nullptr, this, nullptr);
    m_zoomSlider = slider;
    if (!slider)
        return;
    slider->setRange(0, 100);
    // Set before the connection is made, so that placing the slider does not run setSliderZoom.
    // The slider has whole steps from 0 to 100, and reading a position back need not give exactly
    // the zoom it was set from.
    slider->setValue(JXThumbDisplayRules::sliderValueForZoom(m_currentZoom));
    connect(slider, &QSlider::valueChanged, this, &JXFolivoThumbDisplay::setSliderZoom);
}

void JXFolivoThumbDisplay::setSliderZoom(int value)
{
    const double zoom = JXThumbDisplayRules::zoomForSliderValue(value);
    if (zoom == m_currentZoom)
        return;
    // setZoom does not store the zoom, and the layout it starts hands m_currentZoom to the
    // organizer. The field therefore has to be set first, or sizeForDocumentView would put the
    // organizer back to the former zoom.
    m_currentZoom = zoom;
    setZoom(zoom);
}

void JXFolivoThumbDisplay::setZoom(double zoom)
{
    if (m_document) {
        const double scale = documentOrganizer().scale();
        documentOrganizer().setZoom(zoom);
        // What was asked for at the old zoom has the wrong width now.
        if (documentOrganizer().scale() != scale)
            withdrawImageRequests();
    }
    sizeForDocumentView();
    const long count = m_document ? long(m_document->pageCount()) : 0;
    // With a selection the view follows it to the new place. A selected gap before the first page
    // gives -1 from pageToMove, and page 0 is shown then.
    if (count > 0 && (m_pageSelection.firstPageSelected() >= 0 || m_pageSelection.hasGapSelection()))
        scrollToPage(pageToMove() < 0 ? 0 : pageToMove());
    viewport()->update();
    if (m_zoomSlider) {
        // The slider is moved silently: its signal would come back through setSliderZoom and
        // replace the zoom with the one of the nearest slider step.
        const QSignalBlocker blocker(m_zoomSlider);
        m_zoomSlider->setValue(JXThumbDisplayRules::sliderValueForZoom(zoom));
    }
}

bool JXFolivoThumbDisplay::isZoomInOK() const { return JXThumbDisplayRules::isZoomInOK(m_currentZoom); }

bool JXFolivoThumbDisplay::isZoomOutOK() const { return JXThumbDisplayRules::isZoomOutOK(m_currentZoom); }

void JXFolivoThumbDisplay::sizeForDocumentView()
{
    // Setting the ranges below can show or hide a bar, which resizes the viewport and leads
    // through resizeEvent and scrollFrameChanged back here. The flag ends that round.
    if (m_sizing)
        return;
    if (!m_document) {
        // Nothing to lay out: the viewport, and no bar.
        m_canvasFrame = QRectF(QPointF(0, 0), QSizeF(maximumViewportSize()));
        verticalScrollBar()->setRange(0, 0);
        horizontalScrollBar()->setRange(0, 0);
        return;
    }
    m_sizing = true;
    JXDocumentOrganizer &organizer = documentOrganizer();
    organizer.setZoom(m_currentZoom);
    // The viewport with no bar; the vertical bar comes only when the layout is taller than that,
    // the horizontal one only when a page with its edges is wider than the width left.
    const QSize full = maximumViewportSize();
    // Together with maximumViewportSize, which leaves the bars out, this makes the result
    // independent of the bars showing at the moment. Measuring the present viewport instead could
    // make a bar appear and vanish by turns.
    const double barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const double barHeight = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, horizontalScrollBar());
    const bool facing = m_viewState == 1;
    double width = full.width();
    double height = full.height();
    QRectF laidOut = organizer.formatRectForSize(QRectF(0, 0, width, height), facing, m_pagesRightToLeft);
    bool tall = laidOut.height() > height;
    const auto layOutBesideTheVerticalBar = [&] {
        // With a viewport 200 wide and a bar of 16 the lines are laid out for 184. The narrower
        // width can break lines differently, so the height is measured again.
        width = std::max(1.0, full.width() - barWidth);
        laidOut = organizer.formatRectForSize(QRectF(0, 0, width, height), facing, m_pagesRightToLeft);
    };
    if (tall)
        layOutBesideTheVerticalBar();
    const bool wide = organizer.formatSize().width() > width;
    // The horizontal bar takes height, which can make the vertical one necessary after all. With
    // 600 of height, a bar of 16 and a layout 590 high, no vertical bar is needed at first; 584
    // remain beside the horizontal bar, 590 is more, and the lines are laid out again for the
    // smaller width.
    if (wide) {
        height = std::max(1.0, full.height() - barHeight);
        if (!tall && laidOut.height() > height) {
            tall = true;
            layOutBesideTheVerticalBar();
        }
        // Centred lines would reach left of the canvas, out of reach of the bar: the layout
        // starts at its left edge instead and the canvas is as wide as the widest line.
        laidOut = organizer.formatRectForSizeWithExpand(QRectF(0, 0, width, height), facing, m_pagesRightToLeft, false);
    }
    QSizeF size(laidOut.width(), std::max<double>(laidOut.height(), height));
    // With no page to lay out the canvas is the larger of the viewport and a default page at the
    // current scale, in each direction.
    if (!m_document || m_document->pageCount() == 0) {
        const QSizeF none = JXFolivoDocument::defaultPageSizeWhenNone().size() * organizer.scale();
        size = QSizeF(std::max<double>(full.width(), none.width()), std::max<double>(full.height(), none.height()));
    }
    m_canvasFrame = QRectF(QPointF(0, 0), size);
    QScrollBar *bar = verticalScrollBar();
    // The range is what does not fit: a canvas 1000 high with 600 showing gives 0 to 400, so a
    // bar's value is the canvas y at the viewport's top. Rounding up keeps the last fraction of a
    // unit within reach.
    bar->setRange(0, std::max(0, int(std::ceil(size.height() - height))));
    bar->setPageStep(std::max(1, int(height)));
    bar->setSingleStep(int(JXDocumentOrganizer::kLineGap));
    QScrollBar *across = horizontalScrollBar();
    across->setRange(0, wide ? std::max(0, int(std::ceil(size.width() - width))) : 0);
    across->setPageStep(std::max(1, int(width)));
    across->setSingleStep(int(JXDocumentOrganizer::kLineGap));
    m_sizing = false;
}

// Bar values are canvas units, one per view pixel, so they are the offset as they stand.
// paintEvent moves the painter back by it and canvasPointForViewport adds it to a mouse position;
// both must use the same offset, or clicks would miss the pages drawn.
QPointF JXFolivoThumbDisplay::canvasOrigin() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPointF JXFolivoThumbDisplay::canvasPointForViewport(QPointF viewportPoint) const { return viewportPoint + canvasOrigin(); }

QRectF JXFolivoThumbDisplay::visibleCanvasRect() const { return QRectF(canvasOrigin(), QSizeF(viewport()->size())); }

void JXFolivoThumbDisplay::scrollCanvasRectToVisible(const QRectF &rect)
{
    // rectForPageNo answers an empty rectangle for a page the layout does not hold; the view then
    // stays where it is.
    if (rect.isEmpty())
        return;
    const QRectF visible = visibleCanvasRect();
    const double margin = JXDocumentOrganizer::kLineGap / 2;
    QScrollBar *bar = verticalScrollBar();
    // A rectangle too high for the view is aligned by its top, so its start is what shows.
    // Otherwise the view moves no further than needed: with 100 to 500 visible and a page from 450
    // to 560, the lower edge with its margin is 568, the bar goes to 168, and 168 to 568 shows.
    // The bar itself keeps the value within its range.
    if (rect.top() - margin < visible.top() || rect.height() + 2 * margin > visible.height())
        bar->setValue(int(std::floor(rect.top() - margin)));
    else if (rect.bottom() + margin > visible.bottom())
        bar->setValue(int(std::ceil(rect.bottom() + margin - visible.height())));
    QScrollBar *across = horizontalScrollBar();
    if (rect.left() - margin < visible.left() || rect.width() + 2 * margin > visible.width())
        across->setValue(int(std::floor(rect.left() - margin)));
    else if (rect.right() + margin > visible.right())
        across->setValue(int(std::ceil(rect.right() + margin - visible.width())));
}

void JXFolivoThumbDisplay::scrollToPage(long page)
{
    if (!m_document || page < 0 || size_t(page) >= m_document->pageCount())
        return;
    scrollCanvasRectToVisible(documentOrganizer().rectForPageNo(page, m_canvasFrame));
}

bool JXFolivoThumbDisplay::isPageUpOK() const { return m_document && m_document->pageCount() > 0; }

bool JXFolivoThumbDisplay::isPageDownOK() const { return m_document && m_document->pageCount() > 0; }

bool JXFolivoThumbDisplay::hasFocusForDrawing() const { return hasFocus() && window() && window()->isActiveWindow(); }

// ---- Selection -----------------------------------------------------------------------------------

void JXFolivoThumbDisplay::setPageSelection(const JXPageSelection &selection)
{
    m_pageSelection = selection;
    // With no page selected this is negative and scrollToPage does nothing, so a gap selection set
    // this way does not scroll the view.
    scrollToPage(m_pageSelection.firstPageSelected());
    viewport()->update();
}

void JXFolivoThumbDisplay::selectPageIndex(long index)
{
    m_pageSelection.select(index, 1);
    scrollToPage(index);
    viewport()->update();
}

void JXFolivoThumbDisplay::setThumbDisplayedViaDraw(long page)
{
    if (m_settingPages)
        return;
    // While the thumbnails have the focus the selection is the user's own, perhaps of several
    // pages, and following the document view would replace it.
    if (hasFocusForDrawing())
        return;
    // Already the sole selected page: selecting it again would scroll the view back to it each
    // time, even after the user scrolled elsewhere.
    if (m_pageSelection.numberOfPagesSelected() == 1 && m_pageSelection.selectsPage(page) && !m_pageSelection.hasGapSelection())
        return;
    selectPageIndex(page);
}

void JXFolivoThumbDisplay::selectAll()
{
    if (!m_document || m_document->pageCount() == 0)
        return;
    m_pageSelection.select(0, int64_t(m_document->pageCount()));
    viewport()->update();
}

std::vector<std::shared_ptr<JXFolivoPage>> JXFolivoThumbDisplay::selectedPages() const
{
    return m_document ? m_pageSelection.elementsAtSelectedIndices(m_document->pages())
                      : std::vector<std::shared_ptr<JXFolivoPage>>{};
}

JXFolivoPage *JXFolivoThumbDisplay::lastSelectedPage() const
{
    if (!m_document || m_document->pageCount() == 0)
        return nullptr;
    const long count = long(m_document->pageCount());
    const int64_t last = m_pageSelection.lastPageSelected();
    if (last >= 0 && last < count)
        return m_document->pages()[size_t(last)].get();
    if (m_pageSelection.hasGapSelection()) {
        // A gap answers the page after it, or the last page when none follows. With 5 pages, the
        // gap after page 4 gives 5, which is out of range, so page 4 is answered; the gap before
        // the first page gives page 0.
        const int64_t after = m_pageSelection.gapSelectedAfterPage() + 1;
        return m_document->pages()[size_t(after >= 0 && after < count ? after : count - 1)].get();
    }
    return nullptr;
}

JXFolivoThumbDisplay *JXFolivoThumbDisplay::focusedIn(const QWidget *window)
{
    // Goes from the focused widget up through its parents, so the focus on a child of a thumbnail
    // view counts for that view as well.
    for (QObject *object = window ? window->focusWidget() : nullptr; object; object = object->parent())
        if (auto *thumbs = qobject_cast<JXFolivoThumbDisplay *>(object))
            return thumbs;
    return nullptr;
}

std::optional<std::pair<long, long>> JXFolivoThumbDisplay::printableSelectedRange() const
{
    const int64_t first = m_pageSelection.firstPageSelected();
    if (first < 0)
        return std::nullopt;
    // The pair is the first page and a number of pages, not first and last. Pages between them
    // that are not selected are included: with pages 2 and 5 selected the answer is (2, 4), which
    // covers pages 2 to 5.
    return std::pair<long, long>(long(first), long(m_pageSelection.lastPageSelected() - first + 1));
}

// The page the arrow keys start from: the first one selected, or the one before a selected gap.
// The answer -1 stands both for no selection and for the gap before the first page, so a caller
// that must tell them apart also asks hasGapSelection, as moveRight does.
long JXFolivoThumbDisplay::pageToMove() const
{
    const int64_t first = m_pageSelection.firstPageSelected();
    if (first >= 0)
        return long(first);
    if (m_pageSelection.hasGapSelection())
        return std::max<long>(long(m_pageSelection.gapSelectedAfterPage()), -1);
    return -1;
}

// ---- Drawing -------------------------------------------------------------------------------------

void JXFolivoThumbDisplay::paintEvent(QPaintEvent *event)
{
    // A paint is not the user acting: it must not hold the drawing threads back, or each image
    // that arrives would hold back the next.
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    if (viewport()->width() < 1)
        return;
    if (!m_document || m_document->pageCount() == 0) {
        QPen pen(QColor::fromRgbF(0.25, 0.25, 0.25, 1));
        pen.setDashPattern({3, 2});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(viewport()->rect()).adjusted(2, 2, -2, -2));
        return;
    }
    Q_ASSERT(onMainThread());
    const QPointF origin = canvasOrigin();
    // From here on the painter works in canvas coordinates, and the dirty rectangle is moved by
    // the same offset so that both match the layout.
    painter.translate(-origin);
    const QRectF dirty = QRectF(event->rect()).translated(origin);
    const bool numbers = m_docDisplay ? m_docDisplay->showPageNumbers() : true;
    Drawer drawer(*this);
    // Kept for scrollFrameChanged, which returns to this page after a resize when nothing is
    // selected.
    m_firstPageInDrawnView =
        documentOrganizer().drawRect(painter, dirty, m_canvasFrame, m_pageSelection, numbers, hasFocusForDrawing(), drawer);
    drawer.finish();
}

void JXFolivoThumbDisplay::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    scrollFrameChanged();
}

// Moves the pixels already on screen and leaves just the uncovered strip to paintEvent, so
// scrolling does not draw every visible page again.
void JXFolivoThumbDisplay::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

void JXFolivoThumbDisplay::scrollFrameChanged()
{
    // A new size can bring other pages into view. The old requests are dropped and the next paint
    // asks for the pages it then meets.
    withdrawImageRequests();
    sizeForDocumentView();
    const long count = m_document ? long(m_document->pageCount()) : 0;
    if (count > 0 && (m_pageSelection.firstPageSelected() >= 0 || m_pageSelection.hasGapSelection()))
        scrollToPage(std::max(pageToMove(), 0L));
    else if (count > 0 && m_firstPageInDrawnView >= 0 && m_firstPageInDrawnView < count)
        scrollToPage(m_firstPageInDrawnView);
    viewport()->update();
}

// ---- Page images ---------------------------------------------------------------------------------

int JXFolivoThumbDisplay::smallImageWidthForPage(long index) const
{
    if (!m_document || index < 0 || size_t(index) >= m_document->pageCount())
        return 0;
    // pageScale counts in the fitting of wide pages. At scale 0.163 an upright page of 600 by 800
    // is 97.8 wide; turned to 800 by 600 it is drawn at 0.12225 and is 97.8 wide again. Without an
    // organizer the plain scale serves, as a const method does not make one.
    const double scale = m_organizer ? m_organizer->pageScale(index) : m_currentZoom * JXDocumentOrganizer::kBaseScale;
    return JXThumbDisplayRules::smallImageWidth(m_document->boundsOfPage(index).width(), scale, devicePixelRatioF());
}

// Adds up the images the pages hold now, at the cost of a walk over the whole document;
// m_heldImageTotal is the running figure for frequent use.
size_t JXFolivoThumbDisplay::smallImageBytes() const
{
    size_t bytes = 0;
    if (m_document)
        for (const std::shared_ptr<JXFolivoPage> &page : m_document->pages())
            bytes += size_t(page->cachedImageRep().sizeInBytes());
    return bytes;
}

bool JXFolivoThumbDisplay::isPendingReload(const JXFolivoPage *page) const
{
    // Compares addresses. An entry whose page is gone gives null and so matches no living page.
    return std::any_of(m_repaintList.begin(), m_repaintList.end(),
                       [page](const auto &entry) { return entry.first.lock().get() == page; });
}

void JXFolivoThumbDisplay::requestImages(const std::vector<long> &indices)
{
    if (!m_document)
        return;
    // pages and widths run side by side: each width belongs to the page at the same place. Both
    // are filled together, after the last check that can skip an index.
    std::vector<std::shared_ptr<JXFolivoPage>> pages;
    std::vector<int> widths;
    for (long index : indices) {
        if (index < 0 || size_t(index) >= m_document->pageCount())
            continue;
        const std::shared_ptr<JXFolivoPage> &page = m_document->pages()[size_t(index)];
        const int width = smallImageWidthForPage(index);
        // A page edited just now waits for its reload; one asked for already is not asked again
        // at every paint, so a page that cannot be drawn costs one request per generation.
        if (width <= 0 || isPendingReload(page.get()))
            continue;
        // A page passes as asked for only when generation and width both match. A new zoom changes
        // the width and documentReload the generation; where neither changes, the entry has to be
        // erased to let the page through, as reloadDuePages does.
        Requested &asked = m_requested[page.get()];
        if (asked.generation == m_thumbGeneration && asked.width == width)
            continue;
        asked = {m_thumbGeneration, width};
        pages.push_back(page);
        widths.push_back(width);
    }
    if (!pages.empty())
        imageQueue().computeCachedPages(pages, m_imageClient, m_thumbGeneration, widths);
}

std::pair<long, long> JXFolivoThumbDisplay::visiblePageRange() const
{
    // The same empty range the organizer gives, with the last page below the first, so a loop from
    // first to last runs no round.
    if (!m_document || !m_organizer || m_document->pageCount() == 0)
        return {-1, -2};
    return m_organizer->pageRangeInRect(visibleCanvasRect(), m_canvasFrame);
}

void JXFolivoThumbDisplay::noteImageArrived(const JXFolivoPage *page)
{
    // Kept as a running total: walking every page at each arrival costs pages x arrivals.
    const size_t bytes = size_t(page->cachedImageRep().sizeInBytes());
    // A page's earlier image is taken off before the new one is added. With 900 in total, 100 of
    // it for this page, an image of 150 gives 950. The minimum keeps the unsigned total from
    // wrapping below zero.
    size_t &held = m_heldImageBytes[page];
    m_heldImageTotal = m_heldImageTotal - std::min(m_heldImageTotal, held) + bytes;
    held = bytes;
    if (m_heldImageTotal > m_smallImageBudget)
        enforceImageBudget();
}

// First counts afresh what the pages hold, which alone may bring the total back under the budget;
// images are released only if it does not. Both the map and the total are rebuilt here and must
// stay in step.
void JXFolivoThumbDisplay::enforceImageBudget()
{
    m_heldImageBytes.clear();
    m_heldImageTotal = 0;
    if (!m_document)
        return;
    // The running total may count images dropped since: the pages themselves are the truth.
    std::vector<JXThumbDisplayRules::HeldImage> held;
    const auto &pages = m_document->pages();
    for (size_t i = 0; i < pages.size(); ++i) {
        const size_t bytes = size_t(pages[i]->cachedImageRep().sizeInBytes());
        if (bytes > 0) {
            held.push_back({long(i), bytes});
            m_heldImageBytes[pages[i].get()] = bytes;
            m_heldImageTotal += bytes;
        }
    }
    if (m_heldImageTotal <= m_smallImageBudget)
        return;
    // The visible pages are given along, so that the choice of images can take them into account.
    const auto [first, last] = visiblePageRange();
    for (long page : JXThumbDisplayRules::imagesToDrop(held, first, last, m_smallImageBudget)) {
        JXFolivoPage *dropped = pages[size_t(page)].get();
        dropped->releaseCachedImage();
        m_heldImageTotal -= std::min(m_heldImageTotal, m_heldImageBytes[dropped]);
        m_heldImageBytes.erase(dropped);
        // Asked again when it comes into view.
        m_requested.erase(dropped);
    }
}

void JXFolivoThumbDisplay::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // The queue lets go of what a hidden view asked for (the sidebar showed another pane before
    // the images were made): asked once more, or those thumbnails would stay blank. A page that
    // holds its image already costs nothing more.
    m_requested.clear();
    viewport()->update();
}

void JXFolivoThumbDisplay::pageAvailable(const KVNotification &note)
{
    if (!m_document)
        return;
    const auto *page = note.userInfo.value(QStringLiteral("page")).value<JXFolivoPage *>();
    // The page may have left the document before this notification is handled, so its address is
    // looked up first and the page is read only if it was found.
    const long index = m_document->indexOfPage(page);
    if (index < 0)
        return;
    // Turned stale by an appearance that arrived after it was made: asked for anew.
    if (page->cachedImageGeneration() == JXFolivoPage::kStaleSmallImageGeneration)
        m_requested.erase(page);
    const QRectF rect = documentOrganizer().rectForPageNo(index, m_canvasFrame);
    if (!rect.isEmpty()) {
        // The frame, the selection around it and the number badge are the organizer's too.
        const QRectF shown = rect.adjusted(-8, -8, 8, 8).translated(-canvasOrigin());
        viewport()->update(shown.toAlignedRect());
    }
    noteImageArrived(page);
}

// Looks at the focus of the whole application, so a text editor in any of its windows counts.
bool JXFolivoThumbDisplay::editingText() { return qobject_cast<JXFolivoTextEditor *>(QApplication::focusWidget()) != nullptr; }

// A note without a page means the list of pages changed: waiting reloads are dropped and
// everything is laid out again. A note with one page only puts off a new image of it, and lays out
// again when the note's two rectangles differ in size.
void JXFolivoThumbDisplay::documentChanged(const KVNotification &note)
{
    const QVariantMap &info = note.userInfo;
    const QString pageKey = QStringLiteral("page");
    if (!info.contains(pageKey)) {
        // For an emptied document this gives -1, which setViewState treats as no start page.
        if (info.isEmpty() && m_document)
            m_startingPageInView = std::min<long>(m_startingPageInView, long(m_document->pageCount()) - 1);
        m_repaintList.clear();
        // Pages gone may come back at the same address as new ones: forget what was asked.
        m_requested.clear();
        sizeForDocumentView();
        viewport()->update();
        return;
    }
    // Changes made while text is being typed are passed over until a note says that editing ended,
    // so typing does not make a new image each time.
    if (editingText() && !info.contains(QStringLiteral("endEditing")))
        return;
    const auto *changed = info.value(pageKey).value<JXFolivoPage *>();
    const long index = m_document ? m_document->indexOfPage(changed) : -1;
    if (index >= 0) {
        const std::shared_ptr<JXFolivoPage> &page = m_document->pages()[size_t(index)];
        // The page's earlier entry is replaced, so its delay starts anew. A run of edits closer
        // together than kReloadDelay thus ends in one reload after the last of them.
        std::erase_if(m_repaintList, [&](const auto &entry) { return entry.first.lock() == page; });
        m_repaintList.emplace_back(page, std::chrono::steady_clock::now());
        scheduleReloadTimer();
    }
    const QString rectKey = JXFolivoDocument::imprintRectKey();
    const QString prevKey = JXFolivoDocument::imprintPrevRectKey();
    if (info.contains(rectKey) && info.contains(prevKey) && !info.contains(JXFolivoDocument::imprintKey())
        && info.value(rectKey).toRectF() != info.value(prevKey).toRectF()) {
        // A page turned: its line, and the lines below, are laid out for its new size.
        if (info.value(rectKey).toRectF().size() != info.value(prevKey).toRectF().size())
            sizeForDocumentView();
        viewport()->update();
    }
}

void JXFolivoThumbDisplay::scheduleReloadTimer()
{
    if (m_repaintList.empty()) {
        m_reloadTimer.stop();
        return;
    }
    // One timer serves all entries, so it is set for the one that has waited longest.
    auto earliest = m_repaintList.front().second;
    for (const auto &entry : m_repaintList)
        earliest = std::min(earliest, entry.second);
    const auto due = earliest + kReloadDelay - std::chrono::steady_clock::now();
    // Rounded up: 12.3 ms left give 13. Rounded down, the timer could fire before the entry is
    // due, and reloadDuePages would find nothing to do and start it again. An entry already
    // overdue gives 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due).count();
    m_reloadTimer.start(int(std::max<long long>(0, ms)));
}

void JXFolivoThumbDisplay::reloadDuePages()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<long> due;
    std::vector<std::pair<std::weak_ptr<JXFolivoPage>, std::chrono::steady_clock::time_point>> waiting;
    for (auto &entry : m_repaintList) {
        if (now - entry.second < kReloadDelay) {
            waiting.push_back(entry);
            continue;
        }
        const std::shared_ptr<JXFolivoPage> page = entry.first.lock();
        const long index = page && m_document ? m_document->indexOfPage(page.get()) : -1;
        if (index >= 0) {
            // The image is wanted again at the same generation and width, which requestImages
            // would otherwise take as asked for already.
            m_requested.erase(page.get());
            due.push_back(index);
        }
    }
    // Has to come before requestImages, which skips pages still on the repaint list; the due pages
    // would be refused.
    m_repaintList = std::move(waiting);
    requestImages(due);
    scheduleReloadTimer();
}

void JXFolivoThumbDisplay::documentReload()
{
    m_repaintList.clear();
    m_reloadTimer.stop();
    // Makes every image held so far outdated. The next paint still draws them, finds their
    // generation differs and asks for new ones, so pages out of view cost nothing until they are
    // shown.
    ++m_thumbGeneration;
    // Requests of the old generation are stale; the images stay shown until their successors come.
    withdrawImageRequests();
    if (m_document)
        m_startingPageInView = std::min<long>(m_startingPageInView, long(m_document->pageCount()) - 1);
    sizeForDocumentView();
    viewport()->update();
}

// ---- Mouse ---------------------------------------------------------------------------------------

void JXFolivoThumbDisplay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setLastInteractionTime();
    m_mouseButtonIsDown = true;
    setFocus(Qt::MouseFocusReason);
    m_lastDragPoint = event->position();
    mouseDownInDocument(canvasPointForViewport(event->position()), event->modifiers());
    // Stamped again once the press is handled, so the time recorded is that of its end, not of its
    // start.
    setLastInteractionTime();
}

void JXFolivoThumbDisplay::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_mouseButtonIsDown)
        return;
    setLastInteractionTime();
    m_lastDragPoint = event->position();
    mouseDraggedInDocument(canvasPointForViewport(event->position()));
    setLastInteractionTime();
}

void JXFolivoThumbDisplay::mouseReleaseEvent(QMouseEvent *event)
{
    // Once a page drag has begun the button flag is down again, so a release coming after it does
    // not touch the selection.
    if (event->button() != Qt::LeftButton || !m_mouseButtonIsDown) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    setLastInteractionTime();
    m_lastDragPoint = event->position();
    mouseUpInDocument(canvasPointForViewport(event->position()));
    setLastInteractionTime();
}

void JXFolivoThumbDisplay::wheelEvent(QWheelEvent *event)
{
    setLastInteractionTime();
    QAbstractScrollArea::wheelEvent(event);
}

void JXFolivoThumbDisplay::mouseDownInDocument(QPointF canvasPoint, Qt::KeyboardModifiers modifiers)
{
    m_mouseButtonIsDown = true;
    viewport()->setCursor(Qt::ArrowCursor);
    const JXSignedRange hit = documentOrganizer().selectedPageAtPoint(canvasPoint, m_canvasFrame);
    // The modifiers are read at the press and hold for the whole drag: dragToPosition uses these
    // fields, so letting go of a key midway changes nothing. On macOS Qt reports the Command key
    // as ControlModifier.
    m_commandDown = modifiers.testFlag(Qt::ControlModifier);
    m_shiftDown = modifiers.testFlag(Qt::ShiftModifier);
    m_startingSelectLocation = hit;
    m_pressWaitsForDrag = false;
    m_pressPoint = canvasPoint;
    if (m_commandDown) {
        if (hit.length == JXSignedRange::kPageHit && hit.location >= 0)
            m_pageSelection.overlayToggleSelect({uint64_t(hit.location), 1});
    } else if (m_shiftDown) {
        m_pageSelection.shiftSelectTo(hit);
    } else {
        const bool onSelectedPage = hit.length == JXSignedRange::kPageHit && m_pageSelection.selectsPage(hit.location);
        // A gap counts as selected when the pages on both its sides are: with pages 3 and 4
        // selected, a press between them keeps the selection, so both can be dragged from there.
        const bool inSelectedGap = hit.length == JXSignedRange::kGapHit && m_pageSelection.selectsPage(hit.location)
                                   && m_pageSelection.selectsPage(hit.location + 1);
        // Qt shows no next event before it comes: the press waits, and the move past the drag
        // distance or the release decides between a page drag and a click. A page not selected
        // is selected at once and drags the same way: a press and drag on a page moves it.
        const bool onOtherPage = hit.length == JXSignedRange::kPageHit && hit.location >= 0 && !onSelectedPage;
        if (!onSelectedPage && !inSelectedGap)
            clickHit(hit);
        // A press in any other gap does not wait, and moving on from it selects pages. A press on
        // a page leads to a page drag or a click instead.
        m_pressWaitsForDrag = onSelectedPage || inSelectedGap || onOtherPage;
    }
    m_previousSelectRange = hit;
    viewport()->update();
}

void JXFolivoThumbDisplay::clickHit(JXSignedRange hit)
{
    if (hit.length == JXSignedRange::kPageHit && hit.location >= 0) {
        m_pageSelection.select(hit.location, 1);
        if (m_docDisplay)
            m_docDisplay->setPageFromThumb(long(hit.location), false);
    } else if (hit.length == JXSignedRange::kGapHit) {
        m_pageSelection.clear();
        m_pageSelection.selectGapAfter(hit.location);
    } else {
        m_pageSelection.clear();
    }
}

void JXFolivoThumbDisplay::mouseDraggedInDocument(QPointF canvasPoint)
{
    // Kept in viewport coordinates, so that autoscrollStep can find the page under a resting
    // pointer after the canvas has moved.
    m_lastDragPoint = canvasPoint - canvasOrigin();
    if (m_pressWaitsForDrag) {
        // Sideways and vertical movement are added up: with a distance of 10, a move by 4 and 5
        // still waits and one by 6 and 5 starts the drag.
        if ((canvasPoint - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        m_pressWaitsForDrag = false;
        m_mouseButtonIsDown = false;
        // The drag starts from where the button went down, not from where the pointer is now,
        // which may already be over another page.
        startPageDrag(m_pressPoint);
        return;
    }
    if (m_viewState >= 2)
        return;
    if (visibleCanvasRect().contains(canvasPoint)) {
        m_autoscrollTimer.stop();
        dragToPosition(canvasPoint);
        return;
    }
    // One step at once, then the timer repeats it, because a pointer resting outside the view
    // sends no further moves.
    autoscrollStep();
    if (!m_autoscrollTimer.isActive())
        m_autoscrollTimer.start();
}

void JXFolivoThumbDisplay::autoscrollStep()
{
    if (!m_mouseButtonIsDown || !isVisible()) {
        m_autoscrollTimer.stop();
        return;
    }
    const double y = m_lastDragPoint.y();
    const double height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    // The further out the pointer, the faster the scrolling, with one line gap as the least: 5
    // above the view scrolls by 16, 40 above by 40.
    if (y < 0)
        bar->setValue(bar->value() - std::max(int(JXDocumentOrganizer::kLineGap), int(-y)));
    else if (y > height)
        bar->setValue(bar->value() + std::max(int(JXDocumentOrganizer::kLineGap), int(y - height)));
    // The pointer's viewport position is turned into a canvas point after the bar has moved, so
    // the selection grows with the pages passing beneath it.
    dragToPosition(canvasPointForViewport(m_lastDragPoint));
}

void JXFolivoThumbDisplay::dragToPosition(QPointF canvasPoint)
{
    const JXSignedRange hit = documentOrganizer().selectedPageAtPoint(canvasPoint, m_canvasFrame);
    // Nothing to do while the pointer stays on the same page or gap. This also keeps the release
    // of a plain click from applying the press a second time, as mouseDownInDocument has stored
    // its hit here.
    if (hit == m_previousSelectRange)
        return;
    m_previousSelectRange = hit;
    const JXPageSelection::Range range = JXThumbDisplayRules::rangeForSelection(m_startingSelectLocation, hit);
    if (m_commandDown) {
        m_pageSelection.overlayToggleSelect(range);
    } else if (m_shiftDown) {
        // Back in the gap where the press began, the gap itself is selected again, as the press
        // had done.
        m_pageSelection.shiftSelectTo(hit);
    } else if (hit == m_startingSelectLocation && hit.length == JXSignedRange::kGapHit) {
        m_pageSelection.clear();
        m_pageSelection.selectGapAfter(hit.location);
    } else if (range.length == 0) {
        m_pageSelection.clear();
    } else {
        m_pageSelection.select(int64_t(range.location), int64_t(range.length));
    }
    viewport()->update();
}

void JXFolivoThumbDisplay::mouseUpInDocument(QPointF canvasPoint)
{
    m_autoscrollTimer.stop();
    if (m_pressWaitsForDrag) {
        // Released before it moved far enough: a click on the page (the page a press selected
        // is selected and shown already, and stays so).
        m_pressWaitsForDrag = false;
        // Uses the place of the press, as the pointer may have slipped a little. With pages 2 to 5
        // selected, a click on page 3 leaves page 3 alone selected; this waits for the release so
        // that a drag can still take all four.
        clickHit(m_startingSelectLocation);
    } else if (m_mouseButtonIsDown && m_viewState < 2) {
        dragToPosition(canvasPoint);
    }
    m_mouseButtonIsDown = false;
    // Ends the toggling that a press or drag with the command key built up through
    // overlayToggleSelect.
    m_pageSelection.storeOverlayToggleSelect();
    viewport()->update();
}

// ---- Keys ----------------------------------------------------------------------------------------

void JXFolivoThumbDisplay::keyPressEvent(QKeyEvent *event)
{
    setLastInteractionTime();
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: delete_(QString()); break;
    case Qt::Key_Home: moveToBeginningOfDocument(); break;
    case Qt::Key_End: moveToEndOfDocument(); break;
    case Qt::Key_Up: moveUp(); break;
    case Qt::Key_Down: moveDown(); break;
    case Qt::Key_Left: moveLeft(); break;
    case Qt::Key_Right: moveRight(); break;
    // Returns before accept(), so the base class decides whether the key was used.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void JXFolivoThumbDisplay::goToPageFromKey(long page)
{
    // The selection is set before the document view is told, so a call back to
    // setThumbDisplayedViaDraw for the same page finds it selected already.
    m_pageSelection.select(page, 1);
    scrollToPage(page);
    viewport()->update();
    if (m_docDisplay)
        m_docDisplay->setPageFromThumb(page, true);
}

void JXFolivoThumbDisplay::moveUp()
{
    const long page = pageToMove();
    const long above = page >= 0 ? documentOrganizer().pageAbove(page, m_canvasFrame) : page;
    // On the first line pageAbove answers the page itself, which counts here as no way up.
    if (page < 0 || above == page || above < 0) {
        beep();
        return;
    }
    goToPageFromKey(above);
}

void JXFolivoThumbDisplay::moveDown()
{
    const long count = m_document ? long(m_document->pageCount()) : 0;
    const long page = pageToMove();
    // From a gap the step starts at the page before it. Before the first page there is none, so
    // the gap there beeps.
    const long below = page >= 0 ? documentOrganizer().pageBelow(page, m_canvasFrame) : page;
    if (page < 0 || below == page || below >= count) {
        beep();
        return;
    }
    goToPageFromKey(std::min(below, count - 1));
}

void JXFolivoThumbDisplay::moveLeft()
{
    const long page = pageToMove();
    // With the gap after page k selected, left goes to page k itself.
    const bool fromGap = m_pageSelection.firstPageSelected() < 0 && m_pageSelection.hasGapSelection();
    // From several selected pages the step starts at the first: with 3 to 6 selected it goes to
    // page 2.
    const long target = fromGap ? page : page - 1;
    if (target < 0) {
        beep();
        return;
    }
    goToPageFromKey(target);
}

void JXFolivoThumbDisplay::moveRight()
{
    const long count = m_document ? long(m_document->pageCount()) : 0;
    // Tested on its own because pageToMove answers -1 both without a selection and for the gap
    // before the first page. The first beeps; the second goes on to page 0, which is the page
    // right of that gap.
    const bool nothing = m_pageSelection.firstPageSelected() < 0 && !m_pageSelection.hasGapSelection();
    const long target = pageToMove() + 1;
    if (nothing || target >= count) {
        beep();
        return;
    }
    goToPageFromKey(target);
}

void JXFolivoThumbDisplay::moveToBeginningOfDocument()
{
    // Scrolls without changing the selection, unlike the arrow keys, so a later arrow key still
    // starts from the page selected before.
    if (m_document && m_document->pageCount() > 0)
        scrollToPage(0);
}

void JXFolivoThumbDisplay::moveToEndOfDocument()
{
    if (m_document && m_document->pageCount() > 0)
        scrollToPage(long(m_document->pageCount()) - 1);
}

// ---- Focus ---------------------------------------------------------------------------------------

void JXFolivoThumbDisplay::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (m_docDisplay) {
        m_docDisplay->resignViewsLeaveViews();
        m_docDisplay->releaseNewCreateItemIfNeeded();
    }
    // The selection is drawn in another colour with the focus than without, so gaining or losing
    // it needs a repaint.
    viewport()->update();
}

void JXFolivoThumbDisplay::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool JXFolivoThumbDisplay::viewportEvent(QEvent *event)
{
    // The window turning active or inactive changes how the selection is drawn.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        viewport()->update();
    // The base class must still get the event: it passes the viewport's paint, mouse and resize
    // events on to the handlers above.
    return QAbstractScrollArea::viewportEvent(event);
}
