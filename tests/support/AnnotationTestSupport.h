#pragma once
// Helpers of the annotation imprint tests: each annotation dictionary of a file as the peer tool
// reads it (to tell that a save kept them), a comparison that allows the writer's single
// precision, and an imprint drawn alone into an image.
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotation.h"
#include "support/PdfStructure.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// Every annotation dictionary of every page as qpdf reads the file, /P left out: references
// followed (a page as "page", a stream as its dictionary), so renumbered objects compare equal.
inline QJsonArray annotationDictionaries(const QString &path)
{
    const ToolResult run = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=pages"),
                                                            QStringLiteral("--json-key=qpdf"), path});
    // 3: read with warnings (a corpus file has a damaged table).
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 3) << run.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    const QJsonObject objects = json.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    QJsonArray pages;
    for (const QJsonValue &page : json.value(QStringLiteral("pages")).toArray()) {
        const QJsonObject pageDict = objects.value(QStringLiteral("obj:") + page.toObject().value(QStringLiteral("object")).toString())
                                         .toObject()
                                         .value(QStringLiteral("value"))
                                         .toObject();
        QJsonValue annots = pageDict.value(QStringLiteral("/Annots"));
        if (annots.isString())
            annots = objects.value(QStringLiteral("obj:") + annots.toString()).toObject().value(QStringLiteral("value"));
        QJsonArray list;
        for (const QJsonValue &annotation : annots.toArray())
            list.append(qpdfFollowed(objects, annotation, QpdfStreams::Dictionary));
        pages.append(list);
    }
    return pages;
}

// Equal but for numbers, which the writer keeps at single precision: within 1e-4 of their size.
inline bool sameJson(const QJsonValue &a, const QJsonValue &b)
{
    if (a.isDouble() && b.isDouble())
        return std::abs(a.toDouble() - b.toDouble()) <= 1e-4 * std::max(1.0, std::abs(a.toDouble()));
    if (a.isArray() && b.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameJson(x.at(i), y.at(i)))
                return false;
        return true;
    }
    if (a.isObject() && b.isObject()) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it)
            if (!sameJson(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    return a == b;
}

// A file of the shared corpus, by its path under the corpus folder.
inline QString corpusFile(const char *name) { return QDir(corpusDir()).filePath(QString::fromLatin1(name)); }

// `imprint` drawn alone on a white image of its own bounds at `scale`, y up.
inline QImage drawnInBounds(JXFolivoImprint &imprint, double scale = 2)
{
    const QRectF box = imprint.bounds();
    QImage image(int(box.width() * scale), int(box.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, -scale);
    painter.translate(-box.left(), -box.bottom());
    imprint.drawIn(painter);
    return image;
}

// `imprint` drawn alone on a white page-sized image at `scale`, y up.
inline QImage drawnAlone(JXFolivoImprint &imprint, QSizeF pageSize, double scale = 1)
{
    QImage image(int(pageSize.width() * scale), int(pageSize.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, image.height());
    painter.scale(scale, -scale);
    imprint.drawIn(painter);
    return image;
}

// `page` as the view draws it, content and imprints, on a white image of `size` at `scale`, y up.
inline QImage drawnPage(JXFolivoPage &page, QSize size, double scale)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setTransform(QTransform::fromScale(scale, -scale) * QTransform::fromTranslate(0, size.height()));
    const QRectF all(QPointF(0, 0), page.bounds().size());
    page.drawIn(painter, false, float(scale), &all);
    return image;
}

inline int inked(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != qRgb(255, 255, 255);
    return count;
}

// The pixel at page point `point` (y up) of an image drawn at `scale`.
inline QRgb at(const QImage &image, QPointF point, double scale = 1)
{
    return image.pixel(int(point.x() * scale), image.height() - 1 - int(point.y() * scale));
}

inline std::vector<std::shared_ptr<JXFolivoImprint>> annotationImprints(JXFolivoPage &page)
{
    std::vector<std::shared_ptr<JXFolivoImprint>> found;
    for (const auto &imprint : page.imprints())
        if (auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(imprint->pdfImprint()))
            found.push_back(imprint);
    return found;
}
