#pragma once
// How the program's windows wait for a drawing an action started (JXForegroundDrawing): the
// main thread goes on with its events meanwhile, first without the user's input, so a quick
// drawing shows nothing and nothing the user does reaches a window in between; a drawing that
// lasts longer than showAfter brings up an application-modal progress dialog (over the active
// window), whose Cancel stops the drawing. After Cancel the dialog goes, and the user's input is
// again held back until the drawing ended. A wait that the program's quitting ends returns at
// once, the drawing unfinished.
//
// Ownership: the dialog lives for one wait, freed by it unless its window went first. Threads:
// main thread only. Waits may nest (an event handled during one starts another); each has its
// own dialog.
#include "JXForegroundDrawing.h"

#include <QPointer>
#include <QProgressDialog>

#include <chrono>

class JXForegroundDrawingProgress : public JXForegroundDrawing::Waiter {
public:
    static constexpr std::chrono::milliseconds kShowAfter{500};

    explicit JXForegroundDrawingProgress(std::chrono::milliseconds showAfter = kShowAfter);

    void wait(const QString &what, const std::function<bool()> &finished, const std::function<void()> &cancel) override;

    // The dialog of the innermost wait while it shows, else null; for tests.
    QProgressDialog *progressDialog() const { return m_dialog; }

private:
    std::chrono::milliseconds m_showAfter;
    QPointer<QProgressDialog> m_dialog;
};
