#pragma once

#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVPDFPage.h"

#include <QRectF>

#include <memory>
#include <utility>

// A new annotation of the engine kind Record, placed at `rect` (page coordinates) on `page`'s
// engine page (on none when the page has none), printable, and wrapped in a new Imprint that
// reads it. `extra` goes to Record::annotationWithContents after the engine page (a colour for
// most kinds). The caller owns the result; nothing is added to the page.
template <class Imprint, class Record, class... Extra>
std::shared_ptr<Imprint> newAnnotationImprint(const QRectF &rect, JXFolivoPage *page, Extra &&...extra)
{
    const QRectF placed(JXFolivoImprint::computeOriginOffsetWithPage(page, rect.topLeft()), rect.size());
    KVPDFPage *engine = page && page->pdfPage() ? page->pdfPage().get() : nullptr;
    auto record = Record::annotationWithContents(QString(QLatin1String("")), placed, engine, std::forward<Extra>(extra)...);
    record->setFlagPrint(true);
    auto imprint = std::make_shared<Imprint>();
    imprint->initWith(record, page);
    return imprint;
}
