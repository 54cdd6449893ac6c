// The thumbnail view's page edits: delete, insert, rotate, new documents of the selection, the
// clipboard, page drags and drops, and which of these the menus offer.
#include "JXFolivoThumbDisplay.h"

#include "JXDrawingExtensions.h"
#include "JXFolivoCopyBuffer.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoImport.h"
#include "JXFolivoInsertRules.h"
#include "JXFolivoLazyMimeData.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "KVImageRep.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVStringCompare.h"
#include "KVUndoManager.h"
#include "JXDocDisplayShared.h"
#include "JXUndoFollowing.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QScopedValueRollback>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <set>

namespace types = JXFolivoPasteboardTypes;

namespace {

// The function-local static is one presenter for the whole process, shared by every thumbnail
// view. It starts empty, and newFromSelection tests it for that before falling back to opening a
// window itself.
std::function<void(std::shared_ptr<JXFolivoDocument>)> &thumbDocumentPresenter()
{
    static std::function<void(std::shared_ptr<JXFolivoDocument>)> presenter;
    return presenter;
}

using jxfolivo::pageSourceOf;

// The bitmap formats offered, TIFF first, PostScript never.
QStringList bitmapFormatsOf(const QMimeData &data)
{
    QStringList formats;
    // TIFF is put in ahead of the loop because insertFromPasteboard tries the formats in this
    // order and stops at the first that yields an image. A source listing image/png and then TIFF
    // still gives TIFF, image/png.
    if (data.hasFormat(types::tiff()))
        formats << types::tiff();
    for (const QString &format : data.formats())
        if (format.startsWith(QLatin1String("image/")) && format != types::tiff() && !formats.contains(format))
            formats << format;
    return formats;
}

// What this view reads of a drop or the clipboard, besides pages.
bool readable(const QMimeData *data)
{
    // Null is accepted here, so callers may pass on whatever the clipboard or a drag handed them.
    if (!data)
        return false;
    return data->hasFormat(types::pdf()) || !bitmapFormatsOf(*data).isEmpty() || !types::localFilesOf(*data).isEmpty();
}

// Every image of a bitmap source (one per page of a multi-page TIFF), refused unread past the
// import limit.
std::vector<KVImageRep> readAllImages(QImageReader &reader, const QString &what)
{
    std::vector<KVImageRep> reps;
    reader.setAutoTransform(true);
    // The body runs once before imageCount is asked, so a format that reports a count of 0 or 1
    // still gives its single image.
    do {
        const QSize size = reader.size();
        // The factors are widened before the multiplication: 50000 x 50000 is 2,500,000,000, past
        // what a 32-bit int holds, and would slip under the limit after wrapping. A reader that
        // cannot tell the size without decoding gives an invalid one and goes on to read().
        if (size.isValid() && qint64(size.width()) * qint64(size.height()) > jximport::kMaxImagePixels) {
            kvLog(QStringLiteral("%1: an image of %2 x %3 pixels is too large and was left out")
                      .arg(what)
                      .arg(size.width())
                      .arg(size.height()));
            // In a do-while loop this jumps to the condition below, which moves on to the next
            // image. One oversized page of a multi-page TIFF is therefore skipped while the others
            // are still read.
            continue;
        }
        const QImage image = reader.read();
        // A failed read ends the loop, but the images read before it are kept and returned.
        if (image.isNull()) {
            kvLog(QStringLiteral("%1 was not read: %2").arg(what, reader.errorString()));
            break;
        }
        reps.emplace_back(KVBitmap::fromQImage(image));
    } while (reader.imageCount() > 1 && reader.jumpToNextImage());
    return reps;
}

} // namespace

void JXFolivoThumbDisplay::setNewDocumentPresenter(std::function<void(std::shared_ptr<JXFolivoDocument>)> presenter)
{
    // Passing an empty function removes the presenter, and new documents then get a window again.
    thumbDocumentPresenter() = std::move(presenter);
}

// ---- Permission and the undoable page list ------------------------------------------------------------

bool JXFolivoThumbDisplay::mayAssemble(const QString &title)
{
    // Callers stop on false without a message of their own, since the refusal dialog is shown here
    // when there is a document view to show it. A missing document counts as a refusal too.
    if (m_document && m_document->canAssembleDocument())
        return true;
    if (m_docDisplay)
        m_docDisplay->showPermissionsDisallowDialog(title);
    return false;
}

// The entry for edits made by the user. Undo goes straight to setPagesStep, which does the work
// and repeats these checks because the document or undo manager may be gone by then.
void JXFolivoThumbDisplay::setPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                    std::optional<JXPageSelection> selection)
{
    if (!m_document || !undoManager())
        return;
    setPagesStep(pages, std::move(selection));
}

// Swaps in the new page list and registers the old list with its selection as the way back.
// Undoing calls this same method with the old values, so that call registers its own inverse in
// turn and no separate redo code is needed.
void JXFolivoThumbDisplay::setPagesStep(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                        std::optional<JXPageSelection> selection)
{
    KVUndoManager *undo = undoManager();
    if (!m_document || !undo)
        return;
    if (m_docDisplay)
        m_docDisplay->resignViewsLeaveViews();
    // Undoing takes back one change, while a fresh edit and a redo both count as one made. The
    // document can so return to its unchanged state when the steps are undone.
    m_document->updateChangeCount(undo->isUndoing() ? JXDocumentChange::Undone : JXDocumentChange::Done);
    // Turning the document view to the new pages must not bring the thumbnails' selection back
    // to one page: the selection given here is the step's.
    const QScopedValueRollback<bool> settingPages(m_settingPages, true);
    // The list and the selection must both be taken before setPages and the selection change
    // below, or the registered step would restore the new state instead of the old one.
    std::vector<std::shared_ptr<JXFolivoPage>> kept = m_document->savePageArray();
    JXPageSelection keptSelection = m_pageSelection.copy();
    m_document->setPages(pages);
    if (selection) {
        m_pageSelection = selection->copy();
        const long first = long(m_pageSelection.firstPageSelected());
        // The first selected page is negative when no page is selected, and a selection may point
        // past the new list. Either way the document view stays where it is.
        if (m_docDisplay && first >= 0 && size_t(first) < pages.size())
            m_docDisplay->flipStartingPageInViewTo(first);
    } else {
        // Without a selection nothing stays selected, and the document view goes to the first page
        // if one is left. delete_ takes this way when it removes every page.
        m_pageSelection.clear();
        if (m_docDisplay && !pages.empty())
            m_docDisplay->flipStartingPageInViewTo(0);
    }
    // The sidebar may be gone by the time the step is undone (it closes with the window's
    // sidebar); the document view then puts the pages back.
    QPointer<JXFolivoThumbDisplay> self(this);
    // Both pointers turn null when their widget is destroyed, so the undo step can outlive either.
    // Through the document view the pages come back without the thumbnail selection, and with both
    // gone the step does nothing here.
    QPointer<JXFolivoDocDisplay> display(m_docDisplay);
    jxundo::registerFollowing(*undo, this, std::move(kept),
                              [self, display, keptSelection](const std::vector<std::shared_ptr<JXFolivoPage>> &back) {
                                  if (self)
                                      self->setPagesStep(back, keptSelection);
                                  else if (display)
                                      display->setPages(back, std::nullopt);
                              });
    m_document->somePagesChanged();
    sizeForDocumentView();
    viewport()->update();
}

namespace {
// While several files go in as one drop, their pages gather here and go in once at the end:
// one change of the page list, so the order holds and the working copy is rewritten once.
std::vector<std::shared_ptr<JXFolivoPage>> *gatheredPages = nullptr;

// Pages put in at `index` as one step; the copies (when asked for) come through one import and
// take fresh names for the fields the document already has.
bool insertPagesAt(JXFolivoThumbDisplay &view, const std::vector<std::shared_ptr<JXFolivoPage>> &pages, long index, bool copy)
{
    JXFolivoDocument &document = *view.document();
    // Files dropped together must not join each other's fields either: the names the pages
    // gathered so far hold count as taken.
    QStringList gatheredNames;
    if (gatheredPages)
        for (const auto &page : *gatheredPages)
            gatheredNames += page->fieldNames();
    // The pages to put in may differ from the ones handed over, so everything below counts and
    // inserts `made`, not `pages`. If it is empty, no step is recorded and the caller learns that
    // nothing went in.
    const std::vector<std::shared_ptr<JXFolivoPage>> made = document.pagesForInsertion(pages, copy, gatheredNames);
    if (made.empty())
        return false;
    // While addDataFromFiles gathers, `index` is not used and the document is left untouched. True
    // then means that the pages were taken into the gathered list.
    if (gatheredPages) {
        gatheredPages->insert(gatheredPages->end(), made.begin(), made.end());
        return true;
    }
    std::vector<std::shared_ptr<JXFolivoPage>> all = document.savePageArray();
    // A negative index becomes the front and one past the end becomes an append, which keeps the
    // iterator arithmetic below in range.
    index = std::clamp(index, 0L, long(all.size()));
    all.insert(all.begin() + index, made.begin(), made.end());
    JXPageSelection selection;
    // The inserted pages become the selection: three pages put in at index 2 select pages 2, 3 and
    // 4, counted from 0. A following paste then lands after them, at index 5.
    selection.select(index, int64_t(made.size()));
    view.setPages(all, selection);
    return true;
}
} // namespace

// The place where new pages go: after the last selected page, else in the selected gap, else at
// the front. With pages 1 and 3 of 5 selected this gives 4, and a gap after page -1, which stands
// before the first page, gives 0.
long JXFolivoThumbDisplay::insertionIndex() const
{
    const long count = m_document ? long(m_document->pageCount()) : 0;
    long index = 0;
    if (m_pageSelection.lastPageSelected() >= 0)
        index = long(m_pageSelection.lastPageSelected()) + 1;
    else if (m_pageSelection.hasGapSelection())
        index = long(m_pageSelection.gapSelectedAfterPage()) + 1;
    // The selection is kept apart from the page list and may name pages the document does not
    // have, so the result is held between the front and the end.
    return std::clamp(index, 0L, count);
}

// Tells whether a page that really exists is selected. The commands that act on existing pages ask
// this first, as a gap or an index past the last page gives them nothing to work on.
bool JXFolivoThumbDisplay::hasSelectedPageInRange() const
{
    const size_t count = m_document ? m_document->pageCount() : 0;
    return count > 0 && m_pageSelection.selectsPageInRange({0, count});
}

// ---- Page edits ------------------------------------------------------------------------------------------

void JXFolivoThumbDisplay::delete_(const QString &title)
{
    // Backspace with only a gap selected must not take a page the user never chose.
    if (!hasSelectedPageInRange() || !undoManager()) {
        beep();
        return;
    }
    if (!mayAssemble(title))
        return;
    // The page before the first deleted one is selected afterwards. Deleting pages 2 and 3 of
    // five, counted from 0, selects page 1; deleting page 0 selects the new page 0.
    const long first = long(m_pageSelection.firstPageSelected());
    std::vector<std::shared_ptr<JXFolivoPage>> kept = m_pageSelection.elementsWithoutSelectedIndices(m_document->pages());
    std::optional<JXPageSelection> selection;
    // When every page is deleted there is nothing to select, and the empty optional makes
    // setPagesStep clear the selection.
    if (!kept.empty()) {
        selection.emplace();
        selection->select(std::max(first - 1, 0L), 1);
    }
    setPages(kept, selection);
    // The name is given after setPages, because it applies to the step that call has just
    // recorded.
    undoManager()->setActionName(KVLocalizedString(QStringLiteral("FolivoMenuDelete")));
}

void JXFolivoThumbDisplay::insertBlankPage(const QString &title)
{
    if (!m_document || !undoManager() || !mayAssemble(title))
        return;
    // The blank page takes its size and rotation from the first selected page, though it goes in
    // after the last one. With a gap or nothing selected, the document's defaults stand in.
    const long first = long(m_pageSelection.firstPageSelected());
    QRectF rect = m_document->defaultPageSizeForCreation();
    int rotation = m_document->defaultPageRotationWhenNone();
    if (!m_pageSelection.hasGapSelection() && first >= 0 && size_t(first) < m_document->pageCount()) {
        const JXFolivoPage &page = *m_document->pages()[size_t(first)];
        // The unrotated size is paired with the rotation set below. A 600 x 800 page turned by 90
        // gives a 600 x 800 blank also turned by 90, so both show as 800 x 600; using the turned
        // size here would apply the turn twice.
        rect = page.boundsWithoutRotation();
        rotation = int(page.rotation());
    }
    auto blank = JXFolivoPage::blankPageWithRect(QRectF(QPointF(0, 0), rect.size()), m_document.get());
    if (!blank)
        return;
    // The check also keeps a negative default from being turned into a huge unsigned rotation.
    if (rotation > 0)
        blank->setRotation(uint32_t(rotation));
    // No copy is asked for, since the blank page was made for this document.
    insertPagesAt(*this, {blank}, insertionIndex(), false);
}

// Copies are put in, so the pages handed over stay with their own document. Permission is not
// asked here; a caller has to do that first, as paste does.
void JXFolivoThumbDisplay::insertItems(const std::vector<std::shared_ptr<JXFolivoPage>> &pages)
{
    if (!m_document || !undoManager())
        return;
    insertPagesAt(*this, pages, insertionIndex(), true);
}

void JXFolivoThumbDisplay::insertItemsCopyFirst(const std::vector<std::shared_ptr<JXFolivoPage>> &pages)
{
    // The copies are made into this document's own data through one import, so pages of a
    // document that closes meanwhile stay whole, and fonts they share are written once.
    insertItems(pages);
}

void JXFolivoThumbDisplay::rotateLeft(const QString &title) { rotateSelectedPages(title, 90); }

void JXFolivoThumbDisplay::rotateRight(const QString &title) { rotateSelectedPages(title, -90); }

void JXFolivoThumbDisplay::rotateSelectedPages(const QString &title, int degrees)
{
    // The permission question comes last, so its dialog appears only when there is a page to
    // rotate.
    if (!m_docDisplay || !hasSelectedPageInRange() || !mayAssemble(title))
        return;
    // The indexes are collected in page order and stop at the page count, so selected indexes past
    // the end never reach the document view.
    std::vector<long> pages;
    for (size_t i = 0; i < m_document->pageCount(); ++i)
        if (m_pageSelection.selectsPage(int64_t(i)))
            pages.push_back(long(i));
    m_docDisplay->rotatePages(pages, degrees);
    viewport()->update();
}

void JXFolivoThumbDisplay::newFromSelection(const QString &title)
{
    const std::vector<std::shared_ptr<JXFolivoPage>> pages = selectedPages();
    if (!m_document || pages.empty()) {
        beep();
        return;
    }
    // There is no receiving document yet, hence the null argument. A page drop passes its target
    // here instead.
    if (!m_document->allowsTakingContentInto(nullptr)) {
        if (m_docDisplay)
            m_docDisplay->showPermissionsDisallowDialog(title);
        return;
    }
    // The pages are imported into a document of their own, so later edits there do not touch the
    // pages shown here.
    std::shared_ptr<JXFolivoDocument> made = JXFolivoDocument::documentWithPagesImported(pages);
    if (!made || made->pageCount() == 0)
        return;
    made->setPrintPaper(m_document->printPaper());
    // Counts as a change from the start, since the new document holds pages that have not been
    // saved as a document yet.
    made->updateChangeCount(JXDocumentChange::Done);
    if (thumbDocumentPresenter()) {
        thumbDocumentPresenter()(made);
        return;
    }
    auto *window = new JXFolivoDocumentWindow(made);
    // Nothing here keeps the window pointer, so the window has to free itself when it is closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

// ---- Clipboard ----------------------------------------------------------------------------------------------

bool JXFolivoThumbDisplay::copy(const QString &title)
{
    if (!m_document)
        return false;
    // Copying asks whether content may leave the document, not whether its pages may be
    // rearranged. cut asks both questions.
    if (!m_document->allowsTakingContentInto(nullptr)) {
        if (m_docDisplay)
            m_docDisplay->showPermissionsDisallowDialog(title);
        return false;
    }
    const std::vector<std::shared_ptr<JXFolivoPage>> pages = selectedPages();
    if (pages.empty())
        return false;
    std::shared_ptr<JXFolivoDocument> copies = JXFolivoDocument::documentWithPagesImported(pages);
    if (!copies || copies->pageCount() == 0)
        return false;
    JXFolivoCopyBuffer &buffer = JXFolivoCopyBuffer::shared();
    buffer.setPages(copies, copies->pages());
    // Other programs get the pages as PDF, rendered only when asked and only while this copy
    // is still the buffer's.
    const uint64_t serial = buffer.serial();
    auto *data = new JXFolivoLazyMimeData({types::pages(), types::pdf()}, [serial](const QString &format) {
        // The buffer is looked up again at request time. The provider holds just the serial and so
        // does not keep the copied pages alive.
        const JXFolivoCopyBuffer &current = JXFolivoCopyBuffer::shared();
        if (current.serial() != serial)
            return QByteArray();
        if (format == types::pages())
            return current.markerData();
        return current.dataForType(format);
    });
    data->setData(types::pages(), buffer.markerData());
    // The clipboard takes ownership of the data; without a clipboard it has to be freed here.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(data);
    else
        delete data;
    return true;
}

void JXFolivoThumbDisplay::cut(const QString &title)
{
    // Asked before copying, so a refused cut leaves the clipboard as it was.
    if (!m_document || !mayAssemble(title))
        return;
    // The pages are deleted only after the copy succeeded, so a failed copy cannot lose them.
    if (!copy(title))
        return;
    delete_(title);
    // delete_ has named the step after itself; this replaces that name so that the undo menu
    // speaks of a cut.
    if (KVUndoManager *undo = undoManager())
        undo->setActionName(KVLocalizedString(QStringLiteral("FolivoMenuCut")));
}

void JXFolivoThumbDisplay::paste(const QString &title)
{
    if (!m_document || !undoManager())
        return;
    if (!m_document->canModify()) {
        if (m_docDisplay)
            m_docDisplay->showPermissionsDisallowDialog(title);
        return;
    }
    if (!mayAssemble(title))
        return;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return;
    JXFolivoCopyBuffer &buffer = JXFolivoCopyBuffer::shared();
    // Only this instance's current copy stands for the buffer; an older or foreign marker
    // would paste whatever the buffer happens to hold.
    const bool pages = buffer.kind() == JXFolivoCopyBuffer::Kind::Pages && data->hasFormat(types::pages())
                       && buffer.isCurrentMarker(data->data(types::pages()));
    const size_t before = m_document->pageCount();
    // A current marker means the pages can come straight from the buffer. Otherwise the clipboard
    // is read like data from another program, starting with its PDF.
    if (pages)
        insertItemsCopyFirst(buffer.pages());
    else
        insertFromPasteboard(data);
    // Named only when the paste made a step: naming with nothing recorded would rename the
    // user's previous step.
    if (m_document->pageCount() != before)
        undoManager()->setActionName(KVLocalizedString(QStringLiteral("FolivoMenuPaste")));
}

bool JXFolivoThumbDisplay::insertFromPasteboard(const QMimeData *data)
{
    if (!data || !m_document)
        return false;
    // The first kind that fits decides: PDF, then bitmaps, then files. A PDF that cannot be opened
    // ends the attempt, and a picture offered beside it is not tried.
    if (data->hasFormat(types::pdf()))
        return addPDFImageRep(data->data(types::pdf()), QString());
    // A format that gives no image passes the turn to the next one. The first that decodes is
    // inserted, so the same picture offered in several formats goes in once.
    for (const QString &format : bitmapFormatsOf(*data)) {
        // The buffer works on this array through a pointer, so the array needs a name and must
        // live as long as the reader.
        QByteArray bytes = data->data(format);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        const std::vector<KVImageRep> reps = readAllImages(reader, format);
        if (!reps.empty())
            return addImageRep(reps, QString());
    }
    // PostScript data is turned down before the file list is looked at, so files offered with it
    // are not read either.
    if (data->hasFormat(types::postScript()))
        return false;
    const QStringList files = types::localFilesOf(*data);
    if (!files.isEmpty())
        return addDataFromFiles(files);
    return false;
}

// ---- Files, images and PDF ----------------------------------------------------------------------------------

bool JXFolivoThumbDisplay::addDataFromFiles(const QStringList &paths)
{
    KVUndoManager *undo = undoManager();
    if (!m_document || !undo)
        return false;
    QStringList sorted = paths;
    SortLikeTheFinder(sorted);
    bool inserted = false;
    const long index = insertionIndex();
    std::vector<std::shared_ptr<JXFolivoPage>> gathered;
    undo->beginUndoGrouping();
    {
        // The gathering must end with this block. If the pointer were still set at the insertion
        // below, insertPagesAt would append the list to itself instead of changing the document.
        const QScopedValueRollback<std::vector<std::shared_ptr<JXFolivoPage>> *> gathering(gatheredPages, &gathered);
        for (const QString &path : sorted) {
            QString unread;
            const jximport::FileKind kind = jximport::fileKindOfFile(path, &unread);
            if (kind == jximport::FileKind::PDF) {
                // The call stands on the left of the || on purpose: with `inserted` first, every
                // file after the first success would be skipped.
                inserted = addPDFImageRep(QByteArray(), path) || inserted;
            } else if (kind == jximport::FileKind::Image) {
                // The file is checked against the size limit before a reader is opened on it. A
                // refused file is logged and the remaining ones go on.
                if (const QString refusal = kvFileRefusal(path, KVFileKind::Image, jximport::kMaxFileBytes); !refusal.isEmpty()) {
                    kvLog(QStringLiteral("%1 was not inserted: %2").arg(path, refusal));
                    continue;
                }
                QImageReader reader(path);
                // PostScript pictures are never inserted.
                if (reader.format().startsWith("ep"))
                    continue;
                const std::vector<KVImageRep> reps = readAllImages(reader, path);
                if (!reps.empty())
                    inserted = addImageRep(reps, path) || inserted;
            } else {
                kvLog(unread.isEmpty() ? QStringLiteral("%1 is neither a picture nor a PDF and was not inserted.").arg(path)
                                   : QStringLiteral("%1 was not inserted: %2").arg(path, unread));
            }
        }
    }
    // The pages were already made for this document as they were gathered, so they are not copied
    // again. Two PDF pages and one picture going in at index 4 end up selected as pages 4, 5 and
    // 6.
    if (!gathered.empty())
        insertPagesAt(*this, gathered, index, false);
    undo->endUndoGrouping();
    return inserted;
}

bool JXFolivoThumbDisplay::addImageRep(const std::vector<KVImageRep> &reps, const QString &filename)
{
    (void)filename;
    if (!m_document || !undoManager() || reps.empty() || !mayAssemble(QString()))
        return false;
    // The last selected page sets the size for the pictures, as the new pages follow it. Only its
    // size is taken, with the origin moved to 0,0; without a selected page the document's default
    // applies.
    const JXFolivoPage *last = lastSelectedPage();
    const QRectF pageRect = last ? QRectF(QPointF(0, 0), last->bounds().size()) : m_document->defaultPageSizeForCreation();
    std::vector<std::shared_ptr<JXFolivoPage>> pages;
    for (const KVImageRep &rep : reps) {
        if (rep.bitmap().isNull())
            continue;
        if (auto page = JXFolivoPage::pageWithImageRep(rep.bitmap().toQImage(), m_document.get(), pageRect))
            pages.push_back(page);
    }
    if (pages.empty())
        return false;
    return insertPagesAt(*this, pages, insertionIndex(), false);
}

// Takes a PDF either as bytes or by file name. A given name wins: the file is read and `data` is
// not used.
bool JXFolivoThumbDisplay::addPDFImageRep(const QByteArray &data, const QString &filename)
{
    if (!m_document || !undoManager())
        return false;
    QByteArray bytes = data;
    if (!filename.isEmpty()) {
        QString why;
        const std::optional<QByteArray> read = jximport::readImportedFile(filename, KVFileKind::PDF, &why);
        if (!read) {
            kvLog(QStringLiteral("%1 was not inserted: %2").arg(filename, why));
            return false;
        }
        bytes = *read;
    }
    // Empty data ends quietly, without the alert shown below for a PDF that does not open.
    if (bytes.isEmpty())
        return false;
    // Starting from the broken state means that a missing document without a reported reason still
    // counts as a failure.
    KVPDFOpenResult result = KVPDFOpenBroken;
    std::shared_ptr<KVPDFDocument> pdf = KVPDFDocument::documentWithData(bytes, &result);
    // A PDF that opens but has no pages is reported like an unreadable one. A PDF that needs a
    // password gets a title of its own.
    if (result != KVPDFOpenOK || !pdf || pdf->pageCount() == 0) {
        JXAlert alert;
        alert.style = JXAlertStyle::Critical;
        alert.title = result == KVPDFOpenNeedsPassword ? KVLocalizedString(QStringLiteral("Folivo does not open secure PDFs"))
                                                       : QStringLiteral("Folivo cannot read this PDF");
        alert.message = QStringLiteral("%1 could not be opened; nothing was inserted.")
                            .arg(filename.isEmpty() ? QStringLiteral("The PDF") : QFileInfo(filename).fileName());
        m_document->prompter().alert(*m_document, alert);
        return false;
    }
    if (!mayAssemble(QString()))
        return false;
    std::vector<std::shared_ptr<JXFolivoPage>> pages;
    // The wrapped pages belong to no document and just carry the engine's pages to the import
    // below.
    for (const auto &enginePage : pdf->pages())
        if (auto page = JXFolivoPage::pageWith(enginePage, nullptr))
            pages.push_back(page);
    if (pages.empty())
        return false;
    // Copied through one import while `pdf` is alive: the file's shared fonts stay shared.
    return insertPagesAt(*this, pages, insertionIndex(), true);
}

// ---- Page drags --------------------------------------------------------------------------------------------------

QImage JXFolivoThumbDisplay::pageDragImage() const
{
    const long page = long(m_pageSelection.firstPageSelected());
    const size_t count = m_pageSelection.numberOfPagesSelected();
    // A null image means there is nothing to drag, and startPageDrag then does not begin one.
    if (!m_document || page < 0 || size_t(page) >= m_document->pageCount() || count == 0)
        return QImage();
    const QRectF bounds = m_document->boundsOfPage(page);
    double scale = m_organizer ? m_organizer->scale() : JXDocumentOrganizer::kBaseScale * m_currentZoom;
    // The longer side is brought to between 100 and 200 pixels. A 600 x 800 page at scale 0.5
    // would be 400 high, so the scale is halved to 0.25 and gives 150 x 200. At scale 0.1 its 80
    // pixels are raised to 100 by a scale of 0.125. A page without size skips both divisions.
    const double larger = std::max(bounds.width(), bounds.height()) * scale;
    if (larger > 200)
        scale /= larger / 200;
    else if (larger > 0 && larger < 100)
        scale /= larger / 100;
    // Room for the sheets behind the page: none for one page, 3 pixels for two and 6 for three or
    // more, so the picture stops growing there.
    const int stack = count == 1 ? 0 : count == 2 ? 3 : 6;
    // The 2 added pixels leave a margin of one on each side; the front page is drawn at offset 1,1
    // to match.
    const int w = int(bounds.width() * scale + 2);
    const int h = int(bounds.height() * scale + 2);
    QImage image(w + stack, h + stack, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Points with y up from the image's lower-left corner, as pages draw.
    painter.translate(0, image.height());
    painter.scale(1, -1);
    auto *document = m_document.get();
    // Looks poppler draws (check boxes, stamps) come as the view has them, or stand in from
    // another size, while a drawing thread makes them at this one: drawn here at once, a slow or
    // endless one would freeze the window as the drag starts.
    const JXFolivoPage::AppearancesFromBackground asTheViewHasThem;
    const auto drawAt = [&](QPointF offset, bool blank) {
        painter.save();
        // The offset is applied before the scale and so counts in image pixels, whatever the
        // page's scale is.
        painter.translate(offset);
        painter.scale(scale, scale);
        if (blank)
            document->drawBlankPage(page, painter, true, float(scale));
        else
            document->drawPage(page, painter, false, float(scale));
        painter.restore();
    };
    if (stack > 0) {
        // The pages behind show only as an edge: the band between the page and the stack.
        QPainterPath band;
        // Under the odd-even rule the area covered by both rectangles drops out. What remains is a
        // strip along the right and top edges, since y runs up here.
        band.setFillRule(Qt::OddEvenFill);
        band.addRect(QRectF(0, 0, w + stack, h + stack));
        band.addRect(QRectF(0, 0, w, h));
        painter.save();
        painter.setClipPath(band);
        // The farther sheet is drawn first so that the nearer one covers it.
        drawAt(QPointF(1 + 6, 1 + 6), true);
        drawAt(QPointF(1 + 3, 1 + 3), true);
        painter.restore();
    }
    drawAt(QPointF(1, 1), false);
    painter.save();
    // With y up, this point lies 20 pixels in from the right and bottom edges of the front page.
    // The count is drawn last, over the page.
    painter.translate(w - 20, 20);
    QColor fill(Qt::red);
    fill.setAlphaF(0.3f);
    QColor text(Qt::white);
    text.setAlphaF(0.9f);
    JXDrawingExtensions::drawStringInFilledCircle(painter, QString::number(count), 30, fill, text);
    painter.restore();
    return image;
}

QMimeData *JXFolivoThumbDisplay::pageDragMimeData() const
{
    // The caller owns the result; startPageDrag hands it to the drag, which takes it over.
    auto *data = new QMimeData;
    // Meaningful only inside this process: a drop finds the view through the drag's source.
    data->setData(types::pages(),
                  QByteArray("PAGES ") + JXFolivoCopyBuffer::instanceID() + ' ' + QByteArray::number(quintptr(this), 16));
    return data;
}

void JXFolivoThumbDisplay::startPageDrag(QPointF canvasPoint)
{
    (void)canvasPoint;
    const QImage image = pageDragImage();
    if (image.isNull())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(pageDragMimeData());
    drag->setPixmap(QPixmap::fromImage(image));
    // Centred on the pointer.
    drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    // exec returns when the drag has ended. Its result is not needed: a move within the view is
    // carried out whole by performDragOperation, and a drop on another view copies, so no pages
    // have to be removed here.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

// ---- Drops --------------------------------------------------------------------------------------------------------

Qt::DropAction JXFolivoThumbDisplay::draggingEntered(const QMimeData *data, QObject *source, Qt::DropActions actions)
{
    if (!data || !m_document)
        return Qt::IgnoreAction;
    JXFolivoPageDragSource *pages = pageSourceOf(data, source);
    // Another program's page marker carries nothing this view can insert.
    if (data->hasFormat(types::pages()) && !pages)
        return Qt::IgnoreAction;
    return JXFolivoInsertRules::dragOperation(pages != nullptr, pages == this, actions, readable(data));
}

Qt::DropAction JXFolivoThumbDisplay::privateDraggingUpdated(const QMimeData *data, QObject *source, Qt::DropActions actions,
                                                            QPointF canvasPoint, bool leave)
{
    // Leaving is handled before the data is looked at, which lets dragLeaveEvent pass null for it.
    if (leave) {
        m_pageSelection.clearDragHighlightLocation();
        viewport()->update();
        return Qt::IgnoreAction;
    }
    const Qt::DropAction operation = draggingEntered(data, source, actions);
    if (operation == Qt::IgnoreAction) {
        if (m_pageSelection.hasDragHighlightLocation()) {
            m_pageSelection.clearDragHighlightLocation();
            viewport()->update();
        }
        return operation;
    }
    const JXSignedRange hit = documentOrganizer().selectedPageAtPoint(canvasPoint, m_canvasFrame);
    // A point on neither a page nor a gap leaves the last highlight standing, and a drop there
    // uses that place.
    if (hit.length == JXSignedRange::kPageHit || hit.length == JXSignedRange::kGapHit) {
        // Move events come in quick succession, so the view is repainted only when the highlighted
        // place changes.
        if (!m_pageSelection.hasDragHighlightLocation() || m_pageSelection.dragHighlightLocation() != hit.location) {
            m_pageSelection.setDragHighlightLocation(hit.location);
            viewport()->update();
        }
    }
    return operation;
}

bool JXFolivoThumbDisplay::performDragOperation(const QMimeData *data, QObject *source, Qt::DropActions actions,
                                                QPointF canvasPoint)
{
    if (!data || !m_document || !undoManager())
        return false;
    if (draggingEntered(data, source, actions) == Qt::IgnoreAction) {
        m_pageSelection.clearDragHighlightLocation();
        return false;
    }
    // A drop without a move over the view first still lands where it was let go.
    long highlight = -1;
    if (m_pageSelection.hasDragHighlightLocation()) {
        highlight = long(m_pageSelection.dragHighlightLocation());
    } else {
        const JXSignedRange hit = documentOrganizer().selectedPageAtPoint(canvasPoint, m_canvasFrame);
        if (hit.length == JXSignedRange::kPageHit || hit.length == JXSignedRange::kGapHit)
            highlight = long(hit.location);
        else
            highlight = long(m_document->pageCount()) - 1;
    }
    m_pageSelection.clearDragHighlightLocation();

    JXFolivoPageDragSource *pageSource = pageSourceOf(data, source);
    if (!pageSource) {
        // Foreign data goes in through insertionIndex, which reads the selection. The drop place
        // is therefore passed on as a gap: a highlight of 2 becomes the gap after page 2, and the
        // pages go in at index 3.
        m_pageSelection.clear();
        if (m_viewState < 2)
            m_pageSelection.selectGapAfter(highlight);
        const bool inserted = insertFromPasteboard(data);
        viewport()->update();
        return inserted;
    }
    if (!mayAssemble(QString())) {
        viewport()->update();
        return false;
    }
    const long count = long(m_document->pageCount());
    long index = m_viewState < 2 ? (highlight < -1 ? 0 : highlight + 1) : m_startingPageInView;
    index = std::clamp(index, 0L, count);
    if (m_viewState < 2)
        m_pageSelection.selectGapAfter(index - 1);

    JXFolivoDocument *sourceDocument = pageSource->pageSourceDocument();
    std::vector<std::shared_ptr<JXFolivoPage>> dragged = pageSource->selectedPages();
    // Pages taken out of the source since the drag began are not carried.
    if (sourceDocument) {
        // Pages are compared by identity, so one that was moved within the source since the drag
        // began still counts as present.
        std::set<const JXFolivoPage *> present;
        for (const auto &page : sourceDocument->pages())
            present.insert(page.get());
        std::erase_if(dragged, [&present](const auto &page) { return !page || present.count(page.get()) == 0; });
    }
    if (dragged.empty() || !sourceDocument)
        return false;
    // Content leaves the source document here, so it is the source that is asked, with this view's
    // document as the receiver.
    if (!sourceDocument->allowsTakingContentInto(m_document.get())) {
        if (m_docDisplay)
            m_docDisplay->showPermissionsDisallowDialog(QString());
        viewport()->update();
        return false;
    }

    // Pages are moved when the drag comes from this same view and its actions include a move.
    // Every other page drop inserts copies and leaves the source as it was.
    const bool move = pageSource == this && (actions & Qt::MoveAction);
    if (!move) {
        insertPagesAt(*this, dragged, index, true);
        viewport()->update();
        return true;
    }
    // Within the view the pages themselves move, their fields keeping their names.
    std::vector<std::shared_ptr<JXFolivoPage>> all = m_document->savePageArray();
    const std::set<const JXFolivoPage *> moving = [&dragged] {
        std::set<const JXFolivoPage *> set;
        for (const auto &page : dragged)
            set.insert(page.get());
        return set;
    }();
    // The index was counted with the dragged pages still in the list, so each one standing before
    // it pulls the landing place back by one. Moving B and D of A B C D E to index 4 gives 4 - 2 =
    // 2, and inserting them into A C E yields A C B D E.
    long landing = index;
    for (long i = 0; i < index && i < long(all.size()); ++i)
        if (moving.count(all[size_t(i)].get()))
            --landing;
    std::erase_if(all, [&moving](const auto &page) { return moving.count(page.get()) > 0; });
    landing = std::clamp(landing, 0L, long(all.size()));
    all.insert(all.begin() + landing, dragged.begin(), dragged.end());
    JXPageSelection selection;
    selection.select(landing, int64_t(dragged.size()));
    setPages(all, selection);
    viewport()->update();
    return true;
}

namespace {
// Takes a drag with the operation the view answered, or turns it away.
void answerDrag(QDragMoveEvent *event, Qt::DropAction operation)
{
    if (operation == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The view's own choice replaces the action Qt proposed, so it is set before the event is
    // accepted. Enter events share this function because QDragEnterEvent derives from
    // QDragMoveEvent.
    event->setDropAction(operation);
    event->accept();
}
} // namespace

void JXFolivoThumbDisplay::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering answers the drag but marks no place yet; the highlight first appears with a move
    // event.
    answerDrag(event, draggingEntered(event->mimeData(), event->source(), event->possibleActions()));
}

void JXFolivoThumbDisplay::dragMoveEvent(QDragMoveEvent *event)
{
    answerDrag(event, privateDraggingUpdated(event->mimeData(), event->source(), event->possibleActions(),
                                             canvasPointForViewport(event->position()), false));
}

void JXFolivoThumbDisplay::dragLeaveEvent(QDragLeaveEvent *event)
{
    privateDraggingUpdated(nullptr, nullptr, Qt::IgnoreAction, QPointF(), true);
    event->accept();
}

void JXFolivoThumbDisplay::dropEvent(QDropEvent *event)
{
    const Qt::DropAction operation = draggingEntered(event->mimeData(), event->source(), event->possibleActions());
    if (operation == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    const bool inserted = performDragOperation(event->mimeData(), event->source(), event->possibleActions(),
                                               canvasPointForViewport(event->position()));
    // The drag's source learns the outcome from this action, so a drop that put nothing in reports
    // that it was ignored.
    event->setDropAction(inserted ? operation : Qt::IgnoreAction);
    if (inserted)
        event->accept();
    else
        event->ignore();
}

// ---- Menus --------------------------------------------------------------------------------------------------------

std::optional<bool> JXFolivoThumbDisplay::validateMenuItem(const QByteArray &selector) const
{
    // The answers here follow from the pages, the selection, the undo manager and the clipboard.
    // Permissions are not considered: the commands ask for them when run and can then explain a
    // refusal in a dialog.
    const bool hasPages = m_document && m_document->pageCount() > 0;
    if (selector == "undo" || selector == "redo") {
        KVUndoManager *undo = undoManager();
        return undo && (selector == "undo" ? undo->canUndo() : undo->canRedo());
    }
    if (selector == "moveToBeginningOfDocument" || selector == "moveToEndOfDocument" || selector == "selectAll")
        return hasPages;
    // A selected gap is enough here, whereas rotating, deleting, cutting and copying need a page
    // that exists.
    if (selector == "newFromSelection" || selector == "insertBlankPage")
        return m_pageSelection.hasGapSelection() || m_pageSelection.numberOfPagesSelected() > 0;
    if (selector == "rotateLeft" || selector == "rotateRight" || selector == "delete" || selector == "cut" || selector == "copy")
        return hasSelectedPageInRange();
    if (selector == "paste") {
        if (!m_pageSelection.hasGapSelection() && m_pageSelection.numberOfPagesSelected() == 0)
            return false;
        const QClipboard *clipboard = QGuiApplication::clipboard();
        const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
        if (!data)
            return false;
        // Any of the types the view registers for drops, text included.
        return data->hasFormat(types::pages()) || readable(data) || data->hasFormat(types::rtf())
               || data->hasFormat(types::string()) || data->hasFormat(types::filenames());
    }
    // No value means the selector is not one this view judges, which is different from false, a
    // command it knows and disables.
    return std::nullopt;
}
