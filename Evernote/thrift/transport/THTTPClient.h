#pragma once
// The byte transport of one call to the note service: the protocol writes the whole call into it
// (large byte values by reference, through TSharedWriteTransport, never copied), flush() sends
// it as one HTTP/1.1 POST through KVHTTPTransfer on a thread of the transport's own
// and returns at once, and the protocol then reads the reply out of it; the first read waits until
// the whole reply is in. One transport carries exactly one call: every call makes a new one.
//
// The request: POST to the URL with the body written, and the headers Content-Type and Accept
// "application/x-thrift" and User-Agent (kDefaultUserAgent unless one is given); libcurl writes
// Host and Content-Length, and no Expect. A redirect is followed only to the same origin, keeping
// the POST and its body (they may hold a password or a token); a redirect anywhere else fails.
// Every call has the connect and stall limits (setLimits, for tests) and a reply cap of the
// protocol's message limit.
//
// The reply: a status other than 200, a failed, refused, timed-out, too large or cancelled
// exchange is a TTransportException (THTTPStatusException for a status, carrying it, and
// THTTPTransferException for an exchange that got no reply, carrying why) thrown by
// the first read. Once the reply is in, the transport's message size is the reply's length, so a
// string or read that announces more than the reply holds fails as END_OF_FILE, never reading
// past the buffer.
//
// Waiting: on the main thread the first read waits through JXForegroundDrawing's waiter (the
// program's shows a progress dialog after a moment whose Cancel calls cancel()); on any other
// thread on a condition variable in slices of kSliceMs. With a document attached, each slice off
// the main thread posts KVEvernoteControllerDocumentProgress (object the document, "connection"
// this transport as std::shared_ptr<THTTPClient>, "progress" the fraction of the body sent, a
// float from 0 to 1), never once cancel() has returned and never after the exchange ended.
//
// Threads: write, flush and the reads on one thread; cancel() from any thread, at any time (after
// the exchange it does nothing). The transport must be owned by a std::shared_ptr (the protocol
// holds it so) for its progress to carry it. Destroying it cancels a running exchange and waits
// for its thread (kSliceMs at most).
#include "KVHTTPTransfer.h"
#include "TSharedWriteTransport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class JXFolivoDocument;

// The notification of an upload's progress.
inline constexpr const char *KVEvernoteControllerDocumentProgress = "KVEvernoteControllerDocumentProgress";

// An exchange that got a complete reply with a status other than 200.
class THTTPStatusException : public apache::thrift::transport::TTransportException {
public:
    THTTPStatusException(int status, const std::string &message)
        : TTransportException(TTransportException::UNKNOWN, message), m_status(status)
    {
    }
    int status() const { return m_status; }

private:
    int m_status;
};

// An exchange that got no reply: nothing answered, the name did not resolve, a limit passed.
// reason() is the network library's own words, for the user.
class THTTPTransferException : public apache::thrift::transport::TTransportException {
public:
    THTTPTransferException(TTransportExceptionType type, const std::string &message, QString reason)
        : TTransportException(type, message), m_reason(std::move(reason))
    {
    }
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

class THTTPClient : public apache::thrift::transport::TVirtualTransport<THTTPClient>,
                    public TSharedWriteTransport,
                    public std::enable_shared_from_this<THTTPClient> {
public:
    static constexpr const char *kDefaultUserAgent = "Cocoa/THTTPClient";
    static constexpr int kSliceMs = 100;

    // `userAgent` null: kDefaultUserAgent. `timeout` is kept and not used: the limits below hold.
    explicit THTTPClient(QUrl url, QString userAgent = QString(), int timeout = 0);
    ~THTTPClient() override;
    THTTPClient(const THTTPClient &) = delete;
    THTTPClient &operator=(const THTTPClient &) = delete;

    // Before flush().
    void setURL(const QUrl &url);
    // The document whose upload this call carries, or null; not owned: it must outlive the call.
    void setDocument(JXFolivoDocument *document);
    JXFolivoDocument *document() const { return m_document; }
    // Seconds to connect, and seconds of no byte moving before the exchange fails.
    void setLimits(long connectSeconds, long stallSeconds);

    bool isOpen() const override { return true; }
    void open() override { }
    void close() override { }

    // Appends to the request; nothing is sent.
    void write(const uint8_t *buffer, uint32_t length);
    // Appends the bytes without copying them: they are read as the request goes out.
    void writeShared(std::shared_ptr<const void> owner, const char *data, qint64 length) override;
    // Starts the exchange and returns. A second flush sends nothing.
    void flush() override;
    // Waits for the reply (the first time), then copies up to `length` bytes of it.
    uint32_t read(uint8_t *buffer, uint32_t length);
    // Exactly `length` bytes, or END_OF_FILE when the reply holds fewer.
    uint32_t readAll(uint8_t *buffer, uint32_t length);
    // Waits for the whole reply and answers its length; throws as the first read does. A reply
    // already in is answered at once.
    qint64 awaitReply();
    // Ends the exchange; the waiting read fails within kSliceMs. Any thread.
    void cancel();

    qint64 requestLength() const { return m_length; }
    // The fraction of the request body sent so far, 0 to 1.
    float progress() const;

private:
    void waitOnMainThread();
    void waitOffMainThread();
    void postProgress();
    bool replyIsIn() const;

    QUrl m_url;
    QString m_userAgent;
    int m_timeout;
    long m_connectSeconds = 30;
    long m_stallSeconds = 60;
    JXFolivoDocument *m_document = nullptr;
    // The request: the pieces written so far, each either bytes of its own (what write() gave,
    // joined) or a view of bytes kept alive by m_shared.
    QList<QByteArray> m_pieces;
    std::vector<std::shared_ptr<const void>> m_shared;
    qint64 m_length = 0;
    bool m_lastPieceIsOwn = false;
    bool m_flushed = false;

    std::thread m_worker;
    std::atomic<bool> m_cancelled{false};
    std::atomic<int64_t> m_sent{0};
    // Held while the cancel flag is read and a progress posted, and while cancel() sets it, so
    // that no progress follows a cancel that returned; recursive for an observer that cancels.
    std::recursive_mutex m_postLock;
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::optional<KVHTTPReply> m_reply; // under m_lock

    // The reply as read: set once by the first read's wait.
    bool m_replyChecked = false;
    QByteArray m_body;
    qint64 m_offset = 0;
};
