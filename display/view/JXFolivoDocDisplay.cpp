#include "JXFolivoDocDisplay.h"
#include "JXFolivoOCROffer.h"

#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoNavigationRules.h"
#include "JXFolivoTextSelection.h"
#include "JXFolivoDragRules.h"

#include "JXCenteringClipView.h"
#include "JXFolivoDocDrawing.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXForegroundDrawing.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoToolbar.h"
#include "JXFolivoViewMemory.h"
#include "JXViewChoiceView.h"
#include "JXPagePlacard.h"
#include "JXDrawingExtensions.h"
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVPDFAnnotation.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "KVProcess.h"
#include "KVUndoManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace {
// No resize for this long ends a live resize.
constexpr int kLiveResizeEndMs = 150;
// One wheel notch with Ctrl magnifies by this much.
constexpr double kWheelMagnification = 0.1;

// The platform's rounding comparison of rectangles: each component rounded to a whole point.
bool closeRects(const QRectF &a, const QRectF &b)
{
    auto whole = [](double v) { return long(std::floor(v + 0.5)); };
    return whole(a.x()) == whole(b.x()) && whole(a.y()) == whole(b.y()) && whole(a.width()) == whole(b.width()) &&
        whole(a.height()) == whole(b.height());
}

// Whether the document allows neither changing annotations, nor changing, nor assembling; the
// document's permission queries answer it where the document has them.
template <typename Document> bool forbidsEditing(const Document &document)
{
    if constexpr (requires {
                      document.canModifyAnnotations();
                      document.canModify();
                      document.canAssembleDocument();
                  })
        return !document.canModifyAnnotations() && !document.canModify() && !document.canAssembleDocument();
    else
        return false;
}

// Window updates held off while frame and scroll position change together, so the window is
// never drawn half laid out.
class UpdatesSuspended {
public:
    explicit UpdatesSuspended(QWidget *widget) : m_widget(widget), m_was(widget && widget->updatesEnabled())
    {
        if (m_was)
            m_widget->setUpdatesEnabled(false);
    }
    ~UpdatesSuspended()
    {
        if (m_was)
            m_widget->setUpdatesEnabled(true);
    }
    UpdatesSuspended(const UpdatesSuspended &) = delete;
    UpdatesSuspended &operator=(const UpdatesSuspended &) = delete;

private:
    QPointer<QWidget> m_widget;
    bool m_was;
};
float gridSpacingFromDefaults()
{
    const KVDefaults &defaults = KVDefaults::standardUserDefaults();
    const QString key = QStringLiteral("gridlineEvery");
    const bool present = defaults.contains(key);
    return JXFolivoDocDrawing::gridSpacing(present, present ? defaults.doubleForKey(key) : 0.0);
}

QColor calibratedWhite(double white) { return QColor::fromRgbF(float(white), float(white), float(white), 1.0f); }

} // namespace

JXFolivoDocDisplay::JXFolivoDocDisplay(std::shared_ptr<JXFolivoDocument> document, JXFolivoDocScrollingView *scrollView,
                                       QWidget *parent)
    : QWidget(parent), m_document(std::move(document)), m_scrollView(scrollView)
{
    m_pageTextSelection = std::make_unique<JXFolivoTextSelection>(m_document.get());
    installPageTextSelection();
    setProperty("tag", kTag);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a button turn the pointer into the cursor of the handle under it.
    setMouseTracking(true);
    grabGesture(Qt::PinchGesture);
    // Files, pictures, text and pages dropped on the view are inserted (JXFolivoDocDisplay_drop.cpp).
    setAcceptDrops(true);

    connect(&m_redrawDebounce, &JXFolivoZoomDebounce::fullRedrawDue, this, [this] {
        ++m_fullRedraws;
        update();
    });
    m_liveResizeEnd.setSingleShot(true);
    m_liveResizeEnd.setInterval(kLiveResizeEndMs);
    connect(&m_liveResizeEnd, &QTimer::timeout, this, &JXFolivoDocDisplay::viewDidEndLiveResize);

    m_framing.setDocument(*m_document);
    const JXFolivoViewStart start = JXFolivoViewMemory::readStart(KVDefaults::standardUserDefaults(), *m_document);
    m_hasDocMemory = start.hasDocMemory;
    m_startViewContentSize = start.contentSize;
    m_framing.setContinuousScrolling(start.continuousScrolling);
    m_framing.setFacingPageOne(start.facingPageOne);
    m_framing.setPagesRightToLeft(start.pagesRightToLeft);
    m_showPageNumbers = start.showPageNumbers;
    m_lastGridValue = gridSpacingFromDefaults();
    m_framing.setZoomForState(0, start.zoom);
    m_framing.setZoomForState(1, start.zoom);
    setStartingPageInView(start.startPage);
    setViewState(start.viewState);

    if (m_scrollView) {
        // The scroll view deletes this view among its children after its own members are gone, so
        // the view never reaches back into it on the way out: the clip view's call checks instead.
        m_scrollView->clipView()->setOriginChanged([view = QPointer<JXFolivoDocDisplay>(this)] {
            if (view)
                view->originChanged();
        });
        if (JXPagePlacard *placard = pagePlacard()) {
            placard->setZoomHandler([this](double zoom) { setZoom(zoom); });
            placard->setPageKeyHandler([this](int key) { key == Qt::Key_PageUp ? pageUp() : pageDown(); });
            placard->setZoom(float(zoom()));
        }
    }
    observe();
    // Once the window is on screen.
    QTimer::singleShot(0, this, &JXFolivoDocDisplay::setInitialWindowState);
}

JXFolivoDocDisplay::~JXFolivoDocDisplay()
{
    // A text recognition run stops, its workers ended, before anything it works on goes.
    stopOCRForClosing();
    // So does an upload to the note service.
    stopEvernoteForClosing();
    // The document, and its undo manager, may outlive this view: its steps go with it.
    m_document->undoManager().removeAllActionsWithTarget(this);
    // So may a box being edited here, which must not keep this view as its host.
    endEditingForDestruction();
    // And the other imprints the view was host to (notes, choice fields): each lets go of it.
    resignViews();
    // A page outliving the view keeps no pictures for it.
    releaseLivePage();
    // A stroke the view closed on leaves the application's move compression as it found it.
    restoreMoveCompression();
}

QString JXFolivoDocDisplay::documentClosedNotification() { return QStringLiteral("JXFolivoDocDisplayDocumentClosed"); }

JXFolivoDocDisplay *JXFolivoDocDisplay::viewForSender(const void *sender)
{
    if (!sender)
        return nullptr;
    // Compared by address among the views that live: a sender is never dereferenced blindly.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *view = qobject_cast<JXFolivoDocDisplay *>(top); view && static_cast<const void *>(view) == sender)
            return view;
        for (JXFolivoDocDisplay *view : top->findChildren<JXFolivoDocDisplay *>())
            if (static_cast<const void *>(view) == sender)
                return view;
    }
    return nullptr;
}
QString JXFolivoDocDisplay::toolbarPageDocViewNotification() { return QStringLiteral("toolbarPageDocView"); }

JXPagePlacard *JXFolivoDocDisplay::pagePlacard() const { return m_scrollView ? m_scrollView->placard() : nullptr; }

void JXFolivoDocDisplay::observe()
{
    KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
    const void *document = m_document.get();
    m_observations.push_back(center.observeOnMainThread(JXFolivoDocument::pagesChangedNotification(), document,
                                                        [this](const KVNotification &n) { documentChanged(n); }));
    // A page drawn in the background has its picture now: only that page is shown again.
    m_observations.push_back(center.observeOnMainThread(
        JXFolivoPage::baseDrawnNotification(), document, [this](const KVNotification &n) {
            const auto *page = n.userInfo.value(QStringLiteral("page")).value<JXFolivoPage *>();
            const auto &pages = m_document->pages();
            const auto found = std::find_if(pages.begin(), pages.end(), [page](const auto &p) { return p.get() == page; });
            if (found == pages.end())
                return;
            const long index = long(found - pages.begin());
            const QRectF shown(QPointF(0, 0), (*found)->bounds().size());
            update(pageToWidgetTransform(index).mapRect(shown).toAlignedRect().adjusted(-2, -2, 2, 2));
        }));
    m_observations.push_back(center.observeOnMainThread(JXFolivoDocument::pagesSavedOrRevertedNotification(), document,
                                                        [this](const KVNotification &) { wasSavedOrReverted(); }));
    // Only this view's own placard pages it: another window's placard speaks for its document.
    if (JXPagePlacard *placard = pagePlacard())
        m_observations.push_back(center.observeOnMainThread(
            JXPagePlacard::gotoPageNoNotificationString(), placard, [this](const KVNotification &n) {
                setFocus(Qt::OtherFocusReason);
                const long long pageNo = n.userInfo.value(QStringLiteral("pageNo")).toLongLong();
                if (pageNo >= 1)
                    linkForwardToPage(size_t(pageNo - 1));
            }));
    m_observations.push_back(center.observeOnMainThread(JXFolivoDocument::documentReorderedNotification(), document,
                                                        [this](const KVNotification &) { documentReordered(); }));
    m_observations.push_back(center.observeOnMainThread(documentClosedNotification(), this, [this](const KVNotification &) {
        stopOCRForClosing();
        saveDocumentViewingDefaults();
        resignViews();
    }));
    m_observations.push_back(center.observeOnMainThread(JXFolivoDocument::preSaveNotification(), document,
                                                        [this](const KVNotification &) {
                                                            setFocus(Qt::OtherFocusReason);
                                                            resignViews();
                                                            saveDocumentViewingDefaults();
                                                        }));
    m_observations.push_back(center.observeOnMainThread(JXFolivoImprint::fieldChange(), document,
                                                        [this](const KVNotification &n) { fieldChanged(n); }));
    m_observations.push_back(center.observeOnMainThread(KVDefaultsDidChangeNotification, nullptr,
                                                        [this](const KVNotification &) { userDefaultsChanged(); }));
    observeToolbarTools();
    observeTextEdits();
}

// ---- State -------------------------------------------------------------------------------------

void JXFolivoDocDisplay::setViewState(int state)
{
    if (window() != this)
        resignViews();
    const long page = startingPageInView();
    // The history's pages were reached in the other mode's steps.
    if (state != m_framing.viewState())
        clearNavigationHistory();
    m_framing.setViewState(state);
    setFramingForNewSinglePage();
    setStartingPageInView(page);
    newPageDisplayedLeaveUndo(false, true);
    if (JXPagePlacard *placard = pagePlacard())
        placard->setZoom(float(zoom()));
}

void JXFolivoDocDisplay::continuousScrolling(QObject *)
{
    m_framing.setContinuousScrolling(!m_framing.continuousScrolling());
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("continuousScrolling"), m_framing.continuousScrolling());
    defaults.synchronize();
    relayout();
}

void JXFolivoDocDisplay::relayout()
{
    if (window() != this)
        resignViews();
    setFramingForNewSinglePage();
    newPageDisplayedLeaveUndo(false, true);
}

void JXFolivoDocDisplay::setPageView() { tellToolbarToSetViewTo(0); }
void JXFolivoDocDisplay::setFacingPagesView() { tellToolbarToSetViewTo(1); }

JXFolivoToolbar *JXFolivoDocDisplay::windowToolbar() const
{
    QWidget *top = window();
    return top == this ? nullptr : top->findChild<JXFolivoToolbar *>(QString(), Qt::FindDirectChildrenOnly);
}

void JXFolivoDocDisplay::validateToolbarLater()
{
    // After the pass: the toolbar reads the state the pass has settled.
    if (JXFolivoToolbar *toolbar = windowToolbar())
        QMetaObject::invokeMethod(toolbar, &JXFolivoToolbar::validateVisibleItems, Qt::QueuedConnection);
}

void JXFolivoDocDisplay::toolbarPageDocView()
{
    JXFolivoToolbar *toolbar = windowToolbar();
    if (auto *choice = toolbar ? qobject_cast<JXViewChoiceView *>(toolbar->functionView()) : nullptr)
        if (choice->currentFunction() != viewState())
            setViewState(choice->currentFunction());
}

void JXFolivoDocDisplay::tellToolbarToSetViewTo(int state)
{
    // The toolbar's mode control follows the post and sends toolbarPageDocView back; without
    // one to answer (no toolbar, or no mode control yet), the mode is set here so the menu
    // commands still take effect.
    JXFolivoToolbar *toolbar = windowToolbar();
    KVNotificationCenter::defaultCenter().post(toolbarPageDocViewNotification(), toolbar, {{QStringLiteral("viewState"), state}});
    if ((!toolbar || !toolbar->functionView()) && state != viewState())
        setViewState(state);
}

void JXFolivoDocDisplay::setStartingPageInView(long index)
{
    m_framing.setStartingPageInView(std::max(index, 0L));
    if (JXPagePlacard *placard = pagePlacard()) {
        placard->setPageNumber(uint32_t(std::max(index, 0L) + 1));
        placard->setNumberOfPages(uint32_t(m_document->pageCount()));
    }
}

JXFolivoPage *JXFolivoDocDisplay::editingPage() const
{
    const long index = m_framing.editingPage();
    return index < 0 || size_t(index) >= m_document->pageCount() ? nullptr : m_document->pages()[size_t(index)].get();
}

std::vector<JXFolivoPage *> JXFolivoDocDisplay::editingPages() const
{
    if (JXFolivoPage *page = editingPage())
        return {page};
    return {};
}

// ---- Pages prepared for drawing ----------------------------------------------------------------

void JXFolivoDocDisplay::prepareForDrawing(const std::shared_ptr<JXFolivoPage> &page)
{
    if (!page || std::find(m_preparedPages.begin(), m_preparedPages.end(), page) != m_preparedPages.end())
        return;
    m_preparedPages.push_back(page);
    const auto &pages = m_document->pages();
    const size_t pageNo = size_t(std::find(pages.begin(), pages.end(), page) - pages.begin());
    // A copy: preparing may add or drop imprints of the page. Not the stand-ins for the pictures
    // the content draws: finding them reads the whole content, on this thread, and they draw
    // nothing until their picture is changed, which builds them.
    const JXImprintList imprints = page->drawingImprints();
    for (const auto &imprint : imprints)
        imprint->prepareForDrawing(this, pageNo);
}

void JXFolivoDocDisplay::prepareForDrawing()
{
    if (!m_document || m_document->pageCount() == 0)
        return;
    std::vector<std::shared_ptr<JXFolivoPage>> visible;
    for (long index : m_framing.pagesInViewRect(visibleViewRect()))
        if (index >= 0 && size_t(index) < m_document->pageCount())
            visible.push_back(m_document->pages()[size_t(index)]);
    prepareAdditionalPages(std::move(visible));
}

void JXFolivoDocDisplay::prepareAdditionalPages(std::vector<std::shared_ptr<JXFolivoPage>> pages)
{
    for (auto page = pages.rbegin(); page != pages.rend(); ++page)
        prepareForDrawing(*page);
}

void JXFolivoDocDisplay::makePreparedPagesPerform(const std::function<void(JXFolivoImprint &)> &action)
{
    const auto prepared = m_preparedPages;
    for (const auto &page : prepared) {
        // What was prepared, as prepareForDrawing took it.
        const JXImprintList imprints = page->drawingImprints();
        for (const auto &imprint : imprints)
            action(*imprint);
    }
}

void JXFolivoDocDisplay::resignViews()
{
    makePreparedPagesPerform([this](JXFolivoImprint &imprint) { imprint.resignViews(this); });
    makePreparedPagesPerform([](JXFolivoImprint &imprint) { imprint.resignViews(nullptr); });
    JXFolivoPage *editing = editingPage();
    const bool editingPrepared = std::any_of(m_preparedPages.begin(), m_preparedPages.end(),
                                             [editing](const auto &page) { return page.get() == editing; });
    if (editing && !editingPrepared) {
        // Only imprints already made can hold a view: building the rest would read the page's
        // whole content on the window's thread.
        const JXImprintList imprints = editing->imprintsAsBuilt();
        for (const auto &imprint : imprints)
            imprint->resignViews(this);
        for (const auto &imprint : imprints)
            imprint->resignViews(nullptr);
    }
    m_preparedPages.clear();
}

void JXFolivoDocDisplay::resignViewsLeaveViews()
{
    makePreparedPagesPerform([this](JXFolivoImprint &imprint) { imprint.resignViews(this); });
}

// ---- Framing and navigation ----------------------------------------------------------------------

QPointF JXFolivoDocDisplay::canvasOrigin() const
{
    return m_scrollView ? m_scrollView->clipView()->origin() : QPointF();
}

void JXFolivoDocDisplay::setFramingParameters()
{
    if (!m_scrollView)
        return;
    UpdatesSuspended suspended(m_scrollView);
    m_scrollView->clipView()->setDocumentSize(m_framing.canvasSize());
    m_appliedFraming = m_framing.computeFramingBoundsRect();
    update();
}

void JXFolivoDocDisplay::scrollViewRectToVisible(const QRectF &viewRect)
{
    if (m_scrollView)
        m_scrollView->clipView()->scrollRectToVisible(m_framing.viewToCanvasTransform().mapRect(viewRect));
}

void JXFolivoDocDisplay::placePDFPageViewNoFocus()
{
    setFramingParameters();
    const QRectF page = m_framing.viewRectForPageNo(startingPageInView());
    scrollViewRectToVisible(QRectF(page.x(), page.y(), page.width(), 1));
    scrollViewRectToVisible(QRectF(page.x(), page.y() + page.height() - 1, page.width(), 1));
}

void JXFolivoDocDisplay::setFramingForNewSinglePage()
{
    setFramingParameters();
    scrollViewRectToVisible(m_framing.viewRectForPageNo(startingPageInView()));
    if (viewState() == JXFolivoDocFraming::FacingPages && !m_seenFacingPageView && window()->isVisible()) {
        m_seenFacingPageView = true;
        zoomToFit();
    }
}

void JXFolivoDocDisplay::newPageDisplayedLeaveUndo(bool leave, bool focus)
{
    // The selection lives on the page that was shown.
    selectNone();
    if (!leave)
        undoManager().removeAllActions();
    if (!closeRects(m_framing.computeFramingBoundsRect(), m_appliedFraming) || continuousScrolling())
        placePDFPageViewNoFocus();
    if (focus)
        positionCursorToFirstFormField();
    updatePlacardPage();
    update();
}

void JXFolivoDocDisplay::gotoPageNo(long index) { showPageNo(index, true); }

void JXFolivoDocDisplay::gotoPageNoNoFocus(long index) { showPageNo(index, false); }

void JXFolivoDocDisplay::showPageNo(long index, bool takeFocus)
{
    const long count = long(m_document->pageCount());
    if (index < 0 || count == 0)
        return;
    index = std::min(index, count - 1);
    // In continuous mode the current page stays where it was while the user scrolls, so the
    // same number still has to bring its page into view.
    if (index == startingPageInView() && !continuousScrolling())
        return;
    resignViews();
    if (takeFocus)
        takeFocusForPageChange();
    setStartingPageInView(index);
    newPageDisplayedLeaveUndo(true, false);
    placePDFPageViewNoFocus();
}

void JXFolivoDocDisplay::setPageFromThumb(long index, bool forceFocus)
{
    const long count = long(m_document->pageCount());
    if (index < 0 || index >= count)
        return;
    if (!forceFocus && !continuousScrolling() && index == startingPageInView())
        return;
    if (index != startingPageInView()) {
        resignViews();
        setStartingPageInView(index);
    }
    resetFormToolForPageFromThumb();
    newPageDisplayedLeaveUndo(true, false);
    placePDFPageViewNoFocus();
}

void JXFolivoDocDisplay::resetFormToolForPageFromThumb()
{
    // A page picked in the sidebar starts the form tool afresh on it (no selection rectangle,
    // no overlay left from the page before), but a text selection may span pages and stays.
    if (paletteItemFillsFormAndSelectsText())
        setPaletteItemFillsFormAndSelectsTextLeavingSelection();
}

void JXFolivoDocDisplay::setPageFromThumbNoResign(long index)
{
    const long count = long(m_document->pageCount());
    if (index < 0) {
        index = -index;
        if (index == startingPageInView())
            return;
    }
    if (index >= count)
        return;
    setStartingPageInView(index);
    resetFormToolForPageFromThumb();
    newPageDisplayedLeaveUndo(true, false);
    placePDFPageViewNoFocus();
}

bool JXFolivoDocDisplay::isPageDownOK() const
{
    if (continuousScrolling()) {
        // View coordinates grow upwards: more lies below while the lowest visible point (the
        // rectangle's smallest y) is above the framing's lowest.
        const QRectF visible = visibleViewRect();
        return !visible.isEmpty() && visible.top() > m_framing.computeFramingBoundsRect().top() + 0.5;
    }
    return JXFolivoNavigationRules::pageDownOK(shownPages());
}

JXFolivoNavigationRules::Shown JXFolivoDocDisplay::shownPages() const
{
    return {long(m_document->pageCount()), startingPageInView(), viewState() == JXFolivoDocFraming::FacingPages,
            m_framing.facingPageOne()};
}

void JXFolivoDocDisplay::pageUp(bool toolbar)
{
    QScrollBar *bar = m_scrollView ? m_scrollView->verticalScrollBar() : nullptr;
    const bool scrolls = bar && bar->maximum() > 0;
    if (continuousScrolling() || (!toolbar && scrolls && bar->value() > bar->minimum())) {
        if (bar)
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        return;
    }
    const long next = JXFolivoNavigationRules::pageUpTarget(shownPages());
    if (next < 0 || next == startingPageInView())
        return;
    // The column the user is reading stays in view: a page wider than the window keeps its
    // horizontal scroll.
    const QRectF before = visibleViewRect();
    linkForwardToPage(size_t(next));
    if (toolbar)
        return;
    const QRectF page = m_framing.viewRectForPageNo(next);
    scrollViewRectToVisible(QRectF(before.x(), page.y(), before.width(), 2));
}

void JXFolivoDocDisplay::pageDown(bool toolbar)
{
    QScrollBar *bar = m_scrollView ? m_scrollView->verticalScrollBar() : nullptr;
    const bool scrolls = bar && bar->maximum() > 0;
    if (continuousScrolling() || (!toolbar && scrolls && bar->value() < bar->maximum())) {
        if (bar)
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return;
    }
    const long next = JXFolivoNavigationRules::pageDownTarget(shownPages());
    if (next < 0 || next == startingPageInView())
        return;
    const QRectF before = visibleViewRect();
    linkForwardToPage(size_t(next));
    if (toolbar)
        return;
    const QRectF page = m_framing.viewRectForPageNo(next);
    scrollViewRectToVisible(QRectF(before.x(), page.y() + page.height() - 2, before.width(), 2));
}

// ---- Zoom ----------------------------------------------------------------------------------------

void JXFolivoDocDisplay::setZoom(double zoom)
{
    if (!m_scrollView) {
        m_framing.setZoom(zoom);
        return;
    }
    JXCenteringClipView *clip = m_scrollView->clipView();
    UpdatesSuspended suspended(m_scrollView);
    const QPointF centre = m_framing.viewPointForCanvasPoint(clip->visibleRect().center());
    m_framing.setZoom(zoom);
    clip->setDocumentSize(m_framing.canvasSize());
    m_appliedFraming = m_framing.computeFramingBoundsRect();
    // The bars may have come or gone with the new size: the middle is the new viewport's.
    const QPointF canvasCentre = m_framing.viewToCanvasTransform().map(centre);
    clip->scrollToPoint(canvasCentre - QPointF(clip->width() / 2.0, clip->height() / 2.0));
    m_redrawDebounce.zoomChanged();
    if (JXPagePlacard *placard = pagePlacard())
        placard->setZoom(float(m_framing.zoom()));
    update();
}

void JXFolivoDocDisplay::zoomIn() { setZoom(double(float(zoom() * JXFolivoDocFraming::kZoomStep))); }
void JXFolivoDocDisplay::zoomOut() { setZoom(double(float(zoom() / JXFolivoDocFraming::kZoomStep))); }
void JXFolivoDocDisplay::zoomToFit() { setZoom(zoomForFit()); }
void JXFolivoDocDisplay::zoomActualSize() { setZoom(1.0); }
void JXFolivoDocDisplay::magnify(double magnification) { setZoom((magnification + 1) * zoom()); }

double JXFolivoDocDisplay::zoomForFit() const
{
    if (!m_scrollView)
        return zoom();
    return m_framing.zoomForFit(QSizeF(m_scrollView->contentSizeWithoutScrollers()));
}

void JXFolivoDocDisplay::viewDidEndLiveResize()
{
    // A window made larger lets the page grow with it; a smaller one never shrinks the page.
    const double fit = zoomForFit();
    if (fit > zoom())
        setZoom(fit);
}

// ---- Canvas --------------------------------------------------------------------------------------

QRectF JXFolivoDocDisplay::widgetRectForPageNo(long index) const
{
    return m_framing.viewToWidgetTransform(canvasOrigin()).mapRect(m_framing.viewRectForPageNo(index));
}

QPointF JXFolivoDocDisplay::viewPointForWidgetPoint(QPointF point) const
{
    return m_framing.viewPointForCanvasPoint(point + canvasOrigin());
}

QRectF JXFolivoDocDisplay::visibleViewRect() const
{
    const QRectF canvas(canvasOrigin(), QSizeF(size()));
    return m_framing.viewToCanvasTransform().inverted().mapRect(canvas);
}

long JXFolivoDocDisplay::nearestVisiblePage() const
{
    const QRectF visible = visibleViewRect();
    const long current = startingPageInView();
    std::vector<long> order;
    for (long index : m_framing.pagesInViewRect(visible))
        if (index != current)
            order.push_back(index);
    if (current >= 0 && size_t(current) < m_document->pageCount())
        order.push_back(current);
    return JXFolivoDocDrawing::nearestPage(
        order, [this](long index) { return m_framing.viewRectForPageNo(index); }, visible);
}

void JXFolivoDocDisplay::originChanged()
{
    updatePlacardPage();
    update();
}

void JXFolivoDocDisplay::updatePlacardPage()
{
    JXPagePlacard *placard = pagePlacard();
    const long nearest = continuousScrolling() ? nearestVisiblePage() : -1;
    const long shown = nearest >= 0 ? nearest : m_document->pageCount() > 0 ? m_framing.editingPage() : -1;
    if (m_sidebarCommands && shown >= 0)
        m_sidebarCommands->setThumbDisplayedViaDraw(shown);
    if (!placard)
        return;
    placard->setNumberOfPages(uint32_t(m_document->pageCount()));
    if (shown >= 0)
        placard->setPageNumber(uint32_t(shown + 1));
}

// ---- Set-up and notifications ----------------------------------------------------------------------

bool JXFolivoDocDisplay::setupAtStart()
{
    if (m_setup)
        return false;
    m_setup = true;
    // A layout stored before this version is replaced by the default set, once.
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    if (!defaults.boolForKey(QStringLiteral("upgradetoolbar"))) {
        JXFolivoToolbar::storeItemIdentifiers(defaults, JXFolivoToolbar::defaultItemIdentifiers());
        defaults.setBool(QStringLiteral("upgradetoolbar"), true);
        defaults.synchronize();
    }
    setFocus(Qt::OtherFocusReason);
    if (JXPagePlacard *placard = pagePlacard())
        placard->setPageNumber(uint32_t(startingPageInView() + 1));
    return true;
}

void JXFolivoDocDisplay::setInitialWindowState()
{
    if (!m_hasDocMemory)
        zoomToFit();
    updatePlacardSigns();
    m_lastWindowSize = window()->size();
    m_windowSizeKnown = true;
    // A scan opened from a file: offer to recognise its text.
    const KVDefaults &defaults = KVDefaults::standardUserDefaults();
    if (JXFolivoOCROffer::offersOnOpen(*this) && !m_document->filePath().isEmpty()
        && (!defaults.contains(JXFolivoPrefsOCROnOpenDocument) || defaults.boolForKey(JXFolivoPrefsOCROnOpenDocument))
        && m_document->needsOCR())
        showDocumentOCRDialog();
}

void JXFolivoDocDisplay::updatePlacardSigns()
{
    JXPagePlacard *placard = pagePlacard();
    if (!placard)
        return;
    placard->showLocked(m_document->isPasswordProtected());
    placard->showNoEditing(forbidsEditing(*m_document));
}

void JXFolivoDocDisplay::fieldChanged(const KVNotification &notification)
{
    const QString name = notification.userInfo.value(QStringLiteral("fieldName")).toString();
    if (name.isEmpty() || !m_document)
        return;
    m_document->setFieldName(name, notification.userInfo.value(QStringLiteral("value")));
}

void JXFolivoDocDisplay::documentChanged(const KVNotification &notification)
{
    const QVariantMap &info = notification.userInfo;
    // A drag step changes only the selection's geometry and repaints what it covered and covers.
    if (m_applyingDragStep && !info.isEmpty())
        return;
    if (info.isEmpty()) {
        m_framing.setDocument(*m_document);
        const long last = long(m_document->pageCount()) - 1;
        if (startingPageInView() > last)
            setStartingPageInView(std::max(last, 0L));
        if (startingPageInView() == 0 && last > 0 &&
            JXFolivoViewMemory::startsWithSubmitInstructions(m_document->pdfDocument().get()))
            setStartingPageInView(1);
        // The page list may have changed: the text selection keeps to its pages.
        if (m_pageTextSelection)
            m_pageTextSelection->followPages();
        newPageDisplayedLeaveUndo(true, true);
        return;
    }
    // An imprint's change never changes a page's size, and it comes with every step of a
    // drag: only other changes re-read the pages. A page turned elsewhere in continuous mode
    // moves the pages after it, so any page's size change re-places the view.
    if (!info.contains(JXFolivoDocument::imprintKey())) {
        m_framing.setDocument(*m_document);
        if (!closeRects(m_framing.computeFramingBoundsRect(), m_appliedFraming))
            placePDFPageViewNoFocus();
    }
    // Imprints taken off the page (removed, or the page read again) leave the selection.
    if (!m_selection.empty()) {
        // Every imprint of a large selection reports its own changes, so this runs a thousand
        // times at the end of a gesture over a thousand imprints: an imprint taken off its page
        // loses its page, so while every selected one still names this page none has left;
        // otherwise the page's list is looked up in a set, not searched once per imprint.
        JXFolivoPage *page = editingPage();
        const bool allOnPage = page && std::all_of(m_selection.begin(), m_selection.end(), [page](const auto &imprint) {
                                   return imprint->page() == page;
                               });
        Imprints kept = allOnPage ? Imprints() : m_selection;
        std::unordered_set<const JXFolivoImprint *> onPage;
        if (page && !allOnPage)
            for (const auto &imprint : page->imprintsAsBuilt())
                onPage.insert(imprint.get());
        std::erase_if(kept,
                      [&onPage](const std::shared_ptr<JXFolivoImprint> &imprint) { return !onPage.contains(imprint.get()); });
        if (!allOnPage && kept.size() < m_selection.size())
            select(std::move(kept));
    }
    update();
}

void JXFolivoDocDisplay::wasSavedOrReverted()
{
    m_framing.setDocument(*m_document);
    const QString key = JXFolivoViewMemory::documentKey(m_document->pdfDocument().get());
    if (const std::optional<long> page = JXFolivoViewMemory::rememberedStartPage(KVDefaults::standardUserDefaults(), key))
        m_framing.setStartingPageInView(std::max(*page, 0L));
    setStartingPageInView(startingPageInView());
    placePDFPageViewNoFocus();
    updatePlacardSigns();
    update();
}

void JXFolivoDocDisplay::userDefaultsChanged()
{
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    const float spacing = gridSpacingFromDefaults();
    if (spacing != m_lastGridValue) {
        m_lastGridValue = spacing;
        if (m_viewGrid)
            update();
    }
    if (!defaults.contains(QStringLiteral("facingPagesStart")))
        return;
    const bool facingPageOne = defaults.integerForKey(QStringLiteral("facingPagesStart")) == 0;
    if (facingPageOne == m_framing.facingPageOne())
        return;
    m_framing.setFacingPageOne(facingPageOne);
    relayout();
}

void JXFolivoDocDisplay::saveDocumentViewingDefaults()
{
    JXFolivoViewSnapshot view;
    view.viewState = viewState();
    view.zoom = zoom();
    view.singlePageZoom = m_framing.zoomForState(0);
    view.startPage = startingPageInView();
    if (const QWidget *top = window())
        view.contentSize = QSizeF(top->size());
    const bool hasFileLocation = window() && !window()->windowFilePath().isEmpty();
    JXFolivoViewMemory::save(KVDefaults::standardUserDefaults(),
                             JXFolivoViewMemory::documentKey(m_document->pdfDocument().get()), hasFileLocation, view);
}

// ---- Events ----------------------------------------------------------------------------------------

QTransform JXFolivoDocDisplay::pageToWidgetTransform(long index) const
{
    return m_framing.pageToWidgetTransform(index, canvasOrigin());
}

void JXFolivoDocDisplay::toggleShowGrid()
{
    m_viewGrid = !m_viewGrid;
    update();
}

void JXFolivoDocDisplay::toggleShowFormNumbers()
{
    m_viewFormNumbers = !m_viewFormNumbers;
    update();
}

void JXFolivoDocDisplay::setDragFeedback(bool dragging, bool optionDragging, const QTransform &editTransform,
                                         long destination)
{
    m_dragging = dragging;
    m_optionDragging = optionDragging;
    m_editTransform = editTransform;
    m_draggingDestinationPageNo = destination;
    update();
}

void JXFolivoDocDisplay::setHighlightedAnnotation(std::shared_ptr<KVPDFAnnotation> link, bool mouseInside)
{
    m_highlightedAnnotation = std::move(link);
    m_mouseInHighlightedAnnotation = mouseInside;
}

void JXFolivoDocDisplay::drawAnnotations(QPainter &painter)
{
    JXFolivoPage *page = editingPage();
    if (!page || !page->pdfPage())
        return;
    for (const std::shared_ptr<KVPDFAnnotation> &link : page->pdfPage()->links()) {
        if (!link)
            continue;
        const bool highlighted = link == m_highlightedAnnotation && m_mouseInHighlightedAnnotation;
        const QColor colour = highlighted ? QColor::fromRgbF(0.9f, 0, 0, 0.2f) : QColor::fromRgbF(0, 0, 0.9f, 0.2f);
        painter.fillRect(JXFolivoImprint::computeRectOriginOffsetWithinPage(page, link->rect()), colour);
    }
}

void JXFolivoDocDisplay::drawPageInPass(QPainter &painter, long index, const QRectF &dirty, bool exact)
{
    const QRectF rect = m_framing.viewRectForPageNo(index);
    const float scale = float(zoom());
    QRectF part = rect.intersected(dirty).translated(-rect.topLeft());
    if (!exact)
        part = JXFolivoImprint::rectExpandedForSelection(part, scale);
    JXFolivoPage *page = m_document->pages()[size_t(index)].get();
    painter.save();
    painter.setWorldTransform(pageToWidgetTransform(index));
    m_document->fullyCachePage(index);
    // The selection changes at every step of a drag: while one runs here, the page keeps a
    // picture of the rest. Other views of the page leave its live set alone.
    if (index == startingPageInView() && gestureUnderWay()) {
        page->setLiveImprints(m_selection);
        m_livePage = m_document->pages()[size_t(index)];
    } else if (m_livePage.lock().get() == page) {
        releaseLivePage();
    }
    page->setDrawWithMatch(redrawPending() ? -1 : 1);
    m_document->drawPage(index, painter, scale, part);
    page->setDrawWithMatch(0);
    drawDropDownArrows(painter, *page);
    // Another page of the layout shows its own text selection; the current page gets the whole
    // layer at the end of the pass.
    if (index != startingPageInView())
        drawSelection(painter, index);
    if (m_showPageNumbers)
        m_document->drawPageNumber(index, painter, scale);
    painter.restore();
    m_pagesDrawn.push_back(index);
}

bool JXFolivoDocDisplay::gestureUnderWay() const
{
    // A move or scale marks the selection as dragged until the release; so does a text box
    // being typed into.
    return m_dragging || std::any_of(m_selection.begin(), m_selection.end(), [](const auto &imprint) {
               return imprint && imprint->dragType() != 0;
           });
}

void JXFolivoDocDisplay::releaseLivePage()
{
    if (const std::shared_ptr<JXFolivoPage> page = m_livePage.lock())
        page->setLiveImprints({});
    m_livePage.reset();
}

void JXFolivoDocDisplay::drawBorder(QPainter &painter, long index, bool dark)
{
    // One device pixel just outside the page at every zoom, so the border never covers the
    // page's own pixels.
    const QRectF rect = m_framing.viewToWidgetTransform(canvasOrigin()).mapRect(m_framing.viewRectForPageNo(index));
    painter.save();
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(dark ? Qt::darkGray : Qt::lightGray, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(std::floor(rect.left()) - 1, std::floor(rect.top()) - 1, std::round(rect.width()) + 1,
                            std::round(rect.height()) + 1));
    painter.restore();
}

void JXFolivoDocDisplay::drawGrid(QPainter &painter)
{
    m_lastGridValue = gridSpacingFromDefaults();
    const QRectF page = m_framing.viewRectForPageNo(startingPageInView());
    const std::vector<QLineF> lines =
        JXFolivoDocDrawing::gridLines(QRectF(QPointF(0, 0), page.size()), m_lastGridValue);
    painter.save();
    painter.setPen(QPen(calibratedWhite(0.5), 0.1));
    painter.drawLines(lines.data(), int(lines.size()));
    painter.restore();
}

void JXFolivoDocDisplay::drawFormNumbers(QPainter &painter, JXFolivoPage &page)
{
    static const QStringList fieldClasses = {QStringLiteral("JXFolivoAnnotationWidgetText"),
                                             QStringLiteral("JXFolivoAnnotationWidgetButton"),
                                             QStringLiteral("JXFolivoAnnotationWidgetChoice")};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = JXDrawingExtensions::badgeFont(8);
    int number = 1;
    // Fields are annotations: the stand-ins for the content's pictures, which finding would
    // read the page's whole content on the window's thread, are never numbered.
    const JXImprintList imprints = page.drawingImprints();
    for (const auto &imprint : imprints) {
        if (!imprint || !(imprint->hasName() || fieldClasses.contains(imprint->className())))
            continue;
        const QPointF centre = imprint->bounds().center();
        JXDrawingExtensions::drawStringInFilledRect(painter, QString::number(number++),
                                                    QRectF(centre.x() - 6, centre.y() - 5, 12, 10), Qt::green,
                                                    calibratedWhite(1.0), font, 3.0f);
    }
    painter.restore();
}

void JXFolivoDocDisplay::drawDropDownArrows(QPainter &painter, JXFolivoPage &page)
{
    bool any = false;
    // Only annotations carry arrows: the whole list would read the page's content here, on the
    // window's thread, for every page painted.
    for (const auto &imprint : page.drawingImprints()) {
        auto *choice = dynamic_cast<JXFolivoAnnotationWidgetChoice *>(imprint.get());
        const QPainterPath arrow = choice ? choice->dropDownArrow() : QPainterPath();
        if (arrow.isEmpty())
            continue;
        if (!any) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            any = true;
        }
        painter.fillPath(arrow, Qt::black);
    }
    if (any)
        painter.restore();
}

void JXFolivoDocDisplay::drawNoPageFrame(QPainter &painter)
{
    const QRectF bounds = m_framing.computeFramingBoundsRect().adjusted(2, 2, -2, -2);
    painter.save();
    painter.setWorldTransform(m_framing.viewToWidgetTransform(canvasOrigin()));
    QPen pen(calibratedWhite(0.5), 0);
    pen.setDashPattern({3.0, 2.0});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bounds);
    painter.restore();
}

void JXFolivoDocDisplay::paintEvent(QPaintEvent *event)
{
    // An event loop run from a paint could free what it draws: a drawing it waits for blocks.
    const JXForegroundDrawing::WithoutEvents inPaint;
    setupAtStart();
    placeEditor();
    placeChoiceControl();
    // What this pass cannot show yet is asked for, and its page repainted when it comes.
    const JXFolivoPage::AppearancesFromBackground appearancesFromBackground;
    QPainter painter(this);
    m_paintDirty = event->rect();
    painter.fillRect(event->rect(), calibratedWhite(0.95));
    m_pagesDrawn.clear();
    // The gesture ended, or its page is no longer drawn here: the pictures are not worth their memory.
    if (!gestureUnderWay())
        releaseLivePage();

    // Whether the window shows what it showed last time: then the nearest page is not looked
    // for again.
    const QRectF visible = visibleViewRect();
    const long current = startingPageInView();
    const bool unchanged = visible == m_lastDrawnFrame && m_lastStartingPageInView == current;
    m_lastStartingPageInView = current;
    if (!unchanged) {
        m_lastDrawnFrame = visible;
        validateToolbarLater();
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const long count = long(m_document->pageCount());
    if (count == 0) {
        drawNoPageFrame(painter);
        painter.end();
        emit painted();
        return;
    }
    const QRectF dirty = m_framing.viewToWidgetTransform(canvasOrigin()).inverted().mapRect(QRectF(event->rect()));
    const long s = std::clamp(current, 0L, count - 1);
    std::vector<long> visitOrder;
    std::vector<std::shared_ptr<JXFolivoPage>> toPrepare;
    const auto wantsPreparing = [this, &toPrepare](long index) {
        const std::shared_ptr<JXFolivoPage> &page = m_document->pages()[size_t(index)];
        if (std::find(m_preparedPages.begin(), m_preparedPages.end(), page) == m_preparedPages.end()
            && std::find(toPrepare.begin(), toPrepare.end(), page) == toPrepare.end())
            toPrepare.push_back(page);
    };

    m_document->beginFullyCachePages();
    if (continuousScrolling()) {
        std::vector<long> candidates = m_framing.pagesInViewRect(dirty.united(visible));
        for (long index : candidates) {
            if (index == s || index >= long(m_document->pageCount()))
                continue;
            visitOrder.push_back(index);
            const QRectF rect = m_framing.viewRectForPageNo(index);
            if (rect.intersects(dirty)) {
                drawPageInPass(painter, index, dirty, false);
                drawBorder(painter, index, false);
                wantsPreparing(index);
            } else if (rect.intersects(visible)) {
                // Still on the screen, only not dirty: its caches stay for the next pass.
                m_document->fullyCachePage(index);
                wantsPreparing(index);
            }
        }
    } else if (viewState() == JXFolivoDocFraming::FacingPages) {
        const long partner = JXFolivoDocDrawing::facingPartner(s, m_framing.facingPageOne(), count);
        // A lone page is its own partner: drawn once.
        if (partner != s) {
            visitOrder.push_back(partner);
            if (m_framing.viewRectForPageNo(partner).intersects(dirty)) {
                drawPageInPass(painter, partner, dirty, true);
                drawBorder(painter, partner, false);
            } else {
                m_document->fullyCachePage(partner);
            }
        }
    }

    // The current page, with what is drawn over it alone.
    visitOrder.push_back(s);
    const QRectF rect = m_framing.viewRectForPageNo(s);
    if (rect.intersects(dirty)) {
        drawPageInPass(painter, s, dirty, false);
        painter.save();
        painter.setWorldTransform(pageToWidgetTransform(s));
        painter.setClipRect(QRectF(QPointF(0, 0), rect.size()));
        if (m_viewGrid)
            drawGrid(painter);
        if (m_viewFormNumbers)
            drawFormNumbers(painter, *m_document->pages()[size_t(s)]);
        if (m_optionDragging) {
            // The selection also shows where it started while its copy follows the pointer.
            m_document->drawPage(s, painter, float(zoom()), m_selection, m_editTransform.inverted());
        }
        painter.restore();
    } else {
        m_document->fullyCachePage(s);
    }
    wantsPreparing(s);
    const bool elsewhere = m_dragging && m_draggingDestinationPageNo >= 0 && m_draggingDestinationPageNo != s
        && m_draggingDestinationPageNo < count;
    drawBorder(painter, s, !elsewhere);
    if (elsewhere) {
        // Only what of the current page lies over the destination shows there: the dragged
        // imprints.
        const long destination = m_draggingDestinationPageNo;
        drawBorder(painter, destination, true);
        painter.save();
        painter.setClipRect(m_framing.viewToWidgetTransform(canvasOrigin())
                                .mapRect(m_framing.viewRectForPageNo(destination)));
        painter.setWorldTransform(pageToWidgetTransform(s));
        m_document->drawPage(s, painter, float(zoom()), m_selection, QTransform());
        painter.restore();
    }
    // The selection layer ends the pass, over every page drawn, in the current page's
    // coordinates.
    painter.save();
    painter.setWorldTransform(pageToWidgetTransform(s));
    drawSelection(painter, -1);
    painter.restore();
    m_document->endFullyCachePages();
    painter.end();

    if (!unchanged) {
        const long nearest = JXFolivoDocDrawing::nearestPage(
            visitOrder, [this](long index) { return m_framing.viewRectForPageNo(index); }, visible);
        if (nearest >= 0)
            if (JXPagePlacard *placard = pagePlacard()) {
                placard->setNumberOfPages(uint32_t(count));
                placard->setPageNumber(uint32_t(nearest + 1));
            }
    }
    if (!toPrepare.empty())
        QMetaObject::invokeMethod(
            this, [this, pages = std::move(toPrepare)]() mutable { prepareAdditionalPages(std::move(pages)); },
            Qt::QueuedConnection);
    emit painted();
}

void JXFolivoDocDisplay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The view is also resized when a scroll bar comes or goes and when the window first
    // shows; only the user resizing the window may grow the zoom to fit, or a zoom chosen
    // below the fit (or remembered for the document) would jump back up.
    if (!m_windowSizeKnown)
        return;
    const QSize windowSize = window()->size();
    if (windowSize == m_lastWindowSize)
        return;
    m_lastWindowSize = windowSize;
    m_liveResizeEnd.start();
}

void JXFolivoDocDisplay::wheelEvent(QWheelEvent *event)
{
    noteUserInput();
    if (event->modifiers() & Qt::ControlModifier) {
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0)
            magnify(notches * kWheelMagnification);
        event->accept();
        return;
    }
    // One page at a time, the wheel past the page's end turns it as page down and up do.
    if (m_scrollView && !continuousScrolling()) {
        // One wheel turns one view at a time: what it gathered under another view starts afresh.
        static QPointer<JXFolivoDocDisplay> wheelView;
        static int wheelPending = 0;
        if (wheelView != this) {
            wheelView = this;
            wheelPending = 0;
        }
        const QScrollBar *bar = m_scrollView->verticalScrollBar();
        const int turn = JXFolivoNavigationRules::wheelPageTurn(wheelPending, event->angleDelta().y(),
                                                                bar->value() <= bar->minimum(), bar->value() >= bar->maximum());
        if (turn != 0) {
            turn > 0 ? pageDown(false) : pageUp(false);
            event->accept();
            return;
        }
    }
    // The scroll area scrolls; it takes wheel events through its viewport.
    if (m_scrollView) {
        QCoreApplication::sendEvent(m_scrollView->viewport(), event);
        event->accept();
        return;
    }
    event->ignore();
}

void JXFolivoDocDisplay::keyPressEvent(QKeyEvent *event)
{
    noteUserInput();
    switch (event->key()) {
    case Qt::Key_PageUp:
        pageUp();
        return;
    case Qt::Key_PageDown:
        pageDown();
        return;
    case Qt::Key_Home:
        if (event->modifiers() == Qt::NoModifier) {
            moveToBeginningOfDocument();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    case Qt::Key_End:
        if (event->modifiers() == Qt::NoModifier) {
            moveToEndOfDocument();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    default:
        if (arrangeKeyPress(event))
            return;
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier)
            if (pressFocusedButton(event->key()))
                return;
        QWidget::keyPressEvent(event);
    }
}

void JXFolivoDocDisplay::noteUserInput() { setLastInteractionTime(); }

bool JXFolivoDocDisplay::event(QEvent *event)
{
    // The panels follow the window the user turns to, and the view the keyboard comes back to.
    // A focus that comes with the window's activation was announced by the activation.
    if (!m_going && (event->type() == QEvent::WindowActivate
                     || (event->type() == QEvent::FocusIn
                         && static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason)))
        announceSelection();
    // Qt moves the keyboard to the next widget on Tab before keyPressEvent could see it; here
    // Tab moves between form fields. Shift+Tab comes as Backtab from the window system and as
    // Tab with Shift from synthesised events.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && arrangeKeyPress(key)) {
            noteUserInput();
            return true;
        }
    }
    if (event->type() == QEvent::Gesture) {
        auto *gesture = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gesture->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                magnify(pinch->scaleFactor() - 1);
            gesture->accept(pinch);
            return true;
        }
    }
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnify(gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}
