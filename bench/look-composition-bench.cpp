// Times how a stored look meets the page, offscreen:
//   look-composition-bench [ANNOTATIONS]
// A page of ANNOTATIONS (40 unless given) highlights whose looks are what highlighting editors
// write: 300 marked rectangles under a Multiply state, then a Normal outline (parts in two modes,
// so each look is drawn together with the page under it). Prints, as medians of 9 rounds:
//   - the first read of every look's composition (its content interpreted),
//   - a read again, as every repaint, thumbnail and print asks it,
//   - a repaint of the page's annotations at 144 dpi (each look drawn over the page),
// the ratio of the read again to the first read (target: at most 0.1, met or missed: a look is
// read once, not at every drawing), and the share of a repaint each read takes.
#include "BenchSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotation.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

QByteArray stream(const QByteArray &keys, const QByteArray &data)
{
    return "<< " + keys + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

QByteArray highlightedPage(int count)
{
    std::map<int, QByteArray> objects;
    QByteArray annots;
    QByteArray marks = "/G0 gs 1 1 0 rg\n";
    for (int i = 0; i < 300; ++i)
        marks += QByteArray::number(i % 20 * 5) + " " + QByteArray::number(i / 20) + " 4 0.8 re f\n";
    const QByteArray look = marks + "/G1 gs 0 0 1 RG 0 0 100 15 re S\n";
    const QByteArray resources = "/Resources << /ExtGState << /G0 << /BM /Multiply >> /G1 << /BM /Normal >> >> >>";
    for (int i = 0; i < count; ++i) {
        const int annotation = 10 + 2 * i, form = annotation + 1;
        const double x = 20 + (i % 4) * 140, y = 40 + (i / 4) * 18;
        annots += QByteArray::number(annotation) + " 0 R ";
        const QByteArray rect = QByteArray::number(x) + " " + QByteArray::number(y) + " " + QByteArray::number(x + 100) + " "
                                + QByteArray::number(y + 15);
        objects[annotation] = "<< /Type /Annot /Subtype /Highlight /Rect [" + rect + "] /QuadPoints [" + rect + " " + rect
                              + "] /C [1 1 0] /F 4 /AP << /N " + QByteArray::number(form) + " 0 R >> >>";
        objects[form] = stream("/Type /XObject /Subtype /Form /BBox [0 0 100 15] /Matrix [1 0 0 1 0 0] " + resources, look);
    }
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [" + annots + "] >>";
    objects[4] = stream("", "BT /F1 12 Tf 20 760 Td (A page of highlights) Tj ET");
    return bench::fileOfObjects(objects);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double msSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 40;
    const QByteArray data = highlightedPage(count);

    std::vector<double> first, again, repaint;
    int mixed = 0;
    for (int round = 0; round < 9; ++round) {
        JXFolivoDocument document;
        if (!document.readFromData(data, JXFolivoDocument::pdfTypeName())) {
            std::fprintf(stderr, "the page did not open\n");
            return 1;
        }
        JXFolivoPage &page = *document.pages()[0];
        std::vector<std::shared_ptr<KVPDFAnnotation>> annotations;
        for (const auto &imprint : page.imprints())
            if (auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(imprint->pdfImprint()))
                annotations.push_back(annotation);

        QElapsedTimer timer;
        timer.start();
        mixed = 0;
        for (const auto &annotation : annotations)
            mixed += annotation->appearanceComposition().mixed;
        first.push_back(msSince(timer));

        timer.restart();
        for (const auto &annotation : annotations)
            annotation->appearanceComposition();
        again.push_back(msSince(timer));

        constexpr double scale = 2;
        QImage image(int(612 * scale), int(792 * scale), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, image.height());
        painter.scale(scale, -scale);
        timer.restart();
        for (const auto &imprint : page.imprints())
            imprint->drawIn(painter);
        repaint.push_back(msSince(timer));
    }
    const double ratio = median(again) / std::max(1e-9, median(first));
    std::printf("%d highlights, %d of them in two modes\n", count, mixed);
    std::printf("composition, first read: %8.3f ms\n", median(first));
    std::printf("composition, read again: %8.3f ms\n", median(again));
    std::printf("repaint at 144 dpi:      %8.3f ms\n", median(repaint));
    std::printf("ratio read again / first read: %.4f (target at most 0.1): %s\n", ratio, ratio <= 0.1 ? "met" : "missed");
    std::printf("share of a repaint: first read %.4f, read again %.4f\n", median(first) / std::max(1e-9, median(repaint)),
                median(again) / std::max(1e-9, median(repaint)));
    return 0;
}
