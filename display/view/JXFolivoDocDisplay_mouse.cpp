// The document view's mouse state machine: the platform's press, drag steps and release, what
// each tool does with them on the editing page, and the moves and scales of the selection that
// end as one undo step each. The rules live in JXFolivoDragRules; this file applies them to the
// imprints and the undo manager.
#include "JXFolivoDocDisplay.h"
#include "APNSCursor.h"
#include "JXCenteringClipView.h"
#include "JXCollector.h"
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDragRules.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoProxyImageImprint.h"
#include "JXFolivoTextEditor.h"
#include "JXFolivoTextImprint.h"
#include "KVLocalizedStrings.h"
#include "KVProcess.h"
#include "KVUndoManager.h"
#include "JXDocDisplayShared.h"
#include "JXUndoFollowing.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <typeinfo>

using Rules = JXFolivoDragRules;

namespace {
// How often a drag resting outside the view scrolls it again.
constexpr int kAutoscrollIntervalMs = 50;

// Stamps the user's last interaction at both ends of a press, step or release: drawing that
// waits on it must not start while the view is still busy with the event.
class InteractionStamp {
public:
    InteractionStamp() { setLastInteractionTime(); }
    ~InteractionStamp() { setLastInteractionTime(); }
    InteractionStamp(const InteractionStamp &) = delete;
    InteractionStamp &operator=(const InteractionStamp &) = delete;
};

// Fields and links take the fill-forms tool's presses; anything else switches to the select tool.
bool isFieldOrLink(const JXFolivoImprint *imprint)
{
    return dynamic_cast<const JXFolivoAnnotationWidgetChoice *>(imprint)
           || dynamic_cast<const JXFolivoAnnotationWidgetButton *>(imprint)
           || dynamic_cast<const JXFolivoAnnotationWidgetText *>(imprint)
           || dynamic_cast<const JXFolivoAnnotationLink *>(imprint);
}

using jxfolivo::contains;

// A double-click event counts 2, or 4 after a third click: either is a double click.
bool isDoubleClick(int clickCount) { return clickCount >= 2 && clickCount % 2 == 0; }
} // namespace

// ---- Platform entries ------------------------------------------------------------------------------

void JXFolivoDocDisplay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || creationPress(event)) {
        // A press between two clicks parts them.
        m_hasCountedPress = false;
        return;
    }
    mouseDown(event, countClicks(event));
}

void JXFolivoDocDisplay::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt's double click stands in for the second press.
    event->accept();
    if (event->button() != Qt::LeftButton || creationPress(event)) {
        m_hasCountedPress = false;
        return;
    }
    mouseDown(event, countClicks(event));
}

int JXFolivoDocDisplay::countClicks(const QMouseEvent *event)
{
    // A press handed back while it is handled is the same click.
    if (event == m_downEvent)
        return m_clickCount;
    return countClicksAt(event, event->position());
}

int JXFolivoDocDisplay::countClicksAt(const QMouseEvent *event, QPointF at)
{
    const QStyleHints *hints = QGuiApplication::styleHints();
    const int count = Rules::clickCount(event->type() == QEvent::MouseButtonDblClick, m_hasCountedPress ? m_clickCount : 0,
                                        std::int64_t(event->timestamp()) - std::int64_t(m_countedPressAt),
                                        std::hypot(at.x() - m_countedPressPosition.x(), at.y() - m_countedPressPosition.y()),
                                        hints->mouseDoubleClickInterval(), hints->mouseDoubleClickDistance());
    m_countedPressAt = event->timestamp();
    m_countedPressPosition = at;
    m_hasCountedPress = true;
    return count;
}

int JXFolivoDocDisplay::countEditorClick(const QMouseEvent *event, QPointF widgetPoint)
{
    if (m_forwardingPress)
        return m_clickCount;
    if (event->button() != Qt::LeftButton) {
        m_hasCountedPress = false;
        return 1;
    }
    // Kept as the view's own count, so the next click, wherever it lands, counts on from it.
    m_clickCount = countClicksAt(event, widgetPoint);
    return m_clickCount;
}

void JXFolivoDocDisplay::pointerMovedWithButtonDown(QPointF widgetPoint)
{
    const QPointF moved = widgetPoint - m_countedPressPosition;
    if (std::hypot(moved.x(), moved.y()) > QGuiApplication::styleHints()->mouseDoubleClickDistance())
        m_hasCountedPress = false;
}

bool JXFolivoDocDisplay::creationPress(QMouseEvent *event)
{
    // A creation tool's press makes, or adds to, a new object; its count of clicks is its own.
    const InteractionStamp stamp;
    if (!createMousePress(event))
        return false;
    m_mouseButtonIsDown = true;
    return true;
}

void JXFolivoDocDisplay::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && m_mouseButtonIsDown && m_newCreateItem) {
        const InteractionStamp stamp;
        if (createMouseDrag(event)) {
            event->accept();
            return;
        }
    }
    if ((event->buttons() & Qt::LeftButton) && m_mouseButtonIsDown) {
        // A drag is no click: the next press starts counting afresh.
        pointerMovedWithButtonDown(event->position());
        mouseDragged(event->position(), event->modifiers());
        event->accept();
        return;
    }
    m_cursorModifiers = event->modifiers();
    if (event->buttons() == Qt::NoButton)
        if (const APNSCursor::Kind kind = cursorUnder(event->position()); kind != APNSCursor::Current)
            setCursor(APNSCursor::cursor(kind));
    QWidget::mouseMoveEvent(event);
}

void JXFolivoDocDisplay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    {
        // Every release is timed for joining strokes, whatever the tool; one that ends a new
        // object is the creation's alone.
        const InteractionStamp stamp;
        if (createMouseRelease(event)) {
            m_mouseButtonIsDown = false;
            return;
        }
    }
    if (!m_mouseButtonIsDown)
        return;
    mouseUp(event);
}

// ---- Press -----------------------------------------------------------------------------------------

void JXFolivoDocDisplay::mouseDown(QMouseEvent *event, int clickCount)
{
    const InteractionStamp stamp;
    // Whether the hand can scroll and where the rectangle's handles lie are known afresh; while
    // the button is down the handles stay as installed here.
    if (paletteItemScrolls() || paletteItemSelectsRect())
        resetCursorRects();
    m_mouseButtonIsDown = true;
    m_clickCount = clickCount;
    setFocus(Qt::MouseFocusReason);
    if (m_document->pageCount() == 0)
        return;
    editPageUnderPress(event->position());
    // A polygon takes its next vertex from this press; anything else being made is finished.
    if (m_newCreateItem && !(m_toolState == JXFolivoTools::kShapeGroup && toolItemTag() == 99))
        releaseNewCreateItemIfNeeded();
    if (m_canDragScroll) {
        m_lastScrollPosition = event->globalPosition();
        return;
    }
    if (editingPage())
        mouseDownInPage(event);
}

long JXFolivoDocDisplay::pageUnderPress(QPointF widgetPoint) const
{
    const long pageNo = selectedPageAtPoint(viewPointForWidgetPoint(widgetPoint));
    return pageNo >= 0 && size_t(pageNo) < m_document->pageCount() ? pageNo : -1;
}

void JXFolivoDocDisplay::editPageUnderPress(QPointF widgetPoint)
{
    // A press on another page of a continuous or facing view edits that page.
    const long pageNo = pageUnderPress(widgetPoint);
    if (pageNo >= 0 && pageNo != startingPageInView())
        flipStartingPageInViewTo(pageNo);
}

std::shared_ptr<JXFolivoImprint> JXFolivoDocDisplay::topmostImprintAt(QPointF point) const
{
    JXFolivoPage *page = editingPage();
    if (!page)
        return nullptr;
    JXCollector collector(QRectF(point, QSizeF(0, 0)), float(zoom()), 0);
    const JXImprintList imprints = page->imprints();
    for (const auto &imprint : imprints)
        imprint->addIfSelected(collector);
    return collector.lastObject();
}

void JXFolivoDocDisplay::mouseDownInPage(QMouseEvent *event)
{
    if (m_downEvent == event)
        return;
    m_lastMouseDownAt = double(event->timestamp()) / 1000;
    lockImagesPreferentially();
    m_downEvent = event;
    m_downMouse = pageConvertPoint(event->position());
    m_pressHandedToEditor = false;
    m_textGesture = false;
    m_dragging = false;
    m_optionDragging = false;
    m_potentiallyDragging = false;
    m_draggingSelectionRect = false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (!m_newCreateItem) {
        resignViewsLeaveViews();
        if (!paletteItemSelectsRect())
            clearSelectionRect();
        m_previouslySelected = m_selection;
        m_editTransform = QTransform();
        const long pageNo = startingPageInView();
        const bool fillsForms = paletteItemFillsFormAndSelectsText();
        const auto textAt = [&] { return m_textMouse && m_textMouse->hasCharPositionInPage(pageNo, m_downMouse); };
        const bool fillsFormsOnText = fillsForms && textAt();
        std::shared_ptr<JXFolivoImprint> hit;
        if (!fillsFormsOnText && m_clickCount >= 1 && Rules::hitTests(modifiers)) {
            hit = topmostImprintAt(m_downMouse);
            if (hit && pressOpensEditor(hit)) {
                // The editor has the press; what follows of it is the editor's: a drag from
                // here selects its text.
                m_pressHandedToEditor = true;
                m_lastMouse = m_lastDragLocation = m_downMouse;
                m_downEvent = nullptr;
                forwardToEditor(isDoubleClick(m_clickCount) ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, event->position(),
                                modifiers);
                return;
            }
            // On a scan without text the text tools' press offers recognition (its text
            // mouse asks the presenter) rather than turning into a select press.
            const bool recognises = fillsForms && !hit && m_textMouse && m_textSelectionOCRPresenter && isOCRCandidate();
            if (!isFieldOrLink(hit.get()) && fillsForms && !recognises)
                setPaletteItemSelects();
        }
        m_doToggle = Rules::toggles(modifiers);
        if (!fillsFormsOnText && paletteItemSelects())
            m_potentiallyDragging = selectItemAt(m_downMouse, m_doToggle);
        bool toText = false;
        if (paletteItemSelects() && !(modifiers & Qt::AltModifier) && !hit && !m_controlPointItem
            && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) && textAt()) {
            setPaletteItemFillsFormAndSelectsText();
            toText = true;
        }
        if (paletteItemFillsFormAndSelectsText() || paletteItemHighlightsText() || toText) {
            m_textGesture = true;
            if (m_textMouse)
                m_textMouse->mouseDownInFormSelectText(event, pageNo, m_downMouse, m_clickCount);
        } else {
            clearFocusRingIfPresent();
            if (hit != imprintFocus())
                setImprintFocus(nullptr);
        }
        if (paletteItemSelectsRect())
            grabSelectionRect(event->position());
        else
            clearSelectionRect();
    }
    m_lastMouse = m_downMouse;
    m_lastDragLocation = m_downMouse;
    m_downEvent = nullptr;
}

bool JXFolivoDocDisplay::pressOpensEditor(const std::shared_ptr<JXFolivoImprint> &hit)
{
    // A second click on a text box already selected starts typing in it.
    auto *text = dynamic_cast<JXFolivoTextImprint *>(hit.get());
    if (!text || !contains(m_previouslySelected, hit) || text->hasFirstResponder())
        return false;
    m_assigningViews = true;
    text->assignViews(this, &m_downMouse, m_clickCount, size_t(startingPageInView()));
    m_assigningViews = false;
    return true;
}

void JXFolivoDocDisplay::forwardToEditor(QEvent::Type type, QPointF widgetPoint, Qt::KeyboardModifiers modifiers)
{
    // The press came to the view, so the rest of the gesture does too: the editor opened under
    // it gets each event in its own coordinates.
    if (!m_textEditor)
        return;
    const bool up = type == QEvent::MouseButtonRelease;
    QMouseEvent event(type, m_textEditor->mapFrom(this, widgetPoint), mapToGlobal(widgetPoint),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, up ? Qt::NoButton : Qt::LeftButton, modifiers);
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    m_forwardingPress = press;
    QCoreApplication::sendEvent(m_textEditor, &event);
    m_forwardingPress = false;
}

void JXFolivoDocDisplay::grabSelectionRect(QPointF widgetPoint)
{
    if (m_hasSelectionRect) {
        if (selectedRectIntersect().contains(m_downMouse)) {
            m_draggingSelectionRect = true;
            m_selectionRectCornerBeingDragged = -1;
        }
        // A handle wins over the inside: it lies on the rectangle's edge.
        const int handle = selectionRectHandleAt(widgetPoint);
        if (handle >= 0) {
            m_draggingSelectionRect = true;
            m_selectionRectCornerBeingDragged = handle;
        }
    }
    if (!m_draggingSelectionRect && m_selection.empty())
        clearSelectionRect();
}

// ---- Drag steps ------------------------------------------------------------------------------------

void JXFolivoDocDisplay::mouseDragged(QPointF widgetPoint, Qt::KeyboardModifiers modifiers)
{
    if (m_document->pageCount() == 0)
        return;
    const InteractionStamp stamp;
    if (m_canDragScroll) {
        handScrollStep(mapToGlobal(widgetPoint));
        return;
    }
    if (m_pressHandedToEditor) {
        forwardToEditor(QEvent::MouseMove, widgetPoint, modifiers);
        return;
    }
    if (m_textGesture) {
        m_autoscrollPoint = widgetPoint;
        m_autoscrollModifiers = modifiers;
        if (m_textMouse)
            m_textMouse->mouseDraggedInFormSelectText(startingPageInView(), pageConvertPoint(widgetPoint), modifiers);
        return;
    }
    mouseDraggedInPage(widgetPoint, modifiers);
}

void JXFolivoDocDisplay::handScrollStep(QPointF globalPoint)
{
    // The page follows the hand: the visible part moves against the pointer.
    const QPointF delta = globalPoint - m_lastScrollPosition;
    m_lastScrollPosition = globalPoint;
    if (m_scrollView)
        m_scrollView->clipView()->scrollToPoint(canvasOrigin() - delta);
}

void JXFolivoDocDisplay::mouseDraggedInPage(QPointF widgetPoint, Qt::KeyboardModifiers modifiers)
{
    const QPointF p = pageConvertPoint(widgetPoint);
    if (!Rules::isStep(p, m_lastMouse))
        return;
    m_autoscrollPoint = widgetPoint;
    m_autoscrollModifiers = modifiers;
    if (paletteItemSelects() && !m_selection.empty() && !m_hasSelectionRect)
        checkDraggingItem(p, modifiers);
    if (m_controlPointItem || m_dragging) {
        m_lastMouse = p;
        return;
    }
    if (m_draggingSelectionRect)
        dragSelectionRectStep(p);
    else if (m_toolState == JXFolivoTools::kSelectionGroup)
        rubberBandStep(p, modifiers);
    m_lastMouse = p;
    if (m_hasSelectionRect) {
        if (paletteItemSelects())
            m_doToggle = Rules::toggles(modifiers & (Qt::ShiftModifier | Qt::ControlModifier));
        update();
    }
}

void JXFolivoDocDisplay::dragSelectionRectStep(QPointF point)
{
    const QPointF d = point - m_lastMouse;
    setSelectionRect(Rules::dragSelectionRect(m_selectionRect, m_selectionRectCornerBeingDragged, d.x(), d.y()));
}

void JXFolivoDocDisplay::rubberBandStep(QPointF point, Qt::KeyboardModifiers modifiers)
{
    if (!m_hasSelectionRect) {
        m_selectionRectOrigin = m_lastMouse;
        m_hasSelectionRect = true;
    }
    // The rectangle-select tool keeps its rectangle while something is selected.
    if (paletteItemSelectsRect() && !m_selection.empty())
        return;
    setSelectionRect(Rules::rubberBand(m_selectionRectOrigin, point, modifiers & Qt::ShiftModifier));
}

void JXFolivoDocDisplay::checkDraggingItem(QPointF point, Qt::KeyboardModifiers modifiers)
{
    const QScopedValueRollback<bool> applying(m_applyingDragStep, true);
    if (m_controlPointItem) {
        if (!QRectF(rect()).contains(m_autoscrollPoint))
            autoscroll(m_autoscrollPoint);
        scaleSelectionStep(point, modifiers);
        return;
    }
    if (!m_dragging && !m_potentiallyDragging)
        return;
    if (!QRectF(rect()).contains(m_autoscrollPoint))
        autoscroll(m_autoscrollPoint);
    moveSelectionStep(point, modifiers);
}

bool JXFolivoDocDisplay::autoscroll(QPointF widgetPoint)
{
    if (!m_scrollView)
        return false;
    JXCenteringClipView *clip = m_scrollView->clipView();
    const QPointF before = clip->origin();
    clip->scrollRectToVisible(QRectF(before + widgetPoint, QSizeF(1, 1)));
    const bool moved = clip->origin() != before;
    // The pointer may rest out there: the timer goes on stepping while the button is held.
    if (moved && m_mouseButtonIsDown && !m_autoscroll.isActive()) {
        connect(&m_autoscroll, &QTimer::timeout, this, &JXFolivoDocDisplay::autoscrollTick, Qt::UniqueConnection);
        m_autoscroll.start(kAutoscrollIntervalMs);
    }
    return moved;
}

void JXFolivoDocDisplay::autoscrollTick()
{
    if (!m_mouseButtonIsDown || (!m_controlPointItem && !m_dragging && !m_textGesture)
        || QRectF(rect()).contains(m_autoscrollPoint)) {
        m_autoscroll.stop();
        return;
    }
    const InteractionStamp stamp;
    // Scrolled under a resting pointer, the same widget point is a new page point (and, for a
    // text selection, lies over other text).
    const QPointF before = canvasOrigin();
    mouseDragged(m_autoscrollPoint, m_autoscrollModifiers);
    if (canvasOrigin() == before)
        m_autoscroll.stop();
}

// ---- Release ---------------------------------------------------------------------------------------

void JXFolivoDocDisplay::mouseUp(QMouseEvent *event)
{
    const InteractionStamp stamp;
    m_mouseButtonIsDown = false;
    m_autoscroll.stop();
    // The release's own location counts as the last step.
    mouseDragged(event->position(), event->modifiers());
    if (!m_canDragScroll && editingPage())
        mouseUpInPage(event->position(), event->modifiers());
}

void JXFolivoDocDisplay::mouseUpInPage(QPointF widgetPoint, Qt::KeyboardModifiers modifiers)
{
    const QPointF point = pageConvertPoint(widgetPoint);
    const auto finish = [this] {
        m_potentiallyDragging = false;
        m_pastPositionsOfSelection.clear();
        m_previouslySelected.clear();
        m_draggingSelectionRect = false;
        m_pressHandedToEditor = false;
        m_textGesture = false;
    };
    if (m_pressHandedToEditor)
        forwardToEditor(QEvent::MouseButtonRelease, widgetPoint, modifiers);
    if (m_assigningViews || m_pressHandedToEditor) {
        finish();
        return;
    }
    if (m_textGesture) {
        if (m_textMouse)
            m_textMouse->mouseUpInFormSelectText(startingPageInView(), point, modifiers);
        finish();
        return;
    }
    const bool clickOnSelection = m_potentiallyDragging && !m_dragging;
    if (!endSelectionGesture(point, modifiers)) {
        draggingSelection(0);
        if (m_hasSelectionRect && paletteItemSelects()) {
            Imprints selected = itemsSelectedBySelectionRect();
            clearSelectionRect();
            select(std::move(selected));
        }
        if (m_hasSelectionRect)
            update();
        if (clickOnSelection && m_clickCount >= 1 && paletteItemSelects()
            && !(modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)))
            releaseOpensEditor();
    }
    finish();
}

void JXFolivoDocDisplay::releaseOpensEditor()
{
    const std::shared_ptr<JXFolivoImprint> hit = topmostImprintAt(m_downMouse);
    if (!hit)
        return;
    auto *text = dynamic_cast<JXFolivoTextImprint *>(hit.get());
    bool opens = false;
    if (text)
        opens = contains(m_previouslySelected, hit) && !text->hasFirstResponder();
    else
        opens = isDoubleClick(m_clickCount);
    if (!opens)
        return;
    if (!drawnForEditing(*hit))
        return;
    m_assigningViews = true;
    hit->assignViews(this, &m_downMouse, m_clickCount, size_t(startingPageInView()));
    m_assigningViews = false;
}

void JXFolivoDocDisplay::moveSelectionStep(QPointF point, Qt::KeyboardModifiers modifiers)
{
    draggingSelection(1);
    QPointF p = snapped(point);
    // Scans' stand-ins become placed images before anything moves them.
    if (m_potentiallyDragging)
        replaceImageProxiesInSelection();
    m_potentiallyDragging = false;
    m_dragging = true;
    const bool wasOptionDragging = m_optionDragging;
    m_optionDragging = modifiers & Qt::AltModifier;
    // The page shows the selection at its start too while Alt is held: redraw when that changes.
    if (m_optionDragging != wasOptionDragging)
        update();
    const QPointF anchor = snapped(m_downMouse);
    const QPointF last = snapped(m_lastDragLocation);
    if (modifiers & Qt::ShiftModifier)
        p = Rules::constrainMove(p, anchor);
    const QTransform step = Rules::moveStep(p, last);
    m_editTransform *= step;
    transformSelection(step);
    m_lastDragLocation = p;
    // Off its page, the selection shows over the page under the pointer.
    const long start = startingPageInView();
    long destination = start;
    if (Rules::hasLeftPage(m_framing.boundsOfPage(start), selectionBoundsRectangle()))
        destination =
            Rules::destinationPage(true, selectedPageAtPoint(point + m_framing.viewRectForPageNo(start).topLeft()), start);
    if (destination != m_draggingDestinationPageNo) {
        m_draggingDestinationPageNo = destination;
        update();
    }
}

void JXFolivoDocDisplay::scaleSelectionStep(QPointF point, Qt::KeyboardModifiers modifiers)
{
    if (m_controlPointIndex < 0) {
        // Scans' stand-ins become placed images before anything scales them; the grabbed one is
        // followed to its placed image.
        const auto grabbed = std::find(m_selection.begin(), m_selection.end(), m_controlPointItem);
        const std::ptrdiff_t at = grabbed == m_selection.end() ? -1 : grabbed - m_selection.begin();
        replaceImageProxiesInSelection();
        if (at >= 0 && size_t(at) < m_selection.size())
            m_controlPointItem = m_selection[size_t(at)];
    }
    const std::shared_ptr<JXFolivoImprint> item = m_controlPointItem;
    // What is on screen is marked once: at the first step the press positions, later what the
    // last step drew. The press positions a later step starts from are never shown.
    const bool firstStep = m_controlPointIndex < 0;
    if (firstStep) {
        m_controlPointIndex = item->controlPointIndexAt(m_lastMouse, float(zoom()));
        if (m_controlPointIndex < 0)
            return;
        m_controlPointOrigin = item->originForControlPoint(m_controlPointIndex);
        QRectF bounds;
        for (const auto &imprint : m_selection)
            bounds |= imprint->bounds();
        m_controlPointCenter = bounds.center();
        m_pastPositionsOfSelection = positionsOfSelection();
    } else {
        // Every step scales from the positions at the press, so steps do not pile up rounding.
        selectionNeedsDisplay();
        setPositionsOfSelection(m_pastPositionsOfSelection);
    }
    draggingSelection(3);
    if (firstStep)
        selectionNeedsDisplay();
    const int index = m_controlPointIndex;
    const std::span<const QPointF> points = std::as_const(*item).controlPoints();
    const int originIndex = item->indexOriginForControlPoint(index);
    if (index >= int(points.size()) || originIndex < 0 || originIndex >= int(points.size())) {
        // Left at the press positions, which are then shown again.
        if (!firstStep)
            selectionNeedsDisplay();
        return;
    }
    double angle = 0;
    const QRectF rotated = item->boundsWithRotation(&angle);
    const QTransform m = Rules::unrotation(rotated, angle);
    const QPointF p = m.map(snapped(point));
    const QPointF handle = m.map(points[size_t(index)]);
    QPointF origin = m.map(points[size_t(originIndex)]);
    QPointF centre = m_controlPointOrigin;
    if (modifiers & Qt::ControlModifier) {
        centre = m_controlPointCenter;
        origin = m.map(centre);
    }
    Rules::Factors factors = Rules::scaleFactors(p, handle, origin, snapped(origin));
    if (modifiers & Qt::ShiftModifier)
        factors = Rules::constrainScale(factors);
    const QTransform scale = QTransform::fromScale(factors.sx, factors.sy);
    const QTransform toCentre = Rules::centreTranslation(centre);
    for (const auto &imprint : m_selection) {
        if (!imprint->canResize())
            continue;
        if (imprint == item && imprint->nControlPoints() == 2) {
            // A line's grabbed end goes where the pointer is; the other end stays.
            QPointF ends[2] = {imprint->controlPoints()[0], imprint->controlPoints()[1]};
            ends[index] = p;
            imprint->setControlPoints(ends, 2);
        } else {
            imprint->scaleAroundTranslation(toCentre, scale);
        }
    }
    m_editTransform = scale;
    selectionNeedsDisplay();
}

bool JXFolivoDocDisplay::endSelectionGesture(QPointF point, Qt::KeyboardModifiers modifiers)
{
    if (!m_controlPointItem && !m_dragging)
        return false;
    // Alt decides at the release, also when the pointer did not move since the last step.
    if (m_dragging)
        m_optionDragging = modifiers & Qt::AltModifier;
    draggingSelection(0);
    const Rules::Gesture gesture = Rules::gestureAt(bool(m_controlPointItem), m_dragging, m_optionDragging);
    KVUndoManager &undo = undoManager();
    const Imprints selection = m_selection;
    long destination = startingPageInView();
    if (gesture != Rules::Gesture::Scale) {
        const bool left = Rules::hasLeftPage(m_framing.boundsOfPage(destination), selectionBoundsRectangle());
        const QPointF viewPoint = point + m_framing.viewRectForPageNo(destination).topLeft();
        destination = Rules::destinationPage(left, left ? selectedPageAtPoint(viewPoint) : -1, destination);
    }
    const bool otherPage = destination != startingPageInView() && destination < long(m_document->pageCount());
    if (otherPage) {
        moveSelectionToOtherPage(destination, gesture == Rules::Gesture::Copy);
    } else if (gesture == Rules::Gesture::Scale) {
        const std::vector<QByteArray> current = positionsOfSelection();
        const std::vector<QByteArray> past = m_pastPositionsOfSelection.empty() ? current : m_pastPositionsOfSelection;
        jxundo::registerFollowing(undo, this, selection, [this, past, current](const Imprints &scaled) {
            repositionObjectsWith(scaled, past, current);
        });
    } else if (gesture == Rules::Gesture::Copy) {
        // The originals go back; copies made by the move become one new step of their own.
        transformSelection(m_editTransform.inverted());
        for (const auto &imprint : selection)
            imprint->fixTransform();
        Imprints copies;
        if (JXFolivoPage *page = editingPage())
            for (const auto &imprint : page->imprints())
                if (std::find(selection.begin(), selection.end(), imprint) != selection.end()) {
                    auto copy = imprint->copy();
                    copy->transform(m_editTransform);
                    copy->fixTransform();
                    copies.push_back(std::move(copy));
                }
        addItems(copies);
    } else {
        selectionNeedsDisplay();
        jxundo::registerFollowing(undo, this, selection, [this, transform = m_editTransform](const Imprints &moved) {
            transformObjectsWith(transform, moved);
        });
    }
    undo.setActionName(KVLocalizedString(Rules::actionNameKey(gesture)));
    if (Rules::releaseCountsChange(gesture, otherPage))
        m_document->updateChangeCount(JXDocumentChange::Done);
    for (const auto &imprint : m_selection)
        imprint->fixTransform();
    m_controlPointItem.reset();
    m_controlPointIndex = -1;
    m_pastPositionsOfSelection.clear();
    m_dragging = false;
    m_optionDragging = false;
    m_potentiallyDragging = false;
    m_editTransform = QTransform();
    m_draggingDestinationPageNo = -1;
    update();
    return true;
}

void JXFolivoDocDisplay::moveSelectionToOtherPage(long pageNo, bool copy)
{
    const long source = startingPageInView();
    transformSelection(m_editTransform.inverted());
    const Imprints selection = m_selection;
    for (const auto &imprint : selection)
        imprint->fixTransform();
    const QTransform edit =
        Rules::otherPageOffset(m_framing.viewRectForPageNo(source).topLeft(), m_framing.viewRectForPageNo(pageNo).topLeft())
        * m_editTransform;
    Imprints moved;
    if (JXFolivoPage *page = editingPage())
        for (const auto &imprint : page->imprints()) {
            if (std::find(selection.begin(), selection.end(), imprint) == selection.end())
                continue;
            // A page image is carried as a placed image; it cannot live on another page.
            const auto *proxy = typeid(*imprint) == typeid(JXFolivoProxyImageImprint)
                                    ? static_cast<const JXFolivoProxyImageImprint *>(imprint.get())
                                    : nullptr;
            if (auto made = proxy ? proxy->imageImprint() : imprint->copy())
                moved.push_back(std::move(made));
        }
    KVUndoManager &undo = undoManager();
    if (!copy) {
        undo.beginUndoGrouping();
        deleteItems(selection);
    }
    for (const auto &imprint : moved) {
        imprint->transform(edit);
        imprint->fixTransform();
    }
    flipStartingPageInViewTo(pageNo);
    addRemoveItems({moved, {}, pageNo, std::nullopt, copy});
    if (!copy)
        undo.endUndoGrouping();
}
