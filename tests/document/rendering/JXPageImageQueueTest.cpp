// The thumbnails' small page images drawn in the background: the queue's order and thread
// count, the user's quiet time on an injected clock, the checks that drop a request, one
// "paveAvailable" a page on the main thread, and quitting while a thread waits for the main
// thread. The suites named ...ThreadsTest run under ThreadSanitizer (`make test-tsan`).
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXPageImageQueue.h"
#include "KVNotificationCenter.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"

#include "JXDocumentTestSupport.h"
#include "JXOpenedDocument.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A clock the test moves; read by the drawing threads.
class TickingClock {
public:
    // Rebuilds the time from the atomic tick count. The reading moves only when a test calls set()
    // or advance(), and neither of those wakes a waiting thread, so the tests call wake() after
    // moving the clock.
    Clock::time_point now() const { return Clock::time_point(Clock::duration(m_ticks.load())); }
    void set(Clock::time_point when) { m_ticks.store(when.time_since_epoch().count()); }
    void advance(Clock::duration by) { m_ticks.fetch_add(by.count()); }

private:
    // Two fresh clocks both read one hour, so a pair used as "now" and "last interaction" starts
    // with no time between them.
    std::atomic<Clock::rep> m_ticks{Clock::duration(1h).count()};
};

// The thumbnail view as the queue sees it.
class StandInView : public JXPageImageClient {
public:
    bool visible = true;
    // The tests pass 1 with their requests, so a request matches a fresh view until a test changes
    // this number.
    int generation = 1;
    bool windowIsVisible() const override { return visible; }
    int thumbGeneration() const override { return generation; }
};

// `count` Letter pages, each with a red square and its number in the content.
QByteArray pagesFile(int count, const QByteArray &pageKeys = "/MediaBox [0 0 612 792]")
{
    // Object numbers: 1 is the catalog, 2 the page tree, then one object a page from 3 on, and
    // last the content stream that all the pages share. With 8 pages the pages are 3 to 10 and the
    // content is 11.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    // Fills a red square from (100, 100) to (300, 300) in points. The tests sample its centre
    // (200, 200) for red and (450, 600) for white paper, so moving the square means moving those
    // points too.
    const QByteArray content = "1 0 0 rg 100 100 200 200 re f";
    const int contents = 3 + count;
    for (int i = 0; i < count; ++i) {
        kids += QByteArray::number(3 + i) + " 0 R ";
        b.add(3 + i, "<< /Type /Page /Parent 2 0 R " + pageKeys + " /Contents " + QByteArray::number(contents)
                         + " 0 R >>");
    }
    b.add(contents, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    // Added after the loop because the loop gathers the list of kids; the object still gets number
    // 2, which the catalog and the pages refer to.
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>");
    return b.build();
}

// Picks pages by zero-based index, in the order given and without a range check. The pointers are
// shared with the document, so comparing two such lists compares page identity, not content.
std::vector<std::shared_ptr<JXFolivoPage>> pagesAt(const JXFolivoDocument &document, std::initializer_list<int> numbers)
{
    std::vector<std::shared_ptr<JXFolivoPage>> pages;
    for (int n : numbers)
        pages.push_back(document.pages()[size_t(n)]);
    return pages;
}

// Settings whose "now" and "last interaction" both come from test clocks. The clocks are captured
// by reference, so they must be declared before the queue that uses them and so outlive its
// threads.
JXPageImageQueue::Settings heldBy(TickingClock &clock, const TickingClock &lastInteraction, bool parallel = false)
{
    JXPageImageQueue::Settings settings;
    settings.parallelDrawing = parallel;
    settings.now = [&clock] { return clock.now(); };
    settings.lastInteraction = [&lastInteraction] { return lastInteraction.now(); };
    return settings;
}

// Every "paveAvailable" with the thread it came on.
struct PostRecorder {
    struct Post {
        // Kept as a plain address to compare with the document's pages; it does not keep the page
        // alive.
        JXFolivoPage *page = nullptr;
        const void *sender = nullptr;
        bool onMainThread = false;
    };
    std::mutex lock;
    std::vector<Post> posts;
    // Declared last, so it is destroyed first, while the list and the lock its callback uses still
    // exist. The null sender lets one recorder hear posts from several documents.
    KVObservation token = KVNotificationCenter::defaultCenter().observe(
        JXFolivoDocument::pageAvailableNotification(), nullptr, [this](const KVNotification &note) {
            // The callback may not assume the main thread, since the thread it came on is one of
            // the things being recorded.
            std::lock_guard<std::mutex> guard(lock);
            posts.push_back({note.userInfo.value(QStringLiteral("page")).value<JXFolivoPage *>(), note.sender,
                             QThread::currentThread() == QCoreApplication::instance()->thread()});
        });
    size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return posts.size();
    }
};

} // namespace

// Without a stored value the processor count decides: 1 gives false, 8 gives true. A stored value
// decides alone, and only "true" in either case turns parallel drawing on, so "yes" and "1" give
// false even with 8 processors. A variant that holds a null QString still counts as stored.
TEST(JXPageImageQueue, ParallelDrawingIsTrueOnlyWhenSaidSoOrLeftToTheProcessors)
{
    struct Case {
        QVariant stored;
        int processors;
        bool parallel;
    };
    const Case cases[] = {
        {QVariant(), 1, false},
        {QVariant(), 8, true},
        {QStringLiteral("TRUE"), 1, true},
        {QStringLiteral("true"), 8, true},
        {QStringLiteral("yes"), 8, false},
        {QStringLiteral("1"), 8, false},
        {QStringLiteral("FALSE"), 8, false},
        {QString(), 8, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JXPageImageQueue::parallelDrawingFrom(c.stored, c.processors), c.parallel)
            << c.stored.toString().toStdString() << " with " << c.processors << " processors";
}

// The wait is what remains of 200 ms since the last interaction and never goes below zero: 199 ms
// after leaves 1 ms, while 200 ms and 5 s after both leave none.
TEST(JXPageImageQueue, ThreadsHoldBackForAFifthOfASecondAfterTheLastInteraction)
{
    const Clock::time_point last = Clock::time_point(1h);
    struct Case {
        Clock::duration since;
        Clock::duration wait;
    };
    const Case cases[] = {{0ms, 200ms}, {1ms, 199ms}, {199ms, 1ms}, {200ms, 0ms}, {5s, 0ms}};
    for (const Case &c : cases)
        EXPECT_EQ(JXPageImageQueue::holdBack(last + c.since, last), c.wait)
            << std::chrono::duration_cast<std::chrono::milliseconds>(c.since).count() << " ms after";
}

// The height follows the page's proportions and is rounded: 150 * 792 / 612 = 194.1 gives 194, and
// 150 * 612 / 792 = 115.9 gives 116. A very flat page still gets one pixel of height. At the
// height limit of 20 * 150 = 3000 the width follows instead: 3000 * 200 / 14400 = 41.7 gives 42.
TEST(JXPageImageQueue, SmallImagesAre150PixelsWideAndNoPageAsksForAnUnboundedStrip)
{
    struct Case {
        QSizeF page;
        QSize pixels;
    };
    // Comparisons with NaN are false, so a plain "not above zero" test would let it through; it
    // needs a row of its own beside zero, negative and infinite sizes. All of these expect the
    // default, invalid QSize.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{612, 792}, {150, 194}},
        {{792, 612}, {150, 116}},
        {{14400, 1}, {150, 1}},
        // Twenty times as tall as wide at most: narrower instead.
        {{1, 14400}, {1, 3000}},
        {{200, 14400}, {42, 3000}},
        {{612, 0}, {}},
        {{0, 792}, {}},
        {{612, nan}, {}},
        {{std::numeric_limits<double>::infinity(), 792}, {}},
        {{-612, 792}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JXFolivoPage::smallImagePixels(c.page, JXPageImageQueue::kSmallImageWidth), c.pixels)
            << c.page.width() << " x " << c.page.height();
    // A requested width of zero gives the same invalid size as an unusable page does.
    EXPECT_EQ(JXFolivoPage::smallImagePixels({612, 792}, 0), QSize());
}

TEST(JXPageImageQueueThreadsTest, NewRequestsGoFirstInTheOrderGivenAndThreadsFollowTheSetting)
{
    KVPDFServices::Installer services(imagerServices());
    auto document = documentFromData(pagesFile(8));
    ASSERT_TRUE(document);
    auto view = std::make_shared<StandInView>();
    struct Case {
        bool parallel;
        int threads;
    };
    for (const Case c : {Case{true, 2}, Case{false, 1}}) {
        // The user never stops: nothing is taken off the queue.
        TickingClock clock, last;
        // Both clocks stand at the same time and are not moved again, so the full quiet time stays
        // ahead and the queue can be inspected without racing the drawing.
        last.set(clock.now());
        JXPageImageQueue queue(heldBy(clock, last, c.parallel));
        queue.computeCachedPages(pagesAt(*document, {5, 6, 7}), view, 1);
        queue.computeCachedPages(pagesAt(*document, {1, 2}), view, 1);
        // The later batch stands before the earlier one, yet each batch keeps its own order: 5, 6,
        // 7 followed by 1, 2 becomes 1, 2, 5, 6, 7.
        EXPECT_EQ(queue.queuedPages(), pagesAt(*document, {1, 2, 5, 6, 7}));
        // Five requests in two batches still start only two threads, or one without parallel
        // drawing. The second count shows that those threads are still there, waiting.
        EXPECT_EQ(queue.threadsStarted(), c.threads);
        EXPECT_EQ(queue.cachingThreads(), c.threads);

        // Withdrawing takes only that view's requests.
        auto other = std::make_shared<StandInView>();
        // Page 3 is asked for by another view, so it must survive when the first view's five
        // requests are withdrawn by that view's address.
        queue.computeCachedPages(pagesAt(*document, {3}), other, 1);
        queue.removeComputeCachedPagesIn(view.get());
        EXPECT_EQ(queue.queuedPages(), pagesAt(*document, {3}));
    }
}

TEST(JXPageImageQueueThreadsTest, NothingIsDrawnWithinAFifthOfASecondOfTheUserThenOnePostOnTheMainThread)
{
    KVPDFServices::Installer services(imagerServices());
    auto document = documentFromData(pagesFile(2));
    ASSERT_TRUE(document);
    auto view = std::make_shared<StandInView>();
    TickingClock clock, last;
    last.set(clock.now());
    // 100 ms of the 200 ms quiet time are used up before the request is made.
    clock.advance(100ms);
    PostRecorder recorder;
    JXPageImageQueue queue(heldBy(clock, last, true));
    queue.computeCachedPages(pagesAt(*document, {1}), view, 1);

    // Real time passes, the injected clock does not: still within the quiet time.
    spinUntil([] { return false; }, 450);
    EXPECT_EQ(recorder.count(), 0u);
    EXPECT_TRUE(document->pages()[1]->cachedImageRep().isNull());
    // Holding back leaves the request in the queue; it is neither dropped nor taken off early.
    EXPECT_EQ(queue.queuedCount(), 1u);

    // Now 199 ms since the interaction, one short of the limit, so waking the threads must still
    // draw nothing.
    clock.advance(99ms);
    queue.wake();
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(recorder.count(), 0u);

    // Exactly 200 ms: the remaining wait is zero and drawing may begin.
    clock.advance(1ms);
    queue.wake();
    // The post is delivered on the main thread, which is the thread waiting here, so the wait has
    // to let main-thread work run; a plain sleep would never see the post.
    ASSERT_TRUE(spinUntil([&] { return recorder.count() == 1; }));
    // Lets the threads finish before the count is checked again, so that a second post for the
    // page would show up.
    spinUntil([&] { return queue.cachingThreads() == 0; });
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.posts[0].page, document->pages()[1].get());
    EXPECT_EQ(recorder.posts[0].sender, document.get());
    EXPECT_TRUE(recorder.posts[0].onMainThread);
    const QImage image = document->pages()[1]->cachedImageRep();
    EXPECT_EQ(image.size(), QSize(150, 194));
    // The red square of (100, 100)-(300, 300) points, and white paper around it.
    const double s = 150.0 / 612.0;
    // Page coordinates rise from the bottom and image rows fall from the top, hence the flip. With
    // 150 / 612, the point (200, 200) lands on column 49 and row 194 - 1 - 49 = 144.
    EXPECT_EQ(image.pixelColor(int(200 * s), image.height() - 1 - int(200 * s)), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(int(450 * s), image.height() - 1 - int(600 * s)), QColor(Qt::white));
    // The other page was not asked for, so it must not have been drawn along with page 1.
    EXPECT_TRUE(document->pages()[0]->cachedImageRep().isNull());
}

TEST(JXPageImageQueueThreadsTest, RequestsThatNoLongerHoldDrawNothingAndPostNothing)
{
    KVPDFServices::Installer services(imagerServices());
    struct Case {
        const char *name;
        // Each change gets the view, the pointer that owns it and the pointer that owns the
        // document, so a row can alter an object or destroy it altogether.
        std::function<void(StandInView &view, std::shared_ptr<StandInView> &held,
                            std::unique_ptr<JXFolivoDocument> &document)>
            after;
    };
    const Case cases[] = {
        {"the view renewed its thumbnails", [](StandInView &view, auto &, auto &) { view.generation = 2; }},
        {"the window is hidden", [](StandInView &view, auto &, auto &) { view.visible = false; }},
        {"the view is gone", [](StandInView &, auto &held, auto &) { held.reset(); }},
        {"the document is gone", [](StandInView &, auto &, auto &document) { document.reset(); }},
        {"the page changed", [](StandInView &, auto &, auto &document) { document->pages()[0]->pageChanged(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentFromData(pagesFile(1));
        ASSERT_TRUE(document);
        auto view = std::make_shared<StandInView>();
        // Lets the change reach the view while the owning pointer is passed separately and may be
        // reset by it.
        StandInView *raw = view.get();
        TickingClock clock, last;
        // Keeps the request waiting until the change has been made; otherwise a thread could draw
        // the page first.
        last.set(clock.now());
        PostRecorder recorder;
        JXPageImageQueue queue(heldBy(clock, last));
        // Weak, so that this test does not itself keep the page alive once the document is
        // destroyed.
        std::weak_ptr<JXFolivoPage> page = document->pages()[0];
        // Chosen by the row's name, so the two strings must stay equal. This row takes the steps
        // by hand on the test's thread, because the change has to fall between two of them.
        if (std::string(c.name) == "the page changed") {
            // Changed between the copy of its bytes and the finishing step: the job is stale.
            const auto job = document->pages()[0]->smallImageJob(*view, 1, 150);
            ASSERT_TRUE(job);
            c.after(*raw, view, document);
            // The drawing itself may succeed, but the finishing step must refuse the result, store
            // no image and send no post.
            EXPECT_FALSE(document->pages()[0]->finishSmallImage(*view, 1, *job, JXFolivoPage::drawSmallImageBase(*job)));
            EXPECT_EQ(recorder.count(), 0u);
            EXPECT_TRUE(document->pages()[0]->cachedImageRep().isNull());
            continue;
        }
        queue.computeCachedPages(document->pages(), view, 1);
        c.after(*raw, view, document);
        // Well past the 200 ms quiet time, so only the changed condition can keep the page from
        // being drawn.
        clock.advance(1s);
        queue.wake();
        ASSERT_TRUE(spinUntil([&] { return queue.cachingThreads() == 0; }));
        // Gives a step already handed to the main thread time to run, so that a late post would be
        // counted.
        spinUntil([] { return false; }, 50);
        EXPECT_EQ(recorder.count(), 0u);
        // The page may be gone together with its document; then there is no image left to check.
        if (std::shared_ptr<JXFolivoPage> alive = page.lock()) {
            EXPECT_TRUE(alive->cachedImageRep().isNull());
        }
    }
}

TEST(JXPageImageQueueThreadsTest, ThreeHundredPagesOfAThumbnailViewPostOnceAPageOnTheMainThread)
{
    KVPDFServices::Installer services(imagerServices());
    auto document = documentFromData(pagesFile(300));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pages().size(), 300u);
    auto view = std::make_shared<StandInView>();
    PostRecorder recorder;
    // The last interaction is given as the clock's epoch, so no recent user action holds the
    // threads back.
    JXPageImageQueue queue(JXPageImageQueue::Settings{true, {}, [] { return Clock::time_point(); }, {}});
    // As a thumbnail view asks: what is in view now first, a screenful at a time.
    for (size_t first = 0; first < 300; first += 20) {
        std::vector<std::shared_ptr<JXFolivoPage>> screen(document->pages().begin() + long(first),
                                                           document->pages().begin() + long(first + 20));
        queue.computeCachedPages(screen, view, 1);
    }
    // Waits for the threads to end as well as for 300 posts; stopping at the 300th post alone
    // could miss a surplus one.
    ASSERT_TRUE(spinUntil([&] { return recorder.count() >= 300 && queue.cachingThreads() == 0; }, 60000));
    std::map<JXFolivoPage *, int> perPage;
    // Read without the recorder's lock, since the wait above has seen the drawing threads end.
    for (const auto &post : recorder.posts) {
        ++perPage[post.page];
        EXPECT_TRUE(post.onMainThread);
    }
    EXPECT_EQ(recorder.posts.size(), 300u);
    // 300 posts over 300 different pages means one a page. The loop below also ties those pages to
    // the document: looking up a page without a post yields 0 and fails the check.
    EXPECT_EQ(perPage.size(), 300u);
    for (const std::shared_ptr<JXFolivoPage> &page : document->pages()) {
        EXPECT_EQ(perPage[page.get()], 1);
        EXPECT_EQ(page->cachedImageRep().size(), QSize(150, 194));
    }

    // Asked again, pages that have their image post nothing more.
    queue.computeCachedPages(document->pages(), view, 1);
    ASSERT_TRUE(spinUntil([&] { return queue.cachingThreads() == 0 && queue.queuedCount() == 0; }, 60000));
    EXPECT_EQ(recorder.count(), 300u);
}

// A base that does not finish must not keep the queue's only thread: stopped at its budget when it
// asks whether to stop, given up on a grace (2 s) past it when it never asks (as inside poppler's
// reading of the form fields), the page is told as not drawn and the pages after it still come.
TEST(JXPageImageQueueThreadsTest, ABaseThatDoesNotFinishIsToldPastItsBudgetAndThePagesAfterItStillCome)
{
    KVPDFServices::Installer services(imagerServices());
    // Far longer than the slow page takes on any machine; the others draw for an hour unless
    // stopped, so a queue that waits for them is never done within the wait below.
    constexpr auto kBudget = 2s;
    enum Kind { Slow, Endless, Stuck };
    struct Row {
        const char *name;
        Kind kind;
    };
    const Row rows[] = {
        {"slow, inside its budget", Slow},
        {"endless, asking whether to stop", Endless},
        {"stuck where nothing asks", Stuck},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto document = documentFromData(pagesFile(4));
        ASSERT_TRUE(document);
        auto view = std::make_shared<StandInView>();
        // Atomic because the test's thread sets it while the drawing thread reads it; the counter
        // below is shared the other way round.
        std::atomic<bool> release{false};
        std::atomic<int> stopped{0};
        // Not parallel, so there is one drawing thread and an unfinished page 1 stands in the way
        // of the pages behind it.
        JXPageImageQueue::Settings settings{false, {}, [] { return Clock::time_point(); }, {}};
        settings.budget = kBudget;
        // Replaces the drawing step and runs on a drawing thread. It captures this row's locals by
        // reference, so a thread still inside it must be let out before the row ends.
        settings.drawBase = [&](const JXFolivoPage::SmallImageJob &job, const std::function<bool()> &shouldAbort) {
            // Only the second page misbehaves; the others go straight to the real drawing.
            if (job.pageIndex == 1) {
                const auto end = Clock::now() + (row.kind == Slow ? 50ms : 1h);
                while (!release && Clock::now() < end) {
                    // The stuck kind never calls shouldAbort, so its loop ends only on release or
                    // after the hour.
                    if (row.kind != Stuck && shouldAbort()) {
                        ++stopped;
                        return QImage();
                    }
                    std::this_thread::sleep_for(5ms);
                }
            }
            // The slow page also comes here once its 50 ms are over, so it gets a real image and
            // is expected to succeed.
            return JXFolivoPage::drawSmallImageBase(job, shouldAbort);
        };
        PostRecorder recorder;
        auto queue = std::make_unique<JXPageImageQueue>(settings);
        queue->computeCachedPages(document->pages(), view, 1);
        EXPECT_TRUE(spinUntil([&] { return !queue->busy(); }, 60000));
        EXPECT_EQ(recorder.count(), 4u) << "one post a page, the page told included";
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            JXFolivoPage &page = *document->pages()[size_t(i)];
            const bool told = i == 1 && row.kind != Slow;
            EXPECT_EQ(page.smallImageFailed(1), told);
            // The size of a null QImage is 0 x 0, unlike a default QSize, which is -1 x -1.
            EXPECT_EQ(page.cachedImageRep().size(), told ? QSize(0, 0) : QSize(150, 194));
        }
        // The endless page is stopped exactly once, so it is not tried again after failing. The
        // stuck page never asks and the slow one ends by itself, so both leave the count at zero.
        EXPECT_EQ(stopped.load(), row.kind == Endless ? 1 : 0);
        // Must come before shutdown(): it lets the stuck drawing leave its loop, so that its
        // thread can end and none is left behind.
        release = true;
        queue->shutdown();
        EXPECT_FALSE(queue->leftThreadsBehind());
    }
}

TEST(JXPageImageQueueThreadsTest, QuittingDoesNotWaitForAThreadThatWaitsForTheMainThread)
{
    KVPDFServices::Installer services(imagerServices());
    auto document = documentFromData(pagesFile(1));
    ASSERT_TRUE(document);
    auto view = std::make_shared<StandInView>();
    // A main thread that is busy quitting: the handed steps are kept, never run in time.
    std::mutex lock;
    std::vector<std::function<void()>> handed;
    JXPageImageQueue::Settings settings{false, {}, [] { return Clock::time_point(); },
                                        [&](std::function<void()> step) {
                                            // Steps are handed over from a drawing thread while
                                            // the test's thread looks at the list.
                                            std::lock_guard<std::mutex> guard(lock);
                                            handed.push_back(std::move(step));
                                            // Reports the step as accepted although nothing runs
                                            // it, which leaves the drawing thread waiting for it.
                                            return true;
                                        }};
    PostRecorder recorder;
    {
        JXPageImageQueue queue(settings);
        queue.computeCachedPages(document->pages(), view, 1);
        // Shutting down before a step has been handed over would not test the case of a thread
        // waiting for the main thread.
        ASSERT_TRUE(spinUntil([&] {
            std::lock_guard<std::mutex> guard(lock);
            return !handed.empty();
        }));
        queue.shutdown();
        // Quitting that waited for the thread would have given up on it and left it behind.
        EXPECT_FALSE(queue.leftThreadsBehind());
        EXPECT_EQ(queue.cachingThreads(), 0);
        // Later requests are dropped.
        queue.computeCachedPages(document->pages(), view, 1);
        EXPECT_EQ(queue.queuedCount(), 0u);
    }
    // The step the main thread gets to afterwards does nothing.
    for (auto &step : handed)
        step();
    // The kept steps run after the queue has been destroyed, so they must find out that it is over
    // without relying on it, and neither store an image nor post.
    EXPECT_EQ(recorder.count(), 0u);
    EXPECT_TRUE(document->pages()[0]->cachedImageRep().isNull());
}

TEST(JXPageImageQueue, ThumbnailsDrawFromTheSmallImageBelow150PixelsAndAskForItWhenItIsMissing)
{
    KVPDFServices::Installer services(imagerServices());
    auto document = documentFromData(pagesFile(1));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    // Makes the page 100 pixels wide, below the 150 of the small image.
    const double scale = 100.0 / 612.0;
    auto draw = [&](double at, bool &answer) {
        QImage canvas(int(std::ceil(612 * at)), int(std::ceil(792 * at)), QImage::Format_ARGB32_Premultiplied);
        // Gray is neither paper nor square, so white or red at the sampled point proves that
        // something was painted there.
        canvas.fill(Qt::gray);
        QPainter painter(&canvas);
        // The left transform applies first: it scales and turns the y axis over, then the page is
        // shifted down by its height. A page point (x, y) lands at (x * at, (792 - y) * at).
        painter.setTransform(QTransform::fromScale(at, -at) * QTransform::fromTranslate(0, 792 * at));
        answer = page.drawPageIfCachedIn(painter, float(at));
        // Ends painting before the canvas is returned, as a painter must not stay active on an
        // image that is handed on.
        painter.end();
        return canvas;
    };
    bool missing = false;
    QImage canvas = draw(scale, missing);
    EXPECT_TRUE(missing);
    // Only the blank page.
    EXPECT_EQ(canvas.pixelColor(int(200 * scale), canvas.height() - 1 - int(200 * scale)), QColor(Qt::white));

    // Makes the image during the call: its size is checked on the next line without waiting.
    page.computeCachedImage(JXPageImageQueue::kSmallImageWidth);
    ASSERT_EQ(page.cachedImageRep().size(), QSize(150, 194));
    canvas = draw(scale, missing);
    EXPECT_FALSE(missing);
    EXPECT_EQ(canvas.pixelColor(int(200 * scale), canvas.height() - 1 - int(200 * scale)), QColor(Qt::red));

    // A change leaves it stale: kept for the thumbnails to show meanwhile, but here the page
    // is missing until it is made again.
    page.pageChanged();
    EXPECT_EQ(page.cachedImageGeneration(), JXFolivoPage::kStaleSmallImageGeneration);
    canvas = draw(scale, missing);
    EXPECT_TRUE(missing);
    EXPECT_EQ(canvas.pixelColor(int(200 * scale), canvas.height() - 1 - int(200 * scale)), QColor(Qt::white));

    // 150 pixels or more: the page in full, never missing.
    canvas = draw(200.0 / 612.0, missing);
    EXPECT_FALSE(missing);
    EXPECT_EQ(canvas.pixelColor(int(200 * 200.0 / 612.0), canvas.height() - 1 - int(200 * 200.0 / 612.0)),
              QColor(Qt::red));
    // Drawing the page in full does not renew the small image; it stays marked stale.
    EXPECT_EQ(page.cachedImageGeneration(), JXFolivoPage::kStaleSmallImageGeneration);
}

TEST(JXPageImageQueueThreadsTest, PagesOfEveryDocumentShareOneQueue)
{
    KVPDFServices::Installer services(imagerServices());
    auto first = documentFromData(pagesFile(3));
    // A landscape page size, so the images of the two documents can be told apart by height: 116
    // against 194 pixels.
    auto second = documentFromData(pagesFile(2, "/MediaBox [0 0 792 612]"));
    ASSERT_TRUE(first && second);
    auto view = std::make_shared<StandInView>();
    auto gone = std::make_shared<StandInView>();
    PostRecorder recorder;
    // No user in this run: lastInteractionTime() was never set.
    JXFolivoPage::computeCachedPages(first->pages(), view, 1);
    JXFolivoPage::computeCachedPages(second->pages(), view, 1);
    // Asks for the second document's pages again for another view and then withdraws that. The
    // view stays alive, so its requests go because they are withdrawn, not because their view has
    // died.
    JXFolivoPage::computeCachedPages(second->pages(), gone, 1);
    JXFolivoPage::removeComputeCachedPagesIn(gone.get());
    // Three pages of the first document and two of the second make five posts; the withdrawn
    // requests must add none, and the short wait after this gives a sixth time to appear.
    ASSERT_TRUE(spinUntil([&] { return recorder.count() == 5; }));
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(recorder.count(), 5u);
    EXPECT_EQ(first->pages()[2]->cachedImageRep().size(), QSize(150, 194));
    EXPECT_EQ(second->pages()[0]->cachedImageRep().size(), QSize(150, 116));
    // Holds the lock while the list itself is read; count() takes the same lock, so it must not be
    // called from here on.
    std::lock_guard<std::mutex> guard(recorder.lock);
    EXPECT_EQ(std::count_if(recorder.posts.begin(), recorder.posts.end(),
                            [&](const PostRecorder::Post &post) { return post.sender == second.get(); }),
              2);
}
