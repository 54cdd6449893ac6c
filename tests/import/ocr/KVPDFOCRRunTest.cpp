#include "KVPDFOCRRun.h"

#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>

#include <QSet>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include <csignal>

namespace {

// The stand-in's behaviour for one run.
class OCRRunStandIn {
public:
    explicit OCRRunStandIn(const char *mode)
    {
        qputenv("FOLIVO_OCR_STANDIN_MODE", mode);
        qputenv("FOLIVO_OCR_STANDIN_XML", (FOLIVO_TEST_DATA + QStringLiteral("/ocr/standin-page.xml")).toUtf8());
    }
    ~OCRRunStandIn()
    {
        qunsetenv("FOLIVO_OCR_STANDIN_MODE");
        qunsetenv("FOLIVO_OCR_STANDIN_XML");
    }
};

// Runs whose helpers fail are given short limits so that they end soon; runs whose helpers
// answer keep limits a loaded machine cannot pass (six helpers starting at once may take seconds,
// many more under a sanitizer); runs only a cancel may end wait past the suite's time limit.
enum class HelperLimits { Ample, Short, Endless };

KVPDFOCRRun::Options ocrRunOptions(int processors, HelperLimits limits = HelperLimits::Ample)
{
    KVPDFOCRRun::Options options;
    options.helperPath = FolivoTestPaths::ocrStandInHelper();
    options.limits = limits == HelperLimits::Short     ? KVPDFOCRLimits{1500, 800}
                     : limits == HelperLimits::Endless ? KVPDFOCRLimits{3600 * 1000, 3600 * 1000}
                                                       : KVPDFOCRLimits{120000, 120000};
    options.processors = processors;
    return options;
}

// A page step that recognises a blank bitmap and notes the helpers it used.
struct OCRRunRecorder {
    std::mutex mutex;
    QList<int> pages;
    QList<qint64> helpers;
    bool step(int page, KVPDFOCRView &client)
    {
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        client.setBitmap(image);
        const bool ok = client.recognize() && client.collectStringsAndRects().has_value();
        std::lock_guard lock(mutex);
        pages.append(page);
        helpers.append(client.helperPid());
        return ok;
    }
};

bool ocrRunHelperAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

} // namespace

TEST(KVPDFOCRRunTest, WorkersLeaveTwoProcessorsFreeAndNeverOutnumberThePages)
{
    const struct {
        int processors, pages, workers;
    } rows[] = {{2, 3, 2}, {4, 3, 2}, {8, 3, 3}, {16, 3, 3}, {2, 5, 2},  {4, 5, 2},  {8, 5, 5},
                {16, 5, 5}, {2, 20, 2}, {4, 20, 2}, {8, 20, 6}, {16, 20, 8}, {1, 1, 1}, {16, 1, 1}};
    for (const auto &row : rows)
        EXPECT_EQ(KVPDFOCRRun::workerCount(row.processors, row.pages), row.workers) << row.processors << " processors, " << row.pages << " pages";
}

// Twenty pages over four workers: each worker's client and helper serve five pages or so, while
// the others report progress and answer cancel questions beside them.
TEST(KVPDFOCRRunTest, EveryPageIsRecognisedOnceAndProgressReachesTheEnd)
{
    OCRRunStandIn standIn("normal");
    OCRRunRecorder recorder;
    KVPDFOCRRun run(2, 20, ocrRunOptions(6), [&](int page, KVPDFOCRView &client) { return recorder.step(page, client); });
    std::mutex progressMutex;
    float highest = 0;
    run.progress = [&](float percent) {
        std::lock_guard lock(progressMutex);
        highest = std::max(highest, percent);
    };
    const KVPDFOCRRun::Outcome outcome = run.run();
    EXPECT_EQ(run.workers(), 4);
    EXPECT_EQ(outcome.done, 20);
    EXPECT_TRUE(outcome.failed.isEmpty());
    EXPECT_FALSE(outcome.canceled);
    QList<int> pages = recorder.pages;
    std::sort(pages.begin(), pages.end());
    QList<int> expected(20);
    std::iota(expected.begin(), expected.end(), 2);
    EXPECT_EQ(pages, expected);
    EXPECT_LE(QSet<qint64>(recorder.helpers.begin(), recorder.helpers.end()).size(), 4) << "a helper a worker, not a page";
    EXPECT_GT(highest, 80);
    EXPECT_LE(highest, 100);
    for (qint64 pid : recorder.helpers)
        EXPECT_FALSE(ocrRunHelperAlive(pid));
}

// The helpers get ready while the first pages' bitmaps are made: each is under way before its
// worker's first step, and recognises that step's page.
TEST(KVPDFOCRRunTest, EachHelperStartsBeforeItsWorkersFirstStep)
{
    OCRRunStandIn standIn("normal");
    OCRRunRecorder recorder;
    std::mutex mutex;
    QList<qint64> atEntry;
    KVPDFOCRRun run(0, 3, ocrRunOptions(5), [&](int page, KVPDFOCRView &client) {
        {
            std::lock_guard lock(mutex);
            atEntry.append(client.helperPid());
        }
        return recorder.step(page, client);
    });
    EXPECT_EQ(run.run().done, 3);
    ASSERT_EQ(run.workers(), 3);
    ASSERT_EQ(atEntry.size(), 3);
    for (qint64 pid : atEntry)
        EXPECT_GT(pid, 0) << "a helper started only by the step's recognition";
    QList<qint64> entered = atEntry, used = recorder.helpers;
    std::sort(entered.begin(), entered.end());
    std::sort(used.begin(), used.end());
    EXPECT_EQ(entered, used);
}

TEST(KVPDFOCRRunTest, AOnePageRunReportsProgressOverOnePage)
{
    OCRRunStandIn standIn("normal");
    OCRRunRecorder recorder;
    KVPDFOCRRun run(4, 1, ocrRunOptions(8), [&](int page, KVPDFOCRView &client) { return recorder.step(page, client); });
    std::mutex progressMutex;
    QList<float> seen;
    run.progress = [&](float percent) {
        std::lock_guard lock(progressMutex);
        seen.append(percent);
    };
    EXPECT_EQ(run.run().done, 1);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_FLOAT_EQ(seen.first(), 10);
    EXPECT_FLOAT_EQ(seen.last(), 100);
}

// Helpers that always fail: every page is tried twice, each time with a helper of its own, and
// only then left; the run still ends and leaves no helper behind.
TEST(KVPDFOCRRunTest, FailingHelpersLeaveTheirPagesAndTheRunStillEnds)
{
    for (const char *mode : {"crash", "refuse", "noconnect", "hang"}) {
        SCOPED_TRACE(mode);
        OCRRunStandIn standIn(mode);
        OCRRunRecorder recorder;
        KVPDFOCRRun run(0, 4, ocrRunOptions(4, HelperLimits::Short), [&](int page, KVPDFOCRView &client) { return recorder.step(page, client); });
        const KVPDFOCRRun::Outcome outcome = run.run();
        EXPECT_EQ(outcome.done, 0);
        EXPECT_EQ(outcome.failed.size(), 4);
        QList<int> tried = recorder.pages;
        std::sort(tried.begin(), tried.end());
        EXPECT_EQ(tried, (QList<int>{0, 0, 1, 1, 2, 2, 3, 3}));
        for (qint64 pid : recorder.helpers)
            EXPECT_FALSE(ocrRunHelperAlive(pid));
    }
}

// One helper of a ten-page run dies in the middle of a page, as one killed by hand does: a new
// helper takes its place, the page is recognised on the second try and every page is done.
TEST(KVPDFOCRRunTest, AHelperThatDiesIsReplacedAndItsPageTriedOnceMore)
{
    OCRRunStandIn standIn("normal");
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("died"));
    qputenv("FOLIVO_OCR_STANDIN_DIE_ONCE", QFile::encodeName(marker));
    struct Attempt {
        int page;
        bool ok;
        qint64 helper;
    };
    std::mutex mutex;
    QList<Attempt> attempts;
    KVPDFOCRRun run(0, 10, ocrRunOptions(4), [&](int page, KVPDFOCRView &client) {
        const qint64 helper = client.helperPid();
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        client.setBitmap(image);
        const bool ok = client.recognize() && client.collectStringsAndRects().has_value();
        std::lock_guard lock(mutex);
        attempts.append({page, ok, helper});
        return ok;
    });
    const KVPDFOCRRun::Outcome outcome = run.run();
    qunsetenv("FOLIVO_OCR_STANDIN_DIE_ONCE");
    ASSERT_TRUE(QFile::exists(marker)) << "no helper died";
    EXPECT_EQ(run.workers(), 2);
    EXPECT_EQ(outcome.done, 10);
    EXPECT_TRUE(outcome.failed.isEmpty());
    ASSERT_EQ(attempts.size(), 11);
    QList<int> failedOnce;
    QSet<qint64> helpers;
    for (const Attempt &attempt : attempts) {
        if (!attempt.ok)
            failedOnce.append(attempt.page);
        helpers.insert(attempt.helper);
    }
    ASSERT_EQ(failedOnce.size(), 1);
    int triesOfThatPage = 0;
    for (const Attempt &attempt : attempts)
        triesOfThatPage += attempt.page == failedOnce.first();
    EXPECT_EQ(triesOfThatPage, 2);
    EXPECT_EQ(helpers.size(), 3) << "two helpers and the one that took the dead one's place";
    for (qint64 pid : helpers)
        EXPECT_FALSE(ocrRunHelperAlive(pid));
}

TEST(KVPDFOCRRunTest, AThrowingStepCountsAsAFailedPage)
{
    OCRRunStandIn standIn("normal");
    KVPDFOCRRun run(0, 3, ocrRunOptions(4), [](int page, KVPDFOCRView &) -> bool {
        if (page == 1)
            throw std::runtime_error("no bitmap");
        return true;
    });
    const KVPDFOCRRun::Outcome outcome = run.run();
    EXPECT_EQ(outcome.done, 2);
    EXPECT_EQ(outcome.failed, (QList<int>{1}));
}

TEST(KVPDFOCRRunTest, CancelEndsTheRunWithoutWaitingForHangingHelpers)
{
    OCRRunStandIn standIn("hang");
    OCRRunRecorder recorder;
    // The helpers hang and are waited for an hour: only the cancel can end the run before the
    // suite's time limit. How fast a cancel lands is not timed here.
    KVPDFOCRRun run(0, 20, ocrRunOptions(6, HelperLimits::Endless),
                    [&](int page, KVPDFOCRView &client) { return recorder.step(page, client); });
    std::atomic<bool> cancel{false};
    run.canceled = [&] { return cancel.load(); };
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        cancel = true;
    });
    const KVPDFOCRRun::Outcome outcome = run.run();
    canceller.join();
    EXPECT_TRUE(outcome.canceled);
    EXPECT_EQ(outcome.done, 0);
}

// Pages are recognised side by side, each worker by its own helper: with 300 ms a page, the
// steps' spans overlap (how much faster that is, a loaded machine decides; not measured here).
TEST(KVPDFOCRRunTest, PagesRunInParallel)
{
    OCRRunStandIn standIn("slow");
    OCRRunRecorder recorder;
    std::mutex spansLock;
    std::vector<std::pair<qint64, qint64>> spans;
    QElapsedTimer clock;
    clock.start();
    KVPDFOCRRun run(0, 10, ocrRunOptions(8), [&](int page, KVPDFOCRView &client) {
        const qint64 start = clock.nsecsElapsed();
        const bool ok = recorder.step(page, client);
        std::lock_guard lock(spansLock);
        spans.emplace_back(start, clock.nsecsElapsed());
        return ok;
    });
    EXPECT_EQ(run.run().done, 10);
    int most = 0;
    for (const auto &[start, end] : spans)
        most = std::max<int>(most, int(std::count_if(spans.begin(), spans.end(), [&](const auto &other) {
                                 return other.first <= start && start < other.second;
                             })));
    EXPECT_GE(most, 2) << "no two pages were recognised at once";
    EXPECT_GE(QSet<qint64>(recorder.helpers.begin(), recorder.helpers.end()).size(), 2);
}
