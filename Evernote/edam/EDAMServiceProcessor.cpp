#include "EDAMServiceProcessor.h"

#include "EDAMProtocol.h"

#include <algorithm>
#include <optional>

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;
using namespace apache::thrift::protocol;

bool EDAMServiceProcessor::process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out, void *)
{
    // libthrift sizes a text to the length the call announces before reading it: a call held in
    // memory bounds every length by what it holds, any other by the protocol's message limit, and
    // neither widens the limits the server gave its protocol.
    std::optional<EDAMScopedReadBound> bound;
    if (auto *binary = dynamic_cast<TBinaryProtocol *>(in.get())) {
        const auto transport = in->getTransport();
        const auto memory = std::dynamic_pointer_cast<apache::thrift::transport::TMemoryBuffer>(transport);
        bound.emplace(*binary, memory ? qint64(memory->available_read())
                                      : qint64(transport->getConfiguration()->getMaxMessageSize()));
    }
    std::string name;
    TMessageType type;
    int32_t sequenceId = 0;
    in->readMessageBegin(name, type, sequenceId);
    const auto operation =
        std::find_if(m_operations.begin(), m_operations.end(), [&name](const auto &entry) { return entry.first == name; });
    if (operation == m_operations.end()) {
        // The arguments are consumed all the same, so the connection is ready for the next call.
        if (readArguments(name, sequenceId, *in, *out, [](TProtocol &p) { p.skip(T_STRUCT); }))
            writeFailure(*out, name, sequenceId, TApplicationException::UNKNOWN_METHOD, "Invalid method name: '" + name + "'");
        return true;
    }
    operation->second(sequenceId, *in, *out);
    return true;
}

std::vector<std::string> EDAMServiceProcessor::operationNames() const
{
    std::vector<std::string> names;
    for (const auto &entry : m_operations)
        names.push_back(entry.first);
    return names;
}

bool EDAMServiceProcessor::readArguments(const std::string &name, int32_t sequenceId, TProtocol &in, TProtocol &out,
                                         const std::function<void(TProtocol &)> &read)
{
    std::string refused;
    try {
        read(in);
        in.readMessageEnd();
        in.getTransport()->readEnd();
        return true;
    } catch (const TProtocolException &failure) {
        refused = failure.what();
    } catch (const TTransportException &failure) {
        // A call cut short: what came is answered, if the caller still listens.
        if (failure.getType() != TTransportException::END_OF_FILE)
            throw;
        refused = failure.what();
    }
    // The call's reading ends here all the same: a transport that knows where the call ends
    // drops what is left of it, so the next call on the connection starts clean.
    in.getTransport()->readEnd();
    writeFailure(out, name, sequenceId, TApplicationException::PROTOCOL_ERROR, refused);
    return false;
}

bool EDAMServiceProcessor::runService(const std::string &name, int32_t sequenceId, TProtocol &out,
                                      const std::function<void()> &run)
{
    try {
        run();
        return true;
    } catch (const std::exception &failure) {
        writeFailure(out, name, sequenceId, TApplicationException::INTERNAL_ERROR,
                     "Internal error processing " + name + ": " + failure.what());
    } catch (...) {
        writeFailure(out, name, sequenceId, TApplicationException::INTERNAL_ERROR, "Internal error processing " + name);
    }
    return false;
}

void EDAMServiceProcessor::writeFailure(TProtocol &out, const std::string &name, int32_t sequenceId,
                                        TApplicationException::TApplicationExceptionType type, const std::string &reason)
{
    out.writeMessageBegin(name, T_EXCEPTION, sequenceId);
    TApplicationException(type, reason).write(&out);
    finishReply(out);
}

void EDAMServiceProcessor::finishReply(TProtocol &out)
{
    out.writeMessageEnd();
    out.getTransport()->writeEnd();
    out.getTransport()->flush();
}
