// Printing as the user meets it: File > Print… in a document window brings up the print dialog
// with the document's pages and the accessory's tab, and what is chosen there comes out of a
// file or a print queue of the test's own; the thumbnails' selection prints alone, and the view
// keeps its zoom and scroll.
#include "JXFolivoApplication.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPrintPanelDialog.h"
#include "JXFolivoPrompter.h"
#include "display/JXDisplayTestSupport.h"
#include "JXFolivoThumbDisplay.h"
#include "JXNSMenuExtensions.h"
#include "KVAppDelegate.h"
#include "KVDefaults.h"
#include "AppDelegateFixture.h"
#include "PrintPanelAnswers.h"
#include "support/JXTestCupsd.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace savechecks;

namespace {

// `pages` Letter pages, page n saying "Pagen".
QByteArray wordPages(int pages)
{
    // Objects are numbered by formula: 1 is the catalogue, 2 the page tree, 3 + 2i the page with
    // index i, 4 + 2i its content stream, and 3 + 2 * pages the font. With three pages that gives
    // pages 3, 5 and 7, streams 4, 6 and 8, and font 9, so a change to one formula has to be
    // carried into the others.
    PdfBuilder b;
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The font sits in the tree's /Resources, which the pages inherit, so the page objects below
    // carry no resources of their own.
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " /Resources << /Font << /F1 "
                 + QByteArray::number(3 + 2 * pages) + " 0 R >> >> >>");
    for (int i = 0; i < pages; ++i) {
        const QByteArray text = "BT /F1 24 Tf 100 600 Td (Page" + QByteArray::number(i + 1) + ") Tj ET";
        b.add(3 + 2 * i,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(4 + 2 * i) + " 0 R >>");
        // /Length counts the bytes of the text alone, without the line breaks that set it off from
        // the stream keywords.
        b.add(4 + 2 * i, "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    b.add(3 + 2 * pages, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return b.build();
}

// The caller picks the page count because the tests check page ranges and sheet counts against it.
// The file name is fixed, so one fixture is meant to hold one such document at a time.
struct PrintFixture : DelegateFixture {
    JXFolivoDocumentWindow *open(int pages)
    {
        return delegate->openDocument(writeFile(dir, QStringLiteral("words.pdf"), wordPages(pages)), true);
    }
};

} // namespace

TEST(JXFolivoPrintPanelDialogTest, TheDialogPrintsToAFileWithTheAccessorysOptionsOrTheDefaults)
{
    // No scheduler answers: the dialog offers the file alone.
    const QByteArray oldServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", "/nonexistent/folivo-cups.sock");
    struct Row {
        const char *name;
        QString accessory;
        bool baseText; // the test accessory asks for the added objects only
        bool tab;
    };
    // A missing accessory file has to behave exactly like no accessory at all: no extra tab, and
    // the page's own words on the sheets.
    const Row rows[] = {{"no accessory: the defaults", QString(), true, false},
                        {"the plug-in's file removed: the defaults", QStringLiteral("/nonexistent/AnnotationPrintAccessory.so"), true, false},
                        {"the accessory's tab: added objects only", FOLIVO_TEST_PRINT_ACCESSORY, false, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PrintFixture f;
        JXFolivoDocumentWindow *window = f.open(3);
        ASSERT_NE(window, nullptr);
        const QString out = f.dir.filePath(QStringLiteral("printed.pdf"));
        Shown shown;
        // The panel has to be in place before the action is triggered. It fills `shown` while the
        // action runs, and the checks below read it as soon as trigger() returns.
        window->document()->setPrintPanel(answeringPanel(row.accessory, out, &shown));
        QAction *print = item(window, "printDocument");
        ASSERT_NE(print, nullptr);
        EXPECT_EQ(print->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
        print->trigger();

        EXPECT_EQ(shown.minPage, 1);
        EXPECT_EQ(shown.maxPage, 3);
        EXPECT_EQ(shown.accessoryTab, row.tab);
        EXPECT_EQ(shown.destinations.size(), 1) << shown.destinations.join(u',').toStdString();
        ASSERT_EQ(pdfinfoPages(out), 3);
        const QStringList text = pdftotextPages(out);
        ASSERT_EQ(text.size(), 3);
        // Index 1 is the second sheet. Leaving out the page's own words doesn't drop the sheet,
        // which is why three pages are expected in every row and only the text differs.
        EXPECT_EQ(text[1].contains(QStringLiteral("Page2")), row.baseText) << text[1].toStdString();
        window->close();
    }
    qputenv("CUPS_SERVER", oldServer);
}

TEST(JXFolivoPrintPanelDialogTest, TheProgramsOptionsTabStartsFromTheSettingsAndKeepsAChangeForTheNextPrint)
{
    const QByteArray oldServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", "/nonexistent/folivo-cups.sock");
    const QString accessory = QDir(FolivoTestPaths::programPlugins()).filePath(QStringLiteral("AnnotationPrintAccessory.so"));
    // Only the last two parts of the path are compared, so the test doesn't depend on where the
    // program folder lies. The runs below load the plug-in from the path in `accessory` instead.
    ASSERT_EQ(JXFolivoPrintPanelDialog::defaultAccessoryPath().section(u'/', -2), QStringLiteral("plugins/AnnotationPrintAccessory.so"));
    KVDefaults &store = KVDefaults::standardUserDefaults();
    const QStringList keys{"PrintComments", "PrintNotes", "PrintImprintsOnly", "PrintReduceToFit", "PrintOrientationAdjust"};
    // The store is shared by the whole process, so values left in it would hide the defaults
    // checked first. The same keys are removed again at the end for the tests that follow.
    for (const QString &key : keys)
        store.removeObject(key);
    // Synchronizing first brings pending changes to disk, so that the bytes read are current. A
    // file that can't be opened reads as empty, so two reads with no file present compare equal.
    const auto settingsFile = [&store] {
        store.synchronize();
        QFile file(store.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    PrintFixture f;
    JXFolivoDocumentWindow *window = f.open(2);
    ASSERT_NE(window, nullptr);

    // The tab as the dialog shows it: its title and its boxes' states; `click` toggles one first.
    struct Seen {
        QString title;
        // In the order of the key list in the hook below. A box that isn't found adds nothing, so
        // the list comes out shorter and the comparison fails.
        QList<bool> states;
    };
    // Each run builds a new panel, so a state that shows up in a later run wasn't kept by the
    // panel before it. An empty `click` toggles nothing, and an empty `destination` cancels the
    // dialog.
    const auto run = [&](const QString &click, const QString &destination) {
        Seen seen;
        auto panel = std::make_shared<JXFolivoPrintPanelDialog>();
        panel->setAccessoryPath(accessory);
        panel->setShownHook([&](QPrintDialog &dialog) {
            // The dialog can hold several tab widgets, so the right one is found by asking which
            // has the box's direct parent as a page. A box nested deeper would give index -1
            // everywhere and leave the title empty.
            if (auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("printComments")))
                for (QTabWidget *tabs : dialog.findChildren<QTabWidget *>())
                    if (tabs->indexOf(box->parentWidget()) >= 0)
                        seen.title = tabs->tabText(tabs->indexOf(box->parentWidget()));
            for (const char *key : {"printComments", "printNotes", "printImprintsOnly", "printReduceToFit", "printOrientationAdjust"})
                if (auto *box = dialog.findChild<QCheckBox *>(QString::fromLatin1(key)))
                    seen.states << box->isChecked();
            // The click comes after the states are read, so a run returns what the dialog opened
            // with. The effect of the click is seen only in the next run.
            if (!click.isEmpty())
                dialog.findChild<QCheckBox *>(click)->click();
            if (destination.isEmpty() || !choose(dialog, destination))
                dialog.reject();
        });
        // The hook holds references to this call's locals and stays with the document after the
        // call returns. The next print must therefore be given a new panel first, as each run does
        // here.
        window->document()->setPrintPanel(panel);
        item(window, "printDocument")->trigger();
        return seen;
    };

    // Read once the window is open, so anything written while opening it isn't taken for a change
    // made by the dialog.
    const QByteArray before = settingsFile();
    Seen first = run(QString(), QString());
    EXPECT_EQ(first.title, JXFolivoDocDisplay::applicationTitle());
    EXPECT_EQ(first.states, (QList<bool>{false, false, false, true, true}));
    EXPECT_EQ(settingsFile(), before) << "a dialog cancelled unchanged writes nothing";

    // Added objects only: the pages' own words are left out of the sheets.
    const QString out = f.dir.filePath(QStringLiteral("printed.pdf"));
    run(QStringLiteral("printImprintsOnly"), out);
    ASSERT_EQ(pdfinfoPages(out), 2);
    EXPECT_FALSE(pdftotextPages(out).join(u' ').contains(QStringLiteral("Page1")));
    EXPECT_EQ(store.objectForKey(QStringLiteral("PrintImprintsOnly")), QVariant(true));

    // A change in a cancelled dialog is kept all the same, and the next dialog shows both.
    run(QStringLiteral("printComments"), QString());
    // The first box is on from the cancelled run and the third from the printed one; the second
    // was never touched, and the last two are still at their default of on.
    EXPECT_EQ(run(QString(), QString()).states, (QList<bool>{true, false, true, true, true}));
    window->close();
    for (const QString &key : keys)
        store.removeObject(key);
    qputenv("CUPS_SERVER", oldServer);
}

TEST(JXFolivoPrintPanelDialogTest, AQueueGetsTheJobAndTheThumbnailsSelectionPrintsAlone)
{
    if (!JXTestCupsd::installed())
        GTEST_SKIP() << JXTestCupsd::missing().toStdString();
    JXTestCupsd cupsd;
    ASSERT_TRUE(cupsd.running()) << cupsd.failure().toStdString();
    ASSERT_TRUE(cupsd.addQueue(QStringLiteral("folivo-test"), true)) << cupsd.failure().toStdString();
    PrintFixture f;
    JXFolivoDocumentWindow *window = f.open(4);
    ASSERT_NE(window, nullptr);
    JXFolivoDocDisplay &display = *window->docDisplay();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(300);
    // The zoom makes the pages taller than the view, so there is a scroll range to use. A third of
    // the way down is neither end, so a jump to the top or the bottom would show.
    display.setZoom(2.0);
    QScrollBar *scroll = window->scrollView()->verticalScrollBar();
    scroll->setValue(scroll->maximum() / 3);
    QTest::qWait(100);
    // Taken after the wait, so the later comparison is with settled values.
    const double zoom = display.zoom();
    const int scrolled = scroll->value();
    ASSERT_GT(scrolled, 0);

    // Pages 2 and 3 chosen in the thumbnails, which have the keyboard.
    JXFolivoThumbDisplay *thumbs = window->thumbDisplay();
    ASSERT_NE(thumbs, nullptr);
    JXPageSelection chosen;
    // One flag for each page, counted from 0: {0, 1, 1, 0} selects indexes 1 and 2, the range
    // checked below, which the dialog shows as pages 2 to 3.
    chosen.setPagesSelected({0, 1, 1, 0});
    thumbs->setPageSelection(chosen);
    ASSERT_EQ(thumbs->printableSelectedRange(), (std::optional<std::pair<long, long>>{{1, 2}}));
    thumbs->setFocus();
    Shown shown;
    window->document()->setPrintPanel(answeringPanel(QString(), QStringLiteral("folivo-test"), &shown));
    item(window, "printDocument")->trigger();

    EXPECT_EQ(shown.fromPage, 2);
    EXPECT_EQ(shown.toPage, 3);
    EXPECT_TRUE(shown.destinations.contains(QStringLiteral("folivo-test"))) << shown.destinations.join(u',').toStdString();
    const QByteArray printed = cupsd.waitForOutput(QStringLiteral("folivo-test"), 1);
    ASSERT_FALSE(printed.isEmpty()) << cupsd.failure().toStdString();
    const QString path = writeFile(f.dir, QStringLiteral("queued.pdf"), printed);
    QStringList text = pdftotextPages(path);
    ASSERT_EQ(text.size(), 2);
    EXPECT_TRUE(text[0].contains(QStringLiteral("Page2")) && text[1].contains(QStringLiteral("Page3")))
        << text.join(u'|').toStdString();
    EXPECT_EQ(display.zoom(), zoom);
    EXPECT_EQ(scroll->value(), scrolled);

    // From the document view the whole document prints again.
    display.setFocus();
    Shown again;
    window->document()->setPrintPanel(answeringPanel(QString(), QStringLiteral("folivo-test"), &again));
    item(window, "printDocument")->trigger();
    // QPrintDialog uses 0 as the first page when no range is set.
    EXPECT_EQ(again.fromPage, 0);
    // The 2 asks for the queue's second job, since the first print already went to the same queue.
    const QByteArray whole = cupsd.waitForOutput(QStringLiteral("folivo-test"), 2);
    ASSERT_FALSE(whole.isEmpty()) << cupsd.failure().toStdString();
    EXPECT_EQ(pdfinfoPages(writeFile(f.dir, QStringLiteral("whole.pdf"), whole)), 4);
    window->close();
}

TEST(JXFolivoPrintPanelDialogTest, ARefusingQueueOrACancelledProgressGetsNothingAndOnlyARefusalIsTold)
{
    if (!JXTestCupsd::installed())
        GTEST_SKIP() << JXTestCupsd::missing().toStdString();
    struct Row {
        const char *name;
        bool reject;
        bool cancel;
    };
    for (const Row &row :
         {Row{"the queue refuses jobs", true, false}, Row{"the user cancels while it is composed", false, true}}) {
        SCOPED_TRACE(row.name);
        // A scheduler for each row, so the job count starts at zero and the refusal set in the
        // first row doesn't carry over to the second.
        JXTestCupsd cupsd;
        ASSERT_TRUE(cupsd.running()) << cupsd.failure().toStdString();
        ASSERT_TRUE(cupsd.addQueue(QStringLiteral("folivo-test"), true)) << cupsd.failure().toStdString();
        if (row.reject)
            ASSERT_TRUE(cupsd.reject(QStringLiteral("folivo-test"), QStringLiteral("out of paper")));
        PrintFixture f;
        JXFolivoDocumentWindow *window = f.open(3);
        ASSERT_NE(window, nullptr);
        auto alerts = std::make_shared<AlertRecorder>();
        window->document()->setPrompter(alerts);
        Shown shown;
        std::shared_ptr<JXFolivoPrintPanelDialog> panel = answeringPanel(QString(), QStringLiteral("folivo-test"), &shown);
        // The hook's answer says whether to go on: true while `done` is 0, false from 1 on. The
        // print is thus stopped after it has begun, not before.
        if (row.cancel)
            panel->setProgressHook([](size_t done, size_t) { return done < 1; });
        window->document()->setPrintPanel(panel);
        item(window, "printDocument")->trigger();

        // This has to be an ASSERT, because front() below needs an alert to be there. A cancel is
        // the user's own choice and raises none.
        ASSERT_EQ(alerts->alerts.size(), row.reject ? 1u : 0u);
        if (row.reject) {
            EXPECT_EQ(alerts->alerts.front().title, QStringLiteral("The document could not be printed."));
            EXPECT_TRUE(alerts->alerts.front().message.contains(QStringLiteral("folivo-test")))
                << alerts->alerts.front().message.toStdString();
        }
        EXPECT_EQ(cupsd.jobCount(QStringLiteral("folivo-test")), 0);
        window->close();
    }
}

TEST(JXFolivoPrintPanelDialogTest, TheRequestCarriesTheDialogsChoicesButNotItsPageRange)
{
    if (!JXTestCupsd::installed())
        GTEST_SKIP() << JXTestCupsd::missing().toStdString();
    JXTestCupsd cupsd;
    ASSERT_TRUE(cupsd.running()) << cupsd.failure().toStdString();
    ASSERT_TRUE(cupsd.addQueue(QStringLiteral("folivo-test"), true)) << cupsd.failure().toStdString();
    QTemporaryDir folder;

    // A queue: pages 5 to 7 of 9 on landscape A4, two sides, two reversed copies, two pages a
    // sheet. The job holds those three pages alone, so the range must not reach the queue.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QStringLiteral("folivo-test"));
    // The expectations below are those of a queue. A printer set to PdfFormat is read as a file
    // destination, as the second half of the test shows.
    ASSERT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
    printer.setDocName(QStringLiteral("plan"));
    ASSERT_TRUE(printer.setPageSize(QPageSize(QPageSize::A4)));
    ASSERT_TRUE(printer.setPageOrientation(QPageLayout::Landscape));
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(5, 7);
    printer.setCopyCount(2);
    printer.setCollateCopies(false);
    printer.setDuplex(QPrinter::DuplexAuto);
    printer.setPageOrder(QPrinter::LastPageFirst);
    // The list is flat, each option name followed by its value: page-ranges is 5-7 and number-up
    // is 2.
    printer.printEngine()->setProperty(QPrintEngine::PrintEnginePropertyKey(0xfe00),
                                       QStringList{"page-ranges", "5-7", "number-up", "2"});
    JXPrintRequest request = JXFolivoPrintPanelDialog::requestFrom(printer, 9, nullptr);
    EXPECT_TRUE(request.filePath.isEmpty());
    EXPECT_EQ(request.pages, (JXPrintPageRange{5, 7}));
    // A4 is about 595 by 842 points, and landscape swaps the sides. The tolerance of 1 allows for
    // rounding.
    EXPECT_NEAR(request.paper.width(), 842, 1);
    EXPECT_NEAR(request.paper.height(), 595, 1);
    EXPECT_EQ(request.job.printer, QStringLiteral("folivo-test"));
    EXPECT_EQ(request.job.title, QStringLiteral("plan"));
    EXPECT_EQ(request.job.copies, 2);
    EXPECT_FALSE(request.job.collate);
    // DuplexAuto follows the orientation: landscape pages turn on the short edge, portrait pages
    // on the long one.
    EXPECT_EQ(request.job.sides, QStringLiteral("two-sided-short-edge"));
    EXPECT_EQ(request.job.media, QStringLiteral("A4"));
    // page-ranges is gone: the job has only three pages, numbered 1 to 3, so asking the queue for
    // 5-7 would select none of them. The reversed page order arrives as outputorder, and it comes
    // first because the lists are compared in order.
    const QList<QPair<QByteArray, QByteArray>> options{{"outputorder", "reverse"}, {"number-up", "2"}};
    EXPECT_EQ(request.job.options, options);
    EXPECT_EQ(request.settings.options(), JXFolivoPrintOptions());

    // A file named only by its folder goes into it under the document's name.
    QPrinter file(QPrinter::HighResolution);
    file.setOutputFormat(QPrinter::PdfFormat);
    file.setDocName(QStringLiteral("plan, final"));
    file.setOutputFileName(folder.path());
    request = JXFolivoPrintPanelDialog::requestFrom(file, 3, nullptr);
    EXPECT_EQ(request.filePath, QDir(folder.path()).filePath(QStringLiteral("plan, final.pdf")));
    // No range was set on this printer, so the request covers the whole document, here 1 to 3 from
    // the page count passed in.
    EXPECT_EQ(request.pages, (JXPrintPageRange{1, 3}));
    EXPECT_TRUE(request.job.printer.isEmpty());
}
