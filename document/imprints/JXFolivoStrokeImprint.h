#pragma once
// The imprint for vector drawing on a page: one or more paths drawn with a stroke colour (the
// base's colour; none draws no stroke), an optional fill colour, a stroke width and an optional
// dash pattern. The paths keep their own coordinates; each rendering fits them into the box of
// the control points, so moving or resizing the box rescales the drawing without touching them.
//
// Stored dictionary: "controlPoints", "color", "path" (the path text, JXBezierPathText, when
// the imprint holds paths of its own), "fillColor", "strokeWidth", "pattern", "locked". A
// stored width or a pattern holding an entry that is negative or not finite counts as absent,
// and so does a pattern whose lengths add up to nothing (it would never advance).
//
// While the user draws (being created) setters neither render nor resize, draw() draws the live
// paths, and the selection outline shows the points of the first path and the snap dot.
//
// Ownership: the paths are held by pointer (imported drawing paths keep their kind) and never
// shared with another imprint; copies copy them element by element. Threads: the main thread.
// Bad input: empty drawings render nothing but still store their dictionary, size and place;
// degenerate path bounds scale by 1 instead of dividing by zero.
#include "JXBezierPath.h"
#include "JXFolivoImprint.h"
#include "JXPDFImageRenderer.h"

#include <QList>

#include <optional>

class JXFolivoStrokeImprint : public JXFolivoImprint, public JXRendererStrokeSource {
public:
    JXFolivoStrokeImprint();
    ~JXFolivoStrokeImprint() override;

    // ---- The path text and bounds -----------------------------------------------------------
    static JXBezierPathArray bezierPathsFromString(const QString &text);
    // A null string for no paths.
    static QString pathStringFromBezierPaths(const JXBezierPathArray &paths);
    // The union of the bounds of the paths that have elements (the zero rectangle when none
    // has), grown by half `strokeWidth` on every side.
    static QRectF boundsForPaths(const JXBezierPathArray &paths, double strokeWidth);
    // boundsForPaths of the stored "path" with the stored width, 1 when none is stored.
    static QRectF boundsForDictionary(const QVariantMap &dictionary);

    // Without a record, one is made from the blank page at (0, 0), 10 x 10. A drawing read
    // without "path" or "line" (and a new one) is black, 1 point wide.
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    std::shared_ptr<JXFolivoImprint> copy() const override;
    QString className() const override { return QStringLiteral("JXFolivoStrokeImprint"); }
    QString description() const override;

    // ---- Paths ----------------------------------------------------------------------------------
    // The paths drawn; read from the stored "path" on first use.
    virtual JXBezierPathArray bezierPaths();
    // The first path (an empty one when there are none).
    std::shared_ptr<JXBezierPath> bezierPath();
    virtual void setBezierPaths(const JXBezierPathArray &paths);
    // Replaces all paths by `path` (null: an empty path); resizes unless being created.
    virtual void setBezierPath(const std::shared_ptr<JXBezierPath> &path);
    // The path text of the paths held (none for an imprint that holds none of its own).
    QString pathString() const;

    // ---- Colours, width, dash -------------------------------------------------------------------
    // Each re-renders unless being initialised or created. Invalid colours mean none.
    void setColor(const QColor &color) override;
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    // 0 when none is held.
    double strokeWidthF() const { return m_strokeWidth.value_or(0.0); }
    std::optional<double> strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidthF(double width);
    const std::optional<QList<qreal>> &patternArray() const { return m_pattern; }
    void setPatternArray(const std::optional<QList<qreal>> &pattern);
    bool isBeingCreated() const { return m_beingCreated; }
    void setBeingCreated(bool beingCreated) { m_beingCreated = beingCreated; }
    QStringList fillColorFromScript() const;
    // Fewer than three components change nothing; three are opaque.
    void setFillColorFromScript(const QStringList &components);
    void setColorFromScript(const QStringList &components) override;

    // ---- Geometry ---------------------------------------------------------------------------------
    using JXFolivoImprint::sizeToFit;
    // The box becomes the paths' bounds with the current width, unrotated.
    virtual void sizeToFit();
    // The first path fitted into the box, as the object library stores a stroke.
    JXBezierPath bezierPathScaled();
    // True when the first path has three elements or more and ends within 2 points of its start.
    bool canConsolidateLastPoint();
    QRectF firstPointConsolidationRectWithZoom(float zoom);
    // Snaps the end of the first path onto its start when canConsolidateLastPoint().
    bool consolidateLastPoint();

    // ---- Drawing and rendering ------------------------------------------------------------------
    void draw(QPainter &painter) override;
    // Fills `paths` and then strokes them (when a colour is set and the width is above 0), the
    // stroke centred on the filled outline, line widths times `lineScale`.
    void drawPaths(QPainter &painter, const JXBezierPathArray &paths, double lineScale);
    QPainterPath selectionOutlinePath() const override { return boundsPath(); }
    void drawSelectionOutlineWithColor(QPainter &painter, const QColor &color, float zoom) override;
    // Fits copies of the paths into the box (less the stroke width, turned with the box) and
    // renders them as the record's one-page PDF of `rect`; stores the dictionary, size and
    // place, and tells the page.
    void rerenderIntoRecord(const QRectF &rect) override;
    virtual QVariantMap saveDictionary();
    bool prefersNotToBeCached() const override { return true; }

    // ---- JXRendererStrokeSource ---------------------------------------------------------------
    QRectF boundsForPaths(const QList<QPainterPath> &paths, double strokeWidth) const override;
    QRectF bounds() const override { return JXFolivoImprint::bounds(); }
    void drawInternal(QPainter &painter, const QList<QPainterPath> &paths, double lineScale) override;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;
    // The paths of a drawing whose dictionary holds no "path": one empty path.
    virtual JXBezierPathArray pathsWithoutStoredPath();
    // Whether the imprint keeps a path array of its own (and so stores "path").
    virtual bool holdsOwnPaths() const { return true; }
    // Copies colours, width, pattern and paths into `twin` with re-rendering held.
    void copyStrokeInto(JXFolivoStrokeImprint &twin) const;

private:
    QColor m_fillColor;
    std::optional<JXBezierPathArray> m_bezierPaths;
    std::optional<QList<qreal>> m_pattern;
    std::optional<double> m_strokeWidth;
    bool m_beingCreated = false;
    // The fitted copies a rendering in progress draws, in the order handed to the renderer.
    JXBezierPathArray m_renderPaths;
};
