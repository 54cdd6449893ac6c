/*
 * Runs one HTTP request at a time on a worker thread with libcurl and hands the result to a
 * context object's thread through Qt's event queue. start() launches the worker, which calls
 * perform(); that sets up the handles, lets runSliced() drive them and turns the outcome into a
 * reply. The libcurl callbacks meet in one TransferState, which lives on perform()'s stack for as
 * long as the handles do. Owner, worker and queued calls share a reference-counted Shared block,
 * so a late delivery still finds its flags after the transfer object is gone. Cancelling only sets
 * a flag there, which the callbacks and the slice loop look at.
 */
#include "KVHTTPTransfer.h"

#include <QMetaObject>

#include <curl/curl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Called by start() and again by perform(), which can be used without start(). A second thread
// arriving during the first call waits in call_once until the library is ready.
void initialiseCurlOnce()
{
    // curl_global_init is not thread-safe: the first transfer of the process makes it, once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks of one perform() call share. The pointers are borrowed from its arguments and
// locals, and perform() fills the fields by position, so their order here must match the list
// there.
struct TransferState {
    const std::atomic<bool> *cancelled = nullptr;
    int64_t cap = 0;
    bool tooLarge = false;
    KVHTTPReply *reply = nullptr;
    const KVHTTPTransfer::Progress *progress = nullptr;
    // The received count last passed on, so that repeated callbacks without new bytes make no
    // further progress calls.
    curl_off_t reported = 0;
    std::atomic<int64_t> *sent = nullptr;
    long stallSeconds = 0;
    bool stalled = false;
};

// Appends a chunk to the reply as long as the total stays within the cap. Returning less than was
// offered is how a libcurl write callback stops the transfer, hence 0 for a cancel.
size_t writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *state = static_cast<TransferState *>(user);
    const size_t length = size * count;
    if (state->cancelled->load())
        return 0;
    // Checked before appending, so the body never grows past the cap: with a cap of 100 and 90
    // bytes held, 10 more are kept and 20 more are refused. The flag lets perform() tell this from
    // other write errors.
    if (int64_t(state->reply->body.size()) + int64_t(length) > state->cap) {
        state->tooLarge = true;
        return 0; // libcurl ends the transfer with a write error
    }
    state->reply->body.append(data, qsizetype(length));
    return length;
}

// Called by libcurl once for each header line, status lines included. Anything but the full length
// as the return value would end the transfer.
size_t readHeader(char *data, size_t size, size_t count, void *user)
{
    auto *state = static_cast<TransferState *>(user);
    const size_t length = size * count;
    const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new reply begins (after a redirect or a 100 Continue): only the last one counts.
        state->reply->statusLine = line;
        state->reply->contentType.clear();
        state->reply->body.clear();
    } else {
        const qsizetype colon = line.indexOf(':');
        // Header names have no fixed case, so "Content-Type" and "content-type" both match. A
        // colon at 0 means no name, and -1 no header at all, as with the blank line that closes
        // the headers.
        if (colon > 0 && line.left(colon).trimmed().compare("content-type", Qt::CaseInsensitive) == 0)
            state->reply->contentType = line.mid(colon + 1).trimmed();
    }
    return length;
}

// Publishes the upload count, stops a cancelled transfer by returning non-zero, and reports new
// download bytes. An unknown reply length reaches the progress function as 0.
int transferProgress(void *user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t uploaded)
{
    auto *state = static_cast<TransferState *>(user);
    if (state->sent)
        state->sent->store(int64_t(uploaded));
    if (state->cancelled->load())
        return 1;
    if (state->progress && *state->progress && received > 0 && received != state->reported) {
        state->reported = received;
        (*state->progress)(int64_t(received), int64_t(std::max<curl_off_t>(expected, 0)));
    }
    return 0;
}

// A body sent from its pieces: libcurl asks for the next bytes as it sends, and seeks back to the
// start when it sends the body again.
struct BodyCursor {
    const QList<QByteArray> *pieces = nullptr;
    const std::atomic<bool> *cancelled = nullptr;
    qsizetype piece = 0;
    qsizetype offset = 0; // within the piece

    // Turns a position in the whole body into a piece and an offset in it. With pieces of 3 and 5
    // bytes, position 4 skips the first and gives piece 1, offset 1; position 3 gives piece 1,
    // offset 0; position 8 gives piece 2, the end. Empty pieces at the position are stepped over
    // because the comparison is "at least".
    void seek(int64_t position)
    {
        piece = 0;
        offset = 0;
        while (piece < pieces->size() && position >= (*pieces)[piece].size()) {
            position -= (*pieces)[piece].size();
            ++piece;
        }
        offset = qsizetype(position);
    }
};

// A cancelled transfer's connection is reset, not closed in order. The kernel takes megabytes of
// a request body at once and goes on sending them after an orderly close: a request the user
// cancelled would still reach the server whole and be carried out (an upload stored). A reset
// drops what is still queued, so the server sees the request cut short.
int closeSocket(void *user, curl_socket_t socket)
{
    if (static_cast<const TransferState *>(user)->cancelled->load()) {
        // Lingering switched on with a time of 0 makes close() reset the connection, so it has to
        // be set before the close below.
        const linger reset{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    return ::close(socket);
}

// Fills libcurl's buffer across piece borders and leaves the cursor where the next call goes on.
// With pieces of 3 and 5 bytes and room for 4, it copies 3 and then 1, and stops at piece 1,
// offset 1. Once the pieces are used up it returns 0, which libcurl takes as the end of the body.
size_t readBody(char *buffer, size_t size, size_t count, void *user)
{
    auto *cursor = static_cast<BodyCursor *>(user);
    if (cursor->cancelled->load())
        return CURL_READFUNC_ABORT;
    size_t room = size * count;
    size_t filled = 0;
    while (room > 0 && cursor->piece < cursor->pieces->size()) {
        const QByteArray &piece = (*cursor->pieces)[cursor->piece];
        const size_t length = std::min(room, size_t(piece.size() - cursor->offset));
        std::memcpy(buffer + filled, piece.constData() + cursor->offset, length);
        filled += length;
        room -= length;
        cursor->offset += qsizetype(length);
        // Moving on as soon as a piece is used up also gets past an empty piece, for which nothing
        // was copied; otherwise the loop would stay on it for good.
        if (cursor->offset == piece.size()) {
            ++cursor->piece;
            cursor->offset = 0;
        }
    }
    return filled;
}

int seekBody(void *user, curl_off_t position, int origin)
{
    auto *cursor = static_cast<BodyCursor *>(user);
    if (origin != SEEK_SET || position < 0)
        return CURL_SEEKFUNC_CANTSEEK;
    cursor->seek(int64_t(position));
    return CURL_SEEKFUNC_OK;
}

// A line break inside a name or value would end the header early and begin another one, and a NUL
// would cut the C string handed to libcurl.
bool headerIsSafe(const QByteArray &text) { return !text.contains('\r') && !text.contains('\n') && !text.contains('\0'); }

int defaultPort(const QUrl &url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80; }

bool isRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// One request on the multi interface, waiting on the network in slices of kSliceMs with the
// cancel flag read between them: curl_easy_perform would only look at it from the progress
// callback, which libcurl calls about once a second while nothing moves.
// The stall limit is judged here too: libcurl's own low-speed check averages over several seconds,
// so a connection that went quiet after a few bytes would live on for seconds past the limit.
CURLcode runSliced(CURLM *multi, CURL *curl, TransferState &state)
{
    using Clock = std::chrono::steady_clock;
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    bool ended = false;
    // No real byte count is -1, so the first look after connecting always counts as movement and
    // starts the stall clock there.
    curl_off_t moved = -1;
    Clock::time_point lastMove = Clock::now();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (state.sent) {
            curl_off_t uploaded = 0;
            if (curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK)
                state.sent->store(int64_t(uploaded));
        }
        curl_off_t connected = 0, up = 0, down = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &down);
        // While no connection is up the clock is set anew each round, leaving that phase to the
        // connect timeout. Afterwards any change in bytes sent plus received resets it, so waiting
        // for a silent server's reply counts as a stall as well.
        if (connected == 0 || up + down != moved) {
            moved = connected == 0 ? -1 : up + down;
            lastMove = Clock::now();
        } else if (state.stallSeconds > 0 && Clock::now() - lastMove >= std::chrono::seconds(state.stallSeconds)) {
            state.stalled = true;
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        int queued = 0;
        // The transfer's own result comes only through this queue; curl_multi_perform reports just
        // the state of the multi handle.
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                result = message->data.result;
                ended = true;
            }
        }
        if (ended || running == 0 || state.cancelled->load())
            break;
        // Returns early when the socket has something to do, so the slice bounds the wait for a
        // cancel without slowing the transfer. The flag is read again right after, before another
        // round could send more bytes.
        curl_multi_poll(multi, nullptr, 0, KVHTTPTransfer::kSliceMs, nullptr);
        if (state.cancelled->load())
            break;
    }
    // Leaving the loop without a finished message and without an error means a cancel or a
    // transfer that vanished; it must not pass for success.
    if (!ended && result == CURLE_OK)
        result = CURLE_ABORTED_BY_CALLBACK;
    // Taking the handle out lets perform() add it again for the next redirect.
    curl_multi_remove_handle(multi, curl);
    return result;
}

} // namespace

KVHTTPTransfer::KVHTTPTransfer() = default;

// The cancel comes before the join, which would otherwise last as long as the transfer. A result
// already queued for the context is then marked as dropped, so its callback is not called once
// this object is gone.
KVHTTPTransfer::~KVHTTPTransfer()
{
    cancel();
    join();
    if (m_shared)
        m_shared->dropped = true;
    QObject::disconnect(m_contextWatch);
}

void KVHTTPTransfer::join()
{
    if (m_worker.joinable())
        m_worker.join();
}

// Returns false, with no callback to follow, when there is no context or a request is still
// running. Otherwise done is queued to the context, unless the context is destroyed, the next
// start() replaces this request or the transfer object goes first.
bool KVHTTPTransfer::start(const KVHTTPRequest &request, QObject *context, Done done, Progress progress)
{
    if (!context || isRunning())
        return false;
    // The earlier worker has finished its request but may still be posting its result. It must
    // also be joined because assigning to a joinable std::thread terminates the program.
    join();
    // A result of the previous request not yet delivered is not this one's.
    if (m_shared)
        m_shared->dropped = true;
    initialiseCurlOnce();
    // A fresh block for each request: the flags of the old one stay set for whatever is still
    // queued with it.
    m_shared = std::make_shared<Shared>();
    m_shared->context = context;
    QObject::disconnect(m_contextWatch);
    // Runs in the thread that destroys the context, and waits there if the worker is just posting
    // to it. From then on the worker finds null and posts nothing.
    m_contextWatch = QObject::connect(context, &QObject::destroyed, [shared = m_shared] {
        std::lock_guard lock(shared->contextLock);
        shared->context = nullptr;
    });
    // The request and both functions are held by the worker itself, so the caller's copies may go
    // as soon as start() returns.
    m_worker = std::thread([request, shared = m_shared, done = std::move(done), progress = std::move(progress)] {
        Progress toContext;
        if (progress)
            toContext = [shared, progress](int64_t received, int64_t expected) {
                std::lock_guard lock(shared->contextLock);
                if (shared->context)
                    QMetaObject::invokeMethod(
                        shared->context,
                        [shared, progress, received, expected] {
                            // Looked at again on delivery, since a cancel may come while the call
                            // sits in the queue. A cancel silences progress but not done, which
                            // still reports Cancelled.
                            if (!shared->dropped && !shared->cancelled.load())
                                progress(received, expected);
                        },
                        Qt::QueuedConnection);
            };
        KVHTTPReply reply = perform(request, shared->cancelled, toContext, &shared->sent);
        // A cancel that arrives after perform() has built its reply still wins, so the caller does
        // not get a completed reply after cancelling.
        if (shared->cancelled.load()) {
            reply = KVHTTPReply{};
            reply.outcome = KVHTTPReply::Outcome::Cancelled;
        }
        // Set before the result is posted, so that isRunning() is already false inside done and
        // the next request can be started from there.
        shared->finished.store(true);
        // Posted while the context cannot go away; Qt drops events posted to an object that is
        // then destroyed.
        std::lock_guard lock(shared->contextLock);
        if (shared->context)
            QMetaObject::invokeMethod(
                shared->context,
                [shared, done, reply] {
                    if (!shared->dropped)
                        done(reply);
                },
                Qt::QueuedConnection);
    });
    return true;
}

void KVHTTPTransfer::cancel()
{
    if (m_shared)
        m_shared->cancelled.store(true);
}

bool KVHTTPTransfer::isRunning() const { return m_shared && !m_shared->finished.load(); }

// Compares scheme, host and port, filling in the scheme's default for a missing port: https
// without a port equals https with 443, while http and https on the same host differ.
bool KVHTTPTransfer::isSameOrigin(const QUrl &from, const QUrl &to)
{
    return to.isValid() && from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0
           && from.host().compare(to.host(), Qt::CaseInsensitive) == 0
           && from.port(defaultPort(from)) == to.port(defaultPort(to));
}

// Keeps the last count after the transfer has ended, and is 0 before the first start().
int64_t KVHTTPTransfer::bytesSent() const { return m_shared ? m_shared->sent.load() : 0; }

// Does the whole request on the calling thread and returns when it is over. The request and the
// flag must outlive the call, since libcurl and the callbacks read them in place.
KVHTTPReply KVHTTPTransfer::perform(const KVHTTPRequest &request, const std::atomic<bool> &cancelled, const Progress &onProgress,
                                    std::atomic<int64_t> *sent)
{
    initialiseCurlOnce();
    KVHTTPReply reply;
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        reply.error = QStringLiteral("Only http and https addresses can be requested: %1").arg(request.url.toString());
        return reply;
    }
    if (sent)
        sent->store(0);
    CURL *curl = curl_easy_init();
    CURLM *multi = curl_multi_init();
    // Both clean-up functions accept null, so it does not matter which of the two handles failed.
    if (!curl || !multi) {
        curl_easy_cleanup(curl);
        curl_multi_cleanup(multi);
        reply.error = QStringLiteral("The network library could not be started.");
        return reply;
    }
    TransferState state{&cancelled, request.maxReplyBytes, false, &reply, &onProgress, 0, sent, request.stallSeconds};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toEncoded();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps libcurl from using signals for its timeouts, which would not go with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Stops a redirect that libcurl follows itself from leading an https request down to http.
    const bool httpsOnly = request.redirectsKeepHttps && scheme == QLatin1String("https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, httpsOnly ? "https" : "http,https");
    // Redirects kept to the origin are followed here, one by one, so that each target is judged
    // before anything is sent to it.
    const bool followsItself = request.followRedirects && request.redirectsSameOrigin;
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects && !followsItself ? 1L : 0L);
    // A POST stays a POST after a 301, 302 or 303: the body is what the server asked for.
    curl_easy_setopt(curl, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray authorities = request.certificateAuthorityFile.toLocal8Bit();
    if (!authorities.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, authorities.constData());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // A time of 0 turns this check off, and runSliced() skips its own one for 0 as well.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.stallSeconds);
    // Ends a reply whose announced length is over the cap; writeBody() catches one that announces
    // none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxReplyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, transferProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &state);

    const bool sendsBody = request.method != "GET";
    BodyCursor body{&request.bodyPieces, &cancelled};
    if (!sendsBody) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The pieces take precedence over the single body when both are set. The single body is
        // not copied by CURLOPT_POSTFIELDS, so it has to stay in place until the transfer is over.
        if (request.bodyPieces.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        } else {
            // The total has to be known beforehand, because the body is announced with its length
            // and not sent in chunks.
            curl_off_t length = 0;
            for (const QByteArray &piece : request.bodyPieces)
                length += piece.size();
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, length);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
            curl_easy_setopt(curl, CURLOPT_READDATA, &body);
            curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, seekBody);
            curl_easy_setopt(curl, CURLOPT_SEEKDATA, &body);
            // Larger reads than libcurl's 64 KB default: fewer wake-ups for a body of megabytes.
            curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
        }
        // Replaces only the word in the request line; the body still travels by the POST set-up
        // above.
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }

    curl_slist *headers = nullptr;
    for (const auto &[name, value] : request.headers) {
        if (name.isEmpty() || !headerIsSafe(name) || !headerIsSafe(value))
            continue;
        // curl_slist_append copies the text, so the temporary may go at once. The list itself is
        // not copied by the handle and is freed only after the last request.
        headers = curl_slist_append(headers, QByteArray(name + ": " + value).constData());
    }
    // Servers that never answer "100 Continue" would hold a large body back for a second.
    if (sendsBody)
        headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    CURLcode result = CURLE_OK;
    long status = 0;
    QUrl target = request.url;
    QString refused;
    for (long redirects = 0;; ++redirects) {
        // Each request sends the whole body, a redirected one again from its start.
        body.seek(0);
        result = runSliced(multi, curl, state);
        status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char *location = nullptr;
        // Leaves the loop with the reply as it stands, unless this is a redirect to be followed
        // here. CURLINFO_REDIRECT_URL gives the target already resolved to an absolute address,
        // even where the server sent a relative one.
        if (!followsItself || result != CURLE_OK || cancelled.load() || !isRedirect(status)
            || curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            break;
        const QUrl next = QUrl::fromEncoded(QByteArray(location));
        // Compared with the address just requested. As each step keeps the origin, the whole chain
        // stays at the first one.
        if (!isSameOrigin(target, next)) {
            refused = QStringLiteral("Refused a redirect to another address: %1").arg(next.toString());
            break;
        }
        // The counter is the number of redirects already followed: with a limit of 5, counts 0 to
        // 4 go on and the sixth redirect is refused.
        if (redirects >= kMaxRedirects) {
            refused = QStringLiteral("Too many redirects, the last to %1").arg(next.toString());
            break;
        }
        target = next;
        const QByteArray nextUrl = target.toEncoded();
        // libcurl copies the address, so the local array may go at the end of this round. The
        // other options stay on the handle, and the next request repeats method, headers and body.
        curl_easy_setopt(curl, CURLOPT_URL, nextUrl.constData());
        if (sent)
            sent->store(0);
    }
    char *effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        reply.effectiveURL = QUrl::fromEncoded(QByteArray(effective));

    // The order matters: a cancelled or oversized transfer also shows up as a libcurl error, and a
    // refused redirect as a success, so each is sorted out before the plain test of the result.
    if (cancelled.load()) {
        reply = KVHTTPReply{};
        reply.outcome = KVHTTPReply::Outcome::Cancelled;
    } else if (state.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        reply.outcome = KVHTTPReply::Outcome::TooLarge;
        reply.body.clear();
        reply.error = QStringLiteral("The reply is larger than %1 bytes.").arg(request.maxReplyBytes);
    } else if (!refused.isEmpty()) {
        reply.outcome = KVHTTPReply::Outcome::Failed;
        reply.body.clear();
        reply.error = refused;
    } else if (result != CURLE_OK) {
        reply.outcome = KVHTTPReply::Outcome::Failed;
        reply.body.clear();
        // The buffer holds the more exact text but may be empty, in which case the general
        // sentence for the code is used.
        reply.error = state.stalled ? QStringLiteral("Nothing moved for %1 seconds.").arg(request.stallSeconds)
                                    : QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        reply.timedOut = result == CURLE_OPERATION_TIMEDOUT;
    } else {
        // Completed means that a whole reply came, whatever its status: a 404 ends here with
        // status 404 and its body.
        reply.outcome = KVHTTPReply::Outcome::Completed;
        reply.status = int(status);
    }
    // Without a completed reply, header data that had already arrived is removed, so it cannot be
    // taken for an answer.
    if (reply.outcome != KVHTTPReply::Outcome::Completed) {
        reply.status = 0;
        reply.statusLine.clear();
        reply.contentType.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // The multi handle keeps open connections, so closeSocket() may run in here; state and the
    // cancel flag must still exist at this point.
    curl_multi_cleanup(multi);
    return reply;
}
