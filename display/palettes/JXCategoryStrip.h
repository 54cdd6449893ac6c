#pragma once
// The strip of picture buttons at the top of a utility panel that chooses what the panel shows:
// one row of 25 x 25 cells in the tool strip's toolbar look (JXFunctionButtonCell), one cell on
// at a time. The inspector and the library panel each put one above their content.
//
// A click on a cell turns it on (the others off) and sends cellClicked(index); setSelectedCell
// only shows. Each cell's tooltip is its own. Bad input: an index outside the cells selects
// none. Ownership: the cells are the strip's. Threads: main thread only.
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class JXFunctionButtonCell;
class QPainter;

class JXCategoryStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCellSize = 25;

    explicit JXCategoryStrip(QWidget *parent = nullptr);

    // A cell's 20 × 20 picture at the screen's pixel ratio, transparent, drawn by `draw` with
    // antialiasing and the strips' dark ink pen (1.4 wide) set.
    static QPixmap cellPicture(const std::function<void(QPainter &)> &draw);

    // One cell per picture, in order; replaces any cells before.
    void setCells(const std::vector<QPixmap> &images, const QStringList &toolTips);
    int count() const { return int(m_cells.size()); }
    // The cell that is on; -1 when none is.
    int selectedCell() const { return m_selected; }
    void setSelectedCell(int index);
    // Where cell `index` lies, in the strip's pixels.
    QRect cellRect(int index) const;
    int cellAt(QPoint point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {kCellSize, kCellSize}; }

signals:
    void cellClicked(int index);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::vector<JXFunctionButtonCell *> m_cells;
    QStringList m_toolTips;
    int m_selected = -1;
    int m_pressed = -1;
};
