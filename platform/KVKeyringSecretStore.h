#pragma once
// Secrets kept in the session's keyring through the Secret Service (libsecret): one item per
// service and account, found by the attributes "service" and "account" (any keyring tool finds
// it by them: `secret-tool lookup service S account A`), labelled "<service> password". A store
// over an existing item replaces its secret.
//
// Where no keyring answers: without a session bus every call fails at once, with a bus and no
// unlocked keyring a write fails after the keyring gave up (under a second). isAvailable() asks
// the bus for the service and says why not in the user's terms; a failed call answers
// kNotAvailable and logs the keyring's reason.
//
// Waiting: on a desktop the keyring may ask the user to unlock it and wait as long as they take,
// so every call blocks its thread: callers on the main thread run it on another and wait through
// their own waiter. cancelPending() ends the calls running now (they answer kCancelled).
//
// Threads: every member may be called from any thread, also at once.
#include "KVSecretStore.h"

#include <mutex>
#include <set>

class KVKeyringSecretStore : public KVSecretStore {
public:
    KVKeyringSecretStore() = default;
    ~KVKeyringSecretStore() override;

    Lookup find(const QString &service, const QString &account) override;
    int add(const QString &service, const QString &account, const QByteArray &secret) override;
    int replace(const QString &service, const QString &account, const QByteArray &secret) override;
    bool isAvailable(QString *reason = nullptr) override;
    void cancelPending() override;

private:
    class Call;
    int store(const QString &service, const QString &account, const QByteArray &secret);

    std::mutex m_lock;
    std::set<void *> m_running; // the GCancellable of each call running now, under m_lock
};
