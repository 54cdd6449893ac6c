#pragma once
// The application's page: one engine page (KVPDFPage), a raw link back to its document, and the
// page's editable objects, its imprints.
//
// The imprint list is built on first use from what the engine page holds: proxies of the
// images the page content draws (in the engine's order), then the objects stored in the page
// content, then the annotations (hidden ones, pop-ups and kinds without an imprint left out).
// While it is built no change is reported. Afterwards it is the one list of record, changed
// only through insertImprint/removeImprint, which keep the engine page's own imprint list in
// step: an imprint with an engine record has it in the engine page's list at the index at
// which it was inserted here.
//
// Ownership: the document owns its pages (std::shared_ptr); a page refers to its document raw
// and never outlives it in use (a page taken out of a document keeps a pointer it must not
// use until it is given a document again). The page owns its imprints and holds its engine
// page. Threads: main thread only. The thumbnails' small images are drawn in the background
// (JXPageImageQueue.h), but a drawing thread never touches the page: it draws the base page from
// bytes copied out on the main thread, and the main thread checks, finishes and keeps the image.
// The small image has a lock of its own (cacheLock) all the same.
#include "KVFolivoPreferences.h"

#include <QImage>
#include <QSize>
#include <QPainterPath>
#include <QPointF>
#include <QTransform>
#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QVariantMap>

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class JXFolivoDocument;
class QPainter;
class JXFolivoImprint;
class JXPageImageClient;
class JXPDFImager;
class JXPageBaseDrawing;
struct JXPageBaseTicket;
class KVPDFPage;

enum class JXFieldNaming { Keep, RenameIfTaken };

// How the page bitmap at a resolution is made (JXFolivoPage::imageForKVPDFPage).
struct JXPageBitmapOptions {
    // 32: premultiplied ARGB; any other value: 8-bit grey.
    int bits = 32;
    float dpi = 300;
    // At most JXFolivoPage::kBitmapWidthCap pixels wide, the height and scale following: the
    // text recognition road's limit. Exports keep the full resolution.
    bool capWidth = false;
    // Only plain image imprints are drawn (text recognition wants the page's pixels, not its
    // fields and notes); otherwise every imprint that prints.
    bool plainImagesOnly = false;
};

using JXImprintList = std::vector<std::shared_ptr<JXFolivoImprint>>;

class JXFolivoPage : public std::enable_shared_from_this<JXFolivoPage> {
public:
    JXFolivoPage(std::shared_ptr<KVPDFPage> pdfPage, JXFolivoDocument *document);
    ~JXFolivoPage();
    JXFolivoPage(const JXFolivoPage &) = delete;
    JXFolivoPage &operator=(const JXFolivoPage &) = delete;

    // Making pages.
    static std::shared_ptr<JXFolivoPage> pageWith(std::shared_ptr<KVPDFPage> pdfPage, JXFolivoDocument *document);
    // An empty engine page of `rect`'s size, holding the one-page engine document it was read
    // from (KVPDFPage::heldDocument) until a document's list takes it in; nullptr when no page
    // could be made. The pages made below hold theirs the same way.
    static std::shared_ptr<KVPDFPage> blankLowLevelPageWithRect(const QRectF &rect, JXFolivoDocument *document);
    static std::shared_ptr<JXFolivoPage> blankPageWithRect(const QRectF &rect, JXFolivoDocument *document);
    // A page exactly the image's size (at its resolution, 72 ppi without one) showing it.
    static std::shared_ptr<JXFolivoPage> pageWithImageRep(const QImage &image, JXFolivoDocument *document);
    // A page of `pageRect`'s size with the image shrunk to fit (never enlarged) and centred.
    static std::shared_ptr<JXFolivoPage> pageWithImageRep(const QImage &image, JXFolivoDocument *document,
                                                          const QRectF &pageRect);
    static KVFolivoFont defaultFont();
    // The name without its trailing decimal digits, taken off one at a time while at least two
    // characters remain ("Text12" -> "Text", "7" -> "7", "A7" -> "A").
    static QString baseName(const QString &name);

    // A new page over a copy of the engine page, with the same document and applied rotation;
    // its imprint list is built afresh from the copy.
    std::shared_ptr<JXFolivoPage> copy() const;
    // Points the page at another engine page, keeping the imprint list; drops the cached images.
    void resetFromKVPDFpage(std::shared_ptr<KVPDFPage> pdfPage);

    const std::shared_ptr<KVPDFPage> &pdfPage() const { return m_pdfPage; }
    JXFolivoDocument *document() const { return m_document; }
    void setDocument(JXFolivoDocument *document) { m_document = document; }
    void setDrawWithMatch(int drawWithMatch) { m_drawWithMatch = drawWithMatch; }
    int drawWithMatch() const { return m_drawWithMatch; }
    // Turning it off drops the full-size cache.
    void fullyCache(bool on);
    bool isFullyCached() const { return m_fullyCache; }

    // The imprint list.
    // Built on first use.
    const JXImprintList &imprints();
    // Builds only the objects stored in the page content and answers the list as it stands.
    const JXImprintList &contentImprints();
    // Builds the objects that draw: those stored in the page content and the annotations, not
    // the stand-ins for the pictures the content draws itself (they draw nothing of their own,
    // and finding them reads the whole content); answers the list as it stands. What a print
    // draws. The stand-ins join at the front when the whole list is built later, as always.
    const JXImprintList &drawingImprints();
    // The list without building anything (empty when not built).
    const JXImprintList &imprintsAsBuilt() const { return m_imprints; }
    bool hasProcessedImprints() const;
    // Never builds the list.
    bool hasImprints() const;
    // The engine record joins the engine page at the same index; an index past the end
    // appends. With RenameIfTaken, a field whose name the document already uses (a signature
    // field's among them) gets baseName and the first free number. Only a field new to the document (made, pasted or dropped)
    // asks for it: one put back by undo or moved by reordering keeps its name, or radio groups
    // would fall apart.
    void insertImprint(const std::shared_ptr<JXFolivoImprint> &imprint, size_t index,
                       JXFieldNaming naming = JXFieldNaming::Keep);
    // The imprint must be on this page.
    void removeImprint(const std::shared_ptr<JXFolivoImprint> &imprint);
    void removeImprintAtIndex(size_t index);
    void addImprintsFromArray(const JXImprintList &imprints);
    void removeAllImprints();
    // Puts the imprints in `order`, which must hold exactly the page's imprints (else false and
    // nothing changes). Nothing leaves the page, so no removal or addition hook runs, and the
    // engine page's list takes the same relative order (its entries of no imprint here stay in
    // their places). Reports one change.
    bool reorderImprints(const JXImprintList &order);

    // Change reports to the document; dropped while the list is being built.
    void pageChanged();
    void pageChanged(JXFolivoImprint *imprint, const QRectF *rect, const QRectF *prevRect, bool endEditing = false);

    // Layers.
    int minIndexForLayer(int layer);
    int maxIndexForLayer(int layer);
    JXImprintList lockedItemsInLayer(int layer);

    // Form widgets (imprints whose hasName() is true); all answer empty when hasImprints() is
    // false.
    QStringList widgetNames();
    JXImprintList widgetsNamed(const QString &name);
    void setFieldName(const QString &name, const QVariant &value);
    void resetForm();
    // values[class name][field name] = value, "" for none. A button's empty or "Off" value never
    // replaces one already collected under its name (the one button of a group that is on
    // decides the group's value).
    void widgetValuesInto(QVariantMap &values);
    JXImprintList widgetsRequiredAndNotFilledValuesFrom(const QVariantMap &values);
    // widgetNames() and the names of the signature fields, which are shown but never edited:
    // every name a pasted field must not take.
    QStringList fieldNames();
    // For pages pasted into a document whose field names are `namesInUse`: fields whose names
    // are taken, signature fields among them, get fresh ones; fields that shared a name on this
    // page share the new one.
    void renameFieldsNamedIn(const QStringList &namesInUse);
    // The same for pages coming in together: a name they share stays shared among them, and no
    // fresh name is one that any of them already carries.
    static void renameFieldsNamedIn(const std::vector<JXFolivoPage *> &pages, const QStringList &namesInUse);

    // Notes.
    // The page's note imprints sorted by reading order; built on first use, from the list as it
    // stands, and kept until cleared.
    const JXImprintList &orderedNotes();
    void setOrderedNotes(JXImprintList notes);
    void clearOrderedNotes();
    // 1-based; 0 for a note not on the page.
    unsigned noteNumber(const JXFolivoImprint *note);
    // Two columns, number (10 %, right-aligned, 10-point right margin) and contents (90 %), in
    // 12-point Helvetica.
    std::unique_ptr<QTextDocument> generateNotesTable();
    // The notes table of a page printed with notes, in the lower third of its printed area: the
    // rectangle (0, 0, size.width, size.height / 2) of the painter's coordinates (points, y up),
    // `size` being the page's. Laid out at the painter's device resolution (point sizes print
    // at their size), from the rectangle's top; a table taller or wider than the rectangle is
    // shrunk by one factor on both axes until it fits, so its text keeps its proportions. Text
    // stays text on a PDF device. No notes or an empty size draw nothing.
    void drawNotes(QPainter &painter, QSizeF size);

    bool hasImprintOfIdenticalDimensionAs(const JXFolivoImprint *imprint) const;
    QString description() const;

    // Geometry
    // The page as the user sees it: turned by its rotation, the visible area (media box cut to
    // the crop box) starting at (0, 0), y up. A page without an engine page has empty boxes.
    // See JXFolivoGeometry for each rectangle and transform.
    QRectF croppedMediaBox() const;
    QRectF boundsWithoutRotation() const;
    QRectF bounds() const;
    QPointF pageOriginOffset() const;
    QPointF quadPointsOriginOffset() const;
    // 0, 90, 180 or 270, clockwise.
    uint32_t rotation() const;
    // Turns the page (with its imprints) to `degrees` and counts an edit; other values than 0,
    // 90, 180 and 270 are ignored.
    void setRotation(uint32_t degrees);
    // Turns the page and its imprints counterclockwise by `degrees` about the page's centre,
    // and reports the change with the new and old bounds. Only quarter turns: a page's Rotate
    // must be one, so other angles are ignored.
    void rotatePage(int degrees);
    // While rotatePage lays its imprints out anew: a record kept on the file's unturned page is
    // not moved by the turn, and its stored look is turned with the page on saving.
    bool turnInProgress() const { return m_turnInProgress; }
    int appliedRotation() const { return m_appliedRotation; }
    // The turns made so far are written into the page (its content, boxes and annotations): none
    // is left for a later write to undo.
    void rotationWrittenIn() { m_appliedRotation = 0; }
    // From the unturned page into the turned view; none for an unturned page.
    std::optional<QTransform> pageTransform() const;
    // Saves the painter's state and applies pageTransform when there is one, answering
    // whether it did (the caller then restores the state).
    bool setupPageRotation(QPainter &painter) const;
    QPointF reverseTransformPointForRotatedPage(QPointF point) const;
    std::vector<QPointF> quadPointsWithPageRotation(const std::vector<QPointF> &points) const;
    QPainterPath bezierPathWithPageRotation(const QPainterPath &path) const;
    // The engine's text lies in the unturned page with the crop box's corner at the origin, the
    // view's page points start at the visible area's corner: they part where the crop box reaches
    // outside the media box. The offset from the one to the other (zero otherwise), and a point of
    // the turned view in the text's space.
    QPointF textSpaceOffset() const;
    QPointF textPointForPagePoint(QPointF point) const;
    // The engine text's character under the point of the turned view, else the closest one;
    // 0 for a page without text.
    int64_t charPositionInPageAtPoint(QPointF point) const;
    bool hasCharPositionInPageAtPoint(QPointF point, float tolerance) const;
    // end Geometry

    // Page bitmap at a resolution
    static constexpr int kBitmapWidthCap = 2550;
    // `page` as shown (its rotation applied, its cropped media box at the origin) on white,
    // `bounds` (the page's bounds, from (0, 0)) at options.dpi, truncated to whole pixels, with
    // `imprints` over it in list order as the options choose them. The page is drawn from its
    // engine document's current bytes through the shared imager pool. The image's resolution
    // is the scale used, so that it measures `bounds` in points.
    // The base page is drawn on a drawing thread under its budget (JXForegroundDrawing) and
    // waited for through the installed waiter: a caller whose waiter may handle events holds
    // the page, the bounds and the imprints it passes, or waits without events. The imprints'
    // poppler drawings are made on drawing threads too, waited for without events, each under
    // the same budget: one that runs past it is left out of the page (a watch sees it stopped).
    // A null image, with the reason in *error, when the page cannot be drawn: no page or
    // engine document, bytes the imager cannot load, a size under one pixel or not finite, or
    // pixels that cannot be allocated.
    static QImage imageForKVPDFPage(const std::shared_ptr<KVPDFPage> &page, const QRectF &bounds,
                                    const JXImprintList &imprints, const JXPageBitmapOptions &options,
                                    QString *error = nullptr);
    // end Page bitmap
    // Page image cache (the thumbnails' small page images; see JXPageImageQueue.h)
    // What a drawing thread needs to draw the base of the small image, copied out on the main
    // thread so that the thread never reads the page.
    struct SmallImageJob {
        QByteArray data;      // the engine document's current bytes
        int pageIndex = 0;
        int rotation = 0;     // the engine page's, 0, 90, 180 or 270
        QSize pixels;         // the image's size
        double scale = 0;     // pixels per point
        uint64_t epoch = 0;   // the page's change count when copied
    };
    // Queue requests on the shared queue and withdraw them.
    static void computeCachedPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                   const std::shared_ptr<JXPageImageClient> &view, int generation);
    static void removeComputeCachedPagesIn(const JXPageImageClient *view);
    // Main thread. The job for a request, or none when the page has its image already (as wide
    // and of the same generation), the view's window is not shown or `generation` is not the
    // view's current one.
    std::optional<SmallImageJob> smallImageJob(const JXPageImageClient &view, int generation, int width);
    // Any thread: the base page of the job on white, row 0 the top of the page; null when the
    // bytes cannot be drawn or the pixels had.
    // `shouldAbort`, asked as poppler goes, stops the drawing (a null image) when it answers true.
    static QImage drawSmallImageBase(const SmallImageJob &job, const std::function<bool()> &shouldAbort = {});
    // Main thread. Keeps `base` with the imprints drawn over it as the small image and posts
    // "paveAvailable", when the request still holds (the same checks as smallImageJob, and the
    // page unchanged since the job was made); answers whether it did. With a background drawing
    // installed, appearances still being rastered are left out: when they arrive the small
    // image turns stale and "paveAvailable" is posted again, for the view to ask anew.
    bool finishSmallImage(const JXPageImageClient &view, int generation, const SmallImageJob &job, QImage base);
    // Main thread. The job's base could not be drawn (the imager refused the bytes): the page
    // remembers it for `generation` until it changes, and "paveAvailable" is posted so the view
    // shows it as such, when the request still holds. Answers whether it did.
    bool noteSmallImageFailed(const JXPageImageClient &view, int generation, const SmallImageJob &job);
    // Whether the small image of `generation` could not be drawn since the page last changed.
    bool smallImageFailed(int generation) const;
    // The generation the small image was made for (0 for one drawn by computeCachedImage,
    // kStaleSmallImageGeneration once the page changed after it was made: still shown until
    // its successor comes, never taken for a current one).
    static constexpr int kStaleSmallImageGeneration = std::numeric_limits<int>::min();
    int cachedImageGeneration() const;
    // Main thread: the width the latest request for the small image asked for. A drawing for
    // another width finishing later (asked before a zoom) is not kept over it. 0: any width.
    void setWantedSmallImageWidth(int width);
    // Main thread: draws the small image `width` pixels wide now, without posting.
    void computeCachedImage(int width);
    // The pixel size of a small image `width` pixels wide of a page of `pageSize` points: the
    // height follows the page, at least one pixel; a page more than kSmallImageMaxAspect times
    // as tall as wide is drawn narrower instead. Empty for a size that is not finite or not
    // positive.
    static constexpr int kSmallImageMaxAspect = 20;
    static QSize smallImagePixels(const QSizeF &pageSize, int width);
    void releaseCachedImage();
    QImage cachedImageRep() const;
    // Draws from the small image below JXPageImageQueue::kSmallImageWidth pixels of page width
    // and answers true, drawing nothing, when there is no small image yet (the caller queues
    // the page); at that width or more draws the page in full and answers false.
    bool delayedDrawWithoutFrameIn(QPainter &painter, float scale);
    // The same after the blank page on the screen.
    bool drawPageIfCachedIn(QPainter &painter, float scale);
    // end Page image cache

    // Text recognition hints
    // 0 not yet known, 1 a scan without text that recognition could help, -1 not.
    int isOCRCandidate() const { return m_isOCRCandidate; }
    void setIsOCRCandidate(int value) { m_isOCRCandidate = value; }
    // Computes the answer on first use and keeps it: no text, images covering more than 60 %
    // of the page, and a 300 ppi grey bitmap whose share of black bytes times that coverage
    // is under 0.26. A page under 432 x 360 points is no candidate and is asked again.
    bool isOCRCandidateComputed();
    // Whether a page image or a plain image imprint is on the page.
    bool containsAnyImages();
    // 8 when grey suffices for recognition, 32 for a page with text or any colour image.
    int preferredOCRBitDepth();
    // end Text recognition hints
    // Scripting (defined in editing/JXFolivoPage_scripting.cpp, beside the kinds it makes)
    // What a script sees: the imprint list less its leading stand-ins for the pictures the page
    // content draws (the run of exactly JXFolivoProxyImageImprint at the front). Script index i
    // is list index i + imageProxyCount(). Each change marks the document edited.
    size_t imageProxyCount();
    JXImprintList imprintsViaScript();
    // Null past the end.
    std::shared_ptr<JXFolivoImprint> valueInImprintsViaScriptAtIndex(size_t index);
    void addInImprintsViaScript(const std::shared_ptr<JXFolivoImprint> &imprint);
    // False, and nothing changes, for an imprint not among the scriptable ones or an index past
    // the end.
    bool removeFromImprintsViaScript(const std::shared_ptr<JXFolivoImprint> &imprint);
    bool removeFromImprintsViaScriptAtIndex(size_t index);
    bool replaceInImprintsViaScript(const std::shared_ptr<JXFolivoImprint> &imprint, size_t index);
    // A script's new object: its kind by name ("text", "textField", "image", "checkbox",
    // "radio", "note", "link", "markup", "square", "line", "ink", "polygon", "stamp") and the
    // properties it gave. A value left out is unset; a given 0 is a position or size of 0.
    struct ScriptImprint {
        QString kind;
        std::optional<float> x{}, y{}, width{}, height{};
        QString path{}; // the image file, for "image"
    };
    enum class ScriptInsertResult { Inserted, UnknownKind, UnreadableImage };
    // The kinds insertInImprintsViaScript makes, in the order above.
    static QStringList scriptImprintKinds();
    // Makes the object and its engine record, places it (a text box 100 x 50, a button 24 x 24,
    // a note's icon 24 x 20, an image at its size in points, each at the page origin, fitted to
    // the page; the given values then replace the ones they name, but a note keeps its size)
    // and inserts it at script index `index`, or at the end past it. A kind no rule covers or an
    // image that does not read inserts nothing and says so; `why` takes the image reader's
    // reason. `made`, when given, takes the inserted object.
    ScriptInsertResult insertInImprintsViaScript(const ScriptImprint &properties, size_t index,
                                                 std::shared_ptr<JXFolivoImprint> *made = nullptr, QString *why = nullptr);
    // The page's bounds size, as scripts read it.
    float width() const { return float(bounds().width()); }
    float height() const { return float(bounds().height()); }
    // end Scripting
    // Page data
    // A one-page PDF of `rect` (page coordinates) of the page as it shows, the rectangle's
    // origin moved to (0, 0): the engine page composed as objects, never re-rendered, so text
    // stays text. With imprints, each printing imprint's one-page PDF is drawn over it in
    // place. Empty (logged) for an empty or non-finite rectangle or a page without an engine
    // page.
    QByteArray PDFdataInRect(const QRectF &rect, bool withImprints) const;
    QByteArray PDFdataWithImprints(bool withImprints) const;
    // end Page data

    // Drawing
    // A page draws in its own coordinates: (0, 0) is the lower-left corner of the page as
    // shown, y upwards, one unit per point; `scale` is the zoom the caller draws at. "The
    // screen" is every device but a printer or a PDF writer (widgets, images and pixmaps
    // count). On the screen two caches keep redrawing cheap, both made at scale x the device's
    // pixel ratio and put down on whole device pixels: the base page at the current scale, and
    // one bitmap per imprint (proxies of one image share theirs). A page or an imprint that
    // would need more than kCachePixelBudget pixels is drawn directly instead, only where the
    // device shows it. The base page is the engine document's current bytes drawn through the
    // imager pool without paper, turned by the engine page's current rotation, so a page
    // turned since the bytes were made draws turned; imprints draw over it, back to front.
    static constexpr double kCachePixelBudget = 16.0 * 1024 * 1024;
    // The blank page first, then the page without its frame (only imprints meeting `rect`
    // on the screen), then the frame on the screen.
    void drawIn(QPainter &painter, bool transparent, float scale, const QRectF *rect);
    // The same over the whole page, with every imprint of `doubleDrawItems` drawn a second
    // time under `transform` (a text imprint as a translucent box); blank page and frame are
    // drawn off the screen too.
    void drawIn(QPainter &painter, bool transparent, float scale, const JXImprintList &doubleDrawItems,
                const QTransform &transform);
    void drawBlankPage(QPainter &painter, bool transparent, float scale);
    void drawPageFrame(QPainter &painter, bool transparent, float scale);
    // "n" (pageNumber + 1) in a badge 30 x 14 device-independent units at the lower right.
    void drawPageNumberIn(QPainter &painter, float scale, long pageNumber);
    void drawWithoutFrameIn(QPainter &painter, float scale, const JXImprintList *doubleDrawItems,
                            const QTransform *transform, const QRectF *rect);
    void drawUncachedIn(QPainter &painter, const JXImprintList *doubleDrawItems, const QTransform *transform, float scale,
                        const QRectF *rect);
    // The base page at `scale` into a painter in page coordinates, through `imager` when given
    // (it is left to the caller), else a pooled one for the engine document's bytes.
    void baseImagePage(QPainter &painter, double scale, JXPDFImager *imager);
    // The same for any engine page: its bytes' page in page space, turned by the engine page's
    // own (current) rotation.
    static void drawEnginePage(QPainter &painter, KVPDFPage &page, double scale, JXPDFImager *imager);
    // The base page alone under the painter's transform, for printing and for pages too large
    // to cache.
    void drawPageOnlyScale(QPainter &painter, float scale);
    // Draws `imprint` from its bitmap, making the bitmap when it has none of this size.
    void cacheImprint(JXFolivoImprint &imprint, QPainter &painter, float scale);
    // Draws the imprint with the appearances poppler rasters asked of the background drawing
    // (at once without one, or for a page no shared_ptr owns); true when one is still to come.
    bool drawAppearancesDeferred(JXFolivoImprint &imprint, QPainter &painter);
    void releaseCachedImprint(const JXFolivoImprint *imprint);
    // The imprints a view draws afresh at every pass: the selection it edits. While the base
    // page is kept at the scale shown and lands pixel for pixel, the page also keeps the base
    // with every other imprint drawn in, and the imprints stacked above the live ones in a
    // second, transparent picture; a pass then puts down the two pictures with the live stretch
    // of the list between them (reaching any imprint being dragged or edited as well), so a drag
    // step over a crowded page draws a few imprints, not thousands. The pictures are made again
    // when the list, the base, the device mapping or the live set changes, or when an imprint
    // that is not live reports a change (pageChanged, releaseCachedImprint); a live imprint's
    // changes keep them, as it is never in them. Live imprints not on the page are ignored; an
    // empty set keeps no pictures. None are made while an imprint above the live stretch blends
    // with the page, nor again after a making was lost to a change reported while it drew, until
    // the list, the base or the live set changes.
    void setLiveImprints(const JXImprintList &live);
    bool hasLivePictures() const { return m_composite != nullptr; }
    // How often the caches were filled and bypassed; for tests and benchmarks.
    struct DrawCounters {
        int baseRenders = 0;     // base page drawn anew (into the cache or directly)
        int baseStretched = 0;   // a cache of another scale drawn stretched
        int imprintBitmaps = 0;  // imprint bitmaps made
        int imprintsDirect = 0;  // imprints drawn without a bitmap
        int livePictures = 0;    // pictures of the base with the imprints that are not live made
    };
    const DrawCounters &drawCounters() const { return m_drawCounters; }
    // Background drawing of the base page on the screen. With one installed (the program
    // installs JXPageBaseDrawing::shared(); nullptr, the default, draws at once), a page without
    // its base at the scale shown asks for it and shows its frame with a small busy mark (or
    // its old picture stretched) until the picture arrives; baseDrawnNotification() is then
    // posted with the document as sender and {"page": the page}, for the view to repaint. A
    // drawing that fails or outlives its budget shows notDrawnMessage() instead, until the
    // page changes or its scale does. Pages owned by no shared_ptr draw at once. Main thread.
    // The appearances poppler rasters for the imprints' bitmaps come the same way
    // (JXAppearanceRasters): an imprint shows without its appearance until it arrives, and the
    // same notification is posted then.
    static void setBackgroundDrawing(JXPageBaseDrawing *drawing);
    // Appearances come from the background drawing only while one of these lives on the main
    // thread (the document view's paint holds one, and so does the thumbnails' drag image, which
    // takes the raster kept for the view or a stand-in at another size); other pictures of pages
    // made there draw theirs at once.
    class AppearancesFromBackground {
    public:
        AppearancesFromBackground();
        ~AppearancesFromBackground();
        AppearancesFromBackground(const AppearancesFromBackground &) = delete;
        AppearancesFromBackground &operator=(const AppearancesFromBackground &) = delete;

    private:
        bool m_was;
    };
    static JXPageBaseDrawing *backgroundDrawing();
    static QString baseDrawnNotification();  // "pageBaseDrawn"
    static QString notDrawnMessage();        // "This page could not be drawn."
    // Whether a background drawing for this page is under way, and whether it gave up.
    bool isDrawingBase() const { return m_baseTicket != nullptr; }
    bool baseNotDrawn() const { return m_baseNotDrawnScale > 0; }
    double pageCacheScale() const { return m_pageCacheScale; }
    bool hasPageCache() const { return !m_pageCache.isNull(); }
    // end Drawing

private:
    // The base page into a new cache of width x height pixels at pixelScale; false (and no
    // cache) when the pixels cannot be had.
    bool renderPageCache(int width, int height, double pixelScale);
    // Asks the background drawing for the base at pixelScale, unless asked already; false when
    // it cannot be asked (then the caller draws at once).
    // Asks the background drawing for the base at `pixelScale`: the whole page, or only
    // `region` (page points) of a page too large to keep whole. False when none is installed.
    bool requestPageCache(int width, int height, double pixelScale, const QRectF &region = {});
    // A page too large to keep whole at this scale, on the screen: the part the device shows is
    // drawn in the background like a whole page (with some margin, so that scrolling a little
    // asks for nothing new), and put down when it comes. False when there is no background
    // drawing or the part would still be too large: the caller draws directly.
    bool drawVisiblePartFromBackground(QPainter &painter, const QRectF &pageBox, double pixelScale, float scale);
    // Cancels the drawing under way and forgets a failure: the page or its scale changed.
    void dropBaseDrawing();
    // One imprint as a pass draws it: from its bitmap where it can be, and a second time under
    // `transform` when it is one of `doubleDrawItems`.
    void drawImprint(QPainter &painter, JXFolivoImprint &imprint, bool screen, float scale, const JXImprintList *doubleDrawItems,
                     const QTransform *transform);
    // Puts down the base with the imprints that are not live, the live ones over it, and those
    // above them, at device pixel `at`; false, drawing nothing, when there is no live imprint
    // on the page or a doubly drawn one is not live (the caller draws the page as usual).
    bool drawOverLivePictures(QPainter &painter, QPoint at, float scale, const JXImprintList *doubleDrawItems,
                              const QTransform *transform, const QRectF *rect);
    bool isLive(const JXFolivoImprint *imprint) const;
    // Something drawn in the live pictures changed: they are made again at the next pass.
    void dropLivePictures();
    // Both over `within` (page points; the whole page when empty): the mark at its top-left
    // corner, the message in its middle.
    void drawBusyMark(QPainter &painter, float scale, const QRectF &within = {});
    void drawNotDrawnMessage(QPainter &painter, float scale, const QRectF &within = {});
    void processEmbeddedImages();
    void processContentImprints();
    void processAnnotationImprints();
    static QString freeFieldName(const QString &name, const QStringList &taken);

    JXFolivoDocument *m_document = nullptr;
    std::shared_ptr<KVPDFPage> m_pdfPage;
    JXImprintList m_imprints;
    bool m_imprintsBuilt = false;
    // Drops the small image and counts a change, so a drawing under way is not kept.
    void dropSmallImage();
    // The same, but the image stays to be shown, marked stale, until its successor comes.
    void markSmallImageStale();
    // The imprints a small image draws over its base.
    JXImprintList imprintsOverSmallImage();
    void drawImprintsOverSmallImage(QImage &base, double scale);
    // Under m_cacheLock: the small image is there, `width` pixels wide, made for `generation`.
    bool holdsSmallImage(int width, int generation) const;
    QImage m_cachedImageRep;
    int m_cachedImageGeneration = 0;
    std::optional<int> m_smallImageFailedGeneration;
    uint64_t m_smallImageEpoch = 0;
    int m_wantedSmallImageWidth = 0;
    bool m_duringInitialization = false;
    mutable std::mutex m_cacheLock;
    int m_appliedRotation = 0;
    bool m_turnInProgress = false;
    QImage m_pageCache;
    // Compared with the scale a drawing asks for: kept in double precision, as a float's rounding
    // at large scales would make a fresh picture look stale and ask for it again for ever.
    double m_pageCacheScale = 0;
    std::shared_ptr<JXPageBaseTicket> m_baseTicket;
    double m_baseNotDrawnScale = 0;
    // The drawn part of a page too large to keep whole: its picture, where it lies (page points)
    // and the scale it was drawn at.
    QImage m_regionCache;
    QRectF m_regionCacheRect;
    double m_regionCacheScale = 0;
    bool m_fullyCache = false;
    bool m_processedContentImprints = false;
    bool m_processedAnnotationImprints = false;
    bool m_processedEmbeddedImages = false;
    // A bitmap of an imprint: its pixels and the device mapping they were made for (scale and
    // sub-pixel phase), so a bitmap is reused only where it lands on the same pixels.
    struct ImprintBitmap {
        QImage image;
        QTransform deviceMapping;
    };
    // By imprint: every change of an imprint drops its bitmap, so a lookup per change must not
    // walk the bitmaps of the whole page.
    std::unordered_map<const JXFolivoImprint *, ImprintBitmap> m_imprintCache;
    // The bitmap an imprint had before it changed where it lies (a check box clicked): shown
    // while its new look is still being drawn on a drawing thread, rather than an empty box.
    std::unordered_map<const JXFolivoImprint *, ImprintBitmap> m_imprintStandIns;
    // Keyed by the image's name: proxies of one image share a bitmap.
    std::vector<std::pair<QByteArray, ImprintBitmap>> m_imageCache;
    DrawCounters m_drawCounters;
    // Set when an imprint was drawn without an appearance still being rastered.
    bool m_appearancePending = false;
    // Who asks for the small image's appearances: told apart from the view's asks of this page.
    std::shared_ptr<const int> m_smallImageAsker = std::make_shared<const int>(0);
    // The pictures of setLiveImprints, and what they were made from.
    struct LivePictures {
        QImage under;     // the base and the imprints below the first live one
        QImage over;      // the imprints above the last live one; null when there are none
        size_t first = 0; // the live stretch of the list, first to last, both included
        size_t last = 0;
        qint64 baseKey = 0; // the base picture's cacheKey
        uint64_t listVersion = 0;
        QTransform mapping; // page points to the pictures' pixels
    };
    // Held apart: a page is made for every page of the file, and few ever have live imprints.
    std::unique_ptr<LivePictures> m_composite;
    // Sorted; compared, never followed.
    std::vector<const JXFolivoImprint *> m_liveImprints;
    // Counts every change of the list's members or order, building included, reported or not.
    uint64_t m_listVersion = 0;
    uint64_t m_livePictureDrops = 0;
    // The base key and list version of pictures dropped while they were made: none are made
    // again for them (an imprint reporting a change at each drawing would drop every one).
    std::optional<std::pair<qint64, uint64_t>> m_livePicturesRefused;
    JXImprintList m_orderedNotes;
    bool m_orderedNotesBuilt = false;
    int m_drawWithMatch = 0;
    int m_isOCRCandidate = 0;
};

Q_DECLARE_METATYPE(JXFolivoPage *)
