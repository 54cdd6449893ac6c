/*
 * Runs a helper program that recognises the text of a page image, and turns its answer into
 * positioned lines. Each view owns a Link, which lives on a thread of its own with the local
 * server, the socket and the process; calls that touch these go there through kvInvokeOn. The
 * caller's thread runs recognize(): it writes the bitmap to a temporary file, queues a request and
 * sleeps until the link's thread stores a reply or reports the helper gone. The mutex guards the
 * connection state and the reply they share. The answer is XML, measured in twentieths of a point
 * from the top of the page.
 */
#include "KVPDFOCRView.h"

#include "KVHelperProcesses.h"
#include "KVLog.h"
#include "KVOCRLink.h"
#include "KVProcess.h"
#include "KVThreadHandoff.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QXmlStreamReader>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<qint64> ocrClientCounter{0};

// Builds a name such as "Folivo4242-3-760000000" from the process id, a running count and the
// seconds since the start of 2001. The count separates clients made within the same second, the
// seconds separate runs that get the same process id. The name serves as socket file name, helper
// argument and name for the page's temporary file.
QString makeOCRConnectionName()
{
    const qint64 n = ++ocrClientCounter;
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const qint64 seconds = reference.msecsTo(QDateTime::currentDateTimeUtc()) / 1000;
    return QString::asprintf("Folivo%d-%d-%d", int32_t(QCoreApplication::applicationPid()), int32_t(n), int32_t(seconds));
}

QCborArray ocrCborPair(double a, double b) { return QCborArray{a, b}; }

} // namespace

// The link's side that lives on its own thread: the server, the socket and the process. The
// worker reads and changes the shared state under `mutex` and waits on `changed`.
class KVPDFOCRView::Link : public QObject {
public:
    Link(QString helperPath, Limits limits) : m_helperPath(std::move(helperPath)), m_limits(limits) {}

    // Shared with the worker, under mutex.
    std::mutex mutex;
    // Signalled when connected, helperGone or reply changes. The waits also wake by themselves at
    // short intervals, because nothing signals a cancel or a passed deadline.
    std::condition_variable changed;
    bool connected = false;
    // Set when the process ends, when the socket closes or when recognize() gives up on the
    // helper. It stays set until forgetHelper(), so every recognition before that fails at once.
    bool helperGone = false;
    // Set before the process is started, so that start() acts once for each helper.
    bool launched = false;
    bool connectAwaited = false; // a recognition has waited for the helper to connect
    // 0 while no helper is known to run; connections are refused for as long as it is.
    qint64 pid = 0;
    // The id of the request under way, or -1 for none. A reply with another id is ignored.
    qint64 waitingId = -1;
    std::optional<QByteArray> reply;
    QString replyError; // the helper's word on a page it did not recognise
    // Renewed by every message from the helper, and compared with the silence limit in
    // recognize().
    std::chrono::steady_clock::time_point lastHeard;
    // Why the helper or its server cannot be used. While it is not empty, start() launches
    // nothing.
    QString failure;

    JXProgressExtensions *receiver = nullptr; // under mutex
    int32_t idNumber = 0;
    // The highest percent passed on for the current page; recognize() sets it back to 0.
    uint32_t lastProgress = 0;

    // Frame, bitmap, result and last error are used without the mutex, so one thread at a time may
    // set them, recognise and read the outcome.
    QRectF frame;
    QImage bitmap;
    QString dataFileName;
    std::optional<QList<KVPDFOCRLine>> result;
    QString lastError;
    QString name;
    QString serverPath;
    QThread thread;

    // ---- On the link's thread --------------------------------------------------------------
    void listen()
    {
        // Made here and not in the constructor: a QObject belongs to the thread that creates it,
        // and the server's signals must arrive on the link's thread.
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        const QString folder = kvRuntimeFolder();
        serverPath = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
        // A failure stored at this point, before any launch, keeps start() from starting a helper
        // that could not connect, and recognize() reports this text.
        if (serverPath.isEmpty() || !m_server->listen(serverPath)) {
            std::lock_guard lock(mutex);
            failure = QStringLiteral("The connection to the text recognition helper could not be opened.");
            return;
        }
        connect(m_server, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
    }

    void launch()
    {
        m_process = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Holds an OpenMP program to one thread, so that several helpers side by side do not each
        // spread over all the processors.
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        m_process->setProcessEnvironment(env);
        // Neither output stream is read here: errors go to this program's own error stream and
        // standard output is discarded, so the helper cannot stall on a full pipe.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus) { processEnded(code); });
        // A program that fails to start never emits finished, so -1 takes it through the same
        // clean-up. The other errors are left alone: after a crash, finished follows by itself and
        // would report the end twice.
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                processEnded(-1);
        });
        m_process->start(m_helperPath, {name, QStringLiteral("0")});
        // The pid is stored before control returns to the event loop. acceptConnections() runs on
        // this same thread, so it finds the pid in place when the helper connects.
        if (m_process->state() != QProcess::NotRunning && m_process->processId() > 0) {
            std::lock_guard lock(mutex);
            pid = m_process->processId();
            kvhelpers::registerHelper(pid);
        }
    }

    // Without a connected socket the message is dropped silently; a waiting recognize() then ends
    // through helperGone or its silence limit.
    void send(const QCborMap &message)
    {
        if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
            m_socket->write(kvocrlink::frame(message));
    }

    // Blocks the link's thread for up to two seconds. The wait itself delivers finished, so
    // processEnded() runs inside this call and takes the mutex: whoever asks for the kill must not
    // hold it.
    void killHelper()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }

    // Asks the helper to end, and ends it when it does not within a second.
    void shutDown()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            // The recognise call without a request is the signal to end. Id 0 cannot be mistaken
            // for a page, since the ids of real requests start at 1.
            send(QCborMap{{kvocrlink::kCall, kvocrlink::kDoRecognize}, {kvocrlink::kId, 0}});
            // The wait below keeps the event loop from running, so the bytes have to be pushed out
            // now.
            if (m_socket)
                m_socket->flush();
            if (!m_process->waitForFinished(1000))
                killHelper();
        }
        if (m_socket)
            m_socket->abort();
        if (m_server)
            m_server->close();
        delete m_process;
        // stop() and the destructor both come through here; the null pointer tells the second pass
        // that there is no process left to end.
        m_process = nullptr;
    }

    // Lets a new helper take the place of one that ended: the old process and socket go without
    // reporting to the new state, and the next start() launches again on the same server.
    void forgetHelper()
    {
        if (m_process) {
            // Disconnected before the kill, so processEnded() does not run for the old helper.
            // That is why this method unregisters the pid itself further down.
            m_process->disconnect(this);
            killHelper();
            delete m_process;
            m_process = nullptr;
        }
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        // Drops a half-received message of the old helper, which would otherwise be joined to the
        // first bytes of the new one.
        m_reader = kvocrlink::Reader();
        qint64 old = 0;
        {
            std::lock_guard lock(mutex);
            // If processEnded() has already run, the pid is 0 here and the helper is not
            // unregistered a second time.
            old = pid;
            pid = 0;
            connected = false;
            helperGone = false;
            launched = false;
            // Gives the new helper the full waiting time for its connection.
            connectAwaited = false;
            failure.clear();
            reply.reset();
            replyError.clear();
            waitingId = -1;
        }
        if (old > 0)
            kvhelpers::unregisterHelper(old);
    }

private:
    void acceptConnections()
    {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            qint64 expected = 0;
            {
                std::lock_guard lock(mutex);
                expected = pid;
            }
            // Only the helper we started may speak on the link, and only once.
            if (m_socket || expected <= 0 || !kvocrlink::peerIsTrusted(int(socket->socketDescriptor()), expected)) {
                kvLog(QStringLiteral("OCR: refused a connection that is not our helper's"));
                // A refused peer costs only its own socket; the server goes on listening, so the
                // real helper can still connect.
                socket->abort();
                socket->deleteLater();
                continue;
            }
            m_socket = socket;
            connect(socket, &QLocalSocket::readyRead, this, [this] { readMessages(); });
            connect(socket, &QLocalSocket::disconnected, this, [this] { linkLost(QStringLiteral("The text recognition helper closed its connection.")); });
        }
    }

    void readMessages()
    {
        // One read may bring part of a message or several at once, so the bytes pass through
        // m_reader and the loop takes out whatever is ready.
        m_reader.append(m_socket->readAll());
        while (auto message = m_reader.next())
            handle(*message);
        if (m_reader.failed()) {
            // Called before the abort so that this reason is the one kept: the abort may report a
            // closed connection, and linkLost() does not replace a failure that is already set.
            linkLost(QStringLiteral("The text recognition helper sent a message that could not be read."));
            m_socket->abort();
            killHelper();
        }
    }

    void handle(const QCborMap &message)
    {
        const QString call = message.value(kvocrlink::kCall).toString();
        // A missing id becomes -1, which the reply test below rejects even while no request is
        // waiting.
        const qint64 id = message.value(kvocrlink::kId).toInteger(-1);
        std::unique_lock lock(mutex);
        lastHeard = std::chrono::steady_clock::now();
        // The helper counts as connected once it has sent this message, not when its socket is
        // accepted.
        if (call == kvocrlink::kSetOCRAppDelegate) {
            connected = true;
            changed.notify_all();
            return;
        }
        if (call == kvocrlink::kUpdateProgressPercent || call == kvocrlink::kIsCanceled) {
            JXProgressExtensions *to = receiver;
            const int32_t slot = idNumber;
            bool report = false;
            const uint32_t percent = uint32_t(message.value(kvocrlink::kPercent).toInteger());
            // Only a rise is reported: 10, 10, 25 gives two reports, 10 and 25. An answer goes
            // back in each case.
            if (call == kvocrlink::kUpdateProgressPercent && percent > lastProgress) {
                lastProgress = percent;
                report = true;
            }
            // The receiver relays to the main thread: it is called without our lock held.
            lock.unlock();
            if (report && to)
                to->setProgress(float(percent), slot);
            // Progress messages get this answer too, so the helper learns of a cancel from either
            // call.
            const bool canceled = to && to->isCanceled();
            send(QCborMap{{kvocrlink::kId, id}, {kvocrlink::kReply, canceled}});
            return;
        }
        // A reply carries no call name and is matched by id alone. Once recognize() has given up,
        // waitingId is -1 and a late answer falls through here.
        if (call.isEmpty() && id == waitingId && waitingId >= 0) {
            // A reply without data is stored as an empty array, not as no value. The wait ends in
            // both cases, and replyError then tells a refused page from a result.
            reply = message.value(kvocrlink::kReply).toByteArray();
            replyError = message.value(kvocrlink::kError).toString();
            waitingId = -1;
            changed.notify_all();
        }
    }

    void linkLost(const QString &why)
    {
        std::lock_guard lock(mutex);
        // The first reason wins, as a single breakdown can be reported by the socket and by the
        // process one after the other.
        if (failure.isEmpty())
            failure = why;
        helperGone = true;
        changed.notify_all();
    }

    void processEnded(int code)
    {
        kvLog(QStringLiteral("task terminated: %1").arg(code));
        qint64 ended = 0;
        {
            std::lock_guard lock(mutex);
            ended = pid;
            // Cleared together with the other state, so connections are refused from now on and
            // the pid is unregistered only once.
            pid = 0;
            if (failure.isEmpty())
                failure = code == -1 ? QStringLiteral("The text recognition helper could not be started.")
                                     : QStringLiteral("The text recognition helper ended unexpectedly.");
            helperGone = true;
            changed.notify_all();
        }
        if (ended > 0)
            kvhelpers::unregisterHelper(ended);
    }

public:
    QString m_helperPath;
    Limits m_limits;

private:
    // These members are used on the link's thread alone and therefore need no lock.
    QLocalServer *m_server = nullptr;
    QLocalSocket *m_socket = nullptr;
    QProcess *m_process = nullptr;
    kvocrlink::Reader m_reader;
};

KVPDFOCRView::KVPDFOCRView(const QRectF &frame, const QString &helperPath, Limits limits)
{
    QString path = helperPath;
    // A program in /opt/app/bin looks for its helper at /opt/app/plugins/FolivoOCR.
    if (path.isEmpty())
        path = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../plugins/FolivoOCR"));
    m_link = std::make_unique<Link>(path, limits);
    m_link->frame = frame;
    m_link->name = makeOCRConnectionName();
    // The link moves to its thread before anything is invoked on it, so that listen() already runs
    // there and its children are created there.
    m_link->moveToThread(&m_link->thread);
    m_link->thread.setObjectName(QStringLiteral("OCR link"));
    m_link->thread.start();
    // Blocking, so the server is listening, or its failure is recorded, when the constructor
    // returns. Blocking calls like this one must not come from the link's own thread, which would
    // wait for itself.
    kvInvokeOn(m_link.get(), [link = m_link.get()] { link->listen(); }, Qt::BlockingQueuedConnection);
}

KVPDFOCRView::~KVPDFOCRView()
{
    // The helper has to end while the link's thread still runs, because its process and socket can
    // only be handled there.
    kvInvokeOn(m_link.get(), [link = m_link.get()] { link->shutDown(); }, Qt::BlockingQueuedConnection);
    // The children die with the link, which must happen on its own thread.
    kvInvokeOn(m_link.get(), [link = m_link.get()] {
        for (QObject *child : link->children())
            delete child;
        link->moveToThread(nullptr);
    }, Qt::BlockingQueuedConnection);
    // The thread must have ended before m_link goes: destroying a QThread that is still running
    // aborts the program.
    m_link->thread.quit();
    m_link->thread.wait();
    if (!m_link->dataFileName.isEmpty())
        QFile::remove(m_link->dataFileName);
}

void KVPDFOCRView::setIDNumber(int32_t idNumber)
{
    std::lock_guard lock(m_link->mutex);
    m_link->idNumber = idNumber;
}

void KVPDFOCRView::setFrame(const QRectF &frame) { m_link->frame = frame; }
QRectF KVPDFOCRView::frame() const { return m_link->frame; }
void KVPDFOCRView::setBitmap(const QImage &bitmap) { m_link->bitmap = bitmap; }

void KVPDFOCRView::setOCRPanelDoc(JXProgressExtensions *receiver)
{
    std::lock_guard lock(m_link->mutex);
    m_link->receiver = receiver;
}

QString KVPDFOCRView::connectionName() const { return m_link->name; }

qint64 KVPDFOCRView::helperPid() const
{
    std::lock_guard lock(m_link->mutex);
    return m_link->pid;
}

QString KVPDFOCRView::dataFileName() const
{
    std::lock_guard lock(m_link->mutex);
    return m_link->dataFileName;
}

// Holds a value only after recognize() has answered true; each new recognition clears it first.
std::optional<QList<KVPDFOCRLine>> KVPDFOCRView::collectStringsAndRects() const { return m_link->result; }
QString KVPDFOCRView::lastError() const { return m_link->lastError; }

// The last call on a view before its destruction: it closes the server too, and only the
// constructor opens one. The caller may wait about three seconds, one for the helper to end by
// itself and two for the kill.
void KVPDFOCRView::stop()
{
    kvInvokeOn(m_link.get(), [link = m_link.get()] { link->shutDown(); }, Qt::BlockingQueuedConnection);
}

bool KVPDFOCRView::helperEnded() const
{
    std::lock_guard lock(m_link->mutex);
    // A view whose server could not be opened was never launched and answers false, so a caller
    // does not try to replace a helper that never existed. A cancelled or silent recognition
    // answers true.
    return m_link->launched && m_link->helperGone;
}

void KVPDFOCRView::replaceHelper()
{
    // This has to finish before start(), which does nothing while launched or failure is still set
    // from the old helper.
    kvInvokeOn(m_link.get(), [link = m_link.get()] { link->forgetHelper(); }, Qt::BlockingQueuedConnection);
    start();
}

void KVPDFOCRView::start()
{
    Link &link = *m_link;
    {
        std::lock_guard lock(link.mutex);
        if (link.launched || !link.failure.isEmpty())
            return;
        // Tested and set under one lock, so two callers cannot both launch. The lock is released
        // before the blocking call because launch() takes the same mutex.
        link.launched = true;
    }
    kvInvokeOn(&link, [l = &link] { l->launch(); }, Qt::BlockingQueuedConnection);
}

// Recognises the current bitmap and blocks until there is an outcome, so it must not run on the
// link's thread. True means result is set; false leaves the reason in lastError. A page the helper
// merely refuses leaves it running for the next one, whereas a lost, silent or cancelled helper
// stays unusable until replaceHelper().
bool KVPDFOCRView::recognize()
{
    Link &link = *m_link;
    using clock = std::chrono::steady_clock;
    link.result.reset();
    link.lastError.clear();
    // Takes the mutex only when a page file is recorded. Two of the calls below are made with the
    // mutex held; they come before the file is created, and every way out of recognize() clears
    // the name, so they do not lock twice.
    auto fail = [&](const QString &why) {
        link.lastError = why;
        kvLog(QStringLiteral("failed on OCR recognize: %1").arg(why));
        if (!link.dataFileName.isEmpty()) {
            QFile::remove(link.dataFileName);
            std::lock_guard lock(link.mutex);
            link.dataFileName.clear();
        }
        return false;
    };
    auto canceled = [&] {
        std::lock_guard lock(link.mutex);
        return link.receiver && link.receiver->isCanceled();
    };
    auto killHelper = [&] { kvInvokeOn(&link, [l = &link] { l->killHelper(); }, Qt::BlockingQueuedConnection); };

    {
        std::lock_guard lock(link.mutex);
        link.lastProgress = 0;
        // Before a launch the only failure there can be is that of listen().
        if (!link.failure.isEmpty() && !link.launched)
            return fail(link.failure);
    }
    // Start the helper once (unless start() did) and wait, bounded, until it has connected back.
    // The bound counts from here: a helper started early had the page's making as extra time.
    start();
    bool waitForHelper = false;
    {
        std::lock_guard lock(link.mutex);
        // Only the first recognition with a helper waits for its connection. Later pages find
        // connected or connectAwaited set and go straight on.
        waitForHelper = !link.connected && !link.connectAwaited;
        link.connectAwaited = true;
    }
    if (waitForHelper) {
        const auto deadline = clock::now() + std::chrono::milliseconds(link.m_limits.connectTimeoutMs);
        std::unique_lock lock(link.mutex);
        while (!link.connected && !link.helperGone && clock::now() < deadline) {
            // A connection or the helper's end wakes this at once; otherwise it looks at the
            // cancel state and the deadline every 100 ms.
            link.changed.wait_for(lock, std::chrono::milliseconds(100));
            if (link.receiver && link.receiver->isCanceled())
                break;
        }
        if (!link.connected) {
            if (link.failure.isEmpty())
                link.failure = QStringLiteral("The text recognition helper did not answer in time.");
            // Marks the helper as ended even if its process still runs, so helperEnded() is true
            // and the caller can replace it.
            link.helperGone = true;
            // Released first: the kill makes the link's thread run processEnded(), which needs
            // this mutex while this thread waits for the kill.
            lock.unlock();
            killHelper();
            return fail(link.failure);
        }
    }
    {
        std::lock_guard lock(link.mutex);
        // Catches a helper that ended on an earlier page, or since it connected, before a page
        // file is written for nothing.
        if (link.helperGone)
            return fail(link.failure);
    }
    if (link.bitmap.isNull())
        return fail(QStringLiteral("There is no page image to recognise."));

    // The bitmap goes to the helper through a private file: only this user can read it.
    const QImage image = link.bitmap.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QString error;
    std::unique_ptr<QFile> file = kvCreateTemporaryFile(link.name, &error);
    if (!file)
        return fail(QStringLiteral("The page image could not be written: %1").arg(error));
    {
        std::lock_guard lock(link.mutex);
        // Recorded before the first byte is written, so that fail() removes the file if any later
        // step goes wrong.
        link.dataFileName = file->fileName();
    }
    // The size includes any padding at the end of a row, and the helper is told the row length. At
    // four bytes a pixel, 1000 by 500 pixels make 4000 * 500 = 2000000 bytes; the 64-bit product
    // keeps large pages from overflowing.
    const qint64 bytes = qint64(image.bytesPerLine()) * image.height();
    // The flush matters because the helper opens the file by name and must find every byte in it.
    if (file->write(reinterpret_cast<const char *>(image.constBits()), bytes) != bytes || !file->flush())
        return fail(QStringLiteral("The page image could not be written: %1").arg(file->errorString()));
    file->close();

    // Converts dots per metre to dots per inch: 11811 * 0.0254 is about 300, so a bitmap 2550
    // pixels wide measures 2550 * 72 / 300 = 612 points. Without a resolution, one pixel counts as
    // one point.
    const double dpiX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 72.0;
    const double dpiY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() * 0.0254 : 72.0;
    const QSizeF bitmapSize(image.width() * 72.0 / dpiX, image.height() * 72.0 / dpiY);
    const QRectF frame = link.frame;
    QCborMap request{
        {kvocrlink::kFrame, QCborArray{frame.x(), frame.y(), frame.width(), frame.height()}},
        {kvocrlink::kData, link.dataFileName},
        {kvocrlink::kBitmapSize, ocrCborPair(bitmapSize.width(), bitmapSize.height())},
        {kvocrlink::kPixelSize, ocrCborPair(image.width(), image.height())},
        {kvocrlink::kBytesPerRow, image.bytesPerLine()},
        {kvocrlink::kBitsPerPixel, image.depth()},
    };
    static std::atomic<qint64> requestIds{1};
    // The counter is shared by all views, so no two requests of this process have the same id.
    const qint64 id = requestIds++;
    {
        std::lock_guard lock(link.mutex);
        link.reply.reset();
        link.replyError.clear();
        // Set before the request is sent, so that even an immediate reply finds its id waiting.
        // Resetting lastHeard as well keeps the idle time since the previous page from counting as
        // silence.
        link.waitingId = id;
        link.lastHeard = clock::now();
    }
    const QCborMap call{{kvocrlink::kCall, kvocrlink::kDoRecognize}, {kvocrlink::kId, id}, {kvocrlink::kRequest, request}};
    // Queued, not blocking: send() runs later on the link's thread, so the lambda holds its own
    // copy of the message.
    kvInvokeOn(&link, [l = &link, call] { l->send(call); }, Qt::QueuedConnection);

    // Wait for the answer while the helper keeps talking; a silent helper is ended.
    std::optional<QByteArray> answer;
    QString refused;
    {
        std::unique_lock lock(link.mutex);
        while (!link.reply && !link.helperGone) {
            link.changed.wait_for(lock, std::chrono::milliseconds(50));
            // The receiver is asked with the mutex held here, so its isCanceled() must not call
            // methods of this view that lock, such as helperPid().
            if (link.receiver && link.receiver->isCanceled()) {
                link.failure = QStringLiteral("Text recognition was cancelled.");
                break;
            }
            // Measured from the last message and not from the request: a slow page may take any
            // time as long as the helper keeps reporting.
            if (clock::now() - link.lastHeard > std::chrono::milliseconds(link.m_limits.silenceTimeoutMs)) {
                link.failure = QStringLiteral("The text recognition helper stopped answering.");
                break;
            }
        }
        answer = link.reply;
        refused = link.replyError;
        // From here on a late answer to this request is ignored.
        link.waitingId = -1;
        if (!answer) {
            // The helper may still be busy with the abandoned page, so it is given up as a whole
            // and not reused for the next one.
            link.helperGone = true;
            if (link.failure.isEmpty())
                link.failure = QStringLiteral("The text recognition helper ended unexpectedly.");
        }
    }
    if (!answer) {
        killHelper();
        return fail(link.failure);
    }
    // The helper serves on: only this page is left.
    if (!refused.isEmpty())
        return fail(refused);
    // The page height in points is passed along because the helper measures downwards and the
    // lines are placed upwards. An empty answer is a success with no lines.
    link.result = collectStringsAndRectsFromData(*answer, bitmapSize.height());
    QFile::remove(link.dataFileName);
    std::lock_guard lock(link.mutex);
    link.dataFileName.clear();
    return true;
}

// Scales the helper's size and rounds it to a whole number: 240 / 14 * 0.97 is 16.63, so the font
// size becomes 17.
double KVPDFOCRView::fontSizeFromHelper(int fontSize)
{
    return std::round(fontSize / 14.0 * 0.97);
}

namespace {

// One child of a line in reading order: a word uses text, left and right, a space only width. The
// numbers are still the helper's twentieths of a point.
struct OCRLineChild {
    bool isWord = false;
    QString text;
    int left = 0;
    int right = 0;
    int width = 0;
};

int ocrIntAttribute(const QXmlStreamReader &xml, QLatin1StringView name)
{
    // A missing attribute or one that is not a number reads as 0.
    return xml.attributes().value(name).toInt();
}

// Expects the reader on the start tag of a line and leaves it on the matching end tag, so the
// caller never sees that end tag as a token of its own.
KVPDFOCRLine readOCRLine(QXmlStreamReader &xml, double bitmapHeight)
{
    const int t = ocrIntAttribute(xml, QLatin1StringView("t"));
    const int l = ocrIntAttribute(xml, QLatin1StringView("l"));
    const int b = ocrIntAttribute(xml, QLatin1StringView("b"));
    const int r = ocrIntAttribute(xml, QLatin1StringView("r"));
    const int size = ocrIntAttribute(xml, QLatin1StringView("fontSize"));
    const QStringView boldText = xml.attributes().value(QLatin1StringView("bold"));
    const bool bold = boldText == QLatin1StringView("true") || boldText == QLatin1StringView("1");

    QList<OCRLineChild> children;
    while (xml.readNextStartElement()) {
        OCRLineChild child;
        if (xml.name() == QLatin1StringView("wd")) {
            child.isWord = true;
            child.left = ocrIntAttribute(xml, QLatin1StringView("l"));
            child.right = ocrIntAttribute(xml, QLatin1StringView("r"));
            // Markup nested inside a word adds its text to the word; without this option the
            // reader would treat it as an error.
            child.text = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            children.append(child);
        } else if (xml.name() == QLatin1StringView("space")) {
            child.width = ocrIntAttribute(xml, QLatin1StringView("width"));
            // Moves to the end tag, so that the loop finds the next sibling and not something
            // inside this element.
            xml.skipCurrentElement();
            children.append(child);
        } else {
            xml.skipCurrentElement();
        }
    }

    KVPDFOCRLine line;
    line.bold = bold;
    line.fontFamily = bold ? QStringLiteral("Helvetica-Bold") : QStringLiteral("Helvetica");
    line.fontSize = KVPDFOCRView::fontSizeFromHelper(size);
    const double x = l / 20.0;
    // Turns the distance from the top into a height from the bottom: on a page 792 points high, a
    // value of 2000 is 100 points down and gives 692.
    const double y = bitmapHeight - b / 20.0;
    double w = (r - l) / 20.0;
    const double h = (b - t) / 20.0;
    double end = 0; // where the last word ends, from the line's left edge
    for (qsizetype i = 0; i < children.size(); ++i) {
        const OCRLineChild &child = children.at(i);
        if (!child.isWord) {
            // A trailing space only narrows the line; an inner one separates words.
            if (i == children.size() - 1)
                w -= child.width / 20.0;
            continue;
        }
        // A blank word would draw nothing and shift its neighbours' spacing: it is dropped.
        if (child.text.isEmpty())
            continue;
        KVPDFOCRWord word;
        word.text = child.text;
        // A word without a left edge starts where the last one ended. With x at 72 and the
        // previous word ending at 2400, end is 120 - 72 = 48 and the word starts at 72 + 48 = 120.
        word.left = child.left > 0 ? child.left / 20.0 : x + end;
        word.width = std::max(0.0, child.right / 20.0 - word.left);
        // Counted from the line's left edge, unlike word.left, which is a position on the page.
        end = child.right / 20.0 - x;
        // Words are joined by a single space, whatever width the helper gave and even when it sent
        // no space between them.
        if (!line.words.isEmpty())
            line.text += QLatin1Char(' ');
        line.text += word.text;
        line.words.append(word);
    }
    QFont font(QStringLiteral("Helvetica"));
    font.setBold(bold);
    // Qt accepts only point sizes above zero, so a line without a usable size is measured at 1.
    font.setPointSizeF(line.fontSize > 0 ? line.fontSize : 1);
    const QFontMetricsF metrics(font);
    // The smaller of the font's height and the helper's box is used: 14 against 12 gives 12. A box
    // without height leaves the font's own.
    const double height = std::min(metrics.height(), h > 0 ? h : metrics.height());
    // The line ends at its last word but never beyond the helper's box. A box of 200 points with a
    // trailing space of 5 allows 195; a last word ending at 190 gives 190. The inner max keeps the
    // upper bound from falling below the lower one, which std::clamp requires.
    const double width = line.words.isEmpty() ? 0 : std::clamp(end, 0.0, std::max(w, 0.0));
    line.rect = QRectF(x, y, width, height);
    return line;
}

} // namespace

QList<KVPDFOCRLine> KVPDFOCRView::collectStringsAndRectsFromData(const QByteArray &data, double bitmapHeight)
{
    if (data.isEmpty())
        return {};
    QXmlStreamReader xml(data);
    // Text zone 0 comes first, then every table's lines, then the other text zones: the order the
    // helper reads a page with a table under a heading.
    QList<QList<KVPDFOCRLine>> textZones;
    QList<KVPDFOCRLine> tableLines;
    QStringList path;
    // Compares only the end of the path, so elements wrapped around the page do not matter:
    // document, page, zones, textZone matches the tail page, zones, textZone.
    auto under = [&](std::initializer_list<const char *> tail) {
        if (path.size() < qsizetype(tail.size()))
            return false;
        qsizetype i = path.size() - qsizetype(tail.size());
        for (const char *name : tail)
            if (path.at(i++) != QLatin1StringView(name))
                return false;
        return true;
    };
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = xml.name().toString();
            if (name == QLatin1StringView("ln") && under({"page", "zones", "textZone"}) && !textZones.isEmpty()) {
                textZones.last().append(readOCRLine(xml, bitmapHeight));
                // The line's end tag has been consumed, so its name must not go onto path: nothing
                // would take it off again.
                continue;
            }
            if (name == QLatin1StringView("ln") && under({"page", "zones", "tableZone", "cellZone"})) {
                tableLines.append(readOCRLine(xml, bitmapHeight));
                continue;
            }
            path.append(name);
            // Tested after the name was appended, so the path already includes this zone. Its list
            // has to exist before the first line inside it is read.
            if (name == QLatin1StringView("textZone") && under({"page", "zones", "textZone"}))
                textZones.append(QList<KVPDFOCRLine>());
        } else if (token == QXmlStreamReader::EndElement) {
            if (!path.isEmpty())
                path.removeLast();
        }
    }
    if (xml.hasError()) {
        kvLog(QStringLiteral("OCR: the helper's result is not XML: %1").arg(xml.errorString()));
        // A document that breaks off gives no lines at all, not those read before the break.
        return {};
    }
    QList<KVPDFOCRLine> lines;
    // Taking the first zone out leaves the later ones for the loop below. Without any text zone
    // the table lines come first.
    if (!textZones.isEmpty())
        lines += textZones.takeFirst();
    lines += tableLines;
    for (const QList<KVPDFOCRLine> &zone : std::as_const(textZones))
        lines += zone;
    return lines;
}
