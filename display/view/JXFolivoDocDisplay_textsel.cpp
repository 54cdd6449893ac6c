// Text selection on pages: the text tools' gestures, the selection's drawing and copying its text.
// The selection itself (units, growing, rectangles, text, quads) is JXFolivoTextSelection's; this
// file turns the view's events into its pages and points, hands presses to form fields and links,
// repaints what changed and gathers the copied text off the main thread.
#include "JXFolivoDocDisplay.h"

#include "JXCollector.h"
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoChoiceControl.h"
#include "JXFolivoDocument.h"
#include "JXFolivoLazyMimeData.h"
#include "JXFolivoLinkOpener.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXFolivoTextSelection.h"
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"
#include "KVPDFDocument.h"
#include "KVPDFPageString.h"
#include "KVProcess.h"
#include "KVRTF.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QRegion>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// How often a drag resting outside the view scrolls it again.
// How long a copy gathers its text before the progress dialog offers to cancel it.
constexpr int kProgressAfterMs = 500;
// How often the waiting main thread looks whether the gather is done.
constexpr int kGatherPollMs = 10;

bool isFormField(const JXFolivoImprint *imprint)
{
    return dynamic_cast<const JXFolivoAnnotationWidgetText *>(imprint)
           || dynamic_cast<const JXFolivoAnnotationWidgetChoice *>(imprint)
           || dynamic_cast<const JXFolivoAnnotationWidgetButton *>(imprint);
}

// The kinds that track a click of their own (press, moves, release).
bool takesPresses(const JXFolivoImprint *imprint)
{
    return dynamic_cast<const JXFolivoAnnotationWidgetButton *>(imprint) || dynamic_cast<const JXFolivoAnnotationLink *>(imprint)
           || dynamic_cast<const JXFolivoAnnotationText *>(imprint);
}

} // namespace

// The view's own text mouse and text-selection source, over its pageTextSelection(). Nested in
// the view so that it reaches the view's page transforms, repaints and scrolling.
class JXFolivoDocDisplay::PageTextMouse final : public JXFolivoDocDisplay::TextMouse, public JXTextSelectionSource {
public:
    explicit PageTextMouse(JXFolivoDocDisplay &view) : m_view(view)
    {
        // A gather reads the engine pages of its job: a change of the pages stops it.
        KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
        const auto stop = [this](const KVNotification &) { cancelGather(); };
        for (const QString &name :
             {JXFolivoDocument::pagesChangedNotification(), JXFolivoDocument::documentReorderedNotification(),
              JXFolivoDocument::pagesSavedOrRevertedNotification()})
            m_observations.push_back(center.observeOnMainThread(name, view.document(), stop));
    }
    ~PageTextMouse() override { cancelGather(); }

    // ---- The gesture -----------------------------------------------------------------------------
    bool hasCharPositionInPage(long pageNo, QPointF pagePoint) override
    {
        return validPage(pageNo) && selection().hasCharPositionInPage(int32_t(pageNo), pagePoint);
    }

    void mouseDownInFormSelectText(QMouseEvent *event, long pageNo, QPointF pagePoint, int clickCount) override
    {
        m_formMouseItem.reset();
        m_selecting = false;
        if (!m_view.paletteItemHighlightsText())
            selection().setStackedSelectionHighlight(false);
        if (!validPage(pageNo))
            return;
        if (m_view.paletteItemFillsFormAndSelectsText() && pressTakenByForm(pageNo, pagePoint, clickCount))
            return;
        m_view.clearFocusRingIfPresent();
        m_view.setImprintFocus(nullptr);
        if (m_view.m_textSelectionOCRPresenter && ocrOnTextSelection() && m_view.m_textSelectionOCRPresenter(pageNo))
            return;
        const Qt::KeyboardModifiers modifiers = event ? event->modifiers() : Qt::KeyboardModifiers();
        change([&] {
            selection().press(int32_t(pageNo), pagePoint, clickCount, modifiers & Qt::ShiftModifier, modifiers & Qt::AltModifier);
        });
        m_selecting = true;
    }

    void mouseDraggedInFormSelectText(long pageNo, QPointF pagePoint, Qt::KeyboardModifiers) override
    {
        if (m_formMouseItem) {
            m_formMouseItem->mouseDragged(&m_view, pagePoint);
            return;
        }
        if (!m_selecting || !validPage(pageNo))
            return;
        // Outside the view it scrolls; the view's timer repeats the step while the pointer rests.
        const QPointF widget = m_view.pageToWidgetTransform(pageNo).map(pagePoint);
        if (!QRectF(m_view.rect()).contains(widget) && m_view.m_mouseButtonIsDown)
            m_view.autoscroll(widget);
        dragTo(widget);
    }

    void mouseUpInFormSelectText(long pageNo, QPointF pagePoint, Qt::KeyboardModifiers) override
    {
        if (m_formMouseItem) {
            const std::shared_ptr<JXFolivoImprint> item = std::exchange(m_formMouseItem, nullptr);
            item->mouseUp(&m_view, pagePoint, m_view.clickCount());
            return;
        }
        if (!m_selecting || !validPage(pageNo))
            return;
        m_selecting = false;
        const auto [page, point] = pageUnder(m_view.pageToWidgetTransform(pageNo).map(pagePoint));
        QUrl url;
        change([&] { url = selection().release(int32_t(page), point); });
        if (!url.isEmpty())
            if (JXFolivoLinkOpener *opener = m_view.linkOpener())
                JXFolivoLinkOpener::follow(*opener, url);
        if (m_view.paletteItemHighlightsText() && selection().hasTextSelection())
            m_view.highlightTextSelectionFromTool();
    }

    // ---- What the selection layer and the tools ask ------------------------------------------------
    QPainterPath pathForCharSelectionInPage(long pageNo) const override
    {
        return validPage(pageNo) ? selection().pathForCharSelectionInPage(int32_t(pageNo)) : QPainterPath();
    }
    std::vector<QPointF> quadPointsForCharSelectionInPage(long pageNo) const override
    {
        return validPage(pageNo) ? selection().quadPointsForCharSelectionInPage(int32_t(pageNo)) : std::vector<QPointF>();
    }
    RectCharSelection rectCharSelection() const override
    {
        const JXFolivoTextSelection::RectSelection &rect = selection().rectSelection();
        return {rect.pageNo, rect.rect};
    }
    long startingSelectionPageIndex() const override { return selection().charSelection().startPage; }
    long endingSelectionPageIndex() const override { return selection().charSelection().endPage; }
    bool hasTextSelection() const override { return selection().hasTextSelection(); }

    void selectNoneText() override
    {
        m_view.forgetLastScribble();
        const QRegion before = dirtyRegion();
        if (selection().selectNone())
            markDirty(before);
        m_view.resetCursorRects();
        m_view.hideOverlays();
    }

    void selectAllText() override
    {
        change([this] { selection().selectAll(); });
    }

    // ---- Repainting ------------------------------------------------------------------------------
    // Widget pixels of the selection on the pages showing: each page's outline, and for a
    // rectangle the rectangle itself, grown by 2 points.
    QRegion dirtyRegion() const
    {
        QRegion region;
        const JXFolivoTextSelection &s = selection();
        const long count = long(m_view.m_document->pageCount());
        const auto add = [&](long page, QRectF area) {
            if (area.isNull())
                return;
            area.adjust(-2, -2, 2, 2);
            region += m_view.pageToWidgetTransform(page).mapRect(area).toAlignedRect().adjusted(-1, -1, 1, 1);
        };
        if (s.rectSelection().pageNo >= 0) {
            const long page = s.rectSelection().pageNo;
            if (page < count && isShowing(page))
                add(page, s.pathForCharSelectionInPage(int32_t(page)).boundingRect().united(s.rectSelection().rect));
            return region;
        }
        const JXFolivoTextSelection::CharSelection o = s.charSelection().ordered();
        if (o.startPage < 0 || o.endPage < 0)
            return region;
        for (long page : showingPages())
            if (page >= o.startPage && page <= o.endPage && page < count)
                add(page, s.pathForCharSelectionInPage(int32_t(page)).boundingRect());
        return region;
    }

    void markDirty(const QRegion &region)
    {
        for (const QRect &rect : region)
            m_view.needsDisplayInWidgetRect(rect);
    }

    // ---- Copying ---------------------------------------------------------------------------------
    std::unique_ptr<QTextDocument> selectedTextStorage()
    {
        const JXFolivoTextSelection &s = selection();
        if (!s.hasTextSelection())
            return nullptr;
        // A rectangle lies on one page, prepared already for drawing it.
        if (s.rectSelection().pageNo >= 0)
            return JXFolivoTextSelection::textStorageFor(s.selectedText());
        const JXFolivoTextSelection::TextJob job = s.textJob();
        if (job.parts.empty())
            return nullptr;
        cancelGather();
        m_gatherCancel = job.cancelled;

        struct Result {
            std::unique_ptr<QTextDocument> storage;
            QByteArray plain, rtf;
            std::atomic<bool> done{false};
        };
        auto result = std::make_shared<Result>();
        QThread *mainThread = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
        // One processor is left to the main thread, which keeps answering the user meanwhile.
        const int threads = std::clamp(QThread::idealThreadCount() - 1, 1, 4);
        std::thread worker([job, result, threads, mainThread] {
            const KVPDFPageString text = JXFolivoTextSelection::gatherText(job, threads);
            if (!job.isCancelled()) {
                // Writing out three million characters takes the main thread longer than a
                // user waits without an answer: the clipboard's formats are made here too.
                std::unique_ptr<QTextDocument> storage = JXFolivoTextSelection::textStorageFor(text);
                result->plain = storage->toPlainText().toUtf8();
                result->rtf = kvrtf::write(*storage);
                if (mainThread)
                    storage->moveToThread(mainThread);
                result->storage = std::move(storage);
            }
            result->done.store(true, std::memory_order_release);
            result->done.notify_all();
        });
        // A write to the documents meanwhile (an event the loop below runs, a save on another
        // thread) cancels the gather and waits for it first.
        std::vector<std::shared_ptr<void>> registrations;
        for (const std::shared_ptr<KVPDFDocument> &document : job.documents)
            if (document)
                registrations.push_back(document->registerBackgroundReader([job, result] {
                    job.cancel();
                    result->done.wait(false, std::memory_order_acquire);
                }));

        // The main thread goes on with its events meanwhile, first without the user's: what the
        // user does in the window waits until the text is had, or until the dialog comes up.
        QEventLoop loop;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        std::unique_ptr<QProgressDialog> progress;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (result->done.load(std::memory_order_acquire) || job.isCancelled()
                || (!progress && waited.elapsed() >= kProgressAfterMs))
                loop.quit();
        });
        poll.start(kGatherPollMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!result->done.load(std::memory_order_acquire) && !job.isCancelled()) {
            progress = std::make_unique<QProgressDialog>(KVLocalizedString(QStringLiteral("Copying the selected text…")),
                                                         KVLocalizedString(QStringLiteral("Cancel")), 0, 0, m_view.window());
            progress->setWindowModality(Qt::ApplicationModal);
            progress->setMinimumDuration(0);
            QObject::connect(progress.get(), &QProgressDialog::canceled, &loop, [&job] { job.cancel(); });
            progress->show();
            loop.exec();
        }
        poll.stop();
        worker.join();
        registrations.clear();
        progress.reset();
        if (m_gatherCancel == job.cancelled)
            m_gatherCancel.reset();
        if (job.isCancelled())
            return nullptr;
        m_written = {result->storage.get(), std::move(result->plain), std::move(result->rtf)};
        return std::move(result->storage);
    }

    // The plain text and RTF the last gather wrote for `storage`, taken (once).
    bool takeWritten(const QTextDocument *storage, QByteArray *plain, QByteArray *rtf)
    {
        const Written written = std::exchange(m_written, {});
        if (!storage || written.storage != storage)
            return false;
        *plain = written.plain;
        *rtf = written.rtf;
        return true;
    }

private:
    JXFolivoTextSelection &selection() const { return *m_view.m_pageTextSelection; }
    bool validPage(long pageNo) const { return pageNo >= 0 && size_t(pageNo) < m_view.m_document->pageCount(); }

    void cancelGather()
    {
        if (m_gatherCancel)
            m_gatherCancel->store(true, std::memory_order_relaxed);
    }

    static bool ocrOnTextSelection()
    {
        const KVDefaults &defaults = KVDefaults::standardUserDefaults();
        return !defaults.contains(JXFolivoPrefsOCROnTextSelection) || defaults.boolForKey(JXFolivoPrefsOCROnTextSelection);
    }

    // The pages a paint pass may draw now: those meeting the visible rectangle, and the page
    // being edited.
    std::vector<long> showingPages() const
    {
        std::vector<long> pages = m_view.m_framing.pagesInViewRect(m_view.visibleViewRect());
        const long current = m_view.startingPageInView();
        if (std::find(pages.begin(), pages.end(), current) == pages.end())
            pages.push_back(current);
        return pages;
    }
    bool isShowing(long page) const
    {
        const std::vector<long> pages = showingPages();
        return std::find(pages.begin(), pages.end(), page) != pages.end();
    }

    // Runs a change of the selection and repaints what it covered and covers, when it moved.
    template <typename Change> void change(Change &&apply)
    {
        const JXFolivoTextSelection::CharSelection chars = selection().charSelection();
        const JXFolivoTextSelection::RectSelection rect = selection().rectSelection();
        const QRegion before = dirtyRegion();
        apply();
        const JXFolivoTextSelection::RectSelection &now = selection().rectSelection();
        if (selection().charSelection() == chars && now.pageNo == rect.pageNo && now.rect == rect.rect)
            return;
        markDirty(before + dirtyRegion());
    }

    // The page under a widget point (the one a drag is over) and the point on it.
    std::pair<long, QPointF> pageUnder(QPointF widgetPoint) const
    {
        long page = m_view.selectedPageAtPoint(m_view.viewPointForWidgetPoint(widgetPoint));
        if (!validPage(page))
            page = m_view.startingPageInView();
        return {page, m_view.pageToWidgetTransform(page).inverted().map(widgetPoint)};
    }

    void dragTo(QPointF widgetPoint)
    {
        const auto [page, point] = pageUnder(widgetPoint);
        change([&] { selection().drag(int32_t(page), point); });
    }

    // The text-select tool's press on a form field, link or note; true when the gesture is theirs.
    bool pressTakenByForm(long pageNo, QPointF point, int clickCount)
    {
        JXFolivoPage *page = m_view.editingPage();
        if (!page)
            return false;
        JXCollector collector(QRectF(point, QSizeF(0, 0)), float(m_view.zoom()), 0);
        for (const auto &imprint : page->imprints())
            imprint->addIfSelected(collector);
        collector.removeReadOnlyItems();
        const std::shared_ptr<JXFolivoImprint> item = collector.lastObject();
        if (!item)
            return false;
        const bool field = isFormField(item.get());
        if (field && !m_view.m_document->canFillForm()) {
            m_view.showNoPermissionForFormEditing();
            return false;
        }
        // A picture or a drawing under the text leaves the press to the text.
        if (!field && !takesPresses(item.get()))
            return false;
        bool forwarded = true;
        if (field && !hasKeyboard(item)) {
            m_view.clearFocusRingIfPresent();
            m_view.setImprintFocus(nullptr);
            item->assignViews(&m_view, &point, clickCount, size_t(pageNo));
            m_view.setImprintFocus(item);
            forwarded = false;
        }
        if (!takesPresses(item.get()))
            return true;
        m_formMouseItem = item;
        if (!forwarded)
            return true;
        item->mouseDown(&m_view, point, clickCount);
        m_view.clearFocusRingIfPresent();
        if (item != m_view.imprintFocus())
            m_view.setImprintFocus(nullptr);
        // The item owns the gesture: a text selection started under it would outlive the click.
        return true;
    }

    // A text or choice field with the keyboard, or a button with the imprint focus.
    bool hasKeyboard(const std::shared_ptr<JXFolivoImprint> &item) const
    {
        if (const auto *text = dynamic_cast<const JXFolivoAnnotationWidgetText *>(item.get()))
            return text->hasFirstResponder();
        if (dynamic_cast<const JXFolivoAnnotationWidgetChoice *>(item.get())) {
            const JXFolivoChoiceControl *control = m_view.choiceControl();
            return control && control->field() == item && control->isVisible();
        }
        return item == m_view.imprintFocus();
    }

    JXFolivoDocDisplay &m_view;
    // The field, link or note that took the current gesture's press.
    std::shared_ptr<JXFolivoImprint> m_formMouseItem;
    // A press of the current gesture selects text (its drags and release go to the selection).
    bool m_selecting = false;
    struct Written {
        const QTextDocument *storage = nullptr;
        QByteArray plain, rtf;
    };
    Written m_written;
    // The flag of the copy being gathered, to stop it.
    std::shared_ptr<std::atomic<bool>> m_gatherCancel;
    std::vector<KVObservation> m_observations;
};

void JXFolivoDocDisplay::installPageTextSelection()
{
    m_pageTextMouse = std::make_shared<PageTextMouse>(*this);
    m_textMouse = m_pageTextMouse.get();
    m_textSelectionSource = m_pageTextMouse;
    m_selectedTextProvider = [this] { return selectedTextStorage(); };
}

void JXFolivoDocDisplay::setCharSelectionNeedsDisplay()
{
    if (m_pageTextMouse)
        m_pageTextMouse->markDirty(m_pageTextMouse->dirtyRegion());
}

std::unique_ptr<QTextDocument> JXFolivoDocDisplay::selectedTextStorage()
{
    return m_pageTextMouse ? m_pageTextMouse->selectedTextStorage() : nullptr;
}

QMimeData *JXFolivoDocDisplay::selectedTextMimeData()
{
    const std::unique_ptr<QTextDocument> text = m_selectedTextProvider ? m_selectedTextProvider() : nullptr;
    if (!text)
        return nullptr;
    QByteArray plain, rtf;
    if (!m_pageTextMouse || !m_pageTextMouse->takeWritten(text.get(), &plain, &rtf)) {
        plain = text->toPlainText().toUtf8();
        rtf = kvrtf::write(*text);
    }
    auto *data = new JXFolivoLazyMimeData({JXFolivoPasteboardTypes::string(), JXFolivoPasteboardTypes::rtf()}, {});
    data->setData(JXFolivoPasteboardTypes::string(), plain);
    data->setData(JXFolivoPasteboardTypes::rtf(), rtf);
    return data;
}

void JXFolivoDocDisplay::setTextSelectionOCRPresenter(std::function<bool(long pageNo)> presenter)
{
    m_textSelectionOCRPresenter = std::move(presenter);
}
