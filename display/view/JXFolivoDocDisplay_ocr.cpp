// Text recognition driven from the document view: the question sheet, the run over a range of
// pages with its progress sheet, and the page swapped in for each recognised page.
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoOCRPage.h"
#include "JXFolivoPage.h"
#include "JXFolivoPageRetargets.h"
#include "JXOCROptionsView.h"
#include "JXOCRPanel.h"
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVOCRLanguages.h"
#include "KVPDFOCRRun.h"
#include "KVUndoManager.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// A function-local static is built on first use, so it does not depend on the order in which other
// statics are initialised. The reference serves both the setter and the readers; an empty path
// means nothing was set.
QString &ocrHelperOverride()
{
    static QString path;
    return path;
}
// Zero means no override in all three; the setters clamp negative values to it. They are read once
// when a run is set up, so a change made later leaves a run in progress as it is.
std::atomic<int> ocrProcessorsOverride{0};
std::atomic<int> ocrConnectTimeoutOverride{0};
std::atomic<int> ocrSilenceTimeoutOverride{0};

// What one page's bitmap step hands the worker.
struct OCRPageBitmap {
    // Kept so that the swap step can check that this very page object still stands at its index
    // once recognition is over.
    std::shared_ptr<JXFolivoPage> page;
    QRectF bounds;
    QImage image;
    QString error;
};

JXFolivoOCRPage::Lines ocrLinesToDraw(const QList<KVPDFOCRLine> &lines)
{
    JXFolivoOCRPage::Lines drawn;
    drawn.reserve(lines.size());
    for (const KVPDFOCRLine &line : lines) {
        JXPDFImageRenderer::StringAndRect entry;
        entry.text = line.text;
        entry.rect = line.rect;
        entry.fontFamily = line.fontFamily;
        entry.bold = line.bold;
        entry.fontSize = line.fontSize;
        for (const KVPDFOCRWord &word : line.words)
            entry.words.append({word.text, word.left, word.width});
        drawn.append(entry);
    }
    return drawn;
}

} // namespace

// One run: shared by the view, the coordinating thread, the workers and the steps they post to
// the main thread, so that whichever ends last frees it.
struct JXFolivoDocDisplay::OCRState {
    std::unique_ptr<KVPDFOCRRun> run;
    // Must be joined before the state is freed, since destroying a joinable std::thread ends the
    // program; finishOCR() does that.
    std::thread coordinator;
    JXOCRPanel *panel = nullptr; // lives longer than the run: the view joins it before it goes
    // Set by cancelOCR(). It stops the run, but the ending is still reported to the user, unlike
    // with `ended`.
    std::atomic<bool> cancel{false};
    // The view is going: posted steps do nothing more.
    std::atomic<bool> ended{false};
    // Raised once, by whichever call of finishOCR() comes first. Progress updates still queued at
    // that point check it and leave the closed panel alone.
    std::atomic<bool> finished{false};
    // True for a run of one page only: that swap goes through the undo manager, while a longer
    // run's swaps do not.
    bool undo = false;
    long location = 0;
    long length = 0;
    // Guards `reasons`, which the page steps write from the run's threads and finishOCR() reads.
    std::mutex mutex;
    std::map<long, QString> reasons; // pages left, and why
    // Written by the coordinator without a lock. It may be read only after the coordinator has
    // been joined, which is what makes the write visible.
    KVPDFOCRRun::Outcome outcome;
    // A script's run: told how it ended, in place of the end alert.
    std::function<void(const OCRRunOutcome &)> whenDone;

    bool canceled() const { return cancel.load() || ended.load() || (panel && panel->isCanceled()); }
    void leave(long page, const QString &reason)
    {
        std::lock_guard lock(mutex);
        reasons.insert_or_assign(page, reason);
    }
    // A page tried again with a new helper and done after all.
    void forget(long page)
    {
        std::lock_guard lock(mutex);
        reasons.erase(page);
    }
};

namespace {

using OCRStatePtr = std::shared_ptr<JXFolivoDocDisplay::OCRState>;

// Runs `step` on the main thread and waits for its answer; nothing when the run is cancelled or
// the view goes first (the step then does not run, or its answer is dropped).
template <typename T>
std::optional<T> ocrOnMainThread(QObject *context, const OCRStatePtr &state, std::function<T()> step)
{
    // Shared by the waiter and the posted step, because the waiter may give up and return while
    // the step is still queued; the step then writes its answer into a Call that is still alive.
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        std::optional<T> answer;
    };
    auto call = std::make_shared<Call>();
    // The call is queued, so this must run on a thread other than the context's. On that thread
    // the wait below would block the very event loop that has to deliver the step.
    QMetaObject::invokeMethod(
        context,
        [state, call, step = std::move(step)] {
            // The step runs before the lock is taken, so the waiter can keep waking to look for a
            // cancel during a long step. When cancelled, the answer stays empty but is still
            // marked as given.
            std::optional<T> answer;
            if (!state->canceled())
                answer = step();
            std::lock_guard lock(call->mutex);
            call->answer = std::move(answer);
            call->answered = true;
            call->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->mutex);
    // Nothing notifies the condition on a cancel, hence the wait in slices of 50 ms. This also
    // prevents a deadlock: finishOCR() blocks the main thread in join(), so a queued step cannot
    // run, and the waiter has to notice the cancel by itself for the join to return. An answer
    // that has already arrived wins over a cancel.
    while (!call->answered) {
        call->done.wait_for(lock, std::chrono::milliseconds(50));
        if (!call->answered && state->canceled())
            return std::nullopt;
    }
    return call->answer;
}

} // namespace

void JXFolivoDocDisplay::setOCRHelperPath(const QString &path) { ocrHelperOverride() = path; }
QString JXFolivoDocDisplay::ocrHelperPath() { return ocrHelperOverride(); }
void JXFolivoDocDisplay::setOCRProcessors(int processors) { ocrProcessorsOverride = std::max(processors, 0); }
void JXFolivoDocDisplay::setOCRHelperLimits(int connectTimeoutMs, int silenceTimeoutMs)
{
    ocrConnectTimeoutOverride = std::max(connectTimeoutMs, 0);
    ocrSilenceTimeoutOverride = std::max(silenceTimeoutMs, 0);
}

bool JXFolivoDocDisplay::isPageOCRCandidate(JXFolivoPage &page) const { return page.isOCRCandidateComputed(); }

bool JXFolivoDocDisplay::isOCRCandidate() const
{
    JXFolivoPage *page = editingPage();
    return page && isPageOCRCandidate(*page);
}

bool JXFolivoDocDisplay::pageNeedsOCR() const
{
    // A held Alt or Control forces a yes for a page that is no candidate. The keyboard is asked
    // for its present state, not for the state at the last event handled.
    if (QGuiApplication::queryKeyboardModifiers() & (Qt::AltModifier | Qt::ControlModifier))
        return true;
    return isOCRCandidate();
}

JXOCRPanel *JXFolivoDocDisplay::ocrPanel()
{
    // A panel from the installed source comes first. The view's own one is made only when there is
    // no source or it returns null, and is then kept for later runs.
    if (m_ocrPanelSource)
        if (JXOCRPanel *panel = m_ocrPanelSource())
            return panel;
    if (!m_ownOCRPanel)
        m_ownOCRPanel = new JXOCRPanel(this);
    return m_ownOCRPanel;
}

void JXFolivoDocDisplay::doOCR() { presentOCRInterface(startingPageInView(), 1); }

void JXFolivoDocDisplay::doOCRDocument() { presentOCRInterface(0, long(m_document->pageCount())); }

QDialog *JXFolivoDocDisplay::ocrQuestionSheet() const { return m_ocrQuestion && m_ocrQuestion->isVisible() ? m_ocrQuestion.data() : nullptr; }

void JXFolivoDocDisplay::showDocumentOCRDialog()
{
    // One question at a time, and none during a run, since its answer would only be turned down by
    // presentOCRInterface().
    if (m_ocrQuestion || isRunningOCR())
        return;
    resignViews();
    setFocus(Qt::OtherFocusReason);
    auto *sheet = new QDialog(window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(applicationTitle());
    // folivo-shot leaves the sheet up for its pictures and answers it with sheet=.
    sheet->setProperty("folivoSheet", true);
    auto *layout = new QVBoxLayout(sheet);
    auto *title = new QLabel(KVLocalizedString(QStringLiteral("PDFOCRAskTitle")), sheet);
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *informative = new QLabel(KVLocalizedString(QStringLiteral("PDFOCRRecognize")), sheet);
    informative->setTextFormat(Qt::PlainText);
    auto *options = new JXOCROptionsView(KVDefaults::standardUserDefaults(), sheet);
    auto *buttons = new QDialogButtonBox(sheet);
    QPushButton *recognize = buttons->addButton(KVLocalizedString(QStringLiteral("PDFOCRButton")), QDialogButtonBox::AcceptRole);
    // A button with the action role triggers neither accepted() nor rejected() of the box, so its
    // own click has to be connected.
    QPushButton *page = buttons->addButton(KVLocalizedString(QStringLiteral("PDFOCRPageButton")), QDialogButtonBox::ActionRole);
    buttons->addButton(KVLocalizedString(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    recognize->setDefault(true);
    layout->addWidget(title);
    layout->addWidget(informative);
    layout->addWidget(options);
    layout->addWidget(buttons);
    // The sheet belongs to the window, not to the view, so the view may be gone by the time a
    // button is pressed.
    QPointer<JXFolivoDocDisplay> view(this);
    // The codes are 1 for the whole document, -1 for the page in view and 0 for cancel. The
    // options are stored for all three, and before the run starts, because presentOCRInterface()
    // reads the languages from the defaults.
    auto end = [view, sheet, options](int returnCode) {
        options->store();
        sheet->hide();
        sheet->close();
        if (view)
            view->ocrSheetDidEnd(returnCode);
    };
    connect(recognize, &QPushButton::clicked, sheet, [end] { end(1); });
    connect(page, &QPushButton::clicked, sheet, [end] { end(-1); });
    connect(buttons, &QDialogButtonBox::rejected, sheet, [end] { end(0); });
    m_ocrQuestion = sheet;
    // open() returns at once; the answer arrives later through `end`.
    sheet->open();
}

void JXFolivoDocDisplay::ocrSheetDidEnd(int returnCode)
{
    // Code 0 matches neither branch, so cancelling starts nothing.
    if (returnCode == 1)
        presentOCRInterface(0, long(m_document->pageCount()));
    else if (returnCode == -1)
        presentOCRInterface(startingPageInView(), 1);
}

bool JXFolivoDocDisplay::presentOCRInterface(long location, long length)
{
    return presentOCRInterface(location, length, nullptr);
}

// Returns true only when a run was started. `whenDone` is also called, before false is returned,
// when the language packs are lacking; the earlier refusals return false without calling it.
bool JXFolivoDocDisplay::presentOCRInterface(long location, long length, std::function<void(const OCRRunOutcome &)> whenDone)
{
    const long count = long(m_document->pageCount());
    location = std::max(location, 0L);
    // Cuts the range at the end of the document. With 10 pages, location 8 and length 5 give
    // length 2; location 12 gives -2 and is refused below. A negative location has already become
    // 0, without shortening the length.
    length = std::min(length, count - location);
    if (length <= 0 || isRunningOCR())
        return false;
    if (!mayModify(KVLocalizedString(QStringLiteral("OCR"))))
        return false;
    // Without a pack for any chosen language the helper would refuse every page: say so once,
    // with what installs the packs, before anything starts.
    const QString refusal = kvocrlanguages::runRefusal(JXFolivoDocument::ocrLanguages(KVDefaults::standardUserDefaults()),
                                                       JXLocalizedString(QStringLiteral("ISOLangCode")), kvocrlanguages::installedPacks());
    // The refusal is recorded as an outcome in which every page of the range failed, so whoever
    // reads the last outcome sees it in the same form as a finished run.
    if (!refusal.isEmpty()) {
        OCRRunOutcome outcome;
        for (long page = location; page < location + length; ++page)
            outcome.failed.push_back(page);
        outcome.message = refusal;
        m_lastOCROutcome = outcome;
        kvLog(refusal);
        whenDone ? whenDone(outcome) : warnUser(refusal);
        return false;
    }
    resignViews();

    auto state = std::make_shared<OCRState>();
    state->undo = length == 1;
    state->location = location;
    state->length = length;
    state->whenDone = std::move(whenDone);
    state->panel = ocrPanel();
    length == 1 ? state->panel->reset() : state->panel->resetForDocument();
    state->panel->open();

    KVPDFOCRRun::Options options;
    options.helperPath = ocrHelperOverride();
    options.processors = ocrProcessorsOverride.load();
    // Unlike the processor count, which is passed on even when zero, a limit is replaced only when
    // an override is set; otherwise the default in Options stays.
    if (const int connect = ocrConnectTimeoutOverride.load())
        options.limits.connectTimeoutMs = connect;
    if (const int silence = ocrSilenceTimeoutOverride.load())
        options.limits.silenceTimeoutMs = silence;
    // The state owns the run, and the run keeps the callbacks below. A strong pointer in them
    // would close a cycle and the state would never be freed.
    std::weak_ptr<OCRState> weak = state;
    QPointer<JXFolivoDocDisplay> view(this);
    // Handles one page, with `pageNo` counted from zero, and returns true only once the recognised
    // page is in the document. It is called off the main thread and goes there twice: to draw the
    // bitmap, then to swap the page. Each failure after the first check leaves a reason for the
    // final message.
    auto step = [view, weak](int pageNo, KVPDFOCRView &client) -> bool {
        OCRStatePtr run = weak.lock();
        if (!run || !view)
            return false;
        std::optional<OCRPageBitmap> bitmap =
            ocrOnMainThread<OCRPageBitmap>(view, run, std::function<OCRPageBitmap()>([view, run, pageNo] {
                OCRPageBitmap made;
                JXFolivoDocument *document = view ? view->document() : nullptr;
                // The document can change between pages of a run, so the index is checked again
                // here and not only at the start.
                if (!document || pageNo < 0 || size_t(pageNo) >= document->pageCount()) {
                    made.error = QStringLiteral("the page is no longer in the document");
                    return made;
                }
                made.page = document->pages()[size_t(pageNo)];
                // The size is kept but the origin moves to zero, so the drawing and the client's
                // frame below share one rectangle wherever the page's own bounds begin.
                made.bounds = QRectF(QPointF(), made.page->bounds().size());
                JXPageBitmapOptions bitmapOptions;
                bitmapOptions.bits = made.page->preferredOCRBitDepth();
                bitmapOptions.dpi = 300;
                bitmapOptions.capWidth = true;
                bitmapOptions.plainImagesOnly = true;
                // Held here: the drawing's waiter may run events meanwhile.
                const JXImprintList imprints = made.page->imprints();
                const std::shared_ptr<KVPDFPage> enginePage = made.page->pdfPage();
                made.image = JXFolivoPage::imageForKVPDFPage(enginePage, made.bounds, imprints, bitmapOptions, &made.error);
                return made;
            }));
        // No value at all means the step was cancelled; a value with a null image means the
        // drawing failed and carries its error.
        if (!bitmap) {
            run->leave(pageNo, QStringLiteral("the run was cancelled"));
            return false;
        }
        if (bitmap->image.isNull()) {
            run->leave(pageNo, QStringLiteral("the page could not be drawn (%1)").arg(bitmap->error));
            return false;
        }
        client.setFrame(bitmap->bounds);
        client.setBitmap(bitmap->image);
        // This part stays on the calling thread, so the main thread is free during recognition. An
        // empty list of lines is not a failure here: only a missing one is, and the page then goes
        // on to be rebuilt.
        std::optional<QList<KVPDFOCRLine>> lines = client.recognize() ? client.collectStringsAndRects() : std::nullopt;
        if (!lines) {
            run->leave(pageNo, client.lastError());
            return false;
        }
        const JXFolivoOCRPage::Lines drawn = ocrLinesToDraw(*lines);
        std::shared_ptr<JXFolivoPage> page = bitmap->page;
        const bool undo = run->undo;
        // The answer has three forms: no value for a cancel, an empty string for success, and any
        // other string for the reason the page was left.
        std::optional<QString> failure = ocrOnMainThread<QString>(view, run, std::function<QString()>([view, pageNo, page, drawn, undo] {
            JXFolivoDocument *document = view ? view->document() : nullptr;
            // Comparing the page object catches shifts as well as replacements. If page 3 is
            // deleted while page 5 is being recognised, index 5 now holds the former page 6, and
            // the text must not land there.
            if (!document || size_t(pageNo) >= document->pageCount() || document->pages()[size_t(pageNo)] != page)
                return QStringLiteral("the page changed while it was recognised");
            QString error;
            std::shared_ptr<JXFolivoPage> recognised = JXFolivoOCRPage::recognisedPage(*document, page, drawn, &error);
            if (!recognised)
                return error.isEmpty() ? QStringLiteral("the recognised page could not be made") : error;
            // A copy taken before the swap; the retargeting below compares it with the new array
            // to find what was replaced.
            const std::vector<std::shared_ptr<JXFolivoPage>> before = document->pages();
            std::vector<std::shared_ptr<JXFolivoPage>> pages = document->savePageArray();
            pages[size_t(pageNo)] = recognised;
            // The page at the start of the view stays the current one.
            const std::vector<long> selection{view->startingPageInView()};
            undo ? view->setPages(pages, selection) : view->setPagesNoUndo(pages, selection);
            // The page is the document's now: the objects' copies take its numbers.
            if (!JXFolivoOCRPage::carryObjects(*page, *recognised, &error))
                kvLog(QStringLiteral("Page %1 was recognised without some of its hidden annotations: %2").arg(pageNo + 1).arg(error));
            // In the same event as the page change: one undo step takes both back.
            JXFolivoPageRetargets::retarget(view, JXFolivoPageRetargets::retargetsFor(before, document->pages()), true, undo);
            // The undoable change is named for the undo menu; the other route has to mark the
            // document as changed itself.
            if (undo)
                view->undoManager().setActionName(KVLocalizedString(QStringLiteral("OCR")));
            else
                document->updateChangeCount(JXDocumentChange::Done);
            view->newPageDisplayedLeaveUndo();
            return QString();
        }));
        if (!failure) {
            run->leave(pageNo, QStringLiteral("the run was cancelled"));
            return false;
        }
        if (!failure->isEmpty()) {
            run->leave(pageNo, *failure);
            return false;
        }
        // An earlier try may have left a reason for this page, which would otherwise be listed as
        // failed although it is done.
        run->forget(pageNo);
        return true;
    };
    state->run = std::make_unique<KVPDFOCRRun>(int(location), int(length), options, step);
    // These callbacks are set before the coordinator starts, so the run never sees them half
    // assigned. A state that is already gone counts as cancelled.
    state->run->canceled = [weak] {
        OCRStatePtr run = weak.lock();
        return !run || run->canceled();
    };
    state->run->progress = [view, weak](float percent) {
        if (!view)
            return;
        // Posted to the main thread because it touches the panel, and without waiting, so progress
        // never holds up the run.
        QMetaObject::invokeMethod(
            view,
            [weak, percent] {
                OCRStatePtr run = weak.lock();
                if (run && !run->finished && run->panel)
                    run->panel->setProgress(percent);
            },
            Qt::QueuedConnection);
    };

    m_ocr = state;
    m_document->setPerformingOCR(true);
    // The thread holds the state strongly, so the run outlives any reset of `m_ocr`. When the view
    // is closing nothing is posted, as stopOCRForClosing() does the finishing itself.
    state->coordinator = std::thread([state, view] {
        state->outcome = state->run->run();
        if (state->ended)
            return;
        // Has to be queued: finishOCR() joins this thread, and a thread cannot join itself.
        QMetaObject::invokeMethod(
            view,
            [view, state] {
                if (view)
                    view->finishOCR(state);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void JXFolivoDocDisplay::cancelOCR()
{
    if (!m_ocr)
        return;
    // A copy of its own is needed, since finishOCR() takes a reference and resets `m_ocr` midway;
    // passing the member would leave it with a null state.
    const std::shared_ptr<OCRState> state = m_ocr;
    // Set before finishing, so that the join ends soon and does not wait for the remaining pages.
    // When this returns, the run is over.
    state->cancel = true;
    finishOCR(state);
}

void JXFolivoDocDisplay::stopOCRForClosing()
{
    // Set before the cancel, so that steps already posted do nothing and the ending shows no
    // alert. A script's `whenDone` is still told.
    if (m_ocr)
        m_ocr->ended = true;
    cancelOCR();
}

void JXFolivoDocDisplay::finishOCR(const std::shared_ptr<OCRState> &state)
{
    // Both a cancel and the coordinator's posted call can arrive for the same run; the exchange
    // lets only the first through.
    if (!state || state->finished.exchange(true))
        return;
    // Comes before everything that reads results: after it no thread of the run's coordinator can
    // change the outcome.
    if (state->coordinator.joinable())
        state->coordinator.join();
    if (m_ocr == state)
        m_ocr.reset();
    m_document->setPerformingOCR(false);
    if (state->panel) {
        const bool shown = state->panel->isVisible();
        state->panel->closeWindow();
        // The keyboard comes back to the document's window, as it was before the sheet.
        if (shown && !state->ended && window())
            window()->activateWindow();
    }

    OCRRunOutcome outcome;
    outcome.done = state->outcome.done;
    outcome.canceled = state->outcome.canceled || state->cancel;
    {
        std::lock_guard lock(state->mutex);
        for (const auto &[page, reason] : state->reasons)
            outcome.failed.push_back(page);
    }
    std::sort(outcome.failed.begin(), outcome.failed.end());
    // Counted from the pages done, not from the reasons. A run of 12 pages with 9 done has 3 left.
    const long left = state->length - outcome.done;
    // A cancel is tested first, so pages skipped because of it are not reported as failures with a
    // list of reasons.
    if (outcome.canceled) {
        outcome.message = state->length == 1 ? KVLocalizedString(QStringLiteral("Text recognition was cancelled; the page was left as it was."))
                                             : KVLocalizedString(QStringLiteral("Text recognition was cancelled. %1 of %2 pages were recognised; "
                                                                                "the others were left as they were."))
                                                   .arg(outcome.done)
                                                   .arg(state->length);
    } else if (left > 0) {
        QStringList lines;
        {
            std::lock_guard lock(state->mutex);
            for (const auto &[page, reason] : state->reasons)
                lines << KVLocalizedString(QStringLiteral("Page %1: %2")).arg(page + 1).arg(reason);
        }
        outcome.message = state->length == 1
                              ? KVLocalizedString(QStringLiteral("Text could not be recognised; the page was left as it was.\n%1"))
                                    .arg(lines.join(QLatin1Char('\n')))
                              : KVLocalizedString(QStringLiteral("Text could not be recognised on %1 of %2 pages; they were left as "
                                                                 "they were.\n%3"))
                                    .arg(left)
                                    .arg(state->length)
                                    .arg(lines.join(QLatin1Char('\n')));
    }
    // Stored for a full success too, where the message is empty and nothing is logged or shown.
    m_lastOCROutcome = outcome;
    if (!outcome.message.isEmpty()) {
        kvLog(outcome.message);
        if (!state->ended && !state->whenDone)
            warnUser(outcome.message);
    }
    // Comes last, when `m_ocr` is already cleared, so the callback may start another run. The
    // exchange empties the member first, which frees what the callback holds once it returns.
    if (state->whenDone)
        std::exchange(state->whenDone, nullptr)(outcome);
}
