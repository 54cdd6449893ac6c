// A rectangle copied off a page poppler takes minutes over: the window keeps answering while
// the copy's picture is drawn, a progress with Cancel comes up only after a short delay, Cancel
// and the budget stop the drawing, and the copy still gives its PDF without the picture.
#include "JXDisplayTestSupport.h"
#include "JXFolivoCopyBuffer.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXForegroundDrawingProgress.h"
#include "JXPageBaseDrawing.h"
#include "KVPDFFilters.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
namespace types = JXFolivoPasteboardTypes;

namespace {

constexpr auto kBudget = 1500ms;

QByteArray pageWithContent(const QByteArray &content, bool packed)
{
    const QByteArray stream = packed ? KVPDFDeflate(content).data : content;
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 300 300] /Contents 12 0 R");
    builder.add(12, "<< " + QByteArray(packed ? "/Filter /FlateDecode " : "") + "/Length " + QByteArray::number(stream.size())
                        + " >>\nstream\n" + stream + "\nendstream");
    return builder.build();
}

// Filled 200000 times over: poppler takes minutes over it.
QByteArray endlessPage()
{
    QByteArray fills;
    for (int i = 0; i < 200000; ++i)
        fills += "0 0 1 rg 5 5 290 290 re f\n";
    return pageWithContent(fills, true);
}

class JXForegroundDrawingProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetViewDefaults();
        QGuiApplication::clipboard()->clear();
        JXFolivoCopyBuffer::shared().clear();
        JXPageBaseDrawing::Settings settings;
        settings.budget = kBudget;
        drawing = std::make_unique<JXPageBaseDrawing>(std::move(settings));
        // The view's own pages too: drawn at once, the endless page would hold the test.
        JXFolivoPage::setBackgroundDrawing(drawing.get());
        JXForegroundDrawing::setDrawing(drawing.get());
        progress = std::make_shared<JXForegroundDrawingProgress>(100ms);
        JXForegroundDrawing::setWaiter(progress);
    }
    void TearDown() override
    {
        JXForegroundDrawing::setWaiter(nullptr);
        JXForegroundDrawing::setDrawing(nullptr);
        JXFolivoPage::setBackgroundDrawing(nullptr);
        QGuiApplication::clipboard()->clear();
        JXFolivoCopyBuffer::shared().clear();
        drawing.reset();
        resetViewDefaults();
    }

    KVPDFServices::Installer services{imagerServices()};
    std::unique_ptr<JXPageBaseDrawing> drawing;
    std::shared_ptr<JXForegroundDrawingProgress> progress;
};

} // namespace

TEST_F(JXForegroundDrawingProgressTest, RectangleCopyWaitsWithAProgressThatCancels)
{
    struct Case {
        const char *name;
        QByteArray pdf;
        bool cancel;
        bool pictured; // the TIFF is on the clipboard
        bool showed;   // the progress came up
        std::chrono::milliseconds least, most;
    };
    const Case cases[] = {
        {"quick page", pageWithContent("1 0 0 rg 20 20 100 100 re f", false), false, true, false, 0ms, 2000ms},
        {"endless page, cancelled from the progress", endlessPage(), true, false, true, 100ms, kBudget - 200ms},
        {"endless page, past its budget", endlessPage(), false, false, true, kBudget, kBudget + 2000ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenedWindow opened = openWindow(c.pdf, QSize(500, 500));
        opened.view->activateWindow();
        JXFolivoDocDisplay &display = opened.display();
        ASSERT_TRUE(display.chooseTool(0, 4));
        display.setSelectionRect(QRectF(10, 10, 150, 150));

        int ticks = 0;
        bool showed = false;
        Qt::WindowModality modality = Qt::NonModal;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            ++ticks;
            QProgressDialog *dialog = progress->progressDialog();
            if (!dialog || !dialog->isVisible() || showed)
                return;
            showed = true;
            modality = dialog->windowModality();
            QPushButton *button = dialog->findChild<QPushButton *>();
            if (c.cancel && button)
                button->click();
        });
        watch.start();
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(display.copy(QStringLiteral("Copy")));
        const qint64 took = clock.elapsed();
        watch.stop();

        EXPECT_EQ(showed, c.showed);
        if (c.showed) {
            EXPECT_NE(modality, Qt::NonModal);
        }
        EXPECT_EQ(progress->progressDialog(), nullptr);
        EXPECT_GE(took, c.least.count());
        EXPECT_LE(took, c.most.count());
        // The window answered throughout: its timer kept its rate (half of it at least on a
        // shared machine).
        EXPECT_GE(ticks, int(took / 10 / 2));
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_FALSE(data->data(types::pdf()).isEmpty()) << "the PDF is copied whatever came of the picture";
        EXPECT_EQ(data->formats().contains(types::tiff()), c.pictured);
        EXPECT_EQ(!data->data(types::tiff()).isEmpty(), c.pictured);
    }
}
