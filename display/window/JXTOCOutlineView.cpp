/*
 * Sets up a single-selection tree and takes over two of its event paths. Key presses are either
 * turned into a removal request or passed on to QTreeView, depending on whether a title editor is
 * open. A drag runs from the selected rows through the model's mimeData() into a QDrag that blocks
 * until the drop, and only then is the outline model told that the drag is over.
 */
#include "JXTOCOutlineView.h"

#include "JXFolivoOutlineModel.h"

#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

JXTOCOutlineView::JXTOCOutlineView(QWidget *parent) : QTreeView(parent)
{
    setObjectName(QStringLiteral("tocOutline"));
    setHeaderHidden(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setUniformRowHeights(true);
}

void JXTOCOutlineView::keyPressEvent(QKeyEvent *event)
{
    // In the editing state both keys go on to QTreeView, so deleting a character of a title does
    // not ask for the entry's removal.
    if (state() != QAbstractItemView::EditingState && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        emit removeRequested();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void JXTOCOutlineView::startDrag(Qt::DropActions)
{
    const QModelIndexList indexes = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (indexes.isEmpty() || !model())
        return;
    QMimeData *data = model()->mimeData(indexes);
    // Leaving here also skips endDrag(), which is reached only after a drag has run.
    if (!data)
        return;
    // The drag takes over the mime data, and Qt disposes of the drag after exec(), so neither is
    // deleted here.
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // The dragged row's picture under the pointer.
    const QRect row = visualRect(indexes.front());
    // A row without a visible rectangle would give a null pixmap; the drag then goes ahead without
    // a picture.
    if (!row.isEmpty()) {
        QPixmap picture(row.size());
        picture.fill(Qt::transparent);
        viewport()->render(&picture, QPoint(), QRegion(row));
        drag->setPixmap(picture);
        // Both points are in viewport coordinates: a pointer at (40, 65) on a row starting at (0,
        // 60) gives (40, 5), so the picture lies exactly over the row it was taken from.
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - row.topLeft());
    }
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    // A drag that ended anywhere else leaves no entries behind for a later drop to move.
    if (auto *outline = qobject_cast<JXFolivoOutlineModel *>(model()))
        outline->endDrag();
}
