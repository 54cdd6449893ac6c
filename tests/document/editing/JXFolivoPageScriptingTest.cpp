// A page's objects as a script sees them and makes them: the pictures the page content draws
// left out of the numbering, each kind made, placed and inserted by its rules, and what is
// refused without a change.
#include "JXDocumentTestSupport.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "KVLocalizedStrings.h"
#include "KVPDFImprint.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Script = JXFolivoPage::ScriptImprint;
using Result = JXFolivoPage::ScriptInsertResult;

// A Letter page whose content draws two pictures; the document reads it from a file.
struct PictureDocument {
    // Members are destroyed in reverse order, so the directory, declared first, is removed only
    // after the document that read its file has gone.
    QTemporaryDir dir;
    JXFolivoDocument document;
    PictureDocument()
    {
        // The page entry refers to objects 4 and 5, which are added below under those same
        // numbers.
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >>");
        // Each cm scales the unit square to 60 by 40 points, at (10, 10) and then at (150, 200).
        // The q and Q pairs keep the first matrix from applying to the second picture. One image
        // object drawn twice counts as two pictures.
        const QByteArray content = "q 60 0 0 40 10 10 cm /Im1 Do Q q 60 0 0 40 150 200 cm /Im1 Do Q";
        b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        // The length of 12 is 2 by 2 pixels at three bytes each, and has to match the bytes that
        // follow.
        b.add(5, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 12 >>\n"
                 "stream\n" + QByteArray::fromHex("ff00000000ff000000ffffff") + "\nendstream");
        const QString path = writeFile(dir, QStringLiteral("pictures.pdf"), b.build());
        // A constructor cannot use the ASSERT macros, so a failed read is recorded here and the
        // test goes on.
        EXPECT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
        document.setPrompter(std::make_shared<JXScriptedPrompter>());
    }
    // at() throws when no page was read, so a failed load ends the test instead of yielding a bad
    // reference.
    JXFolivoPage &page() { return *document.pages().at(0); }
};

QRectF box(const JXFolivoImprint &imprint) { return imprint.boundsWithRotation(nullptr); }

} // namespace

// Two numberings are compared: imprints() holds everything on the page with the two pictures
// first, while the script's list skips them. Script index i is therefore imprints()[i + 2] on this
// page.
TEST(JXFolivoPageScriptingTest, PicturesOfThePageContentAreLeftOutOfTheNumbering)
{
    PictureDocument open;
    JXFolivoPage &page = open.page();
    ASSERT_EQ(page.imageProxyCount(), 2u);
    // Index 99 is past the end each time, yet the insert succeeds: an insert accepts such an
    // index, unlike the removal further down.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(page.insertInImprintsViaScript({QStringLiteral("text")}, 99), Result::Inserted);
    EXPECT_EQ(page.imprintsViaScript().size(), 3u);
    EXPECT_EQ(page.valueInImprintsViaScriptAtIndex(0), page.imprints()[2]);
    // Three objects have the indices 0 to 2, so 3 is the first one past the end and answers null.
    EXPECT_EQ(page.valueInImprintsViaScriptAtIndex(3), nullptr);

    // Inserting at 0 puts the object after the pictures, never among them.
    std::shared_ptr<JXFolivoImprint> made;
    ASSERT_EQ(page.insertInImprintsViaScript({QStringLiteral("checkbox")}, 0, &made), Result::Inserted);
    EXPECT_EQ(page.imprints()[2], made);
    EXPECT_EQ(page.imageProxyCount(), 2u);

    // A picture stand-in is not the script's to remove; an index past the end changes nothing.
    const int changes = open.document.changeCount();
    EXPECT_FALSE(page.removeFromImprintsViaScript(page.imprints()[0]));
    // The script now has four objects, so 4 is just past its end. The full list holds six and does
    // have an entry 4, so this also shows that the bound comes from the script's count.
    EXPECT_FALSE(page.removeFromImprintsViaScriptAtIndex(4));
    EXPECT_EQ(open.document.changeCount(), changes);
    EXPECT_TRUE(page.removeFromImprintsViaScriptAtIndex(0));
    EXPECT_EQ(page.imprintsViaScript().size(), 3u);
    // Only growth is checked, so the test does not depend on how many changes one removal records.
    EXPECT_GT(open.document.changeCount(), changes);
}

// Each made kind starts from its own box at the page origin; a given value replaces the one it
// names, and a given 0 is a place like any other.
TEST(JXFolivoPageScriptingTest, GivenValuesReplaceTheDefaultBoxAndAGivenZeroIsKept)
{
    struct Case {
        const char *what;
        // The values are listed as kind, x, y, width, height and path; those left out at the end
        // stay unset, which is different from a given 0.
        Script script;
        QRectF expected;
    };
    // A value replaces only its own part of the box: x 72 alone still gives y 0 and the 100 by 50
    // size. A note takes a given position but stays 24 by 20.
    const std::vector<Case> cases{
        {"text, nothing given", {QStringLiteral("text")}, QRectF(0, 0, 100, 50)},
        {"text at x 72", {QStringLiteral("text"), 72.0f}, QRectF(72, 0, 100, 50)},
        {"text at x 72, y 0", {QStringLiteral("text"), 72.0f, 0.0f}, QRectF(72, 0, 100, 50)},
        {"text at x 0, y 300", {QStringLiteral("text"), 0.0f, 300.0f}, QRectF(0, 300, 100, 50)},
        {"text sized", {QStringLiteral("text"), 10.0f, 20.0f, 200.0f, 80.0f}, QRectF(10, 20, 200, 80)},
        {"check box", {QStringLiteral("checkbox")}, QRectF(0, 0, 24, 24)},
        {"radio button moved", {QStringLiteral("radio"), 100.0f, 100.0f}, QRectF(100, 100, 24, 24)},
        {"note", {QStringLiteral("note")}, QRectF(0, 0, 24, 20)},
        {"note given a size keeps its own", {QStringLiteral("note"), 10.0f, 20.0f, 200.0f, 80.0f}, QRectF(10, 20, 24, 20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each case keeps objects made by earlier cases out of this one.
        PictureDocument open;
        std::shared_ptr<JXFolivoImprint> made;
        ASSERT_EQ(open.page().insertInImprintsViaScript(c.script, 0, &made), Result::Inserted);
        // Both pointers are dereferenced below, so a missing object or record has to stop the test
        // here.
        ASSERT_TRUE(made && made->pdfImprint());
        EXPECT_EQ(box(*made), c.expected);
        EXPECT_EQ(made->page(), &open.page());
        // The record lies where the object shows.
        EXPECT_NEAR(made->pdfImprint()->location().x(), c.expected.x(), 0.01);
        EXPECT_NEAR(made->pdfImprint()->location().y(), c.expected.y(), 0.01);
    }
}

// Every kind a script makes is read back from the saved file with the box the script was told it
// has: a save neither moves nor resizes what the call placed.
TEST(JXFolivoPageScriptingTest, EveryMadeKindIsReadBackFromItsSaveWithTheBoxItWasGiven)
{
    for (const char *kind : {"text", "textField", "checkbox", "radio", "note", "link", "markup", "square", "line", "ink",
                             "polygon", "stamp"}) {
        // The first name matches neither branch below and leaves the kind its default size. The
        // other two set a size before the insert or change it afterwards, so both ways are carried
        // through a save.
        for (const char *size : {"its own size", "sized", "resized"}) {
            SCOPED_TRACE(testing::Message() << kind << ", " << size);
            PictureDocument open;
            // Neither coordinate is 0, so a position lost in the save cannot pass for the default
            // origin.
            Script script{QString::fromLatin1(kind), 100.0f, 200.0f};
            // The string_view makes this compare characters; two plain char pointers would be
            // compared by address.
            if (size == std::string_view("sized")) {
                script.width = 60.0f;
                script.height = 30.0f;
            }
            std::shared_ptr<JXFolivoImprint> made;
            ASSERT_EQ(open.page().insertInImprintsViaScript(script, 99, &made), Result::Inserted);
            if (size == std::string_view("resized")) {
                made->setWidth(70);
                made->setHeight(35);
            }
            // The box is taken from the object after any resize, not from the script's numbers,
            // because a kind such as the note may keep its own size.
            const QRectF given = box(*made);
            const QString saved = open.dir.filePath(QStringLiteral("saved.pdf"));
            QString error;
            ASSERT_TRUE(open.document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
            JXFolivoDocument reread;
            ASSERT_TRUE(reread.readFromFile(saved, JXFolivoDocument::pdfTypeName()));
            const std::vector<std::shared_ptr<JXFolivoImprint>> read = reread.pages().at(0)->imprintsViaScript();
            // The pictures are drawn again on the reread page but are not in the script's list, so
            // the made object is the only entry.
            ASSERT_EQ(read.size(), 1u);
            const QRectF back = box(*read.front());
            // Coordinates pass through decimal text in the file, hence a tolerance of a hundredth
            // of a point.
            EXPECT_NEAR(back.x(), given.x(), 0.01);
            EXPECT_NEAR(back.y(), given.y(), 0.01);
            EXPECT_NEAR(back.width(), given.width(), 0.01);
            EXPECT_NEAR(back.height(), given.height(), 0.01);
        }
    }
}

TEST(JXFolivoPageScriptingTest, TextAndButtonsTakeTheirDefaults)
{
    PictureDocument open;
    JXFolivoPage &page = open.page();
    std::shared_ptr<JXFolivoImprint> text, first, second;
    ASSERT_EQ(page.insertInImprintsViaScript({QStringLiteral("text")}, 0, &text), Result::Inserted);
    auto textImprint = std::dynamic_pointer_cast<JXFolivoTextImprint>(text);
    ASSERT_TRUE(textImprint);
    // The expected text is looked up by its key, so the check holds in whatever language the tests
    // run.
    EXPECT_EQ(textImprint->textStorageFromScript().toPlainText(), KVLocalizedString(QStringLiteral("FolivoTextImprintText")));
    EXPECT_TRUE(text->pdfImprint()->dictionary().contains(QStringLiteral("textData")));

    // Index 9 is past the end for both check boxes, so they follow the text in the order they were
    // made.
    ASSERT_EQ(page.insertInImprintsViaScript({QStringLiteral("checkbox")}, 9, &first), Result::Inserted);
    ASSERT_EQ(page.insertInImprintsViaScript({QStringLiteral("checkbox")}, 9, &second), Result::Inserted);
    EXPECT_EQ(first->fieldName(), QStringLiteral("Checkbox1"));
    // The number goes up with the second box; in a PDF form, fields with the same full name are
    // one field and would share a value.
    EXPECT_EQ(second->fieldName(), QStringLiteral("Checkbox2"));
    auto button = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(second);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->exportValue(), QStringLiteral("TRUE"));
    EXPECT_EQ(button->defaultValue(), QStringLiteral("TRUE"));
    EXPECT_EQ(page.imprintsViaScript().back(), second);
}

TEST(JXFolivoPageScriptingTest, AnImageIsPlacedAtItsSizeInPoints)
{
    PictureDocument open;
    QImage image(288, 144, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Qt stores the resolution in whole dots per metre: 144 / 0.0254 rounds to 5669. The 288
    // pixels then come to about 144.007 points, within the tolerance used below.
    image.setDotsPerMeterX(qRound(144 / 0.0254));
    image.setDotsPerMeterY(qRound(144 / 0.0254));
    const QString path = open.dir.filePath(QStringLiteral("at144.png"));
    ASSERT_TRUE(image.save(path));
    std::shared_ptr<JXFolivoImprint> made;
    // Only x and the path are given: y falls back to 0, and width and height come from the image,
    // 288 / 144 * 72 = 144 and 144 / 144 * 72 = 72 points.
    ASSERT_EQ(open.page().insertInImprintsViaScript({QStringLiteral("image"), 36.0f, std::nullopt, std::nullopt, std::nullopt, path}, 0, &made),
              Result::Inserted);
    const QRectF placed = box(*made);
    EXPECT_NEAR(placed.x(), 36, 0.01);
    EXPECT_NEAR(placed.y(), 0, 0.01);
    EXPECT_NEAR(placed.width(), 144, 0.01);
    EXPECT_NEAR(placed.height(), 72, 0.01);
    // The path serves to read the picture; the made object does not report it.
    EXPECT_EQ(made->path(), QString());
}

// An unknown kind and an image that does not read are refused, and the page stays as it was.
TEST(JXFolivoPageScriptingTest, RefusedObjectsLeaveThePageUnchanged)
{
    PictureDocument open;
    JXFolivoPage &page = open.page();
    // The name ends in .png but the content is text, so a check of the suffix alone would not
    // refuse it.
    const QString notAnImage = writeFile(open.dir, QStringLiteral("not.png"), "plain text");
    struct Case {
        Script script;
        Result expected;
    };
    // The unreadable images cover no path at all, a file that is not there, a file of another type
    // and a directory.
    const std::vector<Case> cases{
        {{QStringLiteral("scribble")}, Result::UnknownKind},
        {{QStringLiteral("")}, Result::UnknownKind},
        {{QStringLiteral("image")}, Result::UnreadableImage},
        {{QStringLiteral("image"), {}, {}, {}, {}, open.dir.filePath(QStringLiteral("missing.png"))}, Result::UnreadableImage},
        {{QStringLiteral("image"), {}, {}, {}, {}, notAnImage}, Result::UnreadableImage},
        {{QStringLiteral("image"), {}, {}, {}, {}, open.dir.path()}, Result::UnreadableImage},
    };
    // The full list is counted, pictures included, so a refusal that dropped a picture would show
    // as well.
    const size_t before = page.imprints().size();
    const int changes = open.document.changeCount();
    // All cases run against one page, so the counts after the loop cover every refusal together.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script.kind.toStdString() + " " + c.script.path.toStdString());
        QString why;
        EXPECT_EQ(page.insertInImprintsViaScript(c.script, 0, nullptr, &why), c.expected);
        // A reason is written only for an unreadable image; for an unknown kind the string stays
        // empty and the result alone tells the caller.
        EXPECT_EQ(why.isEmpty(), c.expected != Result::UnreadableImage);
    }
    EXPECT_EQ(page.imprints().size(), before);
    EXPECT_EQ(open.document.changeCount(), changes);
}
