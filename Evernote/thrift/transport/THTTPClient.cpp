/*
 * Carries one call as a single HTTP POST. write() and writeShared() collect the body in pieces,
 * flush() hands them to a worker thread, and the first read blocks in awaitReply() until that
 * thread has stored m_reply. awaitReply() then joins the worker, throws unless the exchange
 * completed with status 200, and moves the body to where read() and readAll() consume it. m_lock
 * guards m_reply between the threads, while m_postLock orders cancelling against progress posts.
 * The body must be complete before flush(), and flush() must come before any read.
 */
#include "THTTPClient.h"

#include "JXForegroundDrawing.h"
#include "KVNotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstring>

using apache::thrift::transport::TTransportException;

namespace {

bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

std::string utf8(const QString &text) { return text.toStdString(); }

} // namespace

THTTPClient::THTTPClient(QUrl url, QString userAgent, int timeout)
    : m_url(std::move(url)), m_userAgent(std::move(userAgent)), m_timeout(timeout)
{
}

THTTPClient::~THTTPClient()
{
    // The worker uses this object's members, so it must end before they are destroyed; a
    // std::thread destroyed while joinable would also terminate the program. Setting the flag
    // first keeps the join short.
    m_cancelled.store(true);
    if (m_worker.joinable())
        m_worker.join();
}

void THTTPClient::setURL(const QUrl &url) { m_url = url; }

void THTTPClient::setDocument(JXFolivoDocument *document) { m_document = document; }

void THTTPClient::setLimits(long connectSeconds, long stallSeconds)
{
    m_connectSeconds = connectSeconds;
    m_stallSeconds = stallSeconds;
}

void THTTPClient::write(const uint8_t *buffer, uint32_t length)
{
    if (length == 0)
        return;
    // Written bytes join the last piece unless that one is a view of shared bytes.
    if (!m_lastPieceIsOwn) {
        // Appending to a view made by fromRawData() would first copy all its bytes, so a new piece
        // starts after one. Writing 10 bytes, sharing 5000 and writing 4 gives three pieces and an
        // m_length of 5014.
        m_pieces.append(QByteArray());
        m_pieces.last().reserve(1024);
        m_lastPieceIsOwn = true;
    }
    m_pieces.last().append(reinterpret_cast<const char *>(buffer), qsizetype(length));
    m_length += length;
}

void THTTPClient::writeShared(std::shared_ptr<const void> owner, const char *data, qint64 length)
{
    if (length <= 0)
        return;
    m_pieces.append(QByteArray::fromRawData(data, qsizetype(length)));
    m_length += length;
    m_shared.push_back(std::move(owner));
    m_lastPieceIsOwn = false;
}

void THTTPClient::flush()
{
    if (m_flushed)
        return;
    m_flushed = true;
    KVHTTPRequest request;
    request.url = m_url;
    request.method = "POST";
    // One piece is the whole body; more are sent one after another, never joined.
    if (m_pieces.size() == 1)
        request.body = m_pieces.first();
    else
        request.bodyPieces = m_pieces;
    request.headers = {
        {"Content-Type", "application/x-thrift"},
        {"Accept", "application/x-thrift"},
        {"User-Agent", m_userAgent.isNull() ? QByteArray(kDefaultUserAgent) : m_userAgent.toUtf8()},
    };
    request.redirectsSameOrigin = true;
    request.maxReplyBytes = getConfiguration()->getMaxMessageSize();
    request.connectTimeoutSeconds = m_connectSeconds;
    request.stallSeconds = m_stallSeconds;
    // The lambda holds its own copy of the request, as the local one is gone once flush() returns.
    // The reply is stored before the notification, so a woken waiter finds it.
    m_worker = std::thread([this, request] {
        KVHTTPReply reply = KVHTTPTransfer::perform(request, m_cancelled, {}, &m_sent);
        {
            std::lock_guard guard(m_lock);
            m_reply = std::move(reply);
        }
        m_arrived.notify_all();
    });
}

bool THTTPClient::replyIsIn() const
{
    std::lock_guard guard(m_lock);
    return m_reply.has_value();
}

void THTTPClient::cancel()
{
    std::lock_guard posting(m_postLock);
    // An exchange that ended keeps its reply.
    if (!replyIsIn())
        m_cancelled.store(true);
}

float THTTPClient::progress() const
{
    // An empty body has no fraction to compute, so it counts as 0 before flush() and 1 after.
    // Otherwise 250 of 1000 bytes sent gives 0.25.
    if (m_length == 0)
        return m_flushed ? 1.0f : 0.0f;
    return std::clamp(float(double(m_sent.load()) / double(m_length)), 0.0f, 1.0f);
}

void THTTPClient::postProgress()
{
    // m_postLock is taken before replyIsIn() takes m_lock, the same order as in cancel();
    // reversing it in one place could deadlock. A cancel() on another thread waits here until the
    // post has returned.
    std::lock_guard posting(m_postLock);
    if (!m_document || m_cancelled.load() || replyIsIn())
        return;
    QVariantMap info;
    info.insert(QStringLiteral("connection"), QVariant::fromValue(weak_from_this().lock()));
    info.insert(QStringLiteral("progress"), QVariant::fromValue(progress()));
    KVNotificationCenter::defaultCenter().post(QString::fromLatin1(KVEvernoteControllerDocumentProgress), m_document, info);
}

void THTTPClient::waitOnMainThread()
{
    // The user waits for this exchange as for a drawing: through the program's waiter, which
    // keeps the events going and offers to cancel.
    JXForegroundDrawing::waiter()->wait(
        QStringLiteral("Waiting for Evernote"), [this] { return replyIsIn(); }, [this] { cancel(); });
    // A wait that ended early (the program quitting) ends the exchange.
    if (!replyIsIn())
        cancel();
}

void THTTPClient::waitOffMainThread()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock guard(m_lock);
    while (!m_reply) {
        const Clock::time_point sliceEnd = Clock::now() + std::chrono::milliseconds(kSliceMs);
        m_arrived.wait_until(guard, sliceEnd, [this] { return m_reply.has_value(); });
        if (m_reply)
            break;
        // m_lock must be free while posting: postProgress() takes it again through replyIsIn(),
        // and a std::mutex locked twice by one thread deadlocks. The worker can also store its
        // reply meanwhile. An exchange of about 250 ms gets posts near 100 and 200 ms.
        guard.unlock();
        postProgress();
        guard.lock();
    }
}

qint64 THTTPClient::awaitReply()
{
    if (m_replyChecked)
        return m_body.size();
    if (!m_flushed)
        throw TTransportException(TTransportException::NOT_OPEN, "Nothing was sent: the call was not flushed");
    if (onMainThread())
        waitOnMainThread();
    // Off the main thread, and after a main-thread wait ended early: the exchange ends within a
    // slice once cancelled.
    waitOffMainThread();
    if (m_worker.joinable())
        m_worker.join();
    // m_reply is moved from below and can be taken only once, so this flag sends later calls
    // straight to m_body.
    m_replyChecked = true;
    KVHTTPReply reply;
    {
        std::lock_guard guard(m_lock);
        reply = std::move(*m_reply);
    }
    const std::string address = utf8(m_url.toDisplayString());
    if (reply.outcome == KVHTTPReply::Outcome::Cancelled)
        throw TTransportException(TTransportException::INTERRUPTED, "The exchange with " + address + " was cancelled");
    if (reply.outcome == KVHTTPReply::Outcome::TooLarge)
        throw TTransportException(TTransportException::CORRUPTED_DATA, utf8(reply.error));
    if (reply.outcome != KVHTTPReply::Outcome::Completed)
        throw THTTPTransferException(reply.timedOut ? TTransportException::TIMED_OUT : TTransportException::NOT_OPEN,
                                     "The exchange with " + address + " failed: " + utf8(reply.error), reply.error);
    if (reply.status != 200)
        throw THTTPStatusException(reply.status, "The server at " + address + " answered " + reply.statusLine.toStdString());
    m_body = std::move(reply.body);
    m_offset = 0;
    // The reply bounds every read and every length the protocol is told of.
    resetConsumedMessageSize(m_body.size());
    return m_body.size();
}

uint32_t THTTPClient::read(uint8_t *buffer, uint32_t length)
{
    awaitReply();
    // With 8 bytes of a 10-byte reply consumed, a request for 5 yields 2 and the next one yields
    // 0.
    const auto count = uint32_t(std::min<qint64>(length, m_body.size() - m_offset));
    if (count > 0) {
        std::memcpy(buffer, m_body.constData() + m_offset, count);
        m_offset += count;
        countConsumedMessageBytes(long(count));
    }
    return count;
}

uint32_t THTTPClient::readAll(uint8_t *buffer, uint32_t length)
{
    awaitReply();
    // Checked before anything is copied, so a short reply leaves the buffer and m_offset
    // untouched; past this check one read() delivers the full length.
    if (qint64(length) > m_body.size() - m_offset)
        throw TTransportException(TTransportException::END_OF_FILE, "The reply ended before the message did");
    return read(buffer, length);
}
