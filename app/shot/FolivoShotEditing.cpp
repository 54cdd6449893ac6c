// folivo-shot's steps that edit the document as a user does with the mouse, the keyboard and the
// tools: clicks and drags on the view, text boxes and typing, drawn imprints, the tools and the
// tool strip, undo, the selection's colours and lines, and the clipboard.
//
// Steps: click=X,Y (a press and release at page point X,Y of the current page, y up) and
// drag=X,Y:X,Y[,KEYS] (press at the first point, move to the second in steps, release; KEYS,
// joined by "+", are alt, shift or ctrl held during the moves and the release, and hold, which
// keeps the button down until a later release step), either one optionally with shift+ or
// ctrl+ before it (shift+click=X,Y) to hold that key from the press on; textbox=X,Y (a new
// wrapping text box in the default font, its top-left corner at page point X,Y, opened for
// editing with the keyboard in it) and type=TEXT (typed into the widget with the keyboard, a key
// a character, any character); preedit=TEXT and commit=TEXT (an input method's event to the
// widget with the keyboard: TEXT being composed, or committed);
// delete (the selection taken off its page as the Delete command does, one undo step), undo and
// redo (the document's newest step undone or redone; a bad step when there is none); copy, cut
// and paste (the Edit menu's items, as menu=Edit/Copy picks them); color=R,G,B and
// fillcolor=R,G,B (0 to 255, or none), dash=L,L,... (lengths in points, or none for solid),
// linewidth=W (points) and endings=A,B (a line's two endings by name: None, OpenArrow,
// ClosedArrow...) set the selection's stroke colour, fill colour, dash, width and endings as
// the colour and line controls do, one undoable step each (a bad step when nothing is selected).
// With --dump-rects rects.json also lists the selection (each selected imprint's index in its
// page's list and its bounds in page points) and "dirty", every rectangle (widget pixels) the
// view marked for repainting by a selection change during the steps.
// Drawing steps place an imprint on the current page as the drawing tools do (page points, y
// up): scribble=X,Y;X,Y;... (a freehand stroke, smoothed when the drag ends), line=X,Y:X,Y (a
// line; line=X,Y:X,Y:dash draws it dashed) and highlight=X,Y:X,Y (a highlighter stroke, in the
// page's lowest layer). click= then selects them as a user does. highlighttext=X,Y:X,Y selects
// the current page's text by words from the first page point to the second, as a double click
// and a drag do, and releases the highlight tool over it (the tool must be the current one): the
// highlight control's marking is laid over the words. Tool steps: tool=G,T (the tool of group G
// and item tag T chosen as its menu command chooses it: 0,1 select, 0,2 scroll, 0,3 select
// text, 0,4 rectangle select, 0,5 highlight; 2,20...24 text box, note, URL link, page link, free
// text; 3,98 scribble, 3,99 polygon, 3,100...103 the built-in shapes; 4,10...15 the form fields)
// and create=X,Y[:X,Y] (the current tool's new imprint from the first page point to the second,
// added to the current page through the view; a scribble or polygon gets the one segment between
// them). With --dump-rects rects.json also gives the tool and the view's cursor rectangles.
// Strip steps press the toolbar's tool strip with the mouse: strip=G (a click on the cell of
// group G), strip=G,T (the cell pressed and held until its menu opens, the pointer dragged onto
// item T and released there) and stripdouble=G (press, release, double click, release, as X
// delivers a double click: the tool is chosen and locked). With --dump-rects rects.json says
// whether the tool is locked ("toolLocked").
#include "FolivoShotContext.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoHighlightImprint.h"
#include "JXFolivoLineImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoScribbleImprint.h"
#include "JXFolivoTextImprint.h"
#include "JXFolivoTextSelection.h"
#include "JXFunctionButtonCell.h"
#include "JXFunctionButtonView.h"
#include "KVFolivoPreferences.h"
#include "KVUndoManager.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <vector>

namespace folivoshot {

namespace {
// R,G,B in 0..255, or "none".
bool parseColorStep(const QString &text, QColor *color)
{
    if (text == u"none") {
        *color = QColor();
        return true;
    }
    const QStringList parts = text.split(u',');
    if (parts.size() != 3)
        return false;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        rgb[i] = parts[i].toInt(&ok);
        if (!ok || rgb[i] < 0 || rgb[i] > 255)
            return false;
    }
    *color = QColor(rgb[0], rgb[1], rgb[2]);
    return true;
}

// Lengths in points joined by ",", or "none" for a solid line.
bool parseDashStep(const QString &text, QList<qreal> *lengths)
{
    lengths->clear();
    if (text == u"none")
        return true;
    for (const QString &part : text.split(u',')) {
        bool ok = false;
        lengths->append(part.toDouble(&ok));
        if (!ok)
            return false;
    }
    return !lengths->isEmpty();
}

void sendMouse(JXFolivoDocDisplay &display, QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers)
{
    const QPointF global = display.mapToGlobal(at);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, global, button, buttons, modifiers);
    QApplication::sendEvent(&display, &event);
}

// A drag through the view as the pointer makes one: a press at the first page point (with
// `pressModifiers`), eight moves to the second and a release there. An optional third part of
// the second point names the keys held during the moves and the release, joined by "+" (alt,
// shift, ctrl), and "hold" keeps the button down so the step's picture shows the gesture under
// way; `release` then lets go where it was held.
struct HeldDrag {
    bool held = false;
    QPointF at;
    Qt::KeyboardModifiers modifiers;
};
HeldDrag heldDrag; // one run drives one window at a time

bool dragStep(JXFolivoDocDisplay &display, const QString &value, Qt::KeyboardModifiers pressModifiers)
{
    QPointF from, to;
    const QString second = value.section(u':', 1);
    if (!parsePoint(value.section(u':', 0, 0), &from) || !parsePoint(second.section(u',', 0, 1), &to) || value.count(u':') != 1
        || second.count(u',') > 2 || heldDrag.held)
        return false;
    Qt::KeyboardModifiers during = pressModifiers;
    bool hold = false;
    for (const QString &key : second.section(u',', 2).split(u'+', Qt::SkipEmptyParts)) {
        if (key == u"alt")
            during |= Qt::AltModifier;
        else if (key == u"shift")
            during |= Qt::ShiftModifier;
        else if (key == u"ctrl")
            during |= Qt::ControlModifier;
        else if (key == u"hold")
            hold = true;
        else
            return false;
    }
    const QPointF start = widgetPointForPagePoint(display, from);
    const QPointF end = widgetPointForPagePoint(display, to);
    sendMouse(display, QEvent::MouseButtonPress, start, Qt::LeftButton, pressModifiers);
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i)
        sendMouse(display, QEvent::MouseMove, start + (end - start) * (double(i) / kSteps), Qt::LeftButton, during);
    if (hold) {
        heldDrag = {true, end, during};
        return true;
    }
    sendMouse(display, QEvent::MouseButtonRelease, end, Qt::NoButton, during);
    return true;
}

bool releaseHeldDrag(JXFolivoDocDisplay &display)
{
    if (!heldDrag.held)
        return false;
    heldDrag.held = false;
    sendMouse(display, QEvent::MouseButtonRelease, heldDrag.at, Qt::NoButton, heldDrag.modifiers);
    return true;
}

// A new text box in the default font, 100 points wide and wrapping, its top-left corner at page
// point `topLeft`, added as the text tool adds one and opened for editing by a click inside it;
// the view shows the text tools' focus ring around it.
void startTextBox(JXFolivoDocDisplay &display, QPointF topLeft)
{
    const KVFolivoFont font = KVFolivoDefaultFont();
    QTextDocument text;
    QTextCharFormat format;
    format.setFontFamilies(QStringList{font.name});
    format.setFontPointSize(font.size);
    QTextCursor(&text).setBlockCharFormat(format);
    auto box = JXFolivoTextImprint::imprintWithTextStorage(text, display.editingPage());
    const double height = font.size * 1.2 + 2.0;
    box->setRectControlPointsOrigin(QPointF(topLeft.x(), topLeft.y() - height), QPointF(topLeft.x() + 100, topLeft.y()), 0);
    box->setWrap(1);
    // The keyboard goes to the window in front, as when a user clicks into the box.
    QWidget *window = display.window();
    window->raise();
    window->activateWindow();
    QTest::qWaitForWindowActive(window, 1000);
    display.addItems({box});
    display.selectNone();
    // Adding leaves the selection tool on; a text box is typed into with the text tools.
    display.setToolItemTag(3);
    const QPointF inside = topLeft + QPointF(2, -2);
    box->assignViews(&display, &inside, 1, size_t(std::max(display.startingPageInView(), 0L)));
}

// The current tool's new imprint from page point `origin` to `corner`, added to the current
// page as one undoable step through the view. A scribble or polygon, which the tool hands back
// still being created, gets one segment to `corner` as a drag would draw it, and is finished
// as the view finishes one. Then the select tool comes back, as after a drag. False when the
// tool makes nothing.
bool createWithTool(JXFolivoDocDisplay &display, QPointF origin, QPointF corner)
{
    std::shared_ptr<JXFolivoImprint> item = display.createFromPaletteItemInRect(QRectF(), origin, corner);
    if (!item)
        return false;
    auto stroke = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(item);
    if (stroke && stroke->isBeingCreated()) {
        auto path = std::make_shared<JXBezierPath>();
        path->moveTo(origin);
        path->lineTo(corner);
        stroke->setBezierPath(path);
        display.setNewCreateItem(item);
        display.releaseNewCreateItemIfNeeded();
    } else {
        display.addItems({item});
    }
    // As after a drag that makes an object: back to the select tool unless the tool is locked.
    if (!display.toolStrip().isLocked())
        display.setPaletteItemSelects();
    return true;
}

// Types `text` into the widget that has the keyboard, one key a character; characters a key
// code cannot name come as Qt::Key_unknown with their text, as an input method's keys do.
void typeText(const QString &text)
{
    for (const QChar ch : text) {
        // Into the sheet up over the window, where the user's keys go while it shows.
        QWidget *sheet = shownSheet();
        QWidget *target = sheet && sheet->focusWidget() ? sheet->focusWidget() : QApplication::focusWidget();
        if (!target)
            return;
        typeCharacter(target, ch);
    }
}

// What an input method sends the widget with the keyboard: a preedit being composed, or text
// committed (which ends the composing). False when no widget has the keyboard.
bool inputMethodText(const QString &text, bool commit)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        return false;
    QInputMethodEvent event(commit ? QString() : text, {});
    if (commit)
        event.setCommitString(text);
    QApplication::sendEvent(target, &event);
    return true;
}

void sendStripMouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Presses the window's tool strip as a user does (see the strip steps above).
bool stripStep(JXFolivoDocumentWindow &window, bool doubleClick, const QString &value)
{
    JXFunctionButtonView *strip = window.toolsStrip();
    const QStringList parts = value.split(u',');
    bool okGroup = false, okItem = true;
    const int group = parts.value(0).toInt(&okGroup);
    const int item = parts.size() > 1 ? parts.value(1).toInt(&okItem) : -1;
    if (!strip || !okGroup || !okItem || parts.size() > 2 || (doubleClick && parts.size() > 1))
        return false;
    const int index = strip->rules().indexOfTag(group);
    if (index < 0)
        return false;
    JXMatrix *matrix = strip->matrix();
    const QPoint at = matrix->cellFrame(index).center();
    sendStripMouse(matrix, QEvent::MouseButtonPress, at, Qt::LeftButton);
    if (item < 0) {
        sendStripMouse(matrix, QEvent::MouseButtonRelease, at, Qt::NoButton);
        if (doubleClick) {
            sendStripMouse(matrix, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
            sendStripMouse(matrix, QEvent::MouseButtonRelease, at, Qt::NoButton);
        }
        return true;
    }
    // Held until the menu opens (at once on the active cell), then dragged onto the item.
    if (!QTest::qWaitFor([strip] { return strip->openMenu() != nullptr; }, 2000))
        return false;
    QMenu *menu = strip->openMenu();
    auto *cell = qobject_cast<JXFunctionButtonMenuCell *>(strip->cellAt(index));
    QAction *action = cell ? cell->itemWithTag(item) : nullptr;
    if (!action) {
        menu->close();
        return false;
    }
    const QPoint on = menu->actionGeometry(action).center();
    sendStripMouse(menu, QEvent::MouseMove, on, Qt::LeftButton);
    QTest::qWait(20);
    sendStripMouse(menu, QEvent::MouseButtonRelease, on, Qt::NoButton);
    QTest::qWait(20);
    return strip->selectedItemTag(group) == item;
}
} // namespace

bool stepClick(const ShotStep &step)
{
    JXFolivoDocDisplay &display = step.display();
    QPointF point;
    const bool ok = parsePoint(step.value, &point);
    if (ok) {
        const QPointF at = widgetPointForPagePoint(display, point);
        sendMouse(display, QEvent::MouseButtonPress, at, Qt::LeftButton, step.modifiers);
        sendMouse(display, QEvent::MouseButtonRelease, at, Qt::NoButton, step.modifiers);
    }
    return ok;
}

bool stepDrag(const ShotStep &step) { return dragStep(step.display(), step.value, step.modifiers); }

bool stepRelease(const ShotStep &step) { return step.value.isEmpty() && releaseHeldDrag(step.display()); }

bool stepTextBox(const ShotStep &step)
{
    JXFolivoDocDisplay &display = step.display();
    QPointF point;
    const bool ok = parsePoint(step.value, &point) && display.editingPage();
    if (ok)
        startTextBox(display, point);
    return ok;
}

bool stepType(const ShotStep &step)
{
    typeText(step.value);
    return true;
}

bool stepInputMethod(const ShotStep &step) { return inputMethodText(step.value, step.name == u"commit"); }

// The drawing steps; false when the value is not good.
bool stepDrawing(const ShotStep &step)
{
    const QString &name = step.name;
    JXFolivoDocDisplay &display = step.display();
    JXFolivoDocument *document = display.document();
    const size_t pageNo = size_t(display.startingPageInView());
    bool ok = document && pageNo < document->pageCount();
    std::vector<QPointF> points;
    const QStringList parts = step.value.split(name == u"scribble" ? u';' : u':');
    for (const QString &part : parts) {
        QPointF point;
        if (part == u"dash" && name == u"line" && points.size() == 2)
            continue;
        ok = ok && parsePoint(part, &point);
        points.push_back(point);
    }
    ok = ok && points.size() >= 2 && (name == u"scribble" || points.size() == 2);
    if (!ok)
        return false;
    JXFolivoPage &page = *document->pages()[pageNo];
    if (name == u"line") {
        auto line = std::make_shared<JXFolivoLineImprint>();
        line->initWith(nullptr, &page);
        line->setStrokeWidthF(2);
        if (parts.size() == 3)
            line->setPatternArray(QList<qreal>{8, 4});
        line->setLineControlPointsOrigin(points[0], points[1]);
        page.insertImprint(line, page.imprints().size());
        line->rerender();
        return true;
    }
    std::shared_ptr<JXFolivoStrokeImprint> stroke;
    auto path = std::make_shared<JXBezierPath>();
    for (const QPointF &point : points)
        path->addPoint(point);
    if (name == u"scribble") {
        auto scribble = std::make_shared<JXFolivoScribbleImprint>();
        scribble->initWith(nullptr, &page);
        scribble->setBeingCreated(true);
        scribble->setColor(QColor(200, 30, 30));
        scribble->setStrokeWidthF(2);
        scribble->setBezierPath(path);
        scribble->smoothPath();
        stroke = scribble;
    } else {
        stroke = std::make_shared<JXFolivoHighlightImprint>();
        stroke->initWith(nullptr, &page);
        stroke->setBeingCreated(true);
        stroke->setColor(QColor::fromRgbF(1, 0.9, 0, 0.5));
        stroke->setStrokeWidthF(14);
        path->setLineCapStyle(JXBezierPath::ButtCap);
        stroke->setBezierPath(path);
    }
    stroke->setBeingCreated(false);
    stroke->sizeToFit();
    page.insertImprint(stroke, name == u"highlight" ? size_t(page.minIndexForLayer(-1)) : page.imprints().size());
    stroke->rerender();
    return true;
}

bool stepHighlightText(const ShotStep &step)
{
    JXFolivoDocDisplay &display = step.display();
    QPointF from, to;
    const long pageNo = display.startingPageInView();
    bool ok = parsePoint(step.value.section(u':', 0, 0), &from) && parsePoint(step.value.section(u':', 1), &to)
              && display.paletteItemHighlightsText() && display.editingPage();
    if (ok) {
        // A double click: its first click starts a new gesture.
        JXFolivoTextSelection &selection = display.pageTextSelection();
        selection.press(int32_t(pageNo), from, 1, false, false);
        selection.release(int32_t(pageNo), from);
        selection.press(int32_t(pageNo), from, 2, false, false);
        selection.drag(int32_t(pageNo), to);
        selection.release(int32_t(pageNo), to);
        ok = display.highlightTextSelectionFromTool();
    }
    return ok;
}

bool stepTool(const ShotStep &step)
{
    int group = 0, tag = 0;
    return parseNumberPair(step.value, &group, &tag) && step.display().chooseTool(group, tag);
}

bool stepCreate(const ShotStep &step)
{
    const QString &value = step.value;
    QPointF origin, corner;
    bool ok = parsePoint(value.section(u':', 0, 0), &origin);
    corner = origin;
    if (value.contains(u':'))
        ok = ok && parsePoint(value.section(u':', 1), &corner);
    return ok && createWithTool(step.display(), origin, corner);
}

bool stepStrip(const ShotStep &step) { return stripStep(*step.document, step.name == u"stripdouble", step.value); }

bool stepUndo(const ShotStep &step)
{
    KVUndoManager &undo = step.display().undoManager();
    const bool ok = step.value.isEmpty() && (step.name == u"undo" ? undo.canUndo() : undo.canRedo());
    if (ok)
        step.name == u"undo" ? undo.undo() : undo.redo();
    return ok;
}

bool stepColor(const ShotStep &step)
{
    JXFolivoDocDisplay &display = step.display();
    // As the colour controls set the selection's colour: one undoable step, "none" for none.
    QColor color;
    const bool ok = !display.selection().empty() && parseColorStep(step.value, &color);
    if (ok)
        step.name == u"color" ? display.setColorOfSelection(color) : display.setFillColorOfSelection(color);
    return ok;
}

bool stepDash(const ShotStep &step)
{
    JXFolivoDocDisplay &display = step.display();
    QList<qreal> lengths;
    const bool ok = !display.selection().empty() && parseDashStep(step.value, &lengths);
    if (ok)
        display.setPatternArrayOfSelection(lengths.isEmpty() ? QVariant() : QVariant::fromValue(lengths));
    return ok;
}

bool stepLineWidth(const ShotStep &step)
{
    JXFolivoDocDisplay &display = step.display();
    // As the line-width control sets the selection's stroke width: one undoable step.
    bool ok = true;
    const double width = step.value.toDouble(&ok);
    ok = ok && width >= 0 && !display.selection().empty();
    if (ok)
        display.setStrokeWidth(width);
    return ok;
}

bool stepEndings(const ShotStep &step)
{
    JXFolivoDocDisplay &display = step.display();
    // As the line-ending control sets a selected line's two endings.
    const QStringList endings = step.value.split(u',');
    const bool ok = endings.size() == 2 && !display.selection().empty();
    if (ok)
        display.setStrokeEndpointsOfSelection(endings);
    return ok;
}

bool stepDelete(const ShotStep &step)
{
    JXFolivoDocDisplay &display = step.display();
    // The Delete command, permissions and all.
    const bool ok = step.value.isEmpty() && !display.selection().empty();
    if (ok)
        display.delete_(QStringLiteral("Delete"));
    return ok;
}

bool stepClipboard(const ShotStep &step)
{
    const QString &name = step.name;
    // The Edit menu's item, picked as a user picks it: validated, then triggered.
    const QString title = name == u"copy" ? QStringLiteral("Copy")
                          : name == u"cut" ? QStringLiteral("Cut")
                                           : QStringLiteral("Paste");
    return step.value.isEmpty() && pickMenuItem(step.window, QStringLiteral("Edit/") + title);
}

} // namespace folivoshot
