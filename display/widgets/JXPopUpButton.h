#pragma once
// A pull-down of the document window's toolbar whose left part is a button: a QToolButton in
// MenuButtonPopup mode, 40 x 24 pixels. A press on the left 28 pixels acts as a button (it looks
// pressed, shifted by one pixel right and down, while the pointer stays in (0, 0, 28, 24), and a
// release there fires the selected item); a press further right opens the menu at once. A press
// at x 10 released at x 30 fires nothing.
//
// The menu holds the items; the face item (tag 0, never in the menu) is the picture the button
// shows. An item's tag is its data(), as the menu bar's items keep theirs.
//
// Drawing: the control's own background ("leftrightcell", drawn here) at full strength while the
// window is the active one and at half strength otherwise, then the face and the arrow.
//
// Ownership: the menu and every item, the face included, are the button's. Threads: main
// thread only.
#include <QToolButton>

class QAction;
class QMenu;

class JXPopUpButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 24;
    static constexpr int kButtonWidth = 28;

    explicit JXPopUpButton(QWidget *parent = nullptr);
    ~JXPopUpButton() override;

    QMenu *pullDownMenu() const { return m_menu; }
    QAction *faceItem() const { return m_face; }
    // The item whose data is `tag` (0 the face), or null.
    QAction *itemWithTag(int tag) const;
    static int tagOf(const QAction *item);
    // What a click on the left part fires; null fires nothing.
    virtual QAction *selectedItem() const;
    // Whether a press on the left part is held inside it now (the pressed look).
    bool mouseDownInside() const { return isDown(); }

    // The background picture, drawn once and kept.
    static const QPixmap &leftRightCell();
    // The strength the background is drawn at: 1 in the active window, 0.5 otherwise.
    double backgroundOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint &pos) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QMenu *m_menu = nullptr;
    QAction *m_face = nullptr;
};
