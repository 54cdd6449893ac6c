// Fuzz entry point for the note store's serving side: the input is what a caller's request body
// carries, whole call messages one after another, each served by EDAMNoteStoreProcessor over a
// store that answers every operation blank. A call whose header cannot be read ends in Thrift's
// own exception, which is the expected outcome and ends the input, as it ends a connection.
// Anything else must be answered: a reply or an exception reply of the call's own name and
// sequence id, which reads back as one message to its end. Any other exception, a crash, a large
// allocation or an answer that breaks those rules is a finding.
#include "EDAMBlankNoteStore.h"
#include "EDAMNoteStoreProcessor.h"
#include "EDAMProtocol.h"

#include <thrift/TApplicationException.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::TException;
using apache::thrift::transport::TMemoryBuffer;
using namespace apache::thrift::protocol;

[[noreturn]] void edamFuzzFinding(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "finding: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The name and sequence id the call announced, read as the processor reads them.
bool edamFuzzCallHeader(const uint8_t *data, uint32_t size, std::string &name, int32_t &sequenceId)
{
    auto buffer = std::make_shared<TMemoryBuffer>(const_cast<uint8_t *>(data), size);
    auto protocol = EDAMMakeProtocol(buffer);
    EDAMBoundReads(*protocol, size);
    TMessageType type;
    try {
        protocol->readMessageBegin(name, type, sequenceId);
    } catch (const TException &) {
        return false;
    }
    return true;
}

// The answer must be one whole message of the call's name and sequence id: a reply whose struct
// reads to its end, or an exception reply holding a TApplicationException.
void edamFuzzCheckAnswer(const std::string &reply, const std::string &name, int32_t sequenceId)
{
    auto buffer = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(reply.data())),
                                                  uint32_t(reply.size()));
    auto protocol = EDAMMakeProtocol(buffer);
    std::string answeredName;
    TMessageType type;
    int32_t answeredId = 0;
    try {
        protocol->readMessageBegin(answeredName, type, answeredId);
        if (type == T_REPLY) {
            skip(*protocol, T_STRUCT);
        } else if (type == T_EXCEPTION) {
            TApplicationException failure;
            failure.read(protocol.get());
        } else {
            edamFuzzFinding("an answer that is neither a reply nor an exception", std::to_string(type));
        }
        protocol->readMessageEnd();
    } catch (const TException &failure) {
        edamFuzzFinding("an answer that does not read back", failure.what());
    }
    if (answeredName != name || answeredId != sequenceId)
        edamFuzzFinding("an answer to another call", answeredName + " " + std::to_string(answeredId));
    if (buffer->available_read() != 0)
        edamFuzzFinding("an answer longer than its message", std::to_string(buffer->available_read()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static EDAMNoteStoreProcessor processor(std::make_shared<EDAMBlankNoteStore>());
    if (size > UINT32_MAX)
        return 0;
    auto in = std::make_shared<TMemoryBuffer>(const_cast<uint8_t *>(data), uint32_t(size));
    // Calls follow one another on a connection: each is served from where the last one ended.
    while (in->available_read() > 0) {
        const uint32_t consumed = uint32_t(size) - in->available_read();
        std::string name;
        int32_t sequenceId = 0;
        const bool readable = edamFuzzCallHeader(data + consumed, in->available_read(), name, sequenceId);
        auto out = std::make_shared<TMemoryBuffer>();
        try {
            processor.process(EDAMMakeProtocol(in), EDAMMakeProtocol(out), nullptr);
        } catch (const TException &failure) {
            if (readable)
                edamFuzzFinding("a call with a readable header left unanswered", failure.what());
            return 0;
        }
        if (!readable)
            edamFuzzFinding("a call without a readable header answered", name);
        edamFuzzCheckAnswer(out->getBufferAsString(), name, sequenceId);
        if (uint32_t(size) - in->available_read() == consumed)
            edamFuzzFinding("a call answered without consuming anything", name);
    }
    return 0;
}
