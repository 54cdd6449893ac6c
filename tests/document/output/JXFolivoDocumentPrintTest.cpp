// The document's Print command between its panel and the job: which pages the panel is offered,
// what comes of its answer, and that a cancel or a failure leaves nothing behind but a word to
// the user when something went wrong.
#include "JXDocumentTestSupport.h"
#include "JXFolivoDocument.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace savechecks;

namespace {

// Answers the panel with `request` (none: cancelled) and cancels the progress once `cancelAt`
// pages are done; remembers what it was offered and told.
class AnsweringPrintPanel : public JXFolivoPrintPanel {
public:
    // Left empty it stands for a cancelled panel, since runPrintPanel hands it back unchanged.
    std::optional<JXPrintRequest> request;
    // Zero never cancels. With 1 the very first report, done = 1, answers false because 1 < 1 does
    // not hold.
    size_t cancelAt = 0;
    std::vector<JXPrintPageRange> offered;
    std::vector<std::pair<size_t, size_t>> progress;
    int began = 0;
    int ended = 0;
    // Rewritten at each report, so it ends up with the options as they stood at the last one; it
    // stays empty when no progress was reported.
    std::optional<JXFolivoPrintSettings> settingsWhileComposing;
    // Not owned: Printing holds both the document and the panel, and sets this pointer once both
    // exist.
    JXFolivoDocument *document = nullptr;

    std::optional<JXPrintRequest> runPrintPanel(JXFolivoDocument &, JXPrintPageRange pages) override
    {
        offered.push_back(pages);
        return request;
    }
    void beginPrintProgress(JXFolivoDocument &, size_t) override { ++began; }
    bool setPrintProgress(size_t done, size_t total) override
    {
        progress.emplace_back(done, total);
        if (document)
            settingsWhileComposing = document->printSettings();
        return cancelAt == 0 || done < cancelAt;
    }
    void endPrintProgress() override { ++ended; }
};

// Joins a document to a panel and a prompter that record what they are told. The pointers are kept
// here so that a test can read those records after printDocument has returned.
struct Printing {
    std::shared_ptr<JXFolivoDocument> document = std::make_shared<JXFolivoDocument>();
    std::shared_ptr<AnsweringPrintPanel> panel = std::make_shared<AnsweringPrintPanel>();
    std::shared_ptr<JXScriptedPrompter> prompter = std::make_shared<JXScriptedPrompter>();

    explicit Printing(int pages)
    {
        // With 0 the document stays as constructed, without pages. The check is an EXPECT because
        // gtest's ASSERT macros return from the function and cannot be used in a constructor.
        if (pages > 0)
            EXPECT_TRUE(document->readFromData(PdfBuilder::withPages(pages).build(), JXFolivoDocument::pdfTypeName()));
        document->setPrintPanel(panel);
        document->setPrompter(prompter);
        panel->document = document.get();
    }
};

// A request that prints `pages` to `path` on A4 paper in points. Both options are set explicitly,
// so the request does not rest on their defaults, and the false in reduceToFit is the value the
// first test looks for during composing.
JXPrintRequest toFile(const QString &path, JXPrintPageRange pages)
{
    JXPrintRequest request;
    request.filePath = path;
    request.pages = pages;
    request.paper = QSizeF(595, 842);
    request.settings.notes = false;
    request.settings.reduceToFit = false;
    return request;
}

} // namespace

TEST(JXFolivoDocumentPrintTest, TheChosenPagesGoToTheFileOnThePaperWithTheOptionsOfThePanel)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("printed.pdf"));
    Printing printing(4);
    // The thumbnails' selection is what the panel starts with; the user then picks others.
    printing.document->setPrintPageRange(JXPrintPageRange{2, 3});
    // Ranges count from 1 and include both ends: 3 to 4 is two pages, which gives the two pages of
    // the file and the total of 2 in the progress below.
    printing.panel->request = toFile(path, JXPrintPageRange{3, 4});

    EXPECT_TRUE(printing.document->printDocument());

    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(printing.panel->offered.size(), 1u);
    EXPECT_EQ(printing.panel->offered.front(), (JXPrintPageRange{2, 3}));
    EXPECT_EQ(pdfinfoPages(path), 2);
    const std::vector<QStringList> boxes = pdfinfoBoxes(path);
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(boxes.front().join(QLatin1Char(' ')).contains(QStringLiteral("MediaBox 0.00 0.00 595.00 842.00")))
        << boxes.front().join(QLatin1Char(' ')).toStdString();
    // Progress is reported after a page is done, not before: the first report is 1 of 2 and the
    // last is 2 of 2.
    EXPECT_EQ(printing.panel->progress, (std::vector<std::pair<size_t, size_t>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(printing.panel->began, 1);
    EXPECT_EQ(printing.panel->ended, 1);
    // The page drawing reads the options of this print while it is composed, and the defaults
    // again after it.
    ASSERT_TRUE(printing.panel->settingsWhileComposing);
    // Compared with a set optional, so an option that was left unset fails here just as a true one
    // would.
    EXPECT_EQ(printing.panel->settingsWhileComposing->reduceToFit, std::optional<bool>(false));
    EXPECT_FALSE(printing.document->isPrinting());
    EXPECT_TRUE(printing.prompter->alerts.empty());
}

TEST(JXFolivoDocumentPrintTest, RangesOutsideTheDocumentAreBroughtWithinIt)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("printed.pdf"));
    Printing printing(3);
    printing.document->setPrintPageRange(JXPrintPageRange{0, 9});
    // On three pages the preset 0 to 9 is offered as 1 to 3, and the answer 2 to 40 prints as 2 to
    // 3, so two pages come out.
    printing.panel->request = toFile(path, JXPrintPageRange{2, 40});

    EXPECT_TRUE(printing.document->printDocument());

    EXPECT_EQ(printing.panel->offered.front(), (JXPrintPageRange{1, 3}));
    EXPECT_EQ(pdfinfoPages(path), 2);
}

TEST(JXFolivoDocumentPrintTest, ACancelOrAFailureWritesNothingAndOnlyAFailureIsTold)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("printed.pdf"));
    struct Row {
        const char *name;
        bool panelAnswers;
        size_t cancelAt;
        QString path;
        // The expected count of both beginPrintProgress and endPrintProgress calls: 0 when the
        // panel is cancelled, 1 once composing has started.
        int progressBegun;
        bool told;
    };
    const Row rows[] = {
        {"the panel is cancelled", false, 0, path, 0, false},
        {"the progress is cancelled after the first page", true, 1, path, 1, false},
        {"the file's folder does not exist", true, 0, folder.filePath(QStringLiteral("gone/printed.pdf")), 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new document, panel and prompter for each row, so the counts start at zero. The folder
        // is shared, so a file left by one row would also show up in the next.
        Printing printing(3);
        if (row.panelAnswers)
            printing.panel->request = toFile(row.path, JXPrintPageRange{1, 3});
        printing.panel->cancelAt = row.cancelAt;

        EXPECT_FALSE(printing.document->printDocument());

        EXPECT_FALSE(QFileInfo::exists(row.path));
        // Looks at the whole folder, which also finds a partly written file left under another
        // visible name.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
        EXPECT_EQ(printing.panel->began, row.progressBegun);
        // Each begin must be matched by an end, on a cancel and on a failure as well, or the
        // progress would stay up.
        EXPECT_EQ(printing.panel->ended, row.progressBegun);
        ASSERT_EQ(printing.prompter->alerts.size(), row.told ? 1u : 0u);
        if (row.told) {
            EXPECT_EQ(printing.prompter->alerts.front().title, QStringLiteral("The document could not be printed."));
            EXPECT_TRUE(printing.prompter->alerts.front().message.contains(row.path))
                << printing.prompter->alerts.front().message.toStdString();
        }
        EXPECT_FALSE(printing.document->isPrinting());
    }
}

TEST(JXFolivoDocumentPrintTest, ADocumentWithoutPagesAsksNobody)
{
    // The panel has no request set either, so the refusal alone proves little; the empty `offered`
    // shows that the panel was never run.
    Printing printing(0);
    EXPECT_FALSE(printing.document->printDocument());
    EXPECT_TRUE(printing.panel->offered.empty());
}
