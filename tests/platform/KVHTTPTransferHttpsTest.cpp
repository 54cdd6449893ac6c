// The transfer over TLS against a server of the test's own: peers are verified (the server is
// trusted only through the request's own authority file), and a request that must stay on https
// refuses a redirect to http before anything reaches the plain server.
#include "KVHTTPTransfer.h"

#include "support/LoopbackHTTPSServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

class KVHTTPTransferHttpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
    }

    static KVHTTPReply runOverTls(const KVHTTPRequest &request)
    {
        KVHTTPTransfer transfer;
        QObject context;
        std::optional<KVHTTPReply> reply;
        EXPECT_TRUE(transfer.start(request, &context, [&](const KVHTTPReply &r) { reply = r; }));
        EXPECT_TRUE(waitLoopUntil([&] { return reply.has_value(); }, 20000));
        return reply.value_or(KVHTTPReply{});
    }

    int argc = 1;
    char arg0[16] = "platform_tests";
    char *argv[2] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> app;
};

using HttpsOutcome = KVHTTPReply::Outcome;

TEST_F(KVHTTPTransferHttpsTest, APeerIsTrustedOnlyThroughTheSystemOrTheRequestsOwnAuthorities)
{
    LoopbackHTTPSServer server([](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/plain", "over tls"));
    });
    ASSERT_TRUE(server.isReady());
    KVHTTPRequest request;
    request.url = QUrl::fromEncoded(server.url("/feed"));

    // The system's authorities never signed the test's certificate: nothing is sent.
    KVHTTPReply reply = runOverTls(request);
    EXPECT_EQ(reply.outcome, HttpsOutcome::Failed);
    EXPECT_FALSE(reply.error.isEmpty());
    EXPECT_TRUE(server.requests().empty());

    request.certificateAuthorityFile = server.caFile();
    reply = runOverTls(request);
    EXPECT_EQ(reply.outcome, HttpsOutcome::Completed) << reply.error.toStdString();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "over tls");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/feed");
}

TEST_F(KVHTTPTransferHttpsTest, AnHttpsRequestKeptOnHttpsRefusesARedirectToHttp)
{
    LoopbackHTTPServer plain([](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/plain", "in the clear"));
    });
    QByteArray plainTarget = plain.url("/help.tgz");
    LoopbackHTTPSServer server([&](QTcpSocket &socket, const LoopbackRequest &request) {
        const QByteArray to = request.target == "/to-http" ? plainTarget : QByteArray("/final");
        if (request.target == "/final")
            LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/plain", "still secret"));
        else
            LoopbackHTTPServer::send(socket, "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    ASSERT_TRUE(server.isReady());

    struct Row {
        const char *path;
        bool keepHttps;
        HttpsOutcome outcome;
        QByteArray body;
        size_t plainRequests;
    } const rows[] = {
        // https to https is followed either way.
        {"/to-https", true, HttpsOutcome::Completed, "still secret", 0},
        {"/to-https", false, HttpsOutcome::Completed, "still secret", 0},
        // https to http: refused when kept on https, before the plain server hears anything.
        {"/to-http", true, HttpsOutcome::Failed, "", 0},
        {"/to-http", false, HttpsOutcome::Completed, "in the clear", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.path) + (row.keepHttps ? " kept on https" : " free"));
        const size_t plainBefore = plain.requests().size();
        KVHTTPRequest request;
        request.url = QUrl::fromEncoded(server.url(row.path));
        request.certificateAuthorityFile = server.caFile();
        request.redirectsKeepHttps = row.keepHttps;
        const KVHTTPReply reply = runOverTls(request);
        EXPECT_EQ(reply.outcome, row.outcome) << reply.error.toStdString();
        EXPECT_EQ(reply.body, row.body);
        EXPECT_EQ(plain.requests().size() - plainBefore, row.plainRequests);
        if (row.outcome == HttpsOutcome::Completed)
            EXPECT_EQ(reply.effectiveURL.scheme(), row.plainRequests ? "http" : "https");
    }

    // The rule is for https requests: an http request may still be sent on to http.
    LoopbackHTTPServer hop([&](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket, "HTTP/1.1 301 Moved\r\nLocation: " + plainTarget + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    KVHTTPRequest request;
    request.url = QUrl::fromEncoded(hop.url("/start"));
    request.redirectsKeepHttps = true;
    EXPECT_EQ(runOverTls(request).body, "in the clear");
}

} // namespace
