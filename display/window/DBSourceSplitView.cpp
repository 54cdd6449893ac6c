/*
 * Gives the inherited split its divider, collapse side and width constraint, then places the
 * divider for the first layout.
 */
#include "DBSourceSplitView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

DBSourceSplitView::DBSourceSplitView(QWidget *parent) : JXHorizontalSplitView(parent)
{
    setDividerThickness(1);
    setCollapseToLeft(false);
    setConstraintOneDefault();
}

void DBSourceSplitView::setConstraintOneDefault() { setConstraintOne(kSidebarMinimumWidth, 1); }

void DBSourceSplitView::drawDividerInRect(QPainter &painter, const QRect &rect, QSplitterHandle *)
{
    painter.fillRect(rect, QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3));
}

void DBSourceSplitView::layOutPanesAtStart()
{
    // A split 900 wide proposes 900 - 148 - 1 = 751 for the left pane; a very narrow one proposes
    // a negative width, hence the floor of 0.
    const double proposed = splitWidth() - kSidebarMinimumWidth - dividerThickness();
    setLeftWidth(std::max(0, int(std::lround(constrainSplitPosition(proposed, 0)))));
}
