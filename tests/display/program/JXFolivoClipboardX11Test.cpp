// The clipboard as another program sees it: a real QGuiApplication clipboard on a real X server
// (Xvfb), read by xclip in a process of its own. The test runs this binary again in an X server
// of its own (support/x-server.sh) on the xcb platform, where only the child case does the work; without Xvfb or
// xclip it is skipped.
#include "JXDisplayTestSupport.h"
#include "JXFolivoCopyBuffer.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace savechecks;

namespace {

// Checks a copy made in a document view by reading the clipboard back through a separate process.
// The first test relaunches the binary with an environment variable set, and that variable decides
// which of the two tests does work and which skips. The child builds a page with a text box and an
// image, copies both and then the image alone, and passes what xclip returns to outside PDF and
// TIFF tools. The view must stay alive and the event loop must turn while xclip reads, since the
// data is served by this same process.
constexpr char kChildVariable[] = "FOLIVO_X11_CLIPBOARD_CHILD";

// What xclip reads of the clipboard as `target`, the event loop running meanwhile so that this
// process, the clipboard's owner, can answer it.
QByteArray xclipOut(const QString &target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"), QStringLiteral("-t"), target});
    if (!xclip.waitForStarted(5000))
        return {};
    // A blocking waitForFinished here would stall both sides: xclip waits for the owner's data,
    // and the owner could not handle the request. The limit stays below the 180 s given to the
    // whole child, so one stuck read can still be reported as a failure.
    if (!QTest::qWaitFor([&xclip] { return xclip.state() == QProcess::NotRunning; }, 120000)) {
        xclip.kill();
        xclip.waitForFinished();
        return {};
    }
    // The exit code is not examined, so a target xclip cannot get shows up as missing content,
    // which callers have to check for.
    return xclip.readAllStandardOutput();
}

} // namespace

TEST(JXFolivoClipboardX11Test, AnotherProgramReadsPDFAndTIFFOffTheClipboard)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP() << "the child runs the clipboard case";
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "needs xclip";
    if (const QString why = xServerUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without this the relaunched case would skip itself.
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const ToolResult child = runInXServer({QCoreApplication::applicationFilePath(),
                                      QStringLiteral("--gtest_filter=JXFolivoClipboardX11Child.*")},
                                     180000, &environment);
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exitCode, 0) << child.out.toStdString() << child.err.toStdString();
    // Exit code 0 is not enough: a skipped case, or a filter that matches nothing, also exits with
    // 0, but then the summary counts 0 passed tests.
    EXPECT_TRUE(child.out.contains("[  PASSED  ] 1 test")) << child.out.toStdString();
}

TEST(JXFolivoClipboardX11Child, PDFOfTheUnionWithTheBoxsTextAndTIFFOfTheImagesPixels)
{
    if (!qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP() << "run by JXFolivoClipboardX11Test under Xvfb";
    // Declared first so that it is destroyed last, after the document, view and imprints below.
    KVPDFServices::Installer services{imagerServices()};
    resetViewDefaults();
    auto document = documentWithImprints(1, {});
    JXFolivoPage &page = *document->pages()[0];
    QTextDocument text;
    QTextCharFormat format;
    format.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
    format.setFontPointSize(12);
    QTextCursor(&text).insertText(QStringLiteral("Seen by xclip"), format);
    auto box = JXFolivoTextImprint::imprintWithTextStorage(text, &page);
    box->setRectControlPointsOrigin(QPointF(100, 500), QPointF(300, 540), 0);
    page.insertImprint(box, 0);
    QImage pixels(40, 20, QImage::Format_RGB888);
    pixels.fill(QColor(0, 0, 255));
    // 5669 dots per metre is about 144 per inch, so 40 by 20 pixels measure about 20 by 10 points.
    // Pixel and point sizes differ, which lets the TIFF check below tell them apart.
    pixels.setDotsPerMeterX(5669);
    pixels.setDotsPerMeterY(5669);
    auto image = JXFolivoImprint::imprintWithImageRep(KVImageRep(KVBitmap::fromQImage(pixels)), &page);
    image->transform(QTransform::fromTranslate(300, 300));
    page.insertImprint(image, 1);
    auto view = showAtZoomOne(document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    QTemporaryDir dir;

    display.select({box, image});
    display.copy(QStringLiteral("Copy"));
    // TARGETS is the X11 request for the list of formats the owner offers.
    const QByteArray targets = xclipOut(QStringLiteral("TARGETS"));
    EXPECT_TRUE(targets.contains("application/pdf")) << targets.toStdString();
    EXPECT_TRUE(targets.contains("JXFolivoImprints")) << targets.toStdString();
    const QString pdf = writeFile(dir, QStringLiteral("clip.pdf"), xclipOut(QStringLiteral("application/pdf")));
    ASSERT_FALSE(pdf.isEmpty());
    const ToolResult check = qpdfCheck(pdf);
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    const QRectF rect = box->drawnBounds().united(image->drawnBounds());
    // Both sides print numbers in the short general form, without trailing zeros, so the strings
    // can be compared directly.
    EXPECT_EQ(pdfinfoField(pdf, QStringLiteral("Page size")), QStringLiteral("%1 x %2 pts").arg(rect.width()).arg(rect.height()));
    EXPECT_TRUE(pdftotextPages(pdf).join(QString()).contains(QStringLiteral("Seen by xclip")));

    display.select({image});
    display.copy(QStringLiteral("Copy"));
    const QString tiff = writeFile(dir, QStringLiteral("clip.tiff"), xclipOut(QStringLiteral("image/tiff")));
    ASSERT_FALSE(tiff.isEmpty());
    const ToolResult info = runTool(QStringLiteral("tiffinfo"), {tiff});
    EXPECT_TRUE(info.out.contains("Image Width: 40 Image Length: 20")) << info.out.toStdString();
    const QImage read(tiff);
    // Stops here if the TIFF did not load, as a null image has size 0 by 0 and no pixel to read at
    // the centre, (20, 10).
    ASSERT_EQ(read.size(), QSize(40, 20));
    EXPECT_EQ(read.pixelColor(20, 10), QColor(0, 0, 255));
}
