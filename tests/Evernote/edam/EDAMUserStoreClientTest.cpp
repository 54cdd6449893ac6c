// The user store's client: the calls it writes against Thrift's own generated client, the replies
// it reads (crafted byte by byte where a service could send what our records never write), and a
// whole exchange with the loopback service that Thrift's generated Python code serves.
#include "EDAMLoopback.h"
#include "EDAMTestSupport.h"
#include "EDAMUserStoreClient.h"

#include "UserStore.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::transport::TMemoryBuffer;
using namespace apache::thrift::protocol;

// Both clients are given the same arguments and their output is compared byte for byte, covering
// message header, field ids, types and order. The expected side is produced by the generated
// client, so no bytes are spelled out here.
TEST(EDAMUserStoreClientTest, CallsAreTheBytesThriftsGeneratedClientWrites)
{
    // Text must travel as UTF-8 with its length counted in bytes: the non-ASCII name has 8
    // characters but takes 11 bytes, since ö needs two and the check mark three. The number -32768
    // is the lowest a 16-bit field can hold. Empty texts belong in this table because they are
    // sent, with length zero; a null text is treated differently and has its own test.
    const struct {
        const char *operation;
        std::function<void(EDAMUserStoreClient &)> ours;
        std::function<void(edam_oracle::UserStoreClient &)> oracle;
    } cases[] = {
        {"checkVersion", [](EDAMUserStoreClient &c) { c.send_checkVersion("Folivo", 1, 15); },
         [](edam_oracle::UserStoreClient &c) { c.send_checkVersion("Folivo", 1, 15); }},
        {"checkVersion with negative numbers and non-ASCII text",
         [](EDAMUserStoreClient &c) { c.send_checkVersion(QString::fromUtf8("Fölivo ✓"), -2, -32768); },
         [](edam_oracle::UserStoreClient &c) { c.send_checkVersion("Fölivo ✓", -2, -32768); }},
        {"authenticate", [](EDAMUserStoreClient &c) { c.send_authenticate("alice", "secret", "key", "shh"); },
         [](edam_oracle::UserStoreClient &c) { c.send_authenticate("alice", "secret", "key", "shh"); }},
        {"authenticate with empty texts", [](EDAMUserStoreClient &c) { c.send_authenticate("", "", "", ""); },
         [](edam_oracle::UserStoreClient &c) { c.send_authenticate("", "", "", ""); }},
        {"refreshAuthentication", [](EDAMUserStoreClient &c) { c.send_refreshAuthentication("S=s7:U=2a"); },
         [](edam_oracle::UserStoreClient &c) { c.send_refreshAuthentication("S=s7:U=2a"); }},
        {"getUser", [](EDAMUserStoreClient &c) { c.send_getUser("S=s7:U=2a"); },
         [](edam_oracle::UserStoreClient &c) { c.send_getUser("S=s7:U=2a"); }},
        {"getPublicUserInfo", [](EDAMUserStoreClient &c) { c.send_getPublicUserInfo("alice"); },
         [](edam_oracle::UserStoreClient &c) { c.send_getPublicUserInfo("alice"); }},
    };
    // The trace puts the row's name on any failure, which the comparison of two long hex strings
    // would not reveal by itself.
    for (const auto &each : cases) {
        SCOPED_TRACE(each.operation);
        EXPECT_EQ(edamTestHex(edamCallBytes<EDAMUserStoreClient>(each.ours)),
                  edamTestHex(edamCallBytes<edam_oracle::UserStoreClient>(each.oracle)));
    }
}

// A null QString and an empty one differ on the wire: the null one sends no field at all, while
// the empty one sends a field of length zero. The numbers have no absent state in these calls, so
// both are written whatever the name is.
TEST(EDAMUserStoreClientTest, ANullTextIsLeftOutAndTheVersionNumbersAlwaysGo)
{
    const QByteArray version =
        edamCallBytes<EDAMUserStoreClient>([](EDAMUserStoreClient &c) { c.send_checkVersion(QString(), 1, 15); });
    // name "checkVersion", call, sequence 0, then only fields 2 and 3.
    EXPECT_EQ(edamTestHex(version), edamTestHex(edamTestBytes("0000000c 636865636b56657273696f6e 01 00000000"
                                                              "06 0002 0001 06 0003 000f 00")));

    // This call is checked by reading it back, as a service would, and not against fixed bytes.
    // The null password sits between present arguments, so the fields after it also prove that the
    // ids did not move up to fill the gap.
    const QByteArray signIn =
        edamCallBytes<EDAMUserStoreClient>([](EDAMUserStoreClient &c) { c.send_authenticate("alice", QString(), "key", "shh"); });
    EDAMTestReader reader(signIn);
    std::string name;
    TMessageType type;
    // It starts at a value the client does not send, so the 0 expected below must have come from
    // the message.
    int32_t sequenceId = -1;
    reader.protocol->readMessageBegin(name, type, sequenceId);
    EXPECT_EQ(name, "authenticate");
    EXPECT_EQ(type, T_CALL);
    EXPECT_EQ(sequenceId, 0);
    EDAMauthenticate_args args;
    // The arguments follow the message header directly in the same stream, so this read works only
    // after readMessageBegin has consumed the header.
    args.read(*reader.protocol);
    EXPECT_EQ(args.username(), QStringLiteral("alice"));
    EXPECT_FALSE(args.passwordIsSet());
    EXPECT_EQ(args.consumerKey(), QStringLiteral("key"));
    EXPECT_EQ(args.consumerSecret(), QStringLiteral("shh"));
}

// A struct of the given fields, each a nested record written by its own writer.
std::function<void(TProtocol &)> edamStructOf(std::vector<std::pair<int16_t, std::function<void(TProtocol &)>>> fields)
{
    // The fields are captured by copy because the writer runs later, when the argument is gone.
    // They go out in the order given, with any ids, so a reply can carry a success next to a
    // failure or descending ids, which the result records do not write. With no fields, only STOP
    // is written, giving an empty result.
    return [fields](TProtocol &p) {
        p.writeStructBegin("result");
        for (const auto &[id, write] : fields) {
            // The type is fixed to a struct, so each writer passed in must write exactly one
            // struct; a bare boolean or string would not match its header. The names given to the
            // protocol do not reach the binary form.
            p.writeFieldBegin("field", T_STRUCT, id);
            write(p);
            p.writeFieldEnd();
        }
        p.writeFieldStop();
        p.writeStructEnd();
    };
}

// Each row feeds one finished reply to a client and turns what comes out into text. Replies are
// judged in two stages: first whether the message answers this call at all, by name, sequence id
// and type, and then what its result holds. The client has sent nothing beforehand, and the
// sequence id expected is 0.
TEST(EDAMUserStoreClientTest, RepliesGiveTheSuccessOrRaiseWhatTheyCarry)
{
    EDAMUserException userFailure;
    userFailure.setErrorCode(2);
    userFailure.setParameter(QStringLiteral("password"));
    EDAMSystemException systemFailure;
    systemFailure.setErrorCode(1);
    systemFailure.setMessage(QStringLiteral("down"));
    EDAMNotFoundException missing;
    missing.setIdentifier(QStringLiteral("username"));
    // Wraps any record as a writer for a message or a nested field. The record is captured by
    // copy, so the temporaries built inside the table are still there when the writer runs.
    const auto write = [](const auto &record) { return [record](TProtocol &p) { record.write(p); }; };

    // Runs a call and describes how it ended, so that one string comparison checks the exception's
    // class and its contents together. Absent texts become empty ones. An exception of a class not
    // caught here leaves the lambda and fails the test.
    const auto raises = [](const std::function<void()> &call) -> std::string {
        try {
            call();
        } catch (const TApplicationException &e) {
            // The type is printed as a number: 5 is a missing result and 6 an internal error, as
            // the expected texts below show.
            return "TApplicationException " + std::to_string(e.getType()) + " " + e.what();
        } catch (const EDAMUserException &e) {
            return "EDAMUserException " + std::to_string(e.errorCode()) + " " + e.parameter().value_or("").toStdString();
        } catch (const EDAMSystemException &e) {
            return "EDAMSystemException " + std::to_string(e.errorCode()) + " " + e.message().value_or("").toStdString();
        } catch (const EDAMNotFoundException &e) {
            return "EDAMNotFoundException " + e.identifier().value_or("").toStdString();
        } catch (const EDAMWrongReplyException &e) {
            return std::string("wrong reply: ") + e.what();
        }
        // Reached only when the call returned normally, so this text stands for success in the
        // table.
        return "nothing";
    };

    // Rows with two fields test precedence. The failure that loses, or the success that wins, is
    // placed so that wire order would give the other answer: in the last row field 1 holds a user
    // failure and field 0 comes after it, yet the call returns. The whole result must therefore be
    // read before one field is chosen. For getPublicUserInfo that order is success, not-found,
    // system failure, user failure. An exception reply under another call's name counts as a wrong
    // reply, so the name is checked before the exception is raised.
    const struct {
        const char *fault;
        QByteArray reply;
        std::function<std::string(EDAMUserStoreClient &)> call;
        std::string outcome;
    } cases[] = {
        {"a version accepted", edamTestMessage("checkVersion", T_REPLY, 0, write(EDAMCheckVersion_result(EDAMAllFields{}, true))),
         [](EDAMUserStoreClient &c) { return std::string(c.recv_checkVersion() ? "true" : "false"); }, "true"},
        {"a version refused is false, not a failure",
         edamTestMessage("checkVersion", T_REPLY, 0, write(EDAMCheckVersion_result(EDAMAllFields{}, false))),
         [](EDAMUserStoreClient &c) { return std::string(c.recv_checkVersion() ? "true" : "false"); }, "false"},
        // A reply that is not the call's is the service answering wrongly, whatever it holds.
        {"a sign-in's reply to a version check",
         edamTestMessage("authenticate", T_REPLY, 0, write(EDAMCheckVersion_result(EDAMAllFields{}, true))),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_checkVersion(); }); },
         "wrong reply: The service answered \"authenticate\" to the call \"checkVersion\""},
        {"another sequence id",
         edamTestMessage("checkVersion", T_REPLY, 99, write(EDAMCheckVersion_result(EDAMAllFields{}, true))),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_checkVersion(); }); },
         "wrong reply: The service's reply to \"checkVersion\" carries the sequence id 99 instead of 0"},
        {"a call where a reply belongs",
         edamTestMessage("checkVersion", T_CALL, 0, write(EDAMCheckVersion_result(EDAMAllFields{}, true))),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_checkVersion(); }); },
         "wrong reply: The service's reply to \"checkVersion\" is of the message type 1, neither a reply nor an exception"},
        {"a one-way message", edamTestMessage("checkVersion", T_ONEWAY, 0, write(EDAMCheckVersion_result(EDAMAllFields{}, true))),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_checkVersion(); }); },
         "wrong reply: The service's reply to \"checkVersion\" is of the message type 4, neither a reply nor an exception"},
        {"an exception reply to another call is no more this call's",
         edamTestMessage("checkVersion", T_EXCEPTION, 0,
                         [](TProtocol &p) { TApplicationException(TApplicationException::INTERNAL_ERROR, "boom").write(&p); }),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_authenticate(); }); },
         "wrong reply: The service answered \"checkVersion\" to the call \"authenticate\""},
        {"an exception reply raises what it carries, reading no result",
         edamTestMessage("authenticate", T_EXCEPTION, 0,
                         [](TProtocol &p) { TApplicationException(TApplicationException::INTERNAL_ERROR, "boom").write(&p); }),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_authenticate(); }); }, "TApplicationException 6 boom"},
        {"an empty result is a missing result", edamTestMessage("authenticate", T_REPLY, 0, edamStructOf({})),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_authenticate(); }); },
         "TApplicationException 5 authenticate failed: unknown result"},
        {"an empty result of getPublicUserInfo names its operation",
         edamTestMessage("getPublicUserInfo", T_REPLY, 0, edamStructOf({})),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_getPublicUserInfo(); }); },
         "TApplicationException 5 getPublicUserInfo failed: unknown result"},
        {"an empty checkVersion result too", edamTestMessage("checkVersion", T_REPLY, 0, edamStructOf({})),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_checkVersion(); }); },
         "TApplicationException 5 checkVersion failed: unknown result"},
        {"a user failure with its fields", edamTestMessage("authenticate", T_REPLY, 0, edamStructOf({{1, write(userFailure)}})),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_authenticate(); }); }, "EDAMUserException 2 password"},
        {"a system failure", edamTestMessage("getUser", T_REPLY, 0, edamStructOf({{2, write(systemFailure)}})),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_getUser(); }); }, "EDAMSystemException 1 down"},
        {"not-found is tested before the user failure, whatever the order on the wire",
         edamTestMessage("getPublicUserInfo", T_REPLY, 0, edamStructOf({{3, write(userFailure)}, {1, write(missing)}})),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_getPublicUserInfo(); }); }, "EDAMNotFoundException username"},
        {"the system failure comes before the user failure of getPublicUserInfo",
         edamTestMessage("getPublicUserInfo", T_REPLY, 0, edamStructOf({{3, write(userFailure)}, {2, write(systemFailure)}})),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_getPublicUserInfo(); }); }, "EDAMSystemException 1 down"},
        {"a success beside a failure wins",
         edamTestMessage("getUser", T_REPLY, 0, edamStructOf({{1, write(userFailure)}, {0, write(EDAMUser())}})),
         [&](EDAMUserStoreClient &c) { return raises([&] { c.recv_getUser(); }); }, "nothing"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.fault);
        // Every row gets a new client over its own reply, so bytes left unread by one row cannot
        // reach the next.
        EDAMUserStoreClient client = edamClientReading<EDAMUserStoreClient>(each.reply);
        EXPECT_EQ(each.call(client), each.outcome);
    }
}

// Here the bytes cannot be parsed as a message, unlike the wrong but well-formed replies above.
// The base class TException is expected, since a bad header and a stream that runs out may raise
// different kinds of Thrift exception.
TEST(EDAMUserStoreClientTest, MalformedRepliesFailInTheProtocol)
{
    // The HTML page fails because its first four characters, 3c 68 74 6d, are taken for a name
    // length of 1013478509. In the second row the top bit marks a strict header, but 8002 is not
    // the version 8001 that Thrift uses. 7fffffff is the largest positive length, with only two
    // bytes behind it. The cut result has a whole header and then ends after two of the four
    // length bytes.
    const struct {
        const char *fault;
        QByteArray reply;
    } cases[] = {
        {"an HTML page", "<html><body>Service unavailable</body></html>"},
        {"a strict header of another version", edamTestBytes("80020002 00000000 00000000")},
        {"a name longer than the reply", edamTestBytes("7fffffff 6368")},
        {"a result cut inside a field",
         edamTestMessage("checkVersion", T_REPLY, 0, [](TProtocol &) {}) + edamTestBytes("0b 0001 0000")},
        {"nothing at all", QByteArray()},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.fault);
        EDAMUserStoreClient client = edamClientReading<EDAMUserStoreClient>(each.reply);
        // The name and version do not matter here: the reply is already in the client's buffer, so
        // only the receiving half of the call is run.
        EXPECT_THROW(client.recv_checkVersion(), apache::thrift::TException);
    }
}

// The whole exchange, against Thrift's own generated service on the loopback interface.
class EDAMUserStoreLoopbackTest : public EDAMLoopbackSuite {
};

// The same call is made twice, and then the service is asked what it received. This checks the
// HTTP layer, which the tests in memory leave out.
TEST_F(EDAMUserStoreLoopbackTest, TheVersionIsCheckedAndTheRequestIsOnePostWithTheServicesHeaders)
{
    EXPECT_TRUE(EDAMCallStack(s_store->url())
                    .client.checkVersion("Folivo", EDAMUserStoreConstants::EDAM_VERSION_MAJOR(),
                                         EDAMUserStoreConstants::EDAM_VERSION_MINOR()));
    // A minor version one lower, 14 in place of 15, is refused. The refusal arrives as an ordinary
    // false, so no exception is expected.
    EXPECT_FALSE(EDAMCallStack(s_store->url()).client.checkVersion("Folivo", 1, 14));
    const QList<QJsonObject> requests = s_store->takeRequests(2);
    // Two calls must have made exactly two requests, which shows that neither was split nor
    // repeated. The test stops here if not, because the next line indexes the list.
    ASSERT_EQ(requests.size(), 2);
    const QJsonObject &sent = requests[0];
    EXPECT_EQ(sent.value("method").toString(), "POST");
    EXPECT_EQ(sent.value("path").toString(), "/edam/user");
    EXPECT_EQ(sent.value("version").toString(), "HTTP/1.1");
    // Header names are compared in lower case because HTTP ignores their case. If a name came
    // twice, the map would keep the later value.
    QMap<QString, QString> headers;
    for (const QJsonValue &header : sent.value("headers").toArray())
        headers.insert(header.toArray().at(0).toString().toLower(), header.toArray().at(1).toString());
    EXPECT_EQ(headers.value("content-type"), "application/x-thrift");
    EXPECT_EQ(headers.value("accept"), "application/x-thrift");
    EXPECT_EQ(headers.value("user-agent"), "Cocoa/THTTPClient");
    // The announced length is compared with the length the service recorded for the same request,
    // so the header is held against the body and not against a fixed number.
    EXPECT_EQ(headers.value("content-length"), QString::number(sent.value("length").toInt()));
    // An Expect header would announce that the client waits for the service's go-ahead before
    // sending the body; these requests must go without it.
    EXPECT_FALSE(headers.contains("expect"));
}

// The account name and password select the service's answer: a success, a declared failure, an
// empty result or an exception reply. Together they take the main branches of the table above over
// a real connection.
TEST_F(EDAMUserStoreLoopbackTest, SignInGivesATokenAndTheUserOrTheServicesFailure)
{
    const std::shared_ptr<EDAMAuthenticationResult> signedIn =
        EDAMCallStack(s_store->url()).client.authenticate("alice", "secret", "folivo", "shh");
    // The test ends here if no result came back, since every check below reads through this
    // pointer.
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->authenticationToken(), QStringLiteral("S=s7:U=2a:E=1"));
    ASSERT_TRUE(signedIn->user());
    EXPECT_EQ(signedIn->user()->id(), 42);
    EXPECT_EQ(signedIn->user()->shardId(), QStringLiteral("s7"));
    // This value does not fit in 32 bits, so it also shows that the expiration is carried as a
    // 64-bit number all the way.
    EXPECT_EQ(signedIn->expiration(), 1700003600000);

    // EXPECT_THROW would check only the class, so a try block is used to look into the exception.
    // The ADD_FAILURE after the call is needed: without it, a call that returned normally would
    // pass unnoticed.
    try {
        EDAMCallStack(s_store->url()).client.authenticate("alice", "wrong", "folivo", "shh");
        ADD_FAILURE() << "a wrong password signed in";
    } catch (const EDAMUserException &e) {
        EXPECT_EQ(e.errorCode(), 2);
        EXPECT_EQ(e.parameter(), QStringLiteral("password"));
    }
    // For this name the service sends a reply whose result has no field set. The client must turn
    // that into a missing result and not return a null pointer as if it had signed in.
    try {
        EDAMCallStack(s_store->url()).client.authenticate("nobody", "secret", "folivo", "shh");
        ADD_FAILURE() << "an empty result was taken for an answer";
    } catch (const TApplicationException &e) {
        EXPECT_EQ(e.getType(), TApplicationException::MISSING_RESULT);
        EXPECT_STREQ(e.what(), "authenticate failed: unknown result");
    }
    // This answer is a message of the exception type, so its text comes from the service, while
    // the text in the previous case is composed by the client.
    try {
        EDAMCallStack(s_store->url()).client.authenticate("closed", "secret", "folivo", "shh");
        ADD_FAILURE() << "an exception reply was taken for an answer";
    } catch (const TApplicationException &e) {
        EXPECT_EQ(e.getType(), TApplicationException::INTERNAL_ERROR);
        EXPECT_STREQ(e.what(), "the store is closed");
    }
    // The other three operations, with the token the service gave.
    const QString token = signedIn->authenticationToken().value_or(QString());
    EXPECT_EQ(EDAMCallStack(s_store->url()).client.getUser(token)->username(), QStringLiteral("alice"));
    // The service hands back the token it was given, so equality shows that the text passed
    // unchanged in both directions.
    EXPECT_EQ(EDAMCallStack(s_store->url()).client.refreshAuthentication(token)->authenticationToken(), token);
    EXPECT_EQ(EDAMCallStack(s_store->url()).client.getPublicUserInfo("alice")->shardId(), QStringLiteral("s7"));
    // Only the class is checked here; the fields of this exception are covered by the crafted
    // replies.
    EXPECT_THROW(EDAMCallStack(s_store->url()).client.getPublicUserInfo("mallory"), EDAMNotFoundException);
}

} // namespace
