// The document view's tools: the tool state and the strip it follows, the predicates, the
// setters and menu commands, what each creation tool makes, the cursor rectangles per tool and
// the permission alert. The rules themselves are tables in JXFolivoTools.
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDefaultText.h"

#include "JXCropImageOverlay.h"
#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoScribbleImprint.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "JXLibraryBuiltins.h"
#include "JXResampleImageOverlay.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVNotificationCenter.h"
#include "KVPDFAnnotation.h"
#include "KVPDFBaseline.h"
#include "KVPDFPage.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

using namespace JXFolivoTools;

namespace {

// The two points come in the order of the gesture, so the corner may lie above or left of the
// origin; normalizing has to come after the control points are set.
void place(JXFolivoImprint &imprint, QPointF origin, QPointF corner)
{
    imprint.setRectControlPointsOrigin(origin, corner, 0);
    imprint.normalizeRectangle();
}

// The page's bounds as control points: the box a scribble or polygon is drawn in.
void spanPage(JXFolivoImprint &imprint, const JXFolivoPage &page)
{
    // Page bounds at (10, 20) sized 600 by 800 give the control points (10, 20) and (610, 820).
    // The box is not normalized here: both callers do that themselves, after the properties are
    // set.
    const QRectF bounds = page.bounds();
    imprint.setRectControlPointsOrigin(bounds.topLeft(), bounds.topLeft() + QPointF(bounds.width(), bounds.height()), 0);
}
} // namespace

QString JXFolivoDocDisplay::toolbarToolsNotification() { return QStringLiteral("toolbarTools"); }

// ---- The strip ---------------------------------------------------------------------------------------

void JXFolivoDocDisplay::observeToolbarTools()
{
    // Answered only while no strip is installed: the posts then come from this view.
    m_observations.push_back(KVNotificationCenter::defaultCenter().observeOnMainThread(
        toolbarToolsNotification(), this, [this](const KVNotification &notification) {
            // The strip is looked up when a post arrives, not when the observer is registered, so
            // installing one later silences this observer without removing it. The callback lets
            // the own strip hand its new choice on to setToolState().
            if (!m_toolStrip)
                m_ownStrip.follow(notification.userInfo, [this] { toolbarTools(); });
        }));
}

// Null goes back to the view's own strip. The tool state is not read again here; it changes with
// the next toolbarTools() or setToolState().
void JXFolivoDocDisplay::setToolStrip(JXToolStrip *strip) { m_toolStrip = strip; }

const JXToolStrip &JXFolivoDocDisplay::toolStrip() const
{
    // The cast gives both arms the same const base type, so the result refers to the strip itself
    // and not to a temporary copy.
    return m_toolStrip ? *m_toolStrip : static_cast<const JXToolStrip &>(m_ownStrip);
}

void JXFolivoDocDisplay::postToolbarTools(const QVariantMap &userInfo)
{
    // The sender is the toolbar of the strip in use, while observeToolbarTools() listens to this
    // view alone. The post therefore comes back here only when that toolbar is the view.
    KVNotificationCenter::defaultCenter().post(toolbarToolsNotification(), toolStrip().toolbar(), userInfo);
}

void JXFolivoDocDisplay::toolbarTools() { setToolState(toolStrip().currentFunction()); }

// The tool state is a group of items and the tag is the item chosen within it; only the pair names
// a tool.
int JXFolivoDocDisplay::toolItemTag() const { return toolStrip().selectedItemTag(m_toolState); }

void JXFolivoDocDisplay::setToolItemTag(int tag)
{
    // The choice always goes into the selection group, whatever group is active, so toolItemTag()
    // returns it only while that group is the tool state. The own strip is kept in step, so the
    // choice survives when an installed strip is taken away. Nothing is redrawn or deselected
    // here.
    m_ownStrip.choose(kSelectionGroup, tag);
    if (m_toolStrip)
        m_toolStrip->choose(kSelectionGroup, tag);
}

Tool JXFolivoDocDisplay::currentTool() const
{
    // Worked out anew on each call from the state, the strip and the library, so there is no
    // cached tool to keep up to date. The element counts let toolFor() tell the library's shapes
    // apart.
    const std::vector<int> counts = JXLibraryBuiltins::builtinElementCounts();
    return toolFor(m_toolState, toolItemTag(), counts);
}

void JXFolivoDocDisplay::setToolState(int tool)
{
    // The unfinished drawing is completed first. Adding it can change the tool itself, and since
    // the requested state is assigned only afterwards, the requested state wins.
    releaseNewCreateItemIfNeeded();
    m_toolState = tool;
    // The predicates read the state just assigned, so this must stay below the assignment. The
    // form and text tool drops the selected items, the select tool drops the selected text, and
    // both drop the selection rectangle. Other tools leave all three alone.
    if (paletteItemFillsFormAndSelectsText()) {
        clearSelectionRect();
        selectNone();
    } else if (paletteItemSelects()) {
        clearSelectionRect();
        // Called without asking hasTextSelection(), which already answers false here because the
        // select tool is not a text tool.
        selectNoneText();
    }
    hideOverlays();
    // The cursor rectangles depend on the current tool and on what is selected, so they are
    // rebuilt after both have changed.
    resetCursorRects();
    update();
}

// ---- Predicates -----------------------------------------------------------------------------------

namespace {
// Both halves are needed because the strip is asked for a tag per group: tag 3 chosen in the
// selection group does not count while the shape group is active.
bool shows(const JXFolivoDocDisplay &view, int group, int tag)
{
    return view.toolState() == group && view.toolStrip().selectedItemTag(group) == tag;
}
} // namespace

// The selection group has one selected tag at a time, so at most one of the five predicates with
// tags 1 to 5 holds.
bool JXFolivoDocDisplay::paletteItemSelects() const { return shows(*this, kSelectionGroup, 1); }
bool JXFolivoDocDisplay::paletteItemScrolls() const { return shows(*this, kSelectionGroup, 2); }
bool JXFolivoDocDisplay::paletteItemFillsFormAndSelectsText() const { return shows(*this, kSelectionGroup, 3); }
bool JXFolivoDocDisplay::paletteItemSelectsRect() const { return shows(*this, kSelectionGroup, 4); }
bool JXFolivoDocDisplay::paletteItemHighlightsText() const { return shows(*this, kSelectionGroup, 5); }
bool JXFolivoDocDisplay::paletteItemIsTextTool() const { return shows(*this, kTextGroup, 20); }
bool JXFolivoDocDisplay::paletteItemIsNoteTool() const { return shows(*this, kTextGroup, 21); }
bool JXFolivoDocDisplay::paletteItemIsURLLinkTool() const { return shows(*this, kTextGroup, 22); }
bool JXFolivoDocDisplay::paletteItemIsPageLinkTool() const { return shows(*this, kTextGroup, 23); }
bool JXFolivoDocDisplay::paletteItemIsFreeTextTool() const { return shows(*this, kTextGroup, 24); }
// Scribble and polygon have fixed tags of their own in the shape group; the library's shapes are
// numbered from kFirstBuiltinTag.
bool JXFolivoDocDisplay::paletteItemIsScribbleTool() const { return shows(*this, kShapeGroup, 98); }
bool JXFolivoDocDisplay::paletteItemIsPolygonTool() const { return shows(*this, kShapeGroup, 99); }
bool JXFolivoDocDisplay::paletteItemIsShapeTool(int tag) const { return shows(*this, kShapeGroup, tag); }
bool JXFolivoDocDisplay::paletteItemIsFormTool(int tag) const { return shows(*this, kFormGroup, tag); }

bool JXFolivoDocDisplay::paletteItemIsLine() const
{
    // The line has no fixed tag: it is whichever library shape toolFor() classes as Tool::Line.
    // paletteItemIsShapeTool() holds for the same item as well, so code that treats lines
    // differently has to ask this first.
    if (m_toolState != kShapeGroup)
        return false;
    const int tag = toolStrip().selectedItemTag(kShapeGroup);
    return tag >= kFirstBuiltinTag && currentTool() == Tool::Line;
}

// ---- Setters ----------------------------------------------------------------------------------------

void JXFolivoDocDisplay::runToolSetter(Setter setter, int tag)
{
    // Every setter is a list of steps from the table, run in the table's order. A return inside
    // the loop drops the remaining steps but does not undo those already run.
    const SetterPlan &plan = planFor(setter);
    // A plan either names its item or leaves it to the caller: with plan.item 3 the tag is
    // ignored, with plan.item -1 and tag 101 the item is 101.
    const int item = plan.item >= 0 ? plan.item : tag;
    // Read before any step runs, because hasTextSelection() answers false as soon as the tool is
    // no longer a text tool. Asked only at ClearText, after a Post has switched the tool, it would
    // miss the selection that has to go.
    const bool hadTextSelection = hasTextSelection();
    for (const Step step : plan.steps) {
        switch (step) {
        case Step::ClearImprintFocus: setImprintFocus(nullptr); break;
        case Step::SkipWhenActive:
            // Choosing the active tool again ends here, so whatever the plan lists after this
            // step, such as clearing a selection, does not happen.
            if (shows(*this, plan.group, item))
                return;
            break;
        case Step::RequireAnnotationPermission:
            // A refusal shows the alert and falls back to the form and text tool through a nested
            // run of this method; the rest of the refused plan is then skipped.
            if (!m_document->canModifyAnnotations()) {
                showPermissionsDisallowDialog(KVLocalizedString(QStringLiteral("FolivotoolbarHighlight")));
                setPaletteItemFillsFormAndSelectsText();
                return;
            }
            break;
        case Step::Post:
            // The post does not set the tool state itself. With the own strip, the observer's
            // callback does it through toolbarTools().
            postToolbarTools({{QStringLiteral("viewState"), plan.group},
                              {plan.menuStateOnly ? QStringLiteral("menuStateOnly") : QStringLiteral("menuState"), item}});
            break;
        case Step::ClearText:
            if (hadTextSelection)
                selectNoneText();
            break;
        // Writes the field directly, so none of what setToolState() does happens: no drawing is
        // completed, nothing is deselected and no cursor rectangles are rebuilt. A plan that needs
        // a redraw or a deselection lists steps for it.
        case Step::ToolStateZero: m_toolState = 0; break;
        case Step::DropSelectionRect: clearSelectionRect(); break;
        case Step::SelectNone: selectNone(); break;
        case Step::HideOverlays: hideOverlays(); break;
        case Step::Redraw: update(); break;
        }
    }
}

void JXFolivoDocDisplay::setPaletteItemSelects() { runToolSetter(Setter::Selects); }
void JXFolivoDocDisplay::setPaletteItemFillsFormAndSelectsText() { runToolSetter(Setter::FillsFormAndSelectsText); }
void JXFolivoDocDisplay::setPaletteItemFillsFormAndSelectsTextLeavingSelection()
{
    runToolSetter(Setter::FillsFormAndSelectsTextLeavingSelection);
}
void JXFolivoDocDisplay::setPaletteItemScrolls() { runToolSetter(Setter::Scrolls); }
void JXFolivoDocDisplay::setPaletteItemSelectsRect(bool clear)
{
    runToolSetter(clear ? Setter::SelectsRectClearing : Setter::SelectsRectKeepingSelection);
}
void JXFolivoDocDisplay::setPaletteItemSelectsRect() { runToolSetter(Setter::SelectsRect); }
void JXFolivoDocDisplay::setPaletteItemShouldSelect() { runToolSetter(Setter::ShouldSelect); }
void JXFolivoDocDisplay::setPaletteItemHighlightsText() { runToolSetter(Setter::HighlightsText); }
void JXFolivoDocDisplay::setPaletteItemText() { runToolSetter(Setter::Text); }
void JXFolivoDocDisplay::setPaletteItemNote() { runToolSetter(Setter::Note); }
void JXFolivoDocDisplay::setPaletteItemFreeText() { runToolSetter(Setter::FreeText); }
void JXFolivoDocDisplay::setPaletteItemURLLink() { runToolSetter(Setter::URLLink); }
void JXFolivoDocDisplay::setPaletteItemPageLink() { runToolSetter(Setter::PageLink); }
void JXFolivoDocDisplay::setPaletteItemScribble() { runToolSetter(Setter::Scribble); }
void JXFolivoDocDisplay::setPaletteItemPolygon() { runToolSetter(Setter::Polygon); }
void JXFolivoDocDisplay::toolShapeItem(int tag) { runToolSetter(Setter::ShapeItem, tag); }
void JXFolivoDocDisplay::toolFormItem(int tag) { runToolSetter(Setter::FormItem, tag); }

bool JXFolivoDocDisplay::chooseTool(int group, int tag)
{
    const std::vector<int> counts = JXLibraryBuiltins::builtinElementCounts();
    // A group and tag that match no settable tool change nothing and give false. Otherwise the tag
    // goes along, but it counts only for plans without an item of their own.
    const std::optional<Setter> setter = setterFor(toolFor(group, tag, counts));
    if (!setter)
        return false;
    runToolSetter(*setter, tag);
    return true;
}

bool JXFolivoDocDisplay::toolCommandIsChosen(const QByteArray &selector, int tag) const
{
    const MenuCommand *command = menuCommand(selector);
    // Without a page to edit, no command shows as chosen, whatever the strip says.
    if (!command || !editingPage())
        return false;
    // One command serves all shapes and another all form items, so for these two the tag decides;
    // comparing tools would not tell one library shape from another.
    if (command->setter == Setter::ShapeItem)
        return paletteItemIsShapeTool(tag);
    if (command->setter == Setter::FormItem)
        return paletteItemIsFormTool(tag);
    return currentTool() == command->tool;
}

// ---- Creating ----------------------------------------------------------------------------------------

std::shared_ptr<JXFolivoImprint> JXFolivoDocDisplay::createFromPaletteItemInRect(const QRectF &, QPointF origin, QPointF corner)
{
    JXFolivoPage *page = editingPage();
    const Tool tool = currentTool();
    // The result is not put on the page by this method; null means no page, no creating tool, no
    // permission or a failed factory. Scribble and polygon come back still marked as being
    // created, and releaseNewCreateItemIfNeeded() finishes them.
    const std::optional<Creation> creation = creationFor(tool);
    if (!page || !creation)
        return nullptr;
    if (creation->needsAnnotationPermission && !m_document->canModifyAnnotations()) {
        showPermissionsDisallowDialog(QString());
        return nullptr;
    }
    std::shared_ptr<JXFolivoImprint> item;
    // Cases that break share the ending below, which sets the box and, where the table asks for
    // it, the properties. Cases that return do both themselves, because their geometry is not
    // simply the dragged box.
    switch (tool) {
    case Tool::Text:
    case Tool::TextField: {
        QTextDocument text;
        fillDefaultText(text);
        if (tool == Tool::Text)
            item = JXFolivoTextImprint::imprintWithTextStorage(text, page);
        else
            item = JXFolivoAnnotationWidgetText::imprintWithTextStorage(text, page);
        break;
    }
    case Tool::Note:
        item = JXFolivoAnnotationText::imprintWithString(KVLocalizedString(QStringLiteral("Note")), page);
        // The note keeps its own size whatever was dragged.
        corner = origin + QPointF(item->bounds().width(), item->bounds().height());
        break;
    case Tool::URLLink: item = JXFolivoAnnotationLink::linkWithType(2, page); break;
    case Tool::PageLink: item = JXFolivoAnnotationLink::linkWithType(1, page); break;
    case Tool::FreeText:
        item = JXFolivoAnnotationFreeText::imprintWithString(KVLocalizedString(QStringLiteral("FolivoTextImprintText")), page);
        break;
    case Tool::Scribble: {
        // The path starts with the press point and the box covers the whole page, so the stroke
        // can go anywhere before it is sized to fit on release.
        auto scribble = std::make_shared<JXFolivoScribbleImprint>();
        scribble->initWith(nullptr, page);
        scribble->setBeingCreated(true);
        auto path = std::make_shared<JXBezierPath>();
        path->moveTo(origin);
        scribble->setBezierPath(path);
        setCurrentPropertiesInImprint(*scribble);
        spanPage(*scribble, *page);
        scribble->normalizeRectangle();
        return scribble;
    }
    case Tool::Polygon: {
        // Unlike the scribble, the polygon starts with an empty path: the press point is not in it
        // yet.
        auto polygon = std::make_shared<JXFolivoStrokeImprint>();
        polygon->initWith(nullptr, page);
        polygon->setBeingCreated(true);
        spanPage(*polygon, *page);
        setCurrentPropertiesInImprint(*polygon);
        polygon->normalizeRectangle();
        polygon->setBezierPath(std::make_shared<JXBezierPath>());
        return polygon;
    }
    case Tool::Line: {
        // Made with an empty rectangle, since its geometry is the two end points set below. They
        // are passed on in drag order and not normalized: a drag from (100, 100) to (20, 40) keeps
        // (100, 100) as its origin.
        auto line = JXFolivoAnnotationLine::markupWithRect(QRectF(), page);
        if (!line)
            return nullptr;
        line->setBeingCreated(true);
        line->setLineControlPointsOrigin(origin, corner);
        setCurrentPropertiesInImprint(*line);
        line->setBeingCreated(false);
        return line;
    }
    case Tool::Shape: {
        // Library shapes are indexed from zero, so the item tagged kFirstBuiltinTag + 4 draws
        // shape 4.
        const std::shared_ptr<const JXBezierPath> shape = JXLibraryBuiltins::builtinPath(toolItemTag() - kFirstBuiltinTag);
        auto stroke = std::make_shared<JXFolivoStrokeImprint>();
        stroke->initWith(nullptr, page);
        stroke->setBeingCreated(true);
        place(*stroke, origin, corner);
        setCurrentPropertiesInImprint(*stroke);
        // The imprint gets its own copy, because the library's path is shared and const. A missing
        // shape gives an empty path instead of a null one.
        stroke->setBezierPath(shape ? std::make_shared<JXBezierPath>(*shape) : std::make_shared<JXBezierPath>());
        stroke->setBeingCreated(false);
        return stroke;
    }
    case Tool::CheckBox: item = JXFolivoAnnotationWidgetButton::imprintWithButtonType(2, page); break;
    case Tool::RadioButton: item = JXFolivoAnnotationWidgetButton::imprintWithButtonType(3, page); break;
    case Tool::SubmitButton: item = JXFolivoAnnotationWidgetButton::imprintWithButtonType(1, page); break;
    case Tool::ComboBox:
    case Tool::ListBox: item = JXFolivoAnnotationWidgetChoice::imprintWithCombo(tool == Tool::ComboBox, page); break;
    default: return nullptr;
    }
    if (!item)
        return nullptr;
    place(*item, origin, corner);
    // Read from the creation table, so tools whose look should not follow the current properties
    // are left as their factory made them.
    if (creation->takesProperties)
        setCurrentPropertiesInImprint(*item);
    return item;
}

void JXFolivoDocDisplay::releaseNewCreateItemIfNeeded()
{
    hideOverlays();
    // A stroke cut short by a tool change or a closing view gives the moves back their compression.
    restoreMoveCompression();
    // Usual case on a tool change: nothing is being drawn, and only the overlays and the move
    // compression needed attention.
    if (!m_newCreateItem)
        return;
    // Cleared first: adding it may come back here through the tool change it makes.
    const std::shared_ptr<JXFolivoImprint> item = m_newCreateItem;
    setNewCreateItem(nullptr);
    // Tested before the stroke is finished and sized, so an empty drawing leaves without touching
    // the document.
    if (drawsNothing(*item)) {
        // A press without a stroke, or a polygon's lone vertex: no invisible object on the page.
        update();
        return;
    }
    if (auto stroke = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(item)) {
        // While it was drawn, the box spanned the page. The last point is settled before
        // sizeToFit(), so that the fitted box is measured on the final path.
        stroke->setBeingCreated(false);
        stroke->consolidateLastPoint();
        stroke->sizeToFit();
    } else if (auto line = std::dynamic_pointer_cast<JXFolivoAnnotationLine>(item)) {
        line->setBeingCreated(false);
    }
    // It goes onto the page it was drawn on, which need not be the page shown by now.
    const long pageNo = m_document->indexOfPage(item->page());
    // A negative index means the page has been removed since the drawing began; the drawing is
    // then dropped with only a log line.
    if (pageNo < 0) {
        kvLog(QStringLiteral("A drawing whose page is no longer in the document is left out"));
        return;
    }
    // On the page being shown, addItems() also takes care of the tool change. On another page the
    // item is added by page number, and the tool is switched explicitly afterwards.
    if (pageNo == startingPageInView()) {
        addItems({item});
        return;
    }
    addRemoveItems({{item}, {}, pageNo, std::nullopt, true});
    setPaletteItemShouldSelect();
}

// ---- Cursor rectangles ---------------------------------------------------------------------------------

void JXFolivoDocDisplay::resetCursorRects()
{
    // Cleared before the page is looked up, so that a view without a page keeps no stale cursors
    // and cannot be drag-scrolled.
    m_canDragScroll = false;
    m_cursorRects.clear();
    JXFolivoPage *page = editingPage();
    if (!page)
        return;
    const long pageNo = startingPageInView();
    const QTransform toWidget = pageToWidgetTransform(pageNo);
    // All rectangles in the input are in widget coordinates, the same as the pointer's; page
    // rectangles go through toWidget first.
    CursorInput in;
    in.tool = currentTool();
    in.scrollable = m_scrollView ? m_framing.isScrollable(QSizeF(size())) : false;
    in.bounds = QRectF(rect());
    in.pageRect = widgetRectForPageNo(pageNo);
    // Combined with the button state, so a drag flag or control point left over from an earlier
    // gesture does not count once the button is up.
    in.draggingSelectionRect = m_draggingSelectionRect && m_mouseButtonIsDown;
    in.hasSelectionRect = m_hasSelectionRect;
    in.mouseButtonIsDown = m_mouseButtonIsDown;
    in.selectionRect = toWidget.mapRect(selectedRectIntersect());
    in.anySelected = !m_selection.empty();
    in.optionHeld = m_cursorModifiers & Qt::AltModifier;
    in.draggingControlPoint = m_controlPointItem && m_mouseButtonIsDown;
    if (in.tool == Tool::SelectText || in.tool == Tool::Highlight) {
        const std::shared_ptr<KVPDFPage> engine = page->pdfPage();
        in.pageNeedsPreparation = engine && engine->needsSelectionPreparation();
        // Links and text lines are read only from a page that is already prepared. Otherwise both
        // lists stay empty for now and the preparation queued below fills them on the next pass.
        if (engine && !in.pageNeedsPreparation) {
            for (const std::shared_ptr<KVPDFAnnotation> &link : engine->links())
                if (link)
                    in.links.push_back(toWidget.mapRect(JXFolivoImprint::computeRectOriginOffsetWithinPage(page, link->rect())));
            for (const std::shared_ptr<KVPDFBaseline> &line : engine->baselines())
                if (line)
                    in.lines.push_back(
                        toWidget.mapRect(JXFolivoImprint::computeRectOriginOffsetWithinPage(page, line->bounds())));
        }
    }
    if (in.tool == Tool::Select) {
        // Each selected imprint works out its handles for the current zoom, in page coordinates;
        // they are mapped to the widget here.
        const float z = float(zoom());
        for (const auto &imprint : m_selection)
            for (const JXFolivoImprint::CursorRect &c : imprint->resetCursorRects(z, QPointF(0, 0)))
                in.imprintHandles.push_back({toWidget.mapRect(c.rect), APNSCursor::kindForShape(c.cursor)});
    }
    CursorPlan plan = JXFolivoTools::cursorRects(in);
    m_canDragScroll = plan.canDragScroll;
    m_cursorRects = std::move(plan.rects);
    // The handles stay as installed while the button is down: a press hit-tests them.
    if (!m_mouseButtonIsDown)
        m_cornerSelectRect = {};
    // Rectangles that are not handles carry a number outside 0 to 7 and serve only as cursor
    // areas; handle 3 goes into slot 3. With the button down, a slot that the new plan does not
    // mention keeps its earlier rectangle.
    for (const CursorRect &c : m_cursorRects)
        if (c.handle >= 0 && c.handle < 8)
            m_cornerSelectRect[size_t(c.handle)] = c.rect;
    // This method runs again and again while the pointer moves; the flag keeps it to one pending
    // preparation.
    if (plan.prepareSelection && !m_selectionPreparationQueued) {
        m_selectionPreparationQueued = true;
        // Not inside the pointer's move: the page's text is read once the event is handled.
        QTimer::singleShot(0, this, [this, engine = std::weak_ptr<KVPDFPage>(page->pdfPage())] {
            // Reset before the rebuild below, so that a different page shown by then can queue its
            // own preparation. The weak pointer allows the page to have gone meanwhile, and the
            // timer's context object keeps the callback from running after the view is destroyed.
            m_selectionPreparationQueued = false;
            if (const std::shared_ptr<KVPDFPage> ready = engine.lock()) {
                ready->prepareForSelection();
                ready->processAnnotations();
            }
            resetCursorRects();
        });
    }
}

APNSCursor::Kind JXFolivoDocDisplay::cursorUnder(QPointF point)
{
    // The topmost rectangle decides; it was added last.
    const std::vector<CursorRect> &rects = cursorRects();
    // Searched from the back: if rectangles 2 and 5 both contain the point, 5 decides. A point in
    // none of them gets the arrow.
    for (auto c = rects.rbegin(); c != rects.rend(); ++c)
        if (c->rect.contains(point))
            return c->cursor;
    return APNSCursor::Arrow;
}

// ---- Permissions and seams -------------------------------------------------------------------------------

void JXFolivoDocDisplay::showPermissionsDisallowDialog(const QString &title)
{
    // An empty title stands for the application's name; the tool setters pass the name of the
    // refused action instead.
    JXAlert alert;
    alert.style = JXAlertStyle::Warning;
    alert.title = title.isEmpty() ? applicationTitle() : title;
    alert.message = JXFolivoDocument::permissionsRefusal();
    m_document->prompter().alert(*m_document, alert);
}

QString JXFolivoDocDisplay::applicationTitle()
{
    // Qt falls back to the application name when no display name is set, so the literal is used
    // only if both are empty.
    const QString shown = QGuiApplication::applicationDisplayName();
    return shown.isEmpty() ? QStringLiteral("Folivo") : shown;
}

void JXFolivoDocDisplay::warnUser(const QString &message)
{
    JXAlert alert;
    alert.style = JXAlertStyle::Warning;
    alert.title = applicationTitle();
    alert.message = message;
    m_document->prompter().alert(*m_document, alert);
}

void JXFolivoDocDisplay::hideOverlays()
{
    // setToolState() gets here twice, once through releaseNewCreateItemIfNeeded(), so an installed
    // hider must cope with being called when nothing is showing.
    if (m_overlayHider)
        m_overlayHider();
    // ---- Crop overlay
    if (JXCropImageOverlay *crop = m_scrollView ? m_scrollView->existingCropImageOverlay() : nullptr)
        crop->cancelIfActive();
    // ---- Resample overlay
    if (JXResampleImageOverlay *resample = m_scrollView ? m_scrollView->existingResampleImageOverlay() : nullptr)
        resample->cancelIfActive();
}

namespace {
// The panels the toolbar's items show or hide, through what the application installs.
enum class ToggledPanel { Inspector, Library };

// One pair of togglers is shared by all document views, and setting one replaces the earlier one
// for every view. The enum value is the index, so a new panel needs a larger array.
std::function<void()> &panelToggler(ToggledPanel panel)
{
    static std::function<void()> togglers[2];
    return togglers[int(panel)];
}

void togglePanel(ToggledPanel panel)
{
    // Calling an empty std::function throws, so a toolbar item whose panel has no toggler
    // installed does nothing.
    if (panelToggler(panel))
        panelToggler(panel)();
}
} // namespace

void JXFolivoDocDisplay::setInspectorToggler(std::function<void()> toggler) { panelToggler(ToggledPanel::Inspector) = std::move(toggler); }

void JXFolivoDocDisplay::toolbarInfo() { togglePanel(ToggledPanel::Inspector); }

void JXFolivoDocDisplay::setLibraryToggler(std::function<void()> toggler) { panelToggler(ToggledPanel::Library) = std::move(toggler); }

void JXFolivoDocDisplay::toolbarLibrary() { togglePanel(ToggledPanel::Library); }

void JXFolivoDocDisplay::setCurrentPropertiesInImprint(JXFolivoImprint &imprint)
{
    // Without an installed provider, a new imprint keeps the look its factory gave it.
    if (m_currentProperties)
        m_currentProperties(imprint);
}

bool JXFolivoDocDisplay::hasTextSelection() const
{
    // Only the text tools have a text selection.
    if (!m_textSelectionSource || !(paletteItemFillsFormAndSelectsText() || paletteItemHighlightsText()))
        return false;
    return m_textSelectionSource->hasTextSelection();
}

void JXFolivoDocDisplay::selectNoneText()
{
    // Does not check the tool, unlike hasTextSelection(), so text can still be deselected after
    // the switch away from a text tool.
    if (m_textSelectionSource)
        m_textSelectionSource->selectNoneText();
}

void JXFolivoDocDisplay::fillDefaultText(QTextDocument &text) { jxFillDefaultText(text); }
