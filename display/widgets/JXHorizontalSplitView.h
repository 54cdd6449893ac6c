#pragma once
// Two panes side by side with optional size rules: a QSplitter whose divider (its own handle)
// stops only where JXHorizontalSplitRules allows, which collapses and restores a pane on a
// double-click of the divider, and whose right pane keeps its width when the split is resized
// (stretch factors 1 and 0), so a sidebar stays as wide as the user left it.
//
// Panes: pane 0 (leftView) and pane 1 (rightView), the first two widgets added; a split with
// fewer has nothing to collapse and ignores those calls. Pane widths are whole pixels; a pane of
// width 0 is collapsed (still a child, not hidden). Qt never collapses a pane on its own: only
// the calls below do, and a pane may be dragged to any width the rules allow, down to 0.
//
// Remembered widths: collapsing, pressing on the divider and the end of a resize burst record
// both panes' widths (lastLHSWidth, lastRHSWidth), which uncollapsing restores. A burst of
// resizes (the window being dragged larger or smaller) counts as one live resize: the pane with
// a width rule gets back the width it had before the burst once it is over, even if the window
// was narrower than the pane meanwhile.
//
// Notifications: posts "JXHorizontalSplitResized" (object: this split view) through the default
// centre after every change of the pane widths: a divider drag, a resize, a collapse or an
// uncollapse.
//
// Threads: main thread only. The panes are the split's Qt children.
#include "JXHorizontalSplitRules.h"

#include <QSplitter>
#include <QSplitterHandle>
#include <QTimer>

class QPainter;

class JXHorizontalSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit JXHorizontalSplitView(QWidget *parent = nullptr);
    ~JXHorizontalSplitView() override;

    static QString splitResizedNotification(); // "JXHorizontalSplitResized"

    // ---- Settings ------------------------------------------------------------------------------
    const JXHorizontalSplitRules &rules() const { return m_rules; }
    // A divider double-click collapses the left pane (true) or the right pane (false, the default).
    bool collapseToLeft() const { return m_collapseToLeft; }
    void setCollapseToLeft(bool left) { m_collapseToLeft = left; }
    void setMaxLeftRightProportion(double proportion) { m_rules.maxLeftRightProportion = proportion; }
    void setConstraintZero(double width, double multiple = 0);
    void setConstraintOne(double width, double multiple = 0);
    double constraintZero() const { return m_rules.constraintZero; }
    double constraintOne() const { return m_rules.constraintOne; }
    double constraintMultiple() const { return m_rules.constraintMultiple; }
    // Kept for the window's layout; nothing here depends on them.
    double initialLeftWidth() const { return m_initialLeftWidth; }
    void setInitialLeftWidth(double width) { m_initialLeftWidth = width; }
    double lowerBackgroundAreaHeight() const { return m_lowerBackgroundAreaHeight; }
    int coverSlider() const { return m_coverSlider; }
    void setCoverSlider(int height) { m_coverSlider = height; }

    // ---- Panes ---------------------------------------------------------------------------------
    QWidget *leftView() const { return widget(0); }
    QWidget *rightView() const { return widget(1); }
    // Replaces pane 0 by `view`, which takes the old pane's width; the old pane is deleted.
    void setLeftView(QWidget *view);
    bool leftViewVisible() const { return paneWidth(0) > 0; }
    bool rightViewVisible() const { return paneWidth(1) > 0; }
    int paneWidth(int pane) const;
    // Gives pane 0 `leftWidth` (held to 0 ... the width less the divider) and pane 1 the rest.
    void setLeftWidth(int leftWidth);

    // ---- Divider -------------------------------------------------------------------------------
    // 0 while locked to the right, else the divider's own thickness.
    int dividerThickness() const { return m_lockedRightView ? 0 : m_dividerThickness; }
    void setDividerThickness(int thickness);
    bool lockedRightView() const { return m_lockedRightView; }
    int lastLHSWidth() const { return m_lastLHSWidth; }
    int lastRHSWidth() const { return m_lastRHSWidth; }
    // Double-clicks on the divider; -1 right after one reopened a pane.
    int dividerClickCount() const { return m_dividerClickCount; }

    // The divider at `dividerIndex` (0) dragged to `proposed`: where it stops (see the rules).
    virtual double constrainSplitPosition(double proposed, int dividerIndex) const;
    // Moves the divider as a drag to `proposed` would (the rules apply).
    void dragDividerTo(int proposed);
    // Records both pane widths, as a press on the divider does before it is dragged.
    void recordPaneWidths();
    // A double-click on the divider: collapses the pane on the collapsing side, or reopens it.
    void dividerDoubleClicked();

    // ---- Collapsing ----------------------------------------------------------------------------
    void collapseLHS();
    void uncollapseLHS();
    void collapseRHS();
    void uncollapseRHS();
    // Collapses the left pane behind a divider of thickness 0; only uncollapseLHS undoes it.
    void lockSplitToRight();

    // ---- Live resize ---------------------------------------------------------------------------
    // Bracket a burst of resizes; resizeEvent calls them (the end a moment after the last
    // resize). Public so that a window that knows better may call them itself.
    void viewWillStartLiveResize();
    void viewDidEndLiveResize();
    bool inLiveResize() const { return m_inLiveResize; }
    static constexpr int kLiveResizeEndMs = 250;

    // Draws the divider into `rect` (the handle's own coordinates); the default is the style's.
    virtual void drawDividerInRect(QPainter &painter, const QRect &rect, QSplitterHandle *handle);

protected:
    QSplitterHandle *createHandle() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Called once, when the split is first shown (it has its real size then): where a subclass
    // places its divider at the start.
    virtual void layOutPanesAtStart() { }

    // Pane widths applied at once; posts the resized notification.
    void applyWidths(int left, int right);
    void postResized();
    int splitWidth() const { return contentsRect().width(); }

private:
    // Panes take any width down to 0 (their own minimum sizes would stop the rules), and only
    // the left one grows and shrinks with the split.
    void adoptPanes();

    JXHorizontalSplitRules m_rules;
    int m_lastLHSWidth = 0;
    int m_lastRHSWidth = 0;
    int m_dividerClickCount = 0;
    bool m_lockedRightView = false;
    bool m_collapseToLeft = false;
    bool m_fixLeftAfterResize = false;
    double m_leftWidthAfterResize = 0;
    bool m_fixRightAfterResize = false;
    double m_rightWidthAfterResize = 0;
    double m_initialLeftWidth = -1;
    double m_lowerBackgroundAreaHeight = 26;
    int m_coverSlider = 26;
    int m_dividerThickness = 0;
    bool m_inLiveResize = false;
    bool m_laidOut = false;
    bool m_holdPosts = false;
    QTimer m_liveResizeEnd;
};
