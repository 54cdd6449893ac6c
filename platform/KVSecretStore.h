#pragma once
// The user's stored secrets (passwords), one per service and account, in place of the platform's
// keychain. A status is 0 on success and a negative code otherwise, as the keychain's were, so a
// log line can carry it: kNotFound for a lookup of a secret that was never stored.
//
// Implementations: KVKeyringSecretStore keeps them in the session's keyring (KVKeyringSecretStore.h),
// the program's store (standard()); KVNoSecretStore keeps nothing (the user is asked each time);
// KVMemorySecretStore keeps secrets for the life of the object (tests).
//
// Secrets are bytes, stored as given (a password as its UTF-8 bytes, no terminator).
//
// Threads: every member may be called from any thread.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

class KVSecretStore {
public:
    // No secret is stored for the service and account.
    static constexpr int kNotFound = -25300;
    // An item of that service and account already exists.
    static constexpr int kDuplicate = -25299;
    // No store is available to keep the secret in, or it failed.
    static constexpr int kNotAvailable = -25291;
    // The call was cancelled (cancelPending) before the store answered.
    static constexpr int kCancelled = -128;

    struct Lookup {
        int status = kNotFound;
        QByteArray secret; // empty unless status is 0
    };

    virtual ~KVSecretStore();

    virtual Lookup find(const QString &service, const QString &account) = 0;
    // Stores a new secret; kDuplicate when one is stored already.
    virtual int add(const QString &service, const QString &account, const QByteArray &secret) = 0;
    // Replaces the stored secret; kNotFound when none is stored.
    virtual int replace(const QString &service, const QString &account, const QByteArray &secret) = 0;

    // Whether secrets can be kept at all; when not, `reason` (if given) says why, for the user.
    virtual bool isAvailable(QString *reason = nullptr);
    // Ends the calls running now on other threads as soon as the store allows, each answering
    // kCancelled (a keyring waiting for the user to unlock it); later calls are not affected.
    virtual void cancelPending() { }

    // The program's store: the session's keyring.
    static std::shared_ptr<KVSecretStore> standard();
};

class KVNoSecretStore : public KVSecretStore {
public:
    Lookup find(const QString &, const QString &) override { return {}; }
    int add(const QString &, const QString &, const QByteArray &) override { return kNotAvailable; }
    int replace(const QString &, const QString &, const QByteArray &) override { return kNotAvailable; }
    bool isAvailable(QString *reason = nullptr) override;
};

class KVMemorySecretStore : public KVSecretStore {
public:
    Lookup find(const QString &service, const QString &account) override;
    int add(const QString &service, const QString &account, const QByteArray &secret) override;
    int replace(const QString &service, const QString &account, const QByteArray &secret) override;

    // How many adds and replaces succeeded, for tests that count writes.
    int writes() const;

private:
    mutable std::mutex m_lock;
    QHash<QString, QByteArray> m_secrets; // "service\naccount" → secret
    int m_writes = 0;
};
