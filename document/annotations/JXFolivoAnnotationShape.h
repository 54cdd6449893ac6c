#pragma once
// A square or circle on a page: the imprint over one engine shape annotation
// (KVPDFAnnotationShape), a rectangle or the ellipse inscribed in the box, inset by half the
// stroke width, with a stroke colour (the imprint's colour), an optional interior colour, a
// stroke width and a dash pattern. Drawn in every context: live from those, except that a
// shape read with an appearance shows that appearance until it is first changed (what every
// other reader of the file shows; a cloudy or bevelled border is not drawn here). Drawn live,
// border and interior are opaque and the whole is faded by CA as one group, so the border's
// inner half over the interior shows the border alone, as readers composite it.
//
// Setters write into the engine shape (C, IC, CA, BS; each drops the stored appearance) and
// re-render, which only moves and sizes the engine annotation. The annotation stores one
// opacity (CA) for both colours, so an alpha strictly between 0 and 1 set on either colour is
// carried to the other; an opaque colour carries nothing.
//
// Saving (prepareToSave): a shape changed in this session, or a new one, gets an appearance
// drawn from the imprint's own drawing, so other readers see it as drawn here. The drawing
// fades itself (an opaque group painted at the colours' alpha), and CA leaves the dictionary:
// readers that apply CA to a stored appearance and readers that do not then both fade it once.
// Reopened, the shape takes its opacity from the look (KVPDFAnnotationShape).
// A shape read from a file and left alone is saved as it was read, with or without appearance.
//
// Ownership: the engine shape is shared with the engine page; the imprint belongs to its page.
// Threads: the main thread only. Bad input: as the engine reads it (see KVPDFAnnotationShape).
#include "JXFolivoStyledAnnotation.h"

class JXFolivoAnnotationShape : public JXFolivoStyledAnnotation<KVPDFAnnotationShape> {
public:
    JXFolivoAnnotationShape();
    ~JXFolivoAnnotationShape() override;

    // A new square on `page` over `rect` (page coordinates): black, no interior, printing.
    static std::shared_ptr<JXFolivoAnnotationShape> markupWithRect(const QRectF &rect, JXFolivoPage *page);
    // Scripting's new square: empty contents, on no page, the engine's colour taken, and drawn
    // anew at saving like a square made with the tool. Nothing is written back while it is
    // made; it joins a page through insertImprint.
    static std::shared_ptr<JXFolivoAnnotationShape> newForScripting();
    // Wraps the engine shape without writing to it.
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString className() const override { return QStringLiteral("JXFolivoAnnotationShape"); }
    QString description() const override;
    std::shared_ptr<KVPDFAnnotationShape> shape() const;
    std::shared_ptr<JXFolivoImprint> copy() const override;
    bool canBeCachedForScreen() const override { return false; }

    // ---- Colours, width, dash (JXFolivoStyledAnnotation) ------------------------------------------
    using JXFolivoStyledAnnotation::fillColor;
    using JXFolivoStyledAnnotation::setFillColor;

    // ---- Drawing ----------------------------------------------------------------------------------
    // The unrotated box inset by half the stroke width: a rectangle for "Square", the inscribed
    // ellipse otherwise.
    QPainterPath bezierPath() const;
    // bezierPath() scaled to fill the unrotated box less the stroke width, as the object library
    // stores a shape.
    QPainterPath bezierPathScaled() const;
    void draw(QPainter &painter) override;
    // True while the shape is unchanged and has a stored appearance, which it then draws.
    bool showsStoredAppearance() const;
    void rerenderIntoRecord(const QRectF &rect) override;
    void prepareToSave() override;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;

private:
    // Made or changed in this session: its saved appearance is to be drawn anew.
    bool m_changed = false;
};
