// The outline, destinations and named destinations: reading, parking items with removed pages,
// writing them back, and other-file targets resolved against the document's folder.
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTransform>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
// `items` (object text without Parent/Next) become a top-level chain of objects 20, 21, ...
// under the outline root 19, in a file of `pages` pages (objects 3...).
PdfBuilder withOutline(int pages, const std::vector<QByteArray> &items, const QByteArray &catalogExtra = {})
{
    // Builds the catalog, the outline root and the chain. Three items become 20, 21 and 22, with
    // Last pointing to 22. The list must not be empty, since Last would then be 19, the root
    // itself. Further objects a test adds need numbers beyond the chain; the tests here use 30 and
    // up or 40.
    PdfBuilder b = PdfBuilder::withPages(pages);
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 19 0 R " + catalogExtra + " >>");
    const int last = 20 + int(items.size()) - 1;
    b.add(19, "<< /Type /Outlines /First 20 0 R /Last " + QByteArray::number(last) + " 0 R >>");
    for (size_t i = 0; i < items.size(); ++i) {
        const int number = 20 + int(i);
        QByteArray text = items[i];
        // The text must end in exactly ">>" with nothing after it: two bytes are cut blindly so
        // that Parent and Next land inside the dictionary, which is closed again when the object
        // is added.
        text.chop(2); // ">>"
        text += " /Parent 19 0 R";
        // The last item gets no Next, which ends the chain.
        if (number < last)
            text += " /Next " + QByteArray::number(number + 1) + " 0 R";
        b.add(number, text + " >>");
    }
    return b;
}

// The item's page as an index from 0 into the document's pages. An item without a destination or
// page is not found and gives pages.size(), which no index of a real page equals, so a comparison
// with an expected page fails instead of crashing.
size_t pageIndex(KVPDFDocument &document, const KVPDFOutline &item)
{
    const auto &pages = document.pages();
    const auto page = item.destination() ? item.destination()->page() : nullptr;
    return size_t(std::find(pages.begin(), pages.end(), page) - pages.begin());
}

// Direct children in their order, without grandchildren, so one comparison checks both which items
// there are and how they are sorted.
std::vector<QString> titles(const KVPDFOutline &parent)
{
    std::vector<QString> out;
    for (const auto &child : parent.children())
        out.push_back(child->title());
    return out;
}
} // namespace

TEST(KVPDFOutlineTest, ItemsReadTheirFlagsColourAndOpenState)
{
    // Each row is an item's text with what it should read as. A missing C counts as black just
    // like [0 0 0]. The open state follows the sign of Count alone: 2 is open although the item
    // has no children, while -3 and a missing Count are closed.
    struct Case {
        QByteArray item;
        bool italic, bold, black, expanded;
    } cases[] = {
        {"<< /Title (flags 3) /F 3 >>", true, false, true, false},
        {"<< /Title (flags 6) /F 6 >>", true, true, true, false},
        {"<< /Title (black) /C [0 0 0] >>", false, false, true, false},
        {"<< /Title (no colour) >>", false, false, true, false},
        {"<< /Title (red) /C [1 0 0] >>", false, false, false, false},
        {"<< /Title (short colour) /C [0.5] >>", false, false, false, false},
        {"<< /Title (negative count) /Count -3 >>", false, false, true, false},
        {"<< /Title (positive count) /Count 2 >>", false, false, true, true},
    };
    std::vector<QByteArray> items;
    for (const Case &c : cases)
        items.push_back(c.item);
    auto document = openPdf(withOutline(1, items).build());
    const auto &root = document->outlines();
    // The rows are matched to the children by index, so the numbers have to agree before the loop.
    ASSERT_EQ(root->numberOfChildren(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const KVPDFOutline &item = *root->children()[i];
        SCOPED_TRACE(c.item.toStdString());
        EXPECT_EQ(item.italic(), c.italic);
        EXPECT_EQ(item.bold(), c.bold);
        EXPECT_EQ(item.colorIsBlack(), c.black);
        EXPECT_EQ(item.isExpanded(), c.expanded);
    }
    // Child 5 is the one with /C [0.5]: the components the array leaves out read as 0, which gives
    // (0.5, 0, 0) and not black.
    EXPECT_EQ(root->children()[5]->color(), KVColor::rgb(0.5f, 0, 0));
}

TEST(KVPDFOutlineTest, DestinationsResolveNamesWithTheTreeWinningAndKeepNullOperands)
{
    // Two places define names. The catalog's own Dests has a and b, the name tree has b and c. As
    // b is in both with different targets, its result shows which one wins.
    const QByteArray names = "/Dests << /a [4 0 R /Fit] /b [3 0 R /Fit] >> "
                             "/Names << /Dests << /Kids [30 0 R] >> >>";
    // The items cover the ways to a destination: a name object, a string, a GoTo action, an
    // explicit array, a name nobody defines, and an array with operands missing.
    PdfBuilder b = withOutline(4,
                               {"<< /Title (a) /Dest /a >>", "<< /Title (b) /Dest (b) >>", "<< /Title (c) /Dest (c) >>",
                                "<< /Title (goto) /A << /S /GoTo /D [6 0 R /XYZ null null null] >> >>",
                                "<< /Title (fitr) /Dest [5 0 R /FitR 1 2 3 4] >>", "<< /Title (nowhere) /Dest /zzz >>",
                                "<< /Title (short) /Dest [4 0 R /XYZ 7] >>"},
                               names);
    // In the tree, b is a plain array and c a reference to a dictionary with the array under D;
    // both forms have to resolve.
    b.add(30, "<< /Names [(b) [6 0 R /FitH 700] (c) 31 0 R] >>");
    b.add(31, "<< /D [3 0 R /XYZ null 500 null] >>");
    auto document = openPdf(b.build());
    // Three and not four, because the two definitions of b are merged into one entry.
    ASSERT_EQ(document->dests().size(), 3);
    const auto &items = document->outlines()->children();
    ASSERT_EQ(items.size(), 7u);

    // Pages are indexes from 0 while the file's page objects start at 3, so 6 0 R is index 3. The
    // second row proves the tree's precedence: b leads to index 3 with top 700, not to index 0 as
    // in the catalog's Dests. /FitR 1 2 3 4 stands for left, bottom, right, top in the file, hence
    // {1, 4, 2, 3} in the order left, top, bottom, right used here.
    struct Expected {
        size_t page;
        int fit;
        std::optional<double> left, top, bottom, right, zoom;
    } expected[] = {
        {1, KVPDFFitOperands::Fit, {}, {}, {}, {}, {}},
        {3, KVPDFFitOperands::FitH, {}, 700, {}, {}, {}},
        {0, KVPDFFitOperands::XYZ, {}, 500, {}, {}, {}},
        {3, KVPDFFitOperands::XYZ, {}, {}, {}, {}, {}},
        {2, KVPDFFitOperands::FitR, 1, 4, 2, 3, {}},
    };
    // The table covers the first five items; the last two are checked on their own below, one
    // having no page and the other operands left out.
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(items[i]->title().toStdString());
        const auto &destination = items[i]->destination();
        ASSERT_EQ(destination->type(), KVPDFDestination::TypePage);
        EXPECT_EQ(pageIndex(*document, *items[i]), expected[i].page);
        const KVPDFFitOperands &operands = destination->operands();
        EXPECT_EQ(operands.fit, expected[i].fit);
        EXPECT_EQ(operands.left, expected[i].left);
        EXPECT_EQ(operands.top, expected[i].top);
        EXPECT_EQ(operands.bottom, expected[i].bottom);
        EXPECT_EQ(operands.right, expected[i].right);
        EXPECT_EQ(operands.zoom, expected[i].zoom);
    }
    // A name that is not defined leaves the item in the outline, with a destination of no type, so
    // the other items keep their places.
    EXPECT_EQ(items[5]->destination()->type(), KVPDFDestination::TypeNone);
    // Operands the array leaves out read as null, never as 0.
    EXPECT_EQ(items[6]->destination()->operands().left, 7.0);
    EXPECT_FALSE(items[6]->destination()->operands().top.has_value());
    EXPECT_FALSE(items[6]->destination()->operands().zoom.has_value());
}

// A page of 200 x 100 whose turn is written into it: where each fit leads afterwards. Under a
// half turn every operand moves; under a quarter turn a width or height fit loses the operand
// the turn moved onto the other axis; nulls and the zoom stay.
TEST(KVPDFOutlineTest, FitOperandsFollowAPagesTurn)
{
    using O = std::optional<double>;
    // The arguments follow the order left, top, bottom, right, zoom, which is not the order of a
    // FitR array in a file. An empty {} stands for a null operand.
    const auto fit = [](int kind, O left, O top, O bottom, O right, O zoom) {
        KVPDFFitOperands operands;
        operands.fit = kind;
        operands.left = left;
        operands.top = top;
        operands.bottom = bottom;
        operands.right = right;
        operands.zoom = zoom;
        return operands;
    };
    // Shown a quarter clockwise, (x, y) -> (y, 200 - x); a half turn, (x, y) -> (200 - x, 100 - y).
    const QTransform quarter(0, -1, 1, 0, 0, 200), half(-1, 0, 0, -1, 200, 100);
    // Two rows traced. XYZ at (30, 80) under the quarter turn goes to (80, 200 - 30) = (80, 170).
    // FitR under the half turn has x from 10 to 50, which becomes 190 to 150, and y from 20 to 60,
    // which becomes 80 to 40; the edges swap roles, so the result has left 150, right 190, bottom
    // 40 and top 80.
    struct Row {
        const char *what;
        QTransform turn;
        KVPDFFitOperands before, after;
    } rows[] = {
        {"XYZ, quarter", quarter, fit(KVPDFFitOperands::XYZ, 30, 80, {}, {}, 2), fit(KVPDFFitOperands::XYZ, 80, 170, {}, {}, 2)},
        {"XYZ with a null, half", half, fit(KVPDFFitOperands::XYZ, {}, 80, {}, {}, {}),
         fit(KVPDFFitOperands::XYZ, {}, 20, {}, {}, {})},
        {"FitR, half", half, fit(KVPDFFitOperands::FitR, 10, 60, 20, 50, {}), fit(KVPDFFitOperands::FitR, 150, 80, 40, 190, {})},
        {"FitH, half", half, fit(KVPDFFitOperands::FitH, {}, 70, {}, {}, {}), fit(KVPDFFitOperands::FitH, {}, 30, {}, {}, {})},
        {"FitBV, half", half, fit(KVPDFFitOperands::FitBV, 40, {}, {}, {}, {}),
         fit(KVPDFFitOperands::FitBV, 160, {}, {}, {}, {})},
        {"FitBH, quarter", quarter, fit(KVPDFFitOperands::FitBH, {}, 70, {}, {}, {}),
         fit(KVPDFFitOperands::FitBH, {}, {}, {}, {}, {})},
        {"Fit, quarter", quarter, fit(KVPDFFitOperands::Fit, {}, {}, {}, {}, {}), fit(KVPDFFitOperands::Fit, {}, {}, {}, {}, {})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // For FitBH with top 70 the quarter turn makes that y an x of 70, for which a width fit
        // has no operand; the expected top is therefore null, while the kind of fit stays.
        const KVPDFFitOperands turned = row.before.turnedBy(row.turn);
        EXPECT_EQ(turned.fit, row.after.fit);
        // Pointers to members let one body check the five operands alike.
        for (const auto member : {&KVPDFFitOperands::left, &KVPDFFitOperands::top, &KVPDFFitOperands::bottom,
                                  &KVPDFFitOperands::right, &KVPDFFitOperands::zoom}) {
            // Presence is compared first and stops the test on a mismatch: it catches a null that
            // became a number, and it keeps the line below from reading an empty optional.
            ASSERT_EQ((turned.*member).has_value(), (row.after.*member).has_value());
            if ((turned.*member).has_value())
                EXPECT_NEAR(*(turned.*member), *(row.after.*member), 1e-9);
        }
    }
}

TEST(KVPDFOutlineTest, LoopsInChainsAndNameTreesStopAtTheItemAlreadyRead)
{
    // Two kinds of loop are built here: one through the outline's Next and First references, one
    // through the Kids of the name tree.
    PdfBuilder b = PdfBuilder::withPages(2);
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 19 0 R /Names << /Dests 30 0 R >> >>");
    b.add(19, "<< /Type /Outlines /First 20 0 R >>");
    // 21's Next leads back to 20; 22 (a child of 21) has 21 as its First.
    b.add(20, "<< /Title (one) /Dest [3 0 R /Fit] /Next 21 0 R >>");
    b.add(21, "<< /Title (two) /Dest [4 0 R /Fit] /Next 20 0 R /First 22 0 R >>");
    // The child points back up to its own parent, so following First without remembering what was
    // read would descend forever.
    b.add(22, "<< /Title (two.one) /First 21 0 R >>");
    b.add(30, "<< /Kids [31 0 R] >>");
    // Node 31 lists its own parent 30 before the leaf 32. The loop must be skipped without giving
    // up the rest of the list, or the name x in 32 would be lost.
    b.add(31, "<< /Kids [30 0 R 32 0 R] >>");
    b.add(32, "<< /Names [(x) [3 0 R /Fit]] >>");
    auto document = openPdf(b.build());
    EXPECT_EQ(document->pageCount(), 2u);
    const auto &root = document->outlines();
    // 20 is not listed again after 21, although 21's Next leads there.
    EXPECT_EQ(titles(*root), (std::vector<QString>{"one", "two"}));
    ASSERT_EQ(root->children()[1]->numberOfChildren(), 1u);
    // The inner item stays but has no children, as its First is the item already read one level
    // up.
    EXPECT_FALSE(root->children()[1]->children()[0]->hasChildren());
    EXPECT_TRUE(document->dests().contains(QStringLiteral("x")));
    // The warnings are joined so that the test depends neither on their number nor on their order;
    // one line is expected for each kind of loop.
    const QString log = document->warnings().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("leads back to an item already read"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("name tree node is its own descendant"))) << log.toStdString();
}

TEST(KVPDFOutlineTest, RemovedPagesParkTheirItemsAndBringThemBackInOrder)
{
    auto document = openPdf(withOutline(4, {"<< /Title (A) /Dest [3 0 R /Fit] >>", "<< /Title (B) /Dest [4 0 R /Fit] >>",
                                         "<< /Title (C) /Dest [5 0 R /Fit] >>"})
                             .build());
    // Taken as a copy of the pointer, so the same root is observed before and after the page
    // changes.
    const auto root = document->outlines();
    int announced = 0;
    root->setChildrenObserver([&announced](KVPDFOutline &) { ++announced; });
    // A copy of the page list: it keeps the second page alive once the document lets go of it, and
    // later serves to put the pages back.
    const std::vector<std::shared_ptr<KVPDFPage>> all = document->pages();

    // Leaves out the page that B leads to. B must leave the outline and wait on that page, and the
    // observer must be told once for the change.
    document->setPagesFromArray({all[0], all[2], all[3]});
    EXPECT_EQ(titles(*root), (std::vector<QString>{"A", "C"}));
    ASSERT_EQ(all[1]->deletedTOCEntries().size(), 1u);
    EXPECT_EQ(all[1]->deletedTOCEntries()[0]->title(), QStringLiteral("B"));
    EXPECT_EQ(announced, 1);

    // With the page back, B returns between A and C and not at the end, the page's list of parked
    // items is emptied, and the observer is told a second time.
    document->setPagesFromArray(all);
    EXPECT_EQ(titles(*root), (std::vector<QString>{"A", "B", "C"}));
    EXPECT_TRUE(all[1]->deletedTOCEntries().empty());
    EXPECT_EQ(announced, 2);

    // A has no sibling before it and cannot be demoted, while B, which follows A, can. B already
    // lies at the top level, so it cannot be promoted.
    EXPECT_FALSE(root->children()[0]->canDemote());
    EXPECT_TRUE(root->children()[1]->canDemote());
    EXPECT_FALSE(root->children()[1]->canPromote());
}

TEST(KVPDFOutlineTest, SavedOutlineKeepsActionsNullOperandsAndClosedItems)
{
    PdfBuilder b = withOutline(3,
                               {"<< /Title (uri) /A << /S /URI /URI (https://example.org/) >> /C [0 0 1] /F 2 >>",
                                "<< /Title (named) /A << /S /Named /N /NextPage >> >>",
                                "<< /Title (launch) /A << /S /Launch /F (run.sh) >> >>",
                                "<< /Title (remote) /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >>",
                                "<< /Title (nulls) /Dest [4 0 R /XYZ null null null] /First 40 0 R /Last 40 0 R /Count -1 >>"});
    // Parent has to be 24, since the fifth item of the chain is 20 + 4. The item above points here
    // with First and Last.
    b.add(40, "<< /Title (inner) /Parent 24 0 R /Dest [5 0 R /FitH 300] >>");
    auto document = openPdf(b.build());
    // The outline is written to bytes and read by a second document, so what follows is checked
    // against the file's content and not against the first document's memory.
    auto saved = openPdf(document->currentDataWithImprints(true));
    const auto &items = saved->outlines()->children();
    // Stops the test unless the five items are there in order; the lines below reach them by
    // index.
    ASSERT_EQ(titles(*saved->outlines()), (std::vector<QString>{"uri", "named", "launch", "remote", "nulls"}));

    // The expected S names of the first four items, in their order. The action's own dictionary is
    // examined because a destination's type or address alone would not show that the action was
    // written back as what it was.
    const std::vector<QByteArray> actions{"URI", "Named", "Launch", "GoToR"};
    for (size_t i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(actions[i].toStdString());
        const auto &action = items[i]->destination()->action();
        ASSERT_TRUE(action);
        auto dictionary = kv_cast<KVPDFObjectDictionary>(action->resolvedObject());
        ASSERT_TRUE(dictionary);
        EXPECT_EQ(dictionary->nameForKey("S"), actions[i]);
    }
    EXPECT_EQ(items[0]->destination()->url(), QStringLiteral("https://example.org/"));
    EXPECT_EQ(items[0]->color(), KVColor::rgb(0, 0, 1));
    EXPECT_EQ(items[0]->flags(), 2);

    const KVPDFOutline &nulls = *items[4];
    // Object 4 is the second page, so index 1.
    EXPECT_EQ(pageIndex(*saved, nulls), 1u);
    // A fresh set of operands has no values, so setting the fit alone describes [page /XYZ null
    // null null]. A null written back as 0 would make the two differ.
    KVPDFFitOperands allNull;
    allNull.fit = KVPDFFitOperands::XYZ;
    EXPECT_EQ(nulls.destination()->operands(), allNull);
    // The Count of -1 must come back as closed, and closed must not mean that the child is
    // dropped: the inner item is still there with its page and its top of 300.
    EXPECT_FALSE(nulls.isExpanded());
    ASSERT_EQ(nulls.numberOfChildren(), 1u);
    EXPECT_EQ(pageIndex(*saved, *nulls.children()[0]), 2u);
    EXPECT_EQ(nulls.children()[0]->destination()->operands().top, 300.0);
}

TEST(KVPDFOutlineTest, OtherFileTargetsResolveAgainstTheDocumentsFolderWithoutChangingDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("docs/folder")));
    // An empty file is enough: of the two Mac paths below, one names a file that exists and the
    // other one that does not, and that is what sets their results apart.
    QFile existing(dir.filePath(QStringLiteral("docs/folder/there.pdf")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    // The four forms of a file target: a relative name, a Mac path to an existing file, a Mac path
    // to a missing one, and a URL file specification.
    const QByteArray bytes = withOutline(1, {"<< /Title (relative) /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >>",
                                             "<< /Title (mac) /A << /S /GoToR /F << /Mac (Disk:folder:there.pdf) >> >> >>",
                                             "<< /Title (mac gone) /A << /S /GoToR /F << /Mac (Disk:folder:gone.pdf) >> >> >>",
                                             "<< /Title (url) /A << /S /GoToR /F << /FS /URL /F (https://example.org/x.pdf) >> >> >>"})
                                 .build();
    // The document is opened from a path and not from bytes, because its folder is what relative
    // targets are resolved against.
    const QString path = dir.filePath(QStringLiteral("docs/file.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // The working directory belongs to the whole process, so switching it while resolving a
    // target, even for a moment, would affect other threads. The comparison after opening shows
    // that it ends up where it was.
    char before[4096];
    ASSERT_TRUE(getcwd(before, sizeof before));
    KVPDFOpenResult result = KVPDFOpenResult(-1);
    auto document = KVPDFDocument::documentWithContentsOfFile(path, &result);
    ASSERT_EQ(result, KVPDFOpenOK);
    char after[4096];
    ASSERT_TRUE(getcwd(after, sizeof after));
    EXPECT_STREQ(before, after);

    const auto &items = document->outlines()->children();
    ASSERT_EQ(items.size(), 4u);
    // The type stays that of a file target for the four items, including the missing file and the
    // one given as a URL.
    for (const auto &item : items)
        EXPECT_EQ(item->destination()->type(), KVPDFDestination::TypeFile);
    // The temporary directory may be reached through a symbolic link, so the expected path is made
    // canonical like the one it is compared with.
    const QString docs = QDir(dir.path()).canonicalPath() + QStringLiteral("/docs/");
    // Going through QUrl compares paths, independent of the scheme and of how characters are
    // escaped in the address.
    auto local = [](const QString &url) { return QUrl(url).toLocalFile(); };
    // other.pdf does not exist, and canonicalFilePath() returns an empty string for a missing
    // file, so this comparison uses absolute paths.
    EXPECT_EQ(QFileInfo(local(items[0]->destination()->url())).absoluteFilePath(),
              QFileInfo(dir.filePath(QStringLiteral("docs/other.pdf"))).absoluteFilePath());
    // From "Disk:folder:there.pdf" the volume is dropped and the rest is found below the
    // document's folder, as folder/there.pdf.
    EXPECT_EQ(QFileInfo(local(items[1]->destination()->url())).canonicalFilePath(), docs + QStringLiteral("folder/there.pdf"));
    // With no such file to be found, the Mac path is kept as it was written.
    EXPECT_EQ(items[2]->destination()->url(), QStringLiteral("Disk:folder:gone.pdf"));
    EXPECT_EQ(items[3]->destination()->url(), QStringLiteral("https://example.org/x.pdf"));
}

TEST(KVPDFOutlineTest, NestingBeyondTheLimitIsCutWithALogLine)
{
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 19 0 R >>");
    b.add(19, "<< /Type /Outlines /First 100 0 R >>");
    // A chain of single children from object 100 to 2099: item 100 + k has 101 + k as its First,
    // and the last one has none.
    constexpr int kLevels = 2000;
    for (int k = 0; k < kLevels; ++k)
        b.add(100 + k, "<< /Title (x) /Dest [3 0 R /Fit]" + (k + 1 < kLevels ? " /First " + QByteArray::number(101 + k) + " 0 R" : QByteArray())
                           + " >>");
    auto document = openPdf(b.build());
    int depth = 0;
    // Starts at the root, which is not an item itself, and goes down the first children, so the
    // result is the number of item levels kept.
    for (const KVPDFOutline *item = document->outlines().get(); item->hasChildren(); item = item->children()[0].get())
        ++depth;
    // The bounds leave the exact limit open: more than 100 levels must survive, and fewer than the
    // 2000 in the file.
    EXPECT_GT(depth, 100);
    EXPECT_LT(depth, kLevels);
    EXPECT_TRUE(document->warnings().join(QLatin1Char('\n')).contains(QStringLiteral("nests too deeply")));
    // What was read is written and reads back the same.
    auto saved = openPdf(document->currentDataWithImprints(true));
    int savedDepth = 0;
    for (const KVPDFOutline *item = saved->outlines().get(); item->hasChildren(); item = item->children()[0].get())
        ++savedDepth;
    // The same depth means that the save wrote out the levels kept and that reading them again did
    // not cut off more.
    EXPECT_EQ(savedDepth, depth);
}
