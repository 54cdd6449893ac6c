// The three failures the note service reports: a user error (an error code and the part of the
// request at fault), a system error (an error code and a message) and a not-found error (the
// identifier and key of what was missing).
//
// Each is a record of the pattern of EDAMRecord.h, so that it travels inside a service result,
// and a Thrift exception that a service client throws to its caller. Its name is the class name
// and its reason is always "unknown": what the service said is in its two fields, and what()
// answers the text form, so a logged failure shows those fields. The archive keeps the name and
// reason beside the set fields.
#pragma once

#include "EDAMRecord.h"

#include <thrift/Thrift.h>

// The holder of the service's error constants: it has none of its own.
class ErrorsConstants
{
};

// The values of a failure's errorCode, as the service publishes them. The program reads a few:
// INVALID_AUTH and AUTH_EXPIRED on a call that carried a token mean that token is no longer
// taken; RATE_LIMIT_REACHED in a system failure means the service asks the caller to wait
// (rateLimitDuration seconds when it says so).
namespace EDAMErrorCode {
inline constexpr int32_t UNKNOWN = 1;
inline constexpr int32_t BAD_DATA_FORMAT = 2;
inline constexpr int32_t PERMISSION_DENIED = 3;
inline constexpr int32_t INTERNAL_ERROR = 4;
inline constexpr int32_t DATA_REQUIRED = 5;
inline constexpr int32_t LIMIT_REACHED = 6;
inline constexpr int32_t QUOTA_REACHED = 7;
inline constexpr int32_t INVALID_AUTH = 8;
inline constexpr int32_t AUTH_EXPIRED = 9;
inline constexpr int32_t DATA_CONFLICT = 10;
inline constexpr int32_t ENML_VALIDATION = 11;
inline constexpr int32_t SHARD_UNAVAILABLE = 12;
inline constexpr int32_t LEN_TOO_SHORT = 13;
inline constexpr int32_t LEN_TOO_LONG = 14;
inline constexpr int32_t TOO_FEW = 15;
inline constexpr int32_t TOO_MANY = 16;
inline constexpr int32_t UNSUPPORTED_OPERATION = 17;
inline constexpr int32_t TAKEN_DOWN = 18;
inline constexpr int32_t RATE_LIMIT_REACHED = 19;
} // namespace EDAMErrorCode

namespace edam_detail {

// What the three exceptions share beside their fields: the name, the reason and what().
class EDAMServiceException : public apache::thrift::TException
{
public:
    QString name() const { return m_name; }
    QString reason() const { return m_reason; }
    const char *what() const noexcept override;

    // The name and reason in a keyed archive, ahead of the fields.
    void archiveBase(QCborMap &archive) const;
    void restoreBase(const QCborMap &archive);

protected:
    explicit EDAMServiceException(const char *name) : m_name(QString::fromLatin1(name)) {}
    virtual QString describe() const = 0;

private:
    QString m_name;
    QString m_reason = QStringLiteral("unknown");
    mutable std::string m_what;
};

} // namespace edam_detail

#define EDAM_EXCEPTION(Class, FIELDS)                                                                         \
    class Class : public edam_detail::EDAMServiceException                                                    \
    {                                                                                                         \
    public:                                                                                                   \
        Class() : edam_detail::EDAMServiceException(#Class) {}                                                \
        EDAM_RECORD_MEMBERS(Class, #Class, false, FIELDS)                                                     \
    protected:                                                                                                \
        QString describe() const override { return description(); }                                           \
    };

#define EDAM_USER_EXCEPTION_FIELDS(F)                                                                         \
    F(1, edam_detail::EDAMEnum, errorCode, ErrorCode)                                                         \
    F(2, edam_detail::EDAMText, parameter, Parameter)
EDAM_EXCEPTION(EDAMUserException, EDAM_USER_EXCEPTION_FIELDS)

// rateLimitDuration: the seconds a rate-limited caller is asked to wait, when the service names them.
#define EDAM_SYSTEM_EXCEPTION_FIELDS(F)                                                                       \
    F(1, edam_detail::EDAMEnum, errorCode, ErrorCode)                                                         \
    F(2, edam_detail::EDAMText, message, Message)                                                             \
    F(3, edam_detail::EDAMI32, rateLimitDuration, RateLimitDuration)
EDAM_EXCEPTION(EDAMSystemException, EDAM_SYSTEM_EXCEPTION_FIELDS)

#define EDAM_NOT_FOUND_EXCEPTION_FIELDS(F)                                                                    \
    F(1, edam_detail::EDAMText, identifier, Identifier)                                                       \
    F(2, edam_detail::EDAMText, key, Key)
EDAM_EXCEPTION(EDAMNotFoundException, EDAM_NOT_FOUND_EXCEPTION_FIELDS)

// The two failures most service operations declare, in a result after its success: the user
// failure (id 1), then the system failure (id 2).
#define EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)                                                                \
    F(1, edam_detail::EDAMStruct<EDAMUserException>, userException, UserException)                            \
    F(2, edam_detail::EDAMStruct<EDAMSystemException>, systemException, SystemException)
