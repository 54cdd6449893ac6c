// The New from Web Page dialog offscreen: its settings and units, its page setup sheet, its
// placement, and an import run in it with a page source of the test's own (finished, failed,
// cancelled with Escape).
#include "JXImportFromHTMLDialog.h"

#include "KVDefaults.h"
#include "support/FakeWebPages.h"
#include "support/LoopbackHTTPServer.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// One dialog over a settings file in a temporary folder of its own. The page sources keep pointers
// to the members here, so the fixture has to outlive each source the dialog makes.
struct DialogFixture {
    QTemporaryDir dir;
    // Declared after the folder because its path comes from it. Members go in reverse order, so
    // the settings are destroyed before the folder is removed.
    std::unique_ptr<KVDefaults> defaults = std::make_unique<KVDefaults>(dir.filePath(QStringLiteral("settings.json")));
    QStringList loaded;
    int sourcesMade = 0;
    int prepared = 0;
    int sourcesAlive = 0;
    QList<QByteArray> presented;
    QPointer<JXImportFromHTMLDialog> dialog; // deletes itself when closed

    // A closed dialog, and the import it ran with the page source that points into this fixture,
    // are deleted on a later turn: they go before the fixture does, so a source still loading
    // never writes into lists that are gone (it corrupted the heap under a loaded machine).
    ~DialogFixture()
    {
        // The pointer is null when the dialog has already deleted itself, and deleting null does
        // nothing.
        delete dialog.data();
        // A null receiver carries out the pending deferred deletions of all objects. No event loop
        // turns between here and the end of the members, so without this call they would run too
        // late.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // With no site given, the source has no pages to answer with, which is how the failure test
    // gets its HTTP 404. The factory can be set after the dialog is returned because the source is
    // made on a later turn.
    JXImportFromHTMLDialog *open(std::map<QString, FakePage> site = {})
    {
        dialog = JXImportFromHTMLDialog::importFromHTML(*defaults, QStringLiteral("File New from Web Page…"),
                                                        [this](const QByteArray &pdf) { presented << pdf; });
        // The site is captured by copy because the factory runs after this method has returned.
        // The counters are reached through the fixture itself.
        dialog->setSourceFactory([this, site] {
            ++sourcesMade;
            return std::make_unique<FakePages>(site, &loaded, &prepared, &sourcesAlive);
        });
        return dialog;
    }
    // Looks a widget up by its object name and type. The result is null when nothing matches, and
    // callers use it at once, so the names here have to agree with those the dialog sets.
    template <typename T> T *child(const char *name) const { return dialog->findChild<T *>(QLatin1String(name)); }
    // The guarded pointer clears itself on deletion, so a dialog that is hidden and one already
    // deleted both count as closed. Settings written on closing are read only after this has
    // returned true.
    bool closed() { return waitLoopUntil([this] { return !dialog || !dialog->isVisible(); }, 10000); }
};

// Runs one dialog for each unit. It checks the margin as shown, types a new one, closes with
// Escape, and reads back what was stored, which is in points whatever the unit.
TEST(JXImportFromHTMLDialog, MarginsShowInTheChosenUnitAndAreStoredInPoints)
{
    struct Case {
        const char *name;
        int unit;
        const char *label;
        double shown; // 36 points in the unit
        double typed;
        double stored;
    };
    // An inch is 72 points or 25.4 mm, so the 36 points a fresh dialog starts with show as 36 / 72
    // = 0.5 in or 0.5 * 25.4 = 12.7 mm. Typing 1 in or 25.4 mm has to store 72.
    const std::vector<Case> cases{
        {"points", 0, "pts", 36, 18, 18},
        {"inches", 1, "in", 0.5, 1, 72},
        {"millimetres", 2, "mm", 12.7, 25.4, 72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture f;
        // Set before opening, so that the dialog starts in this unit instead of having to change
        // over while it shows.
        f.defaults->setInteger(QStringLiteral("measurementUnits"), c.unit);
        f.open();
        EXPECT_EQ(f.child<QSpinBox>("levelsTextField")->value(), 2);
        const QList<QLabel *> labels = f.dialog->findChildren<QLabel *>();
        // Exactly four labels may carry the unit's text. A label left in another unit, or a fifth
        // one, fails here.
        EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [&](QLabel *l) { return l->text() == QLatin1String(c.label); }), 4);
        auto *left = f.child<QDoubleSpinBox>("leftMarginTextField");
        EXPECT_NEAR(left->value(), c.shown, 0.01);
        EXPECT_FALSE(f.child<QProgressBar>("progressIndicator")->isVisible());
        left->setValue(c.typed);
        f.child<QLineEdit>("urlTextField")->setText(QStringLiteral("http://h.example/"));
        f.child<QComboBox>("followChoice")->setCurrentIndex(2);
        // Escape runs no import, yet the fields edited above have to be in the settings
        // afterwards.
        QTest::keyClick(f.dialog, Qt::Key_Escape);
        ASSERT_TRUE(f.closed());
        EXPECT_NEAR(f.defaults->doubleForKey(QStringLiteral("HTMLImportLeftMargin")), c.stored, 0.01);
        // This margin was not edited. It still has to come back as 36 after being shown in the
        // unit, so in millimetres it goes to 12.7 and back.
        EXPECT_NEAR(f.defaults->doubleForKey(QStringLiteral("HTMLImportTopMargin")), 36, 0.01);
        EXPECT_EQ(f.defaults->stringForKey(QStringLiteral("HTMLImportURL")), QStringLiteral("http://h.example/"));
        EXPECT_EQ(f.defaults->integerForKey(QStringLiteral("HTMLImportFollow")), 2);
        EXPECT_FALSE(f.defaults->contains(QStringLiteral("HTMLImportMaxPages"))) << "the budget is read, never written";
        // The test never set this key, so closing has to write the default list for a field the
        // user left alone.
        EXPECT_EQ(f.defaults->stringForKey(QStringLiteral("HTMLImportDiscludeExtensions")),
                  QStringLiteral("gif png jpg pdf jpeg tiff tif zip gzip dmg tar"));
        EXPECT_TRUE(f.presented.isEmpty());
    }
}

// Stored values are put in place before the dialog opens and have to win over its defaults. The
// stored A5, for one, replaces the paper that the locale would give.
TEST(JXImportFromHTMLDialog, StoredChoicesComeBackAndThePaperDefaultsToTheLocales)
{
    EXPECT_EQ(JXImportFromHTMLDialog::localePaper(QLocale(QStringLiteral("en_US"))).id(), QPageSize::Letter);
    EXPECT_EQ(JXImportFromHTMLDialog::localePaper(QLocale(QStringLiteral("de_DE"))).id(), QPageSize::A4);
    EXPECT_EQ(JXImportFromHTMLDialog::localePaper(QLocale(QStringLiteral("en_GB"))).id(), QPageSize::A4);

    DialogFixture f;
    f.defaults->setInteger(QStringLiteral("HTMLImportLevel"), 4);
    f.defaults->setInteger(QStringLiteral("HTMLImportFollow"), 1);
    f.defaults->setInteger(QStringLiteral("HTMLImportMaxPages"), 7);
    f.defaults->setString(QStringLiteral("HTMLImportPaper"), QStringLiteral("A5"));
    f.defaults->setBool(QStringLiteral("HTMLImportOrientation"), true);
    f.open();
    EXPECT_EQ(f.child<QSpinBox>("levelsTextField")->value(), 4);
    // Compares the data attached to the chosen entry, not its position, since the data is what the
    // stored number has to match.
    EXPECT_EQ(f.child<QComboBox>("followChoice")->currentData().toInt(), 1);
    EXPECT_EQ(f.child<QSpinBox>("maxPagesTextField")->value(), 7);
    EXPECT_EQ(f.dialog->pageLayout().pageSize().id(), QPageSize::A5);
    EXPECT_EQ(f.child<QLabel>("pageSetupTextField")->text(), QStringLiteral("A5, Landscape"));
    f.dialog->cancel();
    ASSERT_TRUE(f.closed());
}

// Both passes use the same dialog. The cancelled one runs first because it has to leave A4
// portrait behind; after the accepted one the dialog would already show A5 landscape and a wrongly
// applied cancel would go unseen.
TEST(JXImportFromHTMLDialog, ThePageSetupSheetChangesPaperAndOrientationOnlyWhenAccepted)
{
    DialogFixture f;
    f.defaults->setString(QStringLiteral("HTMLImportPaper"), QStringLiteral("A4"));
    f.open();
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        f.child<QPushButton>("pageSetupButton")->click();
        QPageSetupDialog *sheet = nullptr;
        // The sheet is looked up again on each try and kept in the variable once found, so after
        // the wait it points to a sheet that is visible.
        ASSERT_TRUE(waitLoopUntil([&] { return (sheet = f.dialog->findChild<QPageSetupDialog *>()) && sheet->isVisible(); }));
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        // This object name and the combo box's below belong to Qt's own page setup dialog. The
        // assertions stop the test with a clear failure if a Qt version names them otherwise.
        auto *landscape = sheet->findChild<QRadioButton *>(QStringLiteral("landscape"));
        ASSERT_TRUE(landscape);
        landscape->click();
        auto *paper = sheet->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
        ASSERT_TRUE(paper);
        // Matches the start only, because the entry may carry more text after the paper's name.
        const int a5 = paper->findText(QStringLiteral("A5"), Qt::MatchStartsWith);
        ASSERT_GE(a5, 0);
        paper->setCurrentIndex(a5);
        accept ? sheet->accept() : sheet->reject();
        // The old sheet has to be gone before the next pass, or the search there could find it
        // instead of the new one.
        ASSERT_TRUE(waitLoopUntil([&] { return !f.dialog->findChild<QPageSetupDialog *>(); }));
        EXPECT_EQ(f.dialog->pageLayout().orientation(), accept ? QPageLayout::Landscape : QPageLayout::Portrait);
        EXPECT_EQ(f.child<QLabel>("pageSetupTextField")->text(), accept ? QStringLiteral("A5, Landscape") : QStringLiteral("A4, Portrait"));
    }
    f.dialog->cancel();
    ASSERT_TRUE(f.closed());
    // The settings are read after closing, and they hold the accepted choice; true stands for
    // landscape.
    EXPECT_TRUE(f.defaults->boolForKey(QStringLiteral("HTMLImportOrientation")));
    EXPECT_EQ(f.defaults->stringForKey(QStringLiteral("HTMLImportPaper")), QStringLiteral("A5"));
}

TEST(JXImportFromHTMLDialog, AnIndexFileChosenOnDiskBecomesAFileAddress)
{
    DialogFixture f;
    f.open();
    // The file is really written, since a file dialog asking for existing files does not accept a
    // name that is not there.
    const QString index = f.dir.filePath(QStringLiteral("index.html"));
    QFile file(index);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><title>x</title></html>");
    file.close();
    f.child<QPushButton>("indexFileButton")->click();
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(waitLoopUntil([&] { return (panel = f.dialog->findChild<QFileDialog *>()) && panel->isVisible(); }));
    panel->selectFile(index);
    // The slot is protected in QFileDialog, so it is called by name. The call is direct within one
    // thread, so the address field can be read on the next line without waiting.
    QMetaObject::invokeMethod(panel, "accept");
    EXPECT_EQ(f.child<QLineEdit>("urlTextField")->text(), QUrl::fromLocalFile(index).toString());
    EXPECT_TRUE(f.child<QLineEdit>("urlTextField")->text().startsWith(QStringLiteral("file:///")));
    f.dialog->cancel();
    ASSERT_TRUE(f.closed());
}

TEST(JXImportFromHTMLDialog, PlacedCentredAcrossAtTwoThirdsOfTheHeight)
{
    const QRect placed = JXImportFromHTMLDialog::placement(QSize(400, 200), QRect(0, 30, 1200, 900));
    // A rectangle's right edge is left + width - 1. Centred in 1200, the dialog spans 400 to 799,
    // and (400 + 799) / 2 in whole numbers is 599, not 600.
    EXPECT_EQ(placed.center().x(), 599);
    // Two thirds up from the bottom (930): 630 up, at 330.
    EXPECT_NEAR(placed.center().y(), 330, 1);
    // The slash inside the query must not count. Cutting at the last slash of the whole address
    // would give "b" instead of the page's file name.
    EXPECT_EQ(JXImportFromHTMLDialog::progressName(QStringLiteral("http://h.example/docs/page.php?x=a/b")), QStringLiteral("page.php"));
}

const QString kStart = QStringLiteral("http://h.example/index.html");

// The page source is made and prepared on the turn after the dialog opens, and Create runs the
// import on that one; pressed before that turn, Create makes its own and none is made after.
TEST(JXImportFromHTMLDialog, CreateRunsTheImportAndHandsOverItsResult)
{
    for (const bool waitForTheSource : {true, false}) {
        SCOPED_TRACE(waitForTheSource ? "Create after the source is prepared" : "Create at once");
        DialogFixture f;
        f.open({{kStart, {1, {QStringLiteral("http://h.example/b.html")}, {}, "Start"}},
                {QStringLiteral("http://h.example/b.html"), {2, {}, {}, "Bee"}}});
        if (waitForTheSource)
            ASSERT_TRUE(waitLoopUntil([&] { return f.prepared == 1; }));
        // The spy keeps its count after the dialog has deleted itself, so it can be read once the
        // dialog has closed.
        QSignalSpy finished(f.dialog, &JXImportFromHTMLDialog::importFinished);
        f.child<QLineEdit>("urlTextField")->setText(kStart);
        f.child<QPushButton>("createButton")->click();
        // No event has been handled since the click, so these three states have to be set by the
        // click itself and not by a later step of the import.
        EXPECT_FALSE(f.child<QPushButton>("createButton")->isEnabled());
        EXPECT_TRUE(f.child<QProgressBar>("progressIndicator")->isVisible());
        EXPECT_TRUE(f.child<QLabel>("progressTextField")->text().contains(QStringLiteral("index.html")));
        ASSERT_TRUE(f.closed());
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(f.sourcesMade, 1);
        // In the second pass this stays 0. Create made the source without preparing it, and the
        // preparation due on the next turn has to notice that and do nothing.
        EXPECT_EQ(f.prepared, waitForTheSource ? 1 : 0);
        ASSERT_EQ(f.presented.size(), 1);
        KVPDFOpenResult result;
        const auto joined = KVPDFDocument::documentWithData(f.presented[0], &result);
        ASSERT_TRUE(joined);
        // The start page gives one page and the page it links to gives two, so 3 shows that the
        // link was followed and both results were joined.
        EXPECT_EQ(joined->pageCount(), 3u);
    }
}

TEST(JXImportFromHTMLDialog, AFailedImportSaysWhyAndACancelledOneEndsQuietly)
{
    {
        DialogFixture f;
        f.open();
        f.child<QLineEdit>("urlTextField")->setText(kStart);
        f.child<QPushButton>("createButton")->click();
        ASSERT_TRUE(f.closed());
        QMessageBox *box = nullptr;
        // The dialog has closed by now, so the message is searched for among the application's
        // top-level windows by its object name.
        ASSERT_TRUE(waitLoopUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QLatin1String("importFromHTMLFailure") && widget->isVisible())
                    box = qobject_cast<QMessageBox *>(widget);
            return box != nullptr;
        }));
        EXPECT_TRUE(box->informativeText().contains(QStringLiteral("HTTP 404"))) << box->informativeText().toStdString();
        // Closed here so that it does not stay on screen after the fixture has gone.
        box->close();
        EXPECT_TRUE(f.presented.isEmpty());
    }
    {
        DialogFixture f;
        f.open({{kStart, {1, {}, {}, "Start"}}});
        f.child<QLineEdit>("urlTextField")->setText(kStart);
        f.child<QPushButton>("createButton")->click();
        // Sent with no event turn since the click on Create, so the cancel arrives while the
        // import is still waiting for its first page.
        QTest::keyClick(f.dialog, Qt::Key_Escape);
        ASSERT_TRUE(f.closed());
        // The page the source still answers finds the import gone.
        QTest::qWait(50);
        EXPECT_TRUE(f.presented.isEmpty());
    }
    {
        // Cancelled before Create: the source it prepared goes with it, at once.
        DialogFixture f;
        f.open();
        ASSERT_TRUE(waitLoopUntil([&] { return f.prepared == 1; }));
        EXPECT_EQ(f.sourcesAlive, 1);
        QTest::keyClick(f.dialog, Qt::Key_Escape);
        // Checked before the wait for closing, because that wait handles events. The source
        // therefore has to be destroyed during the key press and not by a deferred deletion.
        EXPECT_EQ(f.sourcesAlive, 0);
        ASSERT_TRUE(f.closed());
        // Preparing a source must not load a page; the list would show it.
        EXPECT_TRUE(f.loaded.isEmpty());
    }
}

} // namespace
