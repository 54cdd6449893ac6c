/*
 * Starts scripts as child processes and turns each one's end into a single finished() signal.
 * run() puts an entry in m_runs before it starts the process, standard error gathers in that
 * entry, and end() takes the entry out and emits its Outcome. An entry in m_runs therefore means a
 * run not yet reported. The static functions work on plain values: one builds a script's
 * environment, the others word a failed Outcome.
 */
#include "KVScriptRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

KVScriptRunner::KVScriptRunner(QObject *parent) : QObject(parent) { }

KVScriptRunner::~KVScriptRunner()
{
    // Disconnecting comes first: otherwise the end of a process would call end(), which erases
    // from m_runs during this loop. Each script can hold the destructor for up to two seconds.
    for (Run &run : m_runs) {
        run.process->disconnect(this);
        run.process->terminate();
        if (!run.process->waitForFinished(1000)) {
            run.process->kill();
            run.process->waitForFinished(1000);
        }
        delete run.process;
    }
}

void KVScriptRunner::run(const QString &path, const QString &title, const QProcessEnvironment &environment)
{
    const QFileInfo script(path);
    auto *process = new QProcess(this);
    Outcome outcome;
    outcome.title = title;
    outcome.path = script.absoluteFilePath();
    // The entry must exist before start(), since end() reports only processes it finds in m_runs.
    m_runs.push_back({process, std::move(outcome)});
    process->setProgram(script.absoluteFilePath());
    process->setWorkingDirectory(script.absolutePath());
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardError, this, [this, process] {
        for (Run &run : m_runs) {
            if (run.process != process)
                continue;
            // With 65000 bytes kept and 1000 new ones, the sum of 66000 loses its first 464 and
            // 65536 stay.
            run.outcome.errors += process->readAllStandardError();
            // The end is what tells why it failed.
            if (run.outcome.errors.size() > kErrorsKept)
                run.outcome.errors.remove(0, run.outcome.errors.size() - kErrorsKept);
        }
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Every other error is followed by finished().
        if (error == QProcess::FailedToStart)
            end(process);
    });
    connect(process, &QProcess::finished, this, [this, process] { end(process); });
    process->start();
}

void KVScriptRunner::end(QProcess *process)
{
    // A process without an entry was reported already, so a second call does nothing.
    const auto found = std::find_if(m_runs.begin(), m_runs.end(), [process](const Run &run) { return run.process == process; });
    if (found == m_runs.end())
        return;
    // Moved out and erased before the signal, so a slot may call run() and running() no longer
    // counts this one.
    Outcome outcome = std::move(found->outcome);
    m_runs.erase(found);
    outcome.errors += process->readAllStandardError();
    if (outcome.errors.size() > kErrorsKept)
        outcome.errors.remove(0, outcome.errors.size() - kErrorsKept);
    if (process->error() == QProcess::FailedToStart) {
        outcome.reason = process->errorString();
    } else {
        outcome.started = true;
        outcome.crashed = process->exitStatus() == QProcess::CrashExit;
        // An exit code means nothing after a crash; failed() still holds through crashed.
        outcome.exitCode = outcome.crashed ? 0 : process->exitCode();
        if (outcome.crashed)
            outcome.reason = process->errorString();
    }
    process->disconnect(this);
    // Deleted later, because end() runs inside a signal of this very process.
    process->deleteLater();
    emit finished(outcome);
}

QProcessEnvironment KVScriptRunner::environmentFor(QProcessEnvironment base, const QString &busName, const QString &document,
                                                   const QString &programFolder)
{
    for (const auto &[name, value] : {std::pair{QStringLiteral("FOLIVO_BUS_NAME"), busName}, std::pair{QStringLiteral("FOLIVO_DOCUMENT"), document}}) {
        if (value.isEmpty())
            base.remove(name);
        else
            base.insert(name, value);
    }
    const QString path = base.value(QStringLiteral("PATH"));
    // Without a PATH of its own a shell searches the system's folders: they stay searched.
    base.insert(QStringLiteral("PATH"), QDir::toNativeSeparators(programFolder) + u':'
                                            + (path.isEmpty() ? QStringLiteral("/usr/local/bin:/usr/bin:/bin") : path));
    return base;
}

QString KVScriptRunner::lastLines(const QByteArray &errors, int count)
{
    QStringList lines;
    const QStringList all = QString::fromUtf8(errors).split(u'\n');
    // Walks from the end and prepends, which keeps the order: "a\n\nb\nc\n" with a count of 2
    // gives "b\nc".
    for (auto line = all.crbegin(); line != all.crend() && lines.size() < count; ++line)
        if (!line->trimmed().isEmpty())
            lines.prepend(line->trimmed());
    return lines.join(u'\n');
}

QString KVScriptRunner::failureText(const Outcome &outcome)
{
    // Tested first, as a script that did not start still has exitCode 0 and crashed false.
    if (!outcome.started)
        return QStringLiteral("The script “%1” could not be started.").arg(outcome.title);
    if (outcome.crashed)
        return QStringLiteral("The script “%1” was stopped before it ended.").arg(outcome.title);
    return QStringLiteral("The script “%1” failed (exit status %2).").arg(outcome.title).arg(outcome.exitCode);
}

QString KVScriptRunner::failureDetail(const Outcome &outcome)
{
    if (!outcome.started)
        return outcome.reason;
    const QString said = lastLines(outcome.errors);
    return said.isEmpty() ? QStringLiteral("It wrote no message.") : said;
}
