// Times writing and reading a note that holds one 10 MB resource on the binary protocol, ours
// against Thrift's own generated code for the same record, each side in a child process of its
// own so that each peak memory is its own:
//   edam-bench [RUNS]   RUNS round trips a side (20 unless given); prints per side the median
//                       write and read in milliseconds and the child's peak resident memory, then
//                       the ratios (target: ours within 1.5 x Thrift's)
#include "EDAMProtocol.h"
#include "EDAMUserStoreTypes.h"

#include "edam_types.h"

#include <QElapsedTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kBodySize = 10 * 1024 * 1024;

struct Timing {
    double writeMs = 0;
    double readMs = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string body()
{
    std::string bytes(kBodySize, '\0');
    for (int i = 0; i < kBodySize; ++i)
        bytes[size_t(i)] = char((i * 131) ^ (i >> 7));
    return bytes;
}

// Runs `work` RUNS times and answers the medians. Write and read use the same protocol setup.
template <class Write, class Read> Timing time(int runs, Write write, Read read)
{
    std::vector<double> writes, reads;
    for (int run = 0; run < runs; ++run) {
        auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        auto protocol = EDAMMakeProtocol(buffer);
        QElapsedTimer timer;
        timer.start();
        write(*protocol);
        writes.push_back(double(timer.nsecsElapsed()) / 1e6);
        EDAMBoundReads(*protocol, buffer->available_read());
        timer.start();
        read(*protocol);
        reads.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return {median(writes), median(reads)};
}

Timing ours(int runs)
{
    const std::string bytes = body();
    EDAMNote note;
    note.setTitle(QStringLiteral("A document"));
    note.setContent(QStringLiteral("<en-note><en-media type=\"application/pdf\"/></en-note>"));
    auto data = std::make_shared<EDAMData>();
    data->setBody(QByteArray(bytes.data(), qsizetype(bytes.size())));
    data->setBodyHash(QByteArray(16, '\x5a'));
    auto resource = std::make_shared<EDAMResource>();
    resource->setData(data);
    resource->setMime(QStringLiteral("application/pdf"));
    note.setResources(std::make_shared<QList<std::shared_ptr<EDAMResource>>>(QList<std::shared_ptr<EDAMResource>>{resource}));
    return time(
        runs, [&](apache::thrift::protocol::TProtocol &p) { note.write(p); },
        [&](apache::thrift::protocol::TProtocol &p) {
            EDAMNote back;
            back.read(p);
            if (back.resources()->at(0)->data()->body()->size() != kBodySize)
                std::abort();
        });
}

Timing thrift(int runs)
{
    edam_oracle::Note note;
    note.__set_title("A document");
    note.__set_content("<en-note><en-media type=\"application/pdf\"/></en-note>");
    edam_oracle::Resource resource;
    edam_oracle::Data data;
    data.__set_body(body());
    data.__set_bodyHash(std::string(16, '\x5a'));
    resource.__set_data(data);
    resource.__set_mime("application/pdf");
    note.__set_resources({resource});
    return time(
        runs, [&](apache::thrift::protocol::TProtocol &p) { note.write(&p); },
        [&](apache::thrift::protocol::TProtocol &p) {
            edam_oracle::Note back;
            back.read(&p);
            if (back.resources.at(0).data.body.size() != size_t(kBodySize))
                std::abort();
        });
}

// One side in a child: its timing through a pipe, its peak memory from wait4.
bool runSide(Timing (*side)(int), int runs, Timing &timing, long &peakKb)
{
    int channel[2];
    if (pipe(channel) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const Timing t = side(runs);
        const bool sent = write(channel[1], &t, sizeof t) == ssize_t(sizeof t);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    const bool received = child > 0 && read(channel[0], &timing, sizeof timing) == ssize_t(sizeof timing);
    close(channel[0]);
    int status = 0;
    rusage usage{};
    if (child <= 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    peakKb = usage.ru_maxrss;
    return received;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Timing our, their;
    long ourPeak = 0, theirPeak = 0;
    if (!runSide(&ours, runs, our, ourPeak) || !runSide(&thrift, runs, their, theirPeak)) {
        std::fprintf(stderr, "edam-bench: a side failed\n");
        return 1;
    }
    std::printf("note with a 10 MB resource, %d runs a side (medians)\n", runs);
    std::printf("ours    write %8.3f ms  read %8.3f ms  peak %7ld KB\n", our.writeMs, our.readMs, ourPeak);
    std::printf("thrift  write %8.3f ms  read %8.3f ms  peak %7ld KB\n", their.writeMs, their.readMs, theirPeak);
    std::printf("ratio   write %8.2f     read %8.2f\n", our.writeMs / their.writeMs, our.readMs / their.readMs);
    return 0;
}
