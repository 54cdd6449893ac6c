#include "JXAppearanceRasters.h"

#include "JXForegroundDrawing.h"
#include "JXPDFImager.h"
#include "JXPageBaseDrawing.h"
#include "JXPopplerBytes.h"
#include "KVLog.h"

#include <poppler-qt6.h>

#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <QTransform>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace JXAppearanceRasters {

namespace {

thread_local Deferral *currentDeferral = nullptr;

// A raster of `data`'s first page `width` by `height` pixels (its `part`), or, with both -2, a
// drawing of the caller's own under `device` onto the device pixels `part`.
struct Key {
    QByteArray data;
    double width = 0;
    double height = 0;
    QRect part;
    QTransform device;

    bool operator<(const Key &other) const
    {
        const auto tied = [](const Key &key) {
            const QTransform &d = key.device;
            return std::make_tuple(key.width, key.height, key.part.x(), key.part.y(), key.part.width(), key.part.height(),
                                   d.m11(), d.m12(), d.m21(), d.m22(), d.dx(), d.dy());
        };
        if (tied(*this) != tied(other))
            return tied(*this) < tied(other);
        return data < other.data;
    }
};

// Ownership, not addresses: a page gone and another made where it was are two askers.
bool sameAsker(const std::weak_ptr<const void> &one, const std::weak_ptr<const void> &other)
{
    return !one.expired() && !other.expired() && !one.owner_before(other) && !other.owner_before(one);
}

// Where an appearance that failed is kept: its identity at no size.
Key failedKey(const QByteArray &identity) { return Key{identity, -1, -1, QRect(), QTransform()}; }

// `draw` on a drawing thread; `refusedInTime` set when the pool refused it its document because
// that document's reading ran past the budget (a stop by time, though no drawing ran long). A
// refusal told to an earlier drawing on the thread is not its own.
QImage drawnNotingRefusal(const std::function<QImage(const std::function<bool()> &)> &draw,
                          const std::function<bool()> &shouldAbort, std::atomic<bool> &refusedInTime)
{
    (void)JXPDFImagerPool::tookRefusalPastBudget();
    QImage picture = draw(shouldAbort);
    if (JXPDFImagerPool::tookRefusalPastBudget())
        refusedInTime = true;
    return picture;
}

// The pixels a key's raster has.
double areaOf(const Key &key)
{
    return key.width > 0 && key.part.isEmpty() ? key.width * key.height : double(key.part.width()) * key.part.height();
}

struct Waiter {
    std::weak_ptr<const void> asker;
    const void *what = nullptr;
    std::function<void()> arrived;
};

struct Entry {
    bool ready = false;
    // The raster once ready; before, the stand-in shown meanwhile.
    QImage image;
    QByteArray identity;
    // For a failed identity: the fewest pixels it failed at. Asks for as many or more are
    // refused; fewer are tried (poppler's time grows with the pixels).
    double failedArea = 0;
    // For a failed identity: stopped by time once at least (its drawing past the budget, or its
    // bytes' reading), not only a look that drew nothing.
    bool failedInTime = false;
    // While asked for: the drawing's ticket, to cancel it once nobody wants it.
    std::shared_ptr<JXPageBaseTicket> ticket;
    // When it was asked for and last answered (the table's clock).
    std::uint64_t askedAt = 0;
    std::uint64_t usedAt = 0;
    std::list<Key>::iterator place;
    std::vector<Waiter> waiting;

    // What keeping it costs: its pixels and the bytes its key holds.
    std::size_t cost(const Key &key) const { return std::size_t(image.sizeInBytes()) + std::size_t(key.data.size()); }

    void wait(const Deferral &deferral)
    {
        const auto same = [&deferral](const Waiter &each) {
            return each.what == deferral.what && sameAsker(each.asker, deferral.asker);
        };
        if (std::none_of(waiting.begin(), waiting.end(), same))
            waiting.push_back(Waiter{deferral.asker, deferral.what, deferral.arrived});
    }

    bool wantedOnlyBy(const Deferral &deferral) const
    {
        return std::all_of(waiting.begin(), waiting.end(), [&deferral](const Waiter &each) {
            return each.what == deferral.what && sameAsker(each.asker, deferral.asker);
        });
    }

    // Each asker once, however many of its things asked.
    void tell() const
    {
        std::vector<const Waiter *> told;
        for (const Waiter &each : waiting) {
            if (!each.arrived || std::any_of(told.begin(), told.end(), [&each](const Waiter *other) {
                    return sameAsker(other->asker, each.asker);
                }))
                continue;
            told.push_back(&each);
        }
        for (const Waiter *each : told)
            each->arrived();
    }
};

// A drawing stopped while it ran: if it never answers its abort question it ends up stuck, and
// its identity is then recorded as failed like one that passed its budget.
struct Abandoned {
    std::shared_ptr<JXPageBaseTicket> ticket;
    QByteArray identity;
    double area = 0;
    std::uint64_t askedAt = 0;
};

// Main thread only.
struct Kept {
    std::map<Key, Entry> entries;
    // Ready keys, least recently used first, for letting go past the budget.
    std::list<Key> order;
    std::size_t bytes = 0;
    std::uint64_t clock = 0;
    std::vector<Abandoned> abandoned;
    // Stand-ins shown for keys that failed or were refused as failed (null where none was
    // kept), made once for each key while repaints come; let go whenever a raster arrives (it
    // may be nearer), and all at once past kKeptBytes / 4 of pixels (one larger is made at each
    // repaint instead).
    std::map<Key, QImage> failedStandIns;
    std::size_t failedStandInBytes = 0;

    void forgetFailedStandIns()
    {
        failedStandIns.clear();
        failedStandInBytes = 0;
    }

    void use(Entry &entry)
    {
        entry.usedAt = ++clock;
        order.splice(order.end(), order, entry.place);
    }

    void keep(const Key &key, QImage image)
    {
        const auto found = entries.find(key);
        if (found == entries.end())
            return;
        Entry &entry = found->second;
        entry.ready = true;
        entry.image = std::move(image);
        entry.usedAt = ++clock;
        bytes += entry.cost(key);
        entry.place = order.insert(order.end(), key);
        if (!entry.image.isNull())
            forgetFailedStandIns();
        // What was drawn since this one was asked for is what the screen shows with it: kept
        // even past the budget, or two appearances too large together would take turns
        // pushing each other out and being asked for again, for ever.
        while (bytes > kKeptBytes && order.size() > 1) {
            const auto oldest = entries.find(order.front());
            if (oldest == entries.end()) {
                order.pop_front();
                continue;
            }
            if (oldest->second.usedAt >= entry.askedAt)
                break;
            bytes -= oldest->second.cost(oldest->first);
            order.pop_front();
            entries.erase(oldest);
        }
    }

    // Counted as asked for when the failing ask was, so that it pushes out nothing the screen
    // drew since.
    void recordFailure(const QByteArray &identity, double area, std::uint64_t askedAt, bool inTime)
    {
        const Key key = failedKey(identity);
        Entry &entry = entries[key];
        if (entry.ready) {
            entry.failedArea = std::min(entry.failedArea, area);
            entry.failedInTime = entry.failedInTime || inTime;
            return;
        }
        entry.askedAt = askedAt;
        entry.identity = identity;
        entry.failedArea = area;
        entry.failedInTime = inTime;
        keep(key, QImage());
    }

    void settleAbandoned()
    {
        std::erase_if(abandoned, [this](const Abandoned &each) {
            const int state = each.ticket->state;
            if (state == JXPageBaseTicket::Stuck)
                recordFailure(each.identity, each.area, each.askedAt, true);
            return state == JXPageBaseTicket::Stuck || state == JXPageBaseTicket::Finished
                   || (state == JXPageBaseTicket::Queued && each.ticket->settled);
        });
    }
};

Kept &kept()
{
    static Kept table;
    return table;
}

// From a key's picture's pixels to where they lie whatever the size or placement: the
// appearance's unit square for a raster, the caller's coordinates for a drawing.
QTransform pixelsToCommon(const Key &key)
{
    const QTransform corner = QTransform::fromTranslate(key.part.x(), key.part.y());
    if (key.width > 0)
        return corner * QTransform::fromScale(1 / key.width, 1 / key.height);
    return corner * key.device.inverted();
}

// How many pixels a key's picture gives a unit: what "nearest in scale" compares.
double scaleOf(const Key &key) { return key.width > 0 ? key.width : std::sqrt(std::abs(key.device.determinant())); }

// The picture shown while `key`'s own is on its way, or in place of one that failed (`identity`
// failed at as many pixels or fewer): the one kept of the same identity and kind nearest in
// scale (a thumbnail's raster blown up would be a blur), carried to `key`'s pixels. Made once
// per ask, or per failed key, and kept. Null when none is kept.
QImage standIn(Kept &table, const Key &key, const QByteArray &identity)
{
    const auto asked = table.entries.find(key);
    const bool pending = asked != table.entries.end() && !asked->second.ready;
    if (pending && !asked->second.image.isNull())
        return asked->second.image;
    if (!pending)
        if (const auto made = table.failedStandIns.find(key); made != table.failedStandIns.end())
            return made->second;
    const auto distance = [&key](const Key &other) { return std::abs(std::log(scaleOf(other) / scaleOf(key))); };
    std::pair<const Key, Entry> *nearest = nullptr;
    for (auto &each : table.entries)
        if (each.second.ready && !each.second.image.isNull() && (each.first.width > 0) == (key.width > 0)
            && scaleOf(each.first) > 0 && (!nearest || distance(each.first) < distance(nearest->first))
            && each.second.identity == identity)
            nearest = &each;
    const QSize size = key.width > 0 && key.part.isEmpty() ? QSizeF(key.width, key.height).toSize() : key.part.size();
    bool invertible = false;
    const QTransform toNew = pixelsToCommon(key).inverted(&invertible);
    QImage image;
    if (nearest && !size.isEmpty() && invertible)
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) {
        image.fill(Qt::transparent);
        table.use(nearest->second);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(pixelsToCommon(nearest->first) * toNew);
        painter.drawImage(QPointF(0, 0), nearest->second.image);
    }
    if (pending) {
        asked->second.image = image;
    } else {
        // None is remembered too, or each repaint would look through the whole table again;
        // counted at a little, so that zooming over a failed appearance stays bounded.
        const std::size_t bytes = image.isNull() ? 256 : std::size_t(image.sizeInBytes());
        if (table.failedStandInBytes + bytes > kKeptBytes / 4)
            table.forgetFailedStandIns();
        if (bytes <= kKeptBytes / 4) {
            table.failedStandIns.emplace(key, image);
            table.failedStandInBytes += bytes;
        }
    }
    return image;
}

// Drawings of `identity` that only this deferral's asker waits for, at pixels it no longer
// asks for, are stopped.
void cancelSuperseded(Kept &table, const QByteArray &identity, const Deferral &deferral)
{
    if (deferral.asker.expired())
        return;
    for (auto each = table.entries.begin(); each != table.entries.end();) {
        Entry &entry = each->second;
        if (!entry.ready && entry.ticket && entry.wantedOnlyBy(deferral) && entry.identity == identity) {
            // Even one that looks queued: its thread may be about to start it.
            table.abandoned.push_back(Abandoned{entry.ticket, identity, areaOf(each->first), entry.askedAt});
            JXPageBaseDrawing::cancel(entry.ticket);
            each = table.entries.erase(each);
        } else {
            ++each;
        }
    }
}

} // namespace

QImage rasterFirstPage(const QByteArray &data, QSizeF whole, QRect part, const std::function<bool()> &shouldAbort)
{
    if (data.isEmpty() || whole.isEmpty())
        return {};
    const JXPopplerBytes loaded = JXPopplerBytes::load(data);
    Poppler::Document *pdf = loaded.document.get();
    if (!pdf || pdf->isLocked() || pdf->numPages() < 1)
        return {};
    // Drawn over the page: where it paints nothing the page must show, so no paper of its own.
    pdf->setRenderHint(Poppler::Document::IgnorePaperColor);
    pdf->setRenderHint(Poppler::Document::Antialiasing);
    pdf->setRenderHint(Poppler::Document::TextAntialiasing);
    std::unique_ptr<Poppler::Page> page = pdf->page(0);
    // A page of no width or height would scale by an infinite ratio.
    if (!page || page->pageSizeF().isEmpty())
        return {};
    const QSizeF points = page->pageSizeF();
    const double xres = 72.0 * whole.width() / points.width();
    const double yres = 72.0 * whole.height() / points.height();
    const int x = part.isEmpty() ? -1 : part.x();
    const int y = part.isEmpty() ? -1 : part.y();
    const int w = part.isEmpty() ? -1 : part.width();
    const int h = part.isEmpty() ? -1 : part.height();
    if (!shouldAbort)
        return page->renderToImage(xres, yres, x, y, w, h);
    // Poppler takes a plain function and a variant: the variant carries the question.
    struct Question {
        const std::function<bool()> *ask;
        bool stopped = false;
    } question{&shouldAbort};
    const auto ask = [](const QVariant &closure) {
        auto *q = reinterpret_cast<Question *>(closure.value<quintptr>());
        if (!q->stopped && (*q->ask)())
            q->stopped = true;
        return q->stopped;
    };
    QImage image = page->renderToImage(xres, yres, x, y, w, h, Poppler::Page::Rotate0, nullptr, nullptr, ask,
                                       QVariant::fromValue(reinterpret_cast<quintptr>(&question)));
    // A stopped drawing is half a picture: never shown.
    return question.stopped ? QImage() : image;
}

void setDeferral(Deferral *deferral) { currentDeferral = deferral; }

namespace {

// A ready raster kept for `key`, or the deferral's drawing asked for one (made by `draw`). Null
// meanwhile, for one that failed, and for any key of an identity that failed at as many pixels
// or fewer: `*standInFor` is then set to the identity, whose stand-in shows instead. `identity`
// is asked only on a miss. Main thread, with a deferral set.
QImage keptOrAsked(Deferral &deferral, const Key &key, const std::function<QByteArray()> &identity,
                   const std::function<QImage(const std::function<bool()> &)> &draw, std::optional<QByteArray> *standInFor)
{
    Kept &table = kept();
    if (const auto found = table.entries.find(key); found != table.entries.end()) {
        Entry &entry = found->second;
        if (entry.ready) {
            table.use(entry);
            if (entry.image.isNull())
                *standInFor = entry.identity;
            return entry.image;
        }
        deferral.pending = true;
        entry.wait(deferral);
        *standInFor = entry.identity;
        return {};
    }
    const QByteArray known = identity ? identity() : key.data;
    table.settleAbandoned();
    if (const auto failed = table.entries.find(failedKey(known));
        failed != table.entries.end() && areaOf(key) >= failed->second.failedArea) {
        table.use(failed->second);
        *standInFor = known;
        return {};
    }
    cancelSuperseded(table, known, deferral);
    JXPageBaseJob job;
    job.data = key.data;
    job.pixels = key.width > 0 ? QSize(int(key.width), int(key.height)) : key.part.size();
    // Set on the drawing thread, read once the answer comes.
    const auto refusedInTime = std::make_shared<std::atomic<bool>>(false);
    job.draw = [draw, refusedInTime](const std::function<bool()> &shouldAbort) {
        return drawnNotingRefusal(draw, shouldAbort, *refusedInTime);
    };
    Entry &asked = table.entries[key];
    asked.askedAt = ++table.clock;
    asked.identity = known;
    asked.wait(deferral);
    asked.ticket = deferral.drawing->request(std::move(job), [key, known, refusedInTime](QImage picture) {
        Kept &table = kept();
        const auto found = table.entries.find(key);
        if (found == table.entries.end())
            return;
        Entry answered;
        answered.waiting = std::move(found->second.waiting);
        const bool inTime = *refusedInTime || (found->second.ticket && found->second.ticket->aborted);
        found->second.ticket.reset();
        const std::uint64_t askedAt = found->second.askedAt;
        const bool failed = picture.isNull();
        table.keep(key, std::move(picture));
        if (failed)
            table.recordFailure(known, areaOf(key), askedAt, inTime);
        answered.tell();
    });
    if (!asked.ticket) {
        // The drawing has shut down (the program is ending): drawn at once as without one.
        table.entries.erase(key);
        return draw({});
    }
    deferral.pending = true;
    *standInFor = known;
    return {};
}

QImage paintingOnto(const QTransform &device, QRect pixels, const Painting &paint, const std::function<bool()> &shouldAbort)
{
    if (pixels.isEmpty() || !paint)
        return {};
    QImage picture(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return {};
    picture.fill(Qt::transparent);
    bool whole = false;
    {
        QPainter painter(&picture);
        painter.setTransform(device * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
        whole = paint(
            painter, shouldAbort ? shouldAbort : [] { return false; });
    }
    return whole ? picture : QImage();
}

bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread() && !QCoreApplication::closingDown();
}

// A drawing wanted at once on the main thread (an export's, a check's page bitmap), made on a
// drawing thread under its budget and waited for. Events are never handled meanwhile: the
// caller is painting, and what it paints over may not go. One that ran past its budget is kept
// as failed, as the deferred road keeps it, so that a stamp on every page of an export holds
// the window for one budget rather than one for each page; asked for again at as many pixels
// or more, it is not drawn and counts as stopped for the watches, as it did the first time.
QImage drawnAside(const Key &key, const std::function<QByteArray()> &identity,
                  const std::function<QImage(const std::function<bool()> &)> &draw)
{
    Kept &table = kept();
    const QByteArray known = identity ? identity() : key.data;
    table.settleAbandoned();
    // Only a look stopped by time is not tried again: one that drew nothing for another reason
    // (on the screen, a look that failed once) may draw now.
    if (const auto failed = table.entries.find(failedKey(known));
        failed != table.entries.end() && failed->second.failedInTime && areaOf(key) >= failed->second.failedArea) {
        table.use(failed->second);
        JXForegroundDrawing::markWatchesStopped();
        return {};
    }
    const std::uint64_t askedAt = ++table.clock;
    // One that waited its whole budget for a thread (all of them busy) says nothing of itself.
    const auto started = std::make_shared<std::atomic<bool>>(false);
    const auto refusedInTime = std::make_shared<std::atomic<bool>>(false);
    const JXForegroundDrawing::WithoutEvents holdEvents;
    JXForegroundDrawing::Result drawn =
        JXForegroundDrawing::draw(QStringLiteral("Drawing an appearance…"),
                                  [draw, started, refusedInTime](const std::function<bool()> &shouldAbort, QString &) {
                                      *started = true;
                                      return drawnNotingRefusal(draw, shouldAbort, *refusedInTime);
                                  });
    if (drawn.outcome == JXForegroundDrawing::Outcome::OverBudget || *refusedInTime) {
        kvLog(QStringLiteral("An appearance is left out: its drawing %1")
                  .arg(*refusedInTime ? QStringLiteral("was refused: its document's reading did not end in time")
                                      : JXForegroundDrawing::outcomeText(drawn.outcome)));
        // Stopped by time, whatever picture came: the page is not handed on without it.
        JXForegroundDrawing::markWatchesStopped();
        if (*started)
            table.recordFailure(known, areaOf(key), askedAt, true);
        return {};
    }
    return std::move(drawn.picture);
}

} // namespace

bool deferring() { return currentDeferral && currentDeferral->drawing; }

bool drawsAside() { return deferring() || onMainThread(); }

QImage raster(const QByteArray &data, QSizeF whole, QRect part, const std::function<QByteArray()> &identity)
{
    Deferral *deferral = currentDeferral;
    if (!deferral || !deferral->drawing) {
        if (!onMainThread() || data.isEmpty() || whole.isEmpty())
            return rasterFirstPage(data, whole, part);
        return drawnAside(Key{data, whole.width(), whole.height(), part, QTransform()}, identity,
                          [data, whole, part](const std::function<bool()> &shouldAbort) {
                              return rasterFirstPage(data, whole, part, shouldAbort);
                          });
    }
    std::optional<QByteArray> standInFor;
    const Key key{data, whole.width(), whole.height(), part, QTransform()};
    const QImage image = keptOrAsked(
        *deferral, key, identity,
        [data, whole, part](const std::function<bool()> &shouldAbort) { return rasterFirstPage(data, whole, part, shouldAbort); },
        &standInFor);
    return standInFor ? standIn(kept(), key, *standInFor) : image;
}

QImage rasterDrawing(const QByteArray &data, const QTransform &device, QRect pixels, Painting paint)
{
    Deferral *deferral = currentDeferral;
    if (pixels.isEmpty() || !paint)
        return {};
    if (!deferral || !deferral->drawing) {
        if (!onMainThread())
            return paintingOnto(device, pixels, paint, {});
        return drawnAside(Key{data, -2, -2, pixels, device}, {},
                          [device, pixels, paint](const std::function<bool()> &shouldAbort) {
                              return paintingOnto(device, pixels, paint, shouldAbort);
                          });
    }
    std::optional<QByteArray> standInFor;
    const Key key{data, -2, -2, pixels, device};
    const QImage image = keptOrAsked(
        *deferral, key, {},
        [device, pixels, paint](const std::function<bool()> &shouldAbort) {
            return paintingOnto(device, pixels, paint, shouldAbort);
        },
        &standInFor);
    // A picture being dragged or zoomed shows its last drawing carried to the new place.
    return standInFor ? standIn(kept(), key, *standInFor) : image;
}

void forgetKept()
{
    // Answers still to come find nothing to fill and are dropped.
    Kept &table = kept();
    table.entries.clear();
    table.order.clear();
    table.abandoned.clear();
    table.forgetFailedStandIns();
    table.bytes = 0;
}

std::size_t keptBytes() { return kept().bytes; }

std::size_t keptCount() { return kept().entries.size(); }

} // namespace JXAppearanceRasters
