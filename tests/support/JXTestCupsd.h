#pragma once
// A print scheduler of the test's own: cupsd in the foreground, its configuration, spool, logs
// and one listening socket in a temporary folder (no network), with queues on cups-filters'
// generic PDF printer that write each job to a file in the folder. While it lives CUPS_SERVER
// names its socket, for this process and the programs it starts (LPDEST and PRINTER are unset,
// so that only its own default counts); the earlier values come back when it goes. libcups'
// server of this thread is forgotten both times, so that it reads the variable again.
//
// Runs as root (cupsd then runs its filters as "lp") and as an ordinary user (as that user).
// Tests skip with the reason when installed() is false; a scheduler that is installed but does
// not start is a failure, with its log in failure().
//
// Threads: the thread that made it. Needs libcups (linked with the document library).
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cups/cups.h>

#include <algorithm>
#include <grp.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

class JXTestCupsd {
public:
    static QString program(const QString &name)
    {
        const QString found = QStandardPaths::findExecutable(name);
        return found.isEmpty()
                   ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")})
                   : found;
    }
    static QString genericPdfPpd() { return QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"); }
    // Whether everything a test scheduler needs is on the machine; else why not, for GTEST_SKIP.
    static QString missing()
    {
        for (const char *name : {"cupsd", "lpadmin", "cupsreject", "cupsaccept"})
            if (program(QString::fromLatin1(name)).isEmpty())
                return QStringLiteral("%1 is not installed (cups, cups-client)").arg(QString::fromLatin1(name));
        if (!QFileInfo::exists(genericPdfPpd()))
            return QStringLiteral("%1 is not installed (cups-filters)").arg(genericPdfPpd());
        return {};
    }
    static bool installed() { return missing().isEmpty(); }

    JXTestCupsd()
    {
        for (const char *name : {"CUPS_SERVER", "LPDEST", "PRINTER"})
            m_saved.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qunsetenv("LPDEST");
        qunsetenv("PRINTER");
        // A socket's path holds at most 107 bytes: a long TMPDIR must not push it past that. Under
        // root the filters run as "lp" and must reach the folder, which a private TMPDIR may bar.
        const QString parent = geteuid() == 0 || QDir::tempPath().size() > 60 ? QStringLiteral("/tmp") : QDir::tempPath();
        m_folder.emplace(parent + QStringLiteral("/folivo-cupsd-XXXXXX"));
        qputenv("CUPS_SERVER", QFile::encodeName(socketPath()));
        // libcups keeps the server it read first for the thread's life (Qt's print support asks
        // through it too): forgotten, the next call reads the variable again.
        cupsSetServer(nullptr);
        start();
    }
    ~JXTestCupsd()
    {
        stop();
        for (const auto &[name, value] : m_saved)
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        cupsSetServer(nullptr);
    }
    JXTestCupsd(const JXTestCupsd &) = delete;
    JXTestCupsd &operator=(const JXTestCupsd &) = delete;

    bool running() const { return m_running; }
    // Why it did not start, or why the last command or job failed, with the scheduler's log.
    QString failure() const { return m_failure + QStringLiteral("\n--- cupsd log:\n") + log(); }
    QString folder() const { return m_folder->path(); }
    QString socketPath() const { return folder() + QStringLiteral("/cups.sock"); }
    QString outputPath(const QString &queue) const { return folder() + QStringLiteral("/out-") + queue + QStringLiteral(".pdf"); }
    QString log() const
    {
        QString text;
        for (const char *name : {"log/error_log", "log/stdout"}) {
            QFile file(folder() + u'/' + QString::fromLatin1(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromLocal8Bit(file.readAll());
        }
        return text;
    }

    // Runs an administration program (lpadmin, cupsreject …) against this scheduler.
    bool run(const QString &name, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program(name), arguments);
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            m_failure = name + QStringLiteral(" did not finish");
            return false;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            m_failure = name + u' ' + arguments.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
            return false;
        }
        return true;
    }
    // A queue writing each job to outputPath(name), accepting jobs; the default when asked.
    bool addQueue(const QString &name, bool makeDefault = false)
    {
        if (!run(QStringLiteral("lpadmin"),
                 {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                  QStringLiteral("file://") + outputPath(name), QStringLiteral("-P"), genericPdfPpd()}))
            return false;
        return !makeDefault || run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), name});
    }
    // The queue stops accepting jobs, as `cupsreject -r reason` leaves it.
    bool reject(const QString &queue, const QString &reason)
    {
        return run(QStringLiteral("cupsreject"), {QStringLiteral("-r"), reason, queue});
    }
    // The queue keeps saying it accepts jobs, but the scheduler refuses every job this user
    // sends it: a refusal only the submission itself meets.
    bool refuseJobsAtSubmission(const QString &queue)
    {
        return run(QStringLiteral("lpadmin"),
                   {QStringLiteral("-p"), queue, QStringLiteral("-u"), QStringLiteral("deny:") + userName(geteuid())});
    }

    // Waits for job `id` of `queue` to complete and answers the bytes it printed; empty with the
    // reason in failure() when the job stops otherwise or takes longer than `timeoutMs`.
    QByteArray waitForOutput(const QString &queue, int id, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const std::optional<ipp_jstate_t> state = jobState(queue, id);
            if (state == IPP_JSTATE_COMPLETED) {
                QFile file(outputPath(queue));
                if (file.open(QIODevice::ReadOnly))
                    return file.readAll();
                m_failure = QStringLiteral("job %1 completed without output").arg(id);
                return {};
            }
            if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) {
                m_failure = QStringLiteral("job %1 was %2").arg(id).arg(state == IPP_JSTATE_ABORTED ? "aborted" : "canceled");
                return {};
            }
            QThread::msleep(50);
        }
        m_failure = QStringLiteral("job %1 did not complete in %2 ms").arg(id).arg(timeoutMs);
        return {};
    }
    // The state the scheduler gives job `id` of `queue`; none when it does not know the job.
    std::optional<ipp_jstate_t> jobState(const QString &queue, int id)
    {
        const std::unique_ptr<http_t, void (*)(http_t *)> http(connect(), httpClose);
        if (!http)
            return std::nullopt;
        cups_job_t *jobs = nullptr;
        const int count = cupsGetJobs2(http.get(), &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
        std::optional<ipp_jstate_t> state;
        for (int i = 0; i < count; ++i)
            if (jobs[i].id == id)
                state = jobs[i].state;
        cupsFreeJobs(count, jobs);
        return state;
    }

    // How many jobs the scheduler holds for `queue`, finished or not; -1 when it does not answer.
    int jobCount(const QString &queue)
    {
        const std::unique_ptr<http_t, void (*)(http_t *)> http(connect(), httpClose);
        if (!http)
            return -1;
        cups_job_t *jobs = nullptr;
        const int count = cupsGetJobs2(http.get(), &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
        cupsFreeJobs(std::max(count, 0), jobs);
        return std::max(count, 0);
    }

    // Ends the scheduler. Its socket file stays, with nobody listening.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
        m_running = false;
    }

private:
    http_t *connect() const
    {
        return httpConnect2(QFile::encodeName(socketPath()).constData(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 2000,
                            nullptr);
    }

    static QString userName(uid_t uid)
    {
        const passwd *entry = getpwuid(uid);
        return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
    }
    static QString groupName(gid_t gid)
    {
        const group *entry = getgrgid(gid);
        return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
    }

    bool write(const QString &name, const QString &text)
    {
        QFile file(folder() + u'/' + name);
        return file.open(QIODevice::WriteOnly) && file.write(text.toLocal8Bit()) == text.toLocal8Bit().size();
    }

    void start()
    {
        if (!m_folder->isValid()) {
            m_failure = QStringLiteral("no temporary folder");
            return;
        }
        const QString dir = folder();
        for (const char *sub : {"spool", "tmp", "cache", "state", "log", "ppd"})
            QDir(dir).mkpath(QString::fromLatin1(sub));
        // Anyone on the socket may do anything: the folder is the test's own.
        const QString daemon = QStringLiteral("Listen %1\n"
                                              "LogLevel warn\n"
                                              "MaxLogSize 0\n"
                                              // A failing filter ends its job at once, not retried minutes later.
                                              "ErrorPolicy abort-job\n"
                                              "WebInterface No\n"
                                              "Browsing No\n"
                                              "BrowseLocalProtocols none\n"
                                              "DefaultAuthType None\n"
                                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                              "<Policy default>\n"
                                              "  JobPrivateAccess all\n  JobPrivateValues none\n"
                                              "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
                                              "  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
                                              "</Policy>\n")
                                   .arg(socketPath());
        QString files =
            QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\nStateDir %1/state\n"
                           "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                           "FileDevice Yes\n")
                .arg(dir);
        // cupsd will not run filters as root: as root it takes its own "lp" user; as anyone
        // else it cannot change user, so it is told the one it runs as.
        if (geteuid() != 0)
            files += QStringLiteral("User %1\nGroup %2\nSystemGroup %2\n").arg(userName(geteuid()), groupName(getegid()));
        if (!write(QStringLiteral("cupsd.conf"), daemon) || !write(QStringLiteral("cups-files.conf"), files)) {
            m_failure = QStringLiteral("cannot write the configuration into %1").arg(dir);
            return;
        }
        m_process.setWorkingDirectory(dir);
        m_process.setStandardOutputFile(dir + QStringLiteral("/log/stdout"));
        m_process.setStandardErrorFile(dir + QStringLiteral("/log/stdout"), QIODevice::Append);
        m_process.start(program(QStringLiteral("cupsd")),
                        {QStringLiteral("-f"), QStringLiteral("-c"), dir + QStringLiteral("/cupsd.conf"), QStringLiteral("-s"),
                         dir + QStringLiteral("/cups-files.conf")});
        if (!m_process.waitForStarted(10000)) {
            m_failure = QStringLiteral("cupsd did not start: ") + m_process.errorString();
            return;
        }
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (m_process.state() == QProcess::NotRunning) {
                m_failure = QStringLiteral("cupsd exited with %1").arg(m_process.exitCode());
                return;
            }
            if (http_t *http = connect()) {
                httpClose(http);
                m_running = true;
                return;
            }
            QThread::msleep(20);
        }
        m_failure = QStringLiteral("cupsd did not answer on %1").arg(socketPath());
        stop();
    }

    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
    std::optional<QTemporaryDir> m_folder;
    QProcess m_process;
    bool m_running = false;
    QString m_failure;
};
