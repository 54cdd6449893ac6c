#pragma once
// The Scripts menu's scripts, each run as a program of its own beside the running program.
//
// A script is started with its own folder as working folder, and learns in its environment
// which program started it and from which window (environmentFor): FOLIVO_BUS_NAME, the
// program's own name on the session bus; FOLIVO_DOCUMENT, the object path of the document of
// the window whose menu ran it (unset for a window without a document, and unset as well
// when it came down from the program's own environment); and the program's folder first on
// PATH, where folivo-script lies beside the program. Its standard output is dropped; the end of
// its standard error, up to kErrorsKept bytes, is kept for its outcome.
//
// Every run ends with one finished(): a script that could not start (missing, not executable,
// not a program) ends at once with started false and the reason; one that ran ends with its
// exit status, or crashed when a signal ended it. The runner shows nothing: its owner tells a
// failed run to the user (failureText).
//
// Scripts still running when the runner goes are ended (terminated, then killed): they drive
// a program that is going away.
//
// Threads: main thread only.
#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <vector>

class QProcess;

class KVScriptRunner : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kErrorsKept = 64 * 1024;
    // The lines of standard error an alert shows.
    static constexpr int kLinesShown = 8;

    struct Outcome {
        QString title; // as the menu shows it
        QString path;
        bool started = false;
        bool crashed = false;
        int exitCode = 0;
        QString reason;    // why it did not start, or what ended it
        QByteArray errors; // the end of its standard error
        bool failed() const { return !started || crashed || exitCode != 0; }
    };

    explicit KVScriptRunner(QObject *parent = nullptr);
    ~KVScriptRunner() override;

    // Starts the script at `path` with the environment `environment`.
    void run(const QString &path, const QString &title, const QProcessEnvironment &environment);
    // Scripts started and not yet finished.
    qsizetype running() const { return qsizetype(m_runs.size()); }

    // `base` with FOLIVO_BUS_NAME set to `busName` (removed when empty), FOLIVO_DOCUMENT to
    // `document` (likewise) and `programFolder` put first on PATH.
    static QProcessEnvironment environmentFor(QProcessEnvironment base, const QString &busName, const QString &document,
                                              const QString &programFolder);
    // The last `count` lines of `errors` that hold more than blanks, decoded as UTF-8.
    static QString lastLines(const QByteArray &errors, int count = kLinesShown);
    // The alert's message and its informative text for a failed run.
    static QString failureText(const Outcome &outcome);
    static QString failureDetail(const Outcome &outcome);

signals:
    void finished(const KVScriptRunner::Outcome &outcome);

private:
    struct Run {
        QProcess *process;
        Outcome outcome;
    };
    void end(QProcess *process);
    std::vector<Run> m_runs;
};
