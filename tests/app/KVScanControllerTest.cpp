// File > Import from Scanner… over SANE's test device: the scanners listed, scans becoming a new
// untitled document or pages inserted into the current one (each page marked for recognition,
// the inserted one and no other), failures and a cancel adding nothing, and the split's rules.
#include "KVScanController.h"

#include "AppDelegateFixture.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"
#include "KVLog.h"
#include "support/PdfBuilder.h"
#include "support/SaneTestDevice.h"

#include <QComboBox>
#include <QPointer>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the scan window as a user would, against SANE's test device. openScanWindow gets the
// controller from the delegate and waits until the devices are listed and one is described; scan
// then sets mode and resolution, presses the button and waits for scanEnded, whose page and error
// it returns. Between scans the controller holds an active document: the one whose window opened
// the scan window, or else the one its first scan creates. The tests look at that document, the
// open windows and the state of the controls after each step.
struct ScanFixture : DelegateFixture {
    // As a member it is set up after the delegate of the base fixture and taken down before it, so
    // it is in place before a test can open the scan window.
    SaneTestDevice device;

    // The scan window of File > Import from Scanner… from `window` (the delegate's own command
    // when null), once its devices are listed and the first one described.
    KVScanController *openScanWindow(JXFolivoDocumentWindow *window = nullptr)
    {
        // Going through the menu action also checks that the command is enabled for a window with
        // a document, and makes that document the target of the scans.
        if (window) {
            QAction *command = item(window, "importFromScanner");
            EXPECT_TRUE(command && command->isEnabled());
            if (command)
                command->trigger();
        } else {
            delegate->importFromScanner(nullptr);
        }
        KVScanController *controller = delegate->scanController();
        // EXPECT and an early return, since the ASSERT macros need a function returning void.
        // Callers assert on the returned pointer instead.
        EXPECT_TRUE(controller && controller->scanWindow());
        if (!controller)
            return nullptr;
        // Listing finishes later, from the event loop, which qWaitFor keeps running. It returns as
        // soon as the condition holds, so the long limit costs time only on failure.
        EXPECT_TRUE(QTest::qWaitFor([controller] { return controller->devicesListed(); }, 120000));
        // With no device there is nothing to describe, and the wait would run its full two minutes
        // and then fail.
        if (controller->deviceView()->count() > 0)
            EXPECT_TRUE(QTest::qWaitFor([controller] { return controller->deviceDescribed(); }, 120000));
        return controller;
    }

    // Presses Scan with `extra` options besides a 150-dpi grey scan, and waits for the end.
    static std::pair<JXFolivoPage *, QString> scan(KVScanController &controller, QList<KVScanSession::Option> extra = {})
    {
        controller.modeBox()->setCurrentText(QStringLiteral("Gray"));
        controller.resolutionBox()->setCurrentIndex(controller.resolutionBox()->findData(150.0));
        controller.setExtraOptions(std::move(extra));
        // An optional, because a failed or cancelled scan also ends with a null page: an empty
        // value means the signal never came.
        std::optional<std::pair<JXFolivoPage *, QString>> ended;
        // Connected before the click, so that an end reported at once is not missed.
        const auto connection = QObject::connect(&controller, &KVScanController::scanEnded,
                                                 [&ended](JXFolivoPage *page, const QString &error) { ended.emplace(page, error); });
        // A click on a disabled button does nothing, and the test would then wait a minute for an
        // end that can't come.
        EXPECT_TRUE(controller.scanButton()->isEnabled());
        EXPECT_TRUE(controller.scanButton()->isVisible());
        controller.scanButton()->click();
        EXPECT_TRUE(QTest::qWaitFor([&ended] { return ended.has_value(); }, 60000));
        // The slot writes to a local variable by reference, so it must be gone before this
        // function returns; a later scan would otherwise write to a dead stack frame.
        QObject::disconnect(connection);
        // After a timeout the error reads "(no end)", which sets it apart from an error the
        // controller reported.
        return ended.value_or(std::pair<JXFolivoPage *, QString>{nullptr, QStringLiteral("(no end)")});
    }

    JXFolivoDocumentWindow *openPDF(int pages)
    {
        const QString path = dir.filePath(QStringLiteral("pages.pdf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PdfBuilder::withPages(pages).build());
        // The file is closed first so that its bytes are on disk when the document is opened. The
        // name is fixed, so a second call in the same fixture would overwrite the first file.
        file.close();
        return delegate->openDocument(path, true);
    }

    ~ScanFixture()
    {
        // Runs before the base fixture is taken down, so no document is still marked as edited at
        // that point.
        for (JXFolivoDocumentWindow *window : delegate->documentWindows())
            window->document()->updateChangeCount(JXDocumentChange::Cleared);
    }
};

// One value for each page in page order, so a single comparison shows both which page is marked
// and that the others are not.
std::vector<int> candidates(const JXFolivoDocument &document)
{
    std::vector<int> marks;
    for (const auto &page : document.pages())
        marks.push_back(page->isOCRCandidate());
    return marks;
}

TEST(KVScanControllerTest, TheWindowListsTheConfiguredScannersAndScansOnlyWithOne)
{
    {
        // The inner block ends this fixture and its two devices before the second half sets up a
        // test device with none.
        ScanFixture fixture;
        KVScanController *controller = fixture.openScanWindow();
        ASSERT_TRUE(controller);
        ASSERT_EQ(controller->deviceView()->count(), 2);
        EXPECT_EQ(controller->deviceView()->item(0)->text(), QStringLiteral("test:0"));
        EXPECT_EQ(controller->deviceView()->item(1)->text(), QStringLiteral("test:1"));
        EXPECT_TRUE(controller->scanButton()->isEnabled());
        EXPECT_FALSE(controller->cancelButton()->isEnabled());
        EXPECT_EQ(controller->modeBox()->count(), 2);
        // The device's own default reads back as nonsense; the window offers 150 dpi instead.
        EXPECT_EQ(controller->resolutionBox()->currentData().toDouble(), 150.0);
    }
    DelegateFixture plain;
    SaneTestDevice none(QStringList{});
    plain.delegate->importFromScanner(nullptr);
    KVScanController *controller = plain.delegate->scanController();
    // Listing has to finish with an empty result as well; a controller that waited for a first
    // scanner would never get here.
    ASSERT_TRUE(QTest::qWaitFor([controller] { return controller->devicesListed(); }, 120000));
    EXPECT_EQ(controller->deviceView()->count(), 0);
    EXPECT_FALSE(controller->scanButton()->isEnabled());
    // With nothing to select, the status text is what tells the user why Scan is disabled.
    EXPECT_FALSE(controller->statusLabel()->text().isEmpty());
}

TEST(KVScanControllerTest, ScansWithNoDocumentMakeOneUntitledDocumentUntilItsWindowCloses)
{
    ScanFixture fixture;
    KVScanController *controller = fixture.openScanWindow();
    ASSERT_TRUE(controller);
    // No document is open yet, so this scan has to create one, which then becomes the active
    // document.
    const auto [first, firstError] = ScanFixture::scan(*controller);
    ASSERT_TRUE(first) << firstError.toStdString();
    ASSERT_EQ(fixture.delegate->documentWindows().size(), 1);
    JXFolivoDocumentWindow *window = fixture.delegate->documentWindows().first();
    JXFolivoDocument *document = window->document();
    EXPECT_EQ(controller->activeDoc(), document);
    EXPECT_EQ(document->displayName(), QStringLiteral("Untitled"));
    // Qt replaces the "[*]" in a title with a mark while the window is modified, and windowTitle
    // returns it unreplaced.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Untitled[*]"));
    EXPECT_TRUE(document->filePath().isEmpty());
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(document->wasCreatedFromImage());
    ASSERT_EQ(document->pageCount(), 1u);
    // 472 x 590 pixels at 150 dpi.
    EXPECT_NEAR(document->pages()[0]->bounds().width(), 226.56, 1e-3);
    // Bounds are in points, 72 to the inch: 590 * 72 / 150 = 283.2 high and 472 * 72 / 150 =
    // 226.56 wide.
    EXPECT_NEAR(document->pages()[0]->bounds().height(), 283.2, 1e-3);

    // The active document is still open, so this page joins it and no second window appears.
    const auto [second, secondError] = ScanFixture::scan(*controller);
    ASSERT_TRUE(second) << secondError.toStdString();
    ASSERT_EQ(fixture.delegate->documentWindows().size(), 1);
    EXPECT_EQ(document->pageCount(), 2u);
    EXPECT_EQ(candidates(*document), (std::vector<int>{1, 1}));
    EXPECT_EQ(document->pages()[1].get(), second);

    // Its window closed, the next scan opens a second document.
    document->updateChangeCount(JXDocumentChange::Cleared);
    // A QPointer turns null when its object is destroyed, so it can be asked about the document
    // after the window has closed.
    const QPointer<JXFolivoDocument> closed = document;
    window->close();
    // Lets the event loop run, so that deletions put off by the close can happen.
    QTest::qWait(20);
    // The controller must have let go of the document by now, or the next scan would go into one
    // that is closed.
    EXPECT_EQ(controller->activeDoc(), nullptr);
    const auto [third, thirdError] = ScanFixture::scan(*controller);
    ASSERT_TRUE(third) << thirdError.toStdString();
    ASSERT_EQ(fixture.delegate->documentWindows().size(), 1);
    JXFolivoDocument *next = fixture.delegate->documentWindows().first()->document();
    // A new document may take the address the closed one freed: only a closed document still
    // alive could be mistaken for the new one.
    EXPECT_TRUE(closed.isNull() || next != closed.data());
    EXPECT_EQ(next->pageCount(), 1u);
    EXPECT_EQ(controller->activeDoc(), next);
}

TEST(KVScanControllerTest, AScanIntoTheCurrentDocumentMarksThePageInsertedAfterTheCurrentPage)
{
    ScanFixture fixture;
    JXFolivoDocumentWindow *window = fixture.openPDF(3);
    ASSERT_TRUE(window);
    JXFolivoDocument *document = window->document();
    // Every page starts at -1, so a mark the scan sets, 1, stands out wherever it lands.
    for (const auto &page : document->pages())
        page->setIsOCRCandidate(-1);
    // Page numbers count from 0 here, so the first page is current and the scanned one belongs at
    // index 1.
    window->docDisplay()->gotoPageNo(0);
    KVScanController *controller = fixture.openScanWindow(window);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->activeDoc(), document);
    // Holding the shared pointer keeps the old last page alive, so finding the same pointer at the
    // end proves that this page is still the last one.
    const std::shared_ptr<JXFolivoPage> last = document->pages().back();

    const auto [page, error] = ScanFixture::scan(*controller);
    ASSERT_TRUE(page) << error.toStdString();
    EXPECT_EQ(fixture.delegate->documentWindows().size(), 1);
    ASSERT_EQ(document->pageCount(), 4u);
    // After the current first page, not at the end; only that page is marked.
    EXPECT_EQ(document->pages()[1].get(), page);
    // The four values are the old first page, the scanned page and the two old pages that moved
    // back by one.
    EXPECT_EQ(candidates(*document), (std::vector<int>{-1, 1, -1, -1}));
    EXPECT_EQ(document->pages().back(), last);
    EXPECT_NEAR(page->bounds().width(), 226.56, 1e-3);
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST(KVScanControllerTest, FailuresAreLoggedAddNothingAndTheWindowScansAgain)
{
    ScanFixture fixture;
    KVScanController *controller = fixture.openScanWindow();
    ASSERT_TRUE(controller);
    // The options make the test device itself end the read with the given status, so the failure
    // takes the same route as one from a real scanner.
    struct Case {
        const char *name;
        QList<KVScanSession::Option> options;
        const char *logged;
    } cases[] = {
        {"an input/output error", {{"read-return-value", "SANE_STATUS_IO_ERROR"}}, "scan error: Error during device I/O"},
        {"no data at all", {{"read-return-value", "SANE_STATUS_EOF"}}, "scan error: no data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a message from the case before can't satisfy this one.
        KVPDFLogCapture log;
        const auto [page, error] = ScanFixture::scan(*controller, c.options);
        EXPECT_EQ(page, nullptr);
        EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << log.messages.join(u'\n').toStdString();
        EXPECT_EQ(controller->statusLabel()->text(), QLatin1String(c.logged));
        // The untitled document must not appear before there is a page to put in it.
        EXPECT_TRUE(fixture.delegate->documentWindows().isEmpty());
        EXPECT_TRUE(controller->scanButton()->isEnabled());
    }
    // A scan the document cannot read adds nothing either.
    {
        KVPDFLogCapture log;
        // Handed to the controller directly, without a scan: the first bytes have a PDF header and
        // nothing usable behind it, the second are empty. Both have to give a null page.
        EXPECT_EQ(controller->didScan("%PDF-1.4 not really"), nullptr);
        EXPECT_EQ(controller->didScan({}), nullptr);
        EXPECT_TRUE(log.contains(QStringLiteral("scan error: ")));
        EXPECT_TRUE(fixture.delegate->documentWindows().isEmpty());
    }
    // Names the option with its normal value instead of leaving it out, so the result doesn't
    // depend on whether the device still holds the failing one.
    const auto [page, error] = ScanFixture::scan(*controller, {{"read-return-value", "Default"}});
    EXPECT_TRUE(page) << error.toStdString();
}

TEST(KVScanControllerTest, CancelSaysCancellingAddsNothingAndLeavesTheWindowReady)
{
    ScanFixture fixture;
    KVScanController *controller = fixture.openScanWindow();
    ASSERT_TRUE(controller);
    // Colour at 600 dpi gives far more data than the grey 150-dpi scan, and with the delay on each
    // read the scan lasts long enough to be cancelled midway.
    controller->modeBox()->setCurrentText(QStringLiteral("Color"));
    controller->resolutionBox()->setCurrentIndex(controller->resolutionBox()->findData(600.0));
    controller->setExtraOptions({{"read-delay", true}, {"read-delay-duration", 20000}});
    bool ended = false;
    JXFolivoPage *added = nullptr;
    // Stays connected for the second scan below, which sets both variables again, so they are
    // checked before that one starts.
    QObject::connect(controller, &KVScanController::scanEnded, [&](JXFolivoPage *page, const QString &) {
        ended = true;
        added = page;
    });
    QTest::mouseClick(controller->scanButton(), Qt::LeftButton);
    EXPECT_TRUE(controller->cancelButton()->isEnabled());
    EXPECT_FALSE(controller->scanButton()->isEnabled());
    // Waits for the first progress, so the cancel meets a scan that is already delivering data and
    // not one still starting.
    ASSERT_TRUE(QTest::qWaitFor([controller] { return controller->progressBar()->value() > 0; }, 120000));
    QTest::mouseClick(controller->cancelButton(), Qt::LeftButton);
    // Has to be checked before the wait for the end, because the status is empty again once the
    // cancelled scan is over.
    EXPECT_EQ(controller->statusLabel()->text(), QStringLiteral("Cancelling…"));
    // The slowed scan, not cancelled, would end with a page added, or not within the wait.
    ASSERT_TRUE(QTest::qWaitFor([&ended] { return ended; }, 120000));
    // A cancel also ends with scanEnded, carrying no page, so code waiting for the signal is not
    // left hanging.
    EXPECT_EQ(added, nullptr);
    EXPECT_TRUE(fixture.delegate->documentWindows().isEmpty());
    EXPECT_TRUE(controller->scanButton()->isEnabled());
    EXPECT_TRUE(controller->statusLabel()->text().isEmpty());
    // And it scans again.
    const auto [page, error] = ScanFixture::scan(*controller, {{"read-delay", false}});
    EXPECT_TRUE(page) << error.toStdString();
}

// Drags the split's divider so that the list would be `x` wide, as a user drags it.
void dragDivider(QSplitter &split, int x)
{
    // Handle 1 is the divider between the list and the pane beside it; a QSplitter's handle 0 is
    // hidden.
    QSplitterHandle *handle = split.handle(1);
    const QPoint start = handle->rect().center();
    // Follows Qt's rule for mouse events: a move names no button but reports the left one as held,
    // and the release names the left one but reports none held.
    const auto send = [handle](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, handle->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // The target is in the handle's own coordinates, so the distance to move is added to the
    // grabbed point. With the handle at 150 and x at 80 the pointer moves 70 to the left, and the
    // divider's left edge would land on 80.
    const QPoint end(x - handle->x() + start.x(), start.y());
    send(QEvent::MouseMove, end, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
}

TEST(KVScanControllerTest, OnlyTheListCollapsesAndTheDividerStaysBetween100PointsAndHalfTheWindow)
{
    EXPECT_TRUE(KVScanController::canCollapseSubview(0));
    EXPECT_FALSE(KVScanController::canCollapseSubview(1));
    // For divider 0 a proposed minimum of 40 is raised to 100, and a proposed maximum of 400 in a
    // width of 600 is lowered to 300. Other dividers keep the value they were given.
    EXPECT_EQ(KVScanController::constrainMinCoordinate(40, 0), 100);
    EXPECT_EQ(KVScanController::constrainMinCoordinate(40, 1), 40);
    EXPECT_EQ(KVScanController::constrainMaxCoordinate(400, 0, 600), 300);
    EXPECT_EQ(KVScanController::constrainMaxCoordinate(400, 1, 600), 400);

    ScanFixture fixture;
    KVScanController *controller = fixture.openScanWindow();
    ASSERT_TRUE(controller);
    QDialog *window = controller->scanWindow();
    window->show();
    // The sizes checked below are real only once the window is on screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QSplitter &split = *controller->splitView();
    EXPECT_TRUE(split.isCollapsible(0));
    EXPECT_FALSE(split.isCollapsible(1));
    // A drag goes to a position, and the list width it should give may differ from it.
    struct Drag {
        int to;
        int listWidth; // -1: half the window
    };
    for (int width : {400, 640, 900}) {
        window->resize(width, 300);
        QTest::qWait(20);
        // If the window refused the size, for example because of a larger minimum, the half
        // computed from width would be wrong for every drag that follows.
        ASSERT_EQ(window->width(), width);
        // The drags build on each other. 80 is below the minimum and comes to rest at 100, while
        // 30 is far enough below to collapse the list to 0, and 170 then has to open it again. At
        // a width of 400, the drags to 300 and to 400 both stop at 200.
        for (const Drag drag : {Drag{150, 150}, Drag{80, 100}, Drag{30, 0}, Drag{170, 170}, Drag{width * 3 / 4, -1},
                                Drag{width, -1}}) {
            SCOPED_TRACE(QStringLiteral("window %1, divider dragged to %2").arg(width).arg(drag.to).toStdString());
            dragDivider(split, drag.to);
            const int expected = drag.listWidth < 0 ? width / 2 : std::min(drag.listWidth, width / 2);
            EXPECT_EQ(split.sizes().at(0), expected);
            // The second pane can't collapse, so it keeps some width even when the divider is
            // dragged to the window's edge.
            EXPECT_GT(split.sizes().at(1), 0);
        }
        // A narrower window pulls a wide list back to half of it.
        dragDivider(split, width);
        window->resize(width - 100, 300);
        QTest::qWait(20);
        // From 640 to 540 the list has to shrink from 320 to 270 or less with no drag, so the
        // limit must also be applied on a resize.
        EXPECT_LE(split.sizes().at(0), (width - 100) / 2);
        window->resize(width, 300);
    }
}

} // namespace
