// The windows' wait for a drawing, with a progress dialog that offers to cancel it.
#include "JXForegroundDrawingProgress.h"

#include "KVLocalizedStrings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace {
// How often the wait looks whether the drawing ended.
constexpr int kPollMs = 5;
} // namespace

JXForegroundDrawingProgress::JXForegroundDrawingProgress(std::chrono::milliseconds showAfter) : m_showAfter(showAfter) { }

// Waits in two stages: first silently, with user input held back, for up to m_showAfter, then with
// the dialog open. Cancelling only asks the drawing to stop; the wait goes on until finished()
// answers true.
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
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // One timer serves both loops. Once showing is true the time limit no longer applies, so
        // the second loop is not ended by it.
        if (finished() || (!showing && waited.elapsed() >= m_showAfter.count()))
            loop.quit();
    });
    poll.start(kPollMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (finished())
        return;

    QWidget *window = QApplication::activeWindow();
    auto dialog =
        std::make_unique<QProgressDialog>(KVLocalizedString(what), KVLocalizedString(QStringLiteral("Cancel")), 0, 0, window);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    bool cancelled = false;
    QObject::connect(dialog.get(), &QProgressDialog::canceled, &loop, [&] {
        // Repeated cancelling calls cancel() once only.
        if (!cancelled) {
            cancelled = true;
            cancel();
        }
    });
    // A wait can start inside another one's event loop, so the outer dialog is remembered and put
    // back at the end.
    QPointer<QProgressDialog> outer = m_dialog;
    m_dialog = dialog.get();
    showing = true;
    dialog->show();
    loop.exec();
    poll.stop();
    m_dialog = outer;
}
