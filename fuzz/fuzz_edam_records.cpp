// Fuzz entry point for the note service's records: the input is read, as a reply would be, into
// a Note, a User, an AuthenticationResult, an Authenticate_result, a SyncChunk, a NoteList and a
// NoteCollectionCounts (its maps), each bounded by the input's length. A malformed input ends in Thrift's own exception, which is the expected outcome; any
// other exception, a crash or a large allocation is a finding. What was read is written back and
// shown, so the writer and the text form run over whatever the reader let through.
#include "EDAMNoteStoreTypes.h"
#include "EDAMProtocol.h"
#include "EDAMUserStoreTypes.h"

#include <QByteArray>

#include <cstdint>

namespace {

template <class R> void fuzzEdamRecord(const QByteArray &bytes)
{
    R record;
    try {
        EDAMReadFromBytes(record, bytes);
    } catch (const apache::thrift::TException &) {
        // A malformed reply: the fields read before it stay stored, and are written below.
    }
    (void)EDAMBytesOf(record);
    (void)record.description();
    (void)R::unarchived(record.archived());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    fuzzEdamRecord<EDAMNote>(bytes);
    fuzzEdamRecord<EDAMUser>(bytes);
    fuzzEdamRecord<EDAMAuthenticationResult>(bytes);
    fuzzEdamRecord<EDAMAuthenticate_result>(bytes);
    fuzzEdamRecord<EDAMSyncChunk>(bytes);
    fuzzEdamRecord<EDAMNoteList>(bytes);
    fuzzEdamRecord<EDAMNoteCollectionCounts>(bytes);
    return 0;
}
