// Times the sidebar's page layout, offscreen:
//   organizer-layout-bench [PAGES...]   documents of PAGES pages (1,008 and 10,000 unless given),
//                                       Letter pages with every seventh one landscape, laid out
//                                       at the sidebar's zoom for a 220-unit-wide sidebar; prints
//                                       per document the median of 21 runs in milliseconds of:
//                                       formatForWidth, the same in facing pairs, the rectangle
//                                       of the last page, the hit test of a point on it and one
//                                       paint of a sidebar's height at the end
//                                       (target: formatForWidth under 2 ms at 1,008 pages)
#include "BenchSupport.h"
#include "JXDocumentOrganizer.h"
#include "JXFolivoDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Objects are numbered by the order of the add calls, and the references are written as fixed
// numbers: the catalog must come first, the page tree second, and page i gets object 3 + i. Adding
// another object before the pages would break the links.
QByteArray documentOfPages(int count)
{
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    // The offset is taken before the text is appended, so it points at the object's own header.
    // Its number is the list's size after the push: the first call writes "1 0 obj".
    const auto add = [&](const QByteArray &text) {
        offsets.push_back(out.size());
        out += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + text + "\nendobj\n";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < count; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    add("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>");
    // Indices 6, 13, 20 and so on come out landscape, so the layout has to cope with mixed page
    // sizes.
    for (int i = 0; i < count; ++i)
        add(i % 7 == 6 ? "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] >>"
                       : "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    // Taken before the table is appended, because startxref must give the byte where the table
    // begins.
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(qsizetype(offsets.size()) + 1) + "\n0000000000 65535 f \n";
    // A cross-reference entry is exactly 20 bytes: ten zero-padded digits, then ten more
    // characters counting the space before the newline. Readers find entries by that fixed width.
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size()) + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The step runs 21 times on the same objects, and whatever it assigns through its captures stays
// after the last run; the caller relies on this to pass results from one measurement to the next.
double medianMilliseconds(const std::function<void()> &step)
{
    std::vector<double> times;
    for (int run = 0; run < 21; ++run) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return bench::percentile(times, 0.5);
}

// Reports a page image as drawn without painting it, so the paint time leaves out the rendering of
// page contents.
class BlankDrawer : public JXDocumentOrganizer::PageDrawer {
public:
    Image drawPageImage(long, QPainter &, float) override { return Image::Drawn; }
    void drawPageNumber(long, QPainter &, float) override { }
    void computeCachedPages(const std::vector<long> &, float) override { }
};

int run(int count)
{
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromData(documentOfPages(count), JXFolivoDocument::pdfTypeName())
        || document->pageCount() != size_t(count)) {
        std::fprintf(stderr, "organizer-layout-bench: the %d-page file does not read\n", count);
        return 1;
    }
    JXDocumentOrganizer organizer(document);
    organizer.setZoom(0.9);
    const double width = 220;
    const double format = medianMilliseconds([&] { organizer.formatForWidth(width); });
    const double facing = medianMilliseconds([&] { organizer.formatRectForSize(QRectF(0, 0, width, 600), true, false); });
    // Formats once more after the facing-pairs runs, so the rectangle, hit test and paint below
    // work on the single-page layout and its frame.
    const QRectF frame = organizer.formatRectForSize(QRectF(0, 0, width, 600), false, false);
    QRectF last;
    const double rect = medianMilliseconds([&] { last = organizer.rectForPageNo(count - 1, frame); });
    JXSignedRange hit;
    const double hitTest = medianMilliseconds([&] { hit = organizer.selectedPageAtPoint(last.center(), frame); });
    // Checks the timed calls against each other: the centre of the last page's rectangle must hit
    // index count - 1, or the times are not worth printing.
    if (hit != JXSignedRange{count - 1, JXSignedRange::kPageHit}) {
        std::fprintf(stderr, "organizer-layout-bench: the last page is not under its own centre\n");
        return 1;
    }
    QImage image(int(width), 600, QImage::Format_ARGB32_Premultiplied);
    const QRectF dirty(0, last.bottom() - 600, width, 600);
    BlankDrawer drawer;
    JXPageSelection selection;
    selection.select(count - 3, 2);
    const double paint = medianMilliseconds([&] {
        QPainter painter(&image);
        // Brings the strip's top to image row 0. With the last page ending at 50000, the strip
        // starts at 49400, far below a 600-row image without this shift.
        painter.translate(0, -dirty.top());
        organizer.drawRect(painter, dirty, frame, selection, true, true, drawer);
    });
    std::printf("pages %d (%zu lines)\nformatForWidth %.3f ms\nfacing format %.3f ms\nlast page's rectangle %.3f ms\n"
                "hit test on it %.3f ms\npaint at the end %.3f ms\n",
                count, organizer.lines().size(), format, facing, rect, hitTest, paint);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::PrivateSettings settings;
    QApplication application(argc, argv);
    std::vector<int> counts;
    // An argument that is not a number reads as 0 and is raised to 1 page.
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty())
        counts = {1008, 10000};
    for (const int count : counts) {
        if (const int failed = run(count))
            return failed;
    }
    return 0;
}
