// The transport of one note-service call: what goes on the wire, how every way an exchange can go
// wrong reaches the caller, the limits, the cancel, and the progress of a long upload.
#include "EDAMLoopback.h"
#include "EDAMNoteStoreClient.h"
#include "EDAMTestSupport.h"
#include "THTTPClient.h"

#include "NoteStore.h"

#include "JXFolivoDocument.h"
#include "KVNotificationCenter.h"

#include "support/LoopbackHTTPServer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransportException;

// The service's reply to checkVersion.
QByteArray edamVersionReply(bool accepted)
{
    // The message carries the call's own name, the T_REPLY type and sequence number 0, followed by
    // the result struct with `accepted` as its value, so a client can parse these bytes as the
    // answer to checkVersion.
    return edamTestMessage(
        "checkVersion", apache::thrift::protocol::T_REPLY, 0,
        [accepted](apache::thrift::protocol::TProtocol &p) { EDAMCheckVersion_result(EDAMAllFields{}, accepted).write(p); });
}

// How a call ended: "true"/"false", or the kind of failure and what it said.
std::string edamOutcome(const std::function<bool()> &call)
{
    // Exceptions of other kinds pass through. On a test's own thread that fails the test, but out
    // of a std::thread it would end the process, so a call run on such a thread must fail in one
    // of these ways.
    try {
        return call() ? "true" : "false";
    } catch (const THTTPStatusException &e) {
        return "status " + std::to_string(e.status()) + ": " + e.what();
    } catch (const TTransportException &e) {
        // The number is Thrift's own exception type, and the tests below match on it: 1 is
        // NOT_OPEN, 2 TIMED_OUT, 3 END_OF_FILE and 4 INTERRUPTED. A timeout therefore starts with
        // "transport 2:".
        return "transport " + std::to_string(int(e.getType())) + ": " + e.what();
    } catch (const TProtocolException &e) {
        return std::string("protocol: ") + e.what();
    } catch (const TApplicationException &e) {
        return std::string("application: ") + e.what();
    }
}

// GoogleTest builds the fixture anew for each test, so the count in `waits` starts over and a
// `cancelAfterMs` set in one test does not reach the next. Each test of this fixture puts an
// EDAMInstalledWaiter over the waiter on its stack before it makes a call.
class THTTPClientTest : public ::testing::Test {
protected:
    void SetUp() override { m_waiter = std::make_shared<EDAMEventLoopWaiter>(); }

    std::shared_ptr<EDAMEventLoopWaiter> m_waiter;
};

TEST_F(THTTPClientTest, TheCallIsOnePostWithExactlyTheServicesHeaders)
{
    EDAMInstalledWaiter installed(m_waiter);
    LoopbackHTTPServer server([](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket,
                                 LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "application/x-thrift", edamVersionReply(true)));
    });
    const QUrl url(QString::fromLatin1(server.url("/edam/user")));
    EDAMCallStack stack(url);
    EXPECT_TRUE(stack.client.checkVersion("Folivo", 1, 15));
    // Sending and then reading the whole reply takes one wait: the fields are parsed from bytes
    // already received, without going back to the event loop.
    EXPECT_EQ(m_waiter->waits, 1);

    // An ASSERT, since the next line indexes the list; a second request here would mean the call
    // was sent twice.
    ASSERT_EQ(server.requests().size(), 1u);
    const LoopbackRequest &sent = server.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/edam/user");
    EXPECT_EQ(sent.version, "HTTP/1.1");
    // The header block is compared as one string, so the order, the spelling and the absence of
    // further headers all count. A header that a network library adds by itself would fail here,
    // where a lookup by name would miss it.
    EXPECT_EQ(sent.rawHeaders.toStdString(), ("Host: 127.0.0.1:" + QByteArray::number(server.port())
                                              + "\r\n"
                                                "Content-Type: application/x-thrift\r\n"
                                                "Accept: application/x-thrift\r\n"
                                                "User-Agent: Cocoa/THTTPClient\r\n"
                                                "Content-Length: "
                                              + QByteArray::number(sent.body.size()) + "\r\n")
                                                 .toStdString());
    // The transport's own count of the request must equal the bytes that reached the server.
    EXPECT_EQ(sent.body.size(), stack.transport->requestLength());

    // A user agent of the caller's own replaces the default.
    auto named = std::make_shared<THTTPClient>(url, QStringLiteral("Folivo/2.0"));
    // Only the request matters here, so the answer is dropped. The call has a transport of its own
    // but goes to the same server, which is why it shows up as the second request.
    EDAMUserStoreClient(EDAMMakeProtocol(named)).checkVersion("Folivo", 1, 15);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].header("User-Agent"), "Folivo/2.0");
}

TEST_F(THTTPClientTest, ReadsAfterTheReplyNeverWaitAndStopAtItsEnd)
{
    EDAMInstalledWaiter installed(m_waiter);
    LoopbackHTTPServer server([](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "application/x-thrift", "abcdef"));
    });
    THTTPClient transport(QUrl(QString::fromLatin1(server.url())));
    // Plain bytes without a Thrift protocol over them, so the test sees the transport alone.
    transport.write(reinterpret_cast<const uint8_t *>("call"), 4);
    // Nothing goes before flush, and a read before it has nothing to wait for.
    EXPECT_THROW(transport.awaitReply(), TTransportException);
    EXPECT_TRUE(server.requests().empty());
    transport.flush();
    // A cancel once the reply is in does nothing: the reply is still read.
    ASSERT_TRUE(waitLoopUntil([&] { return !server.requests().empty(); }));
    // The condition is never met, so this just runs the event loop for 300 ms. The server having
    // seen the request does not mean its reply has reached the client, and a cancel before that
    // would end the call instead of doing nothing.
    waitLoopUntil([] { return false; }, 300);
    transport.cancel();
    uint8_t bytes[16] = {};
    EXPECT_EQ(transport.readAll(bytes, 4), 4u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(bytes), 4), "abcd");
    EXPECT_EQ(m_waiter->waits, 1);
    // Of the six bytes "abcdef" four are taken, so a read of up to 10 returns the 2 that are left
    // and does not wait for more.
    EXPECT_EQ(transport.read(bytes, 10), 2u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(bytes), 2), "ef");
    try {
        // Unlike read, readAll must deliver the full count, so at the end of the reply it throws
        // instead of returning 0.
        transport.readAll(bytes, 1);
        ADD_FAILURE() << "read past the reply";
    } catch (const TTransportException &e) {
        EXPECT_EQ(e.getType(), TTransportException::END_OF_FILE);
    }
    // The length of the whole reply, not of what is still unread: all 6 bytes are consumed by now,
    // and asking again neither waits nor fails.
    EXPECT_EQ(transport.awaitReply(), 6);
    // Only the first read waited; a second flush sends nothing.
    transport.flush();
    EXPECT_EQ(m_waiter->waits, 1);
    EXPECT_EQ(server.requests().size(), 1u);
}

// A server that hands each connection's bytes, as they accumulate, to `onData`.
class EDAMRawServer {
public:
    using OnData = std::function<void(QTcpSocket &socket, const QByteArray &received)>;
    // `onData` runs at every arrival, before a request is complete, which lets a handler break the
    // connection in the middle of an upload. It gets all the bytes received so far, not just the
    // new ones, so it may be called several times for one request.
    explicit EDAMRawServer(OnData onData) : m_onData(std::move(onData))
    {
        // Port 0 lets the system pick a free port, which url() and port() read back, so tests
        // running side by side do not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // One buffer for each connection, owned by the lambda below. The connection has
                // the socket as its context, so the buffer goes when the socket is deleted.
                auto received = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                    received->append(socket->readAll());
                    m_onData(*socket, *received);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/edam/user").arg(m_server.serverPort())); }
    quint16 port() const { return m_server.serverPort(); }

    // Whether `received` holds a whole request: its head and the body its Content-Length announces.
    static bool whole(const QByteArray &received)
    {
        // With a head that ends at index 100 and "Content-Length: 5", the request is whole at 100
        // + 4 + 5 = 109 bytes. The 15 is the length of "content-length:". The search runs on a
        // lower-case copy of the same length, so its index also fits the original. Without the
        // header the body counts as empty.
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const qsizetype at = received.toLower().indexOf("content-length:");
        const qsizetype length =
            at < 0 ? 0 : received.mid(at + 15, received.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        return received.size() >= end + 4 + length;
    }

private:
    QTcpServer m_server;
    OnData m_onData;
};

TEST_F(THTTPClientTest, EveryBrokenExchangeEndsInAClearTransportOrProtocolError)
{
    EDAMInstalledWaiter installed(m_waiter);
    const QByteArray reply = edamVersionReply(true);
    // The handler runs for each piece that arrives, so it holds the answer back until the request
    // is complete; an earlier answer could cut into the upload and blur which fault is being
    // tested.
    const auto answerWith = [](QByteArray text) {
        return [text](QTcpSocket &socket, const QByteArray &received) {
            if (EDAMRawServer::whole(received))
                LoopbackHTTPServer::send(socket, text);
        };
    };
    quint16 port = 0; // of the row's own server, for a redirect back to it under another name
    // The same 7 bytes appear twice with different results. Where more bytes were announced, the
    // HTTP exchange itself failed, which is a transport error of type 1. Where 7 is the full
    // length, the exchange is sound and the message is what cannot be parsed. A reply short of its
    // last 2 bytes gets past the message header and runs out inside the result, hence type 3.
    const struct {
        const char *fault;
        EDAMRawServer::OnData server;
        qsizetype bodySize;
        // Only the start is compared, because the rest holds the server's port, which changes from
        // run to run.
        std::string outcome; // the start of edamOutcome's text
    } cases[] = {
        {"an HTTP error page",
         answerWith(
             LoopbackHTTPServer::reply("HTTP/1.1 500 Internal Server Error", "text/html", "<html><body>down</body></html>")),
         0, "status 500: The server at http://127.0.0.1:"},
        {"a page that is no Thrift message",
         answerWith(LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/html", "<html><body>hello</body></html>")), 0,
         "protocol: "},
        {"garbage bytes", answerWith(LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "", QByteArray("\xff\xfe\x00\x13garbage", 11))),
         0, "protocol: "},
        {"a reply cut after 7 of the bytes it announced",
         answerWith("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(reply.size()) + "\r\nConnection: close\r\n\r\n"
                    + reply.left(7)),
         0, "transport 1: The exchange with http://127.0.0.1:"},
        {"a whole reply of 7 bytes", answerWith(LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "", reply.left(7))), 0,
         "protocol: "},
        {"a reply whose result stops short", answerWith(LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "", reply.chopped(2))), 0,
         "transport 3: "},
        {"a connection closed mid-upload",
         [](QTcpSocket &socket, const QByteArray &received) {
             // Acts on the first arrival that takes the total past 262,144 bytes, when nearly all
             // of the 16 MiB client name is still to come. abort() drops the connection at once,
             // without sending an answer.
             if (received.size() > 256 * 1024)
                 socket.abort();
         },
         16 * 1024 * 1024, "transport 1: The exchange with http://127.0.0.1:"},
        {"a redirect to another host",
         [&port](QTcpSocket &socket, const QByteArray &received) {
             if (EDAMRawServer::whole(received))
                 LoopbackHTTPServer::send(socket, "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://localhost:"
                                                      + QByteArray::number(port)
                                                      + "/edam/user\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
         },
         0, "transport 1: The exchange with http://127.0.0.1:"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.fault);
        EDAMRawServer server(each.server);
        // The redirect row's handler holds a reference to `port`, since the table is built before
        // its server exists. The port must be set before the call below.
        port = server.port();
        EDAMCallStack stack(server.url());
        // `bodySize` is the length of the client name, the one argument that can make the request
        // large; in most rows it is empty.
        const std::string outcome =
            edamOutcome([&] { return stack.client.checkVersion(QString(each.bodySize, QLatin1Char('x')), 1, 15); });
        // A fault seen only once the stall limit ran out would end as "transport 2:", which no
        // row expects: each is told by what the server did, not by waiting.
        EXPECT_EQ(outcome.substr(0, each.outcome.size()), each.outcome) << outcome;
        // Type 1 with the address would also fit a connection that merely broke, so this row has
        // to show the reason as well.
        if (std::string(each.fault) == "a redirect to another host")
            EXPECT_NE(outcome.find("Refused a redirect to another address: http://localhost:"), std::string::npos) << outcome;
    }
}

TEST_F(THTTPClientTest, ASameOriginRedirectIsFollowedWithThePost)
{
    EDAMInstalledWaiter installed(m_waiter);
    // The answer depends on the target alone: the first address redirects, any other gets the
    // reply. Many HTTP clients turn a POST into a GET after a 301, which the checks on the method
    // and the body below would catch.
    LoopbackHTTPServer server([](QTcpSocket &socket, const LoopbackRequest &request) {
        if (request.target == "/edam/user")
            LoopbackHTTPServer::send(socket, "HTTP/1.1 301 Moved Permanently\r\nLocation: /edam/user/v2\r\nContent-Length: 0\r\n"
                                             "Connection: close\r\n\r\n");
        else
            LoopbackHTTPServer::send(
                socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "application/x-thrift", edamVersionReply(true)));
    });
    EDAMCallStack stack(QUrl(QString::fromLatin1(server.url("/edam/user"))));
    EXPECT_TRUE(stack.client.checkVersion("Folivo", 1, 15));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].method, "POST");
    EXPECT_EQ(server.requests()[1].target, "/edam/user/v2");
    EXPECT_EQ(server.requests()[1].body, server.requests()[0].body);
    EXPECT_EQ(server.requests()[1].header("Content-Type"), "application/x-thrift");
}

TEST_F(THTTPClientTest, ALargeBodyGoesOutAsThriftWritesItAlsoWhenARedirectSendsItAgain)
{
    EDAMInstalledWaiter installed(m_waiter);
    // Three resources: a body sent by reference between the bytes written around it, one too
    // small for that, and one more by reference right after the first one's record.
    QByteArray large; // every piece of it different, so a piece sent twice or out of place shows
    // Each line holds its own offset: "PDF bytes 0" and its line end make 12 bytes, so the next
    // line is "PDF bytes 12". The loop stops with the first line that reaches 3 MiB.
    while (large.size() < 3 * 1024 * 1024)
        large += "PDF bytes " + QByteArray::number(large.size()) + '\n';
    const QByteArray small(1000, 's');
    const QByteArray second = large.left(200 * 1024 + 3);
    auto note = std::make_shared<EDAMNote>();
    note->setTitle(QStringLiteral("Large"));
    auto resources = std::make_shared<QList<std::shared_ptr<EDAMResource>>>();
    edam_oracle::Note oracleNote;
    oracleNote.__set_title("Large");
    std::vector<edam_oracle::Resource> oracleResources;
    // Every resource is built twice with equal fields, once from the client's types and once from
    // the oracle's. A field set on one side must be set on the other too, or the byte comparison
    // at the end fails.
    for (const QByteArray &body : {large, small, second}) {
        auto data = std::make_shared<EDAMData>();
        data->setBody(EDAMBytes(body.toStdString()));
        data->setBodyHash(EDAMBytes(QByteArray(16, 'h')));
        auto resource = std::make_shared<EDAMResource>();
        resource->setData(data);
        resource->setMime(QStringLiteral("application/pdf"));
        resources->append(resource);
        edam_oracle::Data oracleData;
        oracleData.__set_body(body.toStdString());
        oracleData.__set_bodyHash(std::string(16, 'h'));
        edam_oracle::Resource oracleResource;
        oracleResource.__set_data(oracleData);
        oracleResource.__set_mime("application/pdf");
        oracleResources.push_back(oracleResource);
    }
    note->setResources(resources);
    oracleNote.__set_resources(oracleResources);
    // The oracle's generated client writes the same call with the same token, which gives the
    // bytes the transport has to put on the wire.
    const QByteArray expected = edamCallBytes<edam_oracle::NoteStoreClient>(
        [&](edam_oracle::NoteStoreClient &c) { c.send_createNote("S=s7:U=2a", oracleNote); });

    LoopbackHTTPServer server([](QTcpSocket &socket, const LoopbackRequest &request) {
        // The second address answers with an error on purpose: only the requests matter, and the
        // status exception expected below shows that the redirect was followed to its end.
        if (request.target == "/edam/note/s7")
            LoopbackHTTPServer::send(socket, "HTTP/1.1 307 Temporary Redirect\r\nLocation: /edam/note/s7b\r\n"
                                             "Content-Length: 0\r\nConnection: close\r\n\r\n");
        else
            LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 500 Internal Server Error", "text/plain", "x"));
    });
    auto transport = std::make_shared<THTTPClient>(QUrl(QString::fromLatin1(server.url("/edam/note/s7"))));
    EDAMNoteStoreClient client(EDAMMakeProtocol(transport));
    // Just the sending half of the call, so that the test can look at the request's length before
    // it waits for the answer.
    client.send_createNote("S=s7:U=2a", note);
    EXPECT_EQ(transport->requestLength(), expected.size());
    EXPECT_THROW(transport->awaitReply(), THTTPStatusException);
    ASSERT_EQ(server.requests().size(), 2u);
    for (const LoopbackRequest &request : server.requests()) {
        SCOPED_TRACE(request.target.toStdString());
        EXPECT_EQ(request.header("Content-Length"), QByteArray::number(expected.size()));
        // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both bodies of over 3 MiB
        // when they differ.
        EXPECT_TRUE(request.body == expected) << "the body differs from Thrift's own bytes";
    }
}

TEST_F(THTTPClientTest, AServerThatAcceptsAndNeverAnswersFailsByTheStallLimit)
{
    EDAMInstalledWaiter installed(m_waiter);
    // The request is taken in and the connection stays open, so neither an answer nor a close can
    // end the call.
    LoopbackHTTPServer silent([](QTcpSocket &, const LoopbackRequest &) {});
    EDAMCallStack stack(QUrl(QString::fromLatin1(silent.url("/edam/user"))));
    // The second number is what this test rests on: with 1 the call times out, while the next test
    // sets it to 3600 so that it cannot.
    stack.transport->setLimits(5, 1);
    // Without the limit the call would wait for ever, until the suite's own time limit.
    const std::string outcome = edamOutcome([&] { return stack.client.checkVersion("Folivo", 1, 15); });
    EXPECT_EQ(outcome.substr(0, 12), "transport 2:") << outcome;
}

TEST_F(THTTPClientTest, ASignInCancelledThroughTheWaiterFailsAtTheCancel)
{
    m_waiter->cancelAfterMs = 300;
    EDAMInstalledWaiter installed(m_waiter);
    LoopbackHTTPServer silent([](QTcpSocket &, const LoopbackRequest &) {});
    EDAMCallStack stack(QUrl(QString::fromLatin1(silent.url("/edam/user"))));
    // The silent server holds the call past the suite's own time limit: only the cancel can
    // end it. How fast a cancel lands is the benchmark's business, not a test's.
    stack.transport->setLimits(5, 3600);
    const std::string outcome = edamOutcome([&] {
        // The result is ignored and the lambda returns true, so a sign-in that was not cancelled
        // would show up as the outcome "true".
        stack.client.authenticate("alice", "secret", "key", "shh");
        return true;
    });
    // Shows that the waiter did cancel, so the interrupted outcome below has its cause.
    ASSERT_TRUE(m_waiter->cancelledAt);
    EXPECT_EQ(outcome.substr(0, 12), "transport 4:") << outcome;
    // The request had already reached the server, so the cancel ended the wait for the answer, and
    // nothing was sent a second time.
    ASSERT_EQ(silent.requests().size(), 1u);
    // A cancel after the exchange ended does nothing.
    stack.transport->cancel();
}

// A server on a thread of its own that takes the request body slowly (`bytesPerSlice` every
// `sliceMs`, through a small receive buffer), then answers `reply` unless the client went.
class EDAMSlowSink {
public:
    // Works with plain sockets and its own thread, since the test that uses it blocks the main
    // thread while the upload runs and a Qt server there would get no events.
    EDAMSlowSink(int bytesPerSlice, int sliceMs, QByteArray reply)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set on the listener before listen(), so the accepted connection inherits it. With a
        // large buffer the kernel would swallow much of the upload at once, and the client could
        // report bytes as sent long before this side reads them.
        const int small = 64 * 1024;
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 1);
        // The address was bound with port 0, so the port the system chose has to be read back.
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, when the listener is ready. The lambda keeps its own copy of `reply`,
        // which serve() refers to for as long as the thread runs.
        m_thread = std::thread([this, bytesPerSlice, sliceMs, reply] { serve(bytesPerSlice, sliceMs, reply); });
    }
    ~EDAMSlowSink()
    {
        // The order matters: the flag lets serve() leave its loops, the join waits until it has,
        // and only then may the listener it polls be closed.
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/edam/note/s7").arg(m_port)); }

private:
    void serve(int bytesPerSlice, int sliceMs, const QByteArray &reply)
    {
        pollfd waiting{m_listener, POLLIN, 0};
        // Polls in steps of 50 ms instead of blocking in accept(), so that the destructor's join
        // returns even if no client ever connects.
        while (!m_stop && ::poll(&waiting, 1, 50) <= 0) { }
        if (m_stop)
            return;
        const int connection = ::accept(m_listener, nullptr, nullptr);
        QByteArray received;
        std::vector<char> piece(static_cast<size_t>(bytesPerSlice));
        // Stays -1 until the whole head has arrived, and the loop reads on for as long as the
        // total is unknown.
        qsizetype wanted = -1;
        while (!m_stop && (wanted < 0 || received.size() < wanted)) {
            // Does not block: with nothing to read it returns -1, and the loop sleeps and tries
            // again, looking at `m_stop` each time. A 0 means that the client closed the
            // connection, as after a cancel.
            const ssize_t got = ::recv(connection, piece.data(), piece.size(), MSG_DONTWAIT);
            if (got == 0)
                break;
            if (got > 0)
                received.append(piece.data(), got);
            if (wanted < 0 && received.contains("\r\n\r\n")) {
                const qsizetype at = received.toLower().indexOf("content-length:");
                // The full size of the request: the head, its 4 closing bytes and the announced
                // body, worked out once.
                wanted = received.indexOf("\r\n\r\n") + 4
                         + received.mid(at + 15, received.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
        }
        // Answers only a complete request. The test for `wanted` above 0 is needed because it is
        // still -1 if the client left before its head was complete, and any size is at least -1.
        if (!m_stop && received.size() >= wanted && wanted > 0) {
            // MSG_NOSIGNAL below makes a send to a client that has gone return an error instead of
            // raising SIGPIPE, which would end the test program.
            const QByteArray text = LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "application/x-thrift", reply);
            ::send(connection, text.constData(), size_t(text.size()), MSG_NOSIGNAL);
        }
        ::close(connection);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What the upload thread posted, with when.
struct EDAMProgressLog {
    // Guards the posts and the connection, which the observer writes while the upload runs.
    std::mutex lock;
    std::vector<std::pair<qint64, float>> posts; // milliseconds since the start, progress
    // Shared ownership keeps the client alive after the upload thread's own stack is gone.
    std::shared_ptr<THTTPClient> connection;
    QElapsedTimer clock;
};

TEST(THTTPClientThreadsTest, ALongUploadPostsItsProgressAndACancelEndsItAtOnce)
{
    JXFolivoDocument document;
    const QString body(10 * 1024 * 1024, QLatin1Char('n'));
    for (const bool cancelHalfway : {false, true}) {
        SCOPED_TRACE(cancelHalfway ? "cancelled halfway" : "to the end");
        // 20 MiB at no more than 256 KiB each 10 ms takes at least 80 slices, about 0.8 seconds,
        // long enough for several progress posts and for a cancel in the middle.
        EDAMSlowSink sink(256 * 1024, 10, edamVersionReply(true));
        EDAMProgressLog log;
        log.clock.start();
        std::atomic<qint64> cancelledAt{-1};
        // Filtered by the document, which the upload below sets on its transport; a post for
        // another object does not reach the log.
        KVObservation observation = KVNotificationCenter::defaultCenter().observe(
            QString::fromLatin1(KVEvernoteControllerDocumentProgress), &document, [&](const KVNotification &note) {
                const float progress = note.userInfo.value("progress").toFloat();
                std::lock_guard guard(log.lock);
                log.posts.emplace_back(log.clock.elapsed(), progress);
                log.connection = note.userInfo.value("connection").value<std::shared_ptr<THTTPClient>>();
                // The test for `cancelledAt` below 0 makes this happen once, at the first post of
                // at least one half. cancel() runs with the log's lock held, so it must not post
                // progress from within.
                if (cancelHalfway && progress >= 0.5f && cancelledAt < 0) {
                    // The observer keeps the connection to cancel it, as the export's sheet does.
                    log.connection->cancel();
                    // Taken after cancel() has returned, so the post that set it off, stamped
                    // above, is no later than this and passes the check at the end.
                    cancelledAt = log.clock.elapsed();
                }
            });
        std::string outcome;
        // No waiter is installed here and the main thread runs no event loop during the join, so
        // the posts have to reach the observer without its help.
        std::thread upload([&] {
            EDAMCallStack stack(sink.url());
            stack.transport->setDocument(&document);
            // The client name carries the 20 MB: two copies of the text.
            outcome = edamOutcome([&] { return stack.client.checkVersion(body + body, 1, 15); });
        });
        // The join comes first: after it `outcome` can be read without a lock and no more posts
        // can arrive, so the observer can be removed.
        upload.join();
        observation.reset();

        std::lock_guard guard(log.lock);
        ASSERT_GE(log.posts.size(), 3u);
        for (size_t i = 1; i < log.posts.size(); ++i)
            EXPECT_GE(log.posts[i].second, log.posts[i - 1].second);
        // At most 11 posts in any second.
        for (size_t i = 0; i + 11 < log.posts.size(); ++i)
            EXPECT_GE(log.posts[i + 11].first - log.posts[i].first, 1000);
        EXPECT_TRUE(log.connection);
        if (!cancelHalfway) {
            EXPECT_EQ(outcome, "true");
            // The last post may fall short of 1, so the check asks for the final tenth and not for
            // the exact end.
            EXPECT_GE(log.posts.back().second, 0.9f);
            EXPECT_LE(log.posts.back().second, 1.0f);
        } else {
            // Without a cancel the checks below would mean nothing, so a run that never reached
            // one half stops here.
            ASSERT_GE(cancelledAt, 0);
            // The upload ends at the cancel: not a byte more is posted as sent.
            EXPECT_EQ(outcome.substr(0, 12), "transport 4:") << outcome;
            EXPECT_LE(log.posts.back().first, cancelledAt.load()) << "progress after the cancel";
            EXPECT_LT(log.posts.back().second, 0.9f);
        }
    }
}

} // namespace
