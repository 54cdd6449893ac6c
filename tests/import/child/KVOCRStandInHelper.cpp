// A stand-in for the text recognition helper: it speaks the link as the real helper does and
// answers every page with the XML of a fixture file, so the client's tests run without an OCR
// engine. The real helper must pass the same tests.
//
// Arguments: <connection name> "0". Environment:
//   FOLIVO_OCR_STANDIN_XML   the file whose bytes answer each page (else an empty page);
//   FOLIVO_OCR_STANDIN_MODE  "normal", "slow" (300 ms a page), "hang" (never answers a page),
//                            "crash" (dies mid-page), "refuse" (drops the link at the first
//                            page), "noconnect" (never connects);
//   FOLIVO_OCR_STANDIN_LOG   a file each request is described in: the bitmap file's mode and
//                            size, and the request's sizes;
//   FOLIVO_OCR_STANDIN_DIE_ONCE  a file: the first stand-in of a run to find it missing makes it
//                            and dies mid-page, as a helper killed by hand would; the others
//                            serve as their mode says.
#include "KVOCRLink.h"
#include "KVProcess.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace {

QLocalSocket *standInSocket = nullptr;
kvocrlink::Reader standInReader;

QCborMap standInNextMessage()
{
    for (;;) {
        if (auto message = standInReader.next())
            return *message;
        if (standInReader.failed() || !standInSocket->waitForReadyRead(-1))
            std::exit(3);
        standInReader.append(standInSocket->readAll());
    }
}

void standInSend(const QCborMap &message)
{
    standInSocket->write(kvocrlink::frame(message));
    standInSocket->waitForBytesWritten(-1);
}

// Asks the program a question and answers its reply.
bool standInAsk(const QCborMap &question)
{
    standInSend(question);
    const qint64 id = question.value(kvocrlink::kId).toInteger();
    for (;;) {
        const QCborMap message = standInNextMessage();
        if (message.value(kvocrlink::kCall).isUndefined() && message.value(kvocrlink::kId).toInteger() == id)
            return message.value(kvocrlink::kReply).toBool();
    }
}

void standInLog(const QCborMap &request)
{
    const QString logPath = qEnvironmentVariable("FOLIVO_OCR_STANDIN_LOG");
    if (logPath.isEmpty())
        return;
    struct stat st {};
    const QByteArray path = request.value(kvocrlink::kData).toString().toLocal8Bit();
    const int statResult = stat(path.constData(), &st);
    QFile log(logPath);
    if (!log.open(QIODevice::Append))
        return;
    const QCborArray pixels = request.value(kvocrlink::kPixelSize).toArray();
    log.write(QStringLiteral("mode=%1 size=%2 pixels=%3x%4 bytesperrow=%5 bitsperpixel=%6 path=%7\n")
                  .arg(statResult == 0 ? QString::number(st.st_mode & 0777, 8) : QStringLiteral("none"))
                  .arg(statResult == 0 ? qint64(st.st_size) : -1)
                  .arg(pixels.at(0).toInteger())
                  .arg(pixels.at(1).toInteger())
                  .arg(request.value(kvocrlink::kBytesPerRow).toInteger())
                  .arg(request.value(kvocrlink::kBitsPerPixel).toInteger())
                  .arg(QString::fromLocal8Bit(path))
                  .toUtf8());
}

// Whether this stand-in is the one of its run to die: it makes the marker file, which only one
// process can.
bool standInDiesNow()
{
    const QByteArray marker = qgetenv("FOLIVO_OCR_STANDIN_DIE_ONCE");
    if (marker.isEmpty())
        return false;
    const int fd = ::open(marker.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = qEnvironmentVariable("FOLIVO_OCR_STANDIN_MODE", QStringLiteral("normal"));
    if (mode == QLatin1StringView("noconnect")) {
        QThread::sleep(3600);
        return 0;
    }
    QByteArray answer;
    QFile xml(qEnvironmentVariable("FOLIVO_OCR_STANDIN_XML"));
    if (xml.open(QIODevice::ReadOnly))
        answer = xml.readAll();
    else
        answer = "<document><page><zones/></page></document>";

    QLocalSocket socket;
    standInSocket = &socket;
    socket.connectToServer(kvRuntimeFolder() + QLatin1Char('/') + args.at(1));
    if (!socket.waitForConnected(5000))
        return 4;
    qint64 nextId = 1;
    standInSend(QCborMap{{kvocrlink::kCall, kvocrlink::kSetOCRAppDelegate}, {kvocrlink::kId, nextId++}});
    for (;;) {
        const QCborMap message = standInNextMessage();
        if (message.value(kvocrlink::kCall).toString() != kvocrlink::kDoRecognize)
            continue;
        const QCborMap request = message.value(kvocrlink::kRequest).toMap();
        if (request.isEmpty())
            return 0;
        standInLog(request);
        if (mode == QLatin1StringView("refuse"))
            return 5;
        if (mode == QLatin1StringView("hang")) {
            QThread::sleep(3600);
            return 0;
        }
        bool canceled = false;
        for (int percent : {10, 40, 40, 70, 100}) {
            if (mode == QLatin1StringView("crash") && percent == 70)
                std::abort();
            if (percent == 70 && standInDiesNow())
                std::abort();
            if (mode == QLatin1StringView("slow"))
                QThread::msleep(60);
            canceled = standInAsk(QCborMap{{kvocrlink::kCall, kvocrlink::kUpdateProgressPercent}, {kvocrlink::kId, nextId++}, {kvocrlink::kPercent, percent}});
            if (canceled)
                break;
        }
        standInSend(QCborMap{{kvocrlink::kId, message.value(kvocrlink::kId)}, {kvocrlink::kReply, canceled ? QByteArray() : answer}});
    }
}
