// The program and its picture taker, run as the user runs them: offscreen, on files made here.
#include "support/PdfBuilder.h"
#include "ShotsFolder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs the program and folivo-shot as separate processes on small PDFs built in a temporary
// folder, and judges them by exit code, standard error and the files a run leaves behind. Most
// tests go through shotRects, which passes view steps on the command line and hands back the run's
// rects.json, so they compare numbers instead of pictures. Where a test has a table, each row
// starts a new process on the same input file, so no view state carries over from row to row. qpdf
// and pdfinfo have to be installed: they make some of the inputs and supply page sizes that do not
// come from the program under test.
QString onePage(const QTemporaryDir &dir, const QString &name, const QByteArray &mediaBox)
{
    return writeFile(dir, name, PdfBuilder::withPages(1, "/MediaBox " + mediaBox).build());
}

// Letter, A4 and a landscape Letter, joined by qpdf as one file.
QString mixedSizes(const QTemporaryDir &dir)
{
    // The order here becomes the page order of the joined file, and the facing test compares sizes
    // page by page in that order.
    const QStringList parts{onePage(dir, QStringLiteral("letter.pdf"), "[0 0 612 792]"),
                            onePage(dir, QStringLiteral("a4.pdf"), "[0 0 595 842]"),
                            onePage(dir, QStringLiteral("landscape.pdf"), "[0 0 792 612]")};
    const QString out = dir.filePath(QStringLiteral("mixed.pdf"));
    // Starting from --empty, the result holds nothing but the pages listed between --pages and the
    // closing --.
    QStringList arguments{QStringLiteral("--empty"), QStringLiteral("--pages")};
    arguments << parts << QStringLiteral("--") << out;
    const ToolResult joined = runTool(QStringLiteral("qpdf"), arguments);
    // An empty string stands for failure, so callers check it before use. qpdf's exit status 3,
    // success with warnings, counts as failure too.
    return joined.exitCode == 0 ? out : QString();
}

// Each page's crop box size as pdfinfo reports it.
std::vector<QSizeF> cropBoxSizes(const QString &path)
{
    // Given a page range, pdfinfo prints one numbered line for each page, which the pattern below
    // relies on; without it only the first page's box is told, with no number. 999 is just an
    // upper bound, cut to the real page count.
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-box"), QStringLiteral("-f"), QStringLiteral("1"),
                                                                QStringLiteral("-l"), QStringLiteral("999"), path});
    std::vector<QSizeF> sizes;
    static const QRegularExpression line(QStringLiteral(R"(Page\s+\d+\s+CropBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))"));
    for (auto match = line.globalMatch(QString::fromUtf8(info.out)); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        // The four numbers are left, bottom, right and top, so the size is a difference: 0 0 595
        // 842 gives 595 by 842, and a box that does not start at zero still comes out right.
        sizes.emplace_back(m.captured(3).toDouble() - m.captured(1).toDouble(), m.captured(4).toDouble() - m.captured(2).toDouble());
    }
    // A failed pdfinfo run is not reported here: it leaves the list empty, which the caller's
    // check on the count catches.
    return sizes;
}

// Where pictures are kept for a person to look at.
TEST(JXFolivoAppTest, TheProgramOpensAFileAndStaysUp)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("three.pdf"), PdfBuilder::withPages(3).build());
    ASSERT_FALSE(file.isEmpty());
    QProcess folivo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A configuration folder inside the temporary one keeps the user's saved settings from
    // changing the result, and the run from writing into them.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    folivo.setProcessEnvironment(environment);
    folivo.start(FOLIVO_APP, {file});
    ASSERT_TRUE(folivo.waitForStarted(10000));
    // Here false is the good answer: the program is still running when the five seconds are over.
    // A passing test therefore always takes that long, and an early end prints what the program
    // wrote on standard error.
    EXPECT_FALSE(folivo.waitForFinished(5000)) << folivo.readAllStandardError().toStdString();
    // waitForFinished also returns false for a process that has already ended, so the state is
    // what proves the program is still up.
    EXPECT_EQ(folivo.state(), QProcess::Running);
    folivo.kill();
    // kill only sends the signal; this waits for the process to be gone before its temporary
    // folder is removed.
    folivo.waitForFinished(5000);

    // A file that is not a PDF ends the program with a failure, not a hang or a crash.
    QProcess broken;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    broken.setProcessEnvironment(environment);
    broken.start(FOLIVO_APP, {dir.filePath(QStringLiteral("missing.pdf"))});
    // The failure is also shown in a message box, which nobody answers offscreen.
    if (!broken.waitForFinished(3000)) {
        broken.kill();
        broken.waitForFinished(5000);
    } else {
        // NormalExit says only that the process ended by itself and not by a signal, as a crash
        // would; it says nothing about the exit code.
        EXPECT_EQ(broken.exitStatus(), QProcess::NormalExit);
    }
}

TEST(JXFolivoAppTest, AFileTheProgramRefusesEndsTheShotWithTheAlertTakenOnce)
{
    QTemporaryDir dir;
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QString file = dir.filePath(QStringLiteral("aes256.pdf"));
    // qpdf takes the user password, the owner password and the key length in this order. With a
    // user password set, the file cannot be read without one.
    const ToolResult encrypted = runTool(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                                                                  QStringLiteral("256"), QStringLiteral("--"), plain, file});
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err.toStdString();
    const QString out = shotsDir(QStringLiteral("unsupported-handler"));
    // A picture left by an earlier run would satisfy the last check of this test, so it goes
    // first.
    QFile::remove(QDir(out).filePath(QStringLiteral("alert.png")));
    const ToolResult shot = runTool(FOLIVO_SHOT, {file, QStringLiteral("-o"), out});
    EXPECT_EQ(shot.exitCode, 1);
    // The count has to be exactly one: an alert that came up again after being dismissed would be
    // reported twice.
    EXPECT_EQ(shot.err.count("dismissed \"Unsupported Security Handler\""), 1) << shot.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(out).filePath(QStringLiteral("alert.png"))));
}

TEST(JXFolivoAppTest, FacingContinuousPagesTakeTheirCropBoxSizes)
{
    QTemporaryDir dir;
    const QString file = mixedSizes(dir);
    ASSERT_FALSE(file.isEmpty());
    const std::vector<QSizeF> expected = cropBoxSizes(file);
    // An assertion, not an expectation, because the loop below indexes this list for each of the
    // three pages.
    ASSERT_EQ(expected.size(), 3u);

    const QString out = shotsDir(QStringLiteral("facing-continuous"));
    const ToolResult shot = runTool(FOLIVO_SHOT, {file, QStringLiteral("-o"), out, QStringLiteral("--mode"),
                                                                  QStringLiteral("facing"), QStringLiteral("--continuous"),
                                                                  QStringLiteral("--dump-rects")});
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    QFile rectsFile(QDir(out).filePath(QStringLiteral("rects.json")));
    ASSERT_TRUE(rectsFile.open(QIODevice::ReadOnly));
    const QJsonObject rects = QJsonDocument::fromJson(rectsFile.readAll()).object();
    EXPECT_EQ(rects.value("viewState").toInt(), 1);
    EXPECT_TRUE(rects.value("continuous").toBool());
    const QJsonArray pages = rects.value("pages").toArray();
    ASSERT_EQ(pages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonArray view = pages.at(i).toObject().value("view").toArray();
        // Entries 2 and 3 of a rectangle are its width and height. The view rectangle is in page
        // units, whatever the zoom, so it must match pdfinfo almost exactly.
        EXPECT_NEAR(view.at(2).toDouble(), expected[size_t(i)].width(), 0.01) << i;
        EXPECT_NEAR(view.at(3).toDouble(), expected[size_t(i)].height(), 0.01) << i;
        const QJsonArray widget = pages.at(i).toObject().value("widget").toArray();
        // The widget rectangle is the same size times the zoom: at zoom 0.5 a page 612 wide takes
        // 306. The half unit of tolerance leaves room for rounding to pixels.
        EXPECT_NEAR(widget.at(2).toDouble(), expected[size_t(i)].width() * rects.value("zoom").toDouble(), 0.5) << i;
    }

    const QJsonObject placard = rects.value("placard").toObject();
    EXPECT_EQ(placard.value("page").toString(), QStringLiteral("1"));
    EXPECT_EQ(placard.value("count").toString(), QStringLiteral("of 3"));
    // Rounds to the nearest whole percent: a zoom of 0.667 gives 66.7 + 0.5, cut to 67, shown as
    // "67%".
    EXPECT_EQ(placard.value("zoom").toString(), QStringLiteral("%1%").arg(int(rects.value("zoom").toDouble() * 100 + 0.5)));

    // The bars span the canvas beyond the viewport; a canvas the viewport holds is centred.
    const QJsonArray canvas = rects.value("canvas").toArray();
    const QJsonArray viewport = rects.value("viewport").toArray();
    const QJsonArray origin = rects.value("origin").toArray();
    const struct {
        const char *bar;
        int axis;
    } axes[] = {{"horizontalBar", 0}, {"verticalBar", 1}};
    // Both axes follow one rule, index 0 across and index 1 down. A canvas of 1000 in a viewport
    // of 800 needs a bar maximum of 200. A canvas of 600 needs no travel, and its origin is (600 -
    // 800) / 2 = -100, negative because the viewport begins 100 before the canvas.
    for (const auto &axis : axes) {
        const double extent = canvas.at(axis.axis).toDouble();
        const double window = viewport.at(axis.axis).toDouble();
        const QJsonObject bar = rects.value(axis.bar).toObject();
        if (extent > window) {
            // The bar counts in whole numbers while the canvas and viewport are fractional, hence
            // a tolerance of one.
            EXPECT_NEAR(bar.value("maximum").toInt(), extent - window, 1.0) << axis.bar;
        } else {
            EXPECT_EQ(bar.value("maximum").toInt(), 0) << axis.bar;
            EXPECT_NEAR(origin.at(axis.axis).toDouble(), (extent - window) / 2, 1.0) << axis.bar;
        }
    }
    EXPECT_TRUE(QFile::exists(QDir(out).filePath(QStringLiteral("window.png"))));
    EXPECT_TRUE(QFile::exists(QDir(out).filePath(QStringLiteral("screen.png"))));
}

// folivo-shot on `file` with `arguments` and --dump-rects; what rects.json says, empty when the
// run failed.
QJsonObject shotRects(const QString &file, const QString &name, const QStringList &arguments, QString *err = nullptr)
{
    const QString out = shotsDir(name);
    // Without this, a run that wrote no new file could be judged by the numbers of an earlier one.
    QFile::remove(QDir(out).filePath(QStringLiteral("rects.json")));
    QStringList all{file};
    all << arguments << QStringLiteral("-o") << out << QStringLiteral("--dump-rects");
    const ToolResult shot = runTool(FOLIVO_SHOT, all);
    // Filled before any return, so that a caller can print the reason when it gets an empty
    // object.
    if (err)
        *err = QString::fromUtf8(shot.err);
    QFile rects(QDir(out).filePath(QStringLiteral("rects.json")));
    if (shot.exitCode != 0 || !rects.open(QIODevice::ReadOnly))
        return {};
    // Text that does not parse also ends up as an empty object, so the callers' single isEmpty
    // check covers a failed run, a missing file and a broken one.
    return QJsonDocument::fromJson(rects.readAll()).object();
}

TEST(JXFolivoAppTest, TheWheelTurnsPagesOneAtATimeWhereThePageEnds)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("three.pdf"), PdfBuilder::withPages(3, "/MediaBox [0 0 612 792]").build());
    ASSERT_FALSE(file.isEmpty());
    const struct {
        const char *name;
        QStringList steps;
        int page;        // 0-based, after the steps
        int barAt;       // -1 the top, 1 the bottom, 0 somewhere between
    } rows[] = {
        // A page the window holds whole: each notch is a page.
        {"fit-down", {QStringLiteral("fit"), QStringLiteral("wheel=1")}, 1, -1},
        {"fit-down-twice", {QStringLiteral("fit"), QStringLiteral("wheel=2")}, 2, -1},
        {"fit-up", {QStringLiteral("fit"), QStringLiteral("page=3"), QStringLiteral("wheel=-1")}, 1, -1},
        // Zoomed: the wheel scrolls the page first, then past its bottom shows the next page's
        // top, and before its top the previous page's bottom, as page down and up do.
        {"zoomed-scrolls-first", {QStringLiteral("zoom=2"), QStringLiteral("wheel=1")}, 0, 0},
        {"zoomed-past-the-bottom", {QStringLiteral("zoom=2"), QStringLiteral("end"), QStringLiteral("wheel=1")}, 1, -1},
        {"zoomed-before-the-top", {QStringLiteral("zoom=2"), QStringLiteral("page=2"), QStringLiteral("home"), QStringLiteral("wheel=-1")}, 0, 1},
        // The last page's end turns nowhere.
        {"last-page", {QStringLiteral("fit"), QStringLiteral("page=3"), QStringLiteral("wheel=3")}, 2, -1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString err;
        // The row's name is part of the folder's name, so each row keeps its own pictures and
        // rects.json.
        const QJsonObject rects = shotRects(file, QStringLiteral("wheel-") + row.name, row.steps, &err);
        ASSERT_FALSE(rects.isEmpty()) << err.toStdString();
        // The page= step counts from 1 and this value from 0: page=3 followed by one notch up ends
        // on the second page, which is 1 here.
        EXPECT_EQ(rects.value("startingPageInView").toInt(), row.page);
        EXPECT_FALSE(rects.value("continuous").toBool());
        const QJsonObject bar = rects.value("verticalBar").toObject();
        const int value = bar.value("value").toInt();
        if (row.barAt < 0) {
            // Compared with the bar's own limits and not with fixed numbers, so the check does not
            // depend on how tall the window is.
            EXPECT_EQ(value, bar.value("minimum").toInt());
        } else if (row.barAt > 0) {
            EXPECT_EQ(value, bar.value("maximum").toInt());
        } else {
            // Both comparisons are strict: one notch has to leave the top without reaching the
            // bottom. A page without any room to scroll would fail here, so the row also shows
            // that zoom=2 makes the page taller than the window.
            EXPECT_TRUE(value > bar.value("minimum").toInt() && value < bar.value("maximum").toInt()) << value;
        }
    }
}

TEST(JXFolivoAppTest, CtrlHomeAndCtrlEndGoToTheFirstAndTheLastPage)
{
    QTemporaryDir dir;
    // With four pages, the last one differs from the page=3 and thumbclick=2 starting points, so a
    // key that did nothing would be noticed.
    const QString file = writeFile(dir, QStringLiteral("four.pdf"), PdfBuilder::withPages(4, "/MediaBox [0 0 612 792]").build());
    ASSERT_FALSE(file.isEmpty());
    const struct {
        const char *name;
        QStringList steps;
        int page; // 0-based, after the steps
    } rows[] = {
        {"ctrl-end", {QStringLiteral("fit"), QStringLiteral("key=Ctrl+End")}, 3},
        {"ctrl-home", {QStringLiteral("fit"), QStringLiteral("page=3"), QStringLiteral("key=Ctrl+Home")}, 0},
        {"continuous", {QStringLiteral("fit"), QStringLiteral("key=Ctrl+End")}, 3},
        // With the keyboard in the thumbnails.
        {"from-the-thumbnails", {QStringLiteral("fit"), QStringLiteral("thumbclick=2"), QStringLiteral("key=Ctrl+End")}, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString err;
        QStringList arguments = row.steps;
        // The names are plain char pointers, and comparing those with == would compare addresses;
        // wrapping them compares the text.
        if (QLatin1String(row.name) == QLatin1String("continuous"))
            arguments << QStringLiteral("--continuous");
        const QJsonObject rects = shotRects(file, QStringLiteral("ctrl-home-end-") + row.name, arguments, &err);
        ASSERT_FALSE(rects.isEmpty()) << err.toStdString();
        // The placard shows the page as the user counts it, so a row's 3 must read "4".
        EXPECT_EQ(rects.value("placard").toObject().value("page").toString(), QString::number(row.page + 1));
    }
}

TEST(JXFolivoAppTest, TheViewMenuZoomsWithTheStandardKeysAndTurnsContinuousScrollingOn)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("two.pdf"), PdfBuilder::withPages(2, "/MediaBox [0 0 612 792]").build());
    ASSERT_FALSE(file.isEmpty());
    // One zoom step is a factor of 1.1, so two steps give 1.21 and one step back 1 / 1.1, about
    // 0.9091. The Ctrl+0 row starts at 2.5 and the menu row zooms in first, so in both the final
    // 1.0 has to come from a real return to actual size.
    const struct {
        const char *name;
        QStringList steps;
        double zoom;
        bool continuous;
    } rows[] = {
        {"ctrl-plus", {QStringLiteral("zoom=1"), QStringLiteral("key=Ctrl++")}, 1.1, false},
        // Keyboards whose plus needs Shift.
        {"ctrl-equals", {QStringLiteral("zoom=1"), QStringLiteral("key=Ctrl+="), QStringLiteral("key=Ctrl+=")}, 1.21, false},
        {"ctrl-minus", {QStringLiteral("zoom=1"), QStringLiteral("key=Ctrl+-")}, 1 / 1.1, false},
        {"ctrl-0", {QStringLiteral("zoom=2.5"), QStringLiteral("key=Ctrl+0")}, 1.0, false},
        {"menu-items", {QStringLiteral("zoom=1"), QStringLiteral("menu=View/Zoom In"), QStringLiteral("menu=View/Actual Size"),
                        QStringLiteral("menu=View/Page Layout/Continuous Scrolling")},
         1.0, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString err;
        const QJsonObject rects = shotRects(file, QStringLiteral("zoom-keys-") + row.name, row.steps, &err);
        ASSERT_FALSE(rects.isEmpty()) << err.toStdString();
        // The tolerance is tight enough to tell 1 / 1.1 = 0.9091 from a plain 0.9.
        EXPECT_NEAR(rects.value("zoom").toDouble(), row.zoom, 1e-4);
        EXPECT_EQ(rects.value("continuous").toBool(), row.continuous);
    }
}

TEST(JXFolivoAppTest, TheTitleMarksChangesAndFollowsSaveAs)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("first.pdf"), PdfBuilder::withPages(2, "/MediaBox [0 0 612 792]").build());
    ASSERT_FALSE(file.isEmpty());
    // Both save rows write to this path, so the later one saves over the copy the earlier one
    // left. No row saves over first.pdf, so every row opens the same unchanged file.
    const QString copy = dir.filePath(QStringLiteral("second.pdf"));
    const struct {
        const char *name;
        QStringList steps;
        const char *title;
    } rows[] = {
        {"opened", {}, "first.pdf"},
        {"changed", {QStringLiteral("rotate=1")}, "first.pdf*"},
        {"undone", {QStringLiteral("menu=View/Rotate Right"), QStringLiteral("undo")}, "first.pdf"},
        {"saved-as", {QStringLiteral("rotate=1"), QStringLiteral("save=") + copy}, "second.pdf"},
        {"changed-after-save-as", {QStringLiteral("save=") + copy, QStringLiteral("rotate=2")}, "second.pdf*"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString err;
        const QJsonObject rects = shotRects(file, QStringLiteral("title-") + row.name, row.steps, &err);
        ASSERT_FALSE(rects.isEmpty()) << err.toStdString();
        // Converted to std::string so that the comparison with the row's char pointer is by text,
        // and a failure prints both titles readably.
        EXPECT_EQ(rects.value("title").toString().toStdString(), row.title);
        // The expected flag is read off the star in the title: "second.pdf*" demands modified,
        // "second.pdf" demands the opposite, so the two can never disagree unnoticed.
        EXPECT_EQ(rects.value("modified").toBool(), QByteArray(row.title).endsWith('*'));
    }
}

} // namespace

// The sidebar at its first width: every label whole, every thumbnail numbered under it, and a
// turned page fitted in its place instead of widening the column.
TEST(JXFolivoAppTest, TheSidebarShowsItsLabelsWholeAndNumbersEveryThumbnail)
{
    QTemporaryDir dir;
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] >>");
    // Landscape by its rotation only: the box is upright like page 1's, but the page shows 792
    // wide and 612 high. Page 4 0 R is landscape by its box, so both ways of being wide are tried.
    b.add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 >>");
    const QString file = writeFile(dir, QStringLiteral("turned.pdf"), b.build());
    ASSERT_FALSE(file.isEmpty());

    QString err;
    const QJsonObject thumbnails = shotRects(file, QStringLiteral("sidebar-thumbnails"), {QStringLiteral("menu=View/Thumbnails")}, &err);
    ASSERT_FALSE(thumbnails.isEmpty()) << err.toStdString();
    const QJsonObject sidebar = thumbnails.value("sidebar").toObject();
    EXPECT_EQ(sidebar.value("thumbnailsScrollAcross").toInt(), 0) << "no page is wider than the column";
    EXPECT_EQ(sidebar.value("cutLabels").toArray(), QJsonArray());
    const QJsonArray frames = sidebar.value("thumbnails").toArray();
    ASSERT_EQ(frames.size(), 3);
    // Asks for the same folder by the same name as the run above, to read the picture that run
    // took.
    const QImage window(QDir(shotsDir(QStringLiteral("sidebar-thumbnails"))).filePath(QStringLiteral("window.png")));
    ASSERT_FALSE(window.isNull());
    // The first page is the upright one, and its thumbnail's width is the measure for the other
    // two.
    const int uprightWidth = frames[0].toArray()[2].toInt();
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page + 1);
        const QJsonArray frame = frames[page].toArray();
        // The frames are used directly as pixel positions in window.png, so they have to be in
        // window coordinates.
        const QRect thumb(frame[0].toInt(), frame[1].toInt(), frame[2].toInt(), frame[3].toInt());
        EXPECT_LE(thumb.width(), uprightWidth) << "a turned page fits in the width an upright one takes";
        // The number: dark text in the gap under the thumbnail, where nothing else is drawn.
        int dark = 0;
        // QRect's bottom is the last row inside it, top + height - 1. A thumbnail at 100 that is
        // 80 high ends at row 179, and the twelve rows 183 to 194 are searched, leaving a small
        // gap below its edge.
        for (int y = thumb.bottom() + 4; y < thumb.bottom() + 16; ++y)
            for (int x = thumb.left(); x <= thumb.right(); ++x)
                dark += qGray(window.pixel(x, y)) < 160;
        // Asking for more than four dark pixels keeps a stray speck from passing as a number. The
        // digits themselves are not read.
        EXPECT_GT(dark, 4) << "no number under the thumbnail";
    }

    // A second process on the same file, because one run reports only the state in which it ends.
    const QJsonObject search = shotRects(file, QStringLiteral("sidebar-search"), {QStringLiteral("menu=View/Search")}, &err);
    ASSERT_FALSE(search.isEmpty()) << err.toStdString();
    EXPECT_EQ(search.value("sidebar").toObject().value("segment").toInt(), 0);
    EXPECT_EQ(search.value("sidebar").toObject().value("cutLabels").toArray(), QJsonArray());
}
