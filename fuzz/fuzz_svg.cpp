// Fuzz entry point for the XML tree reader and the drawing importer: each input is read as a
// drawing (through the reader into the importer's tree and its library entries) and as path
// data and a point list. None may crash, hang or read outside the input; a read that reports
// success keeps a tree whose paths hold only finite points.
#include "JXSVGImporter.h"
#include "JXSVGPathData.h"
#include "JXXMLParser.h"
#include "KVLog.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void requireFinite(const JXBezierPath &path)
{
    for (const JXBezierPath::Element &element : path.elements()) {
        for (const QPointF &p : element.points) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    KVPDFLogCapture quiet; // the log would otherwise print every rejected input

    if (const auto parser = JXXMLParser::parse(bytes)) {
        if (!parser->root() || parser->hasError())
            std::abort();
    }
    JXSVGImporter importer;
    if (importer.importData(bytes) && importer.svgTree()) {
        std::vector<std::shared_ptr<JXSVGBezierPath>> paths;
        importer.svgTree()->collectPathsIn(paths);
        for (const auto &path : paths)
            requireFinite(*path);
        (void)importer.marksToArrayOfDicts();
    }
    requireFinite(*bezierPathWithSVGPathDataString(bytes));
    requireFinite(*bezierPathWithPolylineDataString(bytes));
    (void)JXSVGGroup::decodedName(QString::fromUtf8(bytes));
    return 0;
}
