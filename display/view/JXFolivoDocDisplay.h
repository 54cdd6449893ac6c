#pragma once
// The document view: shows one JXFolivoDocument's pages in its window and is where editing
// will happen. It is a QWidget that always fills the viewport of its scroll view
// (JXFolivoDocScrollingView); the view's frame at the zoom is a virtual canvas whose top-left
// point in the viewport the clip view keeps (JXCenteringClipView.h). Where pages lie, how large
// they are drawn and which page a point falls on all come from the one framing object
// (JXFolivoDocFraming): painting and hit tests go through its page-to-widget transform.
//
// State: the view mode (single or facing pages), continuous scrolling, one zoom per mode, the
// current page (startingPageInView, 0-based; the placard shows it 1-based), the tool. A mode
// change, a change of continuous scrolling or of the facing start re-frames the view and keeps
// the current page; a zoom change keeps the view point in the middle of the window. A resize
// keeps the canvas point in the middle (the clip view), and when the resize ends (no further
// resize for a moment) the zoom grows to the fit zoom if that is larger.
//
// Zoom: Ctrl+wheel and pinch magnify; the placard's pop-up sets a zoom; zoomIn/zoomOut step by
// 1.1. Every zoom is held to 0.15 ... 8.0. The full redraw after a burst of zoom changes is
// debounced: drawing goes on meanwhile at the new scale.
//
// The user's presses, drags, releases, keys and wheel turns in the view set the process's
// last interaction time, which background drawing waits on; the view's own repaints do not,
// or a repaint that never stops (a caret) would hold that work back for ever.
//
// Notifications observed (default centre): "pagesChanged" and "pagesSavedOrReverted" from the
// document, "gotoPageNo" from this view's own placard (another window's placard pages its own
// document only), "JXFolivoDocDisplayDocumentClosed" from this view, and the defaults' change
// notification, and "toolbarTools" from this view while no tool strip is installed. Posted:
// "toolbarPageDocView" (sender: the window's toolbar, when there is one), "toolbarTools" (sender:
// the strip's toolbar, else this view; see Tools below) and "JXPDFDocChangedSelection" (sender:
// this view; see Selection below).
//
// Undo: the document's undo manager, shared by every view of it; the steps this view registers
// target the view and go when it is destroyed.
//
// Ownership: holds the document (shared), the text-selection source (shared) and the imprint
// being created; the framing is a member. The focused imprint, the deskew overlay and the tool
// strip are not owned. The scroll view and placard are the parents'. Threads: main thread only.
#include "JXEditorHost.h"
#include "JXFolivoArrangeRules.h"
#include "JXFolivoDocFraming.h"
#include "JXFolivoNavigationRules.h"
#include "JXFolivoPageDragSource.h"
#include "JXFolivoTools.h"
#include "JXSelectionLayerSources.h"
#include "JXFolivoZoomDebounce.h"

#include "KVNotificationCenter.h"
#include "KVPDFContentEdits.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class JXFolivoDocScrollingView;
class JXFolivoToolbar;
class JXHorizontalSplitView;
class JXFolivoDocument;
class JXFolivoImprint;
class JXFolivoPage;
class JXBezierPath;
class JXFolivoScribbleImprint;
class JXFolivoStrokeImprint;
class QDialog;
class JXOCRPanel;
class JXEvernoteUIController;
class KVEvernoteController;
struct KVNotification;
class QTextDocument;
class QTabletEvent;
class JXFolivoTextEditor;
class JXFolivoTextSelection;
class JXFontManager;
class JXFolivoChoiceControl;
class JXPagePlacard;
class JXSizeDragView;
class KVPDFAnnotation;
class KVSubmitSheetController;
class KVUndoManager;
class KVImageRep;
struct JXFolivoFilterRecipe;
class QMimeData;
class QMouseEvent;

class JXFolivoDocDisplay : public QWidget, public JXEditorHost, public JXFolivoPageDragSource {
    Q_OBJECT
public:
    static constexpr int kTag = 110;

    JXFolivoDocDisplay(std::shared_ptr<JXFolivoDocument> document, JXFolivoDocScrollingView *scrollView,
                       QWidget *parent = nullptr);
    ~JXFolivoDocDisplay() override;

    static QString documentClosedNotification(); // "JXFolivoDocDisplayDocumentClosed"
    // The living view that posted a notification with `sender`; null when no view has that
    // address (the sender went, or was something else).
    static JXFolivoDocDisplay *viewForSender(const void *sender);
    static QString toolbarPageDocViewNotification(); // "toolbarPageDocView"

    int tag() const { return kTag; }
    JXFolivoDocument *document() const { return m_document.get(); }
    const JXFolivoDocFraming &framing() const { return m_framing; }
    JXPagePlacard *pagePlacard() const;
    JXFolivoDocScrollingView *scrollView() const { return m_scrollView; }

    // ---- State ---------------------------------------------------------------------------------
    int viewState() const { return m_framing.viewState(); }
    void setViewState(int state);
    bool continuousScrolling() const { return m_framing.continuousScrolling(); }
    // The menu action: flips continuous scrolling and stores it in the defaults.
    void continuousScrolling(QObject *sender);
    void setPageView();
    void setFacingPagesView();
    // Posts "toolbarPageDocView" {"viewState": state} from the window's toolbar; without a
    // toolbar or its mode control to answer it, the mode is set here.
    void tellToolbarToSetViewTo(int state);
    // The toolbar's view choice fired: the mode it shows.
    Q_INVOKABLE void toolbarPageDocView();
    // The toolbar of the view's window, null outside one.
    JXFolivoToolbar *windowToolbar() const;
    // Queues the toolbar's validation (after a pass that changed what shows, a selection change).
    void validateToolbarLater();
    int toolState() const { return m_toolState; }
    void setToolState(int tool);
    bool showPageNumbers() const { return m_showPageNumbers; }

    long startingPageInView() const { return m_framing.startingPageInView(); }
    void setStartingPageInView(long index);
    // The current page held to the document; null without pages.
    JXFolivoPage *editingPage() const;
    std::vector<JXFolivoPage *> editingPages() const;

    // Pages whose imprints were handed the view before drawing; the view holds a page only here.
    const std::vector<std::shared_ptr<JXFolivoPage>> &preparedPages() const { return m_preparedPages; }
    // The visible pages not prepared yet, last to first.
    void prepareForDrawing();
    void prepareForDrawing(const std::shared_ptr<JXFolivoPage> &page);
    void prepareAdditionalPages(std::vector<std::shared_ptr<JXFolivoPage>> pages);
    void makePreparedPagesPerform(const std::function<void(JXFolivoImprint &)> &action);
    // Ends all in-place editing: every prepared imprint (and the editing page's) resigns with the
    // view, then again with none, and the prepared list empties. The LeaveViews form sends only
    // the first pass and keeps the list.
    void resignViews();
    void resignViewsLeaveViews();

    // ---- Framing and navigation ----------------------------------------------------------------
    void setFramingParameters();
    void placePDFPageViewNoFocus();
    void setFramingForNewSinglePage();
    void newPageDisplayedLeaveUndo(bool leave, bool focus);
    void gotoPageNo(long index);
    // A page chosen in the thumbnail view: shown, in-place editing ended when it is another
    // page, the form tool started afresh (the text selection kept). Without `forceFocus` a page
    // already shown in a one-page view is left as it is.
    void setPageFromThumb(long index, bool forceFocus);
    // The same keeping in-place editing; a negative index stands for page -index and does
    // nothing when that page is shown.
    void setPageFromThumbNoResign(long index);
    // Page up and down through the history. Continuous: the scroll view pages. Otherwise, unless
    // from the toolbar, a page not scrolled to its end scrolls within itself first; then the
    // previous or next page or spread, whose bottom (up) or top (down) shows.
    Q_INVOKABLE void pageUp() { pageUp(false); }
    Q_INVOKABLE void pageDown() { pageDown(false); }
    void pageUp(bool toolbar);
    void pageDown(bool toolbar);
    bool isPageUpOK() const { return startingPageInView() > 0; }
    // A page lies after the page or spread shown (JXFolivoNavigationRules::pageDownOK); in
    // continuous scrolling, the view can scroll further down. The one rule of the menu, the
    // toolbar and the keys for Page Down and End.
    bool isPageDownOK() const;
    // What the rules of paging see: the page count, the current page and the spread layout.
    JXFolivoNavigationRules::Shown shownPages() const;

    // ---- Zoom ----------------------------------------------------------------------------------
    double zoom() const { return m_framing.zoom(); }
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void zoomActualSize();
    // Applies (magnification + 1) x the current zoom.
    void magnify(double magnification);
    bool isZoomInOK() const { return zoom() < JXFolivoDocFraming::kMaxZoom; }
    bool isZoomOutOK() const { return zoom() > JXFolivoDocFraming::kMinZoom; }
    double zoomForFit() const;
    void viewDidEndLiveResize();
    // Whether a full redraw after a zoom burst is still pending.
    bool redrawPending() const { return m_redrawDebounce.pending(); }

    // ---- Canvas --------------------------------------------------------------------------------
    // The canvas point at the widget's top-left (the clip view's origin).
    QPointF canvasOrigin() const;
    // Widget pixels of a page's rectangle; a view point under a widget point.
    QRectF widgetRectForPageNo(long index) const;
    QPointF viewPointForWidgetPoint(QPointF point) const;
    // The view's visible rectangle, in view points (y up).
    QRectF visibleViewRect() const;
    // The page nearest the middle of the visible rectangle among those showing, the current
    // page looked at last and winning only when strictly nearer; -1 for none.
    long nearestVisiblePage() const;

    // ---- Drawing -------------------------------------------------------------------------------
    // A paint pass draws the pages meeting the dirty rectangle, each in its own coordinates:
    // in continuous mode every such page, in facing mode the partner, and the current page last
    // with the grid and form-field numbers over it. While a zoom burst's redraw is pending,
    // pages show the image they have, stretched, and render nothing. After a pass the nearest
    // visible page goes to the placard and pages drawn or visible but not yet prepared are
    // prepared (queued, after the pass). Pages on the screen keep their caches, drawn or not (a
    // small repaint must not cost the next full one a render); those that left the view let go.
    bool viewGrid() const { return m_viewGrid; }
    Q_INVOKABLE void toggleShowGrid();
    bool viewFormNumbers() const { return m_viewFormNumbers; }
    Q_INVOKABLE void toggleShowFormNumbers();
    // The spacing the last grid was drawn with ("gridlineEvery", 18 without it).
    float lastGridValue() const { return m_lastGridValue; }
    // The pages the last pass drew, in the order drawn; for tests.
    const std::vector<long> &pagesDrawnInLastPass() const { return m_pagesDrawn; }
    // The feedback of a move of the selection: while `dragging`, the current page's border is
    // light when the pointer is over another page `destination` (which gets the dark border
    // and shows the dragged imprints over it); with `optionDragging` the selection also shows at
    // its starting place, `editTransform` being the move so far.
    void setDragFeedback(bool dragging, bool optionDragging, const QTransform &editTransform, long destination);
    // Fills a translucent box over each link of the current page, in its coordinates: red for
    // the highlighted link while the pointer is in it, else blue. Not part of a pass.
    void drawAnnotations(QPainter &painter);
    void setHighlightedAnnotation(std::shared_ptr<KVPDFAnnotation> link, bool mouseInside);

    // ---- Selection ------------------------------------------------------------------------------
    // One selection of imprints, all on the current page, in the order selected; replaced as a
    // whole. Hit tests run in the current page's coordinates (points, y up), over its imprints,
    // bottom first, so the last one found is the topmost; locked and flattened imprints are
    // never found. With the selection tools (group 0) a press selects (shift or ctrl toggles),
    // a drag from empty space draws a rubber band that selects every imprint whose box it
    // touches.
    //
    // Every change is announced: "JXPDFDocChangedSelection" from this view through the default
    // centre, userInfo {"selection": the imprints as a QVariantList of JXFolivoImprint *}, or
    // an empty userInfo when the document has no pages. A change repaints only the handle areas
    // of what was and what is selected.
    using Imprints = std::vector<std::shared_ptr<JXFolivoImprint>>;
    static QString selectionChangedNotification(); // "JXPDFDocChangedSelection"
    const Imprints &selection() const { return m_selection; }
    // Replaces the selection without announcing it or repainting.
    void selectNoChange(Imprints imprints);
    // Replaces the selection, repaints the handles of the old and the new, and announces it.
    void select(Imprints imprints);
    void selectNone();
    void changedSelection();
    // Posts the selection as it is, with no change: when the view's window becomes the active
    // one and when the view takes the keyboard, so that the panels follow the document the user
    // turned to. Strips over the view stay.
    void announceSelection();
    // A press at page point `point`: false when the document refuses changes, when a handle of
    // a selected imprint is under it (controlPointItem() then names that imprint), when nothing
    // is hit, or when a toggle took the hit out; true when the hit is (or stays) selected.
    bool selectItemAt(QPointF point, bool toggle);
    // The imprint whose handle the last press found, or null.
    const std::shared_ptr<JXFolivoImprint> &controlPointItem() const { return m_controlPointItem; }
    // The rubber band or the rectangle of the rectangle selection, in page coordinates.
    bool hasSelectionRect() const { return m_hasSelectionRect; }
    QRectF selectionRect() const { return m_selectionRect; }
    void setSelectionRect(const QRectF &rect);
    void clearSelectionRect();
    // What the rubber band selects: the imprints it touches, in page order, then the rest of
    // the selection (those it touches leave the selection instead while toggling).
    Imprints itemsSelectedBySelectionRect() const;
    // The selection rectangle cut to the last selected imprint's bounds while the rectangle-select
    // tool is active and something is selected, else the rectangle itself.
    QRectF selectedRectIntersect() const;
    // Union of the handle areas of the selection at the current zoom; empty when none.
    QRectF selectionBoundsRectangle() const;

    // ---- The rest of the selection layer --------------------------------------------------------
    // A pass ends with the selection layer in the current page's coordinates; continuous and
    // facing layouts also give each other page drawn its text selection, and nothing else. With
    // the text tools the layer shows the text selection (the highlight tool: the markup it would
    // make, only while the button is held), or instead the focus ring when a focused form field
    // or an editor inside the view has the keyboard; with the other tools the selection handles
    // or the selection rectangle. Every tool then gets the imprint being created and the deskew
    // overlay's selection.
    bool mouseButtonIsDown() const { return m_mouseButtonIsDown; }
    // Where the text selection comes from; none draws no text selection. Shared.
    void setTextSelectionSource(std::shared_ptr<JXTextSelectionSource> source);
    // The highlight control's current item; without it the preview is a blue "Highlight".
    void setHighlightChoiceSource(std::function<JXHighlightChoice()> source);
    // Draws a text markup as its annotation will; without it the preview draws nothing.
    void setMarkupDrawer(std::function<void(QPainter &, const JXMarkupPreview &)> drawer);

    // The form field that has the keyboard while the view itself does. Not owned: an imprint
    // that leaves its page stops being the focus. Setting it repaints nothing.
    std::shared_ptr<JXFolivoImprint> imprintFocus() const { return m_imprintFocus.lock(); }
    void setImprintFocus(const std::shared_ptr<JXFolivoImprint> &imprint) { m_imprintFocus = imprint; }
    // The focus ring a pass drew (or would have: combo boxes draw their own), in view
    // coordinates, kept until erased. The ring lies outside the rectangle, 3 pixels wide at
    // any zoom; erasing it repaints the rectangle grown by 4 pixels.
    bool hasFocusRingRect() const { return m_hasFocusRingRect; }
    QRectF focusRingRect() const { return m_focusRingRect; }
    void clearFocusRingIfPresent();
    // Before the keyboard moves between form fields (fill-forms tool only): erases the ring of
    // the focused field or editor, then hands every prepared imprint's editors back
    // (resignViewsLeaveViews).
    void invalidateFocusRing();

    // The imprint a creation tool is making: drawn with its handles over the current page by
    // every pass until cleared (a scribble shows itself while drawn). Setting it repaints the
    // handle areas of the old and the new.
    const std::shared_ptr<JXFolivoImprint> &newCreateItem() const { return m_newCreateItem; }
    void setNewCreateItem(std::shared_ptr<JXFolivoImprint> imprint);

    // The deskew overlay, whose selection ends every pass while it is shown. Not owned: the
    // owner sets null before the overlay goes.
    void setDeskewImageOverlay(JXSelectionOverlay *overlay) { m_deskewImageOverlay = overlay; }

    // ---- Grid, positions and undo ----------------------------------------------------------------
    bool snapToGrid() const { return m_snapToGrid; }
    void setSnapToGrid(bool on) { m_snapToGrid = on; }
    // To the grid of "gridlineEvery" (18 without it); see JXFolivoDocDrawing::gridSnap.
    QPointF gridSnap(QPointF point) const;
    // With snapping on, moves the imprints together so the one whose top edge is highest lands
    // its top-left corner on the grid; nothing when none has a top edge above 0.
    void testGridTopmostItem(const Imprints &imprints);
    // The document's undo manager.
    KVUndoManager &undoManager() const;
    // The permission alert when the document refuses changes; false then.
    bool mayModify(const QString &title);
    // A warning on the document's prompter, titled with the application's name.
    void warnUser(const QString &message);
    // The application's name, or "Folivo" before it has one: the title of the view's alerts.
    static QString applicationTitle();
    void transformSelection(const QTransform &transform);
    // 1 moving, 3 scaling by a handle, 0 released: passed to every selected imprint.
    void draggingSelection(int mode);
    // One blob per selected imprint: its control points as (x, y) doubles, 16 bytes a point.
    std::vector<QByteArray> positionsOfSelection() const;
    // Blob i gives the i-th selected imprint its points; blobs past the selection are ignored.
    void setPositionsOfSelection(const std::vector<QByteArray> &positions);
    // Undo and redo of a transform: selects the imprints, applies the inverse of `transform`
    // and registers the inverse step; the change count moves (down while undoing).
    void transformObjectsWith(const QTransform &transform, const Imprints &imprints);
    // Undo and redo of a change of control points: selects `imprints`, gives them `positions`
    // and registers the step back to `otherPositions`; the change count moves likewise.
    void repositionObjectsWith(const Imprints &imprints, const std::vector<QByteArray> &positions,
                               const std::vector<QByteArray> &otherPositions);
    // Puts new imprints on the current page (one undoable step) and selects them. An imprint
    // landing exactly on one of the same size steps down and right by 8 (a text box down by
    // its height, at least 1) until its place is free, for a bounded number of steps. Then the
    // strip shows the select tool's item (setPaletteItemShouldSelect); the group stays.
    void addItems(const Imprints &imprints);

    // ---- Undoable item and page changes (JXFolivoDocDisplay_undo.cpp) ----------------------------
    // Each operation takes one record, makes the change and registers itself with the inverse
    // record, so undo and redo are one operation with swapped arguments; the document's change
    // count moves down while the undo manager is undoing and up otherwise. The manager groups by
    // event: what one pass of the event loop registers is one step. Pages are named by index:
    // the document replaces its page objects on a revert or setPagesNoUndo, and then the undo
    // manager is emptied, since its records would name imprints of pages that are gone; a save
    // reads its pages back in the same order, and the records are pointed at the objects read
    // back in place of theirs (JXUndoFollowing.h). Records hold the imprints they name, so
    // removed imprints stay alive to be put back.
    struct ItemRecord {
        Imprints added;
        Imprints removed;
        long pageNo = 0;
        // The page's imprints before the change this record undoes; only in registered records.
        std::optional<Imprints> oldOrder;
        // Fields new to the document take free names; fields put back keep theirs.
        bool newItems = false;
    };
    // The one undoable step of one page: removes `removed` (each gives its editors back), then
    // inserts `added`: those the old order places, by ascending old index (an index past the
    // page's end appends), then the rest appended in record order. A page other than the current
    // one is flipped to first. Selects `added`, or nothing when its last is a highlight. A proxy
    // put back restores its image; one that cannot (its image's document is gone) comes back as
    // a placed image (JXFolivoProxyImageImprint::imageImprint), or is left out with a log line.
    // A page index outside the document changes nothing (logged).
    void addRemoveItems(const ItemRecord &record);
    // addRemoveItems with the imprints removed from the current page; the caller names the step.
    void deleteItems(const Imprints &imprints);
    struct PageItem {
        long pageNo = 0;
        std::shared_ptr<JXFolivoImprint> imprint;
    };
    struct PagesItemRecord {
        std::vector<PageItem> added;
        std::vector<PageItem> removed;
        // Each named page's imprints before the change this record undoes.
        std::map<long, Imprints> oldOrders;
    };
    // The same across pages, each page's order kept for the inverse (pages that only lose
    // imprints too); editors are given back and imprints prepared only on the current page;
    // selects nothing. Pairs naming no page of the document are skipped.
    void addRemoveItemsInPages(const PagesItemRecord &record);
    // The pages selected in the view (indices, ascending), as page commands leave them.
    const std::vector<long> &pageSelection() const { return m_pageSelection; }
    // Undoable replacement of the whole page array. With a selection the current page becomes its
    // first page, without one page 0.
    void setPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages, std::optional<std::vector<long>> selection);
    // The same without undo: the undo manager is emptied instead.
    void setPagesNoUndo(const std::vector<std::shared_ptr<JXFolivoPage>> &pages, std::optional<std::vector<long>> selection);

    // ---- Clipboard: copy, cut and paste (JXFolivoDocDisplay_clipboard.cpp) ----------------------
    // Copied objects stay in the process's copy buffer (JXFolivoCopyBuffer); the clipboard gets
    // a marker of that copy and the standard formats, rendered only when asked for
    // (JXFolivoLazyMimeData). A paste takes the buffer only when the clipboard's marker is this
    // instance's current one; otherwise the standard formats decide (insertFromPasteboard).
    // Each command shows the permission alert titled `title` and changes nothing when the
    // document refuses: copying needs canCopy; cutting or pasting objects and text canModify;
    // pasting pages canAssembleDocument as well. With nothing selected copy and cut leave the
    // clipboard as it is.
    // The clipboard data for the selection now, its formats declared in the order readers
    // prefer: the text selection's RTF and plain text; else PDF, the marker, TIFF, and for one
    // text box RTF and plain text. Null with nothing to copy. The lazy formats render the
    // buffer's current copy (pasteboardDataForType) for as long as it stays current, so the
    // buffer is filled first.
    QMimeData *declareSelectedTypesForPasteboard();
    // copy answers whether it filled the clipboard; cut deletes the selection only then.
    Q_INVOKABLE bool copy(const QString &title);
    Q_INVOKABLE void cut(const QString &title);
    Q_INVOKABLE void paste(const QString &title);
    // The buffer's data of `type` (JXFolivoCopyBuffer::dataForType).
    QByteArray pasteboardDataForType(const QString &type) const;
    // The selection rectangle of the current page with its objects, as PDF and TIFF at once;
    // the buffer is emptied. False when the part could not be written.
    bool copySelectedRectAsImage();
    // The text selection as a text storage, for copying it; text selection on pages installs it.
    // Without one (or when it answers null) a text selection copies nothing.
    void setSelectedTextProvider(std::function<std::unique_ptr<QTextDocument>()> provider)
    {
        m_selectedTextProvider = std::move(provider);
    }

private:
    std::function<std::unique_ptr<QTextDocument>()> m_selectedTextProvider;
    void setClipboardData(QMimeData *data);

public:
    // ---- Inserting content: paste, drops, pages, images, text (JXFolivoDocDisplay_insert.cpp) ----
    // Reads the clipboard's or a drop's data and inserts what the first readable format holds;
    // true when something was inserted.
    bool insertFromPasteboard(const QMimeData *data);
    // Undoable insertion of copies of `pages` after the current page (after the pair in the
    // facing views); the last inserted page is selected. The copies come into this document's
    // own data through one import, so what the pages share is written once.
    void insertItems(const std::vector<std::shared_ptr<JXFolivoPage>> &pages);
    // Pages of another document (or of a copy document): inserted as insertItems does, then
    // the document told its pages changed.
    void insertItemsCopyFirst(const std::vector<std::shared_ptr<JXFolivoPage>> &pages);
    // The pages a page drag from this view carries: those of the page selection, else the
    // current page. lastSelectedPage is the current page (null without pages).
    std::vector<std::shared_ptr<JXFolivoPage>> selectedPages() const override;
    JXFolivoPage *lastSelectedPage() const override { return editingPage(); }
    JXFolivoDocument *pageSourceDocument() const override { return m_document.get(); }
    // Sets the page selection (indices past the document are dropped) without changing pages.
    void setPageSelection(std::vector<long> selection);
    // Drops (JXFolivoDocDisplay_drop.cpp). `source` is the drop event's source: null for a drag
    // of another program, whose page marker then counts for nothing. The operation a drag
    // shows comes from JXFolivoInsertRules::dragOperation; while a drag moves over the view the
    // view turns to the page under the pointer. Pages dropped need the document's permission
    // to assemble, anything else the permission to modify; a refusal shows the permission alert
    // and changes nothing. performDragOperation answers true only when something was inserted;
    // an object the drop added alone is centred on the drop point (widget pixels).
    Qt::DropAction draggingEntered(const QMimeData *data, QObject *source, Qt::DropActions actions) const;
    Qt::DropAction privateDraggingUpdated(const QMimeData *data, QObject *source, Qt::DropActions actions, QPointF widgetPoint,
                                          bool leave);
    bool performDragOperation(const QMimeData *data, QObject *source, Qt::DropActions actions, QPointF widgetPoint);
    // The menu and toolbar actions. Without the permission to assemble the document, the
    // permission alert (titled `title`, or untitled from the toolbar) and no change.
    Q_INVOKABLE void insertBlankPage(const QString &title);
    // A window-modal open panel for image files (several allowed, PostScript pictures not
    // offered); its files go to addDataFromFiles.
    Q_INVOKABLE void toolbarInsertImage();
    void insertImagePanelDidEnd(const QStringList &files);
    // Files in the file manager's order: the first on the current page (as an object, or as
    // pages for a PDF of standard pages), every later one as pages of its own; a document
    // without pages takes each as pages. Unreadable files are skipped. True when something was
    // inserted.
    bool addDataFromFiles(const QStringList &paths);
    // An image object on the current page (append false), else on a new page after it. True
    // when it was inserted.
    bool addImageRep(const KVImageRep &rep, bool append, const QString &filename);
    // PDF bytes (of the file `filename` when given, else `data`): a one-page PDF not of a
    // standard page size becomes an image object (append false), anything else pages after the
    // current page. A PDF the engine does not open cleanly (a password, an unsupported
    // security handler, a broken file) alerts and inserts nothing. True when something was
    // inserted.
    bool addPDFImageRep(const QByteArray &data, const QString &filename, bool append);
    // A text box on the current page, centred; wider than the page it wraps at the page's width,
    // taller it is cut to the page's height. False without a current page or text.
    bool addTextStorage(const QTextDocument &text);
    // Library paths: two elements of one path make a line annotation, anything else a drawing;
    // on the current page, else on a new page. True when inserted.
    bool addImprint(const std::vector<std::shared_ptr<JXBezierPath>> &paths, bool append);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

public:
    struct MergeRecord {
        Imprints flatten;
        Imprints unflatten;
    };
    // Flattens `flatten` into the page (or, when it is empty, unflattens `unflatten`); imprints
    // whose engine record is an annotation or a form field are never flattened. Selects
    // `unflatten`.
    void mergeUnMerge(const MergeRecord &record);
    // Merges the selection; the step is named `title` (the menu item's). Nothing when no selected
    // item can merge (annotations and form fields never do). Without the document's permission
    // to modify, the permission alert titled `title` and no change.
    Q_INVOKABLE void mergeImprintIntoPage(const QString &title);
    Imprints selectedNonFormImprints() const;
    bool hasSelectionBeyondForms() const { return !selectedNonFormImprints().empty(); }
    // Inverts each item's lock (its own inverse). Selects the items when none went from unlocked
    // to locked, else nothing. Nothing for no items.
    void toggleLockItems(const Imprints &items);
    // Without the document's permission to modify, both show the permission alert and change
    // nothing.
    Q_INVOKABLE void lockSelection(); // "MenuLock"
    Q_INVOKABLE void unlockAll();     // the current page's locked items of layer 0, "MenuUnlockAll"
    // Page images (imprints of exactly the plain image or the proxy class): mode 0 unlocks them,
    // 2 locks them, 1 locks those covering more than 0.6 of the page; others do nothing.
    void lockImagesInPage(JXFolivoPage &page, int mode);
    // lockImagesInPage with "lockLargeImages" (1 without it) on the current page, once per page
    // shown: a page the user unlocked images on stays as the user left it.
    void lockImagesPreferentially();
    // Selects every unlocked imprint of layer 0 on the current page, large images locked first.
    void selectAllImprints();
    // Makes page `index` current without re-framing a continuous view: editors end, the selection
    // empties, the old and the new page repaint.
    void flipStartingPageInViewTo(long index);
    // newPageDisplayedLeaveUndo(true, false).
    void newPageDisplayedLeaveUndo() { newPageDisplayedLeaveUndo(true, false); }
    // A text correction or redaction of one page's content, and the way back.
    struct ContentRecord {
        // The edits as applied (ranges into each stream's decoded data before the change).
        std::vector<KVPDFEditRecord> content;
        long pageNo = 0;
        // Imprints the operation added to the page (left alone by operation 4).
        Imprints imprints;
        // What the content change replaced (KVPDFApplyContentEdits).
        KVPDFContentSnapshot original;
        // 1 correct text, 3 redact by blocking, 4 redact by erasing.
        int operationType = 1;
        // Page images whose pixels the operation changed, and their data to put back.
        Imprints scanImage;
        std::vector<QByteArray> scanImageData;
    };
    // Rewrites page `pageNo`'s content streams (KVPDFApplyContentEdits) and rebuilds the engine
    // document's data; `before` receives what was replaced. False, with nothing changed (the
    // reason logged), when the engine refuses or the data does not rebuild.
    bool replaceRanges(long pageNo, const std::vector<KVPDFEditRecord> &edits, KVPDFContentSnapshot *before,
                       uint64_t joinedNumber = 0, const std::map<uint64_t, uint64_t> &copyNumbers = {});
    // The undo of a correction: puts back every stream's bytes and dictionary (and the page's
    // /Contents), takes the operation's imprints off the page unless it erased, puts the images'
    // data back and registers clearContent as the redo.
    void restoreContent(const ContentRecord &record);
    // The redo: applies the record's edits again to the streams as they are now, puts the
    // imprints and the changed image data back and registers restoreContent.
    void clearContent(const ContentRecord &record);
    // A content step that could not be undone or redone: logged, told through the document's
    // prompter, and the undo history emptied, since later steps were made on what it left.
    void contentStepFailed(long pageNo, const QString &reason);

    // Puts a placed image (JXFolivoProxyImageImprint::imageImprint) where `proxy` stands on its
    // page, and in its place in the selection; taking the proxy off blanks its image out of the
    // content. Registers no undo: the caller's own step covers the change. Null, with nothing
    // changed, when the proxy is on no page of the document or its image's data cannot be had.
    std::shared_ptr<JXFolivoImprint> replaceImageProxyWithImageImprint(const std::shared_ptr<JXFolivoImprint> &proxy);
    // The same with a bitmap of the image at its own resolution (imageImprintForCorrectText),
    // for a proxy on the page being edited, whose pixels may then be painted over: this
    // placement is blanked out of the content first (JXFolivoProxyImageImprint::blankOutPDFImage;
    // the image's other placements, on this page or others, keep it), so nothing painted out
    // still shows under the picture or stays in the file for it. Null, with nothing changed and
    // the reason in *error when one is known, when the bitmap cannot be made, the proxy is
    // elsewhere or the blank-out fails. An image drawn elsewhere too gives the page content of
    // its own: a content step's ranges and snapshot are to be taken after this call, or the
    // step's undo refuses (KVPDFRestoreContent). The way back, in reverse: the step's content
    // first, then the proxy back in the picture's place (an item change's undo re-inserts it and
    // calls JXFolivoProxyImageImprint::restoreImage).
    std::shared_ptr<JXFolivoImprint> replaceImageProxyWithCorrectableImageImprint(const std::shared_ptr<JXFolivoImprint> &proxy,
                                                                                  QString *error = nullptr);
    // Replaces every selected imprint of exactly the proxy class; what moves, scales, arranges
    // or drags the selection runs it first.
    void replaceImageProxiesInSelection();
    // The page images (exactly the plain image or the proxy class) of the page being edited whose
    // bounds meet one of `areas` (page coordinates), each once, in page order; empty for none.
    Imprints scanImagesForImprints(const std::vector<QRectF> &areas) const;
    // Select All: with the text-select tool the text selection's own, else selectAllImprints.
    Q_INVOKABLE void selectAll();
    // A text imprint's text changed ("textWasEditedNotification" of the document): the search
    // results are recomputed for the notice's "page", or for every page without one.
    void documentTextChanged(const KVNotification &notification);
    // The text of `page` (null: of any page) changed: its search results are recomputed.
    void pageTextChanged(JXFolivoPage *page);
    // The search sidebar's recomputation, given the page or null for all; without one nothing.
    void setSearchResultsRefresher(std::function<void(JXFolivoPage *)> refresher)
    {
        m_searchResultsRefresher = std::move(refresher);
    }
    // The Edit menu's Undo and Redo: the document's undo manager, when it has a step.
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    // Whether the Edit menu's undo, redo, delete, lockSelection, unlockAll and
    // mergeImprintIntoPage items are enabled now; nothing for other selectors.
    std::optional<bool> validateUndoableCommand(const QByteArray &selector) const;
    // ---- Arrange, align, distribute, nudge and keys (JXFolivoDocDisplay_arrange.cpp) -------------
    // Each command acts on the selection of the current page and is one undo step named by its key
    // (localised), or does nothing without what it needs (a selection; three items to distribute).
    // Stacking reorders the page in place: nothing leaves it, so no removal hook runs (an image
    // proxy taken off would blank its image out of the content) and the engine page's list keeps
    // the same relative order. Rules: JXFolivoArrangeRules.
    using Stacking = JXFolivoArrangeRules::Stacking;
    using Alignment = JXFolivoArrangeRules::Alignment;
    using Arrow = JXFolivoArrangeRules::Arrow;
    Q_INVOKABLE void moveToFront() { moveItems(m_selection, Stacking::ToFront); }
    Q_INVOKABLE void moveForward() { moveItems(m_selection, Stacking::Forward); }
    Q_INVOKABLE void moveBackward() { moveItems(m_selection, Stacking::Backward); }
    Q_INVOKABLE void moveToBack() { moveItems(m_selection, Stacking::ToBack); }
    // The layer's bounds are those of the last item's layer, taken before any move. Still a step
    // (and a change) when nothing moves.
    void moveItems(const Imprints &items, Stacking stacking);
    struct ArrangementRecord {
        Imprints items;
        // The page's imprints in the order to restore.
        Imprints order;
        long pageNo = 0;
    };
    // Undo and redo of a stacking command: puts page `pageNo` in `order` (refused, with a log
    // line, unless it holds exactly the page's imprints), registers the way back and selects the
    // items.
    void restoreArrangement(const ArrangementRecord &record);
    // The items as they stand on the current page, lowest first (reverse: highest first).
    Imprints documentOrder(const Imprints &items) const;
    Imprints reverseDocumentOrder(const Imprints &items) const;
    // One item aligns with the page (the region bounds), several with each other ("MenuAlign").
    void alignItems(Alignment alignment);
    Q_INVOKABLE void alignItemsLeft() { alignItems(Alignment::Left); }
    Q_INVOKABLE void alignItemsRight() { alignItems(Alignment::Right); }
    Q_INVOKABLE void alignItemsTop() { alignItems(Alignment::Top); }
    Q_INVOKABLE void alignItemsBottom() { alignItems(Alignment::Bottom); }
    Q_INVOKABLE void alignItemsHorizontal() { alignItems(Alignment::Horizontal); }
    Q_INVOKABLE void alignItemsVertical() { alignItems(Alignment::Vertical); }
    // Three or more items spaced evenly ("MenuAlign").
    void distributeItems(bool horizontal);
    // Moves each selected item by its offset (one per item, in selection order) as one "MenuAlign"
    // step whose undo puts the recorded positions back.
    void offsetSelection(const std::vector<QPointF> &offsets);
    Q_INVOKABLE void distributeItemsHorizontal() { distributeItems(true); }
    Q_INVOKABLE void distributeItemsVertical() { distributeItems(false); }
    // An arrow key: a step of 1, 10 with Shift.
    void moveArrow(Arrow arrow, Qt::KeyboardModifiers modifiers);
    // With a selection (and a tool other than text selection): moves it by (dx, dy) units of
    // "keyboardIncrement" (of the grid while snapping), one step named by `menuKey`, whose undo
    // puts the points back exactly; refused with a beep when the document allows no changes.
    // Without one, a rubber band is moved by (dx, dy); with neither, the view scrolls a line the
    // way the arrow points.
    void genericMoveXBy(double dx, double dy, const QString &menuKey);
    // The mean of the selected items' centre points; callers ask only with a selection.
    QPointF centerPointOfSelection() const;
    // Takes the selection off its page ("FolivoMenuDelete") when the document allows changes,
    // else shows the permissions alert titled `title` (the application's name when empty).
    Q_INVOKABLE void delete_(const QString &title);
    void deleteForward() { delete_(QString()); }
    void deleteBackward() { delete_(QString()); }
    // Tab and Shift+Tab with the fill-forms tool: the keyboard moves from the focused field (or,
    // with none, from the start or the end of the page) to the next or previous fillable one.
    void insertTab();
    void insertBacktab();

    // ---- Form navigation, saving and command validation (JXFolivoDocDisplay_forms.cpp) -------------
    // A fillable field: a text, button or choice field that is not read-only.
    static bool isFillableField(const JXFolivoImprint &imprint);
    // With the fill-forms tool and while the document allows filling forms: the focus ring goes,
    // then the keyboard moves to the first fillable field after `field` on the page being edited
    // (from the page's first imprint when `field` is null or elsewhere), else to the first of the
    // next page that has one, wrapping past the last page (to the same page when only it has
    // fields). Before: the same backwards, from the end of each page. With no fillable field in
    // the document both stop after one round of the pages. A text field gets its editor with its
    // text selected, a choice field its live control, a button the view's keyboard focus.
    void focusOnFieldAfter(const JXFolivoImprint *field) override;
    void focusOnFieldBefore(const JXFolivoImprint *field) override;
    // Steps from the current page by `direction` (+1 or -1), wrapping, to the first page with a
    // fillable field, the current page examined last; shows that page and answers true. False for
    // an empty document or no such page.
    bool nextPageWithFormField(int direction);
    // Orders the fillable fields (read-only ones too) of the page being edited by rows (bottoms
    // within 3 units read as one row; higher rows first, each left to right) and moves them,
    // in that order, to the top of the page's imprints: one undo step named `title`. Without
    // the document's permission to modify, the permission alert and no change.
    Q_INVOKABLE void resetTabOrder(const QString &title);
    // Ends in-place editing, empties every field (the document's resetForm) and the undo history.
    // Without the permission to fill forms, the permission alert and no change.
    Q_INVOKABLE void resetForm(const QString &title);
    Q_INVOKABLE void toggleSnapToGrid() { m_snapToGrid = !m_snapToGrid; }
    // Save and Save As from the menus: a creation under way is finished (Save only), editing
    // ends and the view takes the keyboard; then a required field left empty brings up the
    // question naming it (saveAsSheetDidEnd answers it), else the document saves. False when
    // nothing was saved.
    Q_INVOKABLE bool saveDocument();
    Q_INVOKABLE bool saveDocumentAs();
    // The required-field question's answer: 1 saves anyway (Save or Save As, as asked), 0 shows
    // the page holding `field`, -1 does nothing. Answers whether a save succeeded.
    bool saveAsSheetDidEnd(int returnCode, const std::shared_ptr<JXFolivoImprint> &field, bool saveAs);
    // Print from the menus or the toolbar: without the permission to print, the permission alert
    // titled `title` and nothing else. The pages selected in the thumbnail view print when it has
    // the keyboard, else all pages; editing ends and the view takes the keyboard from the window;
    // then the document's Print command (JXFolivoDocument::printDocument). The view is never
    // re-framed for a print: its zoom and scroll stay as they are. False when nothing printed.
    Q_INVOKABLE bool printDocument(const QString &title);
    // The part of Revert that is the view's: editing ends and the page whose large images were
    // locked is forgotten, so the reverted page has them locked again.
    void revertDocumentToSaved();
    // The permission alert without a title the first time this view is refused form editing;
    // afterwards only a beep.
    void showNoPermissionForFormEditing();

    // The sidebar: the right pane of the window's split view; what it shows comes later and is
    // reached through SidebarCommands (none: only the pane opens and closes).
    class SidebarCommands {
    public:
        virtual ~SidebarCommands() = default;
        virtual int selectedSegment() const = 0;
        virtual void selectSegment(int segment) = 0;
        // Gives the sidebar's thumbnail list the keyboard when it should have it.
        virtual void focusThumbnailIfNeeded() = 0;
        // The view shows `page`: the thumbnails follow it.
        virtual void setThumbDisplayedViaDraw(long page) { Q_UNUSED(page); }
        // Commands forwarded as they are (addTOCEntry, removeTOCEntry, tabRightTOCEntry,
        // tabLeftTOCEntry, performAltFindPanelAction); validate answers whether one can act now.
        virtual bool validate(const QByteArray &selector) const = 0;
        virtual void perform(const QByteArray &selector) = 0;
        // The Find menu's commands by their item's tag: 1 show find, 2 next, 3 previous, 7 use
        // the selection for find.
        virtual void performFind(int tag) { Q_UNUSED(tag); }
    };
    // Not owned: the owner sets null before it goes.
    void setSidebarCommands(SidebarCommands *commands) { m_sidebarCommands = commands; }
    SidebarCommands *sidebarCommands() const { return m_sidebarCommands; }
    bool drawerIsOpen() const;
    Q_INVOKABLE void toggleViewDrawer();
    Q_INVOKABLE void toolbarDrawer() { toggleViewDrawer(); }
    Q_INVOKABLE void viewSidebarAction(int tag);
    Q_INVOKABLE void addTOCEntry();
    Q_INVOKABLE void removeTOCEntry() { forwardToSidebar("removeTOCEntry"); }
    Q_INVOKABLE void tabRightTOCEntry() { forwardToSidebar("tabRightTOCEntry"); }
    Q_INVOKABLE void tabLeftTOCEntry() { forwardToSidebar("tabLeftTOCEntry"); }
    Q_INVOKABLE void performAltFindPanelAction(int tag)
    {
        if (m_sidebarCommands)
            m_sidebarCommands->performFind(tag);
    }

    // Menu validation by the item's command (JXFolivoMenuRules holds the table): what the item
    // should show, or nothing for a command this view does not validate (the next handler's).
    // `tag` is the item's; `representsHighlightChoice`, whether the item stands for a highlight
    // choice control.
    struct MenuItemState {
        bool enabled = false;
        // The check mark: 1 on, 0 off, -1 mixed; nothing leaves it.
        std::optional<int> state;
        std::optional<QString> title;
    };
    std::optional<MenuItemState> validateMenuItem(const QByteArray &selector, int tag = 0) const;

private:
    void focusField(const std::shared_ptr<JXFolivoImprint> &field);
    // The fillable field after (+1) or before (-1) `field` on its page, else on the next page in
    // that direction that holds one; from the page's first (last) object without a field.
    void focusOnNextField(const JXFolivoImprint *field, int direction);
    void forwardToSidebar(const QByteArray &selector);
    JXHorizontalSplitView *sidebarSplitView() const;
    // The required-field check, then the save.
    bool saveCheckingRequiredFields(bool saveAs);
    SidebarCommands *m_sidebarCommands = nullptr;
    bool m_formEditingRefusalShown = false;

public:
    // ---- Points and repaints -----------------------------------------------------------------------
    // The page under a view point (y up): in continuous scrolling the page holding it or the
    // one with the nearest centre; in single-page mode the current page; in facing mode the
    // partner when strictly nearer its centre, else the current page.
    long selectedPageAtPoint(QPointF viewPoint) const;
    // A widget point in the current page's coordinates.
    QPointF pageConvertPoint(QPointF widgetPoint) const;
    // Marks a rectangle of the current page's coordinates for repainting, rounded outwards to
    // whole pixels.
    void setNeedsDisplayInPageRect(const QRectF &rect);
    // Marks the handle areas of every selected imprint.
    void selectionNeedsDisplay();
    // Marks an imprint's bounds on its own page; with `part` (page coordinates), only where it
    // meets them.
    void redrawImprint(const JXFolivoImprint &imprint, const std::optional<QRectF> &part = std::nullopt);
    // Sees every rectangle (widget pixels) the view marks for repainting; for tests and the shot
    // tool. An empty function stops it.
    void setDirtyRectRecorder(std::function<void(const QRect &)> recorder) { m_dirtyRecorder = std::move(recorder); }
    // The view's cursor rectangles (widget pixels) for the active tool, rebuilt on every call
    // (resetCursorRects): they follow scrolling, zooming, the selection and its geometry. Each
    // names its cursor (APNSCursor::Kind); later ones lie over earlier ones. The same list
    // answers which handle is under the pointer.
    using CursorRect = JXFolivoTools::CursorRect;
    const std::vector<CursorRect> &cursorRects();
    // The rectangle-selection handle under a widget point, or -1.
    int selectionRectHandleAt(QPointF widgetPoint);

    // ---- Set-up and notifications --------------------------------------------------------------
    bool setupAtStart();
    void setInitialWindowState();
    void documentChanged(const KVNotification &notification);
    void wasSavedOrReverted();
    void userDefaultsChanged();
    // A form field committed a value: every field of its name in the document follows.
    void fieldChanged(const KVNotification &notification);
    // Remembers the view for the document ("docMemory"), or forgets it at the defaults.
    void saveDocumentViewingDefaults();
    // The window content size the view memory had for the document; empty when none.
    QSizeF savedContentSize() const { return m_startViewContentSize; }
    // How many full redraws the debounce has asked for; for tests of the debounce.
    int fullRedrawCount() const { return m_fullRedraws; }

    // ---- In-place editors (JXFolivoDocDisplay_editing.cpp) -----------------------------------------
    // One editor at a time, a child over its box, placed again at every paint pass (the box
    // moves with scrolling, zooming and refitting). A refit goes through the document window's
    // refit event; without a window, through the event loop.
    void showEditor(const std::shared_ptr<JXFolivoTextImprint> &imprint, size_t pageNo) override;
    void removeEditor(const JXFolivoTextImprint *imprint) override;
    bool focusEditor(const JXFolivoTextImprint *imprint) override;
    bool editorHasFocus(const JXFolivoTextImprint *imprint) const override;
    QPointF pageLocationOffset(size_t pageNo) const override;
    void scrollViewPointToVisible(QPointF viewPoint) override;
    void postRefit(const std::shared_ptr<JXFolivoImprint> &imprint) override;
    void imprintNeedsDisplay(const JXFolivoImprint &imprint) override;
    void beep() override;
    JXFolivoTextEditor *textEditor() const;
    // Widget pixels of a rectangle of page `pageNo`; a widget point on that page.
    QRectF widgetRectForPageRect(long pageNo, const QRectF &pageRect) const;
    QPointF pagePointForWidgetPoint(long pageNo, QPointF widgetPoint) const;
    // How often beep() was asked for; for tests.
    int beepCount() const { return m_beeps; }

    // ---- Note windows (JXFolivoDocDisplay_notes.cpp) -----------------------------------------------
    // Children over the pages (JXSizeDragView), one per note, kept hidden while the note is
    // closed and placed again at every paint pass.
    void showNoteWindow(const std::shared_ptr<JXFolivoAnnotationText> &note, size_t pageNo, const QRectF &frame,
                        const std::optional<QRectF> &from) override;
    void hideNoteWindow(const JXFolivoAnnotationText *note, const std::optional<QRectF> &to) override;
    void removeNoteWindow(const JXFolivoAnnotationText *note) override;
    // The note's window, or null.
    JXSizeDragView *noteWindow(const JXFolivoAnnotationText *note) const;
    // ---- Buttons (JXFolivoDocDisplay_buttons.cpp) --------------------------------------------------
    // The submit action sheet, one per view, made on first use as a child of the view's window.
    bool editSubmitButton(const std::shared_ptr<JXFolivoAnnotationWidgetButton> &button) override;
    KVSubmitSheetController *submitSheetController();
    // Space and Return press the focused button imprint; false for other keys or no such focus.
    bool pressFocusedButton(int key);
    // ---- Choice fields' live controls (JXFolivoDocDisplay_choice.cpp) ------------------------------
    // One control at a time, a child over the field's bounding box, placed again at every paint
    // pass; it takes the keyboard when shown.
    void showChoiceControl(const std::shared_ptr<JXFolivoAnnotationWidgetChoice> &field, size_t pageNo) override;
    void removeChoiceControl(const JXFolivoAnnotationWidgetChoice *field) override;
    JXFolivoChoiceControl *choiceControl() const;
    void placeChoiceControl();
    // ---- Text selection on pages (JXFolivoDocDisplay_textsel.cpp) ---------------------------------
    // The selection of page text the text tools make, over this view's document; made with the
    // view and gone with it (before the document).
    JXFolivoTextSelection &pageTextSelection() { return *m_pageTextSelection; }
    const JXFolivoTextSelection &pageTextSelection() const { return *m_pageTextSelection; }
    //
    // The view installs its own text mouse, text-selection source and selected-text provider over
    // that selection when it is made (tests may put theirs in place). The gesture: with the
    // text-select tool a press first goes to the form field, link or note under it. A field the
    // document does not let the user fill gives the no-form-editing notice and the press selects
    // text; a field that has the keyboard, a focused button, a link or a note takes the press and
    // the whole gesture (it gets the drag steps and the release); any other field is set up for
    // editing, focused and ends the gesture. Otherwise the press selects text: the click count
    // picks the unit (2 words, 3 or more lines), Shift grows the selection, Alt starts a
    // rectangle on the page pressed. Drag steps follow the page under the pointer, scrolling the
    // view when the pointer leaves it (a timer repeats the step while it rests outside). A click
    // on a web address in the page text opens it through linkOpener() and leaves no selection;
    // the highlight tool's release over a selection highlights it. A change repaints only the old
    // and the new selection, and only on the pages showing: pages out of sight are never
    // prepared for it (Select All over 500 pages prepares the last page with text, no more).
    //
    // Marks the area of the current selection on the pages showing for repainting.
    void setCharSelectionNeedsDisplay();
    // The selected text with its fonts and colours, for copying. A character selection is
    // gathered on worker threads while the main thread goes on with its events; when that takes
    // longer than half a second an application-modal progress dialog offers to cancel. Null
    // without a selection, when the user cancels, or when the document's pages change or the
    // view goes meanwhile.
    std::unique_ptr<QTextDocument> selectedTextStorage();
    // What Copy puts on the clipboard for the text selection: its plain text and RTF, from the
    // selected-text provider; the view's own provider writes both on its worker threads. Null
    // when the provider answers nothing.
    QMimeData *selectedTextMimeData();
    // The recognition sheet that a press of the text tools opens instead of selecting, while
    // "ocrOnTextSelection" is missing or true: `presenter` is asked with the page pressed and
    // answers whether it opened. Without one, presses select text.
    void setTextSelectionOCRPresenter(std::function<bool(long pageNo)> presenter);

private:
    class PageTextMouse;
    std::shared_ptr<PageTextMouse> m_pageTextMouse;
    void installPageTextSelection();
    std::function<bool(long)> m_textSelectionOCRPresenter;

public:

    // ---- Highlights over the text selection (JXFolivoDocDisplay_highlight.cpp) ----------------------
    // Text markups laid over the text selection (pageTextSelection) and taken off again. A text
    // selection counts only while the text-select or highlight tool is active. Markups go through
    // addRemoveItemsInPages: one undo step however many pages they cover. Each page's quads are
    // that page's own (its crop box decides where its words lie in the file).
    //
    // What sent a command: an item of the highlight menu, or the toolbar's highlight control.
    struct HighlightSender {
        QString title;     // the item's own title: the permission alert's, when it is a menu item
        QString menuTitle; // the title of the menu that holds it: names the undo step of a highlight
        bool isMenuItem = false;
        int tag = 0;       // without a colour: 5000 underline, 5001 strike-out, 5002 squiggly, else highlight
        QColor imageColor; // the colour the item's swatch shows; invalid when it shows none
        // Set when the item stands for a highlight control, which is told it was used.
        std::function<void()> lastPerformedFrom;
    };
    // The menu command. Without a text selection it only chooses the highlight tool; without the
    // right to change annotations it shows the permission alert (titled after a menu item) and
    // changes nothing; else setHighlightColor_Balance.
    void setHighlightColor(const HighlightSender &sender);
    // Lays the sender's markup over the selection, coloured (blue without a colour): one markup
    // per page of a character selection (pages whose part shows no text get none), one per line
    // of a rectangle selection. Asks no permission. Answers the markups laid.
    std::vector<PageItem> setHighlightColor_Balance(const HighlightSender &sender);
    // Whether a highlight stroke or text markup on a page of the text selection meets its outline.
    bool hasHighlightColor() const;
    // Takes off, as one undo step named after the sender's title, every highlight stroke and text
    // markup that meets the selection's outline (a markup by any of its quads); the permission
    // alert instead without the right to change annotations; nothing without such markups.
    void removeHighlightColor(const HighlightSender &sender);
    // The highlight tool's release over a text selection: lays markups of the highlight control's
    // current choice (setHighlightChoiceSource) over the selection as one undo step and sets the
    // selection's stackedSelectionHighlight. When that flag was already set (a later release of
    // the same gesture), the same step takes off the markups the earlier release laid that are
    // still on their pages, and nothing else: what other steps made is never undone here.
    // Refused with the permission alert without the right to change annotations. Answers
    // whether markups were laid.
    bool highlightTextSelectionFromTool();

private:
    // The markups the highlight tool's last release laid, for a later release of its gesture.
    std::vector<PageItem> m_gestureMarkups;

public:
    // ---- Properties of the selection (JXFolivoDocDisplay_properties.cpp) ----------------------------
    // The inspector, the font controls and the Format menu read and change the selected imprints'
    // properties here, family by family. An item takes part in a family when it has that property;
    // the others are skipped, and values are matched to items by counting only those that have
    // it, so a text box selected with a scribble takes the one text colour given and the scribble
    // keeps its own. Values are QVariants: a QColor for the colours, a double for the line width,
    // a QList<qreal> of dash lengths, a QStringList of the two line-ending names, an int for the
    // wrap; a null QVariant stands for none (no colour, a solid line).
    //
    // A record setter is one undoable step: it moves the change count, selects the record's items
    // when they are not the selection (otherwise it announces the selection once the values are
    // set, so the panels read them afresh), registers itself with the values it replaces, gives the
    // k-th item having the property value k (items past the values are left alone) and repaints
    // the selection. A wrap change refits the boxes and announces nothing; its undo puts the
    // boxes' points back as they were. One-value setters give every selected item the same value
    // and name the step; without the document's permission to change it they show the permission
    // alert and change nothing.
    enum class PropertyFamily {
        Color,
        FillColor,
        TextColor,
        TextBackgroundColor,
        StrokeWidth,
        PatternArray,
        StrokeEndpoints,
        Wrap
    };
    struct PropertyRecord {
        Imprints items;
        QVariantList values;
        // The selection's points to put back after the values (positionsOfSelection); none
        // leaves them.
        std::vector<QByteArray> positions;
    };
    // One value per selected item having the property, in selection order.
    QVariantList propertiesOfSelection(PropertyFamily family) const;
    void setPropertiesOfSelection(PropertyFamily family, const PropertyRecord &record);
    // The last value of the family; null when there is none.
    QVariant selectedProperty(PropertyFamily family) const;
    // False when the document refused the change.
    bool setPropertyOfSelection(PropertyFamily family, const QVariant &value);
    // The undo action key of a one-value setter of the family; empty for the wrap.
    static QString propertyActionKey(PropertyFamily family);
    // Whether `item` has the property, by the same test the selection's setters use; and the
    // property given to one item outside any selection and undo (a new object taking the
    // inspector's settings): false, nothing changed, when it has none.
    static bool itemTakesProperty(PropertyFamily family, JXFolivoImprint &item);
    static bool setPropertyOfItem(PropertyFamily family, JXFolivoImprint &item, const QVariant &value);

    QVariantList colorsOfSelection() const { return propertiesOfSelection(PropertyFamily::Color); }
    QVariantList fillColorsOfSelection() const { return propertiesOfSelection(PropertyFamily::FillColor); }
    QVariantList textColorsOfSelection() const { return propertiesOfSelection(PropertyFamily::TextColor); }
    QVariantList textBackgroundColorsOfSelection() const { return propertiesOfSelection(PropertyFamily::TextBackgroundColor); }
    QVariantList strokeWidthsOfSelection() const { return propertiesOfSelection(PropertyFamily::StrokeWidth); }
    QVariantList patternArraysOfSelection() const { return propertiesOfSelection(PropertyFamily::PatternArray); }
    QVariantList strokeEndpointsOfSelection() const { return propertiesOfSelection(PropertyFamily::StrokeEndpoints); }
    QVariantList wrapsOfSelection() const { return propertiesOfSelection(PropertyFamily::Wrap); }
    // Invalid when there is none.
    QColor selectedColor() const;
    QColor selectedFillColor() const;
    QColor selectedTextColor() const;
    QColor selectedTextBackgroundColor() const;
    // 1.0 when there is none.
    double selectedStrokeWidth() const;
    // Null when there is none.
    QVariant selectedPatternArray() const { return selectedProperty(PropertyFamily::PatternArray); }
    QVariant selectedStrokeEndpoints() const { return selectedProperty(PropertyFamily::StrokeEndpoints); }
    // False when there is none.
    bool selectedWrap() const;
    void setColorsOfSelection(const PropertyRecord &record) { setPropertiesOfSelection(PropertyFamily::Color, record); }
    void setFillColorsOfSelection(const PropertyRecord &record) { setPropertiesOfSelection(PropertyFamily::FillColor, record); }
    void setTextColorsOfSelection(const PropertyRecord &record) { setPropertiesOfSelection(PropertyFamily::TextColor, record); }
    void setTextBackgroundColorsOfSelection(const PropertyRecord &record)
    {
        setPropertiesOfSelection(PropertyFamily::TextBackgroundColor, record);
    }
    void setStrokeWidthsOfSelection(const PropertyRecord &record)
    {
        setPropertiesOfSelection(PropertyFamily::StrokeWidth, record);
    }
    void setPatternArraysOfSelection(const PropertyRecord &record)
    {
        setPropertiesOfSelection(PropertyFamily::PatternArray, record);
    }
    void setStrokeEndpointsAllOfSelection(const PropertyRecord &record)
    {
        setPropertiesOfSelection(PropertyFamily::StrokeEndpoints, record);
    }
    void setWrapsOfSelection(const PropertyRecord &record) { setPropertiesOfSelection(PropertyFamily::Wrap, record); }
    // An invalid colour sets none. The colour and fill setters announce the selection afterwards.
    void setColorOfSelection(const QColor &color);
    void setFillColorOfSelection(const QColor &color);
    void setTextColorOfSelection(const QColor &color);
    void setTextBackgroundColorOfSelection(const QColor &color);
    void setStrokeWidth(double width);
    // Null: a solid line; no endings.
    void setPatternArrayOfSelection(const QVariant &pattern);
    void setStrokeEndpointsOfSelection(const QVariant &endings);
    // The wrap menu item's action: every wrap becomes 0 when the item's state is on, else 1.
    void makeWrap(bool itemStateOn);

    // Text alignment: 0 left, 1 right, 2 centre, 3 justified, 4 natural.
    struct AlignmentRecord {
        Imprints items;
        // What the undo of this record gives back, and what it applies, one per text item.
        std::vector<int> restore;
        std::vector<int> apply;
    };
    // Undo and redo of an alignment change: applies `apply` to the text items in turn, selects the
    // items and registers the swapped record.
    void setTextAlignment(const AlignmentRecord &record);
    // Every selected text item takes `alignment` ("FolivoMenuAlignmentChange"); nothing without a
    // selected text item, the permission alert without the right to change the document.
    void align(int alignment);
    Q_INVOKABLE void alignLeft() { align(0); }
    Q_INVOKABLE void alignRight() { align(1); }
    Q_INVOKABLE void alignCenter() { align(2); }
    Q_INVOKABLE void alignJustified() { align(3); }
    // The alignment the selected text items share, natural counting as left; 4 when they differ or
    // none is selected.
    int selectionAlignment() const;

    // Fonts. A text-storage record holds one copy of the text of each selected text item, and
    // the selection's points (positionsOfSelection) to put back after, when it has them.
    struct TextStorageRecord {
        Imprints items;
        std::vector<std::shared_ptr<const QTextDocument>> storages;
        std::vector<QByteArray> positions;
    };
    // The font manager's action: every selected text item converts its fonts through the
    // manager's change and refits its box, one step ("FolivoMenuFontChange") whose undo gives the
    // texts and boxes back exactly. Ignored with nothing selected. While a text editor has the
    // keyboard the change is its own: a size step goes to the editor, anything else is ignored.
    void changeFont(JXFontManager &sender);
    // Undo and redo of a font change: gives each text item its stored text and registers the texts
    // it had; the font manager then shows the selection's fonts.
    void setTextTextStorage(const TextStorageRecord &record);
    // The underline menu item's action: every selected text item is underlined when the sender's
    // state is off, and loses its underline when it is on ("FolivoMenuFontChange").
    void underline(bool senderStateOn);
    // The menu's form: the item's state is what isSelectionUnderlined shows.
    Q_INVOKABLE void underline() { underline(isSelectionUnderlined()); }
    // At least one text item is selected and every selected one is underlined throughout.
    bool isSelectionUnderlined() const;
    // The shared font manager's size steps (tags 3 and 4), received by this view.
    Q_INVOKABLE void increaseFontSize();
    Q_INVOKABLE void decreaseFontSize();
    // Every font of the selected text items, each text's fonts in order of first use.
    QList<QFont> fontsOfSelection() const;
    // The shared font manager shows the first of fontsOfSelection, marked multiple when there are
    // several, and is enabled exactly when there is one.
    void setFontManagerFont();

    // What the selection holds. A single image is exactly a plain image or a page image (proxy),
    // not a kind built on them.
    bool hasSingleImageSelected() const;
    // A single image selected; else, with nothing selected, whether the page being edited holds
    // any image.
    bool hasSingleImageSelectedOrContainsImages() const;
    bool hasSingleTextItemSelected() const;
    bool hasAtLeastOneTextItemSelected() const;

private:
    // Copies of the selected text items' texts, in selection order.
    std::vector<std::shared_ptr<const QTextDocument>> textStoragesOfSelection() const;
    void registerTextStorageUndo(std::vector<std::shared_ptr<const QTextDocument>> storages, std::vector<QByteArray> positions);

public:
    // ---- Links, page navigation and rotation (JXFolivoDocDisplay_links.cpp) --------------------------
    // History: a move through linkForwardToPage (a page link, the placard, page up and down,
    // Home and End, a search result) empties the forward stack and pushes the page shown on the
    // back stack. Back and forward move one page between the stacks per step. Entries are pages,
    // not indices, so a reorder keeps them; they are held weakly: a page that left the document
    // is dropped with one beep when reached. A change of view mode empties both stacks. A save
    // re-reads every page: saveDocumentOnSaveRoad maps the entries to the new pages by index.
    // Shows page `pageIndex` (0-based) as gotoPageNo does, recorded in the history; nothing is
    // recorded when the page is already the one shown.
    void linkForwardToPage(size_t pageIndex) override;
    Q_INVOKABLE void navigateBack() { navigateBack(false); }
    Q_INVOKABLE void navigateForward() { navigateForward(false); }
    // `toolbar`: the toolbar's segment sent it; with an empty stack the page steps as from there.
    void navigateBack(bool toolbar);
    void navigateForward(bool toolbar);
    bool canNavigateBack() const { return !m_linkBackStack.empty() || isPageUpOK(); }
    bool canNavigateForward() const { return !m_linkForwardStack.empty() || isPageDownOK(); }
    size_t backStackSize() const { return m_linkBackStack.size(); }
    size_t forwardStackSize() const { return m_linkForwardStack.size(); }
    void clearNavigationHistory();
    // Home and End: the first page, the last page through the history; End only while a page lies
    // after what is shown (isPageDownOK).
    Q_INVOKABLE void moveToBeginningOfDocument();
    Q_INVOKABLE void moveToEndOfDocument();
    // Shows a page without touching the keyboard focus; the same range handling as gotoPageNo.
    void gotoPageNoNoFocus(long index);
    // Go to Page: the keyboard goes to the placard's page field.
    Q_INVOKABLE void goToPage();
    // The display options: each flips its flag and stores it as "true" or "false" under its key.
    Q_INVOKABLE void viewPageNumbers();
    Q_INVOKABLE void pagesRightToLeft();
    bool pagesAreRightToLeft() const { return m_framing.pagesRightToLeft(); }
    // Pages were moved, added or removed: the current page is held to the document.
    void documentReordered();
    // Scrolls the selection into view. A text selection: its first page is shown (through
    // gotoPageNo) and the outline of its text there, grown as a selection is drawn, scrolled to.
    // Otherwise the object selection (nothing with the form tool or nothing selected).
    Q_INVOKABLE void centerSelectionInVisibleArea();
    // A found stretch of page text: the text selection becomes characters `from` to
    // `from + length - 1` of page `pageIndex` (0-based, as the page text counts them), text
    // objects of the page being edited lose their own selected range, the page is shown, the
    // text-select tool is chosen keeping that selection, and the selection is scrolled into view.
    // Nothing for a page outside the document or a length below 1.
    void gotoPageIndexSelectText(long pageIndex, long from, long length);
    // A found stretch inside an object of page `pageIndex`: the page is shown, the text selection
    // and the item selection dropped, the select tool chosen for a plain text box or free text
    // and the form tool otherwise; the object is selected and opened (a text box or field edited
    // in place with characters `from` to `from + length - 1` of its text selected, a note's
    // window opened). Nothing for a page outside the document or an object not on that page.
    void gotoPageIndexSelectTextInImprint(long pageIndex, long from, long length, const std::shared_ptr<JXFolivoImprint> &imprint);
    // The selected text of the object being edited in place while its editor has the keyboard;
    // a null string otherwise.
    QString inPlaceEditorSelectedText() const;
    // The keyboard to the first fillable field of the page shown (focusOnFieldAfter with none),
    // only when the document has form fields, the text-select (form) tool is active and no text
    // selection has begun; a page without such a field stays shown with nothing focused. Runs
    // when a page is newly shown with the focus given to it.
    void positionCursorToFirstFormField();
    // Rotation. Left turns the current page a quarter counterclockwise (+90), right clockwise
    // (-90); without the document's permission to assemble, the permission alert titled `title`
    // and no change. rotatePages is one undo step named "FolivoMenuRotate": it turns every page of
    // `pages` (indices; those outside the document are skipped) by `degrees`, makes them the page
    // selection and registers the opposite turn.
    Q_INVOKABLE void rotateLeft(const QString &title);
    Q_INVOKABLE void rotateRight(const QString &title);
    void rotatePages(const std::vector<long> &pages, int degrees);
    void toolbarRotateLeft() { rotateLeft(QString()); }
    void toolbarRotateRight() { rotateRight(QString()); }
    bool okToRotate() const;
    // Accepted; they only write a line to the log.
    Q_INVOKABLE void flipVertical();
    Q_INVOKABLE void flipHorizontal();
    // The one save road, for Save, Save As and the required-field sheet's Save: ends in-place
    // editing, then the document's Save (or Save As, whose panel may be cancelled: nothing then
    // changes and the undo history stays). The document's write bakes turned pages in at its start
    // and, once a PDF reads back, points the undo history at the re-read pages and objects
    // (JXUndoFollowing.h; steps that cannot follow go); a TIFF export changes neither. The back
    // and forward history then names the re-read pages at the same indices. Answers whether the
    // document was written.
    bool saveDocumentOnSaveRoad(bool saveAs);
    // The window's link sheet (JXLinkPanel), filled for `link`, opened window-modal; its OK
    // applies the answer to the link.
    void editLinkTarget(const std::shared_ptr<JXFolivoAnnotationLink> &link) override;
    // The installed opener when one is (tests install theirs), else the desktop's: addresses
    // to the desktop services, questions as message boxes on the window, a PDF to a new run of
    // this program, a folder to the file manager.
    JXFolivoLinkOpener *linkOpener() override;

    // ---- Tools and tool state (JXFolivoDocDisplay_tools.cpp) -----------------------------------
    // The active tool is a group (toolState, the strip's active cell) and an item tag (the item
    // that cell shows), numbered as in JXFolivoTools.h. The view keeps the group only and asks
    // the strip for the item each time. The strip is the window's (setToolStrip), or while none
    // is installed the view's own, which answers the view's "toolbarTools" posts itself.
    static QString toolbarToolsNotification(); // "toolbarTools"
    // Not owned: the owner sets null before the strip goes. Null returns to the view's own.
    void setToolStrip(JXToolStrip *strip);
    const JXToolStrip &toolStrip() const;
    // The strip's action: setToolState with the strip's current group.
    void toolbarTools();
    // The item tag the active group's cell shows.
    int toolItemTag() const;
    // Shows item `tag` of group 0 in the view's own strip and in the window's, and makes group
    // 0 active there, posting nothing and leaving toolState alone (tests and the shot tool).
    void setToolItemTag(int tag);
    // The tool the strip and toolState name now.
    JXFolivoTools::Tool currentTool() const;

    // Predicates: false unless toolState is the tool's group; then the item the strip shows.
    bool paletteItemSelects() const;
    bool paletteItemScrolls() const;
    bool paletteItemFillsFormAndSelectsText() const;
    bool paletteItemSelectsRect() const;
    bool paletteItemHighlightsText() const;
    bool paletteItemIsTextTool() const;
    bool paletteItemIsNoteTool() const;
    bool paletteItemIsURLLinkTool() const;
    bool paletteItemIsPageLinkTool() const;
    bool paletteItemIsFreeTextTool() const;
    bool paletteItemIsScribbleTool() const;
    bool paletteItemIsPolygonTool() const;
    bool paletteItemIsShapeTool(int tag) const;
    bool paletteItemIsFormTool(int tag) const;
    // A built-in shape whose path has exactly two elements.
    bool paletteItemIsLine() const;
    // A creation group is active.
    bool paletteItemIsTool() const { return m_toolState > 1; }
    bool paletteItemRotates() const { return false; }
    bool paletteItemRotatesAboutCenter() const { return false; }

    // Setters: each posts "toolbarTools" (the strip answers inside the post) and then takes the
    // steps of its plan (JXFolivoTools::planFor). None sets toolState itself except by
    // resetting it to 0.
    void setPaletteItemSelects();
    void setPaletteItemFillsFormAndSelectsText();
    void setPaletteItemFillsFormAndSelectsTextLeavingSelection();
    void setPaletteItemScrolls();
    void setPaletteItemSelectsRect(bool clear);
    void setPaletteItemSelectsRect();
    void setPaletteItemShouldSelect();
    void setPaletteItemHighlightsText();
    void setPaletteItemText();
    void setPaletteItemNote();
    void setPaletteItemFreeText();
    void setPaletteItemURLLink();
    void setPaletteItemPageLink();
    void setPaletteItemScribble();
    void setPaletteItemPolygon();
    // Runs the setter the menus run for (group, tag); false when the pair names no tool.
    bool chooseTool(int group, int tag);
    // Menu commands (invoked by name from the menus; the last two take the item's tag).
    Q_INVOKABLE void toolEdit() { setPaletteItemSelects(); }
    Q_INVOKABLE void toolSelectText() { setPaletteItemFillsFormAndSelectsText(); }
    Q_INVOKABLE void toolHighlightText() { setPaletteItemHighlightsText(); }
    Q_INVOKABLE void toolScroll() { setPaletteItemScrolls(); }
    Q_INVOKABLE void toolSelectRect() { setPaletteItemSelectsRect(); }
    Q_INVOKABLE void toolText() { setPaletteItemText(); }
    Q_INVOKABLE void toolNote() { setPaletteItemNote(); }
    Q_INVOKABLE void toolComment() { setPaletteItemFreeText(); }
    Q_INVOKABLE void toolURLLink() { setPaletteItemURLLink(); }
    Q_INVOKABLE void toolPageLink() { setPaletteItemPageLink(); }
    Q_INVOKABLE void toolScribble() { setPaletteItemScribble(); }
    Q_INVOKABLE void toolPolygon() { setPaletteItemPolygon(); }
    Q_INVOKABLE void toolShapeItem(int tag);
    Q_INVOKABLE void toolFormItem(int tag);
    // The check mark of a tool command's menu item: its tool is current and a page is being
    // edited. `tag` is the item's, for the tag-taking commands.
    bool toolCommandIsChosen(const QByteArray &selector, int tag) const;

    // A new imprint of the active creation tool on the editing page, placed from origin to
    // corner (page points); null for the selection tools, a tag naming no tool, no page, or a
    // note the document's permissions refuse (after the alert). `rect` is not used. Scribbles
    // and polygons come back spanning the page and still being created.
    std::shared_ptr<JXFolivoImprint> createFromPaletteItemInRect(const QRectF &rect, QPointF origin, QPointF corner);
    // Finishes the imprint being created: ends its creation (a stroke also merges its last point
    // and fits its bounds) and adds it, as an undoable step, to the page it was drawn on: the
    // page shown through addItems, another page directly, none when that page has left the
    // document. Hides the overlays first.
    void releaseNewCreateItemIfNeeded();

    // Rebuilds the cursor rectangles for the active tool; the scroll tool over a scrollable view
    // allows dragging the view (canDragScroll).
    void resetCursorRects();
    bool canDragScroll() const { return m_canDragScroll; }
    // The hot areas of the rectangle selection's handles, as last installed (widget pixels).
    const std::array<QRectF, 8> &cornerSelectRect() const { return m_cornerSelectRect; }

    // The permission alert on the document's prompter: `title`, or the application's name when
    // empty, and "Document permissions do not allow this action.".
    void showPermissionsDisallowDialog(const QString &title);

    // Seams for what later parts of the view bring: hiding the image overlays, giving a new
    // imprint the inspector's current properties. Without one, nothing happens.
    void setOverlayHider(std::function<void()> hider) { m_overlayHider = std::move(hider); }
    void hideOverlays();
    void setCurrentPropertiesSource(std::function<void(JXFolivoImprint &)> source)
    {
        m_currentProperties = std::move(source);
    }
    void setCurrentPropertiesInImprint(JXFolivoImprint &imprint);
    // The toolbar's Info item shows or hides the inspector through the toggler the application
    // installs; without one it does nothing.
    static void setInspectorToggler(std::function<void()> toggler);
    Q_INVOKABLE void toolbarInfo();
    // The toolbar's Library item shows or hides the object library the same way.
    static void setLibraryToggler(std::function<void()> toggler);
    Q_INVOKABLE void toolbarLibrary();
    // The text selection, through the installed text-selection source.
    bool hasTextSelection() const;
    void selectNoneText();

    // ---- Mouse editing (JXFolivoDocDisplay_mouse.cpp) --------------------------------------------
    // Press, drag steps and release are a state machine with no loop of its own: the press
    // decides among a handle drag, a move of the selection, the rectangle selection's move or
    // resize, a rubber band, text selection (handed to the text mouse below), creation and hand
    // scrolling; each drag step advances it; the release ends it and makes a move, copy or scale
    // one undo step. The user's last interaction time is stamped at the start and the end of
    // every press, step and release.
    //
    // Click counts: Qt tells a double click by a MouseButtonDblClick in place of the second
    // press (a real double click is press, release, DblClick, release; the test library sends
    // the DblClick alone). A DblClick is a press of count 2, and its release keeps that count;
    // any other press counts 1. A second click on a selected text box opens its editor at the
    // press; a double click on another kind opens its editor at the release; a press handed to
    // an editor is the editor's: its drag steps and release do nothing here, and an editor opens
    // once per click.
    //
    // While a move or a scale is dragged with the pointer outside the view, a timer repeats the
    // drag step (no moves come while the pointer rests), scrolling towards the pointer each
    // time, until the pointer comes back, the document cannot scroll further, or the release.
    //
    // One step of a move or a handle drag at page point `point` with `modifiers`, as a drag step
    // makes it; a change of modifier keys during a drag runs it again at the last point
    // (lastMouse) so Shift, Alt and Ctrl take effect without a move. Nothing when no move or
    // handle drag is under way.
    void checkDraggingItem(QPointF point, Qt::KeyboardModifiers modifiers);
    QPointF lastMouse() const { return m_lastMouse; }
    // The click count of the press being handled, or of the last one after its release.
    int clickCount() const { return m_clickCount; }
    // A press that reached the open text editor itself, counted by the same rule and from the same
    // clicks as the view's own presses: the click after the double click that opened the editor
    // counts 3 when it comes soon enough and close enough. A press the view sends on to the
    // editor is the view's click and keeps the view's count. `widgetPoint` is in this view.
    int countEditorClick(const QMouseEvent *event, QPointF widgetPoint);
    // The button is down, in the view or its editor, and the pointer is at `widgetPoint` (in this
    // view): a drag is no click, so once it has gone far the next press counts 1.
    void pointerMovedWithButtonDown(QPointF widgetPoint);
    bool isAutoscrolling() const { return m_autoscroll.isActive(); }
    // Text selection with the mouse lives elsewhere; the view hands it the text tools' presses,
    // steps and releases, and asks it whether page text lies under a press of the select tool
    // (then the press selects text). Without one the text tools' events do nothing and no press
    // lands on text.
    class TextMouse {
    public:
        virtual ~TextMouse() = default;
        virtual bool hasCharPositionInPage(long pageNo, QPointF pagePoint) = 0;
        // `event` is the press itself; handing it back to the view is ignored.
        virtual void mouseDownInFormSelectText(QMouseEvent *event, long pageNo, QPointF pagePoint, int clickCount) = 0;
        virtual void mouseDraggedInFormSelectText(long pageNo, QPointF pagePoint, Qt::KeyboardModifiers modifiers) = 0;
        virtual void mouseUpInFormSelectText(long pageNo, QPointF pagePoint, Qt::KeyboardModifiers modifiers) = 0;
    };
    // Not owned: the owner sets null before it goes.
    void setTextMouse(TextMouse *textMouse) { m_textMouse = textMouse; }

signals:
    // After every paint pass; the harness waits for the second.
    void painted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    // Tab stays in the view: it moves between form fields, not between widgets.
    bool focusNextPrevChild(bool next) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void observe();
    void relayout();
    void originChanged();
    void updatePlacardSigns();
    void updatePlacardPage();
    // One page of a pass: in its own coordinates, the dirty part grown for selection handles
    // unless `exact`.
    void drawPageInPass(QPainter &painter, long index, const QRectF &dirty, bool exact);
    void drawBorder(QPainter &painter, long index, bool dark);
    void drawGrid(QPainter &painter);
    void drawFormNumbers(QPainter &painter, JXFolivoPage &page);
    // The drop-down arrows of the page's combo boxes: the window's sign that a field drops down,
    // which no saved look or print carries.
    void drawDropDownArrows(QPainter &painter, JXFolivoPage &page);
    void drawNoPageFrame(QPainter &painter);
    // Page index to page points, for the painter.
    QTransform pageToWidgetTransform(long index) const;
    void noteUserInput();
    void scrollViewRectToVisible(const QRectF &viewRect);

    std::shared_ptr<JXFolivoDocument> m_document;
    JXFolivoDocScrollingView *m_scrollView = nullptr;
    JXFolivoDocFraming m_framing;
    int m_toolState = 0;
    bool m_setup = false;
    bool m_hasDocMemory = false;
    QSizeF m_startViewContentSize;
    bool m_showPageNumbers = true;
    bool m_seenFacingPageView = false;
    // The framing the canvas was last given, in view points.
    QRectF m_appliedFraming;
    int m_fullRedraws = 0;
    JXFolivoZoomDebounce m_redrawDebounce;
    // Restarted by every resize; its timeout is the end of a live resize.
    QTimer m_liveResizeEnd;
    // The window's size when the view last saw it; a live resize is a change of it.
    QSize m_lastWindowSize;
    bool m_windowSizeKnown = false;
    std::vector<KVObservation> m_observations;
    std::vector<std::shared_ptr<JXFolivoPage>> m_preparedPages;

    bool m_viewGrid = false;
    bool m_viewFormNumbers = false;
    float m_lastGridValue = 18.0f;
    QRectF m_lastDrawnFrame;
    long m_lastStartingPageInView = -1;
    std::vector<long> m_pagesDrawn;
    Imprints m_selection;
    std::shared_ptr<JXFolivoImprint> m_controlPointItem;
    bool m_hasSelectionRect = false;
    QRectF m_selectionRect;
    QPointF m_selectionRectOrigin;
    bool m_draggingSelectionRect = false;
    bool m_doToggle = false;
    bool m_snapToGrid = false;
    std::vector<CursorRect> m_cursorRects;
    std::function<void(const QRect &)> m_dirtyRecorder;
    // The selection layer for page `pageIndex`, or the whole layer for the current page with -1.
    void drawSelection(QPainter &painter, long pageIndex);
    // The focus case of the text tools; false when the text selection is to be drawn instead.
    bool drawFocusRing(QPainter &painter, long pageIndex);
    void drawTextSelection(QPainter &painter, long pageIndex, const QColor &fill);
    void drawHighlightSelectionInPage(QPainter &painter, long pageIndex);
    // The widget that has the keyboard in the view's window; null when the window itself has.
    QWidget *firstResponder() const;
    // Marks widget pixels for repainting, through the recorder.
    void needsDisplayInWidgetRect(const QRect &rect);
    bool m_mouseButtonIsDown = false;
    std::shared_ptr<JXTextSelectionSource> m_textSelectionSource;
    std::function<JXHighlightChoice()> m_highlightChoiceSource;
    std::function<void(QPainter &, const JXMarkupPreview &)> m_markupDrawer;
    std::weak_ptr<JXFolivoImprint> m_imprintFocus;
    QPointer<KVSubmitSheetController> m_submitSheet;
    bool m_hasFocusRingRect = false;
    QRectF m_focusRingRect;
    std::shared_ptr<JXFolivoImprint> m_newCreateItem;
    JXSelectionOverlay *m_deskewImageOverlay = nullptr;
    void drawSelectionRect(QPainter &painter);
    QColor selectionColor() const;
    bool m_dragging = false;
    bool m_optionDragging = false;
    QTransform m_editTransform;
    // ---- Moving and scaling the selection with the mouse (JXFolivoDocDisplay_mouse.cpp) --------
    // The platform's press, step and release (mouseDown, mouseDragged, mouseUp) and their parts
    // on the editing page. Each tool's path is a function of its own, so the press, step and
    // release only choose among them.
    void mouseDown(QMouseEvent *event, int clickCount);
    void mouseDownInPage(QMouseEvent *event);
    void mouseDragged(QPointF widgetPoint, Qt::KeyboardModifiers modifiers);
    void mouseDraggedInPage(QPointF widgetPoint, Qt::KeyboardModifiers modifiers);
    void mouseUp(QMouseEvent *event);
    void mouseUpInPage(QPointF widgetPoint, Qt::KeyboardModifiers modifiers);
    // The topmost imprint of the editing page at a page point; null for none.
    std::shared_ptr<JXFolivoImprint> topmostImprintAt(QPointF point) const;
    // The press's hand-off to an in-place editor: true when the imprint took it.
    bool pressOpensEditor(const std::shared_ptr<JXFolivoImprint> &hit);
    void releaseOpensEditor();
    // A placed picture's bitmap made before the picture's editor is handed this view: it may be
    // drawn while events are handled, after which the view may be gone (false). True at once for
    // anything else.
    bool drawnForEditing(JXFolivoImprint &imprint);
    // The rectangle-select tool's press: grabs the rectangle (-1) or one of its handles.
    void grabSelectionRect(QPointF widgetPoint);
    void dragSelectionRectStep(QPointF point);
    void rubberBandStep(QPointF point, Qt::KeyboardModifiers modifiers);
    void handScrollStep(QPointF globalPoint);
    // Scrolls the least that brings a widget point into the view; false when nothing moved.
    bool autoscroll(QPointF widgetPoint);
    void autoscrollTick();
    // False when no move or scale is under way (the event is someone else's).
    bool endSelectionGesture(QPointF point, Qt::KeyboardModifiers modifiers);
    void scaleSelectionStep(QPointF point, Qt::KeyboardModifiers modifiers);
    void moveSelectionStep(QPointF point, Qt::KeyboardModifiers modifiers);
    // Moves (or copies) the dragged selection onto page `pageNo`: the originals go back to where
    // the press found them, new imprints land on `pageNo` (which becomes current), and the
    // deletion and the addition undo together.
    void moveSelectionToOtherPage(long pageNo, bool copy);
    QPointF snapped(QPointF point) const { return m_snapToGrid ? gridSnap(point) : point; }
    bool m_potentiallyDragging = false;
    QPointF m_downMouse;
    QPointF m_lastMouse;
    QPointF m_lastDragLocation;
    int m_controlPointIndex = -1;
    QPointF m_controlPointOrigin;
    QPointF m_controlPointCenter;
    std::vector<QByteArray> m_pastPositionsOfSelection;
    long m_draggingDestinationPageNo = -1;
    // The press being handled: a press delivered again while it is (an editor handing it back)
    // is ignored.
    const QMouseEvent *m_downEvent = nullptr;
    double m_lastMouseDownAt = 0;
    int m_clickCount = 0;
    // The last press of the select tools, for counting a third click: its time (ms), place
    // (widget pixels) and count.
    std::uint64_t m_countedPressAt = 0;
    QPointF m_countedPressPosition;
    // False once a drag or a press that is not counted parts the last counted press from the next.
    bool m_hasCountedPress = false;
    // Counts a select tool's press, plain or a double-click event.
    int countClicks(const QMouseEvent *event);
    int countClicksAt(const QMouseEvent *event, QPointF widgetPoint);
    // The view is sending a press on to the editor.
    bool m_forwardingPress = false;
    // An event of the gesture whose press opened a text editor, sent on to that editor.
    void forwardToEditor(QEvent::Type type, QPointF widgetPoint, Qt::KeyboardModifiers modifiers);
    // The press went to an in-place editor: the gesture is the editor's.
    bool m_pressHandedToEditor = false;
    bool m_assigningViews = false;
    Imprints m_previouslySelected;
    int m_selectionRectCornerBeingDragged = -1;
    QPointF m_lastScrollPosition;
    TextMouse *m_textMouse = nullptr;
    std::unique_ptr<JXFolivoTextSelection> m_pageTextSelection;
    // The text tools (or a press of the select tool on text) own the gesture.
    bool m_textGesture = false;
    // Set while a drag step moves or scales the selection: the step repaints the selection's
    // old and new areas itself, so the page's change reports for each imprint need no answer
    // (answering each with a whole repaint made a step over a crowded page slow).
    bool m_applyingDragStep = false;
    // The page this view gave its selection as live imprints while a gesture runs; given back
    // (an empty set) when the gesture ends.
    std::weak_ptr<JXFolivoPage> m_livePage;
    bool gestureUnderWay() const;
    void releaseLivePage();
    QTimer m_autoscroll;
    QPointF m_autoscrollPoint;
    Qt::KeyboardModifiers m_autoscrollModifiers;
    std::shared_ptr<KVPDFAnnotation> m_highlightedAnnotation;
    bool m_mouseInHighlightedAnnotation = false;
    QPointer<JXFolivoTextEditor> m_textEditor;
    QPointer<JXFolivoChoiceControl> m_choiceControl;
    int m_beeps = 0;
    void placeEditor();
    void endEditingForDestruction();
    bool m_going = false;
    // Undoable item and page changes.
    void noteChange();
    void observeTextEdits();
    std::shared_ptr<JXFolivoImprint> replaceProxy(const std::shared_ptr<JXFolivoImprint> &proxy,
                                                  const std::shared_ptr<JXFolivoImprint> &replacement);
    std::vector<long> m_pageSelection;
    // The pages a page drag carries, taken from its source when the drag comes over this view:
    // turning the view to the page under the pointer changes what selectedPages answers.
    // `fresh` (a drag entering) takes them again; otherwise only when none are held for `source`.
    void noteDraggedPages(JXFolivoPageDragSource *source, bool fresh);
    std::vector<std::shared_ptr<JXFolivoPage>> m_draggedPages;
    const JXFolivoPageDragSource *m_draggedPagesSource = nullptr;
    long m_lockedImagesPage = -1;
    std::function<void(JXFolivoPage *)> m_searchResultsRefresher;

    // ---- Tools and tool state (members) -------------------------------------------------------
    void observeToolbarTools();
    void runToolSetter(JXFolivoTools::Setter setter, int tag = -1);
    void postToolbarTools(const QVariantMap &userInfo);
    JXToolStrip *m_toolStrip = nullptr;
    JXFolivoTools::OwnStrip m_ownStrip{this};
    bool m_canDragScroll = false;
    bool m_selectionPreparationQueued = false;
    // The modifier keys of the pointer's last move, or of a modifier key pressed or let go since:
    // Alt turns the text tools' I-beams into one crosshair.
    Qt::KeyboardModifiers m_cursorModifiers;
    // The cursor the topmost cursor rectangle at `point` (widget pixels) asks for; the arrow
    // where none lies. The rectangles are rebuilt first.
    APNSCursor::Kind cursorUnder(QPointF point);
    std::array<QRectF, 8> m_cornerSelectRect{};
    std::function<void()> m_overlayHider;
    std::function<void(JXFolivoImprint &)> m_currentProperties;

    // ---- Creating items with the mouse (JXFolivoDocDisplay_create.cpp) ------------------------------
    // With a creation tool a press on the current page starts the tool's new imprint (after the
    // document's permission to change it), drag steps size it (Shift: see JXFolivoCreateRules)
    // and the release adds it as one undo step, opens its editor or sheet where it has one and,
    // unless the strip is locked, brings back the select tool. A polygon stays open across
    // presses until a double click or a vertex on its first point closes it. A freehand stroke
    // follows every move: the display server's move compression is off from its press to its
    // release, and each move repaints only the new segment's box, where the paint pass draws
    // only the segments meeting the repainted area. Strokes less than a second apart (by the
    // events' timestamps) join one scribble. A tablet's events are noted (pressure below 1 marks
    // the stroke as drawn with a pen) and left to come back as mouse events.
public:
    // The scribble the next stroke may join, or null; and whether the last stroke step came
    // from a pen.
    const std::shared_ptr<JXFolivoImprint> &lastScribbleImprint() const { return m_lastScribbleImprint; }
    bool wasDrawnWithTablet() const { return m_wasDrawnWithTablet; }
    // Ends the joining of strokes (a later stroke starts a new scribble).
    void forgetLastScribble();

protected:
    void tabletEvent(QTabletEvent *event) override;

private:
    // Each answers whether the event was the creation's; they are called first by the mouse
    // handlers. The release notes its time for joining whatever the tool.
    bool createMousePress(QMouseEvent *event);
    // The text a new text box, text field or check box label starts with, in the default font.
    static void fillDefaultText(QTextDocument &text);
    // The platform's press handed to createMousePress first; true when it took it.
    bool creationPress(QMouseEvent *event);
    // The valid page under a press at `widgetPoint` (continuous and facing views), or -1.
    long pageUnderPress(QPointF widgetPoint) const;
    // The page under a press becomes the editing page, whatever the tool.
    void editPageUnderPress(QPointF widgetPoint);
    // A scribble without a segment, or a polygon of fewer than two points: nothing a page can show.
    static bool drawsNothing(JXFolivoImprint &item);
    bool createMouseDrag(QMouseEvent *event);
    bool createMouseRelease(QMouseEvent *event);
    void polygonPress(JXFolivoStrokeImprint &polygon, QPointF point, int clickCount, bool createdNow);
    void createDragStep(JXFolivoImprint &item, QPointF point, Qt::KeyboardModifiers modifiers);
    void scribbleStep(JXFolivoScribbleImprint &scribble, QPointF point);
    void finishCreatedItem(const std::shared_ptr<JXFolivoImprint> &item, bool clickMade, QPointF releasePoint,
                           Qt::KeyboardModifiers modifiers);
    void finishScribble(const std::shared_ptr<JXFolivoScribbleImprint> &scribble, Qt::KeyboardModifiers modifiers);
    // A stroke joined onto the last scribble: one undo step of its own, which takes back only
    // this stroke.
    void joinStroke(const std::shared_ptr<JXFolivoScribbleImprint> &stroke, Qt::KeyboardModifiers modifiers);
    struct StrokeShape {
        std::shared_ptr<const JXBezierPath> path;
        std::vector<QPointF> points;
    };
    // Undo and redo of a joined stroke: gives `stroke` `shape`, selects it, ends the joining and
    // registers the step back to `other`; the change count moves (down while undoing).
    void reshapeStroke(const std::shared_ptr<JXFolivoStrokeImprint> &stroke, const StrokeShape &shape, const StrokeShape &other);
    void addCheckBoxWithLabel(const std::shared_ptr<JXFolivoImprint> &button);
    // The live stroke of a scribble being drawn, the parts meeting `dirty` (page points).
    void drawLiveStroke(QPainter &painter, const QRectF &dirty);
    void restoreMoveCompression();
    bool m_wasDrawnWithTablet = false;
    std::optional<double> m_tabletPressure;
    std::shared_ptr<JXBezierPath> m_lastCreatedScribble;
    std::shared_ptr<JXFolivoImprint> m_lastScribbleImprint;
    QPointF m_createDown;
    std::uint64_t m_createDownAt = 0;
    std::uint64_t m_lastMouseUpAt = 0;
    bool m_hasMouseUp = false;
    std::uint64_t m_lastPressAt = 0;
    QPointF m_lastPressPosition;
    bool m_lastPressCountedDouble = false;
    std::optional<bool> m_compressionWas;
    // The widget rectangle the current paint pass repaints.
    QRect m_paintDirty;
    // ---- Arrange and keys (members) ------------------------------------------------------------------
    // The keys of the view's own (arrows, Return, Tab, Delete); false for the inherited handling.
    bool arrangeKeyPress(QKeyEvent *event);
    // A modifier pressed or released: a drag under way takes it at once, and the cursor under a
    // still pointer follows.
    void flagsChanged(Qt::KeyboardModifiers modifiers);
    // Runs the drag step again at the last pointer position with the modifiers now held.
    void redoDragStep(Qt::KeyboardModifiers modifiers);
    // ---- Page navigation (members) ----------------------------------------------------------------
    std::vector<std::weak_ptr<JXFolivoPage>> m_linkBackStack;
    std::vector<std::weak_ptr<JXFolivoPage>> m_linkForwardStack;
    // Takes the keyboard for the view unless a table view of the window has it or another
    // window's widget does.
    void takeFocusForPageChange();
    // gotoPageNo and gotoPageNoNoFocus: the same range handling, the keyboard taken or left.
    void showPageNo(long index, bool takeFocus);
    // With the form tool active, chooses it again keeping the text selection.
    void resetFormToolForPageFromThumb();
    std::shared_ptr<JXFolivoPage> pageShown() const;
    // Pops `from`'s last entry onto `to` in place of the page shown; false when `from` is empty.
    bool stepThroughHistory(std::vector<std::weak_ptr<JXFolivoPage>> &from, std::vector<std::weak_ptr<JXFolivoPage>> &to);

    // ---- Cropping and new documents (JXFolivoDocDisplay_crop.cpp) -----------------------------------
public:
    // New documents. Each new document is marked edited and handed to the presenter (the
    // application's, which keeps its window with the others; by default a window of this layer).
    // From the selection: with a rectangle of the rectangle-select tool, a one-page document of
    // just that rectangle of the current page; otherwise a copy of the current page. The new
    // document keeps this document's engine documents alive. Nothing without a current page.
    Q_INVOKABLE void newFromSelection(const QString &title);
    Q_INVOKABLE void newOnePageDocument(const QString &title);
    // A new document of one blank page of the default size for creation, turned by the default
    // rotation when that is not 0, marked edited and presented.
    static std::shared_ptr<JXFolivoDocument> doNewOnePager();
    static void setNewDocumentPresenter(std::function<void(std::shared_ptr<JXFolivoDocument>)> presenter);
    // Crops. The current page, or every page, cropped to the selection rectangle (each page to
    // the rectangle cut to its own bounds), as one undo step named `title`; a page the rectangle
    // misses stays as it was. Cropping is not redaction: what lies outside stays in the file. A
    // page that cannot be cropped stops the whole crop: an alert, and nothing changes. Without
    // the document's permission to modify, the permission alert and no change.
    Q_INVOKABLE void cropPageToSelection(const QString &title);
    Q_INVOKABLE void cropDocumentToSelection(const QString &title);
    // The pages [location, location + length) cropped (see JXFolivoCrop.h) and put in place
    // through setPages, the current page selected; true when pages changed. Without a selection
    // rectangle, or when no page in the range meets it, false and no change.
    bool cropPageRangeToSelection(size_t location, size_t length);
    // Starts the crop of the last selected object: the rectangle-select tool without clearing
    // the selection, and the selection rectangle on that object's bounds; then the scroll view's
    // crop strip (JXCropImageOverlay) over this view, which crops to that rectangle.
    Q_INVOKABLE void toolbarCrop();
    // Enlarges the last selected object as far as the page allows, keeping its proportions and
    // its centre where the page leaves room: one undo step named `title`.
    Q_INVOKABLE void expandImage(const QString &title);
    // The image as its engine record stores it: the one-page document (its image streams as
    // they are, a JPEG file's bytes and the name of the file it came from included), the
    // property dictionary and the box.
    struct StoredImage {
        std::shared_ptr<class KVPDFDocument> document;
        QVariantMap dictionary;
        QPointF location;
        QSizeF size;
    };
    // One image change and the way back. A record with `rep` gives the imprint that picture,
    // then `controlPoints` (x, y doubles, 16 bytes a point; at most as many as it has), then
    // runs the filter (`recipe` when given, else `filter`: a filter file's path or title; empty
    // for none) over its stored data. A record with `stored` puts those bytes back instead and
    // runs no filter.
    struct ImageChangeRecord {
        std::shared_ptr<JXFolivoImprint> imprint;
        std::shared_ptr<const KVImageRep> rep;
        std::optional<StoredImage> stored;
        QByteArray controlPoints;
        QString filter;
        std::shared_ptr<const JXFolivoFilterRecipe> recipe;
        // In a record that puts bytes back: the change to make again on redo.
        std::shared_ptr<const ImageChangeRecord> redo;
    };
    // The undoable image change ("FolivoMenuEditImage"): the document's change count moves
    // (down while undoing), the way back is registered, the imprint changes and is redrawn.
    void changeImageRepFor(const ImageChangeRecord &record);
    // Replaces the imprint's picture by `rep`; when `bounds` differs from the imprint's bounds
    // the imprint becomes an unrotated box of `bounds`, else it keeps its points (a turned
    // image stays turned). One undo step.
    void changeImageRepForImprint(const std::shared_ptr<JXFolivoImprint> &imprint, const std::shared_ptr<const KVImageRep> &rep,
                                  const QRectF &bounds, const QString &filter);
    // The same, the stored data then filtered by `recipe`.
    void changeImageRepForImprint(const std::shared_ptr<JXFolivoImprint> &imprint, const std::shared_ptr<const KVImageRep> &rep,
                                  const QRectF &bounds, const JXFolivoFilterRecipe &recipe);
    JXImageEditHost *imageEditHost() override;

private:
    // Made on first use; shared, so that the header need not define it.
    std::shared_ptr<JXImageEditHost> m_imageEdits;
    // Shows an alert titled with the application's name.
    void alertCropFailed(const QString &reason);
    // The change of either public form: a recipe, when given, is run instead of `filter`.
    void changeImageRepForImprint(const std::shared_ptr<JXFolivoImprint> &imprint, const std::shared_ptr<const KVImageRep> &rep,
                                  const QRectF &bounds, const QString &filter,
                                  std::shared_ptr<const JXFolivoFilterRecipe> recipe);

public:
    // ---- Text recognition (JXFolivoDocDisplay_ocr.cpp) -------------------------------------------
    // One run at a time recognises a range of pages: the pages are shared out to workers
    // (KVPDFOCRRun), each with its own helper program; for each page the window's thread draws
    // its bitmap (300 dpi, the page's preferred depth, plain images only), a worker has it
    // recognised, and the window's thread lays the lines over the page as invisible text
    // (JXFolivoOCRPage) and swaps the page in, links and outline items following it. A run of
    // one page is one undo step named "OCR"; a longer run replaces pages without undo (the
    // history is emptied) and marks the document changed. The progress sheet (ocrPanel) shows
    // meanwhile; its Cancel (or Escape) stops the run within a page, pages already replaced
    // staying replaced.
    //
    // Failures: a page whose bitmap cannot be drawn, whose helper is missing, crashes, hangs or
    // refuses, or whose page cannot be rebuilt is left exactly as it was and the run goes on;
    // when the run ends, one alert names the pages left and why (a cancel says so too).
    //
    // Threads: the commands and every step that touches the document run on the main thread;
    // the workers wait for those steps, and give up waiting when the run is cancelled. Closing
    // the view cancels a run and waits for its workers (cancelOCR) before anything goes.
    Q_INVOKABLE void doOCR();
    Q_INVOKABLE void doOCRDocument();
    // The question whether to recognise the document, its page or nothing, with the OCR options
    // (languages) under it; a window-modal sheet whose end goes to ocrSheetDidEnd.
    void showDocumentOCRDialog();
    // 1 (the default button): the whole document; -1 (the other button): the current page;
    // anything else: nothing. The options are stored first in every case.
    void ocrSheetDidEnd(int returnCode);
    // The sheet while it shows, else null.
    QDialog *ocrQuestionSheet() const;
    // Starts a run over [location, location + length), cut to the document; false, starting
    // nothing, when the range holds no page, a run is going or the document may not change.
    bool presentOCRInterface(long location, long length);
    struct OCRRunOutcome;
    // The same for a script: `whenDone` is told how the run ended (also when the view goes
    // first), and no alert is shown at the end.
    bool presentOCRInterface(long location, long length, std::function<void(const OCRRunOutcome &)> whenDone);
    bool isPageOCRCandidate(JXFolivoPage &page) const;
    // The page being edited looks like a scan without text.
    bool isOCRCandidate() const;
    // isOCRCandidate, or any page while Alt or Ctrl is held.
    bool pageNeedsOCR() const;
    bool isRunningOCR() const { return m_ocr != nullptr; }
    // Stops a run and waits until its workers have ended; the panel closes. Nothing without one.
    void cancelOCR();
    // The same without the alert: the window is going.
    void stopOCRForClosing();
    // How the last run ended.
    struct OCRRunOutcome {
        int done = 0;
        std::vector<long> failed; // ascending
        bool canceled = false;
        QString message; // the alert shown, empty when all went well
    };
    const OCRRunOutcome &lastOCROutcome() const { return m_lastOCROutcome; }
    // The window's progress sheet (setOCRPanelSource), else one of the view's own.
    JXOCRPanel *ocrPanel();
    void setOCRPanelSource(std::function<JXOCRPanel *()> source) { m_ocrPanelSource = std::move(source); }
    // The helper program later runs start (empty: the program's own, next to its plug-ins), the
    // processors they count with (0: the machine's) and how long they wait for a helper (0 for
    // either: the client's own limit).
    static void setOCRHelperPath(const QString &path);
    static QString ocrHelperPath();
    static void setOCRProcessors(int processors);
    static void setOCRHelperLimits(int connectTimeoutMs, int silenceTimeoutMs);
    // A run's shared state (the view, its threads and the steps they post).
    struct OCRState;

private:
    std::shared_ptr<OCRState> m_ocr;
    OCRRunOutcome m_lastOCROutcome;
    std::function<JXOCRPanel *()> m_ocrPanelSource;
    QPointer<JXOCRPanel> m_ownOCRPanel;
    QPointer<QDialog> m_ocrQuestion;
    void finishOCR(const std::shared_ptr<OCRState> &state);

public:
    // ---- Text correction and redaction (JXFolivoDocDisplay_correct.cpp) ----------------------------
    // The selected text leaves the page content as one undoable step (JXFolivoCorrection plans
    // each page): operation 1 corrects it (its lines come back as editable text boxes), 2
    // replaces it by `replacement` (the same, already replaced), 3 redacts it under a black box,
    // 4 redacts it leaving the place white. A selection across pages: each page takes its own
    // part, and all of them are one step. The step keeps what each stream held before anything
    // was rewritten, so undo gives back the input's exact bytes. A redaction also paints the
    // page images under its boxes and takes off the annotations meeting them; a correction
    // paints images only when its text is invisible (a recognised scan).
    //
    // Refusals change nothing: without the right to copy and to modify, the permission alert;
    // for a redaction the engine cannot be sure of (KVPDFCheckRedaction), an alert through the
    // document's prompter naming why. A step the engine cannot make after all is taken back
    // whole and told the same way. Without a character selection nothing happens.
    //
    // Answers whether the document changed. With `refusal`, a refusal other than the
    // permission alert is not shown but put there (why, without saying that nothing changed),
    // for a caller that reports a run of corrections as a whole.
    bool correctText(int operationType, const QString &replacement = {}, QString *refusal = nullptr);
    // Redaction (3 or 4) of every glyph meeting the rectangle-select rectangle on the page being
    // edited; the page images under it are always painted. Afterwards the select tool is chosen.
    bool correctTextRectangle(int operationType);
    // The menu commands: the interactive correction, and redaction of the character selection
    // or, with the rectangle-select tool and its rectangle, of the rectangle.
    Q_INVOKABLE void doCorrectText();
    Q_INVOKABLE void doRedactBlock();
    Q_INVOKABLE void doRedactErase();
    // Toolbar and tool menu actions of the correction and image tools.
    Q_INVOKABLE void toolCorrectText();
    void toolbarCorrectText() { doCorrectText(); }
    Q_INVOKABLE void toolInsertImage() { toolbarInsertImage(); }
    Q_INVOKABLE void toolCropImage();
    // The resample overlay comes later: this only logs for now.
    Q_INVOKABLE void toolResampleImage();
    // Shows the deskew and adjust strip over this view, on the page being edited.
    Q_INVOKABLE void toolDeskewAndAdjust();
    Q_INVOKABLE void toolAdjustImage();
    // The toolbar's Adjust item: the selected picture's information sheet.
    Q_INVOKABLE void toolbarAdjust() { toolAdjustImage(); }
    Q_INVOKABLE void makeTransparent();
    // Whether the correction commands can act: a character selection (not a rectangle of text),
    // and for redaction also the rectangle-select tool with its rectangle.
    bool canCorrectText() const;
    bool canRedact() const;

private:
    struct CorrectionPart {
        long pageNo = 0;
        int64_t first = 0;
        int64_t last = 0;
        std::optional<QRectF> rect;
    };
    bool runCorrection(int operationType, const std::vector<CorrectionPart> &parts, const QString &replacement,
                       QString *refusal = nullptr);
    bool mayCorrect(int operationType);

public:
    // ---- Sending to the note service (JXFolivoDocDisplay_evernote.cpp) ----------------------------
    // File > Save to Evernote…: signed in already, or with the stored name and password when the
    // typed name is empty or the stored one, the save sheet; else the sign-in sheet. A refused
    // sign-in beeps and shows the sheet again with its failure label telling the cause (the
    // password kept). The save sheet lists the notebooks asked once per sign-in; its Save shows
    // the progress sheet and starts the upload. Cancel, pressed on any wait of the sign-in or the
    // save or on the progress sheet, ends the whole export: no further call, the call under way
    // cut off, and the alert "Nothing was saved to Evernote." (unless the note was stored
    // already). An upload that fails, or cannot start (its reason given), ends the sheet and
    // shows the alert "SaveEvernoteFailed" through the document's prompter; a sign-in the service
    // no longer takes, at any call, shows the sign-in sheet saying it lapsed instead. The other
    // button of the save sheet signs out and shows the sign-in sheet.
    //
    // One sheets controller and one service controller per view, made on first use; the service's
    // calls on this thread wait through the program's waiter. Threads: main thread; the upload's
    // notifications are handled here too.
    Q_INVOKABLE void saveToEvernote();
    void presentSaveToEvernoteInterface();
    void presentSigninToEvernoteInterface();
    // The typed user name unless empty, else the stored one.
    QString currentEvernoteUsername();
    bool usingDefaultEvernoteUsername();
    // This view's controllers, made on first use (tests set the service up through them).
    KVEvernoteController &evernoteController();
    JXEvernoteUIController &evernoteUIController();

private:
    struct EvernoteState;
    std::shared_ptr<EvernoteState> m_evernote;
    void evernoteSigninDidEnd(int returnCode);
    void evernoteSaveDidEnd(int returnCode);
    void evernoteSaveProgressDidEnd(int returnCode);
    void evernoteFinished(const KVNotification &notification);
    void showEvernoteFailure(const QString &message);
    // The sign-in sheet; with `failure`, its failure label says that.
    void showEvernoteSignIn(const QString &failure);
    // The export ended by the user's cancel: the window says so.
    void evernoteNothingSaved();
    // Cancels and joins an upload, and ends the sheets, before anything it uses goes.
    void stopEvernoteForClosing();
};
