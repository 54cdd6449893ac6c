#pragma once
// Drawings an action the user started waits for: the pixels of a copy, a scanned page made
// smaller, an image's bitmap for an edit. poppler may take long over a page or never finish it,
// so such a drawing never runs on the main thread: it runs on a thread of a page drawing
// (JXPageBaseDrawing, whose budget and abort question it shares) while the main thread waits
// through the installed waiter, which may keep answering events and let the user cancel.
//
// Outcomes: Drawn, with the picture; Failed, when the drawing answered no picture; Cancelled,
// when the user stopped it (a picture that arrived anyway is dropped: the user said no);
// OverBudget, when it ran past the page drawing's budget: stopped at poppler's abort question,
// given up on kGrace past the budget when it does not answer it (its thread is left to the page
// drawing, which replaces it), or still waiting for a thread a whole budget after it was asked
// for. Only Drawn carries a picture; no other outcome is ever reported as drawn.
//
// Re-entrancy: a waiter that processes events lets the document, its pages, the selection and
// the clipboard change or go meanwhile. A drawing holds copies of everything it reads; the
// caller holds what it touches after draw() returns, or checks it is still there.
//
// Threads: setWaiter and setDrawing are for the main thread. draw() on the main thread (or the
// only thread of a program without an application object) runs the drawing on one of the
// drawing's threads, where it must read nothing the main thread may change; on any other thread
// it draws there and then, under the same budget, without a waiter.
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
        bool drawn() const { return outcome == Outcome::Drawn; }
    };
    // Draws on a drawing thread, asking `shouldAbort` as it goes (JXPDFImager::setShouldAbort);
    // a null image when it cannot draw or was stopped.
    using Drawing = std::function<QImage(const std::function<bool()> &shouldAbort)>;

    // How the main thread waits for a drawing.
    class Waiter {
    public:
        virtual ~Waiter();
        // Returns once `finished()` answers true, asking it every few milliseconds. `cancel`
        // stops the drawing at the user's word (at most once); the wait goes on until finished,
        // which then comes within kGrace. `what` says what is being waited for, for the user.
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
    // The threads and budget drawings use; nullptr (the default): JXPageBaseDrawing::shared().
    // The drawing must outlive every draw() using it.
    static void setDrawing(JXPageBaseDrawing *drawing);

    // Runs `drawing` on a drawing thread and waits for it through the installed waiter.
    static Result draw(const QString &what, Drawing drawing);
    // Why a drawing gave no picture, for a log line ("was cancelled", ...); empty for Drawn.
    static QString outcomeText(Outcome outcome);
};
