// folivo-shot's steps that read and move about the document view: zoom, pages, scrolling, the
// window's size, a page turned and the grid, and a page pictured alone.
//
// Steps: zoom=Z (a zoom factor), page=N (go to page N, 1-based), pageshot=N (page N scrolled
// into view and pictured alone, as the window shows it once nothing more arrives, into
// DIR/page-N.png, its rectangle in widget pixels and the zoom into DIR/page-N.json; the step
// fails when the page does not fit in the view), end (scroll to the end), home (scroll to the
// start), wheel=N (N notches of the mouse wheel over the view, down the document; negative up),
// pagedown, pageup, resize=WxH (the window's size), fit, rotate=N (turns page N, 1-based, a
// quarter clockwise, as an unsaved edit), grid (shows or hides the grid).
#include "FolivoShotContext.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>

namespace folivoshot {

namespace {
// One notch of the mouse wheel over the middle of the view, as the window system sends it:
// towards the user (down the document) or away.
void wheelNotch(JXFolivoDocDisplay &display, bool down)
{
    const QPointF at(display.width() / 2.0, display.height() / 2.0);
    const QPoint delta(0, down ? -120 : 120);
    QWheelEvent event(at, display.mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&display, &event);
    QCoreApplication::processEvents();
}

// The view's picture of page `pageNo` (1-based) as it shows it now, scrolled into view:
// DIR/page-N.png, the widget pixels the page's rectangle touches, and DIR/page-N.json, that
// rectangle in widget pixels and the zoom. False when the page does not fit in the view whole.
bool shootPage(JXFolivoDocDisplay &display, long pageNo)
{
    if (!display.document() || pageNo < 1 || pageNo > long(display.document()->pageCount()))
        return false;
    display.gotoPageNo(pageNo - 1);
    settle(50);
    const QRectF rect = display.widgetRectForPageNo(pageNo - 1);
    const QRect pixels = rect.toAlignedRect();
    if (!QRect(QPoint(0, 0), display.size()).contains(pixels)) {
        std::fprintf(stderr, "folivo-shot: page %ld does not fit in the view at this zoom\n", pageNo);
        return false;
    }
    // Cut from the screen, as the window shows it (the widget drawn again into a picture of its
    // own is another pass, which can differ from what was shown). A page is asked for when it is
    // painted, and what arrives asks for more (the page, then the appearances over it, each
    // shown by a later paint): passes paint and wait until two pictures in a row agree.
    const auto shown = [&display, &pixels]() -> QImage {
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        const double ratio = screen.devicePixelRatio();
        const QRect onScreen(display.mapToGlobal(pixels.topLeft()) * ratio, pixels.size() * ratio);
        return QRect(QPoint(0, 0), screen.size()).contains(onScreen) ? screen.copy(onScreen).toImage() : QImage();
    };
    // Until a zoom settles the view paints blank pages; only then is a page asked for.
    QElapsedTimer settling;
    settling.start();
    while (display.redrawPending() && settling.elapsed() < 10000)
        settle(20);
    QImage picture;
    for (int pass = 0; pass < 8; ++pass) {
        display.repaint();
        settle(50);
        waitForPages();
        display.repaint();
        QImage now = shown();
        const bool same = !now.isNull() && now == picture;
        picture = std::move(now);
        if (same)
            break;
    }
    const QDir out(shotOutDir);
    QDir().mkpath(shotOutDir);
    const QString name = QStringLiteral("page-%1").arg(pageNo);
    if (picture.isNull() || !picture.save(out.filePath(name + QStringLiteral(".png")), "PNG", kQuickPng))
        return false;
    QFile json(out.filePath(name + QStringLiteral(".json")));
    return json.open(QIODevice::WriteOnly)
           && json.write(QJsonDocument(QJsonObject{{"zoom", display.zoom()}, {"rect", rectJson(rect)}}).toJson()) > 0;
}
} // namespace

bool stepZoom(const ShotStep &step)
{
    bool ok = true;
    step.display().setZoom(step.value.toDouble(&ok));
    return ok;
}

bool stepPage(const ShotStep &step)
{
    bool ok = true;
    step.display().gotoPageNo(step.value.toLong(&ok) - 1);
    return ok;
}

bool stepPageShot(const ShotStep &step)
{
    bool ok = true;
    const long pageNo = step.value.toLong(&ok);
    return ok && shootPage(step.display(), pageNo);
}

bool stepEnd(const ShotStep &step)
{
    JXFolivoDocumentWindow &window = *step.document;
    window.scrollView()->verticalScrollBar()->setValue(window.scrollView()->verticalScrollBar()->maximum());
    return true;
}

bool stepHome(const ShotStep &step)
{
    step.document->scrollView()->verticalScrollBar()->setValue(0);
    return true;
}

bool stepWheel(const ShotStep &step)
{
    bool ok = true;
    const int notches = step.value.toInt(&ok);
    for (int i = 0; ok && i < std::abs(notches); ++i)
        wheelNotch(step.display(), notches > 0);
    return ok;
}

namespace {
// A command of the view that takes no value, given as its menu item or key gives it.
bool viewCommand(const ShotStep &step, void (JXFolivoDocDisplay::*command)())
{
    (step.display().*command)();
    return true;
}
} // namespace

bool stepPageDown(const ShotStep &step) { return viewCommand(step, &JXFolivoDocDisplay::pageDown); }

bool stepPageUp(const ShotStep &step) { return viewCommand(step, &JXFolivoDocDisplay::pageUp); }

bool stepFit(const ShotStep &step) { return viewCommand(step, &JXFolivoDocDisplay::zoomToFit); }

bool stepGrid(const ShotStep &step) { return viewCommand(step, &JXFolivoDocDisplay::toggleShowGrid); }

bool stepRotate(const ShotStep &step)
{
    bool ok = true;
    const long index = step.value.toLong(&ok) - 1;
    JXFolivoDocument *document = step.display().document();
    ok = ok && index >= 0 && size_t(index) < document->pageCount();
    if (ok) {
        JXFolivoPage &page = *document->pages()[size_t(index)];
        page.setRotation((page.rotation() + 90) % 360);
    }
    return ok;
}

bool stepResize(const ShotStep &step)
{
    bool ok = true;
    const int w = step.value.section(u'x', 0, 0).toInt(&ok);
    bool okH = false;
    const int h = step.value.section(u'x', 1).toInt(&okH);
    ok = ok && okH && w > 0 && h > 0;
    if (ok)
        step.window.resize(w, h);
    return ok;
}

} // namespace folivoshot
