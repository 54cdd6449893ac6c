/*
 * Composes document pages with their printable imprints into PDF data for a region, a print job or
 * a file. fillSheet describes one page as a sheet: the engine page as source, then the imprints as
 * placed layers in stacking order. regionData composes one such sheet, jobData one per page on
 * paper of a given size, and writeJob saves what jobData returns. The sheets hold raw pointers to
 * engine pages, so the document's pages and imprints must stay in place until the composer has
 * run.
 */
#include "JXFolivoPrintJob.h"

#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "KVPDFPageComposition.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <cmath>
#include <vector>

namespace {

// NaN and infinite values fail here as well as empty and negative sizes, so callers may divide by
// the width and height.
bool usableRect(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height())
           && rect.width() > 0 && rect.height() > 0;
}

// Always answers false, so a caller can log, store the reason and leave in one statement. `error`
// may be null.
bool failed(const QString &reason, QString *error)
{
    kvLog(reason);
    if (error)
        *error = reason;
    return false;
}

// The engine page of an imprint's own one-page PDF, when it has one to place as a form.
KVPDFPage *formPageOf(const JXFolivoImprint &imprint)
{
    const std::shared_ptr<KVPDFImprint> &record = imprint.pdfImprint();
    if (!record || record->imprintType() != KVPDFImprint::ImprintContent)
        return nullptr;
    const std::shared_ptr<KVPDFDocument> &document = record->document();
    if (!document || document->pageCount() == 0)
        return nullptr;
    // A borrowed pointer: the caller must not keep it beyond the imprint's record.
    KVPDFPage *page = document->pageAtIndex(0).get();
    return page && page->pageDictionary() ? page : nullptr;
}

// A PDF page covering `area` (imprint space, y up) with `imprints` drawn live as they draw on
// a PDF device, one after the other; empty when the writer made nothing.
QByteArray liveLayer(const std::vector<JXFolivoImprint *> &imprints, const QRectF &area)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter and then the writer before the buffer is read, since
        // the PDF is complete only once painting has ended.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point, so the imprints need no scaling.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(area.size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        if (!painter.isActive())
            return {};
        // The writer's page runs downwards from its top-left corner; imprints draw upwards.
        painter.translate(0, area.height());
        painter.scale(1, -1);
        // Painter calls apply last first. For an area at (10, 20) sized 200 by 100, the point (10,
        // 20) goes to (0, 0) and ends at (0, 100), the page's bottom-left corner; (10, 120) ends
        // at the top-left.
        painter.translate(-area.x(), -area.y());
        for (JXFolivoImprint *imprint : imprints)
            imprint->drawIn(painter);
    }
    return buffer.data();
}

} // namespace

namespace JXFolivoPrintJob {

// Returns false when the page has no engine page, `sheet` is null or a live layer comes out empty.
// The reason is only logged here, so callers report their own. An imprint with a one-page PDF is
// placed as that page; the others are drawn live.
bool fillSheet(JXFolivoPage &page, const QTransform &placement, const QRectF &mediaBox, const std::optional<QRectF> &clip,
               PageParts parts, KVPDFComposedSheet *sheet)
{
    KVPDFPage *engine = page.pdfPage().get();
    if (!engine || !sheet)
        return failed(QStringLiteral("A page without an engine page cannot be composed"), nullptr);
    sheet->source = parts.base ? engine : nullptr;
    sheet->composition = KVPDFPageComposition();
    sheet->composition.mediaBox = mediaBox;
    sheet->composition.transform = KVPDFPageComposer::uprightTransform(*engine) * placement;
    sheet->composition.clip = clip;
    if (!parts.imprints)
        return true;

    // Imprints live in the unturned page's space; the page shows them turned.
    const QTransform shown = page.pageTransform().value_or(QTransform()) * placement;
    const QRectF shownPage(QPointF(0, 0), page.bounds().size());
    // The shown page mapped back into the imprints' space. A page turned a quarter and shown 792
    // by 612 gives an area 612 wide and 792 high.
    const QRectF liveArea = page.pageTransform().value_or(QTransform()).inverted().mapRect(shownPage);
    std::vector<JXFolivoImprint *> live;
    // Turns the collected run of live imprints into one layer. It must run before each form layer
    // and once at the end, or the stacking order changes: live A, live B, form C, live D become
    // the layers A with B, C, and D.
    auto flushLive = [&]() -> bool {
        if (live.empty())
            return true;
        const QByteArray data = liveLayer(live, liveArea);
        live.clear();
        if (data.isEmpty())
            return failed(QStringLiteral("The drawn objects of a page did not come out as a PDF"), nullptr);
        KVPDFPlacedLayer layer;
        layer.data = data;
        // The layer's own page starts at the origin, so it first moves back to the area's corner
        // and is then shown like the rest of the page.
        layer.transform = QTransform::fromTranslate(liveArea.x(), liveArea.y()) * shown;
        layer.clip = clip;
        sheet->composition.placed.push_back(std::move(layer));
        return true;
    };
    for (const auto &imprint : page.imprints()) {
        if (!imprint || !imprint->shouldPrint())
            continue;
        KVPDFPage *form = formPageOf(*imprint);
        if (!form) {
            live.push_back(imprint.get());
            continue;
        }
        if (!flushLive())
            return false;
        // As the imprint draws itself: its page as shown stretched over its box.
        const QRectF box = imprint->bounds();
        const QTransform upright = KVPDFPageComposer::uprightTransform(*form);
        const QRectF formShown = upright.mapRect(KVPDFPageComposer::visibleBox(*form));
        // An empty box or form would make the scale below zero or infinite; such an imprint is
        // left out and the sheet still succeeds.
        if (!usableRect(box) || !usableRect(formShown))
            continue;
        KVPDFPlacedLayer layer;
        layer.page = form;
        // A form shown 200 by 100 in a 100 by 100 box at (30, 40) is scaled by 0.5 and 1, then
        // moved by (30, 40). Only the form's shown size enters, so the upright transform has to
        // put its corner at the origin.
        layer.transform = upright * QTransform::fromScale(box.width() / formShown.width(), box.height() / formShown.height())
                          * QTransform::fromTranslate(box.x(), box.y()) * shown;
        layer.clip = clip;
        sheet->composition.placed.push_back(std::move(layer));
    }
    return flushLive();
}

QByteArray regionData(JXFolivoPage &page, const QRectF &rect, QString *error)
{
    if (!usableRect(rect)) {
        failed(QStringLiteral("No page data for an empty rectangle"), error);
        return {};
    }
    const QRectF mediaBox(QPointF(0, 0), rect.size());
    KVPDFComposedSheet sheet;
    // The media box is also the clip, so page content and imprints reaching beyond the rectangle
    // are cut at its edge.
    if (!fillSheet(page, QTransform::fromTranslate(-rect.x(), -rect.y()), mediaBox, mediaBox, {}, &sheet)) {
        failed(QStringLiteral("The page could not be composed"), error);
        return {};
    }
    QString reason;
    QByteArray data = KVPDFPageComposer::compose(sheet.source, sheet.composition, &reason);
    if (data.isEmpty())
        failed(QStringLiteral("The page did not compose: %1").arg(reason), error);
    return data;
}

QByteArray jobData(JXFolivoDocument &document, size_t first, size_t count, QSizeF paper, const JXFolivoPrintSettings &settings,
                   QString *error, const Progress &progress)
{
    if (!usableRect(QRectF(QPointF(), paper))) {
        failed(QStringLiteral("No print job on paper of no size"), error);
        return {};
    }
    // The count is compared with what remains after `first`, because first + count could wrap
    // around. With 10 pages and first 8, a count of 3 exceeds the remaining 2 and is refused;
    // `first` was checked before, so the subtraction cannot go below zero.
    if (count == 0 || first >= document.pageCount() || count > document.pageCount() - first) {
        failed(
            QStringLiteral("No print job for pages %1 to %2 of %3").arg(first + 1).arg(first + count).arg(document.pageCount()),
            error);
        return {};
    }
    // The page drawing asks the document for the options while the job is composed.
    const std::optional<JXFolivoPrintSettings> before = document.printSettings();
    // From here to the restoring call below there is no early return: a failure or a cancel only
    // fills `reason`, so the document gets its former settings back.
    document.setPrintSettings(settings);
    const JXFolivoPrintOptions options = settings.options();
    const QRectF sheetBox(QPointF(0, 0), paper);
    std::vector<KVPDFComposedSheet> sheets(count);
    QString reason;
    for (size_t i = 0; i < count && reason.isEmpty(); ++i) {
        JXFolivoPage &page = *document.pages()[first + i];
        const QTransform placement = JXFolivoPrintSheet::pageTransform(page.bounds().size(), paper, options);
        const PageParts parts{!options.imprintsOnly, true};
        // Progress is told after each filled sheet, counting from 1, and stops the job by
        // answering false. It runs while earlier sheets point into the document, so it must not
        // remove pages.
        if (!fillSheet(page, placement, sheetBox, std::nullopt, parts, &sheets[i]))
            reason = QStringLiteral("page %1 could not be composed").arg(first + i + 1);
        else if (progress && !progress(i + 1, count))
            reason = QStringLiteral("it was cancelled");
    }
    QByteArray data;
    if (reason.isEmpty())
        data = KVPDFPageComposer::composeSheets(sheets, &reason);
    document.setPrintSettings(before);
    if (data.isEmpty())
        failed(QStringLiteral("The print job was not composed: %1").arg(reason), error);
    return data;
}

// Composes the whole job in memory before touching the file, so a job that fails or is cancelled
// writes nothing.
bool writeJob(JXFolivoDocument &document, size_t first, size_t count, QSizeF paper, const JXFolivoPrintSettings &settings,
              const QString &path, QString *error, const Progress &progress)
{
    const QByteArray data = jobData(document, first, count, paper, settings, error, progress);
    if (data.isEmpty())
        return false;
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit; after a short write or a failed commit an
    // existing file at the path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return failed(QStringLiteral("The print job could not be written to %1: %2").arg(path, file.errorString()), error);
    return true;
}

} // namespace JXFolivoPrintJob
