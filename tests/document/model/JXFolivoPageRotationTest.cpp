// Turning a page carries a real plain image along: its points, the record's box in PDF space and
// the stored points all follow the turn, and the opposite turn brings them back.
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVPDFImprint.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr double kTolerance = 0.01;

void expectRectNear(QRectF actual, QRectF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), kTolerance);
    EXPECT_NEAR(actual.y(), expected.y(), kTolerance);
    EXPECT_NEAR(actual.width(), expected.width(), kTolerance);
    EXPECT_NEAR(actual.height(), expected.height(), kTolerance);
}

// Where the imprint is, read from every place that keeps it.
void expectImprintAt(const JXFolivoImprint &imprint, QRectF box, QPointF pageOrigin)
{
    const JXFolivoImprintGeometry::ControlPoints expected = JXFolivoImprintGeometry::rectControlPoints(box.topLeft(), box.bottomRight());
    const auto points = imprint.controlPoints();
    ASSERT_EQ(points.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(points[i].x(), expected[i].x(), kTolerance);
        EXPECT_NEAR(points[i].y(), expected[i].y(), kTolerance);
    }
    expectRectNear(imprint.bounds(), box);
    // The record sits in PDF space, shifted by the crop box's corner.
    expectRectNear(QRectF(imprint.pdfImprint()->location(), imprint.pdfImprint()->size()), box.translated(pageOrigin));
    const auto stored =
        JXFolivoImprint::_swizeledControlPoints(imprint.pdfImprint()->dictionary().value("controlPoints").toByteArray());
    ASSERT_EQ(stored.size(), 4u);
    expectRectNear(QRectF(stored[0], stored[2]).normalized(), box);
}

} // namespace

TEST(JXFolivoPageRotation, APlainImageAtTheLowerLeftEndsAtTheLowerRightAndComesBack)
{
    struct Case {
        const char *name;
        QByteArray pageKeys;
        QPointF origin;   // the crop box's corner in PDF space
        QSizeF turned;    // the page's bounds after the turn
        QRectF afterTurn; // the imprint's box after turning by 90
    } cases[] = {
        {"a letter page", "/MediaBox [0 0 612 792]", {0, 0}, {792, 612}, {742, 0, 50, 100}},
        {"a cropped page", "/MediaBox [0 0 612 792] /CropBox [36 36 576 756]", {36, 36}, {720, 540}, {670, 0, 50, 100}},
        {"a page already turned", "/MediaBox [0 0 612 792] /Rotate 90", {0, 0}, {612, 792}, {562, 0, 50, 100}},
    };
    // The image's own look: one 100 × 50 page.
    const QByteArray look = PdfBuilder::withPages(1, "/MediaBox [0 0 100 50]").build();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = std::make_unique<JXFolivoDocument>();
        ASSERT_TRUE(document->readFromData(PdfBuilder::withPages(1, c.pageKeys).build(), JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document->pages()[0];
        const uint32_t rotation = page.rotation();

        auto record = KVPDFImprint::imprintWithData(look, c.origin);
        record->setSize({100, 50});
        auto imprint = JXFolivoImprint::imprintWith(record, &page);
        ASSERT_NE(imprint, nullptr);
        ASSERT_EQ(imprint->className(), "JXFolivoImprint");
        page.insertImprint(imprint, 0);
        const QRectF start(0, 0, 100, 50);
        expectImprintAt(*imprint, start, c.origin);

        page.rotatePage(90);
        EXPECT_EQ(page.rotation(), (rotation + 270) % 360);
        EXPECT_EQ(page.bounds().size(), c.turned);
        expectImprintAt(*imprint, c.afterTurn, c.origin);

        page.rotatePage(-90);
        EXPECT_EQ(page.rotation(), rotation);
        expectImprintAt(*imprint, start, c.origin);
    }
}
