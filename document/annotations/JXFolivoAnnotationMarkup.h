#pragma once
// A text markup on a page: the imprint over one engine markup annotation (KVPDFAnnotationMarkup)
// of subtype "Highlight", "Underline", "StrikeOut" or "Squiggly". Its geometry is the engine's
// QuadPoints, one quadrilateral per marked run (q0, q1 the upper corners left and right, q2,
// q3 the lower ones), stored in PDF space on the unturned page (where other readers look for
// them); the imprint answers them in page coordinates as the page is shown, turned with it.
//
// Drawing is never cached. A markup that still has the appearance its file stores (an edit
// drops it; peers then redraw from C too) shows that, with the blend mode and alpha it gives
// (JXFolivoImprint::drawStoredAppearance). Otherwise it is drawn live: a highlight fills each
// quadrilateral in the colour, its own alpha ignored, multiplying the page under it (the words
// stay dark); an underline strokes a line a fifth of the run's height
// above its lower edge, a strike-out one through its middle, a squiggly the underline's line
// as a squiggle of length 4; all at width 0.75 in the colour. A trailing group of fewer than
// four points is not drawn; other subtypes draw nothing.
//
// Editing: setColor writes C. Moving or turning (transform) moves the quadrilaterals with the
// box: the transform, which works in page coordinates, is applied to the quadrilaterals in
// page coordinates too, so a scale on a cropped page keeps them on the box. The inspector's
// size and position setters move only the box. Re-rendering only moves and sizes the engine
// annotation; no PDF data is made. The markup lives in the page's lowest layer (-1).
//
// Ownership: the engine markup is shared with the engine page; the imprint belongs to its page.
// Threads: the main thread only. Bad input: as the engine reads it (see KVPDFAnnotationMarkup).
#include "JXFolivoImprint.h"

#include <optional>
#include <vector>

class KVPDFAnnotationMarkup;

class JXFolivoAnnotationMarkup : public JXFolivoImprint {
public:
    JXFolivoAnnotationMarkup();
    ~JXFolivoAnnotationMarkup() override;

    // A new markup of `subtype` on `page`: `rect` in page coordinates, `quadPoints` in page
    // coordinates moved by the cropped origin (computePointsOriginOffsetWithPage), which on an
    // unturned page is PDF space and stored as given; on a turned page both are turned back onto
    // the unturned page. No colour of its own (the engine's black), printing.
    static std::shared_ptr<JXFolivoAnnotationMarkup> markupWithRect(const QRectF &rect, const std::vector<QPointF> &quadPoints,
                                                                    const QByteArray &subtype, JXFolivoPage *page);
    // Scripting's new markup: a highlight with empty contents and no quadrilaterals, on no
    // page, the engine's colour taken. Nothing is written back while it is made; it joins a
    // page through insertImprint.
    static std::shared_ptr<JXFolivoAnnotationMarkup> newForScripting();
    // Wraps the engine markup without writing to it.
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString className() const override { return QStringLiteral("JXFolivoAnnotationMarkup"); }
    QString description() const override;
    std::shared_ptr<KVPDFAnnotationMarkup> markup() const;
    std::shared_ptr<JXFolivoImprint> copy() const override;

    // The quadrilaterals' corners in page coordinates as shown (PDF space without a page), cached until
    // the next move, resize or transform.
    std::vector<QPointF> quadPoints() const;
    // The smallest rectangle holding every corner; an empty one at the origin without corners.
    QRectF bounds() const override;
    int layer() const override { return -1; }
    bool canBeCachedForScreen() const override { return false; }

    void setColor(const QColor &color) override;
    void setWidth(float width) override;
    void setHeight(float height) override;
    void setXPosition(float x) override;
    void setYPosition(float y) override;
    void transform(const QTransform &transform) override;
    void takeRecordPointsAsShownOn(const JXFolivoPage *source) override;
    void putRecordPointsOn(const JXFolivoPage *target) override;

    void draw(QPainter &painter) override;
    // Draws the quadrilaterals (page coordinates) as `subtype` in `color`.
    static void drawSubtype(QPainter &painter, const QByteArray &subtype, const QColor &color, const std::vector<QPointF> &quads);
    void rerenderIntoRecord(const QRectF &rect) override;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;

private:
    mutable std::optional<std::vector<QPointF>> m_cachedQuadPoints;
    // The page and quarter turn the box was last laid out for: a page being turned reports its
    // new rotation before it turns its imprints.
    const JXFolivoPage *m_viewPage = nullptr;
    int m_viewRotation = 0;
    // Set while a size or position setter runs: they move the box only.
    bool m_boxOnly = false;
};
