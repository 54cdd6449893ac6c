// Page pictures after the page list changed: each page is drawn from the engine document's bytes
// by its number, so moves, pages brought in from other documents, undone insertions, rebuilt
// bytes and the scripting page calls must each leave every page drawing as itself, and what a
// brought-in page holds saved as it was left.
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Pages each filled with one colour, in the order given ("1 0 0" is red).
QByteArray colouredPages(const std::vector<QByteArray> &colours)
{
    const int count = int(colours.size());
    PdfBuilder builder = PdfBuilder::withPages(count);
    for (int i = 0; i < count; ++i) {
        const int contents = 3 + count + i;
        builder.add(3 + i,
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + QByteArray::number(contents) + " 0 R >>");
        const QByteArray content = colours[size_t(i)] + " rg 0 0 200 200 re f";
        builder.add(contents, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    return builder.build();
}

const QByteArray kRed = "1 0 0", kGreen = "0 1 0", kBlue = "0 0 1", kBlack = "0 0 0", kYellow = "1 1 0";

std::shared_ptr<JXFolivoDocument> documentOf(const std::vector<QByteArray> &colours)
{
    auto document = std::make_shared<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromData(colouredPages(colours), JXFolivoDocument::pdfTypeName()));
    return document;
}

// The colour the page's picture shows in its middle, drawn afresh at a tenth of its size; a
// page that cannot be drawn leaves the grey background.
QColor pictureColour(JXFolivoPage &page)
{
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    {
        QPainter painter(&image);
        painter.setTransform(QTransform::fromScale(1, -1) * QTransform::fromTranslate(0, 20));
        page.drawPageOnlyScale(painter, 0.1f);
    }
    return image.pixelColor(10, 10);
}

// The colour names of the pictures of every page, in order, for readable failures.
std::vector<std::string> pictures(const JXFolivoDocument &document)
{
    std::vector<std::string> names;
    for (const auto &page : document.pages()) {
        const QColor colour = pictureColour(*page);
        if (colour == QColor(Qt::red))
            names.push_back("red");
        else if (colour == QColor(Qt::green))
            names.push_back("green");
        else if (colour == QColor(Qt::blue))
            names.push_back("blue");
        else if (colour == QColor(Qt::black))
            names.push_back("black");
        else if (colour == QColor(Qt::yellow))
            names.push_back("yellow");
        else
            names.push_back(colour.name().toStdString());
    }
    return names;
}

using Names = std::vector<std::string>;

class JXFolivoPagePictureTest : public ::testing::Test {
protected:
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

TEST_F(JXFolivoPagePictureTest, MovedAndBroughtInPagesDrawAsThemselvesAfterUndo)
{
    auto document = documentOf({kRed, kGreen, kBlue});
    auto other = documentOf({kBlack});
    const auto original = document->savePageArray();
    const auto &a = original[0], &b = original[1], &c = original[2];
    ASSERT_EQ(pictures(*document), (Names{"red", "green", "blue"}));

    // A move within the document needs no new bytes: every page still is the page its number
    // names in them.
    const QByteArray before = document->pdfDocument()->docData();
    auto moved = c->copy();
    document->setPages({c, a, b});
    EXPECT_EQ(document->pdfDocument()->docData(), before);
    EXPECT_EQ(pictures(*document), (Names{"blue", "red", "green"}));

    // Moved as the view moves pages (a copy), then a page of another document inserted, then
    // both undone: the pages set aside during the rebuild come back under stale numbers.
    document->setPages({moved, a, b});
    EXPECT_EQ(pictures(*document), (Names{"blue", "red", "green"}));
    document->setPages({moved, a, other->pages()[0]->copy(), b});
    EXPECT_EQ(pictures(*document), (Names{"blue", "red", "black", "green"}));
    document->setPages({moved, a, b});
    document->setPages(original);
    EXPECT_EQ(pictures(*document), (Names{"red", "green", "blue"}));
    for (size_t i = 0; i < document->pageCount(); ++i)
        EXPECT_EQ(document->pages()[i]->pdfPage()->pageNumberInDocument(), i);
}

TEST_F(JXFolivoPagePictureTest, RebuiltBytesKeepEveryPageDrawingAsItself)
{
    // After a move: the rebuilt bytes list the pages in their new order.
    {
        auto document = documentOf({kRed, kGreen, kBlue});
        const auto pages = document->savePageArray();
        document->setPages({pages[2], pages[0], pages[1]});
        ASSERT_TRUE(document->pdfDocument()->updateDocData());
        EXPECT_EQ(pictures(*document), (Names{"blue", "red", "green"}));
    }
    // After an undone insertion: the last page's number named a place past the shorter tree.
    {
        auto document = documentOf({kRed, kGreen});
        auto other = documentOf({kBlack});
        const auto pages = document->savePageArray();
        document->setPages({pages[0], other->pages()[0]->copy(), pages[1]});
        EXPECT_EQ(pictures(*document), (Names{"red", "black", "green"}));
        document->setPages(pages);
        ASSERT_TRUE(document->pdfDocument()->updateDocData());
        EXPECT_EQ(pictures(*document), (Names{"red", "green"}));
    }
}

TEST_F(JXFolivoPagePictureTest, ScriptedInsertAndReplaceDrawTheGivenPages)
{
    auto document = documentOf({kRed, kGreen});
    auto other = documentOf({kBlack, kBlue, kYellow});
    // Each page's number in its own document (2, 0) is a place this document's bytes give
    // another page, or none.
    ASSERT_TRUE(document->insertInPages(other->pages()[2], 2));
    EXPECT_EQ(pictures(*document), (Names{"red", "green", "yellow"}));
    ASSERT_TRUE(document->replaceInPages(other->pages()[0], 1));
    EXPECT_EQ(pictures(*document), (Names{"red", "black", "yellow"}));
    ASSERT_TRUE(document->addInPages(other->pages()[1]));
    EXPECT_EQ(pictures(*document), (Names{"blue", "red", "black", "yellow"}));
}

// A link moved on a page brought in from another open document is saved where it was moved to,
// whichever call brought the page in, while that document still lists the page as its own.
TEST_F(JXFolivoPagePictureTest, AMovedLinkOnABroughtInPageIsSavedWhereItWasMoved)
{
    const QString source = corpusDir() + QStringLiteral("/qpdf/link-annots.pdf");
    if (!QFile::exists(source))
        GTEST_SKIP() << "no corpus";
    // Each road answers the page the document now lists: the scripting roads take a copy.
    const std::vector<std::pair<const char *, std::function<std::shared_ptr<JXFolivoPage>(JXFolivoDocument &, const std::shared_ptr<JXFolivoPage> &)>>>
        roads = {
            {"insertInPages",
             [](JXFolivoDocument &d, const std::shared_ptr<JXFolivoPage> &p) {
                 return d.insertInPages(p, 1) ? d.pages()[1] : nullptr;
             }},
            {"replaceInPages",
             [](JXFolivoDocument &d, const std::shared_ptr<JXFolivoPage> &p) {
                 return d.replaceInPages(p, 0) ? d.pages()[0] : nullptr;
             }},
            {"setPages",
             [](JXFolivoDocument &d, const std::shared_ptr<JXFolivoPage> &p) {
                 auto pages = d.pages();
                 pages.push_back(p);
                 d.setPages(pages);
                 return p;
             }},
        };
    for (const auto &[name, bringIn] : roads) {
        SCOPED_TRACE(name);
        auto document = documentOf({kRed, kGreen});
        auto other = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(other->readFromFile(source, JXFolivoDocument::pdfTypeName()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return other->pageCount() > 0; }, 3000));
        const std::shared_ptr<JXFolivoPage> page = bringIn(*document, other->pages()[0]);
        ASSERT_TRUE(page);
        const long index = document->indexOfPage(page.get());
        ASSERT_GE(index, 0);
        std::vector<QRectF> moved;
        for (const auto &imprint : page->imprints())
            if (dynamic_cast<JXFolivoAnnotationLink *>(imprint.get())) {
                imprint->transform(QTransform::fromTranslate(50, -20));
                moved.push_back(imprint->bounds());
            }
        ASSERT_FALSE(moved.empty());
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out.pdf"));
        QString error;
        ASSERT_TRUE(document->writeToURL(out, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        auto again = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(again->readFromFile(out, JXFolivoDocument::pdfTypeName()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return again->pageCount() > size_t(index); }, 3000));
        std::vector<QRectF> saved;
        for (const auto &imprint : again->pages()[size_t(index)]->imprints())
            if (dynamic_cast<JXFolivoAnnotationLink *>(imprint.get()))
                saved.push_back(imprint->bounds());
        ASSERT_EQ(saved.size(), moved.size());
        for (size_t k = 0; k < saved.size(); ++k) {
            EXPECT_NEAR(saved[k].left(), moved[k].left(), 0.01);
            EXPECT_NEAR(saved[k].top(), moved[k].top(), 0.01);
        }
    }
}
