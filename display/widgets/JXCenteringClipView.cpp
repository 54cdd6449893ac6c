#include "JXCenteringClipView.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {
// The scroll views' line scroll, in pixels.
constexpr int kLineScroll = 14;

double constrainAxis(double point, double frame, double clip)
{
    if (clip > frame)
        return std::round((frame - clip) / 2);
    return std::round(std::max(0.0, std::min(point, frame - clip)));
}
} // namespace

JXCenteringClipView::JXCenteringClipView(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    m_savedSize = QSizeF(size());
}

void JXCenteringClipView::setKeepHorizontalScroller(bool keep)
{
    m_keepHorizontalScroller = keep;
    centerDocument();
}

void JXCenteringClipView::setDocumentSize(QSizeF size)
{
    if (size == m_documentSize)
        return;
    m_documentSize = size;
    centerDocument();
}

QPointF JXCenteringClipView::constrainScrollPoint(QPointF point) const
{
    const QSizeF clip(size());
    return QPointF(constrainAxis(point.x(), m_documentSize.width(), clip.width()),
                   constrainAxis(point.y(), m_documentSize.height(), clip.height()));
}

void JXCenteringClipView::centerDocument()
{
    if (m_centering)
        return;
    m_centering = true;
    if (m_scrollArea) {
        // The bars change the viewport's size, which may change what each bar needs: decide
        // from the size without bars first, so that the answer does not flip back and forth.
        const QSize full = m_scrollArea->maximumViewportSize();
        const bool vertical = full.height() < m_documentSize.height();
        const int verticalWidth = vertical ? m_scrollArea->verticalScrollBar()->sizeHint().width() : 0;
        const bool horizontal = m_keepHorizontalScroller || full.width() - verticalWidth < m_documentSize.width();
        m_scrollArea->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        m_scrollArea->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
    centeringPass();
    m_centering = false;
}

void JXCenteringClipView::centeringPass()
{
    // The document view always covers the viewport, whatever size the bars left it.
    for (QObject *child : children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && widget->geometry() != rect())
            widget->setGeometry(rect());
    const QSizeF clip(size());
    if (!m_ignoreCentering) {
        QPointF origin = m_origin;
        // Where the frame is the larger, half the growth of the viewport goes to each side, so
        // the frame point in the middle stays in the middle.
        if (clip.width() <= m_documentSize.width())
            origin.rx() -= float(clip.width() - m_savedSize.width()) / 2;
        if (clip.height() <= m_documentSize.height())
            origin.ry() -= float(clip.height() - m_savedSize.height()) / 2;
        setOrigin(constrainScrollPoint(origin));
    } else {
        syncScrollBars();
    }
    m_savedSize = clip;
}

void JXCenteringClipView::scrollToPoint(QPointF point) { setOrigin(constrainScrollPoint(point)); }

void JXCenteringClipView::scrollRectToVisible(const QRectF &rect)
{
    const QRectF visible = visibleRect();
    QPointF origin = m_origin;
    auto axis = [](double low, double high, double visibleLow, double visibleHigh) {
        if (high - low > visibleHigh - visibleLow || low < visibleLow)
            return low - visibleLow;
        if (high > visibleHigh)
            return high - visibleHigh;
        return 0.0;
    };
    origin.rx() += axis(rect.left(), rect.right(), visible.left(), visible.right());
    origin.ry() += axis(rect.top(), rect.bottom(), visible.top(), visible.bottom());
    scrollToPoint(origin);
}

void JXCenteringClipView::setOrigin(QPointF origin)
{
    const bool moved = origin != m_origin;
    m_origin = origin;
    syncScrollBars();
    if (moved && m_originChanged)
        m_originChanged();
}

namespace {
// A scroll bar counts in int. A canvas that scrolls further (a page hundreds of millions of
// points tall at a large zoom) is mapped onto this many steps, so its whole length stays
// reachable; below it a step is a pixel.
constexpr double kMaxBarRange = 1 << 30;

// Canvas pixels per bar step.
double barScale(double frame, double clipSize)
{
    const double scroll = frame - clipSize;
    return scroll > kMaxBarRange ? scroll / kMaxBarRange : 1.0;
}
}

void JXCenteringClipView::syncScrollBars()
{
    if (!m_scrollArea)
        return;
    m_syncing = true;
    const QSizeF clip(size());
    auto sync = [](QScrollBar *bar, double frame, double clipSize, double origin) {
        const double scale = barScale(frame, clipSize);
        const int range = clipSize < frame ? int(std::ceil((frame - clipSize) / scale)) : 0;
        bar->setRange(0, range);
        bar->setPageStep(std::max(1, int(clipSize / scale)));
        bar->setSingleStep(std::max(1, int(kLineScroll / scale)));
        bar->setValue(range > 0 ? int(std::clamp(std::lround(origin / scale), 0L, long(range))) : 0);
    };
    sync(m_scrollArea->horizontalScrollBar(), m_documentSize.width(), clip.width(), m_origin.x());
    sync(m_scrollArea->verticalScrollBar(), m_documentSize.height(), clip.height(), m_origin.y());
    m_syncing = false;
}

void JXCenteringClipView::scrollBarsMoved()
{
    if (m_syncing || !m_scrollArea)
        return;
    const QSizeF clip(size());
    QPointF origin = m_origin;
    if (clip.width() < m_documentSize.width())
        origin.setX(m_scrollArea->horizontalScrollBar()->value() * barScale(m_documentSize.width(), clip.width()));
    if (clip.height() < m_documentSize.height())
        origin.setY(m_scrollArea->verticalScrollBar()->value() * barScale(m_documentSize.height(), clip.height()));
    setOrigin(constrainScrollPoint(origin));
}

void JXCenteringClipView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    centerDocument();
}

void JXCenteringClipView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.95f, 0.95f, 0.95f));
}
