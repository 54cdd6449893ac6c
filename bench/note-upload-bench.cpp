// One note-service call carrying a file's bytes as its body, through the program's transport
// (THTTPClient over KVHTTPTransfer), to URL; prints the reply's length and the seconds from the
// start of the exchange (flush) to the whole reply, as curl's time_total counts them. Driven by
// note-upload-vs-curl.sh.
//
//   note-upload-bench URL FILE
#include "THTTPClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: note-upload-bench URL FILE\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "note-upload-bench: cannot read %s\n", argv[2]);
        return 1;
    }
    const QByteArray body = file.readAll();
    // Off any application's main thread: the transport waits on its condition variable, as the
    // note upload's own thread does.
    THTTPClient transport(QUrl::fromUserInput(QString::fromLocal8Bit(argv[1])));
    transport.write(reinterpret_cast<const uint8_t *>(body.constData()), uint32_t(body.size()));
    QElapsedTimer clock;
    clock.start();
    transport.flush();
    try {
        const qint64 length = transport.awaitReply();
        std::printf("reply %lld bytes in %.3f s\n", static_cast<long long>(length), clock.nsecsElapsed() / 1e9);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "note-upload-bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
