// The notes list gathered from documents as they are read and edited: which objects it lists,
// what its cells show, a gathering superseded by a newer one, and rows whose objects go away
// (deleted, kept alive by undo, the document closed) while the list shows them.
#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoNotesList.h"
#include "JXFolivoPage.h"
#include "JXImprintFixtures.h"
#include "JXTextSelectionFixtures.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

class JXFolivoNotesListTest : public testing::Test {
protected:
    // Uses EXPECT because ASSERT needs a function returning void. After a failed open or read the
    // document is still returned, and the calling test goes on with it.
    std::shared_ptr<JXFolivoDocument> openNotesFixture(const QString &relative)
    {
        QFile file(testDataDir() + u'/' + relative);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
        auto document = std::make_shared<JXFolivoDocument>();
        EXPECT_TRUE(document->readFromData(file.readAll(), JXFolivoDocument::pdfTypeName()));
        return document;
    }
    // Starts a new gathering and runs it to its end. A test that has to act in the middle of one
    // calls startGatheringImprints() and waitForNotes() itself.
    static void gatherFully(JXFolivoNotesList &list)
    {
        list.startGatheringImprints();
        waitForNotes(list);
    }
    // The gathering advances in the event loop, so this pumps events in slices of up to 5 ms until
    // it ends. The 20 second cap turns a stuck gathering into a failure instead of a hang. The
    // ASSERT leaves this helper alone; the calling test carries on, so callers check the row count
    // themselves.
    static void waitForNotes(JXFolivoNotesList &list)
    {
        QElapsedTimer clock;
        clock.start();
        while (list.isGathering() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_FALSE(list.isGathering());
    }
    // An invalid QVariant also turns into an empty string, so this cannot tell a blank cell from a
    // missing row; a test that needs the difference asks data() for isValid().
    static QString cell(const JXFolivoNotesList &list, int row, int column)
    {
        return list.data(list.index(row, column), Qt::DisplayRole).toString();
    }

    // A member, so it is in place before a test body opens its document and is destroyed after the
    // body's locals.
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

TEST_F(JXFolivoNotesListTest, NotesBoxesAndFreeTextAreListedInPageOrderWithThePageOnAPagesFirstRow)
{
    auto document = openNotesFixture(QStringLiteral("notes/three-notes.pdf"));
    // A plain text box joins them; a box without text has nothing to list.
    fixtures::textBox(*document->pages()[1], QStringLiteral("A box on page two"), QRectF(72, 300, 200, 40));
    // The box with a null string must not add a row: three notes from the file plus one box with
    // text make the 4 expected below.
    fixtures::textBox(*document->pages()[1], QString(), QRectF(72, 200, 200, 40));
    JXFolivoNotesList list(document.get());
    // A list that has never gathered already counts as out of date.
    EXPECT_TRUE(list.imprintsOutOfDate());
    // Connected before the gathering starts so that no signal is missed.
    QSignalSpy progress(&list, &JXFolivoNotesList::progressChanged);
    gatherFully(list);
    EXPECT_FALSE(list.imprintsOutOfDate());
    EXPECT_GE(progress.count(), 1);
    ASSERT_EQ(list.imprintCount(), 4);
    ASSERT_EQ(list.rowCount(), 4);
    // Page is zero-based while the page cell counts from 1, and it stays blank on the second row
    // of the same page. The box on page two was added after the file was read, yet it sorts
    // between the notes of pages one and three.
    const struct {
        int page;
        const char *pageCell;
        const char *text;
    } expected[] = {
        {0, "1", "The first note on page one"},
        {0, "", "A second note, lower down"},
        {1, "2", "A box on page two"},
        {2, "3", "Free text on page three"},
    };
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        ASSERT_NE(list.imprintAtIndex(row), nullptr);
        EXPECT_EQ(list.imprintAtIndex(row)->page, expected[row].page);
        EXPECT_EQ(cell(list, row, 0), QString::fromLatin1(expected[row].pageCell));
        EXPECT_EQ(cell(list, row, 1), QString::fromLatin1(expected[row].text));
        EXPECT_NE(list.liveImprintAt(row), nullptr);
    }
    EXPECT_NE(std::dynamic_pointer_cast<JXFolivoAnnotationText>(list.liveImprintAt(0)), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<JXFolivoAnnotationFreeText>(list.liveImprintAt(3)), nullptr);
    // With four rows, 4 is the first index past the end; both sides out of range give null rather
    // than a crash.
    EXPECT_EQ(list.imprintAtIndex(4), nullptr);
    EXPECT_EQ(list.imprintAtIndex(-1), nullptr);
    EXPECT_FALSE(list.data(list.index(4, 1), Qt::DisplayRole).isValid());
    // The count replaces %1 in the header of the text column.
    list.setSummaryFormat(QStringLiteral("Notes: %1"));
    EXPECT_EQ(list.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Notes: 4"));
}

TEST_F(JXFolivoNotesListTest, AFormsTextFieldsAreNotNotes)
{
    auto document = openNotesFixture(QStringLiteral("forms/namesakes-qdf.pdf"));
    JXFolivoNotesList list(document.get());
    // The document does hold text fields, so zero rows means they were left out, not that the page
    // was empty.
    gatherFully(list);
    EXPECT_EQ(list.imprintCount(), 0);
    // The same pages with a plain box on them list the box alone.
    fixtures::textBox(*document->pages()[0], QStringLiteral("Beside the fields"), QRectF(20, 20, 200, 40));
    gatherFully(list);
    ASSERT_EQ(list.imprintCount(), 1);
    EXPECT_EQ(cell(list, 0, 1), QStringLiteral("Beside the fields"));
}

TEST_F(JXFolivoNotesListTest, ACellShowsTheFirstHundredCharactersOnOneLine)
{
    auto document = openNotesFixture(QStringLiteral("notes/long-note.pdf"));
    JXFolivoNotesList list(document.get());
    gatherFully(list);
    ASSERT_EQ(list.imprintCount(), 1);
    // The row keeps all 250 characters; the cut to 100 applies to the cell text alone.
    ASSERT_EQ(list.imprintAtIndex(0)->text.size(), 250);
    EXPECT_EQ(cell(list, 0, 1), list.imprintAtIndex(0)->text.left(100));

    const QString pair = QString::fromUtf8("\xF0\x9F\x93\x9D"); // one character, two UTF-16 units
    // Each break or tab turns into one space, so "\r\n" leaves two. The cut counts UTF-16 units:
    // after 99 letters the pair takes units 100 and 101 and is dropped whole, giving 99; after 98
    // letters it ends exactly at 100 and stays.
    const struct {
        QString text;
        QString cell;
    } cases[] = {
        {QStringLiteral("short"), QStringLiteral("short")},
        {QString(), QString()},
        {QString(100, u'a'), QString(100, u'a')},
        {QString(101, u'a'), QString(100, u'a')},
        {QStringLiteral("two\nlines\r\nand\ta tab"), QStringLiteral("two lines  and a tab")},
        // The pair across the cut stays whole: it is left out rather than halved.
        {QString(99, u'a') + pair + u'b', QString(99, u'a')},
        {QString(98, u'a') + pair + u'b', QString(98, u'a') + pair},
    };
    for (const auto &each : cases)
        EXPECT_EQ(JXFolivoNotesList::cellTextFor(each.text), each.cell) << each.text.toStdString();
}

TEST_F(JXFolivoNotesListTest, GatheringAgainWhileAGatheringRunsLeavesOnlyTheNewerRows)
{
    std::vector<QByteArray> pages(120, textfixtures::line(72, 700, "a page"));
    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromData(textfixtures::textPages(pages), JXFolivoDocument::pdfTypeName()));
    // Box k sits on page k, so after a correct gathering the row number, the page and the index
    // here agree. Holding the boxes also keeps the removed one alive, so a stale row for it could
    // not vanish just because its object was freed.
    std::vector<std::shared_ptr<JXFolivoTextImprint>> boxes;
    for (size_t k = 0; k < pages.size(); ++k)
        boxes.push_back(fixtures::textBox(*document->pages()[k], QStringLiteral("Box %1").arg(k), QRectF(72, 300, 200, 40)));
    JXFolivoNotesList list(document.get());
    list.startGatheringImprints();
    const uint32_t first = list.imprintGatherSerial();
    QCoreApplication::processEvents(); // one pass of the older gathering
    // The box on the last page goes between the two: only the newer gathering may miss it.
    document->pages().back()->removeImprint(boxes.back());
    list.startGatheringImprints();
    // Each start raises the serial by one, and the old rows go at once, before the event loop runs
    // again.
    EXPECT_EQ(list.imprintGatherSerial(), first + 1);
    EXPECT_EQ(list.imprintCount(), 0);
    waitForNotes(list);
    ASSERT_EQ(list.imprintCount(), 119);
    // 120 boxes less the removed one leave rows 0 to 118. A row left over from the older gathering
    // would shift the ones after it and break the match of row and page.
    for (int row = 0; row < 119; ++row) {
        ASSERT_EQ(list.imprintAtIndex(row)->page, row);
        ASSERT_EQ(list.liveImprintAt(row), boxes[size_t(row)]);
    }
}

TEST_F(JXFolivoNotesListTest, ARowWhoseObjectLeftItsPageHasNoObjectToOpen)
{
    auto document = openNotesFixture(QStringLiteral("notes/three-notes.pdf"));
    JXFolivoNotesList list(document.get());
    gatherFully(list);
    ASSERT_EQ(list.imprintCount(), 3);
    // Undo keeps a deleted object alive: still alive, but off its page, it is gone for the list.
    const std::shared_ptr<JXFolivoImprint> kept = list.liveImprintAt(1);
    // This strong reference plays the part of the undo record.
    ASSERT_NE(kept, nullptr);
    document->pages()[0]->removeImprint(kept);
    // Being alive is not enough: the row also needs its object to be on the page. The row itself
    // stays, as nothing has gathered again.
    EXPECT_EQ(list.liveImprintAt(1), nullptr);
    EXPECT_NE(list.liveImprintAt(0), nullptr);
    // Put back (an undo), it counts again.
    document->pages()[0]->insertImprint(kept, document->pages()[0]->imprints().size());
    // The same row finds its object again without a new gathering.
    EXPECT_EQ(list.liveImprintAt(1), kept);
    // Freed altogether.
    const std::weak_ptr<JXFolivoImprint> freeText = list.liveImprintAt(2);
    // Only a weak reference is held here, and the one from lock() ends with this statement, so the
    // page held the last owner.
    document->pages()[2]->removeImprint(freeText.lock());
    EXPECT_TRUE(freeText.expired());
    EXPECT_EQ(list.liveImprintAt(2), nullptr);
    // Dead rows leave the list with the next gathering: 3 less the freed one is 2.
    gatherFully(list);
    EXPECT_EQ(list.imprintCount(), 2);
}

TEST_F(JXFolivoNotesListTest, ADocumentThatClosesOrGoesEndsTheGatheringWithNoRows)
{
    std::vector<QByteArray> pages(40, textfixtures::line(72, 700, "a page"));
    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromData(textfixtures::textPages(pages), JXFolivoDocument::pdfTypeName()));
    for (size_t k = 0; k < pages.size(); ++k)
        fixtures::textBox(*document->pages()[k], QStringLiteral("Box"), QRectF(72, 300, 200, 40));
    JXFolivoNotesList list(document.get());
    gatherFully(list);
    ASSERT_EQ(list.imprintCount(), 40);
    // No events are processed between the start and the close, so the close itself has to end the
    // gathering and drop the rows, at once.
    list.startGatheringImprints();
    document->close();
    EXPECT_FALSE(list.isGathering());
    EXPECT_EQ(list.imprintCount(), 0);

    auto second = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(second->readFromData(textfixtures::textPages(pages), JXFolivoDocument::pdfTypeName()));
    fixtures::textBox(*second->pages()[0], QStringLiteral("Box"), QRectF(72, 300, 200, 40));
    // The list gets a plain pointer, so it does not keep the document alive when the test drops
    // its reference in mid-gathering.
    JXFolivoNotesList orphan(second.get());
    orphan.startGatheringImprints();
    second.reset();
    waitForNotes(orphan);
    EXPECT_EQ(orphan.imprintCount(), 0);
    EXPECT_EQ(orphan.liveImprintAt(0), nullptr);
}
