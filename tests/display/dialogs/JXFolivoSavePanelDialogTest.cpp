/*
 * Checks what a save panel offers, refuses and hands back, and the progress display during a save.
 * The first tests run the accessory's rules and the suffix rule as tables, without a window. The
 * panel test drives the dialog from inside: runSavePanel blocks until the panel ends, so handlers
 * on panelShown and messageBoxShown, connected before the call, set the fields and end the
 * dialogs. It runs three panels in a row on one document, the later ones starting with the
 * password set by the first. The last test checks that progress is shown without letting events
 * in.
 */
#include "JXFolivoSavePanelDialog.h"

#include "JXFolivoDocument.h"
#include "JXFolivoFilter.h"
#include "JXFolivoSaveAccessory.h"
#include "JXFolivoSaveAccessoryModel.h"
#include "KVPDFDocument.h"
#include "document/JXDocumentTestSupport.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
// Saves a grab of `widget` as `name` in `dir` and keeps a copy where a person can look at it.
void keepShot(QWidget &widget, const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    // A failed assertion ends just this function; the calling test goes on.
    ASSERT_TRUE(widget.grab().save(path));
    QDir().mkpath(QStringLiteral("/tmp/folivo-shots"));
    const QString copy = QStringLiteral("/tmp/folivo-shots/") + name;
    // QFile::copy does not overwrite, so the copy of an earlier run has to go first.
    QFile::remove(copy);
    QFile::copy(path, copy);
}

// The model's answers after a run of steps, compared as one value. The order of the fields must
// match the initialiser in stateOf and the expected values in the table.
struct AccessoryState {
    QString suffix;
    bool filterVisible;
    bool checkboxEnabled;
    bool fieldsEnabled;
    bool operator==(const AccessoryState &) const = default;
};

// GoogleTest prints a failed comparison through this; it has to be in the type's own namespace to
// be found.
std::ostream &operator<<(std::ostream &out, const AccessoryState &s)
{
    return out << s.suffix.toStdString() << " filter " << s.filterVisible << " checkbox " << s.checkboxEnabled
               << " fields " << s.fieldsEnabled;
}

AccessoryState stateOf(const JXFolivoSaveAccessoryModel &model)
{
    return {model.requiredSuffix(), model.filterMenuVisible(), model.checkboxEnabled(), model.fieldsEnabled()};
}
}

TEST(JXFolivoSavePanelDialogTest, AccessoryRulesFollowFormatFilterAndOwner)
{
    using State = JXFolivoDocument::JXSavePasswordState;
    // The owner and the user both carry a password. They differ in the first two flags, and the
    // box is open to the owner and closed to the user.
    const State plain{true, false, false, {}};
    const State owner{true, true, true, QStringLiteral("pw")};
    const State user{false, false, true, QStringLiteral("view")};
    // The kind tells which of the other three values is read; the remaining ones are fillers.
    struct Step {
        enum { Format, Filter, Check } kind;
        int tag;
        QString filter;
        bool checked;
    };
    struct Case {
        const char *name;
        State start;
        std::vector<Step> steps;
        AccessoryState expected;
    };
    // Tag 1 is PDF and the other tags tried are TIFF. The owner row that goes to TIFF and back
    // shows the tick surviving: the fields go off at tag 3 and are on again at tag 1. A filter
    // turns the box and the fields off but stays visible itself.
    const Case cases[] = {
        {"a plain document opens unchecked", plain, {}, {"pdf", true, true, false}},
        {"checking enables the fields", plain, {{Step::Check, 0, {}, true}}, {"pdf", true, true, true}},
        {"an owner's password is editable", owner, {}, {"pdf", true, true, true}},
        {"a user's password is not", user, {}, {"pdf", true, false, false}},
        {"72 ppi TIFF", owner, {{Step::Format, 4, {}, false}}, {"tiff", false, false, false}},
        {"200 ppi TIFF", plain, {{Step::Format, 3, {}, false}}, {"tiff", false, false, false}},
        {"any other tag is TIFF", plain, {{Step::Format, 7, {}, false}}, {"tiff", false, false, false}},
        {"back to PDF", owner, {{Step::Format, 3, {}, false}, {Step::Format, 1, {}, false}}, {"pdf", true, true, true}},
        {"a filter disables the checkbox", owner, {{Step::Filter, 0, "/f/Grey.json", false}}, {"pdf", true, false, false}},
        {"None enables it again", plain,
         {{Step::Filter, 0, "/f/Grey.json", false}, {Step::Filter, 0, {}, false}},
         {"pdf", true, true, false}},
        {"a filter still holds after a format round trip", plain,
         {{Step::Filter, 0, "/f/Grey.json", false}, {Step::Format, 4, {}, false}, {Step::Format, 1, {}, false}},
         {"pdf", true, false, false}},
        {"a user's box stays disabled after a format round trip", user,
         {{Step::Format, 4, {}, false}, {Step::Format, 1, {}, false}},
         {"pdf", true, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JXFolivoSaveAccessoryModel model;
        model.prepare(c.start);
        for (const Step &step : c.steps) {
            if (step.kind == Step::Format)
                model.setFormatTag(step.tag);
            else if (step.kind == Step::Filter)
                model.setFilterPath(step.filter);
            else
                model.setChecked(step.checked);
        }
        EXPECT_EQ(stateOf(model), c.expected);
    }

    // A filter chosen before switching to a TIFF is not applied to it.
    JXFolivoSaveAccessoryModel model;
    model.prepare(plain);
    model.setFilterPath(QStringLiteral("/f/Grey.json"));
    EXPECT_EQ(model.effectiveFilterPath(), QStringLiteral("/f/Grey.json"));
    // The path is masked and not dropped: the round-trip case above still finds the filter in
    // force when PDF returns.
    model.setFormatTag(3);
    EXPECT_TRUE(model.effectiveFilterPath().isEmpty());
}

TEST(JXFolivoSavePanelDialogTest, RequiredSuffixIsAppendedUnlessPresent)
{
    // The suffix is added behind a foreign one, not put in its place: "a.pdf" saved as TIFF
    // becomes "a.pdf.tiff", and ".v2" is treated as part of the name. Case does not matter, and
    // ".tif" is accepted for "tiff".
    const struct {
        const char *path, *suffix, *expected;
    } cases[] = {
        {"/d/a.pdf", "pdf", "/d/a.pdf"},
        {"/d/a.PDF", "pdf", "/d/a.PDF"},
        {"/d/a", "pdf", "/d/a.pdf"},
        {"/d/a.pdf", "tiff", "/d/a.pdf.tiff"},
        {"/d/a.tif", "tiff", "/d/a.tif"},
        {"/d/a.v2", "tiff", "/d/a.v2.tiff"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JXFolivoSavePanelDialog::pathWithSuffix(QString::fromUtf8(c.path), QString::fromUtf8(c.suffix)),
                  QString::fromUtf8(c.expected))
            << c.path << " " << c.suffix;
}

TEST(JXFolivoSavePanelDialogTest, MismatchKeepsThePanelOpenAndMatchingFieldsProtectTheDocument)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, QStringLiteral("source.pdf"), PdfBuilder::withPages(1).build());
    QMainWindow window;
    window.resize(900, 700);
    window.show();
    JXFolivoDocument document;
    document.setWindow(&window);
    ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
    // The read can return before the pages are there, so the test lets the event loop run until
    // the document is loaded.
    ASSERT_TRUE(spinUntil([&] { return document.pageCount() == 1; }));

    JXFolivoSavePanelDialog panels;
    QStringList alerts;
    bool stillOpenAfterMismatch = false;
    QObject::connect(&panels, &JXFolivoSavePanelDialog::messageBoxShown, [&](QMessageBox *box) {
        // Two strings per box, so the comparison at the end also proves that just one alert
        // appeared.
        alerts << box->text() << box->informativeText();
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        box->accept();
    });
    QObject::connect(&panels, &JXFolivoSavePanelDialog::panelShown, [&](JXSaveFileDialog *panel) {
        // A native file dialog can't hold the accessory's widgets, so Qt's own must be used.
        EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(panel->parentWidget(), &window);
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        JXFolivoSaveAccessory *accessory = panel->accessory();
        ASSERT_NE(accessory, nullptr);
        EXPECT_EQ(accessory->filterPopup()->itemText(0), QStringLiteral("None"));
        const std::vector<JXFolivoFilterItem> filters = JXFolivoFilter::availableFilters();
        EXPECT_FALSE(filters.empty()) << "the shipped filters are listed";
        // Row 0 is None and the filters start at row 2, hence the 2 extra rows. Fatal, because the
        // loop reads by index.
        ASSERT_EQ(accessory->filterPopup()->count(), int(filters.size()) + 2);
        for (size_t i = 0; i < filters.size(); ++i) {
            EXPECT_EQ(accessory->filterPopup()->itemText(int(i) + 2), filters[i].title);
            EXPECT_EQ(accessory->filterPopup()->itemData(int(i) + 2).toString(), filters[i].path);
        }
        EXPECT_TRUE(accessory->secureCheckbox()->isEnabled());
        EXPECT_FALSE(accessory->secureCheckbox()->isChecked());
        EXPECT_FALSE(accessory->passwordField()->isEnabled());
        EXPECT_FALSE(accessory->verifyTitle()->isEnabled());

        // A TIFF format hides the filter and disables the box; PDF brings them back.
        accessory->formatPopup()->setCurrentIndex(accessory->formatPopup()->findData(3));
        // isVisibleTo asks whether the widget itself is hidden inside the panel, whatever the
        // panel's own state.
        EXPECT_FALSE(accessory->filterPopup()->isVisibleTo(panel));
        EXPECT_FALSE(accessory->filterTitle()->isVisibleTo(panel));
        EXPECT_FALSE(accessory->secureCheckbox()->isEnabled());
        EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("tiff"));
        accessory->formatPopup()->setCurrentIndex(accessory->formatPopup()->findData(1));
        EXPECT_TRUE(accessory->filterPopup()->isVisibleTo(panel));
        EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("pdf"));
        // Index 2 is the first filter; going back to None below also leaves the request without a
        // filter path.
        accessory->filterPopup()->setCurrentIndex(2);
        EXPECT_FALSE(accessory->secureCheckbox()->isEnabled());
        accessory->filterPopup()->setCurrentIndex(0);
        EXPECT_TRUE(accessory->secureCheckbox()->isEnabled());

        accessory->secureCheckbox()->setChecked(true);
        EXPECT_TRUE(accessory->passwordField()->isEnabled());
        EXPECT_TRUE(accessory->passwordTitle()->isEnabled());
        EXPECT_TRUE(accessory->verifyField()->isEnabled());
        accessory->passwordField()->setText(QStringLiteral("pw"));
        accessory->verifyField()->setText(QStringLiteral("pq"));
        panel->selectFile(QStringLiteral("protected"));
        keepShot(*panel, dir, QStringLiteral("save-panel.png"));

        // The first accept meets "pw" against "pq". The alert is answered inside this call, so the
        // next lines already see the outcome: the panel is open and no password has reached the
        // document.
        panel->accept();
        stillOpenAfterMismatch = panel->isVisible() && panel->result() != QDialog::Accepted;
        EXPECT_TRUE(document.documentPassword().isEmpty());
        accessory->verifyField()->setText(QStringLiteral("pw"));
        panel->accept();
    });
    const std::optional<JXSaveRequest> request = panels.runSavePanel(document, dir.filePath(QStringLiteral("source.pdf")));

    EXPECT_EQ(alerts, (QStringList{QStringLiteral("Password Mismatch"),
                                   QStringLiteral("The Password and Verify fields do not match. Please re-enter them.")}));
    EXPECT_TRUE(stillOpenAfterMismatch);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, dir.filePath(QStringLiteral("protected.pdf")));
    EXPECT_EQ(request->formatTag, 1);
    EXPECT_TRUE(request->filterPath.isEmpty());
    EXPECT_EQ(document.documentPassword(), QStringLiteral("pw"));
    EXPECT_TRUE(document.pdfDocument()->isEncrypting());

    // A cancelled panel answers nothing and leaves the password alone.
    QObject::disconnect(&panels, &JXFolivoSavePanelDialog::panelShown, nullptr, nullptr);
    // The handler above is disconnected first because it would run on this panel too and expect an
    // unticked box.
    QObject::connect(&panels, &JXFolivoSavePanelDialog::panelShown, [&](JXSaveFileDialog *panel) {
        EXPECT_TRUE(panel->accessory()->secureCheckbox()->isChecked());
        EXPECT_EQ(panel->accessory()->verifyField()->text(), QStringLiteral("pw"));
        panel->reject();
    });
    EXPECT_FALSE(panels.runSavePanel(document, QString()));
    EXPECT_EQ(document.documentPassword(), QStringLiteral("pw"));

    // Unticking the box, then declining to replace an existing file and cancelling, keeps the
    // protection: nothing was saved, so a later Save must still write the password.
    writeFile(dir, QStringLiteral("taken.pdf"), PdfBuilder::withPages(1).build());
    QStringList replaceQuestions;
    QTimer answerNo;
    // The replace question blocks inside panel->accept(), so no line after that call can answer
    // it. The timer fires in the question's own event loop, finds the box as the active modal
    // widget and refuses.
    QObject::connect(&answerNo, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            replaceQuestions << box->text();
            box->reject();
        }
    });
    QObject::disconnect(&panels, &JXFolivoSavePanelDialog::panelShown, nullptr, nullptr);
    QObject::connect(&panels, &JXFolivoSavePanelDialog::panelShown, [&](JXSaveFileDialog *panel) {
        panel->accessory()->secureCheckbox()->setChecked(false);
        panel->selectFile(QStringLiteral("taken.pdf"));
        // Runs just around the accept, so that it can't reject a box of a later step.
        answerNo.start(50);
        panel->accept();
        answerNo.stop();
        EXPECT_TRUE(panel->isVisible());
        panel->reject();
    });
    EXPECT_FALSE(panels.runSavePanel(document, dir.filePath(QStringLiteral("taken.pdf"))));
    EXPECT_EQ(replaceQuestions.size(), 1);
    EXPECT_EQ(document.documentPassword(), QStringLiteral("pw"));
    EXPECT_TRUE(document.pdfDocument()->isEncrypting());
}

TEST(JXFolivoSavePanelDialogTest, ProgressSheetOnlyRisesAndNeverRunsTheEventLoop)
{
    QTemporaryDir dir;
    QMainWindow window;
    window.resize(640, 480);
    window.show();
    JXFolivoDocument document;
    document.setWindow(&window);
    JXFolivoSavePanelDialog panels;

    bool eventLoopRan = false;
    // A zero timer fires at the first turn of the event loop, so the flag shows whether anything
    // processed events. QProgressDialog::setValue does that for a modal dialog, which is what must
    // not happen here.
    QTimer::singleShot(0, [&] { eventLoopRan = true; });
    panels.beginSaveProgress(document);
    QProgressDialog *progress = panels.progressDialog();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->parentWidget(), &window);
    EXPECT_EQ(progress->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(panels.progressValue(), 0);

    // Fractions are cut off, so 45.5 shows 45. Lower values such as 30 or -5 leave the bar at 45,
    // and 250 stops at 100.
    const struct {
        double percent;
        int shown;
    } steps[] = {{10, 10}, {45.5, 45}, {30, 45}, {45.9, 45}, {-5, 45}, {100, 100}, {250, 100}};
    for (const auto &step : steps) {
        panels.setSaveProgress(step.percent);
        EXPECT_EQ(panels.progressValue(), step.shown) << step.percent;
    }
    panels.setSaveProgress(100);
    panels.setSaveProgress(0);
    EXPECT_FALSE(eventLoopRan) << "input could reach the document in the middle of its write";

    panels.endSaveProgress();
    panels.beginSaveProgress(document);
    panels.setSaveProgress(62);
    keepShot(*panels.progressDialog(), dir, QStringLiteral("save-progress.png"));
    // The last sheet ended at 100 and the value just rises within a sheet, so seeing 62 proves the
    // reset.
    EXPECT_EQ(panels.progressValue(), 62) << "a new sheet starts from 0";
    panels.endSaveProgress();
    EXPECT_EQ(panels.progressDialog(), nullptr);
    // -1 tells "no sheet" from a sheet at 0.
    EXPECT_EQ(panels.progressValue(), -1);
}
