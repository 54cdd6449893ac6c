// Sending the document to the note service from its window: the sign-in, save and progress
// sheets (JXEvernoteUIController) driven in turn, the service reached through the window's own
// KVEvernoteController.
#include "JXFolivoDocDisplay.h"

#include "JXEvernoteUIController.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPrompter.h"
#include "KVEvernoteController.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"
#include "KVNotificationCenter.h"
#include "THTTPClient.h"

struct JXFolivoDocDisplay::EvernoteState {
    // Made in this order and ended the other way: no notification reaches a handler once the
    // controller (which joins its uploads) and the sheets go.
    std::unique_ptr<JXEvernoteUIController> sheets;
    std::unique_ptr<KVEvernoteController> service;
    KVObservation progress;
    KVObservation finished;
    bool cancelled = false;
};

KVEvernoteController &JXFolivoDocDisplay::evernoteController()
{
    if (!m_evernote) {
        auto state = std::make_shared<EvernoteState>();
        state->sheets = std::make_unique<JXEvernoteUIController>(window());
        state->service = std::make_unique<KVEvernoteController>(KVAppDelegateAppName);
        state->sheets->setLinkOpener([this] { return linkOpener(); });
        m_evernote = std::move(state);
    }
    return *m_evernote->service;
}

JXEvernoteUIController &JXFolivoDocDisplay::evernoteUIController()
{
    evernoteController();
    return *m_evernote->sheets;
}

void JXFolivoDocDisplay::stopEvernoteForClosing() { m_evernote.reset(); }

QString JXFolivoDocDisplay::currentEvernoteUsername()
{
    return JXEvernoteSheetsModel::currentUsername(evernoteUIController().usernameString(), evernoteController().evernoteUsername());
}

bool JXFolivoDocDisplay::usingDefaultEvernoteUsername()
{
    return JXEvernoteSheetsModel::usingDefaultUsername(evernoteUIController().usernameString(),
                                                       evernoteController().evernoteUsername());
}

void JXFolivoDocDisplay::saveToEvernote()
{
    KVEvernoteController &service = evernoteController();
    if (m_evernote->finished.isActive())
        return; // an upload from this window is still going
    if (service.isLoggedIn() || (usingDefaultEvernoteUsername() && service.loginImmediately()))
        presentSaveToEvernoteInterface();
    else if (service.lastCallWasCancelled())
        evernoteNothingSaved();
    else // with why the stored sign-in failed, when the service was asked
        showEvernoteSignIn(service.lastFailure().message);
}

void JXFolivoDocDisplay::presentSigninToEvernoteInterface() { showEvernoteSignIn(QString()); }

void JXFolivoDocDisplay::showEvernoteSignIn(const QString &failure)
{
    KVEvernoteController &service = evernoteController();
    JXEvernoteUIController &sheets = *m_evernote->sheets;
    QString reason;
    const bool keyring = service.canStorePassword(&reason);
    sheets.setServiceURL(service.serviceURL());
    sheets.setKeychainAvailable(keyring, reason);
    sheets.beginlogin(currentEvernoteUsername());
    if (!failure.isEmpty())
        sheets.loginFailed(failure);
    sheets.showSheet(sheets.loginPanel(), [this](int code) { evernoteSigninDidEnd(code); });
}

void JXFolivoDocDisplay::evernoteSigninDidEnd(int returnCode)
{
    if (returnCode != JXEvernoteUIController::Confirm || !m_evernote)
        return;
    KVEvernoteController &service = *m_evernote->service;
    JXEvernoteUIController &sheets = *m_evernote->sheets;
    if (service.loginWithUsername(sheets.usernameString(), sheets.passwordString(), sheets.addToKeychain())) {
        presentSaveToEvernoteInterface();
        return;
    }
    const KVEvernoteController::Failure failure = service.lastFailure();
    // A sign-in the user cancelled while it waited is no refusal: the export ends there.
    if (failure.kind == KVEvernoteController::FailureKind::Cancelled) {
        evernoteNothingSaved();
        return;
    }
    beep();
    sheets.loginFailed(failure.message);
    sheets.showSheet(sheets.loginPanel(), [this](int code) { evernoteSigninDidEnd(code); });
}

void JXFolivoDocDisplay::presentSaveToEvernoteInterface()
{
    KVEvernoteController &service = evernoteController();
    JXEvernoteUIController &sheets = *m_evernote->sheets;
    QVariantList notebooks;
    QString defaultGuid;
    if (!service.signedInNotebooks(&notebooks, &defaultGuid)) {
        const KVEvernoteController::Failure failure = service.lastFailure();
        if (failure.kind == KVEvernoteController::FailureKind::Cancelled) {
            evernoteNothingSaved();
            return;
        }
        if (failure.kind == KVEvernoteController::FailureKind::Lapsed) {
            showEvernoteSignIn(failure.message);
            return;
        }
        // Any other failure leaves the pop-up empty: the note then goes to the default notebook.
    }
    sheets.setNotebooks(notebooks, defaultGuid);
    sheets.beginSave(m_document->displayName(), currentEvernoteUsername());
    sheets.showSheet(sheets.saveAsPanel(), [this](int code) { evernoteSaveDidEnd(code); });
}

void JXFolivoDocDisplay::evernoteSaveDidEnd(int returnCode)
{
    if (!m_evernote)
        return;
    KVEvernoteController &service = *m_evernote->service;
    JXEvernoteUIController &sheets = *m_evernote->sheets;
    if (returnCode == JXEvernoteUIController::ChangeSignIn) {
        service.logoutIfLoggedIn();
        presentSigninToEvernoteInterface();
        return;
    }
    if (returnCode != JXEvernoteUIController::Confirm)
        return;
    m_evernote->cancelled = false;
    const QString fileName = sheets.saveAsString();
    sheets.setProgressFileName(fileName);
    // Both handlers on this thread, in the order the upload posted them; the progress observation
    // ends with the finished one, so no queued progress lands after the sheet ended.
    KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
    JXFolivoDocument *document = m_document.get();
    m_evernote->progress = center.observeOnMainThread(QString::fromLatin1(KVEvernoteControllerDocumentProgress), document,
                                                      [this](const KVNotification &notification) {
                                                          if (m_evernote)
                                                              m_evernote->sheets->setProgress(
                                                                  notification.userInfo.value(QStringLiteral("progress")).toDouble());
                                                      });
    m_evernote->finished = center.observeOnMainThread(QString::fromLatin1(KVEvernoteControllerDocumentFinished), document,
                                                      [this](const KVNotification &notification) { evernoteFinished(notification); });
    sheets.showSheet(sheets.progressPanel(), [this](int code) { evernoteSaveProgressDidEnd(code); });
    QString error;
    const bool started = !m_evernote->cancelled
                         && service.saveDocument(*document, sheets.saveToNotebookGuid(), sheets.titleString(),
                                                 JXEvernoteSheetsModel::proposedName(fileName), &error);
    // A Cancel pressed while the upload was being made reaches it too.
    if (started && m_evernote && m_evernote->cancelled)
        service.cancelUploads();
    if (!started && m_evernote) {
        // Nothing will finish: the sheet ends here, and the user learns why.
        m_evernote->progress.reset();
        m_evernote->finished.reset();
        sheets.endSheet(sheets.progressPanel(), JXEvernoteUIController::Confirm);
        const KVEvernoteController::Failure failure = service.lastFailure();
        if (m_evernote->cancelled || failure.kind == KVEvernoteController::FailureKind::Cancelled)
            evernoteNothingSaved();
        else if (failure.kind == KVEvernoteController::FailureKind::Lapsed)
            showEvernoteSignIn(failure.message);
        else
            showEvernoteFailure(error);
    }
}

void JXFolivoDocDisplay::evernoteSaveProgressDidEnd(int returnCode)
{
    if (returnCode != JXEvernoteUIController::Cancel || !m_evernote)
        return;
    // Whether or not the request went out yet, the upload stops and stores nothing more.
    m_evernote->cancelled = true;
    m_evernote->service->cancelUploads();
}

void JXFolivoDocDisplay::evernoteFinished(const KVNotification &notification)
{
    if (!m_evernote)
        return;
    const bool saved = notification.userInfo.value(QStringLiteral("saved")).toBool();
    const QString errorMessage = notification.userInfo.value(QStringLiteral("errorMessage")).toString();
    m_evernote->sheets->endSheet(m_evernote->sheets->progressPanel(), JXEvernoteUIController::Confirm);
    m_evernote->progress.reset();
    m_evernote->finished.reset();
    if (saved)
        return;
    if (m_evernote->cancelled)
        evernoteNothingSaved();
    else if (notification.userInfo.value(QStringLiteral("signInLapsed")).toBool())
        showEvernoteSignIn(errorMessage);
    else
        showEvernoteFailure(errorMessage);
}

void JXFolivoDocDisplay::evernoteNothingSaved()
{
    JXAlert alert;
    alert.style = JXAlertStyle::Informational;
    alert.title = KVLocalizedString(QStringLiteral("Nothing was saved to Evernote."));
    m_document->prompter().alert(*m_document, alert);
}

void JXFolivoDocDisplay::showEvernoteFailure(const QString &message)
{
    JXAlert alert;
    alert.style = JXAlertStyle::Warning;
    alert.title = KVLocalizedString(QStringLiteral("SaveEvernoteFailed"));
    alert.message = message;
    m_document->prompter().alert(*m_document, alert);
}
