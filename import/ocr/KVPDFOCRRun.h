#pragma once
// One text recognition run over a range of pages: the pages are shared out to worker threads,
// each with its own client and helper; every worker is joined before run() answers, so nothing
// of the run is left when the window that started it goes.
//
// The caller supplies the page step (make the bitmap, recognise it with the worker's client,
// replace the page); a step that fails leaves its page as it was and is counted, and the run goes
// on with the other pages. A step that fails because the worker's helper ended (it died or was
// ended) is run once more with a new helper; only a page that fails then too is counted, and the
// worker's next page gets a new helper as well. Each worker starts its helper before its first step, so the helper
// gets ready while that step makes its bitmap. A cancel is noticed between pages and, through the client, within a
// page; pages already replaced stay replaced.
//
// Progress: each worker's percent of its current page plus the pages finished, over the pages of
// the run, 0 to 100; a one-page run counts as one page with none done.
//
// Threads: run() blocks its caller (never the main thread, whose steps the page step waits on);
// the page step runs on the workers; progress and cancel questions come from the clients' link
// threads.
#include "KVPDFOCRView.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>

class KVPDFOCRRun : public JXProgressExtensions {
public:
    static constexpr int kMaxWorkers = 8;
    // Processors less 2 from 3 processors on, at most the pages, at most kMaxWorkers, at least 1.
    static int workerCount(int processors, int pages);

    // Recognises `page` with `client` and puts the result in place; false when the page is left
    // unchanged.
    using PageStep = std::function<bool(int page, KVPDFOCRView &client)>;

    struct Options {
        QString helperPath; // empty: the program's own helper
        KVPDFOCRLimits limits;
        int processors = 0; // 0: the machine's
    };

    struct Outcome {
        int done = 0;
        QList<int> failed; // pages left unchanged, in no particular order
        bool canceled = false;
    };

    KVPDFOCRRun(int location, int length, Options options, PageStep step);

    // Where overall progress and the cancel question go; any thread.
    std::function<void(float percent)> progress;
    std::function<bool()> canceled;

    Outcome run();
    int workers() const { return m_workers; }

    void setProgress(float percent, int32_t idNumber) override;
    bool isCanceled() override;

private:
    void work(int worker, KVPDFOCRView &client);

    int m_location;
    int m_length;
    int m_workers;
    Options m_options;
    PageStep m_step;
    std::mutex m_mutex;
    int m_next = 0;
    int m_completed = 0;
    Outcome m_outcome;
    std::array<std::atomic<int>, kMaxWorkers> m_percent{};
};
