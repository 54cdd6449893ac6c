#pragma once
// A small circular slider for an angle in radians from -pi to pi: a wrapping dial of whole
// degrees (0 at the top, 90 at the right, 180 at the bottom; JXColorControlRules converts).
// A press made with Shift alone of the modifier keys shows eight tick marks and, until the
// button is let go, takes only their values; without Shift the dial moves freely and shows no
// tick marks.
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
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void snapPosition(int action);

    bool m_snapping = false;
};
