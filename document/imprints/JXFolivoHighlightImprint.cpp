/*
 * Builds a highlight on the stroke imprint: it prefixes the description, offers the bounds
 * rectangle as its path when none is stored, and adds a "highlight" entry to the saved dictionary.
 */
#include "JXFolivoHighlightImprint.h"

QString JXFolivoHighlightImprint::description() const
{
    return QStringLiteral("highlight %1").arg(JXFolivoStrokeImprint::description());
}

JXBezierPathArray JXFolivoHighlightImprint::pathsWithoutStoredPath()
{
    return {std::make_shared<JXBezierPath>(JXBezierPath::bezierPathWithRect(bounds()))};
}

QVariantMap JXFolivoHighlightImprint::saveDictionary()
{
    QVariantMap dictionary = JXFolivoStrokeImprint::saveDictionary();
    dictionary.insert(QStringLiteral("highlight"), QStringLiteral("highlight"));
    return dictionary;
}
