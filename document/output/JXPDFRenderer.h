#pragma once
// Turns pages, or a set of imprints, into PDF data through the engine's page composer, never
// painted through a raster, so text stays text, vectors stay vectors and images keep their
// streams: pages are composed as objects (JXFolivoPrintJob: the page as a form, its printing
// imprints as forms or live-drawn PDF pages), all of them into one file; imprints the same way
// over no page, each with a one-page PDF as that page, the others drawn live.
//
// Coordinates: items are drawn in their own page coordinates (points, y up). The renderer has
// a frame (its size is what one output page shows by default) and an origin: after
// translateOriginToPoint(-r.topLeft()) the renderer's bounds are r, so the part of the items
// inside r is what a rectangle r asks for. dataWithPDFInsideRect(rect) answers a PDF whose
// page is `rect`'s size and shows what lies inside `rect`, moved to the page's origin.
//
// Modes: pages mode (setPages) writes one output page per page: a single page shows `rect` of
// it, several pages each show their whole page (the rectangle asked of several pages is the
// union of their boxes); each with the page's imprints unless setDrawImprints(false). Imprints
// mode (setImprints) writes all the imprints on one output page of `rect`'s size, over
// nothing. Clipping (setCropToBounds) is what
// the output page's box does anyway: nothing outside `rect` shows.
//
// Ownership: the items are held (shared) while the renderer lives; nothing of theirs is
// changed. Threads:
// the main thread, as the document layer. Bad input: an empty, non-finite rectangle, no items,
// or pages that cannot be composed answer empty, with a log line; a page that fails among
// several is left out, logged.
#include <QByteArray>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <vector>

class JXFolivoImprint;
class JXFolivoPage;

class JXPDFRenderer {
public:
    explicit JXPDFRenderer(const QRectF &frame);

    void setPages(std::vector<std::shared_ptr<JXFolivoPage>> pages);
    void setImprints(std::vector<std::shared_ptr<JXFolivoImprint>> imprints);
    void setDrawImprints(bool draw) { m_noImprints = !draw; }
    void setCropToBounds(bool crop) { m_cropToBounds = crop; }
    // Moves the origin of the renderer's bounds to `point`'s opposite, as a view translates
    // its origin: translateOriginToPoint(-r.topLeft()) makes r the bounds.
    void translateOriginToPoint(QPointF point);

    QRectF frame() const { return m_frame; }
    QRectF bounds() const;
    bool isImprints() const { return m_isImprints; }
    bool drawsImprints() const { return !m_noImprints; }
    bool cropToBounds() const { return m_cropToBounds; }
    // One output page in imprints mode, one per page otherwise.
    size_t pageCount() const { return m_isImprints ? (m_imprints.empty() ? 0 : 1) : m_pages.size(); }

    QByteArray dataWithPDFInsideRect(const QRectF &rect) const;

private:
    QByteArray imprintsData(const QRectF &rect) const;
    QByteArray pagesData(const QRectF &rect) const;

    QRectF m_frame;
    QPointF m_origin;
    std::vector<std::shared_ptr<JXFolivoPage>> m_pages;
    std::vector<std::shared_ptr<JXFolivoImprint>> m_imprints;
    bool m_isImprints = false;
    bool m_noImprints = false;
    bool m_cropToBounds = false;
};
