// Drawings an action waits for, made on a page drawing's thread.
#include "JXForegroundDrawing.h"

#include "JXPageBaseDrawing.h"

#include "KVLog.h"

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

// What the drawing thread hands back. The picture is written before `done` is set, and read
// only after it was seen set.
struct Handed {
    std::mutex lock;
    QImage picture;
    std::atomic<bool> done{false};
    std::atomic<bool> askedToStop{false};
};

} // namespace

JXForegroundDrawing::Waiter::~Waiter() = default;

void JXForegroundDrawing::BlockingWaiter::wait(const QString &, const std::function<bool()> &finished,
                                               const std::function<void()> &)
{
    while (!finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void JXForegroundDrawing::setWaiter(std::shared_ptr<Waiter> waiter) { installedWaiter() = std::move(waiter); }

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

JXForegroundDrawing::Result JXForegroundDrawing::draw(const QString &what, Drawing drawing)
{
    using Steady = JXPageBaseDrawing::Steady;
    JXPageBaseDrawing &threads = s_drawing ? *s_drawing : JXPageBaseDrawing::shared();
    const QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        // Already off the main thread (perhaps on one of the drawing's own, which a wait for
        // another could block for good): drawn here, under the same budget, with no waiter.
        const Steady::time_point started = Steady::now();
        const Steady::duration budget = threads.budget();
        bool stopped = false;
        QImage picture = drawing ? drawing([&] { return stopped = stopped || Steady::now() - started > budget; }) : QImage();
        Result result;
        result.outcome = stopped ? Outcome::OverBudget : picture.isNull() ? Outcome::Failed : Outcome::Drawn;
        if (result.outcome == Outcome::Drawn)
            result.picture = std::move(picture);
        return result;
    }
    auto handed = std::make_shared<Handed>();
    JXPageBaseJob job;
    job.draw = [handed, drawing = std::move(drawing)](const std::function<bool()> &shouldAbort) {
        const auto ask = [&] {
            const bool stop = shouldAbort();
            if (stop)
                handed->askedToStop = true;
            return stop;
        };
        QImage picture = drawing ? drawing(ask) : QImage();
        {
            std::lock_guard<std::mutex> guard(handed->lock);
            handed->picture = std::move(picture);
        }
        handed->done = true;
        // The picture goes back through `handed`: the page drawing's answer is not waited for.
        return QImage();
    };
    const std::shared_ptr<JXPageBaseTicket> ticket = threads.request(std::move(job), [](QImage) {});
    if (!ticket) {
        kvLog(QStringLiteral("A drawing was asked for while the drawing threads were ending"));
        return {};
    }

    const Steady::duration budget = threads.budget();
    const Steady::time_point asked = Steady::now();
    bool cancelled = false;
    bool gaveUp = false;
    Steady::time_point cancelledAt;
    const auto finished = [&] {
        if (handed->done)
            return true;
        const int state = ticket->state;
        // Dropped unstarted (the drawing ended), or given up on by the page drawing itself.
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
    std::shared_ptr<Waiter> waiter = installedWaiter();
    if (!waiter)
        waiter = std::make_shared<BlockingWaiter>();
    waiter->wait(what, finished, cancel);
    // Whatever came of it, a drawing still running stops at its next abort question.
    JXPageBaseDrawing::cancel(ticket);

    Result result;
    if (cancelled)
        result.outcome = Outcome::Cancelled;
    else if (!handed->done)
        result.outcome = gaveUp ? Outcome::OverBudget : Outcome::Failed;
    else if (handed->askedToStop)
        result.outcome = Outcome::OverBudget;
    else {
        std::lock_guard<std::mutex> guard(handed->lock);
        result.picture = std::move(handed->picture);
        result.outcome = result.picture.isNull() ? Outcome::Failed : Outcome::Drawn;
    }
    return result;
}
