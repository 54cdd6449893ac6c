#pragma once
// The caller's side of a note-service operation, generic over the operation's row of a table: its
// name, its argument rows, its result record and the order its declared failures are tested in.
// The user store's client and the note store's are each a table and one line per operation.
//
// A call is one message of the binary protocol without the strict header: the name, type call
// (1), sequence id 0, then the arguments as one struct ("<name>_args"), written straight from the
// call: a null text or record is left out, a number always written. The output protocol's transport is
// flushed after it (with THTTPClient this starts the exchange).
//
// A reply must be the call's: its name the call's, its sequence id 0 and its type reply (2) or
// exception (3); any other is EDAMWrongReplyException, read no further (a reply to another call
// would otherwise be taken for this one's: a version check accepted by a sign-in's answer). First
// the transport's whole reply is awaited and the protocol's limits set to its length, so that no
// length on the wire can announce more than the reply holds. An exception message raises the
// TApplicationException it carries; otherwise the result record is read, and its success returned,
// else the first declared failure that is set is thrown as it came, else a TApplicationException
// of type 5 (missing result) "<name> failed: unknown result". A malformed reply raises the
// protocol's exception, a failed exchange the transport's; nothing is caught.
//
// Threads: one client, its protocols and their transport belong to the thread making the call.
#include "EDAMProtocol.h"
#include "EDAMRecord.h"

#include <QString>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/protocol/TProtocolException.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// A reply that is not the call's (its name, sequence id or message type): the service answered
// wrongly. A protocol failure, so that whoever treats those as a reply it could not read still does.
class EDAMWrongReplyException : public apache::thrift::protocol::TProtocolException {
public:
    explicit EDAMWrongReplyException(const std::string &message)
        : TProtocolException(TProtocolException::INVALID_DATA, message)
    {
    }
};

// One argument of an operation: its field id, name and wire type (STRING, I16 or STRUCT).
struct EDAMArgumentRow {
    int16_t id;
    const char *name;
    apache::thrift::protocol::TType wire;
};

// A record given for an argument row: writes itself as one struct; empty when none was given.
struct EDAMRecordArgument {
    std::function<void(apache::thrift::protocol::TProtocol &)> write;
};

// The record argument of `record`; null gives the empty one. The record is shared, not copied:
// it is written as it is when the call is sent.
template <class R> EDAMRecordArgument edamRecordArgument(const std::shared_ptr<R> &record)
{
    if (!record)
        return {};
    return {[record](apache::thrift::protocol::TProtocol &protocol) { record->write(protocol); }};
}

// A value given for an argument row: text (a null QString is left out), a 16-bit number, or a
// record (an empty one is left out).
using EDAMArgumentValue = std::variant<QString, int16_t, EDAMRecordArgument>;

// One operation: `Result` is its result record (success at id 0, the failures after it).
template <class Result> struct EDAMOperation {
    const char *name;
    std::vector<EDAMArgumentRow> arguments;
    // Each throws its failure when the result holds it, in the order they are tested.
    std::vector<void (*)(const Result &)> failures;
};

// A failure row of an operation table: throws the result's `Get` field when it holds one.
template <class Result, class E, std::shared_ptr<E> (Result::*Get)() const> void edamRaiseIfSet(const Result &result)
{
    if (const std::shared_ptr<E> failure = (result.*Get)())
        throw *failure;
}

// One operation as its two records define it: `Args` (its parameters, ids from 1) and `Result`
// (its success at id 0 when it answers a value, then the failures it declares). The call writes an
// `Args` made from the caller's values with every flag set, so an absent text or record is left
// out and a number or flag always written; the reply raises the declared failures in id order.
template <class Args, class Result> struct EDAMCall {
    const char *name;
};

// What an operation of result record `Result` answers: its success's value, or nothing.
template <class Result> struct EDAMSuccessOf {
    using type = void;
};
template <class Result>
    requires requires(const Result &result) { result.success(); }
struct EDAMSuccessOf<Result> {
    using type = decltype(std::declval<const Result &>().success());
};

// A caller's value as an argument record's field holds it: a null text is an absent one.
inline std::optional<QString> edamArgument(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}
// Bytes likewise: a null QByteArray is absent, an empty one is sent as empty.
inline std::optional<EDAMBytes> edamArgument(const QByteArray &bytes)
{
    return bytes.isNull() ? std::nullopt : std::optional<EDAMBytes>(bytes);
}
template <class T> T edamArgument(T value) { return value; }

class EDAMServiceClient {
public:
    EDAMServiceClient(std::shared_ptr<apache::thrift::protocol::TProtocol> inProtocol,
                      std::shared_ptr<apache::thrift::protocol::TProtocol> outProtocol);
    explicit EDAMServiceClient(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol);
    virtual ~EDAMServiceClient();

    std::shared_ptr<apache::thrift::protocol::TProtocol> inputProtocol() const { return m_in; }
    std::shared_ptr<apache::thrift::protocol::TProtocol> outputProtocol() const { return m_out; }

protected:
    // Writes the call message of `name` with `values` for `rows`, in order, and flushes.
    void sendCall(const char *name, const std::vector<EDAMArgumentRow> &rows, std::initializer_list<EDAMArgumentValue> values);

    template <class Result> auto receive(const EDAMOperation<Result> &operation) -> decltype(Result().success())
    {
        Result result;
        readReply(operation.name, [&result](apache::thrift::protocol::TProtocol &protocol) { result.read(protocol); });
        if (result.successIsSet())
            return result.success();
        for (const auto raise : operation.failures)
            raise(result);
        throw apache::thrift::TApplicationException(apache::thrift::TApplicationException::MISSING_RESULT,
                                                    std::string(operation.name) + " failed: unknown result");
    }

    // Writes the call message of `call` with the caller's values for its argument record's fields,
    // in order, and flushes.
    template <class Args, class Result, class... Values> void send(const EDAMCall<Args, Result> &call, const Values &...values)
    {
        const Args arguments(EDAMAllFields{}, edamArgument(values)...);
        m_out->writeMessageBegin(call.name, apache::thrift::protocol::T_CALL, 0);
        arguments.write(*m_out);
        finishCall();
    }

    // The reply to `call`: its success when set (a scalar's 0 or false counts), else the first
    // declared failure set, in id order; else, for an operation that answers a value, type 5.
    template <class Args, class Result> typename EDAMSuccessOf<Result>::type receive(const EDAMCall<Args, Result> &call)
    {
        Result result;
        readReply(call.name, [&result](apache::thrift::protocol::TProtocol &protocol) { result.read(protocol); });
        constexpr bool answersValue = !std::is_void_v<typename EDAMSuccessOf<Result>::type>;
        if constexpr (answersValue) {
            if (result.successIsSet())
                return result.success();
        }
        for (const auto &field : Result::fieldTable())
            field.raise(result);
        if constexpr (answersValue)
            throw apache::thrift::TApplicationException(apache::thrift::TApplicationException::MISSING_RESULT,
                                                        std::string(call.name) + " failed: unknown result");
    }

private:
    // Ends the call message and flushes the transport, which starts the exchange.
    void finishCall();

    // Awaits the reply, bounds the protocol by it, reads the header and checks it is the reply to
    // `name`; throws an exception reply's TApplicationException, else lets `readResult` read the
    // struct and ends the message.
    void readReply(const char *name, const std::function<void(apache::thrift::protocol::TProtocol &)> &readResult);

    std::shared_ptr<apache::thrift::protocol::TProtocol> m_in;
    std::shared_ptr<apache::thrift::protocol::TProtocol> m_out;
};
