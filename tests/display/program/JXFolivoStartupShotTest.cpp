// The program's start, menus and documents driven as a user drives them, through folivo-shot:
// a fresh home folder for each start, the settings it leaves, and files saved from the menus.
#include "support/PdfBuilder.h"
#include "ShotsFolder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>

#include <csignal>

namespace {
// A throwaway user for folivo-shot: one temporary folder serves as its home, the other as its
// runtime folder, and QTemporaryDir deletes both when the Home goes out of scope. A test that
// passes the same Home to several runs gets later starts that find what the earlier ones left; a
// new Home gives a first start again.
struct Home {
    QTemporaryDir dir;
    QTemporaryDir runtime;
    // Seeded settings have to land exactly where the program looks below HOME, so this relative
    // path must move together with the program's own.
    QString settingsPath() const { return dir.filePath(QStringLiteral(".config/quorvane/Folivo.json")); }
    // Replaces the whole settings file, as WriteOnly truncates, so nothing merges with what a run
    // stored before. Call it before the run that is to read the values.
    void writeSettings(const QJsonObject &settings) const
    {
        // A new home has no .config folder, and QFile does not create missing parent folders, so
        // the path is made first.
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        QFile file(settingsPath());
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(settings).toJson());
    }
};

// The tests here start folivo-shot through this function, so that each run sees the temporary home
// instead of the home of whoever runs the tests.
ToolResult shoot(const Home &home, const QStringList &arguments)
{
    // Starts from a copy of the real environment, so PATH and the display variables still reach
    // the program; just the entries that would lead it to the user's own files are changed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.runtime.path());
    // With the variable unset, code that follows the XDG base directory rules falls back to the
    // standard system folders, so a desktop session's own list cannot change the result.
    environment.remove(QStringLiteral("XDG_DATA_DIRS"));
    return runTool(FOLIVO_SHOT, arguments, 120000, &environment);
}

// Runs the program with --startup and reads back the startup.json it leaves in the output folder.
// The steps go in before -o in the order given. A report that cannot be opened or parsed gives an
// empty object, whose values read as false, 0 or an empty string, so a check for something present
// fails instead of crashing.
QJsonObject startup(const Home &home, const QString &out, const QStringList &steps = {})
{
    QStringList arguments{QStringLiteral("--startup")};
    arguments << steps << QStringLiteral("-o") << out;
    const ToolResult shot = shoot(home, arguments);
    // An EXPECT and not an ASSERT: googletest's fatal assertions return without a value and so do
    // not compile in a function that returns one. The test goes on with whatever report there is.
    EXPECT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    QFile report(QDir(out).filePath(QStringLiteral("startup.json")));
    if (!report.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(report.readAll()).object();
}

// Flattens a menu tree depth first, each title followed directly by those of its submenu. An entry
// without "items" yields an empty array, which ends the recursion, and one without a title adds an
// empty string.
QStringList titles(const QJsonArray &items)
{
    QStringList all;
    for (const QJsonValue &value : items) {
        all << value.toObject().value("title").toString();
        all << titles(value.toObject().value("items").toArray());
    }
    return all;
}

// Each page's size as it shows, width by height in whole points: a turned page shows its
// sides swapped, whether the turn is stored as /Rotate or written into the page.
QStringList shownSizes(const QString &path)
{
    // The page range is what makes pdfinfo print a numbered line for each page, such as "Page 1
    // size: 612 x 792 pts"; without it there is a single unnumbered "Page size:" line that the
    // pattern below does not match. Pages after the 99th would be left out.
    const ToolResult info = runTool(
        QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("99"), path});
    const QString text = QString::fromUtf8(info.out);
    static const QRegularExpression size(QStringLiteral(R"(Page\s+(\d+)\s+size:\s+([\d.]+) x ([\d.]+))"));
    static const QRegularExpression rot(QStringLiteral(R"(Page\s+(\d+)\s+rot:\s+(\d+))"));
    // The turns are gathered by page number in a pass of their own, since pdfinfo prints a page's
    // rotation on a separate line from its size. A page with no such line counts as 0 degrees.
    QMap<int, int> turns;
    for (auto match = rot.globalMatch(text); match.hasNext();) {
        const auto m = match.next();
        turns.insert(m.captured(1).toInt(), m.captured(2).toInt());
    }
    QStringList all;
    for (auto match = size.globalMatch(text); match.hasNext();) {
        const auto m = match.next();
        long width = std::lround(m.captured(2).toDouble()), height = std::lround(m.captured(3).toDouble());
        // 90 and 270 both leave 90 when divided by 180 and swap the sides, while 0 and 180 leave 0
        // and do not. A 612 by 792 page with a turn of 90 is thus listed as "792x612".
        if (turns.value(m.captured(1).toInt()) % 180 == 90)
            std::swap(width, height);
        all << QStringLiteral("%1x%2").arg(width).arg(height);
    }
    return all;
}
} // namespace

// Two starts share one Home: the first clears the panel's box and leaves its settings behind, and
// the second must act on them. The checks on the stored values therefore belong between the two
// runs.
TEST(JXFolivoStartupShotTest, AFreshStartShowsTheWelcomeWindowAndTheOpenPanelOnceAndQuitLeavesItsSettings)
{
    Home home;
    const QString out = shotsDir(QStringLiteral("startup-fresh"));
    // The order matters: the box can be cleared only while the panel is up, and the cancel step
    // takes the panel away.
    const QJsonObject report = startup(home, out, {QStringLiteral("panel=uncheck"), QStringLiteral("panel=cancel")});
    EXPECT_TRUE(report.value("welcomeShown").toBool());
    EXPECT_TRUE(report.value("openPanelShown").toBool());
    EXPECT_EQ(report.value("openPanelsShown").toInt(), 1);
    const QStringList menu = titles(report.value("menus").toArray());
    EXPECT_TRUE(menu.contains(QStringLiteral("Quit FolivoPro")));
    EXPECT_TRUE(menu.contains(QStringLiteral("About FolivoPro")));
    EXPECT_TRUE(menu.contains(QStringLiteral("Save As…")));
    // The lookahead finds "Folivo" where "Pro" does not follow, so "Quit FolivoPro" passes and a
    // title such as "About Folivo" fails. The list holds submenu titles too, so a short name deep
    // in the tree is also found.
    for (const QString &title : menu)
        EXPECT_FALSE(title.contains(QRegularExpression(QStringLiteral("Folivo(?!Pro)")))) << title.toStdString();

    const QJsonObject settings = report.value("settings").toObject();
    // The settings keep these switches as strings and not as JSON booleans; toString on a real
    // boolean gives an empty string and would fail here. FALSE is the value that keeps the panel
    // away at the next start, as the second run shows.
    EXPECT_EQ(settings.value("doNotOpenFileDialogAtStart").toString(), QStringLiteral("FALSE"));
    EXPECT_FALSE(settings.value("lastversionlaunched").toString().isEmpty());
    EXPECT_EQ(settings.value("libraryVisible").toString(), QStringLiteral("FALSE"));
    EXPECT_EQ(settings.value("propertiesVisible").toString(), QStringLiteral("FALSE"));
    EXPECT_EQ(settings.value("welcomeVisible").toString(), QStringLiteral("TRUE"));

    // The user's Scripts folder is the shipped tree.
    const ToolResult diff =
        runTool(QStringLiteral("diff"), {QStringLiteral("-r"), (FOLIVO_TEST_DATA + QStringLiteral("/../../resources/Scripts")),
                                         home.dir.filePath(QStringLiteral(".local/share/FolivoPro/Scripts"))});
    // diff ends with 0 when the trees are equal, with 1 when they differ and with 2 when it cannot
    // read one. A file changed, missing or extra on either side therefore fails the check, and so
    // does a Scripts folder that was never made.
    EXPECT_EQ(diff.exitCode, 0) << diff.out.toStdString();

    // The next start: the box was cleared, so no panel.
    const QJsonObject again = startup(home, shotsDir(QStringLiteral("startup-again")));
    EXPECT_FALSE(again.value("openPanelShown").toBool());
    EXPECT_EQ(again.value("openPanelsShown").toInt(), 0);
    EXPECT_TRUE(again.value("welcomeShown").toBool());
}

// Seeds the settings before the first run, so the start has stored choices to obey, and compares
// what is left in them afterwards.
TEST(JXFolivoStartupShotTest, StoredSettingsDecideWhatTheStartShowsAndAFirstLaunchRemovesOnlyTheOldToolbar)
{
    Home home;
    // The switches are spelled "false" and "False" here, while the program itself writes capitals,
    // so the run also shows that reading them does not depend on case. The two toolbar keys differ
    // by a single 5, which catches a removal that matches too loosely.
    home.writeSettings(QJsonObject{{"doNotOpenFileDialogAtStart", "false"},
                                   {"welcomeVisible", "False"},
                                   {"NSToolbar Configuration FolivoDocToolbar", "old"},
                                   {"NSToolbar Configuration Folivo5DocToolbar", "kept"},
                                   // The view's own one-time reset done, so only the start's removal shows.
                                   {"upgradetoolbar", true}});
    // With nothing to show and nothing open, the start ends in a quit: the steps open a file.
    const QString file =
        writeFile(home.dir, QStringLiteral("fixture.pdf"), PdfBuilder::withPages(1, "/MediaBox [0 0 612 792]").build());
    const QJsonObject report = startup(home, shotsDir(QStringLiteral("startup-quiet")), {QStringLiteral("open=") + file});
    EXPECT_FALSE(report.value("welcomeShown").toBool());
    EXPECT_FALSE(report.value("openPanelShown").toBool());
    EXPECT_EQ(report.value("documentWindows").toInt(), 1);
    const QJsonObject settings = report.value("settings").toObject();
    EXPECT_FALSE(settings.contains("NSToolbar Configuration FolivoDocToolbar"));
    EXPECT_EQ(settings.value("NSToolbar Configuration Folivo5DocToolbar").toString(), QStringLiteral("kept"));
    // The odd spelling is the evidence: had the start stored the value again, it would be expected
    // to read "FALSE" in capitals, as the settings of a fresh start do.
    EXPECT_EQ(settings.value("welcomeVisible").toString(), QStringLiteral("False"))
        << "no welcome window, nothing stored over it";
}

TEST(JXFolivoStartupShotTest, PicturesAndPDFsOpenByTheirRoadsWithoutThePanel)
{
    Home home;
    home.writeSettings(QJsonObject{{"welcomeVisible", "FALSE"}});
    // The content hardly matters, but it has to be a real picture that can be decoded.
    // QImage::save picks the format from the file's suffix, so one image gives both the PNG and
    // the JPEG.
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString png = home.dir.filePath(QStringLiteral("photo.png"));
    const QString jpeg = home.dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(picture.save(png) && picture.save(jpeg));
    const QString pdf = writeFile(home.dir, QStringLiteral("fixture.pdf"), PdfBuilder::withPages(2).build());
    QStringList files{png, jpeg, pdf};
    // A Word file, made by the office suite the Word road converts with.
    const QString text = writeFile(home.dir, QStringLiteral("letter.txt"), "Dear reader,\nthis page came from a Word file.\n");
    // The office suite gets a profile folder inside the temporary home. With the user's own
    // profile, a copy already running would take over the request or hold the lock, and the
    // conversion could end without writing a file.
    const ToolResult made = runTool(
        QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=file://") + home.dir.filePath(QStringLiteral("office")),
                                    QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("docx"),
                                    QStringLiteral("--outdir"), home.dir.path(), text});
    // Both conditions are needed, since soffice can exit with 0 without having written anything. A
    // failed conversion is recorded as a failure but does not stop the test, so the pictures and
    // the PDF are still opened.
    if (made.exitCode == 0 && QFile::exists(home.dir.filePath(QStringLiteral("letter.docx"))))
        files << home.dir.filePath(QStringLiteral("letter.docx"));
    else
        ADD_FAILURE() << "no docx could be made: " << made.err.toStdString();
    // Opened as the launch would open files given to it (which never shows the panel).
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        const ToolResult shot =
            shoot(home, {path, QStringLiteral("-o"), shotsDir(QStringLiteral("open-") + QFileInfo(path).suffix())});
        EXPECT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    }
}

// A field brought from another document through the window, by Copy and Paste of the field or
// of its page in the thumbnails, is a field of the saved form: listed under a name of its own
// (the target already has one of that name), with its value, its widgets on the page they went to.
TEST(JXFolivoStartupShotTest, AFieldCopiedFromAnotherWindowIsAFieldOfTheSavedForm)
{
    Home home;
    home.writeSettings(QJsonObject{{"welcomeVisible", "FALSE"}});
    // Builds a one-page form from three parts. The object numbers are fixed and tie the parts
    // together: 1 is the catalog, which names 2 as the page tree and 9 as the one field, the
    // widgets name 3 as their page, 10 holds a separate widget, and 20 is the Helvetica font that
    // /DA refers to. Changing a number here means changing it in the callers' strings as well.
    auto form = [](const QByteArray &field, const QByteArray &widgets, const QByteArray &annots) {
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [" + annots + "]");
        b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R] /DA (/Helv 12 Tf 0 g)"
                 " /DR << /Font << /Helv 20 0 R >> >> >> >>");
        b.add(9, field);
        b.add(10, widgets);
        b.add(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        return b.build();
    };
    // The source: one field "Name" (Bob) with a widget; the target: its own "Name" (Alice).
    const QString source = writeFile(
        home.dir, QStringLiteral("source.pdf"),
        form("<< /FT /Tx /T (Name) /V (Bob) /DA (/Helv 12 Tf 0 g) /Kids [10 0 R] >>",
             "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [100 500 300 524] /F 4 /P 3 0 R >>", "10 0 R"));
    // Unlike the source, whose field 9 has its widget as the separate kid 10, the target keeps
    // field and widget in one dictionary. That is why /Annots names 9 here and object 10 stays
    // empty. Both shapes that PDF allows thus take part in the paste.
    const QString target =
        writeFile(home.dir, QStringLiteral("target.pdf"),
                  form("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Alice) /DA (/Helv 12 Tf 0 g)"
                       " /Rect [100 600 300 624] /F 4 /P 3 0 R >>",
                       "<< >>", "9 0 R"));
    // One way to carry the field over: the steps done in the source window, then those done in the
    // target. The page number is where the pasted widget must end up, and it also names the saved
    // file and the shots folder, so two roads must not share one. The drag from 80,480 to 330,540
    // encloses the widget's /Rect of 100 500 300 524 with room on each side.
    struct Road {
        const char *name;
        QStringList copy, paste;
        int page;
    } roads[] = {
        {"the field", {QStringLiteral("tool=0,1"), QStringLiteral("drag=80,480:330,540"), QStringLiteral("copy")},
         {QStringLiteral("paste")}, 1},
        {"its page", {QStringLiteral("thumbclick=1"), QStringLiteral("thumbkey=Ctrl+C")},
         {QStringLiteral("thumbgap=1"), QStringLiteral("thumbkey=Ctrl+V")}, 2},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        const QString saved = home.dir.filePath(QStringLiteral("saved-%1.pdf").arg(road.page));
        QStringList arguments{QStringLiteral("--startup"), QStringLiteral("open=") + source};
        // The target is opened after the copy and before the paste, so its window is the one in
        // front that receives the paste and is saved. Both windows live in one run, and the copied
        // field passes between them there.
        arguments << road.copy << QStringLiteral("open=") + target << road.paste << QStringLiteral("save=") + saved
                  << QStringLiteral("-o") << shotsDir(QStringLiteral("field-from-another-window-%1").arg(road.page));
        const ToolResult shot = shoot(home, arguments);
        EXPECT_EQ(shot.exitCode, 0) << shot.err.toStdString();
        // Asserted and not just expected, because without qpdf's listing there would be nothing to
        // compare below.
        const ToolResult listed = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), saved});
        ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
        QStringList fields;
        for (const QJsonValue &field :
             QJsonDocument::fromJson(listed.out).object().value("acroform").toObject().value("fields").toArray()) {
            const QJsonObject f = field.toObject();
            // Puts a field on one line that is easy to compare and to read in a failure, such as
            // "Name1=u:Bob p2". The "u:" is qpdf's own mark for a text string in its JSON and not
            // part of the value.
            fields << QStringLiteral("%1=%2 p%3")
                          .arg(f.value("fullname").toString(), f.value("value").toString())
                          .arg(f.value("pageposfrom1").toInt());
        }
        // Checks three things at once: the target's own field keeps its name and value, the pasted
        // one gets the free name Name1 and still holds Bob, and its widget lies on the page this
        // road leads to. The order of the fields counts too.
        EXPECT_EQ(fields, (QStringList{QStringLiteral("Name=u:Alice p1"), QStringLiteral("Name1=u:Bob p%1").arg(road.page)}));
        // Listed in the form itself, not only found on its page by a reader that looks there too.
        const ToolResult objects = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), saved});
        // In qpdf's version 2 JSON the "qpdf" value is an array of two, first a header and then
        // the table of objects, hence the index 1.
        const QJsonObject table = QJsonDocument::fromJson(objects.out).object().value("qpdf").toArray().at(1).toObject();
        // Follows one indirect reference: the string "9 0 R" is looked up under the key "obj:9 0
        // R" and gives that object's "value", while anything else comes back as it is. Each entry
        // on the way to /Fields may be stored directly or as a reference, so each is passed
        // through here.
        auto value = [&](const QJsonValue &entry) {
            return entry.isString() && entry.toString().endsWith(QLatin1String(" R"))
                       ? table.value(QStringLiteral("obj:") + entry.toString()).toObject().value("value")
                       : entry;
        };
        const QJsonValue root = value(table.value("trailer").toObject().value("value").toObject().value("/Root"));
        const QJsonValue acroForm = value(root.toObject().value("/AcroForm"));
        EXPECT_EQ(value(acroForm.toObject().value("/Fields")).toArray().size(), 2);
    }
}

// One run does the whole sequence. The saved files show the outcome, since a step that did nothing
// or was done twice changes the page sizes read at the end.
TEST(JXFolivoStartupShotTest, CloseAsksAndCancelKeepsTheWindowRevertUnturnsAndSaveWritesTheTurn)
{
    Home home;
    const QString file =
        writeFile(home.dir, QStringLiteral("turn.pdf"), PdfBuilder::withPages(2, "/MediaBox [0 0 612 792]").build());
    const QString out = shotsDir(QStringLiteral("close-revert-save"));
    // A picture left by an earlier run would satisfy the check that the alert was shown, so it is
    // removed before the program starts.
    QFile::remove(QDir(out).filePath(QStringLiteral("alert.png")));
    const QString copy = home.dir.filePath(QStringLiteral("copy.pdf"));
    // The answer is set before the close step, because the alert comes up during the close and has
    // to find its answer waiting. Revert follows the cancelled close, so it works on a window that
    // still holds the first turn.
    const ToolResult shot =
        shoot(home, {file, QStringLiteral("rotate=1"), QStringLiteral("answer=Cancel"), QStringLiteral("close"),
                     QStringLiteral("menu=File/Revert to Saved"), QStringLiteral("rotate=1"), QStringLiteral("save=") + copy,
                     QStringLiteral("rotate=2"), QStringLiteral("key=Ctrl+S"), QStringLiteral("-o"), out});
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    EXPECT_TRUE(shot.err.contains("answered \"Do you want to save the changes")) << shot.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(out).filePath(QStringLiteral("alert.png"))));
    EXPECT_TRUE(QFile::exists(QDir(out).filePath(QStringLiteral("window.png")))) << "Cancel kept the window";
    // Reverted, then page 1 turned and saved as a copy; Save As made the copy the document's
    // file, so page 2 turned and saved with Ctrl+S lands there too.
    EXPECT_EQ(shownSizes(copy), (QStringList{QStringLiteral("792x612"), QStringLiteral("792x612")}));
    EXPECT_EQ(shownSizes(file), (QStringList{QStringLiteral("612x792"), QStringLiteral("612x792")}))
        << "the original is untouched";
}

// Sets up what a killed instance leaves behind, a running helper and a record naming an owner that
// is gone, together with a shared recent files list. One start then has to deal with both.
TEST(JXFolivoStartupShotTest, AFakeHelperOfAKilledInstanceIsEndedByTheNextStartAndOtherApplicationsRecentFilesAreListed)
{
    Home home;
    QProcess helper;
    helper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(helper.waitForStarted());
    QProcess instance;
    instance.start(QStringLiteral("true"), {});
    ASSERT_TRUE(instance.waitForStarted());
    // The process id is read before waiting, as QProcess reports 0 once the process has finished.
    // The wait then reaps it, which leaves a number that belonged to a real process now gone.
    const qint64 deadOwner = instance.processId();
    instance.waitForFinished();
    // Reads a process's start time, field 22 of /proc/<pid>/stat. The second field is the command
    // name in brackets and may itself hold spaces or brackets, so the line is cut two characters
    // after the last closing one. What remains begins with field 3 at index 0, which puts field 22
    // at index 19.
    auto startOf = [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        stat.open(QIODevice::ReadOnly);
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2).split(' ').value(19);
    };
    // The record describes the helper by pid and true start time, so that it matches the running
    // sleep. Numbers that /proc shows are written as strings, and the owner is the process that
    // has already ended.
    QFile record(QDir(home.runtime.path()).filePath(QStringLiteral("helper-%1.json").arg(helper.processId())));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write(QJsonDocument(QJsonObject{{"pid", QString::number(helper.processId())},
                                           {"start", QString::fromLatin1(startOf(helper.processId()))},
                                           {"owner", QString::number(deadOwner)},
                                           {"ownerStart", "1"}})
                     .toJson());
    // Closing writes the buffered data out; the program started below would otherwise find an
    // empty or partial record.
    record.close();

    // Two applications' recent files, one of them deleted.
    const QString letter = writeFile(home.dir, QStringLiteral("letter.odt"), "x");
    const QString photo = writeFile(home.dir, QStringLiteral("photo.png"), "x");
    QDir().mkpath(home.dir.filePath(QStringLiteral(".local/share")));
    QByteArray xbel = "<?xml version=\"1.0\"?><xbel xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">";
    auto add = [&xbel](const QString &path, const char *app) {
        xbel += "<bookmark href=\"" + QUrl::fromLocalFile(path).toEncoded()
                + "\" modified=\"2026-01-01T00:00:00Z\"><info><metadata>"
                  "<bookmark:applications><bookmark:application name=\""
                + QByteArray(app) + "\"/></bookmark:applications></metadata></info></bookmark>";
    };
    // gone.odt is listed but never created, so the result shows that a missing file is dropped,
    // while the other two, which belong to different applications, stay in the order of the list.
    add(letter, "LibreOffice");
    add(home.dir.filePath(QStringLiteral("gone.odt")), "LibreOffice");
    add(photo, "GNU Image Manipulation Program");
    xbel += "</xbel>";
    QFile recent(home.dir.filePath(QStringLiteral(".local/share/recently-used.xbel")));
    ASSERT_TRUE(recent.open(QIODevice::WriteOnly));
    recent.write(xbel);
    recent.close();

    const QJsonObject report = startup(home, shotsDir(QStringLiteral("startup-helpers")), {QStringLiteral("panel=cancel")});
    EXPECT_TRUE(helper.waitForFinished(5000)) << "the gone instance's helper was ended";
    QStringList paths;
    for (const QJsonValue &entry : report.value("recentPaths").toArray())
        paths << entry.toObject().value("path").toString();
    EXPECT_EQ(paths, (QStringList{letter, photo}));
    // If the helper was not ended by the start, the sleep is still running and is stopped here; if
    // it was, this does nothing.
    helper.kill();
}

namespace {
// Does the same run and report as startup, with the arguments as a required last parameter. They
// may be steps or a plain file path, which is how a file is given at launch. An unreadable report
// again gives an empty object.
QJsonObject startupWith(const Home &home, const QString &out, const QStringList &arguments)
{
    QStringList all{QStringLiteral("--startup")};
    all << arguments << QStringLiteral("-o") << out;
    const ToolResult shot = shoot(home, all);
    EXPECT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    QFile report(QDir(out).filePath(QStringLiteral("startup.json")));
    return report.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(report.readAll()).object() : QJsonObject();
}

// The desktop's recently-used list at `xbelPath`: each file's name and its applications, as
// "name count".
QMap<QString, QStringList> xbelApplications(const QString &xbelPath)
{
    QFile xbel(xbelPath);
    EXPECT_TRUE(xbel.open(QIODevice::ReadOnly)) << xbelPath.toStdString();
    QXmlStreamReader reader(&xbel);
    QMap<QString, QStringList> applications;
    QString current;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // name() leaves out the namespace prefix, so "bookmark:application" matches as
        // "application", and the enclosing "applications" element does not match either test.
        if (reader.name() == u"bookmark")
            current = QUrl(reader.attributes().value(QStringLiteral("href")).toString()).toLocalFile();
        else if (reader.name() == u"application")
            applications[QFileInfo(current).fileName()]
                << reader.attributes().value(QStringLiteral("name")).toString() + u' ' + reader.attributes().value(QStringLiteral("count")).toString();
    }
    // Malformed XML also ends the loop, with whatever was read up to then, so the error is checked
    // to tell a damaged list from a short one.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return applications;
}

// The titles of the submenu at `path` ("File/Open Recent") of a menu tree.
QStringList submenuTitles(const QJsonArray &menus, const QString &path)
{
    QJsonArray items = menus;
    for (const QString &title : path.split(u'/')) {
        QJsonArray next;
        // Qt marks the shortcut letter in a title with an ampersand, so "&File" has to match
        // "File". The marks are removed just for finding the way: the titles returned keep theirs,
        // and a path part that holds an ampersand itself can never match.
        for (const QJsonValue &item : items)
            if (item.toObject().value("title").toString().remove(u'&') == title)
                next = item.toObject().value("items").toArray();
        items = next;
    }
    QStringList titles;
    for (const QJsonValue &item : items)
        titles << item.toObject().value("title").toString();
    return titles;
}

// Turns the report's [x, y, width, height] into a rectangle. Anything but four numbers, such as a
// window that was not reported, gives an empty one, which callers have to check for.
QRect frameOf(const QJsonValue &value)
{
    const QJsonArray frame = value.toArray();
    return frame.size() == 4 ? QRect(frame[0].toInt(), frame[1].toInt(), frame[2].toInt(), frame[3].toInt()) : QRect();
}
} // namespace

TEST(JXFolivoStartupShotTest, TheWindowsOfAStartComeInTheOrderTheUserNeedsThem)
{
    Home home;
    const QString file = writeFile(home.dir, QStringLiteral("given.pdf"), PdfBuilder::withPages(1).build());
    {
        SCOPED_TRACE("a file given at launch comes over the welcome window, which still opens, and takes the keyboard");
        const QJsonObject report = startupWith(home, shotsDir(QStringLiteral("startup-with-file")), {file});
        EXPECT_TRUE(report.value("welcomeShown").toBool());
        EXPECT_FALSE(report.value("openPanelShown").toBool());
        EXPECT_EQ(report.value("startActiveWindow").toString(), QStringLiteral("document given.pdf"));
        EXPECT_EQ(report.value("documentWindows").toInt(), 1);
    }
    // However the panel is dismissed: its Cancel, the Escape key, its window closed.
    for (const char *dismissal : {"panel=cancel", "panel=escape", "panel=close"}) {
        SCOPED_TRACE(std::string("a first start's open panel comes over the welcome window, and dismissing it (") + dismissal
                     + ") leaves the welcome window up and the program running");
        // Each dismissal gets a home of its own, so each is a first start, free of settings that
        // the one before may have stored.
        Home fresh;
        const QJsonObject report =
            startupWith(fresh, shotsDir(QStringLiteral("startup-panel-cancel")), {QString::fromLatin1(dismissal)});
        EXPECT_TRUE(report.value("openPanelShown").toBool());
        EXPECT_TRUE(report.value("openPanelOverWelcome").toBool());
        EXPECT_EQ(report.value("startActiveWindow").toString(), QStringLiteral("openPanel"));
        EXPECT_EQ(report.value("openPanelsShown").toInt(), 1);
        EXPECT_TRUE(report.value("welcomeShownAtEnd").toBool());
        EXPECT_FALSE(report.value("quitBeforeEnd").toBool());
    }
    {
        SCOPED_TRACE("Ctrl+W closes the welcome window, the front window, as its menu says");
        Home fresh;
        const QJsonObject report = startupWith(fresh, shotsDir(QStringLiteral("startup-close-welcome")),
                                               {QStringLiteral("panel=cancel"), QStringLiteral("key=Ctrl+W")});
        EXPECT_FALSE(report.value("welcomeShownAtEnd").toBool());
        EXPECT_TRUE(report.value("quitBeforeEnd").toBool()) << "nothing else was open";
        const QJsonObject settings = report.value("settings").toObject();
        // The stored choice stays TRUE after the window is closed, so closing it does not decide
        // what the next start shows.
        EXPECT_EQ(settings.value("welcomeVisible").toString(), QStringLiteral("TRUE")) << "closing is not unticking";
    }
}

// The program's own recent documents: most recent first, kept across runs, opened and cleared
// from File > Open Recent, and written into the desktop's shared list without losing what other
// programs keep there.
TEST(JXFolivoStartupShotTest, OpenRecentListsTheDocumentsOpenedBeforeAndTheDesktopListKeepsOtherProgramsEntries)
{
    Home home;
    const QString first = writeFile(home.dir, QStringLiteral("first.pdf"), PdfBuilder::withPages(1).build());
    // The name is awkward on purpose: its space must be percent-encoded in the desktop list's URL,
    // its ampersand escaped in the XML, and in a Qt menu an ampersand would normally mark a
    // shortcut letter.
    const QString second = writeFile(home.dir, QStringLiteral("second & more.pdf"), PdfBuilder::withPages(1).build());
    const QString photo = writeFile(home.dir, QStringLiteral("photo.png"), "x");
    QDir().mkpath(home.dir.filePath(QStringLiteral(".local/share")));
    const QString xbelPath = home.dir.filePath(QStringLiteral(".local/share/recently-used.xbel"));
    {
        QFile xbel(xbelPath);
        ASSERT_TRUE(xbel.open(QIODevice::WriteOnly));
        // Writes a complete entry as another program would, with a count of 3 and a quoted
        // command, so that any loss or change when the list is rewritten has something to show up
        // in.
        auto bookmark = [](const QString &path, const char *app) {
            return "<bookmark href=\"" + QUrl::fromLocalFile(path).toEncoded() + "\" added=\"2026-01-01T00:00:00Z\""
                   " modified=\"2026-01-01T00:00:00Z\" visited=\"2026-01-01T00:00:00Z\"><info><metadata owner=\"http://freedesktop.org\">"
                   "<mime:mime-type type=\"image/png\"/><bookmark:applications><bookmark:application name=\"" + QByteArray(app)
                   + "\" exec=\"&apos;other %u&apos;\" modified=\"2026-01-01T00:00:00Z\" count=\"3\"/></bookmark:applications>"
                     "</metadata></info></bookmark>";
        };
        xbel.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
                   "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
                   "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">"
                   + bookmark(photo, "GNU Image Manipulation Program") + bookmark(first, "Document Viewer") + "</xbel>\n");
    }

    const QJsonObject opened = startupWith(home, shotsDir(QStringLiteral("recent-opened")),
                                           {QStringLiteral("panel=cancel"), QStringLiteral("open=") + first,
                                            QStringLiteral("open=") + second});
    EXPECT_EQ(submenuTitles(opened.value("frontMenus").toArray(), QStringLiteral("File/Open Recent")),
              (QStringList{QStringLiteral("second & more.pdf"), QStringLiteral("first.pdf"), QStringLiteral("Clear Menu")}));
    EXPECT_EQ(opened.value("settings").toObject().value("recentDocuments").toArray().toVariantList(),
              (QVariantList{second, first}));

    // The desktop's list: both files with this program, the other programs' entries as they were.
    const QMap<QString, QStringList> applications = xbelApplications(xbelPath);
    EXPECT_EQ(applications.value(QStringLiteral("photo.png")), QStringList{QStringLiteral("GNU Image Manipulation Program 3")});
    // first.pdf was already listed by another program, so this one has to join the existing entry
    // as a second application with a count of 1, leaving the other's 3 alone, instead of replacing
    // the entry or adding a second one.
    EXPECT_EQ(applications.value(QStringLiteral("first.pdf")),
              (QStringList{QStringLiteral("Document Viewer 3"), QStringLiteral("Folivo 1")}));
    EXPECT_EQ(applications.value(QStringLiteral("second & more.pdf")), QStringList{QStringLiteral("Folivo 1")});

    // The next run lists them and opens one from the menu, which goes first again.
    const QJsonObject reopened = startupWith(home, shotsDir(QStringLiteral("recent-reopened")),
                                             {QStringLiteral("panel=cancel"), QStringLiteral("menu=File/Open Recent/first.pdf")});
    EXPECT_EQ(reopened.value("documentTitles").toArray().toVariantList(), QVariantList{QStringLiteral("first.pdf")});
    // The order was second, first after the previous run; opening first.pdf again moves it to the
    // front without listing it twice.
    EXPECT_EQ(reopened.value("settings").toObject().value("recentDocuments").toArray().toVariantList(),
              (QVariantList{first, second}));

    const QJsonObject cleared = startupWith(home, shotsDir(QStringLiteral("recent-cleared")),
                                            {QStringLiteral("panel=cancel"), QStringLiteral("menu=File/Open Recent/Clear Menu")});
    EXPECT_EQ(submenuTitles(cleared.value("frontMenus").toArray(), QStringLiteral("File/Open Recent")),
              QStringList{QStringLiteral("Clear Menu")});
    EXPECT_TRUE(cleared.value("settings").toObject().value("recentDocuments").toArray().isEmpty());
}

// A file saved under a new name is a recent document: Save As puts it first in File > Open
// Recent, in the settings and in the desktop's list, the file opened before still listed.
TEST(JXFolivoStartupShotTest, SaveAsMakesTheSavedFileARecentDocument)
{
    Home home;
    const QString first = writeFile(home.dir, QStringLiteral("first.pdf"), PdfBuilder::withPages(1).build());
    const QString copy = home.dir.filePath(QStringLiteral("saved copy.pdf"));
    const QJsonObject saved = startupWith(home, shotsDir(QStringLiteral("recent-saved-as")),
                                          {QStringLiteral("panel=cancel"), QStringLiteral("open=") + first, QStringLiteral("save=") + copy});
    // The checks that follow are about the saved file, so the test stops here if the save produced
    // none.
    ASSERT_TRUE(QFileInfo(copy).isFile());
    EXPECT_EQ(submenuTitles(saved.value("frontMenus").toArray(), QStringLiteral("File/Open Recent")),
              (QStringList{QStringLiteral("saved copy.pdf"), QStringLiteral("first.pdf"), QStringLiteral("Clear Menu")}));
    EXPECT_EQ(saved.value("settings").toObject().value("recentDocuments").toArray().toVariantList(), (QVariantList{copy, first}));
    const QMap<QString, QStringList> applications = xbelApplications(home.dir.filePath(QStringLiteral(".local/share/recently-used.xbel")));
    EXPECT_EQ(applications.value(QStringLiteral("saved copy.pdf")), QStringList{QStringLiteral("Folivo 1")});
    // Still a count of 1: the file was opened once, and saving it under another name does not
    // count as a further use of the original.
    EXPECT_EQ(applications.value(QStringLiteral("first.pdf")), QStringList{QStringLiteral("Folivo 1")});
}

// The library and the inspector at their first places, and at stored places that overlap, show
// side by side.
TEST(JXFolivoStartupShotTest, TheLibraryAndTheInspectorNeverOpenOverEachOther)
{
    // The second case stores rectangles as {{x, y}, {width, height}}. The library spans 1200 to
    // 1344 across and the inspector 1095 to 1361, both from 80 in the other direction, so the
    // library would lie within the inspector's width if the places were used unchanged.
    struct Case {
        const char *name;
        QJsonObject settings;
    } cases[] = {
        {"their first places", QJsonObject{{"libraryVisible", "TRUE"}, {"propertiesVisible", "TRUE"}}},
        {"stored places that overlap",
         QJsonObject{{"libraryVisible", "TRUE"},
                     {"propertiesVisible", "TRUE"},
                     {"libraryPaletteRect", "{{1200, 80}, {144, 400}}"},
                     {"propertiesPaletteRect", "{{1095, 80}, {266, 261}}"}}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        Home home;
        home.writeSettings(each.settings);
        const QJsonObject report = startupWith(home, shotsDir(QStringLiteral("panels-apart")), {QStringLiteral("panel=cancel")});
        const QRect library = frameOf(report.value("startLibrary"));
        const QRect inspector = frameOf(report.value("startInspector"));
        // Both must be real rectangles first, because an empty QRect intersects nothing and a
        // panel that never opened would pass the overlap check.
        ASSERT_FALSE(library.isEmpty());
        ASSERT_FALSE(inspector.isEmpty());
        EXPECT_FALSE(library.intersects(inspector))
            << library.x() << "," << library.y() << " " << library.width() << "x" << library.height() << " and " << inspector.x()
            << "," << inspector.y() << " " << inspector.width() << "x" << inspector.height();
        // Keeps the panels from being parted by pushing one off the edge: both have to lie wholly
        // inside the 1400 by 1000 screen.
        const QRect screen(0, 0, 1400, 1000);
        EXPECT_TRUE(screen.contains(library) && screen.contains(inspector));
    }
}

TEST(JXFolivoStartupShotTest, TheSidebarItemSaysWhatItWillDo)
{
    Home home;
    home.writeSettings(QJsonObject{{"welcomeVisible", "FALSE"}});
    const QString file = writeFile(home.dir, QStringLiteral("two.pdf"), PdfBuilder::withPages(2).build());
    auto viewItems = [](const QJsonObject &report) { return submenuTitles(report.value("frontMenus").toArray(), QStringLiteral("View")); };
    // showmenu comes last, so the titles read from the report are those after the sidebar has been
    // brought up by the Thumbnails item.
    const QJsonObject shown = startupWith(home, shotsDir(QStringLiteral("sidebar-item-shown")),
                                          {QStringLiteral("open=") + file, QStringLiteral("menu=View/Thumbnails"), QStringLiteral("showmenu=View")});
    EXPECT_TRUE(viewItems(shown).contains(QStringLiteral("Hide Sidebar"))) << viewItems(shown).join(u'|').toStdString();
    EXPECT_FALSE(viewItems(shown).contains(QStringLiteral("Show Sidebar")));
    // The hiding step finds its item by the title "Hide Sidebar", so it relies on the very wording
    // the first run checked; afterwards the same item has to offer the opposite.
    const QJsonObject hidden =
        startupWith(home, shotsDir(QStringLiteral("sidebar-item-hidden")),
                    {QStringLiteral("open=") + file, QStringLiteral("menu=View/Thumbnails"), QStringLiteral("menu=View/Hide Sidebar"),
                     QStringLiteral("showmenu=View")});
    EXPECT_TRUE(viewItems(hidden).contains(QStringLiteral("Show Sidebar"))) << viewItems(hidden).join(u'|').toStdString();
}
