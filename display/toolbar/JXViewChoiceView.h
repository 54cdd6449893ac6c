#pragma once
// The toolbar's view-mode control: a pop-up (JXPopUpButton) choosing between the document
// view's two layouts, single page (item tag 1) and facing pages (tag 2), showing the chosen one
// on its face; it follows the view when the layout changes elsewhere.
//
// Items: pictures and tool tips from the two cells (tags 0 and 1) of the prior view choices
// strip when one is given (setPriorViewChoices), else pictures of our own; titles from the first
// two items of the submenu of the window's menu-bar item tagged 63 when there is one (looked up
// as the menu opens), else "Single Page" and "Facing Pages".
//
// buttonPressed(): the item is chosen (checked, its picture on the face) and the action is asked
// of the window: the focused widget and its parents, then the window, then the window's document
// view, the first that has an invokable method of that name, "name()" or "name(QAction*)".
// currentFunction() is the view mode that goes with the chosen item (0 single, 1 facing).
//
// viewStateChangeNotification(): the userInfo of a "toolbarPageDocView" post. Without
// "viewState" nothing; with it, the item of that mode is pressed (performing the action again),
// unless the userInfo holds "menuStateOnly" and not "menuState"; in every case the control is
// redrawn. A value other than 0 or 1 presses nothing.
//
// Ownership: the items are the control's; the window and the strip are not. Threads: main thread
// only.
#include "JXPopUpButton.h"

#include <QPointer>

class JXFunctionButtonView;

class JXViewChoiceView : public JXPopUpButton {
    Q_OBJECT
public:
    static constexpr int kMenuTag = 63;

    explicit JXViewChoiceView(QWidget *parent = nullptr);
    ~JXViewChoiceView() override;

    // A control with the same choice, action and window.
    JXViewChoiceView *clone(QWidget *parent = nullptr) const;

    // Takes the pictures and tool tips of `strip`'s cells tagged 0 and 1 (none given: our own).
    void setPriorViewChoices(const JXFunctionButtonView *strip);
    void setWindow(QWidget *window) { m_localWindow = window; }
    QWidget *localWindow() const { return m_localWindow; }
    void setAction(const QByteArray &action) { m_action = action; }
    QByteArray action() const { return m_action; }

    void buttonPressed(QAction *item);
    int currentFunction() const;
    void viewStateChangeNotification(const QVariantMap &userInfo);

    QAction *selectedItem() const override;
    // Times the control was redrawn on a notification's request, for tests.
    int redisplayCount() const { return m_redisplays; }

private:
    void awakeFromNib();
    void takeMenuTitles();
    bool performAction(QAction *item);

    QPointer<QWidget> m_localWindow;
    QByteArray m_action;
    int m_selectedTag = 1;
    int m_redisplays = 0;
};
