#pragma once
// The viewport of the document's scroll view. The document view is a virtual canvas: its
// frame (the framing at the zoom, `documentSize`, in device-independent pixels) can be far
// larger than any widget may be (3,000 pages at 8.0 are some 19 million pixels tall), so no
// widget takes that size. The document view is a child that always fills this viewport, and
// this clip view keeps the one number that places it: `origin`, the frame point at the
// viewport's top-left corner (y downwards, as the widget is).
//
// Centring: on an axis where the viewport is larger than the frame, the origin is negative
// and puts the frame in the middle (half the difference, rounded); where it is smaller, a
// resize moves the origin by half the change of the viewport's size, so that the frame point
// in the middle stays in the middle. Scroll points are held to 0 ... frame - viewport.
//
// The scroll bars of the enclosing QAbstractScrollArea mirror the origin on the axes that
// scroll; the horizontal bar stays when `keepHorizontalScroller` is set, since the page
// placard sits beside it.
//
// Clicks in the grey margin around a centred page land on the document view, which covers the
// whole viewport. Threads: main thread only.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;

class JXCenteringClipView : public QWidget {
    Q_OBJECT
public:
    explicit JXCenteringClipView(QWidget *parent = nullptr);

    // The scroll area whose bars mirror the origin; set by the scrolling view.
    void setScrollArea(QAbstractScrollArea *area) { m_scrollArea = area; }

    void setIgnoreCentering(bool ignore) { m_ignoreCentering = ignore; }
    bool ignoreCentering() const { return m_ignoreCentering; }
    void setKeepHorizontalScroller(bool keep);
    bool keepHorizontalScroller() const { return m_keepHorizontalScroller; }

    // The document view's frame size in pixels. Changing it keeps the origin where it is
    // (constrained); the caller scrolls afterwards where it wants.
    void setDocumentSize(QSizeF size);
    QSizeF documentSize() const { return m_documentSize; }

    // The frame point at the viewport's top-left; the visible rectangle in frame pixels.
    QPointF origin() const { return m_origin; }
    QRectF visibleRect() const { return QRectF(m_origin, QSizeF(size())); }

    // Shows or hides the bars for the frame and viewport sizes, then runs the centring pass.
    void centerDocument();
    // A scroll point held to the frame on each axis (centred where the viewport is larger).
    QPointF constrainScrollPoint(QPointF point) const;
    // Moves the origin to the constrained point and mirrors it in the bars.
    void scrollToPoint(QPointF point);
    // Scrolls the least that makes `rect` (frame pixels) visible; a rectangle larger than the
    // viewport shows its top-left part.
    void scrollRectToVisible(const QRectF &rect);

    // Called by the scrolling view when the user moved a bar.
    void scrollBarsMoved();

    // Called after every change of the origin; the document view repaints through it.
    void setOriginChanged(std::function<void()> changed) { m_originChanged = std::move(changed); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void centeringPass();
    void syncScrollBars();
    void setOrigin(QPointF origin);

    QAbstractScrollArea *m_scrollArea = nullptr;
    QSizeF m_documentSize;
    QPointF m_origin;
    QSizeF m_savedSize;
    bool m_ignoreCentering = false;
    bool m_centering = false;
    bool m_keepHorizontalScroller = false;
    bool m_syncing = false;
    std::function<void()> m_originChanged;
};
