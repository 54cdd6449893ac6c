// Text recognition through the program's window, as a user drives it, with the stand-in helper:
// the question a scan asks when opened, the progress sheet, the recognised words found by the
// window's search and by the peer reader, and where they lie once the page is turned and cropped.
// Then with the real helper: on a ten-page scan, and in the languages ticked in the preferences.
// The pictures stay in shots/ocr-* to be looked at.
#include "JXOCRScanFixture.h"
#include "ShotsFolder.h"
#include "support/FolivoTestPaths.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/WordBoxes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace savechecks;

namespace {

class JXFolivoOCRShotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        scan = dir.filePath(QStringLiteral("scan.pdf"));
        QFile file(scan);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ocrscan::scanPages(1));
    }
    // folivo-shot on the scan with `steps`, the stand-in answering 300 ms a page; its own
    // settings folder, where nothing says not to ask about scans.
    ToolResult shoot(const QString &name, const QStringList &steps)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FOLIVO_OCR_STANDIN_MODE"), QStringLiteral("slow"));
        environment.insert(QStringLiteral("FOLIVO_OCR_STANDIN_XML"), FOLIVO_TEST_DATA + QStringLiteral("/ocr/standin-page.xml"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("settings-") + name));
        out = shotsDir(QStringLiteral("ocr-") + name);
        QStringList arguments{scan, QStringLiteral("ocrhelper=") + FolivoTestPaths::ocrStandInHelper()};
        arguments << steps << QStringLiteral("-o") << out << QStringLiteral("--dump-rects");
        return runTool(FOLIVO_SHOT, arguments, 120000, &environment);
    }
    QJsonObject rects() const
    {
        QFile file(QDir(out).filePath(QStringLiteral("rects.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    QTemporaryDir dir;
    QString scan;
    QString out;
};

} // namespace

// The open question answered "Recognize Text": the sheet shows the run, the window's search then
// finds a recognised word, and the saved file holds the words for the peer reader.
TEST_F(JXFolivoOCRShotTest, TheQuestionOnOpeningRecognisesAndSearchFindsTheWords)
{
    const QString saved = dir.filePath(QStringLiteral("recognised.pdf"));
    const ToolResult run = shoot(QStringLiteral("open"), {QStringLiteral("fit"), QStringLiteral("sheet=Recognize Text"),
                                                          QStringLiteral("ocrwait"), QStringLiteral("menu=Edit/Find/Find…"),
                                                          QStringLiteral("type=Report"), QStringLiteral("resultclick=1"),
                                                          QStringLiteral("save=") + saved});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QJsonObject search = rects().value(QStringLiteral("search")).toObject();
    EXPECT_EQ(search.value(QStringLiteral("summary")).toString(), QStringLiteral("1 found"));
    EXPECT_EQ(pdftotextPages(saved).value(0).simplified(), QStringLiteral("Quarterly Report Cell second zone"));
}

// Recognised, then turned a quarter and cropped to its right half in the window: the saved page's
// words lie where the turn and the crop put their pictures.
TEST_F(JXFolivoOCRShotTest, RecognisedWordsFollowATurnAndACrop)
{
    const QString saved = dir.filePath(QStringLiteral("turned.pdf"));
    const ToolResult run = shoot(QStringLiteral("turn"), {QStringLiteral("sheet=This Page Only"), QStringLiteral("ocrwait"),
                                                          QStringLiteral("rotate=1"), QStringLiteral("fit"), QStringLiteral("tool=0,4"),
                                                          QStringLiteral("drag=396,10:782,602"),
                                                          QStringLiteral("menu=Edit/Crop Page to Selection"),
                                                          QStringLiteral("save=") + saved});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // Upright, "Quarterly" spans x 10..60 with its bottom 34 points below the top of the 792-point
    // page. Turned clockwise, a point (x, down) goes to (792 - down, x) on the 792 x 612 page; the
    // crop then takes off 396 across and 612 - 602 = 10 from the top.
    const QList<BoxedWord> words = boxedWords(saved, 1);
    const auto quarterly = std::find_if(words.begin(), words.end(), [](const BoxedWord &w) { return w.text == QStringLiteral("Quarterly"); });
    ASSERT_NE(quarterly, words.end());
    EXPECT_NEAR(quarterly->box.top(), 10 - 10, 1.5);
    EXPECT_NEAR(quarterly->box.bottom(), 60 - 10, 1.5);
    EXPECT_NEAR(quarterly->box.left(), 792 - 34 - 396, 3.0);
}

namespace {

// Ten Letter pages of plain words in Helvetica, 16 points, fourteen lines of seven words each:
// the original whose words a scan of it should give back where they stand.
QByteArray tenTextPages()
{
    static const char *const vocabulary[] = {"harbour", "window", "letter", "garden", "silver", "number", "market", "winter",
                                             "morning", "candle", "bridge", "forest", "pocket", "ribbon", "orange", "travel",
                                             "summer", "planet", "copper", "meadow", "anchor", "button", "castle", "valley"};
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    QByteArray kids;
    int next = 0;
    for (int page = 0; page < 10; ++page) {
        QByteArray content = "BT /F1 16 Tf\n";
        for (int line = 0; line < 14; ++line) {
            QByteArray text;
            for (int word = 0; word < 7; ++word, next += 7)
                text += QByteArray(word ? " " : "") + vocabulary[next % 24];
            content += "1 0 0 1 72 " + QByteArray::number(720 - 44 * line) + " Tm (" + text + ") Tj\n";
        }
        content += "ET\n";
        const int pageObject = 10 + 2 * page;
        kids += QByteArray::number(pageObject) + " 0 R ";
        b.add(pageObject, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(pageObject + 1)
                              + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        b.add(pageObject + 1, pdfStream({}, content));
    }
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count 10 >>");
    return b.build();
}

// Of the original's words that `place` keeps on the page (moved where it puts them), the share
// that `found` holds with the same text at an intersection over union of at least one half.
double shareFoundInPlace(const QList<BoxedWord> &original, const QList<BoxedWord> &found,
                         const std::function<std::optional<QRectF>(const QRectF &)> &place)
{
    int kept = 0;
    int matched = 0;
    for (const BoxedWord &word : original) {
        const std::optional<QRectF> box = place(word.box);
        if (!box)
            continue;
        ++kept;
        matched += std::any_of(found.begin(), found.end(), [&](const BoxedWord &candidate) {
            return candidate.text == word.text && intersectionOverUnion(candidate.box, *box) >= 0.5;
        });
    }
    return kept ? double(matched) / kept : 0.0;
}

std::optional<QRectF> unmoved(const QRectF &box) { return box; }

} // namespace

// A ten-page scan (the original's pages as 300-dpi grey pictures, no text) recognised in the
// window by the real helper: the peer reader finds the original's words where they stand, still
// after a page is turned, another cropped and the file saved and reopened, and a second run over
// the recognised document replaces its words rather than adding more.
TEST(JXFolivoOCRRealHelper, AScanIsFoundWhereItsWordsStandThroughATurnACropAndASecondRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString original = dir.filePath(QStringLiteral("original.pdf"));
    {
        QFile file(original);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tenTextPages());
    }
    const QString scan = dir.filePath(QStringLiteral("scan.pdf"));
    const ToolResult scanned = runTool(QStringLiteral("gs"), {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                                                              QStringLiteral("-sDEVICE=pdfimage8"), QStringLiteral("-r300"),
                                                              QStringLiteral("-o"), scan, original},
                                       120000);
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err.constData();
    ASSERT_EQ(pdfinfoPages(scan), 10);
    ASSERT_TRUE(boxedWords(scan, 1).isEmpty());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("settings")));
    const auto shoot = [&](const QString &name, const QString &file, const QStringList &steps) {
        QStringList arguments{file, QStringLiteral("ocrhelper=") + FolivoTestPaths::ocrHelper()};
        // Ten pages through the real engine: the run's own limit is raised to the test's.
        arguments << steps << QStringLiteral("-o") << shotsDir(QStringLiteral("ocr-real-") + name)
                  << QStringLiteral("--time-limit") << QStringLiteral("850");
        return runTool(FOLIVO_SHOT, arguments, 900000, &environment);
    };

    // Answering the question a scan asks on opening.
    const QString first = dir.filePath(QStringLiteral("first.pdf"));
    const ToolResult firstRun =
        shoot(QStringLiteral("first"), scan,
              {QStringLiteral("sheet=Recognize Text"), QStringLiteral("ocrwait=600"), QStringLiteral("save=") + first});
    ASSERT_EQ(firstRun.exitCode, 0) << firstRun.err.constData();
    std::vector<QList<BoxedWord>> originalWords;
    std::vector<QList<BoxedWord>> firstWords;
    for (int page = 1; page <= 10; ++page) {
        originalWords.push_back(boxedWords(original, page));
        firstWords.push_back(boxedWords(first, page));
        ASSERT_EQ(originalWords.back().size(), 98);
        EXPECT_GE(shareFoundInPlace(originalWords.back(), firstWords.back(), unmoved), 0.95) << "page " << page;
    }

    // Recognised again from the menu (Ctrl held, as a page with text asks), then page 2 turned a
    // quarter clockwise and page 1 cropped to its right half.
    const QString second = dir.filePath(QStringLiteral("second.pdf"));
    const ToolResult secondRun =
        shoot(QStringLiteral("second"), first,
              {QStringLiteral("ctrl+menu=Edit/OCR Document…"), QStringLiteral("ocrwait=600"), QStringLiteral("rotate=2"),
               QStringLiteral("fit"), QStringLiteral("tool=0,4"), QStringLiteral("drag=306,10:602,782"),
               QStringLiteral("menu=Edit/Crop Page to Selection"), QStringLiteral("save=") + second});
    ASSERT_EQ(secondRun.exitCode, 0) << secondRun.err.constData();
    // Upright, a point (x, down) of the 612 x 792 page goes to (792 - down, x) once turned; the
    // crop takes 306 off across and 10 off the top, and what lies beyond it is not asked for.
    const auto turned = [](const QRectF &box) -> std::optional<QRectF> {
        return QRectF(QPointF(792 - box.bottom(), box.left()), QPointF(792 - box.top(), box.right()));
    };
    const auto cropped = [](const QRectF &box) -> std::optional<QRectF> {
        if (box.left() < 306 || box.right() > 602)
            return std::nullopt;
        return box.translated(-306, -10);
    };
    std::vector<QList<BoxedWord>> secondWords;
    for (int page = 1; page <= 10; ++page) {
        secondWords.push_back(boxedWords(second, page));
        const auto place = page == 1 ? std::function<std::optional<QRectF>(const QRectF &)>(cropped)
                         : page == 2 ? std::function<std::optional<QRectF>(const QRectF &)>(turned)
                                     : std::function<std::optional<QRectF>(const QRectF &)>(unmoved);
        EXPECT_GE(shareFoundInPlace(originalWords[size_t(page - 1)], secondWords.back(), place), 0.95) << "page " << page;
        if (page > 1)
            EXPECT_EQ(secondWords.back().size(), firstWords[size_t(page - 1)].size()) << "page " << page;
    }

    // Saved again after reopening, every page keeps its words where they were; the recognised
    // words of the cropped page are selected with the text tool (the picture to look at).
    const QString third = dir.filePath(QStringLiteral("third.pdf"));
    const QString selected = dir.filePath(QStringLiteral("selected.txt"));
    const ToolResult thirdRun = shoot(QStringLiteral("third"), second,
                                      {QStringLiteral("save=") + third, QStringLiteral("menu=Tools/Select Text and Fill In Forms"),
                                       QStringLiteral("selectall"), QStringLiteral("seltext=") + selected});
    ASSERT_EQ(thirdRun.exitCode, 0) << thirdRun.err.constData();
    QFile selection(selected);
    ASSERT_TRUE(selection.open(QIODevice::ReadOnly));
    const QString selectedText = QString::fromUtf8(selection.readAll());
    EXPECT_FALSE(secondWords.front().isEmpty());
    for (const BoxedWord &word : secondWords.front())
        EXPECT_TRUE(selectedText.contains(word.text)) << word.text.toStdString();
    for (int page = 1; page <= 10; ++page) {
        const QList<BoxedWord> words = boxedWords(third, page);
        const QList<BoxedWord> &before = secondWords[size_t(page - 1)];
        ASSERT_EQ(words.size(), before.size()) << "page " << page;
        for (qsizetype i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].text, before[i].text);
            EXPECT_GE(intersectionOverUnion(words[i].box, before[i].box), 0.95) << words[i].text.toStdString();
        }
    }
}

// German and French ticked (and English, the shipped language, unticked) in the OCR pane of one
// run of the program; in the next run, with the same settings folder, the real helper reads the
// page in those two languages.
TEST(JXFolivoOCRRealHelper, TheLanguagesTickedInThePreferencesAreTheOnesTheHelperReads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath(QStringLiteral("settings"));
    const QString blank = writeFile(dir, QStringLiteral("blank.pdf"), PdfBuilder::withPages(1).build());
    const QString scan = writeFile(dir, QStringLiteral("scan.pdf"), ocrscan::scanPages(1));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The helper's log lines reach its standard error, which the program passes on.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("folivo.*.warning=true"));
    const auto shoot = [&](const QString &name, const QString &file, const QStringList &steps) {
        QStringList arguments{file};
        arguments << steps << QStringLiteral("-o") << shotsDir(QStringLiteral("ocr-languages-") + name) << QStringLiteral("--settings")
                  << settings;
        return runTool(FOLIVO_SHOT, arguments, 300000, &environment);
    };

    const ToolResult chosen = shoot(QStringLiteral("chosen"), blank,
                                    {QStringLiteral("menu=Edit/Preferences…"), QStringLiteral("prefspane=1"),
                                     QStringLiteral("prefset=ocrLanguages,German"), QStringLiteral("prefset=ocrLanguages,French"),
                                     QStringLiteral("prefset=ocrLanguages,English,0")});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err.constData();

    const ToolResult read = shoot(QStringLiteral("read"), scan,
                                  {QStringLiteral("ocrhelper=") + FolivoTestPaths::ocrHelper(), QStringLiteral("sheet=This Page Only"),
                                   QStringLiteral("ocrwait=240")});
    ASSERT_EQ(read.exitCode, 0) << read.err.constData();
    const QString log = QString::fromUtf8(read.err);
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("image cx .* languages deu\\+fra\\n")))) << log.toStdString();
}
