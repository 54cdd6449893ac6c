// The note store's processor: every operation answered from memory, with the service's declared
// failures in the result, others as internal errors, and calls it cannot read as protocol errors.
#include "EDAMBlankNoteStore.h"
#include "EDAMNoteStoreProcessor.h"
#include "EDAMTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::transport::TMemoryBuffer;
using namespace apache::thrift::protocol;

// One reply taken apart for comparison. The reply's type decides which half is filled: an
// exception fills the failure, anything else leaves its remaining bytes as hex. The type and id
// start at values these tests never expect of a reply, so a header that was not read cannot pass.
struct EDAMNoteStoreAnswer {
    std::string name;
    TMessageType type = T_CALL;
    int32_t sequenceId = -1;
    std::string rest; // the reply after its header, as hex
    // Bytes of the call still unread once the processor returned. 0 shows that the arguments were
    // consumed to their end, which keeps a following call on the same transport readable.
    uint32_t unreadInput = 0;
    TApplicationException failure;
};

// Puts a message header in front of raw argument bytes, so that a test can send arguments no
// client would write, then runs the processor once between two memory buffers and reads the reply
// back.
EDAMNoteStoreAnswer edamServeNoteCall(EDAMNoteStoreProcessor &processor, const std::string &name, int32_t sequenceId,
                                      const QByteArray &arguments)
{
    const QByteArray call = edamTestMessage(name, T_CALL, sequenceId, [&arguments](TProtocol &p) {
        p.getTransport()->write(reinterpret_cast<const uint8_t *>(arguments.constData()), uint32_t(arguments.size()));
    });
    // The buffer takes its own copy, so the const_cast only satisfies the constructor's signature
    // and the call's bytes are not written to.
    auto in = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(call.constData())),
                                              uint32_t(call.size()), TMemoryBuffer::COPY);
    auto out = std::make_shared<TMemoryBuffer>();
    // The processor must return true even when the answer is an exception: a failed call is still
    // an answered one.
    EXPECT_TRUE(processor.process(EDAMMakeProtocol(in), EDAMMakeProtocol(out), nullptr));
    EDAMNoteStoreAnswer answer;
    answer.unreadInput = in->available_read();
    // Each protocol made here reads from the same buffer, so reading the header moves the position
    // for what follows. The failure, or the hex of what is left, therefore starts right after the
    // header.
    EDAMMakeProtocol(out)->readMessageBegin(answer.name, answer.type, answer.sequenceId);
    if (answer.type == T_EXCEPTION)
        answer.failure.read(EDAMMakeProtocol(out).get());
    else
        answer.rest = edamTestHex(QByteArray::fromStdString(out->getBufferAsString()));
    return answer;
}

} // namespace

TEST(EDAMNoteStoreProcessorTest, ServesTheFiftySixOperationsInTheServicesOrder)
{
    EDAMNoteStoreProcessor processor(std::make_shared<EDAMBlankNoteStore>());
    const std::vector<std::string> names = processor.operationNames();
    // Fatal, because the fixed positions below would read past the end of a shorter list.
    ASSERT_EQ(names.size(), 56u);
    EXPECT_EQ(names.front(), "getSyncState");
    EXPECT_EQ(names[27], "updateNote");
    EXPECT_EQ(names[45], "getPublicNotebook");
    EXPECT_EQ(names.back(), "emailNote");
}

TEST(EDAMNoteStoreProcessorTest, EveryCallIsAnsweredWithItsNameAndSequenceId)
{
    auto store = std::make_shared<EDAMBlankNoteStore>();
    EDAMNoteStoreProcessor processor(store);
    // The processor shares this store, so the hook takes effect though it is set after the
    // processor was built. It returns without throwing for names it does not list, and those
    // operations answer normally.
    store->failWith = [](const char *operation) {
        const std::string name(operation);
        if (name == "deleteNote")
            throw EDAMNotFoundException();
        if (name == "getPublicNotebook") {
            EDAMSystemException failure;
            failure.setErrorCode(7);
            throw failure;
        }
        if (name == "expungeInactiveNotes") // a failure it does not declare
            throw EDAMNotFoundException();
        if (name == "getAccountSize")
            throw std::runtime_error("disk on fire");
    };
    const struct {
        const char *fault;
        std::string name;
        const char *arguments;
        TMessageType type;
        std::string answer; // the result struct as hex, or the failure's type and reason
    } cases[] = {
        {"a record answered as null is an empty result", "getNote", "0b 0001 00000001 74 00", T_REPLY, "00"},
        {"a number answered is written, 0 too", "expungeNotes", "0f 0002 0b 00000000 00", T_REPLY, "08 0000 00000000 00"},
        {"an operation without a value answers an empty result", "emailNote", "00", T_REPLY, "00"},
        {"a declared not-found travels at its id", "deleteNote", "00", T_REPLY, "0c 0003 00 00"},
        {"the public notebook's system failure travels at id 1", "getPublicNotebook", "08 0001 00000000 00", T_REPLY,
         "0c 0001 08 0001 00000007 00 00"},
        {"a failure the operation does not declare is an internal error", "expungeInactiveNotes", "00", T_EXCEPTION,
         "6 Internal error processing expungeInactiveNotes: EDAMNotFoundException(identifier:(null),key:(null))"},
        {"any other failure of the service too", "getAccountSize", "00", T_EXCEPTION,
         "6 Internal error processing getAccountSize: disk on fire"},
        {"an unknown name: its arguments consumed, named back", "fooBar", "0b 0001 00000001 74 0c 0002 00 00", T_EXCEPTION,
         "1 Invalid method name: 'fooBar'"},
        {"garbage arguments are a protocol error", "getResource", "0b 0001 7fffffff 41 00", T_EXCEPTION, "7"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.fault);
        const EDAMNoteStoreAnswer answer = edamServeNoteCall(processor, each.name, 41, edamTestBytes(each.arguments));
        EXPECT_EQ(answer.name, each.name);
        EXPECT_EQ(answer.sequenceId, 41);
        // Fatal, since the type decides how the expected text is read: as hex for a reply, as type
        // and reason for an exception.
        ASSERT_EQ(answer.type, each.type);
        if (each.type == T_REPLY) {
            EXPECT_EQ(answer.rest, edamTestHex(edamTestBytes(each.answer.c_str())));
            EXPECT_EQ(answer.unreadInput, 0u);
        } else if (each.answer == "7") {
            // A lone "7" pins only the failure's type. The reason is printed but not compared, and
            // unread input is not checked, because reading stops in the middle of such a call.
            EXPECT_EQ(answer.failure.getType(), TApplicationException::PROTOCOL_ERROR) << answer.failure.what();
        } else {
            // Joins both parts into one text, such as "1 Invalid method name: 'fooBar'", so that
            // one comparison covers them.
            EXPECT_EQ(std::to_string(answer.failure.getType()) + " " + answer.failure.what(), each.answer);
            EXPECT_EQ(answer.unreadInput, 0u);
        }
    }

    // The service is called with what the caller sent.
    const EDAMNoteStoreAnswer created =
        edamServeNoteCall(processor, "createNote", 9, edamTestBytes("0b 0001 00000001 74 0c 0002 0b 0002 00000001 54 00 00"));
    EXPECT_EQ(created.type, T_REPLY);
    EXPECT_EQ(created.sequenceId, 9);
    EXPECT_EQ(store->lastToken, QStringLiteral("t"));
    // The blank store hands back the note it was given, so the title sent in the arguments has to
    // appear again inside the result.
    EXPECT_EQ(created.rest, edamTestHex(edamTestBytes("0c 0000 0b 0002 00000001 54 00 00")));
}
