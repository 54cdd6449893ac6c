// The document view's base pages drawn on background threads, with cancelling and a budget.
#include "JXPageBaseDrawing.h"

#include "JXPDFImager.h"

#include "KVLog.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace {

// How long past its budget a drawing that does not answer its abort question is waited for
// before its page is told, and how long quitting waits for the drawing threads.
constexpr std::chrono::seconds kDeadlineGrace{2};
constexpr std::chrono::seconds kShutdownWait{3};
// Threads taken by drawings that never ended are replaced, up to this many in all.
constexpr int kMostThreads = 16;

} // namespace

QImage JXPageBaseDrawing::drawPoppler(const JXPageBaseJob &job, const std::function<bool()> &shouldAbort)
{
    return drawPoppler(job, shouldAbort, *JXPDFImagerPool::shared());
}

QImage JXPageBaseDrawing::drawPoppler(const JXPageBaseJob &job, const std::function<bool()> &shouldAbort, JXPDFImagerPool &pool)
{
    if (job.pixels.isEmpty() || !(job.pixelScale > 0))
        return {};
    bool refused = false;
    std::shared_ptr<JXPDFImager> imager = pool.pooledImagerForData(job.data, shouldAbort, &refused);
    // Bytes poppler cannot load draw as an empty page, as they do when drawn at once.
    if (!imager) {
        if (refused)
            return {};
        QImage empty(job.pixels, QImage::Format_ARGB32_Premultiplied);
        if (!empty.isNull())
            empty.fill(Qt::transparent);
        return empty;
    }
    imager->setShouldAbort(shouldAbort);
    QTransform transform = QTransform::fromTranslate(0, job.pixels.height());
    transform.scale(job.pixelScale, -job.pixelScale);
    if (!job.region.isEmpty())
        transform.translate(-job.region.left(), -job.region.top());
    const int turn = (360 - job.rotation) % 360;
    // Most pages fill their picture exactly: poppler's picture is then the answer, with no
    // cleared image to copy it into.
    QImage image = imager->wholePicture(job.pageIndex, turn, true, transform, job.pixels);
    if (image.isNull() && !imager->drawingWasAborted()) {
        image = QImage(job.pixels, QImage::Format_ARGB32_Premultiplied);
        if (!image.isNull()) {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setTransform(transform);
            imager->drawPage(job.pageIndex, turn, true, painter);
        }
    }
    const bool aborted = imager->drawingWasAborted();
    // The question holds this request's state: the pooled imager must not keep it.
    imager->setShouldAbort({});
    imager->returnToPool();
    return aborted ? QImage() : image;
}

std::atomic<bool> JXPageBaseDrawing::s_sharedMade{false};

namespace {
// Main thread, before the shared drawing is made.
JXPageBaseDrawing::Steady::duration s_sharedBudget = JXPageBaseDrawing::kDefaultBudget;
} // namespace

void JXPageBaseDrawing::setSharedBudget(Steady::duration budget)
{
    if (budget <= Steady::duration::zero())
        return;
    s_sharedBudget = budget;
    JXPDFImagerPool::shared()->setOpeningBudget(budget);
}

JXPageBaseDrawing::Steady::duration JXPageBaseDrawing::sharedBudget() { return s_sharedBudget; }

JXPageBaseDrawing &JXPageBaseDrawing::shared()
{
    static JXPageBaseDrawing *drawing = [] {
        Settings settings;
        settings.budget = s_sharedBudget;
        auto *made = new JXPageBaseDrawing(std::move(settings));
        qAddPostRoutine([] { JXPageBaseDrawing::shared().shutdown(); });
        s_sharedMade = true;
        return made;
    }();
    return *drawing;
}

JXPageBaseDrawing::JXPageBaseDrawing(Settings settings) : m_settings(std::move(settings))
{
    if (!m_settings.drawer)
        m_settings.drawer = static_cast<QImage (*)(const JXPageBaseJob &, const std::function<bool()> &)>(drawPoppler);
    if (!m_settings.runOnMainThread)
        m_settings.runOnMainThread = JXPageImageQueue::applicationRunner();
    m_settings.threads = std::max(1, m_settings.threads);
}

JXPageBaseDrawing::~JXPageBaseDrawing()
{
    m_alive.reset();
    shutdown();
}

std::shared_ptr<JXPageBaseTicket> JXPageBaseDrawing::request(JXPageBaseJob job, Answer answer)
{
    if (m_stopping)
        return nullptr;
    auto ticket = std::make_shared<JXPageBaseTicket>();
    ticket->job = std::move(job);
    auto shared = std::make_shared<Answer>(std::move(answer));
    ++*m_outstanding;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The newest first: what the user looks at now, after what an action waits for. A
        // page's own picture goes before every drawing of the things over it (stamps, placed
        // pictures): asked for in the same paint after it, many small ones would otherwise keep
        // the page blank until they were all drawn.
        const auto rank = [](const JXPageBaseJob &job) { return job.first ? 0 : job.draw ? 2 : 1; };
        const int mine = rank(ticket->job);
        const auto at = std::find_if(m_queue.begin(), m_queue.end(),
                                     [&rank, mine](const Entry &each) { return rank(each.ticket->job) >= mine; });
        m_queue.insert(at, Entry{ticket, shared});
    }
    startThreadIfWanted();
    armDeadline(ticket, shared, m_settings.budget + kDeadlineGrace);
    return ticket;
}

void JXPageBaseDrawing::armDeadline(const std::shared_ptr<JXPageBaseTicket> &ticket, const std::shared_ptr<Answer> &answer,
                                    Steady::duration after)
{
    // A drawing that never answers its abort question (stuck where poppler does not ask it) is
    // given up on here, its budget counted from when it began to draw: its page is told (unless
    // it no longer wants the picture) and its thread no longer counts, cancelled or not, or stuck
    // drawings would take every thread for good. A request still waiting for a thread is looked
    // at again later.
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return;
    const Steady::duration limit = m_settings.budget + kDeadlineGrace;
    QTimer::singleShot(
        std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(after)), Qt::PreciseTimer,
        application,
        [this, alive = std::weak_ptr<int>(m_alive), ticket, answer, outstanding = m_outstanding, stuck = m_stuck, limit] {
            const int state = ticket->state;
            if (state == JXPageBaseTicket::Finished || state == JXPageBaseTicket::Stuck)
                return;
            if (state == JXPageBaseTicket::Queued) {
                // A cancelled request is dropped unseen when a thread takes it.
                if (!ticket->cancelled && alive.lock())
                    armDeadline(ticket, answer, limit);
                return;
            }
            const Steady::duration drawing = Steady::now() - Steady::time_point(Steady::duration(ticket->startedAt.load()));
            if (drawing < limit) {
                if (alive.lock())
                    armDeadline(ticket, answer, limit - drawing);
                return;
            }
            int expected = JXPageBaseTicket::Drawing;
            if (!ticket->state.compare_exchange_strong(expected, JXPageBaseTicket::Stuck))
                return;
            ++*stuck;
            const bool wanted = !ticket->cancelled.exchange(true);
            if (!ticket->settled.exchange(true)) {
                if (wanted)
                    (*answer)(QImage());
                --*outstanding;
            }
            if (alive.lock())
                startThreadIfWanted();
        });
}

int JXPageBaseDrawing::allowedThreads() const
{
    // Every thread may be held by a page that takes its whole budget: an action the user waits
    // for gets one more while it waits for a thread, which ends once it is served.
    const bool actionWaits = !m_queue.empty() && m_queue.front().ticket->job.first;
    return std::min(kMostThreads, m_settings.threads + m_stuck->load()) + (actionWaits ? 1 : 0);
}

void JXPageBaseDrawing::startThreadIfWanted()
{
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Threads that ended are let go of here: each keeps its stack until it is joined.
        for (const std::thread::id id : std::exchange(m_endedThreads, {})) {
            const auto at =
                std::find_if(m_threads.begin(), m_threads.end(), [id](const std::thread &t) { return t.get_id() == id; });
            if (at != m_threads.end() && id != std::this_thread::get_id()) {
                ended.push_back(std::move(*at));
                m_threads.erase(at);
            }
        }
        // Idle threads take what they can; another starts only for what is left over.
        if (!m_stopping && m_idleThreads < int(m_queue.size()) && m_running < allowedThreads()) {
            ++m_running;
            m_threads.emplace_back([this] { threadBody(); });
        }
    }
    m_work.notify_one();
    for (std::thread &thread : ended)
        thread.join();
}

void JXPageBaseDrawing::cancel(const std::shared_ptr<JXPageBaseTicket> &ticket)
{
    if (ticket)
        ticket->cancelled = true;
}

int JXPageBaseDrawing::outstanding() const { return *m_outstanding; }

int JXPageBaseDrawing::runningThreads() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_running;
}

bool JXPageBaseDrawing::waitUntilDrawn(std::chrono::milliseconds limit)
{
    const Steady::time_point end = Steady::now() + limit;
    for (;;) {
        // Answers arrive as events, and repaints they cause may ask for more.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        if (*m_outstanding == 0) {
            QCoreApplication::processEvents();
            if (*m_outstanding == 0)
                return true;
        }
        if (Steady::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void JXPageBaseDrawing::shutdown()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        for (Entry &entry : m_queue)
            entry.ticket->cancelled = true;
        m_queue.clear();
        threads = std::move(m_threads);
        m_threads.clear();
    }
    m_work.notify_all();
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        ended = m_ended.wait_for(lock, kShutdownWait, [this] { return m_running == 0; });
        m_leftThreadsBehind = m_leftThreadsBehind || !ended;
    }
    for (std::thread &thread : threads) {
        if (!thread.joinable() || thread.get_id() == std::this_thread::get_id())
            continue;
        // A drawing stuck inside poppler cannot be joined: quitting must not wait for it.
        if (ended)
            thread.join();
        else
            thread.detach();
    }
    if (!ended)
        kvLog(QStringLiteral("A page drawing did not stop when asked and was left behind"));
}

bool JXPageBaseDrawing::leftThreadsBehind() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_leftThreadsBehind;
}

bool JXPageBaseDrawing::sharedDrawingLeftThreadsBehind()
{
    return (s_sharedMade && shared().leftThreadsBehind()) || JXPageImageQueue::sharedLeftThreadsBehind();
}

void JXPageBaseDrawing::threadBody()
{
    for (;;) {
        Entry entry;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // One more than allowed: the thread an action's drawing had.
            if (m_running > allowedThreads()) {
                --m_running;
                m_endedThreads.push_back(std::this_thread::get_id());
                m_ended.notify_all();
                return;
            }
            ++m_idleThreads;
            m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            --m_idleThreads;
            if (m_stopping) {
                --m_running;
                m_ended.notify_all();
                return;
            }
            const auto taken = nextToTake();
            entry = std::move(*taken);
            m_queue.erase(taken);
        }
        serve(std::move(entry));
    }
}

std::deque<JXPageBaseDrawing::Entry>::iterator JXPageBaseDrawing::nextToTake()
{
    // While the user keeps scrolling, pages asked anew keep going before what lies over them:
    // the stamps in view would wait until the scrolling stops. After kPagesBeforeAnOverlay pages
    // taken while such a drawing waited, the newest of them goes next.
    const auto head = m_queue.begin();
    const auto overlay = [](const Entry &each) { return each.ticket->job.draw && !each.ticket->job.first; };
    if (head->ticket->job.first)
        return head;
    if (overlay(*head)) {
        m_pagesAheadOfOverlays = 0;
        return head;
    }
    const auto waiting = std::find_if(m_queue.begin(), m_queue.end(),
                                      [&overlay](const Entry &each) { return overlay(each) && !each.ticket->cancelled; });
    if (waiting == m_queue.end())
        return head;
    if (m_pagesAheadOfOverlays < kPagesBeforeAnOverlay) {
        ++m_pagesAheadOfOverlays;
        return head;
    }
    m_pagesAheadOfOverlays = 0;
    return waiting;
}

void JXPageBaseDrawing::settle(const std::shared_ptr<JXPageBaseTicket> &ticket) const
{
    if (!ticket->settled.exchange(true))
        --*m_outstanding;
}

void JXPageBaseDrawing::serve(Entry entry)
{
    const std::shared_ptr<JXPageBaseTicket> &ticket = entry.ticket;
    if (ticket->cancelled) {
        settle(ticket);
        return;
    }
    const Steady::time_point started = Steady::now();
    ticket->startedAt = started.time_since_epoch().count();
    ticket->state = JXPageBaseTicket::Drawing;
    const Steady::duration budget = m_settings.budget;
    std::atomic<bool> pastBudget{false};
    const auto shouldAbort = [this, &ticket, &pastBudget, started, budget] {
        const bool late = Steady::now() - started > budget;
        const bool stop = m_stopping || ticket->cancelled || late;
        if (stop)
            ticket->aborted = true;
        if (late && !pastBudget.exchange(true))
            ++m_pastBudget;
        return stop;
    };
    QImage picture = ticket->job.draw ? ticket->job.draw(shouldAbort) : m_settings.drawer(ticket->job, shouldAbort);
    int expected = JXPageBaseTicket::Drawing;
    if (!ticket->state.compare_exchange_strong(expected, JXPageBaseTicket::Finished)) {
        // Given up on meanwhile (its page was told): this thread counts again.
        --*m_stuck;
        return;
    }
    if (m_stopping)
        return;
    if (ticket->cancelled) {
        settle(ticket);
        return;
    }
    // Cancelling happens on the main thread: checked there again, the answer never runs for a
    // request cancelled after it was drawn.
    const bool handed = m_settings.runOnMainThread(
        [outstanding = m_outstanding, ticket = entry.ticket, answer = entry.answer, picture = std::move(picture)]() mutable {
            if (ticket->settled.exchange(true))
                return;
            if (!ticket->cancelled)
                (*answer)(std::move(picture));
            --*outstanding;
        });
    if (!handed)
        settle(ticket);
}
