#pragma once
// The server's side of a note-service operation, generic over a table of the operations a service
// serves: name → handler, in the order the table was filled. A processor reads one call message,
// runs the operation on the service object and writes the reply, always answering the caller:
//
// - an operation's answer: a reply (2) holding the result record with its success;
// - a failure the operation declares, thrown by the service: the same reply holding it in the
//   result record's field for it, so the caller gets it as thrown;
// - any other failure of the service: an exception reply (3) of type 6 (internal error);
// - arguments that cannot be read: an exception reply of type 7 (protocol error), the call's
//   reading ended (readEnd) first as any call's is, so that a transport that knows where the call
//   ends can drop what is left of it;
// - an unknown name: its argument struct skipped, an exception reply of type 1 (unknown method)
//   "Invalid method name: '<name>'".
// Every reply carries the call's name and sequence id. A call whose header cannot be read, or a
// reply that cannot be written, ends in the protocol's or transport's exception: there is no one
// to answer. process() otherwise answers true.
//
// Every length a call announces is bounded by the call when it is held in memory, else by the
// protocol's message limit, before anything is sized to it; limits the server's protocol factory
// set stay in force where they are tighter (a server that reads whole notes sets its own), and are
// the protocol's again after the call. A call handed on through a protocol decorator (one port
// serving several processors) is bounded by the protocol it decorates, as the server made it.
//
// Threads: one call at a time per processor; the service object is called on the serving thread.
#include <thrift/TApplicationException.h>
#include <thrift/TProcessor.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Runs `call`; a failure `E` it throws is stored through `store` in `result` instead, for each of
// the (setter) pairs given, so a declared failure becomes the answer.
template <class Result, class Call> void edamAnswerInto(Result &, Call &&call) { call(); }

template <class Result, class Call, class E, class... Rest>
void edamAnswerInto(Result &result, Call &&call, void (Result::*store)(std::shared_ptr<E>), Rest... rest)
{
    try {
        edamAnswerInto(result, std::forward<Call>(call), rest...);
    } catch (const E &failure) {
        (result.*store)(std::make_shared<E>(failure));
    }
}

class EDAMServiceProcessor : public apache::thrift::TProcessor {
public:
    using Handler = std::function<void(int32_t sequenceId, apache::thrift::protocol::TProtocol &in,
                                       apache::thrift::protocol::TProtocol &out)>;

    bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                 std::shared_ptr<apache::thrift::protocol::TProtocol> out, void *connectionContext) override;

    // The names served, in the table's order.
    std::vector<std::string> operationNames() const;

protected:
    // Serves the operation `name` with argument record `Args` and result record `Result`: `run`
    // reads the arguments and stores the success (and any declared failure) in the result.
    template <class Args, class Result> void addOperation(std::string name, std::function<void(const Args &, Result &)> run)
    {
        m_operations.emplace_back(name, [name, run](int32_t sequenceId, apache::thrift::protocol::TProtocol &in,
                                                    apache::thrift::protocol::TProtocol &out) {
            Args args;
            if (!readArguments(name, sequenceId, in, out, [&args](apache::thrift::protocol::TProtocol &p) { args.read(p); }))
                return;
            Result result;
            if (!runService(name, sequenceId, out, [&] { run(args, result); }))
                return;
            out.writeMessageBegin(name, apache::thrift::protocol::T_REPLY, sequenceId);
            result.write(out);
            finishReply(out);
        });
    }

    static void writeFailure(apache::thrift::protocol::TProtocol &out, const std::string &name, int32_t sequenceId,
                             apache::thrift::TApplicationException::TApplicationExceptionType type, const std::string &reason);

private:
    static bool readArguments(const std::string &name, int32_t sequenceId, apache::thrift::protocol::TProtocol &in,
                              apache::thrift::protocol::TProtocol &out,
                              const std::function<void(apache::thrift::protocol::TProtocol &)> &read);
    static bool runService(const std::string &name, int32_t sequenceId, apache::thrift::protocol::TProtocol &out,
                           const std::function<void()> &run);
    static void finishReply(apache::thrift::protocol::TProtocol &out);

    std::vector<std::pair<std::string, Handler>> m_operations;
};
