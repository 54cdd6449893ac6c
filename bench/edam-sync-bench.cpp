// Times decoding what a synchronisation and a count of notes answer: a SyncChunk of 10,000 notes
// and 1,000 tags, and a NoteCollectionCounts of 10,000 map entries, read by our records and by
// Thrift's own generated code for the same definition in the same run, from the same bytes; then
// the same at ten times the size.
//   edam-sync-bench [RUNS]   RUNS decodes a side and size (7 unless given), alternating sides,
//                            after one untimed decode of each; prints the medians in
//                            milliseconds of CPU time, ours over Thrift's at each size (target: within 1.5)
//                            and ours at 10x over ours at 1x (target: at most 12), each with
//                            "met" or "missed"
//
// The heap keeps the memory a decode gave back (no trimming, no separate mappings for large
// blocks), and each side and size is decoded once before it is timed: otherwise the first decode
// at 10x, and every decode after glibc handed the freed top of the heap back, pays the kernel's
// page faults for memory the 1x decode never needed, and the growth figure measures those.
// Times are the decoding thread's own CPU time: on a shared machine the wall clock also counts
// the time other programs held the processor.
#include "EDAMNoteStoreTypes.h"
#include "EDAMProtocol.h"

#include "edam_types.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using apache::thrift::transport::TMemoryBuffer;

// The bytes of a chunk of `notes` notes and `tags` tags, as the service would send them.
std::string chunkBytes(int notes, int tags)
{
    edam_oracle::SyncChunk chunk;
    chunk.__set_currentTime(1700000000000);
    chunk.__set_chunkHighUSN(notes + tags);
    chunk.__set_updateCount(notes + tags);
    std::vector<edam_oracle::Note> noteList(static_cast<size_t>(notes));
    for (int i = 0; i < notes; ++i) {
        edam_oracle::Note &note = noteList[size_t(i)];
        note.__set_guid("3f1c2a4e-0000-4000-8000-" + std::to_string(100000000000 + i));
        note.__set_title("Meeting notes " + std::to_string(i));
        note.__set_contentHash(std::string(16, char(i)));
        note.__set_contentLength(1024 + i % 4096);
        note.__set_created(1600000000000 + i);
        note.__set_updated(1650000000000 + i);
        note.__set_active(true);
        note.__set_updateSequenceNum(i + 1);
        note.__set_notebookGuid("nb-" + std::to_string(i % 20));
        note.__set_tagGuids({"tag-" + std::to_string(i % tags), "tag-" + std::to_string((i * 7) % tags)});
        edam_oracle::NoteAttributes attributes;
        attributes.__set_sourceApplication("FolivoPro");
        note.__set_attributes(attributes);
    }
    chunk.__set_notes(noteList);
    std::vector<edam_oracle::Tag> tagList(static_cast<size_t>(tags));
    for (int i = 0; i < tags; ++i) {
        tagList[size_t(i)].__set_guid("tag-" + std::to_string(i));
        tagList[size_t(i)].__set_name("Tag " + std::to_string(i));
        tagList[size_t(i)].__set_updateSequenceNum(notes + i);
    }
    chunk.__set_tags(tagList);
    chunk.__set_expungedNotes({"gone-1", "gone-2"});
    auto buffer = std::make_shared<TMemoryBuffer>();
    chunk.write(EDAMMakeProtocol(buffer).get());
    return buffer->getBufferAsString();
}

std::string countsBytes(int entries)
{
    edam_oracle::NoteCollectionCounts counts;
    std::map<std::string, int32_t> notebookCounts;
    for (int i = 0; i < entries; ++i)
        notebookCounts["guid-" + std::to_string(1000000 + i)] = i % 977;
    counts.__set_notebookCounts(notebookCounts);
    counts.__set_tagCounts({{"tag-0", 3}});
    counts.__set_trashCount(12);
    auto buffer = std::make_shared<TMemoryBuffer>();
    counts.write(EDAMMakeProtocol(buffer).get());
    return buffer->getBufferAsString();
}

double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One decode of `bytes` into a fresh `R` through `read`, in milliseconds; `check` guards against
// a decode that read nothing.
template <class R, class Read, class Check> double decodeMs(const std::string &bytes, Read read, Check check)
{
    auto buffer = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(bytes.data())),
                                                  uint32_t(bytes.size()));
    auto protocol = EDAMMakeProtocol(buffer);
    EDAMBoundReads(*protocol, qint64(bytes.size()));
    const double start = threadMs();
    double ms = 0;
    {
        R record;
        read(record, *protocol);
        ms = threadMs() - start;
        if (!check(record))
            std::abort();
    }
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Pair {
    double ours = 0;
    double thrift = 0;
};

// Medians of `runs` decodes of each side, alternating so that both meet the same machine.
template <class Ours, class Theirs, class ReadOurs, class ReadTheirs, class CheckOurs, class CheckTheirs>
Pair compare(const std::string &bytes, int runs, ReadOurs readOurs, ReadTheirs readTheirs, CheckOurs checkOurs,
             CheckTheirs checkTheirs)
{
    std::vector<double> ours, theirs;
    decodeMs<Ours>(bytes, readOurs, checkOurs);
    decodeMs<Theirs>(bytes, readTheirs, checkTheirs);
    for (int run = 0; run < runs; ++run) {
        ours.push_back(decodeMs<Ours>(bytes, readOurs, checkOurs));
        theirs.push_back(decodeMs<Theirs>(bytes, readTheirs, checkTheirs));
    }
    return {median(ours), median(theirs)};
}

Pair chunk(int scale, int runs)
{
    const int notes = 10000 * scale;
    const std::string bytes = chunkBytes(notes, 1000 * scale);
    return compare<EDAMSyncChunk, edam_oracle::SyncChunk>(
        bytes, runs, [](EDAMSyncChunk &r, apache::thrift::protocol::TProtocol &p) { r.read(p); },
        [](edam_oracle::SyncChunk &r, apache::thrift::protocol::TProtocol &p) { r.read(&p); },
        [notes](const EDAMSyncChunk &r) { return r.notes() && r.notes()->size() == notes; },
        [notes](const edam_oracle::SyncChunk &r) { return r.notes.size() == size_t(notes); });
}

Pair counts(int scale, int runs)
{
    const int entries = 10000 * scale;
    const std::string bytes = countsBytes(entries);
    return compare<EDAMNoteCollectionCounts, edam_oracle::NoteCollectionCounts>(
        bytes, runs, [](EDAMNoteCollectionCounts &r, apache::thrift::protocol::TProtocol &p) { r.read(p); },
        [](edam_oracle::NoteCollectionCounts &r, apache::thrift::protocol::TProtocol &p) { r.read(&p); },
        [entries](const EDAMNoteCollectionCounts &r) { return r.notebookCounts() && r.notebookCounts()->size() == entries; },
        [entries](const edam_oracle::NoteCollectionCounts &r) { return r.notebookCounts.size() == size_t(entries); });
}

const char *verdict(bool met) { return met ? "met" : "missed"; }

void report(const char *what, const Pair &one, const Pair &ten)
{
    const double ratioOne = one.ours / one.thrift;
    const double ratioTen = ten.ours / ten.thrift;
    const double growth = ten.ours / one.ours;
    std::printf("%s\n", what);
    std::printf("  1x   ours %9.2f ms  thrift %9.2f ms  ratio %5.2f (target <= 1.5: %s)\n", one.ours, one.thrift, ratioOne,
                verdict(ratioOne <= 1.5));
    std::printf("  10x  ours %9.2f ms  thrift %9.2f ms  ratio %5.2f (target <= 1.5: %s)\n", ten.ours, ten.thrift, ratioTen,
                verdict(ratioTen <= 1.5));
    std::printf("  10x the input takes %.2f x the time (target <= 12: %s)\n", growth, verdict(growth <= 12));
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    std::printf("decoding, %d runs a side and size (medians)\n", runs);
    const Pair chunkOne = chunk(1, runs);
    const Pair chunkTen = chunk(10, runs);
    report("SyncChunk of 10,000 notes and 1,000 tags", chunkOne, chunkTen);
    const Pair countsOne = counts(1, runs);
    const Pair countsTen = counts(10, runs);
    report("NoteCollectionCounts of 10,000 entries", countsOne, countsTen);
    return 0;
}
