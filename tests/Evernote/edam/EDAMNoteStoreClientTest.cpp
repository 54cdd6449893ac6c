// The note store's client: the calls it writes against Thrift's own generated client, the replies
// it reads (crafted byte by byte where a service could send what our records never write), and
// the three operations of the export against the loopback service that Thrift's generated Python
// code serves.
#include "EDAMLoopback.h"
#include "EDAMNoteStoreClient.h"
#include "EDAMTestSupport.h"

#include "NoteStore.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::transport::TMemoryBuffer;
using namespace apache::thrift::protocol;

// The bytes after a call message's header "createNote", type 1, sequence 0.
QByteArray edamCallArguments(const QByteArray &call, const char *name)
{
    return call.mid(4 + qsizetype(strlen(name)) + 1 + 4);
}

std::shared_ptr<EDAMNote> edamTitledNote(const QString &title, const QString &notebook)
{
    auto note = std::make_shared<EDAMNote>();
    note->setTitle(title);
    if (!notebook.isNull())
        note->setNotebookGuid(notebook);
    return note;
}

TEST(EDAMNoteStoreClientTest, CallsAreTheBytesThriftsGeneratedClientWrites)
{
    edam_oracle::Note oracleNote;
    oracleNote.__set_title("Q3 report ✓");
    oracleNote.__set_notebookGuid("nb-1");
    const struct {
        const char *operation;
        std::function<void(EDAMNoteStoreClient &)> ours;
        std::function<void(edam_oracle::NoteStoreClient &)> oracle;
    } cases[] = {
        {"getDefaultNotebook", [](EDAMNoteStoreClient &c) { c.send_getDefaultNotebook("S=s7:U=2a"); },
         [](edam_oracle::NoteStoreClient &c) { c.send_getDefaultNotebook("S=s7:U=2a"); }},
        {"listNotebooks", [](EDAMNoteStoreClient &c) { c.send_listNotebooks("S=s7:U=2a"); },
         [](edam_oracle::NoteStoreClient &c) { c.send_listNotebooks("S=s7:U=2a"); }},
        {"createNote",
         [](EDAMNoteStoreClient &c) { c.send_createNote("S=s7:U=2a", edamTitledNote(QString::fromUtf8("Q3 report ✓"), "nb-1")); },
         [&](edam_oracle::NoteStoreClient &c) { c.send_createNote("S=s7:U=2a", oracleNote); }},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.operation);
        EXPECT_EQ(edamTestHex(edamCallBytes<EDAMNoteStoreClient>(each.ours)),
                  edamTestHex(edamCallBytes<edam_oracle::NoteStoreClient>(each.oracle)));
    }
}

TEST(EDAMNoteStoreClientTest, ANullTokenOrNoteIsLeftOut)
{
    const struct {
        const char *fault;
        std::function<void(EDAMNoteStoreClient &)> call;
        const char *name;
        const char *arguments;
    } cases[] = {
        {"no token: the note alone, then the stop field",
         [](EDAMNoteStoreClient &c) { c.send_createNote(QString(), edamTitledNote("T", QString())); }, "createNote",
         "0c 0002  0b 0002 00000001 54  00  00"},
        {"no note: the token alone", [](EDAMNoteStoreClient &c) { c.send_createNote("k", nullptr); }, "createNote",
         "0b 0001 00000001 6b  00"},
        {"an empty token is a token", [](EDAMNoteStoreClient &c) { c.send_listNotebooks(""); }, "listNotebooks",
         "0b 0001 00000000  00"},
        {"no token at all", [](EDAMNoteStoreClient &c) { c.send_getDefaultNotebook(QString()); }, "getDefaultNotebook", "00"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.fault);
        const QByteArray call = edamCallBytes<EDAMNoteStoreClient>(each.call);
        EXPECT_EQ(edamTestHex(edamCallArguments(call, each.name)), edamTestHex(edamTestBytes(each.arguments)));
    }
}

std::function<void(TProtocol &)> edamRawBody(const char *hex)
{
    const QByteArray bytes = edamTestBytes(hex);
    return [bytes](TProtocol &p) {
        p.getTransport()->write(reinterpret_cast<const uint8_t *>(bytes.constData()), uint32_t(bytes.size()));
    };
}

std::string edamOutcome(const std::function<std::string()> &call)
{
    try {
        return call();
    } catch (const TApplicationException &e) {
        return "TApplicationException " + std::to_string(e.getType()) + " " + e.what();
    } catch (const EDAMUserException &e) {
        return "EDAMUserException " + std::to_string(e.errorCode()) + " " + e.parameter().value_or("").toStdString();
    } catch (const EDAMSystemException &e) {
        return "EDAMSystemException " + std::to_string(e.errorCode());
    } catch (const EDAMNotFoundException &e) {
        return "EDAMNotFoundException " + e.identifier().value_or("").toStdString();
    } catch (const apache::thrift::TException &e) {
        return std::string("TException ") + e.what();
    }
}

TEST(EDAMNoteStoreClientTest, RepliesGiveTheSuccessOrRaiseWhatTheyCarry)
{
    const auto notebooks = [](EDAMNoteStoreClient &c) {
        std::string names;
        const EDAMNotebookList received = c.recv_listNotebooks();
        for (const auto &notebook : *received)
            names += "[" + notebook->name().value_or("").toStdString() + "]";
        return "notebooks " + names;
    };
    const auto defaultNotebook = [](EDAMNoteStoreClient &c) {
        return "notebook " + c.recv_getDefaultNotebook()->guid().value_or("").toStdString();
    };
    const auto created = [](EDAMNoteStoreClient &c) { return "note " + c.recv_createNote()->guid().value_or("").toStdString(); };

    const struct {
        const char *fault;
        QByteArray reply;
        std::function<std::string(EDAMNoteStoreClient &)> call;
        std::string outcome;
    } cases[] = {
        {"an empty list is an answer, not a missing result",
         edamTestMessage("listNotebooks", T_REPLY, 0, edamRawBody("0f 0000 0c 00000000 00")), notebooks, "notebooks "},
        {"notebooks in the order received",
         edamTestMessage("listNotebooks", T_REPLY, 0,
                         edamRawBody("0f 0000 0c 00000002 0b 0002 00000001 42 00  0b 0002 00000001 41 00 00")),
         notebooks, "notebooks [B][A]"},
        {"an empty result is a missing result", edamTestMessage("listNotebooks", T_REPLY, 0, edamRawBody("00")), notebooks,
         "TApplicationException 5 listNotebooks failed: unknown result"},
        {"a success of another wire type is skipped, so missing",
         edamTestMessage("getDefaultNotebook", T_REPLY, 0, edamRawBody("0b 0000 00000001 78 00")), defaultNotebook,
         "TApplicationException 5 getDefaultNotebook failed: unknown result"},
        {"the default notebook", edamTestMessage("getDefaultNotebook", T_REPLY, 0, edamRawBody("0c 0000 0b 0001 00000002 6e62 00 00")),
         defaultNotebook, "notebook nb"},
        {"a user failure", edamTestMessage("createNote", T_REPLY, 0, edamRawBody("0c 0001 08 0001 00000004 0b 0002 0000000a 4e6f74652e7469746c65 00 00")),
         created, "EDAMUserException 4 Note.title"},
        {"the user failure is tested before the system failure, whatever the wire's order",
         edamTestMessage("createNote", T_REPLY, 0, edamRawBody("0c 0002 08 0001 00000001 00  0c 0001 08 0001 00000009 00 00")),
         created, "EDAMUserException 9 "},
        {"not-found comes last", edamTestMessage("createNote", T_REPLY, 0, edamRawBody("0c 0003 0b 0001 00000004 4e6f7465 00 00")),
         created, "EDAMNotFoundException Note"},
        {"the stored note", edamTestMessage("createNote", T_REPLY, 0, edamRawBody("0c 0000 0b 0001 00000002 6731 00 00")), created,
         "note g1"},
        {"an exception reply",
         edamTestMessage("createNote", T_EXCEPTION, 0,
                         [](TProtocol &p) { TApplicationException(TApplicationException::INTERNAL_ERROR, "quota").write(&p); }),
         created, "TApplicationException 6 quota"},
        {"a reply cut inside the list", edamTestMessage("listNotebooks", T_REPLY, 0, edamRawBody("0f 0000 0c 00000003 00")),
         notebooks, "TException "},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.fault);
        EDAMNoteStoreClient client = edamClientReading<EDAMNoteStoreClient>(each.reply);
        const std::string outcome = edamOutcome([&] { return each.call(client); });
        if (each.outcome == "TException ")
            EXPECT_EQ(outcome.rfind("TException ", 0), 0u) << outcome;
        else
            EXPECT_EQ(outcome, each.outcome);
    }
}

TEST(EDAMNoteStoreClientTest, AnExceptionReplyIsReadToItsEndBeforeItIsRaised)
{
    // A second message behind the first shows where the read stopped.
    const QByteArray reply = edamTestMessage("listNotebooks", T_EXCEPTION, 0, [](TProtocol &p) {
        TApplicationException(TApplicationException::UNKNOWN_METHOD, "no").write(&p);
    }) + QByteArray("tail");
    std::shared_ptr<TMemoryBuffer> buffer;
    EDAMNoteStoreClient client = edamClientReading<EDAMNoteStoreClient>(reply, &buffer);
    EXPECT_THROW(client.recv_listNotebooks(), TApplicationException);
    EXPECT_EQ(buffer->getBufferAsString(), "tail");
}

TEST(EDAMNoteStoreClientTest, AResultWhoseSuccessIsSetButAbsentWritesOnlyTheStopField)
{
    EDAMCreateNote_result bare;
    bare.setSuccess(nullptr);
    EDAMCreateNote_result alsoFailed;
    alsoFailed.setSuccess(nullptr);
    alsoFailed.setUserException(std::make_shared<EDAMUserException>());
    EDAMListNotebooks_result noList(EDAMAllFields{}, nullptr, nullptr, std::make_shared<EDAMSystemException>());
    for (const QByteArray &written : {EDAMBytesOf(bare), EDAMBytesOf(alsoFailed), EDAMBytesOf(noList)})
        EXPECT_EQ(edamTestHex(written), "00");
    EXPECT_EQ(bare.description().left(18), QStringLiteral("CreateNote_result("));
}

TEST(EDAMNoteStoreClientTest, AnEmptyNotebookListTravelsAsAListOfNoElements)
{
    EDAMListNotebooks_result empty;
    empty.setSuccess(std::make_shared<QList<std::shared_ptr<EDAMNotebook>>>());
    EXPECT_EQ(edamTestHex(EDAMBytesOf(empty)), edamTestHex(edamTestBytes("0f 0000 0c 00000000 00")));
    EDAMListNotebooks_result read;
    EDAMReadFromBytes(read, EDAMBytesOf(empty));
    ASSERT_TRUE(read.successIsSet());
    ASSERT_TRUE(read.success());
    EXPECT_TRUE(read.success()->isEmpty());
}

// The three operations against Thrift's own generated service on the loopback interface.
class EDAMNoteStoreLoopbackTest : public EDAMLoopbackSuite {
protected:
    static EDAMNoteStoreClient client(const QString &shard = QStringLiteral("s7"))
    {
        return EDAMNoteStoreClient(EDAMMakeProtocol(std::make_shared<THTTPClient>(s_store->url("/edam/note/" + shard))));
    }
};

TEST_F(EDAMNoteStoreLoopbackTest, TheExportsOperationsReachTheShardAndAnswer)
{
    const QString token = QStringLiteral("S=s7:U=2a:E=1");
    EXPECT_EQ(client().getDefaultNotebook(token)->guid(), QStringLiteral("nb-default"));
    const EDAMNotebookList notebooks = client().listNotebooks(token);
    ASSERT_TRUE(notebooks);
    ASSERT_GE(notebooks->size(), 2);
    EXPECT_EQ(notebooks->at(0)->name(), QStringLiteral("Inbox"));

    auto note = edamTitledNote("Loopback", "nb-work");
    note->setContent(QStringLiteral("<en-note/>"));
    const std::shared_ptr<EDAMNote> stored = client().createNote(token, note);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->guidIsSet());
    EXPECT_EQ(stored->title(), QStringLiteral("Loopback"));

    EXPECT_THROW(client().listNotebooks("not a token"), EDAMUserException);
    const QList<QJsonObject> requests = s_store->takeRequests(4);
    ASSERT_EQ(requests.size(), 4);
    for (const QJsonObject &request : requests)
        EXPECT_EQ(request.value("path").toString(), "/edam/note/s7");
}

} // namespace
