#pragma once
// The process-wide copy buffer: what the last copy of objects or pages left behind, shared by
// every document view and page view of this running program. Objects and pages never travel
// through the clipboard itself; the clipboard carries only a marker ("JXFolivoImprints" or
// "JXFolivoPages", see JXFolivoPasteboardTypes.h) and the standard formats other programs read.
//
// A marker names this process's instance (a random identifier made at first use) and the
// serial of the copy that wrote it. Every launch of the program is an instance of its own, and
// each has its own buffer: a marker another instance wrote, or one an older copy of this
// instance left on a drag or in a clipboard manager, does not stand for what this buffer holds
// and is not current (isCurrentMarker). A paste then reads the standard formats instead.
//
// Contents: either copies of imprints, in the page's stacking order, with the document they
// were copied from; or the pages of a copy document. The buffer holds the imprints, the pages
// and their document (shared), so what was copied outlives the window and the document it came
// from: one copy can be pasted any number of times, into any document, until the next copy.
//
// Rendering for other programs (dataForType): PDF through the engine (the objects written
// onto a page of their union's size, so text stays text), TIFF as pixels of that PDF at one
// pixel per point, RTF and plain text of a single text box. Pages give PDF only.
//
// Ownership: a singleton that is never destroyed, so a clipboard handed to a clipboard manager
// while the program quits can still be rendered. Threads: the main thread only.
// Bad input: a marker that is not exactly this buffer's current one (another instance's, an
// older serial, garbage, empty) is not current; a type the contents cannot render answers empty.
#include <QByteArray>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class JXFolivoDocument;
class JXFolivoImprint;
class JXFolivoPage;

class JXFolivoCopyBuffer {
public:
    enum class Kind { Empty, Imprints, Pages };

    static JXFolivoCopyBuffer &shared();

    // This process's instance identifier, the same for the life of the process.
    static QByteArray instanceID();

    // Each starts a new copy (a new serial); the previous contents are let go.
    // Empties the buffer: a copy of text or of a rectangle leaves no objects behind.
    void clear();
    // `imprints` are the copies themselves (not on any page); `source` is the document they
    // were copied from.
    void setImprints(std::shared_ptr<JXFolivoDocument> source, std::vector<std::shared_ptr<JXFolivoImprint>> imprints);
    // `copyDocument` holds `pages` (a copy document made for this copy).
    void setPages(std::shared_ptr<JXFolivoDocument> copyDocument, std::vector<std::shared_ptr<JXFolivoPage>> pages);

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    const std::vector<std::shared_ptr<JXFolivoImprint>> &imprints() const { return m_imprints; }
    const std::vector<std::shared_ptr<JXFolivoPage>> &pages() const { return m_pages; }
    JXFolivoDocument *copyDocument() const { return m_document.get(); }
    uint64_t serial() const { return m_serial; }

    // The marker's bytes for the current copy: "folivo-copy <instance> <serial>".
    QByteArray markerData() const;
    // Whether `bytes` is the marker of the current copy of this instance and the buffer holds
    // something.
    bool isCurrentMarker(const QByteArray &bytes) const;

    // Fresh copies of the buffered imprints, in order, on no page: what a paste inserts.
    std::vector<std::shared_ptr<JXFolivoImprint>> freshImprintCopies() const;

    // The union of the buffered imprints' drawn bounds; empty without imprints.
    QRectF imprintsBounds() const;

    // The data of `type` (a MIME name of JXFolivoPasteboardTypes) rendered from the contents:
    // - one text box alone: RTF of its whole text, or its text as UTF-8 for the plain type;
    // - imprints: PDF of their union rectangle, TIFF of that PDF;
    // - pages: PDF of every page;
    // empty for anything else, for an empty buffer, and when rendering fails (logged).
    QByteArray dataForType(const QString &type) const;

    // The largest picture TIFF is made at, in pixels: a union of objects larger than this
    // (at one pixel per point) is not rendered as pixels. A clipboard manager asks for every
    // format when the program quits, so each rendering has to stay bounded.
    static constexpr double kMaxTIFFPixels = 64.0 * 1024 * 1024;
    // Pixels of the first page of `pdf` at one pixel per point as LZW TIFF (RGBA, transparent
    // where nothing is drawn); empty (logged) when the data does not load, exceeds
    // kMaxTIFFPixels, or its drawing fails, is cancelled or passes its budget. Drawn on a drawing
    // thread while the main thread waits (JXForegroundDrawing): events may be handled meanwhile.
    static QByteArray tiffFromPDFData(const QByteArray &pdf);

private:
    JXFolivoCopyBuffer() = default;
    void startCopy();

    Kind m_kind = Kind::Empty;
    std::shared_ptr<JXFolivoDocument> m_document;
    std::vector<std::shared_ptr<JXFolivoImprint>> m_imprints;
    std::vector<std::shared_ptr<JXFolivoPage>> m_pages;
    uint64_t m_serial = 0;
};
