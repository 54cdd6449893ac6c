#pragma once
// A small grid of cells of one size: colour swatches (JXColorWellCell) and angle dials
// (JXCircularAngleSlider). A press on a swatch lays a colour well over it, 80 pixels at most,
// and activates it; the dials are widgets of their own in their cells.
//
// Ownership: the cells, their wells and the dials are the matrix's. Threads: main thread only.
#include <QList>
#include <QSize>
#include <QWidget>

#include <variant>

class JXCircularAngleSlider;
class JXColorWellCell;

class JXColorWellMatrix : public QWidget {
    Q_OBJECT
public:
    using Cell = std::variant<std::monostate, JXColorWellCell *, JXCircularAngleSlider *>;

    JXColorWellMatrix(int columns, QSize cellSize, QWidget *parent = nullptr);

    // Appends a row; the matrix takes the cells (missing ones stay empty).
    void addRow(const QList<Cell> &cells);
    // Takes out row `row`: its wells leave the panel first.
    void removeRow(int row);
    int numberOfRows() const { return int(m_rows.size()); }
    int numberOfColumns() const { return m_columns; }
    Cell cellAt(int row, int column) const;
    QRect cellFrame(int row, int column) const;
    void setCellSize(QSize size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void placeDials();

    int m_columns;
    QSize m_cellSize;
    QList<QList<Cell>> m_rows;
};
