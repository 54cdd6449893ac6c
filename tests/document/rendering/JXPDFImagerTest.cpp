// The page imager and its pool: keys, lifetimes and purges on an injected clock; where each
// way of drawing puts a page; pages drawn on several threads at once.
#include "JXPDFImager.h"
#include "JXPopplerBytes.h"
#include "support/EndlessFormPdf.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    JXPDFImagerPool::Clock clock()
    {
        return [this] { return now; };
    }
};

// One page per entry: its page keys and its content.
QByteArray pdfWithPages(const std::vector<std::pair<QByteArray, QByteArray>> &pages)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    int number = 3;
    for (const auto &[keys, content] : pages) {
        kids += QByteArray::number(number) + " 0 R ";
        b.add(number, "<< /Type /Page /Parent 2 0 R " + keys + " /Contents " + QByteArray::number(number + 1) + " 0 R >>");
        b.add(number + 1, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        number += 2;
    }
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>");
    return b.build();
}

// A grey page with a red square in its lower-left corner and a blue one in its upper-right.
QByteArray markedPage(const QByteArray &keys, double w, double h, double x0 = 0, double y0 = 0)
{
    const QByteArray content = QStringLiteral("0.5 g %1 %2 %3 %4 re f 1 0 0 rg %1 %2 50 50 re f 0 0 1 rg %5 %6 50 50 re f")
                                   .arg(x0)
                                   .arg(y0)
                                   .arg(w)
                                   .arg(h)
                                   .arg(x0 + w - 50)
                                   .arg(y0 + h - 50)
                                   .toLatin1();
    return pdfWithPages({{keys, content}});
}

QImage blankCanvas(int w, int h)
{
    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    return canvas;
}

// The colour name of the pixel: "red", "blue", "grey", "none" (transparent) or "other".
std::string colourAt(const QImage &image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    if (c.alpha() < 128)
        return "none";
    if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
        return "red";
    if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
        return "blue";
    if (std::abs(c.red() - 128) < 10 && std::abs(c.green() - 128) < 10 && std::abs(c.blue() - 128) < 10)
        return "grey";
    return "other";
}

} // namespace

TEST(JXPDFImagerPoolTest, TakingTwiceGivesTwoImagersBothStayAndTheLastGivenBackIsTakenFirst)
{
    FakeClock time;
    const std::shared_ptr<JXPDFImagerPool> pool = JXPDFImagerPool::create(time.clock());
    const QByteArray data = markedPage("/MediaBox [0 0 200 100]", 200, 100);
    std::shared_ptr<JXPDFImager> first = pool->pooledImagerForData(data);
    std::shared_ptr<JXPDFImager> second = pool->pooledImagerForData(data);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    first->returnToPool();
    second->returnToPool();
    EXPECT_EQ(pool->idleCount(), std::min<size_t>(2, JXPDFImagerPool::idlePerBytes()));

    time.now += 59s;
    const std::shared_ptr<JXPDFImager> again = pool->pooledImagerForData(data);
    EXPECT_EQ(again, second);
    // A kept imager still holds its parsed document.
    EXPECT_EQ(again->pageCount(), 1);
}

// However many imagers of equal bytes are given back, idlePerBytes() of them stay, the ones
// given back last; a form-read one is never replaced by one whose form is unread, so takes
// that can be let go of keep finding one.
TEST(JXPDFImagerPoolTest, EqualBytesKeepAsManyIdleImagersAsThereAreProcessors)
{
    FakeClock time;
    const std::shared_ptr<JXPDFImagerPool> pool = JXPDFImagerPool::create(time.clock());
    const QByteArray data = markedPage("/MediaBox [0 0 200 100]", 200, 100);
    const size_t kept = JXPDFImagerPool::idlePerBytes();
    std::vector<std::shared_ptr<JXPDFImager>> taken;
    for (size_t i = 0; i < kept + 2; ++i)
        taken.push_back(pool->pooledImagerForData(data));
    for (const auto &imager : taken)
        imager->returnToPool();
    EXPECT_EQ(pool->idleCount(), kept);
    for (size_t i = 0; i < kept; ++i)
        EXPECT_EQ(pool->pooledImagerForData(data), taken[taken.size() - 1 - i]) << i;
    EXPECT_EQ(pool->idleCount(), 0u);

    // Of a file with a form (a small one, read at once): one whose form is read, given back
    // first, outlasts every unread one given back after it.
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 200 100]");
    addEndlessForm(builder, 1000, 2, 2);
    const QByteArray form = builder.build();
    const std::shared_ptr<JXPDFImager> read = pool->pooledImagerForData(form, [] { return false; });
    ASSERT_TRUE(read && read->formRead());
    read->returnToPool();
    std::vector<std::shared_ptr<JXPDFImager>> unread;
    // The first of these takes the read one, which cannot be let go of and draws either way.
    for (size_t i = 0; i < kept + 3; ++i)
        unread.push_back(pool->pooledImagerForData(form));
    ASSERT_EQ(unread.front(), read);
    for (const auto &imager : unread)
        imager->returnToPool();
    EXPECT_EQ(pool->idleCount(), kept);
    EXPECT_EQ(pool->pooledImagerForData(form, [] { return false; }), read);
}

// Once nothing has been given back for the quiet spell, one idle imager of each document's
// bytes stays: for a form, the one whose tree is read, which every take can use. Bytes in a
// buffer of their own keep theirs, and a return after the trim starts the count again.
TEST(JXPDFImagerPoolTest, AQuietPoolKeepsOneIdleImagerOfEachDocument)
{
    FakeClock time;
    const std::shared_ptr<JXPDFImagerPool> pool = JXPDFImagerPool::create(time.clock());
    pool->setQuietBeforeTrim(20ms);
    const QByteArray data = markedPage("/MediaBox [0 0 200 100]", 200, 100);
    const QByteArray copy(data.constData(), data.size()); // equal bytes, another buffer
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 200 100]");
    addEndlessForm(builder, 1000, 2, 2);
    const QByteArray form = builder.build();

    std::vector<std::shared_ptr<JXPDFImager>> ofData;
    for (int i = 0; i < 3; ++i)
        ofData.push_back(pool->pooledImagerForData(data));
    const std::shared_ptr<JXPDFImager> ofCopy = pool->pooledImagerForData(copy);
    const std::shared_ptr<JXPDFImager> read = pool->pooledImagerForData(form, [] { return false; });
    const std::shared_ptr<JXPDFImager> unread = pool->pooledImagerForData(form);
    ASSERT_TRUE(ofData[0] && ofData[1] && ofData[2] && ofCopy && read && unread);
    ASSERT_TRUE(read->formRead());
    ASSERT_FALSE(unread->formRead());
    const auto waitForIdle = [&pool](size_t count) {
        for (int i = 0; i < 1000 && pool->idleCount() != count; ++i)
            std::this_thread::sleep_for(10ms);
        return pool->idleCount();
    };
    // Up to the processors' count of each stay until the pool goes quiet.
    const size_t kept = JXPDFImagerPool::idlePerBytes();
    for (const auto &imager : ofData)
        imager->returnToPool();
    read->returnToPool();
    unread->returnToPool();
    ofCopy->returnToPool();
    EXPECT_EQ(waitForIdle(3), 3u) << "kept while drawing: " << std::min<size_t>(3, kept) + 1 + std::min<size_t>(2, kept);

    EXPECT_EQ(pool->pooledImagerForData(data), ofData[2]);
    EXPECT_EQ(pool->pooledImagerForData(copy), ofCopy);
    const std::shared_ptr<JXPDFImager> again = pool->pooledImagerForData(form, [] { return false; });
    EXPECT_EQ(again, read);
    EXPECT_EQ(pool->idleCount(), 0u);

    // A later quiet spell trims again.
    const std::shared_ptr<JXPDFImager> second = pool->pooledImagerForData(form, [] { return false; });
    again->returnToPool();
    second->returnToPool();
    EXPECT_EQ(waitForIdle(1), 1u);
    EXPECT_EQ(pool->pooledImagerForData(form, [] { return false; })->pageCount(), 1);
}

TEST(JXPDFImagerPoolTest, LookupReadsBytesOnlyForAnotherBufferOfTheSameSize)
{
    FakeClock time;
    const std::shared_ptr<JXPDFImagerPool> pool = JXPDFImagerPool::create(time.clock());
    const QByteArray data = markedPage("/MediaBox [0 0 200 100]", 200, 100);
    const std::shared_ptr<JXPDFImager> imager = pool->pooledImagerForData(data);
    ASSERT_TRUE(imager);
    imager->returnToPool();

    // A copy shares the buffer.
    const QByteArray copy = data;
    std::shared_ptr<JXPDFImager> taken = pool->pooledImagerForData(copy);
    EXPECT_EQ(taken, imager);
    EXPECT_EQ(pool->byteReads(), 0u);
    taken->returnToPool();

    // Equal bytes in a buffer of their own: hashed, compared, found.
    const QByteArray equal(data.constData(), data.size());
    ASSERT_NE(equal.constData(), data.constData());
    taken = pool->pooledImagerForData(equal);
    EXPECT_EQ(taken, imager);
    EXPECT_GT(pool->byteReads(), 0u);
    taken->returnToPool();

    // Other bytes of the same size: hashed, not found.
    QByteArray other = data;
    other[other.indexOf("0.5 g")] = '1';
    taken = pool->pooledImagerForData(other);
    ASSERT_TRUE(taken);
    EXPECT_NE(taken, imager);
    taken->returnToPool();
    EXPECT_EQ(pool->idleCount(), 2u);

    // The hit by buffer again reads nothing.
    const size_t reads = pool->byteReads();
    taken = pool->pooledImagerForData(data);
    EXPECT_EQ(taken, imager);
    EXPECT_EQ(pool->byteReads(), reads);
}

TEST(JXPDFImagerPoolTest, StaleImagersGoOnlyOnCallsWhoseCountHasBitSixSet)
{
    FakeClock time;
    const std::shared_ptr<JXPDFImagerPool> pool = JXPDFImagerPool::create(time.clock());
    const QByteArray busy = markedPage("/MediaBox [0 0 300 100]", 300, 100);
    const std::shared_ptr<JXPDFImager> stale = pool->pooledImagerForData(markedPage("/MediaBox [0 0 200 100]", 200, 100));
    ASSERT_TRUE(stale);
    // Put back a minute ago, whenever a purge has taken it.
    auto idleForAMinute = [&] {
        stale->returnToPool();
        time.now += 60s;
    };
    idleForAMinute();

    std::vector<int> purgedOn, expected;
    for (int call = 2; call <= 300; ++call) {
        // The busy imager is stamped afresh on every return; only the stale one can go.
        pool->pooledImagerForData(busy)->returnToPool();
        if (pool->idleCount() == 1) {
            purgedOn.push_back(call);
            idleForAMinute();
        }
        if ((call >= 64 && call <= 127) || (call >= 192 && call <= 255))
            expected.push_back(call);
    }
    EXPECT_EQ(purgedOn, expected);
}

TEST(JXPDFImagerPoolTest, AnImagerIdleJustUnderAMinuteSurvivesAPurge)
{
    const struct {
        std::chrono::milliseconds idle;
        bool kept;
    } rows[] = {{59'999ms, true}, {60'000ms, false}, {61'000ms, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.idle.count());
        FakeClock time;
        const std::shared_ptr<JXPDFImagerPool> pool = JXPDFImagerPool::create(time.clock());
        const QByteArray data = markedPage("/MediaBox [0 0 200 100]", 200, 100);
        const QByteArray other = markedPage("/MediaBox [0 0 300 100]", 300, 100);
        const std::shared_ptr<JXPDFImager> imager = pool->pooledImagerForData(data);
        imager->returnToPool();
        for (int call = 2; call < 64; ++call)
            pool->pooledImagerForData(other)->returnToPool();
        time.now += row.idle;
        pool->pooledImagerForData(other)->returnToPool(); // the 64th call
        EXPECT_EQ(pool->idleCount(), row.kept ? 2u : 1u);
    }
}

TEST(JXPDFImagerPoolTest, BytesThatDoNotLoadGiveNoImager)
{
    const std::shared_ptr<JXPDFImagerPool> pool = JXPDFImagerPool::create();
    for (const QByteArray &bytes : {QByteArray(), QByteArray("not a PDF at all"), QByteArray("%PDF-1.4\n%%EOF\n")}) {
        SCOPED_TRACE(bytes.toStdString());
        EXPECT_EQ(pool->pooledImagerForData(bytes), nullptr);
    }
    EXPECT_EQ(pool->idleCount(), 0u);
}

namespace {
// Whether `done` came true before `limit` passed: what the tests below wait on instead of
// sleeping a fixed time; the limit only ends a test whose threads never get there.
// The threads the process has, as the kernel counts them; -1 where it does not say.
int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// The limit only guards a hang: a wait ends as soon as its condition holds, and a loaded machine
// under a sanitizer may be slow to get there.
bool cameTrue(const std::function<bool()> &done, std::chrono::milliseconds limit = 2min)
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}
} // namespace

// Takes asked to stop wait for an opening of their bytes under way rather than parse beside it
// (a file that never opens would take a thread each); once it ended, the bytes and their form
// known to read, the waiting takes open theirs side by side, not one after another; a waiting
// take whose question says stop is refused. A take that cannot be asked opens beside it at once:
// a wait it cannot leave would end in a parse of its own anyway.
TEST(JXPDFImagerThreadsTest, TakesWaitForTheFirstOpeningThenOpenSideBySide)
{
    const QByteArray data = markedPage("/MediaBox [0 0 200 100]", 200, 100);
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    std::atomic<int> besideTheFirst{0};
    std::atomic<int> afterTheFirst{0};
    std::atomic<int> metTheOthers{0};
    const auto pool = JXPDFImagerPool::create({}, [&](const QByteArray &bytes) {
        if (++calls == 1) {
            // Held past the opening budget: a take that waited for it would be refused.
            cameTrue([&] { return release.load(); }, 10min);
        } else if (!release) {
            ++besideTheFirst;
        } else {
            // Each opening after the first stays until all three are in at once.
            ++afterTheFirst;
            if (cameTrue([&] { return afterTheFirst == 3; }))
                ++metTheOthers;
        }
        return JXPDFImager::imagerWithData(bytes);
    });
    // Whatever fails below, the threads are let go before the pool and the flags go.
    std::vector<std::thread> threads;
    const auto joined = qScopeGuard([&] {
        release = true;
        for (std::thread &thread : threads)
            thread.join();
    });
    std::vector<std::shared_ptr<JXPDFImager>> taken(4);
    threads.emplace_back([&] { taken[0] = pool->pooledImagerForData(data, [] { return false; }); });
    ASSERT_TRUE(cameTrue([&] { return calls == 1; }));

    const std::shared_ptr<JXPDFImager> unasked = pool->pooledImagerForData(data);
    EXPECT_TRUE(unasked);
    EXPECT_EQ(besideTheFirst.load(), 1) << "a take with no question did not open beside the first";

    bool refused = false;
    EXPECT_EQ(pool->pooledImagerForData(
                  data, [] { return true; }, &refused),
              nullptr);
    EXPECT_TRUE(refused);

    // Asked again, a take has been round its wait at least once without opening.
    std::array<std::atomic<int>, 4> asked{};
    for (size_t i = 1; i < taken.size(); ++i)
        threads.emplace_back([&, i] {
            taken[i] = pool->pooledImagerForData(data, [&asked, i] {
                ++asked[i];
                return false;
            });
        });
    ASSERT_TRUE(cameTrue([&] { return asked[1] >= 2 && asked[2] >= 2 && asked[3] >= 2; }));
    EXPECT_EQ(calls.load(), 2) << "a take asked to stop parsed beside the first opening";

    release = true;
    for (std::thread &thread : threads)
        thread.join();
    threads.clear();
    EXPECT_EQ(afterTheFirst.load(), 3);
    EXPECT_EQ(metTheOthers.load(), 3) << "the waiting takes opened one after another";
    for (const auto &imager : taken)
        EXPECT_TRUE(imager);
}

// A take waiting for the opening it began is served by an imager of its bytes given back
// meanwhile rather than by the opening, which on a large form reads for seconds; that opening
// still ends in the pool, where the next take finds it without opening again.
TEST(JXPDFImagerThreadsTest, ATakeWaitingForItsOwnOpeningTakesAnImagerGivenBackMeanwhile)
{
    const QByteArray data = markedPage("/MediaBox [0 0 200 100]", 200, 100);
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    const auto pool = JXPDFImagerPool::create({}, [&](const QByteArray &bytes) {
        if (++calls == 2)
            cameTrue([&] { return release.load(); }, 10min);
        return JXPDFImager::imagerWithData(bytes);
    });
    const auto question = [] { return false; };
    std::shared_ptr<JXPDFImager> first = pool->pooledImagerForData(data, question);
    ASSERT_TRUE(first);
    std::shared_ptr<JXPDFImager> second;
    std::atomic<bool> served{false};
    std::thread waiting([&] {
        second = pool->pooledImagerForData(data, question);
        served = true;
    });
    const auto joined = qScopeGuard([&] {
        release = true;
        waiting.join();
    });
    ASSERT_TRUE(cameTrue([&] { return calls == 2; }));
    const JXPDFImager *given = first.get();
    first->returnToPool();
    first.reset();
    // Its own opening is held until released below: a take that waited for it is never served.
    EXPECT_TRUE(cameTrue([&] { return served.load(); })) << "the take waited for its own opening";
    release = true;
    ASSERT_TRUE(cameTrue([&] { return served.load(); }));
    EXPECT_EQ(second.get(), given);

    const std::shared_ptr<JXPDFImager> third = pool->pooledImagerForData(data, question);
    EXPECT_TRUE(third);
    EXPECT_NE(third, second);
    EXPECT_EQ(calls.load(), 2) << "the opening left behind did not go into the pool";
}

// An opening that throws (no memory for a copy of a large file) ends like any other: the next
// take of those bytes neither waits for it nor is refused. One made aside for a take that can be
// let go of has nobody to throw to: that take is refused, and the next opens again.
TEST(JXPDFImagerPoolTest, AnOpeningThatThrowsLeavesTheBytesToTheNextTake)
{
    FakeClock time;
    std::atomic<int> failures{1};
    std::atomic<int> openings{0};
    const auto pool = JXPDFImagerPool::create(time.clock(), [&](const QByteArray &bytes) {
        ++openings;
        if (failures-- > 0)
            throw std::bad_alloc();
        return JXPDFImager::imagerWithData(bytes);
    });
    const QByteArray data = markedPage("/MediaBox [0 0 200 100]", 200, 100);
    EXPECT_THROW(pool->pooledImagerForData(data), std::bad_alloc);
    // The clock stands still: a take held by the thrown opening would be let go only by its
    // question's own limit, refused, without opening. The limit is ample: each take waits for
    // its own opening aside, which a loaded machine may start late, and is never let go before
    // it ends (it reads what the test holds).
    const auto ample = [] {
        return [giveUp = std::chrono::steady_clock::now() + 2min] { return std::chrono::steady_clock::now() >= giveUp; };
    };
    bool refused = false;
    EXPECT_TRUE(pool->pooledImagerForData(data, ample(), &refused));
    EXPECT_FALSE(refused);
    EXPECT_EQ(openings.load(), 2) << "the take waited for an opening that had thrown";

    const QByteArray other = markedPage("/MediaBox [0 0 300 100]", 300, 100);
    failures = 1;
    EXPECT_FALSE(pool->pooledImagerForData(other, ample(), &refused));
    EXPECT_TRUE(refused);
    EXPECT_TRUE(pool->pooledImagerForData(other, ample(), &refused));
    EXPECT_FALSE(refused);
}

// While a take waits for an opening, an idle imager of other bytes of the same size is looked
// at on every wake: the waiting take's bytes are hashed once, however long it waits.
TEST(JXPDFImagerThreadsTest, AWaitingTakeHashesItsBytesOnce)
{
    const QByteArray data = markedPage("/MediaBox [0 0 200 100]", 200, 100);
    QByteArray other = data;
    other[other.indexOf("0.5 g")] = '1';
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    const auto pool = JXPDFImagerPool::create({}, [&](const QByteArray &bytes) {
        if (bytes == data) {
            held = true;
            cameTrue([&] { return release.load(); });
        }
        return JXPDFImager::imagerWithData(bytes);
    });
    const std::shared_ptr<JXPDFImager> idle = pool->pooledImagerForData(other);
    ASSERT_TRUE(idle);
    idle->returnToPool();
    std::shared_ptr<JXPDFImager> first;
    std::thread opener([&] { first = pool->pooledImagerForData(data); });
    const auto joined = qScopeGuard([&] {
        release = true;
        opener.join();
    });
    ASSERT_TRUE(cameTrue([&] { return held.load(); }));

    const auto readsOverAWait = [&](int wakes) {
        const size_t before = pool->byteReads();
        int asked = 0;
        EXPECT_FALSE(pool->pooledImagerForData(data, [&] { return ++asked > wakes; }));
        return pool->byteReads() - before;
    };
    readsOverAWait(1); // the idle imager's own hash, made once in its life
    EXPECT_EQ(readsOverAWait(20), readsOverAWait(2));
}

// Poppler reads a form's whole field tree before it draws any page of the file, where no abort
// question reaches, and on some files never ends. A take that cannot be let go of (the window's
// thread takes so) opens at once and leaves the tree unread; takes that can be let go of are
// given up on within the opening budget, however many ask, and the reading holds one thread of
// its own in all, none of theirs. An imager whose tree is unread serves none of them.
TEST(JXPDFImagerThreadsTest, AFormWhoseReadingNeverEndsHoldsOneThreadAndNoTaker)
{
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 200 100]");
    addEndlessForm(builder);
    const QByteArray endless = builder.build();
    // The pool's clock moves only when the test moves it, so that "at once" means before any
    // time passed, not within some share of a second.
    const auto now = std::make_shared<std::atomic<long long>>(0);
    const auto pool = JXPDFImagerPool::create(
        [now] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now->load())); });
    constexpr auto kBudget = 300ms;
    pool->setOpeningBudget(kBudget);

    // A take that read the tree would hold the test for the minutes the reading takes, and
    // then say so.
    std::shared_ptr<JXPDFImager> unasked = pool->pooledImagerForData(endless);
    ASSERT_TRUE(unasked);
    EXPECT_FALSE(unasked->formRead()) << "a take without a question read the field tree";
    unasked->returnToPool();

    // A sanitizer starts a thread of its own with the process's first: that one is made first.
    std::thread([] {}).join();
    const int before = threadCount();
    ASSERT_GT(before, 0);
    std::atomic<int> givenUp{0};
    std::vector<std::thread> takers;
    std::atomic<int> waiting{0};
    for (int i = 0; i < 3; ++i)
        takers.emplace_back([&] {
            bool refused = false;
            ++waiting;
            if (!pool->pooledImagerForData(
                    endless, [] { return false; }, &refused)
                && refused)
                ++givenUp;
        });
    // The budget passes while they wait.
    ASSERT_TRUE(cameTrue([&] { return waiting == 3; }));
    now->store(std::chrono::duration_cast<std::chrono::milliseconds>(kBudget).count() + 1);
    for (std::thread &taker : takers)
        taker.join();
    EXPECT_EQ(givenUp.load(), 3);
    // Later takes are told at once, without another reading: the clock stands still, so a take
    // that waited for a budget of its own would wait for ever (for the test's bound, here).
    struct Later {
        std::atomic<bool> done{false};
        bool taken = true;
        bool refused = false;
    };
    const auto later = std::make_shared<Later>();
    std::thread([pool, endless, later] {
        later->taken = pool->pooledImagerForData(
                           endless, [] { return false; }, &later->refused)
                       != nullptr;
        later->done = true;
    }).detach();
    const bool toldAtOnce = cameTrue([&] { return later->done.load(); });
    if (!toldAtOnce)
        now->store(std::chrono::duration_cast<std::chrono::milliseconds>(100 * kBudget).count()); // lets it go
    ASSERT_TRUE(toldAtOnce) << "a later take waited for the reading";
    EXPECT_FALSE(later->taken);
    EXPECT_TRUE(later->refused);
    // A thread just joined may be counted a moment longer.
    EXPECT_TRUE(cameTrue([&] { return threadCount() <= before + 1; }))
        << threadCount() - before << " more threads are held by the reading";
}

// Takes that can be let go of, having waited for an opening that only parsed the bytes (a take
// that cannot be let go of began it), do not take its end for the form's: one of them reads the
// form aside and the others wait for that one, so a form that never ends holds one thread, not
// one for each of them.
TEST(JXPDFImagerThreadsTest, TakesThatWaitedForAParseAloneReadTheFormOnceBetweenThem)
{
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 200 100]");
    addEndlessForm(builder);
    const QByteArray endless = builder.build();
    std::atomic<bool> release{false};
    std::atomic<int> openings{0};
    // The pool's time stands still until the test moves it: a loaded machine's stalls do not
    // run any opening past its budget early. Shared with the reading's thread, which outlives
    // the test.
    const auto ticks = std::make_shared<std::atomic<long long>>(0);
    const auto pool = JXPDFImagerPool::create(
        [ticks] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ticks->load())); },
        [&](const QByteArray &bytes) {
            // The first, the unasked take's parse, is held until the others wait for it.
            if (++openings == 1)
                cameTrue([&] { return release.load(); }, 10min);
            return JXPDFImager::imagerWithData(bytes);
        });
    pool->setOpeningBudget(1s);

    std::thread([] {}).join(); // a sanitizer's own thread, made with the process's first
    const int before = threadCount();
    ASSERT_GT(before, 0);
    std::vector<std::thread> threads;
    const auto joined = qScopeGuard([&] {
        release = true;
        for (std::thread &thread : threads)
            thread.join();
    });
    std::shared_ptr<JXPDFImager> unasked;
    threads.emplace_back([&] { unasked = pool->pooledImagerForData(endless); });
    ASSERT_TRUE(cameTrue([&] { return openings == 1; }));
    std::array<std::atomic<int>, 3> asked{};
    std::atomic<int> refusedTakes{0};
    for (size_t i = 0; i < asked.size(); ++i)
        threads.emplace_back([&, i] {
            bool refused = false;
            if (!pool->pooledImagerForData(
                    endless,
                    [&asked, i] {
                        ++asked[i];
                        return false;
                    },
                    &refused)
                && refused)
                ++refusedTakes;
        });
    ASSERT_TRUE(cameTrue([&] { return asked[0] >= 2 && asked[1] >= 2 && asked[2] >= 2; }));
    release = true;
    // One of them reads the form aside; then the reading runs past its budget.
    ASSERT_TRUE(cameTrue([&] { return openings >= 2; }));
    ticks->store(5000);
    for (std::thread &thread : threads)
        thread.join();
    threads.clear();
    ASSERT_TRUE(unasked);
    EXPECT_FALSE(unasked->formRead());
    EXPECT_EQ(refusedTakes.load(), 3);
    EXPECT_EQ(openings.load(), 2) << "each waiting take read the form on a thread of its own";
    EXPECT_TRUE(cameTrue([&] { return threadCount() <= before + 1; }))
        << threadCount() - before << " more threads are held by the reading";
}

TEST(JXPDFImagerTest, PageSpaceTransformsPutTheTurnedCropBoxInItsFrame)
{
    const struct {
        QRectF crop;
        int angle;
        bool translate;
        QRectF frame;      // where the crop box lands
        QPointF corner;    // where the crop box's lower-left corner lands
    } rows[] = {
        {{0, 0, 600, 800}, 0, false, {0, 0, 600, 800}, {0, 0}},
        {{0, 0, 600, 800}, 90, false, {0, 0, 800, 600}, {800, 0}},
        {{0, 0, 600, 800}, 180, false, {0, 0, 600, 800}, {600, 800}},
        {{0, 0, 600, 800}, 270, true, {0, 0, 800, 600}, {0, 600}},
        {{0, 0, 600, 800}, -90, false, {0, 0, 800, 600}, {0, 600}},
        {{36, 36, 540, 720}, 0, true, {0, 0, 540, 720}, {0, 0}},
        {{36, 36, 540, 720}, 0, false, {36, 36, 540, 720}, {36, 36}},
        // A turned crop box that does not start at the origin still fills its turned frame.
        {{36, 36, 540, 720}, 90, true, {0, 0, 720, 540}, {720, 0}},
        {{36, 36, 540, 720}, 270, true, {0, 0, 720, 540}, {0, 540}},
        {{36, 36, 540, 720}, 180, true, {0, 0, 540, 720}, {540, 720}},
        {{36, 36, 540, 720}, 90, false, {36, 36, 720, 540}, {756, 36}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.angle << (row.translate ? " translated" : "") << " crop at " << row.crop.x());
        const QTransform t = JXPDFImager::pageSpaceTransform(row.crop, row.angle, row.translate);
        const QRectF frame = t.mapRect(row.crop);
        EXPECT_NEAR(frame.left(), row.frame.left(), 1e-9);
        EXPECT_NEAR(frame.top(), row.frame.top(), 1e-9);
        EXPECT_NEAR(frame.width(), row.frame.width(), 1e-9);
        EXPECT_NEAR(frame.height(), row.frame.height(), 1e-9);
        const QPointF corner = t.map(row.crop.topLeft());
        EXPECT_NEAR(corner.x(), row.corner.x(), 1e-9);
        EXPECT_NEAR(corner.y(), row.corner.y(), 1e-9);
    }
}

// Where the marks of a 600 × 800 page land, drawn both ways at half size.
TEST(JXPDFImagerTest, BothWaysOfDrawingPutTheMarksWhereTheContractSays)
{
    const struct {
        const char *label;
        QByteArray keys;
        bool pageSpace; // else the engine's way
        int angle;
        QSize canvas;
        QPoint red, blue; // canvas pixels of the marks' centres, y down
    } rows[] = {
        {"engine upright", "/MediaBox [0 0 600 800]", false, 0, {300, 400}, {12, 387}, {287, 12}},
        {"engine, own Rotate 90", "/MediaBox [0 0 600 800] /Rotate 90", false, 0, {400, 300}, {12, 12}, {387, 287}},
        {"engine, Rotate 90 undone", "/MediaBox [0 0 600 800] /Rotate 90", false, -90, {300, 400}, {12, 387}, {287, 12}},
        {"engine, turned 180 more", "/MediaBox [0 0 600 800]", false, 180, {300, 400}, {287, 12}, {12, 387}},
        {"page space upright", "/MediaBox [0 0 600 800]", true, 0, {300, 400}, {12, 387}, {287, 12}},
        // Page space ignores the page's own Rotate; turning by 90 counterclockwise centres
        // the page in an 800 × 600 frame.
        {"page space turned 90", "/MediaBox [0 0 600 800] /Rotate 90", true, 90, {400, 300}, {387, 287}, {12, 12}},
        {"page space turned 180", "/MediaBox [0 0 600 800]", true, 180, {300, 400}, {287, 12}, {12, 387}},
        {"page space, Rotate 90 shown", "/MediaBox [0 0 600 800] /Rotate 90", true, 270, {400, 300}, {12, 12}, {387, 287}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        const std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(markedPage(row.keys, 600, 800));
        ASSERT_TRUE(imager);
        QImage canvas = blankCanvas(row.canvas.width(), row.canvas.height());
        {
            QPainter painter(&canvas);
            if (row.pageSpace) {
                painter.translate(0, row.canvas.height());
                painter.scale(0.5, -0.5);
                imager->drawPage(0, row.angle, true, painter);
            } else {
                painter.scale(0.5, 0.5);
                imager->drawPage(0, double(row.angle), painter);
            }
        }
        EXPECT_EQ(colourAt(canvas, row.red.x(), row.red.y()), "red");
        EXPECT_EQ(colourAt(canvas, row.blue.x(), row.blue.y()), "blue");
        // The page fills the canvas to its edges and no further.
        for (QPoint p : {QPoint(0, 0), QPoint(row.canvas.width() - 1, 0), QPoint(0, row.canvas.height() - 1),
                         QPoint(row.canvas.width() - 1, row.canvas.height() - 1), QPoint(row.canvas.width() / 2, row.canvas.height() / 2)})
            EXPECT_NE(colourAt(canvas, p.x(), p.y()), "none") << p.x() << "," << p.y();
    }
}

// The picture taken whole is the very picture the page-space drawing paints into an empty
// image; where poppler's picture would not fill the image, there is none to take.
TEST(JXPDFImagerTest, AWholePictureIsWhatTheDrawingPaintsOrNothing)
{
    const struct {
        const char *label;
        QByteArray keys;
        int angle;
        QSize pixels;
        QRectF region; // page-space part shown; empty for the whole page
        bool whole;
    } rows[] = {
        {"upright", "/MediaBox [0 0 600 800]", 0, {300, 400}, {}, true},
        {"turned 90", "/MediaBox [0 0 600 800] /Rotate 90", 90, {400, 300}, {}, true},
        {"turned 180", "/MediaBox [0 0 600 800]", 180, {300, 400}, {}, true},
        {"own Rotate shown", "/MediaBox [0 0 600 800] /Rotate 90", 270, {400, 300}, {}, true},
        {"crop box off the origin", "/MediaBox [-20 -30 580 770] /CropBox [-20 -30 580 770]", 0, {300, 400}, {}, true},
        {"a fractional width", "/MediaBox [0 0 600.6 800]", 0, {301, 400}, {}, true},
        {"image larger than the page", "/MediaBox [0 0 600 800]", 0, {310, 400}, {}, false},
        {"a part of the page", "/MediaBox [0 0 600 800]", 0, {100, 100}, QRectF(100, 100, 200, 200), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        const std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(markedPage(row.keys, 600, 800));
        ASSERT_TRUE(imager);
        QTransform transform = QTransform::fromTranslate(0, row.pixels.height());
        transform.scale(0.5, -0.5);
        if (!row.region.isEmpty())
            transform.translate(-row.region.left(), -row.region.top());
        const QImage picture = imager->wholePicture(0, row.angle, true, transform, row.pixels);
        EXPECT_FALSE(imager->drawingWasAborted());
        if (!row.whole) {
            EXPECT_TRUE(picture.isNull());
            continue;
        }
        QImage painted = blankCanvas(row.pixels.width(), row.pixels.height());
        {
            QPainter painter(&painted);
            painter.setTransform(transform);
            imager->drawPage(0, row.angle, true, painter);
        }
        ASSERT_EQ(picture.size(), row.pixels);
        EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(picture == painted);
    }
    // No page, no picture.
    const std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(markedPage("/MediaBox [0 0 600 800]", 600, 800));
    ASSERT_TRUE(imager);
    EXPECT_TRUE(imager->wholePicture(1, 0, true, QTransform(), QSize(600, 800)).isNull());
}

TEST(JXPDFImagerTest, ACropBoxAwayFromTheOriginIsDrawnAtItsPlaceOrAtTheOrigin)
{
    // The marks sit in the crop box's corners; the media box is larger.
    const QByteArray data = markedPage("/MediaBox [0 0 612 792] /CropBox [36 36 576 756]", 540, 720, 36, 36);
    const std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(data);
    ASSERT_TRUE(imager);
    EXPECT_EQ(imager->boundsOfPage(0), QRectF(36, 36, 540, 720));
    EXPECT_EQ(imager->bounds(), QRectF(36, 36, 540, 720));
    EXPECT_TRUE(imager->boundsOfPage(1).isEmpty());

    for (bool translate : {true, false}) {
        SCOPED_TRACE(translate);
        QImage canvas = blankCanvas(612, 792);
        {
            QPainter painter(&canvas);
            painter.translate(0, 792);
            painter.scale(1, -1);
            imager->drawPage(0, 0, translate, painter);
        }
        const int shift = translate ? 0 : 36;
        EXPECT_EQ(colourAt(canvas, shift + 25, 791 - shift - 25), "red");
        EXPECT_EQ(colourAt(canvas, shift + 515, 791 - shift - 695), "blue");
        EXPECT_EQ(colourAt(canvas, shift + 539, 791 - shift), "grey");
        EXPECT_EQ(colourAt(canvas, shift + 541, 791 - shift), "none");
    }
}

TEST(JXPDFImagerTest, NothingIsDrawnForAMissingPageOrIntoPdfOutput)
{
    const std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(markedPage("/MediaBox [0 0 200 100]", 200, 100));
    ASSERT_TRUE(imager);
    for (int page : {-1, 1, 1000}) {
        QImage canvas = blankCanvas(200, 100);
        {
            QPainter painter(&canvas);
            imager->drawPage(page, 0.0, painter);
            imager->drawPage(page, 0, true, painter);
        }
        EXPECT_EQ(canvas, blankCanvas(200, 100)) << page;
    }

    // A raster in PDF output would lose the page's text; the page is left out instead.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(200, 100), QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        writer.setResolution(72);
        QPainter painter(&writer);
        imager->drawPage(0, 0.0, painter);
        imager->drawPage(0, 0, true, painter);
    }
    EXPECT_FALSE(buffer.data().isEmpty());
    EXPECT_FALSE(buffer.data().contains("/Subtype /Image"));
}

TEST(JXPDFImagerTest, ADeepZoomRastersOnlyWhatFallsOnTheDevice)
{
    const std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(markedPage("/MediaBox [0 0 600 800]", 600, 800));
    ASSERT_TRUE(imager);
    // At 100 times the whole page would be 60000 × 80000 pixels; the canvas shows the corner
    // where the red mark meets the grey.
    QImage canvas = blankCanvas(200, 200);
    {
        QPainter painter(&canvas);
        painter.translate(-4900, -74900);
        painter.scale(100, 100);
        imager->drawPage(0, 0.0, painter);
    }
    EXPECT_EQ(colourAt(canvas, 50, 150), "red");
    for (QPoint p : {QPoint(50, 50), QPoint(150, 50), QPoint(150, 150)})
        EXPECT_EQ(colourAt(canvas, p.x(), p.y()), "grey") << p.x() << "," << p.y();
}

// Four threads draw every page of one document through one pool at once; what each drew is
// compared with a drawing made alone, after the threads have ended.
TEST(JXPDFImagerThreadsTest, FourThreadsDrawingOneDocumentDrawWhatOneThreadDraws)
{
    std::vector<std::pair<QByteArray, QByteArray>> pages;
    for (int i = 0; i < 8; ++i) {
        const QByteArray text = "BT /F1 " + QByteArray::number(12 + i) + " Tf 20 " + QByteArray::number(40 + 10 * i) + " Td (Page "
                                + QByteArray::number(i + 1) + " of eight) Tj ET 0 0 1 rg 10 10 " + QByteArray::number(20 + 5 * i)
                                + " 20 re f";
        pages.emplace_back("/MediaBox [0 0 300 200] /Rotate " + QByteArray::number(90 * (i % 4))
                               + " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                           text);
    }
    const QByteArray data = pdfWithPages(pages);
    auto drawAll = [&](JXPDFImagerPool &pool) {
        std::vector<QImage> images;
        for (int page = 0; page < int(pages.size()); ++page) {
            const std::shared_ptr<JXPDFImager> imager = pool.pooledImagerForData(data);
            if (!imager)
                return images;
            const QRectF box = imager->boundsOfPage(page);
            const bool turned = page % 2 == 1;
            QImage canvas = blankCanvas(int(turned ? box.height() : box.width()), int(turned ? box.width() : box.height()));
            {
                QPainter painter(&canvas);
                imager->drawPage(page, 0.0, painter);
            }
            imager->returnToPool();
            images.push_back(canvas);
        }
        return images;
    };

    const std::shared_ptr<JXPDFImagerPool> alonePool = JXPDFImagerPool::create();
    const std::vector<QImage> alone = drawAll(*alonePool);
    ASSERT_EQ(alone.size(), pages.size());

    const std::shared_ptr<JXPDFImagerPool> pool = JXPDFImagerPool::create();
    constexpr int kThreads = 4;
    std::vector<std::vector<QImage>> drawn(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads)
                std::this_thread::yield();
            for (int round = 0; round < 3; ++round)
                drawn[size_t(t)] = drawAll(*pool);
        });
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(drawn[size_t(t)].size(), alone.size()) << t;
        for (size_t page = 0; page < alone.size(); ++page)
            EXPECT_EQ(drawn[size_t(t)][page], alone[page]) << "thread " << t << " page " << page;
    }
    // Equal data keeps at most one idle imager per thread that drew it at once.
    EXPECT_GE(pool->idleCount(), 1u);
    EXPECT_LE(pool->idleCount(), size_t(kThreads));
}

// An imager keeps one rasteriser for all its pages: whatever one page left in it (its fonts, a
// transparency group, a bitmap of another size, a drawing stopped half way inside a group) must
// not show in the next. Each page drawn in a row, the stopped one among them, is the picture a
// new imager draws of that page alone.
TEST(JXPDFImagerTest, PagesDrawnOneAfterAnotherAreThePicturesEachDrawsAlone)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    const QByteArray fonts = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                             "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >> "
                             "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >>";
    const auto stream = [](const QByteArray &keys, const QByteArray &content) {
        return "<< " + keys + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    };
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources << " + fonts + " >> /Contents 6 0 R >>");
    b.add(6, stream("", "BT /F1 18 Tf 10 100 Td (Helvetica) Tj /F2 18 Tf 0 -30 Td (Times) Tj ET 0 0 1 rg 150 10 40 40 re f"));
    // A group at half opacity holding enough shapes for the question to be asked inside it.
    QByteArray shapes = "/G1 gs";
    for (int i = 0; i < 300; ++i)
        shapes += " " + QByteArray::number(0.2 + 0.8 * (i % 5) / 4) + " 0 0 rg " + QByteArray::number(10 + i % 30 * 12) + " "
                  + QByteArray::number(10 + i / 30 * 25) + " 10 20 re f";
    b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 280] /Rotate 90 /Resources << /XObject << /X1 7 0 R >> >> "
             "/Contents 8 0 R >>");
    b.add(7, stream("/Type /XObject /Subtype /Form /BBox [0 0 400 280] /Group << /S /Transparency >> "
                    "/Resources << /ExtGState << /G1 << /ca 0.5 >> >> >>",
                    shapes));
    b.add(8, stream("", "0.9 0.9 0 rg 0 0 400 280 re f /X1 Do"));
    b.add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 150 200] /Resources << " + fonts + " >> /Contents 9 0 R >>");
    b.add(9, stream("", "BT /F3 14 Tf 10 150 Td (Courier) Tj /F1 14 Tf 0 -30 Td (Helvetica again) Tj ET"));
    const QByteArray data = b.build();

    const auto draw = [](JXPDFImager &imager, int page, const std::function<bool()> &shouldAbort) {
        const QRectF box = imager.boundsOfPage(page);
        const bool turned = page == 1;
        QImage canvas = blankCanvas(int(turned ? box.height() : box.width()), int(turned ? box.width() : box.height()));
        QPainter painter(&canvas);
        const bool whole = imager.drawPageUnlessAborted(page, 0.0, painter, shouldAbort);
        painter.end();
        return whole ? canvas : QImage();
    };
    std::vector<QImage> alone;
    for (int page = 0; page < 3; ++page) {
        const std::shared_ptr<JXPDFImager> fresh = JXPDFImager::imagerWithData(data);
        ASSERT_TRUE(fresh);
        alone.push_back(draw(*fresh, page, [] { return false; }));
        ASSERT_FALSE(alone.back().isNull()) << page;
    }

    const std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(data);
    ASSERT_TRUE(imager);
    struct Step {
        int page;
        int stopAtQuestion; // 0: never
    };
    const std::vector<Step> steps = {{0, 0}, {1, 0}, {2, 0}, {1, 4}, {0, 0}, {2, 0}, {1, 0}, {1, 4}, {1, 0}};
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step step = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << ", page " << step.page);
        int asked = 0;
        const QImage drawn = draw(*imager, step.page, [&] { return step.stopAtQuestion && ++asked >= step.stopAtQuestion; });
        if (step.stopAtQuestion)
            EXPECT_TRUE(drawn.isNull());
        else
            EXPECT_EQ(drawn, alone[size_t(step.page)]);
    }
}

// Poppler's global parameters (font and character map lookups, the route of its messages) are
// made by the binding's first document and dropped with its last, while the imager's documents
// are poppler's own and hold no share of them. In a process of its own: an imager made before any
// binding document, and one made after binding documents came and went, both draw a damaged page,
// and poppler's complaint about it reaches Qt's message handler rather than the terminal.
TEST(JXPDFImagerDeathTest, ImagersDrawAndReportThroughQtWhateverTheBindingsDocumentsDo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray data = markedPage("/MediaBox [0 0 200 100]", 200, 100);
    const QByteArray damaged = pdfWithPages({{"/MediaBox [0 0 200 100]", "1 0 0 rg 0 0 50 50 re f zorch 0 0 1 rg 50 0 50 50 re f"}});
    EXPECT_EXIT(
        {
            static std::atomic<int> complaints{0};
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
                if (message.contains(QStringLiteral("zorch")))
                    ++complaints;
            });
            const auto drawsBothSquares = [](const QByteArray &bytes) {
                const std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(bytes);
                if (!imager)
                    return false;
                QImage canvas = blankCanvas(200, 100);
                {
                    QPainter painter(&canvas);
                    imager->drawPage(0, 0.0, painter);
                }
                return colourAt(canvas, 25, 75) == "red" && colourAt(canvas, 75, 75) == "blue";
            };
            const bool first = drawsBothSquares(damaged);
            for (int i = 0; i < 3; ++i)
                (void)JXPopplerBytes::load(data);
            const bool later = drawsBothSquares(damaged);
            std::fprintf(stderr, "first %d, later %d, complaints %d\n", int(first), int(later), complaints.load());
            std::_Exit(first && later && complaints == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Threads that take and give back imagers of one file page after page, as the search's text
// preparation does, parse the file once each: an imager given back while others are out stays
// for the next take instead of being dropped, which made nearly every page parse the whole file.
TEST(JXPDFImagerThreadsTest, ThreadsDrawingPageAfterPageOpenTheBytesOnceEach)
{
    const QByteArray data = markedPage("/MediaBox [0 0 200 100]", 200, 100);
    std::atomic<int> openings{0};
    const auto pool = JXPDFImagerPool::create({}, [&](const QByteArray &bytes) {
        ++openings;
        return JXPDFImager::imagerWithData(bytes);
    });
    const int threadsAtOnce = int(std::min<size_t>(4, JXPDFImagerPool::idlePerBytes()));
    constexpr int kPages = 40;
    std::atomic<int> ready{0};
    std::atomic<int> drawn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadsAtOnce; ++t)
        threads.emplace_back([&] {
            ++ready;
            while (ready < threadsAtOnce)
                std::this_thread::yield();
            for (int page = 0; page < kPages; ++page) {
                const std::shared_ptr<JXPDFImager> imager = pool->pooledImagerForData(data, [] { return false; });
                if (!imager)
                    continue;
                QImage canvas = blankCanvas(100, 50);
                {
                    QPainter painter(&canvas);
                    painter.scale(0.5, 0.5);
                    if (imager->drawPageUnlessAborted(0, 0.0, painter, [] { return false; }))
                        ++drawn;
                }
                // A real page takes a while: the threads hold their imagers at the same time.
                std::this_thread::sleep_for(2ms);
                imager->returnToPool();
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(drawn.load(), threadsAtOnce * kPages);
    EXPECT_LE(openings.load(), threadsAtOnce);
}

// A large file read by poppler costs poppler's parse, not a copy of its bytes: a copy per load
// made every drawing of a long document allocate the whole file again.
TEST(JXPopplerBytesTest, ReadingALargeFileCopiesNoneOfItsBytes)
{
    if (!heapBytesInUse())
        GTEST_SKIP() << "the allocator does not report its heap";
    // One page and a 48 MB stream nothing draws.
    PdfBuilder builder = PdfBuilder::withPages(1);
    const QByteArray filler(48 << 20, 'x');
    builder.add(4, "<< /Length " + QByteArray::number(filler.size()) + " >>\nstream\n" + filler + "\nendstream");
    const QByteArray data = builder.build();

    const size_t before = *heapBytesInUse();
    JXPopplerBytes loaded = JXPopplerBytes::load(data);
    ASSERT_TRUE(loaded.document);
    ASSERT_EQ(loaded.document->numPages(), 1);
    std::unique_ptr<Poppler::Page> page = loaded.document->page(0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageSizeF(), QSizeF(612, 792));
    const size_t after = *heapBytesInUse();
    EXPECT_LT(after - std::min(after, before), size_t(8) << 20);
}

TEST(JXPopplerBytesTest, BytesPopplerCannotReadGiveNoDocument)
{
    for (const QByteArray &data : {QByteArray(), QByteArray("not a PDF at all")}) {
        SCOPED_TRACE(data.toStdString());
        EXPECT_FALSE(JXPopplerBytes::load(data).document);
    }
}

// Poppler makes two colour profiles for the whole process in the first page state any thread sets
// up, without a lock: threads setting up their first page states at once (a window's first paint
// starts several drawings) each assigned them, and a profile one released while another assigned
// or copied it was freed twice. Every document comes out of load with them made. Run in a process
// of its own, where no page state was set up before; skipped where poppler keeps no such profile.
TEST(JXPopplerBytesDeathTest, ThreadsDrawingTheirFirstPagesAtOnceFindPopplersSharedProfilesMade)
{
    const auto *profile = static_cast<void *const *>(dlsym(RTLD_DEFAULT, "_ZN8GfxState11sRGBProfileE"));
    if (!profile)
        GTEST_SKIP() << "poppler keeps no process-wide sRGB profile";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray data = PdfBuilder::withPages(1).build();
    EXPECT_EXIT(
        {
            // A shared pointer's first word is what it points to.
            const bool unmadeAtStart = *profile == nullptr;
            constexpr int kThreads = 8;
            std::atomic<int> ready{0};
            std::atomic<int> madeBeforeOwnPage{0};
            std::atomic<int> drawn{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&] {
                    ++ready;
                    while (ready < kThreads)
                        std::this_thread::yield();
                    const JXPopplerBytes loaded = JXPopplerBytes::load(data);
                    if (*profile != nullptr)
                        ++madeBeforeOwnPage;
                    const std::unique_ptr<Poppler::Page> page = loaded.document ? loaded.document->page(0) : nullptr;
                    if (page && !page->renderToImage(18, 18).isNull())
                        ++drawn;
                });
            for (std::thread &thread : threads)
                thread.join();
            std::fprintf(stderr, "unmade at start %d, made before a thread's own page %d of %d, drawn %d\n", int(unmadeAtStart),
                         madeBeforeOwnPage.load(), kThreads, drawn.load());
            std::_Exit(unmadeAtStart && madeBeforeOwnPage == kThreads && drawn == kThreads ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The document reads through the device it came with, wherever the pair is moved, and after the
// caller's own array is gone.
TEST(JXPopplerBytesTest, AMovedLoadStillReadsItsBytes)
{
    JXPopplerBytes kept;
    {
        const QByteArray data = PdfBuilder::withPages(2).build();
        JXPopplerBytes loaded = JXPopplerBytes::load(data);
        ASSERT_TRUE(loaded.document);
        kept = JXPopplerBytes::load(PdfBuilder::withPages(1).build());
        kept = std::move(loaded);
    }
    ASSERT_TRUE(kept.document);
    EXPECT_EQ(kept.document->numPages(), 2);
    std::unique_ptr<Poppler::Page> page = kept.document->page(1);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->renderToImage(18, 18).isNull());
}
