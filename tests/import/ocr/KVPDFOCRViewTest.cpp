#include "KVPDFOCRView.h"

#include "KVProcess.h"
#include "support/FolivoTestPaths.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>

namespace {

QString ocrFixture() { return FOLIVO_TEST_DATA + QStringLiteral("/ocr/standin-page.xml"); }

QByteArray readOCRFixture()
{
    QFile file(ocrFixture());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ocrProcessExists(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// Records what the client reports and cancels on demand.
class OCRRecordingReceiver : public JXProgressExtensions {
public:
    void setProgress(float percent, int32_t idNumber) override
    {
        std::lock_guard lock(mutex);
        percents.append(int(percent));
        ids.append(idNumber);
        if (cancelAt > 0 && percent >= float(cancelAt) && !canceled)
            canceled = true;
    }
    bool isCanceled() override
    {
        std::lock_guard lock(mutex);
        return canceled;
    }
    std::mutex mutex;
    QList<int> percents;
    QList<int32_t> ids;
    int cancelAt = 0;
    bool canceled = false;
};

// Counts how often a client waiting for its helper looked whether it was cancelled: it looks
// once a wait of 100 ms while the helper connects and of 50 ms while a page is recognised, or
// sooner when the link has news, so the count follows how long it waited, and a loaded machine
// only lowers it.
class OCRWaitCounter : public JXProgressExtensions {
public:
    void setProgress(float, int32_t) override { }
    bool isCanceled() override
    {
        ++looks;
        return false;
    }
    std::atomic<int> looks{0};
};

// Sets the stand-in's environment for one test and puts it back after.
class OCRStandInEnvironment {
public:
    OCRStandInEnvironment(const QString &mode, const QString &log)
    {
        qputenv("FOLIVO_OCR_STANDIN_MODE", mode.toUtf8());
        qputenv("FOLIVO_OCR_STANDIN_XML", ocrFixture().toUtf8());
        qputenv("FOLIVO_OCR_STANDIN_LOG", log.toUtf8());
    }
    ~OCRStandInEnvironment()
    {
        qunsetenv("FOLIVO_OCR_STANDIN_MODE");
        qunsetenv("FOLIVO_OCR_STANDIN_XML");
        qunsetenv("FOLIVO_OCR_STANDIN_LOG");
    }
};

QImage ocrTestBitmap()
{
    QImage image(100, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

} // namespace

TEST(KVPDFOCRViewParse, LinesComeInZoneOrderWithTheirFontsWordsAndRects)
{
    const QList<KVPDFOCRLine> lines = KVPDFOCRView::collectStringsAndRectsFromData(readOCRFixture(), 200);
    ASSERT_EQ(lines.size(), 3);
    // Text zone 0, then the table, then text zone 1.
    EXPECT_EQ(lines[0].text, QStringLiteral("Quarterly Report"));
    EXPECT_EQ(lines[1].text, QStringLiteral("Cell"));
    // The blank word adds nothing.
    EXPECT_EQ(lines[2].text, QStringLiteral("second zone"));

    EXPECT_EQ(lines[0].fontFamily, QStringLiteral("Helvetica-Bold"));
    EXPECT_EQ(lines[0].fontSize, 19);
    EXPECT_EQ(lines[1].fontFamily, QStringLiteral("Helvetica"));
    EXPECT_EQ(lines[1].fontSize, 10);

    // Twentieths of a point from the top become points from the bottom.
    EXPECT_DOUBLE_EQ(lines[0].rect.x(), 10);
    EXPECT_DOUBLE_EQ(lines[0].rect.y(), 200 - 34);
    // The trailing space's width leaves the line: it ends with its last word.
    EXPECT_DOUBLE_EQ(lines[0].rect.width(), 110);
    ASSERT_EQ(lines[0].words.size(), 2);
    EXPECT_DOUBLE_EQ(lines[0].words[1].left, 63);
    EXPECT_DOUBLE_EQ(lines[0].words[1].width, 57);
    ASSERT_EQ(lines[2].words.size(), 2);
    EXPECT_DOUBLE_EQ(lines[2].words[1].left, 40);
}

TEST(KVPDFOCRViewParse, FontSizesRoundHalfAwayFromZero)
{
    const struct {
        int helper;
        double points;
    } rows[] = {{280, 19}, {140, 10}, {0, 0}, {-280, -19}, {433, 30}};
    for (const auto &row : rows)
        EXPECT_EQ(KVPDFOCRView::fontSizeFromHelper(row.helper), row.points) << row.helper;
}

TEST(KVPDFOCRViewParse, AnswersWithoutZonesAreEmptyAndTablesStandAlone)
{
    const struct {
        const char *name;
        QByteArray data;
        int lines;
    } rows[] = {
        {"nothing", QByteArray(), 0},
        {"not XML", QByteArray("<document><page><zones><textZone><ln>"), 0},
        {"no zones", QByteArray("<document><page/></document>"), 0},
        {"lines outside a page", QByteArray("<zones><textZone><ln l='1' r='9'><wd r='9'>x</wd></ln></textZone></zones>"), 0},
        {"table alone", QByteArray("<d><page><zones><tableZone><cellZone><ln r='20'><wd r='20'>a</wd></ln></cellZone>"
                                   "<cellZone><ln r='20'><wd r='20'>b</wd></ln></cellZone></tableZone></zones></page></d>"), 2},
    };
    for (const auto &row : rows)
        EXPECT_EQ(KVPDFOCRView::collectStringsAndRectsFromData(row.data, 100).size(), row.lines) << row.name;
}

TEST(KVPDFOCRViewNames, ClientsOfOneSecondHaveTheirOwnNames)
{
    KVPDFOCRView a(QRectF(0, 0, 612, 792), FolivoTestPaths::ocrStandInHelper());
    KVPDFOCRView b(QRectF(0, 0, 612, 792), FolivoTestPaths::ocrStandInHelper());
    EXPECT_NE(a.connectionName(), b.connectionName());
    EXPECT_TRUE(a.connectionName().startsWith(QStringLiteral("Folivo%1-").arg(QCoreApplication::applicationPid())));
}

TEST(KVPDFOCRViewLink, PagesRoundTripThroughOneHelperAndTheBitmapStaysPrivate)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("requests.log"));
    OCRStandInEnvironment env(QStringLiteral("normal"), log);
    OCRRecordingReceiver receiver;
    qint64 pid = 0;
    {
        KVPDFOCRView client(QRectF(0, 0, 612, 792), FolivoTestPaths::ocrStandInHelper());
        client.setIDNumber(3);
        client.setBitmap(ocrTestBitmap());
        client.setOCRPanelDoc(&receiver);
        ASSERT_TRUE(client.recognize()) << client.lastError().toStdString();
        pid = client.helperPid();
        EXPECT_TRUE(ocrProcessExists(pid));
        ASSERT_TRUE(client.collectStringsAndRects().has_value());
        EXPECT_EQ(client.collectStringsAndRects()->size(), 3);
        EXPECT_TRUE(client.dataFileName().isEmpty());
        // Progress goes on only when it grows; a new page starts again from nothing.
        EXPECT_EQ(receiver.percents, (QList<int>{10, 40, 70, 100}));
        EXPECT_EQ(receiver.ids, (QList<int32_t>{3, 3, 3, 3}));
        ASSERT_TRUE(client.recognize());
        EXPECT_EQ(client.helperPid(), pid);
        EXPECT_EQ(receiver.percents.size(), 8);
    }
    EXPECT_FALSE(ocrProcessExists(pid));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> requests = file.readAll().trimmed().split('\n');
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].startsWith("mode=600 size=20000 pixels=100x50 bytesperrow=400 bitsperpixel=32 path=")) << requests[0].constData();
    const QByteArray bitmapPath = requests[0].mid(requests[0].indexOf("path=") + 5);
    EXPECT_TRUE(bitmapPath.startsWith(kvTemporaryFolder().toUtf8()));
    EXPECT_FALSE(QFile::exists(QString::fromUtf8(bitmapPath)));
}

TEST(KVPDFOCRViewLink, AFailingHelperLeavesThePageWithoutAResultAndIsEnded)
{
    const struct {
        const char *mode;
        bool missingHelper;
    } rows[] = {{"crash", false}, {"refuse", false}, {"hang", false}, {"noconnect", false}, {"normal", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.mode);
        QTemporaryDir dir;
        OCRStandInEnvironment env(QString::fromLatin1(row.mode), dir.filePath(QStringLiteral("log")));
        const QString helper = row.missingHelper ? dir.filePath(QStringLiteral("FolivoOCR")) : FolivoTestPaths::ocrStandInHelper();
        KVPDFOCRView client(QRectF(0, 0, 612, 792), helper, {/*connectTimeoutMs*/ 1500, /*silenceTimeoutMs*/ 800});
        client.setBitmap(ocrTestBitmap());
        OCRWaitCounter waits;
        client.setOCRPanelDoc(&waits);
        EXPECT_FALSE(client.recognize());
        // Ends once the limits above pass (some 15 and 16 looks), not after the client's own
        // 10 s to connect (100 looks) or 60 s of silence (1,200).
        EXPECT_LT(waits.looks.load(), 80);
        EXPECT_FALSE(client.collectStringsAndRects().has_value());
        EXPECT_FALSE(client.lastError().isEmpty());
        EXPECT_EQ(client.helperPid(), 0);
        EXPECT_TRUE(client.dataFileName().isEmpty());
        // No second helper is started for the next page, and it fails as plainly.
        EXPECT_FALSE(client.recognize());
        EXPECT_FALSE(client.collectStringsAndRects().has_value());
    }
}

TEST(KVPDFOCRViewLink, CancelEndsThePageWithoutWaitingForTheHelper)
{
    QTemporaryDir dir;
    OCRStandInEnvironment env(QStringLiteral("hang"), dir.filePath(QStringLiteral("log")));
    OCRRecordingReceiver receiver;
    // The helper hangs and is waited for an hour: only the cancel can end the page before the
    // suite's time limit. How fast a cancel lands is not timed here.
    KVPDFOCRView client(QRectF(0, 0, 612, 792), FolivoTestPaths::ocrStandInHelper(), {3600 * 1000, 3600 * 1000});
    client.setBitmap(ocrTestBitmap());
    client.setOCRPanelDoc(&receiver);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        std::lock_guard lock(receiver.mutex);
        receiver.canceled = true;
    });
    EXPECT_FALSE(client.recognize());
    canceller.join();
    EXPECT_FALSE(client.collectStringsAndRects().has_value());
    EXPECT_EQ(client.helperPid(), 0);
}

TEST(KVPDFOCRViewLink, AForeignConnectionIsRefused)
{
    QTemporaryDir dir;
    OCRStandInEnvironment env(QStringLiteral("normal"), dir.filePath(QStringLiteral("log")));
    KVPDFOCRView client(QRectF(0, 0, 612, 792), FolivoTestPaths::ocrStandInHelper());
    QLocalSocket intruder;
    intruder.connectToServer(kvRuntimeFolder() + QLatin1Char('/') + client.connectionName());
    ASSERT_TRUE(intruder.waitForConnected(2000));
    EXPECT_TRUE(intruder.state() == QLocalSocket::UnconnectedState || intruder.waitForDisconnected(2000));
    // The helper itself is still welcome.
    client.setBitmap(ocrTestBitmap());
    EXPECT_TRUE(client.recognize()) << client.lastError().toStdString();
}

TEST(KVPDFOCRViewHelper, TheHelperProgramReadsAScannedPageAndEndsWithItsClient)
{
    QTemporaryDir dir;
    const QString pdf = FOLIVO_TEST_DATA + QStringLiteral("/ocr/ocr-page-en.pdf");
    const ToolResult render = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"),
                                                                    QStringLiteral("-singlefile"), QStringLiteral("-png"),
                                                                    pdf, dir.filePath(QStringLiteral("scan"))});
    ASSERT_EQ(render.exitCode, 0);
    const QImage page(dir.filePath(QStringLiteral("scan.png")));
    ASSERT_FALSE(page.isNull());
    OCRRecordingReceiver receiver;
    qint64 pid = 0;
    {
        KVPDFOCRView client(QRectF(0, 0, 595.3, 841.9), FolivoTestPaths::ocrHelper());
        client.setBitmap(page.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        client.setOCRPanelDoc(&receiver);
        ASSERT_TRUE(client.recognize()) << client.lastError().toStdString();
        pid = client.helperPid();
        const std::optional<QList<KVPDFOCRLine>> lines = client.collectStringsAndRects();
        ASSERT_TRUE(lines.has_value());
        QStringList texts;
        for (const KVPDFOCRLine &line : *lines)
            texts.push_back(line.text);
        EXPECT_TRUE(texts.contains(QStringLiteral("Quarterly Review"))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Please send your comments to the office before the end of the month.")))
            << texts.join('|').toStdString();
        EXPECT_EQ(receiver.percents.last(), 100);
    }
    EXPECT_FALSE(ocrProcessExists(pid));
}

TEST(KVPDFOCRViewHelper, TheHelperProgramEndsAtOnceWithoutItsProgram)
{
    const struct {
        const char *name;
        QStringList arguments;
    } rows[] = {
        {"no arguments", {}},
        {"no program listening", {QStringLiteral("Folivo-nobody-listens"), QStringLiteral("0")}},
    };
    for (const auto &row : rows) {
        const ToolResult result = runTool(FolivoTestPaths::ocrHelper(), row.arguments, 10000);
        EXPECT_TRUE(result.started) << row.name;
        EXPECT_GT(result.exitCode, 0) << row.name;
    }
}
