/*
 * Lays out rows of colour cells, angle dials and empty places on a fixed grid. Colour cells are
 * not widgets: paintEvent has them draw themselves, and a press creates a well over the cell that
 * was hit. Dials are real child widgets, so placeDials moves them whenever rows or the cell size
 * change, while wells are moved as a result of the next paint.
 */
#include "JXColorWellMatrix.h"

#include "JXCircularAngleSlider.h"
#include "JXColorWell.h"
#include "JXColorWellCell.h"

#include <QMouseEvent>
#include <QPainter>

JXColorWellMatrix::JXColorWellMatrix(int columns, QSize cellSize, QWidget *parent)
    : QWidget(parent), m_columns(std::max(1, columns)), m_cellSize(cellSize)
{
}

void JXColorWellMatrix::addRow(const QList<Cell> &cells)
{
    // Every stored row has exactly m_columns entries, which lets the loops index without checks.
    // With 3 columns, a row of 2 gains an empty place and a row of 5 loses its last two.
    QList<Cell> row = cells.mid(0, m_columns);
    while (row.size() < m_columns)
        row.append(std::monostate{});
    for (const Cell &cell : row) {
        if (auto *colour = std::get_if<JXColorWellCell *>(&cell))
            (*colour)->setParent(this);
        else if (auto *dial = std::get_if<JXCircularAngleSlider *>(&cell)) {
            (*dial)->setParent(this);
            (*dial)->show();
        }
    }
    m_rows.append(row);
    placeDials();
    updateGeometry();
    update();
}

void JXColorWellMatrix::removeRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const QList<Cell> cells = m_rows.takeAt(row);
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
        if (auto *colour = std::get_if<JXColorWellCell *>(&*it)) {
            // The well is a child of the matrix, not of the cell, so deleting the cell would leave
            // it behind.
            if (JXColorWell *well = (*colour)->colorWellButton()) {
                well->deactivate();
                well->hide();
                well->deleteLater();
            }
            (*colour)->deleteLater();
        } else if (auto *dial = std::get_if<JXCircularAngleSlider *>(&*it)) {
            (*dial)->hide();
            (*dial)->deleteLater();
        }
    }
    // Rows below have moved up by one, so their dials need new positions now.
    placeDials();
    updateGeometry();
    update();
}

JXColorWellMatrix::Cell JXColorWellMatrix::cellAt(int row, int column) const
{
    // Outside the grid the answer is an empty place, so mousePressEvent can pass the -1 it uses
    // for a miss.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns)
        return std::monostate{};
    return m_rows[row][column];
}

QRect JXColorWellMatrix::cellFrame(int row, int column) const
{
    return QRect(QPoint(column * m_cellSize.width(), row * m_cellSize.height()), m_cellSize);
}

void JXColorWellMatrix::setCellSize(QSize size)
{
    m_cellSize = size;
    placeDials();
    updateGeometry();
    update();
}

QSize JXColorWellMatrix::sizeHint() const
{
    return QSize(m_columns * m_cellSize.width(), int(m_rows.size()) * m_cellSize.height());
}

void JXColorWellMatrix::placeDials()
{
    for (int row = 0; row < m_rows.size(); ++row) {
        for (int column = 0; column < m_columns; ++column) {
            if (auto *dial = std::get_if<JXCircularAngleSlider *>(&m_rows[row][column])) {
                const QRect frame = cellFrame(row, column);
                // Dials keep their own size and are centred, even if larger than the cell.
                QRect placed(QPoint(), (*dial)->size());
                placed.moveCenter(frame.center());
                (*dial)->move(placed.topLeft());
            }
        }
    }
}

void JXColorWellMatrix::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int row = 0; row < m_rows.size(); ++row) {
        for (int column = 0; column < m_columns; ++column) {
            // A cell that has a well paints nothing here but may queue a move of it.
            if (auto *colour = std::get_if<JXColorWellCell *>(&m_rows[row][column]))
                (*colour)->drawInteriorWithFrame(painter, cellFrame(row, column), this);
        }
    }
}

void JXColorWellMatrix::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // Negative positions are tested first because division rounds towards zero: -5 / 20 would give
    // row 0. The size test avoids dividing by zero. With 20-pixel rows, y 45 falls in row 2.
    const int row = p.y() >= 0 && m_cellSize.height() > 0 ? p.y() / m_cellSize.height() : -1;
    const int column = p.x() >= 0 && m_cellSize.width() > 0 ? p.x() / m_cellSize.width() : -1;
    const Cell hit = cellAt(row, column);
    auto *colour = std::get_if<JXColorWellCell *>(&hit);
    // Presses on empty places, or on a dial's cell outside the dial, get the default handling.
    if (!colour) {
        QWidget::mousePressEvent(event);
        return;
    }
    JXColorWellCell *cell = *colour;
    JXColorWell *well = cell->colorWellButton();
    if (!well) {
        well = new JXColorWell(this);
        cell->setColorWell(well);
    }
    // Placed directly, as this is not a paint pass. The colour is set before activation, so the
    // well already holds the cell's value when it becomes active.
    well->setGeometry(JXColorWellCell::swatchFrame(cellFrame(row, column)));
    well->setColor(cell->objectValue());
    well->show();
    well->activate(true);
    update();
}
