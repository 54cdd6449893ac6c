#pragma once
// What the document view's selection layer draws but does not own: the text selection, the
// highlight control's choice, the markup annotation's look and the deskew overlay. Each is
// installed on the view (JXFolivoDocDisplay) by whoever owns it; without one the layer draws
// nothing of that part. The view asks them inside a paint pass, and the text selection also when
// the tool changes; on the main thread.
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

// The text selection on the pages (characters or a rectangle). All geometry is in the page's own
// coordinates (points, y up).
class JXTextSelectionSource {
public:
    virtual ~JXTextSelectionSource() = default;
    // The outline of what is selected on page `pageNo`; empty when nothing is.
    virtual QPainterPath pathForCharSelectionInPage(long pageNo) const = 0;
    // Four points per selected line of page `pageNo`, as a text markup stores them; empty when none.
    virtual std::vector<QPointF> quadPointsForCharSelectionInPage(long pageNo) const = 0;
    // A rectangular selection lies on one page; `pageNo` is -1 when there is none.
    struct RectCharSelection {
        long pageNo = -1;
        QRectF rect;
    };
    virtual RectCharSelection rectCharSelection() const = 0;
    // The pages where a character selection starts and ends, in either order; -1 when unset.
    virtual long startingSelectionPageIndex() const = 0;
    virtual long endingSelectionPageIndex() const = 0;
    // Whether anything is selected, and dropping it; what a tool change asks. A source that
    // cannot tell answers false and drops nothing.
    virtual bool hasTextSelection() const { return false; }
    virtual void selectNoneText() { }
    // Selects all the text of the page being edited (Select All with the text-select tool).
    virtual void selectAllText() { }
};

// The item the toolbar's highlight control shows: the colour its image stands for (invalid when
// the item is one of the other markings) and the item's tag (5000 underline, 5001 strike-out,
// 5002 squiggly).
struct JXHighlightChoice {
    QColor color;
    int tag = 0;
};

// A text markup the highlight tool is about to create, for the markup annotation to draw:
// `rect` bounds the selection, `quadPoints` four per line, `subtype` "Highlight", "Underline",
// "StrikeOut" or "Squiggly". `rect` in page coordinates; `quadPoints` as a new markup on the page
// drawn takes them, page coordinates moved by that page's quadPointsOriginOffset.
struct JXMarkupPreview {
    QRectF rect;
    std::vector<QPointF> quadPoints;
    QString subtype;
    QColor color;
};

// An image overlay that shows a selection of its own over the page (the deskew overlay).
class JXSelectionOverlay {
public:
    virtual ~JXSelectionOverlay() = default;
    // Whether the overlay is on the screen now; a hidden one draws nothing.
    virtual bool overlayShown() const = 0;
    // Draws the overlay's selection; `painter` is in the current page's coordinates and comes
    // back to the view in the state it was given.
    virtual void drawSelection(QPainter &painter) = 0;
};
