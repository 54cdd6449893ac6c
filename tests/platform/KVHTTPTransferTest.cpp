/*
 * Runs `KVHTTPTransfer` over real sockets against servers on the loopback address. A test starts a
 * request and turns the event loop with `waitLoopUntil`; the `LoopbackHTTPServer` handlers answer
 * from that same loop, and the transfer delivers its reply there too. Handlers and tests can
 * therefore share counters and request lists without locks. Two tests put a server on a thread of
 * its own, because it has to work while the loop stands still or has to block while reading
 * slowly. The replies are judged by outcome first, then by status, body, error and by what the
 * server saw.
 */
#include "KVHTTPTransfer.h"

#include "support/LoopbackHTTPServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <optional>

namespace {

class KVHTTPTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // There may be only one application object in a process, so one that already exists is
        // used.
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
    }

    // Runs `request` through a transfer and waits for its one result.
    KVHTTPReply run(const KVHTTPRequest &request, int timeoutMs = 120000)
    {
        KVHTTPTransfer transfer;
        QObject context;
        std::optional<KVHTTPReply> reply;
        int calls = 0;
        // Even a request that is bound to fail has to be accepted here; its failure arrives later
        // as a reply, which the tests of bad addresses depend on.
        EXPECT_TRUE(transfer.start(request, &context, [&](const KVHTTPReply &r) {
            reply = r;
            ++calls;
        }));
        // The result never arrives inside start().
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(waitLoopUntil([&] { return reply.has_value(); }, timeoutMs));
        EXPECT_EQ(calls, 1);
        // After a time-out there is no reply; an empty one lets the caller's checks fail instead
        // of reading from an empty optional.
        return reply.value_or(KVHTTPReply{});
    }

    static KVHTTPRequest get(const QByteArray &url)
    {
        // The method is left at its default, which goes out as GET. `fromEncoded` takes the bytes
        // as already percent-encoded.
        KVHTTPRequest request;
        request.url = QUrl::fromEncoded(url);
        return request;
    }

    // `QCoreApplication` holds on to `argc` and `argv` for as long as it lives. They are declared
    // before `app`, so they are destroyed after it.
    int argc = 1;
    char arg0[16] = "platform_tests";
    char *argv[2] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> app;
};

using Outcome = KVHTTPReply::Outcome;
constexpr qint64 kHundredMB = 100 * 1024 * 1024;

TEST_F(KVHTTPTransferTest, RepliesArriveWithTheirStatusTypeAndBody)
{
    struct Row {
        QByteArray statusLine;
        QByteArray contentType;
        QByteArray body;
        int status;
    };
    // A 404 or 500 still counts as completed: the outcome tells whether a reply arrived, the
    // status what the server said. The 201 row covers an empty type together with an empty body.
    const Row rows[] = {
        {"HTTP/1.1 200 OK", "text/plain; charset=utf-8", "hello", 200},
        {"HTTP/1.1 404 Not Found", "text/html", "<p>gone</p>", 404},
        {"HTTP/1.1 201 Created", "", "", 201},
        {"HTTP/1.1 500 Internal Server Error", "text/plain", "broken", 500},
    };
    for (const Row &row : rows) {
        LoopbackHTTPServer server([&](QTcpSocket &socket, const LoopbackRequest &) {
            LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply(row.statusLine, row.contentType, row.body));
        });
        const KVHTTPReply reply = run(get(server.url("/form")));
        EXPECT_EQ(reply.outcome, Outcome::Completed) << row.statusLine.constData() << " " << reply.error.toStdString();
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.statusLine, row.statusLine);
        EXPECT_EQ(reply.contentType, row.contentType);
        EXPECT_EQ(reply.body, row.body);
    }
}

TEST_F(KVHTTPTransferTest, NoContentEndsWithoutBody)
{
    LoopbackHTTPServer server([](QTcpSocket &socket, const LoopbackRequest &) {
        // Neither a length nor a body follows. By the HTTP standard a 204 ends with its header, so
        // the client must not wait for more.
        LoopbackHTTPServer::send(socket, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    });
    const KVHTTPReply reply = run(get(server.url()));
    EXPECT_EQ(reply.outcome, Outcome::Completed);
    EXPECT_EQ(reply.status, 204);
    EXPECT_TRUE(reply.body.isEmpty());
}

TEST_F(KVHTTPTransferTest, PostSendsBodyAndHeadersAsGivenAndGetSendsNoBody)
{
    LoopbackHTTPServer server([](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/plain", "ok"));
    });
    KVHTTPRequest post = get(server.url("/submit"));
    post.method = "POST";
    post.body = "a=1&b=2";
    // The given length has to match the body: "a=1&b=2" is 7 bytes.
    post.headers = {
        {"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Length", "7"}, {"X-Bad", "one\r\nInjected: yes"}};
    EXPECT_EQ(run(post).outcome, Outcome::Completed);

    KVHTTPRequest getWithBody = get(server.url("/submit?a=1"));
    // The method is still GET, so this body must not be sent, nor a length for it.
    getWithBody.body = "ignored";
    EXPECT_EQ(run(getWithBody).outcome, Outcome::Completed);

    // Fatal, as the two entries are read by index below.
    ASSERT_EQ(server.requests().size(), 2u);
    const LoopbackRequest &sent = server.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/submit");
    EXPECT_EQ(sent.body, "a=1&b=2");
    EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.header("Content-Length"), "7");
    // A header value with a line break is dropped, never sent as two headers.
    EXPECT_FALSE(sent.hasHeader("X-Bad"));
    EXPECT_FALSE(sent.hasHeader("Injected"));
    const LoopbackRequest &plain = server.requests()[1];
    EXPECT_EQ(plain.method, "GET");
    EXPECT_EQ(plain.target, "/submit?a=1");
    EXPECT_TRUE(plain.body.isEmpty());
    EXPECT_FALSE(plain.hasHeader("Content-Length"));
}

TEST_F(KVHTTPTransferTest, RedirectsAreFollowedOnlyToHttp)
{
    // The first `Location` is relative and must be resolved against the request's address; the
    // second leaves HTTP for a local file.
    LoopbackHTTPServer server([&](QTcpSocket &socket, const LoopbackRequest &request) {
        if (request.target == "/to-http")
            LoopbackHTTPServer::send(socket, "HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 0\r\n"
                                             "Connection: close\r\n\r\n");
        else if (request.target == "/to-file")
            LoopbackHTTPServer::send(socket, "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\n"
                                             "Content-Length: 0\r\nConnection: close\r\n\r\n");
        else
            LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/plain", "landed"));
    });
    const KVHTTPReply followed = run(get(server.url("/to-http")));
    EXPECT_EQ(followed.outcome, Outcome::Completed);
    EXPECT_EQ(followed.status, 200);
    // Status and status line belong to the last reply, not to the 302 before it.
    EXPECT_EQ(followed.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(followed.body, "landed");
    EXPECT_EQ(followed.effectiveURL.path(), "/final");

    const KVHTTPReply refused = run(get(server.url("/to-file")));
    EXPECT_EQ(refused.outcome, Outcome::Failed);
    EXPECT_FALSE(refused.error.isEmpty());
    // Nothing of the file may come through as a body.
    EXPECT_TRUE(refused.body.isEmpty());
}

TEST_F(KVHTTPTransferTest, NetworkFailuresAndOtherSchemesFailWithAReason)
{
    // A dropped connection: the request is read, and the socket closed without a word.
    LoopbackHTTPServer dropping([](QTcpSocket &socket, const LoopbackRequest &) { socket.abort(); });
    // A refused port: one the system gave out and that nobody listens on any more.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // Two failures of the network, two schemes that are not HTTP, and text without a scheme.
    const QByteArray urls[] = {
        dropping.url(), "http://127.0.0.1:" + QByteArray::number(closedPort) + "/", "file:///etc/hostname", "ftp://127.0.0.1/x",
        "not a url",
    };
    for (const QByteArray &url : urls) {
        const KVHTTPReply reply = run(get(url));
        EXPECT_EQ(reply.outcome, Outcome::Failed) << url.constData();
        EXPECT_FALSE(reply.error.isEmpty()) << url.constData();
        // No reply was received, so the status stays 0 and there is no status line.
        EXPECT_EQ(reply.status, 0) << url.constData();
        EXPECT_TRUE(reply.statusLine.isEmpty()) << url.constData();
    }
}

TEST_F(KVHTTPTransferTest, CancelEndsASilentServer)
{
    LoopbackHTTPServer silent([](QTcpSocket &, const LoopbackRequest &) {});
    KVHTTPTransfer transfer;
    QObject context;
    std::optional<KVHTTPReply> reply;
    ASSERT_TRUE(transfer.start(get(silent.url()), &context, [&](const KVHTTPReply &r) { reply = r; }));
    // Waits until the server has read the request, so that `cancel` meets a transfer that is
    // really under way.
    ASSERT_TRUE(waitLoopUntil([&] { return !silent.requests().empty(); }));
    EXPECT_TRUE(transfer.isRunning());
    // A second request while one runs is refused.
    EXPECT_FALSE(transfer.start(get(silent.url()), &context, [](const KVHTTPReply &) {}));
    transfer.cancel();
    // Cancelling does not swallow the result: it still arrives through the loop, once the worker
    // has stopped.
    ASSERT_TRUE(waitLoopUntil([&] { return reply.has_value(); }, 60000));
    // A silent server holds the transfer until its limits, which end it as failed, not cancelled.
    EXPECT_EQ(reply->outcome, Outcome::Cancelled);
    EXPECT_FALSE(reply->timedOut);
    EXPECT_FALSE(transfer.isRunning());
}

TEST_F(KVHTTPTransferTest, DestroyingContextOrTransferDropsTheResult)
{
    LoopbackHTTPServer silent([](QTcpSocket &, const LoopbackRequest &) {});
    // Counts for all three parts of this test and is looked at only at the end, so a late result
    // from an early part is caught as well.
    int calls = 0;
    // The context goes while the request runs.
    {
        KVHTTPTransfer transfer;
        auto context = std::make_unique<QObject>();
        ASSERT_TRUE(transfer.start(get(silent.url()), context.get(), [&](const KVHTTPReply &) { ++calls; }));
        ASSERT_TRUE(waitLoopUntil([&] { return !silent.requests().empty(); }));
        context.reset();
    } // the transfer is cancelled and its worker joined here
    // The transfer goes while its context stays: neither a cancelled result nor one that had
    // already been posted arrives.
    QObject context;
    {
        KVHTTPTransfer transfer;
        ASSERT_TRUE(transfer.start(get(silent.url()), &context, [&](const KVHTTPReply &) { ++calls; }));
        // The server still lists the request of the first part, so the second one makes two.
        ASSERT_TRUE(waitLoopUntil([&] { return silent.requests().size() == 2; }));
    }
    {
        // A server on a thread of its own answers while this thread's loop stands still.
        std::promise<quint16> port;
        // The thread borrows `port` by reference and is joined before the block ends, while `port`
        // still exists.
        std::thread server([&port] {
            // Made inside the thread that uses it, and driven by the blocking `waitFor` calls, so
            // this thread needs no event loop.
            QTcpServer quick;
            port.set_value(quick.listen(QHostAddress::LocalHost, 0) ? quick.serverPort() : 0);
            if (!quick.waitForNewConnection(5000))
                return;
            QTcpSocket *socket = quick.nextPendingConnection();
            QByteArray request;
            // The blank line ends the header, and a GET has nothing after it. Each wait is limited
            // to 5 seconds, so the thread ends even if the client falls silent.
            while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(5000))
                request += socket->readAll();
            socket->write(LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/plain", "late"));
            socket->waitForBytesWritten(5000);
            socket->disconnectFromHost();
            // `disconnectFromHost` may have closed the socket at once; waiting makes sense only
            // while bytes are still going out.
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(5000);
        });
        // Blocks until the server thread is listening, so the request cannot come too early.
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(port.get_future().get()) + "/";
        KVHTTPTransfer transfer;
        ASSERT_TRUE(transfer.start(get(url), &context, [&](const KVHTTPReply &) { ++calls; }));
        // Finished and posted, not yet delivered: the loop has not run since.
        while (transfer.isRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A `std::thread` destroyed while still joinable would end the whole program.
        server.join();
    }
    // The condition is never true: the loop simply turns for 200 ms, giving a stray result the
    // chance to arrive and be counted.
    waitLoopUntil([] { return false; }, 200);
    EXPECT_EQ(calls, 0);
}

TEST_F(KVHTTPTransferTest, RepliesPastTheCapStop)
{
    // Announced: a Content-Length of 100 MB. Streamed: 100 MB without length, sent as the
    // client reads, until it hangs up.
    const QByteArray chunk(64 * 1024, 'x');
    // An announced length can be refused from the header alone; without one, the client has to
    // count the bytes as they come.
    for (const bool announced : {true, false}) {
        // Shared ownership, so the count lives as long as any handler that still adds to it.
        auto sent = std::make_shared<qint64>(0);
        LoopbackHTTPServer server([&, sent](QTcpSocket &socket, const LoopbackRequest &) {
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nConnection: close\r\n";
            if (announced)
                head += "Content-Length: " + QByteArray::number(kHundredMB) + "\r\n";
            socket.write(head + "\r\n");
            // Each report of bytes written triggers the next chunk, so the stream feeds itself and
            // stops when the client hangs up.
            QObject::connect(&socket, &QTcpSocket::bytesWritten, &socket, [&socket, sent, chunk](qint64 written) {
                *sent += written;
                // At most about four chunks, 256 KiB, wait in the socket. Writing all 100 MB at
                // once would fill memory and say nothing about how much the client took.
                if (*sent < kHundredMB && socket.bytesToWrite() < 4 * chunk.size())
                    socket.write(chunk);
            });
            // The first chunk sets off the reports that fetch the others.
            socket.write(chunk);
        });
        KVHTTPRequest request = get(server.url());
        request.maxReplyBytes = 1024 * 1024;
        QElapsedTimer clock;
        clock.start();
        const KVHTTPReply reply = run(request, 20000);
        EXPECT_EQ(reply.outcome, Outcome::TooLarge) << announced;
        // What was read up to the cap is not handed over as if it were the whole.
        EXPECT_TRUE(reply.body.isEmpty());
        EXPECT_FALSE(reply.error.isEmpty());
        // The cap is 1 MiB and the bound 25 MiB. The room between is for bytes that the kernel's
        // buffers took in but the client never read.
        EXPECT_LT(*sent, kHundredMB / 4) << "the client kept reading past its cap";
    }
}

TEST_F(KVHTTPTransferTest, SameOriginRuleComparesSchemeHostAndPort)
{
    const struct {
        const char *fault;
        const char *from;
        const char *to;
        bool same;
    } cases[] = {
        {"same address, other path", "http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?x=1", true},
        {"the scheme's own port spelled out", "https://example.org/edam/user", "https://example.org:443/edam/user", true},
        {"host names compare without case", "http://Example.org/a", "http://example.ORG/b", true},
        {"other host on the same machine", "http://127.0.0.1:8080/a", "http://localhost:8080/a", false},
        {"other port", "http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
        {"https to http", "https://example.org/a", "http://example.org/a", false},
        {"http to https", "http://example.org/a", "https://example.org/a", false},
        {"other scheme", "http://example.org/a", "ftp://example.org/a", false},
        {"no address", "http://example.org/a", "", false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.fault);
        EXPECT_EQ(KVHTTPTransfer::isSameOrigin(QUrl(each.from), QUrl(each.to)), each.same);
    }
}

TEST_F(KVHTTPTransferTest, SecretsFollowRedirectsOnlyToTheirOrigin)
{
    // Three redirects: to the same origin, to the same server under the name localhost, and to
    // itself without end. As one server sits behind both names, a request sent on to localhost
    // would show up in its list.
    LoopbackHTTPServer server([&](QTcpSocket &socket, const LoopbackRequest &request) {
        if (request.target == "/moved")
            LoopbackHTTPServer::send(socket, "HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 0\r\n"
                                             "Connection: close\r\n\r\n");
        else if (request.target == "/elsewhere")
            LoopbackHTTPServer::send(socket, "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://localhost:"
                                                 + QByteArray::number(server.port())
                                                 + "/final\r\n"
                                                   "Content-Length: 0\r\nConnection: close\r\n\r\n");
        else if (request.target == "/loop")
            LoopbackHTTPServer::send(socket, "HTTP/1.1 303 See Other\r\nLocation: /loop\r\nContent-Length: 0\r\n"
                                             "Connection: close\r\n\r\n");
        else
            LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/plain", "landed"));
    });
    const auto post = [&](const QByteArray &path) {
        KVHTTPRequest request = get(server.url(path));
        request.method = "POST";
        request.body = "password=secret";
        request.redirectsSameOrigin = true;
        return request;
    };
    // The same origin: the POST goes again, body and all, even after a 302.
    const KVHTTPReply followed = run(post("/moved"));
    EXPECT_EQ(followed.outcome, Outcome::Completed);
    EXPECT_EQ(followed.body, "landed");
    // The first request and its repetition at the new address.
    ASSERT_EQ(server.requests().size(), 2u);
    // Many clients turn a POST into a GET after a 302; here the method has to stay.
    EXPECT_EQ(server.requests()[1].method, "POST");
    EXPECT_EQ(server.requests()[1].target, "/final");
    EXPECT_EQ(server.requests()[1].body, "password=secret");

    // Another host, although the same machine: nothing goes there, and the error names it.
    const KVHTTPReply refused = run(post("/elsewhere"));
    EXPECT_EQ(refused.outcome, Outcome::Failed);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("localhost:%1/final").arg(server.port()))) << refused.error.toStdString();
    // Two from before and the POST to `/elsewhere`; a fourth would mean that the password had
    // followed the redirect.
    EXPECT_EQ(server.requests().size(), 3u);

    // A redirect that never ends stops at the limit.
    const KVHTTPReply looping = run(post("/loop"));
    EXPECT_EQ(looping.outcome, Outcome::Failed);
    EXPECT_FALSE(looping.error.isEmpty());
    // Three from before, the first `/loop`, and one for each redirect followed. With a limit of 5
    // that would be 3 + 5 + 1 = 9.
    EXPECT_EQ(server.requests().size(), 3u + KVHTTPTransfer::kMaxRedirects + 1);
}

TEST_F(KVHTTPTransferTest, AServerThatNeverAnswersFailsByTheStallLimit)
{
    LoopbackHTTPServer silent([](QTcpSocket &, const LoopbackRequest &) {});
    KVHTTPRequest request = get(silent.url());
    request.method = "POST";
    request.body = "call";
    // Far below the 30 seconds that `run` waits, so it is the transfer's own limit that ends the
    // request.
    request.stallSeconds = 1;
    QElapsedTimer clock;
    clock.start();
    const KVHTTPReply reply = run(request, 30000);
    EXPECT_EQ(reply.outcome, Outcome::Failed);
    // Tells this failure from a refused or dropped connection, and from a cancel, which leaves the
    // flag unset.
    EXPECT_TRUE(reply.timedOut);
    EXPECT_FALSE(reply.error.isEmpty());
    // Rules out a request that failed at once for some other reason.
    EXPECT_GE(clock.elapsed(), 1000);
}

TEST_F(KVHTTPTransferTest, BytesSentCountTheBodyAsItGoesOut)
{
    LoopbackHTTPServer server([](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/plain", "ok"));
    });
    KVHTTPRequest request = get(server.url());
    request.method = "POST";
    // 3 MiB, too much to go out in a single write, so the count has to add up over several.
    request.body = QByteArray(3 * 1024 * 1024, 'b');
    KVHTTPTransfer transfer;
    QObject context;
    std::optional<KVHTTPReply> reply;
    EXPECT_EQ(transfer.bytesSent(), 0);
    ASSERT_TRUE(transfer.start(request, &context, [&](const KVHTTPReply &r) { reply = r; }));
    ASSERT_TRUE(waitLoopUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->outcome, Outcome::Completed);
    // Equal to the body alone, so the header bytes are not counted, and the number can still be
    // read after the transfer has ended.
    EXPECT_EQ(transfer.bytesSent(), request.body.size());
}

// A server that reads slowly, as a slow network would: the kernel takes the whole body of a
// few megabytes into its buffers long before the server has read it. A transfer cancelled then
// must not let the rest go on to the server: it would read a whole request, and carry it out.
TEST_F(KVHTTPTransferTest, ACancelledUploadNeverReachesTheServerWhole)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so the port is 0 and `bind` lets the system choose a free one; `getsockname` then
    // writes the chosen port back into `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // 64 KiB every 20 ms until the client's end: the bytes read, and whether it ended in order.
    std::promise<std::pair<qint64, bool>> served;
    // On a thread of its own, because `accept`, `recv` and the pauses block, while the test's loop
    // has to keep turning for the reply.
    std::thread server([listener, &served] {
        const int connection = ::accept(listener, nullptr, nullptr);
        qint64 total = 0;
        bool orderly = false;
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                // `recv` gives 0 when the other side closed in order and a negative value on an
                // error such as a reset connection.
                orderly = got == 0;
                break;
            }
            total += got;
            // 3 MiB takes at least 48 reads of 64 KiB, so with these pauses the whole body needs
            // about a second or more. That leaves time to cancel while much of it is still unread.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(connection);
        served.set_value({total, orderly});
    });
    // The port is held in network byte order and has to be turned round before it is printed.
    KVHTTPRequest request = get("http://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)) + "/upload");
    request.method = "POST";
    request.body = QByteArray(3 * 1024 * 1024, 'b');
    KVHTTPTransfer transfer;
    QObject context;
    std::optional<KVHTTPReply> reply;
    ASSERT_TRUE(transfer.start(request, &context, [&](const KVHTTPReply &r) { reply = r; }));
    // Cancelled once the kernel has taken the whole body, or after 2 s, whichever comes first.
    waitLoopUntil([&] { return transfer.bytesSent() == request.body.size(); }, 2000);
    // The outcome of the wait is not checked: the cancel has to work just as well when part of the
    // body is still on the client's side.
    transfer.cancel();
    ASSERT_TRUE(waitLoopUntil([&] { return reply.has_value(); }, 5000));
    EXPECT_EQ(reply->outcome, Outcome::Cancelled);
    auto result = served.get_future();
    // The server reports once its connection has ended, so a result here also means that `join`
    // will not wait long.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    server.join();
    ::close(listener);
    const auto [total, orderly] = result.get();
    EXPECT_GT(total, 0) << "nothing reached the server";
    EXPECT_LT(total, request.body.size()) << "the server read the whole request";
    // After an orderly close the kernel goes on delivering what it has buffered, and the server
    // would get all 3 MiB. A reset throws those bytes away, which is why the way the connection
    // ended matters as much as the count.
    EXPECT_FALSE(orderly) << "the connection was closed in order, as for a request sent whole";
}

} // namespace
