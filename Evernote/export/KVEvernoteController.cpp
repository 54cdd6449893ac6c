/*
 * Signs in to the note service and sends documents to it as notes. A sign-in asks whether the
 * service takes this client, then trades name and password for a token and a user, whose shard
 * gives the note store's address. Saving writes the document's PDF into a nameless temporary file,
 * wraps it in a note and starts a thread that sends it and posts the outcome. Token, user and
 * known notebooks are shared with those threads under m_signInLock; the last failure is left to
 * the calling side, and the threads report by notification instead.
 */
#include "KVEvernoteController.h"

#include "EDAMLimits.h"
#include "EDAMUserStoreClient.h"
#include "JXFolivoDocument.h"
#include "JXForegroundDrawing.h"
#include "KVCrypto.h"
#include "KVDefaults.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVNotificationCenter.h"
#include "KVPDFDataWriter.h"
#include "KVSecretStore.h"
#include "THTTPClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;

namespace {

QString what(const std::exception &failure) { return QString::fromUtf8(failure.what()); }

// 127.0.0.0/8, ::1 or localhost: the address never leaves this machine.
bool isLoopbackHost(const QString &host)
{
    // QUrl gives an IPv6 host without its brackets, so the bare form is the one to compare with.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1"))
        return true;
    // The text is judged as it stands and no name is looked up. A short form such as "127.1" has
    // two parts and is refused, although some resolvers would take it.
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    for (const QString &part : parts) {
        bool number = false;
        const int value = part.toInt(&number);
        // The length test refuses padded numbers: "0001" reads as 1, which is in range, but has
        // four characters. An empty part fails the conversion.
        if (!number || value < 0 || value > 255 || part.size() > 3)
            return false;
    }
    return true;
}

// Why the service may not be called at `service`; empty when it may.
QString serviceURLProblem(const QUrl &service)
{
    // A relative address or one without a host can be a valid QUrl, so the host is tested as well.
    if (!service.isValid() || service.host().isEmpty())
        return QStringLiteral("The note service's address \"%1\" is not a web address.").arg(service.toString());
    const QString scheme = service.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    // Plain http passes only towards this machine, because the calls carry the password and the
    // sign-in token as ordinary arguments.
    if (scheme == QLatin1String("http")) {
        if (isLoopbackHost(service.host()))
            return {};
        return QStringLiteral("The note service's address \"%1\" is not encrypted (https).").arg(service.toString());
    }
    return QStringLiteral("The note service's address \"%1\" is not a web address.").arg(service.toString());
}

// Puts an already encoded path behind the service's own. A service path of "/" is cut to nothing
// and gives "/edam/user"; "/test/" gives "/test/edam/user". The service address's query and
// fragment do not carry over.
QUrl endpoint(const QUrl &service, const QString &encodedPath)
{
    QUrl url = service;
    QString base = service.path(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Tolerant mode keeps the percent escapes of both halves. The default mode takes its text as
    // decoded and would turn "%2F" into "%252F".
    url.setPath(base + encodedPath, QUrl::TolerantMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// The transport of one call to `url` of the service at `service`; throws when the service may not
// be called there or the address is unusable.
std::shared_ptr<THTTPClient> transportTo(const QUrl &service, const QUrl &url)
{
    // Tested at every call and not when the address is read from the settings, so an unusable one
    // shows up as an ordinary failed call, with a text for the user.
    const QString problem = serviceURLProblem(service);
    if (!problem.isEmpty())
        throw TTransportException(TTransportException::NOT_OPEN, problem.toStdString());
    // noteStoreURL() gives an invalid address when there is no usable shard id, so a call made
    // without a signed-in user ends here, before anything is sent.
    if (!url.isValid())
        throw TTransportException(TTransportException::NOT_OPEN, "The note service named no usable note store");
    return std::make_shared<THTTPClient>(url);
}

// A token the service no longer takes: revoked (INVALID_AUTH) or expired (AUTH_EXPIRED). A shard
// that is down (SHARD_UNAVAILABLE) says nothing of the token.
bool refusesSignIn(int code) { return code == EDAMErrorCode::INVALID_AUTH || code == EDAMErrorCode::AUTH_EXPIRED; }

QString lapsedMessage() { return KVLocalizedString(QStringLiteral("Your sign-in to Evernote has lapsed. Please sign in again.")); }

QString nothingSavedMessage() { return KVLocalizedString(QStringLiteral("Nothing was saved to Evernote.")); }

// A reason that ends a sentence of ours ends without its own full stop.
QString clause(QString reason)
{
    reason = reason.trimmed();
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason;
}

// An INTERRUPTED transport failure stands for the user's own cancel; uploadFailureMessage() reads
// it the same way and gives it no text.
bool isCancel(const std::exception &failure)
{
    const auto *transport = dynamic_cast<const TTransportException *>(&failure);
    return transport && transport->getType() == TTransportException::INTERRUPTED;
}

// False when there is no application object, so secretCall() then runs its call directly instead
// of turning to the waiter.
bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}
// Takes the PDF as the write road makes it and hashes it on the way: the note's body and its hash
// in one pass, nothing flushed to disk and nothing read back. The bytes go to a file of their own
// that no name reaches (gone with the last of its users, also after a crash), and the body is that
// file mapped: the body takes no memory of the program's while the write runs, and the kernel
// brings its pages in as they are sent. No other program can open or shorten the file.
class NoteBodyWriter : public KVPDFDataWriter {
public:
    // Does not throw when no file can be made: the failure is recorded through fail(), and
    // saveDocument() asks ok() before it lets the document write.
    NoteBodyWriter()
    {
        const QByteArray folder = QFile::encodeName(QDir::tempPath());
        // O_TMPFILE takes a folder, not a file name, and makes a file with no entry in it,
        // readable and writable by this user alone.
        m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            // A file system without unnamed files: a named one, its name removed at once.
            QByteArray name = folder + "/folivo-note-XXXXXX";
            // mkostemp puts the real name over the six X's, so the buffer must be writable and is
            // then what unlink needs. The file lives on through its descriptor.
            m_fd = mkostemp(name.data(), O_CLOEXEC);
            if (m_fd >= 0)
                ::unlink(name.constData());
        }
        if (m_fd < 0)
            fail(QStringLiteral("No temporary file could be made in %1: %2").arg(QDir::tempPath(), QString::fromLocal8Bit(strerror(errno))));
    }
    ~NoteBodyWriter() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The base class takes the chunk first and may refuse it. The digest takes it last, after
    // every byte is in the file, so that length, file and hash speak of the same bytes once this
    // has returned true.
    bool appendData(QByteArrayView chunk) override
    {
        if (!KVPDFDataWriter::appendData(chunk))
            return false;
        // write() may take less than it is given: of 10000 bytes it may take 4096, and the next
        // turn offers the 5904 from offset 4096. An empty chunk skips the loop.
        for (qsizetype done = 0; done < chunk.size();) {
            const ssize_t written = ::write(m_fd, chunk.data() + done, size_t(chunk.size() - done));
            if (written < 0 && errno == EINTR)
                continue;
            // A return of 0 sets no errno, so it is reported as a full disk; going round again
            // could loop for ever.
            if (written <= 0) {
                fail(QString::fromLocal8Bit(strerror(written < 0 ? errno : ENOSPC)));
                return false;
            }
            done += written;
        }
        m_digest.add(chunk);
        return true;
    }
    // The body written, mapped; throws when it cannot be mapped.
    EDAMBytes body()
    {
        // The size is fixed here, so the body is to be taken after the last chunk. An empty body
        // returns early because mmap refuses a length of zero.
        const qint64 size = qint64(length());
        if (size == 0)
            return EDAMBytes();
        void *address = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, m_fd, 0);
        if (address == MAP_FAILED)
            throw std::runtime_error(std::string("The document's copy could not be read: ") + strerror(errno));
        // The mapping keeps the file: its descriptor is no longer needed.
        std::shared_ptr<const void> owner(address, [size](const void *mapped) { munmap(const_cast<void *>(mapped), size_t(size)); });
        return EDAMBytes(std::move(owner), QByteArrayView(static_cast<const char *>(address), size));
    }
    // The raw MD5 digest, not its hex form: makeNote() expects 16 bytes and noteContent() makes
    // the hex text.
    QByteArray hash() { return m_digest.result(); }

private:
    int m_fd = -1;
    kvcrypto::Md5 m_digest;
};

} // namespace

// One note on its way. The calling side creates it and may cancel it; its thread does the sending.
// The thread stands last so that it is destroyed first: a jthread joins in its destructor, and the
// lock, the transport and the flag it uses must still exist then.
struct KVEvernoteController::Upload {
    std::mutex lock;
    std::shared_ptr<THTTPClient> transport; // under lock, once made
    // Remembers a cancel that comes before there is a transport to cancel; saveNote() looks at it
    // when it hands its transport over.
    bool stopping = false;                  // under lock
    // Set by the thread as its last step, which lets reapUploads() join it without waiting for a
    // transfer.
    std::atomic<bool> done{false};
    std::jthread thread;
};

// The service's address comes from the user's settings, with a built-in one as the fallback. It is
// not judged here; transportTo() does that for each call.
KVEvernoteController::KVEvernoteController(QString sourceApplication)
    : m_sourceApplication(std::move(sourceApplication)),
      m_service(KVDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(kServiceURLKey),
                                                                  QString::fromLatin1(kDefaultServiceURL))),
      m_secrets(KVSecretStore::standard())
{
}

KVEvernoteController::~KVEvernoteController()
{
    // Cancelled before the joins, or quitting would wait for whole uploads. The joins are done in
    // this body because the threads still use the controller's members.
    cancelUploads();
    for (const auto &upload : m_uploads) {
        if (upload->thread.joinable())
            upload->thread.join();
    }
}

KVEvernoteController &KVEvernoteController::evernoteController(const QString &sourceApplication)
{
    // Made on the first call and kept to the program's end. The name given then stays: a later
    // call with another name gets the same controller, and its argument is ignored.
    static KVEvernoteController controller(sourceApplication);
    return controller;
}

// A null store means the standard one. Whether an item exists was learnt from the earlier store,
// so it is forgotten here.
void KVEvernoteController::setSecretStore(std::shared_ptr<KVSecretStore> store)
{
    m_secrets = store ? std::move(store) : KVSecretStore::standard();
    m_keychainItem = false;
}

// The cached user name came from the earlier preferences, so it goes with them; the next
// evernoteUsername() reads the new ones.
void KVEvernoteController::setEvernotePreferences(std::shared_ptr<KVDefaults> preferences)
{
    m_preferences = std::move(preferences);
    m_usernameCached = false;
    m_username.clear();
}

KVDefaults &KVEvernoteController::evernotePreferences()
{
    if (!m_preferences) {
        // Beside the program's own settings, never inside another program's.
        const QFileInfo own(KVDefaults::standardUserDefaults().filePath());
        m_preferences = std::make_shared<KVDefaults>(own.dir().filePath(QStringLiteral("com.evernote.Evernote.json")));
    }
    return *m_preferences;
}

// Gives a copy taken under the lock, since an upload's thread may clear the token at any moment. A
// caller making a call should take it once and keep it, for comparing afterwards.
QString KVEvernoteController::token() const
{
    std::lock_guard guard(m_signInLock);
    return m_authToken;
}

std::shared_ptr<EDAMUser> KVEvernoteController::user() const
{
    std::lock_guard guard(m_signInLock);
    return m_user;
}

bool KVEvernoteController::isLoggedIn() const
{
    std::lock_guard guard(m_signInLock);
    // Both are needed: the token goes with each call, and the user's shard gives the address to
    // call.
    return !m_authToken.isNull() && m_user;
}

void KVEvernoteController::logoutIfLoggedIn()
{
    // The three change in one locked step. Left standing, the known notebooks would be offered to
    // the next user who signs in.
    std::lock_guard guard(m_signInLock);
    m_authToken = QString();
    m_user.reset();
    m_notebooksKnown = false;
}

QString KVEvernoteController::evernoteUsername()
{
    // A missing name is cached too, as a null text, so the preferences are read again only after
    // the cache has been dropped.
    if (!m_usernameCached) {
        KVDefaults &preferences = evernotePreferences();
        m_username = preferences.contains(QString::fromLatin1(kUsernameKey))
                         ? preferences.stringForKey(QString::fromLatin1(kUsernameKey))
                         : QString();
        m_usernameCached = true;
    }
    return m_username;
}

// Runs one call on the secret store, which may block while the user is asked to unlock it. Off the
// main thread it simply runs; on the main thread it runs on a worker while the program's waiter
// waits. `cancelled` is the answer when the wait ends before the call does.
template <class Result>
Result KVEvernoteController::secretCall(std::function<Result(KVSecretStore &)> call, Result cancelled)
{
    if (!onMainThread())
        return call(*m_secrets);
    // Shared by the worker and the waiting side. The worker may outlive this function, so the
    // state cannot live on the stack.
    struct State {
        std::mutex lock;
        std::optional<Result> result;
    };
    auto state = std::make_shared<State>();
    // The thread keeps the store and its state: a wait the program's quitting ends leaves it behind.
    std::thread worker([state, call, store = m_secrets] {
        Result result = call(*store);
        std::lock_guard guard(state->lock);
        state->result = std::move(result);
    });
    const auto finished = [state] {
        std::lock_guard guard(state->lock);
        return state->result.has_value();
    };
    JXForegroundDrawing::waiter()->wait(
        KVLocalizedString(QStringLiteral("Waiting for the keyring")), finished, [store = m_secrets] { store->cancelPending(); });
    // The wait ended without a result. Joining could block for as long as the store does, so the
    // worker is let go; it owns shared copies of the store and the state and can finish on its
    // own.
    if (!finished()) {
        m_secrets->cancelPending();
        worker.detach();
        return cancelled;
    }
    // The result is already there, so the join waits only for the worker's last steps. After it no
    // other thread touches the state, and the result can be moved out without the lock.
    worker.join();
    return std::move(*state->result);
}

// Gives a null text whenever the lookup does not succeed: nothing stored, a cancelled wait or a
// store that failed. loginImmediately() takes each of these as having no password.
QString KVEvernoteController::evernotePassword()
{
    const QString name = QString::fromLatin1(kKeychainName);
    const KVSecretStore::Lookup found = secretCall<KVSecretStore::Lookup>(
        [name](KVSecretStore &store) { return store.find(name, name); }, {KVSecretStore::kCancelled, {}});
    if (found.status != 0)
        return QString();
    // Noted so that storePassword() can go without a lookup of its own.
    m_keychainItem = true;
    return QString::fromUtf8(found.secret);
}

bool KVEvernoteController::canStorePassword(QString *reason)
{
    // Flag and reason travel together as one value because the call may run on the worker, which
    // must not write to the caller's pointer after a wait given up.
    struct Answer {
        bool available = false;
        QString reason;
    };
    const Answer answer = secretCall<Answer>(
        [](KVSecretStore &store) {
            Answer result;
            result.available = store.isAvailable(&result.reason);
            return result;
        },
        {false, KVLocalizedString(QStringLiteral("The keyring did not answer."))});
    if (reason)
        *reason = answer.reason;
    return answer.available;
}

QUrl KVEvernoteController::userStoreURL() const { return endpoint(m_service, QStringLiteral("/edam/user")); }

// Shard "s1" gives the service's path and "/edam/note/s1"; a slash inside an id becomes "%2F" and
// so adds no segment. Without a usable id the address is invalid, which transportTo() turns into a
// failure.
QUrl KVEvernoteController::noteStoreURL(const QUrl &service, const QString &shardId)
{
    // The shard id is one path segment whatever it holds; the dot segments would climb out of it.
    if (shardId.isEmpty() || shardId == QLatin1String(".") || shardId == QLatin1String(".."))
        return QUrl();
    return endpoint(service, QStringLiteral("/edam/note/") + QString::fromLatin1(QUrl::toPercentEncoding(shardId)));
}


QUrl KVEvernoteController::signedInNoteStoreURL() const
{
    const std::shared_ptr<EDAMUser> signedIn = user();
    return noteStoreURL(m_service, signedIn ? signedIn->shardId().value_or(QString()) : QString());
}

// Asks the service whether it takes this client's version. A plain no and a failed call both give
// false; the recorded failure tells them apart, VersionRefused for the first and the kind
// signInFailure() finds for the second.
bool KVEvernoteController::canAccessServer()
{
    noteFailure({});
    try {
        EDAMUserStoreClient client(EDAMMakeProtocol(transportTo(m_service, userStoreURL())));
        if (client.checkVersion(QString::fromLatin1(kClientName), EDAMUserStoreConstants::EDAM_VERSION_MAJOR(),
                                EDAMUserStoreConstants::EDAM_VERSION_MINOR()))
            return true;
        kvLog(QStringLiteral("Incompatible EDAM client protocol version"));
        noteFailure({FailureKind::VersionRefused,
                     KVLocalizedString(QStringLiteral("Evernote no longer accepts this version of the program."))});
    } catch (const std::exception &failure) {
        noteFailure(signInFailure(failure));
        kvLog(QStringLiteral("Cannot access Evernote: %1").arg(what(failure)));
    }
    return false;
}

// Returns true only for a sign-in made by this very call. With someone already signed in it gives
// false and leaves the last failure empty, so a caller has to tell that case apart itself.
bool KVEvernoteController::loginWithUsername(const QString &username, const QString &password, bool addToKeychain)
{
    noteFailure({});
    if (!token().isNull())
        return false;
    // Without a service that takes this client no sign-in happens, so none is reported.
    if (!canAccessServer())
        return false;
    bool signedIn = false;
    try {
        EDAMUserStoreClient client(EDAMMakeProtocol(transportTo(m_service, userStoreURL())));
        const std::shared_ptr<EDAMAuthenticationResult> result =
            client.authenticate(username, password, QString::fromLatin1(kConsumerKey), QString::fromLatin1(kConsumerSecret));
        // All three are tested before anything is stored, so the sign-in state never gets a token
        // without a user from here.
        if (!result || !result->authenticationToken() || !result->user()) {
            kvLog(QStringLiteral("Cannot login to Evernote: the service gave no token or no user"));
            noteFailure({FailureKind::AnsweredWrongly,
                         KVLocalizedString(QStringLiteral("Evernote answered wrongly: it gave no sign-in."))});
            return false;
        }
        {
            std::lock_guard guard(m_signInLock);
            m_user = result->user();
            m_authToken = *result->authenticationToken();
            m_notebooksKnown = false;
        }
        // Set before the name and password are stored: an exception from those steps is logged,
        // but the sign-in stands and no failure is recorded for it.
        signedIn = true;
        if (addToKeychain) {
            KVDefaults &preferences = evernotePreferences();
            // Only a name the service has just accepted gets here, so a mistyped one does not
            // replace the name stored before.
            preferences.setString(QString::fromLatin1(kUsernameKey), username);
            preferences.synchronize();
            // The cache follows what was written, so the next stored sign-in is this user's.
            m_username = username;
            m_usernameCached = true;
            storePassword(password);
        }
    } catch (const std::exception &failure) {
        if (!signedIn)
            noteFailure(signInFailure(failure));
        kvLog(QStringLiteral("Cannot login to Evernote: %1").arg(what(failure)));
    }
    return signedIn;
}

// Looks the item up unless it is known to exist, then adds or replaces it. The outcome is only
// logged, and the sign-in does not depend on it. When the lookup was cancelled or failed, nothing
// is written, since it is unknown whether to add or to replace.
void KVEvernoteController::storePassword(const QString &password)
{
    const QString name = QString::fromLatin1(kKeychainName);
    const QByteArray bytes = password.toUtf8();
    // What the store held, as far as this call read it: nothing unless its lookup found it.
    QByteArray stored;
    const auto write = [this, name, bytes](bool adding) {
        return secretCall<int>([name, bytes, adding](KVSecretStore &store) {
            return adding ? store.add(name, name, bytes) : store.replace(name, name, bytes);
        }, KVSecretStore::kCancelled);
    };
    if (!m_keychainItem) {
        const KVSecretStore::Lookup found = secretCall<KVSecretStore::Lookup>(
            [name](KVSecretStore &store) { return store.find(name, name); }, {KVSecretStore::kCancelled, {}});
        if (found.status == 0) {
            m_keychainItem = true;
            // Kept for the comparison below, which spares the store a write when the password it
            // holds is already this one.
            stored = found.secret;
        } else if (found.status == KVSecretStore::kNotFound) {
            const int status = write(true);
            if (status == 0) {
                m_keychainItem = true;
                kvLog(QStringLiteral("Stored Evernote password on Keychain"));
            } else {
                m_keychainItem = false;
                kvLog(QStringLiteral("Failed to store Evernote password on Keychain: %1").arg(status));
            }
        }
    }
    if (!m_keychainItem || (stored.size() == bytes.size() && stored == bytes))
        return;
    const int status = write(false);
    if (status == 0) {
        kvLog(QStringLiteral("Updated Evernote password on Keychain"));
    } else {
        // The item may be gone by now, so its existence counts as unknown again and the next call
        // starts with a lookup.
        m_keychainItem = false;
        kvLog(QStringLiteral("Failed to update Evernote password on Keychain: %1").arg(status));
    }
}

// Signs in with what is stored, without asking the user for a name or password. The service is
// asked first, then the name and last the keyring, so an unreachable service or a missing name
// ends this before the keyring is opened.
bool KVEvernoteController::loginImmediately()
{
    noteFailure({});
    if (!token().isNull())
        return true;
    if (!canAccessServer())
        return false;
    const QString username = evernoteUsername();
    if (username.isEmpty()) {
        kvLog(QStringLiteral("Evernote app not installed and/or username not set"));
        return false;
    }
    // Nothing stored to sign in with is no failure of the service: lastFailure stays None.
    const QString password = evernotePassword();
    if (password.isNull())
        return false;
    return loginWithUsername(username, password, true);
}

// Tells whether the failure means a refused token, and forgets the sign-in if it is still the one
// used. If an upload began with token A and the user has since signed in with token B, B stays,
// and the answer is true all the same.
bool KVEvernoteController::forgetRefusedSignIn(const EDAMUserException &failure, const QString &usedToken)
{
    if (!refusesSignIn(failure.errorCode()))
        return false;
    std::lock_guard guard(m_signInLock);
    // A sign-in made since the call went out stays.
    if (m_authToken == usedToken) {
        m_authToken = QString();
        m_user.reset();
        m_notebooksKnown = false;
    }
    return true;
}

QString KVEvernoteController::defaultNotebookGuid()
{
    bool found = false;
    // Drops the flag, so a null answer here may mean a failed call as well as no notebook;
    // lookUpDefaultNotebook() tells the two apart.
    return lookUpDefaultNotebook(&found);
}

QString KVEvernoteController::lookUpDefaultNotebook(bool *ok)
{
    noteFailure({});
    *ok = false;
    // Taken once, so that the token sent is the same one forgetRefusedSignIn() compares with
    // later.
    const QString used = token();
    try {
        EDAMNoteStoreClient client(EDAMMakeProtocol(transportTo(m_service, signedInNoteStoreURL())));
        const std::shared_ptr<EDAMNotebook> notebook = client.getDefaultNotebook(used);
        *ok = true;
        return notebook ? notebook->guid().value_or(QString()) : QString();
    } catch (const EDAMUserException &failure) {
        // Needs a handler of its own ahead of the general one, which would report the refusal but
        // leave the dead token in place.
        forgetRefusedSignIn(failure, used);
        noteFailure(signedInCallFailure(failure));
        kvLog(QStringLiteral("Cannot get default notebook guid: %1").arg(what(failure)));
    } catch (const std::exception &failure) {
        noteFailure(signedInCallFailure(failure));
        kvLog(QStringLiteral("Cannot get default notebook guid: %1").arg(what(failure)));
    }
    return QString();
}

// Gives the notebooks and the default one, from memory once both have been fetched for this
// sign-in. The lock is held only to read or store the state, not during the calls, so the sign-in
// may change in between.
bool KVEvernoteController::signedInNotebooks(QVariantList *notebookList, QString *defaultGuid)
{
    noteFailure({});
    QString used;
    {
        std::lock_guard guard(m_signInLock);
        if (m_authToken.isNull() || !m_user) {
            noteFailure({FailureKind::Lapsed, lapsedMessage()});
            return false;
        }
        used = m_authToken;
        // Marks a complete earlier answer. It is a flag and not a test for an empty list, since an
        // account's list may rightly be empty.
        if (m_notebooksKnown) {
            *notebookList = m_notebooks;
            *defaultGuid = m_defaultGuid;
            return true;
        }
    }
    bool found = false;
    const QString guid = lookUpDefaultNotebook(&found);
    // Past a cancel nothing more is asked; past a lapse nothing more could be had.
    if (!found && (m_lastFailure.kind == FailureKind::Cancelled || m_lastFailure.kind == FailureKind::Lapsed))
        return false;
    // notebooks() clears the last failure first, so the test after it speaks of this call alone. A
    // default notebook that could not be found for some other reason does not stop the list; its
    // guid is then null.
    const QVariantList received = notebooks();
    if (m_lastFailure.kind != FailureKind::None)
        return false;
    {
        std::lock_guard guard(m_signInLock);
        // Stored only while the token is still the one asked with; otherwise one user's notebooks
        // could be kept under another's sign-in. The caller gets the answer either way.
        if (m_authToken == used) {
            m_notebooksKnown = true;
            m_notebooks = received;
            m_defaultGuid = guid;
        }
    }
    *notebookList = received;
    *defaultGuid = guid;
    return true;
}

// Gives one map of name and guid for each notebook. A failed call gives an empty list just as an
// account without notebooks does, so callers look at the last failure to tell them apart.
QVariantList KVEvernoteController::notebooks()
{
    noteFailure({});
    QVariantList list;
    const QString used = token();
    try {
        EDAMNoteStoreClient client(EDAMMakeProtocol(transportTo(m_service, signedInNoteStoreURL())));
        const EDAMNotebookList received = client.listNotebooks(used);
        for (const std::shared_ptr<EDAMNotebook> &notebook : *received) {
            if (!notebook)
                continue;
            list.append(QVariantMap{{QStringLiteral("name"), notebook->name().value_or(QString())},
                                    {QStringLiteral("guid"), notebook->guid().value_or(QString())}});
        }
    } catch (const EDAMUserException &failure) {
        forgetRefusedSignIn(failure, used);
        noteFailure(signedInCallFailure(failure));
        kvLog(QStringLiteral("Unable to enumerate notebooks: %1").arg(what(failure)));
    } catch (const std::exception &failure) {
        noteFailure(signedInCallFailure(failure));
        kvLog(QStringLiteral("Unable to enumerate notebooks: %1").arg(what(failure)));
    }
    return list;
}

// The note's text holds nothing but a reference to the PDF, by its MD5 in hex: 16 bytes become 32
// digits, the bytes d4 1d becoming "D41D". It must be the hash set on the resource's data, or the
// reference points at nothing.
QString KVEvernoteController::noteContent(const QByteArray &bodyHash)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml.dtd\">"
                          "<en-note><en-media type=\"application/pdf\" hash=\"%1\"/></en-note>")
        .arg(QString::fromLatin1(bodyHash.toHex().toUpper()));
}

std::shared_ptr<EDAMNote> KVEvernoteController::makeNote(const EDAMBytes &pdf, const QString &notebookGuid,
                                                         const QString &title, const QString &fileName,
                                                         const QString &sourceApplication, const QByteArray &bodyHash)
{
    // A caller that hashed the bytes while writing them passes the hash in and spares a second
    // pass over the document; with an empty one it is computed here.
    const QByteArray hash = bodyHash.isEmpty() ? kvcrypto::md5({pdf.view()}) : bodyHash;
    // An MD5 is 16 bytes long. Any other length means that the computation failed or that the
    // caller passed something else, such as the hex form.
    if (hash.size() != 16)
        throw std::runtime_error("The document's checksum could not be computed");
    auto data = std::make_shared<EDAMData>();
    data->setBody(pdf);
    data->setBodyHash(EDAMBytes(hash));
    auto resourceAttributes = std::make_shared<EDAMResourceAttributes>();
    // Always added, also to a name that ends in ".pdf" already.
    resourceAttributes->setFileName(fileName + QStringLiteral(".pdf"));
    auto resource = std::make_shared<EDAMResource>();
    resource->setData(data);
    resource->setMime(QStringLiteral("application/pdf"));
    resource->setAttributes(resourceAttributes);
    auto noteAttributes = std::make_shared<EDAMNoteAttributes>();
    noteAttributes->setSourceApplication(sourceApplication);
    auto note = std::make_shared<EDAMNote>();
    note->setTitle(title);
    // Left unset when null, which is how saveDocument() lets the service choose the notebook.
    if (!notebookGuid.isNull())
        note->setNotebookGuid(notebookGuid);
    note->setResources(std::make_shared<QList<std::shared_ptr<EDAMResource>>>(QList<std::shared_ptr<EDAMResource>>{resource}));
    note->setAttributes(noteAttributes);
    note->setContent(noteContent(hash));
    return note;
}

// Turns a declared user failure into a text for the user. documentBytes is the size of the PDF
// sent, or negative when no size is known, as for a call that sends no document.
QString KVEvernoteController::userFailureMessage(const EDAMUserException &failure, qint64 documentBytes)
{
    switch (failure.errorCode()) {
    case 2:
        return KVLocalizedString(QStringLiteral("The content is invalid."));
    case 3:
        return KVLocalizedString(QStringLiteral("Its notebook is not yours."));
    case 6: {
        // The limit is the one the parameter names: the count of notes, a size, or another.
        const QString parameter = failure.parameter().value_or(QString());
        if (parameter.isEmpty() || parameter == QLatin1String("Note"))
            return KVLocalizedString(QStringLiteral("Too many notes."));
        // A size limit is recognised by the ending of the parameter, whichever record it names.
        // With 26214400 bytes the text says "25.0 MB", since the traditional format divides by
        // 1024.
        if (parameter.endsWith(QLatin1String(".size"))) {
            if (documentBytes < 0)
                return KVLocalizedString(QStringLiteral("The document is larger than your Evernote account allows for one note."));
            return KVLocalizedString(QStringLiteral("The document (%1) is larger than your Evernote account allows for one note."))
                .arg(QLocale::c().formattedDataSize(documentBytes, 1, QLocale::DataSizeTraditionalFormat));
        }
        return KVLocalizedString(QStringLiteral("The note goes beyond a limit of your Evernote account: %1.")).arg(parameter);
    }
    case 7:
        return KVLocalizedString(QStringLiteral("Operation would exceed monthly upload allowance."));
    case 8:
    case 9:
    case 12:
        return KVLocalizedString(QStringLiteral(
            "Login failed because of an error communicating with the Evernote servers.  Please try again later."));
    default:
        return QStringLiteral("%1: %2 (%3).")
            .arg(KVLocalizedString(QStringLiteral("An unknown error occurred")), failure.parameter().value_or(QString()))
            .arg(failure.errorCode());
    }
}

// Sorts an exception into a kind the program can act on and a text for the user. The order of the
// tests matters: a cancel is itself a transport failure, and the general transport test further
// down would report it as an unreachable service.
KVEvernoteController::Failure KVEvernoteController::signInFailure(const std::exception &failure)
{
    if (isCancel(failure))
        return {FailureKind::Cancelled, nothingSavedMessage()};
    if (const auto *transfer = dynamic_cast<const THTTPTransferException *>(&failure))
        return {FailureKind::Unreachable,
                KVLocalizedString(QStringLiteral("Evernote could not be reached: %1.")).arg(clause(transfer->reason()))};
    if (dynamic_cast<const EDAMWrongReplyException *>(&failure))
        return {FailureKind::AnsweredWrongly, KVLocalizedString(QStringLiteral("Evernote answered wrongly: %1.")).arg(clause(what(failure)))};
    if (const auto *transport = dynamic_cast<const TTransportException *>(&failure)) {
        // An answer that broke off or came damaged means the service was reached, so it counts as
        // a wrong answer and not as an unreachable service.
        if (transport->getType() == TTransportException::END_OF_FILE || transport->getType() == TTransportException::CORRUPTED_DATA)
            return {FailureKind::AnsweredWrongly, KVLocalizedString(QStringLiteral("Evernote's answer could not be read."))};
        // A status other than 200, or an address the program will not use.
        return {FailureKind::Unreachable, KVLocalizedString(QStringLiteral("Evernote could not be reached: %1.")).arg(clause(what(failure)))};
    }
    if (dynamic_cast<const TProtocolException *>(&failure))
        return {FailureKind::AnsweredWrongly, KVLocalizedString(QStringLiteral("Evernote's answer could not be read."))};
    if (const auto *system = dynamic_cast<const EDAMSystemException *>(&failure)) {
        if (system->errorCode() == EDAMErrorCode::RATE_LIMIT_REACHED) {
            // A wait is named only when one was given and is above zero: 30 gives "in 30 seconds",
            // while 0 or none gives "later".
            if (system->rateLimitDurationIsSet() && system->rateLimitDuration() > 0)
                return {FailureKind::Busy, KVLocalizedString(QStringLiteral("Evernote is busy. Please try again in %1 seconds."))
                                               .arg(system->rateLimitDuration())};
            return {FailureKind::Busy, KVLocalizedString(QStringLiteral("Evernote is busy. Please try again later."))};
        }
        return {FailureKind::Other, KVLocalizedString(QStringLiteral("Evernote failed: %1 (%2)."))
                                        .arg(clause(system->message().value_or(QString())))
                                        .arg(system->errorCode())};
    }
    if (const auto *refused = dynamic_cast<const EDAMUserException *>(&failure)) {
        const QString parameter = refused->parameter().value_or(QString());
        const int code = refused->errorCode();
        // The program's key, or an account closed or barred: no password changes that.
        if (code == EDAMErrorCode::PERMISSION_DENIED || parameter == QLatin1String("consumerKey")
            || parameter == QLatin1String("consumerSecret"))
            return {FailureKind::NotAllowed, KVLocalizedString(QStringLiteral("This Evernote account may not sign in from this program."))};
        // The failure concerns what the user typed when it names the user name or the password, or
        // names nothing and is INVALID_AUTH. A failure naming the program's own key has been dealt
        // with above.
        const bool credentials = parameter == QLatin1String("username") || parameter == QLatin1String("password")
                                 || (parameter.isEmpty() && code == EDAMErrorCode::INVALID_AUTH);
        // The code has to fit as well. INVALID_AUTH on "password" asks the user to try again; a
        // code outside these four on "password" falls through to the general text, which shows
        // parameter and code.
        if (credentials
            && (code == EDAMErrorCode::INVALID_AUTH || code == EDAMErrorCode::AUTH_EXPIRED || code == EDAMErrorCode::BAD_DATA_FORMAT
                || code == EDAMErrorCode::DATA_REQUIRED))
            return {FailureKind::Refused,
                    KVLocalizedString(QStringLiteral("The user name or password was not accepted. Please try again."))};
        return {FailureKind::Other, KVLocalizedString(QStringLiteral("Evernote refused the sign-in: %1 (%2)."))
                                        .arg(parameter.isEmpty() ? QStringLiteral("?") : parameter)
                                        .arg(code)};
    }
    return {FailureKind::Other, KVLocalizedString(QStringLiteral("Evernote failed: %1.")).arg(clause(what(failure)))};
}

// Once signed in, a refused token means that the sign-in has lapsed and not that a password was
// wrong, so user failures are sorted here before signInFailure() could read them that way.
KVEvernoteController::Failure KVEvernoteController::signedInCallFailure(const std::exception &failure)
{
    if (const auto *refused = dynamic_cast<const EDAMUserException *>(&failure)) {
        if (refusesSignIn(refused->errorCode()))
            return {FailureKind::Lapsed, lapsedMessage()};
        return {FailureKind::Other, userFailureMessage(*refused)};
    }
    return signInFailure(failure);
}

QString KVEvernoteController::titleRefusal() { return KVLocalizedString(QStringLiteral("The note needs a title.")); }

// Makes a typed title fit the service's rules in three steps: unwanted characters become spaces,
// the ends are trimmed and the length is cut. The result may be empty, which saveDocument()
// refuses.
QString KVEvernoteController::sendableTitle(const QString &typed)
{
    // What the title pattern refuses anywhere: control characters (line breaks and tabs among
    // them) and the line and paragraph separators; each becomes one space, a CR LF pair one too.
    QString title;
    title.reserve(typed.size());
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar ch = typed.at(i);
        const QChar::Category category = ch.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
            // Skips the CR so that the LF alone stands for the pair: "a\r\nb" becomes "a b". In
            // the other order, "\n\r", each gives a space of its own.
            if (ch == QLatin1Char('\r') && i + 1 < typed.size() && typed.at(i + 1) == QLatin1Char('\n'))
                ++i;
            title.append(QLatin1Char(' '));
        } else {
            title.append(ch);
        }
    }
    // The pattern refuses any separator at either end.
    const auto trim = [](QString &text) {
        // Both loops stop at the other end, so a text of spaces alone becomes empty. Spaces
        // between words stay as they are.
        qsizetype start = 0;
        while (start < text.size() && text.at(start).category() == QChar::Separator_Space)
            ++start;
        qsizetype end = text.size();
        while (end > start && text.at(end - 1).category() == QChar::Separator_Space)
            --end;
        text = text.mid(start, end - start);
    };
    // Done before measuring, so that spaces around the title do not use up its length.
    trim(title);
    const qsizetype most = EDAMLimitsConstants::EDAM_NOTE_TITLE_LEN_MAX();
    if (title.size() > most) {
        // The end of the last whole character that fits: never half a surrogate pair, nor a
        // letter without its accents.
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, title);
        characters.setPosition(int(most));
        // With a limit of 10 and a surrogate pair at units 9 and 10, position 10 lies inside the
        // pair; the boundary before it is 9, and nine units remain.
        qsizetype end = characters.isAtBoundary() ? most : characters.toPreviousBoundary();
        if (end <= 0) {
            // One character longer than the limit: cut at a code point instead.
            end = most;
            // A high surrogate at the cut has lost its other half, so it goes too.
            if (title.at(end - 1).isHighSurrogate())
                --end;
        }
        title.truncate(end);
        // The cut may have left a space at the new end.
        trim(title);
    }
    return title;
}

// Words a failed upload for the user. An empty text means the upload was cancelled, so the
// receiver has nothing to show.
QString KVEvernoteController::uploadFailureMessage(const std::exception &failure)
{
    if (const auto *refused = dynamic_cast<const EDAMUserException *>(&failure))
        return userFailureMessage(*refused);
    if (const auto *transport = dynamic_cast<const TTransportException *>(&failure)) {
        switch (transport->getType()) {
        case TTransportException::INTERRUPTED:
            return QString();
        case TTransportException::END_OF_FILE:
        case TTransportException::CORRUPTED_DATA:
            return KVLocalizedString(QStringLiteral("The note service's answer could not be read."));
        default:
            return KVLocalizedString(QStringLiteral("The note service could not be reached: %1")).arg(what(failure));
        }
    }
    if (dynamic_cast<const EDAMWrongReplyException *>(&failure))
        return KVLocalizedString(QStringLiteral("Evernote answered wrongly: %1.")).arg(clause(what(failure)));
    if (dynamic_cast<const TProtocolException *>(&failure))
        return KVLocalizedString(QStringLiteral("The note service's answer could not be read."));
    if (const auto *system = dynamic_cast<const EDAMSystemException *>(&failure))
        return KVLocalizedString(QStringLiteral("The note service failed: %1 (%2)."))
            .arg(system->message().value_or(QString()))
            .arg(system->errorCode());
    if (const auto *missing = dynamic_cast<const EDAMNotFoundException *>(&failure))
        return KVLocalizedString(QStringLiteral("The note service could not find %1.")).arg(missing->identifier().value_or(QString()));
    if (const auto *application = dynamic_cast<const TApplicationException *>(&failure)) {
        // The service answered without a result, so the note may or may not be stored. The text
        // says just that, since simply trying again could store it twice.
        if (application->getType() == TApplicationException::MISSING_RESULT)
            return KVLocalizedString(QStringLiteral("The note service did not say whether it stored the note."));
        return KVLocalizedString(QStringLiteral("The note service refused the note: %1")).arg(what(failure));
    }
    return KVLocalizedString(QStringLiteral("The note could not be sent: %1")).arg(what(failure));
}

// Returns true once the upload's thread has started, not when the note is stored; the outcome
// comes with the finished notification. On false no such notification follows, and the error text
// gives the reason, empty after a cancel. The thread keeps the document's address, so the document
// must stay alive until the upload has ended.
bool KVEvernoteController::saveDocument(JXFolivoDocument &document, const QString &notebookGuid, const QString &title,
                                        const QString &fileName, QString *error)
{
    reapUploads();
    const auto fail = [error](const QString &reason) {
        kvLog(QStringLiteral("Cannot save note: %1").arg(reason));
        if (error)
            *error = reason;
        return false;
    };
    noteFailure({});
    // Settled first, so a title with nothing sendable in it costs neither a call nor a copy of the
    // document.
    const QString sendable = sendableTitle(title);
    if (sendable.isEmpty())
        return fail(titleRefusal());
    QString notebook = notebookGuid;
    if (notebook.isNull()) {
        {
            std::lock_guard guard(m_signInLock);
            if (m_notebooksKnown)
                notebook = m_defaultGuid;
        }
        // Still null when no notebooks are known, and also when they are known but without a
        // default one; both lead to a fresh lookup.
        if (notebook.isNull()) {
            bool found = false;
            notebook = lookUpDefaultNotebook(&found);
            if (!found && lastCallWasCancelled()) {
                // The user ended the export: nothing is sent, and nothing more is asked.
                kvLog(QStringLiteral("Cannot save note: %1").arg(m_lastFailure.message));
                if (error)
                    error->clear();
                return false;
            }
            // The upload would need the same token, so it could not succeed either.
            if (!found && m_lastFailure.kind == FailureKind::Lapsed)
                return fail(m_lastFailure.message);
            // Any other failure: the note goes without a notebook, into the one the service picks.
            noteFailure({});
        }
    }
    QString reason;
    // The temporary copy is written straight into the note's body.
    std::shared_ptr<EDAMNote> note;
    try {
        // Lives only for this block. The mapped body outlasts it, because the mapping does not
        // need the writer's descriptor.
        NoteBodyWriter body;
        if (!body.ok() || !document.writeTemporaryCopy(body, &reason))
            return fail(KVLocalizedString(QStringLiteral("The document could not be written: %1"))
                            .arg(body.ok() ? reason : body.errorString()));
        const QByteArray hash = body.hash();
        note = makeNote(body.body(), notebook, sendable, fileName, m_sourceApplication, hash);
    } catch (const std::exception &failure) {
        return fail(what(failure));
    }
    const QUrl noteStore = signedInNoteStoreURL();
    auto upload = std::make_shared<Upload>();
    try {
        // The thread gets its own copies of token, addresses and note, so a later sign-out does
        // not alter a running upload. Its Upload is passed as a plain pointer: were the thread to
        // hold a share, it could be the last owner and have to join itself. m_uploads keeps the
        // object until the thread has been joined.
        upload->thread = std::jthread([this, upload = upload.get(), token = token(), service = m_service, noteStore, note,
                                       document = &document] {
            saveNote(*upload, token, service, noteStore, note, document);
            upload->done.store(true);
        });
    } catch (const std::system_error &failure) {
        return fail(what(failure));
    }
    m_uploads.push_back(std::move(upload));
    return true;
}

// Runs on the upload's thread: sends the note, turns any failure into a text and posts the
// finished notification. It leaves m_lastFailure alone, which belongs to the calls of the other
// side.
void KVEvernoteController::saveNote(Upload &upload, const QString &token, const QUrl &service, const QUrl &noteStore,
                                    const std::shared_ptr<EDAMNote> &note, JXFolivoDocument *document)
{
    bool saved = false;
    bool lapsed = false;
    QString errorMessage;
    // Stays negative if the note carries no body, which makes userFailureMessage() leave the size
    // out of its text.
    qint64 bodyBytes = -1;
    if (note->resources() && !note->resources()->isEmpty()) {
        const std::shared_ptr<EDAMResource> &resource = note->resources()->first();
        if (resource && resource->data() && resource->data()->body())
            bodyBytes = resource->data()->body()->size();
    }
    try {
        const std::shared_ptr<THTTPClient> transport = transportTo(service, noteStore);
        transport->setDocument(document);
        {
            // Handing over the transport and reading the flag are one locked step. A cancel that
            // came earlier is seen in the flag, and a later one finds the transport, so none slips
            // between the two.
            std::lock_guard guard(upload.lock);
            upload.transport = transport;
            if (upload.stopping)
                transport->cancel();
        }
        EDAMNoteStoreClient client(EDAMMakeProtocol(transport));
        saved = bool(client.createNote(token, note));
        if (saved) {
            // The bar ends full: the reply may come before a slice noticed the last bytes go.
            QVariantMap info{{QStringLiteral("connection"), QVariant::fromValue(transport)},
                             {QStringLiteral("progress"), QVariant::fromValue(transport->progress())}};
            KVNotificationCenter::defaultCenter().post(QString::fromLatin1(KVEvernoteControllerDocumentProgress), document, info);
        } else {
            errorMessage = KVLocalizedString(QStringLiteral("The note service did not say whether it stored the note."));
        }
    } catch (const EDAMUserException &failure) {
        kvLog(QStringLiteral("saveNote encountered exception: %1").arg(what(failure)));
        // True also when a newer sign-in was kept: this upload's own token was refused either way,
        // and the notification says so.
        lapsed = forgetRefusedSignIn(failure, token);
        errorMessage = lapsed ? lapsedMessage() : userFailureMessage(failure, bodyBytes);
    } catch (const std::exception &failure) {
        errorMessage = uploadFailureMessage(failure);
    }
    {
        // Taken back under the lock, so that a cancel arriving now finds no transport and leaves
        // the finished call alone.
        std::lock_guard guard(upload.lock);
        upload.transport.reset();
    }
    // Posted after success, failure and cancel alike. A cancel shows as not saved with an empty
    // message; signInLapsed tells the receiver that a new sign-in is needed.
    KVNotificationCenter::defaultCenter().post(QString::fromLatin1(KVEvernoteControllerDocumentFinished), document,
                                               {{QStringLiteral("saved"), saved},
                                                {QStringLiteral("errorMessage"), errorMessage},
                                                {QStringLiteral("signInLapsed"), lapsed}});
}

// Only asks the uploads to stop and does not wait for them; they leave the list through
// reapUploads(), or are joined by the destructor.
void KVEvernoteController::cancelUploads()
{
    for (const auto &upload : m_uploads) {
        std::lock_guard guard(upload->lock);
        upload->stopping = true;
        if (upload->transport)
            upload->transport->cancel();
    }
}

// Removes the uploads that have ended and leaves the running ones. saveDocument() calls it first,
// so finished threads and their records do not pile up.
void KVEvernoteController::reapUploads()
{
    for (auto each = m_uploads.begin(); each != m_uploads.end();) {
        if ((*each)->done.load()) {
            (*each)->thread.join();
            // erase() returns the entry after the removed one, so the iterator is stepped by hand
            // only when nothing was removed.
            each = m_uploads.erase(each);
        } else {
            ++each;
        }
    }
}
