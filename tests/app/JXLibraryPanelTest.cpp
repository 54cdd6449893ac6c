// The library panel as the user meets it: shown from the View menu and the toolbar and again at
// the next start, its categories and the proofreader grid, items dragged or double-clicked onto
// a page, drops and files taken in, and what it refuses.
#include "JXLibraryPanel.h"

#include "AppDelegateFixture.h"
#include "JXCategoryStrip.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLibraryPayload.h"
#include "JXLibraryBuiltins.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXFolivoStrokeImprint.h"
#include "KVAppDelegate.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QMenu>
#include <QFontMetrics>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The delegate over a library folder of the test's own.
struct LibraryPanelFixture {
    // Declared first, so the folder is removed last, after the delegate whose library lies in it.
    QTemporaryDir data;
    // Read before the constructor's body changes the variable. A null array means it was not set
    // at all, which is different from being set to an empty value.
    QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    std::unique_ptr<DelegateFixture> f;
    QStringList alerts;
    LibraryPanelFixture()
    {
        // Has to come before the delegate is made, so that its library is placed in the test's
        // folder and not in the user's own.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        f = std::make_unique<DelegateFixture>();
        // Collects alerts in the list so that tests can count them and read their text.
        panel().setAlertHook([this](const QString &title, const QString &message) { alerts << title + QStringLiteral(": ") + message; });
    }
    ~LibraryPanelFixture()
    {
        // The delegate goes first, while the environment still points to the test's folder and the
        // alert list still exists. The list is declared after the delegate, so member order alone
        // would destroy it earlier than the hook that writes to it.
        f.reset();
        // An unset variable has to be unset again. Writing back an empty value would leave later
        // tests in this process with a different environment.
        if (savedDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome);
    }
    // Asked from the delegate on each call. A reference kept by a test is good only as long as
    // that delegate, which matters where a test replaces it.
    JXLibraryPanel &panel() { return *f->delegate->libraryPanel(); }
    QString library() const { return data.path() + QStringLiteral("/Folivo/Library"); }
    // Opens a one-page document and tells the panel about its view, which becomes the target for
    // double-clicks. Returns null when the document does not open, so callers assert on the result
    // first.
    JXFolivoDocumentWindow *openDocument()
    {
        JXFolivoDocumentWindow *window = f->delegate->openDocument(
            writeFile(f->dir, QStringLiteral("page.pdf"), PdfBuilder::withPages(1, "/MediaBox [0 0 612 792]").build()), true);
        if (window)
            panel().selectionChanged(window->docDisplay());
        return window;
    }
};

// Counts on the first page only, which is enough because the fixture's document has just one.
size_t libraryPanelImprintCount(JXFolivoDocumentWindow &window) { return window.document()->pages().front()->imprints().size(); }

// The menu is told that it is about to show before the check mark is read, since that is when a
// menu brings its items up to date. A selector with no item counts as unchecked.
bool libraryItemChecked(QMainWindow *window, const QByteArray &selector)
{
    QAction *found = item(window, selector);
    if (auto *menu = found ? qobject_cast<QMenu *>(found->parent()) : nullptr)
        emit menu->aboutToShow();
    return found && found->isChecked();
}

QString libraryPanelPNG(const QTemporaryDir &dir, const QString &name)
{
    // The format has no alpha channel, so the picture is opaque and the library stores it as a
    // JPEG.
    QImage image(60, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

// The first empty proofreader cell (row, column); (-1, -1) when every cell holds a mark.
std::pair<int, int> libraryPanelEmptyCell(JXLibraryPanel &panel)
{
    // Goes row by row with the grid's three columns. Callers assert that the row is not negative
    // before using the cell.
    for (int r = 0; r < panel.store().rowCount(JXLibraryStore::kProofreader); ++r)
        for (int c = 0; c < 3; ++c)
            if (panel.store().itemAt(JXLibraryStore::kProofreader, r, c)->isPlaceholder())
                return {r, c};
    return {-1, -1};
}

} // namespace

// Goes through the menu, then the toolbar button twice, which hides the panel and shows it again.
// The panel has to be visible when the program ends, because that state is what the second run
// reads back.
TEST(JXLibraryPanelTest, ViewMenuAndToolbarShowItAndItReopensAtTheNextStart)
{
    LibraryPanelFixture fixture;
    JXFolivoDocumentWindow *window = fixture.openDocument();
    ASSERT_TRUE(window);
    JXLibraryPanel &panel = fixture.panel();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(libraryItemChecked(window, "doLibrary"));
    fixture.f->delegate->dispatch(item(window, "doLibrary"), window);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.isActiveWindow()) << "shown without taking the keyboard";
    EXPECT_TRUE(libraryItemChecked(window, "doLibrary"));
    window->docDisplay()->toolbarLibrary();
    EXPECT_FALSE(panel.isVisible());
    window->docDisplay()->toolbarLibrary();
    EXPECT_TRUE(panel.isVisible());

    // Ending the program writes both whether the panel shows and where it stands. The first is
    // kept as the string TRUE.
    fixture.f->delegate->applicationWillTerminate();
    EXPECT_EQ(fixture.f->defaults.stringForKey(QStringLiteral("libraryVisible")), QStringLiteral("TRUE"));
    EXPECT_FALSE(fixture.f->defaults.stringForKey(JXLibraryPanel::paletteRectKey()).isEmpty());
    // The next run over the same settings shows it once launched.
    fixture.f->delegate.reset();
    // The first delegate is already gone, so the two never use the same settings at once. The
    // local reference to its panel is dead from here on, which is why the lines below ask the new
    // delegate.
    fixture.f->delegate = std::make_unique<KVAppDelegate>(fixture.f->defaults);
    // Making the delegate must not show the panel yet; that happens only when launching has
    // finished.
    ASSERT_FALSE(fixture.f->delegate->libraryPanel()->isVisible());
    fixture.f->delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(fixture.f->delegate->libraryPanel()->isVisible());
}

TEST(JXLibraryPanelTest, CategoriesAreStoredAndTheProofreaderGridWidensThePanel)
{
    // The toolkit puts the program's shown name after every window's title in the title bar.
    const QString shownName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("FolivoPro"));
    // The display name belongs to the whole process, so it is put back however the test ends, a
    // failed assertion included.
    const auto restoreName = qScopeGuard([&] { QGuiApplication::setApplicationDisplayName(shownName); });
    LibraryPanelFixture fixture;
    JXLibraryPanel &panel = fixture.panel();
    panel.setIsVisible(true);
    const int width = panel.width();
    EXPECT_GE(width, 144);
    // Each one-column category's title shows whole in a window manager's title bar, beside its
    // icon and three buttons.
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    // The icon and the three buttons are each allowed a square as wide as the title bar is high,
    // which gives the 4 in the check below.
    const int titleBar = panel.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &panel);
    for (int category : {JXLibraryStore::kBuiltIns, JXLibraryStore::kScribbles, JXLibraryStore::kImages, JXLibraryStore::kText}) {
        panel.setCategory(category);
        const QString shown = panel.windowTitle() + QStringLiteral(" \u2014 FolivoPro");
        EXPECT_LE(QFontMetrics(titleFont).horizontalAdvance(shown) + 4 * titleBar, width) << shown.toStdString();
    }
    panel.setCategory(JXLibraryStore::kBuiltIns);
    // Measured while the panel has one column, because the expected width of the grid is worked
    // out from it.
    const int tableWidth = panel.tableView()->width();
    // Shown at its first place, near the screen's right edge.
    const QRect available = panel.screen()->availableGeometry();
    // The right edge of a rectangle is its last pixel, hence the + 1. The panel ends 20 pixels
    // before the screen does, so widening it in place would push it off and it has to move left.
    panel.move(available.right() + 1 - width - 20, available.top() + 60);
    const QPoint place = panel.pos();
    panel.setCategory(JXLibraryStore::kProofreader);
    EXPECT_EQ(panel.tableView()->model()->columnCount(), 3);
    // Two more columns, each as wide as the list is at the language's width (144), not at the
    // width the titles asked for.
    EXPECT_EQ(panel.width(), width + 2 * (tableWidth - (width - 144) - 16));
    EXPECT_LE(panel.geometry().right(), available.right()) << "the grid's last column stays on the screen";
    EXPECT_EQ(fixture.f->defaults.stringForKey(JXLibraryPanel::libraryCategoryKey()), QStringLiteral("4"));
    EXPECT_FALSE(panel.toolTipForRow(0).isEmpty());
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Proofreader Marks"));
    // Going back to one column has to undo both changes: the width, and the move that kept the
    // grid on the screen.
    panel.setCategory(JXLibraryStore::kBuiltIns);
    EXPECT_EQ(panel.tableView()->model()->columnCount(), 1);
    EXPECT_EQ(panel.width(), width);
    EXPECT_EQ(panel.pos(), place);
    EXPECT_EQ(panel.tableView()->model()->rowCount(), 4);

    // A stored category out of range shows the built-ins.
    fixture.f->defaults.setString(JXLibraryPanel::libraryCategoryKey(), QStringLiteral("9"));
    // Reads the stored category again, so the bad value just written takes the same path as one
    // found at the start.
    panel.initCategory();
    EXPECT_EQ(panel.category(), 0);
    EXPECT_EQ(panel.categoryStrip()->selectedCell(), 0);
}

TEST(JXLibraryPanelTest, RemoveNeedsAStoredCategoryAndARow)
{
    LibraryPanelFixture fixture;
    JXLibraryPanel &panel = fixture.panel();
    // Gives the images category a row to select. Without it the one case that expects an enabled
    // button could not be reached.
    ASSERT_EQ(panel.addDataFromFiles({libraryPanelPNG(fixture.data, QStringLiteral("a.png"))}), 1);
    struct Row {
        int category;
        bool selectRow;
        bool enabled;
    };
    // Built-ins and proofreader marks are not the user's files, so the button stays off there even
    // with a row selected. Category 2 comes twice to show that the row is needed as well.
    for (const Row &row : {Row{0, true, false}, Row{2, false, false}, Row{2, true, true}, Row{4, true, false}}) {
        panel.setCategory(row.category);
        if (row.selectRow)
            panel.tableView()->selectRow(0);
        EXPECT_EQ(panel.removeButton()->isEnabled(), row.enabled) << "category " << row.category;
    }
    panel.setCategory(JXLibraryStore::kImages);
    panel.tableView()->selectRow(0);
    EXPECT_TRUE(panel.remove());
    EXPECT_EQ(panel.tableView()->model()->rowCount(), 0);
    // Only files directly in the library folder are looked at, so a folder left for icons does not
    // count.
    EXPECT_TRUE(QDir(fixture.library()).entryList(QDir::Files).isEmpty());
}

TEST(JXLibraryPanelTest, DragsCarryTheLibraryFormatsAndTheMarkerTheLibraryRefuses)
{
    LibraryPanelFixture fixture;
    JXLibraryPanel &panel = fixture.panel();
    panel.setCategory(JXLibraryStore::kBuiltIns);
    std::unique_ptr<QMimeData> rectangle = panel.mimeDataForCell(0, 0);
    ASSERT_TRUE(rectangle);
    EXPECT_TRUE(rectangle->formats().contains(JXLibraryPanel::markerType())) << "the marker has no data but is listed";
    const auto paths = JXFolivoLibraryPayload::decodeBezier(rectangle->data(JXFolivoPasteboardTypes::bezier()));
    ASSERT_TRUE(paths);
    ASSERT_EQ(paths->size(), 1u);
    EXPECT_EQ(paths->front()->elementCount(), 5);
    // The marker is what makes the panel refuse its own items. The drop itself checks again below
    // and does not rely on the earlier answer.
    EXPECT_EQ(JXLibraryPanel::validateDrop(*rectangle), Qt::IgnoreAction);
    EXPECT_FALSE(panel.acceptDrop(*rectangle));

    // A picture's drag is its TIFF; an empty proofreader cell gives none.
    ASSERT_EQ(panel.addDataFromFiles({libraryPanelPNG(fixture.data, QStringLiteral("b.png"))}), 1);
    // Adding the file switched the panel to the images, so the first cell is now the picture and
    // no longer the rectangle.
    std::unique_ptr<QMimeData> picture = panel.mimeDataForCell(0, 0);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->data(JXFolivoPasteboardTypes::tiff()).isEmpty());
    panel.setCategory(JXLibraryStore::kProofreader);
    const auto [emptyRow, emptyColumn] = libraryPanelEmptyCell(panel);
    ASSERT_GE(emptyRow, 0) << "the marks leave some cells empty";
    EXPECT_FALSE(panel.mimeDataForCell(emptyRow, emptyColumn));
}

TEST(JXLibraryPanelTest, DropsStorePicturesAndRefuseWhatIsNoPicture)
{
    LibraryPanelFixture fixture;
    JXLibraryPanel &panel = fixture.panel();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(libraryPanelPNG(fixture.data, QStringLiteral("drop.png")))});
    EXPECT_EQ(JXLibraryPanel::validateDrop(files), Qt::CopyAction);
    EXPECT_TRUE(panel.acceptDrop(files));
    EXPECT_EQ(panel.category(), JXLibraryStore::kImages) << "the images show";
    EXPECT_EQ(panel.tableView()->model()->rowCount(), 1);
    // The library was empty, so numbering starts at 0, and the opaque PNG is kept as a JPEG.
    EXPECT_TRUE(QFileInfo::exists(fixture.library() + QStringLiteral("/0.jpg")));
    EXPECT_TRUE(fixture.alerts.isEmpty());

    const QString eps = fixture.data.filePath(QStringLiteral("mark.eps"));
    QFile epsFile(eps);
    ASSERT_TRUE(epsFile.open(QIODevice::WriteOnly));
    epsFile.write("%!PS-Adobe-3.0 EPSF-3.0\n");
    epsFile.close();
    QMimeData refused;
    refused.setUrls({QUrl::fromLocalFile(eps)});
    EXPECT_FALSE(panel.acceptDrop(refused));
    // One refused file gives one alert, and that alert has to name the file. The row count below
    // shows that nothing was stored beside it.
    ASSERT_EQ(fixture.alerts.size(), 1);
    EXPECT_TRUE(fixture.alerts.front().contains(QStringLiteral("mark.eps")));
    EXPECT_EQ(panel.tableView()->model()->rowCount(), 1);

    QMimeData text;
    text.setText(QStringLiteral("words"));
    EXPECT_EQ(JXLibraryPanel::validateDrop(text), Qt::IgnoreAction) << "only what the drop reads is offered copy";
}

TEST(JXLibraryPanelTest, DoubleClicksInsertIntoTheLastViewWhileItsWindowShows)
{
    LibraryPanelFixture fixture;
    JXFolivoDocumentWindow *window = fixture.openDocument();
    ASSERT_TRUE(window);
    JXLibraryPanel &panel = fixture.panel();
    panel.setIsVisible(true);
    panel.setCategory(JXLibraryStore::kBuiltIns);
    const size_t before = libraryPanelImprintCount(*window);
    // The arguments are row, column and number of clicks. The result says whether something was
    // inserted, and here the row has been named but not selected.
    EXPECT_FALSE(panel.clickAction(0, 0, 2)) << "no row selected";
    panel.tableView()->selectRow(0);
    EXPECT_FALSE(panel.clickAction(0, 0, 1)) << "a single click inserts nothing";
    EXPECT_TRUE(panel.clickAction(0, 0, 2));
    EXPECT_EQ(libraryPanelImprintCount(*window), before + 1);

    // A picture is placed as an image.
    ASSERT_EQ(panel.addDataFromFiles({libraryPanelPNG(fixture.data, QStringLiteral("placed.png"))}), 1);
    // Adding the file switched the panel to the images, so row 0 is the picture just stored.
    panel.tableView()->selectRow(0);
    ASSERT_TRUE(panel.clickAction(0, 0, 2));
    EXPECT_TRUE(window->document()->pages().front()->imprints().back()->isImageObject());

    // The proofreader mark of the chosen column, not the row's first.
    panel.setCategory(JXLibraryStore::kProofreader);
    // Looks for a row with a mark in the middle column. That column is used because inserting the
    // row's first mark by mistake would not show up with column 0.
    int row = 0;
    while (panel.store().itemAt(JXLibraryStore::kProofreader, row, 1)->isPlaceholder())
        ++row;
    panel.tableView()->selectRow(row);
    ASSERT_TRUE(panel.clickAction(row, 1, 2));
    auto *mark = dynamic_cast<JXFolivoStrokeImprint *>(window->document()->pages().front()->imprints().back().get());
    ASSERT_TRUE(mark);
    // Compared with the store's own entry for column 1, since the marks come from the program's
    // drawings and their number of paths is not fixed here.
    EXPECT_EQ(mark->bezierPaths().size(), panel.store().itemAt(JXLibraryStore::kProofreader, row, 1)->markPaths.size());

    // Text beeps; a hidden window takes nothing.
    const size_t placed = libraryPanelImprintCount(*window);
    panel.setCategory(JXLibraryStore::kText);
    ASSERT_TRUE(panel.store().addLibraryTextData("{\\rtf1\\ansi Approved}", QSizeF(100, 20)));
    // The text went straight into the store, past the panel. The store has to list the folder
    // again and then the table has to be refilled before there is a row to select.
    panel.store().reload(JXLibraryStore::kText);
    panel.reloadTableView();
    panel.tableView()->selectRow(0);
    EXPECT_FALSE(panel.clickAction(0, 0, 2));
    // The same row and clicks inserted a shape at the start of the test, so the hidden window is
    // the only thing that can make the difference now.
    panel.setCategory(JXLibraryStore::kBuiltIns);
    panel.tableView()->selectRow(0);
    window->hide();
    EXPECT_FALSE(panel.clickAction(0, 0, 2));
    EXPECT_EQ(libraryPanelImprintCount(*window), placed);
}

TEST(JXLibraryPanelTest, AddFollowsTheSelectionAndKeepsIt)
{
    LibraryPanelFixture fixture;
    JXFolivoDocumentWindow *window = fixture.openDocument();
    ASSERT_TRUE(window);
    JXLibraryPanel &panel = fixture.panel();
    EXPECT_FALSE(panel.addSelectionItem()->isEnabled()) << "nothing selected";
    JXFolivoDocDisplay &view = *window->docDisplay();
    // A clone is handed over, so the document gets a path of its own and the built-in shape stays
    // as it is.
    ASSERT_TRUE(view.addImprint({JXLibraryBuiltins::builtinPath(0)->clone()}, false));
    view.selectAll();
    // Passes the view's new selection to the panel, which then enables its Add item.
    panel.selectionChanged(&view);
    ASSERT_TRUE(panel.addSelectionItem()->isEnabled());
    ASSERT_TRUE(panel.add());
    // Adding switches to the category that received the drawing, and the file is numbered from 0
    // in a folder apart from the pictures.
    EXPECT_EQ(panel.category(), JXLibraryStore::kScribbles);
    EXPECT_EQ(panel.tableView()->model()->rowCount(), 1);
    EXPECT_TRUE(QFileInfo::exists(fixture.library() + QStringLiteral("/Imprints/0.txt")));
}

TEST(JXLibraryPanelTest, ClicksChooseTheGridCellAndASecondClickOnItInsertsItsMark)
{
    LibraryPanelFixture fixture;
    JXFolivoDocumentWindow *window = fixture.openDocument();
    ASSERT_TRUE(window);
    JXLibraryPanel &panel = fixture.panel();
    panel.setIsVisible(true);
    JXLibraryTable &table = *panel.tableView();
    // The model is asked anew on each call, because changing the category changes its columns. The
    // panel is shown beforehand so that the cells have been laid out.
    const auto centre = [&table](int row, int column) { return table.visualRect(table.model()->index(row, column)).center(); };
    // A click on row 0 of another category is not a click in the grid.
    panel.setCategory(JXLibraryStore::kBuiltIns);
    table.clickAt(centre(0, 0), 1);
    panel.setCategory(JXLibraryStore::kProofreader);
    const size_t before = libraryPanelImprintCount(*window);
    table.clickAt(centre(0, 2), 1);
    EXPECT_EQ(table.selectedColumn(), 2);
    EXPECT_TRUE(table.selectionModel()->isRowSelected(0, QModelIndex()));
    table.clickAt(centre(0, 2), 2);
    // The count was taken before both clicks on the cell. One more means that the single click
    // placed nothing and the double click placed exactly one mark.
    ASSERT_EQ(libraryPanelImprintCount(*window), before + 1);

    // An empty cell inserts nothing.
    const auto [row, column] = libraryPanelEmptyCell(panel);
    // Stops here when no cell is empty, since a negative row has no place in the table to click
    // on.
    ASSERT_GE(row, 0);
    table.clickAt(centre(row, column), 1);
    table.clickAt(centre(row, column), 2);
    EXPECT_EQ(libraryPanelImprintCount(*window), before + 1);
}

TEST(JXLibraryPanelTest, AddFromFileOffersPicturesAndPDFAndStoresTheChosenOnes)
{
    LibraryPanelFixture fixture;
    JXLibraryPanel &panel = fixture.panel();
    // Returns while the file dialog is still open, so the test can find the dialog as a child of
    // the panel.
    panel.addFromFile();
    auto *dialog = panel.findChild<QFileDialog *>();
    ASSERT_TRUE(dialog);
    const QString filter = dialog->nameFilters().join(u' ');
    for (const char *offered : {"*.png", "*.jpg", "*.tiff", "*.pdf"})
        EXPECT_TRUE(filter.contains(QString::fromLatin1(offered))) << offered;
    for (const char *left : {"*.eps", "*.docx", "*.xml"})
        EXPECT_FALSE(filter.contains(QString::fromLatin1(left))) << left;
    // The signal is sent by hand in place of choosing a file in the dialog, so only what the panel
    // does with the chosen paths is tested.
    emit dialog->filesSelected({libraryPanelPNG(fixture.data, QStringLiteral("chosen.png"))});
    dialog->close();
    EXPECT_EQ(panel.category(), JXLibraryStore::kImages);
    EXPECT_EQ(panel.tableView()->model()->rowCount(), 1);
}
