// Map fields of the record pattern: the note store's counts (text to I32) and a text-to-text map
// shaped like the ad parameters (declared here, as no record of ours holds one yet).
#include "EDAMNoteStoreTypes.h"
#include "EDAMTestSupport.h"

#include "edam_types.h"

#include <gtest/gtest.h>

// The field list is written once and handed to both the declaring and the defining macro, so the
// two cannot disagree. Id 6 has to be the id Thrift's AdParameters gives clientProperties, as the
// byte comparison with the oracle rests on it.
#define EDAM_MAP_TEST_PARAMETERS_FIELDS(F) F(6, edam_detail::EDAMTextToTextMap, clientProperties, ClientProperties)
EDAM_RECORD(EDAMMapTestParameters, "AdParameters", false, EDAM_MAP_TEST_PARAMETERS_FIELDS)
EDAM_RECORD_DEFINE(EDAMMapTestParameters, EDAM_MAP_TEST_PARAMETERS_FIELDS)

namespace {

using EDAMCountMap = EDAMOrderedMap<QString, int32_t>;

// Walks the map in its own order without sorting, so the text shows order as well as content: b=7
// then a=2 gives "[b=7][a=2]". An empty map gives an empty string, which differs from the "unset"
// its callers use for a field that is not set.
std::string edamMapEntries(const EDAMCountMap &map)
{
    std::string out;
    for (const auto &[key, value] : map)
        out += "[" + key.toStdString() + "=" + std::to_string(value) + "]";
    return out;
}

} // namespace

TEST(EDAMMapFieldTest, MapsAreWrittenInTheirOwnOrderAndReadByThrift)
{
    EDAMNoteCollectionCounts counts;
    // Not in key order: the wire keeps the order the entries were made in.
    counts.setNotebookCounts(std::make_shared<EDAMCountMap>(EDAMCountMap{{"b", 2}, {"a", 1}}));
    // Set but empty, which must still be written: a field header, the two types and a count of 0.
    counts.setTagCounts(std::make_shared<EDAMCountMap>());
    const QByteArray bytes = EDAMBytesOf(counts);
    // 0d is a map, 0001 the field id, 0b and 08 the key and value types, then the count 2. Each
    // key goes as length and bytes, so "b" is 00000001 62, followed by its value. The last 00 ends
    // the record; trashCount, not set, has no bytes.
    EXPECT_EQ(edamTestHex(bytes), edamTestHex(edamTestBytes("0d 00 01 0b 08 00 00 00 02 00 00 00 01 62 00 00 00 02"
                                                            " 00 00 00 01 61 00 00 00 01 0d 00 02 0b 08 00 00 00 00 00")));
    EXPECT_EQ(EDAMBytesOf(counts), bytes) << "the same map writes the same bytes every time";

    edam_oracle::NoteCollectionCounts theirs;
    EDAMTestReader reader(bytes);
    theirs.read(reader.protocol.get());
    EXPECT_EQ(theirs.notebookCounts.at("b"), 2);
    // The empty map alone would look the same had the field been missing, so the flag is checked
    // too.
    EXPECT_TRUE(theirs.__isset.tagCounts);
    EXPECT_TRUE(theirs.tagCounts.empty());

    // A set but empty map alone, and read back set and empty.
    EDAMNoteCollectionCounts empty;
    empty.setNotebookCounts(std::make_shared<EDAMCountMap>());
    EXPECT_EQ(edamTestHex(EDAMBytesOf(empty)), edamTestHex(edamTestBytes("0d 00 01 0b 08 00 00 00 00 00")));
    EDAMNoteCollectionCounts back;
    EDAMReadFromBytes(back, EDAMBytesOf(empty));
    ASSERT_TRUE(back.notebookCounts());
    EXPECT_TRUE(back.notebookCounts()->isEmpty());
    EXPECT_FALSE(back.tagCountsIsSet());
    // An unset map and an absent one write nothing.
    EDAMNoteCollectionCounts absent(EDAMAllFields{}, nullptr, nullptr, 0);
    // A number has no null to mark it absent, so the 0 given to the initialiser counts as set and
    // travels as field 3, unlike the two null maps.
    EXPECT_EQ(edamTestHex(EDAMBytesOf(absent)), edamTestHex(edamTestBytes("08 00 03 00 00 00 00 00")));
}

TEST(EDAMMapFieldTest, WhatTheWireHoldsIsReadAsItCame)
{
    // A row expects something for all three fields, so it also proves that the fields its bytes do
    // not touch stayed unset.
    const struct {
        const char *fault;
        const char *bytes;
        std::string notebookCounts; // "unset" when the field stays unset
        std::string tagCounts;
        std::string trashCount; // "unset" or the value
    } cases[] = {
        {"a count of -1 survives", "0d 0001 0b 08 00000001 00000002 6e31 ffffffff 00", "[n1=-1]", "unset", "unset"},
        {"a repeated key keeps the later value in the first one's place",
         "0d 0002 0b 08 00000003 00000001 62 00000001 00000001 61 00000002 00000001 62 00000007 00", "unset", "[b=7][a=2]",
         "unset"},
        {"the announced key and value types are not checked",
         "0d 0002 0b 0b 00000001 00000001 61 00000007 00", "unset", "[a=7]", "unset"},
        {"an I64 where the count is an I32 is skipped, and what follows read",
         "0a 0003 00000000 00000009  08 0003 00000004 00", "unset", "unset", "4"},
        {"a map where a count stands is skipped", "0d 0003 0b 08 00000001 00000001 61 00000001 00", "unset", "unset", "unset"},
        {"a later map replaces the earlier one whole",
         "0d 0001 0b 08 00000001 00000001 61 00000001  0d 0001 0b 08 00000001 00000001 7a 00000009 00", "[z=9]", "unset",
         "unset"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.fault);
        EDAMNoteCollectionCounts counts;
        EDAMReadFromBytes(counts, edamTestBytes(each.bytes));
        // The IsSet test comes first because an unset map has nothing to dereference.
        EXPECT_EQ(counts.notebookCountsIsSet() ? edamMapEntries(*counts.notebookCounts()) : "unset", each.notebookCounts);
        EXPECT_EQ(counts.tagCountsIsSet() ? edamMapEntries(*counts.tagCounts()) : "unset", each.tagCounts);
        // An unset count is shown as 0 in a description, so only IsSet can tell it from a received
        // 0.
        EXPECT_EQ(counts.trashCountIsSet() ? std::to_string(counts.trashCount()) : "unset", each.trashCount);
    }
}

TEST(EDAMMapFieldTest, TextMapsMatchThriftsBytesAndKeepTheirOrderInTextAndArchive)
{
    edam_oracle::AdParameters parameters;
    parameters.__set_clientProperties({{"os", "linux"}, {"app", "F"}});
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    parameters.write(EDAMMakeProtocol(buffer).get());
    const QByteArray theirBytes = QByteArray::fromStdString(buffer->getBufferAsString());
    EDAMMapTestParameters ours;
    EDAMReadFromBytes(ours, theirBytes);
    ASSERT_TRUE(ours.clientProperties());
    // Thrift's map writes in key order, so that is the order ours read them in.
    EXPECT_EQ(*ours.clientProperties(), (EDAMOrderedMap<QString, QString>{{"app", "F"}, {"os", "linux"}}));
    // Having read the entries in Thrift's key order and kept it, our record writes the same bytes
    // back.
    EXPECT_EQ(edamTestHex(EDAMBytesOf(ours)), edamTestHex(theirBytes));

    EDAMNoteCollectionCounts counts;
    // Keys out of alphabetical order and a negative value: sorting anywhere in the description or
    // the archive would show.
    counts.setTagCounts(std::make_shared<EDAMCountMap>(EDAMCountMap{{"zeta", 3}, {"alpha", -1}}));
    EXPECT_EQ(counts.description(),
              QStringLiteral("NoteCollectionCounts(notebookCounts:(null),tagCounts:{\"zeta\":3,\"alpha\":-1},trashCount:0)"));
    const EDAMNoteCollectionCounts restored = EDAMNoteCollectionCounts::unarchived(counts.archived());
    EXPECT_EQ(restored.description(), counts.description());
    // Adds what descriptions cannot show: trashCount reads 0 there whether set or not, while on
    // the wire a set 0 would add field 3.
    EXPECT_EQ(EDAMBytesOf(restored), EDAMBytesOf(counts));
}
