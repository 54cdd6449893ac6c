#pragma once
// One colour stop of a gradient editor (JXColorWellGradientView): a 16-pixel well drawn as a
// triangle under the editor's bar, pointing up at its place on the bar. It is dragged along the
// strip, never dragged out as a colour, and activated only when let go, so that a drag does
// not pull the colour panel onto it. Dragged off the strip it hides (its stop leaves the ramp);
// let go there it is taken out of the editor, and dragged back first it shows again.
//
// Its value is kept apart from its pixel position, so a ramp set from a file keeps its exact
// stops. Its action (colorAction) is sent on every move and every colour from the panel.
//
// Ownership: a child of its editor until it is taken out, then deleted by the event loop.
// Threads: main thread only.
#include "JXColorWell.h"

class JXColorWellGradientView;

class JXColorWellMarker : public JXColorWell {
    Q_OBJECT
public:
    JXColorWellMarker(JXColorWellGradientView *editor, float value);

    float value() const { return m_value; }
    // Hidden while dragged off the strip: drawn not at all and left out of the ramp.
    bool isMarkerHidden() const { return m_markerHidden; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    JXColorWellGradientView *m_editor;
    float m_value;
    bool m_markerHidden = false;
    bool m_tracking = false;
};
