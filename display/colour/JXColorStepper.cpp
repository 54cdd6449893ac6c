#include "JXColorStepper.h"

#include <QLineEdit>

JXColorStepper::JXColorStepper(QWidget *parent) : QDoubleSpinBox(parent)
{
    // The field beside it shows the number; these are only its arrows.
    lineEdit()->setVisible(false);
    lineEdit()->setReadOnly(true);
    setFixedWidth(20);
    setDecimals(6);
}

void JXColorStepper::stepBy(int steps)
{
    const double before = value();
    QDoubleSpinBox::stepBy(steps);
    if (value() != before)
        emit stepped(value());
}
