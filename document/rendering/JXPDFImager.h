#pragma once
// Draws pages of PDF bytes held in memory, through poppler's core document and rasteriser, and
// keeps the parsed documents in a process-wide pool so that bytes that do not change are parsed
// once and drawn many times. The page content is drawn alone: annotations, form widgets among
// them, are left out (imprints draw themselves) and the paper is transparent, so a drawing can
// be laid over another one.
// An imager keeps one rasteriser for its document, made at its first drawing: the fonts it
// loads and the colour transforms of the document's ICC colour spaces are built once and serve
// every later page (a rasteriser per page built them again for each, which cost more than
// drawing a text page). Poppler's Qt binding has no way to keep one. The rasteriser keeps them
// for each rendering intent the document draws with (JXSplashOutput).
//
// Two ways of drawing one page, both under the painter's current transform:
// - the engine's (KVPDFImager::drawPage): the crop box as the page displays, its own Rotate
//   applied and then `rotatedBy` more degrees clockwise (a multiple of 90), its top-left corner
//   at the origin, y downwards, one unit per point;
// - page space (drawPage with applyTranslation): the page unrotated, in its own coordinates
//   (y upwards, the crop box where the page puts it), then turned counterclockwise by
//   `rotatedBy` about the crop box's centre into the frame of the turned box, whose corner
//   stays where the box's corner was; with applyTranslation the crop box's corner is moved to
//   the origin first. A page of Rotate r shows as it displays when drawn with (360 - r) mod 360.
// "Crop box" is the page's effective crop box: the crop box intersected with the media box.
// Pixels are made at the painter's device resolution: where the transform from the page to the
// device is a scale along the axes (after any turn by quarters), the page is rasterised at that
// scale and put down without resampling, on whole device pixels; any other transform draws a
// raster at the transform's mean scale, smoothly resampled.
// A painter over a PDF paint engine (QPdfWriter, a PDF printer) is refused with a log line and
// nothing is drawn: PDF output composes pages at object level, never through a raster.
//
// Poppler reads a form's whole field tree inside the first drawing of any page of the document
// (before the page's content, where no abort question reaches), and the reading of some files'
// trees never ends. Opening an imager parses the bytes and leaves the tree unread; the pool reads
// it in the openings it makes for takes that can be let go of (below), so that their drawings
// are bounded by the abort question.
// Threads: an imager is used by one thread at a time, between taking it and returning it (its
// parsed document and rasteriser are its own, shared with no other imager); the pool locks
// itself and is shared by every thread. Poppler's process-wide parameters and colour profiles
// are made once, before the first imager (JXPopplerBytes::prepareForThreads). Parsing happens
// outside the pool's lock; an opening made aside holds the pool and a copy of the bytes for as
// long as it runs.
// Bad input: bytes poppler cannot load, or that need a password, give no imager (nullptr); a
// page index outside the document draws nothing and has empty bounds.
#include "KVPDFImager.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QTransform>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class JXPDFImagerPool;
class PDFDoc;
class SplashOutputDev;

class JXPDFImager : public KVPDFImager, public std::enable_shared_from_this<JXPDFImager> {
public:
    // A private imager over `data`, in no pool (returnToPool does nothing), or nullptr when the
    // bytes do not load. The form's field tree is not read.
    static std::shared_ptr<JXPDFImager> imagerWithData(const QByteArray &data);
    // Called once at the start of a program that draws pages, before its threads start: each
    // page's bitmap then reuses the memory of the one before instead of faulting fresh memory
    // in. Changes malloc's settings for the whole process; nothing under the sanitizers.
    static void keepPageSizedBuffersInHeap();
    // Whether the form's field tree has been read (or there is no form): a drawing of this
    // imager then reads nothing before the content, where its abort question is asked.
    bool formRead() const { return m_formRead; }
    ~JXPDFImager() override;

    const QByteArray &data() const { return m_data; }
    int pageCount() const;
    // The page's crop box in its own coordinates; empty for an index outside the document.
    QRectF boundsOfPage(int pageIndex) const;
    // The union of every page's crop box; empty for a document without pages.
    QRectF bounds() const;

    void drawPage(int pageIndex, double rotatedBy, QPainter &painter) override;
    // Through setShouldAbort: the question is cleared again afterwards, and a stopped drawing
    // leaves the painter untouched.
    bool drawPageUnlessAborted(int pageIndex, double rotatedBy, QPainter &painter,
                               const std::function<bool()> &shouldAbort) override;
    void drawPage(int pageIndex, int rotatedBy, bool applyTranslation, QPainter &painter);
    // The page-space drawing, asking as drawPageUnlessAborted does.
    bool drawPageUnlessAborted(int pageIndex, int rotatedBy, bool applyTranslation, QPainter &painter,
                               const std::function<bool()> &shouldAbort);
    // What drawPage(pageIndex, rotatedBy, applyTranslation, painter) draws into an empty image
    // of `pixels` whose painter's transform is `transform`, when poppler's picture fills that
    // image exactly (upright, pixel for pixel): the caller takes the picture itself rather than
    // clearing an image and copying it in. A null image otherwise, or when the drawing stopped
    // on the abort question (drawingWasAborted tells which).
    QImage wholePicture(int pageIndex, int rotatedBy, bool applyTranslation, const QTransform &transform, const QSize &pixels);
    // Back into the pool it came from, stamped with the pool's clock, keeping the parsed
    // document. The caller drops its pointer.
    void returnToPool() override;

    // Page space to the painter's coordinates for the page-space drawing: the translation of
    // the crop box's corner to the origin (when asked) first, then the turn by `rotatedBy`
    // degrees counterclockwise about the box's centre into the turned frame.
    static QTransform pageSpaceTransform(const QRectF &cropBox, int rotatedBy, bool applyTranslation);

    // The device's pixels where the painter puts them, in device coordinates: a widget painted
    // into its window's backing store is offset by its place in the window. A widget's size is
    // in points, which the device transform carries to pixels; an image's or a pixmap's is in
    // pixels already. Everything when the painter has no device.
    static QRect devicePixels(const QPainter &painter);

    // Asked, from inside poppler, while the page's content is being drawn: a drawing past which
    // it answers true stops, leaves its picture undrawn and sets drawingWasAborted(). Empty (the
    // default) asks nothing. Called on the drawing thread.
    // Also forgets whether an earlier drawing stopped, so a drawing that fails before it starts
    // never reports another's stop.
    void setShouldAbort(std::function<bool()> shouldAbort)
    {
        m_shouldAbort = std::move(shouldAbort);
        m_aborted = false;
    }
    // Whether the last drawPage stopped on the abort question.
    bool drawingWasAborted() const { return m_aborted; }

private:
    friend class JXPDFImagerPool;
    bool drawAsking(const std::function<bool()> &shouldAbort, const std::function<void()> &draw);
    struct PageGeometry {
        QRectF cropBox; // in page space, unrotated
        int rotate = 0; // the page's own Rotate, 0, 90, 180 or 270
    };

    // Where poppler's picture falls on the device, at a turn that leaves it upright there, and
    // the turn and resolution poppler is asked for; none for a shear, a turn other than by
    // quarters, a mirror or a size past int.
    struct UprightRaster {
        QRect whole;
        double sx = 1;
        double sy = 1;
        int rotation = 0; // in quarters clockwise
    };
    static std::optional<UprightRaster> uprightRaster(const PageGeometry &geometry, const QTransform &upright,
                                                      const QTransform &device);
    JXPDFImager(QByteArray data, std::unique_ptr<PDFDoc> document);
    bool pageGeometry(int pageIndex, PageGeometry &geometry) const;
    // Draws the page whose unrotated upright picture (y down, crop box corner at the origin,
    // one unit per point) maps to the painter's coordinates through `upright`.
    void drawUpright(int pageIndex, const PageGeometry &geometry, const QTransform &upright, QPainter &painter);
    // Reads the form's field tree now; may never return on some files.
    void readFormTree();

    // The page (by index) at xres × yres dots per inch, turned clockwise by `rotation` quarters
    // beyond its own Rotate, the slice x, y, w, h of it (all -1: the whole), premultiplied ARGB
    // on transparent paper, without annotations; asks the abort question when one is set. A
    // null image when the drawing stopped.
    QImage render(int pageIndex, double xres, double yres, int x, int y, int w, int h, int rotation);

    // Read where they are by the parsed document, never copied or written to: the imager's
    // share keeps the buffer alive and unchanged.
    QByteArray m_data;
    std::unique_ptr<PDFDoc> m_document;
    // Made at the first drawing and kept: goes before the document it was started on.
    std::unique_ptr<SplashOutputDev> m_output;
    std::function<bool()> m_shouldAbort;
    bool m_aborted = false;
    std::weak_ptr<JXPDFImagerPool> m_pool;
    bool m_formRead = false;
    // The hash of m_data, made when a lookup first needs it.
    mutable bool m_hashed = false;
    mutable size_t m_hash = 0;
};

// The pool: an imager taken is out of the pool until it is returned, so two takers of the same
// bytes get two imagers. Given back, each stays idle, up to idlePerBytes() of equal data (as
// many as there are processors to draw on at once): threads that draw pages of one large file
// side by side would otherwise parse the whole file again for nearly every page. A take gets
// the one of equal bytes returned last. Every take counts; a take
// whose count has bit 6 set (the 64th to 127th, the 192nd to 255th ...) also drops imagers idle
// for 60 seconds or more on the pool's clock.
// A take given a stop question only gets an imager whose form's field tree is read. Of bytes
// whose opening is under way it waits for it: once one that read the tree ends, the takes that
// waited open their own side by side (the bytes and their form are known to read); after one
// that only parsed them, one of them reads the tree and the others wait for that one. It opens
// on a thread of its own, begun for
// the opening and let go of afterwards, which parses the bytes and reads the field tree while
// the take waits for it as for any other opening; the imager goes to the take, or into the pool
// when the take has stopped waiting or was served meanwhile by an imager of equal bytes given
// back while it waited (which it takes at once). A take with no question cannot be let off a wait, so it
// opens its own beside any other at once, on the calling thread, without reading the tree: its
// first drawing reads it, unbounded, as it would without a pool. Once an opening has run past
// the opening budget (openingBudget(), the page drawing's), every take of those bytes is refused
// at once, without another parse, for as long as it runs. A file whose reading never ends thus
// holds one thread in all (the opening's own), not one more at each drawing, and never the
// taker's; should its opening end after all, the bytes are taken as any others again.
// Once the drawing goes quiet (nothing given back for quietBeforeTrim(), 5 s unless set), the
// idle imagers beyond one of each bytes go, and the memory the drawing threads freed (theirs
// and the rest) goes back to the system: each imager holds its own parse of the whole file (tens of bytes for every
// object in it), which a window left open would otherwise keep for every thread that once drew
// a page of it. The one kept is the newest whose form's tree is read, else the newest. This runs
// on a thread of the pool's own, started at the first such return and ended with the pool.
// When idlePerBytes() of equal bytes are idle already, one given back replaces the one returned
// longest ago, preferring to drop one whose tree is unread: one whose tree is unread never
// replaces one whose tree is read.
// Looking up compares buffers first: bytes that share the buffer of an idle imager's data (the
// same data pointer and size, as copies of one QByteArray do) find it without reading the
// bytes. Only bytes in another buffer of the same size as an idle imager's are hashed (their
// hash once per take, an idle imager's once in its life) and compared in full on equal hashes.
class JXPDFImagerPool : public KVPDFImager::Pool, public std::enable_shared_from_this<JXPDFImagerPool> {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Makes a new imager of the bytes (nullptr when they do not load); called outside the lock.
    using Opener = std::function<std::shared_ptr<JXPDFImager>(const QByteArray &data)>;
    static constexpr std::chrono::seconds kIdleLifetime{60};
    static constexpr std::chrono::seconds kDefaultOpeningBudget{20};

    // `clock` defaults to the steady clock and `opener` to JXPDFImager::imagerWithData; tests
    // inject their own.
    static std::shared_ptr<JXPDFImagerPool> create(Clock clock = {}, Opener opener = {});
    // The process-wide pool the program installs into the engine's services.
    static std::shared_ptr<JXPDFImagerPool> shared();

    std::shared_ptr<KVPDFImager> pooledPDFImagerForData(const QByteArray &data) override;
    // pooledImagerForData with the question.
    std::shared_ptr<KVPDFImager> pooledPDFImagerForDataAsking(const QByteArray &data, const std::function<bool()> &shouldAbort,
                                                              bool &refused) override;
    // An idle imager of equal bytes, else a new one. Nullptr when the bytes do not load, when
    // their opening never ended (*refused set), when `shouldAbort` answered true while this
    // take waited for an opening of the same bytes, its own among them (*refused set), or when
    // its own opening failed by a throw (*refused set). A refused page is a
    // page not drawn; bytes that do not load draw as an empty page. `shouldAbort` is asked on
    // the calling thread, a few times a second while waiting, under the pool's lock: it must not
    // call the pool.
    std::shared_ptr<JXPDFImager> pooledImagerForData(const QByteArray &data, const std::function<bool()> &shouldAbort = {},
                                                     bool *refused = nullptr);
    // A take from the engine's installed pool through its asking take
    // (KVPDFImager::pooledPDFImagerForDataAsking).
    static std::shared_ptr<KVPDFImager> installedPooledImagerForData(const QByteArray &data,
                                                                     const std::function<bool()> &shouldAbort);
    // Whether a take on this thread was refused because its bytes' reading ran past the opening
    // budget since the last call (which clears it): a drawing that got no imager so was stopped
    // by time, as one that ran past its own budget, not one that cannot be drawn.
    static bool tookRefusalPastBudget();

    // How long an opening may run before its bytes are refused; zero or less is ignored.
    void setOpeningBudget(std::chrono::steady_clock::duration budget);
    std::chrono::steady_clock::duration openingBudget() const;

    // How many idle imagers of equal bytes the pool keeps: QThread::idealThreadCount().
    static size_t idlePerBytes();
    size_t idleCount() const;
    // How long the drawing stays quiet before the surplus idle imagers go (see above); zero or
    // less is ignored.
    void setQuietBeforeTrim(std::chrono::steady_clock::duration quiet);
    std::chrono::steady_clock::duration quietBeforeTrim() const;
    static constexpr std::chrono::seconds kDefaultQuietBeforeTrim{5};
    ~JXPDFImagerPool() override;
    // How many full reads of bytes (hashes and compares) lookups have made; for tests and
    // benchmarks that check a hit reads nothing.
    size_t byteReads() const;

private:
    struct Idle {
        std::shared_ptr<JXPDFImager> imager;
        std::chrono::steady_clock::time_point returnedAt;
    };

    struct Opening {
        QByteArray data; // shares the taker's buffer
        std::chrono::steady_clock::time_point startedAt;
        uint64_t serial = 0;
        bool hashed = false;
        size_t hash = 0;
        bool told = false; // its refusal logged
        bool ownerWaiting = false; // opened aside for a take still waiting for it
        bool readsForm = false;    // opened aside: its end tells that the form reads too
    };
    // An opening made aside, ended while its take still waited.
    struct Ended {
        std::shared_ptr<JXPDFImager> imager;
        bool failed = false; // the opener threw
    };

    JXPDFImagerPool(Clock clock, Opener opener);
    void giveBack(const std::shared_ptr<JXPDFImager> &imager);
    // giveBack under m_lock.
    void keepIdle(const std::shared_ptr<JXPDFImager> &imager);
    // The index of the idle entry holding bytes equal to `data` (whose form is read, when asked
    // for), or -1. Called under m_lock; `hash`/`haveHash` hold data's hash once made, as for
    // findOpening.
    ptrdiff_t findIdle(const QByteArray &data, size_t &hash, bool &haveHash, bool formRead);
    // Under m_lock: registers an opening of `data` and begins it on a thread of its own; its
    // serial, or 0 (logged) when no thread could be made.
    uint64_t openAside(const QByteArray &data, size_t hash, bool haveHash);
    // That thread: opens, reads the form's tree, and hands the imager over.
    void openAsideRun(const QByteArray &data, uint64_t serial);
    // The index of the opening under way of bytes equal to `data`, or -1. Called under m_lock;
    // `hash`/`haveHash` hold data's hash once made.
    ptrdiff_t findOpening(const QByteArray &data, size_t &hash, bool &haveHash);
    friend class JXPDFImager;

    Clock m_clock;
    Opener m_opener;
    mutable std::mutex m_lock;
    std::condition_variable m_openingEnded;
    std::vector<Opening> m_openings;
    std::map<uint64_t, Ended> m_ended;
    uint64_t m_openingSerial = 0;
    std::chrono::steady_clock::duration m_openingBudget = kDefaultOpeningBudget;
    std::vector<Idle> m_idle;
    uint32_t m_takes = 0;
    size_t m_byteReads = 0;
    // Under m_lock: asks the trimmer to look again once the drawing has been quiet.
    void wakeTrimmer();
    // The trimmer's thread: waits for quiet, then lets the surplus idle imagers go.
    void trimWhenQuiet();
    std::thread m_trimmer;
    std::condition_variable m_trimWake;
    bool m_trimDue = false;
    bool m_stopTrimmer = false;
    std::chrono::steady_clock::time_point m_lastGiveBack;
    std::chrono::steady_clock::duration m_quietBeforeTrim = kDefaultQuietBeforeTrim;
};
