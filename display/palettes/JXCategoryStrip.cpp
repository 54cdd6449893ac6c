/*
 * Lays picture cells out in a row, draws them, and turns a press and release on the same cell into
 * a selection and a cellClicked signal. The cells draw themselves, while selection, pressed state
 * and hit testing are kept here as indexes, with -1 for none. setCells() clears the selection, so
 * a caller selects after it.
 */
#include "JXCategoryStrip.h"

#include "JXFunctionButtonCell.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

QPixmap JXCategoryStrip::cellPicture(const std::function<void(QPainter &)> &draw)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(20, 20) * dpr);
    // Set before the painter opens, so `draw` works in 20 x 20 units at any ratio; at ratio 2 the
    // picture really has 40 x 40 pixels.
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(45, 45, 45), 1.4));
    draw(p);
    return pixmap;
}

JXCategoryStrip::JXCategoryStrip(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kCellSize);
}

void JXCategoryStrip::setCells(const std::vector<QPixmap> &images, const QStringList &toolTips)
{
    for (JXFunctionButtonCell *cell : m_cells)
        delete cell;
    m_cells.clear();
    for (size_t i = 0; i < images.size(); ++i) {
        auto *cell = new JXFunctionButtonCell(int(i), images[i], this);
        cell->setIsToolbar();
        m_cells.push_back(cell);
    }
    m_toolTips = toolTips;
    // The old index could now mean another picture.
    m_selected = -1;
    updateGeometry();
    update();
}

void JXCategoryStrip::setSelectedCell(int index)
{
    // With four cells, 0 to 3 are taken; 4 or -5 turn all of them off.
    m_selected = index >= 0 && index < count() ? index : -1;
    update();
}

QRect JXCategoryStrip::cellRect(int index) const { return {index * kCellSize, 0, kCellSize, kCellSize}; }

int JXCategoryStrip::cellAt(QPoint point) const
{
    // Negative x must be caught before the division, which rounds towards zero: -10 / 25 is 0 and
    // would hit the first cell. An x of 60 gives cell 2.
    if (point.y() < 0 || point.y() >= kCellSize || point.x() < 0)
        return -1;
    const int index = point.x() / kCellSize;
    return index < count() ? index : -1;
}

// An empty strip still asks for the room of one cell.
QSize JXCategoryStrip::sizeHint() const { return {std::max(1, count()) * kCellSize, kCellSize}; }

bool JXCategoryStrip::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = cellAt(help->pos());
        // The list may be shorter than the row of cells; a cell without an entry shows no tip.
        if (index >= 0 && index < m_toolTips.size())
            QToolTip::showText(help->globalPos(), m_toolTips[index], this, cellRect(index));
        else
            QToolTip::hideText();
        // Handled even when there is no tip, so the event does not go on to the parent.
        return true;
    }
    return QWidget::event(event);
}

void JXCategoryStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Never faded: a panel that follows the document windows is rarely the active window.
    const double opacity = 1.0;
    for (int i = 0; i < count(); ++i) {
        JXFunctionButtonRules::Cell state;
        state.tag = i;
        state.on = i == m_selected;
        m_cells[size_t(i)]->draw(painter, cellRect(i), JXFunctionButtonRules::Place{}, state, i == m_pressed, opacity);
    }
}

void JXCategoryStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = cellAt(event->position().toPoint());
    update();
}

void JXCategoryStrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int pressed = m_pressed;
    // Cleared before the signal, so a handler that repaints or replaces the cells finds none
    // pressed.
    m_pressed = -1;
    // Released over the cell it was pressed on: a click.
    if (pressed >= 0 && cellAt(event->position().toPoint()) == pressed) {
        setSelectedCell(pressed);
        emit cellClicked(pressed);
    }
    update();
}
