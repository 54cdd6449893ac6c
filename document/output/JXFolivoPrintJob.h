#pragma once
// Pages composed as objects onto new pages: a region of one page (copy as PDF) and print jobs,
// a document's pages each on a sheet of the paper. Nothing is painted through a raster: the
// page's content goes in as a form object (text stays text), each imprint with a one-page PDF
// of its own as a form at its box, and the imprints drawn live (annotations, notes) through a
// QPdfWriter page placed at the same spot, in the page's stacking order. A stored appearance
// or icon a live imprint draws goes in as a form of its own PDF between the drawn layers
// (JXFolivoImprint::AppearanceSink), not as pixels. Only imprints that print
// (JXFolivoImprint::shouldPrint, which reads the document's print options) go in.
//
// A job is written as one file by the engine's sheet composer: each page's form and every
// object the pages share (fonts, pictures) once, however many sheets draw them.
//
// Ownership: pages, imprints and the document are only read. Threads: the main thread (the
// live imprints draw as on the screen). Bad input answers empty (or false) with a log line and
// the reason in `*error` when given: a page without an engine page, an empty or non-finite
// rectangle or paper, a range outside the document, a page the composer refuses, a file that
// cannot be written (an earlier file at the path is then left as it was).
#include "JXFolivoPrintSheet.h"

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <functional>
#include <optional>
#include <vector>

class JXFolivoDocument;
class JXFolivoImprint;
class JXFolivoPage;
struct KVPDFComposedSheet;

namespace JXFolivoPrintJob {

// What of a page goes onto its new page.
struct PageParts {
    bool base = true;     // the page's own content
    bool imprints = true; // its printing imprints
};

// Fills `sheet` to draw `page` as shown (its coordinates: origin at the lower-left corner as
// shown, y up) mapped by `placement` onto a new page of `mediaBox`, clipped to `clip` when
// given. The sheet points at the engine pages of the page and of its imprints: use it while
// they live. False (logged) when the page has no engine page or a live imprint's drawing does
// not come out as a PDF.
bool fillSheet(JXFolivoPage &page, const QTransform &placement, const QRectF &mediaBox, const std::optional<QRectF> &clip,
               PageParts parts, KVPDFComposedSheet *sheet);

// Fills `sheet` with `imprints` alone, over nothing, in the order given, each as it draws itself
// (not only the ones that print), mapped from their page coordinates by `placement` onto a new
// page of `mediaBox`, clipped to `clip` when given. The sheet points at the imprints' own
// one-page PDFs: use it while they live. False (logged) for an empty box, a placement that
// cannot be undone or a live drawing that does not come out as a PDF.
bool fillSheetWithImprints(const std::vector<JXFolivoImprint *> &imprints, const QTransform &placement, const QRectF &mediaBox,
                           const std::optional<QRectF> &clip, KVPDFComposedSheet *sheet);

// A one-page PDF of `rect` (page coordinates) of the page with its printing imprints, the
// rectangle's origin moved to (0, 0): a page of the rectangle's size.
QByteArray regionData(JXFolivoPage &page, const QRectF &rect, QString *error = nullptr);

// Told after each page of a job is composed, with the pages done and the pages in all; answering
// false cancels the job (nothing is made, the error says it was cancelled).
using Progress = std::function<bool(size_t done, size_t total)>;

// The print job of pages [first, first + count) of `document` on sheets of `paper` (points,
// portrait or landscape as given), placed by JXFolivoPrintSheet with `settings`' options,
// which the document answers (printComments() ...) while the job is composed. Without
// imprints only, the pages' content goes in; with it, only their imprints. First every imprint
// of those pages whose record has no one-page PDF yet is prepared for drawing
// (prepareForDrawing with no host), page by page, so it prints as a save would write it. With
// notes, each page's notes are numbered afresh, and the page is framed and has its notes table
// (JXFolivoPage::drawNotes) below it, over its content and under its imprints.
QByteArray jobData(JXFolivoDocument &document, size_t first, size_t count, QSizeF paper, const JXFolivoPrintSettings &settings,
                   QString *error = nullptr, const Progress &progress = {});
// The same written to `path` through a temporary file in its folder, renamed over it once whole.
bool writeJob(JXFolivoDocument &document, size_t first, size_t count, QSizeF paper, const JXFolivoPrintSettings &settings,
              const QString &path, QString *error = nullptr, const Progress &progress = {});

} // namespace JXFolivoPrintJob
