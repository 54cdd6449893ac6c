/*
 * Saves the document into a fresh mail folder and hands that file to the mail program. A failed
 * save is reported at once through the return value; the outcome of the handover arrives later
 * through the callback.
 */
#include "JXFolivoDocument.h"
#include "JXFolivoMail.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString JXFolivoDocument::tempFile(bool showingSavePanelIfNeeded, QString *error)
{
    QString reason;
    const QString folder = JXMail::makeMailFolder(&reason);
    if (folder.isEmpty()) {
        if (error)
            *error = reason;
        return {};
    }
    const QString path = QDir(folder).filePath(JXMail::attachmentName(m_filePath, displayName()));
    // On failure the file goes before the folder, since rmdir() removes only an empty directory.
    if (!writeToURL(path, pdfTypeName(), &reason, showingSavePanelIfNeeded, true)) {
        // Nothing half-written is left for anyone to mail.
        QFile::remove(path);
        QDir().rmdir(folder);
        if (error)
            *error = reason;
        return {};
    }
    return path;
}

void JXFolivoDocument::mailFile(const QString &path, std::function<void(bool handed)> done)
{
    // The document may be gone when the mail program answers. The guarded pointer is then null,
    // and the message goes to the log instead of an alert.
    QPointer<JXFolivoDocument> self(this);
    JXMail::startMailProgram(path, [self, path, done = std::move(done)](const QString &failure) {
        if (!failure.isEmpty()) {
            const QFileInfo file(path);
            JXAlert alert;
            alert.style = JXAlertStyle::Warning;
            alert.title = KVLocalizedString(QStringLiteral("The document could not be handed to the mail program."));
            // The file stays where it is, so the user can attach it by hand.
            alert.message = failure + QStringLiteral("\n\n")
                            + KVLocalizedString(QStringLiteral("The file \"%1\" was kept in the folder \"%2\"."))
                                  .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()));
            if (self)
                self->prompter().alert(*self, alert);
            else
                kvLog(alert.message);
        }
        if (done)
            done(failure.isEmpty());
    });
}

bool JXFolivoDocument::mailDocument(std::function<void(bool handed)> done)
{
    QString error;
    const QString path = tempFile(true, &error);
    // The callback is not called on this path; false is the caller's only answer.
    if (path.isEmpty()) {
        m_saveError = error;
        reportSaveFailure();
        return false;
    }
    mailFile(path, std::move(done));
    // True means the handover was started, not that it succeeded.
    return true;
}
