#pragma once
// The small page images of the thumbnails, drawn in the background: one queue of requests shared
// by every document, and one or two drawing threads that work it off while the user is not busy.
//
// A request names a page, the view that wants its small image and that view's thumbnail
// generation at the time of asking. New requests go to the head, in the order given, ahead of
// older ones: the pages in view now come first. A view withdraws its requests when its visible
// area or its document changes and when it goes away.
//
// Each request goes through three steps:
// 1. on the main thread (JXFolivoPage::smallImageJob): the page still wants an image, the view's
//    window is visible and the request's generation is the view's current one; what the drawing
//    thread needs of the page (its bytes, number, turn and size) is copied out;
// 2. on a thread of the queue's own page drawing (JXPageBaseDrawing, with its budget and abort
//    question): the base page is drawn from those bytes through a pooled imager, at the width
//    the request names; the queue's thread waits for it;
// 3. on the main thread (JXFolivoPage::finishSmallImage): the same checks again, the imprints
//    drawn over the base, the image kept and "paveAvailable" posted with the document as sender
//    and {"page": the page}.
// A request that fails a check is dropped without a word; a base the imager cannot draw, or
// whose drawing ran past the budget, is told to the page (JXFolivoPage::noteSmallImageFailed),
// so the view shows it as such and asks no more. A drawing stuck where poppler never asks its
// abort question is given up on the same way, budget plus a grace after it began, and its thread
// replaced: the other pages' images keep coming. Nothing is drawn within kUserQuiet of the
// user's last interaction (lastInteractionTime): a thread waits until then before it takes a
// request, so a request queued meanwhile is still first in line.
//
// Threads: every public member may be called from any thread; the queue's lock is held only to
// change the queue and the thread count, never while drawing or waiting. Pages and views are
// held weakly: a page or view gone by the time its request is served is skipped. The queue's
// threads exist only while there is work: the first request starts them (two when
// parallelDrawing, else one; none more while any runs), an empty queue ends them. Each serves
// one request at a time; the page drawing has as many threads, more in place of stuck ones.
// Step 2's deadline runs on the main thread's event loop, as the view's page drawing's does.
// Quitting: shutdown() (run by the destructor, and for the shared queue when the application
// object goes) empties the queue, asks a base page being drawn to stop, and joins the threads
// (the page drawing's with them).
// It never waits for a thread that waits for the main thread: such a thread gives up its wait
// when the queue shuts down, and the main-thread step it handed over then does nothing. A
// drawing that does not stop within a few seconds (stuck where poppler never asks it) is left
// behind, detached, which only the shared queue, never destroyed, can afford.
// Steps reach the main thread through the application's event loop (a list of our own, under
// our own lock, that the loop is told to run). Without an application object there is no main
// thread to hand to: requests are dropped.
#include "JXFolivoPage.h"

#include <QImage>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class JXFolivoPage;
class JXPageBaseDrawing;
struct JXPageBaseTicket;

// The view that wants small page images (the thumbnail view), as the queue sees it. Main thread
// only.
class JXPageImageClient {
public:
    virtual ~JXPageImageClient() = default;
    // Whether the view is in a window that is shown (a drawer's window counts as shown).
    virtual bool windowIsVisible() const = 0;
    // Renewed whenever the view's thumbnails are: a request of an older generation is stale.
    virtual int thumbGeneration() const = 0;
};

class JXPageImageQueue {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Has a function run on the main thread, later; false when it cannot.
    using MainThreadRunner = std::function<bool(std::function<void()>)>;

    static constexpr std::chrono::milliseconds kUserQuiet{200};
    static constexpr int kSmallImageWidth = 150;

    struct Settings {
        bool parallelDrawing = false;
        // Defaults: the steady clock, lastInteractionTime(), a queued call to the application
        // object.
        Clock now;
        Clock lastInteraction;
        MainThreadRunner runOnMainThread;
        // Draws a job's base on the drawing thread; default JXFolivoPage::drawSmallImageBase.
        // A null image counts as a page that cannot be drawn.
        std::function<QImage(const JXFolivoPage::SmallImageJob &, const std::function<bool()> &)> drawBase;
        // How long one base may draw; zero or less: the view's page drawing's
        // (JXPageBaseDrawing::sharedBudget()).
        std::chrono::steady_clock::duration budget{};
    };

    // The "parallelDrawing" rule: absent, two threads when there is more than one processor;
    // present, two only when its text, lowercased, is "true".
    static bool parallelDrawingFrom(const QVariant &stored, int processors);
    // How long a drawing thread must still wait at `now`; zero once kUserQuiet has passed.
    static std::chrono::steady_clock::duration holdBack(std::chrono::steady_clock::time_point now,
                                                         std::chrono::steady_clock::time_point lastInteraction);

    // Hands steps to the application's thread through the list described above; the view's
    // background page drawing uses the same hand-off.
    static MainThreadRunner applicationRunner();

    // The queue the pages use, "parallelDrawing" read from the user defaults once, when it is
    // first used.
    static JXPageImageQueue &shared();

    explicit JXPageImageQueue(Settings settings);
    ~JXPageImageQueue();
    JXPageImageQueue(const JXPageImageQueue &) = delete;
    JXPageImageQueue &operator=(const JXPageImageQueue &) = delete;

    // One request per page, at the head in the order given; starts drawing threads when none
    // runs.
    void computeCachedPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                            const std::shared_ptr<JXPageImageClient> &view, int generation);
    // The same with each page's image `widths[i]` pixels wide (kSmallImageWidth where the list
    // is short).
    void computeCachedPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                            const std::shared_ptr<JXPageImageClient> &view, int generation, const std::vector<int> &widths);
    // Drops every queued request of the view (one already taken is checked on the main thread).
    void removeComputeCachedPagesIn(const JXPageImageClient *view);
    // Has waiting threads look at the clock again (for an injected clock that was moved).
    void wake();
    // Whether a request is queued or being served (its base drawing, or a step on the main
    // thread, not yet ended).
    bool busy() const;
    // The same of the shared queue; false when it was never made (and does not make it).
    static bool sharedBusy();
    // Empties the queue and joins the threads; later requests are dropped.
    void shutdown();
    // Whether a shutdown gave up on a thread still drawing.
    bool leftThreadsBehind() const;
    // The same of the shared queue; false when it was never made (and does not make it).
    static bool sharedLeftThreadsBehind();

    bool parallelDrawing() const { return m_settings.parallelDrawing; }
    // The queued pages, head first (gone pages left out).
    std::vector<std::shared_ptr<JXFolivoPage>> queuedPages() const;
    size_t queuedCount() const;
    int cachingThreads() const;
    // Threads started since the queue was made.
    int threadsStarted() const;

private:
    struct Request {
        std::weak_ptr<JXFolivoPage> page;
        std::weak_ptr<JXPageImageClient> view;
        const JXPageImageClient *viewKey = nullptr;
        int generation = 0;
        int width = kSmallImageWidth;
    };
    struct Handoff;

    void threadBody();
    // Waits, without the queue's lock, until the user has been quiet for kUserQuiet; false when
    // the queue shuts down meanwhile.
    bool waitForUser();
    // Main thread: hands the job's base to the page drawing, whose answer runs step 3 and then
    // marks `answered` done. Nullptr when the drawing has shut down.
    std::shared_ptr<JXPageBaseTicket> askForBase(const Request &request, JXFolivoPage::SmallImageJob job,
                                                 const std::shared_ptr<Handoff> &answered);
    // Runs `step` on the main thread and waits until it has run; false when the queue shut down
    // first (the step then does nothing when it runs).
    bool onMainThreadAndWait(std::function<void()> step);
    void serve(const Request &request);

    Settings m_settings;
    mutable std::mutex m_lock;  // the queue, the thread count and the thread list
    std::vector<Request> m_queue;
    int m_cachingThreads = 0;
    int m_threadsStarted = 0;
    std::vector<std::thread> m_threads;
    std::vector<std::thread::id> m_finished;
    int m_serving = 0;               // requests taken off the queue and not yet served
    std::condition_variable m_ended; // a thread ended (with m_lock)
    // Step 2's threads, budget and deadline; shut down with the queue.
    std::unique_ptr<JXPageBaseDrawing> m_drawing;
    bool m_leftThreadsBehind = false;
    static std::atomic<bool> s_sharedMade;
    // Waits (for the user, for the main thread) sleep on this, never on m_lock.
    std::mutex m_signalLock;
    std::condition_variable m_signal;
    std::atomic<bool> m_stopping{false};
};
