// The record pattern as the service sees it: the bytes each record puts on the wire, what a read
// keeps and skips, the result records' one answer, the text form and the keyed archive.
#include "EDAMTestSupport.h"
#include "EDAMUserStoreTypes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using EDAMTextList = QStringList;

// Both arguments are C strings, so each value ends at its first zero byte. Tests that need a zero
// byte in a value build the QByteArray with an explicit length instead.
std::shared_ptr<EDAMData> edamRecordTestData(const char *body, const char *hash)
{
    auto data = std::make_shared<EDAMData>();
    data->setBody(QByteArray(body));
    data->setBodyHash(QByteArray(hash));
    return data;
}

// One row of the wire table. The record is built inside a function, so nothing is made until the
// loop reaches the row, and a row can run several setters in a chosen order. The expected bytes
// are spaced hex text, and the first member names the row when it fails.
struct EDAMWireRow {
    const char *what;
    std::function<QByteArray()> bytes;
    const char *hex;
};

} // namespace

// Each expectation is Thrift's binary form: a type byte, a two-byte big-endian id, then the value,
// with a lone 00 closing every struct. In "0b 00 01 00 00 00 01 68", 0b announces a string, 00 01
// is id 1, the next four bytes give the length 1, and 68 is "h". Field names never reach the wire,
// so a wrong id or type shows up here as changed bytes.
TEST(EDAMRecordWireTest, RecordsWriteExactlyTheirSetAndPresentFieldsInIdOrder)
{
    const EDAMWireRow rows[] = {
        {"a blank record is STOP alone", [] { return EDAMBytesOf(EDAMNote()); }, "00"},
        {"a string set to an absent value is omitted",
         [] {
             // Setting nothing still raises the title's flag, so the flag alone cannot decide the
             // write. A string goes out only when it is set and also holds a value.
             EDAMNote note;
             note.setTitle(std::nullopt);
             return EDAMBytesOf(note);
         },
         "00"},
        {"an unset 32-bit field is not written",
         [] {
             // Unsetting a scalar leaves the 7 in place and lowers only the flag, so the writer
             // has to go by the flag. Testing the value for zero would put the 7 on the wire.
             EDAMTag tag;
             tag.setUpdateSequenceNum(7);
             tag.unsetUpdateSequenceNum();
             return EDAMBytesOf(tag);
         },
         "00"},
        {"Data with body and hash writes ids 1 and 3",
         [] { return EDAMBytesOf(*edamRecordTestData("ab", "h")); },
         "0b 00 01 00 00 00 01 68 0b 00 03 00 00 00 02 61 62 00"},
        {"a note nests its resource and the resource's data before field 14",
         [] {
             // 0f 00 0d opens list field 13, 0c gives its element type and the next four bytes its
             // count. Neither a list nor a field has an end marker; only a struct is closed, by
             // its 00. The final two zeros therefore close the attributes and then the note.
             EDAMNote note;
             auto resource = std::make_shared<EDAMResource>();
             resource->setData(edamRecordTestData("x", "h"));
             resource->setMime(QStringLiteral("a/b"));
             note.setResources(std::make_shared<QList<std::shared_ptr<EDAMResource>>>(
                 QList<std::shared_ptr<EDAMResource>>{resource}));
             auto attributes = std::make_shared<EDAMNoteAttributes>();
             attributes->setSourceApplication(QStringLiteral("F"));
             note.setAttributes(attributes);
             return EDAMBytesOf(note);
         },
         "0f 00 0d 0c 00 00 00 01"                                         // resources: one struct
         " 0c 00 03 0b 00 01 00 00 00 01 68 0b 00 03 00 00 00 01 78 00"   // its data
         " 0b 00 04 00 00 00 03 61 2f 62 00"                               // its mime, its STOP
         " 0c 00 0e 0b 00 10 00 00 00 01 46 00 00"},                       // attributes, STOP
        {"note attributes jump from id 1 to id 10",
         [] {
             // 0a is a 64-bit integer, here with value 1, and 04 is a double, where 3f f8 followed
             // by six zero bytes is 1.5. The second id is 00 0a, which is ten; the unset fields
             // between the two leave no trace.
             EDAMNoteAttributes attributes;
             attributes.setSubjectDate(1);
             attributes.setLatitude(1.5);
             return EDAMBytesOf(attributes);
         },
         "0a 00 01 00 00 00 00 00 00 00 01 04 00 0a 3f f8 00 00 00 00 00 00 00"},
        {"an empty list that is set is written",
         [] {
             // Unlike an absent string, an empty list is a value: it still sends its element type
             // 0b and a count of zero. The reader can then tell "no tags" from "tags not
             // mentioned".
             EDAMNote note;
             note.setTagNames(std::make_shared<EDAMTextList>());
             return EDAMBytesOf(note);
         },
         "0f 00 0f 0b 00 00 00 00 00"},
        {"the initialiser over all fields writes the present ones",
         [] { return EDAMBytesOf(EDAMData(EDAMAllFields{}, std::nullopt, 5, QByteArray("z"))); },
         "08 00 02 00 00 00 05 0b 00 03 00 00 00 01 7a 00"},
        {"arguments of a version check",
         [] {
             // The two numbers come from the constants, while the expected bytes spell them out as
             // 00 01 and 00 0f. Changing the announced version from 1.15 therefore fails this row
             // until the bytes are changed with it.
             return EDAMBytesOf(EDAMcheckVersion_args(EDAMAllFields{}, QStringLiteral("Folivo"),
                                                      EDAMUserStoreConstants::EDAM_VERSION_MAJOR(),
                                                      EDAMUserStoreConstants::EDAM_VERSION_MINOR()));
         },
         "0b 00 01 00 00 00 06 46 6f 6c 69 76 6f 06 00 02 00 01 06 00 03 00 0f 00"},
        {"a version result of false writes field 0",
         [] { return EDAMBytesOf(EDAMCheckVersion_result(EDAMAllFields{}, false)); }, "02 00 00 00 00"},
        {"a result writes only its success when an exception is set too",
         [] {
             // The result's fields are alternatives, and field 0 comes first. The nested struct
             // holds only its expiration, 0a 00 03 with value 2; one zero byte closes it and the
             // next closes the result.
             EDAMAuthenticate_result result;
             auto success = std::make_shared<EDAMAuthenticationResult>();
             success->setExpiration(2);
             result.setSuccess(success);
             result.setUserException(std::make_shared<EDAMUserException>());
             return EDAMBytesOf(result);
         },
         "0c 00 00 0a 00 03 00 00 00 00 00 00 00 02 00 00"},
        {"a result with an absent success writes no field, though an exception is set",
         [] {
             // The choice of branch follows the success flag, which a null pointer raises as well.
             // The writer then finds nothing to send in that branch and does not go on to the
             // exceptions, so only STOP remains.
             EDAMAuthenticate_result result;
             result.setSuccess(nullptr);
             auto failure = std::make_shared<EDAMUserException>();
             failure->setErrorCode(2);
             result.setUserException(failure);
             return EDAMBytesOf(result);
         },
         "00"},
        {"a result with only its system exception writes field 2",
         [] {
             // Here success was never set, so the writer moves on to the exceptions. This is the
             // counterpart of the row above, where a null success blocked them.
             EDAMAuthenticate_result result;
             auto failure = std::make_shared<EDAMSystemException>();
             failure->setErrorCode(9);
             result.setSystemException(failure);
             return EDAMBytesOf(result);
         },
         "0c 00 02 08 00 01 00 00 00 09 00 00"},
        {"a user exception with code 2 and an absent parameter writes field 1",
         [] { return EDAMBytesOf(EDAMUserException(EDAMAllFields{}, 2, std::nullopt)); }, "08 00 01 00 00 00 02 00"},
    };
    // The expected text is parsed and printed again, so its spacing does not matter and a mismatch
    // shows as two comparable hex strings. EXPECT lets the remaining rows run after a failure.
    for (const EDAMWireRow &row : rows)
        EXPECT_EQ(edamTestHex(row.bytes()), edamTestHex(edamTestBytes(row.hex))) << row.what;
}

// Thrift's strict header starts with a version word whose first byte is 80; the older form starts
// with the length of the name. Twelve letters give 00 00 00 0c, followed by the name, the type
// byte 01 for a call and the four-byte sequence id 1.
TEST(EDAMRecordWireTest, ACallMessageBeginsWithTheNameLengthNotAVersionWord)
{
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    EDAMMakeProtocol(buffer)->writeMessageBegin("checkVersion", apache::thrift::protocol::T_CALL, 1);
    const QByteArray bytes = QByteArray::fromStdString(buffer->getBufferAsString());
    // Without this stop, an empty buffer would make the access to the first byte below invalid.
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_NE(uchar(bytes.at(0)), 0x80);
    EXPECT_EQ(edamTestHex(bytes), edamTestHex(edamTestBytes("00 00 00 0c") + "checkVersion" + edamTestBytes("01 00 00 00 01")));
}

// A skipped field must be consumed at exactly the size its wire type gives it. One byte too many
// or too few shifts everything after it, so each stream places a known field behind the skipped
// ones as proof.
TEST(EDAMRecordReadTest, UnknownIdsAndOtherWireTypesAreSkippedAndTheRestKept)
{
    // User: id 5 (unused, a string) and 8 (unused, an i32) between known fields.
    EDAMUser user;
    // 2a is 42 in field 1, and 0b 00 0e is string field 14 with the two letters "s1". It is
    // readable only if both unused fields before it were stepped over whole.
    EDAMReadFromBytes(user, edamTestBytes("08 00 01 00 00 00 2a 0b 00 05 00 00 00 01 41 08 00 08 00 00 00 07"
                                          " 0b 00 0e 00 00 00 02 73 31 00"));
    EXPECT_EQ(user.id(), 42);
    EXPECT_EQ(user.shardId(), QStringLiteral("s1"));
    EXPECT_FALSE(user.usernameIsSet());

    // Resource: width as an I32 instead of an I16, then height as it should be.
    EDAMResource resource;
    // The skip has to take four bytes, as the wire's 08 says, and not the two of the declared
    // 16-bit width. Otherwise the height would not be found.
    EDAMReadFromBytes(resource, edamTestBytes("08 00 05 00 00 00 09 06 00 06 00 03 00"));
    EXPECT_FALSE(resource.widthIsSet());
    EXPECT_TRUE(resource.heightIsSet());
    EXPECT_EQ(resource.height(), 3);

    // Authentication result: expiration as a string, an unknown field 6 holding a struct.
    EDAMAuthenticationResult result;
    // Field 4 arrives before field 2, so reading cannot depend on ascending ids. The unknown
    // struct has its own STOP, which the skip must swallow; the last 00 belongs to the outer
    // record.
    EDAMReadFromBytes(result, edamTestBytes("0a 00 01 00 00 00 00 00 00 00 01 0b 00 03 00 00 00 01 78"
                                            " 0c 00 04 08 00 01 00 00 00 05 00 0b 00 02 00 00 00 01 74"
                                            " 0c 00 06 08 00 01 00 00 00 01 00 00"));
    EXPECT_EQ(result.currentTime(), 1);
    EXPECT_FALSE(result.expirationIsSet());
    ASSERT_TRUE(result.user());
    EXPECT_EQ(result.user()->id(), 5);
    EXPECT_EQ(result.authenticationToken(), QStringLiteral("t"));

    // Version-check arguments: the major version as an I32.
    EDAMcheckVersion_args args;
    EDAMReadFromBytes(args, edamTestBytes("08 00 02 00 00 00 01 06 00 03 00 0f 00"));
    EXPECT_FALSE(args.edamVersionMajorIsSet());
    EXPECT_EQ(args.edamVersionMinor(), 15);

    // Not-found exception: the identifier as an I32.
    EDAMNotFoundException notFound;
    EDAMReadFromBytes(notFound, edamTestBytes("08 00 01 00 00 00 01 0b 00 02 00 00 00 01 6b 00"));
    EXPECT_FALSE(notFound.identifierIsSet());
    EXPECT_EQ(notFound.key(), QStringLiteral("k"));
}

TEST(EDAMRecordReadTest, AReadChangesOnlyTheFieldsOnTheWireAndKeepsTheLaterOfTwoEqualIds)
{
    // These two fields are not in the stream. Reading merges into the record and does not clear it
    // first, so a caller wanting only what the wire holds must start from a blank record.
    EDAMNote note;
    note.setTitle(QStringLiteral("kept"));
    note.setContentLength(3);
    // guid twice, then an empty tag list, then a list announced as i32 elements that holds strings:
    // the element type on the wire is not checked.
    EDAMReadFromBytes(note, edamTestBytes("0b 00 01 00 00 00 01 61 0b 00 01 00 00 00 01 62 0f 00 0c 0b 00 00 00 00"
                                          " 0f 00 0f 08 00 00 00 01 00 00 00 01 63 00"));
    EXPECT_EQ(note.guid(), QStringLiteral("b"));
    EXPECT_EQ(note.title(), QStringLiteral("kept"));
    EXPECT_EQ(note.contentLength(), 3);
    ASSERT_TRUE(note.tagGuidsIsSet());
    ASSERT_TRUE(note.tagGuids());
    EXPECT_TRUE(note.tagGuids()->isEmpty());
    ASSERT_TRUE(note.tagNames());
    // The list says 08, yet its one element is a length of 1 and the letter 63. Believing the
    // announced type would use up those four length bytes as the element and leave 63 to be taken
    // for the next field's type.
    EXPECT_EQ(*note.tagNames(), EDAMTextList{QStringLiteral("c")});
}

TEST(EDAMRecordReadTest, AMalformedStreamThrowsAndKeepsWhatWasReadBefore)
{
    // Fields are stored as they are read, so an exception leaves a partly filled record. The
    // content's flag stays down because the failure comes before its value is complete.
    EDAMNote note;
    // The title is whole; the content announces 16 bytes and has 2.
    EXPECT_THROW(EDAMReadFromBytes(note, edamTestBytes("0b 00 02 00 00 00 01 74 0b 00 03 00 00 00 10 61 62")),
                 apache::thrift::TException);
    EXPECT_EQ(note.title(), QStringLiteral("t"));
    EXPECT_FALSE(note.contentIsSet());
}

TEST(EDAMRecordAccessorTest, FlagsFollowTheSetterTheUnsetterAndTheInitialiser)
{
    EDAMTag tag;
    EXPECT_FALSE(tag.updateSequenceNumIsSet());
    tag.setUpdateSequenceNum(7);
    tag.unsetUpdateSequenceNum();
    EXPECT_EQ(tag.updateSequenceNum(), 7); // a scalar keeps its value
    EXPECT_FALSE(tag.updateSequenceNumIsSet());
    tag.setName(QStringLiteral("n"));
    tag.unsetName();
    EXPECT_FALSE(tag.name().has_value()); // an object does not

    // The initialiser over all fields raises every flag, even for the three absent strings and the
    // zero. It is therefore not equal to a blank record, although both would show the same values.
    const EDAMTag all(EDAMAllFields{}, std::nullopt, std::nullopt, std::nullopt, 0);
    EXPECT_TRUE(all.guidIsSet() && all.nameIsSet() && all.parentGuidIsSet() && all.updateSequenceNumIsSet());

    // Lists are shared: a change to the caller's list is the record's.
    auto guids = std::make_shared<EDAMTextList>();
    EDAMNote note;
    note.setTagGuids(guids);
    guids->append(QStringLiteral("g"));
    EXPECT_EQ(note.tagGuids()->size(), 1);
}

TEST(EDAMRecordTextTest, EveryFieldShowsInIdOrderSetOrNot)
{
    EDAMData data;
    // The length is given because the bytes are data, not text; they show as hex between angle
    // brackets. The unset size appears as 0 and the absent body as (null), so this form cannot
    // tell an unset field from one set to that value.
    data.setBodyHash(QByteArray("\x01\xff", 2));
    EXPECT_EQ(data.description(), QStringLiteral("Data(bodyHash:\"<01ff>\",size:0,body:(null))"));

    EDAMNoteAttributes attributes;
    attributes.setLatitude(1.5);
    EXPECT_TRUE(attributes.description().startsWith(QStringLiteral("NoteAttributes(subjectDate:0,latitude:1.500000,")));

    EDAMResource resource;
    resource.setWidth(-2);
    resource.setData(std::make_shared<EDAMData>());
    const QString text = resource.description();
    EXPECT_TRUE(text.contains(QStringLiteral("width:-2,height:0,duration:0,active:0,")));
    EXPECT_TRUE(text.contains(QStringLiteral("data:Data(bodyHash:(null),size:0,body:(null))")));
    EXPECT_TRUE(text.contains(QStringLiteral("recognition:(null)")));

    EDAMNote note;
    note.setTagNames(std::make_shared<EDAMTextList>(EDAMTextList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(note.description().startsWith(QStringLiteral("Note(guid:(null),title:(null),")));
    EXPECT_TRUE(note.description().endsWith(QStringLiteral("tagNames:(\"a\",\"b\"))")));
}

TEST(EDAMRecordArchiveTest, ArchivingKeepsExactlyTheSetFields)
{
    // Six fields are set, among them a content without a value and an active flag that is false,
    // which is also its unset value. The archive must hold all six, so keys follow the flags and
    // not the values.
    EDAMNote note;
    note.setTitle(QStringLiteral("T"));
    note.setContent(std::nullopt);
    note.setActive(false);
    // The explicit length matters here: the first byte is zero, and without it the hash would be
    // empty.
    note.setContentHash(QByteArray("\x00\x01", 2));
    auto resource = std::make_shared<EDAMResource>();
    resource->setData(edamRecordTestData("b", "h"));
    note.setResources(std::make_shared<QList<std::shared_ptr<EDAMResource>>>(QList<std::shared_ptr<EDAMResource>>{resource}));
    note.setTagNames(std::make_shared<EDAMTextList>(EDAMTextList{QStringLiteral("x")}));

    const QCborMap archive = note.archived();
    EXPECT_EQ(archive.keys().size(), 6);
    EXPECT_FALSE(archive.contains(QStringLiteral("guid")));
    const EDAMNote back = EDAMNote::unarchived(archive);
    // Equal bytes prove the values survived, but an absent content is left off the wire just like
    // an unset one. That is why its flag is checked separately below.
    EXPECT_EQ(edamTestHex(EDAMBytesOf(back)), edamTestHex(EDAMBytesOf(note)));
    EXPECT_TRUE(back.contentIsSet());
    EXPECT_FALSE(back.content().has_value());
    EXPECT_FALSE(back.guidIsSet());
    EXPECT_EQ(back.description(), note.description());
}
