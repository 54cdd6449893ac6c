/*
 * Answers the questions of a selection drag from plain numbers: how clicks add up, how a handle's
 * travel becomes scale factors, what the release has to record. Nothing is kept between calls, so
 * the caller holds the press point, the last point and the last click count and passes them in.
 * Results chain: scaleFactors feeds constrainScale, hasLeftPage feeds destinationPage, and the
 * gesture from gestureAt decides both the undo name and whether the release counts a change.
 */
#include "JXFolivoDragRules.h"

#include <QStringLiteral>

#include <algorithm>
#include <cmath>

namespace {
constexpr Qt::KeyboardModifiers kShiftOrCtrl = Qt::ShiftModifier | Qt::ControlModifier;

double asFloat(double value) { return double(float(value)); }

// One axis of a handle drag; a handle level with the origin on this axis cannot say how far it
// went in proportion, so the axis stays as it is.
double axisFactor(double point, double handle, double origin, double snappedOrigin)
{
    if (handle == origin)
        return 1;
    // With handle 20, both origins 10 and point 30 this is 20 / 10 = 2; a point at 0 gives -1,
    // which mirrors the axis.
    return asFloat((point - snappedOrigin) / (handle - origin));
}

// Gives 1 for 0.0 and -1 for -0.0, not 0, so constrainScale can multiply by it without losing the
// magnitude.
double signOf(double value) { return std::signbit(value) ? -1 : 1; }

// Within a ratio of 2 in both directions; a zero factor is never within it.
bool closeRatio(double a, double b)
{
    if (a == 0 || b == 0)
        return false;
    // The bounds are exclusive: 1.5 and 1 are close, 2 and 1 are not.
    const double ab = std::abs(a / b);
    const double ba = std::abs(b / a);
    return ab > 0.5 && ab < 2.0 && ba > 0.5 && ba < 2.0;
}
} // namespace

bool JXFolivoDragRules::toggles(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & kShiftOrCtrl) && !(modifiers & Qt::AltModifier);
}

bool JXFolivoDragRules::hitTests(Qt::KeyboardModifiers modifiers) { return !(modifiers & (kShiftOrCtrl | Qt::AltModifier)); }

int JXFolivoDragRules::clickCount(bool doubleClickEvent, int previousCount, std::int64_t sincePreviousPressMs,
                                  double pixelsFromPreviousPress, int intervalMs, int distance)
{
    // A count of 1 is not continued here: the step to 2 comes from the platform's double-click
    // event, so a quick plain press after a single click is 1 again. A negative elapsed time
    // starts over, and a negative distance is held to 0.
    const bool follows = previousCount >= 2 && intervalMs > 0 && sincePreviousPressMs >= 0 && sincePreviousPressMs <= intervalMs
                         && pixelsFromPreviousPress <= double(std::max(distance, 0));
    if (follows)
        return previousCount + 1;
    return doubleClickEvent ? 2 : 1;
}

QPointF JXFolivoDragRules::constrainMove(QPointF point, QPointF anchor)
{
    if (std::abs(point.x() - anchor.x()) > std::abs(point.y() - anchor.y()))
        return {point.x(), anchor.y()};
    return {anchor.x(), point.y()};
}

QTransform JXFolivoDragRules::moveStep(QPointF point, QPointF last)
{
    return QTransform::fromTranslate(point.x() - last.x(), point.y() - last.y());
}

QTransform JXFolivoDragRules::unrotation(const QRectF &rect, double angle)
{
    // Qt applies the left factor first: the corner goes to zero, the turn happens there, and the
    // corner goes back. Another order would turn about a different point.
    return QTransform::fromTranslate(-rect.x(), -rect.y()) * QTransform().rotate(-angle)
           * QTransform::fromTranslate(rect.x(), rect.y());
}

JXFolivoDragRules::Factors JXFolivoDragRules::scaleFactors(QPointF point, QPointF handle, QPointF origin, QPointF snappedOrigin)
{
    return {axisFactor(point.x(), handle.x(), origin.x(), snappedOrigin.x()),
            axisFactor(point.y(), handle.y(), origin.y(), snappedOrigin.y())};
}

JXFolivoDragRules::Factors JXFolivoDragRules::constrainScale(Factors factors)
{
    const double sx = factors.sx;
    const double sy = factors.sy;
    if (closeRatio(sx, sy)) {
        const double m = std::max(std::abs(sx), std::abs(sy));
        return {signOf(sx) * m, signOf(sy) * m};
    }
    // 3 and 1.1 are too far apart to be evened out: 1.1 is nearer to 1, so the result is 3 and 1.
    if (std::abs(std::abs(sx) - 1) <= std::abs(std::abs(sy) - 1))
        return {signOf(sx), sy};
    return {sx, signOf(sy)};
}

QTransform JXFolivoDragRules::centreTranslation(QPointF centre) { return QTransform::fromTranslate(-centre.x(), -centre.y()); }

QRectF JXFolivoDragRules::dragSelectionRect(const QRectF &rect, int index, double dx, double dy)
{
    dx = asFloat(dx);
    dy = asFloat(dy);
    double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // Position and size change together so that the opposite edge holds still: width 10 and dx 4
    // give x + 4 and width 6, while dx 10 changes neither.
    const auto left = [&] {
        if (w - dx > 0) {
            x += dx;
            w -= dx;
        }
    };
    const auto right = [&] {
        if (w + dx > 0)
            w += dx;
    };
    // With y up, rect.y() is the lower edge, so this one moves y while top() changes the height
    // alone.
    const auto bottom = [&] {
        if (h - dy > 0) {
            y += dy;
            h -= dy;
        }
    };
    const auto top = [&] {
        if (h + dy > 0)
            h += dy;
    };
    switch (index) {
    case -1:
        x += dx;
        y += dy;
        break;
    case 0: left(), bottom(); break;
    case 1: right(), top(); break;
    case 2: right(), bottom(); break;
    case 3: top(), left(); break;
    case 4: bottom(); break;
    case 5: top(); break;
    case 6: left(); break;
    case 7: right(); break;
    default: break;
    }
    return {x, y, w, h};
}

QRectF JXFolivoDragRules::rubberBand(QPointF anchor, QPointF point, bool square)
{
    QPointF q = point;
    if (square) {
        // From (0, 0) to (30, -10) the height grows to 30 and the corner becomes (30, -30). A
        // point level with the anchor grows towards smaller y.
        const double ax = std::abs(point.x() - anchor.x());
        const double ay = std::abs(point.y() - anchor.y());
        if (ax > ay)
            q.setY(point.y() > anchor.y() ? anchor.y() + ax : anchor.y() - ax);
        else
            q.setX(point.x() > anchor.x() ? anchor.x() + ay : anchor.x() - ay);
    }
    return QRectF(anchor, q).normalized();
}

bool JXFolivoDragRules::hasLeftPage(const QRectF &pageBounds, const QRectF &selectionBounds)
{
    // Nothing selected has not left. Rectangles that only touch share nothing.
    if (selectionBounds.isNull())
        return false;
    const bool acrossX =
        std::min(pageBounds.right(), selectionBounds.right()) > std::max(pageBounds.left(), selectionBounds.left());
    const bool acrossY =
        std::min(pageBounds.bottom(), selectionBounds.bottom()) > std::max(pageBounds.top(), selectionBounds.top());
    return !(acrossX && acrossY);
}

long JXFolivoDragRules::destinationPage(bool leftPage, long pageUnderPointer, long startingPage)
{
    if (leftPage && pageUnderPointer >= 0)
        return pageUnderPointer;
    return startingPage;
}

QTransform JXFolivoDragRules::otherPageOffset(QPointF sourceOrigin, QPointF destinationOrigin)
{
    // A source page at y 900 and a destination at 100 shift by +800, which keeps the imprints at
    // the same place in the view.
    return QTransform::fromTranslate(sourceOrigin.x() - destinationOrigin.x(), sourceOrigin.y() - destinationOrigin.y());
}

JXFolivoDragRules::Gesture JXFolivoDragRules::gestureAt(bool handleHeld, bool dragging, bool optionDragging)
{
    if (handleHeld)
        return Gesture::Scale;
    if (dragging)
        return optionDragging ? Gesture::Copy : Gesture::Move;
    return Gesture::None;
}

QString JXFolivoDragRules::actionNameKey(Gesture gesture)
{
    switch (gesture) {
    case Gesture::Move: return QStringLiteral("FolivoMenuMove");
    case Gesture::Copy: return QStringLiteral("FolivoMenuDuplicate");
    case Gesture::Scale: return QStringLiteral("FolivoMenuScale");
    case Gesture::None: break;
    }
    return {};
}

bool JXFolivoDragRules::releaseCountsChange(Gesture gesture, bool otherPage)
{
    switch (gesture) {
    case Gesture::Move: return !otherPage;
    case Gesture::Scale: return true;
    case Gesture::Copy:
    case Gesture::None: break;
    }
    return false;
}
