// The note store's processor behind libthrift's own HTTP server: Thrift's generated client and
// ours call every operation over the network, each answered under the call's sequence id, with
// blank answers, declared failures, whole 50 MB notes, and calls the server refuses.
#include "EDAMBlankNoteStore.h"
#include "EDAMNoteStoreClient.h"
#include "EDAMNoteStoreProcessor.h"
#include "EDAMProcessorServer.h"
#include "THTTPClient.h"

#include "NoteStore.h"

#include <QCryptographicHash>
#include <QUrl>

#include <thrift/protocol/TProtocolDecorator.h>
#include <thrift/transport/THttpClient.h>
#include <thrift/transport/TSocket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

namespace {

using apache::thrift::TApplicationException;
using namespace apache::thrift::protocol;
using O = edam_oracle::NoteStoreClient;
using C = EDAMNoteStoreClient;

// Stamps every call it writes with `sent` and keeps the sequence id of the reply it reads, so
// that each exchange shows whether the answer came back under the call's own id. The client above
// gets the reply under the id it wrote itself, as from a layer that numbers calls on its own.
class EDAMSequenceStamp : public TProtocolDecorator {
public:
    explicit EDAMSequenceStamp(std::shared_ptr<TProtocol> protocol) : TProtocolDecorator(std::move(protocol)) { }
    // Remembers the id the client chose and puts `sent` on the wire instead. With `sent` at 1003
    // and a client that writes 0, the server sees 1003 and `written` holds 0.
    uint32_t writeMessageBegin_virt(const std::string &name, const TMessageType type, const int32_t sequenceId) override
    {
        written = sequenceId;
        return TProtocolDecorator::writeMessageBegin_virt(name, type, sent);
    }
    uint32_t readMessageBegin_virt(std::string &name, TMessageType &type, int32_t &sequenceId) override
    {
        const uint32_t read = TProtocolDecorator::readMessageBegin_virt(name, type, sequenceId);
        // Kept before any translation, so that tests see the id that really came over the wire.
        received = sequenceId;
        // Only a matching id is turned back into the client's own: with 1003 sent for 0, a reply
        // under 1003 reaches the client as 0, while a reply under 5 stays 5 and the mismatch is
        // not hidden.
        if (sequenceId == sent)
            sequenceId = written;
        return read;
    }
    // Has to be set before each call; it stays the same until the next assignment.
    int32_t sent = 0;
    // No test sends -1, so this value means that no reply header has been read yet. Later it keeps
    // the last reply's id, which is why successive calls on one stamp use different ids.
    int32_t received = -1;
    int32_t written = 0;
};

// One call of the generated client, whatever its operation returns.
template <class R, class... P, class... A>
    requires(sizeof...(P) == sizeof...(A))
void edamOracleCall(O &client, void (O::*operation)(R &, P...), A &&...arguments)
{
    // The generated client returns records, texts and lists through a first reference parameter,
    // so the call needs a variable to fill. Its contents are dropped, as only the way the call
    // ended matters.
    std::remove_cvref_t<R> answer;
    (client.*operation)(answer, std::forward<A>(arguments)...);
}
// Takes the operations that return their value directly or return nothing. The argument count
// picks the overload: untagAll has two parameters and gets two arguments, so it lands here, while
// getSyncState has an extra answer parameter in front of its one argument and lands in the
// overload above.
template <class R, class... P, class... A>
    requires(sizeof...(P) == sizeof...(A))
void edamOracleCall(O &client, R (O::*operation)(P...), A &&...arguments)
{
    (client.*operation)(std::forward<A>(arguments)...);
}

// Makes a lambda that runs one operation with fixed arguments. The preprocessor splits a braced
// list such as {"a", "b"} at its comma, and __VA_ARGS__ joins the pieces again, so such lists can
// be passed as they are.
#define EDAM_ORACLE(operation, ...) [](O &o) { edamOracleCall(o, &O::operation, __VA_ARGS__); }

// How a call ended, as both clients' exceptions can say it.
std::string edamServedOutcome(const std::function<void()> &call)
{
    // The specific types have to be caught before std::exception, which would otherwise take them
    // and lose the type or code. The system exceptions of both clients give the same text, so one
    // expectation serves both: code 3 reads "EDAMSystemException 3" from either.
    try {
        call();
        // Says only that the call returned without throwing; the value returned is not looked at.
        return "answered";
    } catch (const TApplicationException &failure) {
        return "TApplicationException " + std::to_string(failure.getType()) + " " + failure.what();
    } catch (const EDAMSystemException &failure) {
        return "EDAMSystemException " + std::to_string(int(failure.errorCode()));
    } catch (const edam_oracle::EDAMSystemException &failure) {
        return "EDAMSystemException " + std::to_string(failure.errorCode);
    } catch (const std::exception &failure) {
        // Timeouts and broken connections end up here. No expectation starts with "failed: ", so
        // they show as a mismatch with the reason in the message.
        return std::string("failed: ") + failure.what();
    }
}

// One row of the table: the same operation called through either client. The name has to be
// spelled as the service reports it, because it is compared with the calls the store recorded and
// used to look up the row.
struct EDAMServedOperation {
    const char *name;
    bool answersValue; // a record, text or list: blank is no result at all
    std::function<void(O &)> oracle;
    std::function<void(C &)> ours;
};

// Every operation, in the service's order, called with small values by both clients.
const std::vector<EDAMServedOperation> &edamServedOperations()
{
    using namespace edam_oracle;
    // Built once and kept for the whole run, so references to it stay valid. A row's position has
    // a meaning: it is the error code the operation fails with in the declared-failure round, so
    // getNotebook, fourth in the list, fails with 3. Where the generated client sends a
    // default-built record, ours passes null, so both ways of sending nothing in particular are
    // exercised.
    static const std::vector<EDAMServedOperation> operations{
        {"getSyncState", true, EDAM_ORACLE(getSyncState, "t"), [](C &c) { c.getSyncState("t"); }},
        {"getSyncChunk", true, EDAM_ORACLE(getSyncChunk, "t", 1, 2, true), [](C &c) { c.getSyncChunk("t", 1, 2, true); }},
        {"listNotebooks", true, EDAM_ORACLE(listNotebooks, "t"), [](C &c) { c.listNotebooks("t"); }},
        {"getNotebook", true, EDAM_ORACLE(getNotebook, "t", "g"), [](C &c) { c.getNotebook("t", "g"); }},
        {"getDefaultNotebook", true, EDAM_ORACLE(getDefaultNotebook, "t"), [](C &c) { c.getDefaultNotebook("t"); }},
        {"createNotebook", true, EDAM_ORACLE(createNotebook, "t", Notebook()), [](C &c) { c.createNotebook("t", nullptr); }},
        {"updateNotebook", false, EDAM_ORACLE(updateNotebook, "t", Notebook()), [](C &c) { c.updateNotebook("t", nullptr); }},
        {"expungeNotebook", false, EDAM_ORACLE(expungeNotebook, "t", "g"), [](C &c) { c.expungeNotebook("t", "g"); }},
        {"listTags", true, EDAM_ORACLE(listTags, "t"), [](C &c) { c.listTags("t"); }},
        {"listTagsByNotebook", true, EDAM_ORACLE(listTagsByNotebook, "t", "g"), [](C &c) { c.listTagsByNotebook("t", "g"); }},
        {"getTag", true, EDAM_ORACLE(getTag, "t", "g"), [](C &c) { c.getTag("t", "g"); }},
        {"createTag", true, EDAM_ORACLE(createTag, "t", Tag()), [](C &c) { c.createTag("t", nullptr); }},
        {"updateTag", false, EDAM_ORACLE(updateTag, "t", Tag()), [](C &c) { c.updateTag("t", nullptr); }},
        {"untagAll", false, EDAM_ORACLE(untagAll, "t", "g"), [](C &c) { c.untagAll("t", "g"); }},
        {"expungeTag", false, EDAM_ORACLE(expungeTag, "t", "g"), [](C &c) { c.expungeTag("t", "g"); }},
        {"listSearches", true, EDAM_ORACLE(listSearches, "t"), [](C &c) { c.listSearches("t"); }},
        {"getSearch", true, EDAM_ORACLE(getSearch, "t", "g"), [](C &c) { c.getSearch("t", "g"); }},
        {"createSearch", true, EDAM_ORACLE(createSearch, "t", SavedSearch()), [](C &c) { c.createSearch("t", nullptr); }},
        {"updateSearch", false, EDAM_ORACLE(updateSearch, "t", SavedSearch()), [](C &c) { c.updateSearch("t", nullptr); }},
        {"expungeSearch", false, EDAM_ORACLE(expungeSearch, "t", "g"), [](C &c) { c.expungeSearch("t", "g"); }},
        {"findNotes", true, EDAM_ORACLE(findNotes, "t", NoteFilter(), 0, 5), [](C &c) { c.findNotes("t", nullptr, 0, 5); }},
        {"findNoteCounts", true, EDAM_ORACLE(findNoteCounts, "t", NoteFilter(), true),
         [](C &c) { c.findNoteCounts("t", nullptr, true); }},
        {"getNote", true, EDAM_ORACLE(getNote, "t", "g", true, false, true, false),
         [](C &c) { c.getNote("t", "g", true, false, true, false); }},
        {"getNoteContent", true, EDAM_ORACLE(getNoteContent, "t", "g"), [](C &c) { c.getNoteContent("t", "g"); }},
        {"getNoteSearchText", true, EDAM_ORACLE(getNoteSearchText, "t", "g"), [](C &c) { c.getNoteSearchText("t", "g"); }},
        {"getNoteTagNames", true, EDAM_ORACLE(getNoteTagNames, "t", "g"), [](C &c) { c.getNoteTagNames("t", "g"); }},
        {"createNote", true, EDAM_ORACLE(createNote, "t", Note()), [](C &c) { c.createNote("t", nullptr); }},
        {"updateNote", true, EDAM_ORACLE(updateNote, "t", Note()), [](C &c) { c.updateNote("t", nullptr); }},
        {"deleteNote", false, EDAM_ORACLE(deleteNote, "t", "g"), [](C &c) { c.deleteNote("t", "g"); }},
        {"expungeNote", false, EDAM_ORACLE(expungeNote, "t", "g"), [](C &c) { c.expungeNote("t", "g"); }},
        {"expungeNotes", false, EDAM_ORACLE(expungeNotes, "t", std::vector<std::string>{"a", "b"}),
         [](C &c) { c.expungeNotes("t", std::make_shared<QList<QString>>(QList<QString>{"a", "b"})); }},
        {"expungeInactiveNotes", false, EDAM_ORACLE(expungeInactiveNotes, "t"), [](C &c) { c.expungeInactiveNotes("t"); }},
        {"copyNote", true, EDAM_ORACLE(copyNote, "t", "g", "nb"), [](C &c) { c.copyNote("t", "g", "nb"); }},
        {"listNoteVersions", true, EDAM_ORACLE(listNoteVersions, "t", "g"), [](C &c) { c.listNoteVersions("t", "g"); }},
        {"getNoteVersion", true, EDAM_ORACLE(getNoteVersion, "t", "g", 3, true, false, true),
         [](C &c) { c.getNoteVersion("t", "g", 3, true, false, true); }},
        {"getResource", true, EDAM_ORACLE(getResource, "t", "g", true, true, false, false),
         [](C &c) { c.getResource("t", "g", true, true, false, false); }},
        {"updateResource", false, EDAM_ORACLE(updateResource, "t", Resource()), [](C &c) { c.updateResource("t", nullptr); }},
        {"getResourceData", true, EDAM_ORACLE(getResourceData, "t", "g"), [](C &c) { c.getResourceData("t", "g"); }},
        {"getResourceByHash", true, EDAM_ORACLE(getResourceByHash, "t", "g", std::string("\x01\x02", 2), true, false, true),
         [](C &c) { c.getResourceByHash("t", "g", QByteArray("\x01\x02", 2), true, false, true); }},
        {"getResourceRecognition", true, EDAM_ORACLE(getResourceRecognition, "t", "g"),
         [](C &c) { c.getResourceRecognition("t", "g"); }},
        {"getResourceAlternateData", true, EDAM_ORACLE(getResourceAlternateData, "t", "g"),
         [](C &c) { c.getResourceAlternateData("t", "g"); }},
        {"getResourceAttributes", true, EDAM_ORACLE(getResourceAttributes, "t", "g"),
         [](C &c) { c.getResourceAttributes("t", "g"); }},
        {"getAccountSize", false, EDAM_ORACLE(getAccountSize, "t"), [](C &c) { c.getAccountSize("t"); }},
        {"getAds", true, EDAM_ORACLE(getAds, "t", AdParameters()), [](C &c) { c.getAds("t", nullptr); }},
        {"getRandomAd", true, EDAM_ORACLE(getRandomAd, "t", AdParameters()), [](C &c) { c.getRandomAd("t", nullptr); }},
        {"getPublicNotebook", true, EDAM_ORACLE(getPublicNotebook, 7, "u"), [](C &c) { c.getPublicNotebook(7, "u"); }},
        {"createSharedNotebook", true, EDAM_ORACLE(createSharedNotebook, "t", SharedNotebook()),
         [](C &c) { c.createSharedNotebook("t", nullptr); }},
        {"listSharedNotebooks", true, EDAM_ORACLE(listSharedNotebooks, "t"), [](C &c) { c.listSharedNotebooks("t"); }},
        {"expungeSharedNotebooks", false, EDAM_ORACLE(expungeSharedNotebooks, "t", std::vector<int64_t>{4}),
         [](C &c) { c.expungeSharedNotebooks("t", std::make_shared<QList<int64_t>>(QList<int64_t>{4})); }},
        {"createLinkedNotebook", true, EDAM_ORACLE(createLinkedNotebook, "t", LinkedNotebook()),
         [](C &c) { c.createLinkedNotebook("t", nullptr); }},
        {"updateLinkedNotebook", true, EDAM_ORACLE(updateLinkedNotebook, "t", LinkedNotebook()),
         [](C &c) { c.updateLinkedNotebook("t", nullptr); }},
        {"listLinkedNotebooks", true, EDAM_ORACLE(listLinkedNotebooks, "t"), [](C &c) { c.listLinkedNotebooks("t"); }},
        {"expungeLinkedNotebook", false, EDAM_ORACLE(expungeLinkedNotebook, "t", 9), [](C &c) { c.expungeLinkedNotebook("t", 9); }},
        {"authenticateToSharedNotebook", true, EDAM_ORACLE(authenticateToSharedNotebook, "k", "t"),
         [](C &c) { c.authenticateToSharedNotebook("k", "t"); }},
        {"getSharedNotebookByAuth", true, EDAM_ORACLE(getSharedNotebookByAuth, "t"), [](C &c) { c.getSharedNotebookByAuth("t"); }},
        {"emailNote", false, [](O &o) { o.emailNote("t", NoteEmailParameters()); }, [](C &c) { c.emailNote("t", nullptr); }},
    };
    return operations;
}

// The generated client on one kept connection to the server, every call stamped.
struct EDAMOracleConnection {
    // Builds the layers from the bottom up: socket, HTTP transport, binary protocol with the stamp
    // around it, client. All calls made through one object share its connection, so bytes left
    // over from one exchange would disturb the next.
    explicit EDAMOracleConnection(int port)
        : socket(std::make_shared<apache::thrift::transport::TSocket>("127.0.0.1", port)),
          transport(std::make_shared<apache::thrift::transport::THttpClient>(socket, "127.0.0.1", "/edam/note/s7")),
          stamp(std::make_shared<EDAMSequenceStamp>(std::make_shared<TBinaryProtocol>(transport))), client(stamp)
    {
        // A server that waits for bytes it will never get fails the test instead of hanging it.
        socket->setRecvTimeout(20000);
        transport->open();
    }
    ~EDAMOracleConnection() { transport->close(); }
    // Members are initialised in the order they are declared, and each is built from the one
    // before it, so this order has to stay.
    std::shared_ptr<apache::thrift::transport::TSocket> socket;
    std::shared_ptr<apache::thrift::transport::THttpClient> transport;
    std::shared_ptr<EDAMSequenceStamp> stamp;
    O client;
};

// Our client makes one call per transport, as the program does; this one stamped with `sequenceId`.
struct EDAMOurCall {
    // Points our own HTTP transport at the same path the generated client uses. A new object is
    // needed for each call, which also means that `received` starts again at -1 every time.
    EDAMOurCall(int port, int32_t sequenceId)
        : stamp(std::make_shared<EDAMSequenceStamp>(
            EDAMMakeProtocol(std::make_shared<THTTPClient>(QUrl(QStringLiteral("http://127.0.0.1:%1/edam/note/s7").arg(port)))))),
          client(stamp)
    {
        // The initialisers only construct the client, so the id is in place before a call can be
        // written.
        stamp->sent = sequenceId;
    }
    std::shared_ptr<EDAMSequenceStamp> stamp;
    C client;
};

// Each test gets its own store and its own running server, so recorded calls, prepared answers and
// failure hooks do not carry over from one test to the next.
class EDAMNoteStoreServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps a proxy configured in the environment from being used for the loopback address by
        // code that honours this variable. The setting applies to the whole process and is not
        // undone afterwards.
        qputenv("no_proxy", "127.0.0.1,localhost");
        // Fatal in SetUp, so the test body is skipped when there is no port to connect to.
        ASSERT_NE(server.port(), 0);
    }
    // Declared before the server, whose initialiser uses it. Destruction runs the other way round,
    // so the server goes first.
    std::shared_ptr<EDAMBlankNoteStore> store = std::make_shared<EDAMBlankNoteStore>();
    EDAMProcessorServer server{std::make_shared<EDAMNoteStoreProcessor>(store)};
};

TEST_F(EDAMNoteStoreServerTest, BothClientsCallEveryOperationAndGetBlankAnswersAndDeclaredFailuresUnderTheirSequenceIds)
{
    const auto &operations = edamServedOperations();
    // The rows' positions serve as ids and error codes below, so a missing or doubled row has to
    // stop the test here.
    ASSERT_EQ(operations.size(), 56u);
    store->setAnswer("createNote", std::shared_ptr<EDAMNote>()); // not the echo of the note sent
    // A failure every operation declares, its code the operation's place; off for the first round.
    std::atomic<bool> failing = false;
    // The hook runs while the server handles a call and the test thread waits for the reply, hence
    // the atomic flag. Switching the flag changes the behaviour of all operations without
    // installing another hook.
    store->setFailWith([&failing](const char *operation) {
        if (!failing)
            return;
        const auto &all = edamServedOperations();
        // Finds the operation's row by name to get its position. A name that is not in the table
        // would give 56, one past the last row, which no expectation contains.
        const auto at = std::find_if(all.begin(), all.end(), [&](const auto &each) { return std::string(each.name) == operation; });
        EDAMSystemException failure;
        failure.setErrorCode(int32_t(at - all.begin()));
        throw failure;
    });
    for (const bool declaredFailure : {false, true}) {
        failing = declaredFailure;
        SCOPED_TRACE(declaredFailure ? "every operation throws a declared failure" : "every operation answers blank");
        // Blank: no result at all for a record, text or list (type 5), the 0 itself for a number.
        const auto expected = [&](size_t i) -> std::string {
            // In the failing round the position alone decides: row 7, expungeNotebook, must end as
            // "EDAMSystemException 7" from both clients. A failure delivered to the wrong call
            // would carry another number.
            if (declaredFailure)
                return "EDAMSystemException " + std::to_string(i);
            // In the blank round, getNotebook in row 3 must end with "TApplicationException 5
            // getNotebook failed: unknown result", because its result holds nothing, while
            // expungeNotebook in row 7 returns a number and is simply "answered".
            if (!operations[i].answersValue)
                return "answered";
            return "TApplicationException 5 " + std::string(operations[i].name) + " failed: unknown result";
        };
        // Collects the names in the order the calls are made: the whole table from the generated
        // client, then the whole table from ours, 112 names for each round.
        std::vector<std::string> expectedCalls;
        {
            // One connection carries all 56 calls in turn, and the enclosing block closes it
            // before our client starts.
            EDAMOracleConnection oracle(server.port());
            for (size_t i = 0; i < operations.size(); ++i) {
                const EDAMServedOperation &operation = operations[i];
                SCOPED_TRACE(std::string("the generated client: ") + operation.name);
                // The id differs for each row, so an answer left over from the previous call
                // cannot pass as this one's. Our client counts from 2000 instead, which keeps the
                // two apart.
                oracle.stamp->sent = int32_t(1000 + i);
                EXPECT_EQ(edamServedOutcome([&] { operation.oracle(oracle.client); }), expected(i));
                EXPECT_EQ(oracle.stamp->received, int32_t(1000 + i));
                expectedCalls.push_back(operation.name);
            }
        }
        for (size_t i = 0; i < operations.size(); ++i) {
            const EDAMServedOperation &operation = operations[i];
            SCOPED_TRACE(std::string("our client: ") + operation.name);
            // A fresh call object for each row, because our client's transport serves a single
            // call.
            EDAMOurCall ours(server.port(), int32_t(2000 + i));
            EXPECT_EQ(edamServedOutcome([&] { operation.ours(ours.client); }), expected(i));
            EXPECT_EQ(ours.stamp->received, int32_t(2000 + i));
            expectedCalls.push_back(operation.name);
        }
        // Each call reached the service once, as its own operation.
        const std::vector<std::string> calls = store->calls();
        // Fatal, since stepping back from the end of a shorter list would leave it. Only the tail
        // is compared, as the record may still hold the names from the earlier round.
        ASSERT_GE(calls.size(), expectedCalls.size());
        EXPECT_EQ(std::vector<std::string>(calls.end() - qsizetype(expectedCalls.size()), calls.end()), expectedCalls);
    }
}

TEST_F(EDAMNoteStoreServerTest, AFiftyMegabyteNoteArrivesWholeFromBothClients)
{
    // The largest note the service stores, less room for the note around its one resource.
    QByteArray body(EDAMProcessorServer::kStringLimit - 4096, '\0');
    // Taken once before the loop, so that QByteArray does not check for shared data at each byte
    // written.
    char *bytes = body.data();
    // Fills the body with a pattern that repeats only after 65536 bytes, so that a lost, doubled
    // or swapped piece changes the comparison, which a body of zeros would hide. The first bytes
    // are 0, 30 (7919 >> 8) and 61 (15838 >> 8). Near 50 million the product is about 4 * 10^11,
    // so the index needs 64 bits.
    for (qsizetype i = 0; i < body.size(); ++i)
        bytes[i] = char((i * 7919) >> 8);
    // Both notes carry this as their body hash, but what the test compares is the body itself.
    const QByteArray hash = QCryptographicHash::hash(body, QCryptographicHash::Md5);
    // With a null answer the store does not send the large note back, so this half measures only
    // the way in.
    store->setAnswer("createNote", std::shared_ptr<EDAMNote>());
    {
        // The generated setters also mark a field as set, and an optional field that is merely
        // assigned would not be written. Each setter copies what it is given, so the body exists
        // several times here; the block releases those copies before our client's turn.
        edam_oracle::Note note;
        note.__set_title("large");
        edam_oracle::Resource resource;
        edam_oracle::Data data;
        data.__set_body(body.toStdString());
        data.__set_bodyHash(hash.toStdString());
        resource.__set_data(data);
        note.__set_resources({resource});
        EDAMOracleConnection oracle(server.port());
        edam_oracle::Note stored;
        // The blank answer makes the generated client throw although the note has arrived, so
        // arrival is checked on the store afterwards.
        EXPECT_EQ(edamServedOutcome([&] { oracle.client.createNote(stored, "t", note); }),
                  "TApplicationException 5 createNote failed: unknown result");
    }
    // Looks at the store's last note anew on each use, so it serves both clients. A missing note
    // or a wrong number of resources gives a short marker text that cannot equal the body, instead
    // of reading through a null pointer.
    const auto receivedBody = [this] {
        const auto note = store->lastNote();
        if (!note || !note->resources() || note->resources()->size() != 1)
            return QByteArray("no resource");
        return note->resources()->at(0)->data()->body()->toByteArray();
    };
    EXPECT_EQ(store->lastNote()->title(), QStringLiteral("large"));
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both bodies, millions of bytes,
    // on a mismatch.
    EXPECT_TRUE(receivedBody() == body) << "the generated client's note arrived changed";

    auto note = std::make_shared<EDAMNote>();
    note->setTitle(QStringLiteral("ours"));
    auto data = std::make_shared<EDAMData>();
    data->setBody(EDAMBytes(body));
    data->setBodyHash(EDAMBytes(hash));
    auto resource = std::make_shared<EDAMResource>();
    resource->setData(data);
    note->setResources(std::make_shared<QList<std::shared_ptr<EDAMResource>>>(QList<std::shared_ptr<EDAMResource>>{resource}));
    auto answer = std::make_shared<EDAMNote>();
    // This time the store answers with a record, so the reply has to come back through our client
    // too. The guid tells it apart from an echo of the note sent, which has none.
    answer->setGuid(QStringLiteral("note-50"));
    store->setAnswer("createNote", answer);
    EDAMOurCall ours(server.port(), 5);
    // The inner check runs only if the call returns; if it throws, the outcome is no longer
    // "answered" and the outer check fails instead.
    EXPECT_EQ(edamServedOutcome([&] { EXPECT_EQ(ours.client.createNote("t", note)->guid(), QStringLiteral("note-50")); }),
              "answered");
    // Both notes hold the same body, so only the title shows that the store now has ours and not
    // the one left by the generated client.
    EXPECT_EQ(store->lastNote()->title(), QStringLiteral("ours"));
    EXPECT_TRUE(receivedBody() == body) << "our note arrived changed";
}

TEST_F(EDAMNoteStoreServerTest, CallsTheServerCannotServeAreAnsweredAndTheConnectionGoesOn)
{
    // Shared by all the cases, since the point is that a refused call leaves the connection
    // usable.
    EDAMOracleConnection oracle(server.port());
    TProtocol &wire = *oracle.stamp;
    // Writes a call by hand, as a client could not produce these arguments, and returns the
    // failure as type and reason. It expects an exception under the call's own name and id.
    const auto rawCall = [&](const std::string &name, int32_t sequenceId, const QByteArray &arguments) {
        // The stamp gets the same id that is passed to the protocol, so its translation changes
        // nothing and the reply is compared with the id on the wire.
        oracle.stamp->sent = sequenceId;
        wire.writeMessageBegin(name, T_CALL, sequenceId);
        // Goes straight to the HTTP transport beneath the protocol, so the bytes follow the header
        // exactly as given, malformed or not.
        oracle.transport->write(reinterpret_cast<const uint8_t *>(arguments.constData()), uint32_t(arguments.size()));
        wire.writeMessageEnd();
        // The HTTP client gathers what is written and sends it as one request here, so the server
        // receives the full length of the body even when the arguments inside it are cut short.
        oracle.transport->flush();
        std::string answeredName;
        TMessageType type;
        int32_t answeredId = 0;
        wire.readMessageBegin(answeredName, type, answeredId);
        EXPECT_EQ(answeredName, name);
        EXPECT_EQ(answeredId, sequenceId);
        EXPECT_EQ(type, T_EXCEPTION);
        TApplicationException failure;
        failure.read(&wire);
        wire.readMessageEnd();
        return std::to_string(failure.getType()) + " " + failure.what();
    };
    const auto hex = [](const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); };
    const std::string kSizeLimit = "7 TProtocolException: Exceeded size limit";
    const struct {
        const char *fault;
        std::string name;
        QByteArray arguments;
        std::string answer; // the failure's type and the start of its reason
    } cases[] = {
        {"an unknown name, its arguments consumed", "fooBar", hex("0b 0001 00000001 74 0c 0002 0b 0001 00000000 00 00"),
         "1 Invalid method name: 'fooBar'"},
        {"arguments cut short", "getNote", hex("0b 0001 00000009 74"), "7 The call ends before what it announced."},
        {"a field of an unknown type, the rest of the call dropped", "getNote", hex("7f 0001 00 0b 0001"), "7 "},
        // Past the server's limits, though far inside libthrift's message size: refused at once
        // instead of sizing a text to it and waiting for bytes that never come.
        {"a text announcing more than the largest note", "createNote", hex("0b 0001 03a00000 74 00"), kSizeLimit},
        {"a list announcing more guids than an account holds", "expungeNotes", hex("0f 0002 0b 000186a1 00"), kSizeLimit},
        {"a map announcing more entries than an account holds", "getAds", hex("0c 0002 0d 0005 0b 0b 000186a1 00 00"),
         kSizeLimit},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.fault);
        // Compares only as much of the reason as the case gives: "7 " checks just the type, and
        // longer texts pin the start of the message. A reason shorter than expected still differs.
        EXPECT_EQ(rawCall(each.name, 41, each.arguments).substr(0, each.answer.size()), each.answer);
        // The next call on the same connection is served.
        oracle.stamp->sent = 42;
        edam_oracle::Notebook notebook;
        // Bytes left from the refused call would be read in place of this call's header or reply.
        // The ordinary blank answer shows that both sides are in step again.
        EXPECT_EQ(edamServedOutcome([&] { oracle.client.getDefaultNotebook(notebook, "t"); }),
                  "TApplicationException 5 getDefaultNotebook failed: unknown result");
        // 42 and not the refused call's 41, so a late or repeated answer to that call would be
        // noticed.
        EXPECT_EQ(oracle.stamp->received, 42);
    }
}

} // namespace
