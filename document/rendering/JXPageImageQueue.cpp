// The background drawing of the thumbnails' small page images: the shared request queue and
// its drawing threads.
#include "JXPageImageQueue.h"

#include "JXFolivoPage.h"
#include "JXPageBaseDrawing.h"
#include "KVDefaults.h"
#include "KVLog.h"
#include "KVProcess.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <deque>
#include <unordered_map>

using Steady = std::chrono::steady_clock;
// How soon a thread waiting for the main thread notices the queue shutting down.
constexpr std::chrono::milliseconds kStopPoll{20};
// How long quitting waits for the drawing threads to stop.
constexpr std::chrono::seconds kQueueShutdownWait{3};

namespace {

// Steps handed to the main thread wait in a list of our own, under our own lock; the
// application's event loop is only told, by name, to run the list. Qt's queued calls are
// synchronised by futexes inside Qt, which a thread checker cannot see: a step carried in the
// queued call itself would look, to it, like a race between the thread that made it and the
// main thread that runs it.
class MainThreadSteps : public QObject {
    Q_OBJECT
public:
    bool add(std::function<void()> step)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_steps.push_back(std::move(step));
        }
        return QMetaObject::invokeMethod(this, "runSteps", Qt::QueuedConnection);
    }

public Q_SLOTS:
    void runSteps()
    {
        for (;;) {
            std::function<void()> step;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_steps.empty())
                    return;
                step = std::move(m_steps.front());
                m_steps.pop_front();
            }
            step();
        }
    }

private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_steps;
};

JXPageImageQueue::MainThreadRunner queuedToApplication()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        return [](std::function<void()>) {
            kvLog(QStringLiteral("A page image was asked for without an application to draw it"));
            return false;
        };
    }
    // Made here, on whichever thread makes the queue, and run on the application's thread.
    auto steps = std::make_shared<MainThreadSteps>();
    steps->moveToThread(application->thread());
    return [steps](std::function<void()> step) { return steps->add(std::move(step)); };
}

} // namespace

// What a drawing thread and the main-thread step it handed over share: the step may run after
// the thread has given up waiting for it (the queue shutting down), and then does nothing.
struct JXPageImageQueue::Handoff {
    std::mutex lock;
    std::condition_variable finished;
    bool started = false;
    bool done = false;
    bool abandoned = false;
};

JXPageImageQueue::MainThreadRunner JXPageImageQueue::applicationRunner() { return queuedToApplication(); }

bool JXPageImageQueue::parallelDrawingFrom(const QVariant &stored, int processors)
{
    if (!stored.isValid())
        return processors > 1;
    return stored.toString().toLower() == QLatin1String("true");
}

Steady::duration JXPageImageQueue::holdBack(Steady::time_point now, Steady::time_point lastInteraction)
{
    const Steady::time_point free = lastInteraction + kUserQuiet;
    return now < free ? free - now : Steady::duration::zero();
}

std::atomic<bool> JXPageImageQueue::s_sharedMade{false};

bool JXPageImageQueue::sharedLeftThreadsBehind() { return s_sharedMade && shared().leftThreadsBehind(); }

JXPageImageQueue &JXPageImageQueue::shared()
{
    static JXPageImageQueue *queue = [] {
        Settings settings;
        settings.parallelDrawing = parallelDrawingFrom(
            KVDefaults::standardUserDefaults().objectForKey(QStringLiteral("parallelDrawing")),
            JXNProcessors::numberOfProcessors());
        auto *made = new JXPageImageQueue(std::move(settings));
        // The threads end with the application object, before the libraries they draw with go;
        // the queue itself stays (a late request is dropped).
        qAddPostRoutine([] { JXPageImageQueue::shared().shutdown(); });
        s_sharedMade = true;
        return made;
    }();
    return *queue;
}

JXPageImageQueue::JXPageImageQueue(Settings settings) : m_settings(std::move(settings))
{
    if (!m_settings.now)
        m_settings.now = [] { return Steady::now(); };
    if (!m_settings.lastInteraction)
        m_settings.lastInteraction = [] { return lastInteractionTime(); };
    if (!m_settings.runOnMainThread)
        m_settings.runOnMainThread = queuedToApplication();
    if (!m_settings.drawBase)
        m_settings.drawBase = [](const JXFolivoPage::SmallImageJob &job, const std::function<bool()> &shouldAbort) {
            return JXFolivoPage::drawSmallImageBase(job, shouldAbort);
        };
    JXPageBaseDrawing::Settings drawing;
    drawing.budget = m_settings.budget > Steady::duration::zero() ? m_settings.budget : JXPageBaseDrawing::sharedBudget();
    drawing.threads = m_settings.parallelDrawing ? 2 : 1;
    drawing.runOnMainThread = m_settings.runOnMainThread;
    m_drawing = std::make_unique<JXPageBaseDrawing>(std::move(drawing));
}

JXPageImageQueue::~JXPageImageQueue()
{
    shutdown();
}

void JXPageImageQueue::computeCachedPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                          const std::shared_ptr<JXPageImageClient> &view, int generation)
{
    computeCachedPages(pages, view, generation, {});
}

void JXPageImageQueue::computeCachedPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                          const std::shared_ptr<JXPageImageClient> &view, int generation,
                                          const std::vector<int> &widths)
{
    if (!view || m_stopping)
        return;
    std::vector<std::thread> finished;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<Request> requests;
        requests.reserve(pages.size());
        std::unordered_map<const JXFolivoPage *, int> asked;
        for (size_t i = 0; i < pages.size(); ++i) {
            if (!pages[i])
                continue;
            const int width = i < widths.size() ? widths[i] : kSmallImageWidth;
            requests.push_back({pages[i], view, view.get(), generation, width});
            pages[i]->setWantedSmallImageWidth(width);
            asked[pages[i].get()] = width;
        }
        if (requests.empty())
            return;
        // A page asked for at another width by the same view drops its older request: served
        // later, it would draw an image at the width of another zoom for nothing.
        std::erase_if(m_queue, [&](const Request &request) {
            if (request.viewKey != view.get())
                return false;
            const std::shared_ptr<JXFolivoPage> page = request.page.lock();
            if (!page)
                return true;
            const auto found = asked.find(page.get());
            return found != asked.end() && found->second != request.width;
        });
        m_queue.insert(m_queue.begin(), requests.begin(), requests.end());
        if (m_cachingThreads == 0) {
            // Threads that ended have left the count; they are joined below, outside the lock.
            finished = std::move(m_threads);
            m_threads.clear();
            const int count = m_settings.parallelDrawing ? 2 : 1;
            for (int i = 0; i < count; ++i) {
                ++m_cachingThreads;
                ++m_threadsStarted;
                m_threads.emplace_back([this] { threadBody(); });
            }
        }
    }
    for (std::thread &thread : finished)
        thread.join();
}

void JXPageImageQueue::removeComputeCachedPagesIn(const JXPageImageClient *view)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase_if(m_queue, [view](const Request &request) { return request.viewKey == view; });
}

void JXPageImageQueue::wake()
{
    {
        std::lock_guard<std::mutex> guard(m_signalLock);
    }
    m_signal.notify_all();
}

bool JXPageImageQueue::busy() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_queue.empty() || m_serving > 0;
}

bool JXPageImageQueue::sharedBusy() { return s_sharedMade && shared().busy(); }

void JXPageImageQueue::shutdown()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> signalGuard(m_signalLock);
        m_stopping = true;
    }
    m_signal.notify_all();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.clear();
        threads = std::move(m_threads);
        m_threads.clear();
    }
    // Stops the bases being drawn; waits a few seconds for them, and leaves behind one stuck
    // where poppler never asks whether to stop.
    m_drawing->shutdown();
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        ended = m_ended.wait_for(lock, kQueueShutdownWait, [this] { return m_cachingThreads == 0; });
        m_leftThreadsBehind = m_leftThreadsBehind || !ended;
    }
    for (std::thread &thread : threads) {
        if (!thread.joinable() || thread.get_id() == std::this_thread::get_id())
            continue;
        // A drawing stuck inside poppler, where it never asks whether to stop, cannot be
        // joined: quitting must not wait for it.
        if (ended)
            thread.join();
        else
            thread.detach();
    }
    if (!ended)
        kvLog(QStringLiteral("A small page image being drawn did not stop when asked and was left behind"));
}

bool JXPageImageQueue::leftThreadsBehind() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_leftThreadsBehind || m_drawing->leftThreadsBehind();
}

std::vector<std::shared_ptr<JXFolivoPage>> JXPageImageQueue::queuedPages() const
{
    std::vector<std::shared_ptr<JXFolivoPage>> pages;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Request &request : m_queue)
        if (std::shared_ptr<JXFolivoPage> page = request.page.lock())
            pages.push_back(std::move(page));
    return pages;
}

size_t JXPageImageQueue::queuedCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}

int JXPageImageQueue::cachingThreads() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cachingThreads;
}

int JXPageImageQueue::threadsStarted() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_threadsStarted;
}

void JXPageImageQueue::threadBody()
{
    for (;;) {
        // Waiting first, taking after: what was queued while the user acted is served first.
        const bool going = waitForUser();
        Request request;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!going || m_queue.empty()) {
                --m_cachingThreads;
                m_ended.notify_all();
                return;
            }
            request = std::move(m_queue.front());
            m_queue.erase(m_queue.begin());
            ++m_serving;
        }
        serve(request);
        std::lock_guard<std::mutex> guard(m_lock);
        --m_serving;
    }
}

bool JXPageImageQueue::waitForUser()
{
    std::unique_lock<std::mutex> lock(m_signalLock);
    for (;;) {
        if (m_stopping)
            return false;
        const Steady::duration wait = holdBack(m_settings.now(), m_settings.lastInteraction());
        if (wait <= Steady::duration::zero())
            return true;
        // Never longer than kUserQuiet at a time, so that an injected clock is looked at again.
        m_signal.wait_for(lock, std::min<Steady::duration>(wait, kUserQuiet));
    }
}

bool JXPageImageQueue::onMainThreadAndWait(std::function<void()> step)
{
    // The step touches only the handoff until it knows the thread still waits: a thread that
    // gave up may be gone, and its queue with it.
    auto handoff = std::make_shared<Handoff>();
    const bool handed = m_settings.runOnMainThread([handoff, step = std::move(step)] {
        {
            std::lock_guard<std::mutex> guard(handoff->lock);
            if (handoff->abandoned)
                return;
            handoff->started = true;
        }
        step();
        {
            std::lock_guard<std::mutex> guard(handoff->lock);
            handoff->done = true;
        }
        handoff->finished.notify_all();
    });
    if (!handed)
        return false;
    std::unique_lock<std::mutex> lock(handoff->lock);
    for (;;) {
        if (handoff->done)
            return true;
        // A step that has started runs to its end on the main thread without this thread; one
        // that has not may never run (the main thread may be the one shutting the queue down).
        if (m_stopping && !handoff->started) {
            handoff->abandoned = true;
            return false;
        }
        handoff->finished.wait_for(lock, kStopPoll);
    }
}

void JXPageImageQueue::serve(const Request &request)
{
    // Step 1 on the main thread: the checks, the page's bytes copied out, and the base handed to
    // the page drawing from there, where its deadline is kept. The answer holds only what it
    // shares with this thread and the request's weak pointers: it may run after this thread
    // stopped waiting, the queue gone.
    auto answered = std::make_shared<Handoff>();
    std::shared_ptr<JXPageBaseTicket> ticket;
    const bool ran = onMainThreadAndWait([&] {
        std::shared_ptr<JXFolivoPage> page = request.page.lock();
        std::shared_ptr<JXPageImageClient> view = request.view.lock();
        if (page && view)
            if (std::optional<JXFolivoPage::SmallImageJob> job = page->smallImageJob(*view, request.generation, request.width))
                ticket = askForBase(request, std::move(*job), answered);
    });
    if (!ran || !ticket)
        return;
    std::unique_lock<std::mutex> lock(answered->lock);
    while (!answered->done) {
        if (m_stopping) {
            // Its answer, should it come, no longer runs; its drawing stops at the next question.
            JXPageBaseDrawing::cancel(ticket);
            return;
        }
        answered->finished.wait_for(lock, kStopPoll);
    }
}

std::shared_ptr<JXPageBaseTicket> JXPageImageQueue::askForBase(const Request &request, JXFolivoPage::SmallImageJob job,
                                                               const std::shared_ptr<Handoff> &answered)
{
    JXPageBaseJob drawingJob;
    drawingJob.pageIndex = job.pageIndex;
    drawingJob.pixels = job.pixels;
    drawingJob.draw = [drawBase = m_settings.drawBase, job](const std::function<bool()> &shouldAbort) {
        return drawBase(job, shouldAbort);
    };
    return m_drawing->request(std::move(drawingJob), [answered, request, job](QImage base) {
        // Step 3 here, on the main thread; a null base was not drawn: unloadable bytes, or
        // stopped at or given up on past the budget.
        std::shared_ptr<JXFolivoPage> page = request.page.lock();
        std::shared_ptr<JXPageImageClient> view = request.view.lock();
        if (page && view) {
            if (base.isNull())
                page->noteSmallImageFailed(*view, request.generation, job);
            else
                page->finishSmallImage(*view, request.generation, job, std::move(base));
        }
        {
            std::lock_guard<std::mutex> guard(answered->lock);
            answered->done = true;
        }
        answered->finished.notify_all();
    });
}

#include "JXPageImageQueue.moc"
