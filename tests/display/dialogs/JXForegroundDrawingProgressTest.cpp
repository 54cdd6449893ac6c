// A rectangle copied off a page poppler takes minutes over: the window keeps answering while
// the copy's picture is drawn, a progress with Cancel comes up only after a short delay, Cancel
// and the budget stop the drawing, and the copy still gives its PDF without the picture.
#include "JXDisplayTestSupport.h"
#include "JXFolivoCopyBuffer.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXForegroundDrawingProgress.h"
#include "JXPageBaseDrawing.h"
#include "KVImageRep.h"
#include "KVPDFFilters.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
namespace types = JXFolivoPasteboardTypes;

namespace {

constexpr auto kBudget = 5000ms;
// A budget no run reaches, for the copies only a cancel may end: one that did not land leaves
// the page to poppler's minutes, past the suite's time limit, or to a picture on the clipboard.
constexpr std::chrono::milliseconds kNoBudget = 1h;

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
    // The copy's drawings go through a drawing of `budget` until the answer goes; the view's
    // pages keep the fixture's.
    std::shared_ptr<JXPageBaseDrawing> foregroundWithBudget(std::chrono::milliseconds budget)
    {
        JXPageBaseDrawing::Settings settings;
        settings.budget = budget;
        auto *own = new JXPageBaseDrawing(std::move(settings));
        JXForegroundDrawing::setDrawing(own);
        JXPageBaseDrawing *kept = drawing.get();
        return std::shared_ptr<JXPageBaseDrawing>(own, [kept](JXPageBaseDrawing *done) {
            JXForegroundDrawing::setDrawing(kept);
            delete done;
        });
    }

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
        std::chrono::milliseconds showAfter, least;
    };
    // A quick page is given a long delay: a loaded machine may take a while even over it. An
    // endless page the budget or the cancel failed to stop would take minutes, past the suite's
    // time limit, and then come with its picture.
    const Case cases[] = {
        {"quick page", pageWithContent("1 0 0 rg 20 20 100 100 re f", false), false, true, false, 30000ms, 0ms},
        {"endless page, cancelled from the progress", endlessPage(), true, false, true, 100ms, 100ms},
        {"endless page, past its budget", endlessPage(), false, false, true, 100ms, kBudget},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto foreground = foregroundWithBudget(c.cancel ? kNoBudget : kBudget);
        progress = std::make_shared<JXForegroundDrawingProgress>(c.showAfter);
        JXForegroundDrawing::setWaiter(progress);
        OpenedWindow opened = openWindow(c.pdf, QSize(500, 500));
        opened.view->activateWindow();
        JXFolivoDocDisplay &display = opened.display();
        ASSERT_TRUE(display.chooseTool(0, 4));
        display.setSelectionRect(QRectF(10, 10, 150, 150));

        // The longest stretch the window's thread went without a tick of its 10 ms timer.
        QElapsedTimer sinceTick;
        qint64 longestSilence = 0;
        bool showed = false;
        Qt::WindowModality modality = Qt::NonModal;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            longestSilence = std::max(longestSilence, sinceTick.restart());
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
        sinceTick.start();
        EXPECT_TRUE(display.copy(QStringLiteral("Copy")));
        const qint64 took = clock.elapsed();
        longestSilence = std::max(longestSilence, sinceTick.elapsed());
        watch.stop();

        EXPECT_EQ(showed, c.showed);
        if (c.showed) {
            EXPECT_EQ(modality, Qt::ApplicationModal) << "no other window takes input meanwhile";
        }
        EXPECT_EQ(progress->progressDialog(), nullptr);
        EXPECT_GE(took, c.least.count());
        // The window answered while it waited: the progress was seen and pressed from the
        // window's own timer. A window that waits without answering is silent for the whole
        // drawing; a bound on the longest silence below that was at the mercy of a loaded machine
        // (965 ms of 1,096 seen with forty jobs on eight cores).
        if (c.showed)
            EXPECT_LT(longestSilence, took) << "silent for the whole " << took << " ms";
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_FALSE(data->data(types::pdf()).isEmpty()) << "the PDF is copied whatever came of the picture";
        EXPECT_EQ(data->formats().contains(types::tiff()), c.pictured);
        EXPECT_EQ(!data->data(types::tiff()).isEmpty(), c.pictured);
    }
}

// A placed picture whose bitmap the user cancelled, or that ran past its budget, is copied
// without a TIFF: not drawn a second way, which would make the user wait or cancel again.
TEST_F(JXForegroundDrawingProgressTest, APlacedPictureStoppedOnceIsNotDrawnAgain)
{
    // One image over 200000 fills: its bitmap is drawn from the whole page, which never ends.
    QByteArray content = "q 0 100 -100 0 100 0 cm /Im1 Do Q\n";
    for (int i = 0; i < 200000; ++i)
        content += "0 0 1 rg 5 5 90 90 re f\n";
    const QByteArray packed = KVPDFDeflate(content).data;
    PdfBuilder picture =
        PdfBuilder::withPages(1, "/MediaBox [0 0 100 100] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    picture.add(
        10,
        "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray /Length 16 >>\nstream\n"
            + QByteArray(16, char(0x60)) + "\nendstream");
    picture.add(12, "<< /Filter /FlateDecode /Length " + QByteArray::number(packed.size()) + " >>\nstream\n" + packed
                        + "\nendstream");
    const QByteArray pictureData = picture.build();

    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled from the progress" : "past its budget");
        const auto foreground = foregroundWithBudget(cancel ? kNoBudget : kBudget);
        progress = std::make_shared<JXForegroundDrawingProgress>(100ms);
        JXForegroundDrawing::setWaiter(progress);
        OpenedWindow opened = openWindow(pageWithContent("1 0 0 rg 20 20 100 100 re f", false), QSize(500, 500));
        opened.view->activateWindow();
        JXFolivoPage &page = *opened.document->pages()[0];
        auto placed = JXFolivoImprint::imprintWithImageRep(KVImageRep(KVImageRep::Kind::PDF, pictureData), &page);
        ASSERT_TRUE(placed);
        page.insertImprint(placed, page.imprints().size());
        JXFolivoDocDisplay &display = opened.display();
        display.select(JXFolivoDocDisplay::Imprints{placed});

        std::vector<QPointer<QProgressDialog>> shown;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QProgressDialog *dialog = progress->progressDialog();
            if (!dialog || !dialog->isVisible() || std::find(shown.begin(), shown.end(), dialog) != shown.end())
                return;
            shown.emplace_back(dialog);
            if (QPushButton *button = dialog->findChild<QPushButton *>(); cancel && button)
                button->click();
        });
        watch.start();
        EXPECT_TRUE(display.copy(QStringLiteral("Copy")));
        watch.stop();

        // A second way of drawing the picture through the foreground drawing waits with a
        // progress of its own; one past it, on the window's thread, never ends.
        EXPECT_EQ(shown.size(), 1u) << "one wait for the picture, not a second for another way of drawing it";
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_FALSE(data->data(types::pdf()).isEmpty());
    }
}

// The wait itself, with a stand-in drawing that ends when the test says: it shows its progress
// only past the delay, Cancel reaches the drawing once and the wait still lasts until the drawing
// ended (the dialog gone meanwhile), and a window that goes during the wait takes its dialog along
// without the wait freeing it again, and stops the drawing as Cancel does.
TEST_F(JXForegroundDrawingProgressTest, TheWaitOutlastsCancelAndItsWindow)
{
    struct Case {
        const char *name;
        bool cancel;
        bool closeWindow;
    };
    const Case cases[] = {
        {"cancelled", true, false},
        {"its window goes", false, true},
        {"its window goes after Cancel", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *window = new QWidget;
        window->resize(200, 200);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);

        QElapsedTimer clock;
        clock.start();
        qint64 endsAt = -1; // when the stand-in drawing ends, once cancelled or its window went
        int cancels = 0;
        bool visibleAfterCancel = false;
        QPointer<QProgressDialog> seen;
        const auto finished = [&] { return endsAt >= 0 && clock.elapsed() >= endsAt; };
        const auto cancel = [&] { ++cancels; };
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QProgressDialog *dialog = progress->progressDialog();
            if (cancels > 0 && dialog && dialog->isVisible())
                visibleAfterCancel = true;
            if (!dialog || !dialog->isVisible() || seen)
                return;
            seen = dialog;
            EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
            if (c.cancel) {
                if (QPushButton *button = dialog->findChild<QPushButton *>()) {
                    button->click();
                    button->click();
                }
            }
            if (c.closeWindow)
                delete window;
            endsAt = clock.elapsed() + 300;
        });
        watch.start();
        progress->wait(QStringLiteral("Drawing"), finished, cancel);
        watch.stop();

        EXPECT_TRUE(finished()) << "the wait ends with the drawing, not before";
        EXPECT_TRUE(seen.isNull() || !seen->isVisible());
        EXPECT_TRUE(seen.isNull()) << "the dialog is freed once the wait ends";
        EXPECT_EQ(cancels, c.cancel || c.closeWindow ? 1 : 0) << "a wait whose window went stops its drawing, once";
        EXPECT_FALSE(visibleAfterCancel);
        EXPECT_EQ(progress->progressDialog(), nullptr);
        if (!c.closeWindow)
            delete window;
    }
}

namespace {

// Waits as a window does, and lets something happen first, as an event handled during the
// wait would: once, at the first wait.
struct MeddlingWaiter : JXForegroundDrawing::Waiter {
    std::function<void()> meanwhile;
    int waits = 0;
    void wait(const QString &, const std::function<bool()> &finished, const std::function<void()> &) override
    {
        ++waits;
        if (std::function<void()> event = std::exchange(meanwhile, {}))
            event();
        while (!finished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

// A gray image placed turned a quarter on a page of 300 x 300 (its bitmap is drawn, not read),
// and placed again, small, in a corner.
QByteArray turnedImagePage()
{
    QByteArray samples;
    for (int i = 0; i < 60 * 60; ++i)
        samples += char(i % 251);
    PdfBuilder builder =
        PdfBuilder::withPages(1, "/MediaBox [0 0 300 300] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    builder.add(10, "<< /Type /XObject /Subtype /Image /Width 60 /Height 60 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                    "/Length "
                        + QByteArray::number(samples.size()) + " >>\nstream\n" + samples + "\nendstream");
    const QByteArray content = "q 0 100 -100 0 200 100 cm /Im1 Do Q q 30 0 0 30 10 10 cm /Im1 Do Q";
    builder.add(12, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    return builder.build();
}

} // namespace

// While an action waits for its drawing, events are handled: what they change is seen after the
// wait, and the action gives way. A copy made meanwhile (in this program or anywhere) is the
// newer one, a cut whose selection changed deletes nothing it never copied, a window that went
// is not touched, and text correction leaves an image that left its page alone.
TEST_F(JXForegroundDrawingProgressTest, WhatHappensDuringTheWaitIsSeenAfterIt)
{
    enum Action { CopyImage, CutImage, CopyRectangle, CorrectImage };
    enum Meanwhile { Nothing, CopyInTheProgram, TextCopiedElsewhere, SelectionChanged, ImageRemoved, WindowGone, SecondCopy };
    struct Case {
        const char *name;
        Action action;
        Meanwhile meanwhile;
        bool done;      // copy: answered true; cut: the image left the page; correction: an image to correct
        bool clipboard; // the clipboard holds this action's copy (or the second copy's)
        size_t left;    // objects left on the page
    };
    const Case cases[] = {
        {"copy", CopyImage, Nothing, true, true, 2},
        {"copy, a copy in the program meanwhile", CopyImage, CopyInTheProgram, false, false, 2},
        {"copy, text copied elsewhere meanwhile", CopyImage, TextCopiedElsewhere, false, false, 2},
        {"copy, the window goes meanwhile", CopyImage, WindowGone, false, false, 2},
        {"copy, a second Copy meanwhile", CopyImage, SecondCopy, false, true, 2},
        {"cut", CutImage, Nothing, true, true, 1},
        {"cut, the selection changes meanwhile", CutImage, SelectionChanged, false, true, 2},
        {"cut, text copied elsewhere meanwhile", CutImage, TextCopiedElsewhere, false, false, 2},
        {"cut, the window goes meanwhile", CutImage, WindowGone, false, false, 2},
        {"rectangle copy", CopyRectangle, Nothing, true, true, 2},
        {"rectangle copy, a copy in the program meanwhile", CopyRectangle, CopyInTheProgram, false, false, 2},
        {"rectangle copy, text copied elsewhere meanwhile", CopyRectangle, TextCopiedElsewhere, false, false, 2},
        {"rectangle copy, the window goes meanwhile", CopyRectangle, WindowGone, false, false, 2},
        {"text correction", CorrectImage, Nothing, true, false, 2},
        {"text correction, the image removed meanwhile", CorrectImage, ImageRemoved, false, false, 1},
    };
    auto waiter = std::make_shared<MeddlingWaiter>();
    JXForegroundDrawing::setWaiter(waiter);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->clear();
        JXFolivoCopyBuffer::shared().clear();
        OpenedWindow opened = openWindow(turnedImagePage(), QSize(500, 500));
        JXFolivoDocDisplay *display = &opened.display();
        JXFolivoPage &page = *opened.document->pages()[0];
        ASSERT_EQ(page.imprints().size(), 2u);
        const std::shared_ptr<JXFolivoImprint> image = page.imprints().front();
        const std::shared_ptr<JXFolivoImprint> other = page.imprints().back();

        waiter->waits = 0;
        waiter->meanwhile = [&] {
            switch (c.meanwhile) {
            case Nothing: break;
            case CopyInTheProgram: JXFolivoCopyBuffer::shared().clear(); break;
            case TextCopiedElsewhere: QGuiApplication::clipboard()->setText(QStringLiteral("elsewhere")); break;
            case SelectionChanged: display->select({other}); break;
            case ImageRemoved: page.removeImprint(image); break;
            case WindowGone: opened.view.reset(); break;
            case SecondCopy: EXPECT_TRUE(display->copy(QStringLiteral("Copy"))); break;
            }
        };
        bool done = false;
        switch (c.action) {
        case CopyImage:
            display->select({image});
            done = display->copy(QStringLiteral("Copy"));
            break;
        case CutImage:
            display->select({image});
            display->cut(QStringLiteral("Cut"));
            done = std::find(page.imprints().begin(), page.imprints().end(), image) == page.imprints().end();
            break;
        case CopyRectangle:
            ASSERT_TRUE(display->chooseTool(0, 4));
            display->setSelectionRect(QRectF(50, 50, 200, 200));
            done = display->copy(QStringLiteral("Copy"));
            break;
        case CorrectImage: {
            QString error;
            done = display->replaceImageProxyWithCorrectableImageImprint(image, &error) != nullptr;
            EXPECT_TRUE(done || error.isEmpty()) << "an image that went meanwhile is no failure: " << error.toStdString();
            break;
        }
        }
        EXPECT_GE(waiter->waits, 1) << "the action waited for a drawing";
        EXPECT_EQ(done, c.done);
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        EXPECT_EQ(data && data->hasFormat(types::pdf()), c.clipboard);
        EXPECT_EQ(page.imprints().size(), c.left);
        if (c.meanwhile == TextCopiedElsewhere) {
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("elsewhere"));
        }
        waiter->meanwhile = {};
    }
}
