#pragma once
// A scanned page for the text recognition tests: a grey picture of words and no text, which the
// stand-in helper's answer (tests/data/ocr/standin-page.xml) describes.
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include <utility>
#include <vector>

namespace ocrscan {

// A 150 ppi grey scan of a Letter page with dark words on white, where the stand-in's answer
// puts them.
inline QImage scanImage()
{
    QImage image(1275, 1650, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(60);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QPointF(21, 135), QStringLiteral("Quarterly Report"));
    font.setPixelSize(30);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QPointF(21, 235), QStringLiteral("Cell"));
    painter.drawText(QPointF(21, 440), QStringLiteral("second zone"));
    return image;
}

// `pages` pages each drawing the scan over the whole page; `more` is put in page 1's dictionary
// and `catalog` in the catalogue's, with objects of 20 and on free for them.
inline QByteArray scanPagesInBox(int pages, const QRectF &box, const QByteArray &firstPageKeys = {}, const QByteArray &catalogKeys = {},
                                 const std::vector<std::pair<int, QByteArray>> &objects = {});

inline QByteArray scanPages(int pages, const QByteArray &firstPageKeys = {}, const QByteArray &catalogKeys = {},
                        const std::vector<std::pair<int, QByteArray>> &objects = {})
{
    return scanPagesInBox(pages, QRectF(0, 0, 612, 792), firstPageKeys, catalogKeys, objects);
}

// The same, each page's media box `box` (fractional, or away from the origin), the scan filling it.
inline QByteArray scanPagesInBox(int pages, const QRectF &box, const QByteArray &firstPageKeys, const QByteArray &catalogKeys,
                                 const std::vector<std::pair<int, QByteArray>> &objects)
{
    const auto number = [](double value) { return QByteArray::number(value, 'f', 2); };
    const QImage scan = scanImage();
    QByteArray samples;
    for (int y = 0; y < scan.height(); ++y)
        samples.append(reinterpret_cast<const char *>(scan.constScanLine(y)), scan.width());
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R " + catalogKeys + " >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(10 + i) + " 0 R ";
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    b.add(3, pdfStream({}, "q " + number(box.width()) + " 0 0 " + number(box.height()) + ' ' + number(box.x()) + ' ' + number(box.y())
                               + " cm /Im1 Do Q\n"));
    b.add(4, pdfStream("/Type /XObject /Subtype /Image /Width 1275 /Height 1650 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                       "/Filter /FlateDecode",
                       qCompress(samples).mid(4)));
    for (int i = 0; i < pages; ++i)
        b.add(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [" + number(box.left()) + ' ' + number(box.top()) + ' ' + number(box.right()) + ' '
                          + number(box.bottom()) + "] /Contents 3 0 R /Resources << /XObject << /Im1 4 0 R >> >> "
                          + (i == 0 ? firstPageKeys : QByteArray()) + " >>");
    for (const auto &[number, body] : objects)
        b.add(number, body);
    return b.build();
}

} // namespace ocrscan
