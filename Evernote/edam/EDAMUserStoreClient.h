#pragma once
// The caller's side of the user store (see EDAMServiceClient.h for the exchange). One client makes
// one call: its transport carries one exchange, so every call builds a new transport, protocol and
// client. The program checks the version with the client name "Folivo" and
// EDAMUserStoreConstants' version, and signs in with authenticate().
//
// Every operation is its send_ step (writes the call and flushes) followed by its recv_ step
// (waits for the reply and returns its result, or throws what it carries). Threads: the calling
// thread only; on the main thread the wait goes through the program's waiter (THTTPClient.h).
#include "EDAMServiceClient.h"
#include "EDAMUserStore.h"

class EDAMUserStoreClient : public EDAMUserStore, public EDAMServiceClient {
public:
    using EDAMServiceClient::EDAMServiceClient;

    bool checkVersion(const QString &clientName, int16_t edamVersionMajor, int16_t edamVersionMinor) override;
    std::shared_ptr<EDAMAuthenticationResult> authenticate(const QString &username, const QString &password,
                                                           const QString &consumerKey, const QString &consumerSecret) override;
    std::shared_ptr<EDAMAuthenticationResult> refreshAuthentication(const QString &authenticationToken) override;
    std::shared_ptr<EDAMUser> getUser(const QString &authenticationToken) override;
    std::shared_ptr<EDAMPublicUserInfo> getPublicUserInfo(const QString &username) override;

    void send_checkVersion(const QString &clientName, int16_t edamVersionMajor, int16_t edamVersionMinor);
    bool recv_checkVersion();
    void send_authenticate(const QString &username, const QString &password, const QString &consumerKey,
                           const QString &consumerSecret);
    std::shared_ptr<EDAMAuthenticationResult> recv_authenticate();
    void send_refreshAuthentication(const QString &authenticationToken);
    std::shared_ptr<EDAMAuthenticationResult> recv_refreshAuthentication();
    void send_getUser(const QString &authenticationToken);
    std::shared_ptr<EDAMUser> recv_getUser();
    void send_getPublicUserInfo(const QString &username);
    std::shared_ptr<EDAMPublicUserInfo> recv_getPublicUserInfo();
};
