#pragma once
// The divider of a JXHorizontalSplitView: a drag moves it through the split view's rules (not
// Qt's own minimum sizes), a press records the pane widths first, and a double-click collapses
// or reopens a pane. Drawn by the split view's drawDividerInRect.
//
// Threads: main thread only. Owned by its split view.
#include <QSplitterHandle>

class JXHorizontalSplitView;

class JXHorizontalSplitHandle : public QSplitterHandle {
    Q_OBJECT
public:
    explicit JXHorizontalSplitHandle(JXHorizontalSplitView *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    JXHorizontalSplitView *view() const;

    int m_mouseOffset = 0;
    bool m_pressed = false;
};
