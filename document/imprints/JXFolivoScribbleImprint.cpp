/*
 * Smooths a freehand stroke by storing its first path, curve-fitted, as the only one; descriptions
 * gain a prefix.
 */
#include "JXFolivoScribbleImprint.h"

#include "JXCurveFitting.h"

QString JXFolivoScribbleImprint::description() const
{
    return QStringLiteral("scribble %1").arg(JXFolivoStrokeImprint::description());
}

void JXFolivoScribbleImprint::smoothPath()
{
    setBezierPath(std::make_shared<JXBezierPath>(JXCurveFitting::smoothPath(*bezierPath())));
}
