#pragma once
// What the ink and polygon imprints share: the imprint over one engine path annotation
// (KVPDFAnnotationPath) whose points (InkList, Vertices) are stored in PDF space and follow its
// Rect: the engine moves and scales them whenever the annotation is moved or resized, so the
// imprint only places the Rect (re-rendering) and never transforms the points itself. Its box
// is the Rect in page coordinates.
//
// Drawing is always live, never from a cached bitmap: an annotation read with an appearance
// shows it fitted to the box until the first change of colour, width or dash drops it (the
// engine does); from then on the outline (bezierPath, the stored points in page coordinates) is
// stroked in the colour, width and dash, and never filled, at the opacity CA gives. A width of 0
// or less, or no points, draws nothing. Saving adds no appearance of ours: other readers draw
// these from their keys.
//
// Setters write into the engine annotation (C, BS) and re-render; reading writes nothing. The
// colour is the imprint's colour; the engine keeps CA out of it for these kinds.
//
// Ownership: the engine annotation is shared with the engine page; the imprint belongs to its
// page. Threads: the main thread only. Bad input: as the engine reads it.
#include "JXFolivoStyledAnnotation.h"
#include "KVPDFAnnotationPath.h"

#include <vector>

class JXFolivoAnnotationStrokes : public JXFolivoStyledAnnotation<KVPDFAnnotationPath> {
public:
    ~JXFolivoAnnotationStrokes() override;

    // Wraps the engine annotation without writing to it: the box from Rect, the colour from C.
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString description() const override;
    std::shared_ptr<KVPDFAnnotationPath> pathAnnotation() const;
    bool canBeCachedForScreen() const override { return false; }

    // Colour, width and dash: JXFolivoStyledAnnotation (no interior colour: never filled).

    // ---- Drawing ---------------------------------------------------------------------------------
    // The outline in page coordinates.
    virtual QPainterPath bezierPath() const = 0;
    void draw(QPainter &painter) override;
    // True while the engine annotation has its stored appearance.
    bool showsStoredAppearance() const;
    // Not while being initialised: reading writes nothing.
    void resized() override;
    // Only places the engine annotation (which moves and scales its points) and tells the page.
    void rerenderIntoRecord(const QRectF &rect) override;
    // On a turned page the points turn, which following the box cannot do; the Rect turns too.
    void takeRecordPointsAsShownOn(const JXFolivoPage *source) override;
    void putRecordPointsOn(const JXFolivoPage *target) override;
    // Its look is drawn into the box its points turn.
    void layOutForTurnedLook() override { layOutRectAsRead(); }

protected:
    JXFolivoAnnotationStrokes() = default;
    // Stored points (PDF space) in page coordinates.
    std::vector<QPointF> inPage(const std::vector<QPointF> &stored) const;
    // Puts the kind's own points through `by`, the record placed at `rect` (engine page space).
    virtual void mapRecordPoints(const QTransform &by, const QRectF &rect) = 0;
};
