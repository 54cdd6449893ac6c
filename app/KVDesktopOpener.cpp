/*
 * Asks the desktop to show a URL and reports a failure as a sentence. The route is an opener set
 * by the program if there is one, then xdg-open, then Qt's desktop service when xdg-open is not
 * installed. The first and last answer before open returns, while xdg-open answers later through
 * process signals, so the failure callback must work in both cases.
 */
#include "KVDesktopOpener.h"

#include "KVLocalizedStrings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace kvdesktop {

namespace {
std::function<bool(const QUrl &)> &ownOpener()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

// xdg-open's documented statuses.
QString reasonForStatus(int status)
{
    // The caller filters out status 0. Any other unlisted status keeps its number, so 1 gives "The
    // desktop could not show it (status 1)."
    switch (status) {
    case 2: return QStringLiteral("The file does not exist.");
    case 3: return QStringLiteral("No program to show it is set up on this computer.");
    case 4: return QStringLiteral("The program set up to show it failed.");
    default: return QStringLiteral("The desktop could not show it (status %1).").arg(status);
    }
}
} // namespace

void setOpener(std::function<bool(const QUrl &)> opener) { ownOpener() = std::move(opener); }

void open(const QUrl &url, QObject *context, std::function<void(const QString &reason)> failed)
{
    auto fail = [context = QPointer<QObject>(context), failed](const QString &reason) {
        // A null context drops the failure just as a deleted one does.
        if (context && failed)
            failed(reason);
    };
    if (url.isEmpty()) {
        fail(QStringLiteral("It is not there."));
        return;
    }
    if (ownOpener()) {
        if (!ownOpener()(url))
            fail(QStringLiteral("No program to show it is set up on this computer."));
        return;
    }
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            fail(QStringLiteral("No program to show it is set up on this computer."));
        return;
    }
    // The context owns the process, and both handlers below are tied to the process, so they go
    // when it goes.
    auto *process = new QProcess(context);
    process->setProgram(launcher);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    // The program it starts may write much and live long: nothing waits on a pipe to be read.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, fail](int status, QProcess::ExitStatus how) {
        // Deletion is deferred because the process is still emitting this signal.
        process->deleteLater();
        if (how != QProcess::NormalExit)
            fail(QStringLiteral("The desktop's launcher ended unexpectedly."));
        else if (status != 0)
            fail(reasonForStatus(status));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, fail](QProcess::ProcessError error) {
        // A crash also emits finished, which reports it, so handling it here would tell of it
        // twice. A failed start emits no finished, so the process is released here.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        fail(QStringLiteral("The desktop's launcher could not be started."));
    });
    process->start();
}

void openOrTell(const QUrl &url, const QString &what, QWidget *parent, QObject *context)
{
    // The failure may arrive after the parent window is gone; the guarded pointer is then null and
    // the box opens without a parent.
    open(url, context, [url, what, parent = QPointer<QWidget>(parent)](const QString &reason) {
        auto *box = new QMessageBox(QMessageBox::Warning, KVBundleName,
                                    QCoreApplication::translate("KVDesktopOpener", "%1 could not be shown.").arg(what),
                                    QMessageBox::Ok, parent);
        box->setObjectName(QStringLiteral("desktopOpenFailure"));
        const QString address = url.toString();
        box->setInformativeText(reason + QStringLiteral("\n\n") +
                                QCoreApplication::translate("KVDesktopOpener", "Its address is:") + u'\n' + address);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

} // namespace kvdesktop
