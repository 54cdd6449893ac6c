#include "JXFolivoOCRAppDelegate.h"

#include "KVDefaults.h"
#include "KVOCRLink.h"
#include "KVProcess.h"
#include "support/ScopedTessdata.h"
#include "support/FolivoTestPaths.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sys/socket.h>
#include <vector>

namespace {

// The program as the tests play it: counts the calls and answers a fixed cancel.
class OCRCountingProxy : public JXFolivoOCRProxy {
public:
    bool updateProgressPercent(int percent) override
    {
        percents.push_back(percent);
        return cancel;
    }
    bool isCanceled() override
    {
        ++polls;
        return cancel;
    }
    std::vector<int> percents;
    int polls = 0;
    bool cancel = false;
};

// A clock the test moves.
struct OCRFakeClock {
    std::chrono::steady_clock::time_point now{};
    JXFolivoOCRAppDelegate::Clock function()
    {
        return [this] { return now; };
    }
};

QCborMap ocrRequest(const QString &path, double width, double height, qint64 bytesPerRow, qint64 bitsPerPixel)
{
    return QCborMap{{kvocrlink::kFrame, QCborArray{0, 0, width, height}},
                    {kvocrlink::kData, path},
                    {kvocrlink::kBitmapSize, QCborArray{width * 72 / 300, height * 72 / 300}},
                    {kvocrlink::kPixelSize, QCborArray{width, height}},
                    {kvocrlink::kBytesPerRow, bytesPerRow},
                    {kvocrlink::kBitsPerPixel, bitsPerPixel}};
}

// The program's side of the link to the real helper, played by the test: it listens, starts
// FolivoOCR as the program does and answers the helper's progress and cancel questions with "not
// cancelled". The helper's standard error is the test's, where a sanitizer's report shows.
class OCRHelperLink {
public:
    explicit OCRHelperLink(const QString &test)
    {
        const QString name = QStringLiteral("FolivoOCR%1-%2").arg(test).arg(QCoreApplication::applicationPid());
        const QString path = kvRuntimeFolder() + QLatin1Char('/') + name;
        QLocalServer::removeServer(path);
        if (!m_server.listen(path))
            return;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(FolivoTestPaths::ocrHelper(), {name, QStringLiteral("0")});
        if (!m_server.waitForNewConnection(10000))
            return;
        m_socket = m_server.nextPendingConnection();
        const std::optional<QCborMap> hello = next();
        greeted = hello && hello->value(kvocrlink::kCall).toString() == kvocrlink::kSetOCRAppDelegate;
    }

    // Sends the recognition call `id` with `request` (an empty map: the end request) and waits for
    // its answer; nothing when the link closed or 60 s passed first.
    std::optional<QByteArray> recognize(qint64 id, const QCborMap &request)
    {
        QCborMap call{{kvocrlink::kCall, kvocrlink::kDoRecognize}, {kvocrlink::kId, id}};
        if (!request.isEmpty())
            call.insert(kvocrlink::kRequest, request);
        m_socket->write(kvocrlink::frame(call));
        m_socket->flush();
        while (const std::optional<QCborMap> message = next()) {
            const QString question = message->value(kvocrlink::kCall).toString();
            if (question == kvocrlink::kUpdateProgressPercent || question == kvocrlink::kIsCanceled) {
                m_socket->write(kvocrlink::frame(QCborMap{{kvocrlink::kId, message->value(kvocrlink::kId)}, {kvocrlink::kReply, false}}));
                m_socket->flush();
            } else if (question.isEmpty() && message->value(kvocrlink::kId).toInteger() == id) {
                error = message->value(kvocrlink::kError).toString();
                return message->value(kvocrlink::kReply).toByteArray();
            }
        }
        return std::nullopt;
    }

    QProcess helper;
    bool greeted = false;
    QString error; // the last answer's word on a page it did not recognise

private:
    std::optional<QCborMap> next()
    {
        std::optional<QCborMap> message;
        while (m_socket && !(message = m_reader.next()) && m_socket->waitForReadyRead(60000))
            m_reader.append(m_socket->readAll());
        return message;
    }

    QLocalServer m_server;
    QLocalSocket *m_socket = nullptr;
    kvocrlink::Reader m_reader;
};

// A bitmap file of `bytes` white bytes, for the helper to map; empty when it cannot be written.
QString whiteBitmapFile(const QTemporaryDir &dir, const QString &name, qsizetype bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(bytes, '\xff')) != bytes)
        return {};
    return path;
}

} // namespace

TEST(JXFolivoOCRAppDelegateProgress, CallsReachTheProgramAtMostEveryFifthOfASecond)
{
    OCRCountingProxy proxy;
    OCRFakeClock clock;
    JXFolivoOCRAppDelegate delegate(proxy, false, clock.function());
    // The engine reporting every millisecond for two seconds, progress and polls in turn.
    for (int ms = 0; ms < 2000; ++ms) {
        clock.now += std::chrono::milliseconds(1);
        if (ms % 2)
            delegate.updateProgressPercent(ms / 20);
        else
            delegate.isCanceled();
    }
    EXPECT_LE(proxy.percents.size() + size_t(proxy.polls), 11u);
    EXPECT_GE(proxy.percents.size() + size_t(proxy.polls), 9u);
    // 100 % always goes out, however soon.
    const size_t before = proxy.percents.size();
    delegate.updateProgressPercent(100);
    ASSERT_EQ(proxy.percents.size(), before + 1);
    EXPECT_EQ(proxy.percents.back(), 100);
    // 37 % a tenth of a second later is not sent.
    clock.now += std::chrono::milliseconds(100);
    delegate.updateProgressPercent(37);
    EXPECT_EQ(proxy.percents.size(), before + 1);
}

TEST(JXFolivoOCRAppDelegateProgress, ACancelAtTheFirstPollHoldsWithoutAskingAgain)
{
    OCRCountingProxy proxy;
    proxy.cancel = true;
    OCRFakeClock clock;
    JXFolivoOCRAppDelegate delegate(proxy, false, clock.function());
    EXPECT_TRUE(delegate.isCanceled());
    for (int i = 0; i < 50; ++i) {
        clock.now += std::chrono::milliseconds(1);
        EXPECT_TRUE(delegate.updateProgressPercent(20));
        EXPECT_TRUE(delegate.isCanceled());
    }
    EXPECT_EQ(proxy.polls, 1);
    EXPECT_TRUE(proxy.percents.empty());
}

TEST(JXFolivoOCRAppDelegateProgress, TheFirstCallOfEveryRequestGoesOut)
{
    OCRCountingProxy proxy;
    OCRFakeClock clock;
    clock.now += std::chrono::hours(2);
    JXFolivoOCRAppDelegate delegate(proxy, false, clock.function());
    delegate.isCanceled();
    EXPECT_EQ(proxy.polls, 1);
    delegate.doRecognize(QCborMap{}); // an end request resets the interval like any other
    clock.now -= std::chrono::hours(1);
    delegate.isCanceled();
    EXPECT_EQ(proxy.polls, 2);
}

TEST(JXFolivoOCRAppDelegateRequests, BadRequestsAreAnsweredWithoutDataAndTheHelperServesOn)
{
    QTemporaryDir dir;
    const QString path = whiteBitmapFile(dir, QStringLiteral("bitmap"), 10 * 40); // 10 rows of 40 bytes
    ASSERT_FALSE(path.isEmpty());

    const struct {
        const char *fault;
        QCborMap request;
    } rows[] = {
        {"no such file", ocrRequest(dir.filePath(QStringLiteral("missing")), 10, 10, 40, 32)},
        {"a file shorter than its rows", ocrRequest(path, 10, 11, 40, 32)},
        {"a width of zero", ocrRequest(path, 0, 10, 40, 32)},
        {"a height of zero", ocrRequest(path, 10, 0, 40, 32)},
        {"fewer bytes a row than the pixels need", ocrRequest(path, 11, 10, 40, 32)},
        {"over 20,000 pixels a side", ocrRequest(path, 20001, 10, 40, 8)},
        {"an unknown depth", ocrRequest(path, 10, 10, 40, 16)},
        {"a negative stride", ocrRequest(path, 10, 10, -40, 8)},
        {"sizes that are not numbers", QCborMap{{kvocrlink::kFrame, QCborArray{0, 0, 1, 1}},
                                                {kvocrlink::kData, path},
                                                {kvocrlink::kPixelSize, QStringLiteral("10x10")}}},
    };
    OCRCountingProxy proxy;
    JXFolivoOCRAppDelegate delegate(proxy, false);
    for (const auto &row : rows) {
        bool ended = true;
        EXPECT_FALSE(delegate.doRecognize(row.request, &ended).has_value()) << row.fault;
        EXPECT_FALSE(ended) << row.fault;
    }
    // The program's file is never written.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(10 * 40, '\xff'));
}

TEST(JXFolivoOCRAppDelegateRequests, AnEmptyRequestEndsTheHelper)
{
    OCRCountingProxy proxy;
    JXFolivoOCRAppDelegate delegate(proxy, false);
    bool ended = false;
    EXPECT_FALSE(delegate.doRecognize(QCborMap{}, &ended).has_value());
    EXPECT_TRUE(ended);
    EXPECT_EQ(delegate.recognizer(), nullptr);
}

// The engine started ahead of the first request serves it: no second recognizer (and engine
// start) for the page, and the end request still lets it go.
TEST(JXFolivoOCRAppDelegateRequests, TheRecognizerMadeAheadServesTheRequests)
{
    QTemporaryDir dir;
    // 40 white rows of 40 pixels, 4 bytes each.
    const QString path = whiteBitmapFile(dir, QStringLiteral("bitmap"), 40 * 160);
    ASSERT_FALSE(path.isEmpty());
    OCRCountingProxy proxy;
    JXFolivoOCRAppDelegate delegate(proxy, false);
    delegate.prepare();
    const JXPDFOCRRecognizer *prepared = delegate.recognizer();
    ASSERT_NE(prepared, nullptr);
    EXPECT_TRUE(delegate.doRecognize(ocrRequest(path, 40, 40, 160, 32)).has_value());
    EXPECT_EQ(delegate.recognizer(), prepared);
    bool ended = false;
    delegate.doRecognize(QCborMap{}, &ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(delegate.recognizer(), nullptr);
}

TEST(JXFolivoOCRHelperLife, TheHelperEndsWhenItsProgramIsKilled)
{
    // The program listens as it does for its helper; a shell stands in for the program so that
    // the test can kill it outright.
    QLocalServer server;
    const QString name = QStringLiteral("FolivoOCRLifeTest-%1").arg(QCoreApplication::applicationPid());
    QLocalServer::removeServer(kvRuntimeFolder() + QLatin1Char('/') + name);
    ASSERT_TRUE(server.listen(kvRuntimeFolder() + QLatin1Char('/') + name));
    QProcess program;
    program.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" 0 & sleep 60"),
                                         FolivoTestPaths::ocrHelper(), name});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(server.waitForNewConnection(10000));
    QLocalSocket *helper = server.nextPendingConnection();
    ucred peer{};
    socklen_t length = sizeof peer;
    ASSERT_EQ(getsockopt(int(helper->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length), 0);
    ASSERT_GT(peer.pid, 0);
    EXPECT_EQ(::kill(peer.pid, 0), 0);

    ::kill(pid_t(program.processId()), SIGKILL);
    program.waitForFinished();
    QElapsedTimer waited;
    waited.start();
    while (::kill(peer.pid, 0) == 0 && waited.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_NE(::kill(peer.pid, 0), 0) << "FolivoOCR " << peer.pid << " outlived its program";
}

// The program's own ways of ending its helper, and a helper started wrongly: without its
// arguments it stops at once, with nobody listening it gives up, and a request without a page
// over a live link ends it after one answer.
TEST(JXFolivoOCRHelperLife, TheEndRequestAndBadStartsEndTheHelper)
{
    QProcess bare;
    bare.start(FolivoTestPaths::ocrHelper(), {});
    ASSERT_TRUE(bare.waitForFinished(10000));
    EXPECT_EQ(bare.exitCode(), 2);

    QProcess unheard;
    unheard.start(FolivoTestPaths::ocrHelper(), {QStringLiteral("FolivoOCRNobodyListens"), QStringLiteral("0")});
    ASSERT_TRUE(unheard.waitForFinished(120000));
    EXPECT_EQ(unheard.exitCode(), 4);

    OCRHelperLink link(QStringLiteral("EndTest"));
    ASSERT_TRUE(link.greeted);
    const std::optional<QByteArray> answer = link.recognize(7, QCborMap{});
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->isEmpty());
    ASSERT_TRUE(link.helper.waitForFinished(10000));
    EXPECT_EQ(link.helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(link.helper.exitCode(), 0);
}

// The helper program itself, sent what a broken or hostile program might send: each bad request
// is answered without data and the helper serves on. Between them a page whose rows end one
// byte past their pixels is recognised, its last pixel the file's last bytes. The
// end request then ends the helper with status 0, which a thread sanitizer's report in it would
// have changed.
TEST(JXFolivoOCRHelperLife, BadRequestsOverTheLinkAreAnsweredWithoutDataAndTheHelperServesOn)
{
    QTemporaryDir dir;
    // 450 white rows of 101 pixels, 405 bytes each.
    const QString page = whiteBitmapFile(dir, QStringLiteral("page"), 450 * 405);
    ASSERT_FALSE(page.isEmpty());
    // Two rows 2 GB apart, long enough for them: a sparse file, no disk taken.
    constexpr qint64 wideStride = qint64(INT_MAX) + 1;
    QFile wide(dir.filePath(QStringLiteral("wide")));
    ASSERT_TRUE(wide.open(QIODevice::WriteOnly) && wide.resize(2 * wideStride));
    wide.close();

    const struct {
        const char *name;
        QCborMap request;
        bool answered;
    } rows[] = {
        {"no such file", ocrRequest(dir.filePath(QStringLiteral("missing")), 101, 450, 405, 32), false},
        {"a file shorter than its rows", ocrRequest(page, 101, 451, 405, 32), false},
        {"zero sizes", ocrRequest(page, 0, 0, 405, 32), false},
        {"a stride that is not a multiple of 4", ocrRequest(page, 101, 450, 405, 32), true},
        {"huge sizes", ocrRequest(page, 1e9, 1e9, 405, 32), false},
        {"fewer bytes a row than the pixels need", ocrRequest(page, 102, 450, 405, 32), false},
        {"a negative stride", ocrRequest(page, 101, 450, -405, 32), false},
        {"a stride over INT_MAX", ocrRequest(wide.fileName(), 101, 2, wideStride, 32), false},
        // Two rows of this stride are more bytes than 64 bits hold: wrapped, they looked negative.
        {"rows whose bytes overflow", ocrRequest(page, 101, 2, (qint64(1) << 62) + wideStride, 32), false},
        {"the same page again", ocrRequest(page, 101, 450, 405, 32), true},
    };
    OCRHelperLink link(QStringLiteral("HostileTest"));
    ASSERT_TRUE(link.greeted);
    qint64 id = 1;
    for (const auto &row : rows) {
        const std::optional<QByteArray> answer = link.recognize(id++, row.request);
        ASSERT_TRUE(answer.has_value()) << row.name << ": the helper went";
        EXPECT_EQ(!answer->isEmpty(), row.answered) << row.name;
    }
    EXPECT_TRUE(link.recognize(id, QCborMap{}).has_value());
    ASSERT_TRUE(link.helper.waitForFinished(10000));
    EXPECT_EQ(link.helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(link.helper.exitCode(), 0);
    // The program's file is never written.
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(450 * 405, '\xff'));
}

// Italian chosen and English unticked, with no Italian pack: the helper recognises nothing in a
// language nobody chose. Its answer carries no data and the sentence that names the missing pack
// and the command that installs it, and it serves the next page the same way.
TEST(JXFolivoOCRHelperLife, AChosenLanguageWithoutItsPackIsRefusedWithWhatInstallsIt)
{
    ScopedTessdata tessdata({QStringLiteral("eng")});
    ASSERT_TRUE(tessdata.valid);
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("ocrLanguages"),
                       QVariantList{QVariantMap{{QStringLiteral("languageEnum"), 0}, {QStringLiteral("languageEnabled"), false}},
                                    QVariantMap{{QStringLiteral("languageEnum"), 13}, {QStringLiteral("languageEnabled"), true}}});
    defaults.synchronize();
    QTemporaryDir dir;
    const QString bitmap = whiteBitmapFile(dir, QStringLiteral("page"), 404 * 300);
    ASSERT_FALSE(bitmap.isEmpty());
    OCRHelperLink link(QStringLiteral("Italian"));
    ASSERT_TRUE(link.greeted);
    const QString sentence = QStringLiteral("The text recognition language pack for Italian is not installed. "
                                            "Install it with “apt install tesseract-ocr-ita”.");
    for (qint64 id : {1, 2}) {
        const std::optional<QByteArray> reply = link.recognize(id, ocrRequest(bitmap, 101, 300, 404, 32));
        ASSERT_TRUE(reply.has_value()) << "page " << id;
        EXPECT_TRUE(reply->isEmpty());
        EXPECT_EQ(link.error, sentence);
    }
    link.recognize(3, QCborMap());
    EXPECT_TRUE(link.helper.waitForFinished(10000));
    // With English ticked beside it the page is recognised, in English.
    defaults.setObject(QStringLiteral("ocrLanguages"),
                       QVariantList{QVariantMap{{QStringLiteral("languageEnum"), 0}, {QStringLiteral("languageEnabled"), true}},
                                    QVariantMap{{QStringLiteral("languageEnum"), 13}, {QStringLiteral("languageEnabled"), true}}});
    defaults.synchronize();
    OCRHelperLink english(QStringLiteral("English"));
    ASSERT_TRUE(english.greeted);
    const std::optional<QByteArray> reply = english.recognize(1, ocrRequest(bitmap, 101, 300, 404, 32));
    defaults.removeObject(QStringLiteral("ocrLanguages"));
    defaults.synchronize();
    english.recognize(2, QCborMap());
    EXPECT_TRUE(english.helper.waitForFinished(10000));
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->contains("<document>")) << reply->toStdString();
    EXPECT_EQ(english.error, QString());
}
