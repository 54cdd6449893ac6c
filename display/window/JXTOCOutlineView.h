#pragma once
// The contents pane's tree: the document's outline (JXFolivoOutlineModel) in one column, never
// sorted, its entries renamed in place, and dragged within this tree only, where a drop moves
// them. The model decides every drop: only its own "TOC_ITEM" drags are taken (another tree's
// carries no entries of this one), never onto a dragged entry or below it, and the tree then
// shows no place for it. The drag mode is not Qt's InternalMove, which takes only drops whose
// source the window system names, and so none that a test or folivo-shot sends as the window
// system does. Backspace and Delete ask for the selected entry's removal (removeRequested);
// other keys are the tree's own.
//
// Ownership: a Qt child of the sidebar's contents pane; the model is the sidebar's.
// Threads: main thread only.
#include <QTreeView>

class JXTOCOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit JXTOCOutlineView(QWidget *parent = nullptr);
    // A title is being edited in place.
    bool isEditingTitle() const { return state() == QAbstractItemView::EditingState; }

signals:
    void removeRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The drop has moved the entries: nothing is removed at the source afterwards.
    void startDrag(Qt::DropActions supportedActions) override;
};
