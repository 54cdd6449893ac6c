#pragma once
// An HTTPS server on 127.0.0.1 for tests of the network road's TLS rules: it answers TLS on a
// port of its own with a certificate for 127.0.0.1 and localhost, signed by a certificate
// authority made for this server alone (openssl, in a folder deleted with the server), and
// relays each connection, decrypted, to a LoopbackHTTPServer that records and answers the
// requests as it does for plain HTTP. A client trusts the server only when given caFile(): the
// system's authorities never signed it.
//
// Runs on the thread that made it; the test's event loop must run. isReady() is false when the
// certificates could not be made or the port not opened (the test should fail, not hang).
#include "LoopbackHTTPServer.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

class LoopbackHTTPSServer {
public:
    explicit LoopbackHTTPSServer(LoopbackHTTPServer::Answer answer) : m_plain(std::move(answer))
    {
        m_ready = m_folder.isValid() && makeCertificates() && listen();
    }

    bool isReady() const { return m_ready; }
    // The authority that signed the server's certificate, as PEM.
    QString caFile() const { return m_folder.filePath(QStringLiteral("authority.pem")); }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray url(const QByteArray &path = "/") const { return "https://127.0.0.1:" + QByteArray::number(port()) + path; }
    // The requests that arrived over TLS, as the server behind recorded them.
    const std::vector<LoopbackRequest> &requests() const { return m_plain.requests(); }

private:
    bool openssl(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_folder.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), arguments);
        return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    bool makeCertificates()
    {
        QFile config(m_folder.filePath(QStringLiteral("openssl.cnf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("[req]\ndistinguished_name = dn\nprompt = no\n"
                     "[dn]\nCN = Loopback test authority\n"
                     "[authority]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
                     "subjectKeyIdentifier = hash\n"
                     "[server]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage = serverAuth\nsubjectAltName = IP:127.0.0.1,DNS:localhost\n");
        config.close();
        const QStringList newKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                 QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-noenc")};
        if (!openssl(QStringList{"req", "-x509", "-config", "openssl.cnf", "-extensions", "authority", "-days", "2", "-keyout",
                                 "authority.key", "-out", "authority.pem"}
                     + newKey)
            || !openssl(QStringList{"req", "-new", "-config", "openssl.cnf", "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out",
                                    "server.csr"}
                        + newKey)
            || !openssl({"x509", "-req", "-in", "server.csr", "-CA", "authority.pem", "-CAkey", "authority.key", "-set_serial", "2",
                         "-days", "2", "-extfile", "openssl.cnf", "-extensions", "server", "-out", "server.pem"})
            // The key in the EC form of its own, which every TLS backend of Qt reads.
            || !openssl({"ec", "-in", "server.key", "-out", "server-ec.key"}))
            return false;
        QFile certificate(m_folder.filePath(QStringLiteral("server.pem")));
        QFile key(m_folder.filePath(QStringLiteral("server-ec.key")));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(certificate.readAll(), QSsl::Pem));
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        return !tls.localCertificate().isNull() && !tls.privateKey().isNull();
    }

    bool listen()
    {
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                relay(client);
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }

    // Bytes go through both ways as they come; whichever side ends, the other is ended once
    // what it still has to send is out.
    void relay(QTcpSocket *client)
    {
        auto *inner = new QTcpSocket(client);
        QObject::connect(client, &QTcpSocket::readyRead, inner, [client, inner] { inner->write(client->readAll()); });
        QObject::connect(inner, &QTcpSocket::readyRead, client, [client, inner] { client->write(inner->readAll()); });
        QObject::connect(inner, &QTcpSocket::disconnected, client, [client, inner] {
            client->write(inner->readAll());
            client->disconnectFromHost();
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, [client, inner] {
            inner->disconnectFromHost();
            client->deleteLater();
        });
        inner->connectToHost(QHostAddress::LocalHost, m_plain.port());
        // What the client sent before the inner connection was up waits in the socket's buffer.
        QObject::connect(inner, &QTcpSocket::connected, inner, [client, inner] { inner->write(client->readAll()); });
    }

    QTemporaryDir m_folder;
    LoopbackHTTPServer m_plain;
    QSslServer m_server;
    bool m_ready = false;
};
