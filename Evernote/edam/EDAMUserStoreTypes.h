// The user store's records: the public user information, the result of signing in, and the
// argument and result record of each of its five operations. A call's arguments travel as one
// struct inside the call message; a reply's result holds the success value or one of the
// operation's declared failures, and writes only the first of them that is set.
#pragma once

#include "EDAMErrors.h"
#include "EDAMTypes.h"

// The API version this client is written to, sent when it checks the service's version.
class EDAMUserStoreConstants
{
public:
    // The program sends both numbers through checkVersion() before it signs in, so they decide
    // whether a sign-in is tried at all: when the service answers false to them,
    // loginWithUsername() stops there. They are 16-bit because the call declares both arguments as
    // T_I16.
    static constexpr int16_t EDAM_VERSION_MAJOR() { return 1; }
    // Sent as a number of its own and not as a decimal fraction: 1 and 15 go out as two separate
    // fields, so minor version 15 comes after 9 and not between 1 and 2.
    static constexpr int16_t EDAM_VERSION_MINOR() { return 15; }
};

// Each F line describes one field: its id in the message, its kind, the name of its reader and the
// ending of its setter. F(2, EDAMText, shardId, ShardId) is read with shardId(), which gives an
// optional text, so a reader has to deal with a shard that was not sent. The ids are what both
// sides of a call agree on, so a field keeps its id when lines are moved or added.
#define EDAM_PUBLIC_USER_INFO_FIELDS(F)                                                                       \
    F(1, edam_detail::EDAMI32, userId, UserId)                                                                \
    F(2, edam_detail::EDAMText, shardId, ShardId)                                                             \
    F(3, edam_detail::EDAMEnum, privilege, Privilege)                                                         \
    F(4, edam_detail::EDAMText, username, Username)
// The arguments are the class to make, the record's own name, a flag and the field list. The flag
// is false for the plain records and the argument records below and true for the five result
// records, the ones that write only the first field set. Those put their success value at id 0 and
// list it first, ahead of the failures. This record has to come before EDAMAuthenticationResult,
// which names it as the type of its field 5. A new operation needs an argument record, a result
// record with the flag set, and matching ids in the client's description.
EDAM_RECORD(EDAMPublicUserInfo, "PublicUserInfo", false, EDAM_PUBLIC_USER_INFO_FIELDS)

#define EDAM_AUTHENTICATION_RESULT_FIELDS(F)                                                                  \
    F(1, edam_detail::EDAMI64, currentTime, CurrentTime)                                                      \
    F(2, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(3, edam_detail::EDAMI64, expiration, Expiration)                                                        \
    F(4, edam_detail::EDAMStruct<EDAMUser>, user, User)                                                       \
    F(5, edam_detail::EDAMStruct<EDAMPublicUserInfo>, publicUserInfo, PublicUserInfo)
EDAM_RECORD(EDAMAuthenticationResult, "AuthenticationResult", false, EDAM_AUTHENTICATION_RESULT_FIELDS)

#define EDAM_CHECK_VERSION_ARGS_FIELDS(F)                                                                     \
    F(1, edam_detail::EDAMText, clientName, ClientName)                                                       \
    F(2, edam_detail::EDAMI16, edamVersionMajor, EdamVersionMajor)                                            \
    F(3, edam_detail::EDAMI16, edamVersionMinor, EdamVersionMinor)
EDAM_RECORD(EDAMcheckVersion_args, "checkVersion_args", false, EDAM_CHECK_VERSION_ARGS_FIELDS)

#define EDAM_AUTHENTICATE_ARGS_FIELDS(F)                                                                      \
    F(1, edam_detail::EDAMText, username, Username)                                                           \
    F(2, edam_detail::EDAMText, password, Password)                                                           \
    F(3, edam_detail::EDAMText, consumerKey, ConsumerKey)                                                     \
    F(4, edam_detail::EDAMText, consumerSecret, ConsumerSecret)
EDAM_RECORD(EDAMauthenticate_args, "authenticate_args", false, EDAM_AUTHENTICATE_ARGS_FIELDS)

#define EDAM_TOKEN_ARGS_FIELDS(F) F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)
EDAM_RECORD(EDAMrefreshAuthentication_args, "refreshAuthentication_args", false, EDAM_TOKEN_ARGS_FIELDS)
EDAM_RECORD(EDAMgetUser_args, "getUser_args", false, EDAM_TOKEN_ARGS_FIELDS)

#define EDAM_GET_PUBLIC_USER_INFO_ARGS_FIELDS(F) F(1, edam_detail::EDAMText, username, Username)
EDAM_RECORD(EDAMgetPublicUserInfo_args, "getPublicUserInfo_args", false, EDAM_GET_PUBLIC_USER_INFO_ARGS_FIELDS)

#define EDAM_CHECK_VERSION_RESULT_FIELDS(F) F(0, edam_detail::EDAMBool, success, Success)
EDAM_RECORD(EDAMCheckVersion_result, "CheckVersion_result", true, EDAM_CHECK_VERSION_RESULT_FIELDS)

// Sign-in, refreshing it and fetching the user declare the user and system failures.
#define EDAM_USER_STORE_FAILURE_FIELDS(F) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)

#define EDAM_AUTHENTICATE_RESULT_FIELDS(F)                                                                    \
    F(0, edam_detail::EDAMStruct<EDAMAuthenticationResult>, success, Success) EDAM_USER_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMAuthenticate_result, "Authenticate_result", true, EDAM_AUTHENTICATE_RESULT_FIELDS)
EDAM_RECORD(EDAMRefreshAuthentication_result, "RefreshAuthentication_result", true, EDAM_AUTHENTICATE_RESULT_FIELDS)

#define EDAM_GET_USER_RESULT_FIELDS(F)                                                                        \
    F(0, edam_detail::EDAMStruct<EDAMUser>, success, Success) EDAM_USER_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetUser_result, "GetUser_result", true, EDAM_GET_USER_RESULT_FIELDS)

#define EDAM_GET_PUBLIC_USER_INFO_RESULT_FIELDS(F)                                                            \
    F(0, edam_detail::EDAMStruct<EDAMPublicUserInfo>, success, Success)                                       \
    F(1, edam_detail::EDAMStruct<EDAMNotFoundException>, notFoundException, NotFoundException)                \
    F(2, edam_detail::EDAMStruct<EDAMSystemException>, systemException, SystemException)                      \
    F(3, edam_detail::EDAMStruct<EDAMUserException>, userException, UserException)
EDAM_RECORD(EDAMGetPublicUserInfo_result, "GetPublicUserInfo_result", true, EDAM_GET_PUBLIC_USER_INFO_RESULT_FIELDS)
