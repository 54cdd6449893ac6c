// The loopback note service of the export's tests, served by our own user-store and note-store
// processors on one port, as the service host serves both: the same service as
// tests/support/edam-loopback.py, so that the export's suite runs unchanged against either.
//
//   edam-loopback-server [STORE_DIR]
//
// Prints the port on its first line, then one JSON line per request (method, path, HTTP version,
// headers in order, body length), written before the reply is sent. Ends when its standard input
// closes. With STORE_DIR, every call it serves is kept there as the Python service keeps it: one
// JSON line per call in calls.jsonl, written before the reply, and each note's resource body as
// note-N.bin beside it.
//
// libthrift's HTTP server does not route by path: one test processor reads each call's header and
// hands the call to the processor that serves its name (the two services share none) through
// libthrift's StoredMessageProtocol, which replays the header. The path still chooses what the
// Python service's path chooses: a refused version below "/refuse-version", a slow body read on
// shard "slow" (64 KiB every 50 ms), answers 2 s late on shard "sloth", replies with a scripted
// header below "/reply-name-NAME", "/reply-seqid-N" and "/reply-type-N", and 404 outside
// "/edam/user" and "/edam/note/<shard>".
// Users, tokens, notebooks and the scripted note titles are the Python service's (see there).
#include "EDAMBlankNoteStore.h"
#include "EDAMNoteStoreProcessor.h"
#include "EDAMProcessorServer.h"
#include "EDAMUserStoreProcessor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <thrift/processor/TMultiplexedProcessor.h>
#include <thrift/protocol/TProtocolDecorator.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TVirtualTransport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace {

using apache::thrift::TProcessor;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TTransport;

// The request being served on this connection's thread, and what the service scripted for its
// reply instead of the processor's answer.
struct EDAMLoopbackRequest {
    QString method;
    QString path;
    QString version;
    QJsonArray headers;
    qint64 length = 0;
    int status = 0; // 0: the processor's answer
    QByteArray body;
    bool close = false;
};
thread_local EDAMLoopbackRequest *t_request = nullptr;

QString requestPath() { return t_request ? t_request->path : QString(); }

void scriptReply(int status, const QByteArray &body, bool close = false)
{
    if (!t_request)
        return;
    t_request->status = status;
    t_request->body = body;
    t_request->close = close;
}

std::mutex g_printLock;

// The connection's socket, read at 64 KiB every 50 ms while the request is on the slow shard.
class EDAMPacedTransport : public apache::thrift::transport::TVirtualTransport<EDAMPacedTransport> {
public:
    EDAMPacedTransport(std::shared_ptr<TTransport> socket, std::shared_ptr<std::atomic<bool>> slow)
        : m_socket(std::move(socket)), m_slow(std::move(slow))
    {
    }
    uint32_t read(uint8_t *buffer, uint32_t length)
    {
        if (!m_slow->load())
            return m_socket->read(buffer, length);
        const uint32_t got = m_socket->read(buffer, std::min<uint32_t>(length, kWindow - m_window));
        m_window += got;
        if (m_window >= kWindow) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m_window = 0;
        }
        return got;
    }
    void write(const uint8_t *buffer, uint32_t length) { m_socket->write(buffer, length); }
    void flush() override { m_socket->flush(); }
    bool isOpen() const override { return m_socket->isOpen(); }
    bool peek() override { return m_socket->peek(); }
    void open() override { m_socket->open(); }
    void close() override { m_socket->close(); }
    const std::string getOrigin() const override { return m_socket->getOrigin(); }

private:
    static constexpr uint32_t kWindow = 64 * 1024;
    std::shared_ptr<TTransport> m_socket;
    std::shared_ptr<std::atomic<bool>> m_slow;
    uint32_t m_window = 0;
};

// The HTTP side of one connection, as its reading and as its writing (libthrift's servers make one
// of each over the socket, both used on the connection's thread): reading keeps the request's
// line and headers for the service and the request log; writing sends what the service scripted
// in place of the processor's answer.
class EDAMLoopbackHttpTransport : public EDAMHttpServerTransport {
public:
    EDAMLoopbackHttpTransport(std::shared_ptr<TTransport> paced, std::shared_ptr<std::atomic<bool>> slow)
        : EDAMHttpServerTransport(std::move(paced)), m_slow(std::move(slow))
    {
    }

    void flush() override
    {
        EDAMLoopbackRequest request = t_request ? *t_request : EDAMLoopbackRequest();
        QJsonObject record{{"method", request.method}, {"path", request.path}, {"version", request.version},
                           {"headers", request.headers}, {"length", request.length}};
        {
            std::lock_guard guard(g_printLock);
            std::cout << QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString() << std::endl;
        }
        const QString endpoint = request.path.mid(std::max<qsizetype>(request.path.indexOf("/edam/"), 0));
        const bool routed = request.path.contains("/edam/")
                            && (endpoint == "/edam/user" || (endpoint.startsWith("/edam/note/") && endpoint.size() > 11));
        if (!routed) {
            request.status = 404;
            request.body = "no such endpoint";
        }
        if (request.close) {
            writeBuffer_.resetBuffer();
            transport_->close();
        } else if (request.status) {
            writeBuffer_.resetBuffer();
            const std::string head = "HTTP/1.1 " + std::to_string(request.status) + (request.status == 200 ? " OK" : " Scripted")
                                     + "\r\nContent-Type: application/x-thrift\r\nContent-Length: "
                                     + std::to_string(request.body.size()) + "\r\n\r\n";
            transport_->write(reinterpret_cast<const uint8_t *>(head.data()), uint32_t(head.size()));
            transport_->write(reinterpret_cast<const uint8_t *>(request.body.constData()), uint32_t(request.body.size()));
            transport_->flush();
        } else {
            EDAMHttpServerTransport::flush();
        }
        if (t_request)
            *t_request = EDAMLoopbackRequest();
    }

protected:
    bool parseStatusLine(char *status) override
    {
        const QList<QByteArray> parts = QByteArray(status).split(' ');
        m_request = EDAMLoopbackRequest();
        m_request.method = QString::fromLatin1(parts.value(0));
        m_request.path = QString::fromLatin1(parts.value(1));
        m_request.version = QString::fromLatin1(parts.value(2));
        m_slow->store(m_request.path.contains("/edam/note/slow"));
        t_request = &m_request;
        return THttpServer::parseStatusLine(status);
    }
    void parseHeader(char *header) override
    {
        const QByteArray line(header);
        const qsizetype colon = line.indexOf(':');
        m_request.headers.append(QJsonArray{QString::fromLatin1(line.left(colon)), QString::fromLatin1(line.mid(colon + 1).trimmed())});
        if (line.left(colon).trimmed().toLower() == "content-length")
            m_request.length = line.mid(colon + 1).trimmed().toLongLong();
        THttpServer::parseHeader(header);
    }

private:
    std::shared_ptr<std::atomic<bool>> m_slow;
    EDAMLoopbackRequest m_request;
};

class EDAMLoopbackTransportFactory : public apache::thrift::transport::TTransportFactory {
public:
    std::shared_ptr<TTransport> getTransport(std::shared_ptr<TTransport> socket) override
    {
        auto slow = std::make_shared<std::atomic<bool>>(false);
        return std::make_shared<EDAMLoopbackHttpTransport>(std::make_shared<EDAMPacedTransport>(std::move(socket), slow), slow);
    }
};

// Writes every reply's header with the name, sequence id or type the path scripts
// ("name-NAME", "seqid-N", "type-N").
class EDAMScriptedHeader : public apache::thrift::protocol::TProtocolDecorator {
public:
    EDAMScriptedHeader(std::shared_ptr<TProtocol> protocol, QString script)
        : TProtocolDecorator(std::move(protocol)), m_script(std::move(script))
    {
    }
    uint32_t writeMessageBegin_virt(const std::string &name, const TMessageType type, const int32_t sequenceId) override
    {
        const QString what = m_script.section(u'-', 0, 0);
        const QString value = m_script.section(u'-', 1);
        return TProtocolDecorator::writeMessageBegin_virt(what == u"name" ? value.toStdString() : name,
                                                          what == u"type" ? TMessageType(value.toInt()) : type,
                                                          what == u"seqid" ? value.toInt() : sequenceId);
    }

private:
    QString m_script;
};

// One port for both services: the call goes to the processor that serves its name, its header
// replayed; a name neither serves goes to the last, which answers it as unknown.
class EDAMOnePortProcessor : public TProcessor {
public:
    explicit EDAMOnePortProcessor(std::vector<std::shared_ptr<EDAMServiceProcessor>> services) : m_services(std::move(services))
    {
    }
    bool process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out, void *connectionContext) override
    {
        std::string name;
        TMessageType type;
        int32_t sequenceId = 0;
        in->readMessageBegin(name, type, sequenceId);
        auto serving = m_services.back();
        for (const auto &service : m_services) {
            const std::vector<std::string> names = service->operationNames();
            if (std::find(names.begin(), names.end(), name) != names.end()) {
                serving = service;
                break;
            }
        }
        const QString path = requestPath();
        if (path.startsWith("/reply-") && path.contains("/edam/"))
            out = std::make_shared<EDAMScriptedHeader>(out, path.mid(7, path.indexOf("/edam/") - 7));
        return serving->process(std::make_shared<apache::thrift::protocol::StoredMessageProtocol>(in, name, type, sequenceId), out,
                                connectionContext);
    }

private:
    std::vector<std::shared_ptr<EDAMServiceProcessor>> m_services;
};

// What both services share: the store folder, the tokens given, the notes counted.
struct EDAMLoopbackAccount {
    QString storeDir;
    std::mutex lock;
    std::map<QString, QString> users; // token → user name
    int notes = 0;

    static inline const QString kToken = QStringLiteral("S=s7:U=2a:E=1");

    void logCall(const QString &operation, const QString &token, QJsonObject fields = {})
    {
        if (storeDir.isEmpty())
            return;
        QJsonObject record{{"path", requestPath()}, {"operation", operation}, {"token", token.isNull() ? QJsonValue() : QJsonValue(token)}};
        for (auto field = fields.begin(); field != fields.end(); ++field)
            record.insert(field.key(), field.value());
        std::lock_guard guard(lock);
        QFile log(QDir(storeDir).filePath("calls.jsonl"));
        if (log.open(QIODevice::Append))
            log.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + "\n");
    }
    // The user a token was given to; any other token is refused as the service refuses it.
    QString userOf(const QString &token)
    {
        std::lock_guard guard(lock);
        if (token == kToken)
            return QStringLiteral("alice");
        const auto user = users.find(token);
        if (user == users.end() || user->second == "lapsing") {
            EDAMUserException refused;
            refused.setErrorCode(9);
            refused.setParameter(QStringLiteral("authenticationToken"));
            throw refused;
        }
        return user->second;
    }
};

QJsonValue orNull(const std::optional<QString> &text) { return text ? QJsonValue(*text) : QJsonValue(); }

class EDAMLoopbackUserStore : public EDAMUserStore {
public:
    explicit EDAMLoopbackUserStore(EDAMLoopbackAccount &account) : m_account(account) { }

    bool checkVersion(const QString &clientName, int16_t major, int16_t minor) override
    {
        m_account.logCall("checkVersion", QString(), {{"clientName", clientName}, {"major", major}, {"minor", minor}});
        if (requestPath().startsWith("/refuse-version"))
            return false;
        return clientName == "Folivo" && major == 1 && minor >= 15;
    }
    std::shared_ptr<EDAMAuthenticationResult> authenticate(const QString &username, const QString &password,
                                                           const QString &consumerKey, const QString &) override
    {
        m_account.logCall("authenticate", QString(), {{"username", username}, {"consumerKey", consumerKey}});
        static const std::map<QString, QString> shards{{"alice", "s7"}, {"slow", "slow"},   {"nodefault", "nd"},
                                                       {"odd", "a/b?c"}, {"sloth", "sloth"}, {"lapsing", "lapse"}};
        if (username == "nobody")
            return nullptr;
        if (username == "closed")
            throw std::runtime_error("the store is closed");
        if (username == "busy") {
            EDAMSystemException busy;
            busy.setErrorCode(19);
            busy.setMessage(QStringLiteral("too many calls"));
            busy.setRateLimitDuration(30);
            throw busy;
        }
        if (username == "barred") {
            EDAMUserException barred;
            barred.setErrorCode(3);
            barred.setParameter(QStringLiteral("User.active"));
            throw barred;
        }
        const auto shard = shards.find(username);
        if (shard == shards.end() || password != "secret") {
            EDAMUserException refused;
            refused.setErrorCode(2);
            refused.setParameter(QStringLiteral("password"));
            throw refused;
        }
        const QString token = username == "alice" ? EDAMLoopbackAccount::kToken
                                                  : QStringLiteral("S=%1:U=%2:E=1").arg(shard->second, username);
        {
            std::lock_guard guard(m_account.lock);
            m_account.users[token] = username;
        }
        auto user = std::make_shared<EDAMUser>();
        user->setId(42);
        user->setUsername(username);
        user->setShardId(shard->second);
        auto result = std::make_shared<EDAMAuthenticationResult>();
        result->setCurrentTime(1700000000000);
        result->setAuthenticationToken(token);
        result->setExpiration(1700003600000);
        result->setUser(user);
        return result;
    }
    std::shared_ptr<EDAMAuthenticationResult> refreshAuthentication(const QString &token) override
    {
        if (m_account.userOf(token) != "alice")
            m_account.userOf(QString());
        auto result = std::make_shared<EDAMAuthenticationResult>();
        result->setAuthenticationToken(EDAMLoopbackAccount::kToken);
        return result;
    }
    std::shared_ptr<EDAMUser> getUser(const QString &token) override
    {
        if (m_account.userOf(token) != "alice")
            m_account.userOf(QString());
        auto user = std::make_shared<EDAMUser>();
        user->setId(42);
        user->setUsername(QStringLiteral("alice"));
        user->setShardId(QStringLiteral("s7"));
        return user;
    }
    std::shared_ptr<EDAMPublicUserInfo> getPublicUserInfo(const QString &username) override
    {
        if (username != "alice") {
            EDAMNotFoundException missing;
            missing.setIdentifier(QStringLiteral("username"));
            missing.setKey(username);
            throw missing;
        }
        auto info = std::make_shared<EDAMPublicUserInfo>();
        info->setUserId(42);
        info->setShardId(QStringLiteral("s7"));
        info->setUsername(username);
        return info;
    }

private:
    EDAMLoopbackAccount &m_account;
};

std::shared_ptr<EDAMNotebook> edamNotebook(const char *guid, const char *name)
{
    auto notebook = std::make_shared<EDAMNotebook>();
    notebook->setGuid(QString::fromLatin1(guid));
    notebook->setName(QString::fromLatin1(name));
    return notebook;
}

// The slow shard's late answer.
void answerLateOnSlothShard()
{
    if (requestPath().contains("/edam/note/sloth"))
        std::this_thread::sleep_for(std::chrono::seconds(2));
}

// The export's three operations over the account; the others answer blank.
class EDAMLoopbackNoteStore : public EDAMBlankNoteStore {
public:
    explicit EDAMLoopbackNoteStore(EDAMLoopbackAccount &account) : m_account(account) { }

    std::shared_ptr<EDAMNotebook> getDefaultNotebook(const QString &token) override
    {
        answerLateOnSlothShard();
        m_account.logCall("getDefaultNotebook", token);
        const QString user = m_account.userOf(token);
        if (user == "nodefault" || user == "sloth") {
            EDAMSystemException failure;
            failure.setErrorCode(1);
            failure.setMessage(QStringLiteral("no default notebook"));
            throw failure;
        }
        auto notebook = edamNotebook("nb-default", "Inbox");
        notebook->setDefaultNotebook(true);
        return notebook;
    }
    EDAMNotebookList listNotebooks(const QString &token) override
    {
        answerLateOnSlothShard();
        m_account.logCall("listNotebooks", token);
        m_account.userOf(token);
        return std::make_shared<QList<std::shared_ptr<EDAMNotebook>>>(QList<std::shared_ptr<EDAMNotebook>>{
            edamNotebook("nb-default", "Inbox"), edamNotebook("nb-work", "Work"), edamNotebook("nb-zeta", "Zeta")});
    }
    std::shared_ptr<EDAMNote> createNote(const QString &token, std::shared_ptr<EDAMNote> note) override
    {
        answerLateOnSlothShard();
        if (!note)
            note = std::make_shared<EDAMNote>();
        const std::optional<QString> title = note->title();
        QJsonObject fields{{"title", orNull(title)},
                           {"notebook", orNull(note->notebookGuid())},
                           {"content", orNull(note->content())},
                           {"sourceApplication", note->attributes() ? orNull(note->attributes()->sourceApplication()) : QJsonValue()},
                           {"resources", note->resources() ? int(note->resources()->size()) : 0}};
        int number = 0;
        if (note->resources() && !note->resources()->isEmpty()) {
            const std::shared_ptr<EDAMResource> resource = note->resources()->first();
            fields.insert("mime", orNull(resource->mime()));
            fields.insert("fileName", resource->attributes() ? orNull(resource->attributes()->fileName()) : QJsonValue());
            const std::shared_ptr<EDAMData> data = resource->data();
            if (data && data->body()) {
                {
                    std::lock_guard guard(m_account.lock);
                    number = ++m_account.notes;
                }
                const QString name = QStringLiteral("note-%1.bin").arg(number);
                if (!m_account.storeDir.isEmpty()) {
                    QFile body(QDir(m_account.storeDir).filePath(name));
                    if (body.open(QIODevice::WriteOnly))
                        body.write(data->body()->view().data(), data->body()->size());
                }
                fields.insert("body", name);
                fields.insert("bodyHash", data->bodyHash() ? QJsonValue(QString::fromLatin1(data->bodyHash()->toByteArray().toHex()))
                                                           : QJsonValue());
                fields.insert("sizeSet", data->sizeIsSet());
            }
        }
        m_account.logCall("createNote", token, fields);
        m_account.userOf(token);
        const QStringList words = title.value_or(QString()).split(' ');
        if (words.value(0) == "user-error") {
            EDAMUserException failure;
            failure.setErrorCode(words.value(1).toInt());
            if (words.size() > 2)
                failure.setParameter(words.value(2));
            throw failure;
        }
        if (title == "system-error") {
            EDAMSystemException failure;
            failure.setErrorCode(3);
            failure.setMessage(QStringLiteral("the shard is read-only"));
            throw failure;
        }
        if (title == "not-found") {
            EDAMNotFoundException failure;
            failure.setIdentifier(QStringLiteral("Note.notebookGuid"));
            if (note->notebookGuid())
                failure.setKey(*note->notebookGuid());
            throw failure;
        }
        if (title == "no-result")
            return nullptr;
        if (title == "garbage") {
            static const char garbage[] = "\x00\x00\x00\x05<html>this is no reply</html>";
            scriptReply(200, QByteArray(garbage, sizeof garbage - 1));
        }
        if (title == "http-500")
            scriptReply(500, "internal error");
        if (title == "close")
            scriptReply(0, {}, true);
        auto stored = std::make_shared<EDAMNote>();
        stored->setGuid(QStringLiteral("note-%1").arg(number));
        if (title)
            stored->setTitle(*title);
        if (note->notebookGuid())
            stored->setNotebookGuid(*note->notebookGuid());
        return stored;
    }

private:
    EDAMLoopbackAccount &m_account;
};

} // namespace

int main(int argc, char **argv)
{
    EDAMLoopbackAccount account;
    if (argc > 1)
        account.storeDir = QString::fromLocal8Bit(argv[1]);
    auto processor = std::make_shared<EDAMOnePortProcessor>(std::vector<std::shared_ptr<EDAMServiceProcessor>>{
        std::make_shared<EDAMUserStoreProcessor>(std::make_shared<EDAMLoopbackUserStore>(account)),
        std::make_shared<EDAMNoteStoreProcessor>(std::make_shared<EDAMLoopbackNoteStore>(account))});
    auto socket = std::make_shared<apache::thrift::transport::TServerSocket>("127.0.0.1", 0);
    apache::thrift::server::TThreadedServer server(
        processor, socket, std::make_shared<EDAMLoopbackTransportFactory>(),
        std::make_shared<apache::thrift::protocol::TBinaryProtocolFactoryT<TTransport>>(
            EDAMProcessorServer::kStringLimit, EDAMProcessorServer::kContainerLimit, false, false));
    std::thread serving([&server] { server.serve(); });
    for (int i = 0; i < 500 && socket->getPort() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::lock_guard guard(g_printLock);
        std::cout << socket->getPort() << std::endl;
    }
    // Ends with its standard input, so a test that dies takes it along.
    char ignored[256];
    while (std::fread(ignored, 1, sizeof ignored, stdin) > 0) {
    }
    server.stop();
    serving.join();
    return 0;
}
