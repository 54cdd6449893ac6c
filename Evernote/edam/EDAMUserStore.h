#pragma once
// The user store's five operations, as the client calls them and a processor serves them. A null
// QString is a text the caller did not give. A service answers a failure it declares by throwing
// it (EDAMUserException, EDAMSystemException, EDAMNotFoundException); a record answered as null
// is an answer with no result.
#include "EDAMUserStoreTypes.h"

#include <QString>

#include <memory>

class EDAMUserStore {
public:
    virtual ~EDAMUserStore();

    // Whether the service accepts a client written to this API version. Declares no failure.
    virtual bool checkVersion(const QString &clientName, int16_t edamVersionMajor, int16_t edamVersionMinor) = 0;
    // Signs a user in. Declares EDAMUserException, EDAMSystemException.
    virtual std::shared_ptr<EDAMAuthenticationResult> authenticate(const QString &username, const QString &password,
                                                                   const QString &consumerKey, const QString &consumerSecret) = 0;
    // A new token for a signed-in user. Declares EDAMUserException, EDAMSystemException.
    virtual std::shared_ptr<EDAMAuthenticationResult> refreshAuthentication(const QString &authenticationToken) = 0;
    // The signed-in user. Declares EDAMUserException, EDAMSystemException.
    virtual std::shared_ptr<EDAMUser> getUser(const QString &authenticationToken) = 0;
    // What anyone may know of a user. Declares EDAMNotFoundException, EDAMSystemException,
    // EDAMUserException, tested in that order.
    virtual std::shared_ptr<EDAMPublicUserInfo> getPublicUserInfo(const QString &username) = 0;
};
