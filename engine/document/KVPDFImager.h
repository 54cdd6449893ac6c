#pragma once
// Drawing a page of PDF bytes, a service the engine uses (column detection draws pages at half
// scale to find text columns) but does not provide: the engine links no renderer. The
// application puts a pool of imagers over its renderer into the services it installs
// (KVPDFServices::imagerPool); without one the engine gets no imager and goes without.
//
// Contract of an installed pool:
// - pooledPDFImagerForData takes the imager kept for equal bytes out of the pool, or makes a
//   new one over the bytes. It never fails for valid PDF bytes; for bytes its renderer cannot
//   load it answers nullptr. The pool is used from any thread and locks itself.
// - drawPage draws the zero-based page into the painter under the painter's current
//   transform as an image of the page is drawn: the crop box as the page displays (its own
//   Rotate applied), turned by a further `rotatedBy` degrees (a multiple of 90), its top-left
//   corner at the painter's origin, one painter unit per point, y downwards. The crop box is
//   the visible one, clipped to the media box: where it reaches past the media box, the media
//   box's edge is at the origin. A page number past the end draws nothing.
// - returnToPool puts the imager back, stamped with the time, keeping what its renderer
//   parsed of the bytes, so the next request for the same bytes draws without parsing them
//   again. The caller drops its pointer after returning it.
// - pooledPDFImagerForDataAsking is the take for a caller that must give up in time: it asks
//   `shouldAbort` (on the calling thread) while the bytes are read, and answers nullptr with
//   `refused` set once the question answers true or the pool has given up on those bytes. A
//   pool that reads the bytes in a bounded way reads everything its imager's drawing would
//   otherwise read before the first question is asked (a form's field tree), so that the
//   drawing that follows is bounded by its own question. The default takes as
//   pooledPDFImagerForData does and never refuses.
// - drawPageUnlessAborted draws as drawPage does while asking `shouldAbort`, on the drawing
//   thread, at the points where its renderer can stop; once the question answers true the
//   drawing stops there and leaves the painter with nothing of the page or with part of it.
//   It answers whether the page was drawn to its end. An imager whose renderer cannot stop
//   keeps the default, which draws to the end without asking. Time spent before the content is
//   drawn (reading the page's annotations) is not bounded by the question.
// An imager is used by one thread at a time, between taking it and returning it.
#include <QByteArray>

#include <functional>
#include <memory>

class QPainter;

class KVPDFImager {
public:
    virtual ~KVPDFImager() = default;
    virtual void drawPage(int pageNumber, double rotatedBy, QPainter &painter) = 0;
    virtual bool drawPageUnlessAborted(int pageNumber, double rotatedBy, QPainter &painter,
                                       const std::function<bool()> &shouldAbort);
    virtual void returnToPool() = 0;

    class Pool {
    public:
        virtual ~Pool() = default;
        virtual std::shared_ptr<KVPDFImager> pooledPDFImagerForData(const QByteArray &data) = 0;
        virtual std::shared_ptr<KVPDFImager>
        pooledPDFImagerForDataAsking(const QByteArray &data, const std::function<bool()> &shouldAbort, bool &refused);
    };

    // An imager from the installed services' pool, or nullptr when they have none or the bytes
    // do not load.
    static std::shared_ptr<KVPDFImager> pooledPDFImagerForData(const QByteArray &data);
    // The same through the installed pool's asking take; `refused` is cleared when there is no
    // pool.
    static std::shared_ptr<KVPDFImager> pooledPDFImagerForDataAsking(const QByteArray &data,
                                                                     const std::function<bool()> &shouldAbort, bool &refused);
};
