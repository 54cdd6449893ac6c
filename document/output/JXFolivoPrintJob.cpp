#include "JXFolivoPrintJob.h"

#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoRefusal.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "KVPDFPageComposition.h"
#include "JXDrawingChecks.h"

#include <QBuffer>
#include <QPainter>
#include <QPen>
#include <QPdfWriter>
#include <QSaveFile>

#include <cmath>
#include <vector>

namespace {

using jxfolivo::usableRect;

// The engine page of an imprint's own one-page PDF, when it has one to place as a form.
KVPDFPage *formPageOf(const JXFolivoImprint &imprint)
{
    const std::shared_ptr<KVPDFImprint> &record = imprint.pdfImprint();
    if (!record || record->imprintType() != KVPDFImprint::ImprintContent)
        return nullptr;
    const std::shared_ptr<KVPDFDocument> &document = record->document();
    if (!document || document->pageCount() == 0)
        return nullptr;
    KVPDFPage *page = document->pageAtIndex(0).get();
    return page && page->pageDictionary() ? page : nullptr;
}

// How a live imprint goes onto the layer: as a printed page shows it (only what prints), or
// as it draws itself (a set of objects rendered on their own).
enum class LiveDrawing { AsPrinted, AsDrawn };

// Where the one-page PDF of an appearance lands when stretched over `box` (the coordinates
// it was handed in, y up): its page as shown over the box, as drawOnePagePDF rasters it.
std::optional<QTransform> appearancePlacement(const QByteArray &data, const QRectF &box)
{
    const std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(data, nullptr);
    if (!document || document->pageCount() == 0 || !usableRect(box))
        return std::nullopt;
    KVPDFPage *page = document->pageAtIndex(0).get();
    if (!page || !page->pageDictionary())
        return std::nullopt;
    const QTransform upright = KVPDFPageComposer::uprightTransform(*page);
    const QRectF shown = upright.mapRect(KVPDFPageComposer::visibleBox(*page));
    if (!usableRect(shown))
        return std::nullopt;
    return upright * QTransform::fromScale(box.width() / shown.width(), box.height() / shown.height())
           * QTransform::fromTranslate(box.x(), box.y());
}

// Layers covering `area` (imprint space, y up) with `imprints` drawn live as they draw on a PDF
// device, one after the other, mapped onto the new page by `shown`. Stored appearances and
// icons the imprints hand over on the way are not rastered: each ends the drawn layer so far
// and goes in as a form of its own PDF, the drawing going on in a new layer over it. False
// when the writer made nothing.
bool liveLayers(const std::vector<JXFolivoImprint *> &imprints, const QRectF &area, LiveDrawing drawing, const QTransform &shown,
                const std::optional<QRectF> &clip, std::vector<KVPDFPlacedLayer> *placed)
{
    struct Handed {
        QByteArray data;
        QTransform transform; // its page's default user space -> the layer's
        double alpha = 1.0;
        QByteArray blendMode;
    };
    std::vector<Handed> handed;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(area.size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        if (!painter.isActive())
            return false;
        // The writer's page runs downwards from its top-left corner; imprints draw upwards.
        painter.translate(0, area.height());
        painter.scale(1, -1);
        painter.translate(-area.x(), -area.y());
        // The writer's units are points from the page's top-left corner, y down.
        const QTransform deviceToLayer(1, 0, 0, -1, 0, area.height());
        JXFolivoImprint::AppearanceSink sink;
        sink.device = &writer;
        sink.take = [&](const QByteArray &data, const QRectF &box, QPainter &on, double alpha, const QByteArray &blendMode) {
            const std::optional<QTransform> placement = appearancePlacement(data, box);
            if (!placement || !writer.newPage())
                return false;
            handed.push_back({data, *placement * on.deviceTransform() * deviceToLayer, on.opacity() * alpha, blendMode});
            return true;
        };
        struct Unset {
            ~Unset() { JXFolivoImprint::setAppearanceSink(nullptr); }
        } unset;
        JXFolivoImprint::setAppearanceSink(&sink);
        for (JXFolivoImprint *imprint : imprints) {
            if (drawing == LiveDrawing::AsPrinted)
                imprint->drawIn(painter);
            else
                imprint->draw(painter);
        }
    }
    const QByteArray data = buffer.data();
    if (data.isEmpty())
        return false;
    const QTransform layerToPage = QTransform::fromTranslate(area.x(), area.y()) * shown;
    auto place = [&](const QByteArray &page, const QTransform &transform, double alpha = 1.0,
                     const QByteArray &blendMode = QByteArray()) {
        KVPDFPlacedLayer layer;
        layer.data = page;
        layer.transform = transform;
        layer.clip = clip;
        layer.alpha = alpha;
        layer.blendMode = blendMode;
        placed->push_back(std::move(layer));
    };
    if (handed.empty()) {
        place(data, layerToPage);
        return true;
    }
    // One page of drawing before each handed appearance and one after the last: each page
    // becomes a layer of its own, the appearances between them.
    const std::shared_ptr<KVPDFDocument> pages = KVPDFDocument::documentWithData(data, nullptr);
    if (!pages || pages->pageCount() != handed.size() + 1)
        return false;
    KVPDFPageComposition single;
    single.mediaBox = QRectF(QPointF(0, 0), area.size());
    for (size_t i = 0; i <= handed.size(); ++i) {
        QString reason;
        const QByteArray page = KVPDFPageComposer::compose(pages->pageAtIndex(i).get(), single, &reason);
        if (page.isEmpty())
            return jxfolivo::failed(nullptr, QStringLiteral("A layer of drawn objects did not compose: %1").arg(reason));
        place(page, layerToPage);
        if (i < handed.size())
            place(handed[i].data, handed[i].transform * layerToPage, handed[i].alpha, handed[i].blendMode);
    }
    return true;
}

// The decoration of a page printed with notes, over its whole printed area (points, y up, the
// page standing in the upper two thirds): the notes table in the lower third and the page's
// frame, a hairline just inside its edges. Empty when the writer made nothing.
QByteArray notesLayer(JXFolivoPage &page)
{
    const QSizeF size = page.bounds().size();
    JXFolivoPrintOptions notes;
    notes.notes = true;
    const QSizeF area = JXFolivoPrintSheet::printedSize(size, notes);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(
            QPageLayout(QPageSize(area, QPageSize::Point, QString(), QPageSize::ExactMatch), QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        if (!painter.isActive())
            return {};
        painter.translate(0, area.height());
        painter.scale(1, -1);
        page.drawNotes(painter, size);
        painter.translate(0, size.height() / 2);
        QPen frame(Qt::black);
        frame.setWidthF(0.01);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1));
    }
    return buffer.data();
}

// Places `imprints` (in the order given) onto `placed`: each with a one-page PDF of its own as
// that page stretched over its box, runs of the others drawn live into one layer covering
// `liveArea` (imprint space). `shown` maps imprint space onto the new page.
bool placeImprints(const std::vector<JXFolivoImprint *> &imprints, const QTransform &shown, const QRectF &liveArea,
                   const std::optional<QRectF> &clip, LiveDrawing drawing, std::vector<KVPDFPlacedLayer> *placed)
{
    std::vector<JXFolivoImprint *> live;
    auto flushLive = [&]() -> bool {
        if (live.empty())
            return true;
        const bool made = liveLayers(live, liveArea, drawing, shown, clip, placed);
        live.clear();
        return made || jxfolivo::failed(nullptr, QStringLiteral("The drawn objects of a page did not come out as a PDF"));
    };
    for (JXFolivoImprint *imprint : imprints) {
        KVPDFPage *form = formPageOf(*imprint);
        if (!form) {
            live.push_back(imprint);
            continue;
        }
        if (!flushLive())
            return false;
        // As the imprint draws itself: its page as shown stretched over its box.
        const QRectF box = imprint->bounds();
        const QTransform upright = KVPDFPageComposer::uprightTransform(*form);
        const QRectF formShown = upright.mapRect(KVPDFPageComposer::visibleBox(*form));
        if (!usableRect(box) || !usableRect(formShown))
            continue;
        KVPDFPlacedLayer layer;
        layer.page = form;
        layer.transform = upright * QTransform::fromScale(box.width() / formShown.width(), box.height() / formShown.height())
                          * QTransform::fromTranslate(box.x(), box.y()) * shown;
        layer.clip = clip;
        placed->push_back(std::move(layer));
    }
    return flushLive();
}

// Every imprint of the pages whose record has no one-page PDF yet makes it now, page by page,
// as a view showing the page would: a text box typed into and never shown again has none, and
// would otherwise print from its live drawing instead of the form a save writes.
void prepareForDrawing(JXFolivoDocument &document, size_t first, size_t count)
{
    for (size_t i = first; i < first + count; ++i) {
        // A copy: preparing may re-render an imprint, which reports a change to the page.
        const JXImprintList imprints = document.pages()[i]->drawingImprints();
        for (const auto &imprint : imprints) {
            if (!imprint)
                continue;
            const std::shared_ptr<KVPDFImprint> &record = imprint->pdfImprint();
            if (!record || !record->document() || record->document()->pageCount() == 0)
                imprint->prepareForDrawing(nullptr, i);
        }
    }
}

// One sheet of a print job: the page placed on the paper as the options say; with notes, its
// notes numbered afresh for this page and the frame and notes table over its content, under
// its objects.
bool fillPrintedSheet(JXFolivoPage &page, QSizeF paper, const JXFolivoPrintOptions &options, KVPDFComposedSheet *sheet)
{
    const QSizeF size = page.bounds().size();
    if (options.notes && !page.drawingImprints().empty())
        page.clearOrderedNotes();
    const QTransform placement = JXFolivoPrintSheet::pageTransform(size, paper, options);
    const JXFolivoPrintJob::PageParts parts{!options.imprintsOnly, true};
    if (!JXFolivoPrintJob::fillSheet(page, placement, QRectF(QPointF(0, 0), paper), std::nullopt, parts, sheet))
        return false;
    if (!options.notes)
        return true;
    KVPDFPlacedLayer notes;
    notes.data = notesLayer(page);
    notes.transform = JXFolivoPrintSheet::areaTransform(size, paper, options);
    if (notes.data.isEmpty())
        return jxfolivo::failed(nullptr, QStringLiteral("The notes of a page did not come out as a PDF"));
    std::vector<KVPDFPlacedLayer> &placed = sheet->composition.placed;
    placed.insert(placed.begin(), std::move(notes));
    return true;
}

} // namespace

namespace JXFolivoPrintJob {

bool fillSheet(JXFolivoPage &page, const QTransform &placement, const QRectF &mediaBox, const std::optional<QRectF> &clip,
               PageParts parts, KVPDFComposedSheet *sheet)
{
    KVPDFPage *engine = page.pdfPage().get();
    if (!engine || !sheet)
        return jxfolivo::failed(nullptr, QStringLiteral("A page without an engine page cannot be composed"));
    sheet->source = parts.base ? engine : nullptr;
    sheet->composition = KVPDFPageComposition();
    sheet->composition.mediaBox = mediaBox;
    sheet->composition.transform = KVPDFPageComposer::uprightTransform(*engine) * placement;
    sheet->composition.clip = clip;
    if (!parts.imprints)
        return true;

    // Imprints live in the page as shown, as the sheet does.
    const QRectF shownPage(QPointF(0, 0), page.bounds().size());
    std::vector<JXFolivoImprint *> printed;
    for (const auto &imprint : page.drawingImprints())
        if (imprint && imprint->shouldPrint())
            printed.push_back(imprint.get());
    return printed.empty()
           || placeImprints(printed, placement, shownPage, clip, LiveDrawing::AsPrinted, &sheet->composition.placed);
}

bool fillSheetWithImprints(const std::vector<JXFolivoImprint *> &imprints, const QTransform &placement, const QRectF &mediaBox,
                           const std::optional<QRectF> &clip, KVPDFComposedSheet *sheet)
{
    if (!sheet || !usableRect(mediaBox) || !placement.isInvertible())
        return jxfolivo::failed(nullptr, QStringLiteral("No sheet of no size, or placed by a transform that cannot be undone"));
    sheet->source = nullptr;
    sheet->composition = KVPDFPageComposition();
    sheet->composition.mediaBox = mediaBox;
    sheet->composition.clip = clip;
    std::vector<JXFolivoImprint *> drawn;
    for (JXFolivoImprint *imprint : imprints)
        if (imprint)
            drawn.push_back(imprint);
    const QRectF liveArea = placement.inverted().mapRect(mediaBox);
    return placeImprints(drawn, placement, liveArea, clip, LiveDrawing::AsDrawn, &sheet->composition.placed);
}

QByteArray regionData(JXFolivoPage &page, const QRectF &rect, QString *error)
{
    if (!usableRect(rect)) {
        jxfolivo::failed(error, QStringLiteral("No page data for an empty rectangle"));
        return {};
    }
    const QRectF mediaBox(QPointF(0, 0), rect.size());
    KVPDFComposedSheet sheet;
    if (!fillSheet(page, QTransform::fromTranslate(-rect.x(), -rect.y()), mediaBox, mediaBox, {}, &sheet)) {
        jxfolivo::failed(error, QStringLiteral("The page could not be composed"));
        return {};
    }
    QString reason;
    QByteArray data = KVPDFPageComposer::compose(sheet.source, sheet.composition, &reason);
    if (data.isEmpty())
        jxfolivo::failed(error, QStringLiteral("The page did not compose: %1").arg(reason));
    return data;
}

QByteArray jobData(JXFolivoDocument &document, size_t first, size_t count, QSizeF paper, const JXFolivoPrintSettings &settings,
                   QString *error, const Progress &progress)
{
    if (!usableRect(QRectF(QPointF(), paper))) {
        jxfolivo::failed(error, QStringLiteral("No print job on paper of no size"));
        return {};
    }
    if (count == 0 || first >= document.pageCount() || count > document.pageCount() - first) {
        jxfolivo::failed(
            error,
            QStringLiteral("No print job for pages %1 to %2 of %3").arg(first + 1).arg(first + count).arg(document.pageCount()));
        return {};
    }
    prepareForDrawing(document, first, count);
    // The page drawing asks the document for the options while the job is composed.
    const std::optional<JXFolivoPrintSettings> before = document.printSettings();
    document.setPrintSettings(settings);
    const JXFolivoPrintOptions options = settings.options();
    std::vector<KVPDFComposedSheet> sheets(count);
    QString reason;
    for (size_t i = 0; i < count && reason.isEmpty(); ++i) {
        JXFolivoPage &page = *document.pages()[first + i];
        if (!fillPrintedSheet(page, paper, options, &sheets[i]))
            reason = QStringLiteral("page %1 could not be composed").arg(first + i + 1);
        else if (progress && !progress(i + 1, count))
            reason = QStringLiteral("it was cancelled");
    }
    QByteArray data;
    if (reason.isEmpty())
        data = KVPDFPageComposer::composeSheets(sheets, &reason);
    document.setPrintSettings(before);
    if (data.isEmpty())
        jxfolivo::failed(error, QStringLiteral("The print job was not composed: %1").arg(reason));
    return data;
}

bool writeJob(JXFolivoDocument &document, size_t first, size_t count, QSizeF paper, const JXFolivoPrintSettings &settings,
              const QString &path, QString *error, const Progress &progress)
{
    const QByteArray data = jobData(document, first, count, paper, settings, error, progress);
    if (data.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return jxfolivo::failed(error,
                                QStringLiteral("The print job could not be written to %1: %2").arg(path, file.errorString()));
    return true;
}

} // namespace JXFolivoPrintJob
