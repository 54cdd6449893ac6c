// folivo-shot's steps on a document's forms and notes: fields opened and typed into, choices
// made, annotations clicked and edited, and the note windows they open moved, sized and closed.
// A form's submission sheet is answered with the sheet steps (FolivoShotMenus.cpp).
//
// Steps: field=NAME,K (the K-th field named NAME, 1-based in page order, gets a triple press at
// its centre as the view hands it one: opened for editing with the keyboard in it and its whole
// text selected, so that type= replaces it; any other kind of field gets one press and its
// release there); annot=P,K[,N] (page P's K-th annotation imprint, 1-based in the page's list,
// gets N clicks at its centre, 1 unless given, as the view tracks a click on it: press and
// release with click counts 1 to N); noteclose (a click in the close box of the shown note
// window, the one with the keyboard first), notegrip=DX,DY and notemove=DX,DY (that window's size
// grip or title bar dragged by DX,DY widget pixels, y down); each waits for the window's
// animation to end; choose=NAME,K,I;J;... (the K-th choice field named NAME is pressed as field=
// does, then rows I, J... of its open list or combo box, 0-based, are selected as a user's clicks
// would and committed; none listed clears a list) and choosetext=TEXT (TEXT typed into the open
// editable combo box and editing ended); editannot=P,K (the imprint annot= finds gets the view's
// edit press at its centre, as a click with the editing tool gives it: a link opens its sheet,
// which, blocking the window, is shot into DIR/alert.png and dismissed as a message box is).
#include "FolivoShotContext.h"

#include "JXFolivoAnnotationText.h"
#include "JXFolivoChoiceControl.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "JXSizeDragView.h"
#include "KVPDFImprint.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <set>

namespace folivoshot {

namespace {
// Opens the `ordinal`-th (1-based) text field named `name` for editing as a click into it does.
// Shows page `pageIndex` in an active window with the editing tool chosen, as a user's click
// on an object finds it.
void bringPageForClick(JXFolivoDocDisplay &display, long pageIndex)
{
    display.gotoPageNo(pageIndex);
    QWidget *window = display.window();
    window->raise();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window, 1000);
    display.setToolItemTag(3);
}

// The K-th field named `name` (1-based in page order) gets the press the view gives it at its
// centre: a text field a triple press that opens it with its whole text selected; any other
// kind one press and its release.
bool startFieldEditing(JXFolivoDocDisplay &display, const QString &name, long ordinal)
{
    JXFolivoDocument *document = display.document();
    if (!document || ordinal < 1 || size_t(ordinal) > document->widgetsNamed(name).size())
        return false;
    const std::shared_ptr<JXFolivoImprint> field = document->widgetsNamed(name)[size_t(ordinal - 1)];
    const long pageIndex = document->indexOfPage(field->page());
    if (pageIndex < 0)
        return false;
    bringPageForClick(display, pageIndex);
    const QPointF inside = field->bounds().center();
    field->prepareForDrawing(&display, size_t(pageIndex));
    if (auto text = std::dynamic_pointer_cast<JXFolivoTextImprint>(field)) {
        text->assignViews(&display, &inside, 3, size_t(pageIndex));
        return text->isEditing();
    }
    field->assignViews(&display, &inside, 1, size_t(pageIndex));
    field->mouseUp(&display, inside, 1);
    return true;
}

// Page `pageNo`'s (1-based) K-th annotation imprint, in the page's list order, shown in an
// active window with the editing tool and made ready for a press; null when there is none.
std::shared_ptr<JXFolivoImprint> annotationForPress(JXFolivoDocDisplay &display, long pageNo, long ordinal)
{
    JXFolivoDocument *document = display.document();
    if (!document || pageNo < 1 || size_t(pageNo) > document->pageCount() || ordinal < 1)
        return nullptr;
    const size_t pageIndex = size_t(pageNo - 1);
    long seen = 0;
    for (const auto &imprint : document->pages()[pageIndex]->imprints()) {
        const std::shared_ptr<KVPDFImprint> record = imprint->pdfImprint();
        if (!record || record->imprintType() != KVPDFImprint::ImprintAnnotation || ++seen != ordinal)
            continue;
        bringPageForClick(display, long(pageIndex));
        imprint->prepareForDrawing(&display, pageIndex);
        return imprint;
    }
    return nullptr;
}

// That imprint gets `clicks` presses and releases at its centre as the view tracks a click on
// it: click counts 1, 2, ...
bool clickAnnotation(JXFolivoDocDisplay &display, long pageNo, long ordinal, long clicks)
{
    const std::shared_ptr<JXFolivoImprint> imprint = clicks >= 1 ? annotationForPress(display, pageNo, ordinal) : nullptr;
    if (!imprint)
        return false;
    const QPointF inside = imprint->bounds().center();
    for (int count = 1; count <= clicks; ++count) {
        imprint->mouseDown(&display, inside, count);
        imprint->mouseUp(&display, inside, count);
    }
    return true;
}

// The note window steps: the shown note window (the one with the keyboard first) is clicked in
// its close box, or dragged by its size grip or its title bar by DX,DY widget pixels; then the
// run waits for its animation to end.
bool noteWindowStep(JXFolivoDocDisplay &display, const QString &name, const QString &value)
{
    JXSizeDragView *view = nullptr;
    for (JXSizeDragView *each : display.findChildren<JXSizeDragView *>())
        if (each->isVisible() && (!view || each->hasFocusInside()))
            view = each;
    if (!view)
        return false;
    waitFor([view] { return !view->isAnimating(); }, 2000);
    QPointF delta;
    if (name != u"noteclose" && !parsePoint(value, &delta))
        return false;
    const QPointF from = name == u"noteclose" ? JXFolivoNoteWindowRules::closeBox(view->size()).center()
                         : name == u"notegrip" ? JXFolivoNoteWindowRules::resizeCorner(view->size()).center()
                                               : QPointF(40, 8);
    QPointer<JXSizeDragView> held = view;
    auto send = [&held](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        if (!held)
            return;
        QMouseEvent event(type, at, held->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(held, &event);
    };
    const QPointF pressedAt = QPointF(view->pos()) + from;
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    QPointF last = from;
    if (name != u"noteclose") {
        // The view moves under the pointer as it is dragged: each point is taken where it now lies.
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps && held; ++i) {
            last = pressedAt + delta * (double(i) / kSteps) - QPointF(held->pos());
            send(QEvent::MouseMove, last, Qt::NoButton, Qt::LeftButton);
        }
        if (held)
            last = pressedAt + delta - QPointF(held->pos());
    }
    send(QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
    if (held)
        waitFor([held] { return !held || !held->isAnimating(); }, 2000);
    return true;
}

// That imprint gets the view's edit press at its centre.
bool editAnnotation(JXFolivoDocDisplay &display, long pageNo, long ordinal)
{
    const std::shared_ptr<JXFolivoImprint> imprint = annotationForPress(display, pageNo, ordinal);
    if (!imprint)
        return false;
    const QPointF inside = imprint->bounds().center();
    imprint->assignViews(&display, &inside, 1, size_t(pageNo - 1));
    return true;
}
} // namespace

bool stepField(const ShotStep &step)
{
    bool ok = false;
    const long ordinal = step.value.section(u',', -1).toLong(&ok);
    return ok && startFieldEditing(step.display(), step.value.section(u',', 0, -2), ordinal);
}

bool stepAnnot(const ShotStep &step)
{
    const QStringList parts = step.value.split(u',');
    bool ok = false, okOrdinal = false, okClicks = true;
    const long pageNo = parts.value(0).toLong(&ok);
    const long ordinal = parts.value(1).toLong(&okOrdinal);
    const long clicks = parts.size() > 2 ? parts.value(2).toLong(&okClicks) : 1;
    return ok && okOrdinal && okClicks && parts.size() <= 3 && clickAnnotation(step.display(), pageNo, ordinal, clicks);
}

bool stepNoteWindow(const ShotStep &step) { return noteWindowStep(step.display(), step.name, step.value); }

bool stepChoose(const ShotStep &step)
{
    JXFolivoDocDisplay &display = step.display();
    const QStringList parts = step.value.split(u',');
    bool ok = false;
    const long ordinal = parts.value(1).toLong(&ok);
    std::set<size_t> rows;
    for (const QString &row : parts.value(2).split(u';', Qt::SkipEmptyParts)) {
        bool okRow = false;
        const long index = row.toLong(&okRow);
        ok = ok && okRow && index >= 0;
        rows.insert(size_t(std::max(0L, index)));
    }
    ok = ok && parts.size() == 3 && startFieldEditing(display, parts.value(0), ordinal) && display.choiceControl();
    if (ok)
        display.choiceControl()->chooseRows(rows);
    return ok;
}

bool stepChooseText(const ShotStep &step)
{
    JXFolivoDocDisplay &display = step.display();
    const bool ok = display.choiceControl() && display.choiceControl()->combo() && display.choiceControl()->combo()->isEditable();
    if (ok)
        display.choiceControl()->typeText(step.value);
    return ok;
}

bool stepEditAnnot(const ShotStep &step)
{
    // No page or annotation is numbered past an int: such a number is a bad step either way.
    int pageNo = 0, ordinal = 0;
    return parseNumberPair(step.value, &pageNo, &ordinal) && editAnnotation(step.display(), pageNo, ordinal);
}

} // namespace folivoshot
