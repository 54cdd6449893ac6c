#pragma once
// A rubber stamp on a page: the imprint over one engine stamp annotation
// (KVPDFAnnotationStamp), shown only through its stored appearance, fitted to the box (the Rect
// in page coordinates). A stamp without an appearance draws nothing yet can still be selected,
// moved and deleted. Moving and resizing only place the Rect; nothing here changes the
// appearance, so a resized stamp shows it stretched. Drawn live, never from a cached bitmap;
// saving adds nothing. Reading writes nothing.
//
// Ownership: the engine stamp is shared with the engine page; the imprint belongs to its page.
// Threads: the main thread only.
#include "JXFolivoImprint.h"

class KVPDFAnnotationStamp;

class JXFolivoAnnotationStamp : public JXFolivoImprint {
public:
    JXFolivoAnnotationStamp();
    ~JXFolivoAnnotationStamp() override;

    // A new stamp on `page` over `rect` (page coordinates), without appearance, printing.
    static std::shared_ptr<JXFolivoAnnotationStamp> markupWithRect(const QRectF &rect, JXFolivoPage *page);
    // Scripting's new stamp: empty contents, no appearance, on no page. It joins a page
    // through insertImprint.
    static std::shared_ptr<JXFolivoAnnotationStamp> newForScripting();
    // Wraps the engine stamp without writing to it: the box from Rect.
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString className() const override { return QStringLiteral("JXFolivoAnnotationStamp"); }
    QString description() const override;
    std::shared_ptr<KVPDFAnnotationStamp> stamp() const;
    bool canBeCachedForScreen() const override { return false; }

    // The ellipse inscribed in the unrotated box.
    QPainterPath bezierPath() const;
    void draw(QPainter &painter) override;
    // Not while being initialised: reading writes nothing.
    void resized() override;
    // Its look is drawn into the box its points turn.
    void layOutForTurnedLook() override { layOutRectAsRead(); }
    // Only places the engine stamp and tells the page.
    void rerenderIntoRecord(const QRectF &rect) override;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;
};
