#pragma once
// One HTTP or HTTPS request and its reply, run by libcurl on a worker thread of its own, its
// result handed to the main thread. The program's one road to the network: form submission,
// the update check and the web services build on it.
//
// Rules every transfer keeps, whatever the caller asks:
// - only http and https, for the first URL and for every redirect (a redirect to any other
//   scheme, file: and ftp: among them, fails the transfer); at most kMaxRedirects redirects,
//   followed only when the request says so, and only to the same origin when it says that;
// - TLS peers and host names are verified against the system's certificates;
// - the reply body is held in memory up to the request's cap: a reply that announces or
//   delivers more fails as TooLarge, and what arrived is dropped;
// - a transfer that connects to nothing within connectTimeoutSeconds, or that moves fewer than
//   one byte a second for stallSeconds, fails;
// - the transfer waits on the network in slices of at most kSliceMs and reads its cancel flag
//   between them (and at every piece of data), so a cancelled transfer ends within kSliceMs, and
//   its result says Cancelled; its connection is reset, so that what the kernel still holds of
//   the request never reaches the server.
//
// Results: `done` runs at most once per start(), on the thread of `context` (the main thread
// for widgets and documents), which must be the thread that made the transfer, through a queued
// call, never inside start(). It runs unless `context` or the transfer is destroyed first: then
// it does not run at all, so `done` may use whatever owns the transfer. The status is the final reply's (after
// redirects); a transfer that got a complete reply with any status is Completed, and judging
// the status is the caller's.
//
// Ownership: the transfer owns its worker thread; destroying a running transfer cancels it and
// waits for the worker to end (kSliceMs at most). A transfer runs one request at a time:
// start() while running answers false. Threads: start, cancel, isRunning and the destructor on
// the thread that made the transfer; the worker touches only state of its own.
//
// Bad input: a URL that is not http or https, or that does not parse, ends as Failed (reported
// through `done` like any other failure); a header name or value holding a line break is
// dropped rather than sent.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct KVHTTPRequest {
    QUrl url;
    // "GET" sends no body whatever `body` holds; any other method sends `body`.
    QByteArray method = "GET";
    // Sent as given, in order; a "Content-Length" here replaces the one libcurl would write.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When not empty, the body instead of `body`: these pieces one after another, read as they go
    // out and never joined, so a body of many megabytes is sent without a copy of its own. A piece
    // may be a QByteArray::fromRawData view of bytes the caller keeps alive and unchanged until
    // the transfer has ended.
    QList<QByteArray> bodyPieces;
    bool followRedirects = true;
    // A request to an https address follows redirects to https addresses only (a redirect to
    // http fails the transfer): what it fetches is then never open to tampering on the way.
    bool redirectsKeepHttps = false;
    // A request that carries a secret (a password, a token) follows a redirect only to its own
    // origin (scheme, host and port), sending the same method and body again; a redirect
    // anywhere else fails the transfer with an error that names the address, and nothing is
    // sent there.
    bool redirectsSameOrigin = false;
    // A PEM file of the certificate authorities to trust instead of the system's, for a server
    // of the caller's own (a test's); peers are verified either way. Empty, as the program
    // always leaves it: the system's.
    QString certificateAuthorityFile;
    // Bytes of reply body kept at most.
    int64_t maxReplyBytes = 16 * 1024 * 1024;
    long connectTimeoutSeconds = 30;
    long stallSeconds = 60;
};

struct KVHTTPReply {
    enum class Outcome { Completed, Failed, Cancelled, TooLarge };
    Outcome outcome = Outcome::Failed;
    // The final reply's status code and status line ("HTTP/1.1 404 Not Found", without the line
    // end); 0 and empty when no reply came.
    int status = 0;
    QByteArray statusLine;
    // The final reply's "Content-Type" as sent (parameters kept), empty when absent.
    QByteArray contentType;
    QByteArray body;
    // The URL the reply came from, after redirects.
    QUrl effectiveURL;
    // Why a transfer failed, for the user: libcurl's words; empty when Completed or Cancelled.
    QString error;
    // A failure by the connect or stall limit.
    bool timedOut = false;
};

class KVHTTPTransfer {
public:
    static constexpr long kMaxRedirects = 10;
    // The longest the transfer waits on the network before it reads its cancel flag again.
    static constexpr int kSliceMs = 100;

    KVHTTPTransfer();
    ~KVHTTPTransfer();
    KVHTTPTransfer(const KVHTTPTransfer &) = delete;
    KVHTTPTransfer &operator=(const KVHTTPTransfer &) = delete;

    using Done = std::function<void(const KVHTTPReply &reply)>;
    // The bytes of reply body received so far and the length the reply announced (0 when it
    // announced none).
    using Progress = std::function<void(int64_t received, int64_t expected)>;
    // Starts `request` on a worker thread; `done` runs later on `context`'s thread (see the
    // header comment). False, doing nothing, while a transfer runs or without context.
    // `progress`, when given, runs on `context`'s thread each time more of the body arrived,
    // always before `done` and under the same rules (never after the transfer or context went).
    bool start(const KVHTTPRequest &request, QObject *context, Done done, Progress progress = {});
    // Asks the running transfer to stop; its result is Cancelled unless it had already ended.
    void cancel();
    // From start() until the worker has ended (before or while `done` is queued).
    bool isRunning() const;
    // Whether a redirect from `from` to `to` stays at the same origin: the same scheme, host and
    // port (a port left out counting as the scheme's own).
    static bool isSameOrigin(const QUrl &from, const QUrl &to);
    // Bytes of the request body sent so far by the running or last transfer (counted again from
    // 0 when a redirect sends the body anew). Any thread.
    int64_t bytesSent() const;

    // The transfer itself, on the calling thread: what the worker runs. Reads `cancelled`
    // throughout. For tools and tests that have no event loop, and for callers that keep a thread
    // of their own. `progress` runs on the calling thread; `sent`, when given, holds the bytes of
    // the request body sent so far as they go out, for any thread to read.
    static KVHTTPReply perform(const KVHTTPRequest &request, const std::atomic<bool> &cancelled, const Progress &onProgress = {},
                               std::atomic<int64_t> *sent = nullptr);

private:
    void join();

    struct Shared {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
        std::atomic<int64_t> sent{0};
        // The context while it lives: cleared under the lock when it is destroyed, and the
        // result is posted to it under the same lock.
        std::mutex contextLock;
        QObject *context = nullptr;
        // Set by the transfer's destructor: a result already posted is then dropped.
        bool dropped = false;
    };
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
    QMetaObject::Connection m_contextWatch;
};
