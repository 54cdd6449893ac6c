#include "KVPDFOCRRun.h"

#include "KVProcess.h"

#include <algorithm>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

int KVPDFOCRRun::workerCount(int processors, int pages)
{
    int workers = processors >= 3 ? processors - 2 : processors;
    workers = std::min({workers, pages, kMaxWorkers});
    return std::max(workers, 1);
}

KVPDFOCRRun::KVPDFOCRRun(int location, int length, Options options, PageStep step)
    : m_location(location), m_length(std::max(length, 0)), m_options(std::move(options)), m_step(std::move(step))
{
    const int processors = m_options.processors > 0 ? m_options.processors : JXNProcessors::numberOfProcessors();
    m_workers = workerCount(processors, m_length);
}

KVPDFOCRRun::Outcome KVPDFOCRRun::run()
{
    m_next = m_location;
    m_completed = 0;
    m_outcome = {};
    for (auto &percent : m_percent)
        percent = 0;
    if (m_length == 0)
        return m_outcome;
    // Every thread of the run (the workers, their clients' links) is started before any helper
    // program is: Qt starts a program with a clone that shares this process's memory until it
    // runs, and ThreadSanitizer, which does not follow that clone, then takes this process for
    // the child of a fork and ends it at its next thread.
    std::vector<std::unique_ptr<KVPDFOCRView>> clients;
    clients.reserve(size_t(m_workers));
    for (int w = 0; w < m_workers; ++w)
        clients.push_back(std::make_unique<KVPDFOCRView>(QRectF(), m_options.helperPath, m_options.limits));
    std::latch allStarted(1);
    std::vector<std::thread> threads;
    threads.reserve(size_t(m_workers));
    for (int w = 0; w < m_workers; ++w)
        threads.emplace_back([this, w, client = clients[size_t(w)].get(), &allStarted] {
            allStarted.wait();
            work(w, *client);
        });
    allStarted.count_down();
    for (std::thread &thread : threads)
        thread.join();
    m_outcome.canceled = m_outcome.canceled || isCanceled();
    return m_outcome;
}

void KVPDFOCRRun::work(int worker, KVPDFOCRView &client)
{
    client.setIDNumber(worker);
    client.setOCRPanelDoc(this);
    // The helper starts its process and its engine while the first page's bitmap is made.
    client.start();
    for (;;) {
        int page = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_next >= m_location + m_length || m_outcome.canceled)
                break;
            page = m_next++;
        }
        if (isCanceled()) {
            std::lock_guard lock(m_mutex);
            m_outcome.canceled = true;
            break;
        }
        auto attempt = [this, page, &client] {
            // A helper that ended on an earlier page gives way to a new one first.
            if (client.helperEnded())
                client.replaceHelper();
            try {
                return m_step(page, client);
            } catch (...) {
                return false;
            }
        };
        bool ok = attempt();
        // The helper ended under this page (it died, was killed, fell silent): a new one tries it
        // once more, so one lost helper does not cost its page.
        if (!ok && client.helperEnded() && !isCanceled())
            ok = attempt();
        m_percent[size_t(worker)] = 0;
        std::lock_guard lock(m_mutex);
        ++m_completed;
        if (ok)
            ++m_outcome.done;
        else
            m_outcome.failed.append(page);
    }
    client.stop();
}

void KVPDFOCRRun::setProgress(float percent, int32_t idNumber)
{
    if (idNumber < 0 || idNumber >= kMaxWorkers)
        return;
    m_percent[size_t(idNumber)] = int(percent);
    int sum = 0;
    for (const auto &each : m_percent)
        sum += each;
    int completed = 0;
    {
        std::lock_guard lock(m_mutex);
        completed = m_completed;
    }
    const float overall = (float(sum) / 100.0f + float(completed)) / float(std::max(m_length, 1)) * 100.0f;
    if (progress)
        progress(std::clamp(overall, 0.0f, 100.0f));
}

bool KVPDFOCRRun::isCanceled() { return canceled && canceled(); }
