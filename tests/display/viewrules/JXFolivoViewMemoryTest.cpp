// How a document view starts from the settings and what it remembers of each document.
#include "JXFolivoViewMemory.h"

#include "KVDefaults.h"
#include "KVPDFDocument.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// Each key is 16 bytes written as 32 upper-case hex digits, the form documentKey gives. The last
// test of this file builds a document whose ID yields kKey.
const QString kKey = QStringLiteral("00FF10203040506070808090A0B0C0D0");
const QString kOtherKey = QStringLiteral("FFEEDDCCBBAA99887766554433221100");

// A settings store in a fresh config folder, laid out as the application's own.
struct Settings {
    // The folder must be declared before the store: the constructor takes the path from it, and
    // members are destroyed in reverse order, so the store is gone before its folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<KVDefaults> defaults;
    Settings() : defaults(std::make_unique<KVDefaults>(dir.path() + QStringLiteral("/quorvane/Folivo.json"))) { }
    // Returns what is on disk, not what the store holds in memory, so pending values are written
    // out first. If the file cannot be opened the text is empty, and a test looking for content
    // fails.
    QByteArray fileText()
    {
        defaults->synchronize();
        QFile file(defaults->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// A remembered view as it lies in the settings. The content size is fixed at 900 x 700, which the
// first test expects back, and there is no lastAccess, so reading must work without a date.
QVariantMap entry(int viewState, double zoom, qint64 startPage)
{
    return {{QStringLiteral("viewState"), viewState},
            {QStringLiteral("zoom"), zoom},
            {QStringLiteral("startPage"), startPage},
            {QStringLiteral("contentWidth"), 900.0},
            {QStringLiteral("contentHeight"), 700.0}};
}

} // namespace

TEST(JXFolivoViewMemoryTest, StartStateFromSettingsAndRememberedEntries)
{
    using Setup = std::function<void(KVDefaults &)>;
    // Makes a setup step that stores one entry under kKey. The entry is captured by value because
    // the step runs later, when the argument is gone.
    const auto remember = [](QVariantMap e) {
        return [e](KVDefaults &d) { d.setObject(JXFolivoDocMemoryKey, QVariantMap{{kKey, e}}); };
    };
    // Each row prepares a store and names the expected start. A remembered page is held to the
    // document: 7 of 5 pages gives 4, -3 gives 0, and an empty document gives 0. Without an entry,
    // only defaultview 2 starts with facing pages, and submit instructions in front move the start
    // to page 1.
    struct Row {
        const char *what;
        Setup setup;
        long pageCount;
        bool submitFirst;
        bool hasMemory;
        int viewState;
        long startPage;
        double zoom;
    } rows[] = {
        {"nothing stored", [](KVDefaults &) {}, 5, false, false, 0, 0, 1.0},
        {"remembered entry", remember(entry(1, 2.5, 3)), 5, false, true, 1, 3, 2.5},
        {"page past the end opens the last", remember(entry(0, 1.2, 7)), 5, false, true, 0, 4, 1.2},
        {"page below 0 opens the first", remember(entry(0, 1.2, -3)), 5, false, true, 0, 0, 1.2},
        {"page of an empty document", remember(entry(0, 1.2, 3)), 0, false, true, 0, 0, 1.2},
        {"no such mode opens single", remember(entry(5, 0.5, 1)), 5, false, true, 0, 1, 0.5},
        {"zoom outside the range", remember(entry(1, 40.0, 1)), 5, false, true, 1, 1, 8.0},
        {"entry not a dictionary",
         [](KVDefaults &d) { d.setObject(JXFolivoDocMemoryKey, QVariantMap{{kKey, 3}}); }, 5, false, false, 0, 0, 1.0},
        {"another document's entry", [](KVDefaults &d) {
             d.setObject(JXFolivoDocMemoryKey, QVariantMap{{kOtherKey, entry(1, 2.0, 2)}});
         }, 5, false, false, 0, 0, 1.0},
        {"memory switched off", [&](KVDefaults &d) {
             // Makes the setup step and runs it at once. The entry really is stored, so the row
             // shows that the setting alone keeps it from being used.
             remember(entry(1, 2.5, 3))(d);
             d.setBool(QStringLiteral("rememberdocs"), false);
         }, 5, false, false, 0, 0, 1.0},
        {"defaultview 0", [](KVDefaults &d) { d.setInteger(QStringLiteral("defaultview"), 0); }, 5, false, false, 0, 0, 1.0},
        {"defaultview 1", [](KVDefaults &d) { d.setInteger(QStringLiteral("defaultview"), 1); }, 5, false, false, 0, 0, 1.0},
        {"defaultview 2", [](KVDefaults &d) { d.setInteger(QStringLiteral("defaultview"), 2); }, 5, false, false, 1, 0, 1.0},
        {"defaultview 3", [](KVDefaults &d) { d.setInteger(QStringLiteral("defaultview"), 3); }, 5, false, false, 0, 0, 1.0},
        {"submit instructions in front", [](KVDefaults &) {}, 5, true, false, 0, 1, 1.0},
        {"submit instructions, remembered page wins", remember(entry(0, 1.0, 3)), 5, true, true, 0, 3, 1.0},
    };
    for (const Row &row : rows) {
        // A new store for each row, since reading can itself write a setting, as the next test
        // shows, and nothing may carry over.
        Settings settings;
        row.setup(*settings.defaults);
        const JXFolivoViewStart start =
            JXFolivoViewMemory::readStart(*settings.defaults, kKey, row.pageCount, row.submitFirst);
        EXPECT_EQ(start.hasDocMemory, row.hasMemory) << row.what;
        EXPECT_EQ(start.viewState, row.viewState) << row.what;
        EXPECT_EQ(start.startPage, row.startPage) << row.what;
        EXPECT_DOUBLE_EQ(start.zoom, row.zoom) << row.what;
        // Without a remembered entry the size is the default QSizeF, which is invalid rather than
        // zero, so a caller can tell that no size was stored.
        EXPECT_EQ(start.contentSize, row.hasMemory ? QSizeF(900, 700) : QSizeF()) << row.what;
    }
}

TEST(JXFolivoViewMemoryTest, AbsentRememberDocsIsWrittenAsYes)
{
    Settings settings;
    settings.defaults->setObject(JXFolivoDocMemoryKey, QVariantMap{{kKey, entry(1, 2.0, 2)}});
    // Reading comes first on purpose: this call is what writes the absent setting checked on the
    // next line. The entry is found, so an absent setting already counts as yes in this same call.
    EXPECT_TRUE(JXFolivoViewMemory::readStart(*settings.defaults, kKey, 5, false).hasDocMemory);
    EXPECT_EQ(settings.defaults->objectForKey(QStringLiteral("rememberdocs")), QVariant(true));
}

TEST(JXFolivoViewMemoryTest, DisplayFlagsAreTrueOnlyForTheStringTrue)
{
    // The two flags differ only when nothing is stored: page numbers are then shown and pages run
    // left to right. Once a value is there both follow one rule, the word true in either case; YES
    // and 1 count as false.
    struct {
        QVariant stored; // invalid: absent
        bool showPageNumbers, pagesRightToLeft;
    } rows[] = {
        {QVariant(), true, false},
        {QStringLiteral("true"), true, true},
        {QStringLiteral("TRUE"), true, true},
        {QStringLiteral("false"), false, false},
        {QStringLiteral("YES"), false, false},
        {QStringLiteral("1"), false, false},
    };
    for (const auto &row : rows) {
        Settings settings;
        // An invalid variant stands for an absent key, so nothing is stored for that row.
        if (row.stored.isValid()) {
            settings.defaults->setObject(QStringLiteral("showPageNumbers"), row.stored);
            settings.defaults->setObject(QStringLiteral("pagesRightToLeft"), row.stored);
        }
        const JXFolivoViewStart start = JXFolivoViewMemory::readStart(*settings.defaults, kKey, 5, false);
        EXPECT_EQ(start.showPageNumbers, row.showPageNumbers) << row.stored.toString().toStdString();
        EXPECT_EQ(start.pagesRightToLeft, row.pagesRightToLeft) << row.stored.toString().toStdString();
    }
    Settings settings;
    settings.defaults->setBool(QStringLiteral("continuousScrolling"), true);
    // The number is turned round into a flag: a start of 1 means that the first page stands alone,
    // so facingPageOne is false.
    settings.defaults->setInteger(QStringLiteral("facingPagesStart"), 1);
    const JXFolivoViewStart start = JXFolivoViewMemory::readStart(*settings.defaults, kKey, 5, false);
    EXPECT_TRUE(start.continuousScrolling);
    EXPECT_FALSE(start.facingPageOne);
}

TEST(JXFolivoViewMemoryTest, SavedViewIsReadBackAndDatedInIsoForm)
{
    Settings settings;
    KVDefaults &defaults = *settings.defaults;
    defaults.setBool(QStringLiteral("rememberdocs"), true);
    // Another document's entry is there beforehand, so the save has to add to the dictionary
    // rather than replace it.
    defaults.setObject(JXFolivoDocMemoryKey, QVariantMap{{kOtherKey, entry(1, 2.0, 2)}});

    // The time is passed in instead of read from the clock, so that the stored date can be
    // compared exactly.
    const QDateTime now(QDate(2026, 12, 11), QTime(18, 30, 5), Qt::UTC);
    // Of the two zooms the first is the one remembered: 1.5 is read back below, not 1.0.
    const JXFolivoViewSnapshot view{1, 1.5, 1.0, 3, QSizeF(1024, 768)};
    ASSERT_TRUE(JXFolivoViewMemory::save(defaults, kKey, true, view, now));

    const JXFolivoViewStart start = JXFolivoViewMemory::readStart(defaults, kKey, 5, false);
    EXPECT_TRUE(start.hasDocMemory);
    EXPECT_EQ(start.viewState, 1);
    EXPECT_DOUBLE_EQ(start.zoom, 1.5);
    EXPECT_EQ(start.startPage, 3);
    EXPECT_EQ(start.contentSize, QSizeF(1024, 768));
    EXPECT_EQ(JXFolivoViewMemory::rememberedStartPage(defaults, kKey), std::optional<long>(3));

    const QVariantMap memory = defaults.dictionaryForKey(JXFolivoDocMemoryKey);
    EXPECT_TRUE(memory.contains(kOtherKey));
    EXPECT_EQ(memory.value(kKey).toMap().value(QStringLiteral("lastAccess")).toDateTime(), now);
    // The date must also be readable in the file itself, as text in ISO form, and not only survive
    // the trip through the store.
    EXPECT_TRUE(settings.fileText().contains("2026-12-11T18:30:05"));
}

TEST(JXFolivoViewMemoryTest, ViewAtItsDefaultsLeavesNoEntryAndKeepsOthers)
{
    Settings settings;
    KVDefaults &defaults = *settings.defaults;
    defaults.setBool(QStringLiteral("rememberdocs"), true);
    defaults.setObject(JXFolivoDocMemoryKey, QVariantMap{{kOtherKey, entry(1, 2.0, 2)}, {kKey, entry(1, 3.0, 4)}});

    // Facing at zoom 2, but single page at zoom 1 on the first page is what counts.
    EXPECT_TRUE(JXFolivoViewMemory::isAtDefaults({0, 1.0, 1.0, 0, QSizeF(800, 600)}));
    // Each of these three differs from the defaults in one respect, the mode, the zoom or the
    // page, and one is enough to make a view worth remembering. The content size does not count:
    // 800 x 600 above is still at the defaults.
    EXPECT_FALSE(JXFolivoViewMemory::isAtDefaults({1, 1.0, 1.0, 0, {}}));
    EXPECT_FALSE(JXFolivoViewMemory::isAtDefaults({0, 1.1, 1.1, 0, {}}));
    EXPECT_FALSE(JXFolivoViewMemory::isAtDefaults({0, 1.0, 1.0, 2, {}}));

    // Saving a view at its defaults removes the older entry for the document and still returns
    // true, so the result does not say that an entry exists.
    ASSERT_TRUE(JXFolivoViewMemory::save(defaults, kKey, true, {0, 1.0, 1.0, 0, QSizeF(800, 600)}));
    const QVariantMap memory = defaults.dictionaryForKey(JXFolivoDocMemoryKey);
    EXPECT_FALSE(memory.contains(kKey));
    EXPECT_EQ(memory.value(kOtherKey).toMap().value(QStringLiteral("startPage")).toLongLong(), 2);
    EXPECT_FALSE(JXFolivoViewMemory::readStart(defaults, kKey, 5, false).hasDocMemory);
}

TEST(JXFolivoViewMemoryTest, NothingIsRememberedWithoutConsentFileOrIdentity)
{
    // Far from the defaults, so only the condition missing in each row can be what prevents the
    // save.
    const JXFolivoViewSnapshot view{1, 2.0, 1.0, 3, QSizeF(800, 600)};
    struct {
        const char *what;
        bool rememberDocs;
        bool hasFile;
        QString key;
    } rows[] = {
        {"rememberdocs NO", false, true, kKey},
        {"never saved to a file", true, false, kKey},
        {"no ID", true, true, QString()},
    };
    for (const auto &row : rows) {
        Settings settings;
        settings.defaults->setBool(QStringLiteral("rememberdocs"), row.rememberDocs);
        EXPECT_FALSE(JXFolivoViewMemory::save(*settings.defaults, row.key, row.hasFile, view)) << row.what;
        // The refusal leaves no trace: not even an empty dictionary may appear in the settings.
        EXPECT_FALSE(settings.defaults->contains(JXFolivoDocMemoryKey)) << row.what;
    }
}

TEST(JXFolivoViewMemoryTest, DocumentKeyIsTheBinaryIdInHexAndInstructionPageIsFound)
{
    // The longer ID has 18 bytes, and its last two, E0 F0, are dropped, which leaves kKey. The
    // instruction page needs both the flag value 1 and a page after it: flag 2 does not count, and
    // neither does a document of one page.
    struct {
        const char *what;
        int pages;
        QByteArray firstPageKeys;
        QByteArray trailer;
        QString key; // null: whatever identity the engine gives a file without one
        bool instructionsFirst;
    } rows[] = {
        {"binary ID", 2, "", "/ID [<00FF10203040506070808090A0B0C0D0> <01>]", kKey, false},
        {"longer ID: its first 16 bytes", 2, "",
         "/ID [<00FF10203040506070808090A0B0C0D0E0F0> <01>]", kKey, false},
        {"no ID", 2, "", "", QString(), false},
        {"instruction page in front", 2, "/FolivoFlags 1", "", QString(), true},
        {"other flag bits", 2, "/FolivoFlags 2", "", QString(), false},
        {"instruction page alone", 1, "/FolivoFlags 1", "", QString(), false},
    };
    for (const auto &row : rows) {
        PdfBuilder builder = PdfBuilder::withPages(row.pages);
        // The row's extra keys go into object 3, the page that the instruction check is expected
        // to look at.
        builder.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + row.firstPageKeys + " >>");
        builder.trailerExtra = row.trailer;
        KVPDFOpenResult result;
        const std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(builder.build(), &result);
        ASSERT_TRUE(document) << row.what;
        const QString key = JXFolivoViewMemory::documentKey(document.get());
        // A null key marks rows whose file has no ID. The value is then up to the engine, so only
        // its form is checked: 32 upper-case hex digits, as for a real ID.
        if (!row.key.isNull())
            EXPECT_EQ(key, row.key) << row.what;
        else
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(key).hasMatch()) << row.what;
        EXPECT_EQ(JXFolivoViewMemory::startsWithSubmitInstructions(document.get()), row.instructionsFirst) << row.what;
    }
    // No document gives an empty key, the same kind of key with which save refuses to remember
    // anything.
    EXPECT_EQ(JXFolivoViewMemory::documentKey(nullptr), QString());
}
