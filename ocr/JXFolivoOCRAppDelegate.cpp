/*
 * Runs page recognition in a helper process on behalf of the program at the other end of a local
 * socket. JXFolivoOCRServe connects, announces the helper and loops over incoming messages;
 * doRecognize checks a request, maps its bitmap, runs the recognizer and returns the page's data.
 * While the engine works, its callbacks go through the delegate to OCRLinkProxy, which sends a
 * question over the same socket and blocks until the answer comes. The last cancel answer and the
 * time of the last question are shared by both callbacks, which limits the traffic.
 */
#include "JXFolivoOCRAppDelegate.h"

#include "KVLog.h"
#include "KVOCRLink.h"
#include "KVProcess.h"

#include <QCborArray>
#include <QFile>
#include <QLocalSocket>

#include <algorithm>
#include <climits>
#include <vector>
#include <cmath>
#include <exception>
#include <sys/mman.h>

namespace {

constexpr double kLargestSide = 20000;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

QSizeF sizeFrom(const QCborValue &value)
{
    // A value that is no pair gives the default QSizeF, whose sides are -1, so requestFault turns
    // it down as a size of zero.
    const QCborArray pair = value.toArray();
    return pair.size() == 2 ? QSizeF(pair.at(0).toDouble(), pair.at(1).toDouble()) : QSizeF();
}

QRectF rectFrom(const QCborValue &value)
{
    const QCborArray four = value.toArray();
    if (four.size() != 4)
        return {};
    return QRectF(four.at(0).toDouble(), four.at(1).toDouble(), four.at(2).toDouble(), four.at(3).toDouble());
}

bool usableSide(double points) { return std::isfinite(points) && points > 0; }

// The bitmap file mapped read-only: the recognizer reads each byte once, into the engine's own
// image, and the program's file is never written.
const uchar *mapReadOnly(QFile &file, qint64 bytes)
{
    if (bytes <= 0 || file.handle() < 0)
        return nullptr;
    void *address = mmap(nullptr, size_t(bytes), PROT_READ, MAP_PRIVATE, file.handle(), 0);
    return address == MAP_FAILED ? nullptr : static_cast<const uchar *>(address);
}

} // namespace

JXFolivoOCRAppDelegate::JXFolivoOCRAppDelegate(JXFolivoOCRProxy &proxy, bool folivo, Clock clock)
    : m_proxy(proxy), m_folivo(folivo), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return std::chrono::steady_clock::now(); };
}

JXFolivoOCRAppDelegate::~JXFolivoOCRAppDelegate() = default;

void JXFolivoOCRAppDelegate::makeRecognizer()
{
    if (m_recognizer)
        return;
    m_recognizer = std::make_unique<JXPDFOCRRecognizer>();
    m_recognizer->setDelegate(this);
    m_recognizer->setIsFolivo(m_folivo);
}

void JXFolivoOCRAppDelegate::prepare()
{
    makeRecognizer();
    m_recognizer->prepare();
}

QString JXFolivoOCRAppDelegate::requestFault(const QCborMap &request, qint64 fileBytes)
{
    if (fileBytes < 0)
        return QStringLiteral("no bitmap file");
    const QSizeF points = sizeFrom(request.value(kvocrlink::kBitmapSize));
    const QSizeF pixels = sizeFrom(request.value(kvocrlink::kPixelSize));
    // A side of 0.5 pixels would pass usableSide but become 0 when cut to an integer below, hence
    // the extra tests against 1.
    if (!usableSide(points.width()) || !usableSide(points.height()) || !usableSide(pixels.width()) ||
        !usableSide(pixels.height()) || pixels.width() < 1 || pixels.height() < 1)
        return QStringLiteral("a size of zero");
    if (pixels.width() > kLargestSide || pixels.height() > kLargestSide)
        return QStringLiteral("a bitmap over 20,000 pixels a side");
    const qint64 bitsPerPixel = request.value(kvocrlink::kBitsPerPixel).toInteger();
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return QStringLiteral("%1 bits a pixel").arg(bitsPerPixel);
    const qint64 width = qint64(pixels.width());
    const qint64 rows = qint64(pixels.height());
    const qint64 bytesPerRow = request.value(kvocrlink::kBytesPerRow).toInteger();
    // For 1,000 pixels of 24 bits the least stride is 1000 * 24 / 8 = 3,000 bytes; a larger one
    // means padded rows and passes.
    if (bytesPerRow < width * bitsPerPixel / 8)
        return QStringLiteral("%1 bytes a row for %2 pixels").arg(bytesPerRow).arg(width);
    // The recognizer steps from row to row in an int; a wider stride would turn negative there.
    // Bounded so, the rows' bytes below cannot overflow either (20,000 rows of INT_MAX bytes).
    if (bytesPerRow > INT_MAX)
        return QStringLiteral("%1 bytes a row").arg(bytesPerRow);
    if (fileBytes < rows * bytesPerRow)
        return QStringLiteral("a bitmap file of %1 bytes for %2 rows of %3").arg(fileBytes).arg(rows).arg(bytesPerRow);
    return {};
}

std::optional<QByteArray> JXFolivoOCRAppDelegate::doRecognize(const QCborMap &request, bool *ended)
{
    m_canceled = false;
    m_failure.clear();
    // Without a last time the first poll of this run asks the program at once instead of reusing
    // an answer from the previous page.
    m_lasttime.reset();
    if (ended)
        *ended = false;
    if (!request.contains(kvocrlink::kFrame)) {
        m_recognizer.reset();
        if (ended)
            *ended = true;
        return std::nullopt;
    }
    makeRecognizer();

    QFile file(request.value(kvocrlink::kData).toString());
    const qint64 fileBytes = file.open(QIODevice::ReadOnly) ? file.size() : -1;
    const QString fault = requestFault(request, fileBytes);
    const uchar *bytes = fault.isEmpty() ? mapReadOnly(file, fileBytes) : nullptr;
    if (!bytes) {
        kvLog(QStringLiteral("OCR: request refused: %1 (%2)")
                  .arg(fault.isEmpty() ? QStringLiteral("the bitmap file cannot be mapped") : fault, file.fileName()));
        m_failure = QStringLiteral("The text recognition helper could not read the page image.");
        return std::nullopt;
    }
    const QSizeF pixels = sizeFrom(request.value(kvocrlink::kPixelSize));
    const int bytesPerRow = int(request.value(kvocrlink::kBytesPerRow).toInteger());
    const int bitsPerPixel = int(request.value(kvocrlink::kBitsPerPixel).toInteger());
    const QRectF frame = rectFrom(request.value(kvocrlink::kFrame));
    std::optional<QByteArray> data;
    try {
        m_recognizer->setFrame(frame, bytes, sizeFrom(request.value(kvocrlink::kBitmapSize)), pixels, bytesPerRow,
                               bitsPerPixel);
        m_recognizer->recognize(frame);
        // When the engine did not start in recognize(), this call tries the start once more, so it
        // has to come while the bitmap is still mapped.
        data = m_recognizer->collectStringsAndRectsData();
    } catch (const std::exception &error) {
        kvLog(QStringLiteral("OCR error: %1").arg(QString::fromLocal8Bit(error.what())));
        data.reset();
    }
    // The bitmap goes with the mapping; the recognizer must not read it again.
    m_recognizer->setFrame(frame, nullptr, {}, {}, 0, 0);
    munmap(const_cast<uchar *>(bytes), size_t(fileBytes));
    // The final 100 is itself a question to the program, and its answer may set m_canceled; that
    // is why the flag is tested again right after.
    if (!m_canceled)
        updateProgressPercent(100);
    // A cancel outweighs finished data and leaves m_failure empty, so the reply carries no error
    // text.
    if (m_canceled)
        return std::nullopt;
    if (!data)
        m_failure = !m_recognizer->refusal().isEmpty() ? m_recognizer->refusal()
                                                         : QStringLiteral("The text recognition engine could not read the page.");
    return data;
}

bool JXFolivoOCRAppDelegate::updateProgressPercent(int percent)
{
    const auto now = m_clock();
    // A question goes out when none was asked in this run, when more than 200 ms have passed, or
    // at 100 percent. After one at 0 ms, a call at 150 ms returns the stored answer and one at 201
    // ms asks again.
    if (!m_lasttime || now - *m_lasttime > kProgressInterval || percent == 100) {
        m_lasttime = now;
        m_canceled = m_proxy.updateProgressPercent(percent);
    }
    return m_canceled;
}

bool JXFolivoOCRAppDelegate::isCanceled()
{
    const auto now = m_clock();
    if (!m_lasttime || now - *m_lasttime > kProgressInterval) {
        m_lasttime = now;
        m_canceled = m_proxy.isCanceled();
    }
    return m_canceled;
}

// ---- The link ----------------------------------------------------------------------------------

namespace {

class OCRLinkProxy final : public JXFolivoOCRProxy {
public:
    explicit OCRLinkProxy(QLocalSocket &socket) : m_socket(socket) {}

    bool gone() const { return m_gone; }

    // The next message from the program; nothing once the link has closed or gone bad.
    std::optional<QCborMap> next()
    {
        while (!m_gone) {
            // Messages already buffered are handed out before the socket is read, since one read
            // can bring several, or only part of one.
            if (auto message = m_reader.next())
                return message;
            if (m_reader.failed() || !m_socket.waitForReadyRead(-1)) {
                // Stays set for good: from here on send() does nothing and ask() answers true.
                m_gone = true;
                break;
            }
            m_reader.append(m_socket.readAll());
        }
        return std::nullopt;
    }

    void send(const QCborMap &message)
    {
        if (m_gone)
            return;
        m_socket.write(kvocrlink::frame(message));
        // The wait can also return false when nothing is left to write, so the link counts as gone
        // only if the socket is no longer connected.
        if (!m_socket.waitForBytesWritten(-1) && m_socket.state() != QLocalSocket::ConnectedState)
            m_gone = true;
    }

    qint64 nextId() { return m_nextId++; }

    bool updateProgressPercent(int percent) override
    {
        return ask(QCborMap{{kvocrlink::kCall, kvocrlink::kUpdateProgressPercent},
                            {kvocrlink::kId, nextId()},
                            {kvocrlink::kPercent, percent}});
    }

    bool isCanceled() override
    {
        return ask(QCborMap{{kvocrlink::kCall, kvocrlink::kIsCanceled}, {kvocrlink::kId, nextId()}});
    }

private:
    // A closed link counts as a cancel, so the engine stops and the helper can end.
    bool ask(const QCborMap &question)
    {
        send(question);
        const qint64 id = question.value(kvocrlink::kId).toInteger();
        // Blocks until the reply with the same id arrives; a reply is a message without a call.
        // Other messages read meanwhile are dropped, so the program must not send its next request
        // before the current one is answered.
        while (auto message = next()) {
            if (message->value(kvocrlink::kCall).isUndefined() && message->value(kvocrlink::kId).toInteger() == id)
                return message->value(kvocrlink::kReply).toBool();
        }
        return true;
    }

    QLocalSocket &m_socket;
    kvocrlink::Reader m_reader;
    // Starting at 1 keeps ids apart from 0, which toInteger() gives for a message without an id.
    qint64 m_nextId = 1;
    bool m_gone = false;
};

} // namespace

int JXFolivoOCRServe(const QString &connectionName, bool folivo)
{
    QLocalSocket socket;
    socket.connectToServer(kvRuntimeFolder() + QLatin1Char('/') + connectionName);
    if (!socket.waitForConnected(5000)) {
        kvLog(QStringLiteral("OCR: the program cannot be reached at %1: %2").arg(connectionName, socket.errorString()));
        return 4;
    }
    // Declared before the delegate, which holds a reference to it and is destroyed first.
    OCRLinkProxy proxy(socket);
    JXFolivoOCRAppDelegate delegate(proxy, folivo);
    proxy.send(QCborMap{{kvocrlink::kCall, kvocrlink::kSetOCRAppDelegate}, {kvocrlink::kId, proxy.nextId()}});
    delegate.prepare();
    while (auto message = proxy.next()) {
        if (message->value(kvocrlink::kCall).toString() != kvocrlink::kDoRecognize)
            continue;
        bool ended = false;
        const std::optional<QByteArray> data = delegate.doRecognize(message->value(kvocrlink::kRequest).toMap(), &ended);
        // The id is echoed so that the reply can be matched to its request. Missing data goes out
        // as an empty byte array, also for the end request, which is answered before the loop
        // ends.
        QCborMap reply{{kvocrlink::kId, message->value(kvocrlink::kId)}, {kvocrlink::kReply, data.value_or(QByteArray())}};
        if (!delegate.failure().isEmpty())
            reply.insert(kvocrlink::kError, delegate.failure());
        proxy.send(reply);
        if (ended)
            break;
    }
    return 0;
}
