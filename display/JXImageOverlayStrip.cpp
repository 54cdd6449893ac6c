/*
 * Lays a white strip over a scroll view and keeps it in place by filtering events. showFor
 * installs filters on the scroll view and the document view, and eventFilter answers their resizes
 * with a new layout. Both ways of closing go through detach, which removes the filters and forgets
 * the view, so closing twice does nothing more.
 */
#include "JXImageOverlayStrip.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

JXImageOverlayStrip::JXImageOverlayStrip(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    hide();
}

JXImageOverlayStrip::~JXImageOverlayStrip() = default;

// A scroll view of 800 by 600 with a strip 40 high and both bars 15 gives x 0, y 545, width 785.
QRect JXImageOverlayStrip::stripGeometry(QSize scrollSize, int stripHeight, int horizontalBarHeight, int verticalBarWidth)
{
    const int width = std::max(0, scrollSize.width() - std::max(0, verticalBarWidth));
    const int y = std::max(0, scrollSize.height() - stripHeight - std::max(0, horizontalBarHeight));
    return QRect(0, y, width, stripHeight);
}

void JXImageOverlayStrip::showFor(JXFolivoDocDisplay *view)
{
    JXFolivoDocScrollingView *scroll = view ? view->scrollView() : nullptr;
    if (!scroll)
        return;
    // Drops the filters on the former views before they are replaced.
    if (m_scrollView && m_scrollView != scroll)
        detach();
    m_docDisplay = view;
    m_scrollView = scroll;
    if (parentWidget() != scroll)
        setParent(scroll);
    resizedParent();
    scroll->installEventFilter(this);
    view->installEventFilter(this);
    // Needed even for a strip that was visible, since setParent() hides a widget.
    show();
    raise();
}

void JXImageOverlayStrip::resizedParent()
{
    if (!m_scrollView)
        return;
    const QScrollBar *horizontal = m_scrollView->horizontalScrollBar();
    const QScrollBar *vertical = m_scrollView->verticalScrollBar();
    const int verticalWidth = vertical->isVisibleTo(m_scrollView) ? vertical->sizeHint().width() : 0;
    const int height = std::max(sizeHint().height(), minimumSizeHint().height());
    setGeometry(stripGeometry(m_scrollView->size(), height, horizontal->sizeHint().height(), verticalWidth));
}

bool JXImageOverlayStrip::isActive() const { return parentWidget() && !isHidden() && m_docDisplay; }

JXFolivoDocDisplay *JXImageOverlayStrip::detach()
{
    if (m_scrollView)
        m_scrollView->removeEventFilter(this);
    JXFolivoDocDisplay *view = m_docDisplay;
    if (view)
        view->removeEventFilter(this);
    hide();
    m_docDisplay = nullptr;
    return view;
}

void JXImageOverlayStrip::cancel()
{
    JXFolivoDocDisplay *view = detach();
    if (!view)
        return;
    // isActive() is already false here, so a cancelIfActive() set off by the tool change ends at
    // once.
    view->setPaletteItemSelects();
    view->update();
    view->setFocus(Qt::OtherFocusReason);
}

void JXImageOverlayStrip::cancelIfActive()
{
    if (isActive())
        cancel();
}

void JXImageOverlayStrip::closeAfterApplying(bool focusView)
{
    JXFolivoDocDisplay *view = detach();
    if (!view)
        return;
    view->setPaletteItemSelects();
    view->update();
    if (focusView)
        view->setFocus(Qt::OtherFocusReason);
}

bool JXImageOverlayStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && (watched == m_scrollView || watched == m_docDisplay))
        resizedParent();
    // The resize is only observed, and the event still reaches the watched widget.
    return QWidget::eventFilter(watched, event);
}

void JXImageOverlayStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
