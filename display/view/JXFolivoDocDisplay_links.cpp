// The document view's side of links and page navigation: following a page link, the back and
// forward history, Home and End, the display options, turning pages, the save road, the link
// sheet, and the desktop's link opener.
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoLinkOpener.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "JXFolivoTextSelection.h"
#include "JXPagePlacard.h"
#include "JXLinkPanel.h"
#include "JXSelectionLayerSources.h"
#include "KVDefaults.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVUndoManager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>

namespace {

// Moves the document view between pages and carries its state across changes to the document. A
// followed jump goes through linkForwardToPage, which records the page being left on a back stack;
// the back and forward commands move entries between that stack and its forward twin, and turn a
// page when there is no entry. Both stacks hold pages weakly and look them up by identity, so
// entries follow pages that change position. Since a save may replace the page objects, the save
// road notes indices first and rebuilds the stacks afterwards. The class here is the fallback link
// opener handed out when none is installed.
class JXDesktopLinkOpener : public JXFolivoLinkOpener {
public:
    void setWindow(QWidget *window) { m_window = window; }
    void openURL(const QUrl &url) override { QDesktopServices::openUrl(url); }
    // The path travels as one element of the argument list, so spaces in it do not split it.
    void openDocumentHere(const QString &path) override
    {
        // Another run of the program only where no application opens documents (a bare view).
        if (!openWithDocumentOpener(path))
            QProcess::startDetached(QCoreApplication::applicationFilePath(), {path});
    }
    // For /a/b/c.pdf the folder opened is /a/b.
    void revealInFileManager(const QString &path) override
    {
        // The folder, not the file: opening the file itself could run it.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    }
    bool confirm(const QString &question) override
    {
        // No is the default button, and any result other than Yes counts as a refusal.
        return QMessageBox::question(m_window, QCoreApplication::translate("JXFolivoDocDisplay", "Follow Link"), question,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    }

private:
    // Becomes null when the window is destroyed, so a later question has no parent instead of a
    // dangling one.
    QPointer<QWidget> m_window;
};

} // namespace

// ---- History ---------------------------------------------------------------------------------------

std::shared_ptr<JXFolivoPage> JXFolivoDocDisplay::pageShown() const
{
    const auto &pages = m_document->pages();
    const long index = startingPageInView();
    // An index outside the page list gives null, so callers test the result before putting it in
    // the history.
    return index >= 0 && size_t(index) < pages.size() ? pages[size_t(index)] : nullptr;
}

void JXFolivoDocDisplay::linkForwardToPage(size_t pageIndex)
{
    const long count = long(m_document->pageCount());
    if (count == 0)
        return;
    // The clamp happens while the index is still unsigned, so a huge value cannot turn negative in
    // the cast. With 10 pages, index 25 becomes 9.
    const long target = std::min(long(std::min<size_t>(pageIndex, size_t(count - 1))), count - 1);
    // A jump that stays put would leave a Back that does nothing.
    if (target != startingPageInView()) {
        // A new jump starts a new branch, so the pages once ahead no longer follow from here.
        m_linkForwardStack.clear();
        if (std::shared_ptr<JXFolivoPage> shown = pageShown())
            m_linkBackStack.push_back(shown);
    }
    gotoPageNo(target);
}

// Takes one entry from one stack and puts the page shown on the other, which makes Back and
// Forward mirror images. False means only that there was no entry to take; a vanished page still
// returns true, so the caller does not turn a page as well.
bool JXFolivoDocDisplay::stepThroughHistory(std::vector<std::weak_ptr<JXFolivoPage>> &from,
                                            std::vector<std::weak_ptr<JXFolivoPage>> &to)
{
    if (from.empty())
        return false;
    if (std::shared_ptr<JXFolivoPage> shown = pageShown())
        to.push_back(shown);
    // The lock keeps the page alive through the search, and must come before the pop that destroys
    // the entry.
    const std::shared_ptr<JXFolivoPage> page = from.back().lock();
    from.pop_back();
    const auto &pages = m_document->pages();
    // Searched by identity, not by a stored number: a page visited at index 2 and since moved to 5
    // is found at 5.
    const auto found = page ? std::find(pages.begin(), pages.end(), page) : pages.end();
    if (found == pages.end()) {
        // The page left the document: the entry is used up and the page shown stays.
        beep();
        return true;
    }
    gotoPageNo(long(found - pages.begin()));
    return true;
}

// Without history, Back turns to the page before instead; the toolbar flag matters only to that
// fallback.
void JXFolivoDocDisplay::navigateBack(bool toolbar)
{
    if (!stepThroughHistory(m_linkBackStack, m_linkForwardStack))
        pageUp(toolbar);
}

void JXFolivoDocDisplay::navigateForward(bool toolbar)
{
    if (!stepThroughHistory(m_linkForwardStack, m_linkBackStack))
        pageDown(toolbar);
}

void JXFolivoDocDisplay::clearNavigationHistory()
{
    m_linkBackStack.clear();
    m_linkForwardStack.clear();
}

// Goes through the link history, so Back returns to the page left by Home.
void JXFolivoDocDisplay::moveToBeginningOfDocument()
{
    if (startingPageInView() != 0)
        linkForwardToPage(0);
}

void JXFolivoDocDisplay::moveToEndOfDocument()
{
    // With no pages the subtraction would wrap, but linkForwardToPage returns on an empty document
    // before using the index.
    if (isPageDownOK())
        linkForwardToPage(m_document->pageCount() - 1);
}

void JXFolivoDocDisplay::takeFocusForPageChange()
{
    // This is the focus within the view's own window, which may differ from the application's
    // focus checked below. A list or table holding it keeps it, so arrow keys go on walking that
    // list.
    QWidget *windowFocus = window()->focusWidget();
    if (qobject_cast<QAbstractItemView *>(windowFocus))
        return;
    // A widget of another window keeps the keyboard.
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->window() != window())
        return;
    setFocus(Qt::OtherFocusReason);
}

void JXFolivoDocDisplay::goToPage()
{
    if (JXPagePlacard *placard = pagePlacard())
        placard->setInputFocus();
}

void JXFolivoDocDisplay::documentReordered()
{
    const long count = long(m_document->pageCount());
    // The page shown is brought into range before the framing is rebuilt. If page index 4 was
    // shown and 3 pages remain, it becomes 2; with none left it becomes 0.
    if (startingPageInView() > count - 1)
        setStartingPageInView(std::max(count - 1, 0L));
    m_framing.setDocument(*m_document);
    setFramingParameters();
    pageTextSelection().followPages();
    newPageDisplayedLeaveUndo(true, true);
}

// ---- Display options ---------------------------------------------------------------------------------

void JXFolivoDocDisplay::viewPageNumbers()
{
    m_showPageNumbers = !m_showPageNumbers;
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("showPageNumbers"), m_showPageNumbers ? QStringLiteral("true") : QStringLiteral("false"));
    defaults.synchronize();
    update();
}

void JXFolivoDocDisplay::pagesRightToLeft()
{
    const bool on = !m_framing.pagesRightToLeft();
    m_framing.setPagesRightToLeft(on);
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("pagesRightToLeft"), on ? QStringLiteral("true") : QStringLiteral("false"));
    defaults.synchronize();
    // An object still being made is finished before the framing changes under it.
    releaseNewCreateItemIfNeeded();
    if (window() != this)
        resignViews();
    setFramingForNewSinglePage();
    newPageDisplayedLeaveUndo(false, true);
}

// Text selection goes first; selected objects are considered only without one, and not while the
// fill-forms tool is active.
void JXFolivoDocDisplay::centerSelectionInVisibleArea()
{
    if (hasTextSelection()) {
        const JXTextSelectionSource &source = *m_textSelectionSource;
        const long start = source.startingSelectionPageIndex(), end = source.endingSelectionPageIndex();
        // A negative end means unset, so the larger value picks the one that is set: -1 and 3 give
        // 3. With both set the earlier page wins, so 4 and 2 give 2.
        long pageNo = start < 0 || end < 0 ? std::max(start, end) : std::min(start, end);
        // A rectangular text selection names its own page, which overrides the one worked out
        // above.
        if (const long rectPage = source.rectCharSelection().pageNo; rectPage >= 0)
            pageNo = rectPage;
        if (pageNo < 0 || pageNo >= long(m_document->pageCount()))
            return;
        if (pageNo != startingPageInView())
            gotoPageNo(pageNo);
        const QRectF outline = source.pathForCharSelectionInPage(pageNo).boundingRect();
        if (outline.isNull())
            return;
        const QRectF page = m_framing.viewRectForPageNo(pageNo);
        // The outline is relative to its page, so it is shifted by the page's corner in the view
        // before scrolling.
        scrollViewRectToVisible(JXFolivoImprint::rectExpandedForSelection(outline, float(zoom())).translated(page.topLeft()));
        return;
    }
    if (paletteItemFillsFormAndSelectsText() || m_selection.empty())
        return;
    const QRectF page = m_framing.viewRectForPageNo(startingPageInView());
    scrollViewRectToVisible(selectionBoundsRectangle().translated(page.topLeft()));
}

void JXFolivoDocDisplay::gotoPageIndexSelectText(long pageIndex, long from, long length)
{
    // Bad arguments are turned away before the present selection is touched.
    if (pageIndex < 0 || pageIndex >= long(m_document->pageCount()) || from < 0 || length < 1)
        return;
    if (hasTextSelection())
        selectNoneText();
    else
        selectionNeedsDisplay();
    // A text object of the page left keeps no selected range of its own beside the found text.
    if (JXFolivoPage *page = editingPage())
        for (const auto &imprint : page->imprints())
            if (auto *text = dynamic_cast<JXFolivoTextImprint *>(imprint.get())) {
                // This runs before gotoPageNo, while the editing page is still the one being left.
                text->clearSelection();
                setNeedsDisplayInPageRect(text->drawnBounds());
            }
    JXFolivoTextSelection &selection = pageTextSelection();
    const auto toIndex = [](long value) { return int32_t(std::min<long>(value, INT32_MAX)); };
    // The last index is inclusive: from 10 with length 5 selects 10 to 14. Values beyond the
    // 32-bit range are capped, not wrapped.
    selection.setCharSelection({toIndex(pageIndex), toIndex(from), toIndex(pageIndex), toIndex(from + length - 1)});
    selection.setStackedSelectionHighlight(false);
    gotoPageNo(pageIndex);
    // The tool changes by the variant that leaves the selection, since the range has just been
    // set.
    setPaletteItemFillsFormAndSelectsTextLeavingSelection();
    centerSelectionInVisibleArea();
    setCharSelectionNeedsDisplay();
}

void JXFolivoDocDisplay::positionCursorToFirstFormField()
{
    const std::shared_ptr<KVPDFDocument> &pdf = m_document->pdfDocument();
    if (!pdf || !pdf->hasFields() || !paletteItemFillsFormAndSelectsText())
        return;
    // A character selection already present is kept; moving the focus to a field could disturb it.
    if (pageTextSelection().charSelection().startChar != -1)
        return;
    // The page just shown stays: a walk to the next page with a field would turn away from it
    // on a mere change of layout.
    JXFolivoPage *page = editingPage();
    if (!page || std::none_of(page->imprints().begin(), page->imprints().end(), [](const auto &imprint) {
            return imprint && isFillableField(*imprint);
        }))
        return;
    focusOnFieldAfter(nullptr);
}

// ---- Rotation ------------------------------------------------------------------------------------------

bool JXFolivoDocDisplay::okToRotate() const { return m_document->pageCount() > 0; }

void JXFolivoDocDisplay::rotateLeft(const QString &title)
{
    if (!okToRotate())
        return;
    if (!m_document->canAssembleDocument()) {
        showPermissionsDisallowDialog(title);
        return;
    }
    rotatePages({startingPageInView()}, 90);
}

void JXFolivoDocDisplay::rotateRight(const QString &title)
{
    if (!okToRotate())
        return;
    if (!m_document->canAssembleDocument()) {
        showPermissionsDisallowDialog(title);
        return;
    }
    rotatePages({startingPageInView()}, -90);
}

// Serves as its own undo: the registered step calls this method with the opposite angle, and that
// call registers the way back in turn.
void JXFolivoDocDisplay::rotatePages(const std::vector<long> &pages, int degrees)
{
    noteChange();
    // Pages named by index: a save's read-back keeps their order, so the step follows as it is.
    undoManager().registerUndo(
        this, [this, pages, degrees] { rotatePages(pages, -degrees); },
        [](const KVUndoSuccessors &, const void *&) { return true; });
    undoManager().setActionName(KVLocalizedString(QStringLiteral("FolivoMenuRotate")));
    setPageSelection(pages);
    const auto &all = m_document->pages();
    // Indices out of range are skipped, as the list may be replayed by undo after the page count
    // has changed.
    for (long index : pages)
        if (index >= 0 && size_t(index) < all.size())
            all[size_t(index)]->rotatePage(degrees);
    // A quarter turn swaps a page's width and height, so the framing is taken from the document
    // again.
    m_framing.setDocument(*m_document);
    setFramingParameters();
    update();
}

void JXFolivoDocDisplay::flipVertical() { kvLog(QStringLiteral("flip vert")); }

void JXFolivoDocDisplay::flipHorizontal() { kvLog(QStringLiteral("flip horiz")); }

// ---- The save road -----------------------------------------------------------------------------------

bool JXFolivoDocDisplay::saveDocumentOnSaveRoad(bool saveAs)
{
    resignViews();
    // The history by index, for the pages the read-back will put in place of these.
    const auto &before = m_document->pages();
    // Turns each stack entry into its page's index, or -1 if the page is gone. It reads the live
    // page list, so it must run before the save.
    const auto indicesOf = [&before](const std::vector<std::weak_ptr<JXFolivoPage>> &stack) {
        std::vector<long> indices;
        for (const auto &entry : stack) {
            const std::shared_ptr<JXFolivoPage> page = entry.lock();
            const auto found = page ? std::find(before.begin(), before.end(), page) : before.end();
            indices.push_back(found == before.end() ? -1 : long(found - before.begin()));
        }
        return indices;
    };
    const std::vector<long> back = indicesOf(m_linkBackStack);
    const std::vector<long> forward = indicesOf(m_linkForwardStack);
    // A copy, not a reference: it preserves the old list for comparison and keeps those pages
    // alive, so a new page cannot reuse an old address and look unchanged.
    const std::vector<std::shared_ptr<JXFolivoPage>> kept = before;
    JXFolivoTextSelection &text = pageTextSelection();
    const JXFolivoTextSelection::CharSelection chars = text.charSelection();
    const JXFolivoTextSelection::RectSelection rect = text.rectSelection();

    const bool saved = saveAs ? m_document->saveDocumentAs() : m_document->saveDocument();

    const auto &after = m_document->pages();
    // Equal lists mean the very same page objects, so the selection and history still hold.
    if (after == kept)
        return saved;
    // The text selection left with the old pages; the re-read ones in their places hold the same
    // text.
    if (after.size() == kept.size() && !text.hasTextSelection()) {
        // Only one kind of selection is restored, and the rectangle wins when it has a page.
        if (rect.pageNo >= 0)
            text.setRectSelection(rect);
        else
            text.setCharSelection(chars);
        setCharSelectionNeedsDisplay();
    }
    // An entry whose page had already left stays one that beeps when reached.
    const auto remap = [&after](std::vector<std::weak_ptr<JXFolivoPage>> &stack, const std::vector<long> &indices) {
        // Indices 2, -1, 7 become the new pages 2 and 7 with an empty entry between them. An index
        // past the new end also becomes empty, which stepThroughHistory treats as a page that
        // left.
        for (size_t i = 0; i < stack.size() && i < indices.size(); ++i)
            stack[i] =
                indices[i] >= 0 && size_t(indices[i]) < after.size() ? after[size_t(indices[i])] : std::weak_ptr<JXFolivoPage>();
    };
    remap(m_linkBackStack, back);
    remap(m_linkForwardStack, forward);
    return saved;
}

void JXFolivoDocDisplay::editLinkTarget(const std::shared_ptr<JXFolivoAnnotationLink> &link)
{
    if (!link)
        return;
    // The panel is looked up by window, so it is filled afresh for this link before opening.
    JXLinkPanel *panel = JXLinkPanel::panelForWindow(window());
    panel->setDocument(document());
    if (const std::optional<JXFolivoAnnotationLink::SheetFill> fill = link->sheetFill()) {
        if (fill->page)
            panel->setPageNumber(fill->pageNumber, fill->max);
        else
            panel->setLinkURLString(fill->url, fill->max);
    }
    // Applying the result may outlast the view, so the view is checked again before the redraw.
    QPointer<JXFolivoDocDisplay> view(this);
    connect(
        panel, &QDialog::finished, this,
        [view, panel, link](int code) {
            // The result is applied first and the view tested second, so the link is updated
            // either way. The captured shared pointer keeps the link alive while the sheet is
            // open.
            if (link->applySheetResult(code, panel->isPage(), panel->pageNumber(), panel->urlString()) && view)
                view->imprintNeedsDisplay(*link);
        },
        Qt::SingleShotConnection);
    // This returns at once; the answer arrives through the finished signal. The connection fires
    // once, so a panel used again for another link does not change this one too.
    panel->open();
}

JXFolivoLinkOpener *JXFolivoDocDisplay::linkOpener()
{
    // An installed opener takes precedence over the desktop one; in both cases the caller gets a
    // pointer it does not own.
    if (JXFolivoLinkOpener *installed = JXFolivoLinkOpener::installed().get())
        return installed;
    static JXDesktopLinkOpener desktop;
    // One opener serves all views, so the window is set on each call to make questions appear over
    // the view that asked.
    desktop.setWindow(window());
    return &desktop;
}
