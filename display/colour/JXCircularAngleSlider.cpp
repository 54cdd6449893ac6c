#include "JXCircularAngleSlider.h"

#include "JXColorControlRules.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>

namespace Rules = JXColorControlRules;

JXCircularAngleSlider::JXCircularAngleSlider(QWidget *parent) : QDial(parent)
{
    setRange(Rules::kDialMinimum, Rules::kDialMaximum);
    setWrapping(true);
    setNotchesVisible(false);
    setFixedSize(32, 32);
    // A drag sets the position first and the value after this signal, so a snapped position is
    // the only value ever sent.
    connect(this, &QAbstractSlider::actionTriggered, this, &JXCircularAngleSlider::snapPosition);
}

double JXCircularAngleSlider::angle() const
{
    return Rules::radiansFromDial(value());
}

void JXCircularAngleSlider::setAngle(double radians)
{
    const QSignalBlocker blocker(this);
    setValue(Rules::dialFromRadians(radians));
}

void JXCircularAngleSlider::snapPosition(int action)
{
    if (m_snapping && action == QAbstractSlider::SliderMove)
        setSliderPosition(Rules::snappedDial(sliderPosition()));
}

void JXCircularAngleSlider::setSnapping(bool snapping)
{
    if (snapping == m_snapping)
        return;
    m_snapping = snapping;
    setSingleStep(snapping ? Rules::kSnapStep : 1);
    setPageStep(snapping ? Rules::kSnapStep : 10);
    setNotchTarget(1);
    setNotchesVisible(snapping);
    // Shift pressed mid-drag: the dial goes to the nearest tick now, not at the next move.
    if (snapping && isSliderDown())
        triggerAction(QAbstractSlider::SliderMove);
}

void JXCircularAngleSlider::mousePressEvent(QMouseEvent *event)
{
    setSnapping(Rules::snapsWith(event->modifiers()));
    QDial::mousePressEvent(event);
}

void JXCircularAngleSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (isSliderDown())
        setSnapping(Rules::snapsWith(event->modifiers()));
    QDial::mouseMoveEvent(event);
}

void JXCircularAngleSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_snapping) {
        QDial::mouseReleaseEvent(event);
        return;
    }
    // The dial sets its value from the release point itself, past the snapping of a move: the
    // value is the last snapped position instead.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        setValue(Rules::snappedDial(sliderPosition()));
        setSliderDown(false);
    }
    setSnapping(false);
}

bool JXCircularAngleSlider::followShiftKey(QKeyEvent *event, bool pressed)
{
    if (event->key() != Qt::Key_Shift || !isSliderDown())
        return false;
    // The event's modifiers are those held around the key; Shift's own part is the key's state.
    Qt::KeyboardModifiers held = event->modifiers() & ~Qt::ShiftModifier;
    if (pressed)
        held |= Qt::ShiftModifier;
    setSnapping(Rules::snapsWith(held));
    event->accept();
    return true;
}

void JXCircularAngleSlider::keyPressEvent(QKeyEvent *event)
{
    if (!followShiftKey(event, true))
        QDial::keyPressEvent(event);
}

void JXCircularAngleSlider::keyReleaseEvent(QKeyEvent *event)
{
    if (!followShiftKey(event, false))
        QDial::keyReleaseEvent(event);
}
