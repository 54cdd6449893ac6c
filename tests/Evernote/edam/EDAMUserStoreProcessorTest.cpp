// The user store's processor: calls read from memory and answered into memory, and the same
// processor behind libthrift's own HTTP server answering Thrift's own generated client.
#include "EDAMProcessorServer.h"
#include "EDAMTestSupport.h"
#include "EDAMUserStoreProcessor.h"

#include "UserStore.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/THttpClient.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::transport::TMemoryBuffer;
using namespace apache::thrift::protocol;

// A store that answers from its arguments: "alice" with "secret" signs in, other passwords are a
// declared user failure, "system" a declared system failure, "crash" a failure it does not declare.
class EDAMFakeUserStore : public EDAMUserStore {
public:
    // Accepts major 1 from minor 15 on, so 1.15 is answered true and 1.14 false; the tests stand
    // on either side of that edge. The name is recorded before the verdict, so a refused call
    // leaves its trace too.
    bool checkVersion(const QString &clientName, int16_t major, int16_t minor) override
    {
        lastClientName = clientName;
        return major == 1 && minor >= 15;
    }
    // The branches run in order: the two failing user names are looked at before the password, so
    // "system" and "crash" fail the same way whatever password comes with them, and the sign-in
    // itself is judged after that. The last two parameters are unnamed because the answer does not
    // depend on them.
    std::shared_ptr<EDAMAuthenticationResult> authenticate(const QString &username, const QString &password, const QString &,
                                                           const QString &) override
    {
        if (username == "system") {
            EDAMSystemException failure;
            failure.setErrorCode(1);
            failure.setMessage(QStringLiteral("down for maintenance"));
            throw failure;
        }
        if (username == "crash")
            throw std::runtime_error("disk on fire");
        if (username != "alice" || password != "secret") {
            EDAMUserException failure;
            failure.setErrorCode(2);
            failure.setParameter(QStringLiteral("password"));
            throw failure;
        }
        auto result = std::make_shared<EDAMAuthenticationResult>();
        result->setAuthenticationToken(QStringLiteral("S=s7:U=2a"));
        auto user = std::make_shared<EDAMUser>();
        user->setShardId(QStringLiteral("s7"));
        result->setUser(user);
        return result;
    }
    std::shared_ptr<EDAMAuthenticationResult> refreshAuthentication(const QString &token) override
    {
        auto result = std::make_shared<EDAMAuthenticationResult>();
        result->setAuthenticationToken(token + "+");
        return result;
    }
    // The null record is on purpose: the processor has to turn it into a result with no field set,
    // which the table of failures below expects as a plain reply.
    std::shared_ptr<EDAMUser> getUser(const QString &) override { return nullptr; }
    // Fails for any name and puts the asked name into the key, so a caller can check that the
    // failure it caught was made from its own argument.
    std::shared_ptr<EDAMPublicUserInfo> getPublicUserInfo(const QString &username) override
    {
        EDAMNotFoundException failure;
        failure.setIdentifier(QStringLiteral("username"));
        failure.setKey(username);
        throw failure;
    }

    // Starts as a text no test sends, so a null name handed over by a call can be told from a call
    // that did not get here.
    QString lastClientName = QStringLiteral("untouched");
};

QByteArray edamCall(const std::string &name, int32_t sequenceId, const std::function<void(TProtocol &)> &body)
{
    return edamTestMessage(name, T_CALL, sequenceId, body);
}

// Wraps an argument struct as the body of a message. The struct is captured by value because the
// returned function runs later, when the caller's own struct may be gone. Inside the lambda the
// copy is const, so the struct's write has to be a const method.
template <class Args> std::function<void(TProtocol &)> edamArgs(Args args)
{
    return [args](TProtocol &p) { args.write(p); };
}

// What the processor answered one call with.
struct EDAMAnswer {
    std::string name;
    // This type and the -1 below are values no expected answer carries, so a header that was not
    // read fails the comparisons instead of passing by luck.
    TMessageType type = T_CALL;
    int32_t sequenceId = -1;
    std::shared_ptr<TMemoryBuffer> rest; // the reply after its header
    uint32_t unreadInput = 0;
};

// Runs one call without a socket: the call's bytes go into one buffer, the processor writes its
// answer into another, and the header is then read off, so that the rest begins at the result or
// failure body.
EDAMAnswer edamProcess(EDAMUserStoreProcessor &processor, const QByteArray &call)
{
    // The buffer's constructor takes a pointer to non-const bytes, hence the cast. With COPY it
    // works on bytes of its own, so the call can be handed over as const.
    auto in = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(call.constData())),
                                              uint32_t(call.size()), TMemoryBuffer::COPY);
    auto out = std::make_shared<TMemoryBuffer>();
    // True tells a Thrift server loop to go on with the connection, so it is expected for calls
    // that failed as much as for those that succeeded.
    EXPECT_TRUE(processor.process(EDAMMakeProtocol(in), EDAMMakeProtocol(out), nullptr));
    EDAMAnswer answer;
    // Measured after processing: bytes left over here would be taken for the start of the next
    // message on a real connection.
    answer.unreadInput = in->available_read();
    answer.rest = out;
    EDAMMakeProtocol(out)->readMessageBegin(answer.name, answer.type, answer.sequenceId);
    return answer;
}

// Reads the body of an answer of type T_EXCEPTION. Reading moves the shared buffer on, so one
// answer can be read this way once.
TApplicationException edamFailureOf(const EDAMAnswer &answer)
{
    TApplicationException failure;
    failure.read(EDAMMakeProtocol(answer.rest).get());
    return failure;
}

TEST(EDAMUserStoreProcessorTest, ServesTheFiveOperationsInOrder)
{
    EDAMUserStoreProcessor processor(std::make_shared<EDAMFakeUserStore>());
    EXPECT_EQ(processor.operationNames(), (std::vector<std::string>{"checkVersion", "authenticate", "refreshAuthentication",
                                                                    "getUser", "getPublicUserInfo"}));
}

TEST(EDAMUserStoreProcessorTest, ACallIsAnsweredWithItsSequenceIdAndItsResult)
{
    auto store = std::make_shared<EDAMFakeUserStore>();
    EDAMUserStoreProcessor processor(store);
    EDAMcheckVersion_args args;
    args.setClientName(QStringLiteral("Folivo"));
    args.setEdamVersionMajor(1);
    args.setEdamVersionMinor(15);
    const EDAMAnswer answer = edamProcess(processor, edamCall("checkVersion", 7, edamArgs(args)));
    EXPECT_EQ(answer.name, "checkVersion");
    EXPECT_EQ(answer.type, T_REPLY);
    EXPECT_EQ(answer.sequenceId, 7);
    EXPECT_EQ(answer.unreadInput, 0u);
    // The test keeps its own pointer to the store it gave the processor, which lets it look at the
    // argument the service received.
    EXPECT_EQ(store->lastClientName, QStringLiteral("Folivo"));
    // The result struct holds field 0, the boolean true, and nothing else.
    EXPECT_EQ(edamTestHex(QByteArray::fromStdString(answer.rest->getBufferAsString())), "02 00 00 01 00");

    // A text the caller left out reaches the service as a null text.
    EDAMcheckVersion_args bare;
    // The client name is left unset, and minor 14 makes the service say false: a refusal is an
    // ordinary reply whose boolean is false, not a failure.
    bare.setEdamVersionMajor(1);
    bare.setEdamVersionMinor(14);
    const EDAMAnswer refused = edamProcess(processor, edamCall("checkVersion", 8, edamArgs(bare)));
    EXPECT_EQ(edamTestHex(QByteArray::fromStdString(refused.rest->getBufferAsString())), "02 00 00 00 00");
    EXPECT_TRUE(store->lastClientName.isNull());
}

TEST(EDAMUserStoreProcessorTest, EveryCallIsAnsweredEvenWhenTheServiceOrTheCallFails)
{
    EDAMUserStoreProcessor processor(std::make_shared<EDAMFakeUserStore>());
    // The password is wrong for each user, so "alice" ends in the declared user failure while the
    // other two names fail before their password is looked at.
    const auto signIn = [](const char *user) {
        EDAMauthenticate_args args;
        args.setUsername(QString::fromLatin1(user));
        args.setPassword(QStringLiteral("wrong"));
        return edamArgs(args);
    };
    const struct {
        const char *fault;
        QByteArray call;
        TMessageType type;
        std::string answer; // a failure's type and reason, or the result's fields as text
    } cases[] = {
        {"a declared user failure travels in the result", edamCall("authenticate", 3, signIn("alice")), T_REPLY,
         "Authenticate_result(success:(null),userException:EDAMUserException(errorCode:2,parameter:\"password\"),"
         "systemException:(null))"},
        {"a declared system failure too", edamCall("authenticate", 3, signIn("system")), T_REPLY,
         "Authenticate_result(success:(null),userException:(null),systemException:EDAMSystemException(errorCode:1,"
         "message:\"down for maintenance\",rateLimitDuration:0))"},
        {"a failure the operation does not declare is an internal error", edamCall("authenticate", 3, signIn("crash")),
         T_EXCEPTION, "6 Internal error processing authenticate: disk on fire"},
        {"a record answered as null is an empty result", edamCall("getUser", 3, edamArgs(EDAMgetUser_args())), T_REPLY,
         "GetUser_result(success:(null),userException:(null),systemException:(null))"},
        {"arguments that do not parse are a protocol error",
         edamCall("authenticate", 3,
                  [](TProtocol &p) {
                      // A text that announces two gigabytes and holds one byte.
                      const QByteArray bad = edamTestBytes("0b 0001 7fffffff 41 00");
                      // Written straight to the transport, past the protocol's own writers, since
                      // those would put down a length that matches the text.
                      p.getTransport()->write(reinterpret_cast<const uint8_t *>(bad.constData()), uint32_t(bad.size()));
                  }),
         T_EXCEPTION, ""},
        {"an unknown operation is named back", edamCall("createNote", 3, edamArgs(EDAMgetUser_args())), T_EXCEPTION,
         "1 Invalid method name: 'createNote'"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.fault);
        const EDAMAnswer answer = edamProcess(processor, each.call);
        EXPECT_EQ(answer.sequenceId, 3);
        // Fatal, because the branches below read the body as a failure or as a result by the
        // expected type, and the wrong reader would only report nonsense.
        ASSERT_EQ(answer.type, each.type);
        if (each.type == T_EXCEPTION) {
            const TApplicationException failure = edamFailureOf(answer);
            // An empty expectation checks the failure's type alone and leaves its wording open.
            // Otherwise type and text are joined by a space, so type 1 with its message reads "1
            // Invalid method name: 'createNote'".
            if (each.answer.empty())
                EXPECT_EQ(failure.getType(), TApplicationException::PROTOCOL_ERROR) << failure.what();
            else
                EXPECT_EQ(std::to_string(failure.getType()) + " " + failure.what(), each.answer);
            continue;
        }
        // The result struct is chosen by the operation named in the reply, then compared as its
        // description, which shows unset records as (null) and so catches a field set by mistake
        // too.
        std::string text;
        if (answer.name == "authenticate") {
            EDAMAuthenticate_result result;
            result.read(*EDAMMakeProtocol(answer.rest));
            text = result.description().toStdString();
        } else {
            EDAMGetUser_result result;
            result.read(*EDAMMakeProtocol(answer.rest));
            text = result.description().toStdString();
        }
        EXPECT_EQ(text, each.answer);
    }
}

TEST(EDAMUserStoreProcessorServerTest, ThriftsGeneratedClientIsAnsweredOverHTTP)
{
    EDAMProcessorServer server(std::make_shared<EDAMUserStoreProcessor>(std::make_shared<EDAMFakeUserStore>()));
    // Fatal: without a port there is nothing for the client to connect to.
    ASSERT_NE(server.port(), 0);
    auto transport = std::make_shared<apache::thrift::transport::THttpClient>("127.0.0.1", server.port(), "/edam/user");
    transport->open();
    auto protocol = std::make_shared<TBinaryProtocol>(transport);
    edam_oracle::UserStoreClient client(protocol);

    EXPECT_TRUE(client.checkVersion("Folivo", 1, 15));
    EXPECT_FALSE(client.checkVersion("Folivo", 1, 14));
    edam_oracle::AuthenticationResult signedIn;
    // The key and the secret are required by the call's signature; the fake store answers without
    // looking at them.
    client.authenticate(signedIn, "alice", "secret", "key", "shh");
    EXPECT_EQ(signedIn.authenticationToken, "S=s7:U=2a");
    EXPECT_EQ(signedIn.user.shardId, "s7");

    // A declared failure reaches the caller as itself, and the connection goes on.
    try {
        client.authenticate(signedIn, "alice", "wrong", "key", "shh");
        ADD_FAILURE() << "a wrong password signed in";
    } catch (const edam_oracle::EDAMUserException &e) {
        EXPECT_EQ(e.errorCode, 2);
        EXPECT_EQ(e.parameter, "password");
    }
    try {
        edam_oracle::PublicUserInfo info;
        client.getPublicUserInfo(info, "mallory");
        ADD_FAILURE() << "an unknown user was found";
    } catch (const edam_oracle::EDAMNotFoundException &e) {
        EXPECT_EQ(e.key, "mallory");
    }

    // A note-store call sent to the user store: an unknown method with the caller's sequence id,
    // its arguments consumed, and the next call on the same connection answered.
    protocol->writeMessageBegin("createNote", T_CALL, 41);
    protocol->writeStructBegin("createNote_args");
    protocol->writeFieldBegin("authenticationToken", T_STRING, 1);
    protocol->writeString(std::string("S=s7:U=2a"));
    protocol->writeFieldEnd();
    protocol->writeFieldStop();
    protocol->writeStructEnd();
    protocol->writeMessageEnd();
    // The client transport gathers what is written and posts it at the flush, so the reply can be
    // read only after this.
    transport->flush();
    std::string name;
    TMessageType type;
    int32_t sequenceId = 0;
    protocol->readMessageBegin(name, type, sequenceId);
    EXPECT_EQ(name, "createNote");
    EXPECT_EQ(type, T_EXCEPTION);
    EXPECT_EQ(sequenceId, 41);
    TApplicationException unknown;
    unknown.read(protocol.get());
    protocol->readMessageEnd();
    EXPECT_EQ(unknown.getType(), TApplicationException::UNKNOWN_METHOD);
    EXPECT_STREQ(unknown.what(), "Invalid method name: 'createNote'");
    // Would fail if the unknown call had left part of its arguments or of its answer unread on the
    // connection.
    EXPECT_TRUE(client.checkVersion("Folivo", 1, 15));
}

} // namespace
