// The rules of inserting content: standard page sizes, where pages land, the operation a drag
// shows, the format read first and the size limit of pasted text.
#include "JXFolivoInsertRules.h"

#include <gtest/gtest.h>

#include <limits>

namespace InsertRules = JXFolivoInsertRules;

// Both sides are rounded to whole points before they are looked up, so 595.304 by 841.89 matches
// 595 by 842, while 612.5 rounds to 613 and matches nothing. Width and height are not
// interchangeable. NaN and infinity must give false, and they have no whole number to round to.
TEST(JXFolivoInsertRulesTest, StandardPageSizesCountByWholePoints)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char *name;
        QSizeF size;
        bool standard;
    } rows[] = {
        {"US Letter", {612, 792}, true},
        {"A4 as LibreOffice writes it", {595.304, 841.89}, true},
        {"A4 exactly", {595, 842}, true},
        {"A5", {420, 595}, true},
        {"the last of the table", {864, 1296}, true},
        {"just under half a point off Letter", {612.49, 791.51}, true},
        {"half a point or more off is another size", {612.5, 792}, false},
        {"600 x 800 is a picture", {600, 800}, false},
        {"Letter turned is a picture", {792, 612}, false},
        {"no area", {0, 0}, false},
        {"negative", {-612, -792}, false},
        {"NaN", {nan, 792}, false},
        {"infinite", {612, inf}, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(InsertRules::isStandardPageSize(row.size), row.standard) << row.name;
    // Pins the table's length, so a size added or removed has to be changed here too.
    EXPECT_EQ(InsertRules::standardPageSizes().size(), 9u);
    EXPECT_EQ(InsertRules::standardPageSizes().front(), QSizeF(612, 792));
}

// Indexes count from 0. Single page view inserts at start + 1. In facing view pages 1 and 2 form a
// pair, so both starts give 3: the even one adds 1, the odd one 2. The result is then held between
// 0 and the page count: start 5 of 6 would give 7 and becomes 6, and an empty document gives 0.
TEST(JXFolivoInsertRulesTest, PagesLandAfterTheCurrentPageOrPairAndDropsBeforeThePageUnderThePointer)
{
    struct Row {
        const char *name;
        long start;
        int viewState;
        long count;
        long index;
    } rows[] = {
        {"single page view, after the current page", 0, 0, 3, 1},
        {"single page view, odd page", 1, 0, 3, 2},
        {"facing view, even page: after it", 2, 1, 6, 3},
        {"facing view, odd page: after its pair", 1, 1, 6, 3},
        {"facing view, odd last page: held to the end", 5, 1, 6, 6},
        {"empty document", 0, 0, 0, 0},
        {"a start past the end is held", 9, 0, 3, 3},
        {"a negative start lands at the front", -5, 0, 3, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(InsertRules::insertionIndex(row.start, row.viewState, row.count), row.index) << row.name;
    // A drop goes before the page it points at, so the index is taken as it is, without adding 1,
    // and only held between 0 and the count.
    EXPECT_EQ(InsertRules::dropInsertionIndex(1, 3), 1);
    EXPECT_EQ(InsertRules::dropInsertionIndex(-1, 3), 0);
    EXPECT_EQ(InsertRules::dropInsertionIndex(7, 3), 3);
}

// A move needs three things at once: pages, the same view, and a source that allows it. Without
// the last two, pages are copied. A drag without pages is accepted only if something in it can be
// read.
TEST(JXFolivoInsertRulesTest, DragOperations)
{
    const Qt::DropActions copyMove = Qt::CopyAction | Qt::MoveAction;
    struct Row {
        const char *name;
        bool pages, same;
        Qt::DropActions actions;
        bool readable;
        Qt::DropAction operation;
    } rows[] = {
        {"pages within the view, move allowed: move", true, true, copyMove, false, Qt::MoveAction},
        {"pages within the view, copy only: copy", true, true, Qt::CopyAction, false, Qt::CopyAction},
        {"pages from another view: copy", true, false, copyMove, false, Qt::CopyAction},
        {"files or text: copy", false, false, copyMove, true, Qt::CopyAction},
        {"a foreign page marker alone: nothing", false, false, copyMove, false, Qt::IgnoreAction},
    };
    for (const Row &row : rows)
        EXPECT_EQ(InsertRules::dragOperation(row.pages, row.same, row.actions, row.readable), row.operation) << row.name;
}

// The order of preference is fixed in the rules and does not follow the order in which the source
// lists its formats: plain text listed first still loses to RTF. PostScript is returned as the
// answer even with text beside it, so the read does not fall through to the text.
TEST(JXFolivoInsertRulesTest, TheFirstReadableFormatDecides)
{
    using F = InsertRules::Format;
    struct Row {
        const char *name;
        QStringList formats;
        // Given separately, because the list of format names cannot tell whether the addresses
        // point to local files.
        bool localFiles;
        F format;
        // The name exactly as offered, since one format can come under several names and the data
        // has to be asked for by the one that is there.
        const char *readAs;
    } rows[] = {
        {"files before everything", {"text/plain", "application/pdf", "text/uri-list"}, true, F::Files, "text/uri-list"},
        {"a uri-list without local files does not count", {"text/uri-list", "text/plain"}, false, F::String, "text/plain"},
        {"PDF before pictures", {"image/png", "application/pdf"}, false, F::PDF, "application/pdf"},
        {"TIFF", {"image/tiff", "text/plain"}, false, F::Bitmap, "image/tiff"},
        {"PNG", {"text/rtf", "image/png"}, false, F::Bitmap, "image/png"},
        {"PostScript ends the read", {"application/postscript", "text/plain"}, false, F::PostScript, "application/postscript"},
        {"RTF before plain text", {"text/plain", "text/rtf"}, false, F::RTF, "text/rtf"},
        {"RTF under its other name", {"text/plain", "application/rtf"}, false, F::RTF, "application/rtf"},
        {"plain text in UTF-8", {"text/plain;charset=utf-8", "text/plain"}, false, F::String, "text/plain;charset=utf-8"},
        {"library text", {"JXFolivoText"}, false, F::LibraryText, "JXFolivoText"},
        {"library paths", {"JXFolivoBezier", "JXFolivoPages"}, false, F::LibraryBezier, "JXFolivoBezier"},
        {"markers alone are nothing to read", {"JXFolivoPages", "JXFolivoImprints"}, false, F::None, ""},
        {"nothing", {}, false, F::None, ""},
    };
    for (const Row &row : rows) {
        const F format = InsertRules::firstReadableFormat(row.formats, row.localFiles);
        EXPECT_EQ(format, row.format) << row.name;
        EXPECT_EQ(InsertRules::formatName(format, row.formats), QString::fromLatin1(row.readAs)) << row.name;
    }
}

// Both limits are inclusive: the limit itself passes and one more fails. The flag picks the limit,
// characters for plain text and bytes for RTF.
TEST(JXFolivoInsertRulesTest, TextLimits)
{
    EXPECT_FALSE(InsertRules::textTooLarge(InsertRules::kMaxTextCharacters, false));
    EXPECT_TRUE(InsertRules::textTooLarge(InsertRules::kMaxTextCharacters + 1, false));
    EXPECT_FALSE(InsertRules::textTooLarge(InsertRules::kMaxRTFBytes, true));
    EXPECT_TRUE(InsertRules::textTooLarge(InsertRules::kMaxRTFBytes + 1, true));
    // Keeps the RTF limit below 60 MiB, whatever value the constant is given.
    EXPECT_TRUE(InsertRules::textTooLarge(60 * 1024 * 1024, true));
}
