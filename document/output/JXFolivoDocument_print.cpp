/*
 * Runs a print from choosing the pages to reporting a failure. The settings come either from a
 * panel or, without one, from the stored page range and the default printer. The chosen pages are
 * then written to a file the request names, or to a temporary PDF that goes to the print system.
 * One error string carries failures from these steps to a single alert at the end, while a
 * cancelled print returns false without one.
 */
#include "JXFolivoDocument.h"
#include "JXFolivoPrintJob.h"
#include "JXFolivoPrintPanel.h"
#include "JXFolivoPrompter.h"
#include "JXPrintSystem.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

namespace {

std::shared_ptr<JXFolivoPrintPanel> &defaultPrintPanel()
{
    // Built on the first call, so a default panel can be set even during static initialisation.
    static std::shared_ptr<JXFolivoPrintPanel> panel;
    return panel;
}

// A range the panel or the thumbnails gave, brought within the document's pages.
JXPrintPageRange withinPages(JXPrintPageRange pages, size_t pageCount)
{
    // Needs a pageCount of at least 1, since std::clamp is undefined when its lower bound exceeds
    // the upper. The first page is settled before it bounds the last: with 10 pages, 3 to 99
    // becomes 3 to 10, and 7 to 2 becomes 7 to 7.
    pages.firstPage = std::clamp<size_t>(pages.firstPage, 1, pageCount);
    pages.lastPage = std::clamp<size_t>(pages.lastPage, pages.firstPage, pageCount);
    return pages;
}

} // namespace

JXFolivoPrintPanel::~JXFolivoPrintPanel() = default;

std::optional<JXPrintRequest> JXFolivoSilentPrintPanel::runPrintPanel(JXFolivoDocument &, JXPrintPageRange)
{
    // No request reads as a cancelled panel, so printing ends without an alert.
    return std::nullopt;
}
void JXFolivoSilentPrintPanel::beginPrintProgress(JXFolivoDocument &, size_t) { }
bool JXFolivoSilentPrintPanel::setPrintProgress(size_t, size_t) { return true; }
void JXFolivoSilentPrintPanel::endPrintProgress() { }

JXFolivoPrintPanel &JXFolivoDocument::printPanel() const
{
    if (m_printPanel)
        return *m_printPanel;
    if (defaultPrintPanel())
        return *defaultPrintPanel();
    static JXFolivoSilentPrintPanel silent;
    return silent;
}

// Passing null removes the default, and documents without a panel of their own fall back to the
// silent one.
void JXFolivoDocument::setDefaultPrintPanel(std::shared_ptr<JXFolivoPrintPanel> panel) { defaultPrintPanel() = std::move(panel); }

bool JXFolivoDocument::printDocument() { return printShowingPrintPanel(true); }

bool JXFolivoDocument::printShowingPrintPanel(bool showPanel)
{
    if (pageCount() == 0)
        return false;
    const JXPrintPageRange pages = withinPages(m_printPageRange.value_or(JXPrintPageRange{1, pageCount()}), pageCount());
    std::optional<JXPrintRequest> request;
    QString error;
    if (showPanel) {
        request = printPanel().runPrintPanel(*this, pages);
        if (!request)
            return false;
    } else {
        JXPrintRequest quiet;
        quiet.pages = pages;
        quiet.paper = printPaper().orientedSize();
        // Called only for the default printer's name, which it leaves in the job.
        JXPrintSystem::printers(&quiet.job.printer);
        if (quiet.job.printer.isEmpty())
            error = KVLocalizedString(QStringLiteral("There is no default printer to print to."));
        request = quiet;
    }
    if (error.isEmpty()) {
        // The panel may answer with any range, so it is clamped again. Pages 3 to 5 give first =
        // 2, counted from zero, and count = 3.
        const JXPrintPageRange chosen = withinPages(request->pages, pageCount());
        const size_t first = chosen.firstPage - 1;
        const size_t count = chosen.lastPage - chosen.firstPage + 1;
        if (request->job.title.isEmpty())
            request->job.title = displayName();
        JXFolivoPrintPanel &panel = printPanel();
        bool cancelled = false;
        const JXFolivoPrintJob::Progress progress = [&panel, &cancelled](size_t done, size_t total) {
            // The panel answers true to go on; the flag keeps its latest answer so that a cancel
            // can be told from a failure below.
            cancelled = !panel.setPrintProgress(done, total);
            return !cancelled;
        };
        panel.beginPrintProgress(*this, count);
        if (!request->filePath.isEmpty()) {
            JXFolivoPrintJob::writeJob(*this, first, count, request->paper, request->settings, request->filePath, &error,
                                       progress);
        } else {
            // The scheduler takes a copy of the file while the job is submitted, so the folder
            // can go as soon as it answered.
            QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("folivo-print-XXXXXX")));
            const QString path = folder.filePath(QStringLiteral("job.pdf"));
            if (!folder.isValid())
                error = KVLocalizedString(QStringLiteral("No temporary folder for the print job could be made: %1"))
                            .arg(folder.errorString());
            else if (JXFolivoPrintJob::writeJob(*this, first, count, request->paper, request->settings, path, &error, progress))
                JXPrintSystem::submit(path, request->job, &error);
        }
        panel.endPrintProgress();
        // Tested before the error, so a cancelled job raises no alert even if the writer left a
        // message.
        if (cancelled) {
            kvLog(QStringLiteral("Print of \"%1\" cancelled: nothing was sent").arg(displayName()));
            return false;
        }
    }
    if (error.isEmpty())
        return true;
    JXAlert alert;
    alert.style = JXAlertStyle::Warning;
    alert.title = KVLocalizedString(QStringLiteral("The document could not be printed."));
    alert.message = error;
    prompter().alert(*this, alert);
    return false;
}
