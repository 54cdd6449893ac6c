// The helpers folivo-shot's families of steps share and the run's own machinery: sheets and
// controls set as a user sets them, waits that turn the event loop, what rects.json tells of the
// view, the watch on blocking boxes, the time limit, and the wait for pages before a picture.
#include "FolivoShotContext.h"

#include "APNSCursor.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXPageBaseDrawing.h"
#include "JXPageImageQueue.h"
#include "JXPagePlacard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace folivoshot {

QString plainTitle(QString title) { return title.remove(u'&'); }

QWidget *shownSheet()
{
    QWidget *shown = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->property("folivoSheet").toBool() && (!shown || widget->isActiveWindow()))
            shown = widget;
    return shown;
}

bool sheetShown() { return shownSheet() != nullptr; }

bool setNamedControl(QWidget *root, const QString &name, const QString &value)
{
    QWidget *control = root ? shownNamedChild<QWidget>(root, name) : nullptr;
    if (!control || !control->isVisible() || !control->isEnabled()) {
        std::fprintf(stderr, "folivo-shot: no usable control %s\n", qPrintable(name));
        return false;
    }
    return setControl(control, value);
}

// One character typed into `target`, one key; characters a key code cannot name come as
// Qt::Key_unknown with their text, as an input method's keys do.
void typeCharacter(QWidget *target, QChar ch)
{
    const bool named = ch.unicode() < 0x80 && ch.isLetterOrNumber();
    const Qt::Key key = named ? Qt::Key(ch.toUpper().unicode()) : (ch == u' ' ? Qt::Key_Space : Qt::Key_unknown);
    QTest::sendKeyEvent(QTest::Press, target, key, QString(ch), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, target, key, QString(ch), Qt::NoModifier);
    // Keys typed by hand arrive a turn of the event loop apart: what a key posts (a text
    // box's refit, a repaint) is done before the next key comes.
    QCoreApplication::processEvents();
}

// `control` set to `value` as a user sets it: a pop-up's item whose tag (else title) is `value`
// chosen, a slider moved there, a check box clicked when its state differs from `value` (1 or 0),
// a list's row named `value` ticked ("NAME" or "NAME,1") or unticked ("NAME,0"), made current
// and Space pressed unless it shows so already, a number field's text replaced by typing `value`
// and Return.
bool setControl(QWidget *control, const QString &value)
{
    if (auto *list = qobject_cast<QAbstractItemView *>(control)) {
        QAbstractItemModel *model = list->model();
        const QString row = value.section(u',', 0, 0);
        const QString state = value.section(u',', 1);
        const QModelIndexList rows = model ? model->match(model->index(0, 0), Qt::DisplayRole, row, 1, Qt::MatchExactly)
                                           : QModelIndexList();
        if (rows.isEmpty() || (!state.isEmpty() && state != u"1" && state != u"0"))
            return false;
        const int wanted = state == u"0" ? Qt::Unchecked : Qt::Checked;
        if (rows.front().data(Qt::CheckStateRole).toInt() != wanted) {
            list->setFocus(Qt::MouseFocusReason);
            list->setCurrentIndex(rows.front());
            QTest::keyClick(list, Qt::Key_Space);
        }
        return rows.front().data(Qt::CheckStateRole).toInt() == wanted;
    }
    if (auto *check = qobject_cast<QCheckBox *>(control)) {
        if (value != u"1" && value != u"0")
            return false;
        if (check->isChecked() != (value == u"1"))
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
        return check->isChecked() == (value == u"1");
    }
    if (auto *box = qobject_cast<QComboBox *>(control)) {
        bool isTag = false;
        const int tag = value.toInt(&isTag);
        const int index = isTag ? box->findData(tag) : box->findText(value);
        if (index < 0)
            return false;
        box->setCurrentIndex(index);
        emit box->activated(index);
        return true;
    }
    if (auto *slider = qobject_cast<QSlider *>(control)) {
        bool isNumber = false;
        const int to = value.toInt(&isNumber);
        if (!isNumber || to < slider->minimum() || to > slider->maximum())
            return false;
        slider->setSliderDown(true);
        slider->setSliderPosition(to);
        slider->setSliderDown(false);
        return true;
    }
    auto *spin = qobject_cast<QAbstractSpinBox *>(control);
    auto *line = qobject_cast<QLineEdit *>(control);
    if (!spin && !line)
        return false;
    control->setFocus(Qt::MouseFocusReason);
    if (spin)
        spin->selectAll();
    else
        line->selectAll();
    for (const QChar ch : value)
        typeCharacter(control, ch);
    QTest::keyClick(control, Qt::Key_Return);
    return true;
}

// Runs the event loop until `done` or the time is up; answers `done`.
// One turn of the event loop: what is pending, else the first thing to arrive within 5 ms.
// processEvents with a time limit returns at once when nothing is pending, and the waits below,
// turning it in a loop, kept the processor busy for as long as they waited.
void turnEventLoop()
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(5);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool waitFor(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        turnEventLoop();
    return done();
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        turnEventLoop();
}

QJsonArray rectJson(const QRectF &r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

namespace {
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

// The view's cursor rectangles for the active tool: widget pixels and the cursor's kind
// (APNSCursor::Kind) with its picture's name when it is one of ours.
QJsonArray cursorsJson(JXFolivoDocDisplay &display)
{
    QJsonArray cursors;
    for (const JXFolivoDocDisplay::CursorRect &c : display.cursorRects())
        cursors.append(QJsonObject{{"rect", rectJson(c.rect)},
                                   {"kind", int(c.cursor)},
                                   {"picture", APNSCursor::imageName(c.cursor)},
                                   {"handle", c.handle}});
    return cursors;
}
} // namespace

QJsonObject dump(JXFolivoDocDisplay &display, const QJsonArray &dirty)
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
        // The window's title as the window manager shows it, "[*]" filled in.
        {"title", QString(display.window()->windowTitle()).replace(QLatin1String("[*]"),
                                                                   display.window()->isWindowModified() ? QStringLiteral("*") : QString())},
        {"modified", display.window()->isWindowModified()},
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
        {"tool", QJsonArray{display.toolState(), display.toolItemTag()}},
        {"toolLocked", display.toolStrip().isLocked()},
        {"cursors", cursorsJson(display)},
        {"dirty", dirty}};
}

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

bool parseNumberPair(const QString &text, int *first, int *second)
{
    const QStringList parts = text.split(u',');
    bool okFirst = false, okSecond = false;
    *first = parts.value(0).toInt(&okFirst);
    *second = parts.value(1).toInt(&okSecond);
    return okFirst && okSecond && parts.size() == 2;
}

namespace {
// Answers a blocking box: with the button named by answer=, else as Escape would. The box is
// shot first into DIR/alert.png.
void answerBox(QMessageBox *box)
{
    // What the box says beyond its title (why a save did not happen), on a line of its own.
    if (QString detail = box->informativeText(); !detail.isEmpty())
        std::fprintf(stderr, "folivo-shot: the box says: %s\n", qPrintable(detail.replace(u'\n', u' ').simplified()));
    if (!nextAnswer.isEmpty()) {
        for (QAbstractButton *button : box->buttons()) {
            if (plainTitle(button->text()) == nextAnswer) {
                std::fprintf(stderr, "folivo-shot: answered \"%s\" with %s\n", qPrintable(box->text()), qPrintable(nextAnswer));
                nextAnswer.clear();
                button->click();
                return;
            }
        }
        std::fprintf(stderr, "folivo-shot: no button %s in \"%s\"\n", qPrintable(nextAnswer), qPrintable(box->text()));
        nextAnswer.clear();
    }
    std::fprintf(stderr, "folivo-shot: dismissed \"%s\"\n", qPrintable(box->text()));
    box->reject();
}
} // namespace

// A message box that would stop the program until answered is shot into DIR/alert.png and
// answered (or dismissed) every half second; another dialog (a password request) is dismissed.
void watchForBlockingBoxes(QTimer &watchdog, const QString &outDir)
{
    QObject::connect(&watchdog, &QTimer::timeout, [outDir] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // A sheet that leaves the program running stays up: sheet= answers it.
        // A progress dialog waits for nobody: it goes when its work ends.
        if (!dialog || !dialog->isVisible() || dialog->property("folivoSheet").toBool()
            || qobject_cast<QProgressDialog *>(dialog))
            return;
        QDir().mkpath(outDir);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(outDir).filePath(QStringLiteral("alert.png")), "PNG", kQuickPng);
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            answerBox(box);
        } else {
            std::fprintf(stderr, "folivo-shot: dismissed \"%s\"\n", qPrintable(dialog->windowTitle()));
            dialog->reject();
        }
    });
    watchdog.start(500);
}

// Ends the process with status 3 once `seconds` have passed, whatever the main thread is doing
// (a drawing that never returns included).
// The time limit runs from startTimeLimit() or the last restartTimeLimit(): with --files each
// file gets the whole limit, as a run of its own would.
namespace {
int timeLimitSeconds = 0;
std::atomic<std::chrono::steady_clock::rep> timeLimitEnd{0};
} // namespace

void restartTimeLimit()
{
    timeLimitEnd = (std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds)).time_since_epoch().count();
}

void startTimeLimit(int seconds)
{
    timeLimitSeconds = seconds;
    restartTimeLimit();
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (std::chrono::steady_clock::now().time_since_epoch().count() < timeLimitEnd)
                continue;
            std::fprintf(stderr, "folivo-shot: the run passed its time limit of %d s\n", timeLimitSeconds);
            std::fflush(stderr);
            std::_Exit(3);
        }
    }).detach();
}

// Pages are drawn in the background as in the program; a picture waits for the pages in view
// (a page past its budget shows that it could not be drawn), then for the small images the
// thumbnails asked for, so that a thumbnail made again after an edit shows in it. Both waits are
// bounded: a page or small image that never ends is told a grace past its budget.
void waitForPages()
{
    using namespace std::chrono;
    JXPageBaseDrawing &pages = JXPageBaseDrawing::shared();
    pages.waitUntilDrawn(JXPageBaseDrawing::kDefaultBudget + seconds(5));
    const steady_clock::time_point end = steady_clock::now() + pages.budget() + seconds(5);
    const auto settled = [&pages] { return !JXPageImageQueue::sharedBusy() && pages.outstanding() == 0; };
    // An image that arrives repaints the thumbnails, which may ask for more: one made without a
    // stamp whose raster was still being drawn is asked for again once the raster comes.
    while (steady_clock::now() < end) {
        turnEventLoop();
        QCoreApplication::sendPostedEvents();
        if (settled()) {
            QCoreApplication::processEvents();
            if (settled())
                return;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
}

void shootStep(const QString &outDir, int stepNo)
{
    waitForPages();
    QDir().mkpath(outDir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(outDir).filePath(QStringLiteral("step-%1.png").arg(stepNo)), "PNG", kQuickPng);
}

QJsonArray cutLabels(QWidget &root)
{
    QJsonArray cut;
    for (QAbstractButton *button : root.findChildren<QAbstractButton *>())
        if (button->isVisible() && !button->text().isEmpty() && button->width() < button->sizeHint().width())
            cut.append(QString(button->text()).remove(u'&'));
    for (QLabel *label : root.findChildren<QLabel *>())
        if (label->isVisible() && !label->wordWrap() && !label->text().isEmpty() && !Qt::mightBeRichText(label->text())
            && label->contentsRect().width() < label->fontMetrics().horizontalAdvance(label->text()))
            cut.append(label->text());
    for (QTabBar *tabs : root.findChildren<QTabBar *>()) {
        if (!tabs->isVisible())
            continue;
        const int padding = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabRect(i).width() < tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) + padding / 2)
                cut.append(tabs->tabText(i));
    }
    return cut;
}

} // namespace folivoshot
