// Files that do not open, open only by mending, or hold a page that never ends drawing, as the
// user meets them in the real program (through folivo-shot): each shows its pages or is told,
// and the run's exit status says which; a run that hangs ends at its time limit. The files are
// made here.
#include "support/FifoRelease.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QString emptiedShotsDir(const QString &name)
{
    const QString dir = QDir::current().filePath(QStringLiteral("shots/") + name);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

// A red square in the middle of a Letter page: what a shown page looks like.
const QByteArray kRedSquare = "1 0 0 rg 206 296 200 200 re f";
QByteArray contentStream() { return "<< /Length " + QByteArray::number(kRedSquare.size()) + " >>\nstream\n" + kRedSquare + "\nendstream"; }

// Red pixels inside a page's rectangle of the window picture (-1 without the picture).
int redPixelsOnPage(const QString &out, int index = 0)
{
    const QImage window(QDir(out).filePath(QStringLiteral("window.png")));
    QFile rectsFile(QDir(out).filePath(QStringLiteral("rects.json")));
    if (window.isNull() || !rectsFile.open(QIODevice::ReadOnly))
        return -1;
    const QJsonObject rects = QJsonDocument::fromJson(rectsFile.readAll()).object();
    const QJsonArray widget = rects.value("pages").toArray().at(index).toObject().value("widget").toArray();
    const QJsonArray inWindow = rects.value("viewInWindow").toArray();
    const QRect page = QRect(int(widget.at(0).toDouble()), int(widget.at(1).toDouble()), int(widget.at(2).toDouble()),
                             int(widget.at(3).toDouble()))
                           .translated(inWindow.at(0).toInt(), inWindow.at(1).toInt())
                           .intersected(window.rect());
    int red = 0;
    for (int y = page.top(); y <= page.bottom(); y += 2)
        for (int x = page.left(); x <= page.right(); x += 2) {
            const QColor c = window.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    return red;
}

struct ShotRun {
    ToolResult result;
    QString out;
};

ShotRun shoot(const QString &name, const QStringList &arguments)
{
    ShotRun run;
    run.out = emptiedShotsDir(name);
    run.result = runTool(FOLIVO_SHOT, QStringList(arguments) << QStringLiteral("-o") << run.out << QStringLiteral("--dump-rects"));
    return run;
}
} // namespace

TEST(JXFolivoAppTest, DamagedPageTreesShowTheirPageAndAFileWithoutPagesIsTold)
{
    QTemporaryDir dir;
    PdfBuilder pageAsPages;
    pageAsPages.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Page /MediaBox [0 0 612 792] /Contents 3 0 R >>")
        .add(3, contentStream());
    PdfBuilder brokenKids = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 4 0 R");
    brokenKids.add(2, "<< /Type /Pages /Kids [9 0 R] /Count 1 >>").add(4, contentStream());
    PdfBuilder noPages;
    noPages.add(1, "<< /Type /Catalog /Pages 2 0 R >>").add(2, "<< /Type /Pages /Kids [] /Count 0 >>");

    const struct {
        const char *name;
        QByteArray data;
        int exitCode;
        const char *told; // on standard error, when the file does not open
    } cases[] = {
        {"page-as-pages", pageAsPages.build(), 0, nullptr},
        {"broken-kids", brokenKids.build(), 0, nullptr},
        {"no-pages", noPages.build(), 1, "The document has no pages."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeFile(dir, QString::fromLatin1(c.name) + QStringLiteral(".pdf"), c.data);
        const ShotRun run = shoot(QStringLiteral("damaged-") + QString::fromLatin1(c.name), {file});
        ASSERT_EQ(run.result.exitCode, c.exitCode) << run.result.err.toStdString();
        if (c.told) {
            EXPECT_TRUE(run.result.err.contains(c.told)) << run.result.err.toStdString();
            continue;
        }
        EXPECT_GT(redPixelsOnPage(run.out), 100) << "the page's content is not shown";
    }
}

TEST(JXFolivoAppTest, AFileTheEngineCannotParseIsOfferedItsRedrawAndAcceptingOpensTheCopy)
{
    QTemporaryDir dir;
    // The catalogue does not parse; poppler still reads the page.
    PdfBuilder damaged = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 4 0 R");
    damaged.add(1, "<< /Type /Catalog /Pages 2 0 R /Bad <4x> >>").add(4, contentStream());
    const QString file = writeFile(dir, QStringLiteral("damaged.pdf"), damaged.build());

    const ShotRun declined = shoot(QStringLiteral("redraw-declined"), {file});
    EXPECT_EQ(declined.result.exitCode, 1);
    EXPECT_TRUE(declined.result.err.contains("dismissed \"This PDF document is damaged.\"")) << declined.result.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(declined.out).filePath(QStringLiteral("alert.png"))));

    const ShotRun accepted = shoot(QStringLiteral("redraw-accepted"), {file, QStringLiteral("answer=OK")});
    ASSERT_EQ(accepted.result.exitCode, 0) << accepted.result.err.toStdString();
    EXPECT_TRUE(accepted.result.err.contains("answered \"This PDF document is damaged.\" with OK")) << accepted.result.err.toStdString();
    EXPECT_GT(redPixelsOnPage(accepted.out), 100) << "the redrawn page is not shown";
}

TEST(JXFolivoAppTest, TheShotsExitStatusSaysWhetherTheFileOpened)
{
    QTemporaryDir dir;
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
    const ToolResult encrypted = runTool(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("view"), QStringLiteral("master"),
                                                                  QStringLiteral("128"), QStringLiteral("--use-aes=y"), QStringLiteral("--"), plain, locked});
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err.toStdString();
    const QString right = writeFile(dir, QStringLiteral("right.txt"), "view\n");
    const QString wrong = writeFile(dir, QStringLiteral("wrong.txt"), "nope\n");
    const QString unreadable = writeFile(dir, QStringLiteral("unreadable.pdf"), PdfBuilder::withPages(1).build());
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    const bool asRoot = QFile(unreadable).open(QIODevice::ReadOnly);
    const QString pipe = dir.filePath(QStringLiteral("pipe.pdf"));
    const FifoRelease release(pipe);
    ASSERT_TRUE(release.made());

    const struct {
        const char *name;
        QStringList arguments;
        int exitCode;
        const char *told;
    } cases[] = {
        {"missing", {dir.filePath(QStringLiteral("missing.pdf"))}, 1, "The file does not exist."},
        {"unreadable", {unreadable}, asRoot ? 0 : 1, asRoot ? "" : "The file cannot be read: "},
        {"folder", {dir.path()}, 1, "It is a folder, not a file."},
        {"locked, no password", {locked}, 1, "the document did not open"},
        {"locked, wrong password", {locked, QStringLiteral("--password-file"), wrong}, 1, "the document did not open"},
        {"locked, right password", {locked, QStringLiteral("--password-file"), right}, 0, ""},
        {"password file missing", {locked, QStringLiteral("--password-file"), dir.filePath(QStringLiteral("none.txt"))}, 2, "none.txt"},
        // Neither is opened: a pipe would hold the start until written to, a device never end.
        {"a pipe", {pipe}, 1, "It is a pipe, not a file."},
        {"a device", {QStringLiteral("/dev/zero")}, 1, "It is a device, not a file."},
        {"a pipe as the password file", {locked, QStringLiteral("--password-file"), pipe}, 2, "It is a pipe, not a file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ShotRun run = shoot(QStringLiteral("exit-status"), c.arguments);
        EXPECT_EQ(run.result.exitCode, c.exitCode) << run.result.err.toStdString();
        EXPECT_TRUE(run.result.err.contains(c.told)) << run.result.err.toStdString();
    }
    EXPECT_FALSE(release.released()) << "the pipe was opened";
}

// The program itself, not its picture taker, on a file that does not open: it tells why in a box
// and on standard error, and once the box is answered (Escape, through a real X server) it ends
// with status 1 instead of waiting on with no window.
TEST(JXFolivoAppTest, TheProgramEndsWithStatusOneWhenItsOnlyFileDidNotOpen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs xdotool";
    if (const QString why = xServerUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
    const ToolResult encrypted = runTool(
        QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("view"), QStringLiteral("master"),
                                 QStringLiteral("128"), QStringLiteral("--use-aes=y"), QStringLiteral("--"), plain, locked});
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err.toStdString();
    const QString wrong = writeFile(dir, QStringLiteral("wrong.txt"), "nope\n");
    const QString right = writeFile(dir, QStringLiteral("right.txt"), "view\n");
    const QString script = QDir(testDataDir()).filePath(QStringLiteral("../display/x11-answer.sh"));

    const struct {
        const char *name;
        QStringList arguments;
        int exitCode; // -1: still running with its window when killed
        const char *told;
        const char *limit; // seconds
    } cases[] = {
        {"missing", {dir.filePath(QStringLiteral("missing.pdf"))}, 1, "missing.pdf: The file does not exist.", "60"},
        {"locked, wrong password, the request cancelled",
         {QStringLiteral("--password-file"), wrong, locked},
         1,
         "locked.pdf: The document was closed without its password.",
         "60"},
        {"locked, right password", {QStringLiteral("--password-file"), right, locked}, -1, "", "30"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments{QStringLiteral("bash"),
                              script,
                              QString::fromLatin1(c.limit),
                              FOLIVO_APP};
        arguments << c.arguments;
        const ToolResult run = runInXServer(arguments, 120000);
        const std::string err = run.err.toStdString();
        if (c.exitCode < 0) {
            // A file that opens keeps the program running with its window, titled with the file's
            // name: only a kill ends it. A program still starting would be killed all the same.
            EXPECT_EQ(run.exitCode, 124) << err;
            EXPECT_TRUE(
                QString::fromLocal8Bit(run.err).contains(QRegularExpression(QStringLiteral("answered: [^\\n]*locked\\.pdf"))))
                << "the document's window was never shown: " << err;
            continue;
        }
        EXPECT_EQ(run.exitCode, c.exitCode) << err;
        EXPECT_TRUE(run.err.contains(c.told)) << err;
        EXPECT_TRUE(run.err.contains("answered: ")) << "no box was shown: " << err;
    }
}

TEST(JXFolivoAppTest, AShotPastItsTimeLimitEndsWithItsOwnStatus)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("three.pdf"), PdfBuilder::withPages(3).build());
    // Each step settles and takes a picture of the screen: forty of them take far more than a second.
    QStringList arguments{file, QStringLiteral("--time-limit"), QStringLiteral("1")};
    for (int i = 0; i < 40; ++i)
        arguments << QStringLiteral("pagedown");
    const ShotRun run = shoot(QStringLiteral("time-limit"), arguments);
    EXPECT_EQ(run.result.exitCode, 3) << run.result.err.toStdString();
    EXPECT_TRUE(run.result.err.contains("time limit of 1 s")) << run.result.err.toStdString();
    // Ended where it stood, not told once every step had run.
    EXPECT_FALSE(QFile::exists(QDir(run.out).filePath(QStringLiteral("step-40.png"))));
    EXPECT_FALSE(QFile::exists(QDir(run.out).filePath(QStringLiteral("window.png"))));
}

// Twenty pages of which the third draws a hundred million squares through forms nested eight
// deep: far past any budget. Paging through the file in the real program, the window keeps
// answering (it never waits as long as the drawing's budget), the third page is told as not
// drawn, the others show, and the run ends well inside its limit.
TEST(JXFolivoAppTest, AStuckPageIsToldWhileTheOthersDrawAndTheWindowKeepsAnswering)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < 20; ++i) {
        const int number = 10 + i;
        kids += QByteArray::number(number) + " 0 R ";
        b.add(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray(i == 2 ? "6" : "5")
                          + " 0 R /Resources << /XObject << /X 108 0 R >> >> >>");
    }
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count 20 >>");
    b.add(5, contentStream());
    const QByteArray stuck = "/X Do";
    b.add(6, "<< /Length " + QByteArray::number(stuck.size()) + " >>\nstream\n" + stuck + "\nendstream");
    const QByteArray leaf = "0 0 1 rg 0 0 1 1 re f";
    b.add(100, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length " + QByteArray::number(leaf.size()) + " >>\nstream\n"
                   + leaf + "\nendstream");
    for (int level = 1; level <= 8; ++level) {
        QByteArray tenTimes;
        for (int i = 0; i < 10; ++i)
            tenTimes += "q 1 0 0 1 " + QByteArray::number(i) + " 0 cm /X Do Q\n";
        b.add(100 + level, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /X "
                               + QByteArray::number(100 + level - 1) + " 0 R >> >> /Length " + QByteArray::number(tenTimes.size())
                               + " >>\nstream\n" + tenTimes + "endstream");
    }
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("stuck.pdf"), b.build());
    // The budget is far above what the window's thread spends on the page: it never reads the
    // page's content (the forms nested here take seconds to read under sanitizers and load).
    constexpr int kBudgetMs = 8000;
    QStringList arguments{file, QStringLiteral("--page-budget"), QString::number(kBudgetMs), QStringLiteral("--continuous"),
                          QStringLiteral("zoom=0.5")};
    for (int i = 0; i < 4; ++i)
        arguments << QStringLiteral("pagedown");
    arguments << QStringLiteral("page=3");
    const ShotRun run = shoot(QStringLiteral("stuck-page"), arguments);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err.toStdString();

    QFile rectsFile(QDir(run.out).filePath(QStringLiteral("rects.json")));
    ASSERT_TRUE(rectsFile.open(QIODevice::ReadOnly));
    const QJsonObject rects = QJsonDocument::fromJson(rectsFile.readAll()).object();
    ASSERT_TRUE(rects.contains(QStringLiteral("longestWaitMs")));
    EXPECT_LT(rects.value(QStringLiteral("longestWaitMs")).toDouble(), kBudgetMs);
    // The third page at the top, told; the fourth under it drawn.
    EXPECT_EQ(redPixelsOnPage(run.out, 2), 0);
    EXPECT_GT(redPixelsOnPage(run.out, 3), 500);
    const QImage third(QDir(run.out).filePath(QStringLiteral("window.png")));
    ASSERT_FALSE(third.isNull());
    int blue = 0;
    for (int y = 0; y < third.height(); y += 2)
        for (int x = 0; x < third.width(); x += 2) {
            const QColor c = third.pixelColor(x, y);
            blue += c.blue() > 200 && c.red() < 60 && c.green() < 60;
        }
    EXPECT_EQ(blue, 0) << "a stopped drawing is never shown";
}

// A page that needs an image the file has lost: save= is asked about it, dismissed it writes
// nothing and says why; answered Save Anyway it writes the file.
TEST(JXFolivoAppTest, SavingAPageThatLosesAnImageIsToldAndWritesOnlyWhenSavedAnyway)
{
    QTemporaryDir dir;
    const QString file = FOLIVO_TEST_DATA + QStringLiteral("/unreadable/image-missing.pdf");
    const QString out = dir.filePath(QStringLiteral("saved.pdf"));

    const ShotRun dismissed = shoot(QStringLiteral("unreadable-dismissed"), {file, QStringLiteral("save=") + out});
    EXPECT_TRUE(dismissed.result.err.contains("dismissed \"Some pages need objects that cannot be read.\""))
        << dismissed.result.err.toStdString();
    EXPECT_TRUE(dismissed.result.err.contains("Page 2 loses the image or form Im1, which cannot be read."))
        << dismissed.result.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));

    const ShotRun anyway =
        shoot(QStringLiteral("unreadable-anyway"), {file, QStringLiteral("answer=Save Anyway"), QStringLiteral("save=") + out});
    EXPECT_TRUE(anyway.result.err.contains("answered \"Some pages need objects that cannot be read.\" with Save Anyway"))
        << anyway.result.err.toStdString();
    EXPECT_TRUE(QFile::exists(out));
}
