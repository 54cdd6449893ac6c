#pragma once
// A session bus of the test's own: dbus-daemon in the foreground on a socket in a temporary
// folder. While it lives DBUS_SESSION_BUS_ADDRESS names it, for this process and the programs it
// starts (gdbus, the program under test); the earlier value comes back when it goes.
//
// Run as root the daemon warns on standard error that it cannot raise its file limit: that is
// no failure. Tests skip with the reason when installed() is false; a daemon that is installed
// but does not start is a failure, with what it printed in failure().
//
// A bus made with a policy has those rules as its default policy instead of the session bus's
// own (`<deny user="*"/>`: a bus that lets no client in, as another user's bus does).
//
// Threads: the thread that made it.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

class JXTestSessionBus {
public:
    static QString missing()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return QStringLiteral("dbus-daemon is not installed (dbus-daemon)");
        if (QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty())
            return QStringLiteral("gdbus is not installed (libglib2.0-bin)");
        return {};
    }
    static bool installed() { return missing().isEmpty(); }

    explicit JXTestSessionBus(const QString &policy = {})
    {
        if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            m_saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        start(policy);
        if (!m_address.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
    }
    ~JXTestSessionBus()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
        if (m_saved)
            qputenv("DBUS_SESSION_BUS_ADDRESS", *m_saved);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    JXTestSessionBus(const JXTestSessionBus &) = delete;
    JXTestSessionBus &operator=(const JXTestSessionBus &) = delete;

    bool running() const { return !m_address.isEmpty() && m_process.state() == QProcess::Running; }
    QString address() const { return QString::fromUtf8(m_address); }
    QString failure() const { return m_failure; }

private:
    void start(const QString &policy)
    {
        if (!m_folder.isValid()) {
            m_failure = QStringLiteral("no temporary folder");
            return;
        }
        QStringList arguments{QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                              QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:dir=") + m_folder.path()};
        if (!policy.isEmpty()) {
            QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
            if (!config.open(QIODevice::WriteOnly)) {
                m_failure = QStringLiteral("no bus configuration could be written");
                return;
            }
            config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                        "<policy context=\"default\">%2</policy></busconfig>")
                             .arg(m_folder.path(), policy)
                             .toUtf8());
            config.close();
            arguments = QStringList{QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")};
        }
        m_process.start(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")), arguments);
        if (!m_process.waitForStarted(10000)) {
            m_failure = QStringLiteral("dbus-daemon did not start: ") + m_process.errorString();
            return;
        }
        // The address is the first line it prints once it listens.
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (!out.contains('\n') && timer.elapsed() < 10000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        m_address = out.left(out.indexOf('\n')).trimmed();
        if (m_address.isEmpty())
            m_failure = QStringLiteral("dbus-daemon printed no address: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
    }

    std::optional<QByteArray> m_saved;
    QTemporaryDir m_folder;
    QProcess m_process;
    QByteArray m_address;
    QString m_failure;
};
