/*
 * Turns divider drags, double-clicks and resizes into widths for two panes. Collapsing,
 * uncollapsing and setLeftWidth work out a left and a right width and hand them to applyWidths,
 * which sets them and posts the notification; a drag goes through the rules and moveSplitter
 * instead, and posts by way of splitterMoved. The recorded widths tie a collapse to the uncollapse
 * after it, so they have to be taken while both panes are open and before a width changes. A
 * resize burst runs from resizeEvent through a restarted timer to viewDidEndLiveResize, which
 * settles the pane that has a width rule.
 */
#include "JXHorizontalSplitView.h"

#include "JXHorizontalSplitHandle.h"

#include "KVNotificationCenter.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

JXHorizontalSplitView::JXHorizontalSplitView(QWidget *parent) : QSplitter(Qt::Horizontal, parent)
{
    // Only the calls of this class collapse a pane; Qt's own collapsing would bypass the rules.
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    m_dividerThickness = handleWidth();
    m_liveResizeEnd.setSingleShot(true);
    m_liveResizeEnd.setInterval(kLiveResizeEndMs);
    connect(&m_liveResizeEnd, &QTimer::timeout, this, &JXHorizontalSplitView::viewDidEndLiveResize);
    connect(this, &QSplitter::splitterMoved, this, &JXHorizontalSplitView::postResized);
}

JXHorizontalSplitView::~JXHorizontalSplitView() = default;

QString JXHorizontalSplitView::splitResizedNotification() { return QStringLiteral("JXHorizontalSplitResized"); }

QSplitterHandle *JXHorizontalSplitView::createHandle() { return new JXHorizontalSplitHandle(this); }

void JXHorizontalSplitView::setConstraintZero(double width, double multiple)
{
    // Both constraints share one multiple, so the later of the two setter calls decides it; a call
    // that leaves the argument out puts it back to 0.
    m_rules.constraintZero = width;
    m_rules.constraintMultiple = multiple;
}

void JXHorizontalSplitView::setConstraintOne(double width, double multiple)
{
    m_rules.constraintOne = width;
    m_rules.constraintMultiple = multiple;
}

void JXHorizontalSplitView::adoptPanes()
{
    for (int i = 0; i < std::min(count(), 2); ++i) {
        QWidget *pane = widget(i);
        QSizePolicy policy = pane->sizePolicy();
        // Ignored makes the splitter disregard the pane's size hints, which is what lets setSizes
        // bring it to 0 while Qt's own collapsing is off.
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        policy.setHorizontalStretch(i == 0 ? 1 : 0);
        pane->setSizePolicy(policy);
    }
}

// ---- Panes -----------------------------------------------------------------------------------

void JXHorizontalSplitView::setLeftView(QWidget *view)
{
    if (!view || count() < 1 || view == leftView())
        return;
    // Read before the swap: the new view's size hint and policy could otherwise move the divider.
    const QList<int> widths = sizes();
    QWidget *old = replaceWidget(0, view);
    adoptPanes();
    setSizes(widths);
    delete old;
}

int JXHorizontalSplitView::paneWidth(int pane) const
{
    const QWidget *view = widget(pane);
    return view ? view->width() : 0;
}

void JXHorizontalSplitView::setLeftWidth(int leftWidth)
{
    // The divider takes its share first: in a split 600 wide with a divider of 8, room is 592, so
    // a request for 700 gives the panes 592 and 0.
    const int room = std::max(0, splitWidth() - dividerThickness());
    const int left = std::clamp(leftWidth, 0, room);
    applyWidths(left, room - left);
}

void JXHorizontalSplitView::applyWidths(int left, int right)
{
    if (count() < 2)
        return;
    adoptPanes();
    setSizes({std::max(0, left), std::max(0, right)});
    // setSizes does not emit splitterMoved, so the change has to be posted here.
    postResized();
}

void JXHorizontalSplitView::postResized()
{
    if (!m_holdPosts)
        KVNotificationCenter::defaultCenter().post(splitResizedNotification(), this);
}

// ---- Divider ---------------------------------------------------------------------------------

void JXHorizontalSplitView::setDividerThickness(int thickness)
{
    m_dividerThickness = std::max(0, thickness);
    setHandleWidth(dividerThickness());
}

double JXHorizontalSplitView::constrainSplitPosition(double proposed, int dividerIndex) const
{
    return m_rules.constrainSplitPosition(proposed, dividerIndex, splitWidth(), dividerThickness());
}

void JXHorizontalSplitView::dragDividerTo(int proposed)
{
    if (count() < 2)
        return;
    adoptPanes();
    // The rules count from the left edge of the contents and moveSplitter from the edge of the
    // widget, hence the offset taken off here and added back below. The rules' divider 0 is Qt's
    // handle 1, because Qt also keeps a hidden handle before the first pane.
    const double position = constrainSplitPosition(proposed - contentsRect().x(), 0);
    const int room = std::max(0, splitWidth() - dividerThickness());
    const int left = std::clamp(int(std::lround(position)), 0, room);
    moveSplitter(left + contentsRect().x(), 1);
}

void JXHorizontalSplitView::recordPaneWidths()
{
    // A collapsed pane's 0 would leave nothing to reopen it to: the double-click that reopens a
    // pane starts with a press, and a collapse of a collapsed pane would record 0 likewise.
    if (!leftViewVisible() || !rightViewVisible())
        return;
    m_lastLHSWidth = paneWidth(0);
    m_lastRHSWidth = paneWidth(1);
}

void JXHorizontalSplitView::dividerDoubleClicked()
{
    if (count() < 2)
        return;
    // From 0, a collapsing double-click gives 1; the reopening one counts to 2 and is then set to
    // -1, so the next collapse brings it to 0.
    ++m_dividerClickCount;
    if (m_collapseToLeft) {
        if (paneWidth(0) <= 0) {
            uncollapseLHS();
            m_dividerClickCount = -1;
        } else {
            collapseLHS();
        }
    } else {
        if (paneWidth(1) <= 0) {
            uncollapseRHS();
            m_dividerClickCount = -1;
        } else {
            collapseRHS();
        }
    }
}

void JXHorizontalSplitView::drawDividerInRect(QPainter &painter, const QRect &rect, QSplitterHandle *handle)
{
    QStyleOption option;
    option.initFrom(handle);
    option.rect = rect;
    option.state |= QStyle::State_Horizontal;
    handle->style()->drawControl(QStyle::CE_Splitter, &option, &painter, handle);
}

// ---- Collapsing ------------------------------------------------------------------------------

void JXHorizontalSplitView::collapseRHS()
{
    // Recording comes first, since applyWidths overwrites the widths it reads. Panes of 400 and
    // 200 are recorded as such and become 600 and 0.
    recordPaneWidths();
    applyWidths(paneWidth(0) + paneWidth(1), 0);
}

void JXHorizontalSplitView::collapseLHS()
{
    recordPaneWidths();
    applyWidths(0, paneWidth(0) + paneWidth(1));
}

void JXHorizontalSplitView::uncollapseLHS()
{
    // The lock is lifted before room is computed, because dividerThickness() returns 0 while it
    // holds and the panes would be given the divider's space as well.
    if (m_lockedRightView) {
        m_lockedRightView = false;
        setHandleWidth(dividerThickness());
    }
    const int room = std::max(0, splitWidth() - dividerThickness());
    if (const double c0 = m_rules.constraintZero; std::isfinite(c0) && c0 > 0) {
        const int left = std::min(int(c0), room);
        applyWidths(left, room - left);
    } else if (m_lastLHSWidth > 0 || m_lastRHSWidth > 0) {
        // The recorded widths were taken at another split width: the right one is kept.
        const int right = std::min(m_lastRHSWidth, room);
        // With room 592 and 200 recorded on the right, the left pane reopens to 392.
        applyWidths(room - right, right);
    } else {
        // Nothing recorded: half each rather than a left pane left at 0.
        applyWidths(room - room / 2, room / 2);
    }
}

void JXHorizontalSplitView::uncollapseRHS()
{
    const int room = std::max(0, splitWidth() - dividerThickness());
    // The width to reopen to comes from the rules; the cap keeps the left pane from going below 0.
    const int right = std::min(m_rules.rightWidthToUncollapse(m_lastRHSWidth, splitWidth()), room);
    applyWidths(room - right, right);
}

void JXHorizontalSplitView::lockSplitToRight()
{
    // Widths are recorded before the handle shrinks, as that alone would change them. The flag
    // makes dividerThickness() return 0 but leaves m_dividerThickness untouched for uncollapseLHS
    // to bring back.
    recordPaneWidths();
    m_lockedRightView = true;
    setHandleWidth(0);
    applyWidths(0, std::max(0, splitWidth()));
}

// ---- Live resize -----------------------------------------------------------------------------

void JXHorizontalSplitView::resizeEvent(QResizeEvent *event)
{
    adoptPanes();
    // Before the first showing the size is not the user's doing.
    if (m_laidOut && !m_inLiveResize && count() >= 2 && event->oldSize().width() != event->size().width())
        viewWillStartLiveResize();
    // The base class redistributes the panes here, so the widths to restore had to be saved above.
    QSplitter::resizeEvent(event);
    if (m_inLiveResize)
        m_liveResizeEnd.start();
    postResized();
}

void JXHorizontalSplitView::showEvent(QShowEvent *event)
{
    QSplitter::showEvent(event);
    // Qt sends a widget its size before it shows it, so the panes can be placed for it now.
    if (!m_laidOut && count() >= 2) {
        m_laidOut = true;
        // A subclass may set widths several times while placing its divider; observers get a
        // single post, once the panes are in place.
        m_holdPosts = true;
        layOutPanesAtStart();
        m_holdPosts = false;
        postResized();
    }
}

void JXHorizontalSplitView::viewWillStartLiveResize()
{
    m_inLiveResize = true;
    // At most one pane is remembered. The right one wins if it is the collapsing side and has a
    // constraint; with no matching rule the burst ends without widths being set.
    if (!m_collapseToLeft && m_rules.constraintOne > 0) {
        m_fixRightAfterResize = true;
        m_rightWidthAfterResize = paneWidth(1);
    } else if (m_rules.constraintZero > 0) {
        m_fixLeftAfterResize = true;
        m_leftWidthAfterResize = paneWidth(0);
    }
}

void JXHorizontalSplitView::viewDidEndLiveResize()
{
    // A window may end the burst itself while the timer is still running; stopping it prevents a
    // second end.
    m_liveResizeEnd.stop();
    m_inLiveResize = false;
    const int room = std::max(0, splitWidth() - dividerThickness());
    if (m_fixRightAfterResize) {
        m_fixRightAfterResize = false;
        // A window narrower than the pane had been leaves the left pane closed, not negative.
        const int right = std::min(int(m_rightWidthAfterResize), room);
        applyWidths(room - right, right);
    } else if (m_fixLeftAfterResize) {
        m_fixLeftAfterResize = false;
        // The left pane returns to its old width only if it grew: from 200 to 320 it goes back to
        // 200, but from 200 to 150 it stays at 150.
        m_leftWidthAfterResize = std::min(m_leftWidthAfterResize, double(paneWidth(0)));
        const int left = std::min(int(m_leftWidthAfterResize), room);
        applyWidths(left, room - left);
    }
    // Read after the widths are settled. With a pane closed, the earlier record stays for
    // uncollapsing.
    if (leftViewVisible() && rightViewVisible()) {
        m_lastLHSWidth = paneWidth(0);
        m_lastRHSWidth = paneWidth(1);
    }
}
