/*
 * Carries what stroke-like annotations share when they are read, drawn and carried between pages.
 * draw shows either the record's stored appearance or strokes built from the subclass's
 * bezierPath, painted by the line imprint's code. A new box ends in placeRecordAt; the points
 * themselves are mapped here just for turned pages, by takeRecordPointsAsShownOn and its
 * counterpart putRecordPointsOn.
 */
#include "JXFolivoAnnotationStrokes.h"
#include "JXFolivoLookGroup.h"

#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationSpace.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationPath.h"
#include "KVPDFObjectDictionary.h"

#include <QPainter>

JXFolivoAnnotationStrokes::~JXFolivoAnnotationStrokes() = default;

std::shared_ptr<KVPDFAnnotationPath> JXFolivoAnnotationStrokes::pathAnnotation() const { return styledEngine(); }

QString JXFolivoAnnotationStrokes::description() const { return QStringLiteral("markup %1").arg(JXFolivoImprint::description()); }

void JXFolivoAnnotationStrokes::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    auto engine = std::dynamic_pointer_cast<KVPDFAnnotationPath>(record);
    if (!engine) {
        JXFolivoImprint::initWith(record, page);
        return;
    }
    stillBeingInitialized();
    adoptRecordUntouched(record, page);
    // Set again after the adoption, so the colours are read in the initialising state, where
    // resized returns early, whatever state adoptRecordUntouched leaves behind.
    stillBeingInitialized();
    readColors(*engine, false);
    endInitialization();
}

std::vector<QPointF> JXFolivoAnnotationStrokes::inPage(const std::vector<QPointF> &stored) const
{
    return shownFromRecord(stored);
}

// ---- Drawing ----------------------------------------------------------------------------------------

bool JXFolivoAnnotationStrokes::showsStoredAppearance() const
{
    auto engine = pathAnnotation();
    // An AP entry in the dictionary counts even when the engine made no appearance object from it,
    // so such a record is not stroked from its keys.
    return engine && (engine->appearance() || (engine->annotDict() && engine->annotDict()->objectForKey("AP")));
}

void JXFolivoAnnotationStrokes::draw(QPainter &painter)
{
    auto engine = pathAnnotation();
    if (!engine)
        return;
    if (showsStoredAppearance()) {
        drawStoredAppearanceAsShown(painter, boundsWithRotation(nullptr).normalized());
        return;
    }
    // The strokes are the line path of a line without endings: the same pen, width and dash.
    JXFolivoAnnotationLine::Parts parts;
    parts.line = bezierPath();
    if (parts.line.isEmpty())
        return;
    // The engine keeps CA out of these kinds' colours: the look is faded by it here, once and as
    // one group, as readers fade a look they draw from the keys (crossing strokes do not stack).
    const double reach = 3.0 * engine->strokeWidth() + 1;
    // The path's bounds ignore the pen, and a level line has no height at all. With a width of 2
    // the reach is 7, so bounds of 100 by 50 grow to 114 by 64 and leave room for thick ends and
    // joins.
    const QRectF area = parts.line.boundingRect().adjusted(-reach, -reach, reach, reach);
    const float width = engine->strokeWidth();
    jxfolivo::drawLookAsGroup(painter, engine->appearanceComposition().alpha, area, [&](QPainter &onto) {
        JXFolivoAnnotationLine::drawLineParts(onto, parts, color(), QColor(), width, engine->strokePattern());
    });
}

void JXFolivoAnnotationStrokes::resized()
{
    if (beingInitialized())
        return;
    JXFolivoImprint::resized();
}

void JXFolivoAnnotationStrokes::rerenderIntoRecord(const QRectF &rect) { placeRecordAt(rect); }

void JXFolivoAnnotationStrokes::takeRecordPointsAsShownOn(const JXFolivoPage *source)
{
    auto engine = pathAnnotation();
    const int turn = JXFolivoAnnotationSpace::rotationOf(source);
    // Without a turn the stored points are left exactly as they are, free of rounding.
    if (!engine || turn == 0)
        return;
    const QTransform toView = JXFolivoAnnotationSpace::fileToView(source, turn);
    // The Rect is read and mapped before the call, so it is still the old one when the points
    // start to move.
    mapRecordPoints(toView, toView.mapRect(engine->rect()));
}

void JXFolivoAnnotationStrokes::putRecordPointsOn(const JXFolivoPage *target)
{
    auto engine = pathAnnotation();
    const int turn = JXFolivoAnnotationSpace::rotationOf(target);
    if (!engine || turn == 0)
        return;
    // The way back from view to file, with the target's own turn, which may differ from the
    // source's.
    const QTransform toFile = JXFolivoAnnotationSpace::viewToFile(target, turn);
    mapRecordPoints(toFile, toFile.mapRect(engine->rect()));
}
