// Hostile replies: each row is a short message that announces far more than it holds, or nests
// deeper than any record does. Each must end in a Thrift exception, never in an allocation of
// what the message announced: this binary counts the largest single allocation during the read.
#include "EDAMTestSupport.h"
#include "EDAMNoteStoreTypes.h"
#include "EDAMUserStoreTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> edamHostileCounting{false};
std::atomic<std::size_t> edamHostileLargest{0};
} // namespace

// Replaced for the whole binary; it only counts while a hostile row is read.
void *operator new(std::size_t size)
{
    if (edamHostileCounting.load(std::memory_order_relaxed)) {
        std::size_t seen = edamHostileLargest.load(std::memory_order_relaxed);
        while (size > seen && !edamHostileLargest.compare_exchange_weak(seen, size)) {
        }
    }
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
// Every other form allocates and frees the same way, so no library's object is freed by a form
// other than the one that made it.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return std::malloc(size ? size : 1); }
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

struct EDAMHostileRow {
    const char *fault;
    QByteArray bytes;
    // The protocol's own kind of failure where one matters; else any protocol or transport one.
    int protocolError = -1;
};

QByteArray edamHostileNesting(int depth)
{
    // An unknown field 99 holding a struct whose field 1 holds a struct, and so on, cut off
    // there: the read must give up on the depth before it runs out of bytes.
    QByteArray bytes;
    for (int i = 0; i < depth; ++i)
        bytes += edamTestBytes(i == 0 ? "0c 00 63" : "0c 00 01");
    return bytes;
}

template <class R> void edamHostileExpectRefused(const EDAMHostileRow &row, bool bounded = true)
{
    R record;
    EDAMTestReader reader(row.bytes);
    if (!bounded) {
        // No limit but the transport's end: what is reserved up front decides the allocation.
        reader.protocol->setStringSizeLimit(0);
        reader.protocol->setContainerSizeLimit(0);
    }
    edamHostileLargest = 0;
    edamHostileCounting = true;
    bool refused = false;
    try {
        record.read(*reader.protocol);
    } catch (const apache::thrift::protocol::TProtocolException &failure) {
        refused = row.protocolError < 0 || failure.getType() == row.protocolError;
    } catch (const apache::thrift::transport::TTransportException &) {
        refused = row.protocolError < 0;
    }
    edamHostileCounting = false;
    EXPECT_TRUE(refused) << row.fault;
    EXPECT_LT(edamHostileLargest.load(), std::size_t(1) << 20) << row.fault;
}

} // namespace

TEST(EDAMHostileReadTest, AnnouncedSizesBeyondTheMessageEndInAProtocolException)
{
    constexpr int kEdamHostileTooLarge = apache::thrift::protocol::TProtocolException::SIZE_LIMIT;
    const EDAMHostileRow rows[] = {
        {"2^31-1 resources", edamTestBytes("0f 00 0d 0c 7f ff ff ff 00 00 00 00 00 00 00 00 00 00 00 00"), kEdamHostileTooLarge},
        {"2^31-1 tag guids", edamTestBytes("0f 00 0c 0b 7f ff ff ff 00 00 00 01 61 00 00 00 01 62 00 00"), kEdamHostileTooLarge},
        {"a 2 GB title", edamTestBytes("0b 00 02 7f ff ff ff 61 62 63 64 65 66 67 68 69 6a 6b 6c 00"), kEdamHostileTooLarge},
        {"a 2 GB binary hash", edamTestBytes("0b 00 04 7f ff ff ff 61 62 63 64 65 66 67 68 69 6a 6b 6c 00"), kEdamHostileTooLarge},
        {"a 2 GB string in a skipped field", edamTestBytes("0b 00 63 7f ff ff ff 61 62 63 64 65 66 67 68 69 6a 00"), kEdamHostileTooLarge},
        {"2^31-1 structs in a skipped field", edamTestBytes("0f 00 63 0c 7f ff ff ff 00 00 00 00 00 00 00 00 00 00"), kEdamHostileTooLarge},
        {"2^31-1 map entries in a skipped field", edamTestBytes("0d 00 63 0b 0b 7f ff ff ff 00 00 00 00 00 00 00"), kEdamHostileTooLarge},
        {"a 2 GB string inside a resource's data",
         edamTestBytes("0f 00 0d 0c 00 00 00 01 0c 00 03 0b 00 03 7f ff ff ff 61 62 63 00 00 00"), kEdamHostileTooLarge},
        {"a negative count", edamTestBytes("0f 00 0c 0b ff ff ff ff 00 00 00 00 00 00 00 00 00 00 00 00"), apache::thrift::protocol::TProtocolException::NEGATIVE_SIZE},
        {"a negative string length", edamTestBytes("0b 00 02 ff ff ff fe 00 00 00 00 00 00 00 00 00"), apache::thrift::protocol::TProtocolException::NEGATIVE_SIZE},
        {"nesting 66 deep", edamHostileNesting(66), apache::thrift::protocol::TProtocolException::DEPTH_LIMIT},
        {"a message cut short", edamTestBytes("0c 00 0e 0b 00 0d 00 00 00 10 61")},
    };
    for (const EDAMHostileRow &row : rows) {
        EXPECT_LE(row.bytes.size(), 200) << row.fault;
        edamHostileExpectRefused<EDAMNote>(row);
    }
    // The same inside the sign-in reply, where the client meets it first.
    edamHostileExpectRefused<EDAMAuthenticate_result>(
        {"2^31-1 viewed promotions in the user's attributes",
         edamTestBytes("0c 00 00 0c 00 04 0c 00 0f 0f 00 05 0b 7f ff ff ff 00 00 00 00"),
         apache::thrift::protocol::TProtocolException::SIZE_LIMIT});
}

TEST(EDAMHostileReadTest, TheNoteStoresListsAndMapsAreBoundedAsANotesAre)
{
    constexpr int kEdamHostileTooLarge = apache::thrift::protocol::TProtocolException::SIZE_LIMIT;
    const EDAMHostileRow counts[] = {
        {"2^31-1 notebook counts in 20 bytes", edamTestBytes("0d 00 01 0b 08 7f ff ff ff 00 00 00 00 00 00 00 00 00 00 00"),
         kEdamHostileTooLarge},
        {"2^31-1 tag counts after a good map",
         edamTestBytes("0d 00 01 0b 08 00 00 00 01 00 00 00 01 61 00 00 00 01 0d 00 02 0b 08 7f ff ff ff 00 00 00 00"),
         kEdamHostileTooLarge},
        {"a map count of -1", edamTestBytes("0d 00 02 0b 08 ff ff ff ff 00 00 00 00 00 00 00 00"),
         apache::thrift::protocol::TProtocolException::NEGATIVE_SIZE},
        {"a 2 GB key", edamTestBytes("0d 00 01 0b 08 00 00 00 01 7f ff ff ff 61 62 63 64 00 00 00 00"), kEdamHostileTooLarge},
    };
    for (const EDAMHostileRow &row : counts) {
        EXPECT_LE(row.bytes.size(), 200) << row.fault;
        edamHostileExpectRefused<EDAMNoteCollectionCounts>(row);
    }
    const EDAMHostileRow chunks[] = {
        {"2^31-1 notes in a sync chunk", edamTestBytes("0f 00 04 0c 7f ff ff ff 00 00 00 00 00 00 00 00 00 00 00 00"),
         kEdamHostileTooLarge},
        {"2^31-1 expunged guids", edamTestBytes("0f 00 09 0b 7f ff ff ff 00 00 00 01 61 00 00 00 00 00 00 00"),
         kEdamHostileTooLarge},
    };
    for (const EDAMHostileRow &row : chunks)
        edamHostileExpectRefused<EDAMSyncChunk>(row);
    // Inside a reply's result, where the client meets it first.
    edamHostileExpectRefused<EDAMFindNoteCounts_result>(
        {"2^31-1 tag counts in a reply", edamTestBytes("0c 00 00 0d 00 02 0b 08 7f ff ff ff 00 00 00 00 00 00"),
         kEdamHostileTooLarge});
    edamHostileExpectRefused<EDAMFindNotes_result>(
        {"2^31-1 notes in a note list in a reply", edamTestBytes("0c 00 00 0f 00 03 0c 7f ff ff ff 00 00 00 00 00 00"),
         kEdamHostileTooLarge});
}

TEST(EDAMHostileReadTest, WithoutLimitsACountReservesAtMost1024EntriesBeforeThemArrive)
{
    // The protocol's limits off: the read runs into the end of the bytes, and the largest single
    // allocation on the way is what the container reserved for the announced count. Counts stay
    // below 2^28: Thrift's own check multiplies a map's count by 8 in an int, which overflows
    // beyond that (undefined behaviour the sanitizer stops on).
    edamHostileExpectRefused<EDAMNoteCollectionCounts>(
        {"2^28-1 notebook counts", edamTestBytes("0d 00 01 0b 08 0f ff ff ff 00 00 00 01 61 00 00 00 01 00 00")}, false);
    edamHostileExpectRefused<EDAMSyncChunk>(
        {"2^28-1 notes", edamTestBytes("0f 00 04 0c 0f ff ff ff 00 00 00 00 00 00 00 00 00 00 00 00")}, false);
    edamHostileExpectRefused<EDAMNoteList>(
        {"2^28-1 searched words", edamTestBytes("0f 00 05 0b 0f ff ff ff 00 00 00 01 61 00 00 00 00 00 00 00")}, false);
}

TEST(EDAMHostileReadTest, RecordsCountTheirOwnNestingAsSkipDoes)
{
    // A note, its resource and the resource's data: three levels, refused under a limit of two.
    const QByteArray bytes = edamTestBytes("0f 00 0d 0c 00 00 00 01 0c 00 03 08 00 02 00 00 00 01 00 00 00");
    EDAMNote note;
    EDAMTestReader shallow(bytes);
    shallow.protocol->setRecurisionLimit(2);
    EXPECT_THROW(note.read(*shallow.protocol), apache::thrift::protocol::TProtocolException);

    EDAMTestReader enough(bytes);
    enough.protocol->setRecurisionLimit(3);
    note.read(*enough.protocol);
    ASSERT_TRUE(note.resources());
    EXPECT_EQ(note.resources()->at(0)->data()->size(), 1);
}

TEST(EDAMHostileReadTest, AListOfRecordsWithAnAbsentOneIsRefusedBeforeItIsWritten)
{
    EDAMNote note;
    note.setResources(std::make_shared<QList<std::shared_ptr<EDAMResource>>>(
        QList<std::shared_ptr<EDAMResource>>{std::make_shared<EDAMResource>(), nullptr}));
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    EXPECT_THROW(note.write(*EDAMMakeProtocol(buffer)), apache::thrift::protocol::TProtocolException);
}
