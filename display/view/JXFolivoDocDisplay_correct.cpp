// Text correction, replacement and redaction: the selected text leaves the page content as one
// undoable step, planned page by page (JXFolivoCorrection) and applied here, and the image-tool
// actions of the toolbar.
#include "JXFolivoDocDisplay.h"
#include "JXDeskewImageOverlay.h"
#include "JXFolivoDocScrollingView.h"

#include "JXFolivoCorrection.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXForegroundDrawing.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrompter.h"
#include "JXFolivoTextImprint.h"
#include "JXFolivoTextSelection.h"
#include "JXResampleImageOverlay.h"
#include "JXTextView.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVPDFPage.h"
#include "KVPDFRedaction.h"
#include "KVUndoManager.h"
#include "JXDocDisplayShared.h"
#include "JXUndoFollowing.h"

#include <QPointer>
#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using Imprints = JXFolivoDocDisplay::Imprints;

QString refusalMessage(KVPDFRedactionRefusal refusal)
{
    switch (refusal) {
    case KVPDFRedactionRefusal::None: return {};
    case KVPDFRedactionRefusal::InlineImage:
        return KVLocalizedString(QStringLiteral("An image drawn inside the page's content lies under the area to redact, and it "
                                                "cannot be painted over."));
    case KVPDFRedactionRefusal::NotDecoded:
        return KVLocalizedString(QStringLiteral("Part of this page's content could not be read completely, so redaction cannot "
                                                "be sure to remove everything."));
    case KVPDFRedactionRefusal::UnreadableFont:
        return KVLocalizedString(QStringLiteral("Text under the area to redact is shown in a font that cannot be read, so "
                                                "redaction cannot be sure to remove it."));
    }
    return {};
}

using jxfolivo::imageDataOf;

bool isProxy(const JXFolivoImprint &imprint) { return imprint.className() == QLatin1String("JXFolivoProxyImageImprint"); }

// The page's picture was drawn from the old content.
using jxfolivo::redrawPageImage;

// The way back from one page's part of a correction, registered with the rest as one step: run
// with its record and the page it was made on (found by the page itself when run, since the
// rollback may follow a move). A save's read-back points both at their successors.
struct PageInverse {
    std::function<void()> run;
    KVUndoManager::Rewrite rewrite;
};

template <class Record, class Run> PageInverse inverseOnPage(Record record, std::shared_ptr<JXFolivoPage> page, Run run)
{
    struct Held {
        Record record;
        std::shared_ptr<JXFolivoPage> page;
    };
    auto held = std::make_shared<Held>(Held{std::move(record), std::move(page)});
    return {[held, run = std::move(run)] { run(held->record, *held->page); },
            [held](const KVUndoSuccessors &with, const void *&) {
                const auto *successors = dynamic_cast<const JXFolivoSuccessors *>(&with);
                return successors && jxundo::take(*successors, held->record) && successors->take(held->page);
            }};
}

} // namespace

// ---- Entry points ----------------------------------------------------------------------------------

bool JXFolivoDocDisplay::canCorrectText() const
{
    const JXFolivoTextSelection::CharSelection chars = pageTextSelection().charSelection();
    return chars.startPage >= 0 && chars.startChar >= 0 && chars.endPage >= 0 && chars.endChar >= 0
           && pageTextSelection().rectSelection().pageNo < 0;
}

bool JXFolivoDocDisplay::canRedact() const
{
    return canCorrectText() || (hasSelectionRect() && paletteItemSelectsRect() && !selectionRect().isEmpty());
}

void JXFolivoDocDisplay::doCorrectText() { correctText(JXFolivoCorrection::kCorrect); }

void JXFolivoDocDisplay::doRedactBlock()
{
    if (hasSelectionRect() && paletteItemSelectsRect())
        correctTextRectangle(JXFolivoCorrection::kBlock);
    else
        correctText(JXFolivoCorrection::kBlock);
}

void JXFolivoDocDisplay::doRedactErase()
{
    if (hasSelectionRect() && paletteItemSelectsRect())
        correctTextRectangle(JXFolivoCorrection::kErase);
    else
        correctText(JXFolivoCorrection::kErase);
}

void JXFolivoDocDisplay::toolCorrectText() { toolbarCorrectText(); }

bool JXFolivoDocDisplay::mayCorrect(int operationType)
{
    if (!JXFolivoCorrection::isValidOperation(operationType))
        return false;
    if (m_document->canCopy() && m_document->canModify())
        return true;
    showPermissionsDisallowDialog(QString());
    return false;
}

bool JXFolivoDocDisplay::correctText(int operationType, const QString &replacement, QString *refusal)
{
    const JXFolivoTextSelection::CharSelection chars = pageTextSelection().charSelection();
    if (chars.startPage < 0 || chars.startChar < 0 || chars.endPage < 0 || chars.endChar < 0)
        return false;
    if (!mayCorrect(operationType))
        return false;
    const JXFolivoTextSelection::CharSelection ordered = chars.ordered();
    std::vector<CorrectionPart> parts;
    const long last = std::min<long>(ordered.endPage, long(m_document->pageCount()) - 1);
    for (long pageNo = ordered.startPage; pageNo <= last; ++pageNo) {
        CorrectionPart part;
        part.pageNo = pageNo;
        part.first = pageNo == ordered.startPage ? ordered.startChar : 0;
        part.last = pageNo == ordered.endPage ? ordered.endChar : INT64_MAX;
        parts.push_back(part);
    }
    return runCorrection(operationType, parts, operationType == JXFolivoCorrection::kReplace ? replacement : QString(), refusal);
}

bool JXFolivoDocDisplay::correctTextRectangle(int operationType)
{
    if (!JXFolivoCorrection::isRedaction(operationType) || !hasSelectionRect() || selectionRect().isEmpty())
        return false;
    if (!mayCorrect(operationType))
        return false;
    const long pageNo = m_document->indexOfPage(editingPage());
    if (pageNo < 0)
        return false;
    CorrectionPart part;
    part.pageNo = pageNo;
    part.rect = selectionRect();
    if (!runCorrection(operationType, {part}, QString()))
        return false;
    clearSelectionRect();
    setPaletteItemSelects();
    return true;
}

// ---- The step ----------------------------------------------------------------------------------------

bool JXFolivoDocDisplay::runCorrection(int operationType, const std::vector<CorrectionPart> &parts, const QString &replacement,
                                       QString *refusal)
{
    using Correction = JXFolivoCorrection;
    const bool redaction = Correction::isRedaction(operationType);
    // Told here, or handed to a caller that reports a whole run.
    const auto refuse = [this, refusal](const QString &why) {
        if (refusal)
            *refusal = why;
        else
            warnUser(why + QLatin1Char(' ') + KVLocalizedString(QStringLiteral("Nothing was changed.")));
    };
    const auto targetOf = [](const CorrectionPart &part) {
        Correction::Target target;
        target.first = part.first;
        target.last = part.last;
        target.rect = part.rect;
        return target;
    };

    // What each page would lose, worked out on the pages as they are; nothing changes yet.
    struct Page {
        CorrectionPart part;
        // Held: pictures are drawn while events are handled, which may take the page out of the
        // document.
        std::shared_ptr<JXFolivoPage> page;
        Correction::Plan first;
    };
    std::vector<Page> pages;
    for (const CorrectionPart &part : parts) {
        if (part.pageNo < 0 || size_t(part.pageNo) >= m_document->pageCount())
            continue;
        const std::shared_ptr<JXFolivoPage> page = m_document->pages()[size_t(part.pageNo)];
        if (!page || !page->pdfPage())
            continue;
        Correction::Plan plan = Correction::plan(*page, operationType, targetOf(part), replacement);
        if (plan.isEmpty())
            continue;
        pages.push_back({part, page, std::move(plan)});
    }
    if (pages.empty())
        return false;
    // A correction takes lines out to give them back as boxes: without the boxes the words
    // would only be lost.
    if (!redaction) {
        for (const Page &entry : pages) {
            if (entry.first.imprints.empty()) {
                kvLog(QStringLiteral("Page %1 is not corrected: no text box could be made for its lines")
                          .arg(entry.part.pageNo + 1));
                refuse(KVLocalizedString(QStringLiteral("The selected text could not be made editable.")));
                return false;
            }
        }
    }
    if (redaction) {
        for (const Page &entry : pages) {
            const KVPDFRedactionCheck check = KVPDFCheckRedaction(*entry.page->pdfPage(), entry.first.textBoxes);
            if (!check.ok()) {
                kvLog(QStringLiteral("Page %1 is not redacted: %2").arg(entry.part.pageNo + 1).arg(check.detail));
                refuse(refusalMessage(check.refusal));
                return false;
            }
        }
    }

    resignViews();
    setFocus(Qt::OtherFocusReason);
    const int changeCountBefore = m_document->changeCount();
    const long pageBefore = startingPageInView();
    // The way back from each change made so far, oldest first; registered together at the end
    // as one step, or run at once (newest first) when a later change fails.
    std::vector<PageInverse> inverses;
    const auto rollBack = [&](const QString &why) {
        kvLog(QStringLiteral("The text is left as it was: %1").arg(why));
        undoManager().disableUndoRegistration();
        for (auto it = inverses.rbegin(); it != inverses.rend(); ++it)
            it->run();
        undoManager().enableUndoRegistration();
        while (m_document->changeCount() > changeCountBefore)
            m_document->updateChangeCount(JXDocumentChange::Undone);
        refuse(KVLocalizedString(QStringLiteral("The page's text could not be changed.")));
        update();
        return false;
    };

    std::shared_ptr<JXFolivoImprint> focus;
    long focusPage = -1;
    KVPDFRange focusRange{uint64_t(KVPDFNotFound), 0};
    Imprints annotations;
    std::vector<long> annotationPages;
    for (Page &entry : pages) {
        JXFolivoPage &page = *entry.page;
        const long pageNo = entry.part.pageNo;
        Correction::Target target = targetOf(entry.part);
        const QColor paint = operationType == Correction::kBlock ? QColor(Qt::black) : QColor(Qt::white);

        // The page images under the boxes become pictures of their own, so their pixels can be
        // painted; only the page being edited can have its proxies replaced.
        Imprints images;
        // Pictures are drawn while events are handled: every page this correction works on must
        // still be where it was, or the steps already made would be undone on other pages.
        const auto pagesStayed = [&] {
            return std::all_of(pages.begin(), pages.end(), [&](const Page &each) {
                return size_t(each.part.pageNo) < m_document->pageCount()
                       && m_document->pages()[size_t(each.part.pageNo)] == each.page;
            });
        };
        if (entry.first.paintsImages) {
            if (editingPage() != &page)
                flipStartingPageInViewTo(pageNo);
            for (const std::shared_ptr<JXFolivoImprint> &found : scanImagesForImprints(entry.first.areas)) {
                std::shared_ptr<JXFolivoImprint> image = found;
                if (isProxy(*found)) {
                    QString error;
                    image = replaceImageProxyWithCorrectableImageImprint(found, &error);
                    if (image) {
                        ItemRecord back;
                        back.added = {found};
                        back.removed = {image};
                        inverses.push_back(inverseOnPage(back, entry.page, [this](ItemRecord record, const JXFolivoPage &held) {
                            record.pageNo = m_document->indexOfPage(&held);
                            if (record.pageNo >= 0)
                                addRemoveItems(record);
                        }));
                    }
                    if (!pagesStayed())
                        return rollBack(
                            QStringLiteral("pages were moved or removed while the images of page %1 were drawn").arg(pageNo + 1));
                    if (!image) {
                        if (redaction)
                            return rollBack(
                                QStringLiteral("an image of page %1 could not be made paintable: %2").arg(pageNo + 1).arg(error));
                        continue;
                    }
                    image->setLocked(true);
                }
                images.push_back(image);
            }
        }

        // A redaction first rewrites the shows it touches into one show per character, so that
        // it can take out exactly the selected glyphs; the step keeps what that replaced too.
        page.pdfPage()->prepareForSelection();
        const QString textBefore = page.pdfPage()->pageString();
        const std::vector<KVPDFEditRecord> normalising = Correction::normalisingEdits(page, operationType, target);
        if (!normalising.empty()) {
            ContentRecord rewrite;
            rewrite.pageNo = pageNo;
            rewrite.operationType = Correction::kErase; // no imprints of its own
            rewrite.content = normalising;
            if (!replaceRanges(pageNo, rewrite.content, &rewrite.original))
                return rollBack(QStringLiteral("the shows of page %1 could not be rewritten").arg(pageNo + 1));
            inverses.push_back(inverseOnPage(rewrite, entry.page, [this](ContentRecord record, const JXFolivoPage &held) {
                record.pageNo = m_document->indexOfPage(&held);
                if (record.pageNo >= 0)
                    restoreContent(record);
            }));
            page.pdfPage()->prepareForSelection();
            const std::optional<Correction::Target> moved =
                Correction::targetInRewrittenPage(page, operationType, textBefore, target, entry.first.textBoxes);
            if (!moved)
                return rollBack(QStringLiteral("page %1 reads differently once its shows are rewritten").arg(pageNo + 1));
            target = *moved;
        }

        Correction::Plan plan = Correction::plan(page, operationType, target, replacement);
        if (plan.isEmpty())
            return rollBack(QStringLiteral("page %1 has nothing left to change").arg(pageNo + 1));
        ContentRecord record;
        record.pageNo = pageNo;
        record.operationType = operationType == Correction::kReplace ? Correction::kCorrect : operationType;
        record.content = plan.content;
        record.imprints = plan.imprints;
        if (!record.content.empty() && !replaceRanges(pageNo, record.content, &record.original))
            return rollBack(QStringLiteral("the text of page %1 could not be changed").arg(pageNo + 1));
        record.scanImage = images;
        record.scanImageData = imageDataOf(images);
        if (operationType != Correction::kErase) {
            for (const auto &imprint : plan.imprints) {
                page.insertImprint(imprint, page.imprints().size());
                if (pageNo == startingPageInView())
                    imprint->prepareForDrawing(this, size_t(pageNo));
            }
        }
        inverses.push_back(inverseOnPage(record, entry.page, [this](ContentRecord back, const JXFolivoPage &held) {
            back.pageNo = m_document->indexOfPage(&held);
            if (back.pageNo >= 0)
                restoreContent(back);
        }));
        for (const auto &imprint : plan.imprints)
            if (auto box = std::dynamic_pointer_cast<JXFolivoTextImprint>(imprint))
                box->resizedWithRefresh();
        for (const auto &image : images) {
            QString error;
            if (image && !image->fillRects(plan.areas, paint, &error)) {
                if (redaction)
                    return rollBack(QStringLiteral("an image of page %1 could not be painted: %2").arg(pageNo + 1).arg(error));
                kvLog(QStringLiteral("An image of page %1 keeps its pixels: %2").arg(pageNo + 1).arg(error));
            }
        }
        redrawPageImage(page);
        page.pageChanged();
        if (!focus && !plan.imprints.empty() && operationType != Correction::kErase) {
            focus = plan.imprints.front();
            focusPage = pageNo;
            focusRange = plan.selectRange;
        }
        for (const auto &annotation : plan.annotations) {
            annotations.push_back(annotation);
            annotationPages.push_back(pageNo);
        }
    }

    // Nothing can fail any more: the step is registered whole, then the annotations over the
    // boxes go in the same step (their removal registers its own way back).
    while (m_document->changeCount() > changeCountBefore)
        m_document->updateChangeCount(JXDocumentChange::Undone);
    // Each part counts as a change, as its undo will.
    for (const PageInverse &inverse : inverses) {
        undoManager().registerUndo(this, inverse.run, inverse.rewrite);
        noteChange();
    }
    PagesItemRecord removal;
    for (size_t k = 0; k < annotations.size(); ++k)
        removal.removed.push_back({annotationPages[k], annotations[k]});
    if (!removal.removed.empty()) {
        for (const PageItem &item : removal.removed)
            removal.oldOrders[item.pageNo] = m_document->pages()[size_t(item.pageNo)]->imprints();
        addRemoveItemsInPages(removal);
    }

    pageTextSelection().selectNone();
    if (focusPage >= 0 && focusPage != startingPageInView())
        flipStartingPageInViewTo(focusPage);
    else if (focusPage < 0 && pageBefore != startingPageInView() && pageBefore < long(m_document->pageCount()))
        flipStartingPageInViewTo(pageBefore);
    if (focus) {
        setPaletteItemSelects();
        select({focus});
        if (auto box = std::dynamic_pointer_cast<JXFolivoTextImprint>(focus)) {
            box->assignViews(this, nullptr, 1, size_t(focusPage));
            if (box->textView() && focusRange.location != uint64_t(KVPDFNotFound))
                box->selectRange(int(focusRange.location), int(focusRange.length));
            // The user chose to change these words: the next key types over them.
            box->setFocus();
        }
    } else {
        select({});
    }
    update();
    // The search's rows follow the pages' new text (a redaction leaves no box to say so).
    for (const Page &entry : pages)
        pageTextChanged(entry.page.get());
    return true;
}

// ---- Image tools ---------------------------------------------------------------------------------------

void JXFolivoDocDisplay::toolCropImage()
{
    // The crop overlay's entry point belongs to the cropping commands.
    if (!QMetaObject::invokeMethod(this, "toolbarCrop"))
        kvLog(QStringLiteral("Cropping an image is not available yet"));
}

void JXFolivoDocDisplay::toolResampleImage()
{
    if (!editingPage() || !m_scrollView)
        return;
    m_scrollView->resampleImageOverlay()->addTo(this, startingPageInView());
}

void JXFolivoDocDisplay::toolDeskewAndAdjust()
{
    if (!editingPage() || !m_scrollView)
        return;
    // The strip registers itself as this view's deskew overlay, whose preview ends every pass.
    m_scrollView->deskewImageOverlay()->addTo(this, startingPageInView());
}

bool JXFolivoDocDisplay::drawnForEditing(JXFolivoImprint &imprint)
{
    if (!imprint.isPlainImage())
        return true;
    const QPointer<JXFolivoDocDisplay> self(this);
    // A bitmap the user cancelled, or one past its budget, is not drawn again by the editor.
    const JXForegroundDrawing::StopWatch drawing;
    imprint.imageRepForCrop();
    return self && !drawing.stopped();
}

void JXFolivoDocDisplay::toolAdjustImage()
{
    if (m_selection.empty() || !m_selection.back())
        return;
    const long pageNo = m_document->indexOfPage(editingPage());
    if (pageNo < 0)
        return;
    // Held: its bitmap may be drawn while events are handled, and the selection change meanwhile.
    const std::shared_ptr<JXFolivoImprint> image = m_selection.back();
    if (!drawnForEditing(*image))
        return;
    image->assignViews(this, nullptr, 0, size_t(pageNo));
}

void JXFolivoDocDisplay::makeTransparent()
{
    if (m_selection.empty() || !m_selection.back())
        return;
    QString error;
    const std::shared_ptr<JXFolivoImprint> image = m_selection.back();
    if (!drawnForEditing(*image))
        return;
    if (!image->makeTransparent(this, &error) && !error.isEmpty())
        kvLog(QStringLiteral("The image cannot be made transparent: %1").arg(error));
}
