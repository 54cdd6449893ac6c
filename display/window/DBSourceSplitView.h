#pragma once
// The document window's split: the document's scroll view on the left, the sidebar on the
// right. The sidebar is closed or at least 148 points wide (any whole width above that), starts
// 148 wide, and keeps its width when the window is resized; a double-click on the divider
// closes it and a second one reopens it at its earlier width. The divider is one point of
// light grey.
//
// Threads: main thread only. The panes are the split's Qt children.
#include "JXHorizontalSplitView.h"

class DBSourceSplitView : public JXHorizontalSplitView {
    Q_OBJECT
public:
    static constexpr int kSidebarMinimumWidth = 148;

    explicit DBSourceSplitView(QWidget *parent = nullptr);

    // The sidebar's rule: closed, or 148 points plus whole points.
    void setConstraintOneDefault();
    void drawDividerInRect(QPainter &painter, const QRect &rect, QSplitterHandle *handle) override;

protected:
    void layOutPanesAtStart() override;
};
