#pragma once
// A colour well: a swatch that the program's one colour panel (JXColorPanel) edits while the
// well is active. A press released without a move activates it; a press that moves drags its
// colour out as colour data ("application/x-color"), and such data dropped on an enabled well
// gives it that colour. A colour from the panel or from a drop is shown and the well's action
// (colorAction) is sent; setColor only shows.
//
// A disabled well still sees presses (Qt hands them to no handler), so a kind of well can
// refuse them audibly: pressedWhileDisabled.
//
// Ownership: a child widget like any other; it leaves the panel when it goes. Threads: main
// thread only.
#include <QColor>
#include <QPoint>
#include <QWidget>

class QMimeData;

class JXColorWell : public QWidget {
    Q_OBJECT
public:
    explicit JXColorWell(QWidget *parent = nullptr);
    ~JXColorWell() override;

    QColor color() const { return m_color; }
    // Shows `color`; sends nothing.
    virtual void setColor(const QColor &color);

    bool isActive() const { return m_active; }
    // Makes this the well the panel edits; the one before it is deactivated. There is one
    // active well at a time, so `exclusive` is always honoured.
    virtual void activate(bool exclusive);
    void deactivate();

    // A colour picked in the panel or dropped on the well: shown, then the action is sent.
    virtual void takeColorFromPanel(const QColor &color);

    // What a drag out of the well carries; the caller owns it.
    QMimeData *colorMimeData() const;

signals:
    void colorAction();

protected:
    friend class JXColorPanel;
    // The panel's record of which well is active; draws the change.
    virtual void setActiveFlag(bool active);

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    // A press released without a move: activates the well.
    virtual void clicked();
    virtual void pressedWhileDisabled() { }

private:
    QColor m_color = Qt::black;
    bool m_active = false;
    bool m_pressed = false;
    QPoint m_pressAt;
};
