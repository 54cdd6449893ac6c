// folivo-shot's steps that bring outside content into the program: a web page imported, a page
// scanned, files dragged onto the view, and the text recognition run over scanned pages. The web
// import and the scan steps run in any window, a start-up run's welcome window too.
//
// Web import step: webimport=URL[,LEVELS[,FOLLOW[,BUDGET]]] (File > New from Web Page…, the
// fields typed, Create; DIR/webimport-dialog.png and webimport-running.png mid-run; waits for
// the new window or the error).
// Scanner steps: scan=DEVICE[,MODE[,DPI]] (File > Import from Scanner… picked, the device of that
// name chosen in the scan window, the mode and resolution set, Scan pressed; the step waits for
// the page or the error, told on standard error, and DIR/scans.json lists each scan with every
// document's pages and recognition marks; the scan window is pictured into DIR/scan-window.png
// when the scan ends, or when it lists no such device) and scanoption=NAME=VALUE (a device option
// the later scans set after the mode and resolution, such as test-picture=Color pattern).
// Drop steps send the drag events the window system sends (an offscreen QDrag returns at once):
// drop=FILE[;FILE...]@X,Y (the files dragged in, moved to and dropped at the widget point X,Y
// of the view, pixels from its top left) and dragover=FILE[;FILE...]@X,Y (the same drag entered
// and moved there and held: no drop; the view turns to the page under the pointer).
// Text recognition steps: ocrhelper=PATH (the helper program later runs start instead of the
// program's own) and ocrwait[=SECONDS] (waits, a minute or SECONDS at most, until the view's run
// has ended; a bad step when it has not). A run's progress sheet shows in the pictures of the
// steps taken meanwhile.
#include "FolivoShotContext.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"
#include "JXImportFromHTMLDialog.h"
#include "KVAppDelegate.h"
#include "KVScanController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <optional>

#include <dlfcn.h>

namespace folivoshot {

namespace {
// webimport=URL[,LEVELS[,FOLLOW[,BUDGET]]]: File > New from Web Page… picked, the fields typed
// (the follow mode by its tag), Create pressed; DIR/webimport-dialog.png shows the dialog and
// DIR/webimport-running.png the screen once the dialog names a page it loads. Waits (ten minutes at most) until the dialog has gone and a
// new window or the failure box shows; tells which on standard error.
bool runWebImport(const QString &value, QMainWindow &window)
{
    const QStringList parts = value.split(u',');
    if (parts.value(0).isEmpty())
        return false;
    const qsizetype windowsBefore = shotDelegate ? shotDelegate->documentWindows().size() : 0;
    QAction *item = menuItem(window, QStringLiteral("File/New from Web Page…"));
    if (!item || !item->isEnabled()) {
        std::fprintf(stderr, "folivo-shot: no enabled menu item File/New from Web Page…\n");
        return false;
    }
    item->trigger();
    closeMenus(item);
    QPointer<JXImportFromHTMLDialog> dialog;
    (void)QTest::qWaitFor([&dialog] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<JXImportFromHTMLDialog *>(widget); shown && shown->isVisible())
                dialog = shown;
        return dialog != nullptr;
    }, 5000);
    if (!dialog)
        return false;
    const auto typeInto = [](QWidget *field, const QString &text) {
        if (auto *line = qobject_cast<QLineEdit *>(field))
            line->selectAll();
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(field))
            spin->selectAll();
        QTest::keyClicks(field, text);
    };
    typeInto(dialog->findChild<QLineEdit *>(QStringLiteral("urlTextField")), parts[0]);
    if (parts.size() > 1)
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("levelsTextField")), parts[1]);
    if (parts.size() > 2) {
        auto *follow = dialog->findChild<QComboBox *>(QStringLiteral("followChoice"));
        follow->setCurrentIndex(std::max(0, follow->findData(parts[2].toInt())));
    }
    if (parts.size() > 3)
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("maxPagesTextField")), parts[3]);
    QLabel *loading = dialog->findChild<QLabel *>(QStringLiteral("progressTextField"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("createButton")), Qt::LeftButton);
    if (QTest::qWaitFor([&] { return !dialog || !loading->text().isEmpty(); }, 60000) && dialog) {
        QDir().mkpath(shotOutDir);
        dialog->repaint();
        dialog->grab().save(QDir(shotOutDir).filePath(QStringLiteral("webimport-dialog.png")), "PNG", kQuickPng);
        // The screen shows the dialog once its window has been exposed and flushed.
        (void)QTest::qWaitForWindowExposed(dialog, 2000);
        QTest::qWait(100);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(shotOutDir).filePath(QStringLiteral("webimport-running.png")), "PNG",
                                                           kQuickPng);
    }
    if (!QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 600000)) {
        std::fprintf(stderr, "folivo-shot: the web import did not end\n");
        return false;
    }
    QString failure;
    const bool opened = QTest::qWaitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()
                                                                  && box->objectName() == QLatin1String("importFromHTMLFailure"))
                failure = box->informativeText();
        return !failure.isEmpty() || (shotDelegate && shotDelegate->documentWindows().size() > windowsBefore);
    }, 10000) && failure.isEmpty();
    if (opened)
        std::fprintf(stderr, "folivo-shot: the web import opened a new window\n");
    else
        std::fprintf(stderr, "folivo-shot: the web import failed: %s\n", qPrintable(failure));
    return true;
}

// Options scanoption= gathered for the scans after it, and what each scan step found.
QList<KVScanSession::Option> shotScanOptions;
QJsonArray shotScans;

// scan=DEVICE[,MODE[,DPI]]: File > Import from Scanner… picked in `window`, the device chosen,
// the mode and resolution set, Scan pressed; waits for the page or the error and records both,
// with every document window's pages and their recognition marks, in DIR/scans.json.
bool scanStep(const QString &value, QMainWindow &window)
{
    // The scanner library closes its device libraries at each session's end; the test device's,
    // kept loaded, keeps its frames named for the sanitizer's leak check (tests/lsan.supp).
    static void *const testBackend = dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    (void)testBackend;
    const QStringList parts = value.split(u',');
    const QString device = parts.value(0);
    QAction *command = menuItem(window, QStringLiteral("File/Import from Scanner…"));
    if (device.isEmpty() || !shotDelegate || !command || !command->isEnabled())
        return false;
    command->trigger();
    closeMenus(command);
    KVScanController *controller = shotDelegate->scanController();
    if (!controller || !QTest::qWaitFor([controller] { return controller->devicesListed(); }, 30000))
        return false;
    // The scan window as it stands, into DIR/scan-window.png.
    const auto shootScanWindow = [controller] {
        QDir().mkpath(shotOutDir);
        if (QDialog *scanWindow = controller->scanWindow())
            scanWindow->grab().save(QDir(shotOutDir).filePath(QStringLiteral("scan-window.png")), "PNG");
    };
    const QList<QListWidgetItem *> found = controller->deviceView()->findItems(device, Qt::MatchExactly);
    if (found.isEmpty()) {
        shootScanWindow();
        std::fprintf(stderr, "folivo-shot: the scan window lists no device %s\n", qPrintable(device));
        return false;
    }
    controller->deviceView()->setCurrentItem(found.first());
    if (!QTest::qWaitFor([controller] { return controller->deviceDescribed(); }, 30000))
        return false;
    if (parts.size() > 1) {
        const int mode = controller->modeBox()->findText(parts[1]);
        if (mode < 0) {
            std::fprintf(stderr, "folivo-shot: the device offers no mode %s\n", qPrintable(parts[1]));
            return false;
        }
        controller->modeBox()->setCurrentIndex(mode);
    }
    if (parts.size() > 2) {
        const int dpi = controller->resolutionBox()->findData(parts[2].toDouble());
        if (dpi < 0) {
            std::fprintf(stderr, "folivo-shot: the device offers no resolution %s\n", qPrintable(parts[2]));
            return false;
        }
        controller->resolutionBox()->setCurrentIndex(dpi);
    }
    controller->setExtraOptions(shotScanOptions);
    std::optional<QString> ended;
    long pageIndex = -1;
    const auto connection = QObject::connect(controller, &KVScanController::scanEnded, [&](JXFolivoPage *page, const QString &error) {
        ended = error;
        if (page && page->document())
            pageIndex = page->document()->indexOfPage(page);
    });
    QTest::mouseClick(controller->scanButton(), Qt::LeftButton);
    const bool done = QTest::qWaitFor([&ended] { return ended.has_value(); }, 120000);
    QObject::disconnect(connection);
    if (!done) {
        std::fprintf(stderr, "folivo-shot: the scan did not end\n");
        return false;
    }
    if (!ended->isEmpty())
        std::fprintf(stderr, "folivo-shot: scan error: %s\n", qPrintable(*ended));
    shootScanWindow();
    QJsonArray documents;
    for (JXFolivoDocumentWindow *documentWindow : shotDelegate->documentWindows()) {
        JXFolivoDocument *document = documentWindow->document();
        QJsonArray marks;
        for (const auto &page : document->pages())
            marks.append(page->isOCRCandidate());
        documents.append(QJsonObject{{"title", document->displayName()},
                                     {"pages", int(document->pageCount())},
                                     {"candidates", marks},
                                     {"edited", document->isDocumentEdited()},
                                     {"active", document == controller->activeDoc()}});
    }
    shotScans.append(QJsonObject{{"device", value}, {"added", pageIndex >= 0}, {"pageIndex", int(pageIndex)},
                                 {"error", *ended}, {"documents", documents}});
    QDir().mkpath(shotOutDir);
    QFile report(QDir(shotOutDir).filePath(QStringLiteral("scans.json")));
    if (report.open(QIODevice::WriteOnly))
        report.write(QJsonDocument(shotScans).toJson());
    return true;
}

// A drag of local files over the view to a widget point, dropped there when `drop`.
bool dropStep(JXFolivoDocDisplay &display, const QString &value, bool drop)
{
    const QStringList files = value.section(u'@', 0, 0).split(u';', Qt::SkipEmptyParts);
    QPointF at;
    if (files.isEmpty() || value.count(u'@') != 1 || !parsePoint(value.section(u'@', 1), &at))
        return false;
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &file : files)
        urls.append(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    data.setUrls(urls);
    const Qt::DropActions actions = Qt::CopyAction;
    QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &move);
    if (!drop)
        return move.isAccepted();
    QDropEvent dropped(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &dropped);
    return dropped.isAccepted();
}
} // namespace

bool stepWebImport(const ShotStep &step) { return runWebImport(step.value, step.window); }

bool stepScan(const ShotStep &step) { return scanStep(step.value, step.window); }

bool stepScanOption(const ShotStep &step)
{
    // NAME=VALUE: true, false and numbers by their look, anything else as text.
    const QString option = step.value.section(u'=', 0, 0);
    const QString text = step.value.section(u'=', 1);
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    QVariant typed = text == u"true" ? QVariant(true) : text == u"false" ? QVariant(false) : isNumber ? QVariant(number) : QVariant(text);
    const bool ok = !option.isEmpty() && step.value.contains(u'=');
    if (ok)
        shotScanOptions.append(KVScanSession::Option{option.toUtf8(), typed});
    return ok;
}

bool stepDrop(const ShotStep &step) { return dropStep(step.display(), step.value, step.name == u"drop"); }

bool stepOCRHelper(const ShotStep &step)
{
    JXFolivoDocDisplay::setOCRHelperPath(step.value);
    return !step.value.isEmpty();
}

bool stepOCRWait(const ShotStep &step)
{
    JXFolivoDocDisplay &display = step.display();
    // Until the run has ended, within a minute unless told; its panel then has closed. The
    // real helper takes seconds a page, so a long scan is given longer.
    bool number = true;
    const int seconds = step.value.isEmpty() ? 60 : step.value.toInt(&number);
    const bool ok = number && seconds > 0
                    && QTest::qWaitFor([&display] { return !display.isRunningOCR(); }, seconds * 1000);
    if (!ok)
        std::fprintf(stderr, "folivo-shot: the text recognition run did not end within %d seconds\n", seconds);
    QTest::qWait(200);
    return ok;
}

} // namespace folivoshot
