#pragma once
// One annotation of a page: a view on its annotation dictionary, kept in the page's imprint
// list after the content imprints, so the editing layer moves and sizes it like any imprint
// (which rewrites its Rect). The base class carries every kind of annotation that has no class
// of its own through editing and saving unchanged, and gives the kinds their shared services:
// the rectangle, the flags, colours as PDF arrays and operators, deep copies of object
// subtrees, copies of appearance resources into a page, and the one-page PDF of an existing
// appearance stream.
//
// Ownership: owns its dictionary, the old dictionary the writer keeps, a replacement appearance
// and the cached appearance data. The page is a weak back link (page() is null once the page
// is gone, and for a page not held by std::shared_ptr). The dictionary points at its document
// raw, so the document must outlive the annotation: an annotation read from a page relies on
// its page's document. A copy holds its source document (when that is shared-owned) until it
// is put on a page that has a document. On a page of its source the page keeps that document
// alive for the copy (through the document's page list, or a page copy's own hold), and
// holding it too would make a cycle (document -> page -> annotation -> document). On a page of
// another document its objects are imported into that document first (importInto), so it
// relies on that document from then on and holds none: holding the source would tie the two
// documents together once copies go both ways. An annotation taken off its page holds its
// dictionary's document from then on. An annotation is on one page at a time: one still
// listed by a page of another document is copied before it is put on a page.
// Threads: like the page's annotations (KVPDFPage.h): the getters and pdfDataForAppearance()
// may be called from any number of threads at once (the appearance data is rendered unlocked
// and the first result kept); the setters, copies, imports and page changes are writes (one
// thread, no reader).
//
// Bad input: a missing or non-numeric Rect gives an empty rectangle; a Rect whose corners are
// given in another order is put in order (lower-left, positive size), so a crafted Rect cannot
// give negative sizes to the layers above. Missing F reads as 0. An appearance that is not a
// stream is logged and treated as none.
#include "KVColor.h"
#include "KVPDFImprint.h"
#include "KVPDFObject.h"

#include <QMarginsF>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <utility>
#include <optional>
#include <vector>

class KVPDFDocument;
class KVPDFImport;
class KVPDFObjectArray;
class KVPDFObjectStream;
class KVPDFPage;

class KVPDFAnnotation : public KVPDFImprint {
public:
    // Answered by annotationType(); the editing layer and the page's widgets()/links() filter
    // on them.
    enum AnnotationType : int {
        AnnotationBase = 0,
        AnnotationText = 1,
        AnnotationLink = 2,
        AnnotationFreeText = 3,
        AnnotationLine = 4,
        AnnotationSquare = 5,
        AnnotationCircle = 6,
        AnnotationHighlight = 7,
        AnnotationUnderline = 8,
        AnnotationSquiggly = 9,
        AnnotationStrikeOut = 10,
        AnnotationStamp = 11,
        AnnotationInk = 12,
        AnnotationPopup = 13,
        AnnotationWidget = 17,
        AnnotationPolygon = 20,
    };
    // Flag n of F, counted from 1, is bit n - 1.
    enum Flag : int {
        FlagHidden = 2,
        FlagPrint = 3,
        FlagNoRotate = 5,
        FlagReadOnly = 7,
        FlagLocked = 8,
    };

    // The object of the class the installed services name for the dictionary's Subtype (and a
    // widget's field type), or a base annotation; see KVPDFServices::annotationFactories.
    static std::shared_ptr<KVPDFAnnotation> annotationForDictionary(const std::shared_ptr<KVPDFObjectDictionary> &dictionary,
                                                                    KVPDFPage *page);
    // Always a base annotation.
    static std::shared_ptr<KVPDFAnnotation> annotationWithDictionary(const std::shared_ptr<KVPDFObjectDictionary> &dictionary,
                                                                     KVPDFPage *page);

    // A numbered dictionary is taken from its document's table again (so the annotation and the
    // table share one object); a direct one is used as it is. Location and size come from Rect.
    // `page` is linked weakly, so only a page held by std::shared_ptr is remembered.
    KVPDFAnnotation(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, KVPDFPage *page);
    ~KVPDFAnnotation() override;

    virtual int annotationType() const { return AnnotationBase; }
    // Whether the annotation leads to a page of its own document (a page copy leaves such
    // links out, since the copy may land elsewhere). The base answers for a Link dictionary
    // with Dest or a GoTo action; KVPDFAnnotationLink by its kind.
    virtual bool leadsToPage() const;
    // The form-field kind of a widget (KVPDFAnnotationWidget::WidgetType: 1 text, 2 button,
    // 3 choice); 0 for a widget of no modelled kind and for every other annotation.
    virtual int widgetType() const { return 0; }
    int imprintType() const override { return ImprintAnnotation; }
    bool flagPrint() const override { return flag(FlagPrint); }
    // Set the imprint field, then write Rect from rect().
    void setLocation(QPointF location) override;
    void setSize(QSizeF size) override;
    // The page under it is turned by `turn` (its dictionary's points turned already): Rect is set
    // to `rect`, and a kind that keeps its own points turns them too, rather than letting them
    // follow the Rect, which would stretch the old shape into the turned box.
    virtual void placeTurnedWithPage(const QTransform & /*turn*/, const QRectF &rect)
    {
        const bool follows = std::exchange(m_pointsStayPut, true);
        setLocation(rect.topLeft());
        setSize(rect.size());
        m_pointsStayPut = follows;
    }
    // Whether the dictionary keeps points that no layer above lays out (a link's QuadPoints, a
    // free text's callout line): they then follow the Rect wherever setLocation and setSize take
    // it, moved and scaled with it (readers would find them where the annotation was), but for
    // placeTurnedWithPage, whose caller turns them.
    virtual bool dictionaryPointsFollowRect() const { return false; }
    // The imprint copy, then a copy of the dictionary as a new object (number 0; its
    // references still resolve through the source document, which the copy holds), the same
    // page and old dictionary; no appearance or cached data.
    std::shared_ptr<KVPDFImprint> copy() const override;

    const std::shared_ptr<KVPDFObjectDictionary> &annotDict() const { return m_annotDict; }
    void setAnnotDict(const std::shared_ptr<KVPDFObjectDictionary> &dictionary) { m_annotDict = dictionary; }
    const std::shared_ptr<KVPDFObjectDictionary> &oldDict() const { return m_oldDict; }
    void setOldDict(const std::shared_ptr<KVPDFObjectDictionary> &dictionary) { m_oldDict = dictionary; }
    const std::shared_ptr<KVPDFObjectDictionary> &appearance() const { return m_appearance; }
    // The default resources (DR) a save writes into the dictionary with the appearance, or
    // nullptr to leave DR as the dictionary holds it.
    virtual std::shared_ptr<KVPDFObjectDictionary> resourcesForWriting() const { return nullptr; }
    void setAppearance(const std::shared_ptr<KVPDFObjectDictionary> &appearance) { m_appearance = appearance; }
    std::shared_ptr<KVPDFPage> page() const { return m_page.lock(); }
    // Only the link: putting the annotation on a page goes through attachToPage().
    void setPage(std::weak_ptr<KVPDFPage> page) { m_page = std::move(page); }
    // The document this annotation holds alive (a copy's source document), or nullptr.
    const std::shared_ptr<KVPDFDocument> &heldDocument() const { return m_heldDocument; }
    // Called by the page the annotation is put on: links it to the page. When the dictionary
    // belongs to another document than the page, it is imported into the page's document
    // first (importInto). Once the dictionary is of the page's document the annotation stops
    // holding a document. Answers the document let go of, for the caller to drop once it is
    // done (it may be the last owner of the page's document).
    [[nodiscard]] std::shared_ptr<KVPDFDocument> attachToPage(KVPDFPage &page);
    // Adds the dictionary to `import` when it belongs to another document than the import's
    // target, and the old dictionary and the replacement appearance with it, and takes the
    // copies in their place (final once the import has finished). The copy of the dictionary
    // also stands for the number it was copied from (originalObjectNumber()), so a pop-up's
    // Parent finds it. False, with nothing changed, when there is nothing to import.
    bool importInto(KVPDFImport &import);
    // Called by the page the annotation is taken off: from then on the annotation holds its
    // dictionary's document itself.
    void detachFromPage();
    // Called by the page that read this pop-up, once for each note or free-text box of the page
    // whose dictionary is the pop-up's Parent. Links the two in memory only (reading writes
    // nothing). Every annotation but a pop-up ignores it.
    virtual void joinParent(const std::shared_ptr<KVPDFAnnotation> &parent) { (void)parent; }
    // The dictionary's object number when it was read (0 for a direct or new dictionary).
    uint64_t originalObjectNumber() const { return m_originalObjectNumber; }
    QByteArray subtype() const;

    // Rect in order: lower-left origin, width and height >= 0. Empty without a dictionary or Rect.
    QRectF dictionaryRect() const;
    // Location and size as a rectangle.
    QRectF rect() const { return QRectF(location(), size()); }

    bool flag(int n) const;
    // Writes F only when flag n changes.
    void setFlag(int n, bool value);
    bool isHidden() const { return flag(FlagHidden); }
    // Shown upright on a turned page, the upper-left corner of its Rect where the turn puts it:
    // flagged NoRotate, or a note (Subtype Text), which the peer rasteriser keeps upright
    // whatever its flags, and a note's pop-up window, which we show upright.
    bool showsUpright() const
    {
        return flag(FlagNoRotate) || annotationType() == AnnotationText || annotationType() == AnnotationPopup;
    }
    void setFlagPrint(bool print) { setFlag(FlagPrint, print); }

    // The Matrix of the normal appearance (the replacement appearance, else AP; for a
    // dictionary of states the one AS names), or nothing.
    std::optional<QTransform> matrix() const;
    // Drops AP from `entries` (the entries a setter is about to store) and the cached data.
    // Setters call it when they change what the appearance shows.
    void resetAppearance(std::vector<std::pair<QByteArray, KVPDFObjectPtr>> &entries);
    // One-page PDF data drawing the appearance stream AP[key] (for a dictionary of states, the
    // one AS names), the page's MediaBox being the stream's BBox in order; rebuilt the way
    // stored imprints are. Cached (one slot, whatever the key); empty when there is no such
    // stream or it does not parse. Never throws.
    QByteArray pdfDataForAppearance(const QByteArray &key);
    // The same page with its MediaBox grown by `grown`, given as fractions of the box's width
    // (left, right) and height (top, bottom; PDF's top, towards larger y), each held to 0 and up:
    // a caller rastering it can then put the box where a device's pixel grid needs it instead of
    // resampling the raster. One slot of its own, kept while the fractions are equal within
    // 1/65536. Never throws.
    QByteArray pdfDataForAppearance(const QByteArray &key, const QMarginsF &grown);
    // How the normal appearance (as pdfDataForAppearance draws it) meets what lies under it: the
    // blend mode in force where its content paints, by name (empty when no state sets one, which
    // draws as Normal; of a BM array the first name known; the mode other than Normal when there
    // are two), and the dictionary's CA (held to 0..1; 1 without one, as for a form field; 1 too
    // when the look's own states already fade by it). `mixed` when its parts are painted in more
    // than one mode (what is painted before any state sets one counts as Normal), in a
    // non-separable one, inside a knockout group, or under a soft mask: drawn apart, its parts
    // cannot each meet the page as they would drawn on it. Parts inside an isolated
    // transparency group meet the group's own transparent backdrop, not the page: only the
    // group counts, in the mode in force where it is drawn. Read from the content, forms within
    // forms followed up to a budget of some hundreds (those past it are not read). Never
    // throws: what cannot be read counts as Normal. The content is read once for each look and
    // CA: a look drawn again (every repaint, thumbnail and print) answers from what was read.
    struct Composition {
        QByteArray blendMode;
        bool mixed = false;
        double alpha = 1.0;
    };
    Composition appearanceComposition() const;
    // The objects the annotation dictionary reaches (subobjects of the dictionary).
    std::vector<KVPDFObjectPtr> subobjects(KVPDFVisitedSet &visited);

    // Colours. Gray gives [w], RGB [r g b], CMYK [c m y k]; a QColor of any other model
    // arrives as RGB (see KVColor). An invalid colour gives an empty array.
    static std::shared_ptr<KVPDFObjectArray> arrayFromColor(const KVColor &color);
    // 1 number: gray; 3: RGB; 4 or more: CMYK from the first four; otherwise (no array, 0 or 2
    // numbers) none. Numbers are clamped into 0..1; alpha is 1.
    static std::optional<KVColor> colorFromArray(const KVPDFObjectPtr &array);
    // The colour operator for the colour's array: "G"/"g", "RG"/"rg" or "K"/"k" after the
    // components in array order; empty for an invalid colour.
    static QByteArray stringFromColor(const KVColor &color, bool stroke);
    // The stroke operator, then " " and the fill operator when there is a fill colour.
    static QByteArray stringFromColor(const std::optional<KVColor> &stroke, const std::optional<KVColor> &fill);

    // [x y x+w y+h] as reals.
    static std::shared_ptr<KVPDFObjectArray> arrayForRect(const QRectF &rect);
    // (a b c d tx ty) from the first six numbers of an array; identity when it has fewer.
    static QTransform transformForArray(const KVPDFObjectPtr &array);
    // The Matrix of a form (an appearance stream, a stored imprint) when one is given and a box
    // can be drawn through it: invertible, taking `box` to a box whose corners stay finite as
    // written reals. None otherwise, and the form is read as if it had no Matrix: one that
    // squashes the box to nothing or throws it past any real would make a page of no size, or
    // of none a file can hold.
    static std::optional<QTransform> usableFormMatrix(const KVPDFObjectPtr &array, const QRectF &box);
    static std::shared_ptr<KVPDFObjectArray> arrayForTransform(const QTransform &transform);
    // The turn of `transform` alone, snapped to whole quarter turns and without a move: what an
    // appearance turns by with its page, where a float's rounding must leave no skew behind.
    static QTransform quarterTurnOf(const QTransform &transform);
    // The points the dictionary keeps of its own through `transform`: QuadPoints, Vertices, L, CL
    // and each stroke of InkList, where they are arrays of numbers. Only the dictionary: Rect, and
    // a kind's copies of the points it read, are the caller's (see placeTurnedWithPage).
    void mapDictionaryPoints(const QTransform &transform);
    // A copy of the appearance dictionary `appearance` (N, R and D, each a stream or a dictionary
    // of states) whose streams are references to what `replaced` answers for them; nullptr when
    // it is no dictionary or `replaced` gave back every stream itself. The dictionary and its
    // dictionaries of states are copied, never edited, since another annotation may share them.
    using StreamReplacer = std::function<std::shared_ptr<KVPDFObjectStream>(const std::shared_ptr<KVPDFObjectStream> &)>;
    static std::shared_ptr<KVPDFObjectDictionary> appearanceWithStreams(const KVPDFObjectPtr &appearance,
                                                                        const StreamReplacer &replaced);
    // A copy of the form `stream` (a new object of no number) whose Matrix is followed by `turn`.
    static std::shared_ptr<KVPDFObjectStream> turnedForm(const std::shared_ptr<KVPDFObjectStream> &stream,
                                                         const QTransform &turn);
    // Turns the stored appearances (AP and the replacement appearance) by `turn`, a quarter turn,
    // their streams copied: an annotation put on a page whose file turns otherwise than the one it
    // came from then reads there as it did, fitted into its Rect turned with it. An identity
    // changes nothing; an upright annotation's appearance is the caller's to leave alone.
    void turnAppearances(const QTransform &turn);
    // A form field's MK R (which way readers that draw it anew have it read) turned by the
    // quarter turn `turn` with its appearance; nothing for other kinds. The MK, perhaps shared,
    // is copied.
    void turnFieldReading(const QTransform &turn);
    // A quarter turn as MK R holds it, read as a number: 0, 90, 180 or 270, counter-clockwise. A
    // value that is no whole multiple of 90, or not finite, is 0, as readers take it.
    static int readingTurnOf(double r);
    // The MK R of the annotation dictionary `annotation` so read: 0 without one, for one that is
    // no number, or where the dictionary cannot be read.
    static int fieldReadingOf(const KVPDFObjectPtr &annotation);
    // Where `rect` (y up) lies after `transform` for an annotation shown upright whatever the
    // turn: its own size, hung from where `transform` puts its upper-left corner.
    static QRectF uprightMapped(const QRectF &rect, const QTransform &transform);

    // A deep copy of the graph below `object`: element 0 is the copy of `object`, the others
    // every object copied below it. Objects reached through references become new objects
    // (number 0, no document); a target reached twice is copied twice. A reference back to an
    // object whose copy is still being made (a cycle, such as P -> page -> Annots -> this
    // annotation) becomes null, so the copy ends and its objects never keep each other alive.
    // Beyond kMaxCopyDepth nested levels, or once kMaxCopies objects were copied, further
    // branches become null too. Both are logged. Raises the engine's failures when an object
    // below does not parse.
    static std::vector<KVPDFObjectPtr> copySubtreeFor(const KVPDFObjectPtr &object);
    // Copies what `object` (a resources dictionary, already a copy) refers to into the page's
    // extra objects, pointing its references at the copies; each target is copied once. A
    // reference back to an object whose copy is being walked (a form among its own resources)
    // becomes null. The copies become new objects (number 0, no document). Raises the engine's
    // failures when an object below does not parse.
    static void copyResourcesFor(const KVPDFObjectPtr &object, KVPDFPage &page);

    static constexpr int kMaxCopyDepth = 200;
    static constexpr size_t kMaxCopies = 100000;

protected:
    // Copies what copy() carries over into `target` (a fresh object of the subclass).
    void copyAnnotationInto(KVPDFAnnotation &target) const;
    // Stores new entries into the dictionary in place, so Annots keeps pointing at it.
    void storeEntries(std::vector<std::pair<QByteArray, KVPDFObjectPtr>> entries);
    std::vector<std::pair<QByteArray, KVPDFObjectPtr>> entries() const;
    // The normal-or-other appearance stream for `key`, or nullptr.
    std::shared_ptr<KVPDFObjectStream> appearanceStream(const QByteArray &key) const;

    // For copy(): an annotation without dictionary or page, filled by copyAnnotationInto.
    KVPDFAnnotation() = default;

private:
    void writeRect();
    // The dictionary's points, when they follow the Rect, carried from where it is to `rect`.
    void carryDictionaryPointsTo(const QRectF &rect);
    bool m_pointsStayPut = false;

    std::weak_ptr<KVPDFPage> m_page;
    std::shared_ptr<KVPDFDocument> m_heldDocument;
    std::shared_ptr<KVPDFObjectDictionary> m_annotDict;
    std::shared_ptr<KVPDFObjectDictionary> m_oldDict;
    std::shared_ptr<KVPDFObjectDictionary> m_appearance;
    QByteArray m_appearancePDFData; // published under kvpdf::lazyStateLock(this)
    // The grown pages last asked for with their margins, the latest first, at most four (a view
    // and its thumbnails, each at a few positions); under the same lock.
    std::vector<std::pair<QMarginsF, QByteArray>> m_grownAppearances;
    // The last composition read and what it was read from: the normal look's stream, its stored
    // bytes and the dictionary's alpha. A new look, new bytes or another CA read it again.
    struct CompositionRead {
        std::weak_ptr<KVPDFObjectStream> stream;
        QByteArray rawData;
        double alpha = 1.0;
        Composition composition;
    };
    mutable std::optional<CompositionRead> m_compositionRead; // under kvpdf::lazyStateLock(this)
    Composition readComposition(const std::shared_ptr<KVPDFObjectStream> &stream, double alpha) const;
    QByteArray buildAppearanceData(const QByteArray &key, const QMarginsF &grown);
    uint64_t m_originalObjectNumber = 0;
};
