// script-calls-bench FOLIVO FILE [COUNT]: the cost of a script's read against the bus's own
// round trip. Starts a private session bus and the program FOLIVO offscreen on FILE, then times
// COUNT (default 1000) calls of Page.Width on its first page against as many
// org.freedesktop.DBus.Peer.Ping calls to the same object, each call waiting for its reply.
// Prints both times and their ratio (target <= 2.0). Exit 1 when it cannot run.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// Returns 1, so main can print the reason and leave in one statement. On such an early return the
// QProcess destructors end whatever was already started.
int fail(const char *why)
{
    std::fprintf(stderr, "script-calls-bench: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3)
        return fail("usage: script-calls-bench FOLIVO FILE [COUNT]");
    const int count = arguments.size() > 3 ? arguments.at(3).toInt() : 1000;

    // Declared before both processes, so it is destroyed after them: the directory holds the bus
    // socket and the program's home for as long as either runs.
    QTemporaryDir home;
    QProcess bus;
    // With --nofork the daemon stays this process's own child, so bus.kill() reaches it. Given
    // unix:dir= the daemon picks the socket name itself, so the address has to be read back from
    // its standard output.
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                              QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:dir=") + home.path()});
    if (!bus.waitForStarted() || !bus.waitForReadyRead(10000))
        return fail("dbus-daemon did not start");
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    QProcess folivo;
    folivo.setProcessEnvironment(environment);
    folivo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    folivo.start(arguments.at(1), {arguments.at(2)});
    if (!folivo.waitForStarted())
        return fail("the program did not start");

    // Connects by explicit address, because the variable set above is in the child's environment
    // only; the caller's own session bus is not touched.
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("bench"));
    const QString service = QStringLiteral("com.quorvane.Folivo");
    QElapsedTimer waited;
    waited.start();
    // waitForStarted() only tells that the process runs. It owns its bus name some time later, so
    // the name is polled every 50 ms for up to 60 seconds.
    while (!connection.interface()->isServiceRegistered(service).value()) {
        if (waited.elapsed() > 60000 || folivo.state() != QProcess::Running)
            return fail("the program did not come up on the bus");
        QThread::msleep(50);
    }
    // Blocks until the reply comes. A failure comes back as an error message rather than an
    // exception, so callers check the type or the arguments.
    auto call = [&](const QString &path, const QString &interface, const QString &method, const QVariantList &args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(args);
        return connection.call(message);
    };
    const QDBusMessage documents = call(QStringLiteral("/com/quorvane/Folivo"), QStringLiteral("com.quorvane.Folivo.Application"),
                                        QStringLiteral("Documents"));
    // An error reply carries no path array and casts to an empty list, so the test below covers a
    // failed call as well as no open document.
    const QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(documents.arguments().value(0));
    if (paths.isEmpty())
        return fail("the program has no document");
    // The index is unsigned because D-Bus types are strict: 0u is sent as a uint32, a plain 0
    // would go as an int32.
    const QDBusMessage pageReply = call(paths.front().path(), QStringLiteral("com.quorvane.Folivo.Document"), QStringLiteral("PageAt"), {0u});
    const QString page = qdbus_cast<QDBusObjectPath>(pageReply.arguments().value(0)).path();
    if (page.isEmpty())
        return fail("no first page");

    // Returns the milliseconds of the whole loop, not of one call, or -1 as soon as a call fails.
    auto time = [&](const QString &interface, const QString &method) {
        // One call first, so that neither side counts its first-use costs.
        call(page, interface, method);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i)
            if (call(page, interface, method).type() != QDBusMessage::ReplyMessage)
                return -1.0;
        return double(timer.nsecsElapsed()) / 1e6;
    };
    const double width = time(QStringLiteral("com.quorvane.Folivo.Page"), QStringLiteral("Width"));
    const double ping = time(QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    folivo.kill();
    folivo.waitForFinished();
    bus.kill();
    bus.waitForFinished();
    if (width < 0 || ping < 0)
        return fail("a call failed");
    // Both loops make count calls, so the count cancels out: 90 ms against 60 ms gives 1.50, met.
    const double ratio = width / ping;
    std::printf("%d Width reads %.1f ms\n%d Peer.Ping %.1f ms\nWidth / Ping %.2f (target <= 2.0): %s\n", count, width, count, ping, ratio,
                ratio <= 2.0 ? "met" : "missed");
    // A missed target still exits 0; only the printed line tells.
    return 0;
}
