#pragma once
// A straight line: a stroke imprint whose one segment runs from control point 0 to control
// point 1. It keeps no paths of its own (its dictionary has "line" and no "path"), has no
// width or height of its own to set, and is hit within a band around the segment.
// Threads: the main thread.
#include "JXFolivoStrokeImprint.h"

class JXFolivoLineImprint : public JXFolivoStrokeImprint {
public:
    // Without a record, a new line: two control points at (0, 0), black, 1 point wide.
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString className() const override { return QStringLiteral("JXFolivoLineImprint"); }
    QString description() const override;

    // A new path on every call: a move to the start and a line to the end.
    JXBezierPathArray bezierPaths() override;
    // Store nothing; the line follows its control points.
    void setBezierPaths(const JXBezierPathArray &paths) override;
    void setBezierPath(const std::shared_ptr<JXBezierPath> &path) override;
    // The control points become exactly `start` and `end`.
    void setLineControlPointsOrigin(QPointF start, QPointF end);
    // The end point's coordinates; 0 with fewer than two points.
    float x2() const;
    float y2() const;
    void setX2(float x);
    void setY2(float y);

    // The hit band: stretch 2 for lines narrower than 4 points, else half the width.
    QPainterPath boundsPath() const override;
    // The segment's box grown by half the width on every side.
    QRectF drawnBounds() const override;
    // An empty box at the page's origin; the record's place and size are not used.
    void setBaseControlPointsFromPDFImprint(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    float width() const override { return 0.0f; }
    float height() const override { return 0.0f; }
    void setWidth(float) override { }
    void setHeight(float) override { }
    void sizeToFit() override { }
    void normalizeRectangle() override { }
    void drawSelectionOutlineWithColor(QPainter &, const QColor &, float) override { }
    QVariantMap saveDictionary() override;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override { return std::make_shared<JXFolivoLineImprint>(); }
    bool holdsOwnPaths() const override { return false; }
};
