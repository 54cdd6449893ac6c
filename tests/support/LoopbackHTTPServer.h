#pragma once
// A scripted HTTP server on 127.0.0.1 at a port the system picks, for tests of the network
// road: it reads each request (headers and a Content-Length body), records it, and hands the
// socket to the test's answer. Runs on the thread that made it; the test's event loop must run.
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <vector>

struct LoopbackRequest {
    QByteArray method;
    QByteArray target;  // the path and query as sent
    QByteArray version; // "HTTP/1.1"
    // The header lines as sent, byte for byte, each with its CRLF (the request line and the
    // blank line that ends the head left out).
    QByteArray rawHeaders;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &each : headers)
            if (each.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

class LoopbackHTTPServer {
public:
    using Answer = std::function<void(QTcpSocket &socket, const LoopbackRequest &request)>;

    explicit LoopbackHTTPServer(Answer answer) : m_answer(std::move(answer))
    {
        // A proxy set in the environment must not carry the test's requests off the machine
        // (the program, and folivo-shot started by a test, inherit this).
        qputenv("no_proxy", "127.0.0.1,localhost");
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    read(*socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QByteArray url(const QByteArray &path = "/") const { return "http://127.0.0.1:" + QByteArray::number(port()) + path; }
    const std::vector<LoopbackRequest> &requests() const { return m_requests; }

    // A complete reply with Content-Length and Connection: close.
    static QByteArray reply(const QByteArray &statusLine, const QByteArray &contentType, const QByteArray &body)
    {
        QByteArray text = statusLine + "\r\n";
        if (!contentType.isEmpty())
            text += "Content-Type: " + contentType + "\r\n";
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        return text;
    }
    static void send(QTcpSocket &socket, const QByteArray &text)
    {
        socket.write(text);
        socket.disconnectFromHost();
    }

private:
    void read(QTcpSocket &socket, QByteArray &buffer)
    {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        LoopbackRequest request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        request.version = first.value(2);
        const qsizetype headersStart = buffer.indexOf("\r\n") + 2;
        request.rawHeaders = headersStart < end + 2 ? buffer.mid(headersStart, end + 2 - headersStart) : QByteArray();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.clear();
        m_requests.push_back(request);
        m_answer(socket, request);
    }

    QTcpServer m_server;
    Answer m_answer;
    std::vector<LoopbackRequest> m_requests;
};

// Runs the event loop until `done` holds or `timeoutMs` passed; answers whether it held.
inline bool waitLoopUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
