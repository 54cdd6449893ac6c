/*
 * Edits a gradient as a row of child markers and paints the ramp they describe. The markers hold
 * the stops, while m_ramp caches the ramp made from them: colorRamp fills the cache on demand,
 * markerChanged empties it, and setColorRamp replaces both together. Painting, the swatch and
 * mouse presses read the ramp through colorRamp, so whichever comes first may also trigger the
 * initial two markers. User changes end in gradientChanged; setColorRamp itself stays silent and
 * leaves the signal to its caller.
 */
#include "JXColorWellGradientView.h"

#include "GradientExtensions.h"
#include "JXBezierPath.h"
#include "JXColorControlImages.h"
#include "JXColorControlRules.h"
#include "JXColorPanel.h"
#include "JXColorWellMarker.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <array>

namespace Rules = JXColorControlRules;

JXColorWellGradientView::JXColorWellGradientView(QWidget *parent) : QWidget(parent)
{
    // With 16-pixel markers this is 33 by 24, which leaves a bar 17 wide and 8 high.
    setMinimumSize(2 * Rules::kMarkerSize + 1, Rules::kMarkerSize + 8);
}

const JXColorRamp &JXColorWellGradientView::colorRampDefault(int preset)
{
    static const std::array<JXColorRamp, kPresetCount> presets = [] {
        std::array<JXColorRamp, kPresetCount> ramps;
        ramps[0].addColor(Qt::white, 0).addColor(Qt::black, 1);
        ramps[1].addColor(Qt::yellow, 0).addColor(Qt::red, 1);
        ramps[2] = JXColorRamp(QStringLiteral("0,0.800,0.400,1,1,0.185,0.251,0,0.502,1,0.361,0,0.502,1,1,0.509,0,1,0,"
                                              "1,0.620,1,1,0,1,0.815,1,0.296,0,1,0.935,1,0,0,1"));
        ramps[3] = JXColorRamp(QStringLiteral("0,1,1,1,1,1,0.309,0.666,1,1"));
        ramps[4] = JXColorRamp(QStringLiteral("0,0.659,0.896,0.609,1,1,0,0.502,0,1"));
        return ramps;
    }();
    // Out-of-range numbers take the nearest preset: -1 gives the first and 7 the last. The array
    // is built on first use and lives on, so the returned reference stays valid.
    return presets[size_t(std::clamp(preset, 0, kPresetCount - 1))];
}

QRectF JXColorWellGradientView::gradientRect() const
{
    return Rules::gradientRect(QSizeF(size()));
}

QList<JXColorWellMarker *> JXColorWellGradientView::markers() const
{
    // The child list is the only record of the markers, so giving one another parent is enough to
    // take its stop out of the next ramp.
    return findChildren<JXColorWellMarker *>(Qt::FindDirectChildrenOnly);
}

JXColorRamp JXColorWellGradientView::makeColorRamp()
{
    // Done once. Later an editor with no markers yields an empty ramp instead of getting the
    // initial pair again.
    if (!m_initialized) {
        m_initialized = true;
        addColorWell(Qt::white, 0, false);
        addColorWell(m_lastSolidColorPicked, 1, false);
    }
    JXColorRamp ramp;
    for (JXColorWellMarker *marker : markers()) {
        if (!marker->isMarkerHidden())
            ramp.addColor(marker->color(), marker->value());
    }
    return ramp;
}

JXColorRamp JXColorWellGradientView::colorRamp()
{
    if (!m_ramp)
        m_ramp = makeColorRamp();
    return *m_ramp;
}

void JXColorWellGradientView::removeAllMarkers()
{
    // This list is a copy, so markers can leave the child list during the loop.
    const QList<JXColorWellMarker *> all = markers();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        takeOutMarker(*it);
}

void JXColorWellGradientView::setColorRamp(const std::optional<JXColorRamp> &ramp)
{
    // Comparing may itself run the first build; if the ramps differ, those two markers are removed
    // below. With no ramp given, colorRamp is not called at all.
    if (ramp && ramp->isEqualTo(colorRamp()))
        return;
    removeAllMarkers();
    // Also settles the first build, which must not put its two markers over these.
    m_initialized = true;
    if (ramp) {
        for (int i = 0; i < ramp->numberOfColors(); ++i) {
            float rgba[4];
            const float value = ramp->valueAtIndex(i, rgba);
            addColorWell(QColor::fromRgbF(rgba[0], rgba[1], rgba[2], rgba[3]), value, false);
        }
    }
    // The markers' colours carry 16 bits a component, fewer than the ramp's floats: the ramp
    // given is the one they show, and a ramp made from them would differ in the last bits and
    // never again equal the one set.
    m_ramp = ramp ? *ramp : JXColorRamp();
    update();
}

void JXColorWellGradientView::setLastSolidColor(const JXFillColor &fill)
{
    // The initial build is what reads this colour; markers already placed do not follow it.
    if (fill.fillColorType() == JXFillColor::Solid)
        m_lastSolidColorPicked = fill.asColor();
}

JXColorWellMarker *JXColorWellGradientView::addColorWell(const QColor &color, float value, bool activate)
{
    auto *marker = new JXColorWellMarker(this, value);
    marker->setColor(color);
    placeMarker(marker);
    marker->show();
    // Connected after the colour is set, so that setting it cannot reach markerChanged and drop
    // the kept ramp.
    connect(marker, &JXColorWell::colorAction, this, &JXColorWellGradientView::markerChanged);
    if (activate)
        marker->activate(true);
    return marker;
}

void JXColorWellGradientView::placeMarker(JXColorWellMarker *marker)
{
    const QRectF bar = gradientRect();
    // The position is derived from the value and rounded, never the reverse, so repeated resizing
    // does not make the stops drift.
    marker->move(qRound(Rules::markerX(marker->value(), bar)), height() - Rules::kMarkerSize);
}

void JXColorWellGradientView::markerChanged()
{
    // The reset must come first: repaint paints at once and asks colorRamp for the ramp, which is
    // then rebuilt from the markers. Receivers of the signal get that same new ramp.
    m_ramp.reset();
    repaint();
    emit gradientChanged();
}

void JXColorWellGradientView::takeOutMarker(JXColorWellMarker *marker)
{
    marker->deactivate();
    marker->hide();
    // Unparenting removes the marker from markers() immediately, while deletion waits for the
    // event loop. The wait matters because a marker calls this from its own mouse release handler
    // and must survive until that returns.
    marker->setParent(nullptr);
    marker->deleteLater();
}

void JXColorWellGradientView::drawGradientColorSwatch(QPainter &painter, const QRectF &rect, bool radial, float angle)
{
    const JXColorRamp ramp = colorRamp();
    const JXBezierPath path = JXBezierPath::bezierPathWithRect(rect);
    if (radial) {
        // The second point sets the reach: in a 40 by 30 rectangle the corner lies 25 from the
        // centre, so the ramp spans the whole rectangle.
        GradientExtensions::radialFill(painter, path, rect.center(), rect.bottomRight(), ramp);
        return;
    }
    const auto points = Rules::linearSwatchPoints(rect, angle);
    GradientExtensions::axialFill(painter, path, points.p0, points.p1, ramp);
}

QPixmap JXColorWellGradientView::imageWithColorRamp(const JXColorRamp &ramp, QSize size, qreal dpr)
{
    // The pixmap is sized in device pixels but painted in logical ones: 96 by 16 at a ratio of 2
    // gives 192 by 32 pixels, with the same drawing code.
    QPixmap image(size * dpr);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRectF whole(QPointF(0, 0), QSizeF(size));
    GradientExtensions::axialFill(painter, JXBezierPath::bezierPathWithRect(whole), whole.topLeft(), whole.topRight(),
                                  ramp);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(whole.adjusted(0.5, 0.5, -0.5, -0.5));
    return image;
}

void JXColorWellGradientView::setPresetButton(QToolButton *button)
{
    m_gradientPopUp = button;
    if (!button)
        return;
    auto *menu = new QMenu(button);
    for (int preset = 0; preset < kPresetCount; ++preset) {
        QAction *item = menu->addAction(JXColorControlImages::icon([preset](qreal dpr) {
            return imageWithColorRamp(colorRampDefault(preset), kPresetImageSize, dpr);
        }),
                                        QString());
        // The item's data counts from 1, whereas the slot below gets the preset's index from 0.
        item->setData(preset + 1);
        connect(item, &QAction::triggered, this, [this, preset] { changedGradientPopUp(preset); });
    }
    menu->setStyleSheet(QStringLiteral("QMenu { icon-size: %1px %2px; }")
                            .arg(kPresetImageSize.width())
                            .arg(kPresetImageSize.height()));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
}

void JXColorWellGradientView::changedGradientPopUp(int preset)
{
    setColorRamp(colorRampDefault(preset));
    // Sent even when the preset equals the current ramp and setColorRamp returned early.
    emit gradientChanged();
}

void JXColorWellGradientView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bar = gradientRect();
    if (bar.isEmpty())
        return;
    const JXBezierPath path = JXBezierPath::bezierPathWithRect(bar);
    GradientExtensions::axialFill(painter, path, QPointF(bar.left(), bar.center().y()), QPointF(bar.right(), bar.center().y()),
                                  colorRamp());
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(bar.adjusted(0.5, 0.5, -0.5, -0.5));
}

void JXColorWellGradientView::mousePressEvent(QMouseEvent *event)
{
    const std::optional<float> value = Rules::clickValue(event->position(), gradientRect());
    if (!value)
        return;
    // Read before the markers are counted, because the first build may add two that must count
    // towards the limit.
    const JXColorRamp ramp = colorRamp();
    if (markers().size() >= Rules::kMaxMarkers) {
        JXColorPanel::beep();
        return;
    }
    // The new stop repeats the colour the bar already shows there, so the kept ramp stays.
    addColorWell(ramp.colorAtValue(*value), *value, true);
    update();
    emit gradientChanged();
}

void JXColorWellGradientView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the pixel positions change; the values, and so the kept ramp, stay valid.
    for (JXColorWellMarker *marker : markers())
        placeMarker(marker);
}
