// The program's own objects (those it keeps in the page's content, not as annotations) saved,
// opened and saved again without an edit: the second save writes each where the first did, its
// record's dictionary unchanged, on an unturned and on a turned page.
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLineImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoScribbleImprint.h"
#include "KVPDFImprint.h"
#include "JXImprintFixtures.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Holds copies of what one record said when its file was read, so the values outlive the document,
// which readBack() destroys on return.
struct Placed {
    QString kind;
    QRectF record; // the record's place in the file's space
    QVariantMap dictionary;
};

// The imprints of page 1 of the file at `path` as read back, and the file saved again unedited
// into `again` when given.
std::vector<Placed> readBack(const QString &path, const QString &again = {})
{
    // A file that does not read gives a failure and an empty list, so the caller's check for
    // exactly one object stops the run before anything is indexed.
    JXFolivoDocument document;
    if (!document.readFromFile(path, JXFolivoDocument::pdfTypeName())) {
        ADD_FAILURE() << "does not read: " << path.toStdString();
        return {};
    }
    std::vector<Placed> placed;
    // The places and dictionaries are taken before the write below, so they describe the file as
    // it was read and nothing the write may do to the document. An imprint without a record has
    // nothing to compare and is passed over.
    for (const auto &imprint : document.pages()[0]->imprints())
        if (imprint && imprint->pdfImprint())
            placed.push_back({imprint->className(), QRectF(imprint->pdfImprint()->location(), imprint->pdfImprint()->size()),
                              imprint->pdfImprint()->dictionary()});
    if (!again.isEmpty()) {
        QString error;
        EXPECT_TRUE(document.writeToURL(again, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    }
    return placed;
}

// Compares the four edges, so errors in place and size add up instead of being forgiven apart:
// with a slack of 0.01, a left edge 0.006 too far right and a width 0.006 too large put the right
// edge 0.012 off, which fails.
bool rectsWithin(const QRectF &a, const QRectF &b, double slack)
{
    return std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack && std::abs(a.right() - b.right()) <= slack
           && std::abs(a.bottom() - b.bottom()) <= slack;
}

} // namespace

TEST(JXFolivoSaveFixedPoint, AnObjectSavedHereIsSavedAgainWhereItWas)
{
    using Make = std::function<void(JXFolivoPage &)>;
    // The imprint joins the page's list before `shape` runs, because each shape finds it again as
    // the last of page.imprints(). The imprint is made once for its row and captured, so the
    // Rotate 90 run uses the object of the Rotate 0 run; initWith() then gives it the new page and
    // the shape sets its geometry anew.
    const auto stroke = [](std::shared_ptr<JXFolivoStrokeImprint> imprint, double width, const Make &shape) {
        return [imprint, width, shape](JXFolivoPage &page) {
            imprint->initWith(nullptr, &page);
            imprint->setStrokeWidthF(width);
            page.insertImprint(imprint, page.imprints().size());
            shape(page);
        };
    };
    const struct Row {
        const char *kind;
        Make make;
    } rows[] = {
        {"line 2 wide", stroke(std::make_shared<JXFolivoLineImprint>(), 2,
                               [](JXFolivoPage &page) {
                                   auto line = std::dynamic_pointer_cast<JXFolivoLineImprint>(page.imprints().back());
                                   line->setLineControlPointsOrigin({20, 30}, {120, 70});
                                   line->rerender();
                               })},
        {"level line 5 wide", stroke(std::make_shared<JXFolivoLineImprint>(), 5,
                                     [](JXFolivoPage &page) {
                                         auto line = std::dynamic_pointer_cast<JXFolivoLineImprint>(page.imprints().back());
                                         // Both points have y 50, so on their own they span a
                                         // rectangle of no height; the sloping line above spans
                                         // 100 by 40.
                                         line->setLineControlPointsOrigin({20, 50}, {150, 50});
                                         line->rerender();
                                     })},
        {"scribble", stroke(std::make_shared<JXFolivoScribbleImprint>(), 3,
                            [](JXFolivoPage &page) {
                                auto scribble = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(page.imprints().back());
                                auto path = std::make_shared<JXBezierPath>();
                                path->moveTo({0, 0});
                                path->curveTo({40, 0}, {10, 20}, {30, 20});
                                scribble->setBezierPaths({path});
                                scribble->setRectControlPointsOrigin({30, 20}, {90, 60}, 0);
                            })},
        {"text box", [](JXFolivoPage &page) { fixtures::textBox(page, QStringLiteral("Kept"), QRectF(30, 20, 80, 30)); }},
        {"picture", [](JXFolivoPage &page) {
             QImage pixels(20, 10, QImage::Format_RGB32);
             pixels.fill(Qt::red);
             fixtures::pictureOn(page, pixels, {40, 30});
         }},
    };
    for (const Row &row : rows)
        for (int rotate : {0, 90}) {
            SCOPED_TRACE(testing::Message() << row.kind << " Rotate " << rotate);
            QTemporaryDir dir;
            // The page is 200 by 100, not square, so a mix-up of width and height on the page
            // turned by 90 degrees cannot cancel out.
            const QString source = writeFile(dir, QStringLiteral("source.pdf"),
                                             PdfBuilder::withPages(1, "/MediaBox [0 0 200 100] /Rotate " + QByteArray::number(rotate)).build());
            const QString first = dir.filePath(QStringLiteral("first.pdf"));
            {
                // This document ends with its block, so the reads below get the object from the
                // file alone.
                JXFolivoDocument document;
                ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
                row.make(*document.pages()[0]);
                QString error;
                ASSERT_TRUE(document.writeToURL(first, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
            }
            const QString second = dir.filePath(QStringLiteral("second.pdf"));
            // This call also writes `second`, so it has to come before the read of `second` on the
            // next line.
            const std::vector<Placed> before = readBack(first, second);
            const std::vector<Placed> after = readBack(second);
            // One object was put on a blank page, so one must come back from each read: none means
            // it was lost or the file did not read, two that the save doubled it.
            ASSERT_EQ(before.size(), 1u);
            ASSERT_EQ(after.size(), 1u);
            EXPECT_EQ(after[0].kind, before[0].kind);
            EXPECT_TRUE(rectsWithin(after[0].record, before[0].record, 0.01))
                << "(" << before[0].record.x() << ", " << before[0].record.y() << ", " << before[0].record.width() << " x "
                << before[0].record.height() << ") then (" << after[0].record.x() << ", " << after[0].record.y() << ", "
                << after[0].record.width() << " x " << after[0].record.height() << ")";
            // The place above may differ by 0.01 an edge, but the dictionary has to match entry
            // for entry.
            EXPECT_EQ(after[0].dictionary, before[0].dictionary);
        }
}
