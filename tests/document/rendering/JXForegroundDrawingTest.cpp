// Drawings an action waits for run on a drawing thread: the main thread keeps answering, a
// drawing that never ends is stopped at the budget, the user's cancel stops it at the abort
// question, and a quick one gives what drawing on the main thread gave. First through stand-in
// drawings, then through the actions themselves (a copy's picture, a scanned page reduced, an
// image's bitmap for an edit) with a page poppler takes minutes over.
#include "JXForegroundDrawing.h"

#include "JXFolivoCopyBuffer.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImageAdjust.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLazyMimeData.h"
#include "JXFolivoPage.h"
#include "JXFolivoProxyImageImprint.h"
#include "JXPDFImager.h"
#include "JXPageBaseDrawing.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVPDFDocument.h"
#include "KVPDFFilters.h"
#include "KVPDFImage.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>
#include <cmath>
#include <chrono>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using Outcome = JXForegroundDrawing::Outcome;

namespace {

// Long enough that a drawing which returns at once is never taken for one over its budget.
constexpr auto kBudget = 3000ms;

// A page of 200 x 200 points filled 400000 times over: poppler takes minutes over it, asking
// its abort question every few fills.
QByteArray endlessPage()
{
    QByteArray fills;
    for (int i = 0; i < 400000; ++i)
        fills += "0 0 1 rg 5 5 190 190 re f\n";
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 200 200] /Contents 12 0 R");
    builder.add(12, pdfStream("/Filter /FlateDecode", KVPDFDeflate(fills).data));
    return builder.build();
}

// A red square on a page of 120 x 80 points.
QByteArray quickPage()
{
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 120 80] /Contents 12 0 R");
    builder.add(12, pdfStream("1 0 0 rg 10 10 50 40 re f"));
    return builder.build();
}

// Waits as a window does: the main thread's events go on, and the user cancels after
// `cancelAfter` when given.
struct ListeningWaiter : JXForegroundDrawing::Waiter {
    std::optional<std::chrono::milliseconds> cancelAfter;
    bool quits = false; // at cancelAfter the wait returns unfinished instead, as when the program quits
    bool cancelled = false;
    bool waitedAtAll = false;
    // Turns of the main thread's events the wait ran, those after its cancel, and whether it
    // has returned.
    int turns = 0;
    int turnsAfterCancel = 0;
    std::atomic<bool> returned{false};
    std::chrono::milliseconds waited{};
    void wait(const QString &, const std::function<bool()> &finished, const std::function<void()> &cancel) override
    {
        waitedAtAll = true;
        turns = 0;
        turnsAfterCancel = 0;
        returned = false;
        const auto done = qScopeGuard([this] { returned = true; });
        QElapsedTimer clock;
        clock.start();
        bool cancelledHere = false;
        while (!finished()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ++turns;
            if (cancelledHere)
                ++turnsAfterCancel;
            if (cancelAfter && quits && clock.elapsed() >= cancelAfter->count())
                break;
            if (cancelAfter && !cancelled && clock.elapsed() >= cancelAfter->count()) {
                cancelled = true;
                cancelledHere = true;
                cancel();
            }
            std::this_thread::sleep_for(1ms);
        }
        waited = std::chrono::milliseconds(clock.elapsed());
    }
};

// Counts a timer's ticks on the main thread: it ticks whenever the thread turns to its events.
struct Ticker {
    int ticks = 0;
    QTimer timer;
    Ticker()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start();
    }
};

class JXForegroundDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useBudget(kBudget);
        waiter = std::make_shared<ListeningWaiter>();
        JXForegroundDrawing::setWaiter(waiter);
    }
    void TearDown() override
    {
        JXForegroundDrawing::setWaiter(nullptr);
        JXForegroundDrawing::setDrawing(nullptr);
        release = true;
        drawing.reset();
    }
    void useBudget(std::chrono::milliseconds budget)
    {
        JXPageBaseDrawing::Settings settings;
        settings.budget = budget;
        drawing = std::make_unique<JXPageBaseDrawing>(std::move(settings));
        JXForegroundDrawing::setDrawing(drawing.get());
    }
    // The main thread answered during the wait: a thread that waits without answering gives no
    // tick however long it waits.
    void expectAnswered(const Ticker &ticker) const
    {
        if (waiter->turns > 0) {
            EXPECT_GT(ticker.ticks, 0) << "waited " << waiter->waited.count() << " ms";
        }
    }

    std::unique_ptr<JXPageBaseDrawing> drawing;
    std::shared_ptr<ListeningWaiter> waiter;
    // Lets stuck stand-ins end before the drawing's threads are joined.
    std::atomic<bool> release{false};
};

} // namespace

TEST_F(JXForegroundDrawingTest, OutcomesOfStandInDrawings)
{
    // Told: says why it made no picture, after a while.
    enum Kind { Blue, Nothing, Endless, Stuck, Told };
    struct Case {
        const char *name;
        Kind kind;
        std::optional<std::chrono::milliseconds> cancelAfter;
        Outcome outcome;
        bool asked;                     // the abort question answered stop
        std::chrono::milliseconds least; // the wait at least
        bool quits = false;             // the wait ends at cancelAfter as at quit, the drawing unfinished
        QString why = {};
    };
    const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(JXForegroundDrawing::kGrace);
    const Case cases[] = {
        {"quick", Blue, {}, Outcome::Drawn, false, 0ms},
        {"no picture", Nothing, {}, Outcome::Failed, false, 0ms},
        // The budget counts from the drawing's start, a little before the wait's.
        {"endless, stopped at the budget", Endless, {}, Outcome::OverBudget, true, kBudget - 100ms},
        {"endless, cancelled", Endless, 50ms, Outcome::Cancelled, true, 50ms},
        {"stuck past the abort question", Stuck, {}, Outcome::OverBudget, false, kBudget + grace - 100ms},
        {"stuck, cancelled", Stuck, 50ms, Outcome::Cancelled, false, 50ms},
        {"fails and says why", Told, {}, Outcome::Failed, false, 0ms, false, QStringLiteral("no page")},
        // The drawing says why only once the wait has gone.
        {"says why after the program quit the wait", Told, 10ms, Outcome::Cancelled, false, 10ms, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        waiter->cancelAfter = c.cancelAfter;
        waiter->cancelled = false;
        waiter->quits = c.quits;
        waiter->returned = false;
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        Ticker ticker;
        const JXForegroundDrawing::Result result = JXForegroundDrawing::draw(
            QStringLiteral("Drawing"), [kind = c.kind, quits = c.quits, stopped, this](const std::function<bool()> &shouldAbort, QString &why) {
                if (kind == Told) {
                    const auto longest = std::chrono::steady_clock::now() + 30s;
                    while (quits && !waiter->returned && std::chrono::steady_clock::now() < longest)
                        std::this_thread::sleep_for(1ms);
                    why = QStringLiteral("no page");
                    return QImage();
                }
                if (kind == Blue) {
                    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
                    image.fill(Qt::blue);
                    return image;
                }
                while (kind != Nothing && !release) {
                    if (kind == Endless && shouldAbort()) {
                        *stopped = true;
                        break;
                    }
                    std::this_thread::sleep_for(2ms);
                }
                return QImage();
            });
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.drawn(), !result.picture.isNull());
        if (c.kind == Blue) {
            EXPECT_EQ(result.picture.pixel(3, 3), QColor(Qt::blue).rgb());
        }
        EXPECT_EQ(bool(*stopped), c.asked);
        EXPECT_EQ(result.why, c.why) << "why is read only from a drawing that ended";
        EXPECT_GE(waiter->waited.count(), c.least.count());
        expectAnswered(ticker);
    }
    waiter->quits = false;
}

// Without a window the wait blocks on the drawing, bounded by the same budget.
TEST_F(JXForegroundDrawingTest, BlockingWaitStopsAnEndlessDrawingAtTheBudget)
{
    JXForegroundDrawing::setWaiter(nullptr);
    QElapsedTimer clock;
    clock.start();
    const JXForegroundDrawing::Result result =
        JXForegroundDrawing::draw(QStringLiteral("Drawing"), [](const std::function<bool()> &shouldAbort, QString &) {
            while (!shouldAbort())
                std::this_thread::sleep_for(2ms);
            return QImage(4, 4, QImage::Format_RGB32);
        });
    EXPECT_EQ(result.outcome, Outcome::OverBudget);
    EXPECT_TRUE(result.picture.isNull()) << "a picture of a stopped drawing is never handed on";
    EXPECT_GE(clock.elapsed(), kBudget.count());
}

// Where no drawing thread can serve (off the main thread, where a wait could block a drawing
// thread for good; after the drawing threads were shut down, as at quit when the clipboard still
// hands its formats on) the drawing is made in place, and its budget still holds.
TEST_F(JXForegroundDrawingTest, DrawnInPlaceWhereNoDrawingThreadServes)
{
    const auto quick = [](const std::function<bool()> &, QString &) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    };
    const auto endless = [](const std::function<bool()> &shouldAbort, QString &) {
        while (!shouldAbort())
            std::this_thread::sleep_for(2ms);
        return QImage(4, 4, QImage::Format_RGB32);
    };
    struct Case {
        const char *name;
        bool otherThread;
        bool shutDown;
    };
    const Case cases[] = {
        {"asked off the main thread", true, false},
        {"asked after the drawing threads were shut down", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useBudget(kBudget);
        if (c.shutDown)
            drawing->shutdown();
        std::optional<JXForegroundDrawing::Result> made, stopped;
        std::thread::id drewOn;
        const auto ask = [&] {
            made = JXForegroundDrawing::draw(QStringLiteral("Drawing"), [&](const std::function<bool()> &abort, QString &why) {
                drewOn = std::this_thread::get_id();
                return quick(abort, why);
            });
            stopped = JXForegroundDrawing::draw(QStringLiteral("Drawing"), endless);
        };
        std::thread::id askedOn = std::this_thread::get_id();
        if (c.otherThread) {
            std::thread caller(ask);
            askedOn = caller.get_id();
            caller.join();
        } else {
            ask();
        }
        ASSERT_TRUE(made && stopped);
        EXPECT_EQ(made->outcome, Outcome::Drawn);
        EXPECT_EQ(made->picture.pixel(1, 1), QColor(Qt::red).rgb());
        EXPECT_EQ(drewOn, askedOn);
        EXPECT_EQ(stopped->outcome, Outcome::OverBudget);
        EXPECT_TRUE(stopped->picture.isNull());
        EXPECT_FALSE(waiter->waitedAtAll) << "nothing waits through a window";
        waiter->waitedAtAll = false;
    }
}

// Each action with poppler itself: a quick page gives what drawing it on the main thread gave;
// a page poppler takes minutes over is stopped at the budget or at the user's cancel, leaves
// nothing behind, and the main thread answers all along.
TEST_F(JXForegroundDrawingTest, ActionsDrawOffTheMainThread)
{
    // Real drawings of a large scan take a while on a busy machine.
    constexpr auto budget = 2000ms;
    useBudget(budget);
    KVPDFServices::Installer services(imagerServices());
    const QByteArray endless = endlessPage();
    const QByteArray quick = quickPage();

    // An image placed turned a quarter, so its bitmap is drawn rather than read from samples.
    PdfBuilder builder =
        PdfBuilder::withPages(1, "/MediaBox [0 0 300 300] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    QByteArray samples;
    for (int i = 0; i < 200 * 200; ++i)
        samples += char(i % 251);
    builder.add(10, pdfStream("/Type /XObject /Subtype /Image /Width 200 /Height 200 /BitsPerComponent 8 "
                              "/ColorSpace /DeviceGray",
                              samples));
    builder.add(12, pdfStream("q 0 100 -100 0 200 100 cm /Im1 Do Q"));
    const QByteArray imagePDF = builder.build();
    JXFolivoDocument imageDocument;
    ASSERT_TRUE(imageDocument.readFromData(imagePDF, JXFolivoDocument::pdfTypeName()));
    const std::shared_ptr<KVPDFPage> imagePage = imageDocument.pdfDocument()->pageAtIndex(0);
    imagePage->parseContent();
    ASSERT_EQ(imagePage->images().size(), 1u);
    const std::shared_ptr<KVPDFImage> image = imagePage->images().front();
    const std::optional<QSize> bitmapSize =
        JXFolivoProxyImageImprint::bitmapPixelSize(*image, imagePage->mediaBox(), imagePage->cropBox());
    ASSERT_TRUE(bitmapSize);

    // What the main thread drew before: `data` on a canvas of `size`, `fill` first.
    const auto drawnAtOnce = [](const QByteArray &data, QSize size, Qt::GlobalColor fill, bool scaled) {
        std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(data);
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(fill);
        QPainter painter(&canvas);
        if (scaled) {
            const QSizeF drawn = imager->boundsOfPage(0).size();
            painter.scale(size.width() / drawn.width(), size.height() / drawn.height());
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
        }
        imager->drawPage(0, 0.0, painter);
        return canvas;
    };

    // Whether the action made its result; with a quick page, whether it is what was made before.
    struct Made {
        bool made = false;
        bool sameAsBefore = false;
    };
    const std::function<Made(bool slow)> copyTIFF = [&](bool slow) {
        const QByteArray tiff = JXFolivoCopyBuffer::tiffFromPDFData(slow ? endless : quick);
        QImage before = drawnAtOnce(quick, QSize(120, 80), Qt::transparent, false);
        before.setDotsPerMeterX(int(std::lround(72.0 / 0.0254)));
        before.setDotsPerMeterY(int(std::lround(72.0 / 0.0254)));
        return Made{!tiff.isEmpty(), tiff == KVBitmapTIFFData(KVBitmap::fromQImage(before))};
    };
    const std::function<Made(bool slow)> imageBitmap = [&](bool slow) {
        QString error;
        const KVBitmap bitmap =
            JXFolivoProxyImageImprint::bitmapRepFrom(*image, slow ? endless : imagePDF, *imagePage, false, false, &error);
        if (bitmap.isNull()) {
            EXPECT_EQ(error, waiter->cancelAfter ? QStringLiteral("The image's drawing was cancelled")
                                                 : QStringLiteral("The image's data could not be drawn"));
            return Made{};
        }
        const QImage before = drawnAtOnce(imagePDF, *bitmapSize, Qt::white, true).convertToFormat(QImage::Format_Grayscale8);
        return Made{true, bitmap.toQImage().convertToFormat(QImage::Format_Grayscale8) == before};
    };
    // A letter page scanned at 150 pixels per inch, stored at 72: reduced to letter size. The
    // endless page stands in for its image through the engine's imager pool, for the drawing
    // threads only: the read itself draws the page on the main thread to look for text columns.
    const std::function<Made(bool slow)> scanReduction = [&](bool slow) {
        struct EndlessPool : KVPDFImager::Pool {
            QByteArray data;
            std::shared_ptr<KVPDFImager> pooledPDFImagerForData(const QByteArray &asked) override
            {
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    return JXPDFImagerPool::shared()->pooledPDFImagerForData(asked);
                return JXPDFImager::imagerWithData(data);
            }
        };
        KVPDFServices services = imagerServices();
        if (slow) {
            auto pool = std::make_shared<EndlessPool>();
            pool->data = endless;
            services.imagerPool = pool;
        }
        KVPDFServices::Installer installed(services);
        PdfBuilder scan =
            PdfBuilder::withPages(1, "/MediaBox [0 0 1275 1650] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
        scan.add(10, pdfStream("/Type /XObject /Subtype /Image /Width 1275 /Height 1650 /BitsPerComponent 8 "
                               "/ColorSpace /DeviceGray /Filter /FlateDecode",
                               KVPDFDeflate(QByteArray(1275 * 1650, char(0x80))).data));
        scan.add(12, pdfStream("q 1275 0 0 1650 0 0 cm /Im1 Do Q"));
        JXFolivoDocument document;
        EXPECT_TRUE(document.readFromData(scan.build(), JXFolivoDocument::pdfTypeName()));
        if (document.pageCount() != 1)
            return Made{};
        const bool reduced = document.pages()[0]->bounds().size() == QSizeF(612, 792);
        if (!reduced) {
            EXPECT_EQ(document.pages()[0]->bounds().size(), QSizeF(1275, 1650)) << "the scan stays as it was";
        }
        return Made{reduced, reduced};
    };

    struct Action {
        const char *name;
        const std::function<Made(bool slow)> &run;
    };
    const Action actions[] = {{"copy's picture", copyTIFF}, {"image's bitmap", imageBitmap}, {"scan reduction", scanReduction}};
    struct Case {
        const char *name;
        bool slow;
        std::optional<std::chrono::milliseconds> cancelAfter;
    };
    const Case cases[] = {
        {"quick page", false, {}},
        {"endless page, stopped at the budget", true, {}},
        {"endless page, cancelled", true, 50ms},
    };
    // Quick pages are drawn under a budget no loaded machine reaches, so whether a picture was
    // made tells a drawing that works from one that was stopped (a large scan under the sanitizer
    // on a busy machine has taken longer than the endless page's budget).
    JXPageBaseDrawing::Settings roomy;
    roomy.budget = std::chrono::minutes(2);
    JXPageBaseDrawing quickDrawing(std::move(roomy));
    // A cancelled drawing is drawn under a budget no wait here reaches either, so that a wait
    // the cancel did not end shows as one that lasts.
    JXPageBaseDrawing::Settings patient;
    patient.budget = std::chrono::minutes(2);
    JXPageBaseDrawing cancelledDrawing(std::move(patient));
    for (const Action &action : actions) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(action.name) + ": " + c.name);
            JXForegroundDrawing::setDrawing(!c.slow ? &quickDrawing : c.cancelAfter ? &cancelledDrawing : drawing.get());
            waiter->cancelAfter = c.cancelAfter;
            waiter->cancelled = false;
            Ticker ticker;
            const Made made = action.run(c.slow);

            EXPECT_EQ(made.made, !c.slow);
            if (!c.slow) {
                EXPECT_TRUE(made.sameAsBefore);
            }
            if (c.slow) {
                expectAnswered(ticker);
                // A cancelled drawing stops at the abort question, long before its budget.
                if (c.cancelAfter) {
                    EXPECT_LT(waiter->waited, 30s);
                }
                // The budget counts from the drawing's start, a little before the wait's.
                EXPECT_GE(waiter->waited.count(), (c.cancelAfter ? *c.cancelAfter : budget - 100ms).count());
            }
        }
    }
    JXForegroundDrawing::setDrawing(drawing.get());
}

// Inside a paint, or an answer Qt waits for, an event loop could free what the caller stands
// on: there the drawing is waited for without the window's wait (no events, no progress), and
// still made.
TEST_F(JXForegroundDrawingTest, PaintsAndClipboardAnswersWaitWithoutEvents)
{
    KVPDFServices::Installer services(imagerServices());
    const auto blue = [](const std::function<bool()> &, QString &) {
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::blue);
        return image;
    };
    // An image placed turned a quarter: its bitmap is drawn for the adjustment's preview.
    PdfBuilder builder =
        PdfBuilder::withPages(1, "/MediaBox [0 0 300 300] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    builder.add(10, pdfStream("/Type /XObject /Subtype /Image /Width 40 /Height 40 "
                              "/BitsPerComponent 8 /ColorSpace /DeviceGray",
                              QByteArray(40 * 40, char(0x60))));
    builder.add(12, pdfStream("q 0 100 -100 0 200 100 cm /Im1 Do Q"));
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(builder.build(), JXFolivoDocument::pdfTypeName()));
    ASSERT_EQ(document.pageCount(), 1);
    ASSERT_FALSE(document.pages()[0]->imprints().empty());
    const std::shared_ptr<JXFolivoImprint> image = document.pages()[0]->imprints().front();
    ASSERT_NE(dynamic_cast<JXFolivoProxyImageImprint *>(image.get()), nullptr);

    struct Case {
        const char *name;
        std::function<bool()> made; // the drawing's result reached the caller
        bool windowWaits;
    };
    const Case cases[] = {
        {"an action", [&] { return JXForegroundDrawing::draw(QStringLiteral("Drawing"), blue).drawn(); }, true},
        {"inside a paint",
         [&] {
             const JXForegroundDrawing::WithoutEvents inPaint;
             return JXForegroundDrawing::draw(QStringLiteral("Drawing"), blue).drawn();
         },
         false},
        {"a clipboard format asked for",
         [&] {
             JXFolivoLazyMimeData data({QStringLiteral("image/tiff")},
                                       [&](const QString &) { return JXFolivoCopyBuffer::tiffFromPDFData(quickPage()); });
             return !data.data(QStringLiteral("image/tiff")).isEmpty();
         },
         false},
        {"an adjusted image's preview",
         [&] {
             JXFolivoImageAdjustPreview preview;
             return !preview.preview(image, QSize(50, 50), JXFolivoImageAdjust::Values{}).isNull();
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        waiter->waitedAtAll = false;
        EXPECT_TRUE(c.made());
        EXPECT_EQ(waiter->waitedAtAll, c.windowWaits);
    }
}

// An action's drawing goes before the pages waiting for a thread, those the view asks for during
// the wait included, and does not wait for a page that holds every thread; one cancelled before a
// thread took it ends the wait at once.
TEST_F(JXForegroundDrawingTest, AnActionsDrawingGoesBeforeThePages)
{
    // Far past any wait here: an action that waited for a thread instead of taking one of its
    // own is cancelled by the watchdog, not ended by the budget.
    constexpr auto kHang = 2min;
    JXPageBaseDrawing::Settings settings;
    settings.budget = 1h;
    settings.threads = 1;
    drawing = std::make_unique<JXPageBaseDrawing>(std::move(settings));
    JXForegroundDrawing::setDrawing(drawing.get());

    std::mutex lock;
    std::vector<QString> started;
    // The busy page ends only once the action waits, and the pages the wait paints are asked.
    std::atomic<bool> actionWaits{false};
    const auto page = [&](const QString &name, std::chrono::milliseconds takes) {
        JXPageBaseJob job;
        job.draw = [&, name, takes](const std::function<bool()> &) {
            {
                std::lock_guard<std::mutex> guard(lock);
                started.push_back(name);
            }
            const auto end = std::chrono::steady_clock::now() + takes;
            const bool busy = name == QStringLiteral("busy");
            while ((busy ? !actionWaits : std::chrono::steady_clock::now() < end) && std::chrono::steady_clock::now() < end && !release)
                std::this_thread::sleep_for(2ms);
            return QImage();
        };
        return drawing->request(std::move(job), [](QImage) {});
    };
    const auto action = [&](const std::function<bool()> &, QString &) {
        std::lock_guard<std::mutex> guard(lock);
        started.push_back(QStringLiteral("action"));
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::green);
        return image;
    };

    // Whether `done` came to hold before the watchdog's `limit`.
    const auto within = [](std::chrono::milliseconds limit, const std::function<bool()> &done) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() >= limit.count())
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    };
    const auto startedLast = [&](const QString &name) {
        return within(kHang, [&] {
            std::lock_guard<std::mutex> guard(lock);
            return !started.empty() && started.back() == name;
        });
    };

    // The only thread is busy; two pages wait; the view asks for two more while the action waits.
    page(QStringLiteral("busy"), 30s);
    ASSERT_TRUE(startedLast(QStringLiteral("busy")));
    page(QStringLiteral("waiting 1"), 200ms);
    page(QStringLiteral("waiting 2"), 200ms);
    struct PaintingWaiter : ListeningWaiter {
        std::function<void()> paint;
        std::atomic<bool> *waits = nullptr;
        void wait(const QString &what, const std::function<bool()> &finished, const std::function<void()> &cancel) override
        {
            if (paint)
                std::exchange(paint, {})();
            if (waits)
                *waits = true;
            ListeningWaiter::wait(what, finished, cancel);
        }
    };
    auto painting = std::make_shared<PaintingWaiter>();
    painting->waits = &actionWaits;
    painting->paint = [&] {
        page(QStringLiteral("painted 1"), 200ms);
        page(QStringLiteral("painted 2"), 200ms);
    };
    JXForegroundDrawing::setWaiter(painting);
    const JXForegroundDrawing::Result drawn = JXForegroundDrawing::draw(QStringLiteral("Drawing"), action);
    EXPECT_EQ(drawn.outcome, Outcome::Drawn);
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_GE(started.size(), 2u);
        EXPECT_EQ(started[1].toStdString(), "action") << "after the page already drawing, before every other";
    }

    // Every thread held by a page that never ends: the action's drawing takes a thread of its
    // own instead of waiting out the budget, and the pages get no more threads after it.
    page(QStringLiteral("endless"), 1h);
    ASSERT_TRUE(startedLast(QStringLiteral("endless")));
    // The thread the first action had is let go of once that action is drawn.
    ASSERT_TRUE(within(kHang, [&] { return drawing->runningThreads() == 1; }));
    painting->cancelAfter = kHang;
    const JXForegroundDrawing::Result beside = JXForegroundDrawing::draw(QStringLiteral("Drawing"), action);
    EXPECT_EQ(beside.outcome, Outcome::Drawn) << "the action waited for the page's thread";
    painting->cancelAfter.reset();
    // The action's thread ends rather than take the page asked after it.
    page(QStringLiteral("after the action"), 10ms);
    within(kHang, [&] {
        std::lock_guard<std::mutex> guard(lock);
        return drawing->runningThreads() == 1 || started.back() != QStringLiteral("action");
    });
    EXPECT_EQ(drawing->runningThreads(), 1) << "the action's thread stayed on";
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(started.back().toStdString(), "action") << "a page took the action's thread";
    }

    // The thread an action may have beside the pages is held by another action's drawing too:
    // cancelled while it waits for a thread, the wait ends at once, with no grace to wait out.
    JXPageBaseJob holder;
    holder.first = true;
    holder.draw = [&](const std::function<bool()> &) {
        {
            std::lock_guard<std::mutex> guard(lock);
            started.push_back(QStringLiteral("holder"));
        }
        while (!release)
            std::this_thread::sleep_for(2ms);
        return QImage();
    };
    drawing->request(std::move(holder), [](QImage) {});
    ASSERT_TRUE(startedLast(QStringLiteral("holder")));
    painting->cancelAfter = 50ms;
    const JXForegroundDrawing::Result cancelled = JXForegroundDrawing::draw(QStringLiteral("Drawing"), action);
    EXPECT_EQ(cancelled.outcome, Outcome::Cancelled);
    // A drawing that had begun would be waited for up to the grace after the cancel, turn
    // after turn of the events.
    EXPECT_EQ(painting->turnsAfterCancel, 0) << "the wait went on after the cancel";
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(started.back().toStdString(), "holder") << "the cancelled action was drawn";
    }
    release = true;
}

// An action that registers undo around two drawings (an image edit applied to two pictures)
// stays one step, though the waits between handled events.
TEST_F(JXForegroundDrawingTest, AnActionWaitingForDrawingsIsOneUndoStep)
{
    KVUndoManager undo;
    int value = 0;
    std::function<void(int)> set = [&](int v) {
        const int old = std::exchange(value, v);
        undo.registerUndo(&value, [&set, old] { set(old); });
    };
    // Long enough for the waiter to handle events while it waits.
    const auto quick = [](const std::function<bool()> &, QString &) {
        std::this_thread::sleep_for(50ms);
        return QImage(4, 4, QImage::Format_RGB32);
    };
    set(1);
    EXPECT_TRUE(JXForegroundDrawing::draw(QStringLiteral("first"), quick).drawn());
    set(2);
    EXPECT_TRUE(JXForegroundDrawing::draw(QStringLiteral("second"), quick).drawn());
    set(3);
    EXPECT_TRUE(waiter->waitedAtAll);
    QCoreApplication::processEvents();
    EXPECT_EQ(undo.groupingLevel(), 0) << "the step ends with the action's event";
    undo.undo();
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(undo.canUndo());
}

// An image replaced while its bitmap is drawn (an edit or its undo handled meanwhile) never gets
// the old image's bitmap as its own.
TEST_F(JXForegroundDrawingTest, AnImageReplacedWhileItsBitmapIsDrawnKeepsNoOldBitmap)
{
    KVPDFServices::Installer services(imagerServices());
    // 40 x 40 samples placed turned a quarter, so their bitmap is drawn.
    const auto turnedImage = [](int pixels) {
        PdfBuilder builder =
            PdfBuilder::withPages(1, "/MediaBox [0 0 100 100] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
        builder.add(10, pdfStream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(pixels) + " /Height "
                                      + QByteArray::number(pixels) + " /BitsPerComponent 8 /ColorSpace /DeviceGray",
                                  QByteArray(pixels * pixels, char(0x60))));
        builder.add(12, pdfStream("q 0 100 -100 0 100 0 cm /Im1 Do Q"));
        return builder.build();
    };
    struct Case {
        const char *name;
        bool replaced;
        int pixels; // the bitmap's width after
    };
    const Case cases[] = {{"nothing meanwhile", false, 40}, {"replaced meanwhile", true, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<JXFolivoImprint> imprint =
            JXFolivoImprint::imprintWithImageRep(KVImageRep(KVImageRep::Kind::PDF, turnedImage(40)), nullptr);
        ASSERT_NE(imprint, nullptr);
        struct Replacing : ListeningWaiter {
            std::function<void()> meanwhile;
            void wait(const QString &what, const std::function<bool()> &finished, const std::function<void()> &cancel) override
            {
                if (meanwhile)
                    std::exchange(meanwhile, {})();
                ListeningWaiter::wait(what, finished, cancel);
            }
        };
        auto replacing = std::make_shared<Replacing>();
        if (c.replaced)
            replacing->meanwhile = [&] { EXPECT_TRUE(imprint->setImageData(turnedImage(20))); };
        JXForegroundDrawing::setWaiter(replacing);
        QString error;
        const KVImageRep *made = imprint->computeImageRep(&error);
        EXPECT_TRUE(replacing->waitedAtAll) << "the bitmap was drawn";
        EXPECT_EQ(made == nullptr, c.replaced);
        JXForegroundDrawing::setWaiter(waiter);
        const KVImageRep *after = imprint->computeImageRep(&error);
        ASSERT_NE(after, nullptr) << error.toStdString();
        EXPECT_EQ(after->bitmap().width(), c.pixels);
    }
}
