#pragma once
// The text view of a text form field: the text view on baselines, with the field's border drawn
// under the text and the text kept inside it.
//
// The view's frame is the field's whole box. Its line paths start inside the border and the
// margin (1 point across, 2 points down, each plus the border's width rounded up to a whole
// point), so everything that follows the paths (glyphs, selection, caret, hit testing) stays
// off the border. A single-line field centres its one line vertically in the space inside the
// border; a multi-line field starts at the top margin.
//
// A comb field (setComb with N cells) lays its one line across the whole space inside the
// border, without the margin, cut into N cells of equal width, one character to a cell
// (JXLayoutManager's comb); it never scrolls.
//
// The border (FieldBorder) is drawn by drawRect before the text, in the view's y-down
// coordinates, so the screen, the pictures and the rendering the field's appearance is built
// from show the same thing: solid and dashed borders are a rectangle stroked inside the box,
// beveled and inset add the lighter and darker bands inside that rectangle, underline is one
// line along the bottom edge. No colour or no width draws no border.
//
// Ownership and threads: as JXTextView. Bad input: a width that is negative or not finite
// counts as no border; dash entries that are not finite, negative or all zero draw solid.
#include "JXTextView.h"

#include <QByteArrayView>
#include <QColor>
#include <QList>
#include <QRectF>

class KVPDFAnnotationWidgetText;
class QPainter;

struct JXFolivoFieldBorder {
    enum class Style { Solid, Dashed, Beveled, Inset, Underline };
    Style style = Style::Solid;
    double width = 0;
    // MK BC: no border without it.
    QColor color;
    // MK BG: the beveled style's darker band is drawn from it.
    QColor background;
    // In points; an odd count repeats once (PDF dash arrays do), a dashed style with none takes 3 on, 3 off.
    QList<qreal> dashes;

    // BS S: "D", "B", "I", "U"; anything else (or nothing) is solid.
    static Style styleFromName(QByteArrayView name);
    // The border of `widget`: BS (style, width, dashes), MK BC and MK BG.
    static JXFolivoFieldBorder fromWidget(KVPDFAnnotationWidgetText &widget);
    bool drawn() const;
    // The width the text keeps away from on each side, drawn or not: `width` rounded up to a
    // whole point, 0 when none.
    double insetWidth() const;
    // Draws into `box`, `painter` in y-down coordinates.
    void draw(QPainter &painter, const QRectF &box) const;
};

class JXFolivoFieldTextView : public JXTextView {
public:
    explicit JXFolivoFieldTextView(const QRectF &frame, QTextDocument *textStorage = nullptr);

    void setBorder(const JXFolivoFieldBorder &border);
    // A scrolling field's text may run past its box: a single line never wraps, and the view
    // scrolls so that the caret stays inside the border (scrollToCaret). What lies past the
    // border is clipped. The scroll is a view's own: a new view, or a rendering after editing
    // (setScrollOffset({})), starts at the text's beginning.
    void setScrolls(bool scrolls);
    bool scrolls() const { return m_scrolls; }
    // 0: running text; N above 0: a comb of N cells.
    void setComb(int cells);
    int comb() const { return m_comb; }
    QPointF scrollOffset() const { return m_scroll; }
    void setScrollOffset(QPointF offset);
    // Scrolls by as little as brings the caret inside the text space; answers whether it moved.
    bool scrollToCaret();
    const JXFolivoFieldBorder &border() const { return m_border; }
    // The space the text is laid in: the bounds less the border and the margin.
    QRectF textRect() const;
    static QRectF textRectIn(const QRectF &bounds, const JXFolivoFieldBorder &border);

    void drawRect(QPainter &painter, const QRectF &rect) override;
    std::unique_ptr<JXBezierPathFlattener> computePath(float y, float height) override;
    float pathShift() const override { return m_shift; }

private:
    // The length of a line path: the text space's width, or a scrolling single line's text.
    double lineWidth() const;
    // Paths are built anew at the next layout: the border, the scroll or the scrolling changed.
    void rebuildPaths();

    JXFolivoFieldBorder m_border;
    float m_shift = 0;
    bool m_scrolls = false;
    QPointF m_scroll;
    int m_comb = 0;
};
