#pragma once
// A two-page file for content edits: page 1 draws "Alpha" from one Flate stream stored with a
// PNG predictor (/DecodeParms << /Predictor 12 /Columns 4 >>), page 2 draws "Beta" and "Gamma"
// from /Contents of two plain streams; both in Helvetica with WinAnsiEncoding. With it, what the
// content-edit tests build their own files from, and the edits that clear text under a box.
#include "KVPDFBaseline.h"
#include "KVPDFDocument.h"
#include "KVPDFFilters.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRectF>
#include <QStringList>

#include <vector>

namespace contentEditPdf {

inline const QByteArray kAlpha = "BT /F1 24 Tf 72 700 Td (Alpha) Tj ET\n";
inline const QByteArray kBeta = "BT /F1 24 Tf 72 700 Td (Beta) Tj ET";
inline const QByteArray kGamma = "BT /F1 24 Tf 72 600 Td (Gamma) Tj 0 g ET";

// The font every file here draws with, and the keys of a form as large as their pages.
inline const QByteArray kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
inline const QByteArray kFormKeys = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";

inline QByteArray streamObject(const QByteArray &dictionaryKeys, const QByteArray &stored)
{
    return "<< /Length " + QByteArray::number(stored.size()) + " " + dictionaryKeys + " >>\nstream\n" + stored + "\nendstream";
}

// Rows of four bytes, each after the PNG filter byte 0 (None), then deflated.
inline QByteArray predicted(QByteArray data)
{
    while (data.size() % 4)
        data.append(' ');
    QByteArray rows;
    for (qsizetype i = 0; i < data.size(); i += 4)
        rows += '\0' + data.mid(i, 4);
    return KVPDFDeflate(rows).data;
}

// `pageKeys`: more entries for both pages ("/Rotate 90").
inline QByteArray build(const QByteArray &pageKeys = {})
{
    PdfBuilder builder = PdfBuilder::withPages(2);
    QByteArray resources = "/MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >>";
    if (!pageKeys.isEmpty())
        resources += " " + pageKeys;
    builder.add(3, "<< /Type /Page /Parent 2 0 R " + resources + " /Contents 5 0 R >>");
    builder.add(4, "<< /Type /Page /Parent 2 0 R " + resources + " /Contents [6 0 R 7 0 R] >>");
    builder.add(5, streamObject("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>", predicted(kAlpha)));
    builder.add(6, streamObject("", kBeta));
    builder.add(7, streamObject("", kGamma));
    builder.add(10, kHelvetica);
    return builder.build();
}

// What clearing every character `box` meets on the page takes out, as redaction asks for it.
inline std::vector<KVPDFEditRecord> clearingUnder(KVPDFPage &page, const QRectF &box)
{
    page.prepareForSelection();
    std::vector<KVPDFEditRecord> edits;
    for (const auto &line : page.baselines()) {
        const KVPDFRange range = line->charRangeMeetingRect(box);
        if (range.location == uint64_t(KVPDFNotFound))
            continue;
        for (KVPDFEditRecord &edit : line->contentForClearingRange(range))
            edits.push_back(std::move(edit));
    }
    return edits;
}

// The decoded SHA-256 of every stream of the file as `kvprobe streams` reports them, sorted:
// equal lists mean the same stream data, whatever numbers a save gave the streams.
inline QStringList streamHashes(const QString &path)
{
    const ToolResult probe = runTool(FOLIVO_KVPROBE, {QStringLiteral("streams"), path});
    QStringList hashes;
    if (probe.exitCode != 0)
        return {QStringLiteral("kvprobe failed: ") + QString::fromUtf8(probe.err)};
    const QJsonObject streams = QJsonDocument::fromJson(probe.out).object();
    for (auto it = streams.begin(); it != streams.end(); ++it)
        hashes.append(it.value().toObject().value(QStringLiteral("sha256")).toString());
    hashes.sort();
    return hashes;
}

// Each page's /Contents: "array" or "stream", then the decoded SHA-256 of each stream it names.
inline std::vector<QStringList> contentsOfPages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    KVPDFOpenResult result = KVPDFOpenOK;
    auto document = KVPDFDocument::documentWithData(file.readAll(), &result);
    std::vector<QStringList> pages;
    if (!document)
        return pages;
    for (const auto &page : document->pages()) {
        QStringList shape;
        const KVPDFObjectPtr contents = page->pageDictionary()->resolvedObjectForKey("Contents");
        std::vector<std::shared_ptr<KVPDFObjectStream>> streams;
        if (auto array = kv_cast<KVPDFObjectArray>(contents)) {
            shape.append(QStringLiteral("array"));
            for (size_t i = 0; i < array->count(); ++i)
                streams.push_back(kv_cast<KVPDFObjectStream>(array->resolvedObjectAtIndex(i)));
        } else {
            shape.append(QStringLiteral("stream"));
            streams.push_back(kv_cast<KVPDFObjectStream>(contents));
        }
        for (const auto &stream : streams)
            shape.append(
                stream ? QString::fromLatin1(QCryptographicHash::hash(stream->decodedData(), QCryptographicHash::Sha256).toHex())
                       : QStringLiteral("none"));
        pages.push_back(shape);
    }
    return pages;
}

} // namespace contentEditPdf
