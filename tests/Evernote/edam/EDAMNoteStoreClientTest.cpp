// The note store's client: the calls it writes against Thrift's own generated client, the replies
// it reads (crafted byte by byte where a service could send what our records never write), and
// every operation against the loopback service that Thrift's generated Python code serves.
#include "EDAMLoopback.h"
#include "EDAMNoteStoreClient.h"
#include "EDAMTestSupport.h"

#include "NoteStore.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <type_traits>

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::transport::TMemoryBuffer;
using namespace apache::thrift::protocol;

// The bytes after a call message's header "createNote", type 1, sequence 0.
QByteArray edamCallArguments(const QByteArray &call, const char *name)
{
    // The header is a four-byte name length, the name, one byte for the message type and four for
    // the sequence number. For "createNote" that skips 4+10+1+4 = 19 bytes. The name is trusted to
    // be the one in the message, as only its length is used here.
    return call.mid(4 + qsizetype(strlen(name)) + 1 + 4);
}

// Builds a note that has a title and, if one is given, a notebook; its other fields stay unset and
// so take no bytes on the wire.
std::shared_ptr<EDAMNote> edamTitledNote(const QString &title, const QString &notebook)
{
    auto note = std::make_shared<EDAMNote>();
    note->setTitle(title);
    // `isNull` and not `isEmpty`: QString() leaves the notebook guid unset, while an empty but
    // non-null text would be set and sent with length 0.
    if (!notebook.isNull())
        note->setNotebookGuid(notebook);
    return note;
}

TEST(EDAMNoteStoreClientTest, CallsAreTheBytesThriftsGeneratedClientWrites)
{
    edam_oracle::Note oracleNote;
    // The generated `__set_` methods also mark the optional field as present; assigning the member
    // alone would leave it out of the bytes. The check mark takes three bytes in UTF-8, so the
    // title is 11 characters but 13 bytes, and a length counted in characters would show up here.
    oracleNote.__set_title("Q3 report ✓");
    oracleNote.__set_notebookGuid("nb-1");
    // One operation written by both clients with the same arguments. The token and the titles must
    // be changed on both sides together, since nothing else links the two lambdas.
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
        // Compares the whole message, header and arguments. Both sides go through hex so that a
        // difference can be read from the failure text.
        EXPECT_EQ(edamTestHex(edamCallBytes<EDAMNoteStoreClient>(each.ours)),
                  edamTestHex(edamCallBytes<edam_oracle::NoteStoreClient>(each.oracle)));
    }
}

TEST(EDAMNoteStoreClientTest, ANullTokenOrNoteIsLeftOut)
{
    // These rows have no oracle: the expected bytes are written by hand, since Thrift's client
    // holds its arguments by value and has no absent one to write.
    const struct {
        const char *fault;
        std::function<void(EDAMNoteStoreClient &)> call;
        const char *name;
        // The arguments struct alone. In the first row 0c 0002 opens the note as field 2, 0b 0002
        // 00000001 54 is its title "T", the next 00 ends the note and the last 00 ends the
        // arguments. No field 1 appears, because the token was null.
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
        // The row gives the operation's name as well as the call because the header's length
        // depends on it: "listNotebooks" has 13 characters, so its arguments start after 22 bytes.
        const QByteArray call = edamCallBytes<EDAMNoteStoreClient>(each.call);
        EXPECT_EQ(edamTestHex(edamCallArguments(call, each.name)), edamTestHex(edamTestBytes(each.arguments)));
    }
}

std::function<void(TProtocol &)> edamRawBody(const char *hex)
{
    // Decoded once, here, and captured by value below, because the returned function is run after
    // this one has ended and its locals are gone.
    const QByteArray bytes = edamTestBytes(hex);
    return [bytes](TProtocol &p) {
        // Goes to the transport beneath the protocol, so no protocol method shapes the bytes. That
        // is what lets a reply hold a wrong type, an odd field order or a list cut short.
        p.getTransport()->write(reinterpret_cast<const uint8_t *>(bytes.constData()), uint32_t(bytes.size()));
    };
}

// Runs a call and turns whatever comes of it, a returned text or a Thrift exception, into one line
// that a table can hold. Only exceptions derived from the types caught here become text; others
// pass through and fail the test.
std::string edamOutcome(const std::function<std::string()> &call)
{
    try {
        return call();
    } catch (const TApplicationException &e) {
        // The number is Thrift's own exception type: 5 is a missing result and 6 an internal
        // error, the two the tables below expect.
        return "TApplicationException " + std::to_string(e.getType()) + " " + e.what();
    } catch (const EDAMUserException &e) {
        // An unset parameter becomes an empty text, but the space before it stays. That is why
        // expected outcomes such as "EDAMUserException 9 " end in a space.
        return "EDAMUserException " + std::to_string(e.errorCode()) + " " + e.parameter().value_or("").toStdString();
    } catch (const EDAMSystemException &e) {
        // Only the code is told, so a row says nothing about the message or the rate limit.
        return "EDAMSystemException " + std::to_string(e.errorCode());
    } catch (const EDAMNotFoundException &e) {
        return "EDAMNotFoundException " + e.identifier().value_or("").toStdString();
    } catch (const apache::thrift::TException &e) {
        // The general case has to be last: handlers are tried in order, and this one also fits the
        // exceptions above that derive from TException, so placed first it would hide their codes
        // and fields.
        return std::string("TException ") + e.what();
    }
}

TEST(EDAMNoteStoreClientTest, RepliesGiveTheSuccessOrRaiseWhatTheyCarry)
{
    // Lists the names in the order received, so the reply holding "B" and then "A" must give
    // "notebooks [B][A]". For an empty list only the prefix remains, which shows that an answer
    // came without any element.
    const auto notebooks = [](EDAMNoteStoreClient &c) {
        std::string names;
        const EDAMNotebookList received = c.recv_listNotebooks();
        for (const auto &notebook : *received)
            names += "[" + notebook->name().value_or("").toStdString() + "]";
        return "notebooks " + names;
    };
    // Dereferences the result without a test: for a reply without a success the receive step is
    // expected to raise, so control does not reach the guid. The outcome is then the exception's
    // text.
    const auto defaultNotebook = [](EDAMNoteStoreClient &c) {
        return "notebook " + c.recv_getDefaultNotebook()->guid().value_or("").toStdString();
    };
    const auto created = [](EDAMNoteStoreClient &c) { return "note " + c.recv_createNote()->guid().value_or("").toStdString(); };

    // A reply made by hand, the receive step that reads it and the line expected from
    // `edamOutcome`. In the bodies field 0 is the success, and the higher ids are the failures
    // that the operation declares.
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
        // A new client for each row, so bytes left unread by one reply cannot reach the next.
        EDAMNoteStoreClient client = edamClientReading<EDAMNoteStoreClient>(each.reply);
        const std::string outcome = edamOutcome([&] { return each.call(client); });
        // An outcome of just "TException " stands for any text that begins so, because the rest is
        // the transport's own wording. `rfind` with position 0 can only match at the start. The
        // row that uses it announces three elements but holds a single 00, which ends the first
        // one, so the second finds no bytes.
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
    // Filled in by `edamClientReading`, which gives the test a hold on the same buffer the client
    // reads from.
    std::shared_ptr<TMemoryBuffer> buffer;
    EDAMNoteStoreClient client = edamClientReading<EDAMNoteStoreClient>(reply, &buffer);
    EXPECT_THROW(client.recv_listNotebooks(), TApplicationException);
    // What is still unread. If the exception were raised as soon as the message type was known,
    // its body would stand before "tail"; if too much were read, part of "tail" would be missing.
    EXPECT_EQ(buffer->getBufferAsString(), "tail");
}

TEST(EDAMNoteStoreClientTest, AResultWhoseSuccessIsSetButAbsentWritesOnlyTheStopField)
{
    EDAMCreateNote_result bare;
    // Set to a null pointer: the field counts as set although there is nothing to write for it.
    bare.setSuccess(nullptr);
    EDAMCreateNote_result alsoFailed;
    alsoFailed.setSuccess(nullptr);
    // A failure stored next to the absent success is not written either. The set success decides,
    // even when it has no value, so this record too comes out as the single stop byte.
    alsoFailed.setUserException(std::make_shared<EDAMUserException>());
    // The same state reached through the initialiser, which takes all fields in order: no success,
    // no user failure, and a system failure that must likewise stay off the wire.
    EDAMListNotebooks_result noList(EDAMAllFields{}, nullptr, nullptr, std::make_shared<EDAMSystemException>());
    for (const QByteArray &written : {EDAMBytesOf(bare), EDAMBytesOf(alsoFailed), EDAMBytesOf(noList)})
        EXPECT_EQ(edamTestHex(written), "00");
    // Eighteen characters are just the record's name and its opening bracket. The name shown lacks
    // the EDAM prefix of the class.
    EXPECT_EQ(bare.description().left(18), QStringLiteral("CreateNote_result("));
}

TEST(EDAMNoteStoreClientTest, AnEmptyNotebookListTravelsAsAListOfNoElements)
{
    EDAMListNotebooks_result empty;
    empty.setSuccess(std::make_shared<QList<std::shared_ptr<EDAMNotebook>>>());
    // 0f 0000 is field 0 as a list, 0c its element type, then a count of 0 and the stop byte. The
    // field has to be there in full: without it the reader would see a missing result.
    EXPECT_EQ(edamTestHex(EDAMBytesOf(empty)), edamTestHex(edamTestBytes("0f 0000 0c 00000000 00")));
    EDAMListNotebooks_result read;
    EDAMReadFromBytes(read, EDAMBytesOf(empty));
    // Three separate checks, since unset, set to null and set to an empty list are different
    // states here, and only the last is what was sent. The two ASSERTs also guard the dereference
    // that follows.
    ASSERT_TRUE(read.successIsSet());
    ASSERT_TRUE(read.success());
    EXPECT_TRUE(read.success()->isEmpty());
}

// What a receive step answered, as text: a record by its description, a list by its elements'.
template <class R> std::string edamShown(const std::shared_ptr<R> &record)
{
    // The "null" keeps a record that did not come apart from one that came with no field set,
    // whose description still lists its fields.
    return record ? record->description().toStdString() : "null";
}
// For a shared pointer to a list both templates fit, and the compiler takes this one as the more
// specialised. An absent list gives "null" and an empty one "()", which is how the rows tell a
// missing list from one without elements.
template <class E> std::string edamShown(const std::shared_ptr<QList<E>> &list)
{
    if (!list)
        return "null";
    std::string out = "(";
    for (qsizetype i = 0; i < list->size(); ++i) {
        // A comma goes before each element but the first, so two texts give ("b","a") with none
        // left over at the end.
        out += i ? "," : "";
        // Texts are quoted here, as they have no description to ask for; other elements go back
        // through `edamShown`. With `if constexpr` only the branch that fits the element type is
        // compiled for it.
        if constexpr (std::is_same_v<E, QString>)
            out += "\"" + list->at(i).toStdString() + "\"";
        else
            out += edamShown(list->at(i));
    }
    return out + ")";
}
std::string edamShown(int32_t number) { return std::to_string(number); }
// A separate overload keeps 64-bit results whole: the 4294967296 expected for an account size
// would turn into 0 if it were squeezed into 32 bits.
std::string edamShown(int64_t number) { return std::to_string(number); }
// Bytes are shown as hex between angle brackets, because they need not be readable text: 00 ff
// gives "<00ff>". Empty but present bytes give "<>", absent ones "null".
std::string edamShown(const std::optional<EDAMBytes> &bytes)
{
    return bytes ? "<" + bytes->toByteArray().toHex().toStdString() + ">" : "null";
}
// Keeps a null text and an empty one apart, which a plain conversion would not: both would give an
// empty string.
std::string edamShown(const QString &text) { return text.isNull() ? "null" : "\"" + text.toStdString() + "\""; }

// Works for any record that has `setName`, here notebooks, tags and saved searches. Only the name
// is set, so the record takes a single field on the wire.
template <class R> std::shared_ptr<R> edamNamed(const QString &name)
{
    auto record = std::make_shared<R>();
    record->setName(name);
    return record;
}

// A filter with nothing but the word "w". The tables pair it with the oracle's filter below, so a
// change to one needs the same change to the other.
std::shared_ptr<EDAMNoteFilter> edamWordsFilter()
{
    auto filter = std::make_shared<EDAMNoteFilter>();
    filter->setWords(QStringLiteral("w"));
    return filter;
}

edam_oracle::NoteFilter edamOracleWordsFilter()
{
    edam_oracle::NoteFilter filter;
    // Set through the generated method so that the field is marked present; otherwise the oracle
    // would write an empty filter and the comparison would fail.
    filter.__set_words("w");
    return filter;
}

// The oracle's counterpart of `edamNamed`, returned by value because Thrift's client takes its
// records as objects and not as pointers.
template <class T> T edamOracleNamed(const std::string &name)
{
    T record;
    record.__set_name(name);
    return record;
}

// The token "t", the guid "g", and records of one text field.
#define EDAM_T "0b 0001 00000001 74 "
// The field macros end in a space and hold no stop byte, so adjacent literals join into one
// struct: EDAM_T EDAM_G "00" is token, guid and end.
#define EDAM_G "0b 0002 00000001 67 "
// Takes two hex digits as a literal, "4e" for "N". Its final 00 closes only the inner record, so
// the arguments still need their own. It serves for the titled note as well, since a note's title
// is also field 2.
#define EDAM_NAMED(letter) "0c 0002 0b 0002 00000001 " letter " 00 "
// Field 3 with an identifier "x" inside. Both stop bytes are included, so it is a whole result
// struct and nothing may follow it. An operation that declares field 3 as not-found raises it; one
// that does not know the field skips it and reports a missing result.
#define EDAM_NOT_FOUND_X "0c 0003 0b 0001 00000001 78 00 00"
// The full description of a note with only a title: unset numbers and flags read 0, other unset
// fields (null). A new field in the note record changes this text in one place for all the rows
// that use it.
#define EDAM_NOTE_T                                                                                           \
    "Note(guid:(null),title:\"T\",content:(null),contentHash:(null),contentLength:0,created:0,updated:0,deleted:0," \
    "active:0,updateSequenceNum:0,notebookGuid:(null),tagGuids:(null),resources:(null),attributes:(null),tagNames:(null))"

// One row drives two independent checks: `send` against `arguments`, and `receive` against
// `result` and `outcome`. The two halves need not agree with each other, so a row is free to send
// one thing and read a reply that no service would give to it.
struct EDAMOperationRow {
    // Text up to the first colon is the operation's name and is used to build the messages; what
    // follows only explains the row. So "getTag: no guid, the token alone" stands for "getTag",
    // and the name has to be spelled as on the wire.
    const char *operation;
    std::function<void(EDAMNoteStoreClient &)> send;
    // Thrift's generated client, where every object is present: it writes an absent one as empty.
    std::function<void(edam_oracle::NoteStoreClient &)> oracle;
    const char *arguments; // the arguments struct, after the message header
    const char *result;    // the result struct of the reply
    // Given a client other than the one that sent, already loaded with the reply.
    std::function<std::string(EDAMNoteStoreClient &)> receive;
    std::string outcome;
};

TEST(EDAMNoteStoreClientTest, EveryOperationWritesItsArgumentsAndReadsItsReplyAsItsRecordsSay)
{
    using C = EDAMNoteStoreClient;
    using O = edam_oracle::NoteStoreClient;
    // For operations that give nothing back: the word is reached only if the call did not throw,
    // so a success still has a text to compare.
    const auto returned = [](const std::function<void()> &call) {
        call();
        return std::string("returned");
    };
    // Where the third entry is {}, the function is empty and the loop skips the comparison with
    // Thrift's client. Rows do so when an argument is absent, or when another row for the
    // operation already makes that comparison.
    const EDAMOperationRow rows[] = {
        // Synchronisation.
        {"getSyncState", [](C &c) { c.send_getSyncState("t"); }, [](O &o) { o.send_getSyncState("t"); }, EDAM_T "00",
         "0c 0000 0a 0001 0000000000000005 00 00", [](C &c) { return edamShown(c.recv_getSyncState()); },
         "SyncState(currentTime:5,fullSyncBefore:0,updateCount:0,uploaded:0)"},
        {"getSyncState: a reply holding only field 3 is a missing result", [](C &c) { c.send_getSyncState("t"); }, {},
         EDAM_T "00", EDAM_NOT_FOUND_X, [](C &c) { return edamShown(c.recv_getSyncState()); },
         "TApplicationException 5 getSyncState failed: unknown result"},
        {"getSyncChunk: a list of count 0 is set and empty, an absent one unset",
         [](C &c) { c.send_getSyncChunk("t", 7, 100, true); }, [](O &o) { o.send_getSyncChunk("t", 7, 100, true); },
         EDAM_T "08 0002 00000007 08 0003 00000064 02 0004 01 00", "0c 0000 0f 0004 0c 00000000 00 00",
         [](C &c) { return edamShown(c.recv_getSyncChunk()); },
         "SyncChunk(currentTime:0,chunkHighUSN:0,updateCount:0,notes:(),notebooks:(null),tags:(null),searches:(null),"
         "resources:(null),expungedNotes:(null),expungedNotebooks:(null),expungedTags:(null),expungedSearches:(null))"},
        {"getSyncChunk: an absent token, then the three scalars as 0, 0, false",
         [](C &c) { c.send_getSyncChunk(QString(), 0, 0, false); }, {}, "08 0002 00000000 08 0003 00000000 02 0004 00 00",
         "0c 0001 08 0001 00000003 00 00", [](C &c) { return edamShown(c.recv_getSyncChunk()); }, "EDAMUserException 3 "},
        // Notebooks.
        {"getNotebook", [](C &c) { c.send_getNotebook("t", "g"); }, [](O &o) { o.send_getNotebook("t", "g"); },
         EDAM_T EDAM_G "00", "0c 0000 0b 0002 00000001 4e 00 00", [](C &c) { return edamShown(c.recv_getNotebook()); },
         "Notebook(guid:(null),name:\"N\",updateSequenceNum:0,defaultNotebook:0,serviceCreated:0,serviceUpdated:0,"
         "publishing:(null),published:0)"},
        {"getNotebook: nothing given, nothing answered", [](C &c) { c.send_getNotebook(QString(), QString()); }, {}, "00",
         "00", [](C &c) { return edamShown(c.recv_getNotebook()); },
         "TApplicationException 5 getNotebook failed: unknown result"},
        {"createNotebook: a reply holding only field 3 is a missing result",
         [](C &c) { c.send_createNotebook("t", edamNamed<EDAMNotebook>("N")); },
         [](O &o) { o.send_createNotebook("t", edamOracleNamed<edam_oracle::Notebook>("N")); }, EDAM_T EDAM_NAMED("4e") "00",
         EDAM_NOT_FOUND_X, [](C &c) { return edamShown(c.recv_createNotebook()); },
         "TApplicationException 5 createNotebook failed: unknown result"},
        {"updateNotebook: a success of 0 is a success",
         [](C &c) { c.send_updateNotebook("t", edamNamed<EDAMNotebook>("N")); },
         [](O &o) { o.send_updateNotebook("t", edamOracleNamed<edam_oracle::Notebook>("N")); }, EDAM_T EDAM_NAMED("4e") "00",
         "08 0000 00000000 00", [](C &c) { return edamShown(c.recv_updateNotebook()); }, "0"},
        {"updateNotebook: not found", [](C &c) { c.send_updateNotebook("t", nullptr); }, {}, EDAM_T "00", EDAM_NOT_FOUND_X,
         [](C &c) { return edamShown(c.recv_updateNotebook()); }, "EDAMNotFoundException x"},
        {"expungeNotebook", [](C &c) { c.send_expungeNotebook("t", "g"); }, [](O &o) { o.send_expungeNotebook("t", "g"); },
         EDAM_T EDAM_G "00", "08 0000 0000002a 00", [](C &c) { return edamShown(c.recv_expungeNotebook()); }, "42"},
        // E-mail.
        {"emailNote: an empty result is its answer",
         [](C &c) {
             // Only the subject is set. The expected bytes show it alone, as field 5 with length 1
             // and 73 for "s", inside the struct at argument 2.
             auto parameters = std::make_shared<EDAMNoteEmailParameters>();
             parameters->setSubject(QStringLiteral("s"));
             c.send_emailNote("t", parameters);
         },
         [](O &o) {
             edam_oracle::NoteEmailParameters parameters;
             // Marks the subject as present on the oracle's side too; the rest of the record stays
             // unset in both.
             parameters.__set_subject("s");
             o.send_emailNote("t", parameters);
         },
         EDAM_T "0c 0002 0b 0005 00000001 73 00 00", "00",
         [&](C &c) { return returned([&] { c.recv_emailNote(); }); }, "returned"},
        {"emailNote: not-found is tested before system, and an empty address list is written with count 0",
         [](C &c) {
             auto parameters = std::make_shared<EDAMNoteEmailParameters>();
             // An empty list is set, unlike a missing one, so it travels as field 3 with element
             // type 0b and count 0. With the null token next to it, the arguments begin directly
             // at field 2.
             parameters->setToAddresses(std::make_shared<QList<QString>>());
             c.send_emailNote(QString(), parameters);
         },
         {}, "0c 0002 0f 0003 0b 00000000 00 00",
         "0c 0002 0b 0001 00000001 78 00  0c 0003 08 0001 00000001 00 00",
         [&](C &c) { return returned([&] { c.recv_emailNote(); }); }, "EDAMNotFoundException x"},
        {"emailNote: the user failure first; no parameters, the token alone", [](C &c) { c.send_emailNote("t", nullptr); },
         {}, EDAM_T "00", "0c 0003 08 0001 00000001 00  0c 0001 08 0001 00000002 00 00",
         [&](C &c) { return returned([&] { c.recv_emailNote(); }); }, "EDAMUserException 2 "},
        {"emailNote: the system failure at id 3", [](C &c) { c.send_emailNote(QString(), nullptr); }, {}, "00",
         "0c 0003 08 0001 00000001 00 00", [&](C &c) { return returned([&] { c.recv_emailNote(); }); },
         "EDAMSystemException 1"},
        // Tags.
        {"listTags: an empty list is an answer", [](C &c) { c.send_listTags("t"); }, [](O &o) { o.send_listTags("t"); },
         EDAM_T "00", "0f 0000 0c 00000000 00", [](C &c) { return edamShown(c.recv_listTags()); }, "()"},
        {"listTags: a reply holding only field 3 is a missing result", [](C &c) { c.send_listTags("t"); }, {}, EDAM_T "00",
         EDAM_NOT_FOUND_X, [](C &c) { return edamShown(c.recv_listTags()); },
         "TApplicationException 5 listTags failed: unknown result"},
        {"listTagsByNotebook: the same reply raises not-found", [](C &c) { c.send_listTagsByNotebook("t", "nb"); },
         [](O &o) { o.send_listTagsByNotebook("t", "nb"); }, EDAM_T "0b 0002 00000002 6e62 00", EDAM_NOT_FOUND_X,
         [](C &c) { return edamShown(c.recv_listTagsByNotebook()); }, "EDAMNotFoundException x"},
        {"getTag", [](C &c) { c.send_getTag("t", "g"); }, [](O &o) { o.send_getTag("t", "g"); }, EDAM_T EDAM_G "00",
         "0c 0000 0b 0002 00000001 54 00 00", [](C &c) { return edamShown(c.recv_getTag()); },
         "Tag(guid:(null),name:\"T\",parentGuid:(null),updateSequenceNum:0)"},
        {"getTag: no guid, the token alone; an empty result is missing", [](C &c) { c.send_getTag("t", QString()); }, {},
         EDAM_T "00", "00", [](C &c) { return edamShown(c.recv_getTag()); },
         "TApplicationException 5 getTag failed: unknown result"},
        {"createTag: it declares not-found", [](C &c) { c.send_createTag("t", edamNamed<EDAMTag>("T")); },
         [](O &o) { o.send_createTag("t", edamOracleNamed<edam_oracle::Tag>("T")); }, EDAM_T EDAM_NAMED("54") "00",
         EDAM_NOT_FOUND_X, [](C &c) { return edamShown(c.recv_createTag()); }, "EDAMNotFoundException x"},
        {"updateTag: a success of 0 is a success", [](C &c) { c.send_updateTag("t", edamNamed<EDAMTag>("T")); },
         [](O &o) { o.send_updateTag("t", edamOracleNamed<edam_oracle::Tag>("T")); }, EDAM_T EDAM_NAMED("54") "00",
         "08 0000 00000000 00", [](C &c) { return edamShown(c.recv_updateTag()); }, "0"},
        {"untagAll: an empty result is its answer", [](C &c) { c.send_untagAll("t", "g"); },
         [](O &o) { o.send_untagAll("t", "g"); }, EDAM_T EDAM_G "00", "00",
         [&](C &c) { return returned([&] { c.recv_untagAll(); }); }, "returned"},
        {"untagAll: not found", [](C &c) { c.send_untagAll("t", "g"); }, {}, EDAM_T EDAM_G "00", EDAM_NOT_FOUND_X,
         [&](C &c) { return returned([&] { c.recv_untagAll(); }); }, "EDAMNotFoundException x"},
        {"expungeTag", [](C &c) { c.send_expungeTag("t", "g"); }, [](O &o) { o.send_expungeTag("t", "g"); },
         EDAM_T EDAM_G "00", "08 0000 ffffffff 00", [](C &c) { return edamShown(c.recv_expungeTag()); }, "-1"},
        // Saved searches.
        {"listSearches", [](C &c) { c.send_listSearches("t"); }, [](O &o) { o.send_listSearches("t"); }, EDAM_T "00",
         "0f 0000 0c 00000001 0b 0002 00000001 53 00 00", [](C &c) { return edamShown(c.recv_listSearches()); },
         "(SavedSearch(guid:(null),name:\"S\",query:(null),format:0,updateSequenceNum:0))"},
        {"listSearches: a reply holding only field 3 is a missing result", [](C &c) { c.send_listSearches("t"); }, {},
         EDAM_T "00", EDAM_NOT_FOUND_X, [](C &c) { return edamShown(c.recv_listSearches()); },
         "TApplicationException 5 listSearches failed: unknown result"},
        {"getSearch: the user failure before the system one, whatever the wire's order",
         [](C &c) { c.send_getSearch("t", "g"); }, [](O &o) { o.send_getSearch("t", "g"); }, EDAM_T EDAM_G "00",
         "0c 0002 08 0001 00000001 00  0c 0001 08 0001 00000009 00 00", [](C &c) { return edamShown(c.recv_getSearch()); },
         "EDAMUserException 9 "},
        {"createSearch: a reply holding only field 3 is a missing result",
         [](C &c) { c.send_createSearch("t", edamNamed<EDAMSavedSearch>("S")); },
         [](O &o) { o.send_createSearch("t", edamOracleNamed<edam_oracle::SavedSearch>("S")); },
         EDAM_T EDAM_NAMED("53") "00", EDAM_NOT_FOUND_X, [](C &c) { return edamShown(c.recv_createSearch()); },
         "TApplicationException 5 createSearch failed: unknown result"},
        {"updateSearch: the same reply raises not-found", [](C &c) { c.send_updateSearch("t", edamNamed<EDAMSavedSearch>("S")); },
         [](O &o) { o.send_updateSearch("t", edamOracleNamed<edam_oracle::SavedSearch>("S")); }, EDAM_T EDAM_NAMED("53") "00",
         EDAM_NOT_FOUND_X, [](C &c) { return edamShown(c.recv_updateSearch()); }, "EDAMNotFoundException x"},
        {"expungeSearch: no guid, the token alone; a success of 0", [](C &c) { c.send_expungeSearch("t", QString()); }, {},
         EDAM_T "00", "08 0000 00000000 00", [](C &c) { return edamShown(c.recv_expungeSearch()); }, "0"},
        // Finding notes.
        {"findNotes", [](C &c) { c.send_findNotes("t", edamWordsFilter(), 0, 50); },
         [](O &o) { o.send_findNotes("t", edamOracleWordsFilter(), 0, 50); },
         EDAM_T "0c 0002 0b 0003 00000001 77 00 08 0003 00000000 08 0004 00000032 00",
         "0c 0000 08 0001 00000000 08 0002 00000001 0f 0003 0c 00000001 0b 0002 00000001 54 00 00 00",
         [](C &c) { return edamShown(c.recv_findNotes()); },
         "NoteList(startIndex:0,totalNotes:1,notes:(" EDAM_NOTE_T "),stoppedWords:(null),searchedWords:(null))"},
        {"findNotes: no token and no filter write only fields 3 and 4",
         [](C &c) { c.send_findNotes(QString(), nullptr, 0, 0); }, {}, "08 0003 00000000 08 0004 00000000 00", "00",
         [](C &c) { return edamShown(c.recv_findNotes()); }, "TApplicationException 5 findNotes failed: unknown result"},
        {"findNoteCounts: the flag always written; a count of -1 read as -1",
         [](C &c) { c.send_findNoteCounts("t", edamWordsFilter(), false); },
         [](O &o) { o.send_findNoteCounts("t", edamOracleWordsFilter(), false); },
         EDAM_T "0c 0002 0b 0003 00000001 77 00 02 0003 00 00",
         "0c 0000 0d 0001 0b 08 00000001 00000002 6e62 ffffffff 08 0003 00000002 00 00",
         [](C &c) { return edamShown(c.recv_findNoteCounts()); },
         "NoteCollectionCounts(notebookCounts:{\"nb\":-1},tagCounts:(null),trashCount:2)"},
        // Reading notes.
        {"getNote: the four flags always written, false too", [](C &c) { c.send_getNote("t", "g", false, false, false, false); },
         [](O &o) { o.send_getNote("t", "g", false, false, false, false); },
         EDAM_T EDAM_G "02 0003 00 02 0004 00 02 0005 00 02 0006 00 00", "00",
         [](C &c) { return edamShown(c.recv_getNote()); }, "TApplicationException 5 getNote failed: unknown result"},
        {"getNote: no token and no guid, the flags alone", [](C &c) { c.send_getNote(QString(), QString(), true, false, true, false); },
         {}, "02 0003 01 02 0004 00 02 0005 01 02 0006 00 00", "0c 0000 0b 0002 00000001 54 00 00",
         [](C &c) { return edamShown(c.recv_getNote()); }, EDAM_NOTE_T},
        {"getNoteContent: an empty text is an answer", [](C &c) { c.send_getNoteContent("t", "g"); },
         [](O &o) { o.send_getNoteContent("t", "g"); }, EDAM_T EDAM_G "00", "0b 0000 00000000 00",
         [](C &c) { return edamShown(c.recv_getNoteContent()); }, "\"\""},
        {"getNoteContent: nothing given", [](C &c) { c.send_getNoteContent(QString(), QString()); }, {}, "00",
         "0c 0001 08 0001 00000009 00 00", [](C &c) { return edamShown(c.recv_getNoteContent()); }, "EDAMUserException 9 "},
        {"getNoteSearchText", [](C &c) { c.send_getNoteSearchText("t", "g"); },
         [](O &o) { o.send_getNoteSearchText("t", "g"); }, EDAM_T EDAM_G "00", "0b 0000 00000003 616263 00",
         [](C &c) { return edamShown(c.recv_getNoteSearchText()); }, "\"abc\""},
        {"getNoteTagNames: an empty list is an answer", [](C &c) { c.send_getNoteTagNames("t", "g"); },
         [](O &o) { o.send_getNoteTagNames("t", "g"); }, EDAM_T EDAM_G "00", "0f 0000 0b 00000000 00",
         [](C &c) { return edamShown(c.recv_getNoteTagNames()); }, "()"},
        {"getNoteTagNames: the names in the order received", [](C &c) { c.send_getNoteTagNames("t", "g"); }, {},
         EDAM_T EDAM_G "00", "0f 0000 0b 00000002 00000001 62 00000001 61 00", [](C &c) { return edamShown(c.recv_getNoteTagNames()); },
         "(\"b\",\"a\")"},
        // Changing notes.
        {"updateNote", [](C &c) { c.send_updateNote("t", edamTitledNote("T", QString())); },
         [](O &o) {
             // The counterpart of `edamTitledNote` without a notebook: title alone, so that both
             // clients write one field within the note.
             edam_oracle::Note note;
             note.__set_title("T");
             o.send_updateNote("t", note);
         },
         EDAM_T EDAM_NAMED("54") "00", "0c 0000 0b 0002 00000001 54 00 00", [](C &c) { return edamShown(c.recv_updateNote()); },
         EDAM_NOTE_T},
        {"deleteNote: a success of 0 is a success", [](C &c) { c.send_deleteNote("t", "g"); },
         [](O &o) { o.send_deleteNote("t", "g"); }, EDAM_T EDAM_G "00", "08 0000 00000000 00",
         [](C &c) { return edamShown(c.recv_deleteNote()); }, "0"},
        {"deleteNote: a success of another type is skipped, a missing result", [](C &c) { c.send_deleteNote("t", "g"); }, {},
         EDAM_T EDAM_G "00", "0b 0000 00000001 61 00", [](C &c) { return edamShown(c.recv_deleteNote()); },
         "TApplicationException 5 deleteNote failed: unknown result"},
        {"expungeNote", [](C &c) { c.send_expungeNote("t", "g"); }, [](O &o) { o.send_expungeNote("t", "g"); },
         EDAM_T EDAM_G "00", "08 0000 00000007 00", [](C &c) { return edamShown(c.recv_expungeNote()); }, "7"},
        {"expungeNotes: an empty list is a list of size 0", [](C &c) { c.send_expungeNotes("t", std::make_shared<QList<QString>>()); },
         [](O &o) { o.send_expungeNotes("t", {}); }, EDAM_T "0f 0002 0b 00000000 00", "08 0000 00000003 00",
         [](C &c) { return edamShown(c.recv_expungeNotes()); }, "3"},
        {"expungeNotes: no list, the token alone", [](C &c) { c.send_expungeNotes("t", nullptr); }, {}, EDAM_T "00",
         EDAM_NOT_FOUND_X, [](C &c) { return edamShown(c.recv_expungeNotes()); }, "EDAMNotFoundException x"},
        {"expungeNotes: the guids in order",
         [](C &c) { c.send_expungeNotes("t", std::make_shared<QList<QString>>(QList<QString>{"b", "a"})); },
         [](O &o) { o.send_expungeNotes("t", {"b", "a"}); }, EDAM_T "0f 0002 0b 00000002 00000001 62 00000001 61 00",
         "08 0000 00000002 00", [](C &c) { return edamShown(c.recv_expungeNotes()); }, "2"},
        {"expungeInactiveNotes: a reply holding only field 3 is a missing result",
         [](C &c) { c.send_expungeInactiveNotes("t"); }, [](O &o) { o.send_expungeInactiveNotes("t"); }, EDAM_T "00",
         EDAM_NOT_FOUND_X, [](C &c) { return edamShown(c.recv_expungeInactiveNotes()); },
         "TApplicationException 5 expungeInactiveNotes failed: unknown result"},
        {"copyNote: no notebook guid, fields 1 and 2", [](C &c) { c.send_copyNote("t", "g", QString()); }, {},
         EDAM_T EDAM_G "00", "0c 0000 0b 0002 00000001 54 00 00", [](C &c) { return edamShown(c.recv_copyNote()); },
         EDAM_NOTE_T},
        {"copyNote: nothing given, the stop alone", [](C &c) { c.send_copyNote(QString(), QString(), QString()); },
         {}, "00", "0c 0002 08 0001 00000001 00 00", [](C &c) { return edamShown(c.recv_copyNote()); },
         "EDAMSystemException 1"},
        // Versions.
        {"listNoteVersions: two versions in wire order, each with the fields it carried",
         [](C &c) { c.send_listNoteVersions("t", "g"); }, [](O &o) { o.send_listNoteVersions("t", "g"); },
         EDAM_T EDAM_G "00", "0f 0000 0c 00000002 08 0001 00000002 00 0a 0002 0000000000000005 00 00",
         [](C &c) { return edamShown(c.recv_listNoteVersions()); },
         "(NoteVersionId(updateSequenceNum:2,updated:0,serviceUpdated:0),"
         "NoteVersionId(updateSequenceNum:0,updated:5,serviceUpdated:0))"},
        {"getNoteVersion: no token, no guid, the four scalars as 0 and false",
         [](C &c) { c.send_getNoteVersion(QString(), QString(), 0, false, false, false); }, {},
         "08 0003 00000000 02 0004 00 02 0005 00 02 0006 00 00", "00", [](C &c) { return edamShown(c.recv_getNoteVersion()); },
         "TApplicationException 5 getNoteVersion failed: unknown result"},
        {"getNoteVersion", [](C &c) { c.send_getNoteVersion("t", "g", 9, true, false, true); },
         [](O &o) { o.send_getNoteVersion("t", "g", 9, true, false, true); },
         EDAM_T EDAM_G "08 0003 00000009 02 0004 01 02 0005 00 02 0006 01 00", "0c 0000 0b 0002 00000001 54 00 00",
         [](C &c) { return edamShown(c.recv_getNoteVersion()); }, EDAM_NOTE_T},
        // Resources.
        {"getResource: the four flags always written, false too",
         [](C &c) { c.send_getResource("t", "g", false, false, false, false); },
         [](O &o) { o.send_getResource("t", "g", false, false, false, false); },
         EDAM_T EDAM_G "02 0003 00 02 0004 00 02 0005 00 02 0006 00 00", EDAM_NOT_FOUND_X,
         [](C &c) { return edamShown(c.recv_getResource()); }, "EDAMNotFoundException x"},
        {"getResourceByHash: the hash as bytes, the flags at 4 to 6",
         [](C &c) { c.send_getResourceByHash("t", "g", QByteArray("\x01\x00", 2), true, false, true); },
         [](O &o) { o.send_getResourceByHash("t", "g", std::string("\x01\x00", 2), true, false, true); },
         EDAM_T EDAM_G "0b 0003 00000002 0100 02 0004 01 02 0005 00 02 0006 01 00",
         "0c 0001 08 0001 00000003 00 0c 0002 08 0001 00000004 00 00", [](C &c) { return edamShown(c.recv_getResourceByHash()); },
         "EDAMUserException 3 "},
        {"getResourceByHash: no hash, fields 1, 2, 4, 5, 6",
         [](C &c) { c.send_getResourceByHash("t", "g", QByteArray(), false, false, false); }, {},
         EDAM_T EDAM_G "02 0004 00 02 0005 00 02 0006 00 00", "00", [](C &c) { return edamShown(c.recv_getResourceByHash()); },
         "TApplicationException 5 getResourceByHash failed: unknown result"},
        {"getResourceByHash: no token and no hash, fields 2, 4, 5, 6",
         [](C &c) { c.send_getResourceByHash(QString(), "g", QByteArray(), false, false, false); }, {},
         EDAM_G "02 0004 00 02 0005 00 02 0006 00 00", "00", [](C &c) { return edamShown(c.recv_getResourceByHash()); },
         "TApplicationException 5 getResourceByHash failed: unknown result"},
        {"updateResource: a success of 0 is a success", [](C &c) { c.send_updateResource("t", nullptr); }, {}, EDAM_T "00",
         "08 0000 00000000 00", [](C &c) { return edamShown(c.recv_updateResource()); }, "0"},
        {"getResourceData: empty bytes are an answer", [](C &c) { c.send_getResourceData("t", "g"); },
         [](O &o) { o.send_getResourceData("t", "g"); }, EDAM_T EDAM_G "00", "0b 0000 00000000 00",
         [](C &c) { return edamShown(c.recv_getResourceData()); }, "<>"},
        {"getResourceRecognition", [](C &c) { c.send_getResourceRecognition("t", "g"); },
         [](O &o) { o.send_getResourceRecognition("t", "g"); }, EDAM_T EDAM_G "00", "0b 0000 00000002 00ff 00",
         [](C &c) { return edamShown(c.recv_getResourceRecognition()); }, "<00ff>"},
        {"getResourceAlternateData", [](C &c) { c.send_getResourceAlternateData("t", "g"); },
         [](O &o) { o.send_getResourceAlternateData("t", "g"); }, EDAM_T EDAM_G "00", "00",
         [](C &c) { return edamShown(c.recv_getResourceAlternateData()); },
         "TApplicationException 5 getResourceAlternateData failed: unknown result"},
        {"getResourceAttributes", [](C &c) { c.send_getResourceAttributes("t", "g"); },
         [](O &o) { o.send_getResourceAttributes("t", "g"); }, EDAM_T EDAM_G "00", EDAM_NOT_FOUND_X,
         [](C &c) { return edamShown(c.recv_getResourceAttributes()); }, "EDAMNotFoundException x"},
        // Account and ads.
        {"getAccountSize: a success of 0 is a success", [](C &c) { c.send_getAccountSize("t"); },
         [](O &o) { o.send_getAccountSize("t"); }, EDAM_T "00", "0a 0000 0000000000000000 00",
         [](C &c) { return edamShown(c.recv_getAccountSize()); }, "0"},
        {"getAccountSize: a 64-bit size", [](C &c) { c.send_getAccountSize("t"); }, {}, EDAM_T "00",
         "0a 0000 0000000100000000 00", [](C &c) { return edamShown(c.recv_getAccountSize()); }, "4294967296"},
        {"getAds: nothing given, the stop alone; an empty list is an answer", [](C &c) { c.send_getAds(QString(), nullptr); },
         {}, "00", "0f 0000 0c 00000000 00", [](C &c) { return edamShown(c.recv_getAds()); }, "()"},
        {"getRandomAd: parameters from the initialiser with nothing given write only field 5",
         [](C &c) {
             // The initialiser marks the plain flag as set because it has no absent form, while
             // the missing language and the two null pointers stay off the wire. What is left
             // inside argument 2 is 02 0005 00, the flag as false.
             c.send_getRandomAd("t", std::make_shared<EDAMAdParameters>(EDAMAllFields{}, std::nullopt, nullptr, false, nullptr));
         },
         [](O &o) {
             edam_oracle::AdParameters parameters;
             // Setting false explicitly matters: it marks the field as present, and without that
             // the oracle would write an empty struct and no field 5.
             parameters.__set_supportHtml(false);
             o.send_getRandomAd("t", parameters);
         },
         EDAM_T "0c 0002 02 0005 00 00 00", "0c 0001 08 0001 00000002 00 00",
         [](C &c) { return edamShown(c.recv_getRandomAd()); }, "EDAMUserException 2 "},
        // Public, shared and linked notebooks.
        {"getPublicNotebook: user 0 and no URI, field 1 alone", [](C &c) { c.send_getPublicNotebook(0, QString()); }, {},
         "08 0001 00000000 00", EDAM_NOT_FOUND_X, [](C &c) { return edamShown(c.recv_getPublicNotebook()); },
         "TApplicationException 5 getPublicNotebook failed: unknown result"},
        {"getPublicNotebook: system at 1 is raised before not-found at 2",
         [](C &c) { c.send_getPublicNotebook(7, "u"); }, [](O &o) { o.send_getPublicNotebook(7, "u"); },
         "08 0001 00000007 0b 0002 00000001 75 00", "0c 0001 08 0001 00000002 00 0c 0002 0b 0001 00000001 78 00 00",
         [](C &c) { return edamShown(c.recv_getPublicNotebook()); }, "EDAMSystemException 2"},
        {"listSharedNotebooks: not-found at 2 is raised before system at 3", [](C &c) { c.send_listSharedNotebooks("t"); },
         [](O &o) { o.send_listSharedNotebooks("t"); }, EDAM_T "00",
         "0c 0002 0b 0001 00000001 78 00 0c 0003 08 0001 00000002 00 00",
         [](C &c) { return edamShown(c.recv_listSharedNotebooks()); }, "EDAMNotFoundException x"},
        {"expungeSharedNotebooks: an empty list is a list of I64 of size 0",
         [](C &c) { c.send_expungeSharedNotebooks("t", std::make_shared<QList<int64_t>>()); },
         [](O &o) { o.send_expungeSharedNotebooks("t", {}); }, EDAM_T "0f 0002 0a 00000000 00", "08 0000 00000000 00",
         [](C &c) { return edamShown(c.recv_expungeSharedNotebooks()); }, "0"},
        {"expungeSharedNotebooks: the ids in order",
         [](C &c) { c.send_expungeSharedNotebooks("t", std::make_shared<QList<int64_t>>(QList<int64_t>{-1, 2})); },
         [](O &o) { o.send_expungeSharedNotebooks("t", {-1, 2}); },
         EDAM_T "0f 0002 0a 00000002 ffffffffffffffff 0000000000000002 00", "08 0000 00000002 00",
         [](C &c) { return edamShown(c.recv_expungeSharedNotebooks()); }, "2"},
        {"expungeSharedNotebooks: no list, the token alone", [](C &c) { c.send_expungeSharedNotebooks("t", nullptr); }, {},
         EDAM_T "00", "0c 0003 08 0001 00000001 00 00", [](C &c) { return edamShown(c.recv_expungeSharedNotebooks()); },
         "EDAMSystemException 1"},
        {"createSharedNotebook", [](C &c) { c.send_createSharedNotebook("t", nullptr); }, {}, EDAM_T "00",
         "0c 0000 0a 0001 0000000000000004 00 00", [](C &c) { return edamShown(c.recv_createSharedNotebook()).substr(0, 18); },
         "SharedNotebook(id:"},
        {"createLinkedNotebook: field 3 is the system failure here", [](C &c) { c.send_createLinkedNotebook("t", nullptr); }, {},
         EDAM_T "00", "0c 0003 08 0001 00000006 00 00", [](C &c) { return edamShown(c.recv_createLinkedNotebook()); },
         "EDAMSystemException 6"},
        {"updateLinkedNotebook", [](C &c) { c.send_updateLinkedNotebook("t", nullptr); }, {}, EDAM_T "00",
         "0c 0002 0b 0001 00000001 78 00 00", [](C &c) { return edamShown(c.recv_updateLinkedNotebook()); },
         "EDAMNotFoundException x"},
        {"listLinkedNotebooks: an empty list is an answer", [](C &c) { c.send_listLinkedNotebooks("t"); },
         [](O &o) { o.send_listLinkedNotebooks("t"); }, EDAM_T "00", "0f 0000 0c 00000000 00",
         [](C &c) { return edamShown(c.recv_listLinkedNotebooks()); }, "()"},
        {"expungeLinkedNotebook: id 0 written without a token", [](C &c) { c.send_expungeLinkedNotebook(QString(), 0); }, {},
         "0a 0002 0000000000000000 00", "08 0000 00000000 00", [](C &c) { return edamShown(c.recv_expungeLinkedNotebook()); },
         "0"},
        {"authenticateToSharedNotebook: the share key first, the token second",
         [](C &c) { c.send_authenticateToSharedNotebook("k", "t"); },
         [](O &o) { o.send_authenticateToSharedNotebook("k", "t"); }, "0b 0001 00000001 6b 0b 0002 00000001 74 00",
         "0c 0001 08 0001 00000008 00 00", [](C &c) { return edamShown(c.recv_authenticateToSharedNotebook()); },
         "EDAMUserException 8 "},
        {"getSharedNotebookByAuth", [](C &c) { c.send_getSharedNotebookByAuth("t"); },
         [](O &o) { o.send_getSharedNotebookByAuth("t"); }, EDAM_T "00", "00",
         [](C &c) { return edamShown(c.recv_getSharedNotebookByAuth()); },
         "TApplicationException 5 getSharedNotebookByAuth failed: unknown result"},
    };
    for (const EDAMOperationRow &row : rows) {
        SCOPED_TRACE(row.operation);
        // Cuts the label at the colon. Without a colon `find` gives npos, and `substr` then keeps
        // the whole text, so plain names work as well.
        const std::string operation = std::string(row.operation).substr(0, std::string(row.operation).find(':'));
        const QByteArray call = edamCallBytes<C>(row.send);
        // A message with a body that writes nothing, which leaves the header to compare and to
        // measure.
        const QByteArray header = edamTestMessage(operation, T_CALL, 0, [](TProtocol &) {});
        // Checked before the arguments, because the cut in the next step relies on the header's
        // length: with a wrong name or layout, the bytes compared there would start in the wrong
        // place.
        EXPECT_EQ(edamTestHex(call.left(header.size())), edamTestHex(header));
        // Compared with the hand-written bytes for each row, also when an oracle is there. The
        // literals thus stay a readable record of the layout and are themselves held to Thrift's
        // by the next check.
        EXPECT_EQ(edamTestHex(edamCallArguments(call, operation.c_str())), edamTestHex(edamTestBytes(row.arguments)));
        if (row.oracle)
            EXPECT_EQ(edamTestHex(call), edamTestHex(edamCallBytes<O>(row.oracle)));

        // A fresh client reads the reply, so nothing left from sending can affect it. The message
        // carries sequence number 0 and the operation's own name, as a real answer to the call
        // would.
        C client = edamClientReading<C>(edamTestMessage(operation, T_REPLY, 0, edamRawBody(row.result)));
        // A declared failure, a missing result and a value all end up as text here, so rows of
        // different kinds can share one comparison.
        EXPECT_EQ(edamOutcome([&] { return row.receive(client); }), row.outcome);
    }
}

// The operations against Thrift's own generated service on the loopback interface.
class EDAMNoteStoreLoopbackTest : public EDAMLoopbackSuite {
protected:
    // Makes a new protocol and a new HTTP client each time it is called, so no call in these tests
    // depends on the connection state left by the one before. The shard becomes the last part of
    // the path: the default gives /edam/note/s7, which the tests later look for in the recorded
    // requests.
    static EDAMNoteStoreClient client(const QString &shard = QStringLiteral("s7"))
    {
        return EDAMNoteStoreClient(EDAMMakeProtocol(std::make_shared<THTTPClient>(s_store->url("/edam/note/" + shard))));
    }
};

TEST_F(EDAMNoteStoreLoopbackTest, TheExportsOperationsReachTheShardAndAnswer)
{
    const QString token = QStringLiteral("S=s7:U=2a:E=1");
    EXPECT_EQ(client().getDefaultNotebook(token)->guid(), QStringLiteral("nb-default"));
    // Kept in a variable because three checks look at it. The first proves there is a list at all,
    // the second that the entry read afterwards exists.
    const EDAMNotebookList notebooks = client().listNotebooks(token);
    ASSERT_TRUE(notebooks);
    // At least two rather than exactly two: the check is that a list of several came through, and
    // only its first name is pinned.
    ASSERT_GE(notebooks->size(), 2);
    EXPECT_EQ(notebooks->at(0)->name(), QStringLiteral("Inbox"));

    auto note = edamTitledNote("Loopback", "nb-work");
    note->setContent(QStringLiteral("<en-note/>"));
    const std::shared_ptr<EDAMNote> stored = client().createNote(token, note);
    ASSERT_TRUE(stored);
    // The note was sent without a guid, so one that is set in the answer must come from the
    // service. The title shows that what was sent arrived.
    EXPECT_TRUE(stored->guidIsSet());
    EXPECT_EQ(stored->title(), QStringLiteral("Loopback"));

    // The refusal comes from the service and not from the client, so this call also reaches the
    // server and counts as the fourth request below.
    EXPECT_THROW(client().listNotebooks("not a token"), EDAMUserException);
    // One entry for each call made above, the refused one included. A call added to this test
    // needs the number raised in both places.
    const QList<QJsonObject> requests = s_store->takeRequests(4);
    ASSERT_EQ(requests.size(), 4);
    for (const QJsonObject &request : requests)
        EXPECT_EQ(request.value("path").toString(), "/edam/note/s7");
}

TEST_F(EDAMNoteStoreLoopbackTest, EveryOperationMakesTheRoundTripWithTheArgumentsItWasGiven)
{
    const QString token = QStringLiteral("S=s7:U=2a:E=1");

    const std::shared_ptr<EDAMSyncState> state = client().getSyncState(token);
    EXPECT_EQ(state->updateCount(), 12);
    EXPECT_EQ(state->uploaded(), 2048);
    // Start, size and flag all show in the answer: 100 and 25 give a high mark of 125, and the
    // flag decides whether notes are sent.
    const std::shared_ptr<EDAMSyncChunk> chunk = client().getSyncChunk(token, 100, 25, true);
    EXPECT_EQ(chunk->chunkHighUSN(), 125);
    // Present but empty, as opposed to absent: the empty list must survive the trip as a list.
    ASSERT_TRUE(chunk->notes());
    EXPECT_TRUE(chunk->notes()->isEmpty()) << "full sync only travelled as true";
    EXPECT_EQ(chunk->tags()->at(1)->parentGuid(), QStringLiteral("tag-a"));
    EXPECT_EQ(*chunk->expungedNotes(), QList<QString>{QStringLiteral("note-0")});
    // Not sent by the service, so it stays unset while its neighbours in the same chunk are
    // filled.
    EXPECT_FALSE(chunk->resourcesIsSet());
    // The other half of the flag check: with false the notes come along, so the empty list above
    // was not just what the service gives for any call.
    EXPECT_EQ(client().getSyncChunk(token, 0, 1, false)->notes()->size(), 1);

    EXPECT_EQ(client().getNotebook(token, "nb-work")->name(), QStringLiteral("Work"));
    // A name with a letter outside ASCII goes out and comes back, so encoding is exercised in both
    // directions.
    EXPECT_EQ(client().createNotebook(token, edamNamed<EDAMNotebook>(QString::fromUtf8("Réunions")))->name(),
              QString::fromUtf8("Réunions"));
    auto work = edamNamed<EDAMNotebook>("Work");
    work->setGuid(QStringLiteral("nb-work"));
    // The update and expunge calls in this test are answered with different numbers, 13 to 18, so
    // an answer that belonged to another operation would be noticed.
    EXPECT_EQ(client().updateNotebook(token, work), 13);
    EXPECT_EQ(client().expungeNotebook(token, "nb-work"), 14);

    auto parameters = std::make_shared<EDAMNoteEmailParameters>();
    parameters->setGuid(QStringLiteral("note-1"));
    parameters->setToAddresses(std::make_shared<QList<QString>>(QList<QString>{"a@example.org"}));
    // Returns nothing, so the check is that it does not throw; an exception here would end the
    // test as failed.
    client().emailNote(token, parameters);

    const EDAMTagList tags = client().listTags(token);
    ASSERT_EQ(tags->size(), 2);
    EXPECT_EQ(tags->at(1)->name(), QStringLiteral("Beta"));
    EXPECT_EQ(client().listTagsByNotebook(token, "nb-default")->size(), 1);
    EXPECT_EQ(client().getTag(token, "tag-a")->updateSequenceNum(), 3);
    EXPECT_EQ(client().createTag(token, edamNamed<EDAMTag>("Gamma"))->guid(), QStringLiteral("tag-new"));
    auto beta = edamNamed<EDAMTag>("Beta");
    beta->setGuid(QStringLiteral("tag-b"));
    EXPECT_EQ(client().updateTag(token, beta), 15);
    client().untagAll(token, "tag-a");
    EXPECT_EQ(client().expungeTag(token, "tag-b"), 16);

    EXPECT_EQ(client().listSearches(token)->at(0)->query(), QStringLiteral("created:day-1"));
    EXPECT_EQ(client().getSearch(token, "search-1")->format(), 1);
    auto search = edamNamed<EDAMSavedSearch>("Mine");
    search->setQuery(QStringLiteral("tag:Alpha"));
    EXPECT_EQ(client().createSearch(token, search)->query(), QStringLiteral("tag:Alpha"));
    // The record used for creating is given a guid and sent again, so the update carries name,
    // query and guid together.
    search->setGuid(QStringLiteral("search-1"));
    EXPECT_EQ(client().updateSearch(token, search), 17);
    EXPECT_EQ(client().expungeSearch(token, "search-1"), 18);

    // Offset 1 out of two notes: the answer starts at 1, still counts 2 in total, and holds just
    // the second note. Had the offset been lost or swapped with the limit of 10, these numbers
    // would differ.
    const std::shared_ptr<EDAMNoteList> found = client().findNotes(token, edamWordsFilter(), 1, 10);
    EXPECT_EQ(found->startIndex(), 1);
    EXPECT_EQ(found->totalNotes(), 2);
    ASSERT_EQ(found->notes()->size(), 1);
    EXPECT_EQ(found->notes()->at(0)->title(), QStringLiteral("Second"));
    EXPECT_EQ(*found->searchedWords(), QList<QString>{QStringLiteral("w")});
    // A null filter leaves the argument out, and the service then has no words to report back. It
    // also shows that the words above came from the filter that was sent.
    EXPECT_FALSE(client().findNotes(token, nullptr, 0, 0)->searchedWordsIsSet());
    const std::shared_ptr<EDAMNoteCollectionCounts> counts = client().findNoteCounts(token, nullptr, true);
    // The service's own order, not the keys' order.
    EXPECT_EQ(edamShown(counts), "NoteCollectionCounts(notebookCounts:{\"nb-work\":1,\"nb-default\":1},"
                                 "tagCounts:{\"tag-a\":1},trashCount:3)");
    // With the flag false the count is not sent at all, so the field is unset rather than 0.
    EXPECT_FALSE(client().findNoteCounts(token, nullptr, false)->trashCountIsSet());

    // Only the first flag is true and the content arrives; in the next call only the first is
    // false and it does not. Together they show that the content hangs on that flag and that the
    // four are not mixed up.
    EXPECT_EQ(client().getNote(token, "note-1", true, false, false, false)->content(), QStringLiteral("<en-note>one</en-note>"));
    EXPECT_FALSE(client().getNote(token, "note-1", false, true, true, true)->contentIsSet());
    EXPECT_EQ(client().getNoteContent(token, "note-2"), QStringLiteral("<en-note>two</en-note>"));
    EXPECT_EQ(client().getNoteSearchText(token, "note-2"), QStringLiteral("Second note-2"));
    EXPECT_EQ(*client().getNoteTagNames(token, "note-1"), QList<QString>{QStringLiteral("Alpha")});
    // No tags is an empty list, not a missing result, so the pointer can be dereferenced.
    EXPECT_TRUE(client().getNoteTagNames(token, "note-2")->isEmpty());

    // Thirty calls stand above, counting the repeated ones. The count must match for the paths to
    // be checked against the right requests.
    const QList<QJsonObject> requests = s_store->takeRequests(30);
    ASSERT_EQ(requests.size(), 30);
    for (const QJsonObject &request : requests)
        EXPECT_EQ(request.value("path").toString(), "/edam/note/s7");
}

TEST_F(EDAMNoteStoreLoopbackTest, NoteChangesAndVersionsMakeTheRoundTripWithTheArgumentsTheyWereGiven)
{
    const QString token = QStringLiteral("S=s7:U=2a:E=1");

    // The null notebook keeps that field off the wire, so the nb-default found in the answer is
    // what the service holds and not an echo of what was sent.
    auto changed = edamTitledNote("First, again", QString());
    changed->setGuid(QStringLiteral("note-1"));
    const std::shared_ptr<EDAMNote> updated = client().updateNote(token, changed);
    EXPECT_EQ(updated->title(), QStringLiteral("First, again"));
    EXPECT_EQ(updated->notebookGuid(), QStringLiteral("nb-default"));
    EXPECT_EQ(updated->updateSequenceNum(), 31);
    EXPECT_EQ(client().deleteNote(token, "note-2"), 32);
    // note-2 is still there to be copied further down, so in this service an expunge answers with
    // a number but does not change what later calls find.
    EXPECT_EQ(client().expungeNote(token, "note-2"), 33);
    EXPECT_EQ(client().expungeInactiveNotes(token), 34);

    // The service counts the guids it got: two, none, and no list at all (a missing argument).
    EXPECT_EQ(client().expungeNotes(token, std::make_shared<QList<QString>>(QList<QString>{"note-1", "note-2"})), 102);
    // The answer is 100 plus the number of guids: 102 for two, 100 for the empty list. An empty
    // list must therefore arrive as a list; left out, it would raise the failure expected next.
    EXPECT_EQ(client().expungeNotes(token, std::make_shared<QList<QString>>()), 100);
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().expungeNotes(token, nullptr)); }),
              "EDAMUserException 2 noteGuids");
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().expungeNotes(token, std::make_shared<QList<QString>>(QList<QString>{"note-9"}))); }),
              "EDAMNotFoundException Note.guid");

    const std::shared_ptr<EDAMNote> copy = client().copyNote(token, "note-2", "nb-default");
    EXPECT_EQ(copy->guid(), QStringLiteral("note-copy"));
    EXPECT_EQ(copy->title(), QStringLiteral("Second"));
    EXPECT_EQ(copy->notebookGuid(), QStringLiteral("nb-default"));
    // Without a target notebook the argument is left out, and the service answers with its own
    // not-found rather than picking a default.
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().copyNote(token, "note-2", QString())); }),
              "EDAMNotFoundException Notebook.guid");

    const EDAMNoteVersionList versions = client().listNoteVersions(token, "note-1");
    ASSERT_TRUE(versions);
    // ASSERT, since both entries are read by index afterwards.
    ASSERT_EQ(versions->size(), 2);
    EXPECT_EQ(versions->at(0)->updateSequenceNum(), 5);
    // Times in milliseconds do not fit in 32 bits, so this also checks that they travel as 64-bit
    // integers.
    EXPECT_EQ(versions->at(0)->serviceUpdated(), 1690000001000);
    EXPECT_EQ(versions->at(1)->updated(), 1695000000000);
    // The two versions differ in which fields they carry, so the set state has to be kept for each
    // element separately.
    EXPECT_FALSE(versions->at(1)->serviceUpdatedIsSet());
    const EDAMNoteVersionList none = client().listNoteVersions(token, "note-2");
    ASSERT_TRUE(none) << "an empty list is an answer";
    EXPECT_TRUE(none->isEmpty());

    // The flags true, false, true must each reach their own part: the resource then has its data,
    // no recognition and its alternate data. The number 9 comes back as the note's own.
    const std::shared_ptr<EDAMNote> version = client().getNoteVersion(token, "note-1", 9, true, false, true);
    EXPECT_EQ(version->updateSequenceNum(), 9);
    ASSERT_EQ(version->resources()->size(), 1);
    const std::shared_ptr<EDAMResource> resource = version->resources()->at(0);
    EXPECT_EQ(resource->data()->body()->toByteArray(), QByteArray("resource body"));
    // The flag in the middle is false, and its part must be missing while the ones on either side
    // are present.
    EXPECT_FALSE(resource->recognitionIsSet());
    EXPECT_EQ(resource->alternateData()->body()->toByteArray(), QByteArray("alternate"));
    // The null token leaves field 1 out, and it is the service that names what is missing.
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().getNoteVersion(QString(), "note-1", 9, false, false, false)); }),
              "EDAMUserException 9 authenticationToken");
    // Version 0 is sent, not dropped as if it were absent: the failure names the number and not a
    // missing argument.
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().getNoteVersion(token, "note-1", 0, false, false, false)); }),
              "EDAMNotFoundException Note.updateSequenceNum");

    const QList<QJsonObject> requests = s_store->takeRequests(15);
    ASSERT_EQ(requests.size(), 15);
    for (const QJsonObject &request : requests)
        EXPECT_EQ(request.value("path").toString(), "/edam/note/s7");
}

TEST_F(EDAMNoteStoreLoopbackTest, ResourceAccountAndAdOperationsMakeTheRoundTripWithTheArgumentsTheyWereGiven)
{
    const QString token = QStringLiteral("S=s7:U=2a:E=1");

    // Only the second and third flags are true, so recognition and attributes must come, and data
    // and alternate data must stay unset. That covers all four flags with a single call.
    const std::shared_ptr<EDAMResource> parts = client().getResource(token, "res-1", false, true, true, false);
    EXPECT_EQ(parts->noteGuid(), QStringLiteral("note-1"));
    EXPECT_FALSE(parts->dataIsSet());
    EXPECT_EQ(parts->recognition()->body()->toByteArray(), QByteArray("<recoIndex/>"));
    EXPECT_EQ(parts->attributes()->fileName(), QStringLiteral("scan.pdf"));
    EXPECT_FALSE(parts->alternateDataIsSet());
    auto changed = std::make_shared<EDAMResource>();
    changed->setGuid(QStringLiteral("res-1"));
    EXPECT_EQ(client().updateResource(token, changed), 35);

    EXPECT_EQ(client().getResourceData(token, "res-1")->toByteArray(), QByteArray("resource body"));
    EXPECT_EQ(client().getResourceRecognition(token, "res-1")->toByteArray(), QByteArray("<recoIndex/>"));
    EXPECT_EQ(client().getResourceAlternateData(token, "res-1")->toByteArray(), QByteArray("alternate"));
    EXPECT_TRUE(client().getResourceAttributes(token, "res-1")->attachment());

    // The hash is bytes, not text: an MD5 holds bytes no UTF-8 text would keep as they are.
    const QByteArray hash = QCryptographicHash::hash("resource body", QCryptographicHash::Md5);
    const std::shared_ptr<EDAMResource> byHash = client().getResourceByHash(token, "note-1", hash, true, false, false);
    EXPECT_EQ(byHash->guid(), QStringLiteral("res-1"));
    // The bytes that went out as the key come back in the record, compared whole, so neither
    // direction may treat them as text.
    EXPECT_EQ(byHash->data()->bodyHash()->toByteArray(), hash);
    EXPECT_FALSE(byHash->recognitionIsSet());
    // An absent hash is not written, and even with all three flags true there is no resource to
    // return. The failure names the hash, so the note's guid was accepted.
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().getResourceByHash(token, "note-1", QByteArray(), true, true, true)); }),
              "EDAMNotFoundException Resource.data.bodyHash");
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().getResourceData(token, "res-9")); }),
              "EDAMNotFoundException Resource.guid");

    // Past 32 bits: the size travels as a 64-bit integer.
    EXPECT_EQ(client().getAccountSize(token), 5000000000);

    auto parameters = std::make_shared<EDAMAdParameters>();
    parameters->setClientLanguage(QStringLiteral("fr"));
    auto impressions = std::make_shared<QList<std::shared_ptr<EDAMAdImpressions>>>();
    // Two impressions with different ids: the service answers with one ad for each, and the second
    // has id 4, so both the number and the order of the elements are checked.
    for (int32_t id : {3, 4}) {
        impressions->append(std::make_shared<EDAMAdImpressions>());
        // `back()` is the record appended just before; the list holds pointers, so setting the id
        // here changes the element in place.
        impressions->back()->setAdId(id);
    }
    parameters->setImpressions(impressions);
    parameters->setSupportHtml(true);
    const EDAMAdList ads = client().getAds(token, parameters);
    ASSERT_EQ(ads->size(), 2);
    EXPECT_EQ(ads->at(1)->id(), 4);
    // The service puts the client language in the advertiser's name, which makes an argument
    // visible that would otherwise leave no trace in the answer.
    EXPECT_EQ(ads->at(1)->advertiserName(), QStringLiteral("fr"));
    EXPECT_EQ(ads->at(0)->html(), QStringLiteral("<b>ad</b>"));
    // The same parameters are sent again with a single field changed, so the missing html can only
    // come from the flag.
    parameters->setSupportHtml(false);
    EXPECT_FALSE(client().getAds(token, parameters)->at(0)->htmlIsSet());
    parameters->setClientProperties(std::make_shared<EDAMOrderedMap<QString, QString>>(
        EDAMOrderedMap<QString, QString>{{"os", "linux"}, {"ad", "Acme"}}));
    // The value stored under "ad" comes back as the advertiser, which shows that the text-to-text
    // map reached the service with its keys.
    EXPECT_EQ(client().getRandomAd(token, parameters)->advertiserName(), QStringLiteral("Acme"));
    // Null parameters are left out of the arguments, and the failure names the argument the
    // service did without.
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().getRandomAd(token, nullptr)); }),
              "EDAMUserException 2 adParameters");

    const QList<QJsonObject> requests = s_store->takeRequests(14);
    ASSERT_EQ(requests.size(), 14);
    for (const QJsonObject &request : requests)
        EXPECT_EQ(request.value("path").toString(), "/edam/note/s7");
}

TEST_F(EDAMNoteStoreLoopbackTest, PublicSharedAndLinkedNotebooksMakeTheRoundTripWithTheArgumentsTheyWereGiven)
{
    const QString token = QStringLiteral("S=s7:U=2a:E=1");

    // Takes a user id and a URI instead of a token. Both are found in the answer's source: the
    // notebook named by the URI comes back with that URI in its publishing record.
    const std::shared_ptr<EDAMNotebook> published = client().getPublicNotebook(42, "alice-public");
    EXPECT_EQ(published->guid(), QStringLiteral("nb-public"));
    EXPECT_EQ(published->publishing()->uri(), QStringLiteral("alice-public"));
    // User 0 is a number and is still sent, while the null URI is left out, so the URI is what the
    // service fails to find.
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().getPublicNotebook(0, QString())); }),
              "EDAMNotFoundException Publishing.uri");

    auto share = std::make_shared<EDAMSharedNotebook>();
    share->setNotebookGuid(QStringLiteral("nb-work"));
    share->setEmail(QStringLiteral("carol@example.org"));
    share->setNotebookModifiable(true);
    const std::shared_ptr<EDAMSharedNotebook> shared = client().createSharedNotebook(token, share);
    // A number the service assigned, as the share was sent without one. The address and the flag
    // checked next are those that went out.
    EXPECT_EQ(shared->id(), 302);
    EXPECT_EQ(shared->email(), QStringLiteral("carol@example.org"));
    EXPECT_TRUE(shared->notebookModifiable());
    const EDAMSharedNotebookList shares = client().listSharedNotebooks(token);
    ASSERT_EQ(shares->size(), 1);
    EXPECT_EQ(shares->at(0)->shareKey(), QStringLiteral("share-key-1"));
    // Again 100 plus the number of ids received: 101 for one, 100 for the empty list.
    EXPECT_EQ(client().expungeSharedNotebooks(token, std::make_shared<QList<int64_t>>(QList<int64_t>{301})), 101);
    EXPECT_EQ(client().expungeSharedNotebooks(token, std::make_shared<QList<int64_t>>()), 100);
    // The second id lies past 32 bits. It is one the service does not hold, and a single unknown
    // id is enough to make the whole call fail.
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().expungeSharedNotebooks(token, std::make_shared<QList<int64_t>>(QList<int64_t>{301, 5000000000}))); }),
              "EDAMNotFoundException SharedNotebook.id");

    auto link = std::make_shared<EDAMLinkedNotebook>();
    link->setShareName(QStringLiteral("Team 2"));
    link->setUsername(QStringLiteral("carol"));
    const std::shared_ptr<EDAMLinkedNotebook> linked = client().createLinkedNotebook(token, link);
    EXPECT_EQ(linked->id(), 502);
    EXPECT_EQ(linked->username(), QStringLiteral("carol"));
    // The record used for creating now gets the id of a link the service already holds, and keeps
    // "carol" as its user name.
    link->setId(501);
    link->setShareName(QStringLiteral("Renamed"));
    const std::shared_ptr<EDAMLinkedNotebook> renamed = client().updateLinkedNotebook(token, link);
    EXPECT_EQ(renamed->shareName(), QStringLiteral("Renamed"));
    // The answer says "bob" although "carol" was sent, so it is the service's own record with the
    // new share name and not an echo of the request.
    EXPECT_EQ(renamed->username(), QStringLiteral("bob"));
    EXPECT_EQ(client().listLinkedNotebooks(token)->at(0)->shardId(), QStringLiteral("s9"));
    EXPECT_EQ(client().expungeLinkedNotebook(token, 501), 36);
    // The id 0 is written like any other number, so the failure is about a link not found and not
    // about a missing argument.
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().expungeLinkedNotebook(token, 0)); }),
              "EDAMNotFoundException LinkedNotebook.id");

    // The share key first, the token second; a share opens without a token too.
    const QString shareToken = QStringLiteral("S=s7:U=2a:E=1:share");
    EXPECT_EQ(client().authenticateToSharedNotebook("share-key-1", token)->authenticationToken(), shareToken);
    EXPECT_EQ(client().authenticateToSharedNotebook("share-key-1", QString())->authenticationToken(), shareToken);
    // Token valid, key unknown: the failure names the key. Were the two arguments swapped, the
    // calls above would not have opened the share.
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().authenticateToSharedNotebook("share-key-9", token)); }),
              "EDAMNotFoundException SharedNotebook.shareKey");
    // The share token obtained above opens notebook share 301. That id was given to the expunge
    // call earlier in this test, so that call too only answered with a count.
    EXPECT_EQ(client().getSharedNotebookByAuth(shareToken)->id(), 301);

    // Sixteen calls, failed ones included, since a declared failure is still an answer to a
    // request that arrived.
    const QList<QJsonObject> requests = s_store->takeRequests(16);
    ASSERT_EQ(requests.size(), 16);
    for (const QJsonObject &request : requests)
        EXPECT_EQ(request.value("path").toString(), "/edam/note/s7");
}

TEST_F(EDAMNoteStoreLoopbackTest, EachKindOfDeclaredFailureReachesTheCaller)
{
    // One operation of each group meets every failure it declares, raised by the service itself.
    const std::map<std::string, std::function<void(EDAMNoteStoreClient, const QString &)>> operations{
        {"getSyncChunk", [](EDAMNoteStoreClient c, const QString &t) { c.getSyncChunk(t, 0, 10, false); }},
        {"getNotebook", [](EDAMNoteStoreClient c, const QString &t) { c.getNotebook(t, "nb-work"); }},
        {"emailNote", [](EDAMNoteStoreClient c, const QString &t) { c.emailNote(t, nullptr); }},
        {"getTag", [](EDAMNoteStoreClient c, const QString &t) { c.getTag(t, "tag-a"); }},
        {"createSearch", [](EDAMNoteStoreClient c, const QString &t) { c.createSearch(t, nullptr); }},
        {"getSearch", [](EDAMNoteStoreClient c, const QString &t) { c.getSearch(t, "search-1"); }},
        {"findNoteCounts", [](EDAMNoteStoreClient c, const QString &t) { c.findNoteCounts(t, nullptr, true); }},
        {"getNoteContent", [](EDAMNoteStoreClient c, const QString &t) { c.getNoteContent(t, "note-1"); }},
        {"updateNote", [](EDAMNoteStoreClient c, const QString &t) { c.updateNote(t, nullptr); }},
        {"expungeInactiveNotes", [](EDAMNoteStoreClient c, const QString &t) { c.expungeInactiveNotes(t); }},
        {"listNoteVersions", [](EDAMNoteStoreClient c, const QString &t) { c.listNoteVersions(t, "note-1"); }},
        {"getResourceByHash", [](EDAMNoteStoreClient c, const QString &t) { c.getResourceByHash(t, "note-1", "h", true, true, true); }},
        {"getAccountSize", [](EDAMNoteStoreClient c, const QString &t) { c.getAccountSize(t); }},
        // It takes no token: the failure is asked for through its URI.
        {"getPublicNotebook", [](EDAMNoteStoreClient c, const QString &t) { c.getPublicNotebook(42, t); }},
        {"expungeSharedNotebooks", [](EDAMNoteStoreClient c, const QString &t) { c.expungeSharedNotebooks(t, nullptr); }},
        {"authenticateToSharedNotebook", [](EDAMNoteStoreClient c, const QString &t) { c.authenticateToSharedNotebook("share-key-1", t); }},
    };
    // The token column doubles as a script: "raise-user", "raise-system" and "raise-notfound" make
    // the service throw that failure, and other texts are treated as an ordinary token. The same
    // operation thus meets several failures without any other argument changing.
    const struct {
        const char *operation;
        const char *token;
        // "scripted" is the text the service puts into the failure it raises. A system failure
        // shows its code 3 only, because `edamOutcome` tells nothing more of it.
        std::string outcome;
    } rows[] = {
        {"getSyncChunk", "raise-user", "EDAMUserException 5 scripted"},
        {"getSyncChunk", "raise-system", "EDAMSystemException 3"},
        {"getNotebook", "raise-user", "EDAMUserException 5 scripted"},
        {"getNotebook", "raise-system", "EDAMSystemException 3"},
        {"getNotebook", "raise-notfound", "EDAMNotFoundException scripted"},
        {"emailNote", "raise-user", "EDAMUserException 5 scripted"},
        {"emailNote", "raise-notfound", "EDAMNotFoundException scripted"},
        {"emailNote", "raise-system", "EDAMSystemException 3"},
        {"getTag", "raise-user", "EDAMUserException 5 scripted"},
        {"getTag", "raise-system", "EDAMSystemException 3"},
        {"getTag", "raise-notfound", "EDAMNotFoundException scripted"},
        {"createSearch", "raise-user", "EDAMUserException 5 scripted"},
        {"createSearch", "raise-system", "EDAMSystemException 3"},
        // Not declared, so the service cannot answer it as such: an internal error instead.
        {"createSearch", "raise-notfound", "TApplicationException 6 Internal error"},
        {"getSearch", "raise-notfound", "EDAMNotFoundException scripted"},
        {"findNoteCounts", "raise-user", "EDAMUserException 5 scripted"},
        {"findNoteCounts", "raise-system", "EDAMSystemException 3"},
        {"findNoteCounts", "raise-notfound", "EDAMNotFoundException scripted"},
        {"getNoteContent", "raise-user", "EDAMUserException 5 scripted"},
        {"getNoteContent", "raise-system", "EDAMSystemException 3"},
        {"getNoteContent", "raise-notfound", "EDAMNotFoundException scripted"},
        {"getNoteContent", "not a token", "EDAMUserException 9 authenticationToken"},
        {"updateNote", "raise-user", "EDAMUserException 5 scripted"},
        {"updateNote", "raise-system", "EDAMSystemException 3"},
        {"updateNote", "raise-notfound", "EDAMNotFoundException scripted"},
        {"expungeInactiveNotes", "raise-user", "EDAMUserException 5 scripted"},
        {"expungeInactiveNotes", "raise-system", "EDAMSystemException 3"},
        {"expungeInactiveNotes", "raise-notfound", "TApplicationException 6 Internal error"},
        {"listNoteVersions", "raise-user", "EDAMUserException 5 scripted"},
        {"listNoteVersions", "raise-system", "EDAMSystemException 3"},
        {"listNoteVersions", "raise-notfound", "EDAMNotFoundException scripted"},
        {"getResourceByHash", "raise-user", "EDAMUserException 5 scripted"},
        {"getResourceByHash", "raise-system", "EDAMSystemException 3"},
        {"getResourceByHash", "raise-notfound", "EDAMNotFoundException scripted"},
        {"getAccountSize", "raise-user", "EDAMUserException 5 scripted"},
        {"getAccountSize", "raise-system", "EDAMSystemException 3"},
        {"getAccountSize", "raise-notfound", "TApplicationException 6 Internal error"},
        // System at 1 and not-found at 2, and no user failure.
        {"getPublicNotebook", "raise-system", "EDAMSystemException 3"},
        {"getPublicNotebook", "raise-notfound", "EDAMNotFoundException scripted"},
        {"getPublicNotebook", "raise-user", "TApplicationException 6 Internal error"},
        // User at 1, not-found at 2, system at 3.
        {"expungeSharedNotebooks", "raise-user", "EDAMUserException 5 scripted"},
        {"expungeSharedNotebooks", "raise-notfound", "EDAMNotFoundException scripted"},
        {"expungeSharedNotebooks", "raise-system", "EDAMSystemException 3"},
        {"authenticateToSharedNotebook", "raise-user", "EDAMUserException 5 scripted"},
        {"authenticateToSharedNotebook", "raise-notfound", "EDAMNotFoundException scripted"},
        {"authenticateToSharedNotebook", "raise-system", "EDAMSystemException 3"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.operation) + " " + row.token);
        // `at` throws for a name that is not in the map, so a misspelt row fails. With `[]` it
        // could not be written on this const map, and on another it would add an empty function.
        const auto &call = operations.at(row.operation);
        EXPECT_EQ(edamOutcome([&] {
                      // Each row gets a client of its own, passed by value, so a failure raised in
                      // one row leaves nothing behind for the next.
                      call(client(), QString::fromLatin1(row.token));
                      // Reached only when nothing was raised. No row expects this text, so a
                      // failure that got lost on the way shows up as a mismatch.
                      return std::string("returned");
                  }),
                  row.outcome);
    }
    // A guid the account does not hold is the service's own not-found.
    EXPECT_EQ(edamOutcome([&] { return edamShown(client().getTag("S=s7:U=2a:E=1", "tag-z")); }),
              "EDAMNotFoundException Tag.guid");
}

} // namespace
