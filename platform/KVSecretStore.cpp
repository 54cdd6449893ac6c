/*
 * Supplies the base store's defaults and the shared keyring store, and implements the in-memory
 * store, whose lookups and writes use one key format and hold one mutex throughout, so no other
 * thread gets between a check and its write.
 */
#include "KVSecretStore.h"

#include "KVKeyringSecretStore.h"
#include "KVLocalizedStrings.h"

namespace {

// The separator keeps "ab" with "c" apart from "a" with "bc"; plain joining would make both "abc".
QString secretKey(const QString &service, const QString &account) { return service + QLatin1Char('\n') + account; }

} // namespace

KVSecretStore::~KVSecretStore() = default;

bool KVSecretStore::isAvailable(QString *) { return true; }

std::shared_ptr<KVSecretStore> KVSecretStore::standard()
{
    // Built once, on the first call, even when threads race; later calls share it.
    static const std::shared_ptr<KVSecretStore> store = std::make_shared<KVKeyringSecretStore>();
    return store;
}

bool KVNoSecretStore::isAvailable(QString *reason)
{
    if (reason)
        *reason = KVLocalizedString(QStringLiteral("No keyring keeps passwords here."));
    return false;
}

KVSecretStore::Lookup KVMemorySecretStore::find(const QString &service, const QString &account)
{
    std::lock_guard guard(m_lock);
    const auto found = m_secrets.constFind(secretKey(service, account));
    if (found == m_secrets.cend())
        return {};
    return {0, *found};
}

int KVMemorySecretStore::add(const QString &service, const QString &account, const QByteArray &secret)
{
    std::lock_guard guard(m_lock);
    const QString key = secretKey(service, account);
    // Needed because insert() would silently overwrite the stored secret.
    if (m_secrets.contains(key))
        return kDuplicate;
    m_secrets.insert(key, secret);
    ++m_writes;
    return 0;
}

int KVMemorySecretStore::replace(const QString &service, const QString &account, const QByteArray &secret)
{
    std::lock_guard guard(m_lock);
    const QString key = secretKey(service, account);
    // Without this check insert() would create the missing entry.
    if (!m_secrets.contains(key))
        return kNotFound;
    m_secrets.insert(key, secret);
    ++m_writes;
    return 0;
}

int KVMemorySecretStore::writes() const
{
    std::lock_guard guard(m_lock);
    return m_writes;
}
