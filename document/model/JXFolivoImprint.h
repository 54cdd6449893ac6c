#pragma once
// An imprint: an editable object on a page (an image, a text box, a stroke, a note, a field).
// This base class is also the plain image imprint, whose look is the one-page PDF of its engine
// record drawn scaled into its box.
//
// Two halves: the stored form, an engine record (KVPDFImprint, or an annotation) holding the
// one-page PDF, location, size, flatten flag and property dictionary; and the editing state kept
// here: the page, the control points, the colour and the lock. Every edit changes the points or
// a property and then re-renders the record through the installed re-renderer.
//
// Coordinates: control points are page coordinates (points, y upwards, origin at the lower left
// of the page's cropped media box); the record's location is in the engine page's PDF space,
// that is page coordinates plus the cropped media box origin.
//
// Stored properties (the record's dictionary): "controlPoints" (see JXFolivoImprintGeometry),
// "locked" (bool) and "color" (a QColor, which the engine's archive keeps as a tagged colour).
// Subclasses own the other keys; a dictionary with none of the base's keys still makes an
// imprint (points from the record's box, unlocked, no colour).
//
// Construction is two-phase so that a subclass's defaults exist before the record is read:
// construct, then initWith() (which is virtual). imprintWith() does both and picks the class.
//
// Until the imprint kinds of their own are built, the factories make stand-ins that keep their
// record and dictionary untouched, so nothing read from a file is lost: a stored object draws
// its one-page PDF, an annotation its normal appearance, and an annotation's Rect is not
// rewritten by merely reading it.
//
// Ownership: a page owns its imprints (std::shared_ptr); the imprint refers back to its page
// raw (the page outlives every imprint it lists, and an imprint taken off a page has none). The
// imprint owns its engine record (shared with the engine page that lists it); an imprint
// standing for page content has none. Threads: the main thread only.
#include "JXAppearanceRasters.h"
#include "JXFolivoImprintGeometry.h"

#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVariant>

class QObject;
class QPaintDevice;
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class KVPDFImager;

class JXCollector;
class JXEditorHost;
class JXFolivoPage;
class JXImageEditHost;
class JXBaseImagePanel;
class KVImageRep;
class KVPDFImage;
class KVPDFImprint;
struct JXFolivoFilterRecipe;

class JXFolivoImprint : public std::enable_shared_from_this<JXFolivoImprint> {
public:
    JXFolivoImprint();
    virtual ~JXFolivoImprint();
    JXFolivoImprint(const JXFolivoImprint &) = delete;
    JXFolivoImprint &operator=(const JXFolivoImprint &) = delete;

    // --- Making imprints
    // The class that the record's dictionary selects by the first of its keys "link",
    // "annotationText", "widgetButton", "widgetText", "textData", "line", "highlight", "path",
    // "widgetChoice" present (a text field's dictionary also holds "textData", a line's "path");
    // with none of them, a plain image imprint. A class that is not built yet is stood in for by
    // a base imprint that reports that class's name and keeps the whole dictionary.
    static std::shared_ptr<JXFolivoImprint> imprintWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page);
    // A signature field's imprint: display only, drawing the widget's stored appearance, locked
    // (never selected) and never rewritten. nullptr for no record.
    static std::shared_ptr<JXFolivoImprint> signatureStandInWith(const std::shared_ptr<KVPDFImprint> &record,
                                                                JXFolivoPage *page);
    // The same for an annotation kind shown and printed but not edited here (a polyline, a
    // caret, a file attachment, a sound, a movie, a screen, a printer's mark): its normal
    // appearance, printed by its Print flag, locked, never resized or rewritten.
    static std::shared_ptr<JXFolivoImprint> displayOnlyStandInWith(const std::shared_ptr<KVPDFImprint> &record,
                                                                  JXFolivoPage *page);
    // Reads points, colour and lock from the record (points from its box when the dictionary
    // has no "controlPoints"); re-rendering is held while it runs. Stored points are taken as
    // they are: the record's place, size and dictionary stay as read, the box its stored drawing
    // was made for (the kind's drawnBounds when it was drawn). Either argument may be null.
    virtual void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page);
    // Same class, equal points, colour and lock, a copy of the record (its own dictionary and
    // box, sharing the one-page document), and no page until inserted.
    virtual std::shared_ptr<JXFolivoImprint> copy() const;
    // The imprint that stands for an image drawn by the page content (the proxy image kind),
    // boxed by the image's place and size; nullptr for a null image.
    static std::shared_ptr<JXFolivoImprint> imprintWithPDFImage(const std::shared_ptr<KVPDFImage> &image,
                                                                JXFolivoPage *page);
    // The class name the imprint answers to (scripting, form values by class, probes).
    virtual QString className() const { return QStringLiteral("JXFolivoImprint"); }
    // An image object: exactly a plain picture or a page's own placed image (kinds made from them,
    // such as a correctable scan, are not), the objects the image commands change.
    bool isImageObject() const
    {
        const QString kind = className();
        return kind == QLatin1String("JXFolivoImprint") || kind == QLatin1String("JXFolivoProxyImageImprint");
    }

    // The notification form-field imprints post when their value changes.
    static QString fieldChange();
    // Numbers narrowed to 32-bit floats, as annotation arrays store them; empty for count < 1.
    static QVariantList arrayFromArray(const double *values, int count);
    // `origin` plus the page's cropped media box origin (each narrowed to a 32-bit float):
    // page coordinates to the engine page's PDF space. Unchanged without a page.
    static QPointF computeOriginOffsetWithPage(JXFolivoPage *page, QPointF origin);
    // Places a new annotation's record so that `page` shows it as a box of `size` at the corner
    // of what it shows: its Rect lies on the unturned page, the page's turn taken off. Without a
    // turn, the corner of computeOriginOffsetWithPage.
    static void placeNewRecordAtCorner(KVPDFImprint &record, JXFolivoPage *page, QSizeF size);
    // The rectangle moved back from PDF space to page coordinates, without narrowing.
    static QRectF computeRectOriginOffsetWithinPage(JXFolivoPage *page, const QRectF &rect);
    // The pair for point lists (QuadPoints, L, InkList, Vertices are PDF space; imprints work in
    // page coordinates): each point plus the cropped media box origin, and each point less it,
    // without narrowing. Unchanged without a page or engine page.
    static std::vector<QPointF> computePointsOriginOffsetWithPage(JXFolivoPage *page, std::span<const QPointF> points);
    static std::vector<QPointF> computePointsOriginOffsetWithinPage(JXFolivoPage *page, std::span<const QPointF> points);
    // White with alpha 0: the colour scripts see for an imprint that has none.
    static const QColor &JXnoColor();

    // --- Record, page and holds
    JXFolivoPage *page() const { return m_page; }
    const std::shared_ptr<KVPDFImprint> &pdfImprint() const { return m_pdfImprint; }
    void setPDFImprint(std::shared_ptr<KVPDFImprint> record) { m_pdfImprint = std::move(record); }
    // The image drawn by the page content this imprint stands for, or nullptr.
    const std::shared_ptr<KVPDFImage> &pdfImage() const { return m_pdfImage; }
    // Sets the page, ends the being-initialised hold and re-renders (through resized()).
    virtual void setPage(JXFolivoPage *page);
    // Sets the page and holds re-rendering until doneInitialization().
    void setPageWithoutRedraw(JXFolivoPage *page);
    bool beingInitialized() const { return m_beingInitialized; }
    void stillBeingInitialized() { m_beingInitialized = true; }
    // Ends the hold without the first rendering: for imprints whose record already draws them.
    void notBeingInitialized() { m_beingInitialized = false; }
    // Ends the hold and gives the imprint its first rendering.
    void doneInitialization();
    int dragType() const { return m_dragType; }
    // 1 moving, 2 rotating, 3 scaling, 0 when the drag ends; re-rendering waits while not 0.
    // Its page is told when it starts or ends: an imprint in motion is drawn afresh each time.
    void beingDragged(int dragType);
    bool locked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }
    void setFlatten(bool flatten);
    QPointF computeOriginOffsetWith(QPointF origin) const { return computeOriginOffsetWithPage(m_page, origin); }

    // --- Control points
    int nControlPoints() const { return int(m_controlPoints.size()); }
    // The points, writable in place; valid until the next setControlPoints(). An imprint
    // without points gets four at (0, 0) first.
    std::span<QPointF> controlPoints();
    std::span<const QPointF> controlPoints() const { return m_controlPoints; }
    // Copies the points (none clears them), stores them in the dictionary and sends resized().
    virtual void setControlPoints(const QPointF *points, int count);
    // Writes "controlPoints" into a copy of the record's dictionary, keeping every other entry.
    void pushControlPointsToPDFDictionary();
    QByteArray _controlPointsInPowerPCFormat() const;
    static JXFolivoImprintGeometry::ControlPoints _swizeledControlPoints(const QByteArray &stored);
    static QByteArray _swizeledControlPoints64(std::span<const QPointF> points);

    // --- Overridable behaviour
    virtual QString description() const;
    // -1 (out of reach of the ordinary selection) when the record is flattened, else 0.
    virtual int layer() const;
    // Both go through the installed re-renderer; rerenderInRect() does nothing while the
    // imprint is being initialised or dragged.
    virtual void rerenderInRect(const QRectF &rect);
    virtual void rerender();
    // Brings the record's location and size to the drawn bounds, then re-renders.
    virtual void resized();
    // Settles after an edit: plain images move to whole points, the record's location follows,
    // and the imprint re-renders unless its rendering already has the drawn size.
    virtual void fixTransform();
    virtual bool prefersNotToBeCached() const { return false; }
    // Refits a text box to its text after an edit; nothing for other kinds.
    virtual void fitSizeBox() { }
    // Text imprints and their kinds (free text, text fields) answer true: a dragged copy of one
    // shows as a translucent box.
    virtual bool isTextImprint() const { return false; }
    // `rect` grown by the reach of selection handles at zoom `zoom` (2.5 / z + 1 each side, 5 / z
    // + 2.5 in all, in single precision): what repainting a selected imprint must cover.
    static QRectF rectExpandedForSelection(const QRectF &rect, float zoom);
    QRectF selectionBoundsWithZoom(float zoom) const { return rectExpandedForSelection(bounds(), zoom); }
    // The unrotated box of the record's location and size (PDF space to page coordinates).
    virtual void setBaseControlPointsFromPDFImprint(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page);
    virtual void preRemoveFrom(JXFolivoPage *) { }
    virtual void postAddTo(JXFolivoPage *) { }
    virtual void prepareToSave() { }
    // A copy keeps its geometry as shown, whichever page it lands on: copy() takes its record
    // off the source's file space into the space of a record on no page (the page as shown),
    // its stored look turned as the page showed it, and the first page it joins (setPage) puts
    // both into that page's file space. An imprint taken off its page keeps its record as that
    // page keeps it, for undo to put back there.
    // A copy's record's own points (kept in `source`'s file space) as `source` shows them; its
    // Rect follows its box when it joins a page. Nothing for kinds whose record has no points of
    // its own, or whose points follow the box.
    virtual void takeRecordPointsAsShownOn(const JXFolivoPage * /*source*/) { }
    // The reverse, for a copy joining `target`: the record's points, as shown, into `target`'s
    // file space.
    virtual void putRecordPointsOn(const JXFolivoPage * /*target*/) { }
    // After a copy's stored look was turned (as shown, or for its new page): kinds that draw the
    // look into the box their points turn (boundsWithRotation) lay them out again as their page
    // (none: the page as shown) lays out the record read from its file, its Rect's corners
    // turned with the page, where they show the same box. Nothing for the others.
    virtual void layOutForTurnedLook() { }
    // Whether the record carries the user's turns of the page (rotatePage), so that writing the
    // turns into the page must first undo them: true for the records kept as the page shows them,
    // false for annotations, which the file keeps on the unturned page whatever the turn.
    virtual bool turnsWithPage() const;
    // The document view hands itself (as the host of in-place editors, JXEditorHost) to each
    // imprint of a page it is about to draw, and takes back every in-place editor (a text view,
    // a field editor) when editing ends: on a save, a close and every re-layout; null on a
    // resign's second pass. The base has nothing to set up or give back.
    virtual void prepareForDrawing(JXEditorHost * /*host*/, size_t /*pageNo*/) { }
    // A plain image gives back the image edit panel when it is the panel's data source (see
    // JXFolivoImprint_imageedit.cpp); other kinds of the base have nothing to give back.
    virtual void resignViews(JXEditorHost *host);
    // The view hands a press to the imprint under it. With `pagePoint` (page coordinates) the
    // imprint is to be edited in place (a text box takes the keyboard, a field its control, a
    // link opens its sheet, a plain image opens the image edit panel); without one it is to be
    // acted on (a link is followed). Other kinds of the base have nothing to edit.
    virtual void assignViews(JXEditorHost *host, const QPointF *pagePoint, int clickCount, size_t pageNo);
    // A click the view tracks on the imprint (buttons, note icons, links): press, moves while
    // held and release, each at a page point, with the press's click count. The base ignores
    // them.
    virtual void mouseDown(JXEditorHost * /*host*/, QPointF /*pagePoint*/, int /*clickCount*/) { }
    virtual void mouseDragged(JXEditorHost * /*host*/, QPointF /*pagePoint*/) { }
    virtual void mouseUp(JXEditorHost * /*host*/, QPointF /*pagePoint*/, int /*clickCount*/) { }
    virtual QPainterPath boundsPath() const;
    virtual bool hitTest(QPointF) const { return true; }
    // Read-only form fields answer true; the view leaves them out of some selections.
    virtual bool readOnly() const { return false; }

    // --- Hit testing and selection handles (sizes in page units at zoom z; see JXCollector)
    // Adds the imprint to `collector` when its question (a rectangle; a click is one of size 0)
    // finds it: not locked, on the collector's layer, and the rectangle's origin inside the
    // outline moved by -4, 0 or 4 in each direction (4 units of slack whatever the zoom), or a
    // rectangle of positive size meeting the outline's bounding box.
    void addIfSelected(JXCollector &collector);
    // Adds the imprint when the collector's point lies on one of its handles: not locked, on
    // the collector's layer, resizable, and controlPointIndexAt() finds a point.
    void addIfControlPointSelected(JXCollector &collector);
    // The first control point whose grab square (side 8 / z, centred on it, left and bottom
    // edges in, right and top out) holds `point`; -1 when none or for a zoom not above 0.
    int controlPointIndexAt(QPointF point, float zoom) const;
    // The outline in `color` (kinds that have one) and a handle square of side 5 / z on every
    // control point, white inside and framed 1 / z wide in `color`. `painter` draws in page
    // coordinates.
    void drawSelection(QPainter &painter, float zoom, const QColor &color);
    virtual void drawSelectionOutlineWithColor(QPainter &painter, const QColor &color, float zoom);
    // The outline a selection shows; none in the base (a plain image shows only handles).
    virtual QPainterPath selectionOutlinePath() const { return {}; }
    // Where the pointer turns into a resize cursor: a square of side 7 / z on each control
    // point, moved by `offset`; four-way for two points or fewer, else diagonal cursors that
    // alternate from point to point, starting with the one the box's angle calls for. None
    // when the imprint cannot be resized or for a zoom not above 0.
    struct CursorRect {
        QRectF rect;
        Qt::CursorShape cursor;
        bool operator==(const CursorRect &) const = default;
    };
    std::vector<CursorRect> resetCursorRects(float zoom, QPointF offset) const;
    virtual void normalizeRectangle();
    virtual void transform(const QTransform &transform);
    virtual QRectF bounds() const { return drawnBounds(); }
    virtual QRectF drawnBounds() const;
    // Not while a bitmap is held (an edit in progress draws it): the page's bitmap of the
    // imprint would show the picture from before.
    virtual bool canBeCachedForScreen() const { return !m_imageRep; }
    // Whether its drawing mixes with what lies under it (a highlight multiplies the page) instead
    // of covering it: drawn apart onto transparent pixels it would not look as on the page.
    virtual bool blendsWithPage() const;
    // `painter` draws in page coordinates (y upwards). Off the screen (a printer or PDF device)
    // only imprints that print are drawn.
    virtual void drawIn(QPainter &painter);
    virtual void draw(QPainter &painter);
    virtual bool canResize() const { return true; }
    virtual float width() const;
    virtual float height() const;
    virtual void setXPosition(float x);
    virtual void setYPosition(float y);
    virtual void setHeight(float height);
    virtual void setWidth(float width);
    // An invalid colour means none. Re-renders unless being initialised.
    virtual void setColor(const QColor &color);
    // Black when none is set.
    virtual QColor color() const;
    // Whether a colour is set (kinds that draw nothing in the colour's absence ask).
    bool hasColor() const { return m_color.isValid(); }
    // The text search looks in; a null string when the imprint has none.
    virtual QString searchStringRep() const { return {}; }
    // The four component texts of the colour string ("1.00", ...), JXnoColor's when none.
    virtual QStringList colorFromScript() const;
    // Three or four component texts (three are opaque); fewer, or texts that make no colour,
    // change nothing.
    virtual void setColorFromScript(const QStringList &components);
    // The two halves of the script colour rules, for kinds with colours beyond the imprint's:
    // the component texts of `color` (JXnoColor's when invalid), and the colour three or four
    // texts make (invalid when they make none, which callers take as "change nothing").
    static QStringList scriptComponentsOfColor(const QColor &color);
    static QColor colorFromScriptComponents(const QStringList &components);

    // Form-field operations; only field kinds answer them (hasName() is true for them).
    virtual bool hasName() const { return false; }
    virtual QString fieldName() const { return {}; }
    virtual void setFieldName(const QString &) { }
    // Takes `value` when `name` is this field's name and the value differs.
    virtual void setFieldName(const QString &, const QVariant &) { }
    virtual void resetForm() { }
    // An invalid QVariant stands for no value.
    virtual QVariant valueOrNil() const { return {}; }
    virtual bool required() const { return false; }

    // --- Printing, scripting, search, order
    bool shouldPrint() const;
    struct SearchHit {
        int location; // UTF-16 index into text
        QString text;
        bool operator==(const SearchHit &) const = default;
    };
    // Every case-insensitive, non-overlapping occurrence of `string` in searchStringRep();
    // none for an empty string or an imprint without text.
    std::vector<SearchHit> search(const QString &string) const;
    QString path() const { return m_filePath; }
    // "" clears; another path is tilde-expanded and taken only when a file exists there.
    void setPath(const QString &path);
    // Reading order of the records' locations: -1 when this one comes first (higher on the
    // page, or level and further left), 1 when `other` does, 0 for equal locations.
    int locationCompare(const JXFolivoImprint &other) const;

    // --- Geometry
    // The box (origin, origin.x, corner.y), corner, (corner.x, origin.y), turned by `rotation`
    // degrees about the origin when it is not 0.
    void setRectControlPointsOrigin(QPointF origin, QPointF corner, float rotation);
    // The box in its own frame (origin at point 0) and, through `angle`, its direction in
    // (0, 360] (360 unrotated); for other than four points the drawn bounds and angle 0.
    virtual QRectF boundsWithRotation(double *angle) const;
    // Scales by `scale` in the imprint's own (rotated) frame about the point `translation`
    // moves to the origin; a dragged imprint on a page reports the whole page changed.
    void scaleAroundTranslation(const QTransform &translation, const QTransform &scale);
    // Drags one handle; a box stays rectangular. An index outside the points does nothing.
    void translateViaControlPoint(int index, QSizeF offset);
    int indexOriginForControlPoint(int index) const;
    QPointF originForControlPoint(int index) const;
    QPointF centerPoint() const;
    // Shrinks (never enlarges) to fit `rect` and centres by whole points, then settles.
    void sizeToFit(const QRectF &rect);
    // Centres on `center`, kept inside `rect`.
    void fixCenterAround(QPointF center, const QRectF &rect);
    float xPosition() const;
    float yPosition() const;

    // --- Re-rendering seam
    // What rerenderInRect() does once the holds pass: turn the imprint into new PDF data on its
    // record and tell the page. Installed from the start: a re-renderer calling
    // rerenderIntoRecord(). Returns the previous one; an empty function renders nothing.
    using Rerenderer = std::function<void(JXFolivoImprint &imprint, const QRectF &rect)>;
    static Rerenderer setRerenderer(Rerenderer rerenderer);

    // --- Rendering into PDF data (JXFolivoImprint_render.cpp)
    // Draws the record's rendering scaled into the box of the points and turned by the box's
    // angle about point 0, clipped to `rect` (page coordinates), and gives the record a new
    // one-page document of `rect`'s size at `rect`'s origin in the engine page's space (full
    // precision) with a new dictionary of exactly "controlPoints", "locked" and "color" (none
    // without a colour; the engine keeps "filename"); then tells the page.
    // Within a session each rendering is drawn from the first one the imprint drew from, under
    // the product of every placement since, so repeated turns never nest one rendering inside
    // the next (the saved form is the same one-page PDF either way). A record whose document
    // was replaced by someone else starts a new chain from that document.
    // Data that does not parse leaves the previous rendering on the record (logged); the new
    // dictionary and the page's report still follow. No record: only the page is told. Kinds
    // that keep their stored rendering as their truth leave the record alone.
    virtual void rerenderIntoRecord(const QRectF &rect);
    // For an imprint whose record is an annotation: the annotation's normal appearance becomes
    // a form drawing the imprint's own drawing (draw()), its BBox the drawing's box, with "CA"
    // for a colour whose alpha is strictly between 0 and 1. Does nothing for other records or
    // when the drawing yields no page.
    void setupAppearance();

    // --- Image imprints: the stored image, its bitmap and pixel edits (JXFolivoImprint_image.cpp)
    // A plain image imprint showing `rep`, boxed (0, 0, its size) at the page's origin (no page:
    // (0, 0)): a PDF picture keeps its own data; a bitmap is written by the one-image writer
    // (grey as DeviceGray, 1-bit at 1 bit, alpha as an SMask). Objects this program stored in a
    // PDF picture's page are merged into it first, or the picture would draw without them.
    // nullptr for data that cannot be written (an EPS picture, a null bitmap, a merge that fails).
    static std::shared_ptr<JXFolivoImprint> imprintWithImageRep(const KVImageRep &rep, JXFolivoPage *page);
    // The stored one-page PDF; empty without a record.
    QByteArray imageData() const;
    // The cached bitmap, or null. Dropped by releaseImageRep (clearCaches) and after every new
    // image. While one is held, draw() shows it instead of the stored PDF.
    const KVImageRep *imageRep() const { return m_imageRep.get(); }
    void releaseImageRep() { m_imageRep.reset(); }
    void clearCaches() { m_imageRep.reset(); }
    // Make the cache when there is none and answer it. A stored page drawing exactly one image
    // gives a bitmap of that image at its own resolution: grey (1-bit for an image of 1 bit or
    // of only black and white samples) or, for the RGB form, RGBA (filled white first unless
    // the bitmap it replaces had real transparency). Any other stored page gives its PDF. Null, with the
    // reason in *error, when the bitmap is refused (see JXFolivoProxyImageImprint) or there is
    // no record.
    // The bitmap is drawn while events may be handled (JXForegroundDrawing): an image replaced
    // meanwhile gives the cache made for the new one meanwhile, else null.
    const KVImageRep *computeImageRep(QString *error = nullptr);
    const KVImageRep *computeImageRepRGB(QString *error = nullptr);
    // The cache for editing: RGB for grey images, 1-bit for black-and-white ones.
    const KVImageRep *imageRepForCrop(QString *error = nullptr);
    // A placed picture, not a stand-in of another kind stored as one.
    bool isPlainImage() const;
    // New image from file data (an image file or a PDF): stored as the one-image writer stores
    // a file (JPEG kept as it is). The record keeps "filename", except for data this imprint
    // held before or after a fillRects (an undo or redo of one puts back what imageData()
    // answered then): that data takes back the "filename" it had then, or none. False, logged,
    // for data that does not make a page.
    bool setImageData(const QByteArray &data, QString *error = nullptr);
    // New image from an edit: the record loses "filename".
    bool setImageRep(const KVImageRep &rep, QString *error = nullptr);
    // Paints `rects` (page coordinates) into the image's pixels, the last rectangle first, each
    // rounded out to whole pixels (pixelsMeeting: a pixel a rectangle only partly covers is
    // painted whole, so no sliver of what lay under it survives) and in `color` made opaque
    // (alpha 255 in an image with alpha, whatever `color`'s alpha). A 1-bit image stays 1-bit
    // (the colour thresholded at grey 128), a grey one grey. The picture is stored as setImageRep
    // stores it: the record loses "filename", since the file still shows what was painted over.
    // imageData() taken before the call is the way back (setImageData, which also gives back
    // the file name). Rectangles without area or missing the image paint nothing (none painting
    // anything changes nothing). False, with
    // nothing changed and the reason in *error, for an invalid colour, an image without a
    // bitmap (a PDF drawing, a refused size) or without area, or a picture that is not stored.
    bool fillRects(const std::vector<QRectF> &rects, const QColor &color, QString *error = nullptr);
    // The pixels of a bitmap of `pixels` spread over `box` (page coordinates, y upwards; row 0 at
    // the box's top) that `rect` covers at all: its edges rounded outwards to whole pixels (an
    // edge within a millionth of a pixel of a boundary counts as on it) and clipped to the
    // bitmap. Empty for a rectangle without area, one missing the bitmap, or values that are not
    // finite.
    static QRect pixelsMeeting(const QRectF &rect, const QRectF &box, QSize pixels);

    // --- Image edits through the view's sheets and panels (JXFolivoImprint_imageedit.cpp; the
    // calls and their order are in JXImageEditHost.h). Each edit ends in the host's undoable
    // changeImageRepForImprint, which stores the picture with setImageRep; the imprint itself
    // only supplies it. A host without the sheet or panel, or an image without a bitmap, makes
    // the call refuse: false, with the reason in *error, and the host beeps where a user asked.
    //
    // The cached bitmap as an image for the edit panel; null without one.
    QImage image() const;
    // Opens the transparency sheet on the editing bitmap (imageRepForCrop).
    bool makeTransparent(JXEditorHost *host, QString *error = nullptr);
    // Opens the image information sheet, which reduces or crops the picture: it is given the
    // unrotated box's size in points, the stored image's byte count and the editing picture
    // (imageRepForCrop), and ends in sheetDidEnd as the transparency sheet does.
    bool reduceImage(JXEditorHost *host, QString *error = nullptr);
    // The end of either sheet: code 0 closes it; otherwise a new picture (not the one given) is
    // fitted to the stored image (a grey image without transparency stays grey) and handed to
    // the view with the imprint's bounds.
    void sheetDidEnd(JXEditorHost *host, JXBaseImagePanel &panel, int returnCode);
    // The crop and deskew overlay's result: fitted as above (a 1-bit result is not made grey)
    // and handed to the view with `bounds` and `filter`.
    bool setImageRepFromCrop(const std::shared_ptr<const KVImageRep> &rep, const QRectF &bounds, JXEditorHost *host,
                             const QString &filter, QString *error = nullptr);
    // The same with the filter given as a recipe (the resample strip's recompression); refused
    // when the host cannot run recipes.
    bool setImageRepFromCrop(const std::shared_ptr<const KVImageRep> &rep, const QRectF &bounds, JXEditorHost *host,
                             const JXFolivoFilterRecipe &recipe, QString *error = nullptr);
    // The edit panel's edited picture: held (drawn from now on) and handed to the view. Ignored
    // while the imprint is being initialised (the panel's first call as it takes its source).
    void setImage(JXEditorHost *host, const QImage &image, const QVariantMap &properties);

    // Where one-page PDFs drawn over a box go instead of being rastered. While a sink is set on
    // the calling thread, drawStoredAppearance and drawOnePagePDF (below) painting over what
    // lies under them (not multiplying) onto the sink's device first offer it the PDF and its
    // box, in the painter's coordinates; when it takes them (answers true) nothing is drawn. A
    // print composes them so as objects, text kept as text. The sink is borrowed: whoever sets
    // it clears it (nullptr) before it goes.
    struct AppearanceSink {
        const QPaintDevice *device = nullptr;
        // `alpha` and `blendMode` (empty for Normal) are what the annotation asks of its whole
        // look beyond what the look's own content sets: the device cannot blend, the sink can.
        std::function<bool(const QByteArray &data, const QRectF &box, QPainter &painter, double alpha,
                           const QByteArray &blendMode)>
            take;
    };
    static void setAppearanceSink(AppearanceSink *sink);

protected:
    // rerenderIntoRecord() for kinds whose engine annotation draws itself from its own keys: the
    // record only takes `rect`'s size and origin (engine page space) and the page is told. Does
    // nothing while being initialised; without a record only the page is told.
    void placeRecordAt(const QRectF &rect);
    // Ends the being-initialised hold without rendering: for subclasses that read more of the
    // record after the base initialiser (which ends the hold itself) and must not render yet.
    void endInitialization() { m_beingInitialized = false; }
    // A new, uninitialised object of the receiver's class, for copy().
    virtual std::shared_ptr<JXFolivoImprint> newInstance() const;
    // Every copy() ends with this on its twin: the record taken as this imprint's page shows it
    // (takeRecordPointsAsShownOn), until the twin joins a page.
    void keepRecordAsShownIn(JXFolivoImprint &twin) const;
    // An annotation record's Rect and the points its dictionary keeps through `by` (points turn,
    // which following the Rect cannot do): the take and put of copies for kinds whose points the
    // imprint does not lay out. An upright annotation's Rect keeps its size. Nothing for other
    // records or an identity.
    void moveRecordThrough(const QTransform &by);
    void takeRecordAsShownOn(const JXFolivoPage *source);
    void putRecordOn(const JXFolivoPage *target);
    // layOutForTurnedLook for kinds whose points are their Rect's corners.
    void layOutRectAsRead();
    // An annotation's stored look turned by `turn`, a quarter turn, and the points laid out for
    // it (layOutForTurnedLook); nothing for an upright one, other records or an identity.
    void turnLookBy(const QTransform &turn);
    // For the proxy image kind, which stands for the image instead of a record.
    void setPDFImage(std::shared_ptr<KVPDFImage> image) { m_pdfImage = std::move(image); }
    // Kinds whose stored rendering is their truth until their own drawing is built answer true:
    // the base rendering then leaves their record alone.
    virtual bool keepsStoredRendering() const { return false; }
    // The quarter turn between the record's space and the points': the page's for an annotation
    // (the file keeps it on the unturned page, see JXFolivoAnnotationSpace), 0 for other records,
    // which are kept as the page shows them.
    int annotationTurn() const;
    // An annotation flagged NoRotate, or a note: it shows upright on a turned page.
    bool keepsUpright() const;
    // The turn a field's look is written with (its MK R) so that it reads upright on the page as
    // shown: the page's, but none for a field that keeps upright, which readers draw unturned.
    int fieldLookTurn() const { return keepsUpright() ? 0 : annotationTurn(); }
    // The record's box (engine page space) that shows as `shown` (page coordinates): the visible
    // area's corner added and, for an annotation on a turned page, the page's turn taken off. On
    // an unturned page the corner is narrowed to 32-bit floats, as the record keeps it.
    QRectF recordRectForShown(const QRectF &shown) const;
    // The record's normal appearance as readers draw it: into `box` on an unturned page; on a
    // turned one, where a reader puts the Rect, into the drawn bounds turned with the page
    // (upright in them for NoRotate).
    void drawStoredAppearanceAsShown(QPainter &painter, const QRectF &box) const;
    // What a drawing made for the unturned page (visible area's corner at (0, 0)) goes through
    // to show as readers show this annotation: the page's turn; none on an unturned page, for
    // other records and for an annotation kept upright.
    std::optional<QTransform> pageTurnForDrawing() const;
    // The record's Rect as the page shows it (see JXFolivoAnnotationSpace::shownRect).
    QRectF shownRecordRect() const;
    // An annotation's stored points (engine page space) as the page shows them, and back; for
    // other records the visible area's corner alone (computePointsOriginOffsetWithinPage).
    std::vector<QPointF> shownFromRecord(std::span<const QPointF> points) const;
    std::vector<QPointF> recordFromShown(std::span<const QPointF> points) const;
    // Takes the record, page, lock and the box of the record's Rect without writing anything
    // back: for records whose own fields are the saved truth. An annotation's box on a turned
    // page is its Rect turned with the page: the points carry the turn, as after a user's turn;
    // a form field's is the same box laid out upright, so that it reads upright as shown.
    void adoptRecordUntouched(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page);
    // Draws the normal appearance of `record` (an annotation; anything else draws nothing) into
    // `box` (page coordinates), rastered at the painter's resolution over a transparent paper.
    // A look whose parts blend in several ways (KVPDFAnnotation::Composition::mixed) is drawn
    // instead over the pixels the painter already holds under it, when the device is upright or
    // turned by a quarter; a sheared or freely turned device, or one whose pixels cannot be
    // read, gets the flat drawing in one mode.
    static void drawStoredAppearance(QPainter &painter, const std::shared_ptr<KVPDFImprint> &record, const QRectF &box);
    // Draws the first page of the PDF `data` scaled into `box` (page coordinates, y up), rastered
    // at the painter's resolution (at least 72 dpi) over no paper of its own, composed with
    // `mode`. Data that makes no page, a page or a box of no width or height draws nothing.
    static void drawOnePagePDF(QPainter &painter, const QByteArray &data, const QRectF &box,
                               QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);
    // Draws a page of the PDF `data` under the painter's current transform through `paint`
    // (which takes its own imager, asks the question it is given where it can, and answers
    // whether it drew whole), covering at most `covered` in the painter's current coordinates:
    // made on the drawing threads while the view paints (JXAppearanceRasters), and waited for on
    // one when the main thread paints a bitmap (an export's page, a check's); else at once (a
    // print's vector output keeps poppler's own drawing).
    static void drawPDFPage(QPainter &painter, const QByteArray &data, const QRectF &covered,
                            const JXAppearanceRasters::Painting &paint);
    // Runs `draw` on `imager` (nullptr: nothing), stopped when `shouldAbort` says where the
    // imager asks it, and returns the imager to its pool; answers whether it drew whole.
    static bool drawStopping(const std::shared_ptr<KVPDFImager> &imager, const std::function<bool()> &shouldAbort,
                             const std::function<void(KVPDFImager &)> &draw);

private:
    // What the kinds' factory (imprintWith) makes for a record whose kind is not built here: an
    // engine annotation shown as its stored appearance, and a base imprint answering `className`
    // that keeps the record's dictionary whole. The factory lives with the kinds it names
    // (annotations/JXFolivoImprint_kinds.cpp); the stand-ins stay with the base they extend.
    static std::shared_ptr<JXFolivoImprint> annotationStandIn();
    static std::shared_ptr<JXFolivoImprint> imprintStandIn(const QString &className);

    // The crop or deskew result fitted to the stored image and handed over by `hand`; refused
    // without an image-editing host or a picture.
    // Opens the sheet `sheetOf` answers (refused with `missing` when there is none) on the
    // editing picture, `prepare` run on it first.
    bool beginImageSheet(JXEditorHost *host, QString *error, const QString &missing,
                         const std::function<JXBaseImagePanel *(JXImageEditHost &)> &sheetOf,
                         const std::function<void(JXBaseImagePanel &)> &prepare);
    bool handCropResult(const std::shared_ptr<const KVImageRep> &rep, JXEditorHost *host, QString *error,
                        const std::function<bool(JXImageEditHost &, const std::shared_ptr<const KVImageRep> &)> &hand);
    // Whether the stored image is no longer `data` (the reason in *error unless a cache for the
    // new one was made meanwhile).
    bool imageChangedSince(const QByteArray &data, QString *error);

private:
    JXFolivoPage *m_page = nullptr;
    std::shared_ptr<KVPDFImprint> m_pdfImprint;
    std::shared_ptr<KVPDFImage> m_pdfImage;
    JXFolivoImprintGeometry::ControlPoints m_controlPoints;
    QString m_filePath;
    QColor m_color;
    int m_dragType = 0;
    bool m_beingInitialized = true;
    bool m_locked = false;
    // A copy's record is kept as shown (on no page) until it joins a page.
    bool m_recordAsShown = false;
    // This session's chain of renderings (see rerenderIntoRecord); shared by copies until one
    // of them renders again, which then starts its own.
    struct RenderingChain;
    std::shared_ptr<const RenderingChain> m_renderingChain;
    std::shared_ptr<KVImageRep> m_imageRep;
    // The picture the edit panel last gave, until it is stored: what resignViews still hands on.
    std::weak_ptr<const KVImageRep> m_editedImageRep;
    // The "filename" (empty for none) each picture this imprint held around a fillRects had, by
    // a digest of its stored data: what setImageData gives back with that data.
    std::vector<std::pair<QByteArray, QString>> m_fileNamesOfData;
    void rememberFileNameOf(const QByteArray &data, const QString &fileName);
    // draw()'s way while a bitmap is held; false when none is.
    bool drawHeldBitmap(QPainter &painter) const;
};

Q_DECLARE_METATYPE(JXFolivoImprint *)
