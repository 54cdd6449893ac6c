// folivo-shot's steps on the program's panels beside its document windows, the inspector and the
// object library, and on the windows' order. All run in any window, a start-up run's welcome
// window too, but a library drag onto a document view.
//
// Inspector steps (View > Inspector shows it first): inspector=N (a click on the category
// strip's cell N, 0 Properties ... 4 Document Info), panelset=NAME,V (the inspector's control of
// that object name, or path of names joined by "/", set as stripset= sets a strip's; a check box
// is clicked when its state is not V, 1 or 0), panelbutton=TITLE (its enabled button of that
// title or tooltip clicked), colorpick=NAME,R,G,B[,A] (its colour well of that object name
// pressed, which opens the colour panel on it, and the panel's colour set as a user picks it);
// activate=N (the N-th document window, in the order opened, brought to the front). With the
// inspector shown the run also writes DIR/inspector.png, and rects.json (and startup.json) give
// "inspector": its frame, category and the values and states of its controls ("docInfo": the
// Document information page's fields as shown).
// Library steps (menu=View/Library shows it first): librarycategory=N (a click on its strip's
// cell N, 0 Built-ins ... 4 Proofreader), libraryselect=ROW[,COL] (a click on that cell, 0-based),
// librarydouble=ROW[,COL] (a double click on it), librarydrag=ROW[,COL]@X,Y (the cell pressed
// and its drag dropped on the document view's widget point, the events sent as drop= sends
// them; @library drops it back on the library's table instead), librarydrop=FILE[;FILE] (files
// dropped on the table), libraryadd (its Add Selection item), libraryremove (its remove
// button). A drop the library refuses is told on standard error and ends no run. With the
// library shown the run also writes DIR/library.png.
#include "FolivoShotContext.h"

#include "JXCategoryStrip.h"
#include "JXColorAttributesView.h"
#include "JXColorPanel.h"
#include "JXColorWellFillStroke.h"
#include "JXColorWellGradientView.h"
#include "JXDocInfoPane.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXLibraryPanel.h"
#include "JXPropertiesPanel.h"
#include "JXToolsPanel.h"
#include "KVAppDelegate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace folivoshot {

namespace {
// ---- The inspector

// `panel` when it shows; else null, told on standard error.
template <class Panel>
Panel *shownPanel(Panel *panel, const char *what)
{
    if (panel && panel->isVisible())
        return panel;
    std::fprintf(stderr, "folivo-shot: %s is not shown\n", what);
    return nullptr;
}

JXPropertiesPanel *shownInspector() { return shownPanel(JXPropertiesPanel::propertiesPanel(), "the inspector"); }

// The inspector's button of that title (or tooltip), "&" marks ignored, clicked with the mouse.
bool clickPanelButton(const QString &title)
{
    JXPropertiesPanel *panel = shownInspector();
    if (!panel)
        return false;
    for (QAbstractButton *button : panel->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->isEnabled()
            && (plainTitle(button->text()) == title || button->toolTip() == title)) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return true;
        }
    }
    std::fprintf(stderr, "folivo-shot: the inspector has no enabled button %s\n", qPrintable(title));
    return false;
}

// colorpick=NAME,R,G,B[,A]: the inspector's well of that object name pressed, which opens the
// colour panel on it, and the panel's colour set as a user picks it there.
bool pickPanelColor(const QString &value)
{
    JXPropertiesPanel *panel = shownInspector();
    const QStringList parts = value.split(u',');
    if (!panel || (parts.size() != 4 && parts.size() != 5))
        return false;
    int channels[4] = {0, 0, 0, 255};
    for (int i = 1; i < parts.size(); ++i) {
        bool ok = false;
        channels[i - 1] = parts[i].toInt(&ok);
        if (!ok || channels[i - 1] < 0 || channels[i - 1] > 255)
            return false;
    }
    auto *well = shownNamedChild<JXColorWell>(panel, parts[0]);
    if (!well || !well->isVisible() || !well->isEnabled()) {
        std::fprintf(stderr, "folivo-shot: the inspector has no usable well %s\n", qPrintable(parts[0]));
        return false;
    }
    if (!well->isActive())
        QTest::mouseClick(well, Qt::LeftButton, {}, well->rect().center());
    QColorDialog *dialog = JXColorPanel::shared().dialog();
    if (!well->isActive() || !dialog)
        return false;
    dialog->setCurrentColor(QColor(channels[0], channels[1], channels[2], channels[3]));
    QTest::qWait(50);
    return true;
}

QJsonArray colorJson(const QColor &color)
{
    return color.isValid() ? QJsonArray{color.red(), color.green(), color.blue(), color.alpha()} : QJsonArray();
}

// The Document information page's fields as shown, and whether the editable ones are enabled.
QJsonObject docInfoJson(JXDocInfoPane &pane)
{
    QJsonObject fields;
    for (const char *name : {"title", "author", "subject", "keywords", "application", "producer", "created", "modified"})
        if (auto *edit = pane.findChild<QLineEdit *>(QString::fromLatin1(name)))
            fields.insert(QString::fromLatin1(name), edit->text());
    fields.insert("editable", pane.controller().fieldsEditable());
    return fields;
}

} // namespace

// What the inspector shows: its place, category and the values of its controls.
QJsonObject inspectorJson()
{
    JXPropertiesPanel *panel = JXPropertiesPanel::propertiesPanel();
    if (!panel)
        return {};
    const JXColorAttributesView &colors = *panel->colorAttributesView();
    const JXFillColor fill = colors.fillColor();
    const JXFillColor background = panel->textColorAttributesView()->fillColor();
    QJsonArray tools;
    for (int tag = 101; tag <= 108; ++tag)
        if (QAbstractButton *control = panel->toolsPanel()->controlWithTag(tag); control && control->isEnabled())
            tools.append(tag);
    const QRect frame = panel->geometry();
    return QJsonObject{
        {"visible", panel->isVisible()},
        {"category", panel->category()},
        {"title", panel->windowTitle()},
        {"frame", QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()}},
        {"strokeColor", colorJson(colors.strokeColor())},
        {"strokeWidth", colors.strokeWidth()},
        {"strokeStyle", colors.strokeStyle()},
        {"fillColor", colorJson(fill.fills() ? fill.asColor() : QColor())},
        {"endpoints", QJsonArray::fromStringList(colors.strokeEndpoints())},
        {"strokeColorEnabled", colors.strokeColorWell()->isEnabled()},
        {"fillColorEnabled", colors.fillColorWell()->isEnabled()},
        {"endpointsEnabled", colors.strokeEndpoint1()->isEnabled()},
        {"textColor", colorJson(panel->textColorWell()->noColor() ? QColor() : panel->textColorWell()->color())},
        {"textBackgroundColor", colorJson(background.fills() ? background.asColor() : QColor())},
        {"toolsEnabled", tools},
        {"hasSelectedImprint", panel->selectedLast() != nullptr},
        {"docInfo", docInfoJson(*panel->docInfoPane())}};
}

namespace {
// ---- The library

JXLibraryPanel *shownLibrary() { return shownPanel(JXLibraryPanel::libraryPanel(), "the library"); }

// "ROW[,COL]" of the library's table; the cell's centre in its viewport.
bool libraryCell(JXLibraryPanel &panel, const QString &value, QPoint *at, int *row, int *column)
{
    const QStringList parts = value.split(u',');
    bool okRow = false, okColumn = true;
    *row = parts.value(0).toInt(&okRow);
    *column = parts.size() > 1 ? parts.value(1).toInt(&okColumn) : 0;
    QAbstractItemModel *model = panel.tableView()->model();
    if (!okRow || !okColumn || parts.size() > 2 || *row < 0 || *row >= model->rowCount() || *column < 0
        || *column >= model->columnCount()) {
        std::fprintf(stderr, "folivo-shot: the library has no cell %s\n", qPrintable(value));
        return false;
    }
    const QModelIndex index = model->index(*row, *column);
    panel.tableView()->scrollTo(index);
    *at = panel.tableView()->visualRect(index).center();
    return true;
}

// The drag events the window system sends over `target` at `at`, dropped there; true when the
// drop was taken.
bool sendDropEvents(QWidget *target, QPoint at, const QMimeData &data)
{
    const Qt::DropActions actions = Qt::CopyAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

} // namespace

bool stepLibrary(const ShotStep &step)
{
    const QString &name = step.name;
    const QString &value = step.value;
    JXLibraryPanel *panel = shownLibrary();
    if (!panel)
        return false;
    bool ok = false;
    QWidget *viewport = panel->tableView()->viewport();
    QPoint at;
    int row = 0, column = 0;
    if (name == u"librarycategory") {
        bool isNumber = false;
        const int cell = value.toInt(&isNumber);
        ok = isNumber && cell >= 0 && cell < panel->categoryStrip()->count();
        if (ok)
            QTest::mouseClick(panel->categoryStrip(), Qt::LeftButton, {}, panel->categoryStrip()->cellRect(cell).center());
    } else if (name == u"libraryselect") {
        ok = libraryCell(*panel, value, &at, &row, &column);
        if (ok)
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    } else if (name == u"librarydouble") {
        ok = libraryCell(*panel, value, &at, &row, &column);
        if (ok) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        }
    } else if (name == u"librarydrag") {
        const QString target = value.section(u'@', 1);
        ok = value.count(u'@') == 1 && libraryCell(*panel, value.section(u'@', 0, 0), &at, &row, &column);
        QPointF drop;
        const bool back = target == u"library";
        JXFolivoDocumentWindow *documentWindow = step.document;
        ok = ok && (back || (parsePoint(target, &drop) && documentWindow));
        if (ok) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
            std::unique_ptr<QMimeData> data = panel->mimeDataForCell(row, column);
            if (!data) {
                std::fprintf(stderr, "folivo-shot: library cell %s gives nothing to drag\n", qPrintable(value.section(u'@', 0, 0)));
            } else if (back) {
                const bool taken = sendDropEvents(viewport, viewport->rect().center(), *data);
                std::fprintf(stderr, "folivo-shot: the library %s its own drag\n", taken ? "took" : "refused");
            } else {
                ok = sendDropEvents(documentWindow->docDisplay(), drop.toPoint(), *data);
                if (!ok)
                    std::fprintf(stderr, "folivo-shot: the document view refused the library drag\n");
            }
        }
    } else if (name == u"librarydrop") {
        const QStringList files = value.split(u';', Qt::SkipEmptyParts);
        ok = !files.isEmpty();
        if (ok) {
            QMimeData data;
            QList<QUrl> urls;
            for (const QString &file : files)
                urls.append(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
            data.setUrls(urls);
            const bool taken = sendDropEvents(viewport, viewport->rect().center(), data);
            std::fprintf(stderr, "folivo-shot: the library %s the drop of %s\n", taken ? "took" : "refused", qPrintable(value));
        }
    } else if (name == u"libraryadd") {
        ok = panel->addSelectionItem()->isEnabled();
        if (ok)
            panel->addSelectionItem()->trigger();
        else
            std::fprintf(stderr, "folivo-shot: the library's Add Selection is not enabled\n");
    } else if (name == u"libraryremove") {
        ok = panel->removeButton()->isEnabled();
        if (ok)
            QTest::mouseClick(panel->removeButton(), Qt::LeftButton);
        else
            std::fprintf(stderr, "folivo-shot: the library's remove button is not enabled\n");
    }
    QTest::qWait(50);
    return ok;
}

bool stepInspector(const ShotStep &step)
{
    // A click on the category strip's cell N.
    JXPropertiesPanel *panel = shownInspector();
    bool isNumber = false;
    const int cell = step.value.toInt(&isNumber);
    const bool ok = panel && isNumber && cell >= 0 && cell < panel->categoryStrip()->count();
    if (ok)
        QTest::mouseClick(panel->categoryStrip(), Qt::LeftButton, {}, panel->categoryStrip()->cellRect(cell).center());
    return ok;
}

bool stepPanelSet(const ShotStep &step)
{
    return setNamedControl(shownInspector(), step.value.section(u',', 0, 0), step.value.section(u',', 1));
}

bool stepPanelButton(const ShotStep &step) { return clickPanelButton(step.value); }

bool stepColorPick(const ShotStep &step) { return pickPanelColor(step.value); }

bool stepActivate(const ShotStep &step)
{
    // The N-th document window (1-based, in the order opened) brought to the front as a
    // click on it does.
    const QList<JXFolivoDocumentWindow *> windows = shotDelegate ? shotDelegate->documentWindows() : QList<JXFolivoDocumentWindow *>();
    bool isNumber = false;
    const int n = step.value.toInt(&isNumber);
    bool ok = isNumber && n >= 1 && n <= windows.size();
    if (ok) {
        windows[n - 1]->raise();
        windows[n - 1]->activateWindow();
        ok = QTest::qWaitForWindowActive(windows[n - 1], 2000);
    }
    return ok;
}

} // namespace folivoshot
