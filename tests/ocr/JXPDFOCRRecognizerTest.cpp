#include "JXFolivoOCRAppDelegate.h"
#include "JXPDFOCRRecognizer.h"

#include "KVDefaults.h"
#include "KVOCRLink.h"
#include "support/FolivoTestPaths.h"
#include "support/TestSupport.h"
#include "support/WordBoxes.h"

#include <QCborArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <vector>

namespace {

class OCRRecordingRecognizerDelegate : public JXPDFOCRRecognizerDelegate {
public:
    bool updateProgressPercent(int percent) override
    {
        calls.push_back(percent);
        return false;
    }
    bool isCanceled() override
    {
        calls.push_back(-1);
        return false;
    }
    std::vector<int> calls; // a percentage, or -1 for a cancel poll
};

} // namespace

TEST(JXPDFOCRRecognizerProgress, TheEnginesKindsReportOrPoll)
{
    const struct {
        int kind;
        int percent;
        int call; // the percentage reported, or -1 for a poll
    } rows[] = {{2, 8, 8}, {2, 40, -1}, {4, 10, 10}, {5, 40, 40}, {6, 0, -1}, {7, 5, -1}, {-3, 2, 2}};
    for (const auto &row : rows) {
        OCRRecordingRecognizerDelegate delegate;
        JXPDFOCRRecognizer recognizer;
        recognizer.setDelegate(&delegate);
        EXPECT_FALSE(recognizer.progressCallback(row.kind, row.percent));
        EXPECT_EQ(delegate.calls, std::vector<int>{row.call}) << "kind " << row.kind << " at " << row.percent;
    }
    JXPDFOCRRecognizer alone;
    EXPECT_FALSE(alone.progressCallback(5, 50));
}

TEST(JXPDFOCRRecognizerProgress, ResolutionIsTruncatedFromSinglePrecision)
{
    const struct {
        double points;
        double pixels;
        int dpi;
    } rows[] = {{595, 2479, 299}, {612, 2550, 300}, {72, 72, 72}, {0, 100, 0}, {100, 0, 0}};
    for (const auto &row : rows)
        EXPECT_EQ(JXPDFOCRRecognizer::dpiFor(row.points, row.pixels), row.dpi) << row.points << " over " << row.pixels;
}

namespace {

// A word of the page, in points from the page's top left.
struct OCRPageWord {
    QString text;
    QRectF box;
};

// The words of the helper's XML: each word's own left and right, its line's top and bottom.
std::vector<OCRPageWord> ocrWordsOfXML(const QByteArray &xml)
{
    std::vector<OCRPageWord> words;
    QXmlStreamReader reader(xml);
    double top = 0, bottom = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attribute = [&](const char *name) {
            return reader.attributes().value(QLatin1StringView(name)).toDouble() / 20.0;
        };
        if (reader.name() == QLatin1StringView("ln")) {
            top = attribute("t");
            bottom = attribute("b");
        } else if (reader.name() == QLatin1StringView("wd")) {
            const double left = attribute("l");
            const double right = attribute("r");
            words.push_back({reader.readElementText(), QRectF(QPointF(left, top), QPointF(right, bottom))});
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return words;
}

// pdftotext's words with their boxes, in points from the top left.
std::vector<OCRPageWord> ocrPeerWords(const QString &pdf)
{
    const QByteArray html = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}).out;
    std::vector<OCRPageWord> words;
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    for (auto it = word.globalMatch(QString::fromUtf8(html)); it.hasNext();) {
        const auto m = it.next();
        QString text = m.captured(5);
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&")).replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        words.push_back({text, QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                      QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

// A scanned page: the PDF's first page at 300 dpi in grey, as a scanner gives it.
QImage ocrScannedPage(const QString &pdf, const QString &folder)
{
    const QString base = folder + QStringLiteral("/scan");
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                                         QStringLiteral("-singlefile"), pdf, base});
    return QImage(base + QStringLiteral(".pgm")).convertToFormat(QImage::Format_Grayscale8);
}

// Writes `image` as the program writes a page bitmap (rows top first, `padding` spare bytes a
// row) and runs one request through the helper's delegate.
std::optional<QByteArray> ocrRecognizeThroughDelegate(JXFolivoOCRAppDelegate &delegate, const QImage &image,
                                                      int bitsPerPixel, int padding, const QString &folder)
{
    const int bytesPerPixel = bitsPerPixel / 8;
    const int bytesPerRow = image.width() * bytesPerPixel + padding;
    QByteArray bytes(qsizetype(bytesPerRow) * image.height(), '\x5a');
    for (int y = 0; y < image.height(); ++y) {
        const uchar *grey = image.constScanLine(y);
        uchar *row = reinterpret_cast<uchar *>(bytes.data()) + qsizetype(y) * bytesPerRow;
        for (int x = 0; x < image.width(); ++x)
            for (int k = 0; k < bytesPerPixel; ++k)
                row[x * bytesPerPixel + k] = k == 3 ? 0xff : grey[x];
    }
    const QString path = folder + QStringLiteral("/bitmap-%1-%2").arg(bitsPerPixel).arg(padding);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return std::nullopt;
    file.close();
    const double width = image.width() * 72.0 / 300.0;
    const double height = image.height() * 72.0 / 300.0;
    return delegate.doRecognize(QCborMap{{kvocrlink::kFrame, QCborArray{0, 0, width, height}},
                                         {kvocrlink::kData, path},
                                         {kvocrlink::kBitmapSize, QCborArray{width, height}},
                                         {kvocrlink::kPixelSize, QCborArray{image.width(), image.height()}},
                                         {kvocrlink::kBytesPerRow, bytesPerRow},
                                         {kvocrlink::kBitsPerPixel, bitsPerPixel}});
}

class OCRSilentProxy : public JXFolivoOCRProxy {
public:
    bool updateProgressPercent(int percent) override
    {
        percents.push_back(percent);
        return cancelAtFirstCall;
    }
    bool isCanceled() override { return cancelAtFirstCall; }
    std::vector<int> percents;
    bool cancelAtFirstCall = false;
};

QString ocrWithoutBlanks(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

} // namespace

TEST(JXPDFOCRRecognizerEngine, AScannedPageReadsAsItsTextWhereItStands)
{
    QTemporaryDir dir;
    const QString pdf = FOLIVO_TEST_DATA + QStringLiteral("/ocr/ocr-page-en.pdf");
    const QImage page = ocrScannedPage(pdf, dir.path());
    ASSERT_FALSE(page.isNull());
    OCRSilentProxy proxy;
    JXFolivoOCRAppDelegate delegate(proxy, false);

    const std::optional<QByteArray> grey = ocrRecognizeThroughDelegate(delegate, page, 8, 3, dir.path());
    ASSERT_TRUE(grey.has_value());
    const std::vector<OCRPageWord> words = ocrWordsOfXML(*grey);
    const std::vector<OCRPageWord> peer = ocrPeerWords(pdf);
    ASSERT_GT(peer.size(), 50u);
    int found = 0;
    for (const OCRPageWord &expected : peer) {
        for (const OCRPageWord &word : words) {
            if (word.text == expected.text && intersectionOverUnion(word.box, expected.box) >= 0.5) {
                ++found;
                break;
            }
        }
    }
    EXPECT_GE(found * 100, int(peer.size()) * 95) << found << " of " << peer.size();
    EXPECT_EQ(proxy.percents.back(), 100);

    // The same words as the engine's own command, apart from white space.
    QString ours;
    for (const OCRPageWord &word : words)
        ours += word.text;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    const ToolResult tesseract =
        runTool(QStringLiteral("tesseract"),
                {dir.filePath(QStringLiteral("scan.pgm")), QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("eng"),
                 QStringLiteral("--dpi"), QStringLiteral("300")},
                120000, &env);
    ASSERT_EQ(tesseract.exitCode, 0);
    EXPECT_EQ(ocrWithoutBlanks(ours), ocrWithoutBlanks(QString::fromUtf8(tesseract.out)));

    // Markup characters survive the XML.
    const auto ampersand = std::find_if(words.begin(), words.end(), [](const OCRPageWord &w) {
        return w.text == QLatin1StringView("R&D");
    });
    ASSERT_NE(ampersand, words.end());
    ASSERT_NE(std::next(ampersand), words.end());
    EXPECT_EQ(std::next(ampersand)->text, QStringLiteral("<x>"));

    // The same page as RGBA, with tight and padded rows, reads the same; the recognizer is the
    // one made for the first page.
    const JXPDFOCRRecognizer *recognizer = delegate.recognizer();
    const std::optional<QByteArray> rgba = ocrRecognizeThroughDelegate(delegate, page, 32, 0, dir.path());
    const std::optional<QByteArray> padded = ocrRecognizeThroughDelegate(delegate, page, 32, 13, dir.path());
    ASSERT_TRUE(rgba.has_value());
    ASSERT_TRUE(padded.has_value());
    EXPECT_EQ(*rgba, *padded);
    EXPECT_EQ(*rgba, *grey);
    EXPECT_EQ(delegate.recognizer(), recognizer);
}

TEST(JXPDFOCRRecognizerEngine, GermanLettersReadRightWithGermanChosen)
{
    QTemporaryDir dir;
    const QImage page = ocrScannedPage(FOLIVO_TEST_DATA + QStringLiteral("/ocr/ocr-page-de.pdf"), dir.path());
    ASSERT_FALSE(page.isNull());
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("ocrLanguages"),
                       QVariantList{QVariantMap{{QStringLiteral("languageEnum"), 1}, {QStringLiteral("languageEnabled"), true}}});
    EXPECT_EQ(JXPDFOCRRecognizer::configuredLanguages(), QStringLiteral("deu"));
    OCRSilentProxy proxy;
    JXFolivoOCRAppDelegate delegate(proxy, false);
    const std::optional<QByteArray> xml = ocrRecognizeThroughDelegate(delegate, page, 8, 0, dir.path());
    defaults.removeObject(QStringLiteral("ocrLanguages"));
    ASSERT_TRUE(xml.has_value());
    QStringList texts;
    for (const OCRPageWord &word : ocrWordsOfXML(*xml))
        texts.push_back(word.text);
    for (const char *expected : {"Straße", "führt", "über", "Brücke", "großen", "Gebäude.", "schließen", "Grüße", "Köln."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << " in " << texts.join(' ').toStdString();
}

TEST(JXPDFOCRRecognizerEngine, ACancelledPageGivesNoDataAndNoHundredPercent)
{
    QTemporaryDir dir;
    const QImage page = ocrScannedPage(FOLIVO_TEST_DATA + QStringLiteral("/ocr/ocr-page-en.pdf"), dir.path());
    OCRSilentProxy proxy;
    proxy.cancelAtFirstCall = true;
    JXFolivoOCRAppDelegate delegate(proxy, false);
    EXPECT_FALSE(ocrRecognizeThroughDelegate(delegate, page, 8, 0, dir.path()).has_value());
    EXPECT_TRUE(std::find(proxy.percents.begin(), proxy.percents.end(), 100) == proxy.percents.end());
}
