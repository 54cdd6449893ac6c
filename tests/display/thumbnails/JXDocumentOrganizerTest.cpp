// The sidebar's page layout: lines that fill a width, facing pairs that never part, the place
// of each page, what lies under a point, the page above and below, and drawing through a page
// drawer (which pages, which are asked for, the selection, the gap and the drag markers).
#include "JXDocumentOrganizer.h"
#include "JXFolivoDocument.h"
#include "support/PdfBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Entry = JXDocumentOrganizer::Entry;

// A document whose pages have the given sizes in points (100 by 100 unless given).
std::shared_ptr<JXFolivoDocument> documentWithSizes(const std::vector<QSizeF> &sizes)
{
    auto document = std::make_shared<JXFolivoDocument>();
    if (sizes.empty())
        return document;
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int number = 3 + int(i);
        kids += QByteArray::number(number) + " 0 R ";
        builder.add(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(sizes[i].width()) + ' '
                                + QByteArray::number(sizes[i].height()) + "] >>");
    }
    builder.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(qsizetype(sizes.size())) + " >>");
    EXPECT_TRUE(document->readFromData(builder.build(), JXFolivoDocument::pdfTypeName()));
    EXPECT_EQ(document->pageCount(), sizes.size());
    return document;
}

std::vector<QSizeF> squares(size_t count) { return std::vector<QSizeF>(count, QSizeF(100, 100)); }

// An organizer at one layout unit per point.
std::unique_ptr<JXDocumentOrganizer> organizerFor(const std::vector<QSizeF> &sizes)
{
    auto organizer = std::make_unique<JXDocumentOrganizer>(documentWithSizes(sizes));
    organizer->setBaseZoom(1.0);
    return organizer;
}

// A line as text: E edge, F facing gap, B between gap, _ empty facing place, numbers pages.
std::string lineText(const JXDocumentOrganizer::Line &line)
{
    std::string text;
    for (const Entry &entry : line) {
        if (!text.empty())
            text += ' ';
        switch (entry.kind) {
        case Entry::Page: text += std::to_string(entry.page); break;
        case Entry::Edge: text += 'E'; break;
        case Entry::FacingGap: text += 'F'; break;
        case Entry::BetweenGap: text += 'B'; break;
        case Entry::BlankFacingPage: text += '_'; break;
        }
    }
    return text;
}

std::vector<std::string> linesText(const JXDocumentOrganizer &organizer)
{
    std::vector<std::string> lines;
    for (const auto &line : organizer.lines())
        lines.push_back(lineText(line));
    return lines;
}

void formatAs(JXDocumentOrganizer &organizer, double width, bool facing, bool rightToLeft)
{
    organizer.formatRectForSize(QRectF(0, 0, width, 600), facing, rightToLeft);
}

// What the thumbnail view would do, recorded: each page answers as told (Missing unless told),
// and its image is a red square of 20 points in its lower-left corner.
class RecordingDrawer : public JXDocumentOrganizer::PageDrawer {
public:
    std::map<long, Image> answers;
    std::vector<long> drawn;
    std::vector<long> numbered;
    std::vector<std::vector<long>> asked;

    Image drawPageImage(long index, QPainter &painter, float) override
    {
        drawn.push_back(index);
        painter.fillRect(QRectF(0, 0, 20, 20), Qt::red);
        const auto it = answers.find(index);
        return it == answers.end() ? Image::Missing : it->second;
    }
    void drawPageNumber(long index, QPainter &, float) override { numbered.push_back(index); }
    void computeCachedPages(const std::vector<long> &indices, float) override { asked.push_back(indices); }
};

QImage whiteImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

bool near(QColor a, QColor b, int tolerance = 4)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(JXDocumentOrganizerTest, LinesFillTheWidthAndFacingPairsMoveDownWhole)
{
    struct Case {
        const char *name;
        std::vector<QSizeF> sizes;
        bool facing;
        bool rightToLeft;
        double width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"pages fill a line and wrap", squares(5), false, false, 400, {"E 0 B 1 B 2 E", "E 3 B 4 E"}},
        {"a line holds its pages, gaps and both edges", squares(3), false, false, 364, {"E 0 B 1 B 2 E"}},
        {"one unit less wraps the last page", squares(3), false, false, 363, {"E 0 B 1 E", "E 2 E"}},
        {"a page wider than the width has a line of its own",
         {{100, 100}, {500, 100}, {100, 100}},
         false,
         false,
         300,
         {"E 0 E", "E 1 E", "E 2 E"}},
        {"facing: page 0 is a right-hand page after an empty place", squares(4), true, false, 1000, {"E _ F 0 B 1 F 2 B 3 E"}},
        {"facing: a pair fits with its gaps and the closing edge", squares(3), true, false, 456, {"E _ F 0 B 1 F 2 E"}},
        {"facing: one unit less moves the pair down", squares(3), true, false, 455, {"E _ F 0 E", "E 1 F 2 E"}},
        {"facing: a pair whose second page overflows moves down whole",
         {{100, 100}, {100, 100}, {300, 100}},
         true,
         false,
         400,
         {"E _ F 0 E", "E 1 F 2 E"}},
        {"facing: a pair wider than the width stays together",
         {{100, 100}, {300, 100}, {300, 100}},
         true,
         false,
         400,
         {"E _ F 0 E", "E 1 F 2 E"}},
        {"right to left: the odd page of a pair comes second, a missing one is an empty place",
         squares(4),
         true,
         true,
         1000,
         {"E 0 F _ B 2 F 1 B _ F 3 E"}},
        {"right to left wraps whole pairs", squares(3), true, true, 300, {"E 0 F _ E", "E 2 F 1 E"}},
        {"right to left without facing is left to right", squares(3), false, true, 1000, {"E 0 B 1 B 2 E"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto organizer = organizerFor(c.sizes);
        formatAs(*organizer, c.width, c.facing, c.rightToLeft);
        EXPECT_EQ(linesText(*organizer), c.lines);
        EXPECT_EQ(organizer->facingPages(), c.facing);
        EXPECT_EQ(organizer->pagesRightToLeft(), c.rightToLeft);
    }
}

TEST(JXDocumentOrganizerTest, AtAnyWidthEveryPageAppearsOnceAndPairsShareALine)
{
    const std::vector<QSizeF> sizes = {{100, 140}, {150, 100}, {80, 120}, {120, 120}, {200, 90},
                                       {90, 300},  {110, 100}, {60, 60},  {300, 200}};
    const long count = long(sizes.size());
    auto organizer = organizerFor(sizes);
    for (const bool rightToLeft : {false, true}) {
        for (double width = 60; width <= 1400; width += 23) {
            SCOPED_TRACE(testing::Message() << (rightToLeft ? "right to left, width " : "left to right, width ") << width);
            formatAs(*organizer, width, true, rightToLeft);
            std::vector<long> order;
            for (const auto &line : organizer->lines()) {
                ASSERT_GE(line.size(), 3u);
                EXPECT_EQ(line.front().kind, Entry::Edge);
                EXPECT_EQ(line.back().kind, Entry::Edge);
                double lineWidth = 0;
                int pairsOnLine = 0;
                for (size_t i = 1; i + 1 < line.size(); i += 4) {
                    // Each pair is place, facing gap, place; pairs are parted by between gaps.
                    ASSERT_LT(i + 2, line.size());
                    EXPECT_EQ(line[i + 1].kind, Entry::FacingGap) << lineText(line);
                    if (i + 3 < line.size() - 1) {
                        EXPECT_EQ(line[i + 3].kind, Entry::BetweenGap) << lineText(line);
                    }
                    const auto place = [&](const Entry &entry) { return entry.kind == Entry::Page ? entry.page : -1L; };
                    const long first = place(line[i]);
                    const long second = place(line[i + 2]);
                    // Left to right a pair is (odd, odd + 1) after the empty place before page 0;
                    // right to left it is (even, even - 1), page 0's partner the empty place.
                    if (rightToLeft)
                        EXPECT_TRUE(second == -1 ? first == 0 : first % 2 == 0 && second == first - 1) << lineText(line);
                    else
                        EXPECT_TRUE(first == -1 ? second == 0 : first % 2 == 1 && second == first + 1) << lineText(line);
                    // In reading order the pages come in page order.
                    for (const long page : rightToLeft ? std::vector<long>{second, first} : std::vector<long>{first, second}) {
                        if (page >= 0)
                            order.push_back(page);
                    }
                    ++pairsOnLine;
                }
                for (const Entry &entry : line) {
                    lineWidth += entry.kind == Entry::Page              ? sizes[size_t(entry.page)].width()
                                 : entry.kind == Entry::BlankFacingPage ? sizes[0].width()
                                 : entry.kind == Entry::FacingGap       ? 4
                                                                        : 16;
                }
                // Only a pair alone on its line may be wider than the width.
                if (pairsOnLine > 1) {
                    EXPECT_LE(lineWidth, width) << lineText(line);
                }
            }
            std::vector<long> expected;
            for (long page = 0; page < count; ++page)
                expected.push_back(page);
            EXPECT_EQ(order, expected);
        }
    }
}

TEST(JXDocumentOrganizerTest, WithoutPagesThereIsNoLineInAnyMode)
{
    auto organizer = organizerFor({});
    for (const auto &[facing, rightToLeft] : std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {true, true}}) {
        SCOPED_TRACE(testing::Message() << "facing " << facing << ", right to left " << rightToLeft);
        const QRectF rect = organizer->formatRectForSize(QRectF(0, 0, 300, 500), facing, rightToLeft);
        EXPECT_TRUE(organizer->lines().empty());
        EXPECT_EQ(organizer->formatSize(), QSizeF(0, 16));
        EXPECT_EQ(rect, QRectF(0, 0, 300, 16));
        EXPECT_EQ(organizer->selectedPageAtPoint({50, 50}, rect), (JXSignedRange{-1, JXSignedRange::kGapHit}));
        EXPECT_EQ(organizer->lineAtPoint({50, 50}, rect), nullptr);
        EXPECT_EQ(organizer->heightOfLineAtPoint({50, 50}, rect), 0);
        EXPECT_TRUE(organizer->rectForPageNo(0, rect).isEmpty());
        RecordingDrawer drawer;
        QImage image = whiteImage({300, 16});
        QPainter painter(&image);
        EXPECT_EQ(organizer->drawRect(painter, rect, rect, JXPageSelection(), true, true, drawer), -1);
        EXPECT_TRUE(drawer.drawn.empty());
        EXPECT_TRUE(drawer.asked.empty());
    }
}

TEST(JXDocumentOrganizerTest, AnEmptyFacingPlaceIsMeasuredAsPageZeroAndIsNoPage)
{
    // Page 0 is larger than the others: the empty places take its size, not their neighbour's.
    auto organizer = organizerFor({{200, 300}, {100, 50}});
    const QRectF frame(0, 0, 1000, 800);
    EXPECT_EQ(organizer->formatRectForSize(frame, true, false), QRectF(0, 0, 1000, 332));
    EXPECT_EQ(linesText(*organizer), (std::vector<std::string>{"E _ F 0 B 1 E"}));
    EXPECT_EQ(organizer->formatSize(), QSizeF(16 + 200 + 4 + 200 + 16 + 100 + 16, 16 + 300 + 16));
    EXPECT_DOUBLE_EQ(organizer->horizontalOffset(), (1000 - 552) / 2.0);
    // The empty place's entry carries page 0 too; only the page entry is page 0.
    EXPECT_EQ(organizer->rectForPageNo(0, frame), QRectF(224 + 16 + 200 + 4, 16, 200, 300));
    EXPECT_EQ(organizer->rectForPageNo(1, frame), QRectF(224 + 16 + 200 + 4 + 200 + 16, 16 + 125, 100, 50));
    EXPECT_TRUE(organizer->rectForPageNo(2, frame).isEmpty());
    RecordingDrawer drawer;
    QImage image = whiteImage({1000, 800});
    QPainter painter(&image);
    organizer->drawRect(painter, frame, frame, JXPageSelection(), true, true, drawer);
    EXPECT_EQ(drawer.drawn, (std::vector<long>{0, 1}));
    EXPECT_EQ(drawer.numbered, (std::vector<long>{0, 1}));

    organizer->formatRectForSize(frame, true, true);
    EXPECT_EQ(linesText(*organizer), (std::vector<std::string>{"E 0 F _ B _ F 1 E"}));
    EXPECT_EQ(organizer->formatSize(), QSizeF(16 + 200 + 4 + 200 + 16 + 200 + 4 + 100 + 16, 332));
}

TEST(JXDocumentOrganizerTest, TheLayoutIsCentredAndTheExpandingFormatKeepsItsLines)
{
    auto organizer = organizerFor(squares(2));
    EXPECT_EQ(organizer->formatRectForSize(QRectF(0, 0, 1000, 500), false, false), QRectF(0, 0, 1000, 132));
    EXPECT_DOUBLE_EQ(organizer->horizontalOffset(), (1000 - 248) / 2.0);
    EXPECT_EQ(organizer->rectForPageNo(1, QRectF(0, 0, 1000, 132)), QRectF(376 + 132, 16, 100, 100));

    // Measured again for a narrower frame without laying out: one line still, the offset not
    // below 0, and the answer as large as the layout.
    EXPECT_EQ(organizer->formatRectForSizeWithExpand(QRectF(0, 0, 100, 50), false, false, true), QRectF(0, 0, 248, 132));
    EXPECT_EQ(linesText(*organizer), (std::vector<std::string>{"E 0 B 1 E"}));
    EXPECT_DOUBLE_EQ(organizer->horizontalOffset(), 0);
    EXPECT_EQ(organizer->formatRectForSizeWithExpand(QRectF(0, 0, 1000, 900), false, false, true), QRectF(0, 0, 1000, 900));
    EXPECT_DOUBLE_EQ(organizer->horizontalOffset(), 376);

    // A page wider than the frame: the offset goes negative so that the page stays centred.
    auto wide = organizerFor({{300, 100}});
    EXPECT_EQ(wide->formatRectForSize(QRectF(0, 0, 200, 50), false, false), QRectF(0, 0, 200, 132));
    EXPECT_DOUBLE_EQ(wide->horizontalOffset(), (200 - 332) / 2.0);

    // The zoom scales every page.
    auto zoomed = organizerFor(squares(1));
    zoomed->setZoom(2);
    EXPECT_DOUBLE_EQ(zoomed->scale(), 2 * JXDocumentOrganizer::kBaseScale);
    zoomed->formatRectForSize(QRectF(0, 0, 500, 500), false, false);
    EXPECT_NEAR(zoomed->formatSize().width(), 32 + 100 * 2 * JXDocumentOrganizer::kBaseScale, 1e-9);
}

TEST(JXDocumentOrganizerTest, PagesAreCentredInLinesAsHighAsTheirHighestPage)
{
    auto organizer = organizerFor({{100, 100}, {100, 50}, {100, 200}, {100, 100}});
    const QRectF frame(0, 0, 248, 600);
    organizer->formatRectForSize(frame, false, false);
    ASSERT_EQ(linesText(*organizer), (std::vector<std::string>{"E 0 B 1 E", "E 2 B 3 E"}));
    EXPECT_EQ(organizer->rectForPageNo(0, frame), QRectF(16, 16, 100, 100));
    EXPECT_EQ(organizer->rectForPageNo(1, frame), QRectF(132, 16 + 25, 100, 50));
    EXPECT_EQ(organizer->rectForPageNo(2, frame), QRectF(16, 132, 100, 200));
    EXPECT_EQ(organizer->rectForPageNo(3, frame), QRectF(132, 132 + 50, 100, 100));
    EXPECT_EQ(organizer->formatSize(), QSizeF(248, 16 + 100 + 16 + 200 + 16));
    // A frame placed lower moves the pages with its top.
    EXPECT_EQ(organizer->rectForPageNo(3, frame.translated(0, 40)), QRectF(132, 40 + 132 + 50, 100, 100));
    EXPECT_DOUBLE_EQ(organizer->heightOfLineAtPoint({0, 124}, frame), 100);
    EXPECT_DOUBLE_EQ(organizer->heightOfLineAtPoint({0, 124.5}, frame), 200);

    // A zoom after the layout scales the lines' heights with their pages, before the lines
    // are made again.
    organizer->setBaseZoom(0.5);
    EXPECT_EQ(organizer->rectForPageNo(3, frame), QRectF(16 + 50 + 16, 16 + 50 + 16 + 25, 50, 50));
    EXPECT_DOUBLE_EQ(organizer->heightOfLineAtPoint({0, 100}, frame), 100);
    organizer->setBaseZoom(1.0);

    // A line far below the part drawn is passed over, and the pages of a line it meets are
    // drawn and counted in order.
    RecordingDrawer drawer;
    QImage image = whiteImage(QSize(248, 400));
    QPainter painter(&image);
    EXPECT_EQ(organizer->drawRect(painter, QRectF(0, 140, 248, 10), frame, JXPageSelection(), false, true, drawer), 2);
    EXPECT_EQ(drawer.drawn, (std::vector<long>{2}));
}

TEST(JXDocumentOrganizerTest, APointFindsThePageOrTheGapUnderIt)
{
    // Five squares in a frame 364 wide: "E 0 B 1 B 2 E" from y 16 to 116 and "E 3 B 4 E" from
    // 132 to 232. x: edge 0-16, page 16-116, gap 116-132, page 132-232, gap 232-248, page 248-348.
    const auto page = [](int64_t p) { return JXSignedRange{p, JXSignedRange::kPageHit}; };
    const auto gap = [](int64_t p) { return JXSignedRange{p, JXSignedRange::kGapHit}; };
    struct Case {
        const char *name;
        QPointF point;
        JXSignedRange hit;
    };
    auto organizer = organizerFor(squares(5));
    const QRectF frame = organizer->formatRectForSize(QRectF(0, 0, 364, 600), false, false);
    ASSERT_DOUBLE_EQ(organizer->horizontalOffset(), 0);
    const std::vector<Case> cases = {
        {"on a page", {50, 50}, page(0)},
        {"left of a line's first page: the gap before it", {10, 50}, gap(-1)},
        {"between two pages: the gap after the first", {120, 50}, gap(0)},
        {"on the closing edge: the gap after the last page", {355, 50}, gap(2)},
        {"past the line's end: the gap after its last page", {900, 50}, gap(2)},
        {"in the upper half of the gap below a line: that line", {50, 124}, page(0)},
        {"in the lower half: the next line", {50, 124.5}, page(3)},
        {"left of the second line: the gap after the first line's last page", {10, 150}, gap(2)},
        {"past the short last line", {300, 150}, gap(4)},
        {"above the first line: the first line", {150, -100}, page(1)},
        {"below the last line: the last line", {150, 5000}, page(4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(organizer->selectedPageAtPoint(c.point, frame), c.hit);
    }

    // Centred in a wider frame, hits follow the pages.
    const QRectF wide = organizer->formatRectForSize(QRectF(0, 0, 464, 600), false, false);
    EXPECT_EQ(organizer->selectedPageAtPoint({50 + 50, 50}, wide), page(0));
    EXPECT_EQ(organizer->selectedPageAtPoint({10 + 50, 50}, wide), gap(-1));
}

TEST(JXDocumentOrganizerTest, RightToLeftPairsAnswerGapsInReadingOrderAndNeverPastTheEnd)
{
    const auto page = [](int64_t p) { return JXSignedRange{p, JXSignedRange::kPageHit}; };
    const auto gap = [](int64_t p) { return JXSignedRange{p, JXSignedRange::kGapHit}; };
    struct Case {
        const char *name;
        size_t pages;
        double width;
        QPointF point;
        JXSignedRange hit;
    };
    // Three squares: "E 0 F _ B 2 F 1 E"; x: edge 0-16, 0 16-116, facing gap 116-120, empty
    // place 120-220, gap 220-236, 2 236-336, facing gap 336-340, 1 340-440, edge 440-456.
    const std::vector<Case> cases = {
        {"left of the first line: before page 0", 3, 456, {5, 50}, gap(-1)},
        {"on page 0", 3, 456, {50, 50}, page(0)},
        {"inside the first pair: before page 0", 3, 456, {118, 50}, gap(-1)},
        {"on page 2", 3, 456, {300, 50}, page(2)},
        {"inside the pair 2, 1: between 1 and 2", 3, 456, {338, 50}, gap(1)},
        {"on page 1", 3, 456, {400, 50}, page(1)},
        {"on the closing edge after page 1: after page 2", 3, 456, {450, 50}, gap(2)},
        // Two pages: "E 0 F _ B _ F 1 E". Past page 1 lies the end: the gap after page 1, not
        // a gap after a page 2 the document does not have.
        {"past a last page without a partner: after it", 2, 456, {450, 50}, gap(1)},
        // Five squares, a pair a line: "E 2 F 1 E" from y 132; the gap before it is after page 0.
        {"left of a later line: after the pair before", 5, 300, {5, 150}, gap(0)},
        {"left of the last line", 5, 300, {5, 300}, gap(2)},
        // An even count ends on a pair of an empty place and the last page, "E _ F 3 E" from
        // y 248 for four pages: before it lies the gap after page 2, not one further back.
        {"left of a last pair without its left page", 4, 300, {5, 300}, gap(2)},
        {"on the empty place of that pair", 4, 300, {60, 300}, gap(2)},
        {"on the empty place of a later pair, two pages", 2, 300, {60, 150}, gap(0)},
        {"on the last page of that pair", 2, 300, {170, 150}, page(1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto organizer = organizerFor(squares(c.pages));
        const QRectF frame = organizer->formatRectForSize(QRectF(0, 0, c.width, 600), true, true);
        ASSERT_GE(organizer->horizontalOffset(), 0);
        EXPECT_EQ(organizer->selectedPageAtPoint(c.point + QPointF(organizer->horizontalOffset(), 0), frame), c.hit);
    }
}

TEST(JXDocumentOrganizerTest, PagesAboveAndBelowStayOnTheEdgeLines)
{
    // Eight pages in three lines, the middle one twice as high: 0 1 2 / 3 4 5 / 6 7.
    std::vector<QSizeF> sizes = squares(8);
    for (size_t i = 3; i <= 5; ++i)
        sizes[i] = QSizeF(100, 200);
    auto organizer = organizerFor(sizes);
    const QRectF frame = organizer->formatRectForSize(QRectF(0, 0, 364, 800), false, false);
    ASSERT_EQ(organizer->lines().size(), 3u);
    struct Case {
        long page;
        long above;
        long below;
    };
    const std::vector<Case> cases = {
        {0, 0, 3},
        {1, 1, 4},
        {2, 2, 5},
        {3, 0, 6},
        {4, 1, 7},
        // Below page 5 the short last line has nothing: the gap after its last page.
        {5, 2, 7},
        {6, 3, 6},
        {7, 4, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page);
        EXPECT_EQ(organizer->pageAbove(c.page, frame), c.above);
        EXPECT_EQ(organizer->pageBelow(c.page, frame), c.below);
    }
}

TEST(JXDocumentOrganizerTest, APageAboveOrBelowIsTheNearestOnThatLineWhenTheProbeFallsInAGap)
{
    // Pages of mixed widths, so that a page's centre lies over a gap or an empty place of the
    // next line; the answer is the page of that line nearest the centre, never one further off
    // or one of the page's own line.
    struct Case {
        const char *name;
        std::vector<QSizeF> sizes;
        double width;
        bool facing;
        bool rightToLeft;
        long page;
        long above;
        long below;
    };
    const QSizeF square(100, 100);
    const std::vector<Case> cases = {
        // "E 0 B 1 B 2 E" over "E 3 B 4 E": page 4 spans 142-348 with its centre 245 over the
        // gap 232-248 between pages 1 and 2, 13 past page 1 and 3 short of page 2.
        {"over the gap between two pages: the nearer",
         {square, square, square, QSizeF(110, 100), QSizeF(206, 100)},
         364,
         false,
         false,
         4,
         2,
         4},
        // "E 0 B 1 E" over "E 2 B 3 E": page 3 spans 232-252, its centre 242 lies past the end
        // of the first line (at 232) and past its edge (248): the line's last page.
        {"past the end of a shorter line above: its last page",
         {QSizeF(100, 100), QSizeF(100, 100), QSizeF(200, 100), QSizeF(20, 100)},
         268,
         false,
         false,
         3,
         1,
         3},
        // Right to left, four pages a pair a line: "E 0 F _ E", "E 2 F 1 E", "E _ F 3 E". Below
        // page 2 lies the empty place of the last pair; above page 0 nothing.
        {"right to left, onto an empty place below", std::vector<QSizeF>(4, square), 300, true, true, 2, 0, 3},
        {"right to left, from the last line up", std::vector<QSizeF>(4, square), 300, true, true, 3, 1, 3},
        // Left to right, "E _ F 0 E" over "E 1 F 2 E": above page 1 lies the empty place
        // before page 0.
        {"left to right, onto the empty place before page 0", std::vector<QSizeF>(3, square), 300, true, false, 1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto organizer = organizerFor(c.sizes);
        const QRectF frame = organizer->formatRectForSize(QRectF(0, 0, c.width, 800), c.facing, c.rightToLeft);
        ASSERT_GE(organizer->horizontalOffset(), 0);
        EXPECT_EQ(organizer->pageAbove(c.page, frame), c.above);
        EXPECT_EQ(organizer->pageBelow(c.page, frame), c.below);
    }
}

TEST(JXDocumentOrganizerTest, DrawingAsksOnlyForVisiblePagesWithoutAnImage)
{
    using Image = JXDocumentOrganizer::PageDrawer::Image;
    struct Case {
        const char *name;
        QRectF dirty;
        long skip;
        std::map<long, Image> answers;
        std::vector<long> drawn;
        std::vector<long> numbered;
        std::vector<std::vector<long>> asked;
        long first;
    };
    const QRectF all(0, 0, 364, 248);
    const std::vector<Case> cases = {
        {"every page", all, -1, {}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {{0, 1, 2, 3, 4}}, 0},
        {"the second line only", {0, 130, 364, 100}, -1, {}, {3, 4}, {3, 4}, {{3, 4}}, 3},
        {"a corner of one page", {100, 0, 20, 20}, -1, {}, {0}, {0}, {{0}}, 0},
        {"a gap between lines meets no page", {0, 118, 364, 10}, -1, {}, {}, {}, {}, -1},
        {"drawn and failed pages are not asked for",
         all,
         -1,
         {{0, Image::Drawn}, {1, Image::Failed}},
         {0, 1, 2, 3, 4},
         {0, 1, 2, 3, 4},
         {{2, 3, 4}},
         0},
        {"a skipped page keeps its number but gets no image", all, 2, {}, {0, 1, 3, 4}, {0, 1, 2, 3, 4}, {{0, 1, 3, 4}}, 0},
        {"a skipped first page is still the first drawn", all, 0, {}, {1, 2, 3, 4}, {0, 1, 2, 3, 4}, {{1, 2, 3, 4}}, 0},
    };
    auto organizer = organizerFor(squares(5));
    const QRectF frame = organizer->formatRectForSize(QRectF(0, 0, 364, 600), false, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        organizer->skipPage(c.skip);
        RecordingDrawer drawer;
        drawer.answers = c.answers;
        QImage image = whiteImage(frame.size().toSize());
        QPainter painter(&image);
        EXPECT_EQ(organizer->drawRect(painter, c.dirty, frame, JXPageSelection(), true, true, drawer), c.first);
        EXPECT_EQ(drawer.drawn, c.drawn);
        EXPECT_EQ(drawer.numbered, c.numbered);
        EXPECT_EQ(drawer.asked, c.asked);
    }
    organizer->skipPage(-1);
    RecordingDrawer quiet;
    QImage image = whiteImage(frame.size().toSize());
    QPainter painter(&image);
    organizer->drawRect(painter, all, frame, JXPageSelection(), false, true, quiet);
    EXPECT_TRUE(quiet.numbered.empty());
}

TEST(JXDocumentOrganizerTest, DrawingShowsImagesFailuresSelectionAndMarkersWhereTheyBelong)
{
    // Five squares: page 0 at (16, 16), page 1 at (132, 16), page 3 at (16, 132), each 100 wide.
    using Image = JXDocumentOrganizer::PageDrawer::Image;
    auto organizer = organizerFor(squares(5));
    const QRectF frame = organizer->formatRectForSize(QRectF(0, 0, 364, 600), false, false);
    const QColor selection = JXDocumentOrganizer::selectionColor(true);
    EXPECT_TRUE(near(selection, QColor(123, 193, 240), 1));
    EXPECT_EQ(JXDocumentOrganizer::selectionColor(false), QColor(Qt::lightGray));

    const auto draw = [&](const JXPageSelection &pages, bool focus) {
        RecordingDrawer drawer;
        drawer.answers = {{0, Image::Drawn}, {1, Image::Failed}};
        QImage image = whiteImage(frame.size().toSize());
        QPainter painter(&image);
        organizer->drawRect(painter, frame, frame, pages, false, focus, drawer);
        painter.end();
        return image;
    };

    JXPageSelection pages;
    pages.select(3, 1);
    const QImage image = draw(pages, true);
    // The drawer paints in points from the page's lower-left corner, y up.
    EXPECT_EQ(image.pixelColor(20, 110), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(20, 30), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(66, 66), QColor(Qt::white));
    // A page that cannot be drawn is crossed out; its diagonals meet at its centre.
    EXPECT_NE(image.pixelColor(182, 66), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(182, 40), QColor(Qt::white));
    // The selected page has a frame 2 units outside it and a light fill of the same colour.
    EXPECT_TRUE(near(image.pixelColor(14, 182), selection));
    EXPECT_TRUE(near(image.pixelColor(66, 200), QColor(215, 236, 250), 3)) << image.pixelColor(66, 200).name().toStdString();
    EXPECT_EQ(image.pixelColor(66, 30 + 16), QColor(Qt::white));
    // Without focus the frame is light grey.
    EXPECT_TRUE(near(draw(pages, false).pixelColor(14, 182), QColor(Qt::lightGray)));

    // The gap after page 0 is drawn dashed in the gap between pages 0 and 1 (x 116 to 132).
    JXPageSelection gap;
    gap.selectGapAfter(0);
    const QImage gapImage = draw(gap, true);
    const auto column = [&](const QImage &drawn, int x) {
        std::pair<int, int> colouredAndBlank;
        for (int y = 16; y < 116; ++y) {
            const QColor c = drawn.pixelColor(x, y);
            colouredAndBlank.first += near(c, selection) ? 1 : 0;
            colouredAndBlank.second += c == QColor(Qt::white) ? 1 : 0;
        }
        return colouredAndBlank;
    };
    const auto [coloured, blank] = column(gapImage, 118);
    EXPECT_GT(coloured, 30);
    EXPECT_GT(blank, 15);
    EXPECT_EQ(column(gapImage, 240).first, 0);
    // The gap before page 0 is drawn in the edge before it.
    JXPageSelection before;
    before.selectGapAfter(-1);
    EXPECT_GT(column(draw(before, true), 2).first, 30);

    // The drag marker is a black bar in the middle of the gap after page 1 (x 232 to 248).
    JXPageSelection drag;
    drag.setDragHighlightLocation(1);
    const QImage dragImage = draw(drag, true);
    EXPECT_EQ(dragImage.pixelColor(240, 66), QColor(Qt::black));
    EXPECT_EQ(dragImage.pixelColor(240, 140), QColor(Qt::white));
}

TEST(JXDocumentOrganizerTest, RightToLeftMarkersAreDrawnWhereTheirGapIsHit)
{
    // "E 0 F _ B 2 F 1 E": the gap after page 1 is hit inside the pair 2, 1 (x 336 to 340), and
    // after page 2 on the closing edge; the markers must show there.
    auto organizer = organizerFor(squares(3));
    const QRectF frame = organizer->formatRectForSize(QRectF(0, 0, 456, 300), true, true);
    for (const auto &[x, after] : std::vector<std::pair<int, int64_t>>{{338, 1}, {448, 2}}) {
        SCOPED_TRACE(testing::Message() << "gap after page " << after);
        ASSERT_EQ(organizer->selectedPageAtPoint(QPointF(x, 60), frame), (JXSignedRange{after, JXSignedRange::kGapHit}));
        JXPageSelection drag;
        drag.setDragHighlightLocation(after);
        RecordingDrawer drawer;
        QImage image = whiteImage(frame.size().toSize());
        QPainter painter(&image);
        organizer->drawRect(painter, frame, frame, drag, false, true, drawer);
        painter.end();
        EXPECT_EQ(image.pixelColor(x, 66), QColor(Qt::black));
    }
}

TEST(JXDocumentOrganizerTest, ShotOfASelectionAGapAndTheDragMarker)
{
    // Seven pages, one landscape, at a thumbnail's zoom: pages 2 and 3 selected, the gap after
    // page 4 selected, pages being dragged to the gap after page 0.
    std::vector<QSizeF> sizes(7, QSizeF(612, 792));
    sizes[3] = QSizeF(792, 612);
    class PaperDrawer : public JXDocumentOrganizer::PageDrawer {
    public:
        explicit PaperDrawer(const std::vector<QSizeF> &sizes) : m_sizes(sizes) { }
        Image drawPageImage(long index, QPainter &painter, float) override
        {
            const QSizeF size = m_sizes[size_t(index)];
            painter.fillRect(QRectF(QPointF(0, 0), size), QColor(250, 250, 245));
            painter.setPen(QPen(QColor(120, 120, 130), 6));
            for (double y = size.height() - 90; y > 60; y -= 50)
                painter.drawLine(QPointF(60, y), QPointF(size.width() - (index == 2 ? 200 : 60), y));
            return index == 6 ? Image::Failed : Image::Drawn;
        }
        void drawPageNumber(long index, QPainter &painter, float scale) override
        {
            painter.save();
            painter.scale(1, -1);
            QFont font = painter.font();
            font.setPixelSize(int(12 / scale));
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QRectF(0, -120 / scale, 612, 100 / scale), Qt::AlignCenter, QString::number(index + 1));
            painter.restore();
        }
        void computeCachedPages(const std::vector<long> &, float) override { }

    private:
        std::vector<QSizeF> m_sizes;
    };
    auto organizer = std::make_unique<JXDocumentOrganizer>(documentWithSizes(sizes));
    organizer->setZoom(0.9);
    const QRectF frame = organizer->formatRectForSize(QRectF(0, 0, 460, 400), false, false);
    JXPageSelection selection;
    selection.select(2, 2);
    selection.selectGapAfter(4);
    selection.setDragHighlightLocation(0);
    QImage image = whiteImage(frame.size().toSize());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    PaperDrawer drawer(sizes);
    EXPECT_EQ(organizer->drawRect(painter, frame, frame, selection, true, true, drawer), 0);
    painter.end();
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    EXPECT_TRUE(image.save(shots + QStringLiteral("/organizer-markers.png")));
}

TEST(JXDocumentOrganizerTest, APageFarDownALongDocumentIsFoundAndDrawnWithoutWalkingTheLinesAbove)
{
    // Squares of 100: with one page a line, page p's line starts at 16 + 116 p; with three, at
    // 16 + 116 (p / 3). A page change shows a window's worth of lines wherever it lands, and
    // the sidebar's lookups and drawing there cost about as much in 1,400 pages as in 14.
    struct Case {
        const char *name;
        size_t pages;
        double width;
        int perLine;
    };
    const std::vector<Case> cases = {
        {"14 pages, one a line", 14, 132, 1},
        {"1,400 pages, one a line", 1400, 132, 1},
        {"14 pages, three a line", 14, 364, 3},
        {"1,400 pages, three a line", 1400, 364, 3},
    };
    std::map<int, size_t> shortWalk;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto organizer = organizerFor(squares(c.pages));
        const QRectF frame = organizer->formatRectForSize(QRectF(0, 0, c.width, 600), false, false);
        const long page = long(c.pages) * 5 / 7 + 1; // far down, the last of its line at three a line
        const long line = page / c.perLine;
        const size_t before = organizer->linesWalked();

        const QRectF rect = organizer->rectForPageNo(page, frame);
        EXPECT_EQ(rect, QRectF(16 + 116 * (page % c.perLine), 16 + 116 * line, 100, 100));
        EXPECT_EQ(organizer->lineAtPoint(rect.center(), frame), &organizer->lines()[size_t(line)]);
        // A point in the gap below a line belongs to the line above it down to the gap's middle.
        EXPECT_EQ(organizer->lineAtPoint(QPointF(20, rect.bottom() + 7), frame), &organizer->lines()[size_t(line)]);

        // The view scrolled so that the page's line is the second shown, 560 high: five lines,
        // the last in part.
        const QRectF view(0, rect.top() - 116, c.width, 560);
        const long firstShown = (line - 1) * c.perLine;
        const long lastShown = std::min<long>((line + 4) * c.perLine - 1, long(c.pages) - 1);
        EXPECT_EQ(organizer->pageRangeInRect(view, frame), std::make_pair(firstShown, lastShown));

        // Drawn into a picture of the view alone: exactly the pages shown, and the gap selected
        // after the page is marked right of it (its place among the pages counted right).
        JXPageSelection gap;
        gap.selectGapAfter(page);
        RecordingDrawer drawer;
        QImage image = whiteImage(view.size().toSize());
        QPainter painter(&image);
        painter.translate(-view.topLeft());
        EXPECT_EQ(organizer->drawRect(painter, view, frame, gap, false, true, drawer), firstShown);
        painter.end();
        std::vector<long> shown;
        for (long p = firstShown; p <= lastShown; ++p)
            shown.push_back(p);
        EXPECT_EQ(drawer.drawn, shown);
        int marked = 0;
        for (int y = 0; y < 100; ++y)
            marked += near(image.pixelColor(int(rect.right() + 2), int(rect.top() - view.top()) + y),
                           JXDocumentOrganizer::selectionColor(true))
                ? 1
                : 0;
        if (c.perLine > 1)
            EXPECT_GT(marked, 30);

        const size_t walked = organizer->linesWalked() - before;
        if (c.pages == 14)
            shortWalk[c.perLine] = walked;
        else // a search over the lines per lookup, not a walk: 1,400 lines need 11 steps
            EXPECT_LE(walked, shortWalk[c.perLine] + 4 * 11) << walked;
    }
}

// A page wider than high (a turned page, or one made landscape) takes the cell the same page
// upright would take: a column wide enough for the upright pages holds it without scrolling.
TEST(JXDocumentOrganizerTest, ATurnedPageFitsInTheCellOfAnUprightOne)
{
    const struct {
        const char *name;
        QSizeF page;
        QSizeF shown;
    } rows[] = {
        {"upright", {612, 792}, {612, 792}},
        {"landscape", {792, 612}, {612, 612.0 * 612 / 792}},
        {"square", {500, 500}, {500, 500}},
        {"a long strip", {1000, 100}, {100, 10}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto organizer = organizerFor({QSizeF(612, 792), row.page});
        organizer->setFitsWidePages(true);
        const QRectF frame = organizer->formatRectForSize(QRectF(0, 0, 612 + 2 * JXDocumentOrganizer::kEdgeWidth, 2000), false, false);
        const QRectF rect = organizer->rectForPageNo(1, frame);
        EXPECT_NEAR(rect.width(), row.shown.width(), 1e-6);
        EXPECT_NEAR(rect.height(), row.shown.height(), 1e-6);
        EXPECT_LE(organizer->formatSize().width(), frame.width()) << "the layout is no wider than the column";
        EXPECT_NEAR(organizer->pageScale(1), row.shown.width() / row.page.width(), 1e-9);
        // What is under the page's centre is the page.
        EXPECT_EQ(organizer->selectedPageAtPoint(rect.center(), frame), (JXSignedRange{1, JXSignedRange::kPageHit}));
    }
}
