/*
 * Carries out the user store's five operations on the caller's side, each from one constant
 * description: its name, its arguments and the checks for the failures it declares. A public call
 * runs its send_ step, which hands the name, the argument list and the values to sendCall(), and
 * then its recv_ step, which hands the same description to receive() and returns what that gives
 * or lets its exception pass. The steps keep no state here, so the two halves of a call agree on
 * the operation only because both name the same constant.
 */
#include "EDAMUserStoreClient.h"

using apache::thrift::protocol::T_I16;
using apache::thrift::protocol::T_STRING;

// Defined once here, since the header only declares it: whatever derives from the interface, the
// processor's service included, has to link this file.
EDAMUserStore::~EDAMUserStore() = default;

namespace {

// The ids and wire types must match EDAM_CHECK_VERSION_ARGS_FIELDS, which the processor reads the
// call with. The last list is empty because the operation declares no failure.
const EDAMOperation<EDAMCheckVersion_result> kCheckVersion{
    "checkVersion",
    {{1, "clientName", T_STRING}, {2, "edamVersionMajor", T_I16}, {3, "edamVersionMinor", T_I16}},
    {},
};

// Each entry of the last list is edamRaiseIfSet made for one failure field of this result type. A
// failure newly added to the result record needs an entry here as well, or no check here raises
// it.
const EDAMOperation<EDAMAuthenticate_result> kAuthenticate{
    "authenticate",
    {{1, "username", T_STRING}, {2, "password", T_STRING}, {3, "consumerKey", T_STRING}, {4, "consumerSecret", T_STRING}},
    {&edamRaiseIfSet<EDAMAuthenticate_result, EDAMUserException, &EDAMAuthenticate_result::userException>,
     &edamRaiseIfSet<EDAMAuthenticate_result, EDAMSystemException, &EDAMAuthenticate_result::systemException>},
};

// Shares its result fields with the sign-in, but the result is a type of its own, so the checks
// are instantiated again for it.
const EDAMOperation<EDAMRefreshAuthentication_result> kRefreshAuthentication{
    "refreshAuthentication",
    {{1, "authenticationToken", T_STRING}},
    {&edamRaiseIfSet<EDAMRefreshAuthentication_result, EDAMUserException, &EDAMRefreshAuthentication_result::userException>,
     &edamRaiseIfSet<EDAMRefreshAuthentication_result, EDAMSystemException, &EDAMRefreshAuthentication_result::systemException>},
};

const EDAMOperation<EDAMGetUser_result> kGetUser{
    "getUser",
    {{1, "authenticationToken", T_STRING}},
    {&edamRaiseIfSet<EDAMGetUser_result, EDAMUserException, &EDAMGetUser_result::userException>,
     &edamRaiseIfSet<EDAMGetUser_result, EDAMSystemException, &EDAMGetUser_result::systemException>},
};

// The checks stand in the order of the failure ids 1, 2 and 3 in the result record: not found,
// system, user. The other lists here begin with the user failure instead.
const EDAMOperation<EDAMGetPublicUserInfo_result> kGetPublicUserInfo{
    "getPublicUserInfo",
    {{1, "username", T_STRING}},
    {&edamRaiseIfSet<EDAMGetPublicUserInfo_result, EDAMNotFoundException, &EDAMGetPublicUserInfo_result::notFoundException>,
     &edamRaiseIfSet<EDAMGetPublicUserInfo_result, EDAMSystemException, &EDAMGetPublicUserInfo_result::systemException>,
     &edamRaiseIfSet<EDAMGetPublicUserInfo_result, EDAMUserException, &EDAMGetPublicUserInfo_result::userException>},
};

} // namespace

bool EDAMUserStoreClient::checkVersion(const QString &clientName, int16_t edamVersionMajor, int16_t edamVersionMinor)
{
    send_checkVersion(clientName, edamVersionMajor, edamVersionMinor);
    return recv_checkVersion();
}

void EDAMUserStoreClient::send_checkVersion(const QString &clientName, int16_t edamVersionMajor, int16_t edamVersionMinor)
{
    // The values stand in the order of kCheckVersion.arguments, since nothing else in this call
    // ties a value to its id: swapping the two version numbers would still compile.
    sendCall(kCheckVersion.name, kCheckVersion.arguments, {clientName, edamVersionMajor, edamVersionMinor});
}

bool EDAMUserStoreClient::recv_checkVersion() { return receive(kCheckVersion); }

std::shared_ptr<EDAMAuthenticationResult> EDAMUserStoreClient::authenticate(const QString &username, const QString &password,
                                                                            const QString &consumerKey,
                                                                            const QString &consumerSecret)
{
    send_authenticate(username, password, consumerKey, consumerSecret);
    return recv_authenticate();
}

void EDAMUserStoreClient::send_authenticate(const QString &username, const QString &password, const QString &consumerKey,
                                            const QString &consumerSecret)
{
    sendCall(kAuthenticate.name, kAuthenticate.arguments, {username, password, consumerKey, consumerSecret});
}

std::shared_ptr<EDAMAuthenticationResult> EDAMUserStoreClient::recv_authenticate() { return receive(kAuthenticate); }

std::shared_ptr<EDAMAuthenticationResult> EDAMUserStoreClient::refreshAuthentication(const QString &authenticationToken)
{
    send_refreshAuthentication(authenticationToken);
    return recv_refreshAuthentication();
}

void EDAMUserStoreClient::send_refreshAuthentication(const QString &authenticationToken)
{
    sendCall(kRefreshAuthentication.name, kRefreshAuthentication.arguments, {authenticationToken});
}

std::shared_ptr<EDAMAuthenticationResult> EDAMUserStoreClient::recv_refreshAuthentication()
{
    return receive(kRefreshAuthentication);
}

std::shared_ptr<EDAMUser> EDAMUserStoreClient::getUser(const QString &authenticationToken)
{
    send_getUser(authenticationToken);
    return recv_getUser();
}

void EDAMUserStoreClient::send_getUser(const QString &authenticationToken)
{
    sendCall(kGetUser.name, kGetUser.arguments, {authenticationToken});
}

std::shared_ptr<EDAMUser> EDAMUserStoreClient::recv_getUser() { return receive(kGetUser); }

std::shared_ptr<EDAMPublicUserInfo> EDAMUserStoreClient::getPublicUserInfo(const QString &username)
{
    send_getPublicUserInfo(username);
    return recv_getPublicUserInfo();
}

void EDAMUserStoreClient::send_getPublicUserInfo(const QString &username)
{
    sendCall(kGetPublicUserInfo.name, kGetPublicUserInfo.arguments, {username});
}

std::shared_ptr<EDAMPublicUserInfo> EDAMUserStoreClient::recv_getPublicUserInfo() { return receive(kGetPublicUserInfo); }
