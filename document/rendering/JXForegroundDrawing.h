#pragma once
// Drawings an action the user started waits for: the pixels of a copy, a scanned page made
// smaller, an image's bitmap for an edit. poppler may take long over a page or never finish it,
// so such a drawing never runs on the main thread: it runs on a thread of a page drawing
// (JXPageBaseDrawing, whose budget and abort question it shares) while the main thread waits
// through the installed waiter, which may keep answering events and let the user cancel.
//
// Outcomes: Drawn, with the picture; Failed, when the drawing answered no picture; Cancelled,
// when the user stopped it (a picture that arrived anyway is dropped: the user said no) or the
// program's quitting ended the wait before the drawing did;
// OverBudget, when it ran past the page drawing's budget: stopped at poppler's abort question,
// given up on kGrace past the budget when it does not answer it (its thread is left to the page
// drawing, which replaces it), or still waiting for a thread a whole budget after it was asked
// for. Only Drawn carries a picture; no other outcome is ever reported as drawn. Such a drawing
// goes before every page drawing waiting for a thread (the view's paints during the wait do not
// overtake it), and one cancelled before it began ends the wait at once.
//
// Re-entrancy: a waiter that processes events lets the document, its pages, the selection and
// the clipboard change or go meanwhile. A drawing holds copies of everything it reads; the
// caller holds what it touches after draw() returns, or checks it is still there.
//
// A wait never handles events inside a paint, nor inside an answer Qt waits for (a clipboard
// format another program asks for): an event loop there could free what the caller stands on,
// or what Qt reads after the answer. Such callers hold a WithoutEvents while they may draw, and
// the drawing is then waited for blocking, bounded by the same budget, with no progress.
//
// Threads: setWaiter and setDrawing are for the main thread. draw() on the main thread (or the
// only thread of a program without an application object) runs the drawing on one of the
// drawing's threads, where it must read nothing the main thread may change; on any other thread,
// while the application object goes, or once the drawing's threads were shut down (the
// clipboard hands its formats on after that at quit) it draws there and then, under the same
// budget, without a waiter.
#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class JXPageBaseDrawing;

class JXForegroundDrawing {
public:
    enum class Outcome { Drawn, Failed, Cancelled, OverBudget };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QImage picture; // null unless Drawn
        QString why;    // what the drawing said of a picture it could not make; only once it ended
        bool drawn() const { return outcome == Outcome::Drawn; }
    };
    // Draws on a drawing thread, asking `shouldAbort` as it goes (JXPDFImager::setShouldAbort);
    // a null image when it cannot draw or was stopped, saying why in `why` when it knows.
    using Drawing = std::function<QImage(const std::function<bool()> &shouldAbort, QString &why)>;

    // While one lives on this thread, draw() handles no events and shows nothing while it waits.
    class WithoutEvents {
    public:
        WithoutEvents();
        ~WithoutEvents();
        WithoutEvents(const WithoutEvents &) = delete;
        WithoutEvents &operator=(const WithoutEvents &) = delete;
    };

    // Whether a drawing made on this thread while it lives was cancelled or ran past its budget.
    // An action that draws through layers answering only "no picture" learns from it not to
    // try another way: the user said no, or the page does not draw in time.
    class StopWatch {
    public:
        StopWatch();
        ~StopWatch();
        StopWatch(const StopWatch &) = delete;
        StopWatch &operator=(const StopWatch &) = delete;
        bool stopped() const { return m_stopped; }

    private:
        friend class JXForegroundDrawing;
        StopWatch *m_outer;
        bool m_stopped = false;
    };

    // How the main thread waits for a drawing.
    class Waiter {
    public:
        virtual ~Waiter();
        // Returns once `finished()` answers true, asking it every few milliseconds. `cancel`
        // stops the drawing at the user's word (at most once); the wait goes on until finished,
        // which then comes within kGrace. `what` says what is being waited for, for the user.
        // A wait that returns earlier (the program is quitting) counts as cancelled.
        virtual void wait(const QString &what, const std::function<bool()> &finished, const std::function<void()> &cancel) = 0;
    };
    // Waits without processing events and offers no cancel: what a program without a window
    // (tests, tools) uses, and the default.
    class BlockingWaiter : public Waiter {
    public:
        void wait(const QString &what, const std::function<bool()> &finished, const std::function<void()> &cancel) override;
    };

    // How long past its budget, or past the user's cancel, a drawing that does not answer its
    // abort question is waited for.
    static constexpr std::chrono::seconds kGrace{2};

    // nullptr: the blocking waiter.
    static void setWaiter(std::shared_ptr<Waiter> waiter);
    // The waiter a wait on the main thread goes through now: the installed one, or the blocking
    // one while none is installed or a WithoutEvents lives on this thread. Other work the user
    // waits for (an exchange with a web service) waits through it too.
    static std::shared_ptr<Waiter> waiter();
    // The threads and budget drawings use; nullptr (the default): JXPageBaseDrawing::shared().
    // The drawing must outlive every draw() using it.
    static void setDrawing(JXPageBaseDrawing *drawing);

    // Runs `drawing` on a drawing thread and waits for it through the installed waiter.
    static Result draw(const QString &what, Drawing drawing);
    // Why a drawing gave no picture, for a log line ("was cancelled", ...); empty for Drawn.
    static QString outcomeText(Outcome outcome);
    // A drawing not made again because the same one ran past its budget before: the watches
    // living on this thread count it as stopped again.
    static void markWatchesStopped();

private:
    static Result drawUnwatched(const QString &what, Drawing drawing);
};
