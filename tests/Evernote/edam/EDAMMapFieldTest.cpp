// Map fields of the record pattern, on records shaped like the note store's counts and ad
// parameters (declared here: the note store's own records come with its client).
#include "EDAMTestSupport.h"
#include "EDAMRecord.h"

#include "edam_types.h"

#include <gtest/gtest.h>

#define EDAM_MAP_TEST_COUNTS_FIELDS(F)                                                                        \
    F(1, edam_detail::EDAMTextToI32Map, notebookCounts, NotebookCounts)                                       \
    F(2, edam_detail::EDAMTextToI32Map, tagCounts, TagCounts)
EDAM_RECORD(EDAMMapTestCounts, "NoteCollectionCounts", false, EDAM_MAP_TEST_COUNTS_FIELDS)
EDAM_RECORD_DEFINE(EDAMMapTestCounts, EDAM_MAP_TEST_COUNTS_FIELDS)

#define EDAM_MAP_TEST_PARAMETERS_FIELDS(F) F(6, edam_detail::EDAMTextToTextMap, clientProperties, ClientProperties)
EDAM_RECORD(EDAMMapTestParameters, "AdParameters", false, EDAM_MAP_TEST_PARAMETERS_FIELDS)
EDAM_RECORD_DEFINE(EDAMMapTestParameters, EDAM_MAP_TEST_PARAMETERS_FIELDS)

TEST(EDAMMapFieldTest, MapsWriteTheirEntriesAndMatchThriftsBytes)
{
    EDAMMapTestCounts counts;
    counts.setNotebookCounts(std::make_shared<QMap<QString, int32_t>>(QMap<QString, int32_t>{{"b", 2}, {"a", 1}}));
    counts.setTagCounts(std::make_shared<QMap<QString, int32_t>>());
    const QByteArray bytes = EDAMBytesOf(counts);
    EXPECT_EQ(edamTestHex(bytes), edamTestHex(edamTestBytes("0d 00 01 0b 08 00 00 00 02 00 00 00 01 61 00 00 00 01"
                                                            " 00 00 00 01 62 00 00 00 02 0d 00 02 0b 08 00 00 00 00 00")));

    edam_oracle::NoteCollectionCounts theirs;
    EDAMTestReader reader(bytes);
    theirs.read(reader.protocol.get());
    EXPECT_EQ(theirs.notebookCounts.at("b"), 2);
    EXPECT_TRUE(theirs.__isset.tagCounts);

    edam_oracle::AdParameters parameters;
    parameters.__set_clientProperties({{"os", "linux"}, {"app", "F"}});
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    parameters.write(EDAMMakeProtocol(buffer).get());
    const QByteArray theirBytes = QByteArray::fromStdString(buffer->getBufferAsString());
    EDAMMapTestParameters ours;
    EDAMReadFromBytes(ours, theirBytes);
    ASSERT_TRUE(ours.clientProperties());
    EXPECT_EQ(*ours.clientProperties(), (QMap<QString, QString>{{"os", "linux"}, {"app", "F"}}));
    EXPECT_EQ(edamTestHex(EDAMBytesOf(ours)), edamTestHex(theirBytes));
    EXPECT_EQ(ours.description(), QStringLiteral("AdParameters(clientProperties:{\"app\":\"F\",\"os\":\"linux\"})"));
    EXPECT_EQ(EDAMMapTestParameters::unarchived(ours.archived()).description(), ours.description());
}

TEST(EDAMMapFieldTest, ALaterDuplicateKeyReplacesTheEarlierAndTypesOnTheWireAreNotChecked)
{
    EDAMMapTestCounts counts;
    // Announced as string to string; read as the field's string to i32 all the same.
    EDAMReadFromBytes(counts, edamTestBytes("0d 00 02 0b 0b 00 00 00 02 00 00 00 01 61 00 00 00 01"
                                            " 00 00 00 01 61 00 00 00 07 00"));
    ASSERT_TRUE(counts.tagCounts());
    EXPECT_EQ(*counts.tagCounts(), (QMap<QString, int32_t>{{"a", 7}}));
    EXPECT_FALSE(counts.notebookCountsIsSet());
}
