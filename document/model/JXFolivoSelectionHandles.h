#pragma once
// The selection layer of many imprints: each imprint's outline and handles as
// JXFolivoImprint::drawSelection draws them, in the same order, with the painter's state saved
// once an imprint rather than once a handle (with a thousand imprints selected the saving cost
// more than the rest of a drag step).
//
// Coordinates: `painter` draws in page units; handles are 5 / zoom wide, white inside (where
// something is drawn already) and framed 1 / zoom in `color`. A zoom not above 0 draws nothing.
// Threads: the painter's.
#include <QColor>
#include <QPainter>

#include <memory>
#include <span>

class JXFolivoImprint;

namespace JXFolivoSelectionHandles {
void drawSelections(QPainter &painter, float zoom, const QColor &color, std::span<const std::shared_ptr<JXFolivoImprint>> imprints);
}
