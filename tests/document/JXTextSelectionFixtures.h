#pragma once
// What the text-selection tests of the document and the view share: pages of Helvetica text made
// on the spot, and pdftotext's words with their boxes to compare a selection against.
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace textfixtures {

// A word of pdftotext's -bbox-layout in page points (y up), with the line it stands on.
struct PeerWord {
    QString text;
    QRectF box;
    int line = 0;
};

// pdftotext's words of page `page` (1-based), in its reading order. `height` turns its y-down
// boxes (relative to the crop box with -cropbox) into page points.
inline std::vector<PeerWord> peerWords(const QString &path, int page, double height, bool cropBox = false)
{
    QStringList arguments = {QStringLiteral("-bbox-layout"),
                             QStringLiteral("-f"),
                             QString::number(page),
                             QStringLiteral("-l"),
                             QString::number(page),
                             path,
                             QStringLiteral("-")};
    if (cropBox)
        arguments.prepend(QStringLiteral("-cropbox"));
    const ToolResult peer = runTool(QStringLiteral("pdftotext"), arguments);
    EXPECT_EQ(peer.exitCode, 0) << peer.err.constData();
    static const QRegularExpression lineExpression(QStringLiteral("<line [^>]*>(.*?)</line>"),
                                                   QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression wordExpression(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::vector<PeerWord> words;
    int line = 0;
    for (const QRegularExpressionMatch &l : lineExpression.globalMatch(QString::fromUtf8(peer.out))) {
        const QString lineText = l.captured(1);
        for (const QRegularExpressionMatch &w : wordExpression.globalMatch(lineText)) {
            const double x0 = w.captured(1).toDouble(), y0 = w.captured(2).toDouble();
            const double x1 = w.captured(3).toDouble(), y1 = w.captured(4).toDouble();
            words.push_back({w.captured(5), QRectF(x0, height - y1, x1 - x0, y1 - y0), line});
        }
        ++line;
    }
    return words;
}

inline QString normalised(const QString &text) { return text.simplified(); }

inline bool lettersOnly(const QString &word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); });
}

// Pages of Helvetica text: each string of `contents` is the content of one page (empty: a page
// without text), with the page's box keys when given (a Letter MediaBox otherwise).
inline QByteArray textPages(const std::vector<QByteArray> &contents, const std::vector<QByteArray> &boxes = {})
{
    PdfBuilder b = PdfBuilder::withPages(int(contents.size()));
    for (size_t k = 0; k < contents.size(); ++k) {
        const int pageNumber = 3 + int(k), contentNumber = 1000 + int(k);
        const QByteArray box = k < boxes.size() ? boxes[k] : QByteArray("/MediaBox [0 0 612 792]");
        b.add(pageNumber, "<< /Type /Page /Parent 2 0 R " + box + " /Contents " + QByteArray::number(contentNumber)
                              + " 0 R /Resources << /Font << /F1 900 0 R >> >> >>");
        b.add(contentNumber,
              "<< /Length " + QByteArray::number(contents[k].size()) + " >>\nstream\n" + contents[k] + "\nendstream");
    }
    b.add(900, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return b.build();
}

// A line of text at (x, y) in `size`-point Helvetica.
inline QByteArray line(double x, double y, const QByteArray &text, int size = 12)
{
    return "BT /F1 " + QByteArray::number(size) + " Tf " + QByteArray::number(x) + " " + QByteArray::number(y) + " Td (" + text
           + ") Tj ET\n";
}

} // namespace textfixtures
