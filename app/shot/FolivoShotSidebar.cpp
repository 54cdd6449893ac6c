// folivo-shot's steps on the window's sidebar: the page thumbnails, the search results, the notes
// list, the sidebar's own controls and width, and the contents pane; and what rects.json tells
// of the sidebar and the search.
//
// Thumbnail steps drive the sidebar's page thumbnails (the sidebar opened first when closed):
// thumbclick=N (a press and release on page N's thumbnail, 1-based, scrolled into view; shift+
// or ctrl+ before it hold that key), thumbgap=N (the same in the gap after page N, 0 the gap
// before the first), thumbkey=SEQUENCE (typed into the thumbnails with the keyboard in them) and
// thumbzoom=V (the zoom slider set to V, 0 to 100), thumbdrop=N (the selected thumbnails dragged
// into the gap after page N and let go there).
// Search steps: resultclick=N (row N of the sidebar's search results, 1-based, pressed and
// released with the mouse once the search has ended and the row is scrolled into view: its result
// is shown). With --dump-rects rects.json gives "search": the string, its rows, the pages
// searched of the pages, the selected row (0-based, -1 for none) and whether a search runs.
// Sidebar steps: noterow=N (row N of the notes list, 1-based, pressed and released with the mouse
// once the list is gathered and the row scrolled into view; the notes pane must be shown, as
// menu=View/Notes shows it: the row's object opens) and sidebarclick=NAME[,K] (a press and release
// at the centre of the sidebar's shown control of that object name, such as
// searchReplaceDisclosureButton; for a tab bar such as searchReplaceChoice, on its tab K,
// 0-based), sidebarwidth=W (the divider dragged so that the open sidebar is W points wide, as far
// as the split's rules let it go). With --dump-rects rects.json gives "sidebar": its width, the
// segment shown, the notes' rows, header and selected row, whether they are being gathered,
// whether the search-and-replace area is open, the search field's width, the view's beeps so
// far, "cutLabels" (the sidebar's texts shown cut short), "thumbnailsScrollAcross" (how far the
// thumbnails scroll sideways, 0 when they fit) and "thumbnails" (each shown page's thumbnail as
// [x, y, width, height] in the window).
// The search-and-replace area: sidebarset=NAME,V (the sidebar's control of that object name,
// such as replaceField or redactStylePopup, set as stripset= sets a strip's). Contents pane
// steps (menu=View/Contents shows it): toc=add|remove|promote|demote (the pane's action button's
// item, validated and triggered as a click on it does), tocselect=PATH (the entry at PATH
// selected, "2.1" the first child of the second entry), tocclick=PATH (a press and release on
// its row), toctitle=TEXT (the title being edited, else the selected one opened, given TEXT and
// Return), tockey=KEYS (typed into the tree), tocdrag=PATH:PATH[,on|,hold] (the entry dragged
// just above the second one's row, or onto it with on, and dropped, with the drag events the
// window system sends; hold stops before the drop, shown mid-drag, and the next step lets go
// of it). With --dump-rects rects.json gives "toc": the tree as titles, children in brackets.
#include "FolivoShotContext.h"

#include "DBSourceSplitView.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentSearch.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoNotesList.h"
#include "JXFolivoOutlineModel.h"
#include "JXFolivoThumbDisplay.h"
#include "JXRectPopUpButton.h"
#include "JXSearchDrawer.h"
#include "JXTOCOutlineView.h"
#include "KVPDFOutline.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <map>
#include <memory>

namespace folivoshot {

namespace {
// The thumbnails shown, in the open sidebar.
JXFolivoThumbDisplay *shownThumbnails(JXFolivoDocumentWindow &window)
{
    JXFolivoDocDisplay &display = *window.scrollView()->docDisplay();
    if (!display.drawerIsOpen())
        display.toggleViewDrawer();
    QCoreApplication::processEvents();
    JXFolivoThumbDisplay *thumbs = window.thumbDisplay();
    return thumbs && thumbs->isVisible() ? thumbs : nullptr;
}

// A press and release where the pointer is over the thumbnail canvas point `at`, brought into view.
bool clickThumbnails(JXFolivoThumbDisplay &thumbs, QPointF at, Qt::KeyboardModifiers modifiers)
{
    thumbs.scrollCanvasRectToVisible(QRectF(at - QPointF(1, 1), QSizeF(2, 2)));
    const QPointF point = at - thumbs.visibleCanvasRect().topLeft();
    QWidget *viewport = thumbs.viewport();
    const QPointF global = viewport->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(viewport, &release);
    return true;
}

bool thumbnailStep(JXFolivoDocumentWindow &window, const QString &name, const QString &value, Qt::KeyboardModifiers modifiers)
{
    JXFolivoThumbDisplay *thumbs = shownThumbnails(window);
    if (!thumbs)
        return false;
    const long count = long(window.document()->pageCount());
    bool ok = false;
    if (name == u"thumbzoom") {
        const int slider = value.toInt(&ok);
        ok = ok && slider >= 0 && slider <= 100 && window.thumbZoomSlider();
        if (ok)
            window.thumbZoomSlider()->setValue(slider);
        return ok;
    }
    if (name == u"thumbkey") {
        const QKeySequence sequence(value);
        if (sequence.isEmpty())
            return false;
        thumbs->setFocus(Qt::OtherFocusReason);
        QTest::keySequence(thumbs, sequence);
        return true;
    }
    const long pageNo = value.toLong(&ok);
    JXDocumentOrganizer &organizer = thumbs->documentOrganizer();
    const QRectF frame = thumbs->canvasFrame();
    if (name == u"thumbclick") {
        if (!ok || pageNo < 1 || pageNo > count)
            return false;
        return clickThumbnails(*thumbs, organizer.rectForPageNo(pageNo - 1, frame).center(), modifiers);
    }
    // thumbgap: half-way between the page and the next one on its line, else just past its edge.
    if (!ok || pageNo < 0 || pageNo > count || count == 0)
        return false;
    const QRectF before = pageNo > 0 ? organizer.rectForPageNo(pageNo - 1, frame) : QRectF();
    const QRectF after = pageNo < count ? organizer.rectForPageNo(pageNo, frame) : QRectF();
    QPointF at;
    if (!before.isEmpty() && !after.isEmpty() && std::abs(before.center().y() - after.center().y()) < 1)
        at = QPointF((before.right() + after.left()) / 2, before.center().y());
    else if (!before.isEmpty())
        at = QPointF(before.right() + JXDocumentOrganizer::kBetweenGapWidth / 2 - 1, before.center().y());
    else
        at = QPointF(after.left() - JXDocumentOrganizer::kEdgeWidth / 2, after.center().y());
    if (name == u"thumbdrop") {
        // The selected thumbnails dragged there and let go (a drag cannot run offscreen).
        std::unique_ptr<QMimeData> data(thumbs->pageDragMimeData());
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        thumbs->privateDraggingUpdated(data.get(), thumbs, actions, at, false);
        return thumbs->performDragOperation(data.get(), thumbs, actions, at);
    }
    return clickThumbnails(*thumbs, at, modifiers);
}

// A press and release at `at` in `widget`, as a user clicks there.
void clickWidgetAt(QWidget *widget, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    QCoreApplication::processEvents();
}

// Row `value` (1-based) of one of the sidebar's tables pressed as a user presses it, once
// `busy` (the search running, the notes being gathered) is over and the row scrolled into view.
bool pressSidebarRow(QTableView *table, const QString &value, const std::function<bool()> &busy)
{
    bool ok = false;
    const int row = value.toInt(&ok) - 1;
    if (!table || !ok || row < 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    while (busy() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (row >= table->model()->rowCount() || !table->isVisible())
        return false;
    table->scrollTo(table->model()->index(row, 0));
    QCoreApplication::processEvents();
    clickWidgetAt(table->viewport(), table->visualRect(table->model()->index(row, 1)).center());
    return true;
}

// Row `value` of the search results: its result is shown.
bool resultClickStep(JXFolivoDocumentWindow &window, const QString &value)
{
    JXSearchDrawer *drawer = window.sidebar();
    return drawer && pressSidebarRow(drawer->resultsTable(), value, [drawer] { return drawer->search()->isRunning(); });
}

// Row `value` of the notes list: its object opens.
bool noteRowStep(JXFolivoDocumentWindow &window, const QString &value)
{
    JXSearchDrawer *drawer = window.sidebar();
    return drawer && pressSidebarRow(drawer->imprintsTable(), value, [drawer] { return drawer->notesList()->isGathering(); });
}

// The sidebar's shown control named `value` ("NAME" or "NAME,K" for tab K of a tab bar) clicked.
bool sidebarClickStep(JXFolivoDocumentWindow &window, const QString &value)
{
    JXSearchDrawer *drawer = window.sidebar();
    const QString name = value.section(u',', 0, 0);
    QWidget *control = drawer && !name.isEmpty() ? drawer->findChild<QWidget *>(name) : nullptr;
    if (!control || !control->isVisible())
        return false;
    if (value.contains(u',')) {
        bool ok = false;
        const int tab = value.section(u',', 1).toInt(&ok);
        auto *tabs = qobject_cast<QTabBar *>(control);
        if (!ok || !tabs || tab < 0 || tab >= tabs->count())
            return false;
        clickWidgetAt(tabs, tabs->tabRect(tab).center());
        return true;
    }
    clickWidgetAt(control, control->rect().center());
    return true;
}

// ---- The contents pane

// The outline as titles, children in brackets: "A(A1,A2),B".
QString tocShape(const KVPDFOutline &item)
{
    QStringList parts;
    for (const auto &child : item.children())
        parts << child->title() + (child->hasChildren() ? u'(' + tocShape(*child) + u')' : QString());
    return parts.join(u',');
}

// A drag held over the tree by tocdrag=...,hold, let go of by the next contents step.
std::unique_ptr<QMimeData> heldTOCDrag;

void letGoOfHeldTOCDrag(JXTOCOutlineView *tree)
{
    if (!heldTOCDrag)
        return;
    QDragLeaveEvent leave;
    QApplication::sendEvent(tree->viewport(), &leave);
    heldTOCDrag.reset();
    QCoreApplication::processEvents();
}

bool tocStep(JXFolivoDocumentWindow &window, const QString &name, const QString &value)
{
    JXSearchDrawer *drawer = window.sidebar();
    JXTOCOutlineView *tree = drawer ? drawer->tocOutline() : nullptr;
    if (!tree)
        return false;
    letGoOfHeldTOCDrag(tree);
    JXFolivoOutlineModel *model = drawer->outlineModel();
    const auto shownIndex = [tree, model](const QString &path) {
        const QModelIndex index = model->indexForPath(path);
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            tree->expand(up);
        if (index.isValid())
            tree->scrollTo(index);
        QCoreApplication::processEvents();
        return index;
    };
    if (name == u"toc") {
        static const std::map<QString, QByteArray> commands{
            {QStringLiteral("add"), "addTOCEntry"}, {QStringLiteral("remove"), "removeTOCEntry"},
            {QStringLiteral("promote"), "tabLeftTOCEntry"}, {QStringLiteral("demote"), "tabRightTOCEntry"}};
        const auto command = commands.find(value);
        QMenu *menu = drawer->tocActionButton()->menu();
        if (command == commands.end() || !menu || !drawer->tocActionButton()->isVisible())
            return false;
        emit menu->aboutToShow();
        for (QAction *item : menu->actions())
            if (item->data().toByteArray() == command->second) {
                if (!item->isEnabled())
                    return false;
                item->trigger();
                QCoreApplication::processEvents();
                return true;
            }
        return false;
    }
    if (name == u"tocselect" || name == u"tocclick") {
        const QModelIndex index = shownIndex(value);
        if (!index.isValid() || !tree->isVisible())
            return false;
        if (name == u"tocselect")
            tree->setCurrentIndex(index);
        else
            clickWidgetAt(tree->viewport(), tree->visualRect(index).center());
        QCoreApplication::processEvents();
        return true;
    }
    if (name == u"toctitle") {
        if (!tree->isEditingTitle()) {
            if (!tree->currentIndex().isValid())
                return false;
            tree->edit(tree->currentIndex());
            QCoreApplication::processEvents();
        }
        auto *editor = tree->viewport()->findChild<QLineEdit *>();
        if (!editor || !editor->isVisible())
            return false;
        editor->setFocus(Qt::OtherFocusReason);
        editor->selectAll();
        for (const QChar ch : value)
            typeCharacter(editor, ch);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        return true;
    }
    if (name == u"tockey") {
        const QKeySequence sequence(value);
        if (sequence.isEmpty())
            return false;
        tree->setFocus(Qt::OtherFocusReason);
        QTest::keySequence(tree, sequence);
        QCoreApplication::processEvents();
        return true;
    }
    // tocdrag=FROM:TO[,on|,hold]
    const QString from = value.section(u':', 0, 0);
    const QString rest = value.section(u':', 1);
    const QString to = rest.section(u',', 0, 0);
    const QString how = rest.section(u',', 1);
    if (!how.isEmpty() && how != u"on" && how != u"hold")
        return false;
    const QModelIndex source = shownIndex(from);
    const QModelIndex target = shownIndex(to);
    if (!source.isValid() || !target.isValid())
        return false;
    tree->setCurrentIndex(source);
    std::unique_ptr<QMimeData> data(model->mimeData({source}));
    if (!data)
        return false;
    const QRect row = tree->visualRect(target);
    const QPoint at = how == u"on" ? row.center() : QPoint(row.center().x(), row.top() + 1);
    QWidget *viewport = tree->viewport();
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QCoreApplication::processEvents();
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(viewport, &leave);
        model->endDrag();
        return false;
    }
    if (how == u"hold") {
        heldTOCDrag = std::move(data);
        return true;
    }
    QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    model->endDrag();
    QCoreApplication::processEvents();
    return drop.isAccepted();
}
} // namespace

namespace {
// The pages' thumbnails as [x, y, width, height] in the window, for those the thumbnails show.
QJsonArray thumbnailFrames(JXFolivoDocumentWindow &window, JXFolivoThumbDisplay &thumbs)
{
    QJsonArray frames;
    if (!thumbs.isVisible() || !thumbs.document())
        return frames;
    const QRectF visible = thumbs.visibleCanvasRect();
    for (long page = 0; page < long(thumbs.document()->pageCount()); ++page) {
        const QRectF rect = thumbs.documentOrganizer().rectForPageNo(page, thumbs.canvasFrame()).translated(-visible.topLeft());
        if (rect.isEmpty() || !rect.intersects(QRectF(QPointF(0, 0), visible.size())))
            continue;
        const QPoint topLeft = thumbs.viewport()->mapTo(&window, rect.topLeft().toPoint());
        frames.append(QJsonArray{topLeft.x(), topLeft.y(), qRound(rect.width()), qRound(rect.height())});
    }
    return frames;
}
} // namespace

QJsonObject sidebarJson(JXFolivoDocumentWindow &window)
{
    JXSearchDrawer *drawer = window.sidebar();
    if (!drawer)
        return {};
    const QModelIndexList selected = drawer->imprintsTable()->selectionModel()->selectedRows();
    return QJsonObject{{"width", drawer->width()},
                       {"segment", drawer->selectedSegment()},
                       {"noteRows", drawer->notesList()->imprintCount()},
                       {"notesHeader", drawer->notesList()->summary()},
                       {"notesGathering", drawer->notesList()->isGathering()},
                       {"selectedNoteRow", selected.isEmpty() ? -1 : selected.front().row()},
                       {"searchReplaceOpen", drawer->searchReplaceOpen()},
                       {"searchReplacePage", drawer->searchReplaceTabs()->currentIndex()},
                       {"searchFieldWidth", drawer->searchField()->width()},
                       {"documentPaneWidth", window.splitView()->paneWidth(0)},
                       {"beeps", window.docDisplay() ? window.docDisplay()->beepCount() : 0},
                       {"toc", drawer->outlineModel()->root() ? tocShape(*drawer->outlineModel()->root()) : QString()},
                       {"cutLabels", cutLabels(*drawer)},
                       {"thumbnailsScrollAcross", drawer->thumbDisplay()->horizontalScrollBar()->maximum()},
                       {"thumbnails", thumbnailFrames(window, *drawer->thumbDisplay())}};
}

QJsonObject searchJson(JXFolivoDocumentWindow &window)
{
    JXSearchDrawer *drawer = window.sidebar();
    if (!drawer)
        return {};
    const JXFolivoDocumentSearch *search = drawer->search();
    const QModelIndexList selected = drawer->resultsTable()->selectionModel()->selectedRows();
    return QJsonObject{{"string", search->searchString()},
                       {"rows", search->resultCount()},
                       {"pagesSearched", search->pagesSearched()},
                       {"pages", search->pageTotal()},
                       {"running", search->isRunning()},
                       {"selectedRow", selected.isEmpty() ? -1 : selected.front().row()},
                       {"summary", drawer->summaryLabel()->text()}};
}

bool stepThumbnails(const ShotStep &step) { return thumbnailStep(*step.document, step.name, step.value, step.modifiers); }

bool stepResultClick(const ShotStep &step) { return resultClickStep(*step.document, step.value); }

bool stepNoteRow(const ShotStep &step) { return noteRowStep(*step.document, step.value); }

bool stepSidebarClick(const ShotStep &step) { return sidebarClickStep(*step.document, step.value); }

bool stepSidebarSet(const ShotStep &step)
{
    JXFolivoDocumentWindow &window = *step.document;
    return window.sidebar() && setNamedControl(window.sidebar(), step.value.section(u',', 0, 0), step.value.section(u',', 1));
}

bool stepSidebarWidth(const ShotStep &step)
{
    bool ok = true;
    const int width = step.value.toInt(&ok);
    DBSourceSplitView *split = step.document->splitView();
    ok = ok && width > 0 && split->rightViewVisible();
    if (ok) {
        split->recordPaneWidths();
        split->dragDividerTo(split->contentsRect().width() - split->dividerThickness() - width);
        QCoreApplication::processEvents();
    }
    return ok;
}

bool stepContents(const ShotStep &step) { return tocStep(*step.document, step.name, step.value); }

} // namespace folivoshot
