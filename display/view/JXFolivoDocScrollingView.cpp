/*
 * Sets up a scroll area around a custom viewport and turns scroll bar moves and line scrolls into
 * changes of that viewport's origin. A line scroll adds a step to the current origin, holds the
 * result inside the document with limitPoint(), and hands it to the clip view. The overlay and
 * panel getters create their object on the first call and return the same one afterwards.
 */
#include "JXFolivoDocScrollingView.h"

#include "JXCenteringClipView.h"
#include "JXCropImageOverlay.h"
#include "JXDeskewImageOverlay.h"
#include "JXFolivoDocDisplay.h"
#include "JXImageSheets.h"
#include "JXPagePlacard.h"
#include "JXResampleImageOverlay.h"

#include <QEvent>

#include <algorithm>

namespace {
constexpr double kScrollLineStep = 14;
}

JXFolivoDocScrollingView::JXFolivoDocScrollingView(std::shared_ptr<JXFolivoDocument> document, QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setProperty("tag", kTag);
    m_clipView = new JXCenteringClipView;
    // The scroll area takes ownership of its viewport, which is why the clip view is created
    // without a parent.
    setViewport(m_clipView);
    m_clipView->setScrollArea(this);
    m_placard = new JXPagePlacard;
    addScrollBarWidget(m_placard, Qt::AlignLeft);
    m_clipView->setKeepHorizontalScroller(true);
    // document() reads through this object, so it can't be called before this line has run.
    m_docDisplay = new JXFolivoDocDisplay(std::move(document), this, m_clipView);
    m_docDisplay->setGeometry(m_clipView->rect());
}

JXFolivoDocScrollingView::~JXFolivoDocScrollingView() = default;

JXFolivoDocument *JXFolivoDocScrollingView::document() const { return m_docDisplay->document(); }

bool JXFolivoDocScrollingView::viewportEvent(QEvent *event)
{
    // The clip view paints its margin and re-centres on resize itself; the scroll area would
    // otherwise take these events from it.
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Paint:
        // False lets the event go on to the clip view's own handler; true would stop it here.
        return false;
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

void JXFolivoDocScrollingView::scrollContentsBy(int, int)
{
    // Never the inherited pixel scroll: it would move the document view inside the viewport.
    m_clipView->scrollBarsMoved();
}

QPointF JXFolivoDocScrollingView::limitPoint(QPointF point) const
{
    const QSizeF frame = m_clipView->documentSize();
    const QSizeF visible(m_clipView->size());
    auto axis = [](double p, double extent, double window) {
        // With a document 1000 wide in a window of 600, the range is 0 to 400, so 450 becomes 400
        // and -20 becomes 0. A document of 500 would give -100 as the upper bound; the inner max
        // raises it to 0, because std::clamp needs an upper bound no lower than the lower one.
        return std::clamp(p, 0.0, std::max(0.0, extent - window));
    };
    return QPointF(axis(point.x(), frame.width(), visible.width()), axis(point.y(), frame.height(), visible.height()));
}

void JXFolivoDocScrollingView::scrollLineBy(QPointF delta)
{
    const QPointF origin = m_clipView->origin();
    const QPointF limited = limitPoint(origin + delta);
    // At an edge the limited point equals the origin and the clip view is left alone. If the
    // furthest origin is 400, a step down from 395 stops at 400 and the next one ends here.
    if (limited == origin)
        return;
    m_clipView->scrollToPoint(limited);
}

void JXFolivoDocScrollingView::scrollLineUp() { scrollLineBy(QPointF(0, -kScrollLineStep)); }
void JXFolivoDocScrollingView::scrollLineDown() { scrollLineBy(QPointF(0, kScrollLineStep)); }
void JXFolivoDocScrollingView::scrollLineLeft() { scrollLineBy(QPointF(-kScrollLineStep, 0)); }
void JXFolivoDocScrollingView::scrollLineRight() { scrollLineBy(QPointF(kScrollLineStep, 0)); }

// ---- Crop overlay

JXCropImageOverlay *JXFolivoDocScrollingView::cropImageOverlay()
{
    if (!m_cropImageOverlay)
        m_cropImageOverlay = new JXCropImageOverlay(this);
    return m_cropImageOverlay;
}

// ---- Resample overlay

JXResampleImageOverlay *JXFolivoDocScrollingView::resampleImageOverlay()
{
    if (!m_resampleImageOverlay)
        m_resampleImageOverlay = new JXResampleImageOverlay(this);
    return m_resampleImageOverlay;
}

// ---- Deskew and adjust overlay

JXDeskewImageOverlay *JXFolivoDocScrollingView::deskewImageOverlay()
{
    if (!m_deskewImageOverlay)
        m_deskewImageOverlay = new JXDeskewImageOverlay(this);
    return m_deskewImageOverlay;
}

JXTransparencyPanel *JXFolivoDocScrollingView::transparencyPanel()
{
    // Nothing here resets this plain pointer, so the panel must not be deleted while callers can
    // still ask for it.
    if (!m_transparencyPanel)
        m_transparencyPanel = new JXTransparencyPanel(this);
    return m_transparencyPanel;
}

JXImageInfoSheet *JXFolivoDocScrollingView::imageInfoPanel()
{
    if (!m_imageInfoPanel)
        m_imageInfoPanel = new JXImageInfoSheet(this);
    return m_imageInfoPanel;
}
