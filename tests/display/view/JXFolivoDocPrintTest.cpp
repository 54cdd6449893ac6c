// The view's Print command where the document does not allow printing: the user is told, and
// no print panel comes up.
#include "JXDisplayTestSupport.h"
#include "document/JXDocumentTestSupport.h"
#include "JXFolivoPrintPanel.h"
#include "KVLocalizedStrings.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

namespace {
// Runs the view's print command on two PDFs, a plain one and a copy that qpdf encrypted with
// printing forbidden, and checks whether a panel or an alert comes up. The panel used here counts
// how often it is asked and gives back no request, so the command returns false either way and
// only the count and the alerts tell the rows apart. Each row opens its file with a scripted
// prompter that answers the password, then hands the document to the window's own alerts before
// the view is shown.
class CountingPrintPanel : public JXFolivoSilentPrintPanel {
public:
    int asked = 0;
    std::optional<JXPrintRequest> runPrintPanel(JXFolivoDocument &, JXPrintPageRange) override
    {
        ++asked;
        return std::nullopt;
    }
};
} // namespace

TEST(JXFolivoDocPrintTest, WithoutThePermissionToPrintTheUserIsToldAndNoPanelComesUp)
{
    resetViewDefaults();
    QTemporaryDir folder;
    const QString plain = writeFile(folder, QStringLiteral("plain.pdf"), PdfBuilder::withPages(2).build());
    const QString locked = folder.filePath(QStringLiteral("noprint.pdf"));
    const ToolResult made =
        runTool(QStringLiteral("qpdf"),
                {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("owner"),
                 QStringLiteral("128"), QStringLiteral("--print=none"), QStringLiteral("--"), plain, locked});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    struct Row {
        const char *name;
        QString path;
        bool allowed;
    };
    for (const Row &row : {Row{"printing allowed", plain, true}, Row{"printing forbidden", locked, false}}) {
        SCOPED_TRACE(row.name);
        OpenedWindow opened;
        opened.document = std::make_shared<JXFolivoDocument>();
        auto prompter = std::make_shared<JXScriptedPrompter>();
        // This is the user password given to qpdf above. Opening with the owner password instead
        // would lift the printing restriction, and the forbidden row would test nothing.
        prompter->answers = {QStringLiteral("u")};
        opened.document->setPrompter(prompter);
        ASSERT_TRUE(opened.document->readFromFile(row.path, JXFolivoDocument::pdfTypeName()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened.document->pageCount() > 0; }, 5000));
        // The password has been answered by now. Messages from here on go to the window's own
        // list, which is the one counted below.
        opened.document->setPrompter(opened.alerts);
        opened.view = showAtZoomOne(opened.document, QSize(700, 800));
        ASSERT_EQ(opened.document->pageCount(), 2u);
        ASSERT_EQ(opened.document->canPrint(), row.allowed);
        auto panel = std::make_shared<CountingPrintPanel>();
        opened.document->setPrintPanel(panel);

        // False in both rows: the forbidden one is refused, and the allowed one gets no request
        // from the panel.
        EXPECT_FALSE(opened.display().printDocument(QStringLiteral("Print…")));

        EXPECT_EQ(panel->asked, row.allowed ? 1 : 0);
        ASSERT_EQ(opened.alerts->alerts.size(), row.allowed ? 0u : 1u);
        if (!row.allowed) {
            EXPECT_EQ(opened.alerts->alerts.front().title, QStringLiteral("Print…"));
            EXPECT_EQ(opened.alerts->alerts.front().message,
                      KVLocalizedString(QStringLiteral("Document permissions do not allow this action.")));
        }
    }
}
