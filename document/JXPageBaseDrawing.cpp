// The document view's base pages drawn on background threads, with cancelling and a budget.
#include "JXPageBaseDrawing.h"

#include "JXPDFImager.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>

// The drawer used when the settings bring none; it runs on a drawing thread. A null image means an
// unusable job or a stopped drawing, which is different from the transparent picture given for
// data that does not load.
QImage JXPageBaseDrawing::drawPoppler(const JXPageBaseJob &job, const std::function<bool()> &shouldAbort)
{
    if (job.pixels.isEmpty() || !(job.pixelScale > 0))
        return {};
    QImage image(job.pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    std::shared_ptr<JXPDFImager> imager = JXPDFImagerPool::shared()->pooledImagerForData(job.data);
    // Bytes poppler cannot load draw as an empty page, as they do when drawn at once.
    if (!imager)
        return image;
    imager->setShouldAbort(shouldAbort);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(0, job.pixels.height());
        // Flips the y axis, as PDF pages run upwards: with 1000 pixels of height and a scale of 2,
        // page y 0 lands on pixel row 1000 and y 500 on row 0.
        painter.scale(job.pixelScale, -job.pixelScale);
        // The turn is passed in the opposite sense: 90 becomes 270, and the remainder keeps 0 at 0
        // instead of 360.
        imager->drawPage(job.pageIndex, (360 - job.rotation) % 360, true, painter);
    }
    // Read before the imager returns to the pool, where another request may take it and change its
    // state.
    const bool aborted = imager->drawingWasAborted();
    // The question holds this request's state: the pooled imager must not keep it.
    imager->setShouldAbort({});
    imager->returnToPool();
    return aborted ? QImage() : image;
}

JXPageBaseDrawing &JXPageBaseDrawing::shared()
{
    // The object is never deleted, so no static destructor runs while threads still draw; the post
    // routine ends the threads when the application object goes.
    static JXPageBaseDrawing *drawing = [] {
        auto *made = new JXPageBaseDrawing(Settings{});
        qAddPostRoutine([] { JXPageBaseDrawing::shared().shutdown(); });
        return made;
    }();
    return *drawing;
}

JXPageBaseDrawing::JXPageBaseDrawing(Settings settings) : m_settings(std::move(settings))
{
    if (!m_settings.drawer)
        m_settings.drawer = drawPoppler;
    if (!m_settings.runOnMainThread)
        m_settings.runOnMainThread = JXPageImageQueue::applicationRunner();
    // With no thread allowed, a request would stay queued for good.
    m_settings.threads = std::max(1, m_settings.threads);
}

JXPageBaseDrawing::~JXPageBaseDrawing() { shutdown(); }

// Returns null once shutdown has begun; the answer then never runs. Otherwise the ticket is what
// the caller cancels with.
std::shared_ptr<JXPageBaseTicket> JXPageBaseDrawing::request(JXPageBaseJob job, Answer answer)
{
    if (m_stopping)
        return nullptr;
    auto ticket = std::make_shared<JXPageBaseTicket>();
    ticket->job = std::move(job);
    // Counted before it is queued, or a thread could finish the request and count it down first.
    ++*m_outstanding;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The newest first: what the user looks at now.
        m_queue.push_front(Entry{ticket, std::move(answer)});
        // Threads start on demand. With a limit of 2, a request made while the only thread draws
        // starts the second; a further one waits in the queue.
        if (m_idleThreads == 0 && int(m_threads.size()) < m_settings.threads)
            m_threads.emplace_back([this] { threadBody(); });
    }
    m_work.notify_one();
    return ticket;
}

// Only sets the flag. A queued request is dropped when a thread takes it, a running one stops at
// its next abort question, and a finished one loses its answer on the main thread. The request
// counts as outstanding until then.
void JXPageBaseDrawing::cancel(const std::shared_ptr<JXPageBaseTicket> &ticket)
{
    if (ticket)
        ticket->cancelled = true;
}

int JXPageBaseDrawing::outstanding() const { return *m_outstanding; }

bool JXPageBaseDrawing::waitUntilDrawn(std::chrono::milliseconds limit)
{
    const Steady::time_point end = Steady::now() + limit;
    for (;;) {
        // Answers arrive as events, and repaints they cause may ask for more.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        // Zero is tested again after another round of events, since a repaint among them may have
        // made new requests.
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
        // The threads are moved out under the lock but joined without it, because each needs the
        // lock to wake and see m_stopping.
        threads = std::move(m_threads);
        m_threads.clear();
    }
    m_work.notify_all();
    for (std::thread &thread : threads)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
}

void JXPageBaseDrawing::threadBody()
{
    for (;;) {
        Entry entry;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Counted as idle only while waiting, under the same lock request() holds when it
            // decides whether to start a thread.
            ++m_idleThreads;
            m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            --m_idleThreads;
            if (m_stopping)
                return;
            entry = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Served without the lock, so other threads and new requests go on during a long drawing.
        serve(std::move(entry));
    }
}

void JXPageBaseDrawing::serve(Entry entry)
{
    const std::shared_ptr<JXPageBaseTicket> &ticket = entry.ticket;
    if (ticket->cancelled) {
        --*m_outstanding;
        return;
    }
    const Steady::time_point started = Steady::now();
    const Steady::duration budget = m_settings.budget;
    // Refers to this call's ticket and must not be kept after the drawer returns. A drawing past
    // its budget but not cancelled is still answered, with whatever the drawer gives, a null image
    // from drawPoppler.
    const auto shouldAbort = [this, &ticket, started, budget] {
        const bool stop = m_stopping || ticket->cancelled || Steady::now() - started > budget;
        if (stop)
            ticket->aborted = true;
        return stop;
    };
    QImage picture = m_settings.drawer(ticket->job, shouldAbort);
    if (m_stopping)
        return;
    if (ticket->cancelled) {
        --*m_outstanding;
        return;
    }
    // Cancelling happens on the main thread: checked there again, the answer never runs for a
    // request cancelled after it was drawn.
    const bool handed = m_settings.runOnMainThread(
        [outstanding = m_outstanding, ticket = entry.ticket, answer = std::move(entry.answer),
         picture = std::move(picture)]() mutable {
            if (!ticket->cancelled)
                answer(std::move(picture));
            // Counted down after the answer, so a request the answer makes is counted before this
            // one leaves. The counter is shared with this closure, which may run after the drawing
            // object is gone.
            --*outstanding;
        });
    // The closure will not run when it was not taken, so the count comes down here.
    if (!handed)
        --*m_outstanding;
}
