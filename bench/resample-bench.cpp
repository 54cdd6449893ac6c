// Resampling scans as the resample strip does, one image object at a time: COUNT grey letter
// pages scanned at 300 ppi (2550 x 3300), each halved to 150 ppi as grey with JPEG 75 through
// JXFolivoImageResample::resampleImprint, stored and recompressed as the view stores a change
// of a document-wide run (no undo kept). Prints the time per image, the resident memory after
// the first image, halfway and at the end, and the peak.
//
//   resample-bench COUNT [FOLDER]
//
// With FOLDER, each scan is also written there as scanN.png first (outside the timing), for the
// peer to convert. Not part of ctest.
#include "JXEditorHost.h"
#include "JXFolivoFilter.h"
#include "JXFolivoImageResample.h"
#include "JXFolivoImprint.h"
#include "JXImageEditHost.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVPDFImprint.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>
#include <memory>

namespace {

// The view's change without its undo step, as a document-wide run makes it.
struct RunHost : JXEditorHost, JXImageEditHost {
    JXImageEditHost *imageEditHost() override { return this; }
    JXBaseImagePanel *transparencyPanel() override { return nullptr; }
    JXImageInfoPanel *imageInfoPanel() override { return nullptr; }
    JXImageEditPanel *imageEditPanel() override { return nullptr; }
    void changeImageRepForImprint(const std::shared_ptr<JXFolivoImprint> &imprint, const std::shared_ptr<const KVImageRep> &rep,
                                  const QRectF &, const QString &) override
    {
        imprint->setImageRep(*rep);
    }
    bool changeImageRepForImprintWithRecipe(const std::shared_ptr<JXFolivoImprint> &imprint,
                                            const std::shared_ptr<const KVImageRep> &rep, const QRectF &,
                                            const JXFolivoFilterRecipe &recipe) override
    {
        imprint->setImageRep(*rep);
        JXFolivoFilter::filterPDFDataWithFilter(*imprint->pdfImprint(), recipe);
        return true;
    }
    void showEditor(const std::shared_ptr<JXFolivoTextImprint> &, size_t) override { }
    void removeEditor(const JXFolivoTextImprint *) override { }
    bool focusEditor(const JXFolivoTextImprint *) override { return false; }
    bool editorHasFocus(const JXFolivoTextImprint *) const override { return false; }
    QPointF pageLocationOffset(size_t) const override { return {}; }
    void scrollViewPointToVisible(QPointF) override { }
    void postRefit(const std::shared_ptr<JXFolivoImprint> &) override { }
    void imprintNeedsDisplay(const JXFolivoImprint &) override { }
    void beep() override { }
};

// A letter page at 300 ppi: lines of text on slightly uneven paper, as a grey scan looks.
QImage scan(int seed)
{
    QImage page(2550, 3300, QImage::Format_Grayscale8);
    QRandomGenerator random(quint32(seed) + 1);
    for (int y = 0; y < page.height(); ++y) {
        uchar *row = page.scanLine(y);
        for (int x = 0; x < page.width(); ++x)
            row[x] = uchar(236 + random.bounded(12));
    }
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(42);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    for (int line = 0; line < 60; ++line)
        painter.drawText(QPointF(250, 300 + line * 48),
                         QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog.").arg(seed).arg(line));
    return page;
}

// Resident and peak resident memory of the process, in megabytes.
void memory(double &resident, double &peak)
{
    resident = peak = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0] == "VmRSS:")
            resident = fields[1].toDouble() / 1024;
        if (fields.size() >= 2 && fields[0] == "VmHWM:")
            peak = fields[1].toDouble() / 1024;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // A handful of different pages, reused: making one costs more than resampling it.
    std::vector<QImage> pages;
    for (int i = 0; i < std::min(count, 4); ++i)
        pages.push_back(scan(i));
    if (!folder.isEmpty())
        for (int i = 0; i < count; ++i)
            pages[size_t(i) % pages.size()].save(QDir(folder).filePath(QStringLiteral("scan%1.png").arg(i)));

    RunHost host;
    JXFolivoImageResample::Settings settings;
    settings.kind = JXFolivoImageResample::Grey;
    settings.ppi = 150;
    settings.maxPPI = 300;
    settings.jpegPercentage = 75;
    double resampleMs = 0;
    double residentFirst = 0, residentHalf = 0, residentLast = 0, peak = 0;
    qint64 bytesIn = 0, bytesOut = 0;
    for (int i = 0; i < count; ++i) {
        KVBitmap bitmap = KVBitmap::fromQImage(pages[size_t(i) % pages.size()]);
        bitmap.setSize(QSizeF(612, 792));
        std::shared_ptr<JXFolivoImprint> imprint = JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmap), nullptr);
        if (!imprint) {
            std::fprintf(stderr, "resample-bench: scan %d could not be stored\n", i);
            return 1;
        }
        imprint->setRectControlPointsOrigin(QPointF(0, 0), QPointF(612, 792), 0);
        bytesIn += imprint->imageData().size();
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!JXFolivoImageResample::resampleImprint(*imprint, settings, &host, &error)) {
            std::fprintf(stderr, "resample-bench: scan %d refused: %s\n", i, qPrintable(error));
            return 1;
        }
        resampleMs += double(timer.nsecsElapsed()) / 1e6;
        bytesOut += imprint->imageData().size();
        double resident = 0;
        memory(resident, peak);
        if (i == 0)
            residentFirst = resident;
        if (i == count / 2)
            residentHalf = resident;
        residentLast = resident;
    }
    std::printf("images %d\n", count);
    std::printf("resample ms per image %.1f\n", resampleMs / count);
    std::printf("stored MB in %.1f out %.1f\n", bytesIn / 1048576.0, bytesOut / 1048576.0);
    std::printf("resident MB after first %.0f half %.0f last %.0f peak %.0f\n", residentFirst, residentHalf, residentLast, peak);
    return 0;
}
