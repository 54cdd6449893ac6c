// The document view's selection: hit tests, the selection model, its undo steps and drawing.
#include "JXCollector.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocDrawing.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoSelectionHandles.h"
#include "JXFolivoTools.h"
#include "KVDefaults.h"
#include "KVNotificationCenter.h"
#include "KVUndoManager.h"
#include "JXDocDisplayShared.h"
#include "JXUndoFollowing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {
// The focus ring's width in widget pixels, and how far past its rectangle erasing it repaints.
constexpr double kFocusRingWidth = 3.0;
// Kept larger than kFocusRingWidth: a ring drawn 3 pixels out must lie wholly inside the area that
// erasing it repaints.
constexpr double kFocusRingReach = 4.0;

// The widget whose frame a focus ring goes around: an editor that sits in a scroll area inside
// the view rings the whole scroll area, as the user sees it.
QWidget *ringOwner(QWidget *responder, const QWidget *view)
{
    // A widget shown in a scroll area is a child of the area's viewport, so the area is its
    // grandparent. The isAncestorOf() test matters when the responder is the view itself and sits
    // in a scroll area: that outer area must not be ringed.
    QWidget *parent = responder->parentWidget();
    if (parent && parent != view)
        if (auto *area = qobject_cast<QAbstractScrollArea *>(parent->parentWidget()))
            if (area->viewport() == parent && view->isAncestorOf(area))
                return area;
    return responder;
}

// The view must be the widget or one of its ancestors, as mapTo() requires. Both callers check
// this before they get here.
QRect frameInView(const QWidget *widget, const QWidget *view)
{
    return widget == view ? view->rect() : QRect(widget->mapTo(view, QPoint(0, 0)), widget->size());
}

// Tries before a new imprint is left where it is, on top of an equal one: a page never holds
// this many equal imprints in one column.
constexpr int kMaxOffsetSteps = 1000;

using jxfolivo::contains;

QColor calibrated(double r, double g, double b, double a) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

QFont labelFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(9.0);
    return font;
}

// Text in `rect` of a painter whose y may run upwards: never mirrored.
void drawUprightText(QPainter &painter, const QString &text, const QRectF &rect)
{
    painter.save();
    // A turned label keeps the flip of the page: the sign of the determinant tells it.
    if (painter.worldTransform().determinant() < 0) {
        // With y running up, the visual top is the edge at y + height. A rect with y 10 and height
        // 12 puts the origin at 22, and after the flip local y from 0 to 12 runs from 22 down to
        // 10, so the text reads upright inside the same rect.
        painter.translate(rect.x(), rect.y() + rect.height());
        painter.scale(1, -1);
    } else {
        painter.translate(rect.topLeft());
    }
    painter.drawText(QRectF(QPointF(0, 0), rect.size()), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    painter.restore();
}
} // namespace

QString JXFolivoDocDisplay::selectionChangedNotification() { return QStringLiteral("JXPDFDocChangedSelection"); }

KVUndoManager &JXFolivoDocDisplay::undoManager() const { return m_document->undoManager(); }

// ---- The selection -------------------------------------------------------------------------------

void JXFolivoDocDisplay::selectNoChange(Imprints imprints)
{
    // Neither repaints nor posts anything. select() does both around this call; another caller has
    // to see to them itself.
    m_selection = std::move(imprints);
    // A crop or resample strip was shown for the old selection.
    hideOverlays();
}

// Replaces the whole selection. The old imprints are marked for repaint while m_selection still
// holds them and the new ones after the swap. The announcement comes last, so observers who ask
// for the selection find the new one.
void JXFolivoDocDisplay::select(Imprints imprints)
{
    selectionNeedsDisplay();
    selectNoChange(std::move(imprints));
    selectionNeedsDisplay();
    changedSelection();
}

void JXFolivoDocDisplay::selectNone()
{
    // A stroke after this starts a scribble of its own.
    forgetLastScribble();
    select({});
}

void JXFolivoDocDisplay::changedSelection()
{
    announceSelection();
    // Observers of the post may have shown a strip for the selection that is gone now.
    hideOverlays();
}

// Without an editing page the "selection" key is absent, which is different from an empty list.
// The list carries bare pointers that keep no imprint alive; the shared pointers in m_selection do
// that.
void JXFolivoDocDisplay::announceSelection()
{
    QVariantMap userInfo;
    if (editingPage()) {
        QVariantList list;
        list.reserve(qsizetype(m_selection.size()));
        for (const auto &imprint : m_selection)
            list.push_back(QVariant::fromValue(imprint.get()));
        userInfo.insert(QStringLiteral("selection"), list);
    }
    KVNotificationCenter::defaultCenter().post(selectionChangedNotification(), this, userInfo);
    validateToolbarLater();
    // The font controls show the selection's font, and act only while text is selected.
    setFontManagerFont();
}

// Answers true when the click leaves the imprint under the point selected. False has several
// meanings: the document can't be modified, a handle was hit, nothing was hit, or a toggle took
// the imprint out. A caller tells the handle case from the others by m_controlPointItem being set.
bool JXFolivoDocDisplay::selectItemAt(QPointF point, bool toggle)
{
    if (!m_document->canModify())
        return false;
    // Cleared before any test, so that a handle hit by an earlier click can't be taken for one hit
    // by this click.
    m_controlPointItem.reset();
    const float z = float(zoom());
    if (!m_selection.empty()) {
        // Handles of the selected imprints are tried before the imprints of the page. Otherwise a
        // click on a handle that lies over another imprint would select that one instead of taking
        // the handle.
        JXCollector handles(point, z, 0);
        for (const auto &imprint : m_selection)
            imprint->addIfControlPointSelected(handles);
        m_controlPointItem = handles.lastObject();
        if (m_controlPointItem)
            return false;
    }
    std::shared_ptr<JXFolivoImprint> hit;
    if (JXFolivoPage *page = editingPage()) {
        JXCollector collector(QRectF(point, QSizeF(0, 0)), z, 0);
        const JXImprintList imprints = page->imprints();
        for (const auto &imprint : imprints)
            imprint->addIfSelected(collector);
        hit = collector.lastObject();
    }
    // A toggling click that misses keeps the selection. With A and B selected, a toggle on B
    // leaves A and answers false; a toggle on C gives A, B, C and answers true. With nothing
    // selected yet, a toggle acts as a plain click.
    if (toggle && !m_selection.empty()) {
        if (!hit)
            return false;
        Imprints next = m_selection;
        const auto at = std::find(next.begin(), next.end(), hit);
        const bool appended = at == next.end();
        if (appended)
            next.push_back(hit);
        else
            next.erase(at);
        select(std::move(next));
        return appended;
    }
    if (!hit) {
        selectNone();
        return false;
    }
    // A plain click on an imprint that is already selected keeps the others selected too, so what
    // follows, such as a drag, acts on the whole group.
    if (!contains(m_selection, hit))
        select({hit});
    return true;
}

// Repaints the whole widget: with a tool that measures a rectangle, drawSelectionRect() shades
// everything outside it, so a change of the rectangle alters pixels far from its edges.
void JXFolivoDocDisplay::setSelectionRect(const QRectF &rect)
{
    m_selectionRect = rect;
    m_hasSelectionRect = true;
    update();
}

// Only the flag is dropped. m_selectionRect keeps its value, and itemsSelectedBySelectionRect()
// and selectedRectIntersect() go on working from it, since neither looks at the flag.
void JXFolivoDocDisplay::clearSelectionRect()
{
    if (!m_hasSelectionRect)
        return;
    m_hasSelectionRect = false;
    update();
}

// Combines the imprints met by the rectangle with the present selection, without changing either.
// With A and B selected and B and C in the rectangle, the result is B, C, A; with m_doToggle set,
// B drops out and C, A remain.
JXFolivoDocDisplay::Imprints JXFolivoDocDisplay::itemsSelectedBySelectionRect() const
{
    if (!m_document->canModify())
        return {};
    Imprints result;
    if (JXFolivoPage *page = editingPage()) {
        JXCollector collector(m_selectionRect, float(zoom()), 0);
        const JXImprintList imprints = page->imprints();
        for (const auto &imprint : imprints)
            imprint->addIfSelected(collector);
        result = collector.array();
    }
    // The search covers just the imprints found by the rectangle, not those appended in the loop.
    // A toggled one is set to null rather than erased at once, so this count stays right until the
    // loop ends. The end iterator is taken anew in each round because push_back() may move the
    // storage.
    const size_t found = result.size();
    for (const auto &imprint : m_selection) {
        const auto end = result.begin() + long(found);
        const auto at = std::find(result.begin(), end, imprint);
        if (at == end)
            result.push_back(imprint);
        else if (m_doToggle)
            *at = nullptr;
    }
    std::erase(result, nullptr);
    return result;
}

// For a tool that selects a rectangle, the result is clipped to the last selected imprint and is
// empty if the two don't meet. In other cases it is the rectangle as dragged.
QRectF JXFolivoDocDisplay::selectedRectIntersect() const
{
    if (paletteItemSelectsRect() && !m_selection.empty())
        return m_selectionRect.intersected(m_selection.back()->bounds());
    return m_selectionRect;
}

// Null when nothing is selected. The bounds are asked for at the present zoom, so a result kept
// across a change of zoom no longer fits.
QRectF JXFolivoDocDisplay::selectionBoundsRectangle() const
{
    QRectF bounds;
    const float z = float(zoom());
    for (const auto &imprint : m_selection)
        bounds = bounds.isNull() ? imprint->selectionBoundsWithZoom(z) : bounds.united(imprint->selectionBoundsWithZoom(z));
    return bounds;
}

// ---- Grid, positions and undo --------------------------------------------------------------------

QPointF JXFolivoDocDisplay::gridSnap(QPointF point) const
{
    const KVDefaults &defaults = KVDefaults::standardUserDefaults();
    const QString key = QStringLiteral("gridlineEvery");
    // The presence of the key is passed along with the value, so that gridSpacing() can tell a
    // default never set from a stored 0.
    const bool present = defaults.contains(key);
    return JXFolivoDocDrawing::gridSnap(point,
                                        JXFolivoDocDrawing::gridSpacing(present, present ? defaults.doubleForKey(key) : 0.0));
}

// Snaps the upper left corner of one imprint, chosen by its top edge, and moves the whole list by
// that same shift, so distances between the imprints are kept. If gridSnap() turns the corner (13,
// 47) into (10, 50), everything moves by (-3, 3). Nothing moves when no top edge lies above 0.
void JXFolivoDocDisplay::testGridTopmostItem(const Imprints &imprints)
{
    if (!m_snapToGrid)
        return;
    bool chosen = false;
    QPointF recorded;
    QPointF snapped(0, 0);
    for (auto it = imprints.rbegin(); it != imprints.rend(); ++it) {
        const QRectF b = (*it)->bounds();
        const double top = b.y() + b.height();
        if (top > snapped.y()) {
            chosen = true;
            recorded = QPointF(b.x(), top);
            snapped = gridSnap(recorded);
        }
    }
    if (!chosen)
        return;
    const QPointF by = snapped - recorded;
    for (const auto &imprint : imprints)
        imprint->transform(QTransform::fromTranslate(by.x(), by.y()));
}

// Moves the imprints and repaints the places they leave and reach, but registers no undo step and
// doesn't touch the document's change count. That is up to the caller.
void JXFolivoDocDisplay::transformSelection(const QTransform &transform)
{
    selectionNeedsDisplay();
    for (const auto &imprint : m_selection)
        imprint->transform(transform);
    selectionNeedsDisplay();
}

void JXFolivoDocDisplay::draggingSelection(int mode)
{
    for (const auto &imprint : m_selection)
        imprint->beingDragged(mode);
}

// Gives one blob for each selected imprint, in selection order, with 16 bytes a point: x, then y,
// as doubles in the machine's own byte order. An imprint with two control points gives 32 bytes.
// setPositionsOfSelection() reads the same layout, so the two must change together.
std::vector<QByteArray> JXFolivoDocDisplay::positionsOfSelection() const
{
    std::vector<QByteArray> positions;
    positions.reserve(m_selection.size());
    for (const auto &imprint : m_selection) {
        const std::span<const QPointF> points = std::as_const(*imprint).controlPoints();
        QByteArray blob(qsizetype(points.size() * 16), Qt::Uninitialized);
        for (size_t i = 0; i < points.size(); ++i) {
            const double xy[2] = {points[i].x(), points[i].y()};
            std::memcpy(blob.data() + i * 16, xy, 16);
        }
        positions.push_back(std::move(blob));
    }
    return positions;
}

// Blobs and imprints are paired by index alone. The selection must therefore hold the same
// imprints in the same order as when the positions were read. Surplus entries on either side are
// ignored.
void JXFolivoDocDisplay::setPositionsOfSelection(const std::vector<QByteArray> &positions)
{
    const size_t n = std::min(positions.size(), m_selection.size());
    for (size_t i = 0; i < n; ++i) {
        const QByteArray &blob = positions[i];
        std::vector<QPointF> points(size_t(blob.size()) / 16);
        for (size_t k = 0; k < points.size(); ++k) {
            double xy[2];
            std::memcpy(xy, blob.constData() + k * 16, 16);
            points[k] = QPointF(xy[0], xy[1]);
        }
        m_selection[i]->setControlPoints(points.data(), int(points.size()));
    }
}

// Applies the inverse of the transform it is given, then registers itself with that inverse.
// Called with a shift of (5, 0), it moves the imprints by (-5, 0) and registers (-5, 0), and
// running that step moves them by (5, 0) again. The transform must be invertible: for a singular
// one Qt's inverted() returns the identity and nothing would move.
void JXFolivoDocDisplay::transformObjectsWith(const QTransform &transform, const Imprints &imprints)
{
    selectionNeedsDisplay();
    select(imprints);
    const QTransform inverse = transform.inverted();
    transformSelection(inverse);
    KVUndoManager &undo = undoManager();
    jxundo::registerFollowing(undo, this, imprints,
                              [this, inverse](const Imprints &moved) { transformObjectsWith(inverse, moved); });
    // A redo counts as Done, like a first change; just a running undo counts as Undone.
    m_document->updateChangeCount(undo.isUndoing() ? JXDocumentChange::Undone : JXDocumentChange::Done);
    for (const auto &imprint : m_selection)
        imprint->fixTransform();
}

// Applies `positions` now and keeps `otherPositions` for the way back. The registered step passes
// the two in swapped order, so undo and redo alternate between the same two sets of points without
// reading them again.
void JXFolivoDocDisplay::repositionObjectsWith(const Imprints &imprints, const std::vector<QByteArray> &positions,
                                               const std::vector<QByteArray> &otherPositions)
{
    KVUndoManager &undo = undoManager();
    m_document->updateChangeCount(undo.isUndoing() ? JXDocumentChange::Undone : JXDocumentChange::Done);
    // Must come before the positions are set, because setPositionsOfSelection() works on
    // m_selection. The order of `imprints` becomes the selection order, which is what pairs each
    // blob with its imprint.
    select(imprints);
    jxundo::registerFollowing(undo, this, m_selection, [this, otherPositions, positions](const Imprints &moved) {
        repositionObjectsWith(moved, otherPositions, positions);
    });
    selectionNeedsDisplay();
    setPositionsOfSelection(positions);
    selectionNeedsDisplay();
}

void JXFolivoDocDisplay::addItems(const Imprints &imprints)
{
    // With no editing page or nothing to add, the tool strip is left alone too. The imprints of
    // one call are compared with what the page already holds, not with each other, since they are
    // added together after the loop.
    JXFolivoPage *page = editingPage();
    if (!page || imprints.empty())
        return;
    for (const auto &imprint : imprints) {
        for (int step = 0; step < kMaxOffsetSteps && page->hasImprintOfIdenticalDimensionAs(imprint.get()); ++step) {
            // An equal copy goes 8 right and 8 down: from (100, 500) to (108, 492), and on to
            // (116, 484) if that place is taken by an equal one as well. Text moves straight down
            // by its own height, so copies stack like lines.
            QPointF by(8, -8);
            if (imprint->isTextImprint())
                // A box of no height would step by nothing for ever.
                by = QPointF(0, -std::max(1.0, imprint->boundsWithRotation(nullptr).height()));
            imprint->transform(QTransform::fromTranslate(by.x(), by.y()));
        }
    }
    addRemoveItems({imprints, {}, startingPageInView(), std::nullopt, true});
    // The strip shows the select tool's item again; the tool state is left to the caller.
    setPaletteItemShouldSelect();
}

// ---- Points and repaints -------------------------------------------------------------------------

long JXFolivoDocDisplay::selectedPageAtPoint(QPointF viewPoint) const
{
    // With no pages the starting index comes back as it is, so it mustn't be used to reach a page
    // before the page count is checked.
    const long count = long(m_document->pageCount());
    const long s = startingPageInView();
    if (count == 0)
        return s;
    if (continuousScrolling()) {
        std::vector<QRectF> rects;
        rects.reserve(size_t(count));
        for (long i = 0; i < count; ++i)
            rects.push_back(m_framing.viewRectForPageNo(i));
        return JXFolivoDocDrawing::pageAtPointInColumn(viewPoint, rects);
    }
    if (viewState() == JXFolivoDocFraming::SinglePage)
        return s;
    const long partner = JXFolivoDocDrawing::facingPartner(s, m_framing.facingPageOne(), count);
    const QRectF own = m_framing.viewRectForPageNo(s);
    const QRectF other = m_framing.viewRectForPageNo(partner);
    // Equal rectangles mean there is no second page to choose between, for example when the
    // partner is the starting page itself.
    if (own == other)
        return s;
    const auto distance = [viewPoint](const QRectF &rect) {
        const QPointF d = rect.center() - viewPoint;
        return float(std::hypot(d.x(), d.y()));
    };
    // The nearer centre wins, and a tie goes to the starting page. With centres at (150, 200) and
    // (450, 200), the point (320, 200) is 170 from the first and 130 from the second, so the
    // partner is chosen.
    return distance(other) < distance(own) ? partner : s;
}

// The result is relative to the starting page even if the point lies over another one. Over a
// facing page it falls outside the starting page's bounds.
QPointF JXFolivoDocDisplay::pageConvertPoint(QPointF widgetPoint) const
{
    return viewPointForWidgetPoint(widgetPoint) - m_framing.viewRectForPageNo(startingPageInView()).topLeft();
}

// Takes a rectangle in the starting page's coordinates. toAlignedRect() rounds outwards, so partly
// covered pixels are repainted too: a span from 10.4 to 20.2 becomes 10 to 21. An empty result
// reaches neither the recorder nor update().
void JXFolivoDocDisplay::setNeedsDisplayInPageRect(const QRectF &rect)
{
    if (m_document->pageCount() == 0)
        return;
    const QRect dirty = pageToWidgetTransform(startingPageInView()).mapRect(rect).toAlignedRect();
    if (dirty.isEmpty())
        return;
    if (m_dirtyRecorder)
        m_dirtyRecorder(dirty);
    update(dirty);
}

// Works from the imprints and bounds as they are now. A change to either therefore needs a call
// before it, for the old place, and one after it, for the new.
void JXFolivoDocDisplay::selectionNeedsDisplay()
{
    const float z = float(zoom());
    for (const auto &imprint : m_selection)
        setNeedsDisplayInPageRect(imprint->selectionBoundsWithZoom(z));
}

// Finds the page by the imprint's own page pointer, so it also works for a page other than the
// starting one. `part` is cut to the imprint's bounds; without it the whole bounds are repainted.
// An imprint that is on none of the document's pages is ignored.
void JXFolivoDocDisplay::redrawImprint(const JXFolivoImprint &imprint, const std::optional<QRectF> &part)
{
    const long count = long(m_document->pageCount());
    for (long i = 0; i < count; ++i)
        if (m_document->pages()[size_t(i)].get() == imprint.page()) {
            // Its look changed (a note's pressed icon): neither its bitmap nor the page's picture
            // of the imprints that are not live may show the old one.
            m_document->pages()[size_t(i)]->releaseCachedImprint(&imprint);
            const QRectF marked = part ? imprint.bounds() & *part : imprint.bounds();
            if (marked.isEmpty())
                return;
            const QRect dirty = pageToWidgetTransform(i).mapRect(marked).toAlignedRect();
            if (m_dirtyRecorder)
                m_dirtyRecorder(dirty);
            update(dirty);
            return;
        }
}

void JXFolivoDocDisplay::needsDisplayInWidgetRect(const QRect &rect)
{
    if (rect.isEmpty())
        return;
    if (m_dirtyRecorder)
        m_dirtyRecorder(rect);
    update(rect);
}

void JXFolivoDocDisplay::clearFocusRingIfPresent()
{
    if (!m_hasFocusRingRect)
        return;
    m_hasFocusRingRect = false;
    // The ring's rectangle is kept in view coordinates and mapped with the present scroll position
    // and zoom. The reach is added after the mapping because the ring is drawn in widget pixels,
    // whatever the zoom.
    const QRectF ring = m_framing.viewToWidgetTransform(canvasOrigin()).mapRect(m_focusRingRect);
    needsDisplayInWidgetRect(ring.adjusted(-kFocusRingReach, -kFocusRingReach, kFocusRingReach, kFocusRingReach)
                                 .toAlignedRect());
}

// Erases the old ring and marks the area where the next paint will put the new one. It draws
// nothing itself and leaves m_hasFocusRingRect false; drawFocusRing() sets it again. When the
// focus is on a widget elsewhere in the window, the ring isn't touched.
void JXFolivoDocDisplay::invalidateFocusRing()
{
    if (!paletteItemFillsFormAndSelectsText())
        return;
    QWidget *responder = firstResponder();
    if (isActiveWindow() && (!responder || responder == this || isAncestorOf(responder))) {
        const std::shared_ptr<JXFolivoImprint> focus = imprintFocus();
        clearFocusRingIfPresent();
        const int reach = int(kFocusRingReach);
        if (responder == this && focus) {
            const long page = m_document->pageNoForImprint(focus.get());
            if (page >= 0)
                needsDisplayInWidgetRect(pageToWidgetTransform(page)
                                             .mapRect(focus->drawnBounds())
                                             .adjusted(-reach, -reach, reach, reach)
                                             .toAlignedRect());
            m_hasFocusRingRect = false;
        } else if (responder) {
            // If the view itself has the focus and no imprint does, this frame is the view's whole
            // rectangle, so everything is repainted.
            needsDisplayInWidgetRect(frameInView(ringOwner(responder, this), this).adjusted(-reach, -reach, reach, reach));
            m_hasFocusRingRect = false;
        }
    }
    resignViewsLeaveViews();
}

// Null takes the item away. The old item's area has to be marked before the pointer is replaced,
// as its bounds can't be asked for afterwards.
void JXFolivoDocDisplay::setNewCreateItem(std::shared_ptr<JXFolivoImprint> imprint)
{
    const float z = float(zoom());
    if (m_newCreateItem)
        setNeedsDisplayInPageRect(m_newCreateItem->selectionBoundsWithZoom(z));
    m_newCreateItem = std::move(imprint);
    if (m_newCreateItem)
        setNeedsDisplayInPageRect(m_newCreateItem->selectionBoundsWithZoom(z));
}

void JXFolivoDocDisplay::setTextSelectionSource(std::shared_ptr<JXTextSelectionSource> source)
{
    m_textSelectionSource = std::move(source);
    update();
}

// No repaint is needed: the source is asked anew whenever the highlight preview is drawn. If none
// is set, a default JXHighlightChoice is used.
void JXFolivoDocDisplay::setHighlightChoiceSource(std::function<JXHighlightChoice()> source)
{
    m_highlightChoiceSource = std::move(source);
}

void JXFolivoDocDisplay::setMarkupDrawer(std::function<void(QPainter &, const JXMarkupPreview &)> drawer)
{
    m_markupDrawer = std::move(drawer);
}

// The reference is to a member that the next call refills, as does selectionRectHandleAt() while
// the button is up. Copy the list to keep it.
const std::vector<JXFolivoDocDisplay::CursorRect> &JXFolivoDocDisplay::cursorRects()
{
    // Rebuilt on every call: the list follows scrolling and zooming as well as the selection.
    resetCursorRects();
    return m_cursorRects;
}

// Returns an index into m_cornerSelectRect, or -1 for no handle. Where handles overlap, as on a
// very small rectangle, the lowest index wins.
int JXFolivoDocDisplay::selectionRectHandleAt(QPointF widgetPoint)
{
    // While the button is down the handles stay as they were installed before the press.
    if (!m_mouseButtonIsDown)
        resetCursorRects();
    for (size_t i = 0; i < m_cornerSelectRect.size(); ++i)
        if (m_cornerSelectRect[i].contains(widgetPoint))
            return int(i);
    return -1;
}

// ---- Drawing -------------------------------------------------------------------------------------

QColor JXFolivoDocDisplay::selectionColor() const
{
    return isActiveWindow() ? calibrated(0.48, 0.75, 0.93, 0.9) : calibrated(0.75, 0.75, 0.75, 0.6);
}

// An index of 0 or more draws what belongs to that page, which is just the text selection. The
// pass with -1 draws what appears once for the view: the focus ring, the handles or selection
// rectangle, the imprint being created and the deskew selection. Text selection in that pass is
// the starting page's.
void JXFolivoDocDisplay::drawSelection(QPainter &painter, long pageIndex)
{
    if (paletteItemFillsFormAndSelectsText() || paletteItemHighlightsText()) {
        QWidget *responder = firstResponder();
        const bool textHasFocus = responder == this || (responder && responder->inherits("JXTextView"));
        const QColor fill = JXFolivoDocDrawing::textSelectionFill(
            isActiveWindow(), textHasFocus, palette().color(QPalette::Active, QPalette::Highlight));
        if (!drawFocusRing(painter, pageIndex))
            drawTextSelection(painter, pageIndex, fill);
    } else if (pageIndex < 0) {
        // The rectangle takes precedence over the handles: for the select tool drawSelectionRect()
        // draws handles itself, on the imprints that would be selected.
        if (m_hasSelectionRect) {
            drawSelectionRect(painter);
        } else if (!m_selection.empty() && !paletteItemSelectsRect() && !(toolStrip().isLocked() && m_toolState == JXFolivoTools::kShapeGroup)) {
            // A shape tool kept chosen draws shape after shape: handles on the last one would
            // only be in the way of the next.
            JXFolivoSelectionHandles::drawSelections(painter, float(zoom()), selectionColor(), m_selection);
        }
    }
    if (pageIndex != -1)
        return;

    // Whatever the tool: the imprint being created, then the deskew overlay's selection. A
    // freehand stroke being drawn shows only the segments meeting the repainted area.
    if (m_newCreateItem && m_newCreateItem->className() == QLatin1String("JXFolivoScribbleImprint")) {
        drawLiveStroke(painter, painter.worldTransform().inverted().mapRect(QRectF(m_paintDirty)));
    } else if (m_newCreateItem) {
        painter.save();
        // The starting page may be negative; cast to size_t as it is, it would become a huge
        // index.
        m_newCreateItem->prepareForDrawing(this, size_t(std::max(startingPageInView(), 0L)));
        m_newCreateItem->drawIn(painter);
        m_newCreateItem->drawSelection(painter, float(zoom()), selectionColor());
        painter.restore();
    }
    if (m_deskewImageOverlay && m_deskewImageOverlay->overlayShown()) {
        painter.save();
        m_deskewImageOverlay->drawSelection(painter);
        painter.restore();
    }
}

QWidget *JXFolivoDocDisplay::firstResponder() const
{
    // QWidget::focusWidget() names the window's focus child even while the window is inactive, so
    // callers test isActiveWindow() for themselves. The window itself counts as no responder.
    QWidget *responder = window()->focusWidget();
    return responder == window() ? nullptr : responder;
}

// Answers whether the focus ring takes the place of the text selection, not whether anything was
// painted. Page passes get true without any drawing, so that the text selection is held back there
// as well; the ring is painted in the -1 pass.
bool JXFolivoDocDisplay::drawFocusRing(QPainter &painter, long pageIndex)
{
    QWidget *responder = firstResponder();
    const std::shared_ptr<JXFolivoImprint> focus = imprintFocus();
    if (!responder || !(responder == this || isAncestorOf(responder)) || (responder == this && !focus))
        return false;
    if (pageIndex != -1)
        return true;
    // An inactive window loses its ring and also the imprint focus, so the ring doesn't return on
    // that imprint by itself when the window is activated again.
    if (!isActiveWindow()) {
        clearFocusRingIfPresent();
        m_imprintFocus.reset();
        return true;
    }
    const QTransform viewToWidget = m_framing.viewToWidgetTransform(canvasOrigin());
    bool drawsOwnRing = false;
    if (focus && responder == this) {
        // Bounds in page coordinates plus the page's corner give view coordinates. The other
        // branch maps a widget's frame back into them, so clearFocusRingIfPresent() can treat both
        // alike.
        m_focusRingRect = focus->drawnBounds().translated(m_framing.viewRectForPageNo(startingPageInView()).topLeft());
    } else {
        QWidget *owner = ringOwner(responder, this);
        m_focusRingRect = viewToWidget.inverted().mapRect(QRectF(frameInView(owner, this)));
        // Combo boxes (and the pop-up lists they stand for) ring themselves.
        for (QWidget *w = owner; w && w != this; w = w->parentWidget())
            drawsOwnRing = drawsOwnRing || qobject_cast<QComboBox *>(w);
    }
    if (!drawsOwnRing) {
        const QRectF r = viewToWidget.mapRect(m_focusRingRect);
        QPainterPath ring;
        // With the odd-even rule the inner rectangle cuts a hole in the outer one. What gets
        // filled is a band 3 pixels wide, and the content inside stays uncovered.
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRect(r.adjusted(-kFocusRingWidth, -kFocusRingWidth, kFocusRingWidth, kFocusRingWidth));
        ring.addRect(r);
        QColor color = palette().color(QPalette::Active, QPalette::Highlight);
        color.setAlphaF(0.6f);
        painter.save();
        // The path is already in widget pixels; the painter's page transform would scale and shift
        // it a second time.
        painter.resetTransform();
        painter.fillPath(ring, color);
        painter.restore();
    }
    // Set even if a combo box rings itself, so that the next clear repaints around it too.
    m_hasFocusRingRect = true;
    return true;
}

void JXFolivoDocDisplay::drawTextSelection(QPainter &painter, long pageIndex, const QColor &fill)
{
    if (m_document->pageCount() == 0)
        return;
    const long page = pageIndex >= 0 ? pageIndex : startingPageInView();
    // The highlight tool shows a preview while the button is down and nothing once it is up; the
    // ordinary text selection isn't drawn for it.
    if (paletteItemHighlightsText()) {
        if (m_mouseButtonIsDown)
            drawHighlightSelectionInPage(painter, page);
        return;
    }
    if (!m_textSelectionSource)
        return;
    painter.save();
    const QPainterPath path = m_textSelectionSource->pathForCharSelectionInPage(page);
    if (!path.isEmpty())
        painter.fillPath(path, fill);
    const JXTextSelectionSource::RectCharSelection rect = m_textSelectionSource->rectCharSelection();
    // A negative pageNo means there is no rectangular selection. The frame is a little more opaque
    // than the fill, at most fully: a fill alpha of 0.5 gives 0.75, and 0.9 gives 1.
    if (rect.pageNo >= 0 && rect.pageNo == page) {
        QColor frame = fill;
        frame.setAlphaF(std::min(1.0f, fill.alphaF() + 0.25f));
        painter.setPen(QPen(frame, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.rect);
    }
    painter.restore();
}

void JXFolivoDocDisplay::drawHighlightSelectionInPage(QPainter &painter, long pageIndex)
{
    if (!m_textSelectionSource)
        return;
    const JXTextSelectionSource &source = *m_textSelectionSource;
    if (!JXFolivoDocDrawing::highlightPreviewOnPage(pageIndex, source.rectCharSelection().pageNo,
                                                    source.startingSelectionPageIndex(),
                                                    source.endingSelectionPageIndex()))
        return;
    const JXHighlightChoice choice = m_highlightChoiceSource ? m_highlightChoiceSource() : JXHighlightChoice{};
    // An invalid colour means none was chosen. highlightSubtype() is told so, and the preview
    // falls back to opaque blue.
    const bool hasColor = choice.color.isValid();
    JXMarkupPreview preview;
    preview.quadPoints = source.quadPointsForCharSelectionInPage(pageIndex);
    // Markups keep their points in the page's stored coordinates, which a cropped page offsets:
    // the page drawn, not the one being edited, since pages of one view may be cropped apart.
    if (JXFolivoPage *page = pageIndex >= 0 && size_t(pageIndex) < m_document->pageCount()
                                 ? m_document->pages()[size_t(pageIndex)].get()
                                 : nullptr) {
        const QPointF offset = page->quadPointsOriginOffset();
        if (offset != QPointF(0, 0))
            for (QPointF &point : preview.quadPoints)
                point += offset;
    }
    preview.rect = source.pathForCharSelectionInPage(pageIndex).boundingRect();
    preview.subtype = JXFolivoDocDrawing::highlightSubtype(hasColor, choice.tag);
    preview.color = hasColor ? choice.color : calibrated(0, 0, 1, 1);
    if (!m_markupDrawer)
        return;
    // The drawer is supplied from outside and may change pen, brush or transform, so the painter's
    // state is put back after it.
    painter.save();
    m_markupDrawer(painter, preview);
    painter.restore();
}

// For the select tool the rectangle is a light pane with handles on the imprints it would select.
// For the others the surroundings are shaded instead, and the rectangle gets measure labels.
void JXFolivoDocDisplay::drawSelectionRect(QPainter &painter)
{
    const float z = float(zoom());
    QRectF r = m_selectionRect;
    painter.save();
    if (paletteItemSelects()) {
        JXFolivoSelectionHandles::drawSelections(painter, z, selectionColor(), itemsSelectedBySelectionRect());
        painter.fillRect(r, calibrated(0.95, 0.95, 0.95, 0.6));
    } else {
        // From here on r is the clipped rectangle, so the hole in the shade, the labels and the
        // closing frame agree with each other.
        r = selectedRectIntersect();
        QPainterPath surround;
        surround.setFillRule(Qt::OddEvenFill);
        // The widget's rectangle is mapped back into painter coordinates, so the shade fills the
        // visible area at any zoom and scroll position. The odd-even rule leaves r clear.
        surround.addRect(painter.worldTransform().inverted().mapRect(QRectF(rect())));
        surround.addRect(r);
        painter.fillPath(surround, calibrated(0.5, 0.5, 0.5, 0.6));
        const QFont font = labelFont();
        const QFontMetricsF metrics(font, this);
        const KVDefaults &defaults = KVDefaults::standardUserDefaults();
        const QString key = QStringLiteral("measurementUnits");
        const bool present = defaults.contains(key);
        const JXFolivoDocDrawing::Units units =
            JXFolivoDocDrawing::unitsFromDefault(present, present ? defaults.integerForKey(key) : 0);
        const QSizeF page = m_document->boundsOfPage(startingPageInView()).size();
        const auto labels =
            JXFolivoDocDrawing::selectionRectLabels(r, page, m_selection.empty(), units, [&metrics](const QString &text) {
                return QSizeF(metrics.horizontalAdvance(text), metrics.height());
            });
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (const JXFolivoDocDrawing::MeasureLabel &label : labels) {
            painter.save();
            // The rotation follows the translation, so a label turns about its own origin.
            // label.rect is relative to that point.
            painter.translate(label.origin);
            painter.rotate(label.rotation);
            drawUprightText(painter, label.text, label.rect);
            painter.restore();
        }
    }
    painter.setPen(QPen(calibrated(0.1, 0.1, 0.1, 0.9), 0.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    painter.restore();
}
