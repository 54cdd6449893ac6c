#pragma once
// One colour swatch of a JXColorWellMatrix. The matrix draws it until it is first pressed; from
// then on a real colour well (JXColorWell) lies over it and the panel edits that. A colour from
// the panel that differs from the cell's value becomes the value and sends the cell's action
// (cellAction).
//
// A swatch is at most 80 pixels wide, in the cell's leftmost part, and so is its well. The well
// is put back over its cell after a drawing pass finds it elsewhere (a layout moved the cell),
// never during the pass, which must not move widgets.
//
// Ownership: the cell is the matrix's; its well is a child of the matrix, given to the cell
// with setColorWell. Threads: main thread only.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>

class JXColorWell;
class QPainter;
class QWidget;

class JXColorWellCell : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxSwatchWidth = 80;

    explicit JXColorWellCell(const QColor &value, QObject *parent = nullptr);

    QColor objectValue() const { return m_value; }
    // The value, shown in the well when there is one.
    void setObjectValue(const QColor &value);

    void setColorWell(JXColorWell *well);
    JXColorWell *colorWellButton() const { return m_wellButton; }

    // The frame's leftmost 80 pixels.
    static QRect swatchFrame(const QRect &frame);
    // Draws the swatch in `frame`, or, with a well, has the well moved there after this pass.
    void drawInteriorWithFrame(QPainter &painter, const QRect &frame, QWidget *view);
    void fixWellButtonFrame(const QRect &frame);

    // The well's action.
    void colorWellAction();

signals:
    void cellAction();

private:
    QColor m_value;
    QPointer<JXColorWell> m_wellButton;
    // A move of the well is queued and not yet done.
    bool m_fixQueued = false;
};
