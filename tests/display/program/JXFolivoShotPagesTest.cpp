// Pages as the real window shows them, taken by folivo-shot and compared with pdftoppm's drawing
// of the same file: real files at 100 % and 200 %, a mix of page sizes, form fields shown once
// (base plus field imprints against plain pdftoppm), a stored imprint shown once, and a page
// turned in the window before it was saved.
#include "support/ImageCompare.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <tuple>

namespace {

struct Shot {
    QImage window;
    QJsonObject rects;
    QString error;
};

// Where pictures are kept for a person to look at.
QString keptShotsDir(const QString &name)
{
    const QString dir = QDir::current().filePath(QStringLiteral("shots/pages-") + name);
    QDir().mkpath(dir);
    return dir;
}

Shot takeShot(const QString &file, const QString &name, const QStringList &steps)
{
    Shot shot;
    const QString out = keptShotsDir(name);
    QStringList arguments{file};
    arguments << steps << QStringLiteral("-o") << out << QStringLiteral("--dump-rects");
    const ToolResult run = runTool(FOLIVO_SHOT, arguments);
    if (run.exitCode != 0) {
        shot.error = QString::fromUtf8(run.err);
        return shot;
    }
    shot.window.load(QDir(out).filePath(QStringLiteral("window.png")));
    QFile rects(QDir(out).filePath(QStringLiteral("rects.json")));
    if (rects.open(QIODevice::ReadOnly))
        shot.rects = QJsonDocument::fromJson(rects.readAll()).object();
    return shot;
}

// The part of page `index` the window shows, and where that part lies on the page in pixels.
struct ShownPart {
    QImage pixels;
    QPoint onPage;
};

ShownPart shownPart(const Shot &shot, int index)
{
    const QJsonArray widget = shot.rects.value("pages").toArray().at(index).toObject().value("widget").toArray();
    const QJsonArray viewport = shot.rects.value("viewport").toArray();
    const QJsonArray inWindow = shot.rects.value("viewInWindow").toArray();
    const QRect page(int(std::lround(widget.at(0).toDouble())), int(std::lround(widget.at(1).toDouble())),
                     int(std::floor(widget.at(2).toDouble())), int(std::floor(widget.at(3).toDouble())));
    const QRect shown = page.intersected(QRect(0, 0, viewport.at(0).toInt(), viewport.at(1).toInt()));
    if (shown.isEmpty())
        return {};
    return {shot.window.copy(shown.translated(inWindow.at(0).toInt(), inWindow.at(1).toInt())),
            shown.topLeft() - page.topLeft()};
}

// pdftoppm's drawing of page `page` (1-based) of `file`.
QImage peerPage(const QString &file, int page, int dpi, bool hideAnnotations = false)
{
    QTemporaryDir dir;
    QStringList arguments{QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-cropbox"), QStringLiteral("-png"),
                          QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                          QStringLiteral("-singlefile")};
    if (hideAnnotations)
        arguments << QStringLiteral("-hide-annotations");
    arguments << file << dir.filePath(QStringLiteral("page"));
    const ToolResult result = runTool(QStringLiteral("pdftoppm"), arguments);
    if (result.exitCode != 0)
        return {};
    return QImage(dir.filePath(QStringLiteral("page.png")));
}

// The shown part of page `index` against pdftoppm at the zoom's resolution, mean channel
// difference in 0..255.
double differenceFromPeer(const Shot &shot, int index, const QString &file, int dpi, bool hideAnnotations = false)
{
    const ShownPart part = shownPart(shot, index);
    const QImage peer = peerPage(file, index + 1, dpi, hideAnnotations);
    if (part.pixels.isNull() || peer.isNull())
        return 255;
    return meanDifference(part.pixels, peer.copy(QRect(part.onPage, part.pixels.size())));
}

QString corpusFile(const QString &name) { return QDir(corpusDir()).filePath(name); }

// Three pages, Letter, A4 and landscape Letter, each with coloured boxes and a line of text at
// places that tell its corners apart.
QString mixedSizes(const QTemporaryDir &dir)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    const QByteArray boxes[] = {"[0 0 612 792]", "[0 0 595 842]", "[0 0 792 612]"};
    QByteArray kids;
    for (int i = 0; i < 3; ++i) {
        const int page = 3 + 2 * i;
        const QByteArray content = "1 0 0 rg 40 40 120 80 re f 0 0 1 rg 300 500 60 60 re f 0 0.6 0 RG 4 w 20 300 m 500 320 l S "
                                   "BT /F1 24 Tf 72 200 Td (Page " + QByteArray::number(i + 1) + " of a mix) Tj ET";
        b.add(page, "<< /Type /Page /Parent 2 0 R /MediaBox " + boxes[i]
                        + " /Resources << /Font << /F1 20 0 R >> >> /Contents " + QByteArray::number(page + 1) + " 0 R >>");
        b.add(page + 1, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        kids += QByteArray::number(page) + " 0 R ";
    }
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
    b.add(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return writeFile(dir, QStringLiteral("mixed.pdf"), b.build());
}

constexpr double kMaxDifference = 2.0;

} // namespace

TEST(JXFolivoShotPages, RealFilesAndAMixOfSizesShowAsThePeerDrawsThem)
{
    QTemporaryDir dir;
    const QString mixed = mixedSizes(dir);
    struct Case {
        const char *name;
        QString file;
        QStringList steps;
        int dpi;
        std::vector<int> pages; // those to compare, 0-based
    } cases[] = {
        {"tracemonkey-100", corpusFile(QStringLiteral("pdfjs/tracemonkey.pdf")), {QStringLiteral("zoom=1")}, 72, {0}},
        {"tracemonkey-200", corpusFile(QStringLiteral("pdfjs/tracemonkey.pdf")), {QStringLiteral("zoom=2")}, 144, {0}},
        {"alphatrans", corpusFile(QStringLiteral("pdfjs/alphatrans.pdf")), {QStringLiteral("zoom=1")}, 72, {0}},
        {"cmykjpeg", corpusFile(QStringLiteral("pdfjs/cmykjpeg.pdf")), {QStringLiteral("zoom=1")}, 72, {0}},
        {"rotated-annotations", corpusFile(QStringLiteral("qpdf/annotations-rotated-90.pdf")), {QStringLiteral("zoom=1")}, 72, {0}},
        {"mixed-continuous", mixed, {QStringLiteral("--continuous"), QStringLiteral("zoom=0.5")}, 36, {0, 1, 2}},
        {"mixed-200", mixed, {QStringLiteral("zoom=2"), QStringLiteral("page=3")}, 144, {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!QFile::exists(c.file))
            GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
        const Shot shot = takeShot(c.file, QString::fromLatin1(c.name), c.steps);
        ASSERT_TRUE(shot.error.isEmpty()) << shot.error.toStdString();
        for (int page : c.pages)
            EXPECT_LT(differenceFromPeer(shot, page, c.file, c.dpi), kMaxDifference) << "page " << page + 1;
    }
}

TEST(JXFolivoShotPages, FormFieldsShowOnceOverABaseWithoutThem)
{
    for (const QString name : {QStringLiteral("pdfjs/annotation-choice-widget.pdf"), QStringLiteral("qpdf/form-filled-by-acrobat.pdf")}) {
        SCOPED_TRACE(name.toStdString());
        const QString file = corpusFile(name);
        if (!QFile::exists(file))
            GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
        const Shot shot = takeShot(file, QFileInfo(name).baseName(), {QStringLiteral("zoom=1")});
        ASSERT_TRUE(shot.error.isEmpty()) << shot.error.toStdString();
        // The window (base and field imprints) as the peer draws the whole page; were the fields
        // in the base too, their antialiased edges would darken and a changed value show twice.
        EXPECT_LT(differenceFromPeer(shot, 0, file, 72), kMaxDifference);
    }
}

TEST(JXFolivoShotPages, AStoredImprintShowsOnce)
{
    QTemporaryDir dir;
    // A half-transparent red box: drawn twice it would be visibly darker than the peer's.
    PdfBuilder look = PdfBuilder::withPages(1, "/MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /ExtGState << /G 5 0 R >> >>");
    const QByteArray content = "/G gs 1 0 0 rg 0 0 200 100 re f";
    look.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    look.add(5, "<< /Type /ExtGState /ca 0.5 >>");
    const QString lookFile = writeFile(dir, QStringLiteral("look.pdf"), look.build());
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QString withImprint = dir.filePath(QStringLiteral("with-imprint.pdf"));
    const ToolResult added = runTool(FOLIVO_KVPROBE,
                                     {QStringLiteral("add-imprint"), plain, withImprint, QStringLiteral("--page"), QStringLiteral("1"),
                                      QStringLiteral("--at"), QStringLiteral("100,300"), QStringLiteral("--size"),
                                      QStringLiteral("200,100"), QStringLiteral("--pdf"), lookFile});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const Shot shot = takeShot(withImprint, QStringLiteral("stored-imprint"), {QStringLiteral("zoom=1")});
    ASSERT_TRUE(shot.error.isEmpty()) << shot.error.toStdString();
    EXPECT_LT(differenceFromPeer(shot, 0, withImprint, 72), kMaxDifference);
    // And the box is there at all: pink, not white and not the deeper red of two layers.
    const ShownPart part = shownPart(shot, 0);
    const QColor middle = part.pixels.pixelColor(200 - part.onPage.x(), 792 - 350 - part.onPage.y());
    EXPECT_NEAR(middle.green(), 128, 12) << middle.name().toStdString();
}

TEST(JXFolivoShotPages, APageTurnedInTheWindowDrawsAsTheFileTurnedBySomeoneElse)
{
    QTemporaryDir dir;
    const QString mixed = mixedSizes(dir);
    const QString file = corpusFile(QStringLiteral("pdfjs/tracemonkey.pdf"));
    struct Case {
        const char *name;
        QString file;
        int page; // 1-based
    } cases[] = {{"rotate-letter", mixed, 1}, {"rotate-landscape", mixed, 3}, {"rotate-tracemonkey", file, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!QFile::exists(c.file))
            GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
        const QString turned = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        const ToolResult rotated = runTool(QStringLiteral("qpdf"), {c.file, QStringLiteral("--rotate=+90:%1").arg(c.page), turned});
        ASSERT_EQ(rotated.exitCode, 0) << rotated.err.toStdString();
        const Shot shot = takeShot(c.file, QString::fromLatin1(c.name),
                                   {QStringLiteral("page=%1").arg(c.page), QStringLiteral("rotate=%1").arg(c.page),
                                    QStringLiteral("zoom=1")});
        ASSERT_TRUE(shot.error.isEmpty()) << shot.error.toStdString();
        EXPECT_LT(differenceFromPeer(shot, c.page - 1, turned, 72), kMaxDifference);
    }
}

TEST(JXFolivoShotPages, AClickAndABandSelectImprintsAndAChangeRepaintsOnlyTheHandles)
{
    QTemporaryDir dir;
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QString one = dir.filePath(QStringLiteral("one.pdf"));
    const QString two = dir.filePath(QStringLiteral("two.pdf"));
    for (const auto &[in, out, at, size] : {std::tuple{plain, one, "100,500", "120,80"}, std::tuple{one, two, "300,450", "100,120"}}) {
        const ToolResult added = runTool(FOLIVO_KVPROBE,
                                         {QStringLiteral("add-imprint"), in, out, QStringLiteral("--page"), QStringLiteral("1"),
                                          QStringLiteral("--at"), QString::fromLatin1(at), QStringLiteral("--size"),
                                          QString::fromLatin1(size)});
        ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    }
    const auto indices = [](const Shot &shot) {
        std::vector<int> found;
        for (const QJsonValue &entry : shot.rects.value(QStringLiteral("selection")).toArray())
            found.push_back(entry.toObject().value(QStringLiteral("index")).toInt());
        return found;
    };
    const Shot click = takeShot(two, QStringLiteral("select-click"), {QStringLiteral("zoom=1"), QStringLiteral("click=160,540")});
    ASSERT_TRUE(click.error.isEmpty()) << click.error.toStdString();
    EXPECT_EQ(indices(click), std::vector<int>{0});
    const Shot band = takeShot(two, QStringLiteral("select-band"), {QStringLiteral("zoom=1"), QStringLiteral("drag=60,620:420,430")});
    EXPECT_EQ(indices(band), (std::vector<int>{0, 1}));
    const Shot toggled =
        takeShot(two, QStringLiteral("select-toggle"),
                 {QStringLiteral("zoom=1"), QStringLiteral("click=160,540"), QStringLiteral("shift+click=350,500")});
    EXPECT_EQ(indices(toggled), (std::vector<int>{0, 1}));

    // From the first to the second: the first's handle area, then the second's, nothing else.
    const Shot change = takeShot(two, QStringLiteral("select-change"),
                                 {QStringLiteral("zoom=1"), QStringLiteral("click=160,540"), QStringLiteral("click=350,500")});
    EXPECT_EQ(indices(change), std::vector<int>{1});
    const QJsonArray dirty = change.rects.value(QStringLiteral("dirty")).toArray();
    ASSERT_EQ(dirty.size(), 3);
    EXPECT_EQ(dirty[0], dirty[1]);
    // 120 x 80 grown by the handles' reach at zoom 1 (7.5 units in all), rounded outwards.
    EXPECT_EQ(dirty[1].toArray()[2].toInt(), 128);
    EXPECT_EQ(dirty[2].toArray()[2].toInt(), 108);
    EXPECT_EQ(dirty[2].toArray()[3].toInt(), 128);
}

// Drawings placed by the shot's drawing steps show in the window and a click selects the
// scribble and the line by their own shapes; the highlight lies in the page's lowest layer,
// out of reach of a plain click.
TEST(JXFolivoShotPages, DrawnScribblesLinesAndHighlightsShowAndAClickSelectsThem)
{
    QTemporaryDir dir;
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QStringList drawing{QStringLiteral("zoom=1"), QStringLiteral("scribble=100,600;130,640;160,610;190,650;220,600"),
                              QStringLiteral("line=100,500:400,540:dash"), QStringLiteral("highlight=80,700:300,700")};
    const auto selected = [&](const QString &name, const QString &click) {
        const Shot shot = takeShot(plain, name, QStringList(drawing) << click);
        EXPECT_TRUE(shot.error.isEmpty()) << shot.error.toStdString();
        std::vector<int> found;
        for (const QJsonValue &entry : shot.rects.value(QStringLiteral("selection")).toArray())
            found.push_back(entry.toObject().value(QStringLiteral("index")).toInt());
        return std::pair{shot, found};
    };
    // Imprint order: the highlight first (lowest layer), then the scribble and the line.
    const auto [scribble, onScribble] = selected(QStringLiteral("draw-scribble"), QStringLiteral("click=190,648"));
    EXPECT_EQ(onScribble, std::vector<int>{1});
    int red = 0, yellow = 0, black = 0;
    for (int y = 0; y < scribble.window.height(); ++y)
        for (int x = 0; x < scribble.window.width(); ++x) {
            const QRgb p = scribble.window.pixel(x, y);
            red += qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90;
            yellow += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 170;
            black += qGray(p) < 60;
        }
    EXPECT_GT(red, 200);
    EXPECT_GT(yellow, 1500);
    EXPECT_GT(black, 300);
    EXPECT_EQ(selected(QStringLiteral("draw-line"), QStringLiteral("click=250,520")).second, std::vector<int>{2});
    // Beside the line but within its box: a line is hit near its segment only.
    EXPECT_TRUE(selected(QStringLiteral("draw-beside-line"), QStringLiteral("click=120,535")).second.empty());
    EXPECT_TRUE(selected(QStringLiteral("draw-highlight"), QStringLiteral("click=150,700")).second.empty());
}

TEST(JXFolivoShotPages, ShapesRecolouredInTheWindowAndSavedDrawInThePeerAsTheWindowShowsThem)
{
    // Squares with stored dashes and no appearance (tests/data/dash): the [3 2 1] one gets a green
    // stroke and a yellow fill, the [0 0] one a [6 3] dash, through the selection as the colour
    // and line controls set them; the saved file carries the appearances we write.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    const Shot shot = takeShot(testDataDir() + QStringLiteral("/dash/dash-annotations.pdf"), QStringLiteral("recoloured"),
                               {QStringLiteral("zoom=2"), QStringLiteral("tool=0,1"), QStringLiteral("click=80,240"),
                                QStringLiteral("color=0,160,0"), QStringLiteral("fillcolor=255,240,160"), QStringLiteral("click=220,240"),
                                QStringLiteral("dash=6,3"), QStringLiteral("click=150,150"), QStringLiteral("save=") + saved});
    ASSERT_TRUE(shot.error.isEmpty()) << shot.error.toStdString();
    EXPECT_TRUE(shot.rects.value(QStringLiteral("selection")).toArray().isEmpty());
    const ShownPart part = shownPart(shot, 0);
    const QImage peer = peerPage(saved, 1, 144);
    ASSERT_FALSE(peer.isNull());
    ASSERT_EQ(part.onPage, QPoint(0, 0));
    ASSERT_EQ(part.pixels.size(), peer.size());

    const auto green = [](QRgb p) { return qGreen(p) > 100 && qRed(p) < 100 && qBlue(p) < 100; };
    const auto yellow = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 200 && qBlue(p) > 100; };
    const auto blue = [](QRgb p) { return qBlue(p) > 128 && qRed(p) < 128; };
    struct Row {
        const char *name;
        QRectF box; // page points, y up, on the 300-point page
        std::function<bool(QRgb)> kind;
    } rows[] = {
        {"[3 2 1] square's green stroke", QRectF(20, 200, 120, 80), green},
        {"[3 2 1] square's yellow fill", QRectF(20, 200, 120, 80), yellow},
        {"[0 0] square's [6 3] dash", QRectF(160, 200, 120, 80), blue},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QRectF grown = row.box.adjusted(-4, -4, 4, 4);
        const QRect pixels(int(grown.left() * 2), int((300 - grown.bottom()) * 2), int(grown.width() * 2), int(grown.height() * 2));
        qint64 ours = 0, differing = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                const bool here = row.kind(part.pixels.pixel(x, y));
                ours += here;
                differing += here != row.kind(peer.pixel(x, y));
            }
        std::printf("%s: %lld of %lld pixels ours, %lld differ from the peer's drawing of the saved file\n", row.name,
                    static_cast<long long>(ours), static_cast<long long>(pixels.width()) * pixels.height(),
                    static_cast<long long>(differing));
        EXPECT_GT(ours, 500);
        EXPECT_LT(double(differing), 0.01 * pixels.width() * pixels.height());
    }
    // The new dash shows: along the top edge of the [0 0] square, blank pixels between dashes.
    int blank = 0;
    for (int x = 2 * 164; x < 2 * 276; ++x)
        blank += !blue(part.pixels.pixel(x, 2 * (300 - 279)));
    EXPECT_GT(blank, 40);
}
