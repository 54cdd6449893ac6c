#include "JXFolivoMail.h"

#include "KVLocalizedStrings.h"
#include "KVLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace JXMail {

namespace {

// What xdg-email said on standard error is shown to the user; a chatty helper must not fill
// the alert.
constexpr qsizetype kMaxErrorText = 400;

} // namespace

QString makeMailFolder(QString *error)
{
    const QString parent = QDir::tempPath();
    // A TMPDIR that does not exist yet is made; one that cannot be written fails below.
    QDir().mkpath(parent);
    QByteArray name = QFile::encodeName(parent + QStringLiteral("/XXXXXXXX"));
    // mkdtemp makes the folder itself, 0700, failing rather than taking an existing one.
    if (!::mkdtemp(name.data())) {
        const int reason = errno;
        if (error)
            *error = QStringLiteral("%1: %2").arg(parent, QString::fromLocal8Bit(std::strerror(reason)));
        return {};
    }
    return QFile::decodeName(name);
}

QString attachmentName(const QString &filePath, const QString &displayName)
{
    QString name;
    if (!filePath.isEmpty()) {
        const QFileInfo file(filePath);
        name = file.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0
                   ? file.fileName()
                   : file.completeBaseName() + QStringLiteral(".pdf");
    }
    if (name.isEmpty())
        name = displayName + QStringLiteral(".pdf");
    if (name == QLatin1String(".pdf"))
        name = QStringLiteral("Untitled.pdf");
    for (QChar &c : name)
        if (c == QLatin1Char(',') || c == QLatin1Char('\'') || c == QLatin1Char('"'))
            c = QLatin1Char('_');
    return name;
}

void startMailProgram(const QString &path, std::function<void(const QString &failure)> done)
{
    // It goes once it has reported; the application owns it until then, so one still running
    // when the program quits is ended with it instead of left behind.
    auto *process = new QProcess(QCoreApplication::instance());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    auto report = std::make_shared<std::function<void(const QString &)>>(std::move(done));
    auto finish = [process, report](const QString &failure) {
        if (!failure.isEmpty())
            kvLog(QStringLiteral("Mail: %1").arg(failure));
        if (*report) {
            auto call = std::move(*report);
            *report = nullptr;
            call(failure);
        }
        process->deleteLater();
    };
    // Only a failed start ends without finished(); crashes and exits come through finished().
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(KVLocalizedString(QStringLiteral("The mail program (xdg-email) could not be started: %1"))
                       .arg(process->errorString()));
    });
    QObject::connect(process, &QProcess::finished, process, [process, finish](int exitCode, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit) {
            finish(KVLocalizedString(QStringLiteral("The mail program (xdg-email) stopped unexpectedly.")));
            return;
        }
        if (exitCode == 0) {
            finish({});
            return;
        }
        QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        if (said.size() > kMaxErrorText)
            said = said.right(kMaxErrorText);
        QString failure = KVLocalizedString(QStringLiteral("The mail program (xdg-email) ended with status %1.")).arg(exitCode);
        if (!said.isEmpty())
            failure += QLatin1Char('\n') + said;
        finish(failure);
    });
    process->start(QStringLiteral("xdg-email"), {QStringLiteral("--attach"), path});
}

} // namespace JXMail
