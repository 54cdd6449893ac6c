// What a save's read-back puts in place of the document's objects: pages by index, imprints by
// kind and box (never a stranger's twin), what the document no longer held as itself, and the
// content streams a content step names, by their place in the page's /Contents.
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoScribbleImprint.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoSuccessors.h"
#include "KVPDFContentEdits.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

// An imprint kind of its own, told apart from the plain one by its class name only.
class OtherKindImprint : public JXFolivoImprint {
public:
    QString className() const override { return QStringLiteral("OtherKindImprint"); }
};

// One entry of a table row: the class to make, where it lies on the page, and whether its record
// is marked flattened. A flattened entry is expected to have no successor.
struct PlacedBox {
    char kind; // 'a' plain, 'b' the other kind, 's' a scribble, 't' a stroke
    QRectF box;
    bool flattened = false;
};

// Adds the imprint at the end of the page's list, so a row's order is the page's order. The
// pointer returned is the one given to the page, which lets the tests compare successors by
// identity.
std::shared_ptr<JXFolivoImprint> placedOn(JXFolivoPage &page, const PlacedBox &placed)
{
    std::shared_ptr<JXFolivoImprint> imprint;
    if (placed.kind == 'a')
        imprint = std::make_shared<JXFolivoImprint>();
    else if (placed.kind == 's')
        imprint = std::make_shared<JXFolivoScribbleImprint>();
    else if (placed.kind == 't')
        imprint = std::make_shared<JXFolivoStrokeImprint>();
    else
        imprint = std::make_shared<OtherKindImprint>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(placed.box.topLeft(), placed.box.bottomRight(), 0);
    // Each imprint gets a record of its own, so marking one as flattened leaves its neighbours on
    // the page unmarked.
    auto record = std::make_shared<KVPDFImprint>();
    record->setFlatten(placed.flattened);
    imprint->setPDFImprint(record);
    page.insertImprint(imprint, page.imprints().size());
    return imprint;
}

// A failed read is noted with EXPECT_TRUE because an ASSERT can only leave a function that returns
// void. The document is returned either way, and the test goes on with it.
std::shared_ptr<JXFolivoDocument> documentFromBytes(const QByteArray &pdf)
{
    auto document = std::make_shared<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromData(pdf, JXFolivoDocument::pdfTypeName()));
    return document;
}

// The document that was saved and the one read back, each of `pages` blank pages.
struct SavedPair {
    std::shared_ptr<JXFolivoDocument> old;
    std::shared_ptr<JXFolivoDocument> read;
    // Null until follow() makes it. It is kept here so that the reference follow() returns lasts
    // as long as the pair.
    std::unique_ptr<JXFolivoSuccessors> successors;

    explicit SavedPair(const QByteArray &oldPdf, const QByteArray &readPdf)
        : old(documentFromBytes(oldPdf)), read(documentFromBytes(readPdf))
    {
    }
    // Builds the same bytes twice: both documents have the same pages and numbering but are read
    // separately, so a successor can be told from its original by pointer.
    explicit SavedPair(int pages) : SavedPair(PdfBuilder::withPages(pages).build(), PdfBuilder::withPages(pages).build()) { }
    // The tests place their imprints on both documents before calling this. A second call replaces
    // the successors and leaves a reference from the first one dangling.
    const JXFolivoSuccessors &follow()
    {
        successors = std::make_unique<JXFolivoSuccessors>(old->pdfDocument(), old->pages(), read->pages());
        return *successors;
    }
};

// The boxes lie far apart, so a small change of size cannot turn one into another: the left box
// ends at x 150 and grown by 1.5 at 151.5, while the right one starts at 300 and the far one 460
// points below them.
const QRectF kLeftBox(100, 100, 50, 40);
const QRectF kRightBox(300, 100, 50, 40);
const QRectF kFarBox(100, 600, 50, 40);

} // namespace

TEST(JXFolivoSuccessorsTest, ImprintsPairByKindAndBoxAndNoneTakesAStrangersPlace)
{
    struct Row {
        const char *name;
        std::vector<PlacedBox> was;
        std::vector<PlacedBox> is;
        std::vector<int> successor; // per old imprint: its index in `is`, -1 for none
    };
    // Two rows show where the box stops mattering. One plain imprint on each side pairs even
    // though its box moved from y 100 to y 600, as no other of its kind could be meant. With two
    // old ones and a single far one read back, neither box fits and the choice would be a guess,
    // so both get -1. The scribble row shows kinds compared as they are read back: the scribble at
    // the left box pairs with the stroke at index 1.
    const Row rows[] = {
        {"the same list",
         {{'a', kLeftBox}, {'a', kRightBox}, {'b', kFarBox}},
         {{'a', kLeftBox}, {'a', kRightBox}, {'b', kFarBox}},
         {0, 1, 2}},
        {"the kinds listed in another order", {{'b', kFarBox}, {'a', kLeftBox}}, {{'a', kLeftBox}, {'b', kFarBox}}, {1, 0}},
        {"twins of one kind listed the other way round",
         {{'a', kLeftBox}, {'a', kRightBox}},
         {{'a', kRightBox}, {'a', kLeftBox}},
         {1, 0}},
        {"a box written grown by its border", {{'a', kLeftBox}}, {{'a', kLeftBox.adjusted(-1.5, -1.5, 1.5, 1.5)}}, {0}},
        {"the only one of its kind, written elsewhere", {{'a', kLeftBox}}, {{'a', kFarBox}}, {0}},
        {"one of two gone: the other pairs", {{'a', kLeftBox}, {'a', kRightBox}}, {{'a', kRightBox}}, {-1, 0}},
        {"one of two gone, the other far: no stranger pairs", {{'a', kLeftBox}, {'a', kRightBox}}, {{'a', kFarBox}}, {-1, -1}},
        {"a merged imprint became page content", {{'a', kLeftBox, true}, {'a', kRightBox}}, {{'a', kRightBox}}, {-1, 0}},
        {"another kind in the same box", {{'a', kLeftBox}}, {{'b', kLeftBox}}, {-1}},
        {"a scribble read back as the stroke it is",
         {{'s', kLeftBox}, {'t', kRightBox}},
         {{'t', kRightBox}, {'t', kLeftBox}},
         {1, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh pair for each row keeps the imprints of one row off the pages of the next.
        SavedPair pair(1);
        JXFolivoPage &oldPage = *pair.old->pages()[0];
        JXFolivoPage &readPage = *pair.read->pages()[0];
        std::vector<std::shared_ptr<JXFolivoImprint>> was, is;
        for (const PlacedBox &placed : row.was)
            was.push_back(placedOn(oldPage, placed));
        readPage.imprints();
        for (const PlacedBox &placed : row.is)
            is.push_back(placedOn(readPage, placed));
        const JXFolivoSuccessors &successors = pair.follow();
        for (size_t k = 0; k < was.size(); ++k) {
            SCOPED_TRACE(k);
            const int expected = row.successor[k];
            // Compares pointers, so an imprint that merely has the right kind and box does not
            // pass; an expected -1 stands for a null successor.
            EXPECT_EQ(successors.successorOf(was[k]), expected < 0 ? nullptr : is[size_t(expected)]);
            // take() replaces its argument in place, so it works on a copy and was[k] stays
            // available for the comparison below.
            std::shared_ptr<JXFolivoImprint> taken = was[k];
            EXPECT_EQ(successors.take(taken), expected >= 0);
            EXPECT_EQ(taken, expected < 0 ? was[k] : is[size_t(expected)]) << "a failed take leaves the object";
        }
    }
}

// Pages follow by index; what the document did not hold at the save stays itself, and an order
// only compared against keeps what follows.
TEST(JXFolivoSuccessorsTest, PagesFollowByIndexAndWhatTheDocumentLetGoStaysItself)
{
    SavedPair pair(3);
    const std::vector<std::shared_ptr<JXFolivoPage>> listed = pair.old->pages();
    // A page of a different document stands for one that the saved document does not list.
    JXFolivoDocument elsewhere;
    ASSERT_TRUE(elsewhere.readFromData(PdfBuilder::withPages(1).build(), JXFolivoDocument::pdfTypeName()));
    const std::shared_ptr<JXFolivoPage> unlisted = elsewhere.pages()[0];
    // Never inserted into a page, so no page's list leads to it.
    auto off = std::make_shared<JXFolivoImprint>();
    off->initWith(nullptr, nullptr);
    const auto kept = placedOn(*listed[1], {'a', kLeftBox});
    // Flattened, and the read-back gets no imprint at the right box: this is the one object here
    // that has no successor.
    const auto merged = placedOn(*listed[1], {'a', kRightBox, true});
    pair.read->pages()[1]->imprints();
    const auto keptSuccessor = placedOn(*pair.read->pages()[1], {'a', kLeftBox});
    const JXFolivoSuccessors &successors = pair.follow();

    // Out of page order on purpose: pages 2 and 0 must each become the read page of the same index
    // and keep their place in the list. The unlisted page stays itself, which still counts as
    // taken.
    std::vector<std::shared_ptr<JXFolivoPage>> pages{listed[2], unlisted, listed[0]};
    EXPECT_TRUE(successors.take(pages));
    EXPECT_EQ(pages, (std::vector<std::shared_ptr<JXFolivoPage>>{pair.read->pages()[2], unlisted, pair.read->pages()[0]}));
    EXPECT_EQ(successors.successorOf(off), off) << "an imprint on no page";
    // The merged imprint has no successor and is dropped; the other two keep their order, the
    // loose one as itself and the kept one as its successor.
    std::vector<std::shared_ptr<JXFolivoImprint>> order{merged, off, kept};
    successors.takeWhatFollows(order);
    EXPECT_EQ(order, (std::vector<std::shared_ptr<JXFolivoImprint>>{off, keptSuccessor}));
    // The same merged imprint that takeWhatFollows() dropped makes take() fail here, although the
    // other element could follow.
    std::vector<std::shared_ptr<JXFolivoImprint>> named{kept, merged};
    EXPECT_FALSE(successors.take(named)) << "a list takes every element or fails";
    // A weak pointer is redirected to the successor, which stays alive through the read page and
    // keptSuccessor.
    std::weak_ptr<JXFolivoImprint> weak = kept;
    EXPECT_TRUE(successors.take(weak));
    EXPECT_EQ(weak.lock(), keptSuccessor);
    // The temporary is the only owner, so the pointer has expired by the end of this statement and
    // there is nothing to follow.
    std::weak_ptr<JXFolivoImprint> gone = std::make_shared<JXFolivoImprint>();
    EXPECT_FALSE(successors.take(gone));
}

namespace {

// /Length counts the data alone, without the line break before endstream: "BT (A) Tj ET" gives 12.
// Extra keys are put right behind that number, so they must begin with a space.
QByteArray drawnStream(const QByteArray &data, const QByteArray &keys = {})
{
    return "<< /Length " + QByteArray::number(data.size()) + keys + " >>\nstream\n" + data + "\nendstream";
}

// One page drawing the streams `contents` names (numbers from 20 on hold `parts`), and a stream
// of an imprint as a save writes it when `imprint` is set.
QByteArray pageDrawing(const QByteArray &contents, const std::vector<QByteArray> &parts, int firstNumber, bool imprint = false)
{
    // The contents text goes in as given, so it may be a single reference or an array of them.
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents " + contents);
    for (size_t i = 0; i < parts.size(); ++i)
        builder.add(firstNumber + int(i), drawnStream(parts[i]));
    // Number 40 stays clear of the parts, which the rows number from 20 or 30 and of which there
    // are at most two.
    if (imprint)
        builder.add(40, drawnStream("q Q", " /FolivoImprint 1"));
    return builder.build();
}

} // namespace

TEST(JXFolivoSuccessorsTest, AContentStepFollowsTheStreamsInTheirPlacesOrNotAtAll)
{
    const QByteArray a = "BT (A) Tj ET", b = "BT (B) Tj ET";
    struct Row {
        const char *name;
        QByteArray oldPdf, readPdf;
        // What the snapshot names, old numbering.
        uint64_t edited;
        std::set<uint64_t> drawn;
        bool joined = false;
        // Expected: whether it follows, and the numbers it names then.
        bool follows;
        // Left at its default in rows that do not follow; the loop moves on before comparing it.
        uint64_t editedAfter = 0;
        std::set<uint64_t> drawnAfter = {};
    };
    // Places decide, not numbers. In the second row the old page draws 20 (A) and 21 (B), and the
    // new one lists 31 (A) before 30 (B), so the edited 21 becomes 30. A stream added behind the
    // old ones does no harm and joins the drawn set. Number 25 is not in the old page's /Contents,
    // and a page with fewer streams has no second place to offer, so those steps do not follow.
    const Row rows[] = {
        {"one stream, numbered anew",
         pageDrawing("20 0 R", {a}, 20),
         pageDrawing("30 0 R", {a}, 30),
         20,
         {20},
         false,
         true,
         30,
         {30}},
        {"the second of two",
         pageDrawing("[20 0 R 21 0 R]", {a, b}, 20),
         pageDrawing("[31 0 R 30 0 R]", {b, a}, 30),
         21,
         {20, 21},
         false,
         true,
         30,
         {30, 31}},
        {"the read-back draws an imprint's stream besides",
         pageDrawing("20 0 R", {a}, 20),
         pageDrawing("[30 0 R 40 0 R]", {a}, 30, true),
         20,
         {20},
         false,
         true,
         30,
         {30, 40}},
        {"the page drew other streams once the step was made",
         pageDrawing("20 0 R", {a}, 20),
         pageDrawing("30 0 R", {a}, 30),
         20,
         {20, 25},
         false,
         false},
        {"the read-back holds fewer streams",
         pageDrawing("[20 0 R 21 0 R]", {a, b}, 20),
         pageDrawing("30 0 R", {a}, 30),
         20,
         {20, 21},
         false,
         false},
        {"the step joined the page's streams",
         pageDrawing("20 0 R", {a}, 20),
         pageDrawing("30 0 R", {a}, 30),
         20,
         {20},
         true,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SavedPair pair(row.oldPdf, row.readPdf);
        KVPDFDocument &oldEngine = *pair.old->pdfDocument();
        KVPDFContentSnapshot snapshot;
        auto edited = kv_cast<KVPDFObjectStream>(oldEngine.resolveObject(row.edited, 0));
        ASSERT_TRUE(edited);
        // Filled from the old document's own stream object, so the snapshot names what the page
        // held when it was saved.
        snapshot.streams.push_back({edited, row.edited, 0, edited->rawData(), edited->dictionary()});
        snapshot.drawn = row.drawn;
        snapshot.joined = row.joined;
        // The edit names the same stream object as the snapshot, since take() has to move both to
        // the new one.
        std::vector<KVPDFEditRecord> edits{{edited, {0, 2}, QByteArray("x")}};
        const JXFolivoSuccessors &successors = pair.follow();
        // An ASSERT, since the checks below read values that only a successful take has rewritten.
        ASSERT_EQ(successors.take(snapshot, edits), row.follows);
        if (!row.follows)
            continue;
        EXPECT_EQ(snapshot.streams.front().number, row.editedAfter);
        // Compares the object itself: a new number with the old document's stream still behind it
        // would fail here.
        EXPECT_EQ(snapshot.streams.front().stream.get(), pair.read->pdfDocument()->resolveObject(row.editedAfter, 0).get());
        EXPECT_EQ(snapshot.drawn, row.drawnAfter);
        EXPECT_EQ(edits.front().contentObject, snapshot.streams.front().stream);
    }
    // An edit of a form for one of its placements names copies through the page's resources.
    SavedPair pair(pageDrawing("20 0 R", {a}, 20), pageDrawing("30 0 R", {a}, 30));
    auto edited = kv_cast<KVPDFObjectStream>(pair.old->pdfDocument()->resolveObject(20, 0));
    KVPDFContentSnapshot snapshot;
    snapshot.streams.push_back({edited, 20, 0, edited->rawData(), edited->dictionary()});
    snapshot.drawn = {20};
    // The documents and the snapshot match the first row above, which follows. Only the form
    // placement in the edit differs, so the refusal comes from it.
    std::vector<KVPDFEditRecord> edits{{edited, {0, 2}, QByteArray("x"), {KVPDFFormPlacement{}}}};
    EXPECT_FALSE(pair.follow().take(snapshot, edits));
}
