#include "JXCircularAngleSlider.h"

#include "JXColorControlRules.h"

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

void JXCircularAngleSlider::mousePressEvent(QMouseEvent *event)
{
    m_snapping = Rules::snapsWith(event->modifiers());
    if (m_snapping) {
        setSingleStep(Rules::kSnapStep);
        setPageStep(Rules::kSnapStep);
        setNotchTarget(1);
        setNotchesVisible(true);
    }
    QDial::mousePressEvent(event);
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
    m_snapping = false;
    setNotchesVisible(false);
    setSingleStep(1);
    setPageStep(10);
}
