#pragma once
// The page thumbnails of a document window (tag 113): the sidebar's page organiser. It lays the
// pages out with its own JXDocumentOrganizer, shows their small images, and lets the user
// select pages and the gaps between them, reorder pages by dragging, drop files, images and
// pages, insert, delete and rotate pages, cut, copy and paste pages, and zoom with a slider. It
// works for the document view of its window (tag 110), which owns the undo manager and shows
// the page a thumbnail names.
//
// The view is a QAbstractScrollArea over a virtual canvas: the layout is as tall as the pages
// need (a 10,000-page file is taller than any widget can be), the vertical bar moves the
// origin and the viewport paints from it. Lines fill the viewport's width; a page wider than
// that (a high zoom in a narrow sidebar) makes the canvas as wide as the widest line, starting
// at its left edge, and the horizontal bar moves across it.
//
// Small images: each page's is drawn in the background (JXPageImageQueue) at the width its
// thumbnail shows in device pixels, and redrawn when that width changes. They are kept under a
// memory budget (kSmallImageBudget bytes): over it, those furthest from the visible pages are
// dropped, and queued again when seen. A page the imager cannot draw shows a crossed frame and
// is asked for once per generation, not at every paint. An edit of a page redraws its image
// 0.5 s after the page's last change (one timer for all pages); an edit inside a text box waits
// for the change that carries "endEditing". A save or a revert raises thumbGeneration(), so
// every image is drawn again.
//
// The user's last interaction (lastInteractionTime, which holds the drawing threads back) is
// recorded for input only (press, drag, release, wheel, keys, the scroll bar), never for a
// paint: a thumbnail's own repaint must not hold the next one back.
//
// Page edits need the document's permission to assemble it; without it the permission alert
// of the document view and no change. Each is one undo step on the document view's undo
// manager. Backspace and Delete without a selected page beep and change nothing.
//
// Ownership: holds the document shared; the organizer and the selection are its own. Threads:
// main thread only.
#include "JXDocumentOrganizer.h"
#include "JXFolivoPageDragSource.h"
#include "JXPageSelection.h"
#include "KVNotificationCenter.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class JXFolivoDocDisplay;
class JXFolivoDocument;
class JXFolivoPage;
class JXPageImageQueue;
class KVImageRep;
class KVUndoManager;
class QMimeData;
class QSlider;

class JXFolivoThumbDisplay : public QAbstractScrollArea, public JXFolivoPageDragSource {
    Q_OBJECT
public:
    static constexpr int kTag = 113;
    static constexpr double kInitialZoom = 0.9;
    static constexpr double kMinZoom = 0.4;
    static constexpr double kMaxZoom = 2.0;
    static constexpr std::chrono::milliseconds kReloadDelay{500};
    static constexpr std::chrono::milliseconds kAutoscrollInterval{100};
    static constexpr size_t kSmallImageBudget = 128u * 1024 * 1024;

    // `docDisplay` is the window's document view (it may be null in tests of the view alone:
    // page edits then have no undo manager and change nothing).
    JXFolivoThumbDisplay(std::shared_ptr<JXFolivoDocument> document, JXFolivoDocDisplay *docDisplay,
                         QWidget *parent = nullptr);
    ~JXFolivoThumbDisplay() override;

    int tag() const { return kTag; }
    JXFolivoDocument *document() const { return m_document.get(); }
    // Withdraws the queued image requests and follows the new document from page 0.
    void setDocument(std::shared_ptr<JXFolivoDocument> document);
    JXFolivoDocDisplay *docDisplay() const;
    JXDocumentOrganizer &documentOrganizer();
    KVUndoManager *undoManager() const;

    // ---- State and zoom (JXFolivoThumbDisplay.cpp) --------------------------------------------
    // 1 lays pages out as facing pairs; below 2 allows gap selection, drag selection and gap
    // drops.
    int viewState() const { return m_viewState; }
    void setViewState(int state);
    long startingPageInView() const { return m_startingPageInView; }
    void setStartingPageInView(long page) { m_startingPageInView = page; }
    double currentZoom() const { return m_currentZoom; }
    // The zoom slider (0 to 100) this view sets and follows; not owned, may be null.
    void setZoomSlider(QSlider *slider);
    // Callers store the zoom first (setCurrentZoom) as the slider action does.
    void setCurrentZoom(double zoom) { m_currentZoom = zoom; }
    void setZoom(double zoom);
    void setSliderZoom(int value);
    bool isZoomInOK() const;
    bool isZoomOutOK() const;
    // Lays out for the viewport and sizes the canvas; the frame the organizer lays out in.
    void sizeForDocumentView();
    QRectF canvasFrame() const { return m_canvasFrame; }
    // The canvas rectangle shown (y down from the canvas top, x right from its left edge).
    QRectF visibleCanvasRect() const;
    void scrollCanvasRectToVisible(const QRectF &rect);
    int thumbGeneration() const { return m_thumbGeneration; }
    bool isPageUpOK() const;
    bool isPageDownOK() const;
    long firstPageInDrawnView() const { return m_firstPageInDrawnView; }
    bool hasFocusForDrawing() const;
    // The system beep, counted (key moves past the ends, edits refused).
    void beep();
    int beepCount() const { return m_beeps; }

    // ---- Selection ---------------------------------------------------------------------------
    const JXPageSelection &pageSelection() const { return m_pageSelection; }
    // Replaces the selection and scrolls its first page into view.
    void setPageSelection(const JXPageSelection &selection);
    // Selects page `index` alone and scrolls it into view.
    void selectPageIndex(long index);
    // The document view shows `page`: selected here unless this view has the keyboard in the
    // active window or the page is already the only one selected.
    void setThumbDisplayedViaDraw(long page);
    Q_INVOKABLE void selectAll();
    std::vector<std::shared_ptr<JXFolivoPage>> selectedPages() const override;
    JXFolivoPage *lastSelectedPage() const override;
    JXFolivoDocument *pageSourceDocument() const override { return m_document.get(); }
    // The thumbnail view holding the keyboard in `window`: the focused widget or one of its
    // parents (the focus may sit on the viewport); null when another widget has it, or none does.
    static JXFolivoThumbDisplay *focusedIn(const QWidget *window);
    // (first selected, count through the last); nothing without a selected page.
    std::optional<std::pair<long, long>> printableSelectedRange() const;
    // The first selected page, or with a gap the page before it; -1 otherwise.
    long pageToMove() const;

    // ---- Mouse and keys (JXFolivoThumbDisplay.cpp) ----------------------------------------------
    // Canvas points (y down from the canvas top). The press is the whole of mouseDownInDocument;
    // a press on a selected page (or in a gap between two selected pages) waits: a move past
    // the drag distance starts a page drag, a release first clicks the page.
    void mouseDownInDocument(QPointF canvasPoint, Qt::KeyboardModifiers modifiers);
    void mouseDraggedInDocument(QPointF canvasPoint);
    void mouseUpInDocument(QPointF canvasPoint);
    void dragToPosition(QPointF canvasPoint);
    Q_INVOKABLE void moveUp();
    Q_INVOKABLE void moveDown();
    Q_INVOKABLE void moveLeft();
    Q_INVOKABLE void moveRight();
    Q_INVOKABLE void moveToBeginningOfDocument();
    Q_INVOKABLE void moveToEndOfDocument();

    // ---- Page edits, clipboard and drops (JXFolivoThumbDisplay_pages.cpp) ------------------------
    // Each takes the menu item's title for the permission alert (empty from keys and toolbars).
    // The menu's "delete" (a C++ keyword, so the trailing underscore), Backspace and Delete.
    Q_INVOKABLE void delete_(const QString &title);
    Q_INVOKABLE void insertBlankPage(const QString &title);
    Q_INVOKABLE void rotateLeft(const QString &title);
    Q_INVOKABLE void rotateRight(const QString &title);
    Q_INVOKABLE void newFromSelection(const QString &title);
    Q_INVOKABLE bool copy(const QString &title);
    Q_INVOKABLE void cut(const QString &title);
    Q_INVOKABLE void paste(const QString &title);
    // Copies of `pages` (fields renamed against this document) after the last selected page (or
    // the selected gap); they become the selection. One undo step.
    void insertItems(const std::vector<std::shared_ptr<JXFolivoPage>> &pages);
    // Pages of another document: copied first, through one import, into a copy document this
    // document keeps, then inserted.
    void insertItemsCopyFirst(const std::vector<std::shared_ptr<JXFolivoPage>> &pages);
    // Files in the file manager's order as pages, one undo step; true when something was
    // inserted.
    bool addDataFromFiles(const QStringList &paths);
    bool addImageRep(const std::vector<KVImageRep> &reps, const QString &filename);
    bool addPDFImageRep(const QByteArray &data, const QString &filename);
    bool insertFromPasteboard(const QMimeData *data);
    // Undoable replacement of the page list with a selection (none: page 0 shown, nothing
    // selected).
    void setPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages, std::optional<JXPageSelection> selection);
    // Starts the drag of the selected pages: a press at `canvasPoint` on a selected page (or in
    // a gap between two selected pages) moved past the drag distance.
    void startPageDrag(QPointF canvasPoint);
    // The image a page drag shows: the first selected page 100 to 200 units on its long side,
    // a stack edge of 0, 3 or 6 units and a badge with the number of pages.
    QImage pageDragImage() const;
    // Drops; `source` the drop event's source (null from another program).
    Qt::DropAction draggingEntered(const QMimeData *data, QObject *source, Qt::DropActions actions);
    Qt::DropAction privateDraggingUpdated(const QMimeData *data, QObject *source, Qt::DropActions actions,
                                          QPointF canvasPoint, bool leave);
    bool performDragOperation(const QMimeData *data, QObject *source, Qt::DropActions actions, QPointF canvasPoint);
    // Menu validation by the item's command, for the commands this view answers (the others go on
    // to the document view); nothing for a command this view does not handle.
    std::optional<bool> validateMenuItem(const QByteArray &selector) const;
    // The data a page drag of this view carries: the "JXFolivoPages" marker only (a drop finds
    // this view through the drag's source, never through the data).
    QMimeData *pageDragMimeData() const;
    // Shows a document made by newFromSelection in a window; by default a new document window
    // of this layer. The application installs its own, which keeps the window with the others.
    static void setNewDocumentPresenter(std::function<void(std::shared_ptr<JXFolivoDocument>)> presenter);

    // ---- Page images ---------------------------------------------------------------------------
    // The device-pixel width a page's small image is made at for the current zoom.
    int smallImageWidthForPage(long index) const;
    // Bytes of small images this view keeps now.
    size_t smallImageBytes() const;
    // The budget those bytes are held to: kSmallImageBudget unless a test sets a smaller one.
    void setSmallImageBudget(size_t bytes) { m_smallImageBudget = bytes; }
    size_t smallImageBudget() const { return m_smallImageBudget; }
    // The queue the small images are asked of: JXPageImageQueue::shared() unless a test gives
    // its own (not owned; it must outlive the view). Withdraws what was asked of the old one.
    void setImageQueue(JXPageImageQueue *queue);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class ImageClient;
    class Drawer;
    void setupAtStart();
    void documentChanged(const KVNotification &note);
    void documentReload();
    void pageAvailable(const KVNotification &note);
    void reloadDuePages();
    void scrollFrameChanged();
    void withdrawImageRequests();
    QPointF canvasPointForViewport(QPointF viewportPoint) const;
    QPointF canvasOrigin() const;
    // The press that was not a drag: the hit page alone (shown in the document view), or the gap.
    void clickHit(JXSignedRange hit);
    void autoscrollStep();
    void goToPageFromKey(long page);
    void scrollToPage(long page);
    // Pages whose images the last pass found missing (or made for another width or generation):
    // asked of the queue once per generation and width.
    void requestImages(const std::vector<long> &indices);
    void enforceImageBudget();
    void noteImageArrived(const JXFolivoPage *page);
    // The pages in view, first to last; (-1, -2) with none.
    std::pair<long, long> visiblePageRange() const;
    bool isPendingReload(const JXFolivoPage *page) const;
    void scheduleReloadTimer();
    JXPageImageQueue &imageQueue() const;
    // Text being typed in a box: its changes wait for "endEditing".
    static bool editingText();
    // The undo step behind setPages.
    // Rotate Left (+90) and Rotate Right (-90) of the selected pages, through the document view.
    void rotateSelectedPages(const QString &title, int degrees);
    void setPagesStep(const std::vector<std::shared_ptr<JXFolivoPage>> &pages, std::optional<JXPageSelection> selection);
    // The permission to assemble, else the document view's alert titled `title`.
    bool mayAssemble(const QString &title);
    // Where inserted pages land: after the last selected page, else after the selected gap.
    long insertionIndex() const;
    bool hasSelectedPageInRange() const;

    std::shared_ptr<JXFolivoDocument> m_document;
    QPointer<JXFolivoDocDisplay> m_docDisplay;
    QPointer<QSlider> m_zoomSlider;
    std::unique_ptr<JXDocumentOrganizer> m_organizer;
    std::shared_ptr<ImageClient> m_imageClient;
    JXPageSelection m_pageSelection;
    int m_viewState = 0;
    long m_startingPageInView = 0;
    long m_firstPageInDrawnView = -1;
    double m_currentZoom = kInitialZoom;
    QRectF m_canvasFrame;
    bool m_pagesRightToLeft = false;
    int m_thumbGeneration = 1;
    bool m_removingPages = false;
    // Set while a page list step is applied: the step's own selection stands.
    bool m_settingPages = false;
    bool m_sizing = false;
    int m_beeps = 0;
    size_t m_smallImageBudget = kSmallImageBudget;
    JXPageImageQueue *m_imageQueue = nullptr;
    // What was asked of the queue, by page: the generation and width.
    struct Requested {
        int generation = 0;
        int width = 0;
    };
    std::unordered_map<const JXFolivoPage *, Requested> m_requested;
    // The bytes of the small images seen arriving, and their sum; set right by enforceImageBudget.
    std::unordered_map<const JXFolivoPage *, size_t> m_heldImageBytes;
    size_t m_heldImageTotal = 0;

    // Mouse
    JXSignedRange m_startingSelectLocation;
    JXSignedRange m_previousSelectRange;
    bool m_shiftDown = false;
    bool m_commandDown = false;
    bool m_mouseButtonIsDown = false;
    bool m_pressWaitsForDrag = false;
    QPointF m_pressPoint;
    QPointF m_lastDragPoint; // in the viewport
    QTimer m_autoscrollTimer;

    // Delayed reloads: page → when its last change came.
    std::vector<std::pair<std::weak_ptr<JXFolivoPage>, std::chrono::steady_clock::time_point>> m_repaintList;
    QTimer m_reloadTimer;

    std::vector<KVObservation> m_observers;
};
