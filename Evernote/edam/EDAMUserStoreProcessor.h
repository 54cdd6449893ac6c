#pragma once
// The server's side of the user store: serves "checkVersion", "authenticate",
// "refreshAuthentication", "getUser" and "getPublicUserInfo", in this order, on a service object
// (see EDAMServiceProcessor.h for what every call is answered with). A text argument the caller
// left out reaches the service as a null QString, a number left out as 0. The program only calls
// the service; this completes the service's generated interface and serves it in tests.
#include "EDAMServiceProcessor.h"
#include "EDAMUserStore.h"

class EDAMUserStoreProcessor : public EDAMServiceProcessor {
public:
    explicit EDAMUserStoreProcessor(std::shared_ptr<EDAMUserStore> service);

    std::shared_ptr<EDAMUserStore> service() const { return m_service; }

private:
    std::shared_ptr<EDAMUserStore> m_service;
};
