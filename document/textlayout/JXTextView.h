#pragma once
// The text view on baselines, without a widget: the core through which text boxes, free-text
// annotations and text fields lay out and draw their rich text (the editor around it lives in
// the display layer). Instead of setting each line on a horizontal line of a rectangle it keeps
// one baseline path per line, flattened (JXBezierPathFlattener), and draws the text glyph by
// glyph along those paths, each glyph turned to the path's direction at its centre. Line widths
// come from the paths through the view's JXTextContainer, so a line is as long as its path.
// Here each path is a straight horizontal segment as wide as the view; a subclass may give
// other paths (computePath).
//
// Coordinates are the view's own, y down, origin at the top left of its bounds. A line path
// carries its y location (top of the line), its y offset (the line height it was built for)
// and lies on the line's baseline: for the first line the baseline of its text laid alone; for
// a line below, the baseline its text takes when the lines above are laid along their paths.
//
// Paths are built lazily as lines are laid out and are valid for one frame: initPaths, run at
// every drawing, drops them when the frame changed since they were built; a change of the
// multiline flag drops them at once, a change of trackingInside at the next initPaths.
//
// Drawing (drawRect) goes to any QPainter set to the view's y-down coordinates: on screen at any
// zoom, into a bitmap, or into PDF through JXPDFImageRenderer. Each character is one glyph; a
// glyph whose place lies beyond its path's end is not drawn. Underlines follow the paths; the
// selection is drawn only when the owner says the view draws to the screen.
//
// Ownership: the text storage is borrowed and must outlive the view (or be replaced); the view
// owns its container, layout manager and paths. Threads: the thread that owns the text storage.
//
// Decisions where the text system leaves it open: the baseline of a line below the first is
// found by walking the lines above as a plain layout would lay them; the walk's state is kept
// between the lines of one pass (dropped when the text changes or a path it passed changes),
// so a pass costs one walk, not one per line. An empty first line is measured on a space, its
// baseline at the space's ascent. The empty line after a final paragraph break has no text
// left to measure and takes the fallback, a sixth of its height above its bottom. Blanks are
// not drawn (they have no ink; word gaps remain). A glyph whose centre lies past the end of an
// open path is left out rather than wrapped to the path's start.
//
// Bad input: an empty or non-finite frame draws nothing; any text storage, empty included, is
// accepted.
#include "JXBezierPathFlattener.h"
#include "JXLayoutManager.h"
#include "JXPDFImageRenderer.h"
#include "JXTextContainer.h"

#include <QColor>
#include <QMetaObject>
#include <QRectF>
#include <QString>

#include <QPainterPath>
#include <QPolygonF>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTextDocument;

class JXTextView : public JXRendererTextView, public JXTextContainerClient {
public:
    explicit JXTextView(const QRectF &frame, QTextDocument *textStorage = nullptr);
    ~JXTextView() override;
    JXTextView(const JXTextView &) = delete;
    JXTextView &operator=(const JXTextView &) = delete;

    void setTextStorage(QTextDocument *textStorage);
    QTextDocument *textStorage() const { return m_textStorage; }
    JXLayoutManager &layoutManager() { return m_layoutManager; }
    JXTextContainer &textContainer() { return m_container; }

    // ---- Frame and configuration ---------------------------------------------------------
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame) { m_frame = frame; }
    // The turn the owner gives the view where it places it, in degrees; the view's own
    // drawing is unturned (the owner turns the painter).
    double frameRotation() const { return m_frameRotation; }
    void setFrameRotation(double degrees) { m_frameRotation = degrees; }
    QRectF bounds() const override { return QRectF(QPointF(), m_frame.size()); }

    // Draw mirrored top to bottom (boxes with a negative height).
    bool reflectVertically() const { return m_reflectVertically; }
    void setReflectVertically(bool reflect) { m_reflectVertically = reflect; }
    bool wantsTextColorChanges() const { return m_wantsTextColorChanges; }
    void setWantsTextColorChanges(bool wants) { m_wantsTextColorChanges = wants; }
    bool handlePlainTextOnly() const { return m_handlePlainTextOnly; }
    void setHandlePlainTextOnlyOnPaste(bool plainOnly) { m_handlePlainTextOnly = plainOnly; }
    bool multiline() const { return m_multiline; }
    // A change rebuilds the paths; the view does not otherwise limit the number of lines.
    void setMultiline(bool multiline);
    // Places the baselines of lines below the first by their offset from the top rather than
    // from the bottom (the second baseline rule); takes effect at the next initPaths.
    bool trackingInside() const { return m_trackingInside; }
    void setTrackingInside(bool trackingInside);
    // Whether drawing goes to the screen: only then is the selection drawn.
    void setDrawsToScreen(bool screen) { m_drawsToScreen = screen; }
    void setSelectedRange(JXGlyphRange range) { m_selectedRange = range; }
    JXGlyphRange selectedRange() const { return m_selectedRange; }

    // ---- Line paths and widths (asked by the container) -----------------------------------
    // The bounds height + 10,000,000, so that the text never runs out of room in practice.
    double formatHeight() override;
    float computedTextRegionWidth() const { return float(m_frame.width()); }
    float lineWidthForLineAtY(float y, float height) override;
    float storedLineWidthForLineAtY(double y, double *height) override;

    // Drops the paths and the layout when the frame differs from the one they were built for.
    void initPaths();
    // Starts the paths again with a first line `height` high.
    void clearPaths(float height);
    void invalidateTextContainers();
    // The path of the line whose top is at `y`, `height` high, not yet linked.
    virtual std::unique_ptr<JXBezierPathFlattener> computePath(float y, float height);
    JXBezierPathFlattener *createPathFrom(JXBezierPathFlattener *previous, float y, float height);
    // Called after each new line path is made.
    virtual void postInitNewPath(JXBezierPathFlattener *path);
    // How far below its line's place a subclass's computePath lays every path (the layout's
    // lines stay where they are): the selection and the caret are measured from it.
    virtual float pathShift() const { return 0; }
    JXBezierPathFlattener *firstPath() const { return m_path.get(); }

    // The distance of the baseline above the bottom of the line at `y`, `height` high, whose
    // path will be `width` long.
    float baselineStartingLineAtY(float y, float width, float height);
    float baselineForTopLineWidth(float width, float height);

    // ---- Hit testing, caret and editing queries (JXTextView_editing.cpp) -------------------
    // Points are in the view's y-down coordinates unless said otherwise. The "OrNot" queries
    // answer an index that was hit exactly as itself (0 or more) and otherwise the bitwise
    // complement of the nearest character's index (so -1 is index 0, or nothing at all).
    static constexpr int kNotFound = std::numeric_limits<int>::max();
    // The character range of the line whose band (from the baseline up by the line's height
    // plus 1, over the line's used width, following the path) holds `point`, probed also 0.5
    // to the right and 0.5 right and down. No line: {kNotFound, kNotFound}, `inside` false.
    JXGlyphRange rangeForLineAtPointOrNot(QPointF point, bool *inside);
    // The character whose glyph box on its path holds `point`, with the fraction of the way
    // through it in `distance`; else the complement of the nearest character (by the centre of
    // its box) among the line under the point, or all when no line is under it, with the
    // distance from that centre in `distance`.
    int characterLocationAtPointOrNot(QPointF point, float *distance = nullptr);
    int characterLocationAtPoint(QPointF point);
    // The index for moving up and down, by plain line rectangles: i + 1 right of a glyph's
    // middle, else i; -1 when the text has no rectangles.
    int characterLocationAtRectPoint(QPointF point);
    // The point on the line path at the end of `range`'s first glyph; the path's start (the
    // zero point without paths) for an empty text or a glyph that is not laid out.
    QPointF locationForGlyphRange(JXGlyphRange range);
    // Where `range`'s first glyph sits in its line fragment; zero when not laid out.
    QPointF rectLocationForGlyphRange(JXGlyphRange range);
    // Whether `point`, given in the coordinates of the view's superview (y up, the frame turned
    // by frameRotation about its origin), lies in the view.
    bool hitTest(QPointF superviewPoint) const;
    bool rangeContainsPoint(JXGlyphRange range, QPointF point);

    // The caret: at the drop indicator when one is set, else at an empty selection's location;
    // none (an empty path) with a non-empty selection or where the index has no line. A stroke
    // kCaretWidth wide across the line's height at the glyph's whole-point distance.
    static constexpr double kCaretWidth = 0.4;
    QPainterPath computeCursorPath();
    // Strokes the caret (in `color`, unantialiased) and asks for it to be shown; off, in
    // `background`. Nothing without a caret.
    void drawInsertionPoint(QPainter &painter, const QColor &color, bool on, const QColor &background = Qt::white);
    // Text an input method is composing (its preedit), not yet part of the text: drawn at the
    // caret, underlined and over a `background` box, so that nothing under it shows through; the
    // text storage, its undo and its renderings never hold it. Nothing without a caret.
    void setMarkedText(const QString &text) { m_markedText = text; }
    const QString &markedText() const { return m_markedText; }
    void drawMarkedText(QPainter &painter, const QColor &color, const QColor &background = Qt::white);
    int drawInsertionPointOnDrag() const { return m_drawInsertionPointOnDrag; }
    void setDrawInsertionPointOnDrag(int index) { m_drawInsertionPointOnDrag = index; }
    void scrollToCursor();

    // Who brings a point of the view into sight: `point` is in the superview's coordinates
    // (see hitTest). Without one, scrolling does nothing.
    using ScrollHandler = std::function<void(QPointF superviewPoint)>;
    void setScrollHandler(ScrollHandler handler) { m_scrollHandler = std::move(handler); }
    // Records the range; the next drawRect on the screen brings it into sight (an edit in
    // progress has laid out by then). Asks for a redisplay once while a request is pending,
    // unless `askRedisplay` is false: the caller marks a part of the view on the screen itself.
    void scrollRangeToVisible(JXGlyphRange range, bool askRedisplay = true);
    bool hasScrollingRange() const { return m_hasScrollingRange; }
    void forceScrollRangeToVisible(JXGlyphRange range);
    // Asked when the view wants to be drawn again (a pending scroll).
    void setNeedsDisplayHandler(std::function<void()> handler) { m_needsDisplay = std::move(handler); }
    // Where a clip view showing `visible` must put its origin so that `point` shows: unchanged
    // when the point lies within `visible` inset by 10 % of its extent; else, on each axis where
    // the point lies outside `visible`, the point in the middle.
    static QPointF scrollOriginToShow(const QRectF &visible, QPointF point);
    // A point in the view's y-down coordinates in the superview's (the inverse of hitTest's).
    QPointF convertToSuperview(QPointF point) const;

    // Moving up and down from the drop indicator, else the selection's start (up) or end
    // (down): the character 2.0 above or below the reference line at the reference x; up from
    // the first line gives 0, down from the last the end of the text.
    int moveUpLocation();
    int moveDownLocation();

    // Where the characters of `range` are drawn: the bounds of the selection's band on each
    // line they cover, in the view's y-down coordinates, reflected as drawRect draws. Lays the
    // text out first; none for a range not laid out or a view without a usable frame.
    std::vector<QRectF> rectsForRange(JXGlyphRange range);

    // ---- Drawing -------------------------------------------------------------------------
    // Draws the text with `painter` in the view's y-down coordinates: only the lines whose
    // glyphs may reach `rect` (same coordinates), so a pass that repaints a few lines of a long
    // box costs those lines. A rectangle holding bounds() draws every line, those that
    // overflow the view included.
    void drawRect(QPainter &painter, const QRectF &rect) override;

    // The lines as laid out now, each with where its glyphs may reach. Taken before an edit, it
    // tells afterwards which lines the edit changed (changedLinesRect). Holds no lines when the
    // text is not laid out.
    struct LineSnapshot {
        struct Line {
            JXGlyphRange range;
            QRectF rect;  // the fragment's, in the container
            QRectF reach; // where its glyphs may be drawn, in the view's coordinates
        };
        std::vector<Line> lines;
        bool laidOut = false;
    };
    LineSnapshot snapshotLines();
    // After the characters [location, location + removed) of the text `before` was taken from
    // were replaced by `inserted` characters: where in the view's coordinates the lines are not
    // the same text at the same place as before, the old and the new places of each (empty when
    // none changed). None when `before` holds no layout: the caller redraws the whole view.
    std::optional<QRectF> changedLinesRect(const LineSnapshot &before, int location, int removed, int inserted);
    void drawSelection(QPainter &painter, int end);
    void colorRange(QPainter &painter, int end, JXGlyphRange range, const QColor &color);
    // The selection's band of each line `range` covers, for the glyphs laid out before `end`.
    std::vector<QPolygonF> bandsForRange(int end, JXGlyphRange range);
    void drawUnderline(QPainter &painter, JXGlyphRange range, float baselineOffset, float lineWidth);
    // The last character (having `attribute` when one is given) laid out on a line path; -1
    // when none.
    int lastDisplayedIndexWithAttribute(int attribute = -1);
    // Lays out the whole text, so that every line's path is made.
    void performLayoutForDrawRect(const QRectF &rect);
    // A drawing aid: the line paths as thin blue lines, up to 600 points along each.
    void drawBaselines(QPainter &painter, const QRectF &rect);

private:
    // Where the baseline walk over the lines above a line stands: kept between the calls of
    // one layout pass, so that finding every baseline costs one walk over the text, not one
    // per line. Dropped when the text or a path it has passed changes.
    struct BaselineWalk;
    void dropWalk();
    float fallbackBaseline(float height) const;
    void drawGlyphs(QPainter &painter, int end, const QRectF &reach);
    void drawUnderlines(QPainter &painter, int end, const QRectF &reach);
    // Where the glyphs of a line may be drawn, in the drawing's coordinates (the view's, turned
    // over when it reflects vertically); everywhere when the line has no path.
    QRectF lineReach(const JXLayoutManager::LineFragment &fragment);
    // A rectangle between the view's coordinates and the drawing's.
    QRectF reflected(const QRectF &rect) const;

    QRectF m_frame;
    double m_frameRotation = 0;
    QTextDocument *m_textStorage = nullptr;
    QMetaObject::Connection m_changeConnection;
    JXTextContainer m_container;
    JXLayoutManager m_layoutManager;
    std::unique_ptr<JXBezierPathFlattener> m_path;
    JXBezierPathFlattener *m_pathHint = nullptr; // the last path made or found; never a freed one
    QRectF m_cacheRect;
    std::unique_ptr<BaselineWalk> m_walk;
    JXGlyphRange m_selectedRange;
    bool m_drawsToScreen = false;
    bool m_trackingInside = false;
    bool m_reflectVertically = false;
    bool m_handlePlainTextOnly = false;
    bool m_multiline = true;
    bool m_wantsTextColorChanges = true;
    int m_drawInsertionPointOnDrag = -1;
    QString m_markedText;
    bool m_hasScrollingRange = false;
    JXGlyphRange m_scrollingRange;
    ScrollHandler m_scrollHandler;
    std::function<void()> m_needsDisplay;
    // The rectangle of the empty range at `index`, the end of the text included; none when the
    // index is not laid out.
    std::optional<QRectF> caretRectAt(int index);
};
