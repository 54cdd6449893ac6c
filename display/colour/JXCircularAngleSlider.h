#pragma once
// A small circular slider for an angle in radians from -pi to pi: a wrapping dial of whole
// degrees (0 at the top, 90 at the right, 180 at the bottom; JXColorControlRules converts).
// While the button is down with Shift alone of the modifier keys held, the dial shows eight tick
// marks and takes only their values; without Shift it moves freely and shows no tick marks. The
// Shift state is followed through the drag: pressing Shift mid-drag snaps the dial to the
// nearest tick at once, letting it go frees the dial where it is.
//
// Threads: main thread only.
#include <QDial>

class JXCircularAngleSlider : public QDial {
    Q_OBJECT
public:
    explicit JXCircularAngleSlider(QWidget *parent = nullptr);

    double angle() const;
    // Shows `radians` (held to -pi...pi); sends nothing.
    void setAngle(double radians);
    bool isSnapping() const { return m_snapping; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void snapPosition(int action);
    void setSnapping(bool snapping);
    // A Shift press or release while the button is down; false for any other key.
    bool followShiftKey(QKeyEvent *event, bool pressed);

    bool m_snapping = false;
};
