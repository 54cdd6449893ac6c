#pragma once
// What the window benchmarks share: their own settings folder and the offscreen platform, the
// page imager pool, a blank one-page file, a crowd of boxes to put on it, letting the event
// loop settle, and the statistics they print.
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXPDFImager.h"
#include "KVPDFServices.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRectF>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Made before the application: the benchmark's settings go to a folder of their own (never the
// user's), it draws offscreen unless a platform is chosen, and malloc is set as the program sets it.
class PrivateSettings {
public:
    PrivateSettings()
    {
        JXPDFImager::keepPageSizedBuffersInHeap();
        qputenv("XDG_CONFIG_HOME", m_folder.path().toLocal8Bit());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private:
    QTemporaryDir m_folder;
};

// Pages are drawn through the shared imager pool, as in the program.
inline void installImagerPool()
{
    KVPDFServices services;
    services.imagerPool = JXPDFImagerPool::shared();
    KVPDFServices::install(services);
}

// Reads the file at `path` (a command-line argument) into `document`; says so on standard error
// when it does not open.
inline bool readDocument(const char *path, JXFolivoDocument &document)
{
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::ReadOnly) && document.readFromData(file.readAll(), JXFolivoDocument::pdfTypeName()))
        return true;
    std::fprintf(stderr, "cannot open %s\n", path);
    return false;
}

// Runs the event loop for about `milliseconds`, so that what a step posted is done before timing.
inline void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The machine's load average over 1, 5 and 15 minutes, as /proc/loadavg gives it: a timing means
// little without it. "unknown" where there is none.
inline std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> fields = file.readLine().simplified().split(' ');
    if (fields.size() < 3)
        return "unknown";
    return (fields[0] + ' ' + fields[1] + ' ' + fields[2]).toStdString();
}

// The value below which the share `p` of `values` lies; 0 for none.
inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// `count` small boxes on no page, row by row over `area` (page coordinates): the area cut into
// a square-ish grid of cells, each box 0.7 of its cell from the cell's corner.
inline JXImprintList gridOfBoxes(int count, const QRectF &area)
{
    const int columns = std::max(1, int(std::ceil(std::sqrt(double(count)))));
    const int rows = std::max(1, (count + columns - 1) / columns);
    const double cellW = area.width() / columns, cellH = area.height() / rows;
    JXImprintList boxes;
    boxes.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        auto box = std::make_shared<JXFolivoImprint>();
        box->initWith(nullptr, nullptr);
        const QPointF origin = area.topLeft() + QPointF((i % columns) * cellW, (i / columns) * cellH);
        box->setRectControlPointsOrigin(origin, origin + QPointF(cellW * 0.7, cellH * 0.7), 0);
        boxes.push_back(box);
    }
    return boxes;
}

// A file of one blank letter page.
inline QByteArray blankPage()
{
    const QByteArray objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    for (int i = 0; i < 3; ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 4\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// A file of the objects (number: text), its table of places made for it; the catalogue is 1.
inline QByteArray fileOfObjects(const std::map<int, QByteArray> &objects)
{
    QByteArray out = "%PDF-1.7\n";
    std::map<int, qsizetype> offsets;
    for (const auto &[number, text] : objects) {
        offsets[number] = out.size();
        out += QByteArray::number(number) + " 0 obj\n" + text + "\nendobj\n";
    }
    const int size = objects.empty() ? 1 : objects.rbegin()->first + 1;
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        const auto it = offsets.find(n);
        out += it == offsets.end() ? QByteArray("0000000000 65535 f \n")
                                   : QByteArray::number(it->second).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref)
           + "\n%%EOF\n";
    return out;
}

} // namespace bench
