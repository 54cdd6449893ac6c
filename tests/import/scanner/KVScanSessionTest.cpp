// Scans through SANE's own test device (support/SaneTestDevice.h): the devices listed, the
// pictures equal to what the library's own scanimage makes of the same settings, the device's
// failures and a cancel adding nothing, a hand scan's true height, and a main thread that keeps
// answering while a large scan is read.
#include "KVScanSession.h"

#include "KVScanCancellation.h"

#include "support/SaneTestDevice.h"

#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sane/sane.h>

#include <atomic>
#include <clocale>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <limits>
#include <optional>

#include <dlfcn.h>

namespace {

// Who reads a scan: the session's reads reach the definition of sane_read below, made in this
// program, before the library's, which it passes them on to.
struct SaneReads {
    std::mutex lock;
    int count = 0;
    int onMainThread = 0;
    // What `ticks` (when set) said at the first read and at the last.
    const std::atomic<int> *ticks = nullptr;
    int ticksAtFirst = -1, ticksAtLast = -1;
    std::thread::id mainThread;
};
SaneReads &saneReads()
{
    static SaneReads reads;
    return reads;
}

} // namespace

extern "C" SANE_Status sane_read(SANE_Handle handle, SANE_Byte *data, SANE_Int maxLength, SANE_Int *length)
{
    using Read = SANE_Status (*)(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *);
    static const Read library = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "sane_read"));
    {
        SaneReads &reads = saneReads();
        std::lock_guard guard(reads.lock);
        ++reads.count;
        if (std::this_thread::get_id() == reads.mainThread)
            ++reads.onMainThread;
        if (reads.ticks) {
            reads.ticksAtLast = reads.ticks->load();
            if (reads.ticksAtFirst < 0)
                reads.ticksAtFirst = reads.ticksAtLast;
        }
    }
    return library ? library(handle, data, maxLength, length) : SANE_STATUS_IO_ERROR;
}

namespace {

using Options = QList<KVScanSession::Option>;

struct Outcome {
    enum class End { None, Scanned, Failed, Cancelled } end = End::None;
    QImage image;
    double dpi = 0;
    QByteArray pdf;
    QString error;
    std::vector<std::pair<qint64, qint64>> progress;
};

// Connects `session`'s results into `outcome`.
void record(KVScanSession &session, Outcome &outcome)
{
    QObject::connect(&session, &KVScanSession::scanned, &session, [&outcome](const QImage &image, double dpi, const QByteArray &pdf) {
        outcome.end = Outcome::End::Scanned;
        outcome.image = image;
        outcome.dpi = dpi;
        outcome.pdf = pdf;
    });
    QObject::connect(&session, &KVScanSession::failed, &session, [&outcome](const QString &error) {
        outcome.end = Outcome::End::Failed;
        outcome.error = error;
    });
    QObject::connect(&session, &KVScanSession::cancelled, &session, [&outcome] { outcome.end = Outcome::End::Cancelled; });
    QObject::connect(&session, &KVScanSession::progress, &session,
                     [&outcome](qint64 done, qint64 total) { outcome.progress.emplace_back(done, total); });
}

Outcome scanWith(KVScanSession &session, const Options &options, const QString &device = QStringLiteral("test:0"))
{
    Outcome outcome;
    record(session, outcome);
    session.scan(device, options);
    EXPECT_TRUE(QTest::qWaitFor([&outcome] { return outcome.end != Outcome::End::None; }, 120000));
    QObject::disconnect(&session, nullptr, &session, nullptr);
    return outcome;
}

QStringList listed(KVScanSession &session)
{
    std::optional<QStringList> devices;
    QObject::connect(&session, &KVScanSession::devicesListed, &session,
                     [&devices](const QStringList &names, const QString &) { devices = names; });
    session.listDevices();
    EXPECT_TRUE(QTest::qWaitFor([&devices] { return devices.has_value(); }, 120000));
    return devices.value_or(QStringList{QStringLiteral("(no answer)")});
}

// The picture's samples row after row as a PNM file holds them: without padding, 16-bit samples
// with their bytes swapped to the file's big-endian order.
QByteArray pnmSamplesOf(const QImage &image)
{
    QByteArray samples;
    qsizetype rowBytes = image.width();
    switch (image.format()) {
    case QImage::Format_Mono: rowBytes = (image.width() + 7) / 8; break;
    case QImage::Format_Grayscale16: rowBytes = 2 * qsizetype(image.width()); break;
    case QImage::Format_RGB888: rowBytes = 3 * qsizetype(image.width()); break;
    default: break;
    }
    for (int y = 0; y < image.height(); ++y) {
        QByteArray row(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes);
        if (image.format() == QImage::Format_Grayscale16)
            for (qsizetype i = 0; i + 1 < row.size(); i += 2)
                std::swap(row[i], row[i + 1]);
        samples += row;
    }
    return samples;
}

struct PixelCase {
    const char *name;
    Options options;        // after the resolution and the picture
    QStringList arguments;  // the same for scanimage
    QImage::Format format;
};

TEST(KVScanSessionTest, ListsTheConfiguredDevicesOnly)
{
    {
        SaneTestDevice device;
        KVScanSession session;
        EXPECT_EQ(listed(session), (QStringList{QStringLiteral("test:0"), QStringLiteral("test:1")}));
    }
    SaneTestDevice none(QStringList{});
    KVScanSession session;
    EXPECT_EQ(listed(session), QStringList());
}

TEST(KVScanSessionTest, PicturesEqualScanimagesOfTheSameSettings)
{
    SaneTestDevice device;
    const PixelCase cases[] = {
        {"colour", {{"mode", "Color"}}, {"--mode", "Color"}, QImage::Format_RGB888},
        {"grey 8", {{"mode", "Gray"}}, {"--mode", "Gray"}, QImage::Format_Grayscale8},
        {"grey 16", {{"mode", "Gray"}, {"depth", 16}}, {"--mode", "Gray", "--depth", "16"}, QImage::Format_Grayscale16},
        {"lineart", {{"mode", "Gray"}, {"depth", 1}}, {"--mode", "Gray", "--depth", "1"}, QImage::Format_Mono},
        {"three passes", {{"mode", "Color"}, {"three-pass", true}}, {"--mode", "Color", "--three-pass=yes"}, QImage::Format_RGB888},
        {"three passes in another order",
         {{"mode", "Color"}, {"three-pass", true}, {"three-pass-order", "GBR"}},
         {"--mode", "Color", "--three-pass=yes", "--three-pass-order", "GBR"},
         QImage::Format_RGB888},
        {"reads of 1000 bytes", {{"mode", "Color"}, {"read-limit", true}, {"read-limit-size", 1000}},
         {"--mode", "Color", "--read-limit=yes", "--read-limit-size", "1000"}, QImage::Format_RGB888},
    };
    for (const PixelCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A session of its own: a device keeps the options the last scan set.
        KVScanSession session;
        // The mode first: it decides which other options may be set.
        Options options = c.options;
        options.insert(1, KVScanSession::Option{"resolution", 150});
        options.append(KVScanSession::Option{"test-picture", "Color pattern"});
        const Outcome ours = scanWith(session, options);
        ASSERT_EQ(ours.end, Outcome::End::Scanned) << ours.error.toStdString();
        const std::optional<PNMPicture> theirs = readPNM(SaneTestDevice::scanimage(
            QStringLiteral("test:0"), c.arguments + QStringList{"--resolution", "150", "--test-picture", "Color pattern", "--format=pnm"}));
        ASSERT_TRUE(theirs);
        EXPECT_EQ(ours.image.format(), c.format);
        EXPECT_EQ(ours.image.size(), QSize(theirs->width, theirs->height));
        EXPECT_EQ(ours.image.size(), QSize(472, 590));
        EXPECT_EQ(ours.dpi, 150);
        EXPECT_TRUE(pnmSamplesOf(ours.image) == theirs->samples) << "the samples differ";
        EXPECT_TRUE(ours.pdf.startsWith("%PDF-"));
        // Progress ends at everything announced and never goes back.
        ASSERT_FALSE(ours.progress.empty());
        EXPECT_EQ(ours.progress.back().first, ours.progress.back().second);
        EXPECT_TRUE(std::is_sorted(ours.progress.begin(), ours.progress.end()));
    }
}

TEST(KVScanSessionTest, AHandScanIsAsTallAsTheLinesThatCame)
{
    SaneTestDevice device;
    KVScanSession session;
    const Outcome ours = scanWith(session, {{"mode", "Gray"}, {"resolution", 150}, {"hand-scanner", true}, {"test-picture", "Color pattern"}});
    ASSERT_EQ(ours.end, Outcome::End::Scanned) << ours.error.toStdString();
    const std::optional<PNMPicture> theirs = readPNM(SaneTestDevice::scanimage(
        QStringLiteral("test:0"), {"--mode", "Gray", "--resolution", "150", "--hand-scanner=yes", "--test-picture", "Color pattern", "--format=pnm"}));
    ASSERT_TRUE(theirs);
    // 11 cm at 150 dpi.
    EXPECT_EQ(ours.image.width(), 649);
    EXPECT_EQ(ours.image.height(), theirs->height);
    EXPECT_GT(ours.image.height(), 0);
    EXPECT_TRUE(pnmSamplesOf(ours.image) == theirs->samples);
    // Its length unknown, the progress has no total.
    ASSERT_FALSE(ours.progress.empty());
    EXPECT_EQ(ours.progress.back().second, 0);
}

struct FailureCase {
    const char *name;
    Options options;
    const char *error;
};

TEST(KVScanSessionTest, DeviceFailuresAddNothingAndSayWhy)
{
    SaneTestDevice device;
    const FailureCase cases[] = {
        {"an input/output error", {{"read-return-value", "SANE_STATUS_IO_ERROR"}}, "Error during device I/O"},
        {"the end of data at once", {{"read-return-value", "SANE_STATUS_EOF"}}, "no data"},
        {"an option the device lacks", {{"colour-of-the-sky", "blue"}}, "has no option \"colour-of-the-sky\""},
        {"an option not active now", {{"mode", "Gray"}, {"three-pass", true}}, "cannot be set now"},
        {"a value the option refuses", {{"mode", "Sepia"}}, "could not be set"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        KVScanSession session;
        const Outcome ours = scanWith(session, c.options + Options{{"resolution", 50}});
        EXPECT_EQ(ours.end, Outcome::End::Failed);
        EXPECT_TRUE(ours.image.isNull());
        EXPECT_TRUE(ours.error.contains(QLatin1String(c.error))) << ours.error.toStdString();
    }
    // A session scans again after a failure.
    KVScanSession session;
    EXPECT_EQ(scanWith(session, {{"read-return-value", "SANE_STATUS_IO_ERROR"}}).end, Outcome::End::Failed);
    EXPECT_EQ(scanWith(session, {{"read-return-value", "Default"}, {"resolution", 50}}).end, Outcome::End::Scanned);
    // A device that is not there.
    const Outcome missing = scanWith(session, {}, QStringLiteral("test:7"));
    EXPECT_EQ(missing.end, Outcome::End::Failed);
    EXPECT_TRUE(missing.error.contains(QLatin1String("could not be opened"))) << missing.error.toStdString();
}

TEST(KVScanSessionTest, ACancelledScanEndsQuicklyAddsNothingAndTheNextOneScans)
{
    SaneTestDevice device;
    KVScanSession session;
    Outcome outcome;
    record(session, outcome);
    session.scan(QStringLiteral("test:0"), {{"mode", "Color"}, {"resolution", 600}, {"read-delay", true},
                                            {"read-delay-duration", 20000}, {"test-picture", "Color pattern"}});
    ASSERT_TRUE(QTest::qWaitFor([&outcome] { return !outcome.progress.empty() && outcome.progress.back().first > 0; }, 120000));
    EXPECT_TRUE(session.isScanning());
    session.cancel();
    // The slowed scan, not cancelled, would end with its picture.
    ASSERT_TRUE(QTest::qWaitFor([&outcome] { return outcome.end != Outcome::End::None; }, 120000));
    EXPECT_EQ(outcome.end, Outcome::End::Cancelled);
    EXPECT_TRUE(outcome.image.isNull());
    QObject::disconnect(&session, nullptr, &session, nullptr);

    // A cancel with nothing running is nothing; the next scan is whole.
    session.cancel();
    const Outcome next = scanWith(session, {{"mode", "Gray"}, {"resolution", 50}});
    EXPECT_EQ(next.end, Outcome::End::Scanned) << next.error.toStdString();
}

// Whether the C library's locale can still be set (which waits for every reader of it to leave),
// asked on a thread of its own: false when that does not end within `limit`.
bool localeCanBeSet(std::chrono::milliseconds limit)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> set = done->get_future();
    std::thread([done] {
        const std::string current = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, current.c_str());
        done->set_value();
    }).detach();
    return set.wait_for(limit) == std::future_status::ready;
}

// A failed read leaves the device's reading thread writing to its pipe; the cancel that follows
// closes the pipe and stops the thread. Stopped asynchronously, it was at times stopped in the
// message lookup of its error report, holding the locale lock: the next setlocale, and the
// program's exit, then waited for ever.
TEST(KVScanSessionTest, FailedScansStopTheDevicesThreadOnlyWhereTheCLibraryLetsIt)
{
    const struct {
        const char *path;
        bool scanner;
    } objects[] = {
        {"/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", true},
        {"/usr/lib/x86_64-linux-gnu/libsane.so.1", true},
        {"libsane-dll.so", true},
        {"/usr/lib/x86_64-linux-gnu/libsanlock.so.1", false},
        {"/opt/libsane/lib/libQt6Core.so.6", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto &object : objects)
        EXPECT_EQ(kvscan::isScannerLibrary(object.path), object.scanner) << (object.path ? object.path : "(null)");

    ASSERT_TRUE(kvscan::cancellationIsDeferred());
    SaneTestDevice device;
    KVScanSession session;
    const quint64 before = kvscan::asynchronousCancelsDeferred();
    // A 150-dpi grey page is more than the pipe holds: the thread is still writing at the cancel.
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        const Outcome failed = scanWith(session, {{"mode", "Gray"}, {"resolution", 150},
                                                  {"read-return-value", round % 2 ? "SANE_STATUS_EOF" : "SANE_STATUS_IO_ERROR"}});
        ASSERT_EQ(failed.end, Outcome::End::Failed);
    }
    // Every scan's reading thread asked to be stopped anywhere and was not.
    EXPECT_GE(kvscan::asynchronousCancelsDeferred() - before, 16u);
    EXPECT_TRUE(localeCanBeSet(std::chrono::minutes(2))) << "a stopped thread left the locale lock held";
    EXPECT_EQ(scanWith(session, {{"read-return-value", "Default"}, {"resolution", 50}}).end, Outcome::End::Scanned);
}

TEST(KVScanSessionTest, TheMainThreadKeepsAnsweringDuringALargeScan)
{
    SaneTestDevice device;
    KVScanSession session;
    // The 13 MB are read off the main thread, which meanwhile keeps answering: its timer ticks
    // between the first read and the last, which a slight delay on each read keeps a few seconds
    // apart. Read on the main thread, or waited for there, no tick comes between them. (How long
    // the timer's waits get is a loaded machine's business: 223 ms seen there for 10 ms.)
    std::atomic<int> ticks{0};
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();
    SaneReads &reads = saneReads();
    {
        std::lock_guard guard(reads.lock);
        reads.count = reads.onMainThread = 0;
        reads.ticksAtFirst = reads.ticksAtLast = -1;
        reads.mainThread = std::this_thread::get_id();
        reads.ticks = &ticks;
    }
    const auto unwatched = qScopeGuard([&reads] {
        std::lock_guard guard(reads.lock);
        reads.ticks = nullptr;
        reads.mainThread = {};
    });
    Outcome outcome;
    record(session, outcome);
    session.scan(QStringLiteral("test:0"), {{"mode", "Color"}, {"resolution", 600}, {"test-picture", "Color pattern"},
                                            {"read-delay", true}, {"read-delay-duration", 10000}});
    ASSERT_TRUE(QTest::qWaitFor([&outcome] { return outcome.end != Outcome::End::None; }, 120000));
    ticker.stop();
    ASSERT_EQ(outcome.end, Outcome::End::Scanned) << outcome.error.toStdString();
    EXPECT_EQ(outcome.image.size(), QSize(1889, 2362));
    {
        std::lock_guard guard(reads.lock);
        EXPECT_GT(reads.count, 1);
        EXPECT_EQ(reads.onMainThread, 0) << "the scan was read on the main thread";
        EXPECT_GT(reads.ticksAtLast, reads.ticksAtFirst) << "the main thread did not answer while the scan was read";
    }
    // Progress rises to the whole 13 MB and never goes back. How many reports arrive is the event
    // loop's business: a loaded machine coalesces them, so only their order and their end count.
    ASSERT_FALSE(outcome.progress.empty());
    for (size_t i = 1; i < outcome.progress.size(); ++i)
        EXPECT_GE(outcome.progress[i].first, outcome.progress[i - 1].first);
    EXPECT_EQ(outcome.progress.back().first, qint64(1889) * 3 * 2362);
}

} // namespace
