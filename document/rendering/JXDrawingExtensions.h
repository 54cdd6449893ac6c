#pragma once
// Badges: a string on a filled circle or rectangle, for page numbers on pages and thumbnails
// and the numbers of form fields. They draw with the painter as it stands, in either
// orientation: under a y-up transform (page coordinates) the text still reads upright, the
// rectangle's origin being its lower-left corner; under a y-down one its top-left.
//
// Fonts: "Gill Sans" where the system has it, else the nearest sans serif fontconfig offers.
// Threads: any thread with its own painter.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace JXDrawingExtensions {

// The badge font at `points` ("Gill Sans", falling back to a sans serif).
QFont badgeFont(double points, bool bold = false);

// The oval (-d / 2, -d / 2, d, d) around the current origin in `fill`, the string in 16-point
// Gill Sans centred on it, 3 units above the middle as the badge was drawn.
void drawStringInFilledCircle(QPainter &painter, const QString &string, float diameter, const QColor &fill,
                              const QColor &text);
// `rect` filled (rounded by `radius` when above 0) and the string centred in it.
void drawStringInFilledRect(QPainter &painter, const QString &string, const QRectF &rect, const QColor &fill,
                            const QColor &text, const QFont &font, float radius);
// The same in 10-point Gill Sans Bold, square corners.
void drawStringInFilledRect(QPainter &painter, const QString &string, const QRectF &rect, const QColor &fill,
                            const QColor &text);

} // namespace JXDrawingExtensions
