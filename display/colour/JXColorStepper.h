#pragma once
// The arrows of a number field: a spin box that shows no text of its own and reports only the
// user's steps (stepped), never a value set by the program. Threads: main thread only.
#include <QDoubleSpinBox>

class JXColorStepper : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit JXColorStepper(QWidget *parent = nullptr);
    void stepBy(int steps) override;

signals:
    void stepped(double value);
};
