#pragma once
// The gradient editor: a bar painted with the current ramp and a strip of markers under it, one
// per colour stop (JXColorWellMarker), and a menu of five preset ramps on a button the colour
// view places beside it. A click in the strip adds a stop of the colour the bar shows there;
// dragging a marker moves its stop or, off the strip, removes it. Every change of the gradient
// sends gradientChanged (the editor's action), once.
//
// The ramp made from the markers is kept until a marker changes or a ramp is set, so painting
// the bar and the fill well's swatch does not rebuild it. The first ramp ever built places two
// markers: white at 0 and the last solid colour picked (black at first) at 1.
//
// Bad input: a seventeenth stop is refused with a beep, since a ramp holds sixteen and the
// extra marker would show a colour the gradient does not have.
//
// Geometry (JXColorControlRules): the bar is the widget less 8 pixels left and right and the
// 16-pixel strip at the bottom. Ownership: the markers are children; the preset menu is the
// button's. Threads: main thread only.
#include "JXColorRamp.h"
#include "JXFillColor.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <optional>

class JXColorWellMarker;

class JXColorWellGradientView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPresetCount = 5;
    static constexpr QSize kPresetImageSize{96, 16};

    explicit JXColorWellGradientView(QWidget *parent = nullptr);

    // The kept ramp, made from the markers when none is kept.
    JXColorRamp colorRamp();
    // A new ramp from the visible markers, in their order (the first build places the first two).
    JXColorRamp makeColorRamp();
    // Shows `ramp` as markers: nothing when it equals the kept ramp; none removes every marker.
    void setColorRamp(const std::optional<JXColorRamp> &ramp);
    // The markers, in the order they were added.
    QList<JXColorWellMarker *> markers() const;

    // A solid fill colour becomes the colour the first build places at 1; other kinds are
    // ignored.
    void setLastSolidColor(const JXFillColor &fill);
    QColor lastSolidColor() const { return m_lastSolidColorPicked; }

    // Paints `rect` with the kept ramp: radial from its centre to its corner, or linear at
    // `angle` degrees (0 left to right, 90 top to bottom) over its diagonal.
    void drawGradientColorSwatch(QPainter &painter, const QRectF &rect, bool radial, float angle);
    // The ramp across a `size` image from left to right, with a black border, drawn at `dpr`.
    static QPixmap imageWithColorRamp(const JXColorRamp &ramp, QSize size, qreal dpr);
    static const JXColorRamp &colorRampDefault(int preset);

    // A marker of `color` at `value`, activated when asked.
    JXColorWellMarker *addColorWell(const QColor &color, float value, bool activate);
    // A marker moved, changed colour or was taken out: the ramp is rebuilt and the action sent.
    void markerChanged();
    // Removes a marker without a redraw (its stop is already out of the ramp).
    void takeOutMarker(JXColorWellMarker *marker);

    // Gives `button` the five presets as a menu (images at the screen's pixel ratio).
    void setPresetButton(QToolButton *button);
    QToolButton *presetButton() const { return m_gradientPopUp; }
    // A preset chosen: its ramp is shown and the action sent.
    void changedGradientPopUp(int preset);

    QRectF gradientRect() const;

signals:
    void gradientChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeMarker(JXColorWellMarker *marker);
    void removeAllMarkers();

    QPointer<QToolButton> m_gradientPopUp;
    std::optional<JXColorRamp> m_ramp;
    bool m_initialized = false;
    QColor m_lastSolidColorPicked = Qt::black;
};
