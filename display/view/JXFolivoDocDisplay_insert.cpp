// Inserting content: what paste and drops read, and how pages, images, PDF, text and library
// paths enter the document.
#include "JXFolivoDocDisplay.h"

#include "JXBezierPath.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImport.h"
#include "JXFolivoImprint.h"
#include "JXFolivoInsertRules.h"
#include "JXFolivoLibraryPayload.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "KVBitmap.h"
#include "KVDocInfoController.h"
#include "KVImageRep.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "KVRTF.h"
#include "KVStringCompare.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace {
namespace Rules = JXFolivoInsertRules;

// Alerts go through the document's prompter instead of a message box made here, so whoever
// supplies the prompter decides how they appear.
void alert(JXFolivoDocument &document, JXAlertStyle style, const QString &title, const QString &message)
{
    JXAlert alert;
    alert.style = style;
    alert.title = title;
    alert.message = message;
    document.prompter().alert(document, alert);
}

} // namespace

// Picks a single format from what the data offers and hands it to the matching add method. True
// means something was inserted. When the chosen format cannot be read or is refused, the method
// gives up; it does not try the next format.
bool JXFolivoDocDisplay::insertFromPasteboard(const QMimeData *data)
{
    releaseNewCreateItemIfNeeded();
    if (!data)
        return false;
    const QStringList formats = data->formats();
    const QStringList files = JXFolivoPasteboardTypes::localFilesOf(*data);
    const Rules::Format format = Rules::firstReadableFormat(formats, !files.isEmpty());
    const QString name = Rules::formatName(format, formats);
    // Returns true when the text was refused, after telling the user, so callers stop on true. The
    // size is counted in bytes for RTF and in characters for plain text, and the message names the
    // unit to match.
    const auto refuseText = [this](qsizetype size, bool rtf) {
        if (!Rules::textTooLarge(size, rtf))
            return false;
        alert(*m_document, JXAlertStyle::Warning, QStringLiteral("The text is too large to insert"),
              QStringLiteral("A text box holds at most %L1 characters (%L2 bytes of RTF); this text is %L3 %4.")
                  .arg(Rules::kMaxTextCharacters)
                  .arg(Rules::kMaxRTFBytes)
                  .arg(size)
                  .arg(rtf ? QStringLiteral("bytes") : QStringLiteral("characters")));
        return true;
    };
    switch (format) {
    case Rules::Format::Files: return addDataFromFiles(files);
    // Append is false here, so a small one-page PDF may land on the current page as a picture
    // instead of becoming a page.
    case Rules::Format::PDF: return addPDFImageRep(data->data(name), QString(), false);
    case Rules::Format::Bitmap: {
        QString why;
        QString noFile;
        const KVImageRep rep = jximport::readColorAdjustedBitmap(data->data(name), noFile, &why);
        if (rep.bitmap().isNull()) {
            kvLog(QStringLiteral("The %1 data was not inserted: %2").arg(name, why));
            return false;
        }
        return addImageRep(rep, false, QString());
    }
    // PostScript is a recognised format with nothing to insert it, so a paste that resolves to it
    // ends here.
    case Rules::Format::PostScript: return false;
    case Rules::Format::RTF: {
        const QByteArray bytes = data->data(name);
        // The limit is applied to the raw bytes before parsing, which keeps the cost of an
        // oversized RTF to a size check.
        if (refuseText(bytes.size(), true))
            return false;
        QTextDocument text;
        const kvrtf::ReadReport report = kvrtf::read(bytes, text);
        if (!report.complete) {
            // Half a document pasted would look like a finished one.
            kvLog(QStringLiteral("The RTF was not inserted: %1").arg(report.problem));
            return false;
        }
        return addTextStorage(text);
    }
    case Rules::Format::String: {
        const QByteArray bytes = data->data(name);
        // A UTF-8 byte makes at most one UTF-16 unit and four make at least one, so most
        // payloads are judged by their bytes without decoding tens of megabytes first.
        if (bytes.size() > 4 * Rules::kMaxTextCharacters) {
            refuseText(bytes.size(), false);
            return false;
        }
        const QString string = QString::fromUtf8(bytes);
        // The exact test, in UTF-16 units, for strings that passed the rough byte test above.
        // Accented or non-Latin text can exceed the byte count of the limit and still be accepted
        // here.
        if (refuseText(string.size(), false))
            return false;
        QTextDocument text;
        text.setPlainText(string);
        return addTextStorage(text);
    }
    case Rules::Format::LibraryText: {
        QString why;
        const auto payload = JXFolivoLibraryPayload::decodeText(data->data(name), &why);
        JXFolivoPage *page = editingPage();
        // Both failures share one log line, so the message tells a missing page from an unreadable
        // payload; why is used only when decoding failed.
        if (!payload || !page) {
            kvLog(QStringLiteral("The library text was not inserted: %1").arg(payload ? QStringLiteral("no page") : why));
            return false;
        }
        QTextDocument text;
        const kvrtf::ReadReport report = kvrtf::read(payload->rtf, text);
        if (!report.complete) {
            kvLog(QStringLiteral("The library text was not inserted: %1").arg(report.problem));
            return false;
        }
        // Permission is asked after the payload has been read, so data that cannot be used is only
        // logged and does not bring up the permissions dialog.
        if (!m_document->canModify()) {
            showPermissionsDisallowDialog(QString());
            return false;
        }
        auto box = JXFolivoTextImprint::imprintWithTextStorage(text, nullptr);
        if (!box)
            return false;
        // Held to the page, as pasted text is: a box larger than the page could not be reached
        // to be resized.
        const QRectF bounds = page->bounds();
        // The payload's own size is kept unless the page is smaller: a 700 by 300 box on a 612 by
        // 792 page becomes 612 by 300.
        box->setWidth(float(std::min(payload->size.width(), bounds.width())));
        box->setHeight(float(std::min(payload->size.height(), bounds.height())));
        box->normalizeRectangle();
        testGridTopmostItem({box});
        addItems({box});
        return true;
    }
    case Rules::Format::LibraryBezier: {
        QString why;
        const auto paths = JXFolivoLibraryPayload::decodeBezier(data->data(name), &why);
        if (!paths) {
            kvLog(QStringLiteral("The library drawing was not inserted: %1").arg(why));
            return false;
        }
        return addImprint(*paths, false);
    }
    case Rules::Format::None: break;
    }
    return false;
}

// ---- Pages --------------------------------------------------------------------------------------

std::vector<std::shared_ptr<JXFolivoPage>> JXFolivoDocDisplay::selectedPages() const
{
    // The stored selection is a list of indices, and the document may have lost pages since it was
    // set, so each index is checked again. With no usable index the page in view stands in; only
    // an empty or unshown document gives an empty result.
    std::vector<std::shared_ptr<JXFolivoPage>> pages;
    const auto &all = m_document->pages();
    for (long index : m_pageSelection) {
        if (index >= 0 && size_t(index) < all.size())
            pages.push_back(all[size_t(index)]);
    }
    if (pages.empty()) {
        const long current = startingPageInView();
        if (current >= 0 && size_t(current) < all.size())
            pages.push_back(all[size_t(current)]);
    }
    return pages;
}

void JXFolivoDocDisplay::setPageSelection(std::vector<long> selection)
{
    const long count = long(m_document->pageCount());
    std::erase_if(selection, [count](long index) { return index < 0 || index >= count; });
    // Sorting comes before unique, which removes only neighbouring duplicates. In a five-page
    // document {3, 1, 9, 3, -1} becomes {1, 3}.
    std::sort(selection.begin(), selection.end());
    selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
    m_pageSelection = std::move(selection);
}

namespace {
// Puts `pages` at `index` of the document as one undoable step, copied first (one import, so
// what they share is written once) when they belong to someone else.
void insertPagesAt(JXFolivoDocDisplay &view, const std::vector<std::shared_ptr<JXFolivoPage>> &pages, long index, bool copy)
{
    // Builds the whole new page list and hands it to setPages in one call, instead of inserting
    // page by page. Each route that adds pages in this file ends here.
    JXFolivoDocument &document = *view.document();
    std::vector<std::shared_ptr<JXFolivoPage>> all = document.savePageArray();
    // A negative index inserts at the front and one past the end appends, so callers need not
    // check theirs.
    index = std::clamp(index, 0L, long(all.size()));
    const std::vector<std::shared_ptr<JXFolivoPage>> inserted = document.pagesForInsertion(pages, copy);
    if (inserted.empty())
        return;
    all.insert(all.begin() + index, inserted.begin(), inserted.end());
    // The index passed along is that of the last inserted page: three pages put in at index 2
    // occupy 2, 3 and 4, so it is 4.
    view.setPages(all, std::vector<long>{index + long(inserted.size()) - 1});
    view.newPageDisplayedLeaveUndo();
}

// The page the blank-page recipe makes: the current page's size and turn, else the document's
// defaults for new pages.
std::shared_ptr<JXFolivoPage> blankPageLikeCurrent(JXFolivoDocDisplay &view)
{
    JXFolivoDocument &document = *view.document();
    JXFolivoPage *current = view.editingPage();
    // The size is taken before rotation because the turn is applied separately below. With the
    // rotated bounds, a 612 by 792 page turned by 90 degrees would give a 792 by 612 page that is
    // then turned again.
    const QRectF rect = current ? current->boundsWithoutRotation() : document.defaultPageSizeForCreation();
    auto page = JXFolivoPage::blankPageWithRect(QRectF(QPointF(0, 0), rect.size()), &document);
    if (!page)
        return nullptr;
    // The default may be negative, and a negative value cast to unsigned would become a huge
    // rotation, so it is raised to 0 first.
    const uint32_t rotation = current ? current->rotation() : uint32_t(std::max(document.defaultPageRotationWhenNone(), 0));
    if (rotation != 0)
        page->setRotation(rotation);
    return page;
}
} // namespace

void JXFolivoDocDisplay::insertItems(const std::vector<std::shared_ptr<JXFolivoPage>> &pages)
{
    // Passes true for copying, so the given pages may belong to another document or to this one
    // and are not themselves moved.
    insertPagesAt(*this, pages, Rules::insertionIndex(startingPageInView(), viewState(), long(m_document->pageCount())), true);
}

void JXFolivoDocDisplay::insertItemsCopyFirst(const std::vector<std::shared_ptr<JXFolivoPage>> &pages)
{
    if (pages.empty())
        return;
    insertItems(pages);
    m_document->somePagesChanged();
}

void JXFolivoDocDisplay::insertBlankPage(const QString &title)
{
    if (!m_document->canAssembleDocument()) {
        showPermissionsDisallowDialog(title);
        return;
    }
    // Editing is ended and a half-made item released before the page list changes, since both
    // belong to the page now showing. The permission test comes earlier, so a refusal leaves the
    // edit undisturbed.
    resignViews();
    setFocus();
    releaseNewCreateItemIfNeeded();
    auto page = blankPageLikeCurrent(*this);
    if (!page)
        return;
    // No copy is needed: the page was just made for this document and nobody else holds it.
    insertPagesAt(*this, {page}, Rules::insertionIndex(startingPageInView(), viewState(), long(m_document->pageCount())), false);
    // A count of 1 once the page is in means the document was empty before, so its document
    // information is started as for a new one.
    if (m_document->pageCount() == 1 && m_document->pdfDocument())
        KVDocInfoController::blankDocument(*m_document->pdfDocument());
    m_document->somePagesChanged();
}

// ---- Files, images and PDF ------------------------------------------------------------------------

void JXFolivoDocDisplay::toolbarInsertImage()
{
    if (!m_document->canAssembleDocument()) {
        showPermissionsDisallowDialog(QString());
        return;
    }
    // The filter is built from the formats Qt's image readers report at run time, so it follows
    // the image plugins installed. Joined with spaces it reads like "Images (*.png *.jpg)", the
    // form QFileDialog expects.
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        // PostScript pictures are never inserted.
        if (format.toLower().startsWith("ep") || format.toLower().startsWith("'ep"))
            continue;
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    }
    auto *panel = new QFileDialog(window(), QStringLiteral("Insert Image"));
    // open() returns at once, so the panel outlives this method and deletes itself when closed.
    // The view is the connection's context, so the handler is not called after the view is gone.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilter(QStringLiteral("Images (%1)").arg(patterns.join(u' ')));
    connect(panel, &QFileDialog::filesSelected, this, [this](const QStringList &files) { insertImagePanelDidEnd(files); });
    panel->open();
}

void JXFolivoDocDisplay::insertImagePanelDidEnd(const QStringList &files)
{
    if (!files.isEmpty())
        addDataFromFiles(files);
}

// Sorts the files by name and adds them one after another. A file that fails is reported and the
// rest still go in; the result is true when at least one was inserted. Just the first file may use
// the current page, even if it turns out to be unreadable.
bool JXFolivoDocDisplay::addDataFromFiles(const QStringList &paths)
{
    releaseNewCreateItemIfNeeded();
    QStringList sorted = paths;
    SortLikeTheFinder(sorted);
    // In an empty document there is no page to land on, so even the first file brings its own.
    bool append = m_document->pageCount() == 0;
    bool inserted = false;
    for (const QString &path : sorted) {
        QString unread;
        // The kind decides the route, and unread carries the reason when the file itself could not
        // be examined, which the last branch reports separately from an unsuitable kind.
        const jximport::FileKind kind = jximport::fileKindOfFile(path, &unread);
        bool added = false;
        if (kind == jximport::FileKind::PDF) {
            added = addPDFImageRep(QByteArray(), path, append);
        } else if (kind == jximport::FileKind::Image) {
            QString why;
            QString filename = path;
            const KVImageRep rep = jximport::readColorAdjustedBitmap(QByteArray(), filename, &why);
            if (rep.bitmap().isNull())
                kvLog(QStringLiteral("%1 was not inserted: %2").arg(path, why));
            else
                added = addImageRep(rep, append, filename);
        } else {
            kvLog(unread.isEmpty() ? QStringLiteral("%1 is neither a picture nor a PDF and was not inserted.").arg(path)
                                   : QStringLiteral("%1 was not inserted: %2").arg(path, unread));
        }
        inserted = inserted || added;
        // Only the first file may land on the current page.
        append = true;
    }
    return inserted;
}

// Puts the picture on the current page, or on a new page of its own when append is set or no page
// is being edited. The two ways need different rights: modifying the document for the first,
// assembling pages for the second.
bool JXFolivoDocDisplay::addImageRep(const KVImageRep &rep, bool append, const QString &filename)
{
    const auto nameFile = [&filename](JXFolivoImprint &imprint) {
        if (filename.isEmpty() || !imprint.pdfImprint())
            return;
        // This is a copy of the dictionary, so the changed map has to be set back for the name to
        // take effect.
        QVariantMap dictionary = imprint.pdfImprint()->dictionary();
        dictionary.insert(QStringLiteral("filename"), filename);
        imprint.pdfImprint()->setDictionary(dictionary);
    };
    JXFolivoPage *page = editingPage();
    if (page && !append) {
        if (!m_document->canModify()) {
            showPermissionsDisallowDialog(QString());
            return false;
        }
        auto imprint = JXFolivoImprint::imprintWithImageRep(rep, page);
        if (!imprint)
            return false;
        // The sizing and the grid test run between the two initialization calls, and the item
        // joins the page only after both, with its size and file name already settled.
        imprint->stillBeingInitialized();
        imprint->sizeToFit(page->bounds());
        testGridTopmostItem({imprint});
        imprint->doneInitialization();
        nameFile(*imprint);
        addItems({imprint});
        return true;
    }
    if (!m_document->canAssembleDocument()) {
        showPermissionsDisallowDialog(QString());
        return false;
    }
    auto host = blankPageLikeCurrent(*this);
    if (!host)
        return false;
    // The imprint gets a plain pointer to the new page; host keeps that page alive until the
    // document takes it over.
    auto imprint = JXFolivoImprint::imprintWithImageRep(rep, host.get());
    if (!imprint)
        return false;
    // The picture goes straight into the page, not through addItems: the page is not in the
    // document yet, so picture and page arrive together in the single step insertPagesAt makes.
    host->insertImprint(imprint, host->imprints().size());
    imprint->sizeToFit(host->bounds());
    nameFile(*imprint);
    insertPagesAt(*this, {host}, Rules::insertionIndex(startingPageInView(), viewState(), long(m_document->pageCount())), false);
    return true;
}

// Takes the PDF from the file when a name is given, otherwise from data. A one-page PDF of unusual
// size is placed as a picture on the current page; anything else is inserted as pages. Each kind
// of open failure has its own alert, and nothing is inserted after one.
bool JXFolivoDocDisplay::addPDFImageRep(const QByteArray &data, const QString &filename, bool append)
{
    QByteArray bytes = data;
    if (!filename.isEmpty()) {
        // Read whole, as the engine takes its bytes: a file past the import limit is refused
        // before it is held in memory.
        QString why;
        const std::optional<QByteArray> read = jximport::readImportedFile(filename, KVFileKind::PDF, &why);
        if (!read) {
            alert(*m_document, JXAlertStyle::Critical, perhapsProString(QStringLiteral("Folivo cannot read this PDF")),
                  QStringLiteral("%1 could not be inserted. %2").arg(QFileInfo(filename).fileName(), why));
            return false;
        }
        bytes = *read;
    }
    if (bytes.isEmpty())
        return false;
    // Starts as broken, so an open that reported nothing would still end in the damaged-file alert
    // below.
    KVPDFOpenResult result = KVPDFOpenBroken;
    std::shared_ptr<KVPDFDocument> pdf = KVPDFDocument::documentWithData(bytes, &result);
    if (result == KVPDFOpenNeedsPassword) {
        alert(*m_document, JXAlertStyle::Critical,
              perhapsProString(KVLocalizedString(QStringLiteral("Folivo does not open secure PDFs"))),
              perhapsProString(KVLocalizedString(
                  QStringLiteral("Most secure PDF files cannot be edited. Since Folivo is primarily a PDF editor, it "
                                 "doesn't open secure PDF files."))));
        return false;
    }
    const QString shown = filename.isEmpty() ? QStringLiteral("The PDF") : QFileInfo(filename).fileName();
    if (result == KVPDFOpenUnsupportedSecurity) {
        alert(*m_document, JXAlertStyle::Critical, perhapsProString(QStringLiteral("Folivo cannot read this PDF")),
              QStringLiteral("%1 is protected by a security handler this program does not support; nothing was inserted.")
                  .arg(shown));
        return false;
    }
    // Comes after the two security cases, so their more precise messages win. It also catches a
    // file that opened but has no pages.
    if (result != KVPDFOpenOK || !pdf || pdf->pageCount() == 0) {
        alert(*m_document, JXAlertStyle::Critical, perhapsProString(QStringLiteral("Folivo cannot read this PDF")),
              QStringLiteral("%1 is damaged or is not a PDF; nothing was inserted.").arg(shown));
        return false;
    }
    if (pdf->pageCount() == 1 && !append && editingPage()) {
        // The probe belongs to no document and serves only to measure the page. A page of standard
        // size is taken for a document page and is inserted as one, even when it is the only page.
        const auto probe = JXFolivoPage::pageWith(pdf->pageAtIndex(0), nullptr);
        if (probe && !Rules::isStandardPageSize(probe->bounds().size())) {
            const bool placed = addImageRep(KVImageRep(KVImageRep::Kind::PDF, bytes), false, filename);
            // A refusal for permissions has shown its own sheet.
            if (!placed && m_document->canModify())
                alert(*m_document, JXAlertStyle::Critical, perhapsProString(QStringLiteral("Folivo cannot read this PDF")),
                      QStringLiteral("%1 could not be placed; nothing was inserted.").arg(shown));
            return placed;
        }
    }
    // Asked only on the page route; the picture route above has its own permission test in
    // addImageRep.
    if (!m_document->canAssembleDocument()) {
        showPermissionsDisallowDialog(QString());
        return false;
    }
    std::vector<std::shared_ptr<JXFolivoPage>> pages;
    pages.reserve(pdf->pageCount());
    // Engine pages that cannot be wrapped are left out and the others keep their order. Only when
    // none is left does the insertion fail.
    for (const auto &enginePage : pdf->pages()) {
        if (auto page = JXFolivoPage::pageWith(enginePage, nullptr))
            pages.push_back(page);
    }
    if (pages.empty())
        return false;
    // Copied through one import while `pdf` lives: the file's shared fonts and images stay
    // shared, and `pdf` goes when this returns.
    insertPagesAt(*this, pages, Rules::insertionIndex(startingPageInView(), viewState(), long(m_document->pageCount())), true);
    m_document->somePagesChanged();
    return true;
}

// ---- Text and library paths ------------------------------------------------------------------------

bool JXFolivoDocDisplay::addTextStorage(const QTextDocument &text)
{
    // Needs a page to put the box on and, unlike addImageRep, does not make one when there is
    // none.
    JXFolivoPage *page = editingPage();
    if (!page || text.isEmpty())
        return false;
    if (!m_document->canModify()) {
        showPermissionsDisallowDialog(QString());
        return false;
    }
    auto box = JXFolivoTextImprint::imprintWithTextStorage(text, page);
    if (!box)
        return false;
    const QRectF bounds = page->bounds();
    // The box is first fitted to the text as it stands, which gives its natural width. Only if
    // that exceeds the page is wrapping turned on, the width set to the page's and the box fitted
    // again, since wrapping changes the height.
    box->fitSizeBox();
    if (box->width() > bounds.width()) {
        box->setWrap(1);
        box->setWidth(float(bounds.width()));
        box->fitSizeBox();
        if (box->height() > bounds.height())
            box->setHeight(float(bounds.height()));
    }
    const double w = box->width();
    const double h = box->height();
    // Half of the space left over goes on each side: a 200 by 40 box on a 612 by 792 page gets its
    // origin at (206, 376).
    const QPointF origin((bounds.width() - w) / 2.0, (bounds.height() - h) / 2.0);
    box->setRectControlPointsOrigin(origin, origin + QPointF(w, h), 0);
    addItems({box});
    return true;
}

bool JXFolivoDocDisplay::addImprint(const std::vector<std::shared_ptr<JXBezierPath>> &paths, bool append)
{
    (void)append;
    // Turns library paths into one item, on the current page or on a new one when there is none.
    // The new page is made early because the item needs a page to be created on, but it enters the
    // document last, so a failure on the way leaves the document unchanged.
    if (paths.empty())
        return false;
    if (!m_document->canModify()) {
        showPermissionsDisallowDialog(QString());
        return false;
    }
    JXFolivoPage *current = editingPage();
    std::shared_ptr<JXFolivoPage> host;
    if (!current) {
        if (!m_document->canAssembleDocument()) {
            showPermissionsDisallowDialog(QString());
            return false;
        }
        host = blankPageLikeCurrent(*this);
        if (!host)
            return false;
    }
    JXFolivoPage *page = current ? current : host.get();
    const QRectF pageBounds = page->bounds();
    std::shared_ptr<JXFolivoImprint> item;
    // A single path of exactly two elements, a start and one segment, becomes a line annotation;
    // everything else, including several paths together, becomes one stroke item.
    if (paths.size() == 1 && paths.front() && paths.front()->elementCount() == 2) {
        auto line = JXFolivoAnnotationLine::markupWithRect(QRectF(), page);
        if (!line)
            return false;
        line->setBeingCreated(true);
        // The line was made with an empty rectangle, so its extent comes from here: a path whose
        // bounds are 120 by 30 gives end points (0, 0) and (120, 30).
        line->setLineControlPointsOrigin(QPointF(0, 0),
                                         QPointF(paths.front()->bounds().width(), paths.front()->bounds().height()));
        // The current drawing properties are applied while the item is still marked as being
        // created, and the fit to the page follows once that mark is off. The stroke branch keeps
        // the same order.
        setCurrentPropertiesInImprint(*line);
        line->setBeingCreated(false);
        line->sizeToFit(pageBounds);
        item = line;
    } else {
        auto stroke = std::make_shared<JXFolivoStrokeImprint>();
        stroke->initWith(nullptr, page);
        stroke->setBeingCreated(true);
        // The stroke works on its own copies, so later changes to it do not reach the caller's
        // paths.
        JXBezierPathArray own = copyPaths(paths);
        const QRectF bounds = JXFolivoStrokeImprint::boundsForPaths(own, 0.0);
        // Only the size of the paths' bounds is used; where they lay in the library drawing does
        // not matter, because the box starts at the page's origin.
        stroke->setRectControlPointsOrigin(QPointF(0, 0), QPointF(bounds.width(), bounds.height()), 0);
        setCurrentPropertiesInImprint(*stroke);
        stroke->normalizeRectangle();
        stroke->setBezierPaths(own);
        stroke->setBeingCreated(false);
        stroke->sizeToFit(pageBounds);
        item = stroke;
    }
    if (current) {
        testGridTopmostItem({item});
        addItems({item});
        return true;
    }
    // The item is put on the new page before that page joins the document, so one undo step
    // removes both.
    host->insertImprint(item, host->imprints().size());
    item->sizeToFit(pageBounds);
    insertPagesAt(*this, {host}, Rules::insertionIndex(startingPageInView(), viewState(), long(m_document->pageCount())), false);
    return true;
}
