#pragma once
// The colour view's wells for the fill, the stroke and the shadow of the selection. Besides a
// plain colour a well can show no colour, and the fill well a gradient from a gradient editor;
// each role draws itself its own way (a swatch, a ring, a square with a shadow), and the wells
// overlap, so a redraw of one redraws their parent.
//
// States: no colour, gradient or plain colour. Setting a colour or the no-colour flag drops the
// gradient; setting a gradient drops no colour; a colour from the panel or a drop leaves both.
//
// A press on a disabled well beeps; otherwise a press released without a move asks the colour
// view to show the well's tab (tabSelected) and activates the well.
//
// The well does not own its editor (the colour view does). Threads: main thread only.
#include "JXColorWell.h"
#include "JXFillColor.h"

#include <QPointer>

class JXColorWellGradientView;

class JXColorWellFillStroke : public JXColorWell {
    Q_OBJECT
public:
    enum Role { FillRole = 0, StrokeRole = 1, ShadowRole = 2 };
    enum State { NoColorState, GradientState, PlainColorState };

    explicit JXColorWellFillStroke(QWidget *parent = nullptr);

    void setTabView(int role);
    int role() const { return m_tabViewNo; }

    void setColor(const QColor &color) override;
    void setNoColor(bool noColor);
    bool noColor() const { return m_noColor; }
    // Shows `editor`'s gradient (none drops it).
    void setGradient(JXColorWellGradientView *editor);
    JXColorWellGradientView *gradient() const { return m_gradientView; }
    State state() const;
    void setGradientStyle(int style) { m_gradientStyle = style; setNeedsDisplay(); }
    int gradientStyle() const { return m_gradientStyle; }
    void setGradientAngle(float degrees) { m_gradientAngle = degrees; setNeedsDisplay(); }
    float gradientAngle() const { return m_gradientAngle; }
    // Kind none shows no colour, solid its colour; gradients come through setGradient.
    void setFillColor(const JXFillColor &fill);

    // The content: none, the colour, or the gradient over a ramp freshly made from the editor.
    JXFillColor fillColor() const;

    void moveUpFront();
    void setNeedsDisplay();

signals:
    // Pressed: the colour view shows the tab of this role.
    void tabSelected(int role);

protected:
    void paintEvent(QPaintEvent *event) override;
    void clicked() override;
    void pressedWhileDisabled() override;
    void setActiveFlag(bool active) override;

private:
    int m_tabViewNo = FillRole;
    bool m_noColor = false;
    QPointer<JXColorWellGradientView> m_gradientView;
    int m_gradientStyle = 0;
    float m_gradientAngle = 0;
};
