// Page text through the real window, a row for each way a page's text can read otherwise than
// it shows: the page's words as Select All and Copy put them on the clipboard, and a word of them
// found by the sidebar's search and shown selected. Each row's small file is read by the engine
// and by the peers (pdftotext, mutool) too, so that a row failing here shows whether the window
// or the reading went wrong. The files and pictures stay in shots/pagetext-* to be looked at.
#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFPage.h"
#include "ShotsFolder.h"
#include "support/FolivoTestPaths.h"
#include "support/ImagerServices.h"
#include "support/PageTextPdf.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pagetextshot {

using namespace pagetextpdf;

// Two columns of three lines on a landscape sheet 792 wide and 612 high, 250 pt apart, drawn
// onto the page through `cm`.
QByteArray twoColumns(const QByteArray &cm)
{
    QByteArray columns;
    const char *left[] = {"alpha one", "alpha two", "alpha three"}, *right[] = {"beta one", "beta two", "beta three"};
    for (int k = 0; k < 3; ++k)
        columns += at(100, 400 - 12 * k, "(" + QByteArray(left[k]) + ") Tj") + at(350, 400 - 12 * k, "(" + QByteArray(right[k]) + ") Tj");
    return "q " + cm + " cm\n" + columns + "Q\n";
}

// The words of a text, without the marks of direction a peer puts around right-to-left words.
QStringList wordsOf(const QString &text)
{
    QString plain = text.normalized(QString::NormalizationForm_KC);
    plain.remove(QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
    return plain.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<no file %1>").arg(path);
}

const QByteArray kLetter = "/MediaBox [0 0 612 792]";

struct PageTextRow {
    const char *name;
    QByteArray content;
    QString text; // the page's text, as Select All copies it
    QString word; // a word of it the search finds
    int found = 1; // how many times
    QByteArray box = kLetter;
    // Why the peers are not asked, where neither reads the row's words either.
    const char *peersDiffer = nullptr;
    // The text search reads, where it is not `text`: search takes lines straight across the
    // page, without the column order a selection reads in.
    QString searchText = QString();
};

// The row's name, for gtest.
void PrintTo(const PageTextRow &row, std::ostream *out) { *out << row.name; }

class JXFolivoPageTextShot : public testing::TestWithParam<PageTextRow> { };

TEST_P(JXFolivoPageTextShot, SelectAllCopiesThePagesTextAndSearchFindsItsWords)
{
    const PageTextRow &row = GetParam();
    const QByteArray file = page(row.content, row.box).build();
    const QString out = shotsDir(QStringLiteral("pagetext-") + QLatin1String(row.name));
    const QString pdf = QDir(out).filePath(QStringLiteral("row.pdf"));
    {
        QFile kept(pdf);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly | QIODevice::Truncate) && kept.write(file) == file.size());
    }

    // The engine's reading, with the program's imagers for column order as the window has them.
    {
        KVPDFLogCapture quiet;
        KVPDFServices::Installer installed(imagerServices());
        KVPDFOpenResult result = KVPDFOpenBroken;
        auto document = KVPDFDocument::documentWithData(file, &result);
        ASSERT_EQ(result, KVPDFOpenOK);
        const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
        page->prepareForSearch();
        EXPECT_EQ(page->pageString(), row.searchText.isNull() ? row.text : row.searchText) << "the engine's search string";
        page->prepareForSelection();
        EXPECT_EQ(page->pageString(), row.text) << "the engine's selection string";
    }

    // The peers read the same words (either one, or either order of pdftotext's, will do).
    if (!row.peersDiffer) {
        const ToolResult raw = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-q"), QStringLiteral("-raw"), pdf, QStringLiteral("-")});
        const ToolResult ordered = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-q"), pdf, QStringLiteral("-")});
        const ToolResult mupdf = runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                                                    QStringLiteral("txt"), QStringLiteral("-o"), QStringLiteral("-"), pdf});
        if (raw.started || mupdf.started) {
            const QStringList ours = wordsOf(row.text), byRaw = wordsOf(QString::fromUtf8(raw.out)),
                              byOrdered = wordsOf(QString::fromUtf8(ordered.out)), byMupdf = wordsOf(QString::fromUtf8(mupdf.out));
            EXPECT_TRUE(ours == byRaw || ours == byOrdered || ours == byMupdf)
                << "ours: " << ours.join(u'|').toStdString() << "\npdftotext -raw: " << byRaw.join(u'|').toStdString()
                << "\npdftotext: " << byOrdered.join(u'|').toStdString() << "\nmutool: " << byMupdf.join(u'|').toStdString();
        }
    }

    // Through the window: Select All and Copy, then the search, whose first result is shown
    // selected.
    const QString copied = QDir(out).filePath(QStringLiteral("copied.txt"));
    const QString selected = QDir(out).filePath(QStringLiteral("selected.txt"));
    const QString foundText = QDir(out).filePath(QStringLiteral("found.txt"));
    const ToolResult run = runTool(FOLIVO_SHOT, {pdf, QStringLiteral("fit"), QStringLiteral("tool=0,3"), QStringLiteral("selectall"),
                                                 QStringLiteral("menu=Edit/Copy"), QStringLiteral("cliptext=") + copied,
                                                 QStringLiteral("seltext=") + selected, QStringLiteral("pageshot=1"),
                                                 QStringLiteral("menu=Edit/Find/Find…"), QStringLiteral("type=") + row.word,
                                                 QStringLiteral("resultclick=1"), QStringLiteral("seltext=") + foundText,
                                                 QStringLiteral("-o"), out, QStringLiteral("--dump-rects")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(readText(copied), row.text) << "copied after Select All";
    EXPECT_EQ(readText(selected), readText(copied)) << "the selection's text";
    QFile rects(QDir(out).filePath(QStringLiteral("rects.json")));
    ASSERT_TRUE(rects.open(QIODevice::ReadOnly));
    const QJsonObject search = QJsonDocument::fromJson(rects.readAll()).object().value(QStringLiteral("search")).toObject();
    EXPECT_EQ(search.value(QStringLiteral("string")).toString(), row.word);
    EXPECT_EQ(search.value(QStringLiteral("rows")).toInt(), row.found);
    EXPECT_EQ(readText(foundText), row.word) << "the found word, shown selected";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, JXFolivoPageTextShot,
    testing::Values(
        // "text60" ends at 130; the next run starts 0.22 em before that.
        PageTextRow{"RunsSetOverOneAnother", at(100, 700, "(text60) Tj") + at(127.8, 700, "(text61) Tj"), "text60 text61\n",
                    "text61"},
        PageTextRow{"ARunDrawnAgainForBold", at(100, 700, "(Bold) Tj") + at(100, 700, "(Bold) Tj") + at(130, 700, "(face) Tj"),
                    "Bold face\n", "Bold", 1, kLetter, "pdftotext keeps both shows of a run drawn twice; mutool splits the runs"},
        PageTextRow{"ATJGapInARunThatHoldsASpace", at(100, 700, "[(Phase 1)-1552(Phase 2)] TJ"), "Phase 1 Phase 2\n", "1 Phase"},
        PageTextRow{"WordSpacingOnACode32ThatDrawsAnotherGlyph", at(100, 700, "5 Tw (one two) Tj", "/F3 10 Tf"), "one_ two\n", "two"},
        PageTextRow{"LettersAnEmApartByCharacterSpacing", at(100, 700, "10 Tc (abc) Tj"), "a b c\n", "b"},
        PageTextRow{"AType1ProgramsOwnEncodingGivesTheLigaturesLetters", at(100, 700, "(\\014le and) Tj", "/F2 10 Tf"),
                    QStringLiteral("file and\n"), QStringLiteral("file")},
        PageTextRow{"ACodeTheToUnicodeLeavesOut", at(100, 700, "(AB\\002) Tj", "/F4 10 Tf"), QStringLiteral("AB\uFFFD\n"), "AB"},
        PageTextRow{"ASimpleFontNamedIdentityH", at(100, 700, "(Seven b) Tj", "/F5 10 Tf"), "Seven b\n", "Seven"},
        // Shalom and olam, each standing reversed in the content.
        PageTextRow{"HebrewReadsFromTheRight", at(100, 700, "(NMFS) Tj", "/F6 10 Tf") + at(130, 700, "(NFMZ) Tj", "/F6 10 Tf"),
                    QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\n"), QStringLiteral("\u05E2\u05D5\u05DC\u05DD")},
        PageTextRow{"ArabicWithANumberReadsFromTheRight", at(100, 700, "(25 \\326\\324\\325\\314) Tj", "/F6 10 Tf"),
                    QStringLiteral("\u0633\u0644\u0627\u0645 25\n"), QStringLiteral("\u0633\u0644\u0627\u0645")},
        PageTextRow{"AFormWithoutTheFontUsesItsCallers", "/Fm1 Do\n", "inform\n", "inform"},
        // Above the page and right of it: not read, not found.
        PageTextRow{"TextOutsideTheCropBox", at(100, 700, "(inside) Tj") + at(100, 820, "(inside above) Tj") + at(650, 700, "(right) Tj"),
                    "inside\n", "inside"},
        PageTextRow{"AnAxisLabelTurnedAQuarter",
                    at(100, 700, "(Sales by year) Tj") + at(100, 680, "(in thousands) Tj") + turned(eachLetter("Revenue"), kUp, 60),
                    "Sales by year\nin thousands\nRevenue\n", "Revenue"},
        PageTextRow{"LinesGoingUpThePage", turned("(hello world) Tj 0 -12 Td (second line) Tj", kUp), "hello world\nsecond line\n",
                    "second"},
        // Upside down beside an upright line, and a reader turning the page reads it from the
        // right as upright Hebrew.
        PageTextRow{"UpsideDownHebrewBesideUprightText",
                    at(50, 500, "(left side) Tj") + turned(eachLetter("NMFS NFMZ"), "-1 0 0 -1", 300, "/F6 10 Tf"),
                    QStringLiteral("left side\n\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\n"), QStringLiteral("\u05E2\u05D5\u05DC\u05DD"), 1,
                    kLetter,
                    "pdftotext reads the Hebrew in order but before the upright line, -raw reads it from its left end; mutool "
                    "reads its letters reversed and parts the upright words"},
        PageTextRow{"APageTurnedAQuarterInTwoColumns", twoColumns("0 1 -1 0 612 0"),
                    "alpha one\nalpha two\nalpha three\nbeta one\nbeta two\nbeta three\n", "beta two", 1, kLetter, nullptr,
                    "alpha one beta one\nalpha two beta two\nalpha three beta three\n"}),
    [](const testing::TestParamInfo<PageTextRow> &info) { return std::string(info.param.name); });

} // namespace pagetextshot
