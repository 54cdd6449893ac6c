#pragma once
// Objects the document and view tests put on pages: a text box in 12-point Helvetica, a placed
// picture, a picture imprint of given pixels, and a small file this program saved with a text box
// stored as an object of its page.
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "support/PdfBuilder.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <optional>

namespace fixtures {

// A text box of `string` spanning `box` on top of `page`'s objects; the default text colour
// unless `color` is given.
inline std::shared_ptr<JXFolivoTextImprint> textBox(JXFolivoPage &page, const QString &string, const QRectF &box,
                                                    std::optional<QColor> color = std::nullopt)
{
    QTextDocument text;
    QTextCharFormat format;
    format.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
    format.setFontPointSize(12);
    if (color)
        format.setForeground(*color);
    QTextCursor(&text).insertText(string, format);
    auto imprint = JXFolivoTextImprint::imprintWithTextStorage(text, &page);
    imprint->setRectControlPointsOrigin(box.topLeft(), box.bottomRight(), 0);
    page.insertImprint(imprint, page.imprints().size());
    return imprint;
}

// A placed picture of `pixels` at `origin` on top of `page`'s objects; the pixels' resolution
// sets its size in points.
inline std::shared_ptr<JXFolivoImprint> imageOn(JXFolivoPage &page, const QImage &pixels, QPointF origin)
{
    auto imprint = JXFolivoImprint::imprintWithImageRep(KVImageRep(KVBitmap::fromQImage(pixels)), &page);
    imprint->transform(QTransform::fromTranslate(origin.x(), origin.y()));
    page.insertImprint(imprint, page.imprints().size());
    return imprint;
}

// `pixels` as a bitmap of one point a pixel, or of `size` points when given.
inline KVBitmap bitmapOf(const QImage &pixels, QSizeF size = {})
{
    KVBitmap bitmap = KVBitmap::fromQImage(pixels);
    bitmap.setSize(size.isEmpty() ? QSizeF(pixels.size()) : size);
    return bitmap;
}

// A picture of `pixels` at one point a pixel, made for `page` (none: for no page) but not put on it.
inline std::shared_ptr<JXFolivoImprint> imageImprint(const QImage &pixels, JXFolivoPage *page = nullptr)
{
    return JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmapOf(pixels)), page);
}

// Writes to `path` a 300 x 120 page holding a text box of `string` at (20, 60)-(200, 100), as this
// program saves it: the box is an object of the page, not part of its own content.
inline bool savePageWithTextBox(const QString &path, const QString &string, QString *error)
{
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromData(PdfBuilder::withPages(1, "/MediaBox [0 0 300 120]").build(),
                                JXFolivoDocument::pdfTypeName()))
        return false;
    QTextDocument text;
    QTextCursor(&text).insertText(string);
    JXFolivoPage &page = *document->pages()[0];
    auto box = JXFolivoTextImprint::imprintWithTextStorage(text, &page);
    box->setRectControlPointsOrigin(QPointF(20, 60), QPointF(200, 100), 0);
    page.insertImprint(box, 0);
    return document->writeToURL(path, JXFolivoDocument::pdfTypeName(), error, false);
}

} // namespace fixtures
