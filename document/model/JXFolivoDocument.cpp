/*
 * Keeps a list of page objects beside an engine document through reading, password entry and page
 * edits. readFromFile() drops the old state and then goes by type to the Word, PDF or image road.
 * Pages the engine opened become page objects in wrapEnginePages(), or in askPasswordSheetDidEnd()
 * when a password had to be asked for. Inserting, removing and replacing pages changes the page
 * list first and the engine document after it. A failed read leaves its reason in m_readError, and
 * page changes are posted to the notification center with this document as sender.
 */
#include "JXFolivoDocument.h"

#include "JXFolivoImport.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVDocInfoController.h"
#include "KVFileCheck.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVNotificationCenter.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "KVProcess.h"
#include "KVUndoManager.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <unordered_set>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The password request's own prompt, put back before each new request.
const QString kDefaultPasswordPrompt = QStringLiteral("This document is protected. Please enter its password.");
constexpr int kMaxPasswordTries = 3;

// The static inside the function is made on first use, so it does not depend on the order in which
// other globals are set up. Returning a reference lets setDefaultPrompter() assign through it.
std::shared_ptr<JXFolivoPrompter> &defaultPrompter()
{
    static std::shared_ptr<JXFolivoPrompter> prompter;
    return prompter;
}

QString &openScriptCommandPassword()
{
    static QString password;
    return password;
}
}

JXFolivoPrompter::~JXFolivoPrompter() = default;

// A prompter that does not override this asks nobody: the question goes to the log and -1 tells
// the caller that no answer was chosen.
int JXFolivoPrompter::question(JXFolivoDocument &, const JXQuestion &question)
{
    kvLog(question.title + QStringLiteral(" ") + question.message + QStringLiteral(" (not asked)"));
    return -1;
}

void JXFolivoSilentPrompter::askPassword(JXFolivoDocument &, const JXPasswordPrompt &,
                                         std::function<void(int, const QString &)> done)
{
    // The cancel is delivered from the event loop, so `done` never runs inside the askPassword()
    // call that was given it. The timer has no context object and fires even when the document has
    // gone, so the callback must check for that itself.
    QTimer::singleShot(0, [done = std::move(done)] { done(kCancel, QString()); });
}

void JXFolivoSilentPrompter::endPasswordRequest(JXFolivoDocument &) { }

void JXFolivoSilentPrompter::alert(JXFolivoDocument &, const JXAlert &alert)
{
    kvLog(alert.title + QStringLiteral(": ") + alert.message);
}

bool JXFolivoSilentPrompter::redrawConsent(JXFolivoDocument &) { return false; }

JXFolivoDocument::JXFolivoDocument(QObject *parent) : QObject(parent), m_undoManager(std::make_unique<KVUndoManager>())
{
    m_defaultPasswordPrompt.text = kDefaultPasswordPrompt;
    m_passwordPrompt = m_defaultPasswordPrompt;
    m_pages.reserve(50);
}

JXFolivoDocument::~JXFolivoDocument()
{
    // The engine document is shared and may outlive this object; its handler is taken away so that
    // it stops posting for a document that has gone. The pages may be held elsewhere too, so their
    // pointers back are cleared below.
    if (m_pdfDocument)
        m_pdfDocument->setNotificationHandler({});
    for (const auto &page : m_pages)
        page->setDocument(nullptr);
}

QString JXFolivoDocument::pagesChangedNotification() { return QStringLiteral("pagesChanged"); }
QString JXFolivoDocument::pagesSavedOrRevertedNotification() { return QStringLiteral("pagesSavedOrReverted"); }
QString JXFolivoDocument::documentReorderedNotification() { return QStringLiteral("documentReordered"); }
QString JXFolivoDocument::editModeNotification() { return QStringLiteral("editMode"); }
QString JXFolivoDocument::preSaveNotification() { return QStringLiteral("preSave"); }
QString JXFolivoDocument::pageAvailableNotification() { return QStringLiteral("paveAvailable"); }
QString JXFolivoDocument::imprintKey() { return QStringLiteral("pageImprint"); }
QString JXFolivoDocument::imprintRectKey() { return QStringLiteral("pageImprintRect"); }
QString JXFolivoDocument::imprintPrevRectKey() { return QStringLiteral("pageImprintPrevRect"); }
QString JXFolivoDocument::pdfTypeName() { return QStringLiteral("PDF"); }
QString JXFolivoDocument::wordTypeName() { return QStringLiteral("Microsoft Word document"); }

// ---- The engine document -----------------------------------------------------------------

void JXFolivoDocument::setPDFDocument(std::shared_ptr<KVPDFDocument> document)
{
    // The two signals bracket the swap: at the first the old engine document is still in place, at
    // the second the new one is. Both are also sent when the new document is null.
    emit pdfDocumentWillChange();
    if (m_pdfDocument)
        m_pdfDocument->setNotificationHandler({});
    m_pdfDocument = std::move(document);
    if (m_pdfDocument) {
        // The handler captures the bare address. A shared pointer to the engine document kept
        // inside its own handler would be a cycle and never let it go.
        const void *sender = m_pdfDocument.get();
        m_pdfDocument->setNotificationHandler([sender](const QString &name, const QVariantMap &info) {
            KVNotificationCenter::defaultCenter().post(name, sender, info);
        });
    }
    emit pdfDocumentDidChange();
}

// The document's own prompter comes first, then the shared default, then a silent one, so callers
// get a usable reference in every case.
JXFolivoPrompter &JXFolivoDocument::prompter() const
{
    if (m_prompter)
        return *m_prompter;
    if (defaultPrompter())
        return *defaultPrompter();
    static JXFolivoSilentPrompter silent;
    return silent;
}

void JXFolivoDocument::setDefaultPrompter(std::shared_ptr<JXFolivoPrompter> prompter) { defaultPrompter() = std::move(prompter); }

void JXFolivoDocument::setPasswordFromOpenScriptCommand(const QString &password) { openScriptCommandPassword() = password; }

QString JXFolivoDocument::passwordFromOpenScriptCommand() { return openScriptCommandPassword(); }

// ---- Reading -----------------------------------------------------------------------------------

bool JXFolivoDocument::readFromFile(const QString &path, const QString &type, bool validate)
{
    Q_UNUSED(validate);
    // What the last read left is dropped before the new file is looked at, so a read that fails
    // early leaves a document without pages, not the previous one.
    m_typedPasswords.clear();
    m_readError.clear();
    m_readErrorShown = false;
    if (m_pdfDocument)
        setPDFDocument(nullptr);
    // Others may still hold these pages, so each is told that it has no document before the list
    // lets it go.
    for (const auto &page : m_pages)
        page->setDocument(nullptr);
    m_pages.clear();
    // The undo steps name pages and imprints the read lets go.
    m_undoManager->removeAllActions();
    m_pages.reserve(50);
    m_computedDocumentBounds = false;
    m_documentBounds = QRectF();

    // Each road below would take a file it cannot read for one of its own kind that is empty or
    // damaged; the user is told the system's reason instead. A pipe or a device is never opened:
    // the open of a pipe waits for a writer, and a device's bytes need not end. An image's own
    // limit is the image road's to apply.
    const bool word = type.startsWith(QLatin1String("Microsoft Word"));
    if (const QString refusal = kvFileRefusal(path, word ? KVFileKind::WordProcessing : KVFileKind::PDF); !refusal.isEmpty()) {
        m_readError = refusal;
        return false;
    }
    // The probe only finds out whether the file opens; the roads below open the path again for
    // themselves.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        // QFile keeps no errno, and "does it exist" cannot be asked inside a folder the user
        // may not enter: the system's answer to an open says which it is.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        // errno is read at once, before a later call can overwrite it. A 0 means that this second
        // open worked, and then QFile's own text is the only reason left to give.
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
        m_readError = error ? QString::fromStdString(kvFileErrorSentence(error))
                            : QStringLiteral("The file cannot be read: %1.").arg(probe.errorString());
        return false;
    }
    probe.close();

    if (word) {
        if (makePDFDocumentFromWordDocument(path))
            return true;
        // The Word road returns false after a successful conversion as well. The engine document
        // tells the two apart: it was cleared above, so if it is set now the conversion worked and
        // its pages still need wrapping.
        if (!m_pdfDocument)
            return false;
    } else if (type == QLatin1String("com.adobe.pdf") || type.startsWith(QLatin1String("PDF"))) {
        return engineRead(path);
    } else {
        // The image road installs its own pages, so success returns without wrapEnginePages(). If
        // it fails, the file is still tried as a PDF, whatever its type name says.
        if (makePDFDocumentFromImage(path))
            return true;
        return engineRead(path);
    }
    wrapEnginePages();
    return true;
}

bool JXFolivoDocument::tellIfFileChangedOnDisk()
{
    if (m_toldFileChanged || !m_pdfDocument || !m_pdfDocument->fileChangedOnDisk())
        return false;
    // The flag is set before the alert goes up, so a call arriving while the alert is open returns
    // at once, and the user is told one time.
    m_toldFileChanged = true;
    JXAlert alert;
    alert.style = JXAlertStyle::Warning;
    alert.title = QStringLiteral("The file was changed by another program");
    alert.message = QStringLiteral("Another program changed \"%1\" after it was opened. This window still shows the "
                                   "document as it was opened; saving it writes that version over the file.")
                        .arg(m_filePath.isEmpty() ? QStringLiteral("the file") : QFileInfo(m_filePath).fileName());
    prompter().alert(*this, alert);
    return true;
}

bool JXFolivoDocument::engineRead(const QString &path)
{
    // The engine takes empty bytes for a document without pages; an empty file is no PDF.
    if (QFileInfo(path).size() == 0) {
        m_readError = QStringLiteral("The file is empty.");
        return false;
    }
    KVPDFOpenResult result = KVPDFOpenOK;
    // The engine is handed this as a callback; the lambda holds a plain `this`, which is enough as
    // long as it is used during the call below.
    auto consent = [this] { return prompter().redrawConsent(*this); };
    setPDFDocument(KVPDFDocument::documentWithContentsOfFile(path, &result, consent));
    m_openResult = result;
    if (!m_pdfDocument) {
        m_readError = QStringLiteral("The file could not be read as a PDF document.");
        return false;
    }
    switch (result) {
    case KVPDFOpenNeedsPassword: {
        // A password the document already has goes before the one from the script command. If
        // either opens the file, the user is not asked.
        if (m_documentPassword.isEmpty())
            m_documentPassword = passwordFromOpenScriptCommand();
        if (!m_documentPassword.isEmpty()
            && m_pdfDocument->validatePassword(m_documentPassword) == KVPDFPasswordResult::Accepted) {
            wrapEnginePages();
            return true;
        }
        m_passwordPrompt = m_defaultPasswordPrompt;
        // The read reports success although no page is wrapped yet: the pages come in
        // askPasswordSheetDidEnd() after an accepted password. The request waits on a timer, so
        // this read returns before any prompt appears.
        schedulePasswordRequest();
        return true;
    }
    case KVPDFOpenUnsupportedSecurity: {
        JXAlert alert;
        alert.style = JXAlertStyle::Critical;
        alert.title = perhapsProString(KVLocalizedString(QStringLiteral("Unsupported Security Handler")));
        alert.message = perhapsProString(
            KVLocalizedString(QStringLiteral("Folivo does not support the security handler used for this PDF document.")));
        m_readError = alert.message;
        // Marks that the alert itself has told the user the reason, so that whoever gets the false
        // result can avoid showing it twice.
        m_readErrorShown = true;
        prompter().alert(*this, alert);
        setPDFDocument(nullptr);
        return false;
    }
    case KVPDFOpenBroken:
        // Nothing of the file could be read: saying it opened would hand the user an empty
        // document in place of theirs.
        if (m_pdfDocument->pageCount() == 0) {
            m_readError = QStringLiteral("The file could not be read as a PDF document.");
            setPDFDocument(nullptr);
            return false;
        }
        // A broken file that still gave pages is opened with those pages.
        break;
    default:
        // A window of no pages would show nothing and say nothing.
        if (m_pdfDocument->pageCount() == 0) {
            m_readError = QStringLiteral("The document has no pages.");
            setPDFDocument(nullptr);
            return false;
        }
        break;
    }
    wrapEnginePages();
    return true;
}

// Appends to m_pages without clearing it, so the list must be empty on entry; readFromFile() and
// readBlankPage() see to that. With a callback the undo steps are kept, and it runs once the new
// pages are in the list, since it has to point the steps at them.
void JXFolivoDocument::wrapEnginePages(const std::function<void()> &pointStepsAtNewPages)
{
    // New page objects: no undo step may name the old ones. A read or a revert gives another
    // document; a save read back gives the same one, so its steps follow to the new objects.
    if (!pointStepsAtNewPages)
        m_undoManager->removeAllActions();
    if (m_pdfDocument) {
        for (const auto &pdfPage : m_pdfDocument->pages()) {
            if (auto page = JXFolivoPage::pageWith(pdfPage, this))
                addPage(page);
        }
    }
    if (pointStepsAtNewPages)
        pointStepsAtNewPages();
    // What the file gave: the save writes the entries changed since into the XMP packet.
    infoController().recordEntriesAsRead();
    // addPage() posts nothing, so observers hear once here, after all the pages are in place, and
    // not once per page.
    somePagesChanged();
    pagesSavedOrReverted();
    if (m_pdfDocument && !m_pages.empty())
        diminishLargeScan(bounds().size());
}

// Replaces whatever the document holds with one blank page. The undo steps go as well, because
// wrapEnginePages() is called without a callback.
bool JXFolivoDocument::readBlankPage()
{
    if (m_pdfDocument)
        setPDFDocument(nullptr);
    for (const auto &page : m_pages)
        page->setDocument(nullptr);
    m_pages.clear();
    m_computedDocumentBounds = false;
    m_documentBounds = QRectF();
    KVPDFOpenResult result = KVPDFOpenOK;
    setPDFDocument(KVPDFDocument::documentWithData(KVPDFBlankPage(), &result));
    if (!m_pdfDocument)
        return false;
    wrapEnginePages();
    return true;
}

bool JXFolivoDocument::readFromData(const QByteArray &data, const QString &type, QString *error)
{
    // The readers work from a path, so the bytes go through a temporary file that is removed
    // whether or not the read succeeds.
    QString reason;
    std::unique_ptr<QFile> file = jximport::createTemporaryFile(jximport::kDataFileTemplate, &reason);
    if (!file) {
        m_readError = reason;
        if (error)
            *error = reason;
        return false;
    }
    const QString path = file->fileName();
    // A short write, as on a full disk, shows as a count below the data's size. The flush pushes
    // buffered bytes out and catches an error that write() alone would not report.
    const bool written = file->write(data) == data.size() && file->flush();
    file->close();
    bool read = false;
    if (written)
        read = readFromFile(path, type, true);
    else
        m_readError = QStringLiteral("The data could not be written to a temporary file.");
    QFile::remove(path);
    if (!read && error)
        *error = m_readError;
    return read;
}

bool JXFolivoDocument::makePDFDocumentFromImage(const QString &path)
{
    // Whether the file is a readable image is settled before anything of the document changes,
    // so a file that turns out not to be one is read as a PDF from a clean slate.
    if (jximport::fileKindOfFile(path) != jximport::FileKind::Image)
        return false;
    QString reason;
    const QByteArray data = jximport::pdfFromImageFile(path, &reason);
    // Empty bytes are how the conversion reports failure, with the sentence in `reason`.
    if (data.isEmpty()) {
        m_readError = reason;
        return false;
    }
    return makePDFDocumentFromImagePages(data);
}

bool JXFolivoDocument::makePDFDocumentFromImagePages(const QByteArray &data)
{
    m_readError.clear();
    KVPDFOpenResult result = KVPDFOpenOK;
    std::shared_ptr<KVPDFDocument> images = KVPDFDocument::documentWithData(data, &result);
    // Stricter than a file read: these bytes were just made from the image, so any result other
    // than a plain OK counts as a failure.
    if (!images || result != KVPDFOpenOK || images->pageCount() == 0) {
        m_readError = QStringLiteral("The image could not be made into a page.");
        return false;
    }
    if (!readBlankPage())
        return false;
    KVDocInfoController::blankDocument(*m_pdfDocument);
    std::vector<std::shared_ptr<JXFolivoPage>> pages;
    for (const auto &pdfPage : images->pages()) {
        if (auto page = JXFolivoPage::pageWith(pdfPage, this))
            pages.push_back(page);
    }
    if (pages.empty()) {
        m_readError = QStringLiteral("The image could not be made into a page.");
        return false;
    }
    // The blank page goes with its engine document: the document never holds a page the
    // engine does not.
    for (const auto &page : m_pages)
        page->setDocument(nullptr);
    m_pages.clear();
    // With no engine document set, setPages() makes a fresh blank one and lists the image's pages
    // in it.
    setPDFDocument(nullptr);
    setPages(std::move(pages));
    // Listed by the new engine document, the pages are its own: the pictures' document is
    // needed only when no engine document took them.
    if (!m_pdfDocument)
        m_extraDocuments.push_back(images);
    m_wasCreatedFromImage = true;
    return true;
}

bool JXFolivoDocument::makePDFDocumentFromWordDocument(const QString &path)
{
    jximport::WordConversionOptions options;
    // The conversion calls back while it runs, and whoever answers busy() may destroy the
    // document. The guarded pointer turns later calls into nothing.
    QPointer<JXFolivoDocument> self(this);
    options.busy = [self] {
        if (self)
            emit self->busy();
    };
    QString reason;
    const QByteArray data = jximport::convertWordToPDF(path, options, &reason);
    if (data.isEmpty()) {
        m_readError = reason;
        return false;
    }
    KVPDFOpenResult result = KVPDFOpenBroken;
    std::shared_ptr<KVPDFDocument> converted = KVPDFDocument::documentWithData(data, &result);
    if (!converted || converted->pageCount() == 0) {
        m_readError = QStringLiteral("The Word document could not be converted into pages.");
        return false;
    }
    setPDFDocument(std::move(converted));
    // Word conversions set the same flag as images do, so it does not by itself tell that the
    // source was a picture.
    m_wasCreatedFromImage = true;
    // The read wraps the pages.
    return false;
}

// ---- The password request -------------------------------------------------------------------

void JXFolivoDocument::schedulePasswordRequest() { QTimer::singleShot(1, this, &JXFolivoDocument::askPassword); }

void JXFolivoDocument::askPassword()
{
    // The document may have been closed between scheduling the request and the timer firing; a
    // closed document must not bring up a prompt.
    if (m_closed)
        return;
    // The answer can come long after this call returns, so the callback checks that the document
    // still exists.
    QPointer<JXFolivoDocument> self(this);
    prompter().askPassword(*this, m_passwordPrompt, [self](int code, const QString &entry) {
        if (self)
            self->askPasswordSheetDidEnd(code, entry);
    });
}

void JXFolivoDocument::askPasswordSheetDidEnd(int returnCode, const QString &entry)
{
    // Any code other than kOkay counts as giving up: the request is ended first, then the document
    // closes.
    if (returnCode != JXFolivoPrompter::kOkay) {
        prompter().endPasswordRequest(*this);
        close();
        return;
    }
    // An empty entry is never handed to the engine and counts as a failed try.
    if (!entry.isEmpty() && m_pdfDocument && m_pdfDocument->validatePassword(entry) == KVPDFPasswordResult::Accepted) {
        for (const auto &pdfPage : m_pdfDocument->pages()) {
            if (auto page = JXFolivoPage::pageWith(pdfPage, this))
                addPage(page);
        }
        somePagesChanged();
        // The password is kept only after the engine accepted it. A later engineRead() on this
        // document tries it before asking.
        m_documentPassword = entry;
        infoController().recordEntriesAsRead();
        pagesSavedOrReverted();
        prompter().endPasswordRequest(*this);
        return;
    }
    ++m_passwordTries;
    // Only the first miss rewrites the prompt. Later requests show the same m_passwordPrompt, so
    // the text stays until engineRead() puts the default back.
    if (m_passwordTries == 1) {
        m_passwordPrompt.text = KVLocalizedString(QStringLiteral("Password Incorrect. Try Again."));
        m_passwordPrompt.bold = true;
        m_passwordPrompt.pointSize = 12;
    }
    // With a limit of 3, the first and second miss ask again after a millisecond, and the third
    // closes the document after a second.
    if (m_passwordTries < kMaxPasswordTries)
        schedulePasswordRequest();
    else
        QTimer::singleShot(1000, this, &JXFolivoDocument::close);
    // Both branches above only start timers, so the current request ends here before the next one
    // begins or the document closes.
    prompter().endPasswordRequest(*this);
}

void JXFolivoDocument::close()
{
    if (m_closed)
        return;
    // Set before the signal, so a slot that calls close() again does not send closed() a second
    // time.
    m_closed = true;
    emit closed();
}

// ---- Notifications ---------------------------------------------------------------------------

void JXFolivoDocument::pagesSavedOrReverted()
{
    KVNotificationCenter::defaultCenter().post(pagesSavedOrRevertedNotification(), this);
}

void JXFolivoDocument::somePagesChanged() { KVNotificationCenter::defaultCenter().post(pagesChangedNotification(), this); }

// A null argument leaves its key out of the info, so observers must test for the key. The
// rectangles are copied into the map, which lets callers pass the addresses of locals. endEditing
// travels as the string "true", and is absent when false.
void JXFolivoDocument::pageChanged(JXFolivoPage *page, JXFolivoImprint *imprint, const QRectF *rect, const QRectF *prevRect,
                                   bool endEditing)
{
    QVariantMap info;
    if (page)
        info.insert(QStringLiteral("page"), QVariant::fromValue(page));
    if (imprint)
        info.insert(imprintKey(), QVariant::fromValue(imprint));
    if (rect)
        info.insert(imprintRectKey(), *rect);
    if (prevRect)
        info.insert(imprintPrevRectKey(), *prevRect);
    if (endEditing)
        info.insert(QStringLiteral("endEditing"), QStringLiteral("true"));
    KVNotificationCenter::defaultCenter().post(pagesChangedNotification(), this, info);
}

void JXFolivoDocument::setEditMode(int mode)
{
    m_editMode = mode;
    KVNotificationCenter::defaultCenter().post(editModeNotification(), this);
}

void JXFolivoDocument::updateChangeCount(JXDocumentChange change)
{
    // Undoing once after a save gives -1. Redoing brings the count to 0 with m_savedStateLost
    // still clear; a new edit also brings it to 0 but sets the flag. Only Cleared resets the flag.
    const bool wasEdited = isDocumentEdited();
    switch (change) {
    case JXDocumentChange::Done:
        // Below 0 the saved state lies ahead, on the redo stack; a change that is no redo
        // leaves it behind for good, and counting back up to 0 would then tell a window showing
        // something else that it holds what the file holds.
        if (m_changeCount < 0 && !m_undoManager->isRedoing())
            m_savedStateLost = true;
        ++m_changeCount;
        break;
    case JXDocumentChange::Undone: --m_changeCount; break;
    case JXDocumentChange::Cleared:
        m_changeCount = 0;
        m_savedStateLost = false;
        break;
    }
    // The signal marks a flip between edited and unedited; a second change in a row to an edited
    // document sends nothing.
    if (wasEdited != isDocumentEdited())
        emit documentEditedChanged(isDocumentEdited());
}

KVDocInfoController &JXFolivoDocument::infoController()
{
    if (!m_infoController)
        m_infoController = std::make_unique<KVDocInfoController>();
    // The controller is made on first use and pointed at this document on every call, so callers
    // need not set it up.
    m_infoController->setDocument(this);
    return *m_infoController;
}

// ---- The page array -----------------------------------------------------------------------

long JXFolivoDocument::indexOfPage(const JXFolivoPage *page) const
{
    // Pages are compared by address, so a copy of a page is not found. The result is -1 when the
    // page is not in the list.
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].get() == page)
            return long(i);
    }
    return -1;
}

std::vector<std::shared_ptr<JXFolivoPage>> JXFolivoDocument::pagesInRange(size_t location, size_t length) const
{
    if (location >= m_pages.size())
        return {};
    // The length is cut to what remains before it is added, so a huge length cannot overflow the
    // sum. With 10 pages, location 8 and length 5 give end 10 and two pages.
    const size_t end = location + std::min(length, m_pages.size() - location);
    return {m_pages.begin() + qsizetype(location), m_pages.begin() + qsizetype(end)};
}

// Touches the page list alone: the engine document is not changed and nothing is posted. Callers
// use it for pages the engine already lists; insertPage() is the one for new pages.
void JXFolivoDocument::addPage(const std::shared_ptr<JXFolivoPage> &page)
{
    if (page)
        m_pages.push_back(page);
}

void JXFolivoDocument::insertPage(const std::shared_ptr<JXFolivoPage> &page, size_t index)
{
    if (!page)
        return;
    // An index past the end means append.
    index = std::min(index, m_pages.size());
    m_pages.insert(m_pages.begin() + qsizetype(index), page);
    page->setDocument(this);
    if (!m_pdfDocument) {
        // A document without an engine document gets one from the blank page. That page is removed
        // at once, so that only inserted pages are listed.
        KVPDFOpenResult result = KVPDFOpenOK;
        setPDFDocument(KVPDFDocument::documentWithData(KVPDFBlankPage(), &result));
        if (m_pdfDocument && m_pdfDocument->pageCount() > 0)
            m_pdfDocument->removePageAtIndex(0);
    }
    if (m_pdfDocument && page->pdfPage()) {
        m_pdfDocument->insertPage(page->pdfPage(), index);
        // The engine lists a copy of a page that its own document still lists: the page must
        // show what will be saved.
        if (auto listed = m_pdfDocument->pageAtIndex(index); listed && listed != page->pdfPage())
            page->resetFromKVPDFpage(listed);
        takePagesIntoData();
    }
    somePagesChanged();
}

void JXFolivoDocument::removePage(const std::shared_ptr<JXFolivoPage> &page)
{
    const long index = indexOfPage(page.get());
    if (index >= 0)
        removePageAtIndex(size_t(index));
}

void JXFolivoDocument::removePageAtIndex(size_t index)
{
    if (index >= m_pages.size())
        return;
    m_pages.erase(m_pages.begin() + qsizetype(index));
    // The engine may list fewer pages than m_pages, as a page without an engine page is never
    // handed to it; the check keeps the index inside its list.
    if (m_pdfDocument && index < m_pdfDocument->pageCount())
        m_pdfDocument->removePageAtIndex(index);
    somePagesChanged();
}

void JXFolivoDocument::setPages(std::vector<std::shared_ptr<JXFolivoPage>> pages)
{
    if (!m_pdfDocument) {
        // This also fills m_pages with a blank page, which the assignment below replaces. The new
        // pages are a by-value argument, so clearing the old list does not touch them.
        readBlankPage();
        if (m_pdfDocument)
            KVDocInfoController::blankDocument(*m_pdfDocument);
    }
    m_pages = std::move(pages);
    std::vector<std::shared_ptr<KVPDFPage>> enginePages;
    enginePages.reserve(m_pages.size());
    for (const auto &page : m_pages) {
        // Pages without an engine page stay in m_pages but are left out here, so the engine's list
        // can be the shorter one.
        if (page && page->pdfPage())
            enginePages.push_back(page->pdfPage());
    }
    if (m_pdfDocument) {
        m_pdfDocument->setPagesFromArray(std::move(enginePages));
        // The engine lists copies of pages their own documents still list: each page must show
        // what will be saved.
        size_t listedIndex = 0;
        for (const auto &page : m_pages) {
            if (!page || !page->pdfPage())
                continue;
            // The engine index moves on only for pages that have an engine page. If the second of
            // three pages has none, the third is found at engine index 1, not 2.
            if (auto listed = m_pdfDocument->pageAtIndex(listedIndex++); listed && listed != page->pdfPage())
                page->resetFromKVPDFpage(listed);
        }
    }
    for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it) {
        if (*it)
            (*it)->setDocument(this);
    }
    takePagesIntoData();
    KVNotificationCenter::defaultCenter().post(documentReorderedNotification(), this);
}

void JXFolivoDocument::takePagesIntoData()
{
    if (!m_pdfDocument)
        return;
    std::vector<std::shared_ptr<KVPDFPage>> renumbered;
    // On failure the page list stays as it is and only the log hears of it; the caller gets no
    // result to check.
    if (!m_pdfDocument->takePagesIntoData(&renumbered)) {
        kvLog(QStringLiteral("The pages could not be written into the document's data; some may show another page"));
        return;
    }
    if (renumbered.empty())
        return;
    // Only pages whose engine page was renumbered are reset. The addresses stay valid during the
    // loop because `renumbered` holds the pages, and the set spares a search of that list for each
    // page.
    std::unordered_set<const KVPDFPage *> changed;
    for (const auto &page : renumbered)
        changed.insert(page.get());
    for (const auto &page : m_pages)
        if (page && page->pdfPage() && changed.count(page->pdfPage().get()))
            page->resetFromKVPDFpage(page->pdfPage());
}

long JXFolivoDocument::pageNoForImprint(const JXFolivoImprint *imprint) const
{
    // An imprint on no page gives -1, the same answer as one whose page is not in this document.
    if (!imprint || !imprint->page())
        return -1;
    return indexOfPage(imprint->page());
}

QStringList JXFolivoDocument::widgetNames() const
{
    QStringList names;
    for (const auto &page : m_pages)
        names += page->widgetNames();
    return names;
}

JXImprintList JXFolivoDocument::widgetsNamed(const QString &name) const
{
    JXImprintList named;
    for (const auto &page : m_pages) {
        JXImprintList onPage = page->widgetsNamed(name);
        named.insert(named.end(), onPage.begin(), onPage.end());
    }
    return named;
}

bool JXFolivoDocument::isNameRepeatedForWidget(const QString &name, const JXFolivoImprint *field) const
{
    if (!field || !field->hasName())
        return false;
    // Fields of one class may share a name; only another class makes it a repeat. Two text fields
    // called "city" give false, while a text field and a check box of that name give true.
    const QString kind = field->className();
    for (const auto &named : widgetsNamed(name)) {
        if (named.get() != field && named->className() != kind)
            return true;
    }
    return false;
}

void JXFolivoDocument::setFieldName(const QString &name, const QVariant &value)
{
    // A field that takes the value posts again, and an observer may change the page array in
    // answer: walk a copy.
    const auto pages = m_pages;
    for (const auto &page : pages)
        page->setFieldName(name, value);
}

void JXFolivoDocument::resetForm()
{
    // The copy also holds the pages, so one removed from the document during the reset stays alive
    // until the loop ends.
    const auto pages = m_pages;
    for (const auto &page : pages)
        page->resetForm();
    somePagesChanged();
}

QStringList JXFolivoDocument::fieldNames() const
{
    QStringList names;
    for (const auto &page : m_pages)
        names += page->fieldNames();
    return names;
}

void JXFolivoDocument::renameDuplicatedFieldNamesIn(JXFolivoPage &page) const { page.renameFieldsNamedIn(fieldNames()); }

void JXFolivoDocument::renameDuplicatedFieldNamesIn(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                                    const QStringList &alsoTaken) const
{
    std::vector<JXFolivoPage *> incoming;
    incoming.reserve(pages.size());
    // All the pages go in as one group with one list of taken names: this document's fields plus
    // those in `alsoTaken`.
    for (const auto &page : pages)
        incoming.push_back(page.get());
    JXFolivoPage::renameFieldsNamedIn(incoming, fieldNames() + alsoTaken);
}

std::vector<std::shared_ptr<JXFolivoPage>>
JXFolivoDocument::pagesForInsertion(const std::vector<std::shared_ptr<JXFolivoPage>> &pages, bool copy,
                                    const QStringList &alsoTaken)
{
    std::vector<std::shared_ptr<JXFolivoPage>> made;
    if (copy) {
        made = pageCopiesImported(pages);
    } else {
        // Pages that are null or have no engine page are dropped, so the result may be shorter
        // than the argument and must not be matched to it by position.
        for (const auto &page : pages)
            if (page && page->pdfPage())
                made.push_back(page);
    }
    // The renaming changes the pages in `made`. Without `copy` these are the caller's own objects,
    // so their field names change there too.
    renameDuplicatedFieldNamesIn(made, alsoTaken);
    return made;
}

bool JXFolivoDocument::formFieldRequiredAndNotFilled(std::shared_ptr<JXFolivoImprint> *field) const
{
    QVariantMap values;
    // A copy: asking for the values may commit an edit in progress, which posts its change.
    const std::vector<std::shared_ptr<JXFolivoPage>> pages = m_pages;
    // The values of all pages are gathered before any page is judged, so each required field is
    // held against the whole document's values and not just those of its own page.
    for (const auto &page : pages)
        page->widgetValuesInto(values);
    for (const auto &page : pages) {
        const JXImprintList missing = page->widgetsRequiredAndNotFilledValuesFrom(values);
        if (!missing.empty()) {
            // The first missing field in page order is handed out. The argument may be null, and
            // is left untouched when nothing is missing.
            if (field)
                *field = missing.front();
            return true;
        }
    }
    return false;
}

QString JXFolivoDocument::displayName() const
{
    if (m_filePath.isEmpty())
        return KVLocalizedString(QStringLiteral("Untitled"));
    // Only the last suffix is cut: "report.v2.pdf" gives "report.v2".
    return QFileInfo(m_filePath).completeBaseName();
}

QString JXFolivoDocument::description() const
{
    QString text = QString::asprintf("[JXFolivoDocument] (0x%llx)", (unsigned long long)quintptr(this));
    for (const auto &page : m_pages)
        text += QStringLiteral("\n") + page->description();
    return text;
}
