#pragma once
// The web-page import's fixture site (tests/data/web) on a loopback HTTP server that records
// every request. Besides the files it answers: setup.dmg and photo.JPG (bytes of their kind),
// data.bin as application/octet-stream, secret.html with 401 and a request for credentials,
// hang.html never (the connection stays open, unanswered). Anything else is a 404.
// The query of a request is ignored when its file is looked up (c.html?x=1 is c.html).
#include "support/FolivoTestPaths.h"
#include "support/LoopbackHTTPServer.h"

#include <QFile>

class FixtureWebSite {
public:
    FixtureWebSite()
        : m_server([this](QTcpSocket &socket, const LoopbackRequest &request) { answer(socket, request); })
    {
    }

    QString url(const char *path) const { return QString::fromUtf8(m_server.url(path)); }
    // How many requests asked for `path` (the query ignored).
    int requestsFor(const QByteArray &path) const
    {
        int count = 0;
        for (const LoopbackRequest &request : m_server.requests())
            count += request.target.split('?').value(0) == path ? 1 : 0;
        return count;
    }
    const LoopbackHTTPServer &server() const { return m_server; }

private:
    void answer(QTcpSocket &socket, const LoopbackRequest &request)
    {
        const QByteArray path = request.target.split('?').value(0);
        if (path == "/hang.html") {
            m_hanging.push_back(&socket);
            return;
        }
        if (path == "/secret.html") {
            const QByteArray body = "<html><p>secret text</p></html>";
            LoopbackHTTPServer::send(socket, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"fixture\"\r\n"
                                             "Content-Type: text/html\r\nContent-Length: "
                                                 + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            return;
        }
        if (path == "/data.bin") {
            LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "application/octet-stream",
                                                                       QByteArray(4096, '\x01')));
            return;
        }
        if (path == "/setup.dmg" || path == "/photo.JPG") {
            LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "application/octet-stream",
                                                                       QByteArray(64, '\x02')));
            return;
        }
        QFile file(FOLIVO_TEST_DATA + QStringLiteral("/web") + QString::fromUtf8(path));
        if (path.contains("..") || !file.open(QIODevice::ReadOnly)) {
            LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 404 Not Found", "text/html", "<p>none</p>"));
            return;
        }
        LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/html; charset=utf-8", file.readAll()));
    }

    LoopbackHTTPServer m_server;
    std::vector<QTcpSocket *> m_hanging;
};
