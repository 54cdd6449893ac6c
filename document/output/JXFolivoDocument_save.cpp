#include "JXFolivoDocument.h"

#include "JXFolivoFilter.h"
#include "JXFolivoGeometry.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoSuccessors.h"
#include "KVDocInfoController.h"
#include "KVFileCheck.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVNotificationCenter.h"
#include "KVPDFAnnotation.h"
#include "KVPDFDataWriter.h"
#include "KVPDFDecryptionCheck.h"
#include "KVPDFPage.h"
#include "KVPDFDocument.h"
#include "KVPDFUnreadableObjects.h"
#include "KVUndoManager.h"
#include "JXFolivoRefusal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sys/xattr.h>
#include <utility>

namespace {
// Whether two paths name one file: through links when it exists, by their absolute paths when not.
bool isSameFile(const QString &a, const QString &b)
{
    const QFileInfo first(a), second(b);
    const QString canonical = first.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical == second.canonicalFilePath();
    return first.absoluteFilePath() == second.absoluteFilePath();
}

std::shared_ptr<JXFolivoSavePanel> &defaultSavePanel()
{
    static std::shared_ptr<JXFolivoSavePanel> panel;
    return panel;
}

// Every permission bit but the two lowest, which the format keeps clear.
constexpr int64_t kAllPermissions = -4;

int tiffResolutionForTag(int tag)
{
    switch (tag) {
    case 4:
        return 72;
    case 3:
        return 200;
    default:
        return 300;
    }
}

bool isPDFType(const QString &type)
{
    return type.isEmpty() || type == QLatin1String("com.adobe.pdf") || type.startsWith(QLatin1String("PDF"));
}

// The local path a caller named, or empty when it names no local file: the write road takes
// plain paths and file URLs only.
QString localPathOf(const QString &path)
{
    if (path.startsWith(QLatin1String("file:")))
        return QUrl(path).toLocalFile();
    if (path.contains(QLatin1String("://")))
        return {};
    return path;
}

// Ends the progress sheet however the write ends.
class JXSaveProgressScope {
public:
    JXSaveProgressScope(JXFolivoDocument &document, JXFolivoSavePanel &panel, bool show, bool &showing)
        : m_panel(panel), m_showing(showing)
    {
        if (!show)
            return;
        m_showing = true;
        panel.beginSaveProgress(document);
        // The engine's writer and the TIFF and copy roads post synchronously on this thread;
        // whatever engine document they post for is part of this write.
        m_observation = KVNotificationCenter::defaultCenter().observe(
            QString::fromLatin1(KVPDFDocument::SaveProgressNotification), nullptr,
            [&document](const KVNotification &note) {
                document.saveProgress(note.userInfo.value(QStringLiteral("Percentage")).toDouble());
            });
    }
    ~JXSaveProgressScope()
    {
        if (!m_showing)
            return;
        m_observation = KVObservation();
        m_showing = false;
        m_panel.endSaveProgress();
    }
    JXSaveProgressScope(const JXSaveProgressScope &) = delete;
    JXSaveProgressScope &operator=(const JXSaveProgressScope &) = delete;

private:
    JXFolivoSavePanel &m_panel;
    bool &m_showing;
    KVObservation m_observation;
};

using jxfolivo::failed;

// At most this many objects are named one by one; the rest are counted.
constexpr size_t kUnreadableNamed = 5;

// One sentence per object a page needs and cannot have, the list cut after a few.
QStringList unreadableSentences(const std::vector<KVPDFUnreadableObject> &lost)
{
    QStringList sentences;
    for (size_t i = 0; i < lost.size() && i < kUnreadableNamed; ++i)
        sentences << KVLocalizedString(QStringLiteral("Page %1 loses the %2, which cannot be read."))
                         .arg(lost[i].pageIndex + 1)
                         .arg(lost[i].what());
    if (lost.size() > kUnreadableNamed)
        sentences << KVLocalizedString(QStringLiteral("…and %1 more.")).arg(lost.size() - kUnreadableNamed);
    return sentences;
}

// The identifier goes beside the file, not into it: a file system without user attributes
// loses nothing that matters, so that is not worth failing a save that succeeded.
void writeDocIDAttribute(const QString &path, const QString &docID)
{
    if (docID.size() != 32)
        return;
    const QByteArray name = JXFolivoDocument::docIDAttributeName().toLatin1();
    const QByteArray value = docID.toUtf8();
    if (::setxattr(QFile::encodeName(path).constData(), name.constData(), value.constData(), size_t(value.size()), 0) != 0
        && errno != ENOTSUP)
        kvLog(QStringLiteral("Cannot set %1 on %2: %3")
                  .arg(QString::fromLatin1(name), path, QString::fromLocal8Bit(std::strerror(errno))));
}
} // namespace

JXFolivoSavePanel::~JXFolivoSavePanel() = default;

std::optional<JXSaveRequest> JXFolivoSilentSavePanel::runSavePanel(JXFolivoDocument &, const QString &)
{
    return std::nullopt;
}
void JXFolivoSilentSavePanel::beginSaveProgress(JXFolivoDocument &) { }
void JXFolivoSilentSavePanel::setSaveProgress(double) { }
void JXFolivoSilentSavePanel::endSaveProgress() { }

JXFolivoSavePanel &JXFolivoDocument::savePanel() const
{
    if (m_savePanel)
        return *m_savePanel;
    if (defaultSavePanel())
        return *defaultSavePanel();
    static JXFolivoSilentSavePanel silent;
    return silent;
}

void JXFolivoDocument::setDefaultSavePanel(std::shared_ptr<JXFolivoSavePanel> panel)
{
    defaultSavePanel() = std::move(panel);
}

QString JXFolivoDocument::docIDAttributeName() { return QStringLiteral("user.com.quorvane.Folivo.docID"); }

bool JXFolivoDocument::needsSaveProgress(size_t pageCount, uint64_t objectCount)
{
    return pageCount > 30 || objectCount > 1000;
}

// ---- The commands ------------------------------------------------------------------------------

bool JXFolivoDocument::saveDocument()
{
    // A document made from an image or a Word file has no PDF of its own yet: it asks for a
    // name until one save under a new name succeeded.
    if (m_wasCreatedFromImage || m_filePath.isEmpty())
        return saveDocumentAs();
    tellIfFileChangedOnDisk();
    m_saveError.clear();
    // In place the document's own file is written again, as the PDF it is.
    m_saveFormatTag = 1;
    m_saveFilterPath.clear();
    if (!mayLoseUnreadableObjects(true))
        return false;
    if (!writeToURL(m_filePath, pdfTypeName(), &m_saveError, true, false)) {
        reportSaveFailure();
        return false;
    }
    updateChangeCount(JXDocumentChange::Cleared);
    return true;
}

bool JXFolivoDocument::saveDocumentAs()
{
    // Edits under way end before the panel asks for a name.
    KVNotificationCenter::defaultCenter().post(preSaveNotification(), this);
    m_preSavePosted = true;
    const auto posted = qScopeGuard([this] { m_preSavePosted = false; });
    m_saveError.clear();
    QString suggested = m_filePath;
    if (m_wasCreatedFromImage && !suggested.isEmpty()) {
        const QFileInfo info(suggested);
        suggested = info.dir().filePath(info.completeBaseName() + QStringLiteral(".pdf"));
    }
    const std::optional<JXSaveRequest> request = savePanel().runSavePanel(*this, suggested);
    if (!request)
        return false;
    m_saveFormatTag = request->formatTag;
    m_saveFilterPath = request->formatTag == 1 ? request->filterPath : QString();
    const bool pdf = request->formatTag == 1;
    // A picture of the pages shows what they show; only a PDF would carry the loss on.
    if (pdf && !mayLoseUnreadableObjects(true)) {
        m_saveFilterPath.clear();
        return false;
    }
    const bool written = writeToURL(request->path, pdf ? pdfTypeName() : QStringLiteral("TIFF"), &m_saveError, true, false);
    m_saveFilterPath.clear();
    if (!written) {
        reportSaveFailure();
        return false;
    }
    // A TIFF is an export: the document stays saved where it was, so a later Save never writes
    // its pages as a picture.
    if (pdf) {
        m_filePath = localPathOf(request->path);
        m_fileType = pdfTypeName();
        m_wasCreatedFromImage = false;
        updateChangeCount(JXDocumentChange::Cleared);
        emit savedUnderNewName(m_filePath);
    }
    return true;
}

bool JXFolivoDocument::saveForScript(const QString &path)
{
    m_saveError.clear();
    // Without a path, only a document that has a PDF file of its own can be saved: asking for a
    // name is not a script's to do.
    if (path.isEmpty() && (m_wasCreatedFromImage || m_filePath.isEmpty())) {
        m_saveError = QStringLiteral("The document has no file yet: give the path to save it to.");
        return false;
    }
    const QString target = path.isEmpty() ? m_filePath : localPathOf(path);
    m_saveFormatTag = 1;
    m_saveFilterPath.clear();
    if (!mayLoseUnreadableObjects(false))
        return false;
    if (!writeToURL(target, pdfTypeName(), &m_saveError, false, false))
        return false;
    m_filePath = target;
    m_fileType = pdfTypeName();
    m_wasCreatedFromImage = false;
    updateChangeCount(JXDocumentChange::Cleared);
    return true;
}

void JXFolivoDocument::reportSaveFailure()
{
    JXAlert alert;
    alert.style = JXAlertStyle::Critical;
    alert.title = KVLocalizedString(QStringLiteral("The document could not be saved."));
    alert.message = m_saveError;
    prompter().alert(*this, alert);
}

bool JXFolivoDocument::mayLoseUnreadableObjects(bool ask)
{
    if (!m_pdfDocument)
        return true;
    // The writer puts null in place of what it cannot read: once saved over, the file has lost
    // it for good, so nobody saves without being told.
    const std::vector<KVPDFUnreadableObject> lost = kvpdf::unreadablePageObjects(*m_pdfDocument);
    if (lost.empty())
        return true;
    const QStringList sentences = unreadableSentences(lost);
    if (!ask) {
        m_saveError = sentences.join(u' ');
        return false;
    }
    JXQuestion question;
    question.title = KVLocalizedString(QStringLiteral("Some pages need objects that cannot be read."));
    question.message = sentences.join(u'\n') + QStringLiteral("\n\n")
                       + KVLocalizedString(QStringLiteral("The saved document will be without them."));
    question.defaultButton = KVLocalizedString(QStringLiteral("Cancel"));
    question.alternateButton = KVLocalizedString(QStringLiteral("Save Anyway"));
    // Only the alternate saves: a closed box, or a prompter that asks nobody, writes nothing.
    return prompter().question(*this, question) == 0;
}

void JXFolivoDocument::saveProgress(double fraction)
{
    if (!m_showingSaveProgress)
        return;
    const double percent = std::clamp(fraction * 100.0, 0.0, 100.0);
    if (percent <= m_savePercent)
        return;
    m_savePercent = percent;
    savePanel().setSaveProgress(percent);
}

// ---- The write road ----------------------------------------------------------------------------

std::vector<std::shared_ptr<KVPDFPage>> JXFolivoDocument::bakePageRotations()
{
    KVPDFPage::RotationBakeShared shared;
    std::vector<std::shared_ptr<KVPDFPage>> baked;
    for (const auto &page : m_pages) {
        const std::shared_ptr<KVPDFPage> pdfPage = page ? page->pdfPage() : nullptr;
        if (!pdfPage || (page->rotation() == 0 && page->appliedRotation() % 360 == 0))
            continue;
        // Imprints that turn with their page carried every turn the user made into their
        // annotations; the bake undoes those turns first, so each annotation turns once with the
        // content, whatever the file's own rotation was.
        const int applied = (page->appliedRotation() % 360 + 360) % 360;
        std::set<const KVPDFAnnotation *> followed;
        if (applied != 0)
            for (const auto &imprint : page->imprints())
                if (imprint && imprint->turnsWithPage())
                    if (auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(imprint->pdfImprint()))
                        followed.insert(annotation.get());
        // The turns worked in the imprints' frame (the page as shown, from (0, 0)), which lies
        // at the cropped media box's corner of the PDF space.
        const QSizeF now = page->bounds().size();
        const QSizeF atRead = applied % 180 ? now.transposed() : now;
        const QPointF corner = pdfPage->croppedMediaBox().topLeft();
        const QTransform userTurns = QTransform::fromTranslate(-corner.x(), -corner.y())
                                     * JXFolivoGeometry::turnTransform(atRead, now, applied)
                                     * QTransform::fromTranslate(corner.x(), corner.y());
        const auto turnedSince = [&followed, &userTurns](const KVPDFAnnotation &annotation) -> std::optional<QTransform> {
            if (!followed.count(&annotation))
                return std::nullopt;
            return userTurns;
        };
        // Turned back upright by the user, the page keeps its content; only what followed the
        // turns goes back.
        if (page->rotation() == 0)
            pdfPage->unturnAnnotations(turnedSince, &shared);
        else if (pdfPage->bakeRotation(turnedSince, &shared))
            baked.push_back(pdfPage);
        // Should the write fail, a later one must not undo these turns again.
        page->rotationWrittenIn();
    }
    // Outline items, links and names into a baked page still state places in its old space.
    if (m_pdfDocument)
        m_pdfDocument->turnDestinations(shared.pageTurns);
    return baked;
}

bool JXFolivoDocument::writeToURL(const QString &url, const QString &type, QString *error, bool showingSavePanelIfNeeded,
                                  bool savingTempFile)
{
    const QString path = localPathOf(url);
    if (path.isEmpty())
        return failed(error, QStringLiteral("Failed URL: %1").arg(url));
    return writeDocument(path, nullptr, type, error, showingSavePanelIfNeeded, savingTempFile);
}

bool JXFolivoDocument::writeTemporaryCopy(KVPDFDataWriter &writer, QString *error)
{
    return writeDocument(QString(), &writer, pdfTypeName(), error, false, true);
}

bool JXFolivoDocument::writeDocument(const QString &path, KVPDFDataWriter *memory, const QString &type, QString *error,
                                     bool showingSavePanelIfNeeded, bool savingTempFile)
{
    // Once per save: its observers end the edits under way and store the viewing state.
    if (!std::exchange(m_preSavePosted, false))
        KVNotificationCenter::defaultCenter().post(preSaveNotification(), this);
    if (!m_pdfDocument)
        return failed(error, QStringLiteral("There is no document to save."));
    // Said before anything is baked or written: the write's rename would put a regular file in
    // place of a pipe or a device node, and a script may name any path.
    if (!memory) {
        if (const QString refusal = kvSaveTargetRefusal(path); !refusal.isEmpty())
            return failed(error, refusal);
    }
    // Content that decrypted to noise would replace the file with that noise; the file stays.
    if (const QString &readFrom = m_pdfDocument->path(); isPDFType(type) && !savingTempFile && !readFrom.isEmpty()
                                                        && isSameFile(path, readFrom)
                                                        && kvpdf::decryptionLooksWrong(*m_pdfDocument))
        return failed(error, QStringLiteral("\"%1\" could not be decrypted correctly: its pages hold unreadable data, which "
                                          "would replace the file. Save a copy under another name instead.")
                               .arg(QFileInfo(readFrom).fileName()));

    m_savePercent = 0;
    const bool show = showingSavePanelIfNeeded && !m_showingSaveProgress
                      && needsSaveProgress(m_pdfDocument->pageCount(), m_pdfDocument->objectCount());
    JXSaveProgressScope progress(*this, savePanel(), show, m_showingSaveProgress);

    KVDocInfoController::prepareToSave(*m_pdfDocument);
    // Readers that prefer the XMP packet must not show the old title or date. A packet that
    // cannot be kept in step stays as it was (logged): the save goes on.
    KVDocInfoController::keepMetadataInStep(*m_pdfDocument, infoController().changesSinceRead());
    if (!m_passwordFromSaveScriptCommand.isEmpty()) {
        m_documentPassword = m_passwordFromSaveScriptCommand;
        m_pdfDocument->setUserPassword(m_documentPassword, m_documentPassword, kAllPermissions, false);
    }

    if (!isPDFType(type)) {
        QString reason;
        const QByteArray tiff = makeTIFF(tiffResolutionForTag(m_saveFormatTag), &reason);
        if (tiff.isEmpty())
            return failed(error, reason.isEmpty() ? QStringLiteral("The pages could not be made into a TIFF image.") : reason);
        std::unique_ptr<KVPDFFileDataWriter> writer = KVPDFFileDataWriter::fileDataWriterWithName(path, &reason);
        if (!writer)
            return failed(error, reason);
        if (!writer->appendData(tiff) || !writer->close())
            return failed(error, writer->errorString());
        return true;
    }

    // Appearances are drawn before the bake, in the frame the imprints still use, so the bake
    // turns them with their page; drawn after it they would lie unturned in the turned box.
    for (const auto &page : m_pages) {
        if (!page || !page->hasProcessedImprints())
            continue;
        for (const auto &imprint : page->imprintsAsBuilt()) {
            if (imprint)
                imprint->prepareToSave();
        }
    }

    // Turned pages are baked as the write starts, not before a save panel: a cancelled panel
    // leaves the document and its undo history as they were. A temporary copy (mail, print)
    // leaves them too, since nothing reads it back into the document.
    const std::vector<std::shared_ptr<KVPDFPage>> baked =
        savingTempFile ? std::vector<std::shared_ptr<KVPDFPage>>() : bakePageRotations();
    // A write that fails keeps the baked pages, which show the same; what was worked out from
    // their old content goes, so text and images are found in the new space.
    bool readBackDone = false;
    const auto forgetOldContent = qScopeGuard([&baked, &readBackDone, this] {
        if (readBackDone)
            return;
        for (const auto &page : baked)
            page->resetContent();
        if (!baked.empty())
            somePagesChanged();
    });

    // A filtered save writes a filtered copy; this document keeps its own images.
    std::unique_ptr<JXFolivoDocument> filtered;
    if (!m_saveFilterPath.isEmpty()) {
        m_quartzFilter = m_saveFilterPath;
        QString reason;
        filtered = JXFolivoFilter::filteredCopyForSave(*this, m_quartzFilter, &reason);
        m_quartzFilter.clear();
        if (!filtered || !filtered->pdfDocument())
            return failed(error, reason.isEmpty() ? QStringLiteral("The filter could not be applied.") : reason);
    }
    KVPDFDocument &written = filtered ? *filtered->pdfDocument() : *m_pdfDocument;

    if (memory) {
        if (!written.currentDataWithImprints(true, 0, *memory))
            return failed(error, memory->errorString().isEmpty() ? QStringLiteral("The document could not be written.")
                                                                 : memory->errorString());
        return true;
    }
    // The engine writer replaces the file only once the whole new file is on disk.
    if (!written.writeUpdatedDocument(path, {}))
        return failed(error, QStringLiteral("The file %1 could not be written.").arg(path));

    if (savingTempFile) {
        writeDocIDAttribute(path, written.docID(0));
        return true;
    }
    filtered.reset();

    // The document becomes what the file holds only once the file reads back whole; until
    // then it stays as it was, still editable and still marked as changed.
    KVPDFOpenResult result = KVPDFOpenOK;
    std::shared_ptr<KVPDFDocument> saved = KVPDFDocument::documentWithContentsOfFile(path, &result);
    bool readBack = saved && result == KVPDFOpenOK;
    if (saved && result == KVPDFOpenNeedsPassword)
        readBack = !m_documentPassword.isEmpty()
                   && saved->validatePassword(m_documentPassword) == KVPDFPasswordResult::Accepted;
    if (readBack && saved->pageCount() != m_pdfDocument->pageCount())
        readBack = false;
    if (!readBack)
        return failed(error, QStringLiteral("The saved file %1 could not be read back.").arg(path));

    const QString docID = saved->docID(0);
    std::vector<std::shared_ptr<JXFolivoPage>> before = std::move(m_pages);
    for (const auto &page : before) {
        if (page)
            page->setDocument(nullptr);
    }
    m_pages.clear();
    m_computedDocumentBounds = false;
    m_documentBounds = QRectF();
    // The old pages' objects rely on the engine document they came from while they are paired
    // with the new ones.
    std::shared_ptr<KVPDFDocument> oldEngine = m_pdfDocument;
    setPDFDocument(std::move(saved));
    std::unique_ptr<JXFolivoSuccessors> successors;
    // The document is the one the user edits, not another: its undo steps follow to the objects
    // read back, so Undo still takes back what was done before the save.
    wrapEnginePages([&] {
        successors = std::make_unique<JXFolivoSuccessors>(std::move(oldEngine), std::move(before), m_pages);
        m_undoManager->rewriteActions(*successors);
    });
    emit pagesReadBack(*successors);

    writeDocIDAttribute(path, docID);
    readBackDone = true;
    return true;
}
