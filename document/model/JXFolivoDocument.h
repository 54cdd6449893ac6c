#pragma once
// The application document: one per open window. It owns the engine document (KVPDFDocument)
// that holds the file's bytes and objects, and the application pages (JXFolivoPage), one per
// engine page, in page order: every insertion and removal is made on both lists, so they
// always hold the same pages in the same order.
//
// Reading. readFromFile takes the road the file's type names (PDF, Word, image). An encrypted
// file asks for its password through the installed prompter (JXFolivoPrompter) after the read
// has returned true; until a password is accepted the document has an engine document and no
// pages. A file the engine cannot parse fails the read, after the engine's redraw offer was put
// to the prompter and declined. An unsupported security handler fails the read with an alert.
//
// Notifications go through KVNotificationCenter::defaultCenter() with the document as sender:
// the names are the class's static members. The engine document's own notifications
// ("KVPDFDocumentSaveProgress", "KVPDFDocumentWillSaveOutline") are posted there again with
// the engine document as sender, for every engine document the document comes to hold.
// pdfDocumentWillChange/pdfDocumentDidChange are emitted around every replacement of the
// engine document.
//
// Ownership: owns the engine document, the pages (shared_ptr; a page refers back raw), the
// information controller, and extraDocuments: engine documents kept for pages that rely on
// them (a page copy's one-page document until the copies are listed). Pages brought in by
// paste, drop, insertion or scripting need none: listed, they are the engine document's own.
// Threads: main thread only; the delayed password requests and the delayed close run through
// the main event loop.
#include "JXFolivoGeometry.h"
#include "JXFolivoPrompter.h"
#include "JXFolivoPrintSheet.h"
#include "JXFolivoPrintPanel.h"
#include "JXFolivoSavePanel.h"
#include "KVPDFServices.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class JXFolivoImprint;
class QIODevice;
class QPainter;
class QTransform;
struct JXFolivoFilterRecipe;
class KVDefaults;
class JXFolivoPage;
class JXFolivoSuccessors;
class KVDocInfoController;
class KVPDFDataWriter;
class KVPDFDocument;
class KVPDFPage;
class KVUndoManager;

using JXImprintList = std::vector<std::shared_ptr<JXFolivoImprint>>;

// How the change count moves, as the platform's documents count edits.
enum class JXDocumentChange { Done, Undone, Cleared };

class JXFolivoDocument : public QObject {
    Q_OBJECT
public:
    explicit JXFolivoDocument(QObject *parent = nullptr);
    ~JXFolivoDocument() override;

    // Notification names and userInfo keys.
    static QString pagesChangedNotification();         // "pagesChanged"
    static QString pagesSavedOrRevertedNotification(); // "pagesSavedOrReverted"
    static QString documentReorderedNotification();    // "documentReordered"
    static QString editModeNotification();             // "editMode"
    static QString preSaveNotification();              // "preSave"
    static QString pageAvailableNotification();        // "paveAvailable", spelled so
    static QString imprintKey();                       // "pageImprint"
    static QString imprintRectKey();                   // "pageImprintRect"
    static QString imprintPrevRectKey();               // "pageImprintPrevRect"

    // Type names that choose the read road.
    static QString pdfTypeName();  // "PDF"
    static QString wordTypeName(); // "Microsoft Word document"

    // Reading. `validate` changes nothing in the road (the blank page is read with false).
    bool readFromFile(const QString &path, const QString &type, bool validate = true);
    // Through a temporary file of the program's own private folder.
    bool readFromData(const QByteArray &data, const QString &type, QString *error = nullptr);
    bool makePDFDocumentFromImage(const QString &path);
    // The second half of the image road, for pictures that come as the PDF the image roads make
    // (jximport::pdfFromImage, a scan): its pages become this document's, which then counts as
    // made from an image and has no file (it is untitled). False, with readError() set, when the
    // PDF does not open or gives no page (the document is then as it was before the call only
    // when the PDF did not open).
    bool makePDFDocumentFromImagePages(const QByteArray &data);
    bool makePDFDocumentFromWordDocument(const QString &path);
    // The engine's open result of the last engine read (KVPDFOpenResult), -1 before one.
    int openResult() const { return m_openResult; }
    // The reason of the last failed read, for the caller to report; empty after a success.
    const QString &readError() const { return m_readError; }
    // Whether the failed read already told the user through the prompter (an unsupported
    // security handler), so the caller does not say it a second time.
    bool readErrorShown() const { return m_readErrorShown; }
    // Once another program rewrote or truncated the file the document was read from, the
    // document keeps what it read; the first call after that tells the user (an alert through
    // the prompter) and answers true, later calls answer false. The window asks when it becomes
    // active, and Save asks before it writes the file again.
    bool tellIfFileChangedOnDisk();

    // The password request.
    void askPassword();
    void askPasswordSheetDidEnd(int returnCode, const QString &entry);
    const JXPasswordPrompt &passwordPrompt() const { return m_passwordPrompt; }
    int passwordTries() const { return m_passwordTries; }
    // The password given with the scripting open command for the document being opened, or
    // empty. Process-wide, as the application object keeps it.
    static void setPasswordFromOpenScriptCommand(const QString &password);
    static QString passwordFromOpenScriptCommand();
    const QString &documentPassword() const { return m_documentPassword; }
    void setDocumentPassword(const QString &password) { m_documentPassword = password; }
    bool isPasswordProtected() const { return !m_documentPassword.isEmpty(); }
    // Text typed into password fields since the file was read, by field name. No saved file
    // holds it, so the fields a save reads back take it from here and a form submitted after a
    // save still sends it; a read (open, revert) forgets it.
    void setTypedPassword(const QString &fieldName, const QString &text) { m_typedPasswords.insert(fieldName, text); }
    std::optional<QString> typedPassword(const QString &fieldName) const
    {
        const auto found = m_typedPasswords.constFind(fieldName);
        return found == m_typedPasswords.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }

    void pagesSavedOrReverted();
    void somePagesChanged();

    // The page array.
    const std::vector<std::shared_ptr<JXFolivoPage>> &pages() const { return m_pages; }
    size_t pageCount() const { return m_pages.size(); }
    // -1 when the page is not in the document.
    long indexOfPage(const JXFolivoPage *page) const;
    std::vector<std::shared_ptr<JXFolivoPage>> pagesInRange(size_t location, size_t length) const;
    std::vector<std::shared_ptr<JXFolivoPage>> savePageArray() const { return m_pages; }
    // Appends to the application pages only; posts nothing.
    void addPage(const std::shared_ptr<JXFolivoPage> &page);
    void insertPage(const std::shared_ptr<JXFolivoPage> &page, size_t index);
    // The page must be one of this document's.
    void removePage(const std::shared_ptr<JXFolivoPage> &page);
    void removePageAtIndex(size_t index);
    void setPages(std::vector<std::shared_ptr<JXFolivoPage>> pages);
    // -1 when the imprint is on no page of this document.
    long pageNoForImprint(const JXFolivoImprint *imprint) const;
    // Posts "pagesChanged" with only the entries whose arguments are present.
    void pageChanged(JXFolivoPage *page, JXFolivoImprint *imprint, const QRectF *rect, const QRectF *prevRect, bool endEditing);
    // Forms: each walks the pages in order and hands the work to them.
    // Every field name of every page, in page order, duplicates kept.
    QStringList widgetNames() const;
    // The fields of that exact name from all pages, page by page.
    JXImprintList widgetsNamed(const QString &name) const;
    // Every field of that name on every page takes the value. A field that takes it posts
    // "FolivoFieldChanged" again and so comes back here; the exchange ends when no field finds
    // its value different, so a field must only post when its value really changed.
    void setFieldName(const QString &name, const QVariant &value);
    // Every page resets its fields, then "pagesChanged" is posted once.
    void resetForm();
    // widgetNames() and the signature fields' names, page by page: every name a pasted field
    // must not take.
    QStringList fieldNames() const;
    // Gives the page's fields whose names this document already uses fresh names (pages pasted
    // or dropped in); signature fields count on both sides.
    void renameDuplicatedFieldNamesIn(JXFolivoPage &page) const;
    // The same for pages coming in together, with `alsoTaken` counted as this document's
    // (pages gathered for the same insertion): see JXFolivoPage::renameFieldsNamedIn.
    void renameDuplicatedFieldNamesIn(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                      const QStringList &alsoTaken = {}) const;
    // Every page's values are collected (by class and name, as the page collects them) before
    // any page judges its required fields; then the pages are asked in order. True, with the
    // first field not filled in `field` when given, when one is not filled.
    bool formFieldRequiredAndNotFilled(std::shared_ptr<JXFolivoImprint> *field = nullptr) const;
    // Whether `name` may not be given to `field` because a field of another kind already carries
    // it: fields of one kind (class) may share a name, and then keep one value; a text field may
    // not share one with a check box or a list. False for no field, a field without a name, or a
    // name only `field` itself and fields of its kind carry.
    bool isNameRepeatedForWidget(const QString &name, const JXFolivoImprint *field) const;

    // Text recognition
    // The recognition languages the OCR options start from, made afresh on each call: twelve
    // entries {"languageName" (localized), "languageEnum" (the recognizer's number),
    // "languageEnabled"}, in a fixed order. Only the entry whose code is the localized
    // "ISOLangCode" starts enabled; none when the code matches no entry.
    static QVariantList defaultOCRLanguages();
    static QVariantList defaultOCRLanguages(const QString &isoLangCode);
    // The content of the OCR options' language list: the user default "ocrLanguages" as stored,
    // in its stored order; the default table when there is none or it holds no entry. Stored
    // items that are not entries (a text, a number) are left out rather than handed on.
    static QVariantList ocrLanguages(const KVDefaults &defaults);
    // Whether the first page is a scan that recognition could help (worked out on first use and
    // kept by the page); false for a document without pages.
    bool needsOCR();
    // end Text recognition

    // Scripting: the page list as a scripting element. Each goes through the page operations
    // above (which keep the engine document in step and post "pagesChanged"), empties the undo
    // steps (they name pages by index) and counts one change. A page of another document (or of
    // a read of its own) comes in as a copy through pagesForInsertion (one import; its fields
    // renamed where taken), so the other document keeps its page. Each answers false, changing
    // nothing, for a null page, a page already in this document (it would be listed twice), a
    // page of a document that does not allow taking it (allowsTakingContentInto), an index past
    // the end, or a page not in this document.
    bool addInPages(const std::shared_ptr<JXFolivoPage> &page); // at the front
    bool insertInPages(const std::shared_ptr<JXFolivoPage> &page, size_t index);
    bool removeFromPages(const std::shared_ptr<JXFolivoPage> &page);
    bool removeFromPagesAtIndex(size_t index);
    bool replaceInPages(const std::shared_ptr<JXFolivoPage> &page, size_t index);
    // The range form ("pages 3 thru 9" of another document): one import, so what the pages
    // share (fonts above all) is written once. Answers how many pages went in: all or none.
    size_t insertPagesInPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages, size_t index);
    // The scripting save command: `password` (empty for none) protects the file that `save`
    // writes (Save when none is given), as user and owner password; it is cleared when the save
    // returns, written or failed, so no later save reuses it. Answers what `save` answered.
    bool handleSaveScriptCommand(const QString &password, const std::function<bool()> &save = {});

    // The engine document; null until a read, the first inserted page or setPages.
    const std::shared_ptr<KVPDFDocument> &pdfDocument() const { return m_pdfDocument; }
    std::vector<std::shared_ptr<KVPDFDocument>> &extraDocuments() { return m_extraDocuments; }
    bool wasCreatedFromImage() const { return m_wasCreatedFromImage; }

    int editMode() const { return m_editMode; }
    void setEditMode(int mode);
    bool performingOCR() const { return m_performingOCR; }
    void setPerformingOCR(bool on) { m_performingOCR = on; }

    // Edits counted as the platform counts them: done +1, undone -1, cleared 0 (a save, a read).
    // Undo after a save counts below 0, and a redo back to 0 shows the saved state again; a
    // change that is no redo made below 0 leaves the saved state out of reach, and the document
    // then counts as edited whatever the count until it is cleared.
    void updateChangeCount(JXDocumentChange change);
    int changeCount() const { return m_changeCount; }
    // The one undo manager of the document: the views' edits register their inverses here, so
    // every view of the document undoes the same steps. Made with the document; emptied whenever
    // the document's page objects are replaced by a read (opening, a revert). A save reads its
    // file back into new page objects too: there the steps are pointed at them
    // (JXFolivoSuccessors), and those that cannot follow go.
    KVUndoManager &undoManager() const { return *m_undoManager; }
    bool isDocumentEdited() const { return m_changeCount != 0 || m_savedStateLost; }

    // The information controller, pointed at this document.
    KVDocInfoController &infoController();

    // The window that shows the document (a widget of the display layer), or null.
    QObject *window() const { return m_window; }
    void setWindow(QObject *window) { m_window = window; }
    // The prompter of this document; the process-wide default when none is set, and a silent
    // one when neither is.
    JXFolivoPrompter &prompter() const;
    void setPrompter(std::shared_ptr<JXFolivoPrompter> prompter) { m_prompter = std::move(prompter); }
    static void setDefaultPrompter(std::shared_ptr<JXFolivoPrompter> prompter);

    // Closes the document (after three wrong passwords, or a cancelled request): emits closed().
    void close();
    bool isClosed() const { return m_closed; }

    QString description() const;

    // Geometry
    // The union of the page bounds from (0, 0), worked out on the first call after a read or a
    // scan reduction and kept until the next: pages changed in between leave it as it is.
    QRectF bounds();
    // The page's bounds for an index of the document, else defaultPageSizeForCreation().
    QRectF boundsOfPage(long index);
    static QRectF defaultPageSizeWhenNone() { return JXFolivoGeometry::defaultPageSizeWhenNone(); }
    // The print paper, its sides exchanged for landscape.
    QRectF defaultPageSizeForCreation() const;
    int defaultPageRotationWhenNone() const;
    // The print paper: the document's own once set, else the installed services' default paper.
    KVPDFPaper printPaper() const;
    void setPrintPaper(const KVPDFPaper &paper) { m_printPaper = paper; }
    // The print options: while a print is in progress (its settings given here at its start,
    // none at its end) what its options panel holds, each option it holds no value for at its
    // default; outside a print the defaults (JXFolivoPrintOptions).
    void setPrintSettings(std::optional<JXFolivoPrintSettings> settings) { m_printSettings = std::move(settings); }
    const std::optional<JXFolivoPrintSettings> &printSettings() const { return m_printSettings; }
    bool isPrinting() const { return m_printSettings.has_value(); }
    JXFolivoPrintOptions printOptions() const { return m_printSettings ? m_printSettings->options() : JXFolivoPrintOptions(); }
    bool printComments() const { return printOptions().comments; }
    bool printNotes() const { return printOptions().notes; }
    bool printImprintsOnly() const { return printOptions().imprintsOnly; }
    bool printReduceToFit() const { return printOptions().reduceToFit; }
    bool printOrientationAdjust() const { return printOptions().orientationAdjust; }
    // See JXFolivoGeometry::facingSpreadBounds.
    QRectF boundsOfFacingPage(long index, bool facingPageOne);

    // Drawing by page index, each forwarded to that page (JXFolivoPage.h: page coordinates,
    // y up); an index outside the document draws nothing.
    void drawPage(long index, QPainter &painter, float scale, const QRectF &rect);
    void drawPage(long index, QPainter &painter, bool transparent, float scale);
    void drawPage(long index, QPainter &painter, float scale, const JXImprintList &doubleDrawItems, const QTransform &transform);
    void drawPageNumber(long index, QPainter &painter, float scale);
    void drawBlankPage(long index, QPainter &painter, bool transparent, float scale);

    // Full-size caching passes: the pages asked for between begin and end keep a full-size
    // image; those asked for in the pass before and not in this one let theirs go at its end.
    void beginFullyCachePages();
    void fullyCachePage(long index);
    void endFullyCachePages();

    // The window's first placement against the screens given, with "windowHeight" read from
    // `defaults`.
    JXFolivoGeometry::WindowPlacement windowPlacement(const QRectF &mainScreenVisible, const QRectF &windowScreenVisible,
                                                      const QSizeF &savedContentSize, const KVDefaults &defaults);

    // Scan reduction, right after a read: a document whose pages are each one image at 72
    // pixels per inch, larger than the paper its shape names, gets pages of that paper with the
    // image shrunk onto them. A document with any text, or a page with anything else on it,
    // stays as it is.
    void diminishLargeScan(QSizeF size);
    void reduceScanIfNeeded(QSizeF target);
    // Makes the page that stands in for a scanned page: its one image imprint on `pageRect`.
    // Null leaves the page as it is. The default draws the image through the installed imager
    // pool at its own pixel size.
    using ScanPageMaker =
        std::function<std::shared_ptr<JXFolivoPage>(JXFolivoDocument &, JXFolivoImprint &, const QRectF &pageRect)>;
    void setScanPageMaker(ScanPageMaker maker) { m_scanPageMaker = std::move(maker); }
    // end Geometry

    // Saving
    // The file the document is saved to and its type name; empty until the opener or a save
    // sets them. A save through the panel sets both once the file was written and read back.
    const QString &filePath() const { return m_filePath; }
    void setFilePath(const QString &path) { m_filePath = path; }
    const QString &fileType() const { return m_fileType; }
    // The name the user knows the document by: the file's name without its extension, else
    // the localised "Untitled".
    QString displayName() const;
    void setFileType(const QString &type) { m_fileType = type; }
    // The save panel of this document; the process-wide default when none is set, and a silent
    // one (cancels, shows no progress) when neither is.
    JXFolivoSavePanel &savePanel() const;
    void setSavePanel(std::shared_ptr<JXFolivoSavePanel> panel) { m_savePanel = std::move(panel); }
    static void setDefaultSavePanel(std::shared_ptr<JXFolivoSavePanel> panel);
    // The Save and Save As commands. Both post "preSave". Save writes in place; a document
    // without a file, or made from an image or a Word file, asks for a name first (and keeps
    // asking until one save under a new name succeeded). When pages need objects that cannot
    // be read (kvpdf::unreadablePageObjects), a PDF save first asks whether to save without
    // them: Cancel, the default, writes nothing. False when cancelled or failed; the failure's
    // reason is in saveError().
    bool saveDocument();
    bool saveDocumentAs();
    // A script's save: to `path` (which becomes the document's file), or without one in place;
    // never a panel, a question or an alert. False with the reason in saveError() when it
    // failed, when no path was given and the document has no PDF file of its own, or when
    // pages need objects that cannot be read (the reason names each, as "Page 2 loses the
    // image Im1, which cannot be read."): then nothing is written and the target stays as it was.
    bool saveForScript(const QString &path);
    const QString &saveError() const { return m_saveError; }
    // The write road. The file at `path` is replaced only once the whole new file was written;
    // a PDF is then read back into this document (unless savingTempFile) and, only after that
    // succeeded, gets its identifier attribute. False with *error on any failure, the old file
    // and this document as they were. showingSavePanelIfNeeded allows the progress sheet.
    bool writeToURL(const QString &path, const QString &type, QString *error, bool showingSavePanelIfNeeded = true,
                    bool savingTempFile = false);
    // The PDF a temporary copy (tempFile) holds, written into `writer` as it is made instead of
    // into a file: no disk, no read-back, the document and its file as they were. No progress
    // sheet. False with *error on any failure; the writer then holds a part only.
    bool writeTemporaryCopy(KVPDFDataWriter &writer, QString *error = nullptr);
    // Bakes every page turned by a quarter turn other than 0 into the page
    // (KVPDFPage::bakeRotation): the page shows the same with /Rotate 0; an explicit /Rotate 0
    // changes nothing. Annotations whose imprints followed the user's turns of a page the file
    // gave no rotation are only moved to the new origin. The PDF write runs it at its start;
    // answers the engine pages baked.
    std::vector<std::shared_ptr<KVPDFPage>> bakePageRotations();
    // 1 PDF, 4 TIFF 72 ppi, 3 TIFF 200 ppi, any other TIFF 300 ppi.
    int saveFormatTag() const { return m_saveFormatTag; }
    void setSaveFormatTag(int tag) { m_saveFormatTag = tag; }
    // The filter chosen for the next PDF save, empty for none.
    const QString &saveFilterPath() const { return m_saveFilterPath; }
    void setSaveFilterPath(const QString &path) { m_saveFilterPath = path; }
    // The filter of the PDF save in progress; empty at all other times.
    QString quartzFilter() const { return m_quartzFilter; }
    // The password the scripting save command gave, set as user and owner password on the next
    // write.
    const QString &passwordFromSaveScriptCommand() const { return m_passwordFromSaveScriptCommand; }
    void setPasswordFromSaveScriptCommand(const QString &password) { m_passwordFromSaveScriptCommand = password; }
    // Mail
    // Writes the document as a PDF into a new folder of its own (JXMail::makeMailFolder) under
    // JXMail::attachmentName, through the write road as a temporary copy (nothing read back, the
    // document and its file as they were); the progress sheet only when allowed. Answers the
    // path, or empty with the reason in *error (a failed write leaves no file or folder behind).
    // The file and folder are left for the mail program, which may read them after we are gone.
    QString tempFile(bool showingSavePanelIfNeeded, QString *error = nullptr);
    QString tempFile() { return tempFile(false); }
    // Hands `path` to the user's mail program (JXMail::startMailProgram). When that fails the
    // user is told why, through the prompter, with the file and its folder, which are kept.
    // `done`, when given, hears later whether the mail program took the file.
    void mailFile(const QString &path, std::function<void(bool handed)> done = {});
    // The Mail Document command: tempFile(true), then mailFile. A failed write shows the save
    // error through the prompter and mails nothing (false; `done` is not called).
    bool mailDocument(std::function<void(bool handed)> done = {});
    // end Mail
    // Print
    // The print panel of this document; the process-wide default when none is set, and a silent
    // one (cancels) when neither is.
    JXFolivoPrintPanel &printPanel() const;
    void setPrintPanel(std::shared_ptr<JXFolivoPrintPanel> panel) { m_printPanel = std::move(panel); }
    static void setDefaultPrintPanel(std::shared_ptr<JXFolivoPrintPanel> panel);
    // The pages the next print starts with (the thumbnails' selection); none for all pages.
    void setPrintPageRange(std::optional<JXPrintPageRange> pages) { m_printPageRange = pages; }
    const std::optional<JXPrintPageRange> &printPageRange() const { return m_printPageRange; }
    // The Print command: every imprint is prepared for drawing, then printShowingPrintPanel(true).
    bool printDocument();
    // Asks the print panel (when shown; else all pages of the range go to the default printer on
    // the print paper with the default options), composes the job with its progress, then hands
    // it to the print system or writes the chosen file (replaced only once whole). False when
    // there are no pages, the panel or the progress was cancelled (nothing is sent or written),
    // or it failed: the user is told why through the prompter, the printer named.
    bool printShowingPrintPanel(bool showPanel);
    // end Print
    // Receives "KVPDFDocumentSaveProgress": moves the progress sheet forward only.
    void saveProgress(double fraction);
    // Whether a write of this document shows the progress sheet (when showing is allowed).
    static bool needsSaveProgress(size_t pageCount, uint64_t objectCount);
    // The extended attribute holding the document identifier of a saved PDF.
    static QString docIDAttributeName(); // "user.com.quorvane.Folivo.docID"
    // end Saving
    // Security
    // Permission queries the interface asks before offering an action. Each answers true when
    // there is no engine document, and for the owner or a plain file. Revision 2 files have no
    // bits 9 to 12 (their writers set them as reserved): there the older bits that governed the
    // same actions answer instead. Printing at low quality is printing.
    bool canPrint() const;
    bool canCopy() const;
    // Whether pages or content of this document may go into `destination`: another document, or
    // (null) the clipboard or a new document. Within the document itself they move freely; out
    // of it they need the permission to copy. Every way out asks this (Copy, page drags between
    // windows, a new document from pages, the scripts' page copies), and a refusal says
    // permissionsRefusal().
    bool allowsTakingContentInto(const JXFolivoDocument *destination) const;
    // The sentence a refusal by the document's permissions shows (localised).
    static QString permissionsRefusal();
    bool canFillForm() const;
    bool canModifyAnnotations() const;
    bool canAssembleDocument() const;
    bool canModify() const;
    // The password part of the save panel as it opens: a document with a password starts
    // checked with it in both fields, editable only by its owner.
    struct JXSavePasswordState {
        bool checkboxEnabled = true;
        bool fieldsEnabled = false;
        bool checked = false;
        QString password;
    };
    JXSavePasswordState savePanelPasswordState() const;
    // The save panel's confirm step. Unchecked removes the protection, keeping the
    // permissions; checked with equal texts on an owner-opened document with the field enabled
    // protects with that text as user and owner password and every permission. A checked box
    // on a document its owner did not open changes nothing. False only when the texts differ:
    // the panel then shows the mismatch and stays open.
    bool confirmSavePassword(bool checked, const QString &password, const QString &verify, bool passwordFieldEnabled);
    // end Security
    // TIFF export
    // Every page at `ppi` pixels per inch, each at its own bounds with the imprints that print,
    // as one LZW-compressed 8-bit RGB directory per page in page order, its resolution tags set
    // to `ppi`. Pages are drawn and written one at a time, so at most one page's pixels are
    // held beside the output. Posts "KVPDFDocumentSaveProgress" with the engine document as
    // sender and {"Percentage": index / count} before each page is written.
    // Bad input and failures (no pages, a `ppi` under 1, a page whose pixels cannot be allocated
    // or drawn, an error of the TIFF library or of the device) answer empty, or false, with the
    // reason in *error; *error is cleared on success. Main thread only, as the document is.
    QByteArray makeTIFF(int ppi, QString *error = nullptr);
    // The same written to `device` from its current position; it must be open for writing and
    // not sequential (libtiff seeks back to link the directories). What was written before a
    // failure stays there.
    bool writeTIFF(QIODevice &device, int ppi, QString *error = nullptr);
    // end TIFF export
    // Page copies
    // Each page copied as it shows without imprints (within `rect`, page coordinates, when
    // given, else its bounds) into an engine document of its own that `target` keeps
    // (extraDocuments), its imprints copied over and moved by minus the rectangle's origin;
    // proxy images (already in the page's data) and links to pages are left out. The copies
    // become `target`'s pages (setPages) and `target` is answered; nullptr for a null target.
    // A page whose data does not copy is left out, logged. `filter` (when given) changes every
    // image of each copied page and imprint; `postProgress` posts
    // "KVPDFDocumentSaveProgress" through this document's engine document after each page.
    JXFolivoDocument *documentCopyWithPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages, const QRectF *rect,
                                            JXFolivoDocument *target, bool postProgress = false,
                                            const JXFolivoFilterRecipe *filter = nullptr);
    // The same into a new document.
    std::unique_ptr<JXFolivoDocument> documentCopyWithPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                                            const QRectF *rect = nullptr);
    std::unique_ptr<JXFolivoDocument> documentCopyWithPageRange(size_t location, size_t length, const QRectF *rect = nullptr);
    // Whole pages (of any documents) copied into this document's engine document through one
    // import (KVPDFPage::movePagesToDocument): what the pages share, fonts above all, is copied
    // once and stays shared, so a save writes it once. Each copy keeps its imprints and turn,
    // and its fields their names; the copies are not listed yet (for setPages and insertPage).
    // A document without an engine document gets an empty one first. A null page or one
    // without an engine page is left out. Answers the copies in the order given.
    std::vector<std::shared_ptr<JXFolivoPage>> pageCopiesImported(const std::vector<std::shared_ptr<JXFolivoPage>> &pages);
    // The one road of pages into this document by paste, drop or insertion, ready for its
    // page list: with `copy`, copies through one import (pageCopiesImported), for pages that
    // belong to another document or a read of their own; without, the pages themselves, made
    // for this insertion (a blank page, a picture's page). Either way their fields take fresh
    // names where this document, `alsoTaken` or another of the pages uses the name
    // (renameDuplicatedFieldNamesIn). Pages without an engine page are left out. Pages moved
    // within this document do not come this way: they keep their names.
    std::vector<std::shared_ptr<JXFolivoPage>> pagesForInsertion(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                                                 bool copy, const QStringList &alsoTaken = {});
    // A new document holding such copies of `pages` as its pages.
    static std::unique_ptr<JXFolivoDocument> documentWithPagesImported(const std::vector<std::shared_ptr<JXFolivoPage>> &pages);
    // end Page copies

signals:
    void pdfDocumentWillChange();
    void pdfDocumentDidChange();
    void closed();
    // Emitted now and then while a conversion keeps the read busy (a Word document), so the
    // window can show that it works.
    void busy();
    void documentEditedChanged(bool edited);
    // Save As wrote the document as a PDF to `path`, which is its file from now on (an export to
    // a picture is not).
    void savedUnderNewName(const QString &path);
    // A save read its file back into new page objects: `successors` holds the old ones (alive
    // during the call) and tells the new object in each old one's place, so that a holder of
    // one can take up its successor. The undo steps were pointed at them already.
    void pagesReadBack(const JXFolivoSuccessors &successors);

private:
    // writeToURL's road, to the file at `path` or, with `memory`, into that writer (a PDF
    // temporary copy only).
    bool writeDocument(const QString &path, KVPDFDataWriter *memory, const QString &type, QString *error,
                       bool showingSavePanelIfNeeded, bool savingTempFile);
    JXFolivoPage *pageForDrawing(long index) const;
    // What the scripting accessors put in the list for `pages`: copies when one of them is not
    // this document's; empty when one is null or listed here already.
    std::vector<std::shared_ptr<JXFolivoPage>> pagesForScript(const std::vector<std::shared_ptr<JXFolivoPage>> &pages);
    // Replaces the engine document between the two signals and installs the notification
    // bridge on the new one.
    void setPDFDocument(std::shared_ptr<KVPDFDocument> document);
    bool engineRead(const QString &path);
    // One page for each engine page, then "pagesChanged" and "pagesSavedOrReverted". The undo
    // steps go first, unless `pointStepsAtNewPages` is given (a save read back): it runs once the
    // new pages are listed, before anyone is told.
    void wrapEnginePages(const std::function<void()> &pointStepsAtNewPages = {});
    bool readBlankPage();
    // After the page array changed: pages the engine's data does not draw as themselves
    // (brought in, or back from before a rebuild) are written into it, and pages whose number
    // changed drop the pictures drawn by the old one.
    void takePagesIntoData();
    // Shows the reason of the failed save through the prompter.
    void reportSaveFailure();
    // Whether a PDF save may go on though pages need objects that cannot be read: true when
    // none does; else, with `ask`, the user's answer to the question naming them, and without
    // it false with the sentences naming them in saveError().
    bool mayLoseUnreadableObjects(bool ask);
    void schedulePasswordRequest();

    std::unique_ptr<KVDocInfoController> m_infoController;
    std::shared_ptr<KVPDFDocument> m_pdfDocument;
    // Geometry
    QRectF m_documentBounds;
    bool m_computedDocumentBounds = false;
    JXFolivoGeometry::CachePasses m_fullyCachedPages;
    std::optional<KVPDFPaper> m_printPaper;
    std::optional<JXFolivoPrintSettings> m_printSettings;
    std::optional<JXPrintPageRange> m_printPageRange;
    std::shared_ptr<JXFolivoPrintPanel> m_printPanel;
    ScanPageMaker m_scanPageMaker;
    // end Geometry
    bool m_wasCreatedFromImage = false;
    std::vector<std::shared_ptr<JXFolivoPage>> m_pages;
    int m_editMode = 0;
    std::vector<std::shared_ptr<KVPDFDocument>> m_extraDocuments;
    JXPasswordPrompt m_defaultPasswordPrompt;
    JXPasswordPrompt m_passwordPrompt;
    int m_passwordTries = 0;
    QString m_documentPassword;
    QHash<QString, QString> m_typedPasswords;
    QString m_passwordFromSaveScriptCommand;
    bool m_performingOCR = false;
    int m_changeCount = 0;
    bool m_savedStateLost = false;
    std::unique_ptr<KVUndoManager> m_undoManager;
    QString m_readError;
    bool m_readErrorShown = false;
    bool m_toldFileChanged = false;
    int m_openResult = -1;
    QPointer<QObject> m_window;
    std::shared_ptr<JXFolivoPrompter> m_prompter;
    // Saving
    QString m_filePath;
    QString m_fileType;
    QString m_saveError;
    QString m_saveFilterPath;
    QString m_quartzFilter;
    std::shared_ptr<JXFolivoSavePanel> m_savePanel;
    int m_saveFormatTag = 1;
    double m_savePercent = 0;
    bool m_showingSaveProgress = false;
    // Set while Save As, which posted "preSave" before its panel, runs: the write road it
    // goes on to does not post it a second time.
    bool m_preSavePosted = false;
    // end Saving
    bool m_closed = false;
};
