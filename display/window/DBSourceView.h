#pragma once
// The sidebar pane of the document window (tag 112): its content (the page thumbnails) above a
// bottom bar whose resize thumb at the left end lets the user drag the split from inside the
// sidebar, and an accessory (the thumbnails' zoom slider) in the bar right of its grooves.
//
// The bar is drawn, not loaded: a light gradient 23 pixels high along the bottom, the thumb (a
// grip, 17 x 23 at the bottom left) and two grooves at x 30 and 62. Over the thumb the cursor
// is the left-right resize cursor. A drag that starts on the thumb moves the divider through
// the split's rules, held to the split's width; a double-click anywhere in the view closes the
// sidebar (the split's collapseRHS). Outside a JXHorizontalSplitView the thumb moves nothing.
//
// Threads: main thread only.
#include <QPoint>
#include <QPointer>
#include <QWidget>

class JXHorizontalSplitView;

class DBSourceView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTag = 112;
    static constexpr int kThumbWidth = 17;
    static constexpr int kThumbHeight = 23;
    static constexpr int kBarHeight = 23;
    static constexpr int kGrooveHeight = 22;

    explicit DBSourceView(QWidget *parent = nullptr);

    int tag() const { return kTag; }
    // The thumb's rectangle in the view's coordinates (y down: the bottom left corner).
    QRect thumbRect() const;
    // A groove at `x`, standing on the bottom edge of `height`.
    static void drawGrooveAt(QPainter &painter, int x, int height);
    // Not owned beyond Qt's parenthood: both become children of this view. Either may be null.
    void setContent(QWidget *content, QWidget *barAccessory);
    QWidget *content() const { return m_content; }
    QWidget *barAccessory() const { return m_barAccessory; }
    // Where the content and the accessory go for the view's present size.
    QRect contentRect() const;
    QRect barAccessoryRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    JXHorizontalSplitView *splitView() const;
    void drawThumb(QPainter &painter, const QRect &rect) const;

    void placeChildren();

    QPointer<QWidget> m_content;
    QPointer<QWidget> m_barAccessory;
    bool m_dragging = false;
    int m_startX = 0;
    int m_startWidth = 0;
};
