#pragma once
// The Tools category of the inspector: the view with the six alignment and two distribution
// controls, and the object that keeps them in step with the selection. The controls carry tags
// 101 to 106 (align left, right, top, bottom, centres horizontally, vertically; one selected
// item or more) and 107, 108 (distribute horizontally, vertically; three or more), and send the
// document view's commands of the same names to the view the target function names.
//
// Observes "JXPDFDocChangedSelection" from any view; the count of its "selection" (0 when
// absent) enables the controls. Until the first post the controls are all off.
//
// Ownership: the view is made here and handed to the inspector, which places it; this object
// keeps a guarded pointer to it. Threads: main thread only.
#include "KVNotificationCenter.h"

#include <QObject>
#include <QPointer>

#include <functional>

class JXFolivoDocDisplay;
class QAbstractButton;
class QWidget;

class JXToolsPanel : public QObject {
    Q_OBJECT
public:
    // `target` names the document view the controls act on, or null.
    explicit JXToolsPanel(std::function<JXFolivoDocDisplay *()> target, QObject *parent = nullptr);

    QWidget *topView() const { return m_topView; }
    // The control of that tag, null for none.
    QAbstractButton *controlWithTag(int tag) const;
    void setNumberOfItemsSelected(int count);

private:
    QPointer<QWidget> m_topView;
    std::function<JXFolivoDocDisplay *()> m_target;
    KVObservation m_selectionObservation;
};
