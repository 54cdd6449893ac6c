#pragma once
// What the image strips' tests share: files whose pages draw one image of their own, the pictures
// they start from, and what pdfimages lists of a saved file.
#include "JXFolivoDocument.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

// A page image: `samples` (padded to `length` bytes, if longer) of the given shape drawn by
// `matrix` ("a b c d e f") on each of `pages` pages of `mediaBox`.
inline QByteArray pagesWithImage(int pages, int width, int height, int bits, const char *colorSpace, const QByteArray &samples,
                                 qsizetype length, const QByteArray &matrix, const QByteArray &mediaBox = "0 0 612 792")
{
    const QByteArray content = "q " + matrix + " cm /Im1 Do Q";
    PdfBuilder builder =
        PdfBuilder::withPages(pages, "/MediaBox [" + mediaBox + "] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    const QByteArray padded = samples + QByteArray(std::max<qsizetype>(0, length - samples.size()), '\0');
    builder.add(10, "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height "
                        + QByteArray::number(height) + " /BitsPerComponent " + QByteArray::number(bits) + " /ColorSpace /"
                        + colorSpace + " /Length " + QByteArray::number(padded.size()) + " >>\nstream\n" + padded
                        + "\nendstream");
    builder.add(12, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    return builder.build();
}

// Left half red, right half blue.
inline QImage halves(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::red);
    return image;
}

// pdfimages' rows of the saved file, each split into its fields (page, num, type, width,
// height, color, comp, bpc, enc, ...).
inline std::vector<QStringList> pdfimagesRows(const QString &path)
{
    const ToolResult listed = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    std::vector<QStringList> rows;
    const QStringList lines = QString::fromLatin1(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 2; i < lines.size(); ++i)
        rows.push_back(lines[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts));
    return rows;
}

// `document` saved as PDF into `dir` under `name`; the path written.
inline QString savedPdf(JXFolivoDocument &document, const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QString error;
    EXPECT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    return path;
}
