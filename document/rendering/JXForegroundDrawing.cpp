// Drawings an action waits for, made on a page drawing's thread.
#include "JXForegroundDrawing.h"

#include "JXPageBaseDrawing.h"

#include "KVLog.h"
#include "KVUndoManager.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

std::shared_ptr<JXForegroundDrawing::Waiter> &installedWaiter()
{
    static std::shared_ptr<JXForegroundDrawing::Waiter> waiter;
    return waiter;
}

JXPageBaseDrawing *s_drawing = nullptr;
thread_local int t_withoutEvents = 0;
thread_local JXForegroundDrawing::StopWatch *t_stopWatch = nullptr;

// What the drawing thread hands back. The picture and why are written before `done` is set, and
// read only after it was seen set: a wait that ended before (the program quitting) reads neither.
struct Handed {
    std::mutex lock;
    QImage picture;
    QString why;
    std::atomic<bool> done{false};
    std::atomic<bool> askedToStop{false};
};

// The drawing made on the calling thread, under `budget`.
JXForegroundDrawing::Result drawHere(JXPageBaseDrawing::Steady::duration budget, const JXForegroundDrawing::Drawing &drawing)
{
    using Steady = JXPageBaseDrawing::Steady;
    using Outcome = JXForegroundDrawing::Outcome;
    const Steady::time_point started = Steady::now();
    bool stopped = false;
    QString why;
    QImage picture = drawing ? drawing([&] { return stopped = stopped || Steady::now() - started > budget; }, why) : QImage();
    JXForegroundDrawing::Result result;
    result.outcome = stopped ? Outcome::OverBudget : picture.isNull() ? Outcome::Failed : Outcome::Drawn;
    if (result.outcome == Outcome::Drawn)
        result.picture = std::move(picture);
    else
        result.why = why;
    return result;
}

} // namespace

JXForegroundDrawing::WithoutEvents::WithoutEvents() { ++t_withoutEvents; }
JXForegroundDrawing::WithoutEvents::~WithoutEvents() { --t_withoutEvents; }

JXForegroundDrawing::StopWatch::StopWatch() : m_outer(t_stopWatch) { t_stopWatch = this; }
JXForegroundDrawing::StopWatch::~StopWatch() { t_stopWatch = m_outer; }

JXForegroundDrawing::Waiter::~Waiter() = default;

void JXForegroundDrawing::BlockingWaiter::wait(const QString &, const std::function<bool()> &finished,
                                               const std::function<void()> &)
{
    while (!finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void JXForegroundDrawing::setWaiter(std::shared_ptr<Waiter> waiter) { installedWaiter() = std::move(waiter); }

std::shared_ptr<JXForegroundDrawing::Waiter> JXForegroundDrawing::waiter()
{
    std::shared_ptr<Waiter> chosen = t_withoutEvents > 0 ? nullptr : installedWaiter();
    return chosen ? chosen : std::make_shared<BlockingWaiter>();
}

void JXForegroundDrawing::setDrawing(JXPageBaseDrawing *drawing) { s_drawing = drawing; }

QString JXForegroundDrawing::outcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Drawn: return {};
    case Outcome::Failed: return QStringLiteral("could not be drawn");
    case Outcome::Cancelled: return QStringLiteral("was cancelled");
    case Outcome::OverBudget: return QStringLiteral("took longer than a drawing may");
    }
    return {};
}

void JXForegroundDrawing::markWatchesStopped()
{
    for (StopWatch *watch = t_stopWatch; watch; watch = watch->m_outer)
        watch->m_stopped = true;
}

JXForegroundDrawing::Result JXForegroundDrawing::draw(const QString &what, Drawing drawing)
{
    Result result = drawUnwatched(what, std::move(drawing));
    if (result.outcome == Outcome::Cancelled || result.outcome == Outcome::OverBudget)
        markWatchesStopped();
    return result;
}

JXForegroundDrawing::Result JXForegroundDrawing::drawUnwatched(const QString &what, Drawing drawing)
{
    using Steady = JXPageBaseDrawing::Steady;
    JXPageBaseDrawing &threads = s_drawing ? *s_drawing : JXPageBaseDrawing::shared();
    const QCoreApplication *application = QCoreApplication::instance();
    // Already off the main thread (perhaps on one of the drawing's own, which a wait for another
    // could block for good), or quitting, when the drawing's threads may be gone: drawn here.
    if ((application && QThread::currentThread() != application->thread()) || QCoreApplication::closingDown())
        return drawHere(threads.budget(), drawing);
    auto handed = std::make_shared<Handed>();
    JXPageBaseJob job;
    job.first = true;
    job.draw = [handed, drawing](const std::function<bool()> &shouldAbort) {
        const auto ask = [&] {
            const bool stop = shouldAbort();
            if (stop)
                handed->askedToStop = true;
            return stop;
        };
        QString why;
        QImage picture = drawing ? drawing(ask, why) : QImage();
        {
            std::lock_guard<std::mutex> guard(handed->lock);
            handed->picture = std::move(picture);
            handed->why = std::move(why);
        }
        handed->done = true;
        // The picture goes back through `handed`: the page drawing's answer is not waited for.
        return QImage();
    };
    const std::shared_ptr<JXPageBaseTicket> ticket = threads.request(std::move(job), [](QImage) {});
    // The drawing's threads were shut down: at quit the clipboard still asks for its formats.
    if (!ticket)
        return drawHere(threads.budget(), drawing);

    const Steady::duration budget = threads.budget();
    const Steady::time_point asked = Steady::now();
    bool cancelled = false;
    bool gaveUp = false;
    bool dropped = false;
    Steady::time_point cancelledAt;
    const auto finished = [&] {
        if (handed->done)
            return true;
        const int state = ticket->state;
        if (state == JXPageBaseTicket::Queued && ticket->cancelled) {
            // Cancelled before it began: nothing runs to wait for. Not by the user: the
            // drawing's threads were shut down under it.
            dropped = !cancelled;
            return true;
        }
        // Dropped unstarted, or given up on by the page drawing itself.
        if ((state == JXPageBaseTicket::Queued && ticket->settled) || state == JXPageBaseTicket::Stuck) {
            gaveUp = true;
            return true;
        }
        const Steady::time_point now = Steady::now();
        const Steady::time_point started{Steady::duration(ticket->startedAt.load())};
        if ((cancelled && now - cancelledAt > kGrace) || (state == JXPageBaseTicket::Drawing && now - started > budget + kGrace)
            || (state == JXPageBaseTicket::Queued && now - asked > budget)) {
            gaveUp = true;
            return true;
        }
        return false;
    };
    const auto cancel = [&] {
        if (cancelled)
            return;
        cancelled = true;
        cancelledAt = Steady::now();
        JXPageBaseDrawing::cancel(ticket);
    };
    std::shared_ptr<Waiter> waiter = JXForegroundDrawing::waiter();
    {
        // The action that waits is still one undo step, whatever events the wait handles.
        KVUndoManager::EventGroupHold oneStep;
        waiter->wait(what, finished, cancel);
    }
    const bool ended = finished();
    // Whatever came of it, a drawing still running stops at its next abort question.
    JXPageBaseDrawing::cancel(ticket);
    if (dropped && !handed->done)
        return drawHere(budget, drawing);

    Result result;
    if (cancelled || !ended)
        result.outcome = Outcome::Cancelled;
    else if (!handed->done)
        result.outcome = gaveUp ? Outcome::OverBudget : Outcome::Failed;
    else if (handed->askedToStop)
        result.outcome = Outcome::OverBudget;
    else {
        std::lock_guard<std::mutex> guard(handed->lock);
        result.picture = std::move(handed->picture);
        result.outcome = result.picture.isNull() ? Outcome::Failed : Outcome::Drawn;
        if (!result.drawn())
            result.why = handed->why;
    }
    return result;
}
