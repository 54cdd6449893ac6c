#pragma once
// The real program driven as a user's script drives it: a private session bus
// (JXTestSessionBus.h), then `folivo` offscreen with a HOME and XDG_* folders of its own (no open
// panel or welcome window at start), and
// calls through `gdbus call --session`, whose status and printed reply the tests read.
//
// Arguments are GVariant text as gdbus takes it: quote() makes a string of any text. The
// program's replies print as GVariant text too ("(uint32 3,)", "('a',)"); the readers below take
// the first value out of them.
//
// Threads: the thread that made it.
#include "support/FolivoTestPaths.h"
#include "support/JXTestSessionBus.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

class FolivoScriptSession {
public:
    static constexpr const char *kService = "com.quorvane.Folivo";
    static constexpr const char *kRoot = "/com/quorvane/Folivo";

    enum class Bus { Private, None };

    // Starts the bus and the program with `arguments`; running() says whether the program came
    // up on the bus, failure() why not. `settings` are more of the program's settings. With
    // Bus::None the program is given a session bus address that answers nobody and no display
    // to start one for: running() then says whether it started.
    explicit FolivoScriptSession(const QStringList &arguments = {}, const QJsonObject &settings = {}, Bus bus = Bus::Private)
    {
        if (!m_bus.running()) {
            m_failure = m_bus.failure();
            return;
        }
        QDir home(m_home.path());
        for (const char *sub : {"config", "data", "cache", "runtime"})
            home.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        // No open panel or welcome window waits for a person.
        writeSettings(settings);
        if (bus == Bus::None) {
            m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
            m_environment.remove(QStringLiteral("DISPLAY"));
        }
        m_program.setProcessEnvironment(m_environment);
        m_program.setProcessChannelMode(QProcess::SeparateChannels);
        m_program.start(FOLIVO_APP, arguments);
        if (!m_program.waitForStarted(10000)) {
            m_failure = QStringLiteral("folivo did not start: ") + m_program.errorString();
            return;
        }
        if (bus == Bus::None) {
            m_running = true;
            return;
        }
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000 && m_program.state() == QProcess::Running) {
            const ToolResult owner = busCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                             QStringLiteral("org.freedesktop.DBus.NameHasOwner"), {quote(QString::fromLatin1(kService))});
            if (owner.exitCode == 0 && owner.out.contains("true")) {
                m_running = true;
                return;
            }
            QThread::msleep(50);
        }
        m_failure = QStringLiteral("folivo did not take %1 on the bus: %2")
                        .arg(QString::fromLatin1(kService), QString::fromLocal8Bit(m_program.readAllStandardError()));
    }
    ~FolivoScriptSession()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
    }
    FolivoScriptSession(const FolivoScriptSession &) = delete;
    FolivoScriptSession &operator=(const FolivoScriptSession &) = delete;

    bool running() const { return m_running; }
    // Ends the program as a session's end does (SIGTERM); whether it ended.
    bool endProgram()
    {
        m_program.terminate();
        return m_program.waitForFinished(10000);
    }
    // Another launch of the program on the same bus, with the same home and settings.
    std::unique_ptr<QProcess> startAnother(const QStringList &arguments)
    {
        auto other = std::make_unique<QProcess>();
        other->setProcessEnvironment(m_environment);
        other->start(FOLIVO_APP, arguments);
        other->waitForStarted(10000);
        return other;
    }
    // The unique name that owns `name` on the bus; empty for none.
    QString ownerOf(const QString &name)
    {
        const ToolResult owner = busCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                         QStringLiteral("org.freedesktop.DBus.GetNameOwner"), {quote(name)});
        return owner.exitCode == 0 ? firstValue(owner.out) : QString();
    }
    bool programRunning() const { return m_program.state() == QProcess::Running; }
    QString failure() const { return m_failure; }
    QString homeFolder() const { return m_home.path(); }
    const QProcessEnvironment &environment() const { return m_environment; }
    // What the program wrote on standard error so far, after waiting up to `waitMs` for more.
    QByteArray programErrors(int waitMs = 0)
    {
        if (waitMs > 0)
            m_program.waitForReadyRead(waitMs);
        return m_errors += m_program.readAllStandardError();
    }

    static QString quote(const QString &text)
    {
        QString escaped = text;
        escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        return u'\'' + escaped + u'\'';
    }

    // `method` is "Interface.Method" below the program's interface prefix ("Document.Pages").
    ToolResult call(const QString &path, const QString &method, const QStringList &arguments = {}, int timeoutSeconds = 120)
    {
        return busCall(QString::fromLatin1(kService), path, QStringLiteral("com.quorvane.Folivo.") + method, arguments,
                       timeoutSeconds);
    }
    ToolResult busCall(const QString &destination, const QString &path, const QString &method, const QStringList &arguments = {},
                       int timeoutSeconds = 120)
    {
        QStringList command{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), destination,
                            QStringLiteral("--object-path"), path, QStringLiteral("--method"), method,
                            QStringLiteral("--timeout"), QString::number(timeoutSeconds)};
        command << arguments;
        return runTool(QStringLiteral("gdbus"), command, (timeoutSeconds + 10) * 1000, &m_environment);
    }

    // The object's introspection data (XML), which names the nodes below it.
    QByteArray introspect(const QString &path)
    {
        return runTool(QStringLiteral("gdbus"), {QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--xml"),
                                                 QStringLiteral("--dest"), QString::fromLatin1(kService), QStringLiteral("--object-path"), path},
                       30000, &m_environment)
            .out;
    }

    // folivo-script run against the program, from the folder `workingFolder` (the test's own
    // when empty), with `input` on its standard input; `changes` are more of its environment
    // (an empty value removes the variable).
    ToolResult script(const QStringList &arguments, const QByteArray &input = {}, const QString &workingFolder = {},
                      const QMap<QString, QString> &changes = {})
    {
        QProcessEnvironment environment = m_environment;
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isEmpty())
                environment.remove(it.key());
            else
                environment.insert(it.key(), it.value());
        }
        QProcess client;
        client.setProcessEnvironment(environment);
        client.setWorkingDirectory(workingFolder);
        client.start(FOLIVO_SCRIPT_CLIENT, arguments);
        ToolResult result;
        result.started = client.waitForStarted(10000);
        if (!result.started)
            return result;
        client.write(input);
        client.closeWriteChannel();
        if (!client.waitForFinished(300000))
            client.kill();
        client.waitForFinished();
        result.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
        result.out = client.readAllStandardOutput();
        result.err = client.readAllStandardError();
        return result;
    }

    // The first value of a reply: a string's text, an object path, or a number's digits.
    static QString firstValue(const QByteArray &reply)
    {
        static const QRegularExpression value(QStringLiteral(R"(^\(\[?(?:objectpath |uint32 |int32 |@\w+ )?('(?:[^'\\]|\\.)*'|[-\d.e]+|true|false))"));
        const QRegularExpressionMatch match = value.match(QString::fromUtf8(reply.trimmed()));
        if (!match.hasMatch())
            return {};
        QString text = match.captured(1);
        if (text.startsWith(u'\''))
            text = text.mid(1, text.size() - 2).replace(QStringLiteral("\\'"), QStringLiteral("'"));
        return text;
    }
    // Every quoted string or object path of a reply, in order ("(['/a', '/b'],)").
    static QStringList strings(const QByteArray &reply)
    {
        QStringList found;
        static const QRegularExpression quoted(QStringLiteral(R"('((?:[^'\\]|\\.)*)')"));
        for (auto it = quoted.globalMatch(QString::fromUtf8(reply)); it.hasNext();)
            found << it.next().captured(1);
        return found;
    }
    // The program's error a call answered, after the prefix ("Range"); empty for a call that
    // succeeded, the whole of what gdbus said for any other failure.
    static QString errorName(const ToolResult &result)
    {
        static const QRegularExpression name(QStringLiteral(R"(GDBus\.Error:com\.quorvane\.Folivo\.Error\.(\w+):)"));
        const QRegularExpressionMatch match = name.match(QString::fromUtf8(result.err));
        return result.exitCode == 0 ? QString() : match.hasMatch() ? match.captured(1) : QStringLiteral("(other) ") + QString::fromUtf8(result.err);
    }

private:
    void writeSettings(QJsonObject settings)
    {
        const QString folder = m_environment.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/quorvane");
        QDir().mkpath(folder);
        settings.insert(QStringLiteral("doNotOpenFileDialogAtStart"), QStringLiteral("TRUE"));
        settings.insert(QStringLiteral("welcomeVisible"), QStringLiteral("FALSE"));
        QFile file(folder + QStringLiteral("/Folivo.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(settings).toJson());
    }

    JXTestSessionBus m_bus;
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    QProcess m_program;
    QByteArray m_errors;
    bool m_running = false;
    QString m_failure;
};
