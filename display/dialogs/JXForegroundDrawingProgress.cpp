// The windows' wait for a drawing, with a progress dialog that offers to cancel it.
#include "JXForegroundDrawingProgress.h"

#include "KVLocalizedStrings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {
// How often the wait looks whether the drawing ended.
constexpr int kPollMs = 5;
} // namespace

JXForegroundDrawingProgress::JXForegroundDrawingProgress(std::chrono::milliseconds showAfter) : m_showAfter(showAfter) { }

void JXForegroundDrawingProgress::wait(const QString &what, const std::function<bool()> &finished,
                                       const std::function<void()> &cancel)
{
    if (finished())
        return;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    bool showing = false;
    // Whether this wait ended the loop: one ended by the program quitting (which ends every
    // loop) is not run again, and the drawing counts as cancelled.
    bool ours = false;
    // Set while the dialog is up: its going (with its window) ends that part of the wait.
    QPointer<QProgressDialog> watched;
    bool watching = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished() || (!showing && waited.elapsed() >= m_showAfter.count()) || (watching && !watched)) {
            ours = true;
            loop.quit();
        }
    });
    const auto run = [&](QEventLoop::ProcessEventsFlags flags) {
        ours = false;
        loop.exec(flags);
        return ours && !finished();
    };
    poll.start(kPollMs);
    if (!run(QEventLoop::ExcludeUserInputEvents))
        return;

    // Application-modal: no other window takes input while the action waits. Freed here unless
    // its window went first and took it along.
    QPointer<QProgressDialog> dialog = new QProgressDialog(KVLocalizedString(what), KVLocalizedString(QStringLiteral("Cancel")),
                                                           0, 0, QApplication::activeWindow());
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    bool cancelled = false;
    QObject::connect(dialog.data(), &QProgressDialog::canceled, &loop, [&] {
        if (cancelled)
            return;
        cancelled = true;
        cancel();
        ours = true;
        loop.quit();
    });
    QPointer<QProgressDialog> outer = m_dialog;
    m_dialog = dialog;
    showing = true;
    watched = dialog;
    watching = true;
    dialog->show();
    const bool unfinished = run(QEventLoop::AllEvents);
    watching = false;
    if (unfinished && !dialog && !cancelled) {
        // Nobody is left to see the picture's action through: the drawing stops as at Cancel.
        cancelled = true;
        cancel();
    }
    if (unfinished && cancelled) {
        // The drawing may take a while to stop, or the dialog went with its window. Either way
        // what kept the user off the windows went: until the drawing ended no input reaches
        // them, or the action's caller could find its window closed under it.
        if (dialog)
            dialog->hide();
        run(QEventLoop::ExcludeUserInputEvents);
    }
    poll.stop();
    m_dialog = outer;
    delete dialog.data();
}
