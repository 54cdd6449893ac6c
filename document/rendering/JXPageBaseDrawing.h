#pragma once
// The document view's base pages, drawn on background threads so that a slow or endless page
// never holds up the window.
//
// A page that has no picture at the scale it is shown at asks for one (request) and shows its
// frame with a small busy mark meanwhile. The newest request is served first, pages' own
// pictures before drawings of their own (job.draw: what lies over the pages), though while such
// drawings wait the newest goes after every kPagesBeforeAnOverlay pages; a request the
// page no longer wants (it scrolled away, the zoom changed, the page changed) is cancelled and
// its drawing stops at poppler's next abort question. A drawing still running when its budget
// (kDefaultBudget) has passed stops the same way, and the page is told it could not be drawn.
// The answer reaches the page on the main thread, through the same hand-off the thumbnails'
// queue uses (JXPageImageQueue::applicationRunner); a cancelled request is never answered.
// The thumbnails' queue is not reused as a whole: it waits for the user to be idle before it
// draws, and the view's pages must come at once. It draws through an object of this class of its
// own instead, for the same budget and abort.
//
// A drawing that does not answer its abort question (stuck where poppler never asks it, such
// as its reading of the form fields) is given up on on the main thread kDeadlineGrace past its
// budget, counted from when its drawing started: its page is told, and a new thread takes the
// stuck one's place.
//
// Threads: request, cancel, outstanding and waitUntilDrawn are for the main thread; drawers run
// on up to Settings::threads threads of this object's own (more in place of stuck ones),
// started when first needed and ended by shutdown() (run by the destructor, and for the shared
// object when the application object goes). Shutdown asks every drawing to stop and waits a few
// seconds; threads still drawing then are left behind (detached), which only the shared object,
// never destroyed, can afford: a drawer given to any other must answer its abort question.
// Bad input: a drawer that cannot draw answers a null image, which the page shows as not drawn.
#include "JXPageImageQueue.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class JXPDFImagerPool;

// What a background thread needs to draw a page's base, copied out on the main thread so that
// the thread never reads the page.
struct JXPageBaseJob {
    QByteArray data; // the engine document's current bytes
    int pageIndex = 0;
    int rotation = 0;      // the engine page's, 0, 90, 180 or 270
    QSize pixels;          // the picture's size
    double pixelScale = 0; // pixels per point
    // The part of the page to draw, in page points (the page as shown, y up from its lower-left
    // corner); empty for the whole page. A page too large to keep whole at a high zoom has only
    // the part in view drawn.
    QRectF region;
    // A drawing of its own in place of the drawer's (an imprint's appearance, say): called on
    // the drawing thread with the abort question; everything it reads it holds (copies).
    std::function<QImage(const std::function<bool()> &shouldAbort)> draw;
    // Waited for by an action the user started: it goes before every request without it, those
    // asked later included, so that pages asked for while it waits cannot hold it up.
    bool first = false;
};

// One request. `cancelled` is written by the main thread and read by the drawing thread.
struct JXPageBaseTicket {
    JXPageBaseJob job;
    std::atomic<bool> cancelled{false};
    // Set (on the drawing thread) once a drawing was asked to stop.
    std::atomic<bool> aborted{false};
    // Answered or dropped: the request no longer counts as outstanding.
    std::atomic<bool> settled{false};
    // Queued, then drawing, then either finished or given up on past its budget while its
    // drawing still ran (stuck). The drawing thread and the deadline each move it on only from
    // Drawing, so exactly one of them decides.
    enum State { Queued, Drawing, Finished, Stuck };
    std::atomic<int> state{Queued};
    // When drawing began (steady clock, nanoseconds since its epoch).
    std::atomic<std::int64_t> startedAt{0};
};

class JXPageBaseDrawing {
public:
    using Steady = std::chrono::steady_clock;
    // Draws `job` onto a transparent picture of job.pixels, asking `shouldAbort` as it goes; a
    // null image when it cannot draw or was stopped.
    using Drawer = std::function<QImage(const JXPageBaseJob &job, const std::function<bool()> &shouldAbort)>;
    // Main thread: the picture (null: not drawn).
    using Answer = std::function<void(QImage picture)>;

    static constexpr std::chrono::seconds kDefaultBudget{20};
    // How many pages are taken in a row while drawings of what lies over them wait: pages asked
    // anew at every step of a scroll would otherwise keep the stamps in view waiting.
    static constexpr int kPagesBeforeAnOverlay = 3;

    struct Settings {
        Drawer drawer; // default: drawPoppler
        Steady::duration budget = kDefaultBudget;
        int threads = 3;                                    // one stuck page leaves the others drawing
        JXPageImageQueue::MainThreadRunner runOnMainThread; // default: the application's
    };

    // The page drawn through a pooled imager, the way the view's cache has it: the page as
    // shown, y up from its lower-left corner, turned by job.rotation. From the shared pool
    // unless another is given. Bytes that do not load draw as an empty page; bytes the pool
    // refuses (their reading never ended) are not drawn (a null image).
    static QImage drawPoppler(const JXPageBaseJob &job, const std::function<bool()> &shouldAbort);
    static QImage drawPoppler(const JXPageBaseJob &job, const std::function<bool()> &shouldAbort, JXPDFImagerPool &pool);

    static JXPageBaseDrawing &shared();
    // The shared drawing's budget (kDefaultBudget unless set; zero or less is ignored), which
    // the shared imager pool takes as its opening budget too. Only before shared() is first
    // called: the drawing keeps the budget it was made with.
    static void setSharedBudget(Steady::duration budget);
    // The budget the shared drawing has or will have; the thumbnails' drawing takes it too.
    static Steady::duration sharedBudget();

    explicit JXPageBaseDrawing(Settings settings);
    ~JXPageBaseDrawing();
    JXPageBaseDrawing(const JXPageBaseDrawing &) = delete;
    JXPageBaseDrawing &operator=(const JXPageBaseDrawing &) = delete;

    // Queues the job ahead of every waiting one of its kind: an action's drawing (`first`)
    // before pages, pages before drawings of what lies over them (a job with a drawing of its
    // own), the newest first within each; `answer` runs on the main thread when the
    // drawing ends uncancelled. Nullptr after shutdown.
    std::shared_ptr<JXPageBaseTicket> request(JXPageBaseJob job, Answer answer);
    // Stops the ticket's drawing, or drops it unstarted; its answer never runs.
    static void cancel(const std::shared_ptr<JXPageBaseTicket> &ticket);
    // Requests neither answered nor cancelled yet.
    int outstanding() const;
    // Threads started and not yet ended, stuck ones and the one an action's drawing had among
    // them; for tests that check a thread was let go.
    int runningThreads() const;
    // Drawings whose abort question stopped them because their budget had passed; for tests
    // that count how often something was waited for to the end of a budget.
    int drawingsPastBudget() const { return m_pastBudget.load(); }
    // Runs the main thread's events until no request is outstanding (pages asking anew as they
    // repaint included) or `limit` passes; answers whether it got there.
    bool waitUntilDrawn(std::chrono::milliseconds limit);
    void shutdown();
    // Whether a shutdown gave up on a thread still drawing.
    bool leftThreadsBehind() const;
    // Whether the shared drawing of pages or of small page images (both shut down when the
    // application object goes) left a thread behind. Such a thread may be inside poppler, whose
    // static objects an ordinary exit destroys under it: the program then ends without running
    // static destructors (std::_Exit), its settings written first. Never creates either.
    static bool sharedDrawingLeftThreadsBehind();

    Steady::duration budget() const { return m_settings.budget; }

private:
    struct Entry {
        std::shared_ptr<JXPageBaseTicket> ticket;
        std::shared_ptr<Answer> answer;
    };
    void threadBody();
    void serve(Entry entry);
    void startThreadIfWanted();
    // With m_lock.
    int allowedThreads() const;
    void armDeadline(const std::shared_ptr<JXPageBaseTicket> &ticket, const std::shared_ptr<Answer> &answer,
                     Steady::duration after);
    void settle(const std::shared_ptr<JXPageBaseTicket> &ticket) const;
    // With m_lock and a queue not empty: the entry a free thread takes.
    std::deque<Entry>::iterator nextToTake();

    Settings m_settings;
    mutable std::mutex m_lock;
    std::condition_variable m_work;
    std::deque<Entry> m_queue;
    std::vector<std::thread> m_threads;
    // Threads that ended before shutdown (more ran than allowed), joined when the next starts.
    std::vector<std::thread::id> m_endedThreads;
    std::condition_variable m_ended;
    int m_idleThreads = 0;
    int m_pagesAheadOfOverlays = 0; // with m_lock
    int m_running = 0; // threads started and not yet ended
    // Threads held by drawings given up on: replaced by new ones.
    std::shared_ptr<std::atomic<int>> m_stuck = std::make_shared<std::atomic<int>>(0);
    // Shared with the answers handed to the main thread, which may run after this object went.
    std::shared_ptr<std::atomic<int>> m_outstanding = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_pastBudget{0};
    bool m_leftThreadsBehind = false; // with m_lock
    static std::atomic<bool> s_sharedMade;
    // Gone with this object: what the main thread's deadline timers look at first.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
