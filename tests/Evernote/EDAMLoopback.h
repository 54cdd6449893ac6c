// What the tests of the note service's exchange share: the loopback note service (a Python process
// serving Thrift's own generated user store), a waiter that keeps this thread's events going while
// a call waits on the main thread, and a call stack over THTTPClient.
#pragma once

#include "EDAMUserStoreClient.h"
#include "JXForegroundDrawing.h"
#include "THTTPClient.h"

#include "support/FolivoTestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// Every call a loopback service kept in `folder` (its calls.jsonl), in the order served; none when
// it kept none.
inline QList<QJsonObject> edamLoggedCalls(const QString &folder)
{
    QList<QJsonObject> calls;
    QFile file(QDir(folder).filePath(QStringLiteral("calls.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            calls.append(QJsonDocument::fromJson(line).object());
    return calls;
}

// The operation names of `calls`, in order.
inline QStringList edamOperations(const QList<QJsonObject> &calls)
{
    QStringList operations;
    for (const QJsonObject &call : calls)
        operations.append(call.value(QStringLiteral("operation")).toString());
    return operations;
}

// The loopback service: started once, ended when the test ends it or its standard input closes.
// Thrift's own generated Python service, or with FOLIVO_EDAM_LOOPBACK=processors in the
// environment the same service served by our own processors (edam-loopback-server).
class EDAMLoopbackStore {
public:
    // `storeFolder`, when given, keeps every call and every note's body (see edam-loopback.py).
    explicit EDAMLoopbackStore(const QString &storeFolder = QString())
    {
        qputenv("no_proxy", "127.0.0.1,localhost");
        if (qgetenv("FOLIVO_EDAM_LOOPBACK") == "processors") {
            m_process.start(FolivoTestPaths::edamLoopbackServer(),
                            storeFolder.isEmpty() ? QStringList() : QStringList{storeFolder});
        } else {
            QStringList arguments{FolivoTestPaths::edamLoopback(), FolivoTestPaths::edamGeneratedPython()};
            if (!storeFolder.isEmpty())
                arguments.append(storeFolder);
            // The interpreter python3-thrift installs into, whatever python3 the PATH finds first.
            m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        }
        if (!m_process.waitForStarted(10000))
            return;
        QByteArray first;
        QElapsedTimer clock;
        clock.start();
        while (!first.contains('\n') && clock.elapsed() < 15000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
            first += m_process.readAllStandardOutput();
        }
        const qsizetype end = first.indexOf('\n');
        m_port = end > 0 ? first.left(end).trimmed().toUShort() : 0;
        m_pending = end > 0 ? first.mid(end + 1) : QByteArray();
    }
    ~EDAMLoopbackStore()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    bool started() const { return m_port != 0; }
    QUrl url(const QString &path = QStringLiteral("/edam/user")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    // The service's address, without an endpoint.
    QString service() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

    // The requests recorded since the last call, once `count` of them arrived (or 5 s passed).
    QList<QJsonObject> takeRequests(int count)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_pending.count('\n') < count && clock.elapsed() < 5000) {
            m_process.waitForReadyRead(50);
            m_pending += m_process.readAllStandardOutput();
        }
        QList<QJsonObject> requests;
        for (const QByteArray &line : m_pending.split('\n')) {
            if (!line.trimmed().isEmpty())
                requests.append(QJsonDocument::fromJson(line).object());
        }
        m_pending.clear();
        return requests;
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_pending;
};

// Waits by running this thread's events (a loopback server of the test's own answers meanwhile);
// with cancelAfterMs set, calls the cancel of every wait that lasts that long, as a user pressing
// Cancel on its dialog, noting when the first was cancelled. Each wait's text is kept.
class EDAMEventLoopWaiter : public JXForegroundDrawing::Waiter {
public:
    void wait(const QString &what, const std::function<bool()> &finished, const std::function<void()> &cancel) override
    {
        ++waits;
        whats.append(what);
        QElapsedTimer clock;
        clock.start();
        bool cancelled = false;
        while (!finished()) {
            if (cancelAfterMs && !cancelled && clock.elapsed() >= *cancelAfterMs) {
                cancelled = true;
                ++cancels;
                if (!cancelledAt) {
                    cancelledAt.emplace();
                    cancelledAt->start();
                }
                cancel();
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
    }

    std::optional<int> cancelAfterMs;
    std::optional<QElapsedTimer> cancelledAt;
    int waits = 0;
    int cancels = 0;
    QStringList whats;
};

// Installs `waiter` as the program's for the life of the scope.
struct EDAMInstalledWaiter {
    explicit EDAMInstalledWaiter(std::shared_ptr<JXForegroundDrawing::Waiter> waiter)
    {
        JXForegroundDrawing::setWaiter(std::move(waiter));
    }
    ~EDAMInstalledWaiter() { JXForegroundDrawing::setWaiter(nullptr); }
};

// One call's stack: a transport for `url`, a protocol over it without strict reading and writing,
// and a user-store client over that protocol.
struct EDAMCallStack {
    explicit EDAMCallStack(const QUrl &url) : transport(std::make_shared<THTTPClient>(url)), client(EDAMMakeProtocol(transport))
    {
    }
    std::shared_ptr<THTTPClient> transport;
    EDAMUserStoreClient client;
};

// Tests against one loopback service started for their whole suite; every test starts with no
// request pending.
class EDAMLoopbackSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_store = new EDAMLoopbackStore; }
    static void TearDownTestSuite()
    {
        delete s_store;
        s_store = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_store->started()) << s_store->errors().toStdString();
        s_store->takeRequests(0);
    }

    static inline EDAMLoopbackStore *s_store = nullptr;
};
