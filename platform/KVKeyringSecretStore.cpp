// GLib's headers name struct members "signals", which Qt's keywords would rewrite: they come first.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "KVKeyringSecretStore.h"

#include "KVLocalizedStrings.h"
#include "KVLog.h"

namespace {

// Built once and shared by lookups and stores. SECRET_SCHEMA_NONE leaves matching by schema name
// switched on, so the name takes part in each lookup: changing it would hide the items already
// stored. The entry with a null name ends the attribute list.
const SecretSchema *passwordSchema()
{
    static const SecretSchema schema = {"org.folivo.Password",
                                        SECRET_SCHEMA_NONE,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

QString messageOf(const GError *error) { return error ? QString::fromUtf8(error->message) : QString(); }

bool wasCancelled(const GError *error) { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

} // namespace

// One call's cancellable, known to the store while the call runs.
class KVKeyringSecretStore::Call {
public:
    // Registers the cancellable before any libsecret call starts, so cancelPending() can reach the
    // call for as long as it blocks.
    explicit Call(KVKeyringSecretStore &store) : m_store(store), m_cancellable(g_cancellable_new())
    {
        std::lock_guard guard(m_store.m_lock);
        m_store.m_running.insert(m_cancellable);
    }
    // Leaves the set before dropping the reference: cancelPending() works under the same lock, so
    // it never meets a pointer to a freed cancellable.
    ~Call()
    {
        {
            std::lock_guard guard(m_store.m_lock);
            m_store.m_running.erase(m_cancellable);
        }
        g_object_unref(m_cancellable);
        if (m_error)
            g_error_free(m_error);
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }
    GError **error() { return &m_error; }
    const GError *failure() const { return m_error; }

    // The status of a failed call, logging why it failed.
    int failed(const char *what)
    {
        // A cancelled call was ended on request, so it is answered without a log line; other
        // errors are logged and become kNotAvailable.
        if (wasCancelled(m_error))
            return kCancelled;
        kvLog(QStringLiteral("The keyring could not %1: %2").arg(QString::fromLatin1(what), messageOf(m_error)));
        return kNotAvailable;
    }

private:
    KVKeyringSecretStore &m_store;
    GCancellable *m_cancellable;
    // Owned here: libsecret fills it through error(), and the destructor frees it.
    GError *m_error = nullptr;
};

KVKeyringSecretStore::~KVKeyringSecretStore() = default;

KVSecretStore::Lookup KVKeyringSecretStore::find(const QString &service, const QString &account)
{
    Call call(*this);
    // Named variables, because the char pointers passed below must stay valid until the blocking
    // call returns.
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    SecretValue *value = secret_password_lookup_binary_sync(passwordSchema(), call.cancellable(), call.error(), "service",
                                                            serviceText.constData(), "account", accountText.constData(),
                                                            nullptr);
    // Null means either no such item or a failed call; only the error tells them apart.
    if (!value) {
        if (call.failure())
            return {call.failed("look up a password"), {}};
        return {};
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    // Copies by length, so a secret may contain zero bytes, and does so before the unref that can
    // free them.
    Lookup found{0, QByteArray(bytes, qsizetype(length))};
    secret_value_unref(value);
    return found;
}

int KVKeyringSecretStore::store(const QString &service, const QString &account, const QByteArray &secret)
{
    Call call(*this);
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    const QByteArray label = (service + QStringLiteral(" password")).toUtf8();
    SecretValue *value = secret_value_new(secret.constData(), gssize(secret.size()), "text/plain");
    const gboolean stored = secret_password_store_binary_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                              value, call.cancellable(), call.error(), "service",
                                                              serviceText.constData(), "account", accountText.constData(),
                                                              nullptr);
    secret_value_unref(value);
    return stored ? 0 : call.failed("store a password");
}

// store() would overwrite an existing item, so a lookup comes first and only kNotFound leads to a
// write. A cancelled or failed lookup returns its own status and nothing is written.
int KVKeyringSecretStore::add(const QString &service, const QString &account, const QByteArray &secret)
{
    const Lookup existing = find(service, account);
    if (existing.status == 0)
        return kDuplicate;
    if (existing.status != kNotFound)
        return existing.status;
    return store(service, account, secret);
}

// The reverse condition of add(): a write follows only a successful lookup, so kNotFound comes
// back as it is and no item is created.
int KVKeyringSecretStore::replace(const QString &service, const QString &account, const QByteArray &secret)
{
    const Lookup existing = find(service, account);
    if (existing.status != 0)
        return existing.status;
    return store(service, account, secret);
}

bool KVKeyringSecretStore::isAvailable(QString *reason)
{
    Call call(*this);
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, call.cancellable(), call.error());
    if (service) {
        g_object_unref(service);
        return true;
    }
    if (reason)
        *reason = KVLocalizedString(QStringLiteral("No keyring answers in this session (%1).")).arg(messageOf(call.failure()));
    return false;
}

// Holds the lock throughout, so a call that finishes meanwhile waits in its destructor and its
// cancellable stays alive here. Calls that start later have a new cancellable and are not
// affected.
void KVKeyringSecretStore::cancelPending()
{
    std::lock_guard guard(m_lock);
    for (void *cancellable : m_running)
        g_cancellable_cancel(static_cast<GCancellable *>(cancellable));
}
