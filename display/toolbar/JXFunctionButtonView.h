#pragma once
// A strip of function buttons in the document window's toolbar: one row (JXMatrix) of cells,
// the tools strip's being cell 0 (the selection tools 1-5), 2 (text and annotations 20-24),
// 3 (scribble 98, polygon 99, the built-in shapes 100 + n) and 4 (form fields 10-15), each a
// menu cell whose picture is its chosen variant's. Its tag is always 100.
//
// As the document view's JXToolStrip: the active cell is the tool group, the cell's chosen item
// the tool. A click on a cell chooses its tool (unlocked), a double click chooses and locks it,
// and with the setting "keepToolsSelected" true every click locks. Pressing another cell and
// holding it 0.25 s opens its menu, so press, hold, drag and release picks a variant; a press
// on the active cell opens its menu at once, and the second press of a double click does not.
// When the active cell changes, or a variant is picked, the strip sends its action (the view's
// toolbarTools()); it sends nothing when the cell pressed was already active.
//
// Qt gives no click count: a press counts 1 and a MouseButtonDblClick 2, kept for the release
// that follows. XCB's press, release, DblClick, release and QTest::mouseDClick's lone DblClick
// (then a release) both lock.
//
// The strip follows "toolbarTools" posts from its toolbar (setToolbar()) as JXToolStrip says:
// a menu command that chooses a tool shows in the strip and the view hears the change before the
// post returns. The rules (what is on, locked, sent) are JXFunctionButtonRules'.
//
// Ownership: the matrix and cells are the strip's children; the action is called, never
// owned. Threads: main thread only.
#include "JXFunctionButtonRules.h"
#include "JXToolStrip.h"
#include "KVNotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class JXFunctionButtonCell;
class JXFunctionButtonMenuCell;
class JXFunctionButtonView;
class QMenu;

class JXMatrix : public QWidget {
    Q_OBJECT
public:
    explicit JXMatrix(JXFunctionButtonView *strip);

    // The cell under `point` (matrix pixels), -1 for none.
    int cellAt(QPoint point) const;
    QRect cellFrame(int index) const;
    QSize sizeHint() const override;
    QPoint lastLocation() const { return m_lastLocation; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void press(QMouseEvent *event, int clickCount);

    JXFunctionButtonView *m_strip;
    QPoint m_lastLocation;
    // The click count of the press under way: 1 for a press, 2 for a double click.
    int m_clickCount = 0;
};

class JXFunctionButtonView : public QWidget, public JXToolStrip {
    Q_OBJECT
public:
    static constexpr int kTag = 100;
    static constexpr int kCellWidth = 40;
    static constexpr int kCellHeight = 30;

    explicit JXFunctionButtonView(QWidget *parent = nullptr);
    ~JXFunctionButtonView() override;

    // The tools strip: its four menu cells with their variants, not yet awake.
    static JXFunctionButtonView *makeToolsStrip(QWidget *parent = nullptr);

    int tag() const { return kTag; }
    void addCell(JXFunctionButtonCell *cell);
    JXMatrix *matrix() const { return m_matrix; }
    const JXFunctionButtonRules &rules() const { return m_rules; }
    int cellCount() const { return int(m_cells.size()); }
    // Takes the cell tagged `tag` out of the strip (its menu closes unchosen) and redraws; the
    // cells right of it close up. Removing the active cell leaves none active and sends nothing.
    // An unknown tag changes nothing.
    void removeButtonWithTag(int tag);
    JXFunctionButtonCell *cellAt(int index) const;
    JXFunctionButtonCell *cellWithTag(int tag) const;

    // JXToolStrip.
    int currentFunction() const override { return m_rules.currentFunction(); }
    int selectedItemTag(int group) const override { return m_rules.selectedItemTag(group); }
    bool isLocked() const override { return m_rules.isLocked(); }
    const void *toolbar() const override { return m_toolbar; }
    void choose(int group, int item) override;

    // Follows "toolbarTools" posts from `sender` from now on (none when null).
    void setToolbar(const void *sender);
    // Called when the active cell changes or a variant is picked.
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    void setAllowsLocking(bool allows, int fromTag = 0);
    // Activates cell 0 and marks every cell present, as a strip does when its window is made.
    void awake();
    bool isStartingUp() const { return m_startingUp; }

    // Selects the cell tagged `tag` and presses the strip, as a notification does.
    void activateButton(int tag);
    // Answers a "toolbarTools" post's userInfo.
    void viewStateChange(const QVariantMap &userInfo);
    // The menu of a cell open now, or null.
    QMenu *openMenu() const;
    int menuCellIndex() const { return m_menuCell; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class JXMatrix;
    // The cell's index now (cells move when one is removed), -1 once it is gone.
    int indexOfCell(const JXFunctionButtonCell *cell) const;
    JXFunctionButtonRules::Event mouseUpEvent(int clickCount) const;
    JXFunctionButtonRules::Event otherEvent() const;
    // Carries out a tracking step: hold timers, menus, the action.
    void apply(const JXFunctionButtonRules::Track &track);
    void popupMenu(int index);
    void menuItemChosen(int index, QAction *item);
    void syncPicture(int index);
    void send();
    double opacity() const;

    JXFunctionButtonRules m_rules;
    std::vector<JXFunctionButtonCell *> m_cells;
    JXMatrix *m_matrix = nullptr;
    std::function<void()> m_action;
    const void *m_toolbar = nullptr;
    KVObservation m_observation;
    bool m_startingUp = true;
    int m_menuCell = -1;
    QPointer<QMenu> m_openMenu;

    friend class JXFunctionButtonViewTest;
};
