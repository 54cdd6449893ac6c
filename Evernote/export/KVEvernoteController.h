#pragma once
// Sends an open document to the note service as a new note: signs the user in (a version check,
// then the user name and password with the program's consumer key), remembers the user name and
// the password when asked, lists the notebooks and finds the default one, and uploads the
// document's PDF as the note's one resource on a thread of its own. No widgets: the document
// window's sheets drive it (one controller per window), folivo-evernote-cli drives it headless.
//
// The service: the setting "EvernoteServiceURL" of the program's defaults, "https://www.evernote.com"
// when unset; the user store at "<service>/edam/user", the note store at
// "<service>/edam/note/<shard>" with the user's shard id as one percent-encoded path segment.
// Plain http is accepted only for a loopback host (127.0.0.0/8, ::1, localhost), so a password
// never leaves the machine unencrypted; any other address fails every call with a reason.
//
// Every call builds its own transport, protocol and client and drops them when it returns. The
// calls on the main thread (all but the upload) wait through the program's waiter (THTTPClient.h),
// which may let the user cancel them.
//
// Stored credentials: the user name under "username" in a settings file of its own
// ("com.evernote.Evernote.json" beside the program's), the password in the secret store under the
// service and account "Evernote". Both only when the user asks; a failure to store the password is
// logged and does not fail the sign-in. The keyring may wait for the user to unlock it: on the
// main thread its calls run on a thread of their own while the program's waiter waits (and may
// cancel them: a cancelled look-up finds nothing, a cancelled store is a failed one).
//
// A sign-in the service refuses later (INVALID_AUTH or AUTH_EXPIRED from any note-store call: a
// revoked or expired token) is forgotten, so the next save signs in again instead of failing for
// ever; the call's failure is then Lapsed.
//
// Why a call on the main thread failed (lastFailure): the user cancelled its wait, the service
// could not be reached (the network library's reason), it is busy (the wait it named), it refused
// the user name or password, it does not let this account use this program, it refuses this
// program's version, it answered wrongly, the sign-in lapsed, or another failure; each with a
// sentence for the user. A cancelled call is never taken for a refusal: the caller ends what it
// was doing and makes no further call.
//
// The notebooks and the default notebook are asked of the service once per sign-in
// (signedInNotebooks) and kept until it ends.
//
// A note's title is made one the service takes before it is sent (sendableTitle): the limits'
// rules, spaces at its ends and line breaks quietly mended, shortened at a character's end; a
// title with nothing left is refused and no upload starts.
//
// The upload (saveDocument): the document's temporary copy (the write road) is written into an
// unnamed temporary file and hashed (MD5) as it is made, nothing flushed or read back, and sent
// from that file mapped, as a note with the content <en-media type="application/pdf" hash="<32 upper-case hex digits>"/>. The transport
// posts KVEvernoteControllerDocumentProgress (THTTPClient.h) on the upload thread; the controller
// posts KVEvernoteControllerDocumentFinished once per started upload, on that thread, after its
// last progress: object the document, "saved" (bool) and "errorMessage" (QString, a reason for
// the user whenever "saved" is false, empty only when the upload was cancelled).
//
// Threads: every operation but the upload's own work on the main thread. The upload thread takes
// copies of the token, the note-store address and the note when it starts; destroying the
// controller cancels running uploads and joins them (within THTTPClient::kSliceMs), each still
// posting its finished notification. The document must outlive its upload.
#include "EDAMNoteStoreClient.h"
#include "EDAMUserStoreTypes.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class JXFolivoDocument;
class KVDefaults;
class KVSecretStore;
class THTTPClient;

// The notification of an upload's end.
inline constexpr const char *KVEvernoteControllerDocumentFinished = "KVEvernoteControllerDocumentFinished";

class KVEvernoteController {
public:
    // Why a call failed; see above.
    enum class FailureKind { None, Cancelled, Unreachable, Busy, Refused, NotAllowed, VersionRefused, AnsweredWrongly, Lapsed, Other };
    struct Failure {
        FailureKind kind = FailureKind::None;
        QString message; // for the user; empty for None
    };

    static constexpr const char *kServiceURLKey = "EvernoteServiceURL";
    static constexpr const char *kDefaultServiceURL = "https://www.evernote.com";
    static constexpr const char *kClientName = "Folivo";
    static constexpr const char *kConsumerKey = "folivo";
    static constexpr const char *kConsumerSecret = "9e1d07b3a5c4f286";
    static constexpr const char *kKeychainName = "Evernote";
    static constexpr const char *kUsernameKey = "username";

    // `sourceApplication` is written into every note as the application that made it. The
    // service address is read from the program's defaults now; the stores are the program's.
    explicit KVEvernoteController(QString sourceApplication);
    ~KVEvernoteController();
    KVEvernoteController(const KVEvernoteController &) = delete;
    KVEvernoteController &operator=(const KVEvernoteController &) = delete;

    // One process-wide controller, made on first use; document windows make their own.
    static KVEvernoteController &evernoteController(const QString &sourceApplication);

    // Before the first call: where the service is, where the user name and password are kept.
    void setServiceURL(const QUrl &service) { m_service = service; }
    QUrl serviceURL() const { return m_service; }
    void setSecretStore(std::shared_ptr<KVSecretStore> store);
    // The settings file holding the stored user name; by default the one beside the program's.
    void setEvernotePreferences(std::shared_ptr<KVDefaults> preferences);

    bool isLoggedIn() const;
    // Forgets the token and the user; the stored name and password stay.
    void logoutIfLoggedIn();
    // The stored user name (read once, then cached), null when none is stored.
    QString evernoteUsername();
    // The stored password, null when none is stored or the store cannot be read.
    QString evernotePassword();
    // Whether the password can be kept at all; when not, `reason` says why, for the user.
    bool canStorePassword(QString *reason = nullptr);
    // The version check: the service accepts this client's protocol version.
    bool canAccessServer();
    // Signs in; false (without asking the service) when already signed in, and when the version
    // check fails. With addToKeychain, stores the name and the password once signed in.
    bool loginWithUsername(const QString &username, const QString &password, bool addToKeychain);
    // Signs in with the stored name and password (and stores them again). False with lastFailure
    // None when no name or password is stored.
    bool loginImmediately();
    // Why the last of these calls on this controller failed: the version check, a sign-in
    // (either form), defaultNotebookGuid, notebooks, signedInNotebooks, and the start of an upload
    // (its default-notebook look-up). None after one that succeeded.
    Failure lastFailure() const { return m_lastFailure; }
    bool lastCallWasCancelled() const { return m_lastFailure.kind == FailureKind::Cancelled; }
    // The default notebook's guid; null when it cannot be had.
    QString defaultNotebookGuid();
    // One map per notebook, "name" and "guid", in the service's order; on a failure what came
    // before it.
    QVariantList notebooks();
    // The signed-in user's notebooks (as notebooks()) and default notebook's guid (null when the
    // service named none), asked of the service the first time after a sign-in and kept until
    // it ends. False when signed out or the list could not be had (lastFailure says why; a
    // cancelled or lapsed default-notebook look-up stops before the list is asked).
    bool signedInNotebooks(QVariantList *notebooks, QString *defaultGuid);
    // Starts the upload of `document` as a note titled sendableTitle(`title`) into `notebookGuid`
    // (null: the default notebook, and when that cannot be had the service's choice), its PDF
    // named `fileName` + ".pdf". False, with the reason in *error and no notification, when the
    // upload could not start (a title with nothing left, the temporary write failed, the user
    // cancelled the default notebook's look-up: lastCallWasCancelled, *error empty). The
    // finished notification also carries "signInLapsed" (bool): the service no longer took the
    // sign-in, which is forgotten.
    bool saveDocument(JXFolivoDocument &document, const QString &notebookGuid, const QString &title, const QString &fileName,
                      QString *error = nullptr);
    // Cancels every upload running now, also one whose request has not gone out yet: each ends
    // with "saved" false and an empty "errorMessage", and nothing it carried is stored.
    void cancelUploads();

    // The pieces of an upload, for tests.
    // The note-store address for `shardId`; invalid for an unusable shard id.
    static QUrl noteStoreURL(const QUrl &service, const QString &shardId);
    // The note that carries `pdf`, as the upload sends it; `bodyHash` is pdf's MD5 when the
    // caller has it already, empty to compute it here.
    static std::shared_ptr<EDAMNote> makeNote(const EDAMBytes &pdf, const QString &notebookGuid, const QString &title,
                                              const QString &fileName, const QString &sourceApplication,
                                              const QByteArray &bodyHash = QByteArray());
    // The note's content for a resource of hash `bodyHash`.
    static QString noteContent(const QByteArray &bodyHash);
    // What the user is told of a note the service refused with a user failure; `documentBytes`
    // (when not negative) is the size of what was sent, told when a size limit was passed.
    static QString userFailureMessage(const EDAMUserException &failure, qint64 documentBytes = -1);
    // Why a sign-in (the version check or the sign-in itself) failed, from what it threw.
    static Failure signInFailure(const std::exception &failure);
    // Why a call with the sign-in's token failed, from what it threw.
    static Failure signedInCallFailure(const std::exception &failure);
    // The title as the service takes it: line breaks and other control characters become
    // spaces, the spaces at both ends go, and a title longer than EDAM_NOTE_TITLE_LEN_MAX
    // (UTF-16 units) is cut at the end of the last whole character that fits. Empty when
    // nothing is left: titleRefusal() says why.
    static QString sendableTitle(const QString &typed);
    static QString titleRefusal();
    // What the user is told of any failure of an upload; empty for a cancel.
    static QString uploadFailureMessage(const std::exception &failure);

private:
    struct Upload;

    QUrl userStoreURL() const;
    // The note store of the signed-in user's shard; invalid when signed out.
    QUrl signedInNoteStoreURL() const;
    QString token() const;
    std::shared_ptr<EDAMUser> user() const;
    KVDefaults &evernotePreferences();
    void storePassword(const QString &password);
    // Forgets the sign-in `usedToken` when `failure` says the service no longer takes it;
    // true when it does.
    bool forgetRefusedSignIn(const EDAMUserException &failure, const QString &usedToken);
    // Notes why the call on the main thread failed.
    void noteFailure(Failure failure) { m_lastFailure = std::move(failure); }
    // The default notebook's guid, noting why it could not be had.
    QString lookUpDefaultNotebook(bool *ok);
    // The upload's own work, on its thread: only what it was given, never the controller's
    // settings, which the main thread may change meanwhile.
    void saveNote(Upload &upload, const QString &token, const QUrl &service, const QUrl &noteStore,
                  const std::shared_ptr<EDAMNote> &note, JXFolivoDocument *document);
    void reapUploads();
    // `call` on the secret store, off the main thread when called there (see above).
    template <class Result> Result secretCall(std::function<Result(KVSecretStore &)> call, Result cancelled);

    QString m_sourceApplication;
    QUrl m_service;
    std::shared_ptr<KVSecretStore> m_secrets;
    std::shared_ptr<KVDefaults> m_preferences;
    bool m_usernameCached = false;
    QString m_username;
    bool m_keychainItem = false;
    Failure m_lastFailure;

    // The sign-in: read by upload threads, cleared by them on a refused token.
    mutable std::mutex m_signInLock;
    QString m_authToken;
    std::shared_ptr<EDAMUser> m_user;
    // What signedInNotebooks found for this sign-in; cleared with it.
    bool m_notebooksKnown = false;
    QVariantList m_notebooks;
    QString m_defaultGuid;

    std::list<std::shared_ptr<Upload>> m_uploads;
};
