/*
 * Places two child widgets around a painted bottom bar and turns drags on the bar's thumb into
 * divider moves of the parent split. A press stores the pointer's x and the left pane's width,
 * each move works out a new width from that pair and passes it through the split's constraint, and
 * the release ends the drag. Setting the content and resizing both end in placeChildren, so the
 * children follow the view's size.
 */
#include "DBSourceView.h"

#include "JXHorizontalSplitView.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
QColor grey(double white) { return QColor::fromRgbF(float(white), float(white), float(white)); }
const QColor kLightGrey = grey(2.0 / 3);
} // namespace

DBSourceView::DBSourceView(QWidget *parent) : QWidget(parent)
{
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // on hovering over the thumb.
    setMouseTracking(true);
    setAutoFillBackground(true);
}

// Looked up at each use, and only the direct parent counts; anything else gives null.
JXHorizontalSplitView *DBSourceView::splitView() const { return qobject_cast<JXHorizontalSplitView *>(parentWidget()); }

void DBSourceView::setContent(QWidget *content, QWidget *barAccessory)
{
    m_content = content;
    m_barAccessory = barAccessory;
    // A child already in this view is left alone, because setParent hides the widget it moves.
    for (QWidget *child : {content, barAccessory})
        if (child && child->parentWidget() != this)
            child->setParent(this);
    placeChildren();
}

QRect DBSourceView::contentRect() const { return QRect(0, 0, width(), std::max(0, height() - kBarHeight)); }

QRect DBSourceView::barAccessoryRect() const
{
    // Right of the second groove (x 62, 3 wide), with a margin on either side.
    const int left = 62 + 3 + 6;
    // In a view 200 x 300 this is x 71, y 279, 123 wide and 19 high; a view too narrow gives width
    // 0.
    return QRect(left, height() - kBarHeight + 2, std::max(0, width() - left - 6), kBarHeight - 4);
}

void DBSourceView::placeChildren()
{
    if (m_content)
        m_content->setGeometry(contentRect());
    if (m_barAccessory)
        m_barAccessory->setGeometry(barAccessoryRect());
}

void DBSourceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

QRect DBSourceView::thumbRect() const { return QRect(0, height() - kThumbHeight, kThumbWidth, kThumbHeight); }

void DBSourceView::drawGrooveAt(QPainter &painter, int x, int height)
{
    // One pixel shorter than the bar, so the line along the bar's top stays whole.
    const int top = height - kGrooveHeight;
    painter.fillRect(QRect(x, top, 3, kGrooveHeight), grey(0.95));
    painter.fillRect(QRect(x + 1, top, 1, kGrooveHeight), kLightGrey);
}

void DBSourceView::drawThumb(QPainter &painter, const QRect &rect) const
{
    // Three ridges, each a dark line with a light one beside it, and an edge on the right.
    const int top = rect.top() + 7;
    const int bottom = rect.bottom() - 6;
    for (int i = 0; i < 3; ++i) {
        // The dark lines fall at x 5, 8 and 11 from the thumb's left, the light ones at 6, 9 and
        // 12.
        const int x = rect.left() + 5 + 3 * i;
        painter.fillRect(QRect(x, top, 1, bottom - top + 1), grey(0.5));
        painter.fillRect(QRect(x + 1, top, 1, bottom - top + 1), grey(0.98));
    }
    painter.fillRect(QRect(rect.right(), rect.top() + 1, 1, rect.height() - 1), kLightGrey);
}

void DBSourceView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect bar(0, height() - kBarHeight, width(), kBarHeight);
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    gradient.setColorAt(0, grey(0.97));
    gradient.setColorAt(1, grey(0.86));
    painter.fillRect(bar, gradient);
    painter.fillRect(QRect(bar.left(), bar.top(), bar.width(), 1), kLightGrey);
    drawThumb(painter, thumbRect());
    drawGrooveAt(painter, 30, height());
    drawGrooveAt(painter, 62, height());
}

void DBSourceView::mousePressEvent(QMouseEvent *event)
{
    JXHorizontalSplitView *split = splitView();
    if (event->button() != Qt::LeftButton || !split || !thumbRect().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Measured in the split's coordinates: this view moves with the divider, so its own x would
    // shift under the pointer during the drag.
    m_startX = int(std::lround(mapTo(split, event->position()).x()));
    m_startWidth = split->paneWidth(0);
    event->accept();
}

void DBSourceView::mouseMoveEvent(QMouseEvent *event)
{
    const bool overThumb = thumbRect().contains(event->position().toPoint());
    if (m_dragging || overThumb)
        setCursor(Qt::SplitHCursor);
    else
        unsetCursor();
    JXHorizontalSplitView *split = splitView();
    if (!m_dragging || !split || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const int x = int(std::lround(mapTo(split, event->position()).x()));
    // Worked out from the start of the drag, so rounding and constraints do not add up over the
    // moves. Started at width 751 and x 760, a pointer at 740 proposes 751 - 20 = 731.
    const double proposed = m_startWidth - (m_startX - x);
    const int left = int(std::lround(split->constrainSplitPosition(proposed, 0)));
    // The inner max keeps the upper bound from falling below 0, as std::clamp requires.
    split->setLeftWidth(std::clamp(left, 0, std::max(0, split->contentsRect().width())));
    event->accept();
}

void DBSourceView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void DBSourceView::mouseDoubleClickEvent(QMouseEvent *event)
{
    JXHorizontalSplitView *split = splitView();
    if (event->button() != Qt::LeftButton || !split) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Qt sends press, release, double-click, release; with the flag cleared, a move before the
    // last release does not drag the divider.
    m_dragging = false;
    split->collapseRHS();
    event->accept();
}
