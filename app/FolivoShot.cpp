// folivo-shot FILE [steps] -o DIR [--mode single|facing] [--continuous] [--dump-rects]
//
// Opens FILE in the program's window on an offscreen screen of 1400 x 1000 pixels, applies the
// mode and the steps in order, waits for the window to be painted, and writes DIR/window.png
// (the window's own grab()) and DIR/screen.png (the screen's grabWindow(0)). With --dump-rects
// it also writes DIR/rects.json: every page's rectangle in view points and in widget pixels,
// the zoom, the canvas, the scroll bars and what the placard shows.
//
// Steps: zoom=Z (a zoom factor), page=N (go to page N, 1-based), end (scroll to the end),
// home (scroll to the start), pagedown, pageup, resize=WxH (the window's size), fit,
// rotate=N (turns page N, 1-based, a quarter clockwise, as an unsaved edit), grid (shows or
// hides the grid), click=X,Y (a press and release at page point X,Y of the current page,
// y up) and drag=X,Y:X,Y (press at the first point, move to the second in steps, release),
// either one optionally with shift+ or ctrl+ before it (shift+click=X,Y) to hold that key.
// With --dump-rects rects.json also lists the selection (each selected imprint's index in its
// page's list and its bounds in page points) and "dirty", every rectangle (widget pixels) the
// view marked for repainting by a selection change during the steps.
// Settings are read from and written to a private folder, never the user's. A message box that
// would stop the program until answered (an unsupported security handler) is shot into
// DIR/alert.png and dismissed as Escape would, so a file the program refuses ends the run
// instead of hanging it.
#include "JXCenteringClipView.h"
#include "JXFolivoApplication.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXPagePlacard.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kScreenWidth = 1400;
constexpr int kScreenHeight = 1000;

int usage()
{
    std::fprintf(stderr, "usage: folivo-shot FILE [zoom=Z|page=N|end|home|pagedown|pageup|resize=WxH|fit|rotate=N|grid|[shift+|ctrl+]click=X,Y|[shift+|ctrl+]drag=X,Y:X,Y ...] -o DIR "
                         "[--mode single|facing] [--continuous] [--dump-rects]\n");
    return 2;
}

// Runs the event loop until `done` or the time is up; answers `done`.
bool waitFor(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QJsonArray rectJson(const QRectF &r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

QJsonArray selectionJson(const JXFolivoDocDisplay &display)
{
    QJsonArray selection;
    for (const auto &imprint : display.selection()) {
        long index = -1;
        if (JXFolivoPage *page = imprint->page()) {
            const JXImprintList &list = page->imprintsAsBuilt();
            index = long(std::find(list.begin(), list.end(), imprint) - list.begin());
        }
        selection.append(QJsonObject{{"index", int(index)}, {"bounds", rectJson(imprint->bounds())}});
    }
    return selection;
}

QJsonObject barJson(const QScrollBar *bar)
{
    return QJsonObject{{"visible", bar->isVisible()}, {"minimum", bar->minimum()}, {"maximum", bar->maximum()},
                       {"pageStep", bar->pageStep()}, {"value", bar->value()}};
}

QJsonObject dump(const JXFolivoDocDisplay &display, const QJsonArray &dirty)
{
    const JXFolivoDocScrollingView *scroll = display.scrollView();
    const JXPagePlacard *placard = display.pagePlacard();
    QJsonArray pages;
    for (long i = 0; i < long(display.document()->pageCount()); ++i)
        pages.append(QJsonObject{{"index", int(i)},
                                 {"view", rectJson(display.framing().viewRectForPageNo(i))},
                                 {"widget", rectJson(display.widgetRectForPageNo(i))}});
    const QSizeF canvas = display.framing().canvasSize();
    return QJsonObject{
        {"viewState", display.viewState()},
        {"continuous", display.continuousScrolling()},
        {"zoom", display.zoom()},
        {"startingPageInView", int(display.startingPageInView())},
        {"framing", rectJson(display.framing().computeFramingBoundsRect())},
        {"canvas", QJsonArray{canvas.width(), canvas.height()}},
        {"origin", QJsonArray{display.canvasOrigin().x(), display.canvasOrigin().y()}},
        {"viewport", QJsonArray{display.width(), display.height()}},
        // Where the view's top-left pixel lies in window.png.
        {"viewInWindow", QJsonArray{display.mapTo(display.window(), QPoint(0, 0)).x(),
                                    display.mapTo(display.window(), QPoint(0, 0)).y()}},
        {"horizontalBar", barJson(scroll->horizontalScrollBar())},
        {"verticalBar", barJson(scroll->verticalScrollBar())},
        {"placard", QJsonObject{{"page", placard->pageNumberField()->text()},
                                {"count", placard->numberOfPagesField()->text()},
                                {"zoom", placard->zoomTitle()}}},
        {"pages", pages},
        {"selection", selectionJson(display)},
        {"dirty", dirty}};
}

// Page point (current page, y up) to the view's widget pixels.
QPointF widgetPointForPagePoint(const JXFolivoDocDisplay &display, QPointF point)
{
    const QPointF view = point + display.framing().viewRectForPageNo(display.startingPageInView()).topLeft();
    return display.framing().viewToWidgetTransform(display.canvasOrigin()).map(view);
}

bool parsePoint(const QString &text, QPointF *point)
{
    bool okX = false, okY = false;
    const double x = text.section(u',', 0, 0).toDouble(&okX);
    const double y = text.section(u',', 1).toDouble(&okY);
    *point = QPointF(x, y);
    return okX && okY && !text.section(u',', 2).size();
}

void sendMouse(JXFolivoDocDisplay &display, QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers)
{
    const QPointF global = display.mapToGlobal(at);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, global, button, buttons, modifiers);
    QApplication::sendEvent(&display, &event);
}

bool runStep(const QString &step, JXFolivoDocumentWindow &window)
{
    JXFolivoDocDisplay &display = *window.scrollView()->docDisplay();
    QString name = step.section(u'=', 0, 0);
    const QString value = step.section(u'=', 1);
    Qt::KeyboardModifiers modifiers;
    if (name.startsWith(u"shift+")) {
        modifiers = Qt::ShiftModifier;
        name = name.mid(6);
    } else if (name.startsWith(u"ctrl+")) {
        modifiers = Qt::ControlModifier;
        name = name.mid(5);
    }
    bool ok = true;
    if (modifiers && name != u"click" && name != u"drag")
        ok = false;
    else if (name == u"click") {
        QPointF point;
        ok = parsePoint(value, &point);
        if (ok) {
            const QPointF at = widgetPointForPagePoint(display, point);
            sendMouse(display, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
            sendMouse(display, QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
        }
    } else if (name == u"drag") {
        QPointF from, to;
        ok = parsePoint(value.section(u':', 0, 0), &from) && parsePoint(value.section(u':', 1), &to);
        if (ok) {
            const QPointF start = widgetPointForPagePoint(display, from);
            const QPointF end = widgetPointForPagePoint(display, to);
            sendMouse(display, QEvent::MouseButtonPress, start, Qt::LeftButton, modifiers);
            constexpr int kSteps = 8;
            for (int i = 1; i <= kSteps; ++i)
                sendMouse(display, QEvent::MouseMove, start + (end - start) * (double(i) / kSteps), Qt::LeftButton,
                          modifiers);
            sendMouse(display, QEvent::MouseButtonRelease, end, Qt::NoButton, modifiers);
        }
    } else if (name == u"zoom")
        display.setZoom(value.toDouble(&ok));
    else if (name == u"page")
        display.gotoPageNo(value.toLong(&ok) - 1);
    else if (name == u"end")
        window.scrollView()->verticalScrollBar()->setValue(window.scrollView()->verticalScrollBar()->maximum());
    else if (name == u"home")
        window.scrollView()->verticalScrollBar()->setValue(0);
    else if (name == u"pagedown")
        display.pageDown();
    else if (name == u"pageup")
        display.pageUp();
    else if (name == u"fit")
        display.zoomToFit();
    else if (name == u"grid")
        display.toggleShowGrid();
    else if (name == u"rotate") {
        const long index = value.toLong(&ok) - 1;
        JXFolivoDocument *document = display.document();
        ok = ok && index >= 0 && size_t(index) < document->pageCount();
        if (ok) {
            JXFolivoPage &page = *document->pages()[size_t(index)];
            page.setRotation((page.rotation() + 90) % 360);
        }
    }
    else if (name == u"resize") {
        const int w = value.section(u'x', 0, 0).toInt(&ok);
        bool okH = false;
        const int h = value.section(u'x', 1).toInt(&okH);
        ok = ok && okH && w > 0 && h > 0;
        if (ok)
            window.resize(w, h);
    } else
        ok = false;
    if (!ok)
        std::fprintf(stderr, "folivo-shot: bad step %s\n", qPrintable(step));
    return ok;
}
} // namespace

int main(int argc, char **argv)
{
    QString file, outDir, mode;
    QStringList steps;
    bool continuous = false, dumpRects = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"-o" && i + 1 < argc)
            outDir = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--mode" && i + 1 < argc)
            mode = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--continuous")
            continuous = true;
        else if (arg == u"--dump-rects")
            dumpRects = true;
        else if (arg.startsWith(u"-"))
            return usage();
        else if (file.isEmpty())
            file = arg;
        else
            steps.append(arg);
    }
    if (file.isEmpty() || outDir.isEmpty() || (!mode.isEmpty() && mode != u"single" && mode != u"facing"))
        return usage();

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    QFile config(scratch.filePath(QStringLiteral("screen.json")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    const QJsonObject screen{{"name", "shot"},  {"x", 0},         {"y", 0},
                             {"width", kScreenWidth}, {"height", kScreenHeight}, {"logicalDpi", 96},
                             {"logicalBaseDpi", 96},  {"dpr", 1}};
    config.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson());
    config.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.fileName().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());

    QApplication application(argc, argv);
    jxFolivoStartApplication();
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&outDir] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QDir().mkpath(outDir);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(outDir).filePath(QStringLiteral("alert.png")));
        std::fprintf(stderr, "folivo-shot: dismissed \"%s\"\n", qPrintable(box->text()));
        box->reject();
    });
    watchdog.start(500);
    QString error;
    std::unique_ptr<JXFolivoDocumentWindow> window = jxFolivoOpenDocument(file, &error);
    if (!window) {
        std::fprintf(stderr, "folivo-shot: %s: %s\n", qPrintable(file), qPrintable(error));
        return 1;
    }
    JXFolivoDocDisplay &display = *window->scrollView()->docDisplay();
    int paints = 0;
    QObject::connect(&display, &JXFolivoDocDisplay::painted, [&paints] { ++paints; });
    window->resize(kScreenWidth, kScreenHeight);
    window->move(0, 0);
    window->show();
    if (!waitFor([&] { return paints >= 1; }, 10000)) {
        std::fprintf(stderr, "folivo-shot: the window was never painted\n");
        return 1;
    }
    if (mode == u"facing")
        display.setFacingPagesView();
    else if (mode == u"single")
        display.setPageView();
    if (continuous != display.continuousScrolling())
        display.continuousScrolling(nullptr);
    QJsonArray dirty;
    display.setDirtyRectRecorder(
        [&dirty](const QRect &rect) { dirty.append(QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()}); });
    for (const QString &step : steps) {
        if (!runStep(step, *window))
            return 2;
        settle(50);
    }
    // The resize's end and the zoom's full redraw come after a pause; then one more paint.
    settle(700);
    const int before = paints;
    display.update();
    if (!waitFor([&] { return paints > before && paints >= 2; }, 10000)) {
        std::fprintf(stderr, "folivo-shot: the window was not painted again\n");
        return 1;
    }

    QDir().mkpath(outDir);
    const QDir out(outDir);
    bool written = window->grab().save(out.filePath(QStringLiteral("window.png")));
    written = QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(QStringLiteral("screen.png"))) && written;
    if (dumpRects) {
        QFile rects(out.filePath(QStringLiteral("rects.json")));
        written = rects.open(QIODevice::WriteOnly) && rects.write(QJsonDocument(dump(display, dirty)).toJson()) > 0 && written;
    }
    if (!written) {
        std::fprintf(stderr, "folivo-shot: could not write into %s\n", qPrintable(outDir));
        return 1;
    }
    return 0;
}
